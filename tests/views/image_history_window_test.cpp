// The image history window driven offscreen: the sorted combos, the format
// filters, the zoom of the four panes, loading, scrolling together, the
// minimum size and what lies behind transparent pixels.
#include "dlg_image_history.h"

#include "aik_image.h"
#include "control_command.h"
#include "drag_scroll_pane.h"
#include "frame_list_fakes.h"
#include "icon_button.h"
#include "optimize_result.h"
#include "test_env.h"
#include "view_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// In the combo texts format 0 reads as JPEG and 1 as GIF, and key is the byte count they show and
// sort by. The pixels are one solid colour, three bytes each, and must number w * h.
std::unique_ptr<COptimizeResult> Record(int format, int key, int w = 40, int h = 30,
                                        COLORREF colour = RGB(200, 40, 40)) {
    auto r = std::make_unique<COptimizeResult>();
    r->m_format = format;
    r->m_key = key;
    r->m_width = w;
    r->m_height = h;
    for (int i = 0; i < w * h; ++i) {
        r->m_pixels.push_back(GetRValue(colour));
        r->m_pixels.push_back(GetGValue(colour));
        r->m_pixels.push_back(GetBValue(colour));
    }
    r->m_options[0] = 1;
    r->m_options[4] = format == 0 ? 70 : 0;
    r->m_options[6] = 32;
    return r;
}

void Command(QWidget* target, int id) {
    // sendEvent handles the command before it returns, so the event may live on the stack and
    // callers can check the outcome on the next line.
    qlm::CommandEvent event(UINT(id), 0, nullptr);
    QCoreApplication::sendEvent(target, &event);
}

// The order of the members matters. The application and the test environment exist before the
// window is built, and the records are declared ahead of the window, so they outlive it: the
// window is given plain pointers to them.
class ImageHistoryWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The sizes are deliberately out of order, so a combo position and an index in the record
        // list can differ: the smallest record comes last here but first in the combos.
        owned.push_back(Record(1, 5000));
        owned.push_back(Record(0, 3000));
        owned.push_back(Record(1, 1234));
        for (const auto& r : owned)
            records.push_back(r.get());
        window.SetRecords(records);
        window.Prepare();
        window.show();
    }

    struct App {
        App() { qlm::test::TestApplication(); }
    } m_app;
    qlm::test::ScopedTestEnv env;
    std::vector<std::unique_ptr<COptimizeResult>> owned;
    std::vector<const COptimizeResult*> records;
    CDlgImageHistory window;
};

TEST_F(ImageHistoryWindow, CombosListTheRecordsBySize) {
    // No record is a PNG, so that filter is disabled and unchecked; the formats that do occur
    // start out checked.
    EXPECT_FALSE(window.Filter(CDlgImageHistory::kFilterPng)->isEnabled());
    EXPECT_FALSE(window.Filter(CDlgImageHistory::kFilterPng)->isChecked());
    EXPECT_TRUE(window.Filter(CDlgImageHistory::kFilterGif)->isChecked());
    EXPECT_TRUE(window.Filter(CDlgImageHistory::kFilterJpeg)->isChecked());
    const QStringList expected = {QStringLiteral("历史记录  1: 1,234 bytes (GIF)"),
                                  QStringLiteral("历史记录  2: 3,000 bytes (JPEG)"),
                                  QStringLiteral("历史记录  3: 5,000 bytes (GIF)")};
    // Pane g starts on entry g, limited to the last one. With three records the fourth pane
    // repeats entry 2.
    const int selected[] = {0, 1, 2, 2};
    for (int g = 0; g < 4; ++g) {
        SCOPED_TRACE(g);
        QComboBox* combo = window.Combo(g);
        ASSERT_EQ(combo->count(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(combo->itemText(i), expected[i]);
        EXPECT_EQ(combo->currentIndex(), selected[g]);
        // Wide enough to read the longest entry.
        EXPECT_GE(combo->width(), combo->sizeHint().width());
        EXPECT_TRUE(window.LoadButton(g)->IsOwnEnabled());
    }
    // A record's tooltip is its summary.
    std::string summary;
    // Pane 1 shows the 3,000-byte record, which is at position 1 both in the list and in the
    // sorted combos.
    FormatOptionSummary(*records[1], &summary);
    EXPECT_EQ(window.Pane(1)->toolTip().toStdString(), summary);
    // The second combo's load button loads the JPEG record: index 1 of the list.
    Command(&window, 9426);
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(window.GetChosenIndex(), 1);
}

TEST_F(ImageHistoryWindow, FiltersEmptyTheCombosAndLoadingNothingGivesMinusOne) {
    window.Filter(CDlgImageHistory::kFilterGif)->setChecked(false);
    // A filter refills the combos as soon as it changes: without the GIF records just the JPEG one
    // is left, and without that nothing.
    EXPECT_EQ(window.Combo(0)->count(), 1);
    window.Filter(CDlgImageHistory::kFilterJpeg)->setChecked(false);
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(window.Combo(g)->count(), 0);
        EXPECT_FALSE(window.LoadButton(g)->IsOwnEnabled());
        EXPECT_TRUE(window.Pane(g)->toolTip().isEmpty());
    }
    for (int id : {CDlgImageHistory::kZoomIn, CDlgImageHistory::kZoomOut,
                   CDlgImageHistory::kActualSize})
        EXPECT_FALSE(window.ZoomButton(id)->IsOwnEnabled()) << id;
    Command(&window, 9423);
    // Loading with nothing selected still closes the window as accepted. A caller has to check the
    // index for -1 as well as the result.
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(window.GetChosenIndex(), -1);
}

TEST_F(ImageHistoryWindow, ZoomReachesEveryPane) {
    EXPECT_FALSE(window.ZoomButton(CDlgImageHistory::kActualSize)->IsOwnEnabled());
    // Seven steps lead from 1 to the upper limit of 8, where the zoom-in button goes off.
    for (int i = 0; i < 7; ++i)
        Command(&window, CDlgImageHistory::kZoomIn);
    EXPECT_EQ(window.GetZoom(), 8);
    for (int g = 0; g < 4; ++g)
        EXPECT_EQ(window.Pane(g)->GetZoom(), 8);
    EXPECT_FALSE(window.ZoomButton(CDlgImageHistory::kZoomIn)->IsOwnEnabled());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("图像历史记录 (8x)"));
    Command(&window, CDlgImageHistory::kActualSize);
    // One step below actual size is -2, shown as 1/2x. That is why a single plus key further down
    // returns to 1.
    Command(&window, CDlgImageHistory::kZoomOut);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("图像历史记录 (1/2x)"));
    EXPECT_EQ(window.Pane(3)->GetZoom(), -2);
    // The keys zoom as well, wherever the focus is.
    QTest::keyClick(window.Combo(2), '+');
    EXPECT_EQ(window.GetZoom(), 1);
    QTest::keyClick(window.Combo(2), '+');
    EXPECT_EQ(window.GetZoom(), 2);
    QTest::keyClick(&window, '-');
    EXPECT_EQ(window.GetZoom(), 1);
}

TEST_F(ImageHistoryWindow, PanesScrollTogetherAndTheWindowKeepsItsMinimum) {
    for (int i = 0; i < 7; ++i)
        window.ZoomIn();
    // At zoom 8 the 40 x 30 records measure 320 x 240. Shrinking the window makes the panes
    // overflow, and running events settles the layout before the scroll range is used.
    window.resize(window.MinimumWindowSize());
    QCoreApplication::processEvents();
    window.Pane(2)->ScrollTo(40, 30);
    // A pane posts its scroll notification, so events have to run before the others are compared
    // with it.
    QCoreApplication::processEvents();
    int x = 0, y = 0;
    window.Pane(2)->GetOrigin(&x, &y);
    // The position may have been limited, so the other panes are compared with what pane 2
    // reached. It must not be 0, or they would match without having moved.
    ASSERT_GT(x, 0);
    ASSERT_GT(y, 0);
    for (int g : {0, 1, 3}) {
        int px = 0, py = 0;
        window.Pane(g)->GetOrigin(&px, &py);
        EXPECT_EQ(px, x) << g;
        EXPECT_EQ(py, y) << g;
    }
    window.resize(50, 40);
    QCoreApplication::processEvents();
    EXPECT_GE(window.width(), window.MinimumWindowSize().width());
    EXPECT_GE(window.height(), window.MinimumWindowSize().height());
    EXPECT_EQ(window.WindowWidth(), window.width());
}

// A transparent pixel shows the backdrop of the record's size only.
TEST(ImageHistoryWindowBackdrop, TransparentPixelsShowTheSourcePiece) {
    qlm::test::TestApplication();
    qlm::test::ScopedTestEnv env;
    // The backdrop has the size of the first record. The second is 30 x 30, so the backdrop does
    // not fit it and must not show through.
    auto backdrop = qlm::test::Solid(40, 30, RGB(20, 200, 20));
    std::vector<std::unique_ptr<COptimizeResult>> owned;
    owned.push_back(Record(1, 100));
    owned.push_back(Record(1, 200, 30, 30));
    for (auto& r : owned) {
        r->m_mask.assign(std::size_t(r->m_width * r->m_height), 255);
        r->m_mask[0] = 0; // the top-left pixel is transparent
    }
    const std::vector<const COptimizeResult*> records = {owned[0].get(), owned[1].get()};
    CDlgImageHistory window;
    window.SetRecords(records);
    window.SetBackdrop(backdrop->GetFrame(0));
    window.Prepare();
    window.show();
    for (int g : {0, 1}) {
        CDragScrollPane* pane = window.Pane(g);
        // The rectangle of image pixel 0, 0 is mapped to the client and then moved by the client's
        // own position, which gives its place in the grabbed picture.
        RECT r{0, 0, 1, 1};
        pane->ImageRectToClient(&r);
        const QPoint at = pane->ClientArea().topLeft() + QPoint(int(r.left), int(r.top));
        const QImage shot = qlm::test::Grab(*pane);
        const QColor corner = qlm::test::At(shot, at.x(), at.y());
        const QColor inside = qlm::test::At(shot, at.x() + 5, at.y() + 5);
        EXPECT_EQ(inside, QColor(200, 40, 40)) << g;
        if (g == 0)
            EXPECT_EQ(corner, QColor(20, 200, 20));
        else
            EXPECT_NE(corner, QColor(20, 200, 20));
    }
}

TEST(ImageHistoryWindowEmpty, AnEmptyListEndsAtOnceWithCancel) {
    qlm::test::TestApplication();
    CDlgImageHistory window;
    // exec has to return by itself here, since a window left open would block the test. Neither
    // Prepare nor show is called first.
    EXPECT_EQ(window.exec(), QDialog::Rejected);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.GetChosenIndex(), -1);
}

} // namespace
