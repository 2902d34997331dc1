/*
 * Clicks the colour swatch while scripted prompts stand in for the colour dialog, then checks the
 * request, the stored colour, the painted pixel and the command to the parent. An answer has to be
 * queued before the click, because the dialog is asked during it. Flush comes before the recorder
 * is read, so that a posted command has arrived.
 */
#include "color_wnd.h"

#include "controls_test_support.h"
#include "scripted_prompts.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using qlm::test::App;
using qlm::test::CommandRecorder;
using qlm::test::Flush;

class ColorWndTest : public qlm::test::QtTest {
protected:
    void SetUp() override {
        App();
        well = new CColorWnd(&parent, 1071);
        well->setGeometry(10, 10, 30, 20);
        well->SetColor(RGB(10, 20, 30), TRUE);
        recorder = new CommandRecorder(&parent);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }

    // Declared before parent, so it is destroyed after the widgets that use it.
    qlm::test::ScriptedPrompts prompts;
    QWidget parent;
    CColorWnd* well = nullptr;
    CommandRecorder* recorder = nullptr;
};

TEST_F(ColorWndTest, ChosenColourIsTakenAndNotified) {
    prompts.colorAnswers.push_back(RGB(200, 100, 50));
    QTest::mouseClick(well, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(prompts.colorRequests.size(), 1u);
    EXPECT_EQ(prompts.colorRequests[0].color, RGB(10, 20, 30));
    EXPECT_TRUE(prompts.colorRequests[0].fullOpen);
    EXPECT_EQ(well->GetColor(), RGB(200, 100, 50));
    Flush();
    ASSERT_EQ(recorder->commands.size(), 1u);
    EXPECT_EQ(recorder->commands[0].id, 1071u);
    EXPECT_EQ(recorder->commands[0].code, 1u);
    // Well inside the 30 by 20 swatch, away from any edge.
    EXPECT_EQ(well->grab().toImage().pixelColor(10, 10), QColor(200, 100, 50));
}

TEST_F(ColorWndTest, CancelLeavesSwatchAndParentAlone) {
    // An empty optional is the scripted answer for a cancelled dialog.
    prompts.colorAnswers.push_back(std::nullopt);
    QTest::mouseClick(well, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(prompts.colorRequests.size(), 1u);
    EXPECT_EQ(well->GetColor(), RGB(10, 20, 30));
    Flush();
    EXPECT_TRUE(recorder->commands.empty());
}

TEST_F(ColorWndTest, DisabledSwatchShowsShadowAndTakesNoClick) {
    well->setEnabled(false);
    // No answer is queued here, since a disabled swatch must not get as far as asking.
    QTest::mouseClick(well, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(prompts.colorRequests.empty());
    EXPECT_EQ(well->grab().toImage().pixel(10, 10),
              QApplication::palette().color(QPalette::Dark).rgb());
}

TEST(WorkColorWnd, HasItsTipAndStatusText) {
    App();
    CWorkColorWnd well;
    EXPECT_EQ(well.toolTip(), QString::fromUtf8("工作颜色"));
    EXPECT_EQ(well.statusTip(),
              QString::fromUtf8("点击原始图像上的颜色或点击当前工作颜色以选择一个新的工作颜色"));
}

} // namespace
