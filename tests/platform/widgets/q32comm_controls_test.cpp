/*
 * Checks the custom icon and slider buttons that are created by class name, then two helpers on
 * their own: solid fills through a QPainter and the conversion between LOGFONT and QFont. Each
 * test calls App() first, since Qt widgets need an application. For the icon button, Strip
 * supplies the bitmap and Dialog, as the parent, collects the commands the button sends.
 */
#include "test_application.h"
#include "q32comm_controls.h"

#include "control_command.h"
#include "logfont.h"
#include "painter_fill_target.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

QApplication& App() {
    return qlm::test::TestApplication();
}

// A strip of two 4 x 4 pictures (red, blue) on the transparent light grey.
QImage Strip(UINT id) {
    // Any other id gives a null image, as for a bitmap that does not exist.
    if (id != 99)
        return {};
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(QColor(0xC0, 0xC0, 0xC0));
    // One marker pixel per picture, at the same place within each: x = 5 is 4 + 1, so either
    // picture shows its colour at (1, 1) once cut out.
    image.setPixelColor(1, 1, Qt::red);
    image.setPixelColor(5, 1, Qt::blue);
    return image;
}

// Records only command events. A sent event reaches customEvent before the sender returns, so a
// test can look at the list without running the event loop.
class Dialog final : public QWidget {
public:
    std::vector<std::pair<UINT, UINT>> commands;

protected:
    void customEvent(QEvent* event) override {
        if (const qlm::CommandEvent* c = qlm::AsCommand(event))
            commands.emplace_back(c->Id(), c->Code());
    }
};

TEST(Q32CommControls, IconButtonDrawsItsPairsAndSendsItsCommand) {
    App();
    ASSERT_NE(qlm::InitIButtonDLL(), 0);
    Dialog dialog;
    // The text holds four pairs of a bitmap id and left, top, width, height. The first two select
    // the red picture and the last two the blue one, so the colour tells unchecked from checked.
    QWidget* made = qlm::CreateQ32CommControl("QN32IconBtn", &dialog, 2402,
                                              "99;0,0,4,4;99;0,0,4,4;99;4,0,4,4;99;4,0,4,4",
                                              qlm::kIbsCheck, Strip);
    auto* button = dynamic_cast<qlm::QN32IconBtn*>(made);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(qlm::GetDlgCtrlID(button), 2402);
    ASSERT_TRUE(button->HasPicture());
    EXPECT_EQ(button->CurrentPicture().pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(qAlpha(button->CurrentPicture().pixel(0, 0)), 0); // light grey is transparent
    // Ten pixels square, so (5, 5) is on the button and (50, 50) is off it.
    button->setGeometry(0, 0, 10, 10);
    dialog.show();

    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(dialog.commands.size(), 1u); // sent, not posted
    EXPECT_EQ(dialog.commands[0], std::make_pair(2402u, qlm::BN_CLICKED));
    EXPECT_EQ(button->GetCheck(), 1);
    EXPECT_EQ(button->CurrentPicture().pixelColor(1, 1), QColor(Qt::blue));

    // A press that is released outside the button sends no command, so the count stays at 1.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(dialog.commands.size(), 1u);

    // The rectangle is 40 wide but the strip only 8, and the picture is dropped altogether, not
    // clipped.
    button->SetWindowText("99;0,0,40,4");
    EXPECT_FALSE(button->HasPicture()); // outside the bitmap
    EXPECT_EQ(qlm::CreateQ32CommControl("Button", &dialog, 1, "", 0, Strip), nullptr);
}

TEST(Q32CommControls, SliderWritesItsNumberIntoTheEditBeforeIt) {
    App();
    qlm::InitIButtonDLL();
    QWidget dialog;
    // Creation order matters: the slider button looks among the siblings made before it, taking
    // its number from the edit and its range from the spin box.
    auto* edit = new QLineEdit("75", &dialog);
    auto* spin = new QSpinBox(&dialog);
    spin->setRange(10, 90);
    auto* slider = dynamic_cast<qlm::QN32SliderBtn*>(
        qlm::CreateQ32CommControl("QN32SliderBtn", &dialog, 9075, "", 0, {}));
    ASSERT_NE(slider, nullptr);
    new QLineEdit(&dialog); // after the slider: not its edit
    EXPECT_EQ(slider->Buddy(), edit);
    EXPECT_EQ(slider->Range(), std::make_pair(10, 90));
    dialog.show();

    QTest::mouseClick(slider, Qt::LeftButton);
    ASSERT_NE(slider->Slider(), nullptr);
    // The slider opens at the edit's current number, and each change is written back at once.
    EXPECT_EQ(slider->Slider()->value(), 75);
    slider->Slider()->setValue(40);
    EXPECT_EQ(edit->text(), "40");
    slider->Slider()->window()->close();
}

TEST(PainterFillTarget, FillsRectanglesWithRightAndBottomExcluded) {
    App();
    QImage image(6, 6, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&image);
        qlm::PainterFillTarget target(painter);
        // Covers x 1 to 3 and y 2 to 4, nine pixels. The next rectangle has left equal to right,
        // so it draws nothing.
        target.FillSolidRect(CRect(1, 2, 4, 5), RGB(255, 0, 0));
        target.FillSolidRect(CRect(5, 5, 5, 6), RGB(0, 255, 0)); // empty
    }
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 1 && x < 4 && y >= 2 && y < 5;
            EXPECT_EQ(image.pixelColor(x, y), inside ? QColor(Qt::red) : QColor(Qt::black));
        }
}

TEST(LogFont, HeightsAndWeightsBecomeQtFonts) {
    App();
    LOGFONT lf;
    // A negative height means the character height in pixels, so -13 becomes pixel size 13 and
    // must come back as -13.
    lf.lfHeight = -13;
    lf.lfWeight = FW_BOLD;
    lf.lfItalic = 1;
    const QFont font = qlm::FontFromLogFont(lf);
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_TRUE(font.bold());
    EXPECT_TRUE(font.italic());
    const LOGFONT back = qlm::LogFontFromFont(font);
    EXPECT_EQ(back.lfHeight, -13);
    EXPECT_EQ(back.lfWeight, FW_BOLD);
}

} // namespace
