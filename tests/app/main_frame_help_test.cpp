// Context help of the main frame: the lookup of help ids, what reaches the
// help service, F1 and the help cursor.
#include "app_test_support.h"
#include "command_ids.h"
#include "control_bars.h"
#include "control_command.h"
#include "dlg_bar_radio.h"
#include "help_service.h"
#include "main_frame.h"
#include "opti_panel.h"
#include "option_page.h"
#include "q32base.h"
#include "scripted_prompts.h"
#include "test_env.h"
#include "ui_settings.h"
#include "window_utils.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// Stands in for the help viewer and records what would have been opened. It is installed for
// exactly its own lifetime: the constructor registers it and the destructor sets the service to
// null.
class RecordingHelp final : public qlm::IHelpService {
public:
    RecordingHelp() { qlm::SetHelpService(this); }
    ~RecordingHelp() override { qlm::SetHelpService(nullptr); }
    BOOL WinHelp(HWND window, const std::string& file, UINT command, std::uintptr_t data) override {
        Call call{window, file, command, data, {}};
        // For HELP_WM_HELP the data is a pointer to the sender's pair array, ended by a pair of
        // two zeros. The pairs are copied here because the array need not outlive the call; for
        // other commands data is kept as a plain number.
        if (command == HELP_WM_HELP)
            for (auto* p = reinterpret_cast<const HelpPair*>(data); p->controlId || p->helpId; ++p)
                call.pairs.push_back(*p);
        calls.push_back(call);
        return TRUE;
    }
    struct Call {
        HWND window;
        std::string file;
        UINT command;
        std::uintptr_t data;
        std::vector<HelpPair> pairs;
    };
    std::vector<Call> calls;
};

// The result depends on the id, its kind and the property page together. 59392 gives topic 3100 as
// kind 0x10000 but 7000 as 0x50000, and 8107 gives 300 on page 0 but 11180 on page 1. For 9013 the
// lookup finds no topic and returns -1 with kind 2.
TEST(MainFrameHelp, LookupByIdKind) {
    const struct {
        UINT id;
        UINT idKind;
        int page;
        int topic;
        int kind;
    } cases[] = {
        {32804, 0x10000, 0, 1080, 2},  {57601, 0x10000, 0, 1010, 2},
        {57616, 0x10000, 0, 1085, 2},  {57631, 0x10000, 0, 1085, 2},
        {32907, 0x10000, 0, 900, 2},   {32908, 0x10000, 0, 850, 2},
        {59392, 0x10000, 0, 3100, 2},  {59392, 0x50000, 0, 7000, 7},
        {8100, 0x50000, 0, 100, 4},    {8200, 0x50000, 2, 100, 4},
        {8107, 0x50000, 1, 11180, 4},  {8107, 0x50000, 0, 300, 4},
        {8108, 0x50000, 1, 11190, 4},  {8108, 0x50000, 2, 350, 4},
        {9711, 0x50000, 0, 9711, 6},   {9013, 0x50000, 0, -1, 2},
        {1344, 0x50000, 3, 1200, 4},   {1314, 0x50000, 3, 1250, 4},
    };
    for (const auto& c : cases) {
        int kind = 0;
        EXPECT_EQ(GetHelpTopicForId(c.id, &kind, c.idKind, c.page), c.topic) << c.id;
        EXPECT_EQ(kind, c.kind) << c.id;
    }
}

// Runs the application in slicer mode with help calls recorded. Members are destroyed in reverse
// order, so help unregisters before app goes, and env, which holds the photo's folder, goes last.
class MainFrameHelpInFrame : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::test::App();
        const std::string photo = qlm::test::MakePhoto(env.WorkDir());
        ASSERT_TRUE(qlm::test::StartInSlicerMode(app, photo));
        frame = app.GetMainFrame();
        ASSERT_NE(frame, nullptr);
        // The path is global and the expected file names are built on it, so the old value is
        // saved here and restored in TearDown.
        m_helpFile = HelpFilePath;
        HelpFilePath = "/opt/qlm/lmp.hlp";
    }
    void TearDown() override {
        HelpFilePath = m_helpFile;
        // A test may already have closed the main window, hence the check. The window is destroyed
        // before ExitInstance.
        if (app.GetMainWnd())
            app.GetMainWnd()->DestroyWindow();
        app.ExitInstance();
        qlm::SetDisplayDepthOverride(0);
        qlm::test::ProcessEvents();
    }
    qlm::test::ScopedTestEnv env;
    qlm::test::ScriptedPrompts prompts;
    qlm::test::TestSlicerApp app;
    CMainFrame* frame = nullptr;
    RecordingHelp help;
    std::string m_helpFile;
};

// The data word is the id kind plus the id: 0x10000 + 32804 is looked up as id 32804 of kind
// 0x10000, giving topic 1080 in the "defs" window. 9013, which the lookup answers with -1, still
// reaches topic 7060 in the "s" window.
TEST_F(MainFrameHelpInFrame, TopicsFallbacksAndContents) {
    const struct {
        DWORD data;
        const char* file;
        std::uintptr_t topic;
    } cases[] = {
        {0x10000 + 32804, "/opt/qlm/lmp.hlp>defs", 1080},
        {0x50000 + 59392, "/opt/qlm/lmp.hlp>s", 7000},
        {0x50000 + 9013, "/opt/qlm/lmp.hlp>s", 7060},
        {0x10000 + 245, "/opt/qlm/lmp.hlp>s", 20415},
    };
    for (const auto& c : cases) {
        help.calls.clear();
        frame->WinHelp(c.data, HELP_CONTEXT);
        ASSERT_EQ(help.calls.size(), 1u) << c.data;
        EXPECT_EQ(help.calls[0].file, c.file);
        EXPECT_EQ(help.calls[0].command, HELP_CONTEXT);
        EXPECT_EQ(help.calls[0].data, c.topic);
    }
    // An id in neither table: any open help closed, then the contents.
    help.calls.clear();
    frame->WinHelp(0x10000 + 4242, HELP_CONTEXT);
    ASSERT_EQ(help.calls.size(), 2u);
    EXPECT_EQ(help.calls[0].command, HELP_QUIT);
    EXPECT_EQ(help.calls[1].command, HELP_FINDER);
    EXPECT_EQ(help.calls[1].file, "/opt/qlm/lmp.hlp");
    // Ignored kinds.
    help.calls.clear();
    // Id 32804 opens topic 1080 under kind 0x10000, so the silence here comes from the kind alone.
    frame->WinHelp(0x30000 + 32804, HELP_CONTEXT);
    frame->WinHelp(0x40000 + 32804, HELP_CONTEXT);
    EXPECT_TRUE(help.calls.empty());
}

// Ids that the lookup gives kind 4 or 6 go out as HELP_WM_HELP with a control and topic pair, not
// as HELP_CONTEXT with a topic number. They also use the context help file instead of the main
// one.
TEST_F(MainFrameHelpInFrame, PopupsNeedTheirControl) {
    ASSERT_NE(frame->GetPropertyBar(), nullptr);
    ContextHelpFilePath = "/opt/qlm/lmpwt.hlp";
    // Both the topic and the presence of the control depend on the page shown, so the page is
    // fixed first; 8100 on page 0 has topic 100.
    frame->GetPropertyBar()->SelectPage(0, 0);
    frame->WinHelp(0x50000 + 8100, HELP_CONTEXT);
    ASSERT_EQ(help.calls.size(), 1u);
    EXPECT_EQ(help.calls[0].command, UINT(HELP_WM_HELP));
    EXPECT_EQ(help.calls[0].file, "/opt/qlm/lmpwt.hlp");
    ASSERT_EQ(help.calls[0].pairs.size(), 1u);
    EXPECT_EQ(help.calls[0].pairs[0].controlId, 8100u);
    EXPECT_EQ(help.calls[0].pairs[0].helpId, 100u);
    // The rollover bar's control and the palette bar's button exist; the
    // image-map page's button is not on the page shown: nothing for it.
    help.calls.clear();
    frame->WinHelp(0x50000 + 8340, HELP_CONTEXT);
    frame->WinHelp(0x50000 + 9711, HELP_CONTEXT);
    frame->WinHelp(0x50000 + 8203, HELP_CONTEXT);
    // Three requests leave two calls: 8203 adds none, so the indexes stand for 8340 and 9711.
    ASSERT_EQ(help.calls.size(), 2u);
    EXPECT_EQ(help.calls[0].pairs.at(0).controlId, 8340u);
    EXPECT_EQ(help.calls[1].pairs.at(0).controlId, 9711u);
}

// In the optimiser mode a control of the JPEG page is found inside the
// panel's child page 303, as an id and as the focus window.
TEST_F(MainFrameHelpInFrame, PopupOnAControlOfTheJpegChildPage) {
    ContextHelpFilePath = "/opt/qlm/lmpwt.hlp";
    frame->showNormal();
    ASSERT_TRUE(frame->ExecuteCommand(kCmdWorkModeFirst + 3));
    qlm::test::ProcessEvents();
    CDlgOptiProp* panel = GetOptiProp();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(frame->GetPropertyBar()->GetCurrentPage(), 3);
    // Choosing JPEG output brings up the child page that holds 9073; the visibility check below
    // confirms it before help is asked for.
    qlm::SendCommand(panel->GetWindow(), 9051, qlm::BN_CLICKED, nullptr); // JPEG output
    qlm::test::ProcessEvents();
    QWidget* quality = panel->JpegPage()->Control(9073);
    ASSERT_NE(quality, nullptr);
    // Visibility is judged relative to the panel, so the result does not depend on whether the
    // panel's own ancestors are shown.
    ASSERT_TRUE(quality->isVisibleTo(panel->GetWindow()));
    frame->WinHelp(0x50000 + 9073, HELP_CONTEXT);
    ASSERT_EQ(help.calls.size(), 1u);
    EXPECT_EQ(help.calls[0].command, UINT(HELP_WM_HELP));
    EXPECT_EQ(help.calls[0].file, "/opt/qlm/lmpwt.hlp");
    // The window passed on must be the nested control itself, not the panel or the child page
    // around it.
    EXPECT_EQ(help.calls[0].window, qlm::HwndFromWidget(quality));
    ASSERT_EQ(help.calls[0].pairs.size(), 1u);
    EXPECT_EQ(help.calls[0].pairs[0].controlId, 9073u);

    help.calls.clear();
    QApplication::setActiveWindow(frame);
    quality->setFocus();
    // Focus is granted by the platform and may not arrive, so the F1 part is checked only when it
    // did.
    if (QApplication::focusWidget() == quality) {
        frame->OnHelpKey();
        ASSERT_EQ(help.calls.size(), 1u);
        EXPECT_EQ(help.calls[0].window, qlm::HwndFromWidget(quality));
    }
}

TEST_F(MainFrameHelpInFrame, F1OnAHighlightedMenuItemAndOnTheFocus) {
    const auto actions = frame->FindMenuActions(kCmdPreferences);
    ASSERT_FALSE(actions.empty());
    auto* menu = qobject_cast<QMenu*>(actions[0]->parent());
    ASSERT_NE(menu, nullptr);
    menu->popup(QPoint(10, 10));
    // F1 in a menu asks about the highlighted item, so the item is made active before the key is
    // sent.
    menu->setActiveAction(actions[0]);
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    // Called directly so that the frame has been told of this menu before F1 arrives.
    frame->OnInitMenuPopup(menu, true);
    // sendEvent delivers synchronously, so the help call is already recorded when the menu is
    // hidden.
    QApplication::sendEvent(menu, &f1);
    menu->hide();
    ASSERT_EQ(help.calls.size(), 1u);
    EXPECT_EQ(help.calls[0].file, "/opt/qlm/lmp.hlp>defs");
    EXPECT_EQ(help.calls[0].data, 1080u);

    // F1 with the focus on a control of the property bar's slicing page.
    help.calls.clear();
    QWidget* url = nullptr;
    // The search also covers pages that are not shown, so the control can be found before its page
    // is selected.
    for (QWidget* w : frame->GetPropertyBar()->findChildren<QWidget*>())
        if (qlm::GetDlgCtrlID(w) == 8100)
            url = w;
    ASSERT_NE(url, nullptr);
    frame->show();
    // The page has to be showing before setFocus, since a hidden widget cannot take the focus at
    // once.
    frame->GetPropertyBar()->SelectPage(0, 0);
    QApplication::setActiveWindow(frame);
    url->setFocus();
    if (QApplication::focusWidget() == url) {
        frame->OnHelpKey();
        ASSERT_EQ(help.calls.size(), 1u);
        EXPECT_EQ(help.calls[0].command, UINT(HELP_WM_HELP));
    }
}

// HelpIdAt returns the same kind-plus-id numbers that WinHelp takes: 0x50000 for a control,
// 0x10000 for a command, and 0x20000 + 128 when there is no widget under the cursor.
TEST_F(MainFrameHelpInFrame, HelpCursorNamesTheWindowUnderIt) {
    EXPECT_EQ(frame->HelpIdAt(nullptr), 0x20000u + 128);
    QWidget* url = nullptr;
    for (QWidget* w : frame->GetPropertyBar()->findChildren<QWidget*>())
        if (qlm::GetDlgCtrlID(w) == 8101)
            url = w;
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(frame->HelpIdAt(url), 0x50000u + 8101);
    CToolBar* bar = frame->GetStandardToolbar();
    ASSERT_NE(bar, nullptr);
    // The tool button is a widget made by Qt for the action, so its help id must come from the
    // command behind it and not from a control id.
    QWidget* open = bar->widgetForAction(bar->GetButton(kCmdFileOpen));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(frame->HelpIdAt(open), 0x10000u + kCmdFileOpen);
}

} // namespace
