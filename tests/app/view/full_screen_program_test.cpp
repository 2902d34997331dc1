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
#include <QWindow>

#include <algorithm>
#include <functional>
#include <cstdlib>

#include <string>
#include <vector>

namespace qlm::test {
namespace {

using FullScreenPreviewProgram = ProgramFixture;

// Runs fn on the preview once F9 has opened it; ran tells that it did.
void WhilePreviewRuns(bool* ran, std::function<void(CDlgFullScreen*)> fn) {
    QTimer::singleShot(0, [ran, fn] {
        auto* preview = qobject_cast<CDlgFullScreen*>(QApplication::activeModalWidget());
        if (!preview) {
            ADD_FAILURE() << "no preview";
            return;
        }
        *ran = true;
        // The toolbar comes after the first paint.
        for (int i = 0; i < 100 && preview->Toolbar() && !preview->Toolbar()->isVisible(); ++i)
            QCoreApplication::processEvents();
        fn(preview);
    });
}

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
    WhilePreviewRuns(&ran, [&](CDlgFullScreen* preview) {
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

// A page larger than the screen, its last cell wholly off it, on a black
// page: the preview opens, a drag brings that cell into view, and the
// toolbar is a window transient for the preview (kept above it).
TEST_F(FullScreenPreviewProgram, PageLargerThanTheScreenOpensAndIsDragged) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const int w = std::max(2400, 2 * screen.width() + 200);
    const int h = std::max(1600, 2 * screen.height() + 200);
    QImage picture(w, h, QImage::Format_RGB888);
    picture.fill(QColor(40, 120, 200));
    for (int y = h / 2; y < h; ++y)
        for (int x = w / 2; x < w; ++x) picture.setPixelColor(x, y, QColor(220, 30, 30));
    const std::string big = env.WorkDir() + "/big.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(big), "PNG"));
    ASSERT_NE(Start(big), nullptr);
    CQSlicerDoc* doc = frame->GetSlicerDoc();
    ASSERT_TRUE(doc->MakeEvenGrid(2, 2, TRUE));
    frame->UpdateCellNavigator(0, 2);
    CPageBackground& background = doc->PageBackground();
    background.SetColor(CPageBackground::kOwnColor, 0);
    const std::size_t boxes = prompts.boxes.size();

    bool ran = false;
    WhilePreviewRuns(&ran, [&](CDlgFullScreen* preview) {
        EXPECT_EQ(preview->GetFrameList().GetCount(), 4);
        QWindow* bar = preview->Toolbar()->windowHandle();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->transientParent(), preview->windowHandle());
        EXPECT_TRUE(preview->Toolbar()->isVisible());
        // Dragged up and left until the last cell's corner is at the screen's.
        const QPoint from(screen.width() - 5, screen.height() - 5), to(5, 5);
        for (int i = 0; i < 20 && (-background.GetOffsetX() > 5 - w / 2 ||
                                   -background.GetOffsetY() > 5 - h / 2); ++i) {
            const QPoint delta(std::max(to.x() - from.x(), 5 - w / 2 + background.GetOffsetX()),
                               std::max(to.y() - from.y(), 5 - h / 2 + background.GetOffsetY()));
            QTest::mousePress(preview, Qt::LeftButton, {}, from);
            QTest::mouseMove(preview, from + delta);
            QTest::mouseRelease(preview, Qt::LeftButton, {}, from + delta);
        }
        EXPECT_EQ(-background.GetOffsetX(), 5 - w / 2);
        EXPECT_EQ(-background.GetOffsetY(), 5 - h / 2);
        // The cells are written as JPEG: colours within a few levels.
        const ImageFrame* shown = preview->ScreenImage().GetFrame(0);
        auto near = [shown](int x, int y, int r, int g, int b) {
            BYTE rgb[3] = {};
            buf32GetMem(shown->buffer, x, y, 1, 1, rgb);
            return std::abs(rgb[0] - r) <= 8 && std::abs(rgb[1] - g) <= 8 && std::abs(rgb[2] - b) <= 8;
        };
        EXPECT_TRUE(near(10, 10, 220, 30, 30));
        EXPECT_TRUE(near(2, 2, 40, 120, 200));
        preview->Toolbar()->RunCommand(IDCANCEL);
    });
    ASSERT_TRUE(frame->ExecuteCommand(kCmdFullScreenPreview));
    EXPECT_TRUE(ran);
    for (std::size_t i = boxes; i < prompts.boxes.size(); ++i)
        EXPECT_EQ(prompts.boxes[i].text.find("无法执行全屏预览操作"), std::string::npos);
    EXPECT_EQ(background.GetOffsetX(), 0);
}

} // namespace
} // namespace qlm::test
