// What the program tests of the view share: the program started on a photo
// in the Slicer mode, slicing the photo in two and listing the files a frame
// list holds.
#pragma once

#include "../app_test_support.h"
#include "command_ids.h"
#include "frame_list.h"
#include "main_frame.h"
#include "scripted_prompts.h"
#include "slicer_doc.h"
#include "slicer_view.h"
#include "test_application.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <string>
#include <vector>

namespace qlm::test {

// A photo in a fresh environment with scripted prompts; Start runs the
// program on it, shown in the Slicer mode. At the end the frame is closed
// without the save question and the display depth restored.
class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override {
        photo = MakePhoto(env.WorkDir());
        ASSERT_FALSE(photo.empty());
    }
    void TearDown() override {
        if (frame && app.GetMainWnd()) {
            if (CQSlicerDoc* doc = frame->GetSlicerDoc())
                doc->SetModifiedFlag(FALSE);
            frame->close();
        }
        if (frame)
            app.ExitInstance();
        SetDisplayDepthOverride(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The shown frame, or null.
    CMainFrame* Start(const std::string& image) {
        frame = StartShownInSlicerMode(app, image);
        return frame;
    }
    CMainFrame* Start() { return Start(photo); }

    // The application exists before the members' widgets.
    struct App {
        App() { TestApplication(); }
    } m_app;
    ScopedTestEnv env;
    ScriptedPrompts prompts;
    ScopedWidgetWindows windows;
    TestSlicerApp app;
    std::string photo;
    CMainFrame* frame = nullptr;
};

// Draws a full-height slice line at x = 100 with the add-line tool; true when
// the document then has two cells.
inline bool SliceInTwoAt100(CMainFrame* frame) {
    CQSlicerView* view = frame->GetSlicerView();
    CQSlicerDoc* doc = frame->GetSlicerDoc();
    if (!view || !doc || !frame->ExecuteCommand(kCmdToolAddLine))
        return false;
    auto at = [view](int x, int y) { return view->DocumentToWidget(POINT{x, y}); };
    QTest::mousePress(view, Qt::LeftButton, {}, at(100, 10));
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(view, at(100, 10 + 20 * i));
    QTest::mouseRelease(view, Qt::LeftButton, {}, at(100, 90));
    return doc->GetCellCount() == 2;
}

inline std::vector<std::string> WrittenPaths(const CFrameList& list) {
    std::vector<std::string> paths;
    for (int i = 0; i < list.GetCount(); ++i) {
        std::string path;
        list.GetItem(i)->GetFilePath(&path);
        paths.push_back(path);
    }
    return paths;
}

} // namespace qlm::test
