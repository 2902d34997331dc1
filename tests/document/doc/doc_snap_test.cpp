/*
 * Checks that snapping a slice cell to a wanted size moves the grid lines around it, so its
 * neighbours change size too. Direct calls to SnapCellToSize cover the choice of line, refusal,
 * rollback and undo recording; the last two tests get there through menu commands that take the
 * size from an image. The evidence is the cell rectangles, the undo count, the kept message text
 * and the calls recorded by the host.
 */
#include "cmd_target.h"
#include "cmd_ui.h"
#include "doc_test_support.h"
#include "image_test_files.h"
#include "message.h"
#include "rollover_state.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr UINT kCmdSnapCellToImage = 32960;
constexpr UINT kCmdSnapRolloverCell = 32986;

RECT Rc(int l, int t, int r, int b) {
    return RECT{l, t, r, b};
}

// A 300 x 100 document cut into 3 x 2 cells of 100 x 50, messages kept
// instead of shown.
class DocSnapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Rows come before columns here, so 2, 3 gives two rows of three. Cells count along each
        // row, which makes cell 5 the bottom right one.
        ASSERT_TRUE(qlm::test::MakeBlankGrid(doc, 300, 100, 2, 3));
        ASSERT_EQ(doc.GetCellCount(), 6);
        ASSERT_EQ(doc.GetCell(0)->GetRect(), Rc(0, 0, 100, 50));
    }
    // A 150 x 40 image source.
    std::unique_ptr<CCellImageSource> Image() {
        const std::string path = env.WorkDir() + "/image.gif";
        if (!qlm::test::WriteAnimatedGif(path, 1, 150, 40))
            return nullptr;
        auto source = std::make_unique<CCellImageSource>();
        if (!source->LoadFile(path.c_str()))
            return nullptr;
        return source;
    }
    std::vector<RECT> Rects() const {
        std::vector<RECT> out;
        for (int i = 0; i < doc.GetCellCount(); ++i)
            out.push_back(doc.GetCell(i)->GetRect());
        return out;
    }

    qlm::test::ScopedKeptMessages messages;
    qlm::test::ScopedTestEnv env;
    // Members are destroyed in reverse order, so the document goes first, while the host is still
    // alive and registered.
    qlm::test::RecordingDocHost host;
    ScopedDocHost scopedHost{&host};
    CQSlicerDoc doc;
};

TEST_F(DocSnapTest, MovesTheRightLineAndRecordsOneUndoStep) {
    // The right line moves from 100 to 150 and the bottom one from 50 to 40. Cell 1 keeps its
    // right edge at 200 and shrinks to 50 wide.
    doc.SnapCellToSize(0, 150, 40);
    EXPECT_EQ(doc.GetCell(0)->GetRect(), Rc(0, 0, 150, 40));
    EXPECT_EQ(doc.GetCell(1)->GetRect(), Rc(150, 0, 200, 40));
    EXPECT_EQ(doc.UndoManager().GetUndoCount(), 1);
    EXPECT_TRUE(LastMessageText.empty());
    EXPECT_TRUE(host.Called("RefreshView 0"));
}

TEST_F(DocSnapTest, MovesTheLeftLineWhenTheRightSideIsTheBorder) {
    // The right and bottom edges are image borders, so the opposite lines move: left to 300 - 150
    // = 150, top to 100 - 30 = 70.
    doc.SnapCellToSize(5, 150, 30); // 200,50 - 300,100
    EXPECT_EQ(doc.GetCell(5)->GetRect(), Rc(150, 70, 300, 100));
    EXPECT_EQ(doc.GetCell(4)->GetRect(), Rc(100, 70, 150, 100));
    EXPECT_EQ(doc.UndoManager().GetUndoCount(), 1);
}

TEST_F(DocSnapTest, WidthThatWouldReachANeighbourChangesNothing) {
    const std::vector<RECT> before = Rects();
    doc.SnapCellToSize(0, 198, 50); // not below 200 - 0 - 2; the left side is the border
    EXPECT_EQ(LastMessageText, "无法吸附此单元格以适应此图像的宽度。");
    EXPECT_EQ(Rects(), before);
    EXPECT_EQ(doc.UndoManager().GetUndoCount(), 0);
}

TEST_F(DocSnapTest, FailedHeightTakesTheWidthBack) {
    const std::vector<RECT> before = Rects();
    // The width fits and is applied first; 98 is not below 100 - 0 - 2, so the height is refused
    // and the width must be rolled back.
    doc.SnapCellToSize(0, 150, 98);
    EXPECT_EQ(LastMessageText, "无法吸附此单元格以适应此图像的高度。");
    EXPECT_EQ(Rects(), before);
    EXPECT_EQ(doc.UndoManager().GetUndoCount(), 0);
    EXPECT_TRUE(host.Called("RefreshView 1"));
}

TEST_F(DocSnapTest, SnappingToTheCurrentSizeStillRecordsTheStep) {
    const std::vector<RECT> before = Rects();
    doc.SnapCellToSize(0, 100, 50);
    EXPECT_EQ(Rects(), before);
    EXPECT_EQ(doc.UndoManager().GetUndoCount(), 1);
    EXPECT_TRUE(LastMessageText.empty());
}

TEST_F(DocSnapTest, SnapToTheExternalImage) {
    EXPECT_FALSE(QueryCommandUi(doc, kCmdSnapCellToImage).IsEnabled());
    std::unique_ptr<CCellImageSource> image = Image();
    ASSERT_NE(image, nullptr);
    doc.GetCell(0)->SetExternalSource(std::move(image));
    doc.GetCell(0)->SetKind(kCellExternalImage);
    ASSERT_TRUE(RunCommandIfEnabled(doc, kCmdSnapCellToImage));
    EXPECT_EQ(doc.GetCell(0)->GetRect(), Rc(0, 0, 150, 40));
}

TEST_F(DocSnapTest, SnapTheChosenRolloverTargetToItsImage) {
    EXPECT_FALSE(QueryCommandUi(doc, kCmdSnapRolloverCell).IsEnabled());
    const int event = qlm::CurrentRolloverEvent();
    ASSERT_GE(event, 0);
    doc.SetMultiCellRollover(FALSE);
    doc.SetCurrentCell(0);
    CRolloverState& entry = doc.GetCell(0)->Java().Entry(event);
    ASSERT_TRUE(entry.ResetTargets(doc.GetCellCount(), 0));
    // Makes cell 1 the chosen target of cell 0, with an image of its own.
    entry.SetTargetFlag(1, 1);
    ASSERT_TRUE(entry.SetTargetImage(1, Image()));
    entry.m_chosenTarget = 1;
    EXPECT_TRUE(QueryCommandUi(doc, kCmdSnapRolloverCell).IsEnabled());
    doc.SetMultiCellRollover(TRUE);
    EXPECT_FALSE(QueryCommandUi(doc, kCmdSnapRolloverCell).IsEnabled());
    doc.SetMultiCellRollover(FALSE);

    ASSERT_TRUE(RunCommandIfEnabled(doc, kCmdSnapRolloverCell));
    // The target is resized, not the current cell: its right line goes from 200 to 250.
    EXPECT_EQ(doc.GetCell(1)->GetRect(), Rc(100, 0, 250, 40));
}

} // namespace
