// F9 in the running program: the full-screen preview over the navigator's
// cells, moved with Shift+Ctrl+Right and applied in the Optimizer mode.
#include "../app_test_support.h"
#include "command_ids.h"
#include "dlg_full_screen.h"
#include "dlg_optimizer.h"
#include "frame_list.h"
#include "main_frame.h"
#include "page_background.h"
#include "program_steps.h"
#include "scripted_prompts.h"
#include "slicer_doc.h"
#include "slicer_view.h"
#include "test_application.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

namespace qlm::test {
namespace {

using FullScreenPreviewProgram = ProgramFixture;

TEST_F(FullScreenPreviewProgram, F9InTheOptimizerModeAppliesTheMoveAndRefreshes) {
    ASSERT_NE(Start(), nullptr);
    CQSlicerDoc* doc = frame->GetSlicerDoc();
    CQSlicerView* view = frame->GetSlicerView();
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(SliceInTwoAt100(frame));
    CPageBackground& background = doc->PageBackground();
    background.SetColor(CPageBackground::kOwnColor, 0x00336699);

    ASSERT_TRUE(frame->ExecuteCommand(kCmdWorkModeFirst + 3));
    QCoreApplication::processEvents();
    CDlgOptimizer* pane = view->Optimizer();
    ASSERT_TRUE(pane->IsShown());
    const std::vector<std::string> before = WrittenPaths(*pane->GetFrameList());
    doc->SetModifiedFlag(FALSE);
    const int offsetX = background.GetOffsetX();

    bool ran = false;
    QTimer::singleShot(0, [&] {
        auto* preview = qobject_cast<CDlgFullScreen*>(QApplication::activeModalWidget());
        if (!preview) {
            ADD_FAILURE() << "no preview";
            return;
        }
        ran = true;
        EXPECT_EQ(preview->geometry(), QGuiApplication::primaryScreen()->geometry());
        EXPECT_EQ(preview->GetFrameList().GetCount(), 2);
        BYTE rgb[3] = {};
        const ImageFrame* shown = preview->ScreenImage().GetFrame(0);
        buf32GetMem(shown->buffer, shown->width - 1, shown->height - 1, 1, 1, rgb);
        EXPECT_EQ(RGB(rgb[0], rgb[1], rgb[2]), RGB(0x99, 0x66, 0x33));
        QTest::keyClick(preview, Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
        preview->Toolbar()->RunCommand(IDOK);
    });
    ASSERT_TRUE(frame->ExecuteCommand(kCmdFullScreenPreview));
    EXPECT_TRUE(ran);
    EXPECT_EQ(background.GetOffsetX(), offsetX - 50);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(doc->IsPreviewStale());
    // The pane wrote its cells again over their new backdrops.
    const std::vector<std::string> after = WrittenPaths(*pane->GetFrameList());
    ASSERT_EQ(after.size(), 2u);
    EXPECT_NE(after, before);
    // Closing asks to save.
    prompts.boxAnswers.push_back(IDNO);
    const std::size_t boxes = prompts.boxes.size();
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_EQ(prompts.boxes.size(), boxes + 1);
}

} // namespace
} // namespace qlm::test
