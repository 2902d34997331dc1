// CMapTool: the mouse tools of the slicer view in the Image Map mode:
// selecting, moving and resizing hot areas, drawing rectangles, circles and
// polygons, the magic wand, hand scrolling, and the two commands that make
// areas from the image's transparency or from another image's mask.
//
// The view hands over points in view coordinates (the tool maps them to the
// document with the view's zoom mapper, so handles are hit in view pixels).
// The rubber bands and the polygon's rubber line are overlay state painted
// by PaintOverlay in the view's paint event; a cancelled gesture leaves the
// screen as it was. The tool owns only the shapes it makes; while the
// current area is moved or resized it tracks the image map's own shape.
#pragma once

#include "geometry.h"
#include "slice_tool.h"
#include "wintypes.h"

#include <functional>
#include <memory>
#include <string>

class CQShape;
class CQSlicerDoc;
class CZoomMapper;
class QPainter;
class QPoint;

// Drag kinds of the image-map tools (the hand shares kDragHand).
enum MapDragKind : int {
    kDragAreaMovePressed = 11,
    kDragAreaMoving = 12,
    kDragAreaResizePressed = 13,
    kDragAreaResizing = 14,
    kDragNewShapePressed = 15,
    kDragNewShapeDragging = 16,
    kDragPolygonWaiting = 17,
    kDragPolygonRubber = 18,
    kDragPolygonHeldFirst = 19,
    kDragPolygonHeld = 20,
};

inline constexpr int kToolRectangle = 32792;
inline constexpr int kToolCircle = 32793;
inline constexpr int kToolPolygon = 32794;
inline constexpr int kToolMagicWand = 32795;
// New rectangles and circles start this big and never get smaller.
inline constexpr int kNewShapeMinSize = 6;
// The wand's selection must be at least this wide and high.
inline constexpr int kWandMinSize = 6;

// "区域: (x,y) - (wxh)" for the area pane.
std::string AreaStatusText(const RECT& rect);

class CQPolygon;
// The dead zone of a new shape's drag: -5..5 counts as 0, beyond it 6 less.
LONG NewShapeDeadZone(LONG v);
// Inverted dots, visible on any picture: the polygon drawn so far (when
// given) and the feedback (when given), a rectangle or the line from its
// top-left to its bottom-right.
void PaintRubberBand(QPainter& painter, const CQPolygon* polygon, const RECT* feedback, bool line,
                     const std::function<QPoint(POINT)>& toView);

class CMapTool {
public:
    CMapTool(ISliceToolSite& site, const CZoomMapper& mapper);
    ~CMapTool();
    CMapTool(const CMapTool&) = delete;
    CMapTool& operator=(const CMapTool&) = delete;

    int GetDragKind() const { return m_kind; }
    bool IsDragging() const { return m_kind != kDragNone; }
    // The shape of the gesture (a new shape or the current area's), or null.
    const CQShape* TrackedShape() const { return m_tracked; }
    // The rubber band shown now (document coordinates, normalised); FALSE
    // when none is shown.
    BOOL GetFeedback(RECT* out) const;

    // Over the view's client area: sets the cursor and gives TRUE, or FALSE
    // when the default cursor applies.
    BOOL SetCursorAt(POINT viewPt);
    // Left button while the view does not hold the mouse; TRUE when a drag
    // began (the view captures the mouse).
    BOOL ButtonDown(POINT viewPt, bool ctrl);
    // Left button while the view holds the mouse: the polygon's next point.
    void ClickWhileCaptured(POINT viewPt);
    void MouseMove(POINT viewPt);
    // Captured button up; TRUE when the gesture is over (the view releases
    // the mouse), FALSE while a polygon goes on.
    BOOL ButtonUp(POINT viewPt);
    // Double click while the view holds the mouse: closes a polygon.
    void DoubleClick();
    // Esc or loss of the mouse: the gesture ends without a document change.
    void CancelDrag();

    // Commands 32900 and 32901.
    void AddAreasFromTransparency();
    void AddAreasFromMaskFile();

    void PaintOverlay(QPainter& painter, const std::function<QPoint(POINT)>& docToView) const;

private:
    POINT ToDocument(POINT viewPt) const;
    POINT Clamp(POINT pt) const;
    bool ImageSize(SIZE* size) const;
    void StartShape(POINT docPt);
    void StartPolygon(POINT docPt);
    void MagicWand(POINT docPt, bool ctrl);
    // Adds the point to the polygon; on failure the message and a cancel.
    bool AddPolygonPoint(POINT pt, int sub, int step);
    void SetFeedback(bool shown, const RECT& rect, bool line);
    void InvalidateFeedback();
    void InvalidateCurrentArea();
    void UpdateCursor(bool outside);
    void FinishMove(POINT pt);
    void FinishNewShape(POINT pt);
    void EndDrag();

    ISliceToolSite& m_site;
    const CZoomMapper& m_mapper;
    int m_kind = kDragNone;
    POINT m_anchor{};
    POINT m_current{};
    RECT m_limits{};
    int m_hover = -1;
    int m_handle = 0;
    bool m_outside = false;
    bool m_outsideKnown = false;
    // A shape the tool made (kinds 15 to 20); m_tracked points at it, or at
    // the current area's shape during a move or resize.
    std::unique_ptr<CQShape> m_newShape;
    CQShape* m_tracked = nullptr;
    // Feedback in document coordinates: a rectangle, or a line from its
    // top-left to its bottom-right.
    bool m_feedbackShown = false;
    bool m_feedbackLine = false;
    RECT m_feedback{};
};
