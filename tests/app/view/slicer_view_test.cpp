// The slicer view: zoom commands and their limits, the work-mode tabs, and
// what a paint shows (slice lines, the current cell's frame, rollover marks),
// read from grabbed pictures of the offscreen view.
#include "../../document/doc/doc_test_support.h"
#include "cell.h"
#include "cell_image_source.h"
#include "cell_java.h"
#include "cmd_target.h"
#include "command_ids.h"
#include "owner_draw_tab_ctrl.h"
#include "page_background.h"
#include "painter_fill_target.h"
#include "slicer_view.h"
#include "test_application.h"
#include "rollover_state.h"
#include "shape_rect.h"
#include "test_env.h"
#include "ui_font.h"
#include "ui_settings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cmath>

#include <memory>

namespace qlm::test {
namespace {

constexpr QRgb kCyan = 0xFF00FFFF;

class SlicerViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        // No embedded browser: four modes.
        SetWebBrowserFactory([] { return std::unique_ptr<IWebBrowser>(); });
        m_view = std::make_unique<CQSlicerView>();
        m_view->resize(500, 300);
        m_view->SetDocument(&m_doc);
    }
    void TearDown() override {
        m_view->SetDocument(nullptr);
        m_view.reset();
        SetWebBrowserFactory(nullptr);
    }

    void Open(int width, int height, int rows = 1, int columns = 1, int mode = kWorkModeSlicer) {
        ASSERT_TRUE(MakeBlankGrid(m_doc, width, height, rows, columns, mode));
        m_view->ShowModeTabs(TRUE);
        m_view->RefreshView(TRUE);
    }
    // Adds whole lines through the document and derives the cells.
    void AddLines(std::initializer_list<int> vertical, std::initializer_list<int> horizontal) {
        CSLineMgr* lines = m_doc.GetLines();
        for (int x : vertical) ASSERT_TRUE(lines->AddSegment(x, 0, lines->GetHeight(), TRUE));
        for (int y : horizontal) ASSERT_TRUE(lines->AddSegment(y, 0, lines->GetWidth(), FALSE));
        ASSERT_TRUE(m_doc.UpdateCellsFromLines(kCellsFromLines));
        m_view->RefreshView(TRUE);
    }
    QImage Grab() { return m_view->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QRgb PixelAt(const QImage& shot, int x, int y) const {
        return shot.pixel(m_view->DocumentToWidget(POINT{x, y}));
    }
    CCmdUI State(UINT id) { return QueryCommandUi(*m_view, id); }
    void Run(UINT id) { m_view->OnCmdMsg(id, CmdMode::Execute, nullptr); }

    ScopedTestEnv m_env;
    ScopedKeptMessages m_messages;
    RecordingDocHost m_host;
    ScopedDocHost m_hostScope{&m_host};
    CQSlicerDoc m_doc;
    std::unique_ptr<CQSlicerView> m_view;
    ScopedDefaultPreferences m_preferences;
};

// Zoom ---------------------------------------------------------------------------------

TEST_F(SlicerViewTest, ZoomCommandsSetTheirFactorsAndStopAtTheLimits) {
    Open(200, 100);
    struct Case {
        UINT id;
        int zoom;
    };
    for (const Case c : {Case{32820, 2}, Case{32826, 8}, Case{32827, 0}, Case{32833, -6},
                         Case{kCmdZoomActual, 1}}) {
        SCOPED_TRACE(c.id);
        EXPECT_TRUE(State(c.id).IsEnabled());
        Run(c.id);
        EXPECT_EQ(m_doc.GetZoom(), c.zoom);
        EXPECT_EQ(State(c.id).GetCheck(), c.id == kCmdZoomActual ? 0 : 1);
    }
    // Document points follow the zoom and the centring.
    Run(32820);
    EXPECT_EQ(m_view->GetTotalSize().cx, 401);
    const QPoint a = m_view->DocumentToWidget(POINT{10, 10});
    const QPoint b = m_view->DocumentToWidget(POINT{20, 10});
    EXPECT_EQ(b.x() - a.x(), 20);
    EXPECT_EQ(m_view->WidgetToDocument(b).x, 20);

    Run(32826); // 8x: no step further in
    EXPECT_FALSE(State(kCmdZoomIn).IsEnabled());
    EXPECT_TRUE(State(kCmdZoomOut).IsEnabled());
    Run(32833); // 1/8: no step further out
    EXPECT_FALSE(State(kCmdZoomOut).IsEnabled());
    Run(kCmdZoomIn);
    EXPECT_EQ(m_doc.GetZoom(), -5);
    Run(kCmdZoomActual);
    EXPECT_FALSE(State(kCmdZoomActual).IsEnabled());
    EXPECT_FALSE(m_host.Called("Beep"));
}

TEST_F(SlicerViewTest, WideImageCannotBeZoomedToTwice) {
    Open(20000, 100);
    EXPECT_FALSE(State(32820).IsEnabled());
    EXPECT_FALSE(State(kCmdZoomIn).IsEnabled());
    EXPECT_TRUE(State(32827).IsEnabled());
    Run(32820);
    EXPECT_EQ(m_doc.GetZoom(), 1);
    EXPECT_TRUE(m_host.Called("Beep"));
}

TEST_F(SlicerViewTest, WithoutImageNothingIsEnabled) {
    for (UINT id : {kCmdZoomIn, kCmdZoomOut, kCmdZoomActual, UINT(32820), UINT(32833),
                    kCmdToolSelect, kCmdToolAddLine, kCmdToolHand, kCmdWorkModeFirst,
                    kCmdWorkModeFirst + 3})
        EXPECT_FALSE(State(id).IsEnabled()) << id;
    m_view->SetWorkMode(kWorkModeJavaScript);
    EXPECT_EQ(m_doc.GetWorkMode(), kWorkModeNoImage);
}

// Work modes -------------------------------------------------------------------------------

TEST_F(SlicerViewTest, TabsAndCommandsSwitchTheModeAndResetTheTool) {
    Open(200, 100);
    COwnerDrawTabCtrl* tabs = m_view->ModeTabs();
    ASSERT_NE(tabs, nullptr);
    EXPECT_TRUE(m_view->ModeTabsShown());
    // No browser: no Preview tab, no Preview mode.
    EXPECT_EQ(tabs->count(), 4);
    EXPECT_FALSE(State(kCmdWorkModeLast).IsEnabled());
    m_view->SetWorkMode(kWorkModePreview);
    EXPECT_EQ(m_doc.GetWorkMode(), kWorkModeSlicer);

    // A click on a tab.
    tabs->setCurrentIndex(kWorkModeImageMap);
    EXPECT_EQ(m_doc.GetWorkMode(), kWorkModeImageMap);
    EXPECT_EQ(State(kCmdWorkModeFirst + 2).GetCheck(), 1);
    EXPECT_TRUE(State(kCmdToolRectangle).IsEnabled());
    Run(kCmdToolRectangle);
    EXPECT_EQ(m_doc.GetCurrentTool(), int(kCmdToolRectangle));
    // A command: the tab follows, the rectangle tool gives way.
    Run(kCmdWorkModeFirst + 3);
    EXPECT_EQ(m_doc.GetWorkMode(), kWorkModeOptimizer);
    EXPECT_EQ(tabs->currentIndex(), kWorkModeOptimizer);
    EXPECT_EQ(m_doc.GetCurrentTool(), int(kCmdToolSelect));
    // Ctrl+Tab wraps from the last tab to Slicer.
    m_view->SelectNextModeTab();
    EXPECT_EQ(m_doc.GetWorkMode(), kWorkModeSlicer);
    EXPECT_EQ(tabs->currentIndex(), kWorkModeSlicer);
    m_view->SelectNextModeTab();
    EXPECT_EQ(m_doc.GetWorkMode(), kWorkModeJavaScript);

    // The add-line tool exists only in the Slicer mode and gives way elsewhere.
    m_view->SetWorkMode(kWorkModeSlicer);
    Run(kCmdToolAddLine);
    EXPECT_EQ(State(kCmdToolAddLine).GetCheck(), 1);
    m_view->SetWorkMode(kWorkModeJavaScript);
    EXPECT_EQ(m_doc.GetCurrentTool(), int(kCmdToolSelect));
    EXPECT_FALSE(State(kCmdToolAddLine).IsEnabled());

    m_view->ResetForEmptyDocument();
    EXPECT_FALSE(m_view->ModeTabsShown());
    EXPECT_FALSE(tabs->isVisible());
}

// WCAG contrast ratio of two colours (1 for equal colours, 21 for black on white).
double Contrast(QColor a, QColor b) {
    auto luminance = [](QColor c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(SlicerViewTest, SelectedModeTabTextReads) {
    Open(200, 100);
    m_view->SetWorkMode(kWorkModeJavaScript);
    COwnerDrawTabCtrl* tabs = m_view->ModeTabs();
    const QImage shot = tabs->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QDir().mkpath(QLM_SCREENSHOT_DIR);
    EXPECT_TRUE(m_view->grab().save(QLM_SCREENSHOT_DIR "/mode_tabs.png"));

    // The selected tab: its face, and the text drawn on it far enough from
    // the face to read.
    const QRect selected = tabs->tabRect(kWorkModeJavaScript).adjusted(3, 3, -3, -2);
    const QColor face = shot.pixelColor(selected.topLeft());
    EXPECT_EQ(face, QColor(qlm::ToQColor(tabs->GetFaceColor(true))));
    double best = 1;
    for (int y = selected.top(); y <= selected.bottom(); ++y)
        for (int x = selected.left(); x <= selected.right(); ++x)
            best = std::max(best, Contrast(face, shot.pixelColor(x, y)));
    EXPECT_GE(best, 3.0);
    // The other tabs keep the button colours.
    EXPECT_EQ(shot.pixelColor(tabs->tabRect(kWorkModeSlicer).topLeft() + QPoint(4, 4)),
              QColor(qlm::ToQColor(tabs->GetFaceColor(false))));
}

TEST_F(SlicerViewTest, ModeTabsTakeTheInterfaceFontOfTheSystemLanguage) {
    // The view of SetUp was made under the test's own locale.
    LOGFONT expected;
    ASSERT_TRUE(CreateLocalizedUiFont(m_view.get(), &expected));
    const LOGFONT* font = m_view->ModeTabs()->GetNormalFont();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->lfFaceName, expected.lfFaceName);
    EXPECT_EQ(font->lfHeight, expected.lfHeight);

    ScopedEnv env;
    env.Set("LC_ALL", "ja_JP.UTF-8");
    const CQSlicerView japanese;
    font = japanese.ModeTabs()->GetNormalFont();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->lfFaceName, "ＭＳ Ｐゴシック");
}

// Drawing --------------------------------------------------------------------------------

int CyanShare(const QImage& shot, const CQSlicerView& view, int x, int fromY, int toY) {
    int cyan = 0;
    for (int y = fromY; y < toY; ++y)
        if (shot.pixel(view.DocumentToWidget(POINT{x, y})) == kCyan) ++cyan;
    return cyan * 100 / (toY - fromY);
}

TEST_F(SlicerViewTest, SliceLinesAreDrawnInThePreferenceColour) {
    Open(200, 100);
    AddLines({100}, {});
    m_doc.SetCurrentCell(-1); // no frame over the line
    m_view->RefreshView(FALSE);
    const QImage shot = Grab();
    EXPECT_EQ(CyanShare(shot, *m_view, 100, 1, 99), 100);
    EXPECT_EQ(CyanShare(shot, *m_view, 99, 1, 99), 0);
    EXPECT_EQ(CyanShare(shot, *m_view, 101, 1, 99), 0);
    // With the frame of a cell beside it, every other pixel stays cyan.
    m_doc.SetCurrentCell(0);
    m_view->RefreshView(FALSE);
    const int share = CyanShare(Grab(), *m_view, 100, 1, 99);
    EXPECT_GE(share, 45);
    EXPECT_LE(share, 55);

    // In the Image Map mode lines show only for reference.
    m_view->SetWorkMode(kWorkModeImageMap);
    const DWORD flags = UiFlags;
    UiFlags &= ~kUiSliceLineReference;
    EXPECT_EQ(CyanShare(Grab(), *m_view, 100, 1, 99), 0);
    UiFlags = flags;
}

TEST_F(SlicerViewTest, CellFrameInvertsItsOutlineAndTwiceRestoresThePicture) {
    Open(200, 100, 2, 2);
    m_doc.SetCurrentCell(3);
    m_view->RefreshView(FALSE);
    ASSERT_TRUE(m_view->IsCellFrameShown());
    const QImage shown = Grab();
    m_view->InvertCellFrame();
    EXPECT_FALSE(m_view->IsCellFrameShown());
    const QImage hidden = Grab();
    m_view->InvertCellFrame();
    EXPECT_EQ(Grab(), shown);

    // The pictures differ exactly by inverted pixels of the frame's outline.
    const CRect frame = m_view->GetCellFrameRect();
    const QPoint topLeft = m_view->ViewToWidget(POINT{frame.left, frame.top});
    const QRect outline(topLeft, QSize(int(frame.Width()), int(frame.Height())));
    int inverted = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb a = shown.pixel(x, y), b = hidden.pixel(x, y);
            if (a == b) continue;
            const bool onOutline = outline.contains(x, y) &&
                                   (x == outline.left() || x == outline.right() ||
                                    y == outline.top() || y == outline.bottom());
            ASSERT_TRUE(onOutline) << x << "," << y;
            ASSERT_EQ((a ^ b) & 0xFFFFFF, 0xFFFFFFu);
            ++inverted;
        }
    EXPECT_GT(inverted, int(frame.Width() + frame.Height()) / 2);

    // The navigator's pattern: off, another cell, on.
    m_view->InvertCellFrame();
    m_doc.SetCurrentCell(0);
    m_view->InvertCellFrame();
    EXPECT_NE(Grab(), shown);
    m_view->InvertCellFrame();
    m_doc.SetCurrentCell(3);
    m_view->InvertCellFrame();
    EXPECT_EQ(Grab(), shown);
}

TEST_F(SlicerViewTest, RolloverMarksFollowTheMappedCellSize) {
    Open(40, 20, 1, 1, kWorkModeJavaScript);
    AddLines({4, 9, 20}, {10});
    // Cells of row 0: 0..4 (4 wide), 4..9 (5 wide), 9..20, 20..40.
    m_doc.SetCurrentCell(3);
    m_doc.ToggleRolloverTarget(0);
    m_doc.ToggleRolloverTarget(1);
    m_view->RefreshView(FALSE);
    const QImage marks = Grab();
    // The outline's inner column: its right side is at w - 1 from the cell's left.
    EXPECT_EQ(PixelAt(marks, 0 + 2, 1), kCyan);
    EXPECT_NE(PixelAt(marks, 0 + 3, 1), kCyan);
    EXPECT_EQ(PixelAt(marks, 4 + 3, 1), kCyan);
    EXPECT_NE(PixelAt(marks, 4 + 4, 1), kCyan);
    EXPECT_EQ(PixelAt(marks, 4 + 1, 3), kCyan);
    EXPECT_NE(PixelAt(marks, 4 + 1, 4), kCyan);

    // The target outline drawn twice leaves the picture as it was.
    m_view->InvertRolloverMarks();
    EXPECT_NE(Grab(), marks);
    m_view->InvertRolloverMarks();
    EXPECT_EQ(Grab(), marks);
}

// A whole-page rollover is blended over the table picture: where it is
// transparent, the page's background shows as on the page, not the
// document's image.
TEST_F(SlicerViewTest, PageRolloverBlendsOverTheTablePicture) {
    Open(200, 100, 1, 2, kWorkModeJavaScript);
    m_doc.PageBackground().SetColor(CPageBackground::kOwnColor, RGB(0, 200, 0));
    // The page picture: red over the left half, transparent over the right.
    QImage page(200, 100, QImage::Format_ARGB32);
    page.fill(Qt::transparent);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) page.setPixel(x, y, qRgba(255, 0, 0, 255));
    const std::string over = m_env.WorkDir() + "/page-over.png";
    ASSERT_TRUE(page.save(QString::fromStdString(over), "PNG"));
    m_doc.SetMultiCellRollover(TRUE);
    m_doc.SetShowRollover(1);
    m_doc.SetCurrentCell(0);
    m_doc.SetRolloverState(kRolloverOver);
    // The over entry enabled program-wide for this test only.
    struct EnabledOver {
        int before = RolloverEventEnabled(kRolloverOver);
        EnabledOver() { SetRolloverEventEnabled(kRolloverOver, 1); }
        ~EnabledOver() { SetRolloverEventEnabled(kRolloverOver, before); }
    } enabled;
    CRolloverState& entry = m_doc.GetCell(0)->Java().Entry(kRolloverOver);
    ASSERT_TRUE(entry.ResetTargets(m_doc.GetCellCount(), -1));
    entry.SetTargetFlag(0, 1);
    entry.SetTargetFlag(1, 1);
    m_doc.SetRolloverImagePath(0, over);
    ASSERT_TRUE(m_doc.LoadStateImage()) << LastMessageText;
    ASSERT_TRUE(m_doc.HasRolloverTargets());
    m_view->RefreshView(FALSE);
    const QImage shot = Grab();
    EXPECT_EQ(PixelAt(shot, 50, 50), qRgb(255, 0, 0));
    EXPECT_EQ(PixelAt(shot, 150, 50), qRgb(0, 200, 0));
}

TEST_F(SlicerViewTest, CellsWithoutImageShowTheCheckerboard) {
    Open(200, 100, 1, 2);
    m_doc.GetCell(1)->SetKind(kCellNoImage);
    m_doc.SetCurrentCell(0);
    m_view->RefreshView(FALSE);
    const QImage shot = Grab();
    // 8 x 8 squares from the cell's top-left: white, then light grey.
    EXPECT_EQ(PixelAt(shot, 100 + 3, 20), 0xFFFFFFFFu);
    EXPECT_EQ(PixelAt(shot, 100 + 11, 20), 0xFFCCCCCCu);
    EXPECT_EQ(PixelAt(shot, 100 + 11, 28), 0xFFFFFFFFu);
    EXPECT_EQ(PixelAt(shot, 50, 20), PixelAt(shot, 60, 30)); // the image itself
}

// A cell image that cannot be built stops the paint; the message comes
// once, after the paint, not from inside it.
TEST_F(SlicerViewTest, PaintFailureIsShownOnceAfterThePaint) {
    Open(200, 100, 1, 2);
    m_doc.GetCell(1)->SetExternalSource(std::make_unique<CCellImageSource>());
    m_doc.GetCell(1)->SetKind(kCellExternalImage);
    m_view->RefreshView(FALSE);
    LastMessageText.clear();
    Grab();
    Grab();
    EXPECT_EQ(m_view->LastPaintFailure(), 20); // the cell's display image
    EXPECT_TRUE(LastMessageText.empty());
    QCoreApplication::processEvents();
    EXPECT_FALSE(LastMessageText.empty());
    // The paints after the box fail alike: no box after box.
    LastMessageText.clear();
    Grab();
    QCoreApplication::processEvents();
    EXPECT_TRUE(LastMessageText.empty());
    // After a change of the document a failure is shown again.
    m_view->RefreshView(FALSE);
    Grab();
    QCoreApplication::processEvents();
    EXPECT_FALSE(LastMessageText.empty());
}

// Delete in the Image Map mode removes the current area with an undo item;
// the last area becomes current.
TEST_F(SlicerViewTest, DeleteRemovesTheCurrentArea) {
    Open(200, 100, 1, 1, kWorkModeImageMap);
    const SIZE noMin{0, 0};
    for (RECT r : {RECT{10, 10, 50, 50}, RECT{60, 10, 90, 40}, RECT{120, 20, 180, 80}}) {
        const CQRect shape(&r, 0, &noMin, 0, 1, kPenInsideFrame, FALSE, 0xFFFFFF, -1);
        ASSERT_EQ(m_doc.ImageMap().AddArea(&shape, nullptr), 1);
    }
    m_doc.ImageMap().SetCurrent(1);
    m_doc.UndoManager().Clear();
    QTest::keyClick(m_view.get(), Qt::Key_Delete);
    ASSERT_EQ(m_doc.ImageMap().GetCount(), 2);
    EXPECT_EQ(m_doc.ImageMap().GetCurrent(), 1);
    EXPECT_EQ(m_doc.ImageMap().GetArea(1)->GetShape()->GetRect().left, 120);
    EXPECT_EQ(m_doc.UndoManager().GetUndoCount(), 1);
}

TEST_F(SlicerViewTest, ModesWithoutTheImagePaintNothingOfIt) {
    Open(200, 100);
    AddLines({100}, {});
    m_view->SetWorkMode(kWorkModeOptimizer);
    const QImage shot = Grab();
    EXPECT_EQ(CyanShare(shot, *m_view, 100, 1, 99), 0);
    EXPECT_EQ(m_view->GetTotalSize().cx, 0);
}

// Pictures for a person to look at.
TEST_F(SlicerViewTest, Screenshots) {
    // A made-up photo: sky, sun and hills.
    QImage photo(320, 200, QImage::Format_RGB888);
    {
        QPainter p(&photo);
        QLinearGradient sky(0, 0, 0, 200);
        sky.setColorAt(0, QColor(70, 130, 200));
        sky.setColorAt(1, QColor(230, 200, 160));
        p.fillRect(photo.rect(), sky);
        p.setBrush(QColor(250, 220, 60));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint(230, 60), 30, 30);
        p.setBrush(QColor(60, 130, 60));
        p.drawEllipse(QPoint(80, 230), 160, 90);
        p.setBrush(QColor(40, 100, 50));
        p.drawEllipse(QPoint(280, 240), 140, 80);
    }
    const std::string path = m_env.WorkDir() + "/photo.png";
    ASSERT_TRUE(photo.save(QString::fromStdString(path)));
    ASSERT_TRUE(m_doc.LoadImageFile(path.c_str()));
    ASSERT_TRUE(m_doc.MakeFrameImage());
    m_doc.SetWorkModeValue(kWorkModeSlicer);
    ASSERT_TRUE(m_doc.SelectFrame(0));
    ASSERT_TRUE(m_doc.BuildWorkImage());
    ASSERT_TRUE(m_doc.MakeEvenGrid(1, 1, TRUE));
    m_view->resize(420, 300);
    m_view->ShowModeTabs(TRUE);
    AddLines({120, 200}, {90});
    m_doc.SetCurrentCell(1);
    m_view->RefreshView(TRUE);
    const QString folder = QStringLiteral(QLM_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QImage slicer = Grab();
    EXPECT_EQ(PixelAt(slicer, 200, 150), kCyan);
    EXPECT_TRUE(slicer.save(folder + "/view_slicer.png"));

    m_view->SetWorkMode(kWorkModeJavaScript);
    m_doc.ToggleRolloverTarget(0);
    m_doc.ToggleRolloverTarget(4);
    m_view->RefreshView(FALSE);
    const QImage script = Grab();
    EXPECT_NE(script, slicer);
    EXPECT_TRUE(script.save(folder + "/view_javascript.png"));
}

} // namespace
} // namespace qlm::test
