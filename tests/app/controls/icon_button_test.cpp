/*
 * Drives the icon button with simulated mouse input and checks its look, its picture and the
 * commands its parent gets, then checks the image lists it draws from. The button keeps an enabled
 * state of its own beside that of the Qt widget, and several tests set one to show that the other
 * does not follow. Pictures are compared as whole images, so returning to a state must restore
 * each pixel.
 */
#include "icon_button.h"

#include "controls_test_support.h"
#include "image_list.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using qlm::test::App;
using qlm::test::CommandRecorder;
using qlm::test::Flush;

class IconButtonTest : public qlm::test::QtTest {
protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(LoadSharedImageLists(lists));
        parent.resize(200, 100);
        button = new CIconButton(&parent, 1068);
        button->setGeometry(10, 10, 24, 24);
        button->SetImage(&lists[kToolImages], ToolImage::kSave, FALSE);
        recorder = new CommandRecorder(&parent);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }

    QImage Picture() { return button->grab().toImage(); }

    // The button is given a pointer into this array, so it is declared before parent and outlives
    // the widgets.
    CImageList lists[kSharedImageListCount];
    QWidget parent;
    CIconButton* button = nullptr;
    CommandRecorder* recorder = nullptr;
};

TEST_F(IconButtonTest, ClickNotifiesOnlyWhenReleasedOverTheButton) {
    struct Case {
        const char* name;
        std::vector<QPoint> moves; // while the button is held
        QPoint release;
        size_t clicks;
    };
    // Both points are in button coordinates. The button is 24 pixels wide and high, so 60, 60 lies
    // outside.
    const QPoint in(12, 12);
    const QPoint out(60, 60);
    const Case cases[] = {
        {"plain click", {}, in, 1},
        {"released outside", {out}, out, 0},
        {"left and came back", {out, in}, in, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->commands.clear();
        QTest::mousePress(button, Qt::LeftButton, {}, in);
        EXPECT_EQ(button->CurrentLook(), CIconButton::Look::Pressed);
        for (const QPoint& p : c.moves)
            QTest::mouseMove(button, p);
        // The place of release decides: leaving and coming back still counts as a click, and
        // letting go outside sends nothing.
        QTest::mouseRelease(button, Qt::LeftButton, {}, c.release);
        Flush();
        ASSERT_EQ(recorder->commands.size(), c.clicks);
        if (c.clicks) {
            EXPECT_EQ(recorder->commands[0].id, 1068u);
            EXPECT_EQ(recorder->commands[0].code, qlm::BN_CLICKED);
            EXPECT_EQ(recorder->commands[0].control, button);
        }
        // The pressed state must end even when the release happened outside.
        EXPECT_FALSE(button->IsPressed());
    }
}

TEST_F(IconButtonTest, OwnDisableIgnoresClicksAndEmbosses) {
    const QImage enabled = Picture();
    // The result is the state before the call, so the first call returns TRUE and the second
    // FALSE.
    EXPECT_EQ(button->Enable(FALSE), TRUE);
    EXPECT_EQ(button->Enable(FALSE), FALSE);
    EXPECT_TRUE(button->isEnabled()); // the window itself stays enabled
    EXPECT_NE(Picture(), enabled);
    // Qt still delivers this click, because the widget is enabled; the button itself has to drop
    // it.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(12, 12));
    Flush();
    EXPECT_TRUE(recorder->commands.empty());
    EXPECT_FALSE(button->IsPressed());
    button->Enable(TRUE);
    EXPECT_EQ(Picture(), enabled);
}

TEST_F(IconButtonTest, WindowEnableNeverChangesTheLookOrOwnState) {
    const QImage enabled = Picture();
    button->setEnabled(false);
    EXPECT_EQ(Picture(), enabled);
    EXPECT_TRUE(button->IsOwnEnabled());
    button->setEnabled(true);
    EXPECT_TRUE(button->IsOwnEnabled());

    // A button switched off by its owner stays off when an ancestor is
    // disabled and enabled again.
    button->Enable(FALSE);
    // Qt passes the ancestor's change on to its children, so the button sees itself disabled and
    // enabled without a call to Enable.
    parent.setEnabled(false);
    parent.setEnabled(true);
    EXPECT_FALSE(button->IsOwnEnabled());
}

TEST_F(IconButtonTest, FlatButtonShowsItsEdgeOnlyWhileHovered) {
    // The last argument makes the button flat: at rest it has no frame.
    button->SetImage(&lists[kToolImages], ToolImage::kOpen, TRUE);
    EXPECT_EQ(button->CurrentLook(), CIconButton::Look::NoFrame);
    QTest::mouseMove(button, QPoint(12, 12));
    // The enter and leave events may come only through the event loop, so the test waits for them
    // instead of checking at once.
    EXPECT_TRUE(qlm::test::WaitFor([&] { return button->IsInside(); }));
    EXPECT_EQ(button->CurrentLook(), CIconButton::Look::Raised);
    // The button covers 10 to 33 in both directions of the parent, so this point is clear of it.
    QTest::mouseMove(&parent, QPoint(150, 80));
    EXPECT_TRUE(qlm::test::WaitFor([&] { return !button->IsInside(); }));
    EXPECT_EQ(button->CurrentLook(), CIconButton::Look::NoFrame);
    EXPECT_TRUE(recorder->commands.empty());
}

TEST_F(IconButtonTest, CheckedButtonIsDrawnPressed) {
    const QImage raised = Picture();
    button->SetCheck(1, TRUE);
    EXPECT_EQ(button->GetCheck(), 1);
    EXPECT_EQ(button->CurrentLook(), CIconButton::Look::Pressed);
    const QImage pressed = Picture();
    EXPECT_NE(pressed, raised);
    button->SetCheck(0, TRUE);
    EXPECT_EQ(button->CurrentLook(), CIconButton::Look::Raised);
    EXPECT_EQ(Picture(), raised);
}

TEST_F(IconButtonTest, ButtonWithoutImagesIsATextButton) {
    auto* text = new CIconButton(&parent, 5);
    // Without an image list the look is Etched, although the same TRUE gives NoFrame to a button
    // with images.
    text->SetImage(nullptr, 0, TRUE);
    text->SetWindowText("Go");
    EXPECT_EQ(text->CurrentLook(), CIconButton::Look::Etched);
}

TEST(ImageLists, SharedListsAreCutFromTheirBitmaps) {
    App();
    CImageList lists[kSharedImageListCount];
    ASSERT_TRUE(LoadSharedImageLists(lists));
    const int counts[] = {28, 3, 14};
    for (int i = 0; i < kSharedImageListCount; ++i) {
        EXPECT_EQ(lists[i].GetImageCount(), counts[i]);
        EXPECT_EQ(lists[i].GetImageSize(), QSize(16, 16));
        for (int k = 0; k < counts[i]; ++k) {
            const QImage image = lists[i].Image(k);
            // The light grey around each picture is transparent, the picture is not.
            int opaque = 0;
            // Counts the fully opaque pixels among 256. A mask that was not applied would give
            // 256, a wrongly cut or blank picture close to 0.
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    opaque += qAlpha(image.pixel(x, y)) == 255;
            EXPECT_GT(opaque, 10) << "list " << i << " image " << k;
            EXPECT_LT(opaque, 256) << "list " << i << " image " << k;
        }
    }
    // Valid indices end at 27; one past the end gives a null image.
    EXPECT_TRUE(lists[0].Image(28).isNull());
}

TEST(ImageLists, LoadFailsForMissingOrTooNarrowBitmaps) {
    App();
    CImageList list;
    // A failed load must leave the list uncreated.
    EXPECT_FALSE(LoadImageListFromBitmap(&list, 4242, 3, kBitmapMaskColour));
    EXPECT_FALSE(list.IsCreated());
    EXPECT_FALSE(LoadImageListFromBitmap(&list, 156, 0, kBitmapMaskColour));
    // Bitmap 156 is too narrow for 1000 images. The last load takes 3 from the same bitmap, which
    // shows that the count caused this refusal.
    EXPECT_FALSE(LoadImageListFromBitmap(&list, 156, 1000, kBitmapMaskColour));
    // Without a mask colour every pixel is opaque.
    ASSERT_TRUE(LoadImageListFromBitmap(&list, 156, 3, CLR_NONE));
    EXPECT_EQ(qAlpha(list.Image(0).pixel(0, 0)), 255);
}

} // namespace
