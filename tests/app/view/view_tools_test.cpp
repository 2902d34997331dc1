// The slicing and rollover mouse tools driven through the view with mouse
// and key events; points are document points mapped through the view's
// centring.
#include "../../document/doc/doc_test_support.h"
#include "cell.h"
#include "cell_java.h"
#include "rollover_state.h"
#include "slice_tool.h"
#include "slicer_view.h"
#include "test_application.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include <memory>
#include <tuple>
#include <vector>

namespace qlm::test {
namespace {

using Segments = std::vector<std::tuple<int, int, int>>;

// The helpers send real mouse events to the view, and the tests then judge a tool by what it
// leaves in the document: the inner line segments, the cell count and the undo items. Points are
// given in document pixels and turned into widget points by At at the moment of the call.
class ViewToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        m_view = std::make_unique<CQSlicerView>();
        m_view->resize(400, 300);
        m_view->SetDocument(&m_doc);
    }
    void TearDown() override {
        // The view lets go of the document before it is destroyed; the document is a member and
        // outlives it.
        m_view->SetDocument(nullptr);
        m_view.reset();
    }

    // A 200 x 100 image in one cell, or cut by the given whole lines.
    void Open(std::vector<int> vertical = {}, std::vector<int> horizontal = {},
              int mode = kWorkModeSlicer) {
        // A failed ASSERT in this helper returns from Open only, so the calling test still runs
        // on.
        ASSERT_TRUE(MakeBlankGrid(m_doc, 200, 100, 1, 1, mode));
        CSLineMgr* lines = m_doc.GetLines();
        for (int x : vertical)
            ASSERT_TRUE(lines->AddSegment(x, 0, 100, TRUE));
        for (int y : horizontal)
            ASSERT_TRUE(lines->AddSegment(y, 0, 200, FALSE));
        // Adding segments does not by itself give the cells the tests count; they are derived from
        // the lines here.
        ASSERT_TRUE(m_doc.UpdateCellsFromLines(kCellsFromLines));
        // Emptied after the set-up, so that UndoCount starts at 0 and counts only what the tool
        // under test records.
        m_doc.UndoManager().Clear();
        m_view->RefreshView(TRUE);
    }

    QPoint At(int x, int y) const { return m_view->DocumentToWidget(POINT{x, y}); }
    void Press(int x, int y, Qt::KeyboardModifiers mods = {}) {
        QTest::mousePress(m_view.get(), Qt::LeftButton, mods, At(x, y));
    }
    void Move(int x, int y) { QTest::mouseMove(m_view.get(), At(x, y)); }
    void Release(int x, int y, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseRelease(m_view.get(), Qt::LeftButton, mods, At(x, y));
    }
    // A drag in a few steps, as a hand makes it.
    void Drag(POINT from, POINT to, Qt::KeyboardModifiers mods = {}) {
        Press(from.x, from.y, mods);
        // The steps use whole numbers: from 100 to 130 they land on 107, 115, 122 and 130. The
        // fourth is exactly the end point, so the release brings no further movement.
        for (int i = 1; i <= 4; ++i)
            Move(from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4);
        Release(to.x, to.y, mods);
    }
    // Gives position, start and end of each segment, leaving out those on the image's own borders.
    // A vertical line's position is an x, so its far border is the width. The order is the line
    // manager's, and the tests compare it too.
    Segments Interior(BOOL vertical) const {
        Segments out;
        const CSLineMgr* lines = m_doc.GetLines();
        const int across = vertical ? lines->GetWidth() : lines->GetHeight();
        for (const CSLineSeg& s : lines->GetSegments(vertical))
            if (s.m_position != 0 && s.m_position != across)
                out.emplace_back(s.m_position, s.m_start, s.m_end);
        return out;
    }
    int UndoCount() { return m_doc.UndoManager().GetUndoCount(); }
    std::string UndoName() {
        std::string name;
        m_doc.UndoManager().GetUndoName(&name, 0);
        return name;
    }

    ScopedTestEnv m_env;
    ScopedKeptMessages m_messages;
    CQSlicerDoc m_doc;
    std::unique_ptr<CQSlicerView> m_view;
    ScopedDefaultPreferences m_preferences;
};

TEST_F(ViewToolsTest, AddLineToolDrawsOneLineWithOneUndoItem) {
    Open();
    m_doc.SetCurrentTool(kToolAddSliceLine);
    Press(100, 10);
    Move(100, 30);
    EXPECT_EQ(m_view->GetDragKind(), kDragNewVertical);
    Move(100, 90);
    Release(100, 90);
    EXPECT_EQ(m_view->GetDragKind(), kDragNone);
    EXPECT_EQ(m_doc.GetCellCount(), 2);
    // The mouse covered only y = 10 to 90, yet the line must reach from border to border, as no
    // other line stands in its way.
    EXPECT_EQ(Interior(TRUE), (Segments{{100, 0, 100}}));
    EXPECT_EQ(UndoCount(), 1);
    EXPECT_EQ(UndoName(), UndoActionName(kUndoAddSliceLine));
}

TEST_F(ViewToolsTest, DefaultToolPressSelectsTheCellWithoutRecording) {
    Open({100});
    // Under this constant the press chooses cells and drags lines, so the tests below use it as
    // the ordinary select tool.
    m_doc.SetCurrentTool(kToolEyedropper);
    m_doc.SetCurrentCell(0);
    Press(150, 50);
    EXPECT_EQ(m_view->GetDragKind(), kDragNone); // selecting takes no capture
    Release(150, 50);
    EXPECT_EQ(m_doc.GetCurrentCell(), 1);
    EXPECT_EQ(UndoCount(), 0);
}

TEST_F(ViewToolsTest, ClicksWithoutMovementRecordNothing) {
    // Select and add-line tools on a line, the add-line tool inside a cell.
    const struct {
        int tool;
        POINT at;
    } cases[] = {{kToolEyedropper, {100, 50}},
                 {kToolAddSliceLine, {100, 50}},
                 {kToolAddSliceLine, {40, 40}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        // Every case starts from a new grid with an empty undo list, so nothing carries over from
        // the one before.
        Open({100});
        m_doc.SetCurrentTool(c.tool);
        Press(c.at.x, c.at.y);
        // The press does start a drag in all three cases; it is the release without movement that
        // must drop it.
        EXPECT_NE(m_view->GetDragKind(), kDragNone);
        Release(c.at.x, c.at.y);
        EXPECT_EQ(UndoCount(), 0);
        EXPECT_EQ(Interior(TRUE), (Segments{{100, 0, 100}}));
        EXPECT_TRUE(Interior(FALSE).empty());
        EXPECT_EQ(m_doc.GetCellCount(), 2);
    }
}

TEST_F(ViewToolsTest, ALineDrawnOntoAnExistingOneLeavesNoUndoItem) {
    // Beside the line but off its hit tolerance: a new line that snaps onto it.
    Open({100});
    m_doc.SetCurrentTool(kToolAddSliceLine);
    Drag({102, 10}, {102, 90});
    // The line drawn at 102 ends up on the one at 100, so the lines are as they were and there is
    // nothing to undo.
    EXPECT_EQ(Interior(TRUE), (Segments{{100, 0, 100}}));
    EXPECT_EQ(UndoCount(), 0);
}

TEST_F(ViewToolsTest, HandToolScrollsWithTheMouse) {
    Open();
    // At four times its size the image is larger than the 400 x 300 view, which gives the hand
    // something to scroll.
    ASSERT_TRUE(m_doc.SetZoom(4, FALSE));
    m_view->show();
    m_view->RefreshView(TRUE);
    m_doc.SetCurrentTool(kToolHand);
    const POINT before = m_view->GetScrollPosition();
    // Taken once and kept in widget pixels: At follows the scroll position, so calling it again
    // during the drag would move the target along with the picture.
    const QPoint start = At(60, 40);
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, start);
    QTest::mouseMove(m_view.get(), start - QPoint(20, 10));
    QTest::mouseMove(m_view.get(), start - QPoint(40, 20));
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, start - QPoint(40, 20));
    // Pulling the picture 40 left and 20 up must raise the scroll position by those amounts.
    const POINT after = m_view->GetScrollPosition();
    // Within the rounding of the zoom (4 view pixels a document pixel).
    EXPECT_NEAR(after.x - before.x, 40, 4);
    EXPECT_NEAR(after.y - before.y, 20, 4);
    EXPECT_EQ(UndoCount(), 0);
}

TEST_F(ViewToolsTest, ShiftDragMovesTheWholeLineOrThePartBetweenCrossings) {
    // A line that crosses no other line moves whole.
    Open({100});
    m_doc.SetCurrentTool(kToolEyedropper);
    Drag({100, 25}, {130, 25}, Qt::ShiftModifier);
    EXPECT_EQ(Interior(TRUE), (Segments{{130, 0, 100}}));
    EXPECT_EQ(UndoCount(), 1);
    EXPECT_EQ(UndoName(), UndoActionName(kUndoMoveSliceLine));

    // Crossed at y = 50: only the upper part moves.
    Open({100}, {50});
    Press(100, 25, Qt::ShiftModifier);
    EXPECT_EQ(m_view->GetDragKind(), kDragMovePartVertical);
    Move(120, 25);
    Move(130, 25);
    Release(130, 25, Qt::ShiftModifier);
    // The line is now in two pieces, the upper moved to 130 and the lower still at 100. That
    // leaves four cells, two above y = 50 and two below, only with different widths.
    EXPECT_EQ(Interior(TRUE), (Segments{{100, 50, 100}, {130, 0, 50}}));
    EXPECT_EQ(m_doc.GetCellCount(), 4);
    EXPECT_EQ(UndoCount(), 1);

    // Without Shift the whole crossed line moves.
    Open({100}, {50});
    Drag({100, 25}, {130, 25});
    EXPECT_EQ(Interior(TRUE), (Segments{{130, 0, 100}}));
}

TEST_F(ViewToolsTest, DragStopsAtTheNeighbourAndMergesIntoItOnRelease) {
    Open({60, 120});
    m_doc.SetCurrentTool(kToolEyedropper);
    Press(60, 50);
    EXPECT_EQ(m_view->GetDragKind(), kDragMoveVertical);
    Move(100, 50);
    Move(180, 50); // beyond the neighbour at 120
    // The mouse is past the limit, and the cursor says so while the button is still down.
    EXPECT_EQ(m_view->cursor().shape(), Qt::ForbiddenCursor);
    Release(180, 50);
    // The line from 60 stops at 120 and becomes one with the line there, so three cells turn into
    // two.
    EXPECT_EQ(Interior(TRUE), (Segments{{120, 0, 100}}));
    EXPECT_EQ(m_doc.GetCellCount(), 2);
    EXPECT_EQ(UndoCount(), 1);
    // Undo gives both lines back.
    m_doc.OnEditUndo();
    // The move and the merge share one undo item, so a single undo must bring back both.
    EXPECT_EQ(Interior(TRUE), (Segments{{60, 0, 100}, {120, 0, 100}}));
}

TEST_F(ViewToolsTest, EraseToolRemovesAFreeLineButNothingAcrossATJunction) {
    Open({100});
    m_doc.SetCurrentTool(kToolEraseSliceLine);
    Drag({100, 10}, {100, 90});
    EXPECT_TRUE(Interior(TRUE).empty());
    EXPECT_EQ(m_doc.GetCellCount(), 1);
    EXPECT_EQ(UndoCount(), 1);
    EXPECT_EQ(UndoName(), UndoActionName(kUndoDeleteSliceLine));

    // Across a crossing line only the part between crossings goes.
    Open({100}, {50});
    Drag({100, 10}, {100, 30});
    // The drag covered only y = 10 to 30, but the whole part from the border to the crossing at 50
    // goes. The two upper cells become one, which leaves three.
    EXPECT_EQ(Interior(TRUE), (Segments{{100, 50, 100}}));
    EXPECT_EQ(m_doc.GetCellCount(), 3);
    EXPECT_EQ(UndoCount(), 1);

    // A horizontal segment ends on the vertical line at y = 50.
    Open({100});
    ASSERT_TRUE(m_doc.GetLines()->AddSegment(50, 0, 100, FALSE));
    // Lines added after Open need their own cell update and undo clearing, as Open did these steps
    // before they existed.
    ASSERT_TRUE(m_doc.UpdateCellsFromLines(kCellsFromLines));
    m_doc.UndoManager().Clear();
    const Segments vertical = Interior(TRUE);
    const Segments horizontal = Interior(FALSE);
    ASSERT_EQ(m_doc.GetCellCount(), 3);
    // Without the vertical line the horizontal one would end in the middle of a cell, so the whole
    // drag must change nothing.
    Drag({100, 10}, {100, 90});
    EXPECT_EQ(Interior(TRUE), vertical);
    EXPECT_EQ(Interior(FALSE), horizontal);
    EXPECT_EQ(m_doc.GetCellCount(), 3);
    EXPECT_EQ(UndoCount(), 0);
}

TEST_F(ViewToolsTest, EraseFeedbackIsSolidRedWhenThePartCanGoAndDottedWhenNot) {
    // Percent of the line's pixels from y = 10 to 40 shown in red.
    auto redDuringDrag = [&] {
        m_view->show();
        m_doc.SetCurrentTool(kToolEraseSliceLine);
        Press(100, 10);
        Move(100, 40);
        // The picture has to be taken with the button still down, because the feedback belongs to
        // the drag.
        const QImage shot = m_view->grab().toImage();
        int red = 0;
        for (int y = 10; y < 40; ++y)
            red += shot.pixel(At(100, y)) == qRgb(255, 0, 0);
        // Cancelled before the release, so the line is not erased and only the feedback is
        // measured.
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        Release(100, 40);
        // Thirty rows are counted, y = 10 to 39. Full red gives 100, and the dotted limits below
        // accept 4 to 20 red pixels, which come to 13 and 66 percent.
        return red * 100 / 30;
    };
    Open({100});
    EXPECT_EQ(redDuringDrag(), 100);
    Open({100});
    // The same junction as in the erase test: the vertical line holds the end of this segment and
    // cannot go.
    ASSERT_TRUE(m_doc.GetLines()->AddSegment(50, 0, 100, FALSE));
    ASSERT_TRUE(m_doc.UpdateCellsFromLines(kCellsFromLines));
    const int dotted = redDuringDrag();
    EXPECT_GT(dotted, 10);
    EXPECT_LT(dotted, 70);
}

TEST_F(ViewToolsTest, EscCancelsADrag) {
    Open({100});
    m_doc.SetCurrentTool(kToolAddSliceLine);
    Press(40, 10);
    Move(40, 60);
    ASSERT_EQ(m_view->GetDragKind(), kDragNewVertical);
    QTest::keyClick(m_view.get(), Qt::Key_Escape);
    EXPECT_EQ(m_view->GetDragKind(), kDragNone);
    // The button is still held after Esc, so the rest of the gesture must neither revive the drag
    // nor add a line.
    Move(40, 90);
    Release(40, 90);
    EXPECT_EQ(Interior(TRUE), (Segments{{100, 0, 100}}));
    EXPECT_EQ(UndoCount(), 0);

    m_doc.SetCurrentTool(kToolEyedropper);
    Press(100, 50);
    Move(150, 50);
    QTest::keyClick(m_view.get(), Qt::Key_Escape);
    Release(150, 50);
    // The move was 50 pixels on its way when cancelled, and the line must be back at 100.
    EXPECT_EQ(Interior(TRUE), (Segments{{100, 0, 100}}));
    EXPECT_EQ(UndoCount(), 0);
}

TEST_F(ViewToolsTest, FeedbackLineIsPaintedDuringTheDragAndGoneAfterIt) {
    Open();
    m_view->show();
    m_doc.SetCurrentTool(kToolAddSliceLine);
    // Taken with the tool already set, so that only the drag can make a difference to the later
    // pictures.
    const QImage before = m_view->grab().toImage();
    Press(50, 10);
    Move(50, 90);
    ASSERT_EQ(m_view->GetDragKind(), kDragNewVertical);
    const QImage during = m_view->grab().toImage();
    QDir().mkpath(QLM_SCREENSHOT_DIR);
    EXPECT_TRUE(during.save(QLM_SCREENSHOT_DIR "/view_new_line_feedback.png"));
    // The inverted halftone line: some pixels of the column changed.
    const QPoint top = At(50, 20);
    int changed = 0;
    // The rows from 20 to 80 lie well inside the drag from 10 to 90, away from the ends of the
    // feedback line.
    for (int y = top.y(); y < At(50, 80).y(); ++y)
        changed += during.pixel(top.x(), y) != before.pixel(top.x(), y);
    EXPECT_GT(changed, 10);
    QTest::keyClick(m_view.get(), Qt::Key_Escape);
    // The whole picture is compared, so a leftover pixel anywhere fails.
    EXPECT_EQ(m_view->grab().toImage(), before);
}

TEST_F(ViewToolsTest, DeleteInSlicerModeClearsTheCellImage) {
    Open({100});
    m_doc.SetCurrentCell(1);
    ASSERT_EQ(m_doc.GetCell(1)->GetKind(), kCellDocumentImage);
    QTest::keyClick(m_view.get(), Qt::Key_Delete);
    EXPECT_EQ(m_doc.GetCell(1)->GetKind(), kCellNoImage);
    EXPECT_EQ(m_doc.GetCell(0)->GetKind(), kCellDocumentImage);
    EXPECT_EQ(UndoCount(), 1);
    // Clearing a cell's image is recorded under the same name as moving a line.
    EXPECT_EQ(UndoName(), UndoActionName(kUndoMoveSliceLine));
    // A cell without an image has nothing to clear.
    QTest::keyClick(m_view.get(), Qt::Key_Delete);
    EXPECT_EQ(UndoCount(), 1);
    m_doc.OnEditUndo();
    EXPECT_EQ(m_doc.GetCell(1)->GetKind(), kCellDocumentImage);
}

TEST_F(ViewToolsTest, CtrlClickTogglesTheRolloverTargetInJavaScriptMode) {
    Open({100}, {}, kWorkModeJavaScript);
    m_doc.SetCurrentTool(kToolEyedropper);
    m_doc.SetCurrentCell(0);
    // The current event is kept outside the document, so it is saved here and put back below for
    // the sake of other tests.
    const int oldEvent = qlm::CurrentRolloverEvent();
    m_doc.SetRolloverState(kRolloverOver);
    // A reference into the cell, so the checks after each click read the live flag without
    // fetching it again.
    const CRolloverState& entry = m_doc.GetCell(0)->Java().Entry(kRolloverOver);
    ASSERT_EQ(entry.GetTargetFlag(1), 0);
    Press(150, 50, Qt::ControlModifier);
    Release(150, 50, Qt::ControlModifier);
    EXPECT_EQ(entry.GetTargetFlag(1), 1);
    EXPECT_EQ(m_doc.GetCurrentCell(), 0); // the target is marked, not chosen
    // The same click again takes the mark away.
    Press(150, 50, Qt::ControlModifier);
    Release(150, 50, Qt::ControlModifier);
    EXPECT_EQ(entry.GetTargetFlag(1), 0);
    qlm::SetCurrentRolloverEvent(oldEvent);
    // Without Ctrl the press chooses the cell.
    Press(150, 50);
    Release(150, 50);
    EXPECT_EQ(m_doc.GetCurrentCell(), 1);
    // Neither marking a target nor choosing a cell leaves an undo item.
    EXPECT_EQ(UndoCount(), 0);
}

} // namespace
} // namespace qlm::test
