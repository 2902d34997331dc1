// CSliceTool: the mouse tools of the slicer view in the Slicer and JavaScript
// modes: choosing the current cell, drawing new slice lines, moving whole
// lines or the part of a line between its crossings, erasing parts of lines,
// marking rollover targets and scrolling with the hand.
//
// The view turns its mouse events into document points and hands them over;
// the tool keeps the drag state and the feedback to draw, and changes the
// document only when the button is released, recording the undo item first.
// Feedback is overlay state: the view paints it in its paint event
// (PaintOverlay) and every change of it repaints the rectangle it touches.
#pragma once

#include "geometry.h"
#include "slice_line_mgr.h"
#include "wintypes.h"

#include <functional>
#include <string>

class CQSlicerDoc;
class QPainter;
class QPoint;

// Cursors the tools ask for.
enum SliceToolCursor : int {
    kToolCursorArrow = 0,
    kToolCursorNo,
    kToolCursorSizeWE,
    kToolCursorSizeNS,
    kToolCursorAddLine,
    kToolCursorEraseLine,
    kToolCursorHand,
    kToolCursorCross,
    kToolCursorWand,
    kToolCursorSizeAll,
    kToolCursorSizeNWSE,
    kToolCursorSizeNESW,
};

// Drag kinds of the tools; 0 = none.
enum SliceDragKind : int {
    kDragNone = 0,
    kDragSelectCell = 1,
    kDragMoveVertical = 2,
    kDragMoveHorizontal = 3,
    kDragNewLine = 4,
    kDragNewVertical = 5,
    kDragNewHorizontal = 6,
    kDragEraseVertical = 7,
    kDragEraseHorizontal = 8,
    kDragToggleTarget = 9,
    kDragMovePartVertical = 21,
    kDragMovePartHorizontal = 22,
    kDragHand = 23,
};

// Tool ids kept by the document as its current tool.
inline constexpr int kToolEyedropper = 32789;
inline constexpr int kToolAddSliceLine = 32790;
inline constexpr int kToolEraseSliceLine = 32791;
inline constexpr int kToolHand = 32798;

// What the tools need of the view they work in.
class ISliceToolSite {
public:
    virtual ~ISliceToolSite() = default;

    virtual CQSlicerDoc* ToolDocument() = 0;
    // Repaints a document rectangle (the view maps it and grows it by the
    // width of what it draws around it) or the whole view, without erasing.
    virtual void InvalidateDocRect(const RECT& rect) = 0;
    virtual void InvalidateWholeView() = 0;
    virtual void SetToolCursor(int cursor) = 0;
    // The current cell's frame is hidden while a line is dragged.
    virtual void SetCellFrameShown(bool shown) = 0;
    // The frame's message line (a string id of the program) and the cell pane.
    virtual void ShowToolMessage(UINT stringId) = 0;
    virtual void ShowCellPaneText(const std::string& text) = 0;
    // Document pixels to view pixels (a length along either axis).
    virtual int DocToViewLength(int length) = 0;
    // Scrolls the view by dx, dy view pixels as far as it can; gives back
    // what it scrolled.
    virtual POINT ScrollViewBy(int dx, int dy) = 0;
    // The part of the image the view shows, in document coordinates.
    virtual RECT VisibleDocRect() = 0;
};

class CSliceTool {
public:
    explicit CSliceTool(ISliceToolSite& site) : m_site(site) {}
    CSliceTool(const CSliceTool&) = delete;
    CSliceTool& operator=(const CSliceTool&) = delete;

    int GetDragKind() const { return m_kind; }
    // True while a drag holds the mouse (every kind but 1 and 9).
    bool IsDragging() const { return m_kind != kDragNone; }

    // Over the image in modes 0 and 1: sets a cursor and gives TRUE, or FALSE
    // when the default cursor applies.
    BOOL SetCursorAt(POINT docPt);
    // Left button. Gives TRUE when a drag began (the view holds the mouse).
    BOOL ButtonDown(POINT docPt, bool shift, bool ctrl);
    void MouseMove(POINT docPt);
    // Ends the drag (document changed as the kind says).
    void ButtonUp(POINT docPt);
    // Right button: selects the cell under the point.
    void RightButtonDown(POINT docPt);
    // Esc or loss of the mouse: forgets the drag without a document change.
    void CancelDrag();
    // Delete in the Slicer mode without a drag: the current cell loses its image.
    void DeleteCellImage();

    // Draws the feedback; docToView maps a document point to painter
    // coordinates. Drawn only from the view's paint event.
    void PaintOverlay(QPainter& painter, const std::function<QPoint(POINT)>& docToView) const;

private:
    struct Feedback {
        bool shown = false;
        BOOL vertical = FALSE;
        int position = 0;
        int start = 0;
        int end = 0;
    };
    struct EraseFeedback {
        bool shown = false;
        BOOL vertical = FALSE;
        CSLineSeg segment;
        int from = 0;
        int to = 0;
        bool dotted = false;
    };

    CSLineMgr* Lines() const;
    POINT Clamp(POINT pt) const;
    void SelectCell(POINT docPt, bool javaScript);
    void ToggleTarget(POINT docPt);
    BOOL StartLineMove(POINT docPt, CSLineSeg* seg, BOOL vertical, bool part);
    void MoveLineFeedback(POINT pt);
    void MoveEraseFeedback(POINT pt);
    void MoveNewLineFeedback(POINT pt);
    void Scroll(POINT pt);
    void FinishLineMove(POINT pt);
    void FinishPartMove(POINT pt);
    void FinishNewLine();
    void FinishErase(POINT pt);
    // The segment being erased as the manager holds it now, or null.
    CSLineSeg* EraseSegment() const;
    // The part from..to the erase would remove; TRUE when it can be removed.
    BOOL ErasePart(int current, int* from, int* to) const;
    // Records the undo item, runs the edit and keeps the item only when the
    // lines changed; then the cells are derived again with cellMode.
    template <typename Edit> void EditLines(int undoCode, int cellMode, Edit edit);
    void AfterLinesChanged(int cellMode);
    void SetFeedback(const Feedback& line);
    void SetErase(const EraseFeedback& erase);
    void InvalidateFeedback(const Feedback& line);
    void InvalidateErase(const EraseFeedback& erase);
    void UpdateCursor(bool outside);
    void ShowMovingCellRect(int position);
    void EndDrag();

    ISliceToolSite& m_site;
    int m_kind = kDragNone;
    POINT m_anchor{};
    RECT m_limits{};
    int m_movingEdge = -1;
    bool m_outside = false;
    bool m_outsideKnown = false;
    int m_partFrom = 0;
    int m_partTo = 0;
    int m_eraseStart = 0;
    Feedback m_line;
    EraseFeedback m_erase;
};

// Scrolls the site's view by the document distance from pt to *anchor; what
// could not be scrolled moves the anchor with the mouse (the hand tools).
void HandScroll(ISliceToolSite& site, POINT pt, POINT* anchor);

// The label beside a feedback line (its position in document pixels).
std::string SliceFeedbackLabel(int position);
