// Shared pieces of the panel tests: a frame with the two bars on a document
// cut into even cells, and a host that records the calls the bars make.
#pragma once

#include "../document/doc/doc_test_support.h"
#include "cell_navigator.h"
#include "dlg_panel.h"
#include "frame_wnd.h"
#include "q32comm.h"
#include "scripted_prompts.h"
#include "test_application.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qlm::test {

class PanelHost final : public RecordingDocHost {
public:
    void InvertCellFrame() override { calls.push_back("InvertCellFrame"); }
    void InvertRolloverMarks() override { calls.push_back("InvertRolloverMarks"); }
    void OptimizerOnCellChanged(BOOL after) override {
        calls.push_back("OptimizerOnCellChanged " + std::to_string(after));
    }
    int NavigatorImageSourceType() override { return navigator ? navigator->GetImageType() : 0; }
    CCellNavigator* navigator = nullptr;
};

// The two bars on a frame, and a document of rows x columns even cells.
class PanelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        frame = std::make_unique<CFrameWnd>();
        navigator = new CCellNavigator(frame.get());
        rollover = new CDlgPanel(frame.get());
        host.navigator = navigator;
        ASSERT_TRUE(navigator->InitBar(rollover));
        ASSERT_TRUE(rollover->InitPanel(navigator));
    }
    // Cuts the document and fills both bars as the frame does.
    void Grid(int width, int height, int rows, int columns, int mode = kWorkModeSlicer) {
        ASSERT_TRUE(MakeBlankGrid(doc, width, height, rows, columns, mode));
        Refill();
    }
    void Refill() {
        std::vector<int> perRow;
        ASSERT_TRUE(doc.GetColumnsPerRow(&perRow));
        navigator->FillFrameList(doc.GetFrameCount(), doc.GetCurrentFrame());
        navigator->FillCellList(doc.GetRowCount(), perRow, doc.GetCurrentCell());
        rollover->FillCellList(doc.GetRowCount(), perRow, doc.GetCurrentCell());
    }
    static bool ErrorRecorded() { return c32GetDLLErrInfo().set; }

    ScopedTestEnv env;
    ScriptedPrompts prompts;
    ScopedDefaultPreferences preferences;
    PanelHost host;
    ScopedDocHost installHost{&host};
    std::unique_ptr<CFrameWnd> frame;
    CCellNavigator* navigator = nullptr;
    CDlgPanel* rollover = nullptr;
    CQSlicerDoc doc;
};

} // namespace qlm::test
