#include "pref_sheet.h"

#include "control_command.h"
#include "launch_mode.h"
#include "message.h"
#include "prefer_settings.h"
#include "test_application.h"
#include "test_env.h"
#include "ui_settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

template <typename T> T* Control(QWidget* page, int id) {
    for (T* control : page->findChildren<T*>())
        if (qlm::GetDlgCtrlID(control) == id)
            return control;
    return nullptr;
}

void LeaveEdit(QLineEdit* edit) {
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(edit, &out);
}

// The sheet with the General and JavaScript pages, shown on the first.
struct TwoPages {
    CPrefPage1 general;
    CPrefPage6 script;
    CPrefSheet sheet;
    TwoPages() {
        sheet.AddPage(&general);
        sheet.AddPage(&script);
        sheet.show();
    }
};

// A fresh store, the default settings saved, messages kept instead of shown.
class PrefSheet : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::test::TestApplication();
        SetDefaultPreferSettings();
        SetDefaultPreferFlags();
        SavePreferSettings();
        LaunchMode = kLaunchPlain;
        m_messages = MessageBoxesOn;
        MessageBoxesOn = 0;
        LastMessageText.clear();
    }
    void TearDown() override {
        MessageBoxesOn = m_messages;
        LaunchMode = kLaunchPlain;
    }

    qlm::test::ScopedTestEnv m_env;
    int m_messages = 0;
};

TEST_F(PrefSheet, UndoLevelsAreClampedWhenLeftAndRefusedOnOk) {
    PreferSettings.undoLevels = 0; // out of range: shown and kept as 20
    CPrefSheet sheet;
    CPrefPage1 general;
    sheet.AddPage(&general);
    sheet.show();
    auto* undo = Control<QLineEdit>(&general, 1252);
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->text(), "20");

    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"0", "1"}, {"99", "50"}, {"-5", "1"}, {"", "1"}, {"7", "7"}};
    for (const auto& c : cases) {
        undo->setText(c.typed);
        LeaveEdit(undo);
        EXPECT_EQ(undo->text(), c.shown) << c.typed;
    }

    // Enter while the edit still holds 0: the message and the sheet stays.
    undo->setText("0");
    EXPECT_FALSE(sheet.PressOk());
    EXPECT_EQ(LastMessageText, "请输入一个 1 至 50 之间的数字。");
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(PreferSettings.undoLevels, 20);

    undo->setText("35");
    EXPECT_TRUE(sheet.PressOk());
    EXPECT_EQ(PreferSettings.undoLevels, 35);
}

TEST_F(PrefSheet, HostedLaunchHidesVisualOpenAndEditsTheHostedStartMode) {
    PreferFlags |= kPreferVisualOpenButton;
    PreferSettings.plainStartWorkMode = 1;
    PreferSettings.hostedStartWorkMode = 9; // out of range: shown and kept as 3
    LaunchMode = kLaunchWebEditor;
    CPrefSheet sheet;
    CPrefPage1 general;
    sheet.AddPage(&general);
    sheet.show();
    EXPECT_TRUE(Control<QCheckBox>(&general, 1279)->isHidden());
    auto* mode = Control<QComboBox>(&general, 1084);
    EXPECT_EQ(mode->count(), 4);
    EXPECT_EQ(mode->currentIndex(), 3);
    EXPECT_EQ(mode->itemText(0), "Slicer");
    mode->setCurrentIndex(2);
    EXPECT_EQ(Control<QComboBox>(&general, 9073)->itemText(2), "最好");
    EXPECT_TRUE(sheet.PressOk());
    EXPECT_EQ(PreferSettings.hostedStartWorkMode, 2);
    EXPECT_EQ(PreferSettings.plainStartWorkMode, 1);
    EXPECT_EQ(PreferFlags & kPreferVisualOpenButton, 0u);
}

TEST_F(PrefSheet, JavaScriptRadiosStoreModeByteAndEvent) {
    PreferSettings.rolloverMode = 0x12345601;
    TwoPages pages;
    CPrefSheet& sheet = pages.sheet;
    CPrefPage6& script = pages.script;
    ASSERT_TRUE(sheet.SetActivePage(1));
    EXPECT_TRUE(Control<QRadioButton>(&script, 1249)->isChecked());
    EXPECT_TRUE(Control<QRadioButton>(&script, 1254)->isChecked());
    Control<QRadioButton>(&script, 1250)->click();
    Control<QRadioButton>(&script, 1255)->click();
    EXPECT_TRUE(sheet.PressOk());
    EXPECT_EQ(PreferSettings.rolloverMode, 0x12345600);
    EXPECT_EQ(PreferSettings.rolloverEvent, 1);
}

TEST_F(PrefSheet, CancelChangesNothing) {
    const PreferSettingsData before = PreferSettings;
    const DWORD flagsBefore = PreferFlags;
    const std::string imageDirBefore = PreferDefaultImageDir;
    TwoPages pages;
    CPrefSheet& sheet = pages.sheet;
    CPrefPage1& general = pages.general;
    CPrefPage6& script = pages.script;
    Control<QLineEdit>(&general, 1252)->setText("3");
    Control<QCheckBox>(&general, 1257)->click();
    Control<QComboBox>(&general, 1084)->setCurrentIndex(3);
    Control<QLineEdit>(&general, 1420)->setText("/elsewhere");
    ASSERT_TRUE(sheet.SetActivePage(1));
    Control<QRadioButton>(&script, 1257)->click();
    sheet.PressCancel();
    EXPECT_EQ(qlm::PackPreferSettings(PreferSettings), qlm::PackPreferSettings(before));
    EXPECT_EQ(PreferFlags, flagsBefore);
    EXPECT_EQ(PreferDefaultImageDir, imageDirBefore);
}

} // namespace
