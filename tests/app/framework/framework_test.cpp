// The machinery: routing, update handlers read with and without windows,
// posted commands, menus and toolbars from resources, the template's open
// steps, the save prompt, the recent files and the saved bar layout.
#include "afx_ids.h"
#include "afx_prompts.h"
#include "control_bars.h"
#include "doc_template.h"
#include "framework_test_support.h"
#include "recent_file_list.h"
#include "resource_set.h"
#include "registry.h"
#include "scripted_prompts.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QEventLoop>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTimer>

#include <memory>

namespace {

using namespace qlm::test;

class Framework : public ::testing::Test {
protected:
    void SetUp() override {
        FrameworkApp();
        RegisterTestResources();
        app = std::make_unique<TestApp>();
        app->LoadStdProfileSettings(8);
        app->AddDocTemplate(std::make_unique<CSingleDocTemplate>(
            kTestResource,
            [this] {
                auto doc = std::make_unique<TestDocument>();
                doc->log = &log;
                return std::unique_ptr<CDocument>(std::move(doc));
            },
            [this] {
                auto* frame = new TestFrame;
                frame->log = &log;
                return static_cast<CFrameWnd*>(frame);
            },
            [this] {
                auto* view = new TestView;
                view->log = &log;
                return static_cast<CView*>(view);
            }));
        app->SetShowCommand(kShowHide);
        app->OnFileNew();
        frame = app->GetMainWnd();
        ASSERT_NE(frame, nullptr);
        doc = dynamic_cast<TestDocument*>(frame->GetActiveDocument());
        ASSERT_NE(doc, nullptr);
    }
    void TearDown() override {
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ScopedTestEnv env;
    ScriptedPrompts prompts;
    std::vector<std::string> log;
    std::unique_ptr<TestApp> app;
    CFrameWnd* frame = nullptr;
    TestDocument* doc = nullptr;
};

TEST_F(Framework, CommandsRouteViewDocumentFrameApplication) {
    EXPECT_TRUE(frame->ExecuteCommand(kCmdEverywhere));
    EXPECT_TRUE(frame->ExecuteCommand(kCmdDocOnly));
    EXPECT_TRUE(frame->ExecuteCommand(kCmdViewOnly));
    // Nobody handles it: disabled, and a request does nothing.
    EXPECT_FALSE(QueryCommandUi(*frame, kCmdNobody).IsEnabled());
    EXPECT_FALSE(frame->ExecuteCommand(kCmdNobody));
    const std::vector<std::string> expected = {"view all", "doc", "view"};
    EXPECT_EQ(log, expected);
    // The application's own commands come last in the route.
    EXPECT_TRUE(QueryCommandUi(*frame, kCmdAppExit).IsEnabled());
}

// A frame destroyed while the program's loop is not running leaves the
// local loops that start later working.
TEST_F(Framework, FrameDestroyedOutsideTheLoopLeavesLocalLoopsWorking) {
    frame->DestroyWindow();
    EXPECT_EQ(app->GetMainWnd(), nullptr);
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&loop] { loop.exit(7); });
    EXPECT_EQ(loop.exec(), 7);
}

// A maximised frame whose window Qt makes anew (as it does when the web engine's view first
// draws) and that the window manager then reports as normal asks to be maximised again; a later
// restore by the user stays.
TEST_F(Framework, MaximisedFrameStaysMaximisedAcrossANewWindow) {
    frame->showMaximized();
    ASSERT_TRUE(frame->isMaximized());
    QEvent newWindow(QEvent::WinIdChange);
    QCoreApplication::sendEvent(frame, &newWindow);
    frame->setWindowState(Qt::WindowNoState); // the window manager's report
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->isMaximized());

    frame->setWindowState(Qt::WindowNoState); // the user restores it
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->isMaximized());
}

// The undo item's menu text can be built without any window.
TEST_F(Framework, UpdateHandlersAreReadableWithoutWindows) {
    TestDocument alone;
    CCmdUI ui = QueryCommandUi(alone, kCmdUndoLike);
    EXPECT_FALSE(ui.IsEnabled());
    alone.undoName = "添加新区域";
    ui = QueryCommandUi(alone, kCmdUndoLike);
    EXPECT_TRUE(ui.IsEnabled());
    EXPECT_EQ(ui.GetText(), "撤消添加新区域(&U)\tCtrl+Z");
    // A disabled command does not run.
    alone.undoName.clear();
    EXPECT_FALSE(RunCommandIfEnabled(alone, kCmdUndoLike));
}

TEST_F(Framework, MenusTakeTheirStatesWhenTheyOpen) {
    doc->undoName = "移动切割线";
    QMenu* edit = frame->menuBar()->actions().at(1)->menu();
    ASSERT_NE(edit, nullptr);
    frame->OnInitMenuPopup(edit, true);
    const std::vector<QAction*> undo = frame->FindMenuActions(kCmdUndoLike);
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_TRUE(undo[0]->isEnabled());
    EXPECT_EQ(undo[0]->text().toStdString(), "撤消移动切割线(&U)\tCtrl+Z");
    EXPECT_FALSE(frame->FindMenuActions(kCmdNobody).at(0)->isEnabled());
}

TEST_F(Framework, ToolbarButtonsFollowTheirCommands) {
    auto* toolbar = new CToolBar(frame);
    ASSERT_TRUE(toolbar->LoadToolBar(kTestResource));
    frame->RegisterControlBar(500, toolbar);
    EXPECT_EQ(toolbar->CommandToIndex(kCmdDocOnly), 2);
    frame->UpdateControlBarStates();
    EXPECT_TRUE(toolbar->GetButton(kCmdDocOnly)->isEnabled());
    EXPECT_FALSE(toolbar->GetButton(kCmdNobody)->isEnabled());
    toolbar->GetButton(kCmdDocOnly)->trigger();
    EXPECT_EQ(log, std::vector<std::string>{"doc"});
}

// The keys of a disabled command are left to the focused control.
TEST_F(Framework, ShortcutsFollowTheirCommands) {
    const QList<QShortcut*> shortcuts = frame->findChildren<QShortcut*>();
    ASSERT_EQ(shortcuts.size(), 1);
    frame->UpdateControlBarStates();
    EXPECT_FALSE(shortcuts[0]->isEnabled());
    doc->undoName = "移动切割线";
    frame->UpdateControlBarStates();
    EXPECT_TRUE(shortcuts[0]->isEnabled());
    emit shortcuts[0]->activated();
    EXPECT_EQ(log, std::vector<std::string>{"undo"});
}

// A posted command runs after the command that posted it has returned.
TEST_F(Framework, PostedCommandsRunLater) {
    frame->PostCommand(kCmdDocOnly);
    log.push_back("after post");
    QCoreApplication::sendPostedEvents(frame);
    const std::vector<std::string> expected = {"after post", "doc"};
    EXPECT_EQ(log, expected);
}

struct SaveCase {
    const char* name;
    bool modified;
    int answer;             // the box's answer (0: no box expected)
    std::string saveAnswer; // the file prompt's answer when the document has no path
    bool saveWorks;
    bool expected;
    size_t saves;
};

class SavePrompt : public Framework, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SavePrompt, Table) {
    const SaveCase& c = GetParam();
    doc->SetTitle("a.png");
    doc->SetModifiedFlag(c.modified);
    doc->saveResult = c.saveWorks;
    if (c.answer) prompts.boxAnswers.push_back(c.answer);
    prompts.fileAnswers.push_back(c.saveAnswer);
    EXPECT_EQ(doc->SaveModified() != 0, c.expected);
    EXPECT_EQ(prompts.boxes.size(), c.answer ? 1u : 0u);
    if (c.answer) {
        EXPECT_EQ(prompts.boxes[0].text, "是否将改动保存到 a.png?");
        EXPECT_EQ(prompts.boxes[0].type & MB_TYPEMASK, MB_YESNOCANCEL);
    }
    EXPECT_EQ(doc->savedTo.size(), c.saves);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SavePrompt,
    ::testing::Values(SaveCase{"NotModified", false, 0, "", true, true, 0},
                      SaveCase{"No", true, IDNO, "", true, true, 0},
                      SaveCase{"Cancel", true, IDCANCEL, "", true, false, 0},
                      SaveCase{"YesSaves", true, IDYES, "/tmp/x.htm", true, true, 1},
                      SaveCase{"YesNameCancelled", true, IDYES, "", true, false, 0},
                      SaveCase{"YesSaveFails", true, IDYES, "/tmp/x.htm", false, false, 1}),
    [](const ::testing::TestParamInfo<SaveCase>& info) { return info.param.name; });

TEST_F(Framework, OpeningThroughTheTemplate) {
    CSingleDocTemplate* docTemplate = app->GetDocTemplate();
    EXPECT_EQ(docTemplate->GetDocString(3), "All (*.*)");
    // A good open takes the path and enters the recent files.
    ASSERT_EQ(app->OpenDocumentFile("/data/good.png"), doc);
    EXPECT_EQ(doc->GetPathName(), "/data/good.png");
    EXPECT_EQ(doc->GetTitle(), "good.png");
    EXPECT_EQ((*app->GetRecentFileList())[0], "/data/good.png");
    // A failed open that changed the document leaves it new and empty.
    EXPECT_EQ(app->OpenDocumentFile("/data/bad.png"), nullptr);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->GetTitle(), qlm::LoadString(kStrUntitled));
    // A modified document is offered for saving first; Cancel keeps it.
    doc->SetModifiedFlag(TRUE);
    prompts.boxAnswers.push_back(IDCANCEL);
    EXPECT_EQ(app->OpenDocumentFile("/data/other.png"), nullptr);
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(Framework, RecentFilesKeepEightInTheStore) {
    CRecentFileList* list = app->GetRecentFileList();
    for (int i = 1; i <= 10; ++i) app->AddToRecentFileList("/f/" + std::to_string(i) + ".png");
    app->AddToRecentFileList("/f/5.png");
    ASSERT_EQ(list->GetCount(), 8);
    EXPECT_EQ((*list)[0], "/f/5.png");
    EXPECT_EQ((*list)[1], "/f/10.png");
    EXPECT_EQ((*list)[7], "/f/3.png");
    EXPECT_EQ(app->GetProfileString("Recent File List", "File1"), "/f/5.png");
    EXPECT_EQ(app->GetProfileString("Recent File List", "File8"), "/f/3.png");

    CRecentFileList again("Recent File List", 8);
    again.ReadList();
    ASSERT_EQ(again.GetCount(), 8);
    EXPECT_EQ(again[7], "/f/3.png");

    app->AddToRecentFileList("/f/R&D.png");
    EXPECT_EQ(list->GetMenuText(0), "&1 /f/R&&D.png");
    // The file menu lists them in place of the empty entry.
    QMenu* file = frame->menuBar()->actions().at(0)->menu();
    frame->OnInitMenuPopup(file, true);
    int entries = 0;
    for (QAction* a : file->actions())
        if (a->property("qlmRecentFile").toBool()) ++entries;
    EXPECT_EQ(entries, 8);
}

TEST_F(Framework, BarLayoutIsSavedAndLoaded) {
    auto* bar = new CDialogBar(frame);
    ASSERT_TRUE(bar->Create(new QWidget, 300, 301));
    frame->RegisterControlBar(301, bar);
    frame->DockControlBar(bar, kDockRight);
    frame->ShowControlBar(bar, FALSE, FALSE);
    ASSERT_TRUE(frame->SaveBarState("Settings\\Bars"));
    frame->ShowControlBar(bar, TRUE, FALSE);
    frame->DockControlBar(bar, kDockLeft);
    ASSERT_TRUE(frame->LoadBarState("Settings\\Bars"));
    EXPECT_FALSE(bar->isVisibleTo(frame));
    EXPECT_EQ(frame->GetBarSide(bar), kDockRight);
    // A damaged layout is refused and changes nothing.
    const char junk[] = "not a layout";
    app->WriteProfileBinary("Settings\\Bars", "Layout", junk, sizeof junk);
    EXPECT_FALSE(frame->LoadBarState("Settings\\Bars"));
}

TEST_F(Framework, ClosingAsksTheDocument) {
    doc->SetModifiedFlag(TRUE);
    prompts.boxAnswers.push_back(IDCANCEL);
    frame->close();
    EXPECT_FALSE(frame->IsDestroyed());
    prompts.boxAnswers.push_back(IDNO);
    frame->close();
    EXPECT_TRUE(frame->IsDestroyed());
    EXPECT_EQ(app->GetMainWnd(), nullptr);
}

// The main frame closed outside the application's loop leaves later loops
// (the modal dialogs of whatever runs next) working; inside Run it ends the
// loop.
TEST_F(Framework, ClosingTheMainFrameEndsOnlyTheRunningLoop) {
    frame->close();
    ASSERT_EQ(app->GetMainWnd(), nullptr);
    QEventLoop later;
    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        later.exit(7);
    });
    EXPECT_EQ(later.exec(), 7);
    EXPECT_TRUE(ran);

    auto second = std::make_unique<TestFrame>();
    app->SetMainWnd(second.get());
    QTimer::singleShot(0, second.get(), [&second] { second->DestroyWindow(); });
    app->Run();
    EXPECT_EQ(app->GetMainWnd(), nullptr);
}

struct LabelCase {
    const char* text;
    const char* label;
    const char* keys;
};

TEST(ResourceText, LabelsAndShortcuts) {
    const LabelCase cases[] = {
        {"打开(&O)...\tCtrl+O", "打开...", "Ctrl+O"},
        {"可视化打开(&V)...\tCtrl+Shift+O", "可视化打开...", "Ctrl+Shift+O"},
        {"上一帧(&V)\tCtrl+Left Arrow", "上一帧", "Ctrl+Left"},
        {"工程信息(&R)\tAlt+Enter", "工程信息", "Alt+Return"},
        {"全屏预览(&F)\tF9", "全屏预览", "F9"},
        {"E&xit", "Exit", ""},
        {"R&&D", "R&D", ""},
    };
    for (const LabelCase& c : cases) {
        EXPECT_EQ(qlm::MenuTextLabel(c.text), c.label) << c.text;
        EXPECT_EQ(qlm::MenuTextShortcut(c.text).toString(QKeySequence::PortableText).toStdString(),
                  c.keys)
            << c.text;
    }
}

} // namespace
