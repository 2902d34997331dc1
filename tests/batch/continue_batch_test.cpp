// The question before the next file of an interactive batch and the
// web-page batch's settings dialog.
#include "batch_test_support.h"
#include "continue_batch_dlg.h"
#include "hosted_dialogs.h"
#include "html_optimize_settings_dlg.h"
#include "launch_mode.h"
#include "program_dialogs.h"
#include "test_application.h"

#include <QKeyEvent>
#include <QPushButton>

namespace {

using qlm::test::BatchDialogTest;

// The tests here show real dialogs and play the user. Each handler given to OnModal is registered
// before the dialog is run, because it must click or press keys while DoModal is still waiting;
// the result is checked once DoModal has returned. The launch mode and UrlBatchStore are shared by
// the whole program, so a test sets them before it builds the dialog that reads them. The settings
// tests mostly skip the modal loop and call PressOk directly, then look at what was written back
// to the store.
class ContinueQuestion : public BatchDialogTest {
protected:
    // The launch mode outlives a test, so it is put back here; otherwise the next test would start
    // in this one's batch mode. The program dialogs are removed even after tests that did not
    // install them.
    void TearDown() override {
        LaunchMode = kLaunchPlain;
        qlm::RemoveProgramDialogs();
        BatchDialogTest::TearDown();
    }
};

TEST_F(ContinueQuestion, SwitchEnablesSettingsAndTakesYesAway) {
    LaunchMode = kLaunchBatch;
    CContinueBatchDlg dialog(nullptr);
    dialog.m_file = "/pics/a.png";
    bool checkedStates = false;
    qlm::test::OnModal([&](QWidget* modal) {
        EXPECT_TRUE(Ctl(modal, 6)->isEnabled());
        EXPECT_FALSE(Ctl(modal, 313)->isEnabled());
        // Ticking 307 swaps the choices: the settings button 313 becomes usable, 6 is greyed, and
        // 7 takes over as the default button, so that Enter does not land on a disabled one.
        Click(modal, 307);
        EXPECT_TRUE(Ctl(modal, 313)->isEnabled());
        EXPECT_FALSE(Ctl(modal, 6)->isEnabled());
        EXPECT_TRUE(qlm::batch::ItemAs<QPushButton>(modal, 7)->isDefault());
        Screenshot(modal, "batch_301");
        // Set inside the handler and checked after DoModal, so the test fails if the handler never
        // got this far and its checks were skipped.
        checkedStates = true;
        Click(modal, 309);
    });
    EXPECT_EQ(dialog.DoModal(), 309);
    EXPECT_TRUE(checkedStates);
    EXPECT_TRUE(dialog.SwitchToAutomatic());
    // The dialog object outlives its modal run, so its controls can still be read here.
    EXPECT_EQ(qlm::batch::ItemAs<QLineEdit>(&dialog, 306)->text(), QStringLiteral("/pics/a.png"));
}

TEST_F(ContinueQuestion, EscapeIsYesToAllWithoutTheSwitch) {
    LaunchMode = kLaunchBatch;
    qlm::InstallProgramDialogs();
    qlm::test::OnModal([](QWidget* modal) {
        // The switch is ticked before Escape is pressed, so the FALSE expected below shows that
        // Escape drops the tick.
        Click(modal, 307);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(modal, &press);
    });
    // Starts as TRUE so that the FALSE checked later must have been written by the call.
    BOOL switchToAutomatic = TRUE;
    const int answer = qlm::HostedDialogs().RunContinueBatch(nullptr, "/a.png", &switchToAutomatic);
    EXPECT_NE(answer, kContinueYes);
    EXPECT_NE(answer, kContinueNo);
    EXPECT_NE(answer, kContinueNoToAll);
    EXPECT_FALSE(switchToAutomatic);
}

TEST_F(ContinueQuestion, PluginBatchOffersNeitherSwitchNorSettings) {
    LaunchMode = kLaunchPluginBatch;
    CContinueBatchDlg dialog(nullptr);
    qlm::test::OnModal([](QWidget* modal) {
        EXPECT_TRUE(Ctl(modal, 307)->isHidden());
        EXPECT_TRUE(Ctl(modal, 313)->isHidden());
        Click(modal, 7);
    });
    EXPECT_EQ(dialog.DoModal(), 7);
}

TEST_F(ContinueQuestion, WebPageBatchSettingsAreDialog281) {
    LaunchMode = kLaunchUrlBatch;
    CContinueBatchDlg dialog(nullptr);
    bool opened = false;
    qlm::test::OnModal([&](QWidget* modal) {
        Click(modal, 307);
        // The handler for the settings dialog has to be waiting before 313 is clicked, since that
        // click opens the second dialog on top of the first.
        qlm::test::OnModal([&](QWidget* settings) {
            opened = dynamic_cast<CHtmlOptimizeSettingsDlg*>(settings) != nullptr;
            // The running web-page batch is asked for the automatic run.
            EXPECT_TRUE(IsChecked(settings, 1010));
            EXPECT_FALSE(Ctl(settings, 1010)->isEnabled());
            // Leaving the settings by reject returns to the question, which is still open and
            // takes the click on 311 as its answer.
            static_cast<QDialog*>(settings)->reject();
        });
        Click(modal, 313);
        Click(modal, 311);
    });
    EXPECT_EQ(dialog.DoModal(), 311);
    EXPECT_TRUE(opened);
}

class HtmlSettings : public BatchDialogTest {
protected:
    void TearDown() override {
        LaunchMode = kLaunchPlain;
        BatchDialogTest::TearDown();
    }
};

TEST_F(HtmlSettings, FetchedPageCannotWriteBesideItsImages) {
    UrlBatchStore.flag = kUrlBatchAutomatic; // bit 7 clear: fetched over HTTP; bit 4 clear
    CHtmlOptimizeSettingsDlg dialog(nullptr, &presets);
    EXPECT_TRUE(IsChecked(&dialog, 863));
    EXPECT_FALSE(Ctl(&dialog, 864)->isEnabled());
    // A folder that does not exist makes PressOk return false and raise one message. The dialog
    // stays usable, so the same object is corrected and confirmed below.
    SetText(&dialog, 1085, env.WorkDir() + "/missing");
    EXPECT_FALSE(dialog.PressOk());
    EXPECT_EQ(TakeBoxes(),
              std::vector<std::string>{"请选择一个有效的文件夹以保存自动批量处理输出的文件。"});
    const std::string out = Folder("out");
    SetText(&dialog, 1085, out);
    Click(&dialog, 807);
    SetText(&dialog, 809, "web-");
    // Stops the test on refusal, because the store checks that follow mean nothing if the settings
    // were not written.
    ASSERT_TRUE(dialog.PressOk());
    EXPECT_TRUE(UrlBatchStore.flag & kUrlBatchSaveFolder);
    EXPECT_TRUE(UrlBatchStore.flag & kUrlBatchPrefix);
    EXPECT_EQ(UrlBatchStore.batchSave, out);
    EXPECT_EQ(UrlBatchStore.prefix, "web-");
}

TEST_F(HtmlSettings, LocalPageMayWriteBesideItsImages) {
    // The 1 lies within kUrlBatchFormatMask and shows up as the choice 9052; after PressOk the
    // masked flag must be 1 again.
    UrlBatchStore.flag = kUrlBatchAutomatic | kUrlBatchLocalPage | 1; // GIF
    CHtmlOptimizeSettingsDlg dialog(nullptr, &presets);
    EXPECT_TRUE(IsChecked(&dialog, 864));
    EXPECT_TRUE(IsChecked(&dialog, 9052));
    EXPECT_TRUE(Ctl(&dialog, 864)->isEnabled());
    EXPECT_FALSE(Ctl(&dialog, 1085)->isEnabled());
    dialog.show();
    Screenshot(&dialog, "batch_281");
    ASSERT_TRUE(dialog.PressOk());
    // With 864 chosen no output folder is in use, which is also why the folder field 1085 is
    // disabled.
    EXPECT_FALSE(UrlBatchStore.flag & kUrlBatchSaveFolder);
    EXPECT_EQ(UrlBatchStore.flag & kUrlBatchFormatMask, 1u);
}

} // namespace
