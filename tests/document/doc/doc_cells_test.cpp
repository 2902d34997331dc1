/*
 * Checks how CQSlicerDoc turns its slice lines into cells and which settings the new cells
 * inherit. A typical test opens a blank image, changes the lines, calls UpdateCellsFromLines with
 * a mode for the kind of change, and compares rectangles, marks and the current cell. Editing the
 * lines alone leaves the cells as they were, so the update call must follow. MakeEvenGrid and
 * ClearSliceLines do both steps themselves. Later tests cover cell lookups, the previous and next
 * commands and the calls recorded by RecordingDocHost.
 */
#include "cmd_target.h"
#include "cmd_ui.h"
#include "command_ids.h"
#include "doc_test_support.h"
#include "image_test_files.h"
#include "test_env.h"
#include "ui_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

RECT Rc(int l, int t, int r, int b) {
    return RECT{l, t, r, b};
}

class DocCellsTest : public ::testing::Test {
protected:
    // An ASSERT in a helper ends only the helper, so a test carries on after a failed Open or
    // AddLine, with the failure recorded.
    void Open(int width, int height) {
        ASSERT_TRUE(qlm::test::MakeBlankGrid(doc, width, height, 1, 1));
    }
    // A full-length line, cells derived again in mode 0.
    void AddLine(int pos, BOOL vertical) {
        CSLineMgr* lines = doc.GetLines();
        // A vertical line runs down the height and a horizontal one across the width, so the
        // segment has to span that extent to cut the whole image.
        const int along = vertical ? lines->GetHeight() : lines->GetWidth();
        ASSERT_TRUE(lines->AddSegment(pos, 0, along, vertical));
        ASSERT_TRUE(doc.UpdateCellsFromLines(kCellsFromLines));
    }
    // The alt text serves as a tag: it is inherited with the other settings, so Marks() shows
    // which old cell a new one came from.
    void Mark(int cell, const std::string& alt) { doc.GetCell(cell)->Prop().m_alt = alt; }
    std::vector<RECT> Rects() const {
        std::vector<RECT> out;
        for (int i = 0; i < doc.GetCellCount(); ++i)
            out.push_back(doc.GetCell(i)->GetRect());
        return out;
    }
    std::vector<std::string> Marks() const {
        std::vector<std::string> out;
        for (int i = 0; i < doc.GetCellCount(); ++i)
            out.push_back(doc.GetCell(i)->Prop().m_alt);
        return out;
    }
    std::vector<int> Positions(BOOL vertical) const {
        std::vector<int> out;
        const CSLineMgr* lines = doc.GetLines();
        for (int i = 0; i < lines->CountLines(vertical); ++i)
            out.push_back(lines->GetLinePosition(vertical, i));
        return out;
    }

    qlm::test::ScopedKeptMessages messages;
    qlm::test::ScopedTestEnv env;
    CQSlicerDoc doc;
};

TEST_F(DocCellsTest, OpenedImageIsOneCellWithoutInnerLines) {
    Open(40, 30);
    ASSERT_EQ(doc.GetCellCount(), 1);
    EXPECT_EQ(doc.GetCell(0)->GetRect(), Rc(0, 0, 40, 30));
    EXPECT_EQ(doc.GetCurrentCell(), 0);
    EXPECT_EQ(Positions(TRUE), (std::vector<int>{0, 40}));
    EXPECT_EQ(Positions(FALSE), (std::vector<int>{0, 30}));
    EXPECT_TRUE(doc.IsModified());
}

TEST_F(DocCellsTest, WholeImageGridIsLimitedToHalfTheSize) {
    Open(40, 15);
    ASSERT_TRUE(doc.MakeEvenGrid(7, 1, TRUE));
    const std::vector<int> sevenRows = Positions(FALSE);
    ASSERT_TRUE(doc.MakeEvenGrid(10, 1, TRUE));
    EXPECT_EQ(Positions(FALSE), sevenRows);
    EXPECT_EQ(doc.GetCellCount(), doc.GetRowCount());

    ASSERT_TRUE(doc.MakeEvenGrid(4, 5, TRUE));
    EXPECT_EQ(Positions(TRUE), (std::vector<int>{0, 8, 16, 24, 32, 40}));
    EXPECT_EQ(doc.GetCellCount(), 20);
    EXPECT_EQ(doc.GetCurrentCell(), 0);
}

// Half of 1 rounds down to 0, so the limit must not fall below one row.
TEST_F(DocCellsTest, OnePixelHighImageKeepsOneRow) {
    Open(40, 1);
    ASSERT_TRUE(doc.MakeEvenGrid(10, 1, TRUE));
    EXPECT_EQ(doc.GetRowCount(), 1);
    EXPECT_EQ(doc.GetCellCount(), 1);
}

TEST_F(DocCellsTest, CuttingTheCurrentCellSplitsItsRectangleOnly) {
    Open(120, 50);
    AddLine(20, TRUE);
    Mark(1, "cut");
    doc.SetCurrentCell(1); // 20..120, 100 wide
    // With FALSE only the current cell is cut: 100 / 3 gives 33, so the cuts fall at 53 and 86 and
    // the last piece takes the spare pixel, 34 wide.
    ASSERT_TRUE(doc.MakeEvenGrid(1, 3, FALSE));
    EXPECT_EQ(Rects(), (std::vector<RECT>{Rc(0, 0, 20, 50), Rc(20, 0, 53, 50), Rc(53, 0, 86, 50),
                                          Rc(86, 0, 120, 50)}));
    EXPECT_EQ(Marks(), (std::vector<std::string>{"", "cut", "cut", "cut"}));
    EXPECT_EQ(doc.GetCurrentCell(), 1);
}

TEST_F(DocCellsTest, SplitCellsTakeTheOldSettingsAndTheFirstBecomesCurrent) {
    Open(100, 40);
    AddLine(50, TRUE);
    Mark(0, "A");
    Mark(1, "B");
    doc.SetCurrentCell(1);
    AddLine(75, TRUE);
    EXPECT_EQ(Rects(),
              (std::vector<RECT>{Rc(0, 0, 50, 40), Rc(50, 0, 75, 40), Rc(75, 0, 100, 40)}));
    EXPECT_EQ(Marks(), (std::vector<std::string>{"A", "B", "B"}));
    EXPECT_EQ(doc.GetCurrentCell(), 1);
}

TEST_F(DocCellsTest, ExternalImagesAreFittedToTheirNewCells) {
    Open(100, 40);
    const std::string path = env.WorkDir() + "/external.gif";
    ASSERT_TRUE(qlm::test::WriteAnimatedGif(path, 1, 20, 10));
    auto source = std::make_unique<CCellImageSource>();
    ASSERT_TRUE(source->LoadFile(path.c_str()));
    doc.GetCell(0)->SetExternalSource(std::move(source));
    doc.GetCell(0)->SetKind(kCellExternalImage);

    // Both new cells, 40 and 60 wide, take the same old cell as template. Each still needs a
    // source of its own, as the target size and backdrop belong to the source and differ per cell.
    AddLine(40, TRUE);
    ASSERT_EQ(doc.GetCellCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const CCell* cell = doc.GetCell(i);
        ASSERT_EQ(cell->GetKind(), kCellExternalImage) << i;
        const CCellImageSource* external = cell->GetExternalSource();
        ASSERT_NE(external, nullptr) << i;
        const RECT& r = cell->GetRect();
        EXPECT_EQ(external->GetTargetWidth(), r.right - r.left) << i;
        EXPECT_EQ(external->GetTargetHeight(), r.bottom - r.top) << i;
        const CQAikImage* backdrop = external->GetBackgroundPicture();
        ASSERT_NE(backdrop, nullptr) << i;
        EXPECT_EQ(backdrop->Width(), r.right - r.left) << i;
    }
    EXPECT_NE(doc.GetCell(0)->GetExternalSource(), doc.GetCell(1)->GetExternalSource());
}

TEST_F(DocCellsTest, MergedCellTakesTheFirstUnconsumedOldCell) {
    Open(100, 40);
    AddLine(30, TRUE);
    AddLine(60, TRUE);
    Mark(0, "A");
    Mark(1, "B");
    Mark(2, "C");
    doc.SetCurrentCell(1);
    // A still matches its rectangle exactly and is consumed. The new cell 30..100 covers B and C
    // and takes B, which comes first by index and was current, so the new cell becomes current.
    doc.GetLines()->DeleteLine(60, TRUE);
    ASSERT_TRUE(doc.UpdateCellsFromLines(kCellsFromLines));
    EXPECT_EQ(Rects(), (std::vector<RECT>{Rc(0, 0, 30, 40), Rc(30, 0, 100, 40)}));
    EXPECT_EQ(Marks(), (std::vector<std::string>{"A", "B"}));
    // The old current cell lies inside the merged one.
    EXPECT_EQ(doc.GetCurrentCell(), 1);
}

TEST_F(DocCellsTest, CropAndResizeMapTheOldRectanglesBeforeComparing) {
    Open(100, 100);
    AddLine(10, TRUE);
    AddLine(50, TRUE);
    AddLine(20, FALSE);
    AddLine(60, FALSE);
    const int inner = doc.GetCellIndex(1, 1);
    ASSERT_EQ(doc.GetCell(inner)->GetRect(), Rc(10, 20, 50, 60));
    Mark(inner, "inner");
    doc.GetLines()->Crop(10, 20, 100, 100);
    // The lines are already cropped, but the cells still hold the old rectangles; the origin lets
    // them be shifted to match, 10,20,50,60 becoming 0,0,40,40. A resize passes two doubles in
    // place of these two ints.
    const int origin[2] = {10, 20};
    ASSERT_TRUE(doc.UpdateCellsFromLines(kCellsAfterCrop, origin));
    ASSERT_EQ(doc.GetCell(0)->GetRect(), Rc(0, 0, 40, 40));
    EXPECT_EQ(doc.GetCell(0)->Prop().m_alt, "inner");

    // The crop left 90 x 80, so 180 x 160 is a factor of 2 each way.
    ASSERT_TRUE(doc.GetLines()->Scale(180, 160));
    const double factors[2] = {2.0, 2.0};
    ASSERT_TRUE(doc.UpdateCellsFromLines(kCellsAfterResize, factors));
    ASSERT_EQ(doc.GetCell(0)->GetRect(), Rc(0, 0, 80, 80));
    EXPECT_EQ(doc.GetCell(0)->Prop().m_alt, "inner");
}

TEST_F(DocCellsTest, DefaultsModeDropsEverySettingAndSelectsTheFirstCell) {
    Open(100, 40);
    AddLine(50, TRUE);
    Mark(0, "A");
    Mark(1, "B");
    doc.SetCurrentCell(1);
    // The lines have not changed and the rectangles match exactly, yet nothing is inherited in
    // this mode.
    ASSERT_TRUE(doc.UpdateCellsFromLines(kCellsDefaults));
    EXPECT_EQ(Marks(), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(doc.GetCurrentCell(), 0);
}

TEST_F(DocCellsTest, RectanglesOnlyModeKeepsTheCellObjects) {
    Open(100, 40);
    AddLine(50, TRUE);
    Mark(1, "B");
    doc.SetCurrentCell(1);
    const CCell* before = doc.GetCell(1);
    doc.GetLines()->MoveLine(50, 60, TRUE, nullptr);
    ASSERT_TRUE(doc.UpdateCellsFromLines(kCellsRectsOnly));
    EXPECT_EQ(doc.GetCell(1), before);
    EXPECT_EQ(Rects(), (std::vector<RECT>{Rc(0, 0, 60, 40), Rc(60, 0, 100, 40)}));
    EXPECT_EQ(doc.GetCell(1)->Prop().m_alt, "B");
    EXPECT_EQ(doc.GetCurrentCell(), 1);
}

TEST_F(DocCellsTest, FailuresKeepTheOldLinesAndCells) {
    Open(100, 40);
    AddLine(50, TRUE);
    Mark(1, "B");
    const CCell* before = doc.GetCell(1);

    // Rectangles-only with a different number of cells.
    doc.GetLines()->AddSegment(75, 0, 40, TRUE);
    EXPECT_FALSE(doc.UpdateCellsFromLines(kCellsRectsOnly));
    EXPECT_FALSE(doc.UpdateCellsFromLines(kCellsAfterCrop, nullptr));
    EXPECT_FALSE(doc.UpdateCellsFromLines(42));
    EXPECT_EQ(doc.GetCellCount(), 2);
    EXPECT_EQ(doc.GetCell(1), before);
    // Brings the lines back in step with the two cells before the next check.
    doc.GetLines()->DeleteLine(75, TRUE);

    // A whole-image grid without a work image.
    doc.WorkImage().Clear();
    EXPECT_FALSE(doc.MakeEvenGrid(3, 3, TRUE));
    EXPECT_EQ(Positions(TRUE), (std::vector<int>{0, 50, 100}));
    EXPECT_EQ(doc.GetCell(1), before);
}

TEST_F(DocCellsTest, CellQueries) {
    // Before the first grid there are no lines.
    EXPECT_EQ(doc.GetCellIndex(0, 0), -1);
    // The stale 9 must be cleared: with no lines the call succeeds and gives an empty list.
    std::vector<int> perRow{9};
    EXPECT_TRUE(doc.GetColumnsPerRow(&perRow));
    EXPECT_TRUE(perRow.empty());
    // Starts non-zero to show that a failed call still zeroes the size.
    SIZE size{5, 5};
    EXPECT_FALSE(doc.GetCellSize(0, &size));
    EXPECT_EQ(size, (SIZE{0, 0}));

    Open(100, 40);
    AddLine(20, FALSE);
    doc.GetLines()->AddSegment(50, 20, 40, TRUE); // splits the bottom row only
    ASSERT_TRUE(doc.UpdateCellsFromLines(kCellsFromLines));
    ASSERT_TRUE(doc.GetColumnsPerRow(&perRow));
    EXPECT_EQ(perRow, (std::vector<int>{1, 2}));

    // Indexes run row by row, and rows may differ in length: row 0 has one cell, so 0,1 gives -1
    // although row 1 has a column 1.
    struct {
        int row, column, index;
    } const cases[] = {{0, 0, 0}, {1, 0, 1}, {1, 1, 2}, {0, 1, -1}, {2, 0, -1}, {-1, 0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(doc.GetCellIndex(c.row, c.column), c.index) << c.row << "," << c.column;

    int row = -1;
    int column = -1;
    ASSERT_TRUE(doc.GetCellRowColumn(2, &row, &column));
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 1);
    EXPECT_FALSE(doc.GetCellRowColumn(3, &row, &column));
    ASSERT_TRUE(doc.GetCellSize(2, &size));
    EXPECT_EQ(size, (SIZE{50, 20}));

    // Edges shared by two cells belong to the cell right of or below them.
    EXPECT_EQ(doc.CellFromPoint(POINT{50, 30}), 2);
    EXPECT_EQ(doc.CellFromPoint(POINT{49, 30}), 1);
    EXPECT_EQ(doc.CellFromPoint(POINT{10, 20}), 1);
    EXPECT_EQ(doc.CellFromPoint(POINT{10, 19}), 0);
    // 100 is the image's right border, just past the last column of pixels, so no cell holds it.
    EXPECT_EQ(doc.CellFromPoint(POINT{100, 30}), -1);
    EXPECT_EQ(doc.CellFromPoint(POINT{99, 39}), 2);
}

TEST_F(DocCellsTest, ClearSliceLinesLeavesOneCellAndLeavesPreviewMode) {
    qlm::test::RecordingDocHost host;
    // The host is declared first so that it outlives this registration.
    ScopedDocHost scoped(&host);
    Open(100, 40);
    // Drops anything recorded by Open, so the empty list below shows that clearing an image with
    // no inner lines succeeds without a call to the host.
    host.calls.clear();
    EXPECT_TRUE(doc.ClearSliceLines());
    EXPECT_TRUE(host.calls.empty());

    AddLine(50, TRUE);
    // Inner lines exist this time, so clearing has work to do and makes the host switch from
    // preview to mode 0.
    doc.SetWorkModeValue(kWorkModePreview);
    ASSERT_TRUE(doc.ClearSliceLines());
    EXPECT_TRUE(host.Called("SetWorkMode 0"));
    EXPECT_EQ(doc.GetCellCount(), 1);
    EXPECT_EQ(doc.GetCell(0)->GetRect(), Rc(0, 0, 100, 40));
}

TEST_F(DocCellsTest, PrevNextCellCommands) {
    qlm::test::RecordingDocHost host;
    ScopedDocHost scoped(&host);
    Open(90, 40);
    AddLine(30, TRUE);
    AddLine(60, TRUE);
    doc.SetCurrentCell(0);

    EXPECT_FALSE(QueryCommandUi(doc, kCmdPrevCell).IsEnabled());
    EXPECT_TRUE(QueryCommandUi(doc, kCmdNextCell).IsEnabled());
    ASSERT_TRUE(RunCommandIfEnabled(doc, kCmdNextCell));
    ASSERT_TRUE(RunCommandIfEnabled(doc, kCmdNextCell));
    EXPECT_EQ(doc.GetCurrentCell(), 2);
    EXPECT_TRUE(host.Called("UpdateCellNavigator 0 1"));
    EXPECT_TRUE(host.Called("UpdateRolloverBar 1 1"));
    EXPECT_TRUE(host.Called("UpdatePropertyBar"));
    EXPECT_FALSE(QueryCommandUi(doc, kCmdNextCell).IsEnabled());
    EXPECT_FALSE(RunCommandIfEnabled(doc, kCmdNextCell));
    EXPECT_TRUE(QueryCommandUi(doc, kCmdPrevCell).IsEnabled());

    // Not in the image-map and preview modes.
    for (int mode : {kWorkModeImageMap, kWorkModePreview}) {
        doc.SetWorkModeValue(mode);
        EXPECT_FALSE(QueryCommandUi(doc, kCmdPrevCell).IsEnabled()) << mode;
    }
    doc.SetWorkModeValue(kWorkModePreview);
    // Calls the handler directly, past the enabled check; it must test the mode itself or the
    // current cell would drop to 1.
    doc.OnCellPrevNext(kCmdPrevCell);
    EXPECT_EQ(doc.GetCurrentCell(), 2);
}

TEST_F(DocCellsTest, SetCurrentCellTellsTheOptimizerPaneAroundTheChange) {
    qlm::test::RecordingDocHost host;
    ScopedDocHost scoped(&host);
    Open(100, 40);
    AddLine(50, TRUE);
    // UiFlags outlives the test, so its value is saved here and put back before the final check.
    const DWORD flags = UiFlags;
    UiFlags |= 0x20;
    doc.SetWorkModeValue(kWorkModeOptimizer);
    host.calls.clear();
    doc.SetCurrentCell(1);
    UiFlags = flags;
    // Comparing the whole list also shows that no other host call was made and that 0 comes before
    // 1.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"OptimizerRefresh 0", "OptimizerRefresh 1"}));
}

} // namespace
