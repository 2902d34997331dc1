// The crop dialog driven by mouse and keys through the preview's own mapping.
#include "crop_dlg.h"
#include "croplib_test_support.h"

#include <QDir>
#include <QLabel>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace qlm::test {
namespace {

using util::CCropDlg;
using util::CropImage;

// A dialog over two images of the given sizes, started and shown.
struct CropDialog {
    // The images handed to the dialog hold bare pointers into these strings. They are declared
    // before dlg, so they are destroyed after it and the pointers stay valid for the dialog's
    // whole life.
    std::string originalPixels, currentPixels;
    std::unique_ptr<CCropDlg> dlg;
    CropDialog(SIZE original, SIZE current, bool photo = false) {
        originalPixels =
            photo ? PhotoPixels(original.cx, original.cy) : MakePixels(original.cx, original.cy);
        currentPixels =
            photo ? PhotoPixels(current.cx, current.cy) : MakePixels(current.cx, current.cy);
        const auto image = [](const std::string& pixels, SIZE size) {
            CropImage i;
            i.pixels = reinterpret_cast<const BYTE*>(pixels.data());
            i.width = size.cx;
            i.height = size.cy;
            return i;
        };
        dlg = std::make_unique<CCropDlg>(nullptr, image(originalPixels, original),
                                         image(currentPixels, current), 0, 0);
        EXPECT_TRUE(dlg->InitDialog());
        dlg->show();
        dlg->activateWindow();
        // Focus and key handling depend on an active window, so the constructor waits for
        // activation before a test sends input.
        EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    }
    util::CCropFrameWnd* Preview() const { return dlg->Preview(); }
    QWidget* Viewport() const { return dlg->Preview()->viewport(); }
    // Goes through the preview's own mapping, so tests can name image pixels whatever the zoom.
    QPoint At(int x, int y) const {
        const POINT p = Preview()->ImageToClient(POINT{x, y});
        return QPoint(p.x, p.y);
    }
    // A drag from one client point to another through a few moves.
    void Drag(QPoint from, QPoint to) const {
        // The moves cover a quarter of the way each. The fourth lands exactly on the end point, so
        // the rectangle has its final size before the button is released.
        QTest::mousePress(Viewport(), Qt::LeftButton, {}, from);
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(Viewport(), from + (to - from) * i / 4);
        QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, to);
    }
    QString Text(int id) const { return static_cast<QLabel*>(dlg->Control(id))->text(); }
    QRadioButton* Radio(int id) const { return static_cast<QRadioButton*>(dlg->Control(id)); }
};

TEST(CropDialog, DefaultRectangleFollowsTheImageAndEachSwitchResetsIt) {
    CropLibEnv lib;
    // The first size is the original, the second the current image. The dialog opens on the
    // current one: 6 x 6 gives a 4 x 4 rectangle, while the 5-pixel-wide original is the one
    // refused below.
    CropDialog small(SIZE{5, 100}, SIZE{6, 6});
    EXPECT_FALSE(small.dlg->ChoseOriginal());
    EXPECT_EQ(small.Preview()->GetCropRect(), (RECT{0, 0, 4, 4}));
    EXPECT_EQ(small.Text(CCropDlg::kCropReadoutId), "(0, 0) - (4x4)");
    // The original is too small: the message, and the current image stays.
    QTest::mouseClick(small.Radio(CCropDlg::kOriginalId), Qt::LeftButton);
    ASSERT_EQ(lib.prompts.boxes.size(), 1u);
    EXPECT_EQ(lib.prompts.boxes[0].text, "选定图像太小，无法执行此操作。");
    EXPECT_TRUE(small.Radio(CCropDlg::kCurrentId)->isChecked());
    // The width is still that of the 6 x 6 image, so the refusal left the preview alone as well as
    // the radio button.
    EXPECT_EQ(small.Preview()->ImageWidth(), 6);

    CropDialog d(SIZE{40, 40}, SIZE{100, 100});
    EXPECT_EQ(d.Preview()->GetCropRect(), (RECT{0, 0, 36, 36}));
    // A rectangle away from the default is set before each switch, so one that was kept or merely
    // clamped would fail. The defaults expected are 20 x 20 for the 40 x 40 image and 36 x 36 for
    // the 100 x 100 one.
    d.Preview()->SetCropRect(10, 10, 50, 60);
    QTest::mouseClick(d.Radio(CCropDlg::kOriginalId), Qt::LeftButton);
    EXPECT_TRUE(d.dlg->ChoseOriginal());
    EXPECT_EQ(d.Preview()->GetCropRect(), (RECT{0, 0, 20, 20}));
    d.Preview()->SetCropRect(2, 2, 30, 30);
    QTest::mouseClick(d.Radio(CCropDlg::kCurrentId), Qt::LeftButton);
    EXPECT_EQ(d.Preview()->GetCropRect(), (RECT{0, 0, 36, 36}));
    EXPECT_EQ(d.Text(CCropDlg::kCropReadoutId), "(0, 0) - (36x36)");
}

TEST(CropDialog, HandlesStopAtTheImageAndAtTheMinimumSize) {
    CropLibEnv lib;
    CropDialog d(SIZE{100, 100}, SIZE{100, 100});
    // The default rectangle ends at 36 with the right and bottom sides exclusive, so (35, 35) is
    // its last pixel and lies on the corner handle.
    const CRect view = d.Preview()->ClientRect();
    // Bottom-right handle far beyond the view: stops at the right and bottom.
    d.Drag(d.At(35, 35), QPoint(view.right + 200, view.bottom + 200));
    EXPECT_EQ(d.Preview()->GetCropRect(), (RECT{0, 0, 100, 100}));
    // Left handle dragged to the right: stops 4 pixels before the right side.
    d.Drag(d.At(0, 50), QPoint(view.right + 50, d.At(0, 50).y()));
    EXPECT_EQ(d.Preview()->GetCropRect(), (RECT{96, 0, 100, 100}));
    // Inside: the rectangle moves as a whole, kept inside.
    d.Preview()->SetCropRect(10, 10, 30, 30);
    // The drag is 15 left and 5 down. The left side would go from 10 to -5 and is held at 0, the
    // top goes from 10 to 15, and the size stays 20 x 20.
    d.Drag(d.At(20, 20), d.At(5, 25));
    EXPECT_EQ(d.Preview()->GetCropRect(), (RECT{0, 15, 20, 35}));
    // A click outside makes an 8 x 8 rectangle, clamped at the border.
    d.Preview()->SetCropRect(0, 0, 36, 36);
    // The new rectangle is centred on the click: 98 - 4 = 94 and 98 + 4 = 102, cut to 100, which
    // leaves 6 x 6. The click at (50, 60) has room on all sides and keeps the full 8 x 8.
    QTest::mouseClick(d.Viewport(), Qt::LeftButton, {}, d.At(98, 98));
    EXPECT_EQ(d.Preview()->GetCropRect(), (RECT{94, 94, 100, 100}));
    QTest::mouseClick(d.Viewport(), Qt::LeftButton, {}, d.At(50, 60));
    EXPECT_EQ(d.Preview()->GetCropRect(), (RECT{46, 56, 54, 64}));
}

TEST(CropDialog, ArrowKeysMoveOrGrowTheRectangle) {
    CropLibEnv lib;
    CropDialog d(SIZE{100, 100}, SIZE{100, 100});
    d.Preview()->setFocus();
    // With Ctrl each press moves the right side by one pixel. It needs 64 presses from 36 to 100,
    // so the last six must have no effect.
    for (int i = 0; i < 70; ++i)
        QTest::keyClick(d.Preview(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(d.Preview()->GetCropRect(), (RECT{0, 0, 100, 36}));
    QTest::keyClick(d.Preview(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(d.Preview()->GetCropRect(), (RECT{0, 0, 100, 36}));
    QTest::keyClick(d.Preview(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(d.Preview()->GetCropRect(), (RECT{0, 0, 100, 37}));

    d.Preview()->SetCropRect(0, 0, 36, 36);
    // Without a modifier the rectangle moves and keeps its size. After 63 presses its right side
    // is at 99; of the two that follow, the first reaches 100 and the second is stopped.
    for (int i = 0; i < 63; ++i)
        QTest::keyClick(d.Preview(), Qt::Key_Right);
    EXPECT_EQ(d.Preview()->GetCropRect(), (RECT{63, 0, 99, 36}));
    QTest::keyClick(d.Preview(), Qt::Key_Right);
    QTest::keyClick(d.Preview(), Qt::Key_Right);
    EXPECT_EQ(d.Preview()->GetCropRect(), (RECT{64, 0, 100, 36}));
    // The top is already 0, so Up must neither move the rectangle nor shrink it.
    QTest::keyClick(d.Preview(), Qt::Key_Up);
    EXPECT_EQ(d.Preview()->GetCropRect(), (RECT{64, 0, 100, 36}));
}

TEST(CropDialog, PositionReadoutAndZoomCaption) {
    CropLibEnv lib;
    CropDialog d(SIZE{100, 100}, SIZE{100, 100});
    // The last pixel is 99, so 100 is the far edge of the image: the readout gives positions up to
    // the exclusive border that a rectangle's right and bottom can take.
    QTest::mouseMove(d.Viewport(), d.At(100, 100));
    EXPECT_EQ(d.Text(CCropDlg::kPositionId), "(100, 100)");
    QTest::mouseMove(d.Viewport(), d.At(3, 7));
    EXPECT_EQ(d.Text(CCropDlg::kPositionId), "(3, 7)");

    EXPECT_EQ(d.dlg->windowTitle(), QString::fromUtf8("剪裁 (1X)"));
    QTest::mouseClick(d.dlg->Control(CCropDlg::kZoomInId), Qt::LeftButton);
    EXPECT_EQ(d.dlg->windowTitle(), QString::fromUtf8("剪裁 (2X)"));
    // Back to actual size first, so the four steps out start from 1X and not from 2X. A negative
    // zoom stands for a fraction: one step in from -5 shows 1/4X.
    QTest::mouseClick(d.dlg->Control(CCropDlg::kZoomActualId), Qt::LeftButton);
    for (int i = 0; i < 4; ++i)
        QTest::mouseClick(d.dlg->Control(CCropDlg::kZoomOutId), Qt::LeftButton);
    EXPECT_EQ(d.Preview()->GetZoom(), -5);
    QTest::mouseClick(d.dlg->Control(CCropDlg::kZoomInId), Qt::LeftButton);
    EXPECT_EQ(d.dlg->windowTitle(), QString::fromUtf8("剪裁 (1/4X)"));
}

TEST(CropDialog, OkHandsBackTheChosenRectangle) {
    CropLibEnv lib;
    CropDialog d(SIZE{100, 100}, SIZE{100, 100});
    d.Preview()->SetCropRect(10, 10, 30, 30);
    // The dialog is not run modally here. Accepting it directly leaves the object alive, so its
    // result and rectangle can be read afterwards.
    d.dlg->accept();
    EXPECT_EQ(d.dlg->result(), QDialog::Accepted);
    EXPECT_EQ(d.dlg->ChosenRect(), (RECT{10, 10, 30, 30}));
    EXPECT_TRUE(lib.prompts.boxes.empty());
}

TEST(CropDialog, ScreenshotOfAPhotoAtZoomTwo) {
    CropLibEnv lib;
    CropDialog d(SIZE{320, 240}, SIZE{320, 240}, true);
    d.dlg->resize(560, 480);
    QTest::mouseClick(d.dlg->Control(CCropDlg::kZoomInId), Qt::LeftButton);
    d.Preview()->SetCropRect(40, 30, 120, 90);
    d.Preview()->setFocus();
    QTest::mouseMove(d.Viewport(), d.At(80, 60));
    // Lets the pending resize, zoom and paint events run before the pictures are taken.
    QApplication::processEvents();
    const QString dir = QStringLiteral(QLM_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QImage picture = d.dlg->grab().toImage();
    // The saved picture is for people to look at; the test itself checks only that saving works
    // and the colour of one handle pixel.
    EXPECT_TRUE(picture.save(dir + "/crop_dialog.png"));
    // A blue handle at the rectangle's top-left corner.
    const QImage preview = d.Viewport()->grab().toImage();
    // The viewport is grabbed separately because At gives viewport coordinates, which would be off
    // in a picture of the whole dialog. The sample lies one pixel in from the corner, inside the
    // handle.
    const QPoint corner = d.At(40, 30);
    EXPECT_EQ(preview.pixelColor(corner + QPoint(1, 1)), QColor(0, 0, 255));
}

} // namespace
} // namespace qlm::test
