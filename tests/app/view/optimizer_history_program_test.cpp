// The optimiser's history and save-as in the running program: the history
// menu of the pane and the view's commands that reach the pane.
#include "../app_test_support.h"
#include "command_ids.h"
#include "control_command.h"
#include "dlg_image_history.h"
#include "dlg_optimizer.h"
#include "frame_list.h"
#include "main_frame.h"
#include "optimize_result.h"
#include "program_steps.h"
#include "scripted_prompts.h"
#include "slicer_doc.h"
#include "slicer_view.h"
#include "test_application.h"
#include "test_env.h"
#include "widget_services.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMenu>

#include <filesystem>

namespace qlm::test {
namespace {

namespace fs = std::filesystem;

int HistorySize(CDlgOptimizer* pane) {
    CFrameItem* item = nullptr;
    std::vector<std::unique_ptr<CObject>>* parts = nullptr;
    if (!pane->GetCurrentFrameItem(&item) || !item->GetParts(&parts))
        return -1;
    return int(parts->size());
}

using OptimizerHistoryProgram = ProgramFixture;

TEST_F(OptimizerHistoryProgram, MenuAndViewCommandsReachThePane) {
    int windowRuns = 0;
    SetHistoryWindowRunner([&](HistoryWindowRun& run) {
        ++windowRuns;
        return run.records.empty() ? FALSE : TRUE;
    });

    ASSERT_NE(Start(), nullptr);
    CQSlicerView* view = frame->GetSlicerView();
    ASSERT_TRUE(frame->ExecuteCommand(kCmdWorkModeFirst + 3));
    QCoreApplication::processEvents();
    CDlgOptimizer* pane = view->Optimizer();
    ASSERT_TRUE(pane->IsShown());
    ASSERT_TRUE(pane->HasWrittenFile());

    // Button 9099 pops up the History menu: add, clear, show.
    qlm::PostCommand(pane, kOptHistoryButton, 0, nullptr);
    QCoreApplication::processEvents();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    std::vector<UINT> ids;
    for (QAction* action : menu->actions())
        ids.push_back(action->property("qlmCommand").toUInt());
    EXPECT_EQ(ids, (std::vector<UINT>{32904, 32959, 32903}));
    menu->close();

    // Without history, show and clear are disabled.
    EXPECT_FALSE(frame->ExecuteCommand(32903));
    EXPECT_FALSE(frame->ExecuteCommand(32959));
    ASSERT_TRUE(frame->ExecuteCommand(32904));
    QCoreApplication::processEvents();
    EXPECT_EQ(HistorySize(pane), 1);
    ASSERT_TRUE(frame->ExecuteCommand(32903));
    QCoreApplication::processEvents();
    EXPECT_EQ(windowRuns, 1);

    // Save as through the view.
    const std::string copy = env.WorkDir() + "/copy";
    prompts.fileAnswers.push_back(copy);
    ASSERT_TRUE(frame->ExecuteCommand(32905));
    QCoreApplication::processEvents();
    EXPECT_TRUE(fs::exists(copy + ".jpg"));

    ASSERT_TRUE(frame->ExecuteCommand(32959));
    QCoreApplication::processEvents();
    EXPECT_EQ(HistorySize(pane), 0);
    EXPECT_FALSE(frame->ExecuteCommand(32903));

    // Without a written file, add and save as are disabled.
    CFrameItem* item = nullptr;
    ASSERT_TRUE(pane->GetCurrentFrameItem(&item));
    item->GetFileHolder()->Release();
    EXPECT_FALSE(frame->ExecuteCommand(32904));
    EXPECT_FALSE(frame->ExecuteCommand(32905));

    SetHistoryWindowRunner({});
}

} // namespace
} // namespace qlm::test
