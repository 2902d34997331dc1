// The Optimizer mode in the running program: a photo sliced into two cells,
// shown side by side with its sizes and download time.
#include "../app_test_support.h"
#include "cell_navigator.h"
#include "command_ids.h"
#include "cmd_target.h"
#include "undo_manager.h"
#include "control_bars.h"
#include "control_command.h"
#include "display_text.h"
#include "dlg_optimizer.h"
#include "image_pane.h"
#include "option_blocks.h"
#include "opti_panel.h"
#include "palette_bar.h"
#include "frame_list.h"
#include "main_frame.h"
#include "prefer_settings.h"
#include "program_steps.h"
#include "scripted_prompts.h"
#include "slicer_doc.h"
#include "slicer_view.h"
#include "test_application.h"
#include "test_env.h"
#include "widget_services.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

namespace qlm::test {
namespace {

namespace fs = std::filesystem;

QString Text(DWORD value, int kind) {
    return QString::fromStdString(FormatSizeOrTime(value, kind, 2));
}

// The widget point of an image point in a pane.
QPoint PanePoint(CImagePane* pane, int x, int y) {
    POINT p{x, y};
    pane->ImagePointToClient(&p);
    return QPoint(int(p.x), int(p.y)) - pane->ClientPoint(QPoint());
}

// The frame with the open popup menu drawn over it where it stands.
QImage FrameWithPopup(CMainFrame* frame, QWidget* popup) {
    QImage shot = frame->grab().toImage();
    QPainter painter(&shot);
    painter.drawPixmap(frame->mapFromGlobal(popup->mapToGlobal(QPoint())), popup->grab());
    return shot;
}

bool SaveShot(const QImage& image, const char* name) {
    QDir().mkpath(QStringLiteral(QLM_SCREENSHOT_DIR));
    return image.save(QStringLiteral(QLM_SCREENSHOT_DIR "/") + QString::fromUtf8(name));
}

std::vector<QAction*> Commands(QMenu* menu) {
    std::vector<QAction*> items;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            items.push_back(action);
    return items;
}

// The program started on an image in the Optimizer mode; the line speed is
// restored at the end.
class OptimizerPaneProgram : public ProgramFixture {
protected:
    void SetUp() override {
        m_speed = PreferSettings.lineSpeedIndex;
        ProgramFixture::SetUp();
    }
    void TearDown() override {
        ProgramFixture::TearDown();
        PreferSettings.lineSpeedIndex = m_speed;
    }
    // Starts on the image; with a slice, cuts it at x = 100 first; then F7
    // at the 33.6K line. The pane, or null.
    CDlgOptimizer* StartInOptimizer(const std::string& image, bool slice) {
        if (!Start(image) || !frame->GetSlicerDoc() || !frame->GetSlicerView())
            return nullptr;
        if (slice) {
            if (!SliceInTwoAt100(frame))
                return nullptr;
        }
        PreferSettings.lineSpeedIndex = 2;
        if (!frame->ExecuteCommand(kCmdWorkModeFirst + 3))
            return nullptr;
        QCoreApplication::processEvents();
        CDlgOptimizer* pane = frame->GetSlicerView()->Optimizer();
        return pane->IsShown() ? pane : nullptr;
    }

private:
    LONG m_speed = 0;
};

TEST_F(OptimizerPaneProgram, SlicedPhotoShowsBothCellsAndSwitchesWithoutWriting) {
    CDlgOptimizer* pane = StartInOptimizer(photo, true);
    ASSERT_NE(pane, nullptr);
    const CFrameList& list = *pane->GetFrameList();
    ASSERT_EQ(list.GetCount(), 2);
    const int current = list.GetCurrent();
    EXPECT_EQ(current, frame->GetCellNavigator()->GetSelectedCell());

    auto expectReadouts = [&](int index) {
        const CFrameItem& item = *list.GetItem(index);
        const DWORD size = DWORD(item.GetFileSize());
        std::string path;
        ASSERT_TRUE(item.GetFilePath(&path));
        EXPECT_EQ(fs::file_size(path), size);
        EXPECT_EQ(pane->ControlText(kOptOriginalSize),
                  Text(DWORD(fs::file_size(photo)), kFormatSize));
        EXPECT_EQ(pane->ControlText(kOptUncompressedSize), QStringLiteral("30,000 bytes"));
        EXPECT_EQ(pane->ControlText(kOptOptimizedSize), Text(size, kFormatSize));
        EXPECT_EQ(pane->ControlText(kOptTime),
                  Text((size * 8 + 34405) / 34406, kFormatDownloadTime));
        EXPECT_TRUE(pane->ControlText(kOptTime).endsWith(QStringLiteral("@ 33.6K")));
    };
    expectReadouts(current);

    // The other cell chosen in the navigator becomes current; nothing is written.
    const std::vector<std::string> written = WrittenPaths(list);
    const int other = 1 - current;
    frame->GetCellNavigator()->SelectCell(other);
    QCoreApplication::processEvents();
    EXPECT_EQ(list.GetCurrent(), other);
    EXPECT_EQ(WrittenPaths(list), written);
    expectReadouts(other);
}

// A photo cut into six with the bottom-right cell chosen: the normal mode
// brings that cell into view, and the emphasis and mask modes show its own
// picture (a red square only that cell holds).
TEST_F(OptimizerPaneProgram, BottomRightCellOfSixInEveryMode) {
    QImage picture(600, 400, QImage::Format_RGB888);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x)
            picture.setPixelColor(x, y, QColor(40 + x / 5, 90 + y / 5, 160));
    for (int y = 250; y < 350; ++y)
        for (int x = 450; x < 550; ++x) picture.setPixelColor(x, y, QColor(230, 20, 20));
    const std::string six = env.WorkDir() + "/six.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(six), "PNG"));
    ASSERT_TRUE(Start(six));
    CQSlicerDoc* doc = frame->GetSlicerDoc();
    ASSERT_TRUE(doc->MakeEvenGrid(2, 3, TRUE));
    frame->UpdateCellNavigator(0, 2);
    ASSERT_TRUE(frame->ExecuteCommand(kCmdWorkModeFirst + 3));
    QCoreApplication::processEvents();
    CDlgOptimizer* pane = frame->GetSlicerView()->Optimizer();
    ASSERT_TRUE(pane->IsShown());
    frame->GetCellNavigator()->SelectCell(5);
    QCoreApplication::processEvents();
    ASSERT_EQ(pane->GetFrameList()->GetCount(), 6);
    EXPECT_EQ(pane->GetFrameList()->GetCurrent(), 5);
    const CRect box = pane->OriginalPane()->FrameBoxRect();
    EXPECT_TRUE(pane->OriginalPane()->ClientArea().contains(QPoint(int(box.left), int(box.top))))
        << box.left << "," << box.top;

    auto redShown = [](QWidget* w) {
        const QImage shot = w->grab().toImage();
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                if (QColor(shot.pixel(x, y)) == QColor(230, 20, 20)) return true;
        return false;
    };
    // The modes chosen with the optimisation panel's tabs, as the user does.
    CDlgOptiProp* panel = GetOptiProp();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->TabControl(), nullptr);
    for (int mode : {2, 1}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        panel->TabControl()->setCurrentIndex(mode);
        ASSERT_EQ(pane->GetCurrentModeIndex(), mode);
        QCoreApplication::processEvents();
        int w = 0, h = 0;
        pane->OriginalPane()->GetImageSize(&w, &h);
        EXPECT_EQ(w, 200);
        EXPECT_EQ(h, 200);
        EXPECT_TRUE(redShown(pane->OriginalPane()));
    }
    EXPECT_TRUE(SaveShot(frame->grab().toImage(), "optimizer_cell.png"));
}

// A display change that alters the scroll-bar size resets the view's panes
// and shows the optimiser pane again in the Optimizer mode.
TEST_F(OptimizerPaneProgram, DisplayChangeShowsThePaneAgain) {
    CDlgOptimizer* pane = StartInOptimizer(photo, true);
    ASSERT_NE(pane, nullptr);
    class WideBars final : public QProxyStyle {
    public:
        int pixelMetric(PixelMetric metric, const QStyleOption* option,
                        const QWidget* widget) const override {
            const int value = QProxyStyle::pixelMetric(metric, option, widget);
            return metric == PM_ScrollBarExtent ? value + 7 : value;
        }
    };
    auto* style = new WideBars;
    style->setParent(frame);
    frame->setStyle(style);
    frame->OnDisplayChange();
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane->IsShown());
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->GetFrameList()->GetCount(), 2);
}

// The pane in the running program: the menus of its buttons and panes, the
// view's zoom and hand, undo, and F3 back to the Slicer.
TEST_F(OptimizerPaneProgram, MenusZoomUndoAndF3ReachThePane) {
    CDlgOptimizer* pane = StartInOptimizer(photo, true);
    ASSERT_NE(pane, nullptr);
    CQSlicerDoc* doc = frame->GetSlicerDoc();
    CQSlicerView* view = frame->GetSlicerView();
    CStatusBar* status = frame->GetStatusBar();
    EXPECT_EQ(status->GetPaneText(1), "");
    EXPECT_EQ(status->GetPaneText(2), "");

    // The line-speed menu at the button, the current speed checked.
    qlm::CommandEvent speedButton(kOptSpeedButton, 0, nullptr);
    QCoreApplication::sendEvent(pane, &speedButton);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    const std::vector<QAction*> speeds = Commands(menu);
    ASSERT_EQ(speeds.size(), 6u);
    for (std::size_t i = 0; i < speeds.size(); ++i)
        EXPECT_EQ(speeds[i]->isChecked(), i == 2) << i;
    EXPECT_EQ(speeds[5]->text().toStdString().rfind("128", 0), 0u);
    EXPECT_TRUE(SaveShot(FrameWithPopup(frame, menu), "optimizer_linespeed.png"));
    speeds[5]->trigger();
    menu->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane->ControlText(kOptTime).endsWith(QStringLiteral("@ 128K")));
    EXPECT_EQ(PreferSettings.lineSpeedIndex, 5);

    // A right click on the other cell in the optimised pane selects it and
    // opens the ten-entry menu.
    const CFrameList& list = *pane->GetFrameList();
    const int other = 1 - list.GetCurrent();
    COptimizedImagePane* optimized = pane->OptimizedPane();
    const QPoint click = PanePoint(optimized, other == 0 ? 40 : 160, 50);
    QContextMenuEvent right(QContextMenuEvent::Mouse, click, optimized->mapToGlobal(click));
    QCoreApplication::sendEvent(optimized, &right);
    QCoreApplication::processEvents();
    EXPECT_EQ(list.GetCurrent(), other);
    EXPECT_EQ(doc->GetCurrentCell(), other);
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Commands(menu).size(), 10u);
    menu->close();
    QCoreApplication::processEvents();
    // With one item (cell mode) a right click only opens the menu.
    qlm::CommandEvent cellMode(kOptCellModeButton, 0, nullptr);
    QCoreApplication::sendEvent(pane, &cellMode);
    ASSERT_EQ(list.GetCount(), 1);
    const int kept = doc->GetCurrentCell();
    for (int x : {40, 160}) {
        const QPoint at = PanePoint(optimized, x, 50);
        QContextMenuEvent single(QContextMenuEvent::Mouse, at, optimized->mapToGlobal(at));
        QCoreApplication::sendEvent(optimized, &single);
        QCoreApplication::processEvents();
        EXPECT_EQ(doc->GetCurrentCell(), kept) << x;
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(Commands(menu).size(), 10u);
        menu->close();
        QCoreApplication::processEvents();
    }
    QCoreApplication::sendEvent(pane, &cellMode);
    ASSERT_EQ(list.GetCount(), 2);

    // Zoom reaches both panes; the hand is there while the optimised pane
    // has a scroll bar.
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        const bool bars = optimized->HorizontalBar()->isVisibleTo(optimized) ||
                          optimized->VerticalBar()->isVisibleTo(optimized);
        EXPECT_EQ(QueryCommandUi(*view, kCmdToolHand).IsEnabled(), bars);
        ASSERT_TRUE(frame->ExecuteCommand(kCmdZoomIn));
        QCoreApplication::processEvents();
        EXPECT_EQ(pane->OriginalPane()->GetZoom(), doc->GetZoom());
        EXPECT_EQ(optimized->GetZoom(), doc->GetZoom());
    }
    EXPECT_TRUE(optimized->HorizontalBar()->isVisibleTo(optimized));
    EXPECT_TRUE(QueryCommandUi(*view, kCmdToolHand).IsEnabled());
    ASSERT_TRUE(frame->ExecuteCommand(kCmdZoomActual));
    QCoreApplication::processEvents();
    EXPECT_EQ(optimized->GetZoom(), 1);

    // An undo in the Optimizer mode optimises again: the released file of
    // the current cell is written anew.
    doc->RecordUndo(kUndoPasteCellProps);
    list.GetItem(list.GetCurrent())->GetFileHolder()->Release();
    ASSERT_TRUE(list.GetItem(list.GetCurrent())->IsFileEmpty());
    ASSERT_TRUE(frame->ExecuteCommand(kCmdEditUndo));
    QCoreApplication::processEvents();
    EXPECT_EQ(doc->GetWorkMode(), kWorkModeOptimizer);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_FALSE(list.GetItem(list.GetCurrent())->IsFileEmpty());

    // F3 with the focus on the pane: the Slicer, the pane hidden and empty,
    // the palette bar cleared.
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    optimized->setFocus();
    ASSERT_TRUE(optimized->hasFocus());
    QTest::keyClick(optimized, Qt::Key_F3);
    QCoreApplication::processEvents();
    EXPECT_EQ(doc->GetWorkMode(), kWorkModeSlicer);
    EXPECT_FALSE(pane->isVisible());
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_TRUE(frame->GetPaletteBar()->DisplayEntries().empty());
    EXPECT_FALSE(frame->GetPaletteBar()->HasPalette());
}

// A JPEG written at quality 20, opened and set to quality 100, is larger
// than its file: the warning shows.
TEST_F(OptimizerPaneProgram, JpegRaisedToQuality100ShowsTheWarning) {
    const std::string jpeg = env.WorkDir() + "/photo20.jpg";
    ASSERT_TRUE(QImage(QString::fromStdString(photo)).save(QString::fromStdString(jpeg), "JPG", 20));
    CDlgOptimizer* pane = StartInOptimizer(jpeg, false);
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->GetCurrentFormat(), 0);
    JpegOptions best = pane->GetCurrentCellOpti()->jpegOptions;
    best.quality = 100;
    best.secondQuality = 100;
    ASSERT_TRUE(pane->SetJpegOptions(&best, 0));
    EXPECT_TRUE(pane->Control(kOptWarning)->isVisibleTo(pane));
    EXPECT_EQ(pane->ControlText(kOptOriginalSize),
              Text(DWORD(fs::file_size(jpeg)), kFormatSize));
}

} // namespace
} // namespace qlm::test
