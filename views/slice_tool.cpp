/*
 * Turns mouse input into edits of the document's slice lines and into cell selections. ButtonDown
 * chooses a drag kind from the hit test and the current tool, and fixes the limits for the drag.
 * MouseMove then changes only the feedback or the scroll position, and ButtonUp commits a line
 * edit through EditLines, which handles undo and rederives the cells. m_kind is the state between
 * these calls: kDragNone means idle, and ButtonUp and CancelDrag both return to it. PaintOverlay
 * draws the feedback kept in m_line and m_erase.
 */
#include "slice_tool.h"

#include "cell.h"
#include "doc_host.h"
#include "format.h"
#include "message.h"
#include "prefer_settings.h"
#include "slicer_doc.h"

#include <QBrush>
#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QPoint>
#include <QRect>

#include <algorithm>
#include <climits>
#include <tuple>
#include <vector>

namespace {

constexpr UINT kMsgNoMemory = 20006;
constexpr UINT kStrCell = 10066;
constexpr UINT kStrReady = 57345;
constexpr UINT kStrShiftMovesPart = 61265;
// Room kept around a feedback line for its label, in view pixels.
constexpr int kLabelRoom = 64;

using LineSnapshot = std::vector<std::tuple<int, int, int, int>>;

// Copies values rather than pointers, so a snapshot can still be compared after an edit has
// removed segments. The closing tuple adds the size under the tag -1, which no line uses because
// lines carry 0 or 1.
LineSnapshot Snapshot(const CSLineMgr& lines) {
    LineSnapshot out;
    for (BOOL vertical : {FALSE, TRUE})
        for (const CSLineSeg& s : lines.GetSegments(vertical))
            out.emplace_back(int(vertical), s.m_position, s.m_start, s.m_end);
    out.emplace_back(-1, lines.GetWidth(), lines.GetHeight(), 0);
    return out;
}

// COLORREF (0x00BBGGRR) to a Qt colour.
QColor FromColorRef(LONG ref) {
    return QColor(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
}

std::string LoadText(UINT id) {
    // A std::string must not be built from a null pointer, so a text that cannot be loaded becomes
    // empty.
    const char* text = qlm::LoadOwnString(id);
    return text ? text : "";
}

} // namespace

std::string SliceFeedbackLabel(int position) {
    return std::to_string(position);
}

CSLineMgr* CSliceTool::Lines() const {
    CQSlicerDoc* doc = m_site.ToolDocument();
    return doc ? doc->GetLines() : nullptr;
}

// std::clamp needs a low bound no greater than the high one. Limits cut to the visible area can be
// inverted, so the high bound is raised: left 200 and right 150 hold x at 200.
POINT CSliceTool::Clamp(POINT pt) const {
    return POINT{std::clamp(pt.x, m_limits.left, std::max(m_limits.left, m_limits.right)),
                 std::clamp(pt.y, m_limits.top, std::max(m_limits.top, m_limits.bottom))};
}

BOOL CSliceTool::SetCursorAt(POINT docPt) {
    CQSlicerDoc* doc = m_site.ToolDocument();
    CSLineMgr* lines = Lines();
    if (!doc || !lines || !lines->IsInitialised())
        return FALSE;
    CSLineSeg* seg = nullptr;
    // As used here, the hit is 0 for nothing, 1 for a spot off the lines, 2 for a horizontal line
    // and 3 for a vertical one.
    const int hit = lines->HitTest(&docPt, &seg);
    const int tool = doc->GetCurrentTool();
    if (tool == kToolHand && hit != 0) {
        m_site.SetToolCursor(kToolCursorHand);
        return TRUE;
    }
    const bool onLine = hit == 2 || hit == 3;
    m_site.ShowToolMessage(onLine && (tool == kToolEyedropper || tool == kToolAddSliceLine)
                               ? kStrShiftMovesPart
                               : kStrReady);
    int cursor = kToolCursorArrow;
    if (hit == 1)
        cursor = tool == kToolAddSliceLine ? kToolCursorAddLine : kToolCursorArrow;
    else if (hit == 2)
        cursor = tool == kToolEraseSliceLine ? kToolCursorEraseLine : kToolCursorSizeNS;
    else if (hit == 3)
        cursor = tool == kToolEraseSliceLine ? kToolCursorEraseLine : kToolCursorSizeWE;
    m_site.SetToolCursor(cursor);
    return TRUE;
}

BOOL CSliceTool::ButtonDown(POINT docPt, bool shift, bool ctrl) {
    CQSlicerDoc* doc = m_site.ToolDocument();
    CSLineMgr* lines = Lines();
    // A press during a running drag is refused, so the first drag keeps its anchor and limits.
    if (m_kind != kDragNone || !doc || !lines || !lines->IsInitialised())
        return FALSE;
    const int mode = doc->GetWorkMode();
    if (mode != kWorkModeSlicer && mode != kWorkModeJavaScript)
        return FALSE;
    const bool javaScript = mode == kWorkModeJavaScript;
    const int tool = doc->GetCurrentTool();
    if (javaScript && tool != kToolEyedropper && tool != kToolHand)
        return FALSE;

    CSLineSeg* seg = nullptr;
    const int hit = lines->HitTest(&docPt, &seg);
    if (hit == 0)
        return FALSE;
    const bool onLine = (hit == 2 || hit == 3) && seg;
    const BOOL vertical = hit == 3;
    int kind = kDragNone;
    switch (tool) {
    case kToolEyedropper:
    case kToolAddSliceLine:
        if (onLine)
            kind = vertical ? kDragMoveVertical : kDragMoveHorizontal;
        else if (hit == 1)
            kind = tool == kToolAddSliceLine ? kDragNewLine : kDragSelectCell;
        break;
    case kToolEraseSliceLine:
        if (onLine)
            kind = vertical ? kDragEraseVertical : kDragEraseHorizontal;
        break;
    case kToolHand:
        kind = kDragHand;
        break;
    default:
        break;
    }
    // In the JavaScript mode, Ctrl turns a selection into switching the cell as a rollover target;
    // elsewhere Ctrl has no effect.
    if (kind == kDragSelectCell && javaScript && ctrl)
        kind = kDragToggleTarget;

    m_anchor = docPt;
    m_outside = false;
    m_outsideKnown = false;
    m_movingEdge = -1;
    // TRUE means that a drag has begun and m_kind is set. Selecting a cell and toggling a target
    // are complete at the press, so they return FALSE and leave m_kind at kDragNone.
    switch (kind) {
    case kDragSelectCell:
        SelectCell(docPt, javaScript);
        return FALSE;
    case kDragToggleTarget:
        ToggleTarget(docPt);
        return FALSE;
    case kDragMoveVertical:
    case kDragMoveHorizontal:
        return StartLineMove(docPt, seg, vertical, shift);
    case kDragNewLine:
        m_kind = kind;
        // A new line may be drawn anywhere in the image. MoveNewLineFeedback settles its direction
        // later and may change it during the drag.
        m_limits = RECT{0, 0, lines->GetWidth(), lines->GetHeight()};
        m_site.SetCellFrameShown(false);
        return TRUE;
    case kDragEraseVertical:
    case kDragEraseHorizontal: {
        m_kind = kind;
        // Erasing is limited to the part of the image on view: with a width of 800 and a view from
        // 300 to 1000, x runs from 300 to 800.
        const RECT visible = m_site.VisibleDocRect();
        m_limits = RECT{std::max(0, visible.left), std::max(0, visible.top),
                        std::min(lines->GetWidth(), visible.right),
                        std::min(lines->GetHeight(), visible.bottom)};
        m_site.SetCellFrameShown(false);
        EraseFeedback erase;
        erase.vertical = vertical;
        erase.segment = *seg;
        m_erase = erase; // EraseSegment() looks the segment up by these values
        // ErasePart measures from this coordinate, so it has to be stored before the call below.
        m_eraseStart = vertical ? docPt.y : docPt.x;
        erase.shown = true;
        // A range that ErasePart refuses is drawn dotted, and releasing the button on a dotted
        // range erases nothing.
        erase.dotted = !ErasePart(m_eraseStart, &erase.from, &erase.to);
        SetErase(erase);
        return TRUE;
    }
    case kDragHand:
        m_kind = kind;
        // Limits this wide leave ordinary mouse points unchanged, so the hand does not turn into
        // the forbidden cursor outside the image.
        m_limits = RECT{INT_MIN / 4, INT_MIN / 4, INT_MAX / 4, INT_MAX / 4};
        return TRUE;
    default:
        return FALSE;
    }
}

void CSliceTool::SelectCell(POINT docPt, bool javaScript) {
    CQSlicerDoc* doc = m_site.ToolDocument();
    const int cell = doc->CellFromPoint(docPt);
    // A click outside the cells, or on the cell already current, ends here without repainting or
    // refreshing the bars.
    if (cell < 0 || cell == doc->GetCurrentCell())
        return;
    IDocHost& host = qlm::DocHost();
    // The old cell's area is invalidated before the switch, because GetCurrentCell names the new
    // cell afterwards.
    if (const CCell* old = doc->GetCell(doc->GetCurrentCell()))
        m_site.InvalidateDocRect(old->GetRect());
    doc->SetCurrentCell(cell);
    if (const CCell* now = doc->GetCell(cell))
        m_site.InvalidateDocRect(now->GetRect());
    if (javaScript) {
        // The rollover marks belong to the cell that was current.
        m_site.InvalidateWholeView();
    } else {
        host.UpdateCellNavigator(0, 1);
    }
    host.UpdateRolloverBar(1, 1);
    host.UpdatePropertyBar();
}

void CSliceTool::ToggleTarget(POINT docPt) {
    CQSlicerDoc* doc = m_site.ToolDocument();
    const int cell = doc->CellFromPoint(docPt);
    if (cell < 0)
        return;
    doc->ToggleRolloverTarget(cell);
    m_site.InvalidateWholeView();
    IDocHost& host = qlm::DocHost();
    host.UpdateRolloverBar(1, 9);
    host.UpdatePropertyBar();
}

// Prepares a move of the whole line or, with part set, of the stretch around the press. A part
// move falls back to the whole line when the stretch already spans the image or its crossing lines
// cannot be found. FALSE leaves m_kind untouched, so no drag starts.
BOOL CSliceTool::StartLineMove(POINT docPt, CSLineSeg* seg, BOOL vertical, bool part) {
    CSLineMgr* lines = Lines();
    const int along = vertical ? lines->GetHeight() : lines->GetWidth();
    int prev = -1;
    int next = -1;
    int from = 0;
    int to = along;
    bool whole = true;
    if (part) {
        // Both ends start at the pressed point; GetSegmentSpan takes that as its input and returns
        // the stretch in the same two variables.
        from = to = vertical ? docPt.y : docPt.x;
        lines->GetSegmentSpan(seg, vertical, &from, &to);
        if ((from > 0 || to < along) && lines->GetCrossingLines(seg, from, to, &prev, &next))
            whole = false;
    }
    if (whole) {
        // The attempt at a part may have changed both ends, so they are set back to the full
        // length.
        from = 0;
        to = along;
        if (!lines->GetNeighbourLines(seg, &prev, &next))
            return FALSE;
    }
    if (vertical) {
        m_kind = whole ? kDragMoveVertical : kDragMovePartVertical;
        // The neighbouring lines bound the move and are included in the range. For a line at 100
        // between lines at 40 and 180, a mouse at 250 gives 180, which puts it on its neighbour;
        // FinishLineMove handles such a merge.
        m_limits = RECT{prev, 0, next, lines->GetHeight()};
        // The anchor takes the line's own position, not the mouse's: the finishing methods read it
        // as the old position, and FinishPartMove hit-tests there to find the segment again.
        m_anchor = POINT{seg->m_position, docPt.y};
    } else {
        m_kind = whole ? kDragMoveHorizontal : kDragMovePartHorizontal;
        m_limits = RECT{0, prev, lines->GetWidth(), next};
        m_anchor = POINT{docPt.x, seg->m_position};
    }
    m_partFrom = from;
    m_partTo = to;

    CQSlicerDoc* doc = m_site.ToolDocument();
    if (const CCell* cell = doc->GetCell(doc->GetCurrentCell())) {
        const RECT& r = cell->GetRect();
        const int pos = seg->m_position;
        const int cellFrom = vertical ? r.top : r.left;
        const int cellTo = vertical ? r.bottom : r.right;
        // Only an edge that lies on the part being moved moves with it.
        if (cellFrom >= from && cellTo <= to) {
            // Edges are numbered 0 top, 1 bottom, 2 left and 3 right, with -1 for none. If a
            // vertical line at 100 moves and the current cell starts at x 100, the edge is 2, and
            // ShowMovingCellRect shifts the left side.
            if (vertical)
                m_movingEdge = r.left == pos ? 2 : r.right == pos ? 3 : -1;
            else
                m_movingEdge = r.top == pos ? 0 : r.bottom == pos ? 1 : -1;
        }
    }
    m_site.SetCellFrameShown(false);
    // MoveLineFeedback changes only the position, so the direction and both ends must be in m_line
    // from the start.
    SetFeedback(Feedback{true, vertical, seg->m_position, from, to});
    return TRUE;
}

// Calls the site only when the mouse crosses the limits. m_outsideKnown is false at the start of a
// drag, which lets the first move through whatever m_outside holds.
void CSliceTool::UpdateCursor(bool outside) {
    if (m_outsideKnown && outside == m_outside)
        return;
    m_outsideKnown = true;
    m_outside = outside;
    int cursor = kToolCursorArrow;
    if (outside)
        cursor = kToolCursorNo;
    else if (m_kind == kDragMoveVertical || m_kind == kDragMovePartVertical)
        cursor = kToolCursorSizeWE;
    else if (m_kind == kDragMoveHorizontal || m_kind == kDragMovePartHorizontal)
        cursor = kToolCursorSizeNS;
    else if (m_kind == kDragEraseVertical || m_kind == kDragEraseHorizontal)
        cursor = kToolCursorEraseLine;
    else if (m_kind == kDragNewLine || m_kind == kDragNewVertical || m_kind == kDragNewHorizontal)
        cursor = kToolCursorAddLine;
    else if (m_kind == kDragHand)
        cursor = kToolCursorHand;
    m_site.SetToolCursor(cursor);
}

void CSliceTool::MouseMove(POINT docPt) {
    if (m_kind == kDragNone || !Lines())
        return;
    const POINT pt = Clamp(docPt);
    // The mouse is outside exactly when clamping changed the point: with a right limit of 180, x
    // 250 becomes 180 and the forbidden cursor appears.
    UpdateCursor(pt.x != docPt.x || pt.y != docPt.y);
    switch (m_kind) {
    case kDragMoveVertical:
    case kDragMoveHorizontal:
    case kDragMovePartVertical:
    case kDragMovePartHorizontal:
        MoveLineFeedback(pt);
        break;
    case kDragNewLine:
    case kDragNewVertical:
    case kDragNewHorizontal:
        MoveNewLineFeedback(pt);
        break;
    case kDragEraseVertical:
    case kDragEraseHorizontal:
        MoveEraseFeedback(pt);
        break;
    case kDragHand:
        // Scrolling takes the raw point, as it depends on the distance the mouse really moved.
        Scroll(docPt);
        break;
    default:
        break;
    }
}

void CSliceTool::MoveLineFeedback(POINT pt) {
    const int pos = m_line.vertical ? pt.x : pt.y;
    if (pos == m_line.position)
        return;
    Feedback line = m_line;
    line.position = pos;
    SetFeedback(line);
    if (m_movingEdge >= 0)
        ShowMovingCellRect(pos);
}

void CSliceTool::ShowMovingCellRect(int position) {
    CQSlicerDoc* doc = m_site.ToolDocument();
    const CCell* cell = doc->GetCell(doc->GetCurrentCell());
    if (!cell)
        return;
    // Works on a copy, so the document's cell keeps its rectangle until the release. With left 10
    // and right 100, moving the right edge to 130 shows a width of 120.
    RECT r = cell->GetRect();
    switch (m_movingEdge) {
    case 0: r.top = position; break;
    case 1: r.bottom = position; break;
    case 2: r.left = position; break;
    case 3: r.right = position; break;
    default: return;
    }
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    m_site.ShowCellPaneText(qlm::FormatTemplate(
        "%s: (%d,%d) - (%dx%d)",
        qlm::MakeFmtArgs(LoadText(kStrCell), r.left, r.top, width, height)));
    qlm::DocHost().NavigatorShowCellRect(r.left, r.top, width, height);
}

void CSliceTool::MoveNewLineFeedback(POINT pt) {
    CSLineMgr* lines = Lines();
    BOOL vertical = FALSE;
    Feedback line;
    // The line manager derives direction, position and extent from the anchor and the current
    // point on every move, so the line can change direction before the release.
    line.shown = lines->AddLineByDrag(&m_anchor, &pt, &vertical, &line.position, &line.start,
                                      &line.end) != FALSE;
    line.vertical = vertical;
    if (!line.shown) {
        // Back to the undecided kind: a release now adds no line, even if an earlier point of the
        // drag offered one.
        m_kind = kDragNewLine;
        SetFeedback(Feedback{});
        return;
    }
    m_kind = vertical ? kDragNewVertical : kDragNewHorizontal;
    SetFeedback(line);
}

// Finds the segment again from its stored values, so no pointer has to survive the drag. Both ends
// must match exactly; a longer segment covering the same stretch gives null.
CSLineSeg* CSliceTool::EraseSegment() const {
    CSLineMgr* lines = Lines();
    if (!lines)
        return nullptr;
    const CSLineSeg& s = m_erase.segment;
    CSLineSeg* seg = lines->FindSegmentCovering(s.m_position, m_erase.vertical, s.m_start, s.m_end);
    return seg && seg->m_start == s.m_start && seg->m_end == s.m_end ? seg : nullptr;
}

// Puts the range between the press and the current coordinate in order, holds it to the segment,
// and lets GetSegmentSpan adjust it. For a segment from 0 to 300, a press at 200 and a mouse at
// 120, GetSegmentSpan receives 120 and 200. A nonzero answer from it means refusal, hence the
// negation. Without a segment the outputs stay as they were.
BOOL CSliceTool::ErasePart(int current, int* from, int* to) const {
    CSLineSeg* seg = EraseSegment();
    if (!seg)
        return FALSE;
    *from = std::clamp(std::min(m_eraseStart, current), seg->m_start, seg->m_end);
    *to = std::clamp(std::max(m_eraseStart, current), seg->m_start, seg->m_end);
    return !Lines()->GetSegmentSpan(seg, m_erase.vertical, from, to);
}

void CSliceTool::MoveEraseFeedback(POINT pt) {
    EraseFeedback erase = m_erase;
    erase.shown = true;
    erase.dotted = !ErasePart(m_erase.vertical ? pt.y : pt.x, &erase.from, &erase.to);
    SetErase(erase);
}

void CSliceTool::Scroll(POINT pt) { HandScroll(m_site, pt, &m_anchor); }

// Scrolls so that the document point gripped at the press stays under the mouse. After a full
// scroll the anchor is left alone, because the same document point is then under the mouse again.
void HandScroll(ISliceToolSite& site, POINT pt, POINT* anchor) {
    const int offsetX = anchor->x - pt.x;
    const int offsetY = anchor->y - pt.y;
    const int dx = site.DocToViewLength(offsetX);
    const int dy = site.DocToViewLength(offsetY);
    // Movement too small for one view pixel leaves the anchor in place, so it adds up over later
    // calls.
    if (!dx && !dy) return;
    // The site returns the distance it managed. With an offset of 30, a dx of 60 and only 20
    // scrolled, the anchor becomes pt.x + 10, the share that was really covered. The test for a
    // zero dx or dy below avoids a division by zero.
    const POINT done = site.ScrollViewBy(dx, dy);
    // What could not be scrolled moves the grip point with the mouse.
    if (done.x != dx) anchor->x = pt.x + (dx ? int(double(offsetX) * done.x / dx) : 0);
    if (done.y != dy) anchor->y = pt.y + (dy ? int(double(offsetY) * done.y / dy) : 0);
}

void CSliceTool::ButtonUp(POINT docPt) {
    if (m_kind == kDragNone)
        return;
    // If the lines have gone since the press, there is nothing to commit and only the drag state
    // is reset.
    if (!Lines()) {
        EndDrag();
        return;
    }
    const POINT pt = Clamp(docPt);
    switch (m_kind) {
    case kDragMoveVertical:
    case kDragMoveHorizontal:
        FinishLineMove(pt);
        break;
    case kDragMovePartVertical:
    case kDragMovePartHorizontal:
        FinishPartMove(pt);
        break;
    case kDragNewLine:
        // No line had taken shape, so the only thing to undo is the hiding of the cell frame at
        // the press.
        m_site.SetCellFrameShown(true);
        break;
    case kDragNewVertical:
    case kDragNewHorizontal:
        FinishNewLine();
        break;
    case kDragEraseVertical:
    case kDragEraseHorizontal:
        // Erasing needs the raw point: a release outside the limits cancels it, and clamping would
        // hide that.
        FinishErase(docPt);
        break;
    case kDragHand:
        Scroll(docPt);
        break;
    default:
        break;
    }
    EndDrag();
}

// Runs one edit as one undo step. The edit receives the lines and the proposed cell mode and
// returns the mode to use, or a negative value to give up. Both outcomes show the cell frame
// again, so callers restore it themselves only when they return before reaching this.
template <typename Edit> void CSliceTool::EditLines(int undoCode, int cellMode, Edit edit) {
    CQSlicerDoc* doc = m_site.ToolDocument();
    CUndoManager& undo = doc->UndoManager();
    const LineSnapshot before = Snapshot(*doc->GetLines());
    const int countBefore = undo.GetUndoCount();
    doc->RecordUndo(undoCode);
    // The count normally grows by one. At the limit it cannot, so a full list also counts as
    // recorded: with a limit of 10, going from 10 to 10 still leaves a step to discard.
    const bool recorded = undo.GetUndoCount() > countBefore ||
                          (countBefore > 0 && undo.GetUndoCount() == undo.GetLimit());
    cellMode = edit(*doc->GetLines(), cellMode);
    // Comparing the lines also catches an edit that ran without effect, whatever mode it returned.
    if (cellMode < 0 || Snapshot(*doc->GetLines()) == before) {
        // Nothing changed: no undo step for it.
        if (recorded)
            undo.DiscardLast();
        m_site.SetCellFrameShown(true);
        m_site.InvalidateWholeView();
        return;
    }
    AfterLinesChanged(cellMode);
}

// Brings the cells, images and bars in line with the edited lines. The display is refreshed even
// after a failed update, because the lines themselves have already changed.
void CSliceTool::AfterLinesChanged(int cellMode) {
    CQSlicerDoc* doc = m_site.ToolDocument();
    BOOL ok = doc->UpdateCellsFromLines(cellMode);
    // Rectangles only need the cells to line up one to one; otherwise derive them anew.
    if (!ok && cellMode == kCellsRectsOnly) {
        // The variable itself is changed, so the test further down sees that the cells were
        // derived anew and refreshes the navigator too.
        cellMode = kCellsFromLinesToo;
        ok = doc->UpdateCellsFromLines(cellMode);
    }
    if (!ok)
        ShowMessageBox(nullptr, kMsgNoMemory, 0, MB_OK, 0, 0, 0, FALSE);
    doc->RefreshRolloverImages();
    IDocHost& host = qlm::DocHost();
    if (cellMode != kCellsRectsOnly) {
        host.UpdateCellNavigator(0, 2);
        host.UpdateRolloverBar(2, 1);
    }
    host.UpdatePropertyBar();
    m_site.SetCellFrameShown(true);
    m_site.InvalidateWholeView();
}

void CSliceTool::FinishLineMove(POINT pt) {
    // The copy is taken first, because clearing the feedback on the next line resets the direction
    // read below.
    const Feedback line = m_line;
    SetFeedback(Feedback{});
    const int oldPos = line.vertical ? m_anchor.x : m_anchor.y;
    const int newPos = line.vertical ? pt.x : pt.y;
    if (newPos == oldPos) {
        m_site.SetCellFrameShown(true);
        return;
    }
    // Moving a whole line normally keeps the cells one to one, so new rectangles are enough. If it
    // lands on its neighbour the two merge, and the cells must be derived from the lines again.
    EditLines(kUndoMoveSliceLine, kCellsRectsOnly, [&](CSLineMgr& lines, int) {
        BOOL merged = FALSE;
        lines.MoveLine(oldPos, newPos, line.vertical, &merged);
        return merged ? kCellsFromLinesToo : kCellsRectsOnly;
    });
}

void CSliceTool::FinishPartMove(POINT pt) {
    const Feedback line = m_line;
    SetFeedback(Feedback{});
    const int oldPos = line.vertical ? m_anchor.x : m_anchor.y;
    const int newPos = line.vertical ? pt.x : pt.y;
    if (newPos == oldPos) {
        m_site.SetCellFrameShown(true);
        return;
    }
    CSLineSeg* seg = nullptr;
    POINT press = m_anchor;
    // The anchor lies on the line's old position, so the test should meet the same line; the hit
    // code must also agree with the direction of the drag.
    const int hit = Lines()->HitTest(&press, &seg);
    if (!seg || hit != (line.vertical ? 3 : 2)) {
        // The part is gone: nothing to move, nothing to derive.
        m_site.SetCellFrameShown(true);
        m_site.InvalidateWholeView();
        return;
    }
    const int from = m_partFrom;
    const int to = m_partTo;
    EditLines(kUndoMoveSliceLine, kCellsFromLinesToo, [&](CSLineMgr& lines, int mode) {
        BOOL done = FALSE;
        lines.MoveSegment(seg, newPos, line.vertical, &done, from, to);
        return mode;
    });
}

void CSliceTool::FinishNewLine() {
    const Feedback line = m_line;
    SetFeedback(Feedback{});
    EditLines(kUndoAddSliceLine, kCellsFromLines, [&](CSLineMgr& lines, int mode) {
        // After a failed add the edit still returns normally; if the lines are unchanged,
        // EditLines then discards the undo step.
        if (!lines.AddSegment(line.position, line.start, line.end, line.vertical))
            ShowMessageBox(nullptr, kMsgNoMemory, 0, MB_OK, 0, 0, 0, FALSE);
        return mode;
    });
}

void CSliceTool::FinishErase(POINT docPt) {
    // The far limits count as inside, in agreement with Clamp, so a release exactly on the image's
    // edge still erases.
    const bool inside = docPt.x >= m_limits.left && docPt.x <= m_limits.right &&
                        docPt.y >= m_limits.top && docPt.y <= m_limits.bottom;
    // Read before the feedback is hidden below, which clears the shown flag in m_erase.
    const bool solid = m_erase.shown && !m_erase.dotted;
    const BOOL vertical = m_erase.vertical;
    const int current = vertical ? docPt.y : docPt.x;
    EraseFeedback hidden = m_erase; // the segment stays known for the edit
    hidden.shown = false;
    SetErase(hidden);
    if (!inside || !solid) {
        m_site.SetCellFrameShown(true);
        return;
    }
    EditLines(kUndoDeleteSliceLine, kCellsFromLinesToo, [&](CSLineMgr& lines, int mode) {
        int from = 0;
        int to = 0;
        // The range is worked out again from the release point, since the last mouse move may have
        // been elsewhere. Returning -1 makes EditLines drop the undo step.
        if (!ErasePart(current, &from, &to))
            return -1;
        // ErasePart returns TRUE only after finding this segment, so the lookup is not checked for
        // null again.
        CSLineSeg* seg = EraseSegment();
        // A range reaching both ends removes the segment. Otherwise ResizeSegment receives the
        // range to erase, not the part that stays: 120 and 200 from a segment running from 0 to
        // 300, for instance.
        if (from <= seg->m_start && to >= seg->m_end)
            lines.DeleteSegment(seg, vertical);
        else
            lines.ResizeSegment(seg, vertical, from, to);
        return mode;
    });
}

void CSliceTool::RightButtonDown(POINT docPt) {
    CQSlicerDoc* doc = m_site.ToolDocument();
    if (m_kind != kDragNone || !doc || !Lines())
        return;
    const int mode = doc->GetWorkMode();
    if (mode != kWorkModeSlicer && mode != kWorkModeJavaScript)
        return;
    // Passing false here, even in the JavaScript mode, refreshes the navigator instead of
    // repainting the whole view.
    SelectCell(docPt, false);
}

void CSliceTool::CancelDrag() {
    if (m_kind == kDragNone)
        return;
    // Both feedbacks are cleared directly, without the setters' partial repaints, as the whole
    // view is invalidated below.
    m_line = Feedback{};
    m_erase = EraseFeedback{};
    m_site.SetCellFrameShown(true);
    EndDrag();
    m_site.InvalidateWholeView();
}

void CSliceTool::EndDrag() {
    m_kind = kDragNone;
    m_outsideKnown = false;
}

// Takes the image out of the current cell in up to two steps. A cell showing the document's image
// becomes empty at once; one with another kind of image first returns to the document's image, and
// a second call empties it. In a blank table there is no such step back, so the cell becomes empty
// directly.
void CSliceTool::DeleteCellImage() {
    CQSlicerDoc* doc = m_site.ToolDocument();
    if (m_kind != kDragNone || !doc || doc->GetWorkMode() != kWorkModeSlicer)
        return;
    IDocHost& host = qlm::DocHost();
    const int index = doc->GetCurrentCell();
    CCell* cell = doc->GetCell(index);
    // A cell that is already empty gets no undo step and does not mark the document as modified.
    if (cell && cell->GetKind() != kCellNoImage) {
        doc->RecordUndo(kUndoMoveSliceLine);
        if (cell->GetKind() == kCellDocumentImage) {
            cell->SetKind(kCellNoImage);
        } else {
            cell->SetKind(doc->IsBlankTable() ? kCellNoImage : kCellDocumentImage);
            doc->MakeFrameImage();
            doc->WorkImage().Clear();
            doc->BuildWorkImage();
            host.UpdateCellNavigator(0, 1);
        }
        doc->SetModifiedFlag(TRUE);
        m_site.InvalidateDocRect(cell->GetRect());
        host.NavigatorSelectCell(index);
    }
    host.UpdatePropertyBar();
}

// Feedback ----------------------------------------------------------------------

void CSliceTool::InvalidateFeedback(const Feedback& line) {
    if (!line.shown)
        return;
    // The label sits beside the line on either side; keep room for it.
    const int perHundred = std::max(1, m_site.DocToViewLength(100));
    // Converts the label room from view to document units, rounding up. If 100 units take 200
    // pixels, 6599 / 200 + 2 gives 34; at 50 pixels it is 130. The lower bound of 1 on the divisor
    // prevents a division by zero at tiny scales.
    const int room = (kLabelRoom * 100 + perHundred - 1) / perHundred + 2;
    if (line.vertical)
        m_site.InvalidateDocRect(
            RECT{line.position - room, line.start, line.position + room, line.end});
    else
        m_site.InvalidateDocRect(
            RECT{line.start, line.position - room, line.end, line.position + room});
}

void CSliceTool::InvalidateErase(const EraseFeedback& erase) {
    if (!erase.shown)
        return;
    const CSLineSeg& s = erase.segment;
    if (erase.vertical)
        m_site.InvalidateDocRect(RECT{s.m_position - 1, s.m_start, s.m_position + 2, s.m_end});
    else
        m_site.InvalidateDocRect(RECT{s.m_start, s.m_position - 1, s.m_end, s.m_position + 2});
}

// Repaints both the old and the new place, since the old line would otherwise remain on screen.
// Two hidden states count as equal whatever their other values, so nothing is repainted for them.
void CSliceTool::SetFeedback(const Feedback& line) {
    const Feedback& old = m_line;
    const bool same = old.vertical == line.vertical && old.position == line.position &&
                      old.start == line.start && old.end == line.end;
    if (old.shown == line.shown && (!line.shown || same))
        return;
    InvalidateFeedback(m_line);
    m_line = line;
    InvalidateFeedback(m_line);
}

// Repaints without comparing: the range or the dotted style can change while the segment stays the
// same.
void CSliceTool::SetErase(const EraseFeedback& erase) {
    InvalidateErase(m_erase);
    m_erase = erase;
    InvalidateErase(m_erase);
}

void CSliceTool::PaintOverlay(QPainter& painter,
                              const std::function<QPoint(POINT)>& docToView) const {
    if (!m_line.shown && !m_erase.shown)
        return;
    painter.save();
    if (m_erase.shown) {
        const CSLineSeg& s = m_erase.segment;
        auto at = [&](int along) {
            return docToView(m_erase.vertical ? POINT{s.m_position, along}
                                              : POINT{along, s.m_position});
        };
        // The whole segment is drawn first in the slice colour, so the range to erase, drawn
        // second, lies on top of it.
        painter.setPen(QPen(FromColorRef(PreferSettings.sliceLineColor), 1));
        painter.drawLine(at(s.m_start), at(s.m_end));
        painter.setPen(QPen(FromColorRef(PreferSettings.erasingLineColor), 1,
                            m_erase.dotted ? Qt::DotLine : Qt::SolidLine));
        painter.drawLine(at(m_erase.from), at(m_erase.to));
    }
    if (m_line.shown) {
        // Inverted halftone: the line stays visible on any picture.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        const QPoint a = docToView(m_line.vertical ? POINT{m_line.position, m_line.start}
                                                   : POINT{m_line.start, m_line.position});
        const QPoint b = docToView(m_line.vertical ? POINT{m_line.position, m_line.end}
                                                   : POINT{m_line.end, m_line.position});
        const QRect lineRect = m_line.vertical ? QRect(a.x(), a.y(), 1, b.y() - a.y())
                                               : QRect(a.x(), a.y(), b.x() - a.x(), 1);
        painter.fillRect(lineRect, QBrush(Qt::white, Qt::Dense4Pattern));

        const QString label = QString::fromStdString(SliceFeedbackLabel(m_line.position));
        const QFontMetrics metrics(painter.font());
        // The two extra pixels leave one on each side, because the text is centred in the box.
        QRect box(QPoint(0, 0), metrics.size(Qt::TextSingleLine, label) + QSize(2, 0));
        // The label keeps to the visible part of the image, wherever the paint starts.
        const RECT shown = m_site.VisibleDocRect();
        // QRect takes its bottom right corner as included, whereas the document rectangle's far
        // edges are not, hence the step back by one pixel.
        const QRect visible(docToView(POINT{shown.left, shown.top}),
                            docToView(POINT{shown.right, shown.bottom}) - QPoint(1, 1));
        if (m_line.vertical) {
            int x = a.x() + 1;
            // The label moves to the left when it would leave the view. With the line at 790, a
            // box 25 wide and a right edge of 799, 791 + 25 is too far, so x becomes 765.
            if (x + box.width() > visible.right())
                x = a.x() - box.width();
            // With the line's start scrolled out of view, the label stays at the top of the
            // visible part.
            box.moveTopLeft(QPoint(x, std::max(a.y(), visible.top())));
        } else {
            int y = a.y() + 1;
            if (y + box.height() > visible.bottom())
                y = a.y() - box.height();
            box.moveTopLeft(QPoint(std::max(a.x(), visible.left()), y));
        }
        // The XOR mode is still active: the white box inverts the picture, and the white text
        // inverts it back, so the digits show in the picture's own colours.
        painter.fillRect(box, Qt::white);
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, label);
    }
    painter.restore();
}
