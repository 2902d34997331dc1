// The Optimizer mode in the running program: a photo sliced into two cells,
// shown side by side with its sizes and download time.
#include "../app_test_support.h"
#include "cell_navigator.h"
#include "command_ids.h"
#include "display_text.h"
#include "dlg_optimizer.h"
#include "frame_list.h"
#include "main_frame.h"
#include "prefer_settings.h"
#include "program_steps.h"
#include "scripted_prompts.h"
#include "slicer_doc.h"
#include "slicer_view.h"
#include "test_application.h"
#include "test_env.h"
#include "widget_services.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

namespace qlm::test {
namespace {

namespace fs = std::filesystem;

QString Text(DWORD value, int kind) {
    return QString::fromStdString(FormatSizeOrTime(value, kind, 2));
}

TEST(OptimizerPaneProgram, SlicedPhotoShowsBothCellsAndSwitchesWithoutWriting) {
    TestApplication();
    ScopedTestEnv env;
    ScriptedPrompts prompts;
    ScopedWidgetWindows windows;
    const std::string photo = MakePhoto(env.WorkDir());
    ASSERT_FALSE(photo.empty());

    TestSlicerApp app;
    CMainFrame* frame = StartShownInSlicerMode(app, photo);
    ASSERT_NE(frame, nullptr);
    CQSlicerDoc* doc = frame->GetSlicerDoc();
    CQSlicerView* view = frame->GetSlicerView();
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(view, nullptr);

    ASSERT_TRUE(SliceInTwoAt100(frame));

    // The 33.6K line, then F7.
    const LONG speed = PreferSettings.lineSpeedIndex;
    PreferSettings.lineSpeedIndex = 2;
    ASSERT_TRUE(frame->ExecuteCommand(kCmdWorkModeFirst + 3));
    QCoreApplication::processEvents();
    CDlgOptimizer* pane = view->Optimizer();
    ASSERT_TRUE(pane->IsShown());
    const CFrameList& list = *pane->GetFrameList();
    ASSERT_EQ(list.GetCount(), 2);
    const int current = list.GetCurrent();
    EXPECT_EQ(current, frame->GetCellNavigator()->GetSelectedCell());

    auto expectReadouts = [&](int index) {
        const CFrameItem& item = *list.GetItem(index);
        const DWORD size = DWORD(item.GetFileSize());
        std::string path;
        ASSERT_TRUE(item.GetFilePath(&path));
        EXPECT_EQ(fs::file_size(path), size);
        EXPECT_EQ(pane->ControlText(kOptOriginalSize),
                  Text(DWORD(fs::file_size(photo)), kFormatSize));
        EXPECT_EQ(pane->ControlText(kOptUncompressedSize), QStringLiteral("30,000 bytes"));
        EXPECT_EQ(pane->ControlText(kOptOptimizedSize), Text(size, kFormatSize));
        EXPECT_EQ(pane->ControlText(kOptTime),
                  Text((size * 8 + 34405) / 34406, kFormatDownloadTime));
        EXPECT_TRUE(pane->ControlText(kOptTime).endsWith(QStringLiteral("@ 33.6K")));
    };
    expectReadouts(current);

    // The other cell chosen in the navigator becomes current; nothing is written.
    const std::vector<std::string> written = WrittenPaths(list);
    const int other = 1 - current;
    frame->GetCellNavigator()->SelectCell(other);
    QCoreApplication::processEvents();
    EXPECT_EQ(list.GetCurrent(), other);
    EXPECT_EQ(WrittenPaths(list), written);
    expectReadouts(other);

    doc->SetModifiedFlag(FALSE);
    frame->close();
    app.ExitInstance();
    PreferSettings.lineSpeedIndex = speed;
    SetDisplayDepthOverride(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace qlm::test
