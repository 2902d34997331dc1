// The full-screen preview driven offscreen against a fake navigator: the
// screen image, keys, presses and drags, the toolbar, the emulations, the
// failure and cancel branches, and pictures for a person to look at.
#include "dlg_full_screen.h"

#include "cell_image_holder.h"
#include "cell_owner.h"
#include "frame_list_fakes.h"
#include "icon_button.h"
#include "message.h"
#include "page_background.h"
#include "prefer_settings.h"
#include "q32base.h"
#include "test_env.h"
#include "view_test_support.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>

namespace {

using qlm::test::Solid;

constexpr COLORREF kPage = 0x00336699; // R 0x99, G 0x66, B 0x33
// Differs from the page colour, so a pixel tells whether the cell's backdrop or the page shows
// through.
constexpr COLORREF kBackdrop = RGB(10, 200, 10);

// A photo-like picture: smooth colour ramps with a few shapes.
std::unique_ptr<CQAikImage> Photo(int w, int h, int seed) {
    // The seed shifts the hills sideways, so neighbouring cells get different pixels and a swapped
    // cell would show. Returns null if the frame cannot be allocated.
    auto image = std::make_unique<CQAikImage>();
    if (!image->AllocFrames(1, w, h, 24))
        return nullptr;
    std::vector<BYTE> rgb(std::size_t(w) * std::size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            BYTE* p = &rgb[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3];
            // Distance from the sun's centre in units of a sixth of the height. At 100 by 80 the
            // centre is (70, 24) and the unit about 13.3 pixels, so the rim at 1.2 ends 16 pixels
            // out.
            const double sun = std::hypot(x - w * 0.7, y - h * 0.3) / (h / 6.0);
            // The ridge waves around 60 percent of the height by 8 percent: at height 80, row 48
            // plus or minus 6.4.
            const double ridge = h * 0.6 + h * 0.08 * std::sin((x + seed * 37) / (w / 9.0));
            const double shade = std::clamp((y - ridge) / (h * 0.4), 0.0, 1.0);
            double r = 110 + 60.0 * y / h, g = 160 + 50.0 * y / h, b = 235 - 30.0 * y / h;
            if (sun < 1.2) { // the sun with a soft rim
                // Blend factor for the rim: 1 up to distance 0.9, 0.5 at 1.05 and 0 at 1.2, so the
                // sun fades into the sky without a hard edge.
                const double k = std::clamp((1.2 - sun) / 0.3, 0.0, 1.0);
                r += (255 - r) * k, g += (225 - g) * k, b += (120 - b) * k;
            }
            // Runs after the sun and overwrites the colour, so the hills hide the part of the sun
            // that reaches below the ridge.
            if (y > ridge) // the hills, darker towards the front
                r = 70 + 40 * shade + 20 * std::sin(x / 7.0), g = 150 - 60 * shade, b = 50;
            // Clamped before the cast, since converting a double outside the byte range is
            // undefined.
            p[0] = BYTE(std::clamp(r, 0.0, 255.0));
            p[1] = BYTE(std::clamp(g, 0.0, 255.0));
            p[2] = BYTE(std::clamp(b, 0.0, 255.0));
        }
    buf32MergeMem(image->GetFrame(0)->buffer, 0, 0, rgb.data(), w, h);
    return image;
}

using qlm::test::FakeCells;
using RecordingOwner = qlm::test::RecordingCellOwner;

// Reads the dialog's own screen buffer, not a grab of the widget, so the coordinates count from
// the top-left of that image.
COLORREF ScreenPixel(const CDlgFullScreen& dialog, int x, int y) {
    BYTE rgb[3] = {};
    buf32GetMem(dialog.ScreenImage().GetFrame(0)->buffer, x, y, 1, 1, rgb);
    return RGB(rgb[0], rgb[1], rgb[2]);
}

// Reads from a temporary copy, which has to be freed here. The copy is made on each call, so this
// suits single probes; ScreenIsRight keeps its copies for the whole scan instead.
COLORREF FramePixel(const ImageFrame& frame, int x, int y) {
    HBUF rows = Frame24Copy(frame);
    BYTE rgb[3] = {};
    buf32GetMem(rows, x, y, 1, 1, rgb);
    buf32Free(rows);
    return RGB(rgb[0], rgb[1], rgb[2]);
}

// sendEvent delivers synchronously, so the dialog has handled the event on return and can be
// checked at once. held is the button state after the event: left for a press or a move while
// dragging, none for a release.
void Mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Each test adjusts the background, cells or preferences, then calls Run with its steps. SetUp
// lays two 100 by 80 cells side by side into a 200 by 80 image; TearDown puts back the global
// preferences, message boxes and display depth that tests share.
class FullScreenPreview : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come first: the primary screen read at the end of SetUp needs a running
        // application.
        qlm::test::TestApplication();
        qlm::SetDisplayDepthOverride(24);
        // Copied before the frame box flag is cleared below, so TearDown restores the state from
        // before the test.
        m_settings = PreferSettings;
        m_flags = PreferFlags;
        // With the box off, GetFrameBox succeeds only during a drag or after a test turns the box
        // on.
        PreferFlags &= ~kPreferPreviewFrameBox;
        MessageBoxesOn = 0;
        LastMessageText.clear();
        background.SetColor(CPageBackground::kOwnColor, kPage);
        for (int i = 0; i < 2; ++i) {
            qlm::test::Entry& e = cells.entries[i];
            e.rect = CRect(100 * i, 0, 100 * i + 100, 80);
            e.settings.format = 2; // PNG keeps the pixels exact
            // i is captured by value because the function is called long after the loop has ended.
            e.image = [i] { return Photo(100, 80, i); };
            e.piece = [] { return Solid(100, 80, kBackdrop); };
        }
        // Points at the fixture's own background and cells, so changes a test makes to them before
        // Run reach the preview.
        source = {&background, 200, 80, &cells, 2};
        screen = QGuiApplication::primaryScreen()->geometry();
    }
    void TearDown() override {
        PreferSettings = m_settings;
        PreferFlags = m_flags;
        MessageBoxesOn = 1;
        qlm::SetDisplayDepthOverride(0);
    }

    // Runs the preview; the steps run once it is shown, after which it is
    // cancelled unless they ended it.
    int Run(const std::function<void(CDlgFullScreen&)>& steps) {
        CDlgFullScreen dialog(nullptr, source);
        // Queued before DoModal blocks, and fired from its event loop. The dialog is the timer's
        // context, so if DoModal returns early the steps are dropped with it. Capturing by
        // reference works because Run does not return before the dialog has ended.
        QTimer::singleShot(0, &dialog, [&] {
            // The toolbar comes after the first paint.
            for (int i = 0; i < 100 && dialog.Toolbar() && !dialog.Toolbar()->isVisible(); ++i)
                QCoreApplication::processEvents();
            // A failed ASSERT inside the steps leaves just that lambda, so the cancel below still
            // runs and DoModal cannot hang.
            steps(dialog);
            // Steps that already ended the dialog, say with IDOK, keep their result.
            if (dialog.isVisible())
                dialog.reject();
        });
        const int result = dialog.DoModal();
        // Grabbed after closing, so a test can check how the dialog draws once the emulations are
        // reset.
        after = qlm::test::Grab(dialog);
        return result;
    }

    // The screen image matches the page with every cell's written image at
    // the image position plus the cell's top-left.
    ::testing::AssertionResult ScreenIsRight(const CDlgFullScreen& dialog) {
        // Works out the expected colour of each screen pixel independently: the page, unless a
        // cell's shifted rectangle covers it. If rectangles overlapped, the later item would win.
        // The scan stops at the first mismatch and reports its place.
        const POINT pos = dialog.GetImagePosition();
        const CFrameList& list = dialog.GetFrameList();
        const ImageFrame& shown = *dialog.ScreenImage().GetFrame(0);
        std::vector<BYTE> rgb(std::size_t(shown.width) * std::size_t(shown.height) * 3);
        buf32GetMem(shown.buffer, 0, 0, shown.width, shown.height, rgb.data());
        std::vector<HBUF> written;
        for (int i = 0; i < list.GetCount(); ++i) {
            CQAikImage *image = nullptr, *piece = nullptr;
            RECT r;
            list.GetItemParts(i, &image, &piece, &r);
            // The 0 for an item without an image keeps the indexes in step with the list; such
            // items are skipped in the comparison and when freeing.
            written.push_back(image ? Frame24Copy(*image->GetFrame(0)) : 0);
        }
        ::testing::AssertionResult result = ::testing::AssertionSuccess();
        for (int y = 0; y < shown.height && result; ++y)
            for (int x = 0; x < shown.width && result; ++x) {
                COLORREF want = kPage;
                for (int i = 0; i < list.GetCount(); ++i) {
                    CRect r;
                    list.GetItem(i)->GetSourceRect(&r);
                    r.OffsetRect(pos.x, pos.y);
                    // PtInRect leaves out the right and bottom edges, so the offsets below stay
                    // inside the cell. At position (30, 40) the second cell covers (130, 40) to
                    // (230, 120), and screen pixel (137, 45) reads its pixel (7, 5).
                    if (r.PtInRect(POINT{x, y}) && written[std::size_t(i)]) {
                        BYTE c[3];
                        buf32GetMem(written[std::size_t(i)], x - r.left, y - r.top, 1, 1, c);
                        want = RGB(c[0], c[1], c[2]);
                    }
                }
                // The screen was copied out in one go above, so just the cell pixels need a buffer
                // call inside the loop.
                const BYTE* p = &rgb[(std::size_t(y) * std::size_t(shown.width) + std::size_t(x)) * 3];
                if (RGB(p[0], p[1], p[2]) != want)
                    result = ::testing::AssertionFailure()
                             << "pixel " << x << "," << y << " at position " << pos.x << ","
                             << pos.y;
            }
        for (HBUF b : written)
            if (b)
                buf32Free(b);
        return result;
    }

    qlm::test::ScopedTestEnv env;
    CPageBackground background;
    FakeCells cells;
    FullScreenSource source;
    QRect screen;
    QImage after;

private:
    PreferSettingsData m_settings{};
    DWORD m_flags = 0;
};

TEST_F(FullScreenPreview, CoversTheScreenWithThePageAndTheWrittenCells) {
    // The image position is the negated page offset, hence (30, 40) below.
    background.SetOffset(-30, -40);
    const int result = Run([&](CDlgFullScreen& d) {
        EXPECT_EQ(d.geometry(), screen);
        EXPECT_EQ(d.ScreenImage().Width(), screen.width());
        EXPECT_EQ(d.GetImagePosition(), (POINT{30, 40}));
        EXPECT_EQ(ScreenPixel(d, 0, 0), kPage);
        EXPECT_EQ(ScreenPixel(d, screen.width() - 1, screen.height() - 1), kPage);
        // One pixel left of the image, to catch a position that is off by one.
        EXPECT_EQ(ScreenPixel(d, 29, 40), kPage);
        EXPECT_EQ(d.GetFrameList().GetCount(), 2);
        EXPECT_TRUE(ScreenIsRight(d));
        // The cell is the written, optimised image, not the source.
        CQAikImage* written = nullptr;
        // The assertion guards the dereference that follows.
        ASSERT_TRUE(d.GetFrameList().GetItem(1)->GetFileImage(&written));
        EXPECT_EQ(ScreenPixel(d, 30 + 100 + 7, 40 + 5), FramePixel(*written->GetFrame(0), 7, 5));
        // The toolbar is shown inside the screen.
        ASSERT_NE(d.Toolbar(), nullptr);
        EXPECT_TRUE(d.Toolbar()->isVisible());
        EXPECT_TRUE(screen.contains(d.Toolbar()->frameGeometry().topLeft()));
    });
    // Run cancelled the dialog, and the offsets come back unchanged.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(background.GetOffsetX(), -30);
    EXPECT_EQ(background.GetOffsetY(), -40);
}

TEST_F(FullScreenPreview, TransparentGifCellShowsItsFirstFrameOverTheBackdrop) {
    // Format 1 writes this cell as a GIF, so the mask set below has to survive the writing to
    // reach the screen.
    cells.entries[1].settings.format = 1;
    cells.entries[1].image = [] {
        std::unique_ptr<CQAikImage> image = Solid(100, 80, RGB(200, 0, 0));
        // 255 shows the image and 0 lets the backdrop through: columns 0 to 49 are red, 50 to 99
        // open.
        qlm::test::SetMask(*image, 0, [](int x, int) { return BYTE(x < 50 ? 255 : 0); });
        return image;
    };
    Run([&](CDlgFullScreen& d) {
        CQAikImage* written = nullptr;
        ASSERT_TRUE(d.GetFrameList().GetItem(1)->GetFileImage(&written));
        ASSERT_TRUE(written->AnyFrameHasMask());
        // The second cell starts at x 100, so these probes hit its columns 10 and 80, one on each
        // side of the mask's edge.
        EXPECT_EQ(ScreenPixel(d, 100 + 10, 10), RGB(200, 0, 0));
        EXPECT_EQ(ScreenPixel(d, 100 + 80, 10), kBackdrop);
    });
}

TEST_F(FullScreenPreview, ArrowKeysMoveByOneTenFiftyAndAHundred) {
    const struct {
        Qt::KeyboardModifiers mods;
        int step;
    } cases[] = {{Qt::NoModifier, 1},
                 {Qt::ShiftModifier, 10},
                 {Qt::ControlModifier, 100},
                 {Qt::ShiftModifier | Qt::ControlModifier, 50}};
    Run([&](CDlgFullScreen& d) {
        // The four keys cancel out, so each step size starts from the same position.
        for (const auto& c : cases) {
            const struct {
                Qt::Key key;
                int dx, dy;
            } keys[] = {{Qt::Key_Right, 1, 0}, {Qt::Key_Left, -1, 0}, {Qt::Key_Down, 0, 1},
                        {Qt::Key_Up, 0, -1}};
            for (const auto& k : keys) {
                const POINT before = d.GetImagePosition();
                QTest::keyClick(&d, k.key, c.mods);
                EXPECT_EQ(d.GetImagePosition(),
                          (POINT{before.x + k.dx * c.step, before.y + k.dy * c.step}))
                    << c.step << " key " << k.key;
                // The page offset follows each key at once, not just on closing, which is why
                // cancelling has to put the old values back.
                EXPECT_EQ(background.GetOffsetX(), -d.GetImagePosition().x);
                EXPECT_EQ(background.GetOffsetY(), -d.GetImagePosition().y);
            }
        }
    });
}

TEST_F(FullScreenPreview, ShiftCtrlRightAndApplyKeepTheNewOffsets) {
    background.SetOffset(-20, -10);
    RecordingOwner owner;
    // Makes the recorder the active document for this scope, so a call to mark it modified would
    // be counted.
    ScopedActiveCellOwner active(&owner);
    const int result = Run([&](CDlgFullScreen& d) {
        QTest::keyClick(&d, Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
        // Ends the dialog from inside the steps; Run then finds it hidden and does not cancel it.
        d.Toolbar()->RunCommand(IDOK);
    });
    EXPECT_EQ(result, IDOK);
    // Position 20 plus the 50 pixel step is 70, kept as offset -70.
    EXPECT_EQ(background.GetOffsetX(), -20 - 50);
    EXPECT_EQ(background.GetOffsetY(), -10);
    // Even applied offsets do not make the preview itself mark the document modified.
    EXPECT_EQ(owner.modified, 0);
}

TEST_F(FullScreenPreview, PartlyAndWhollyOffScreenAndBack) {
    Run([&](CDlgFullScreen& d) {
        // The image is 200 wide: at -100 the first cell is gone, at -200 nothing is left on the
        // screen, and at -300 it is further out still.
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(&d, Qt::Key_Left, Qt::ControlModifier);
            EXPECT_EQ(d.GetImagePosition().x, -100 * (i + 1));
            EXPECT_TRUE(ScreenIsRight(d)) << i;
        }
        // Moves on while out of sight, then returns by the same amounts, so a position clamped at
        // the edge would miss (0, 0) below.
        QTest::keyClick(&d, Qt::Key_Up, Qt::ControlModifier);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(&d, Qt::Key_Right, Qt::ControlModifier);
        QTest::keyClick(&d, Qt::Key_Down, Qt::ControlModifier);
        EXPECT_EQ(d.GetImagePosition(), (POINT{0, 0}));
        EXPECT_TRUE(ScreenIsRight(d));
        // Past the right and bottom edges.
        d.Reposition(screen.width() - 150, screen.height() - 30);
        EXPECT_TRUE(ScreenIsRight(d));
        // Wholly past the corner, where no cell pixel may be drawn and the page must fill the
        // screen.
        d.Reposition(screen.width() + 500, screen.height() + 500);
        EXPECT_TRUE(ScreenIsRight(d));
    });
}

TEST_F(FullScreenPreview, DragThenEscRestoresTheOffsetsAndTouchesNoCell) {
    background.SetOffset(-7, -9);
    RecordingOwner owner;
    ScopedActiveCellOwner active(&owner);
    // A cell's own written file, as the document keeps it.
    const std::string own = env.TempDir() + "/cell.png";
    // The folder may not exist yet, and the write below needs it.
    std::filesystem::create_directories(env.TempDir());
    // The bytes are deliberately no picture, so any rewrite of the file shows in the comparison
    // after the run.
    ASSERT_TRUE(qlm::test::WriteFileBytes(own, "not an image"));
    const int result = Run([&](CDlgFullScreen& d) {
        // The image starts at (7, 9), so the press lands on it. The drag adds (40, 50), which
        // gives (47, 59).
        Mouse(&d, QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton);
        Mouse(&d, QEvent::MouseMove, QPoint(60, 70), Qt::LeftButton);
        Mouse(&d, QEvent::MouseButtonRelease, QPoint(60, 70), Qt::NoButton);
        EXPECT_EQ(d.GetImagePosition(), (POINT{47, 59}));
        // Pressed after a finished drag, so it must undo a move that had already been carried out.
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(background.GetOffsetX(), -7);
    EXPECT_EQ(background.GetOffsetY(), -9);
    EXPECT_EQ(owner.modified, 0);
    EXPECT_EQ(qlm::test::ReadFileBytes(own), "not an image");
    EXPECT_TRUE(cells.entries[0].file.IsEmpty());
    // No image of the preview is left in the temporary folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(env.TempDir())) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".png" || ext == ".gif" || ext == ".jpg") {
            EXPECT_EQ(entry.path().string(), own);
        }
    }
}

TEST_F(FullScreenPreview, PressesAndDrags) {
    Run([&](CDlgFullScreen& d) {
        // Outside the image: no drag.
        Mouse(&d, QEvent::MouseButtonPress, QPoint(300, 300), Qt::LeftButton);
        EXPECT_FALSE(d.IsDragging());
        Mouse(&d, QEvent::MouseMove, QPoint(320, 310), Qt::LeftButton);
        Mouse(&d, QEvent::MouseButtonRelease, QPoint(320, 310), Qt::NoButton);
        EXPECT_EQ(d.GetImagePosition(), (POINT{0, 0}));

        // A press and release in one place repositions nothing.
        std::string file;
        // The path serves as a fingerprint: writing an item again gives it a new file, so an equal
        // path later means nothing was rewritten.
        d.GetFrameList().GetItem(0)->GetFilePath(&file);
        Mouse(&d, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
        EXPECT_TRUE(d.IsDragging());
        RECT box;
        std::string text;
        POINT at;
        EXPECT_TRUE(d.GetFrameBox(&box, &text, &at)); // shown while dragging
        Mouse(&d, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::NoButton);
        EXPECT_FALSE(d.IsDragging());
        EXPECT_FALSE(d.GetFrameBox(&box, &text, &at));
        std::string same;
        d.GetFrameList().GetItem(0)->GetFilePath(&same);
        EXPECT_EQ(same, file);

        // A drag moves the box, then the image on release; the old place
        // shows the page again and every item is written again.
        const int calls = cells.pieceCalls;
        Mouse(&d, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
        Mouse(&d, QEvent::MouseMove, QPoint(250, 110), Qt::LeftButton);
        // During the drag the box alone has moved by (240, 100), with the image still at (0, 0);
        // the release carries it over.
        EXPECT_EQ(d.GetImagePosition(), (POINT{0, 0}));
        ASSERT_TRUE(d.GetFrameBox(&box, &text, &at));
        EXPECT_EQ(CRect(box), CRect(240, 100, 440, 180));
        EXPECT_EQ(text, "240, 100");
        Mouse(&d, QEvent::MouseButtonRelease, QPoint(250, 110), Qt::NoButton);
        EXPECT_EQ(d.GetImagePosition(), (POINT{240, 100}));
        // One piece for each of the two cells: the list was written again exactly once.
        EXPECT_EQ(cells.pieceCalls, calls + 2);
        std::string moved;
        d.GetFrameList().GetItem(0)->GetFilePath(&moved);
        EXPECT_NE(moved, file);
        // This pixel belonged to the image before the move.
        EXPECT_EQ(ScreenPixel(d, 5, 5), kPage);
        EXPECT_TRUE(ScreenIsRight(d));

        // With 1009 on, the image follows before the release.
        d.Toolbar()->RunCommand(1009);
        EXPECT_TRUE(d.GetShowWhileMoving());
        EXPECT_EQ(d.Toolbar()->Button(1009)->GetCheck(), 1);
        // The press point lies inside the image at its new place. Moving by (10, 20) from (240,
        // 100) gives (250, 120) while the button is still down.
        Mouse(&d, QEvent::MouseButtonPress, QPoint(250, 110), Qt::LeftButton);
        Mouse(&d, QEvent::MouseMove, QPoint(260, 130), Qt::LeftButton);
        EXPECT_TRUE(d.IsDragging());
        EXPECT_EQ(d.GetImagePosition(), (POINT{250, 120}));
        EXPECT_TRUE(ScreenIsRight(d));
        // Keys do nothing while dragging.
        QTest::keyClick(&d, Qt::Key_Right);
        EXPECT_EQ(d.GetImagePosition(), (POINT{250, 120}));
        Mouse(&d, QEvent::MouseButtonRelease, QPoint(260, 130), Qt::NoButton);
        // The image already followed the mouse, so the release must not add the distance a second
        // time.
        EXPECT_EQ(d.GetImagePosition(), (POINT{250, 120}));
    });
}

TEST_F(FullScreenPreview, ToolbarSwitchesTheBoxAndResetsThePosition) {
    // Out of range both ways: far to the right and above the top edge.
    PreferSettings.previewToolbarLeft = 5000;
    PreferSettings.previewToolbarTop = -20;
    Run([&](CDlgFullScreen& d) {
        CDlgFullScreenBar* bar = d.Toolbar();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->windowTitle(), QString::fromUtf8("全屏工具栏"));
        // The remembered place is held inside the screen.
        EXPECT_LE(bar->x() + bar->width(), screen.right() + 1);
        EXPECT_GE(bar->y(), 0);
        EXPECT_EQ(bar->Button(32922)->toolTip(), QString::fromUtf8("256 色仿真"));
        EXPECT_EQ(bar->Button(2)->toolTip(), QString::fromUtf8("退出并取消偏移"));

        // Moves the image to x 10, so the box's left edge lies on visible page and the text reads
        // "10, 0".
        QTest::keyClick(&d, Qt::Key_Right, Qt::ShiftModifier);
        RECT box;
        std::string text;
        POINT at;
        EXPECT_FALSE(d.GetFrameBox(&box, &text, &at));
        const QImage without = qlm::test::Grab(d);
        bar->RunCommand(1008);
        EXPECT_TRUE(PreferFlags & kPreferPreviewFrameBox);
        EXPECT_EQ(bar->Button(1008)->GetCheck(), 1);
        ASSERT_TRUE(d.GetFrameBox(&box, &text, &at));
        EXPECT_EQ(text, "10, 0");
        // The text starts one pixel inside the corner of the box at (10, 0).
        EXPECT_EQ(at, (POINT{11, 1}));
        const QImage with = qlm::test::Grab(d);
        // The outline inverts what is under it.
        EXPECT_NE(with.pixel(10, 40), without.pixel(10, 40));
        // Inside the box and away from its lines, so it must not change.
        EXPECT_EQ(with.pixel(100, 40), without.pixel(100, 40));
        bar->RunCommand(1008);
        EXPECT_FALSE(PreferFlags & kPreferPreviewFrameBox);
        EXPECT_FALSE(d.GetFrameBox(&box, &text, &at));
        // Comparing whole pictures shows that no trace of the outline or text stays behind.
        EXPECT_EQ(qlm::test::Grab(d), without);

        // Command 1010 takes the image back from x 10 to the origin, and the page offset with it.
        bar->RunCommand(1010);
        EXPECT_EQ(d.GetImagePosition(), (POINT{0, 0}));
        EXPECT_EQ(background.GetOffsetX(), 0);
        EXPECT_TRUE(ScreenIsRight(d));
        // The toolbar's place is stored in the preferences even when the preview ends by
        // cancelling.
        bar->move(123, 45);
        bar->RunCommand(IDCANCEL);
    });
    EXPECT_EQ(PreferSettings.previewToolbarLeft, 123);
    EXPECT_EQ(PreferSettings.previewToolbarTop, 45);
}

TEST_F(FullScreenPreview, TheBoxTextStaysOnTheScreen) {
    // Set before the dialog exists, so the box is on from the start.
    PreferFlags |= kPreferPreviewFrameBox;
    Run([&](CDlgFullScreen& d) {
        RECT box;
        std::string text;
        POINT at;
        d.Reposition(-50, -60);
        ASSERT_TRUE(d.GetFrameBox(&box, &text, &at));
        // The text gives the true position, while its own place is held at the screen's corner;
        // one pixel inside the box would be (-49, -59).
        EXPECT_EQ(text, "-50, -60");
        EXPECT_EQ(at, (POINT{0, 0}));
        d.Reposition(screen.width() - 2, screen.height() - 2);
        ASSERT_TRUE(d.GetFrameBox(&box, &text, &at));
        // Near the far corner the text has to move up and left of the box's corner to stay
        // visible.
        EXPECT_LT(at.x, screen.width() - 2);
        EXPECT_LT(at.y, screen.height() - 2);
    });
}

TEST_F(FullScreenPreview, EmulationsChangeTheDrawingAndCloseReset) {
    Run([&](CDlgFullScreen& d) {
        // 256 colours: at most 256 colours outside the toolbar.
        d.Toolbar()->RunCommand(32922);
        EXPECT_EQ(d.Toolbar()->Button(32922)->GetCheck(), 1);
        EXPECT_EQ(qlm::GetDisplaySettings().devType, kDevTypeEmulate256);
        const QImage emulated = qlm::test::Grab(d);
        // Counts distinct colours over the whole grab. The lower bound below makes sure the photo
        // was really drawn, not just a flat page.
        std::set<QRgb> colours;
        for (int y = 0; y < emulated.height(); ++y)
            for (int x = 0; x < emulated.width(); ++x)
                colours.insert(emulated.pixel(x, y));
        EXPECT_LE(colours.size(), 256u);
        EXPECT_GT(colours.size(), 2u);
        d.Toolbar()->RunCommand(32922);
        EXPECT_EQ(qlm::GetDisplaySettings().devType, kDevTypeNormal);
        // Switched on again and left on, so the checks after Run show that closing resets it.
        d.Toolbar()->RunCommand(32922);
    });
    EXPECT_EQ(qlm::GetDisplaySettings().devType, kDevTypeNormal);
    EXPECT_EQ(qlm::GetDisplaySettings().gamma[0], kScreenGammaNormal);

    // A mid grey leaves room to get lighter, and its equal channels would show a colour cast. The
    // probed point (700, 500) is page, well outside the 200 by 80 image.
    background.SetColor(CPageBackground::kOwnColor, RGB(128, 128, 128));
    Run([&](CDlgFullScreen& d) {
        d.Toolbar()->RunCommand(32923);
        EXPECT_EQ(d.Toolbar()->Button(32923)->GetCheck(), 1);
        const QColor lighter = qlm::test::At(qlm::test::Grab(d), 700, 500);
        EXPECT_GT(lighter.red(), 128);
        EXPECT_EQ(lighter.red(), lighter.blue());
    });
    EXPECT_EQ(qlm::GetDisplaySettings().gamma[1], kScreenGammaNormal);
    // Read from the grab made after closing, so the dialog itself draws the plain grey again.
    EXPECT_EQ(qlm::test::At(after, 700, 500), QColor(128, 128, 128));
}

TEST_F(FullScreenPreview, AListThatCannotBeBuiltShows61311AndCancels) {
    background.SetOffset(-3, -4);
    // The second cell now has neither rectangle nor size, so the list cannot be built.
    cells.refused.insert(1);
    // Run is not used, since its steps would need a preview that is shown.
    CDlgFullScreen dialog(nullptr, source);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(LastMessageText, "无法执行全屏预览操作。");
    EXPECT_EQ(background.GetOffsetX(), -3);
    EXPECT_EQ(background.GetOffsetY(), -4);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(FullScreenPreview, AScreenChangeCancelsAndRestoresTheOffsets) {
    background.SetOffset(-3, -4);
    const int result = Run([&](CDlgFullScreen& d) {
        // Takes the offset from -3 to -103, so there is a change to undo.
        QTest::keyClick(&d, Qt::Key_Right, Qt::ControlModifier);
        QScreen* primary = QGuiApplication::primaryScreen();
        // Emitted by hand with an unchanged geometry: the signal alone must end the preview. The
        // dialog is already hidden when the call returns.
        emit primary->geometryChanged(primary->geometry());
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(background.GetOffsetX(), -3);
    EXPECT_EQ(background.GetOffsetY(), -4);
}

// Pictures of a sliced photo on a coloured page, with the frame box and the
// toolbar, plainly and under the 256-colour emulation.
TEST_F(FullScreenPreview, Screenshots) {
    const int w = 360, h = 240;
    // Shared, so the image functions below keep the photo alive for as long as the entries hold
    // them.
    std::shared_ptr<CQAikImage> photo(Photo(w, h, 3).release());
    for (int i = 0; i < 4; ++i) {
        qlm::test::Entry& e = cells.entries[i];
        // Four quarters in rows of two: entry 3 covers (180, 120) to (360, 240).
        e.rect = CRect((i % 2) * 180, (i / 2) * 120, (i % 2) * 180 + 180, (i / 2) * 120 + 120);
        e.settings.format = i == 3 ? 1 : 0;
        const CRect r = e.rect;
        // Cuts the cell's rectangle out of the photo anew on each call, as the caller takes over
        // the result. The rectangle is captured by value because the loop variable is gone by
        // then.
        e.image = [photo, r] {
            auto piece = std::make_unique<CQAikImage>();
            piece->AllocFrames(1, r.Width(), r.Height(), 24);
            std::vector<BYTE> rgb(std::size_t(r.Width()) * std::size_t(r.Height()) * 3);
            buf32GetMem(photo->GetFrame(0)->buffer, r.left, r.top, r.Width(), r.Height(),
                        rgb.data());
            buf32MergeMem(piece->GetFrame(0)->buffer, 0, 0, rgb.data(), r.Width(), r.Height());
            return piece;
        };
        // Backdrops in the page colour, so a see-through cell would blend into the page around it.
        e.piece = [r] { return Solid(r.Width(), r.Height(), kPage); };
    }
    // Replaces the source from SetUp, whose size and count fit two cells.
    source = {&background, w, h, &cells, 4};
    PreferFlags |= kPreferPreviewFrameBox;
    PreferSettings.previewToolbarLeft = 420;
    PreferSettings.previewToolbarTop = 20;
    // Paints a grab of the toolbar onto the grab of the dialog, at its position relative to the
    // dialog's top-left corner.
    auto picture = [](CDlgFullScreen& d) {
        QImage image = qlm::test::Grab(d);
        QPainter painter(&image);
        CDlgFullScreenBar* bar = d.Toolbar();
        const QImage toolbar = qlm::test::Grab(*bar);
        painter.drawImage(bar->geometry().topLeft() - d.geometry().topLeft(), toolbar);
        return image;
    };
    Run([&](CDlgFullScreen& d) {
        d.Reposition(80, 120);
        // Taken before the emulation is switched on. The test checks just that the pictures are
        // saved; how they look is for a person to judge.
        const QImage plain = picture(d);
        EXPECT_TRUE(qlm::test::SaveScreenshot(plain, "fullscreen_preview.png"));
        d.Toolbar()->RunCommand(32922);
        EXPECT_TRUE(qlm::test::SaveScreenshot(picture(d), "fullscreen_preview_256.png"));
    });
}

} // namespace
