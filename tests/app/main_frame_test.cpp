// The main frame's bars, update operations, menus and close, on a frame
// built by a real plain start (offscreen).
#include "afx_prompts.h"
#include "app_test_support.h"
#include "command_ids.h"
#include "control_bars.h"
#include "main_frame.h"
#include "cell_navigator.h"
#include "dlg_bar_radio.h"
#include "dlg_panel.h"
#include "palette_bar.h"
#include "property_pages.h"
#include "q32base.h"
#include "resource_set.h"
#include "scripted_prompts.h"
#include "owner_draw_tab_ctrl.h"
#include "auto_width_combo.h"
#include "slicer_doc.h"
#include "slicer_view.h"
#include "test_env.h"
#include "ui_settings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>
#include <QListWidget>
#include <QMenu>

namespace {

using qlm::test::TestSlicerApp;

class MainFrame : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::test::App();
        qlm::SetDisplayDepthOverride(24);
        ASSERT_TRUE(app.InitInstance());
        frame = app.GetMainFrame();
        ASSERT_NE(frame, nullptr);
    }
    void TearDown() override {
        if (app.GetMainWnd()) app.GetMainWnd()->DestroyWindow();
        app.ExitInstance();
        qlm::SetDisplayDepthOverride(0);
        qlm::test::ProcessEvents();
    }
    bool Visible(UINT bar) const { return frame->IsBarVisible(bar) != 0; }

    qlm::test::ScopedTestEnv env;
    qlm::test::ScriptedPrompts prompts;
    TestSlicerApp app;
    CMainFrame* frame = nullptr;
};

struct BarSteps {
    const char* name;
    std::vector<int> modes; // work modes entered one after the other, from 0
    DWORD flagsBefore;      // UiFlags bits 0..3 and 13 at the start
    bool navigator, rollover, property, palette;
};

class BarBookkeeping : public MainFrame, public ::testing::WithParamInterface<BarSteps> {};

// Each work mode shows its own bars; leaving a mode records what the user
// left visible, so coming back restores it.
TEST_P(BarBookkeeping, ModesShowTheirBars) {
    const BarSteps& c = GetParam();
    UiFlags = (UiFlags & ~(kUiNavigatorBar | kUiNavigatorBarScript | kUiRolloverBar |
                           kUiPropertyBar | kUiPaletteBar)) |
              c.flagsBefore;
    frame->SaveBarsForMode(0, 5, TRUE);
    int old = 0;
    for (int mode : c.modes) {
        frame->SaveBarsForMode(mode, old, TRUE);
        old = mode;
    }
    EXPECT_EQ(Visible(kBarNavigator), c.navigator);
    EXPECT_EQ(Visible(kBarRollover), c.rollover);
    EXPECT_EQ(Visible(kBarProperty), c.property);
    EXPECT_EQ(Visible(kBarPalette), c.palette);
}

constexpr DWORD kAllBars = kUiNavigatorBar | kUiRolloverBar | kUiPropertyBar | kUiPaletteBar;

INSTANTIATE_TEST_SUITE_P(
    Table, BarBookkeeping,
    ::testing::Values(
        BarSteps{"SlicerShowsItsBars", {}, kAllBars, true, false, true, true},
        BarSteps{"JavaScriptShowsRollover", {1}, kAllBars, false, true, true, true},
        BarSteps{"ZeroOneZeroRestores", {1, 0}, kAllBars, true, false, true, true},
        BarSteps{"PreviewHidesAll", {4}, kAllBars, false, false, false, false},
        BarSteps{"PreviewThenSlicerRestores", {4, 0}, kAllBars, true, false, true, true},
        BarSteps{"NoBarsStayHidden", {1, 0}, 0, false, false, false, false},
        BarSteps{"ImageMapLikeSlicer", {2}, kAllBars, true, false, true, true}),
    [](const ::testing::TestParamInfo<BarSteps>& info) { return info.param.name; });

// A bar the user hides in the slicer mode stays hidden after a trip through
// the JavaScript mode.
TEST_F(MainFrame, HiddenBarsAreRememberedAcrossModes) {
    UiFlags |= kAllBars;
    frame->SaveBarsForMode(0, 5, TRUE);
    frame->ShowControlBar(frame->GetControlBar(kBarPalette), FALSE, FALSE);
    frame->ShowControlBar(frame->GetControlBar(kBarProperty), FALSE, FALSE);
    frame->SaveBarsForMode(1, 0, TRUE);
    frame->SaveBarsForMode(0, 1, TRUE);
    EXPECT_FALSE(Visible(kBarPalette));
    EXPECT_FALSE(Visible(kBarProperty));
    EXPECT_TRUE(Visible(kBarNavigator));
    EXPECT_EQ(frame->GetPropertyBar()->GetCurrentPage(), 0);
}

TEST_F(MainFrame, BarTogglesFlipTheirBits) {
    UiFlags |= kUiPaletteBar;
    frame->ShowControlBar(frame->GetControlBar(kBarPalette), TRUE, FALSE);
    EXPECT_TRUE(frame->ExecuteCommand(kCmdTogglePalette));
    EXPECT_FALSE(Visible(kBarPalette));
    EXPECT_EQ(UiFlags & kUiPaletteBar, 0u);
    // The rollover toggle works only in the JavaScript mode.
    const CCmdUI rollover = QueryCommandUi(*frame, kCmdToggleRollover);
    EXPECT_FALSE(rollover.IsEnabled());
    // The class library's toggles follow the bars' visibility.
    EXPECT_EQ(QueryCommandUi(*frame, kCmdViewStatusBar).GetCheck(), 1);
    EXPECT_TRUE(frame->ExecuteCommand(kCmdViewStatusBar));
    EXPECT_FALSE(Visible(kBarStatus));
    EXPECT_EQ(QueryCommandUi(*frame, kCmdViewStatusBar).GetCheck(), 0);
}

TEST_F(MainFrame, UpdateOperationsWithoutImage) {
    CCellNavigator* navigator = frame->GetCellNavigator();
    EXPECT_TRUE(frame->UpdateCellNavigator(2, 2));
    // No frames, no cells: both lists empty and disabled.
    EXPECT_EQ(navigator->FrameCombo()->count(), 0);
    EXPECT_FALSE(navigator->FrameCombo()->isEnabled());
    EXPECT_EQ(navigator->FrameCombo()->currentIndex(), -1);
    EXPECT_EQ(navigator->CellList()->count(), 0);
    EXPECT_FALSE(navigator->CellList()->isEnabled());
    // No current cell: the rollover bar is left empty.
    EXPECT_TRUE(frame->UpdateRolloverBar(1, 9));
    EXPECT_EQ(frame->GetRolloverBar()->CellCombo()->count(), 0);
    // Outside the modes 0 to 2 the property bar is not touched.
    const int page = frame->GetPropertyBar()->GetCurrentPage();
    EXPECT_TRUE(frame->UpdatePropertyBar());
    EXPECT_EQ(frame->GetPropertyBar()->GetCurrentPage(), page);
}

TEST_F(MainFrame, AreaStatusAndReferenceToggles) {
    const RECT area{10, 20, 110, 70};
    frame->ShowAreaStatus(&area);
    EXPECT_EQ(frame->GetStatusBar()->GetPaneText(1), "区域: (10,20) - (100x50)");
    const DWORD before = UiFlags;
    frame->ToggleSliceLineReference();
    frame->ToggleMapAreaReference();
    EXPECT_EQ(UiFlags ^ before, kUiSliceLineReference | kUiMapAreaReference);
}

TEST_F(MainFrame, MenusFollowTheirCommands) {
    // Commands with handlers are enabled; the others are not.
    EXPECT_TRUE(QueryCommandUi(*frame, kCmdAppAbout).IsEnabled());
    EXPECT_TRUE(QueryCommandUi(*frame, kCmdAppExit).IsEnabled());
    EXPECT_TRUE(QueryCommandUi(*frame, kCmdPreferences).IsEnabled());
    EXPECT_TRUE(QueryCommandUi(*frame, kCmdOrganizeFavorites).IsEnabled());
    EXPECT_TRUE(QueryCommandUi(*frame, kCmdContextHelp).IsEnabled());
    EXPECT_FALSE(QueryCommandUi(*frame, kCmdNextModeTab).IsEnabled());
    // The file menu shows each command's text with its mnemonic and keys.
    const auto open = frame->FindMenuActions(kCmdFileOpen);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0]->text().toStdString(), "打开(&O)...\tCtrl+O");
    // The drawing tools take their optimiser prompts only in that mode.
    EXPECT_EQ(frame->GetMessageString(kCmdToolRectangle), "矩形工具");
}

TEST_F(MainFrame, MenuCommandsAndToolbarButtonsShowTheirPromptInTheStatusBar) {
    const std::string idle = qlm::LoadString(kStrIdleMessage);
    CStatusBar* status = frame->GetStatusBar();
    ASSERT_NE(status, nullptr);
    // Prompt and tool tip: the string-table entry's parts around its "\n"
    // where the table has one, else the command's menu label.
    struct Case {
        UINT id;
        const char* prompt;
        const char* tip;
    };
    for (const Case c : {Case{kCmdFileOpen, "打开...", "打开..."},
                         Case{61229, "此名称太长。", "请输入一个少于 255 个字符的名称。"},
                         Case{kCmdNextModeTab, "", ""}}) {
        EXPECT_EQ(qlm::CommandPrompt(c.id), c.prompt) << c.id;
        EXPECT_EQ(qlm::CommandToolTip(c.id), c.tip) << c.id;
    }

    // A menu command: its prompt while the pointer is on it, the idle text
    // once the menu closes.
    const auto open = frame->FindMenuActions(kCmdFileOpen);
    ASSERT_EQ(open.size(), 1u);
    auto* menu = qobject_cast<QMenu*>(open[0]->parent());
    ASSERT_NE(menu, nullptr);
    menu->popup(QPoint(0, 0));
    qlm::test::ProcessEvents();
    open[0]->hover();
    EXPECT_EQ(status->GetPaneText(0), "打开...");
    menu->hide();
    qlm::test::ProcessEvents();
    EXPECT_EQ(status->GetPaneText(0), idle);

    // A toolbar button: its prompt on entering, the idle text on leaving.
    auto* toolbar = dynamic_cast<CToolBar*>(frame->GetControlBar(kBarStandardToolbar));
    ASSERT_NE(toolbar, nullptr);
    QWidget* button = toolbar->widgetForAction(toolbar->GetButton(kCmdAppAbout));
    ASSERT_NE(button, nullptr);
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(button, &enter);
    EXPECT_EQ(status->GetPaneText(0), qlm::CommandPrompt(kCmdAppAbout));
    EXPECT_NE(status->GetPaneText(0), idle);
    EXPECT_EQ(toolbar->GetButton(kCmdAppAbout)->toolTip().toStdString(),
              qlm::CommandToolTip(kCmdAppAbout));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
    EXPECT_EQ(status->GetPaneText(0), idle);
}

TEST_F(MainFrame, RightClickOnTheBarsOffersTheBarMenu) {
    QToolBar* toolbar = frame->GetToolsBar();
    ASSERT_TRUE(frame->OnContextMenu(toolbar, QPoint(10, 10)));
    QMenu* menu = frame->GetOpenContextMenu();
    ASSERT_NE(menu, nullptr);
    std::vector<UINT> ids;
    for (QAction* a : menu->actions()) ids.push_back(a->property("qlmCommand").toUInt());
    const std::vector<UINT> expected = {59392, 32845, 42880, 42881, 42883, 42882, 59393};
    EXPECT_EQ(ids, expected);
    menu->close();
    // The empty view of a document without image has no menu of its own.
    EXPECT_FALSE(frame->OnContextMenu(frame->GetSlicerView(), QPoint(10, 10)));
}

// Hiding the frame takes its floating bars along; showing it brings them back.
TEST_F(MainFrame, FloatingBarsFollowTheFrame) {
    QWidget* rollover = frame->GetControlBar(kBarRollover);
    frame->ShowControlBar(rollover, TRUE, FALSE);
    ASSERT_TRUE(app.ShowMainFrame(FALSE, FALSE));
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(rollover->isVisibleTo(frame));
    EXPECT_TRUE(app.GetBarState() & (0x8u << 3));
    ASSERT_TRUE(app.ShowMainFrame(TRUE, FALSE));
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(rollover->isVisibleTo(frame));
}

// The bar layout survives the run: a bar hidden in one run is hidden in the next.
TEST_F(MainFrame, BarStateIsKeptBetweenRuns) {
    frame->ShowControlBar(frame->GetControlBar(kBarToolsBar), FALSE, FALSE);
    frame->close();
    app.ExitInstance();
    TestSlicerApp next;
    ASSERT_TRUE(next.InitInstance());
    EXPECT_FALSE(next.GetMainFrame()->IsBarVisible(kBarToolsBar));
    EXPECT_TRUE(next.GetMainFrame()->IsBarVisible(kBarStandardToolbar));
    next.GetMainFrame()->close();
    next.ExitInstance();
}

TEST_F(MainFrame, EndOfSessionKeepsPlacementAndCloses) {
    frame->move(12, 34);
    frame->OnEndSession(TRUE);
    EXPECT_TRUE(frame->IsDestroyed());
    EXPECT_EQ(UiSettings.plainPlacement.left, 12);
    EXPECT_EQ(UiSettings.plainPlacement.top, 34);
}

// The view's mode tabs switch the work mode through the frame's update
// operations: the property page and the bars of the new mode follow, and the
// title shows the zoom of the view's commands.
TEST_F(MainFrame, ModeTabsSwitchTheModeAndTheBarsFollow) {
    const std::string image = env.WorkDir() + "/photo.png";
    QImage pixels(60, 40, QImage::Format_RGB888);
    pixels.fill(Qt::darkCyan);
    ASSERT_TRUE(pixels.save(QString::fromStdString(image), "PNG"));
    ASSERT_NE(app.OpenDocumentFile(image), nullptr);
    CQSlicerView* view = frame->GetSlicerView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->ModeTabsShown());
    // The opened image is what the view shows.
    EXPECT_EQ(view->GetTotalSize().cx, 61);
    EXPECT_EQ(view->GetTotalSize().cy, 41);
    UiFlags |= kUiRolloverBar | kUiPropertyBar;

    view->ModeTabs()->setCurrentIndex(kWorkModeJavaScript);
    EXPECT_EQ(frame->GetSlicerDoc()->GetWorkMode(), kWorkModeJavaScript);
    EXPECT_EQ(frame->GetPropertyBar()->GetCurrentPage(), 1);
    EXPECT_TRUE(Visible(kBarRollover));

    view->ModeTabs()->setCurrentIndex(kWorkModeOptimizer);
    EXPECT_EQ(frame->GetPropertyBar()->GetCurrentPage(), 3);
    EXPECT_FALSE(Visible(kBarRollover));

    view->ModeTabs()->setCurrentIndex(kWorkModeSlicer);
    ASSERT_TRUE(frame->ExecuteCommand(32820)); // zoom 2
    EXPECT_EQ(frame->GetSlicerDoc()->GetZoom(), 2);
    EXPECT_NE(frame->windowTitle().toStdString().find("(2X)"), std::string::npos)
        << frame->windowTitle().toStdString();
}

} // namespace
