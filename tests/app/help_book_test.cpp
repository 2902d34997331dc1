// The help book and the help viewer on the real collection beside the
// program: the Help menu, a missing book, and the pop-ups on controls.
#include "app_test_support.h"
#include "command_ids.h"
#include "help_viewer.h"
#include "main_frame.h"
#include "scripted_prompts.h"
#include "test_env.h"
#include "ui_settings.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class HelpBookInFrame : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::test::App();
        const std::string photo = qlm::test::MakePhoto(env.WorkDir());
        ASSERT_TRUE(qlm::test::StartInSlicerMode(app, photo));
        frame = app.GetMainFrame();
        ASSERT_NE(frame, nullptr);
        m_helpFile = HelpFilePath;
        m_popupFile = ContextHelpFilePath;
        qlm::SetHelpService(&viewer);
    }
    void TearDown() override {
        qlm::SetHelpService(nullptr);
        HelpFilePath = m_helpFile;
        ContextHelpFilePath = m_popupFile;
        if (app.GetMainWnd()) app.GetMainWnd()->DestroyWindow();
        app.ExitInstance();
        qlm::test::ProcessEvents();
    }
    QString Title(const char* style) const {
        qlm::HelpWindow* window = viewer.Window(QString::fromLatin1(style));
        return window && window->Widget()->isVisible() ? window->CurrentTitle() : QString();
    }

    qlm::test::ScopedTestEnv env;
    qlm::test::ScriptedPrompts prompts;
    qlm::test::TestSlicerApp app;
    CMainFrame* frame = nullptr;
    qlm::HelpViewer viewer;
    std::string m_helpFile, m_popupFile;
};

TEST_F(HelpBookInFrame, HelpMenuOpensItsTopics) {
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(HelpFilePath))) << HelpFilePath;
    const struct {
        UINT command;
        const char* style;
        const char* title;
    } cases[] = {
        {kCmdWhatsNew, ">s", "新增功能"},
        {kCmdGettingStarted, ">defs", "入门"},
        {kCmdHelpFinder, ">s", "Quenra Lumivo Pro 帮助"},
        {kCmdHelpIndex, ">s", "Quenra Lumivo Pro 帮助"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(frame->ExecuteCommand(c.command)) << c.command;
        EXPECT_EQ(Title(c.style), QString::fromUtf8(c.title)) << c.command;
    }
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(HelpBookInFrame, MissingBookIsNamedAndTheMenuIsOff) {
    HelpFilePath = env.WorkDir() + "/gone/lmp.qhc";
    EXPECT_FALSE(frame->ExecuteCommand(kCmdWhatsNew));
    EXPECT_TRUE(prompts.boxes.empty());
    // A topic asked for by a dialog says which file is missing.
    EXPECT_EQ(qlm::WinHelp(nullptr, HelpFilePath + ">s", HELP_CONTEXT, 8030), FALSE);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_NE(prompts.boxes[0].text.find(HelpFilePath), std::string::npos);
}

} // namespace
