// Command 32943: the document runs the full-screen preview through its host
// and, after an applied position, refreshes pane, images, view and preview.
#include "cmd_ui.h"
#include "command_ids.h"
#include "doc_image_stats.h"
#include "doc_test_support.h"
#include "page_background.h"
#include "test_env.h"

#include <gtest/gtest.h>

namespace {

class FullScreenHost : public qlm::test::RecordingDocHost {
public:
    BOOL apply = TRUE;
    BOOL RunFullScreenPreview(CQSlicerDoc& doc) override {
        calls.push_back("FullScreen");
        if (apply)
            doc.PageBackground().SetOffset(doc.PageBackground().GetOffsetX() - 50, 0);
        return apply;
    }
    // Each refresh of the pane with the number of work images built so far,
    // which tells whether the images were invalidated before it.
    void OptimizerRefresh(BOOL optimise) override {
        calls.push_back("OptimizerRefresh " + std::to_string(optimise) + " after " +
                        std::to_string(qlm::DocImageCounters().workImageBuilds));
    }
};

TEST(FullScreenPreviewCommand, AppliedPositionRefreshesPaneImagesViewAndPreview) {
    struct Case {
        int mode;
        BOOL apply;
        std::vector<std::string> calls; // "%d" stands for the builds before the command
        bool modified;
    } cases[] = {
        {kWorkModeOptimizer, TRUE,
         {"FullScreen", "OptimizerRefresh 0 after %d", "RefreshView 0",
          "OptimizerRefresh 1 after %d+1"},
         true},
        {kWorkModeSlicer, TRUE, {"FullScreen", "RefreshView 0"}, true},
        {kWorkModeOptimizer, FALSE, {"FullScreen"}, false},
    };
    for (const Case& c : cases) {
        qlm::test::ScopedTestEnv env;
        qlm::test::ScopedDefaultPreferences preferences;
        FullScreenHost host;
        host.apply = c.apply;
        ScopedDocHost scope(&host);
        CQSlicerDoc doc;
        ASSERT_TRUE(qlm::test::MakeBlankGrid(doc, 40, 20, 1, 2, c.mode));
        doc.SetModifiedFlag(FALSE);
        host.calls.clear();
        const int builds = qlm::DocImageCounters().workImageBuilds;
        ASSERT_TRUE(doc.OnCmdMsg(kCmdFullScreenPreview, CmdMode::Execute, nullptr));
        std::vector<std::string> want;
        for (std::string call : c.calls) {
            const auto at = call.find("%d");
            if (at != std::string::npos) {
                const bool next = call.compare(at, 4, "%d+1") == 0;
                call.replace(at, next ? 4 : 2, std::to_string(builds + (next ? 1 : 0)));
            }
            want.push_back(call);
        }
        EXPECT_EQ(host.calls, want) << c.mode << " " << c.apply;
        EXPECT_EQ(doc.IsModified() != 0, c.modified) << c.mode;
        EXPECT_EQ(doc.PageBackground().GetOffsetX(), c.apply ? -50 : 0);
        // A modified document writes a new preview page next time.
        if (c.modified) {
            EXPECT_TRUE(doc.IsPreviewStale());
        }
    }
}

TEST(FullScreenPreviewCommand, WithoutAHostOrAnImageNothingHappens) {
    qlm::test::ScopedTestEnv env;
    qlm::test::ScopedDefaultPreferences preferences;
    CQSlicerDoc doc;
    CCmdUI empty(kCmdFullScreenPreview);
    ASSERT_TRUE(doc.OnCmdMsg(kCmdFullScreenPreview, CmdMode::Update, &empty));
    EXPECT_FALSE(empty.IsEnabled());
    ASSERT_TRUE(qlm::test::MakeBlankGrid(doc, 40, 20, 1, 2, kWorkModeOptimizer));
    doc.SetModifiedFlag(FALSE);
    ASSERT_TRUE(doc.OnCmdMsg(kCmdFullScreenPreview, CmdMode::Execute, nullptr));
    EXPECT_FALSE(doc.IsModified());
}

} // namespace
