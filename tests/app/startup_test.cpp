// Start-up and end of the application object, run in-process offscreen.
#include "app_test_support.h"
#include "auto_width_combo.h"
#include "cell_owner.h"
#include "afx_prompts.h"
#include "q32comm.h"
#include "command_ids.h"
#include "control_bars.h"
#include "files.h"
#include "launch_mode.h"
#include "temp_files.h"
#include "main_frame.h"
#include "prefer_settings.h"
#include "q32base.h"
#include "registry.h"
#include "scripted_prompts.h"
#include "slicer_doc.h"
#include "slicer_view.h"
#include "test_env.h"
#include "ui_settings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QImage>
#include <QToolBar>

namespace {

using qlm::test::TestSlicerApp;

const char* const kProductKey = "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0";

bool StoreHasValue(const std::string& subkey, const char* name, DWORD* size = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, (std::string(kProductKey) + "\\" + subkey).c_str(), &key) !=
        ERROR_SUCCESS)
        return false;
    DWORD type = 0, bytes = 0;
    const bool found = RegQueryValueEx(key, name, &type, nullptr, &bytes) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (size) *size = bytes;
    return found;
}

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::test::App();
        qlm::SetDisplayDepthOverride(24);
    }
    void TearDown() override {
        qlm::SetDisplayDepthOverride(0);
        qlm::test::ProcessEvents();
    }
    qlm::test::ScopedTestEnv env;
    qlm::test::ScriptedPrompts prompts;
};

struct FailureCase {
    const char* name;
    const char* failStep;
    int displayBits;
    std::vector<std::string> args;
    UINT textId;
    int module, sub, step;
    bool failedFlag; // the OLE failure alone leaves it clear
    bool settingsSaved;
};

class StartupFailures : public Startup, public ::testing::WithParamInterface<FailureCase> {};

// Each step that fails ends the run with its message and codes, before any
// window, and the steps are taken in order: an earlier failure hides a
// later one.
TEST_P(StartupFailures, EndsWithItsMessageBeforeAnyWindow) {
    const FailureCase& c = GetParam();
    qlm::SetDisplayDepthOverride(c.displayBits);
    const int windowsBefore = int(QApplication::topLevelWidgets().size());
    int exitCode = 0;
    {
        TestSlicerApp app;
        app.failStep = c.failStep;
        app.args = c.args;
        exitCode = app.Run();
        EXPECT_EQ(app.StartupFailed(), c.failedFlag);
        EXPECT_EQ(app.GetStartupFailure().textId, c.textId);
        EXPECT_EQ(app.GetStartupFailure().module, c.module);
        EXPECT_EQ(app.GetStartupFailure().sub, c.sub);
        EXPECT_EQ(app.GetStartupFailure().step, c.step);
        EXPECT_EQ(app.GetMainWnd(), nullptr);
        EXPECT_EQ(CMainFrame::Current(), nullptr);
    }
    qlm::test::ProcessEvents();
    EXPECT_NE(exitCode, 0);
    EXPECT_EQ(int(QApplication::topLevelWidgets().size()), windowsBefore);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, std::string(qlm::LoadString(c.textId).empty()
                                                     ? c32GetString(c.textId)
                                                     : qlm::LoadString(c.textId)));
    // Settings never loaded are never written over the stored ones.
    EXPECT_EQ(StoreHasValue("UI Settings", "Data"), c.settingsSaved);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartupFailures,
    ::testing::Values(
        FailureCase{"Ole", "ole", 24, {}, 228, 0, 0, 0, false, false},
        FailureCase{"SixteenColours", "", 4, {}, 20001, 1001, 100, 10, true, false},
        FailureCase{"DisplayBeforeAbout", "about", 4, {}, 20001, 1001, 100, 10, true, false},
        FailureCase{"AboutLibrary", "about", 24, {}, 20078, 0, 0, 0, true, false},
        FailureCase{"FrameClass", "frame class", 24, {}, 20005, 1001, 100, 11, true, false},
        FailureCase{"ProfileName", "profile", 24, {}, 20006, 1001, 100, 12, true, false},
        FailureCase{"Presets", "presets", 24, {}, 20006, 1001, 100, 13, true, false},
        FailureCase{"ImageLists", "image lists", 24, {}, 3001, 1001, 100, 14, true, true},
        FailureCase{"SecondSwitch", "", 24, {"/ba", "123456", "/fls", "a.txt", "/aba"}, 20079, 0,
                    0, 0, true, true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(Startup, SocketFailureOnlyWarnsAndGoesOn) {
    TestSlicerApp app;
    app.failStep = "sockets";
    ASSERT_TRUE(app.InitInstance());
    EXPECT_FALSE(app.SocketReady());
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, qlm::LoadString(20126));
    ASSERT_NE(app.GetMainFrame(), nullptr);
    app.GetMainFrame()->DestroyWindow();
    app.ExitInstance();
}

// A plain start builds the frame with its bars at their sides; closing it
// keeps the placement and the bars, and the end of the run saves the
// settings.
TEST_F(Startup, PlainStartBuildsTheFrameAndClosingSavesTheSettings) {
    TestSlicerApp app;
    ASSERT_TRUE(app.InitInstance());
    EXPECT_TRUE(prompts.boxes.empty());
    CMainFrame* frame = app.GetMainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->windowTitle().toStdString(), "Quenra Lumivo Pro");
    EXPECT_EQ(frame->objectName().toStdString(), "lm_main_frame");
    EXPECT_EQ(frame->GetBarSide(frame->GetControlBar(kBarStandardToolbar)), kDockTop);
    EXPECT_EQ(frame->GetBarSide(frame->GetControlBar(kBarToolsBar)), kDockLeft);
    EXPECT_EQ(frame->GetBarSide(frame->GetControlBar(kBarNavigator)), kDockRight);
    EXPECT_EQ(frame->GetBarSide(frame->GetControlBar(kBarProperty)), kDockBottom);
    EXPECT_EQ(frame->GetBarSide(frame->GetControlBar(kBarPalette)), kDockBottom);
    EXPECT_TRUE(frame->IsBarFloating(frame->GetControlBar(kBarRollover)));
    EXPECT_FALSE(frame->IsBarVisible(kBarRollover));
    EXPECT_TRUE(frame->IsBarVisible(kBarStatus));
    // The stand-alone toolbar: one open button and the favourites box.
    EXPECT_TRUE(frame->GetStandardToolbar()->IsButtonHidden(kCmdVisualOpen));
    EXPECT_FALSE(frame->GetStandardToolbar()->IsButtonHidden(kCmdFileOpen));
    ASSERT_NE(frame->GetFavoritesCombo(), nullptr);
    EXPECT_EQ(frame->GetFavoritesCombo()->count(), 2);
    EXPECT_EQ(frame->GetFavoritesCombo()->currentIndex(), -1);
    EXPECT_EQ(frame->GetFavoritesCombo()->toolTip().toStdString(), qlm::LoadString(61239));

    frame->SetWindowPlacement(WindowPlacement{RECT{40, 30, 740, 530}, kShowNormal});
    frame->close();
    EXPECT_TRUE(frame->IsDestroyed());
    EXPECT_EQ(app.GetMainWnd(), nullptr);
    const RECT kept = UiSettings.plainPlacement;
    EXPECT_EQ(kept.left, 40);
    EXPECT_EQ(kept.top, 30);
    EXPECT_EQ(kept.right, 740);
    EXPECT_EQ(kept.bottom, 530);
    EXPECT_EQ(UiSettings.plainShowCommand, kShowNormal);
    app.ExitInstance();

    DWORD size = 0;
    EXPECT_TRUE(StoreHasValue("Prefer Settings", "Flag"));
    EXPECT_TRUE(StoreHasValue("UI Settings", "Data", &size));
    EXPECT_EQ(size, 136u);
    EXPECT_TRUE(StoreHasValue("Settings\\Bars", "Layout"));
    EXPECT_TRUE(StoreHasValue("Jpeg Presets", "Count"));
}

TEST_F(Startup, VisualOpenPreferenceShowsTheOtherButton) {
    {
        TestSlicerApp first;
        ASSERT_TRUE(first.InitInstance());
        PreferFlags |= kPreferVisualOpenButton;
        first.GetMainFrame()->close();
        first.ExitInstance();
    }
    TestSlicerApp app;
    ASSERT_TRUE(app.InitInstance());
    EXPECT_TRUE(app.GetMainFrame()->GetStandardToolbar()->IsButtonHidden(kCmdFileOpen));
    EXPECT_FALSE(app.GetMainFrame()->GetStandardToolbar()->IsButtonHidden(kCmdVisualOpen));
    app.GetMainFrame()->close();
    app.ExitInstance();
}

// An image named on the command line is opened into the shown frame in the
// work mode of the preferences; one that cannot be opened ends the run after
// the document's own message; a missing one is ignored.
TEST_F(Startup, ImageArgument) {
    const std::string image = env.WorkDir() + "/photo.png";
    QImage pixels(24, 16, QImage::Format_RGB888);
    pixels.fill(Qt::darkCyan);
    ASSERT_TRUE(pixels.save(QString::fromStdString(image), "PNG"));
    SetDefaultPreferSettings();
    PreferSettings.plainStartWorkMode = kWorkModeImageMap;
    SavePreferSettings();
    {
        TestSlicerApp app;
        app.args = {image};
        ASSERT_TRUE(app.InitInstance());
        EXPECT_TRUE(prompts.boxes.empty());
        CMainFrame* frame = app.GetMainFrame();
        ASSERT_NE(frame, nullptr);
        const CQSlicerDoc* doc = frame->GetSlicerDoc();
        ASSERT_NE(doc, nullptr);
        EXPECT_TRUE(doc->HasImage());
        EXPECT_EQ(doc->GetWorkMode(), kWorkModeImageMap);
        ASSERT_NE(frame->GetSlicerView(), nullptr);
        EXPECT_TRUE(frame->GetSlicerView()->ModeTabsShown());
        EXPECT_EQ(doc->GetCellCount(), 1);
        EXPECT_EQ(doc->GetTitle(), "photo.png");
        EXPECT_NE(frame->windowTitle().toStdString().find("[photo.png]"), std::string::npos);
        // The page of the opened image is not written yet.
        prompts.boxAnswers = {IDNO};
        frame->close();
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_NE(prompts.boxes[0].text.find("photo.png"), std::string::npos);
        app.ExitInstance();
    }
    prompts.boxes.clear();

    const std::string broken = env.WorkDir() + "/a.png";
    ASSERT_TRUE(qlm::test::WriteFileBytes(broken, "not really a PNG"));
    {
        TestSlicerApp app;
        app.args = {broken};
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.GetParseMode(), kParseOpenFile);
        // The cause in the box, or in a second one before the window exists.
        ASSERT_GE(prompts.boxes.size(), 1u);
        ASSERT_LE(prompts.boxes.size(), 2u);
        EXPECT_EQ(prompts.boxes[0].text, "不能打开此图像文件: " + broken);
        EXPECT_TRUE(app.StartupFailed());
        if (CFrameWnd* frame = app.GetMainWnd()) frame->DestroyWindow();
        app.ExitInstance();
    }
    prompts.boxes.clear();
    TestSlicerApp app;
    app.args = {env.WorkDir() + "/missing.png"};
    EXPECT_TRUE(app.InitInstance());
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_FALSE(app.GetMainFrame()->GetSlicerDoc()->HasImage());
    app.GetMainFrame()->close();
    app.ExitInstance();
}

// Sources keep their own format except in the automatic runs; the query
// lives as long as the application object.
TEST_F(Startup, AutomaticRunFollowsTheLaunchMode) {
    {
        TestSlicerApp app;
        for (int mode : {kLaunchPlain, kLaunchAutoBatch, kLaunchBatch, kLaunchAutoUrlBatch,
                         kLaunchUrlBatch}) {
            LaunchMode = mode;
            const bool automatic = mode == kLaunchAutoBatch || mode == kLaunchAutoUrlBatch;
            EXPECT_EQ(qlm::IsAutomaticRun(), automatic) << mode;
        }
    }
    LaunchMode = kLaunchAutoBatch;
    EXPECT_FALSE(qlm::IsAutomaticRun());
    LaunchMode = kLaunchPlain;
}

// The end of an editor plug-in batch removes the listed exchange files, but
// only those inside the program's temporary folder.
TEST_F(Startup, ExitDeletesListedFilesOnlyInTheTemporaryFolder) {
    TestSlicerApp app;
    ASSERT_TRUE(app.InitInstance());
    app.GetMainFrame()->close();
    // The plug-ins' exchange files live in the hand-over place only.
    const std::string ours = qlm::HandoverTempDir() + "/qv000001.img";
    const std::string theirs = env.WorkDir() + "/keep.png";
    const std::string other = qlm::ProcessTempDir() + "/qv000002.tmp";
    ASSERT_TRUE(qlm::test::WriteFileBytes(ours, "x"));
    ASSERT_TRUE(qlm::test::WriteFileBytes(theirs, "x"));
    ASSERT_TRUE(qlm::test::WriteFileBytes(other, "x"));
    app.m_listedFiles = ours + "|" + theirs + "|" + other + "|" + env.TempDir() + "/gone.tmp|";
    LaunchMode = kLaunchPluginBatch;
    app.ExitInstance();
    LaunchMode = kLaunchPlain;
    EXPECT_FALSE(FileExists(ours));
    EXPECT_TRUE(FileExists(theirs));
    EXPECT_TRUE(FileExists(other));
}

// A plain argument led by "/" that is no switch name is a path.
TEST_F(Startup, SlashPathIsAnImageNotASwitch) {
    TestSlicerApp app;
    app.args = {"/no/such/folder/ba"};
    EXPECT_TRUE(app.InitInstance());
    EXPECT_EQ(app.GetParseMode(), kParseOpenFile);
    app.GetMainFrame()->close();
    app.ExitInstance();
}

} // namespace
