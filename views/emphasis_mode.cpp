/*
 * Edits the emphasis area of the optimiser's source image and has the items optimised again after
 * a change. The mode loads one frame with its mask and a blended copy of its pixels, and gives out
 * the area once Enter has succeeded. The tool is a state machine: a press picks the state and
 * captures the mouse, moves change the feedback or add polygon points, and a release, double click
 * or Escape ends the drag. Shapes are in source coordinates, pixels in frame coordinates, with the
 * frame's origin between them. Edits record undo first, then change the area.
 */
#include "emphasis_mode.h"

#include "aik_image.h"
#include "base_image.h"
#include "command_ids.h"
#include "dlg_optimizer.h"
#include "doc_host.h"
#include "emphasis_area.h"
#include "image_pane.h"
#include "map_tool.h"
#include "mask_outline.h"
#include "message.h"
#include "prefer_settings.h"
#include "q32sel.h"
#include "region.h"
#include "shape_circle.h"
#include "shape_oval.h"
#include "shape_polygon.h"
#include "shape_rect.h"
#include "slicer_doc.h"
#include "tool_cursors.h"
#include "ui_settings.h"
#include "undo_manager.h"
#include "wait_cursor.h"
#include "zoom_mapper.h"

#include <QPainter>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Not owned: the constructor sets it and the destructor clears it.
CEmphasisAreaMode* s_emphasisMode = nullptr;

constexpr int kModule = 40026;
constexpr int kSubImport = 200;
constexpr int kSubTool = 300;
constexpr UINT kNoMemory = 1001;
constexpr UINT kNoShapes = 20047;
constexpr UINT kWandNoMemory = 20013;
constexpr UINT kWandTooSmall = 20097;
constexpr int kCursorWand = 189;
constexpr UINT kKeyEscape = 27;
constexpr UINT kKeyDelete = 46;
constexpr COLORREF kWhite = RGB(255, 255, 255);
const SIZE kMinSize{kNewShapeMinSize, kNewShapeMinSize};
// For a polygon still being drawn, which starts as a single point; ClosePolygon applies kMinSize
// once the corners are there.
const SIZE kNoMinSize{0, 0};

bool IsAreaTool(int id) {
    // The ids from rectangle to wand must stay one run: an id put between them would count as an
    // area tool, one moved outside would fall back to the base tool.
    return id == int(kCmdToolSelect) || (id >= int(kCmdToolRectangle) && id <= int(kCmdToolWand));
}

// A traced outline as a shape of the area: kind 1 a rectangle, 2 a polygon.
std::unique_ptr<CQShape> ShapeFromOutline(const MaskOutline& outline) {
    // Null stands for an unknown kind, an empty polygon, a refused point list and a failed
    // allocation alike; both callers report it as out of memory.
    try {
        if (outline.kind == kOutlineRectangle)
            return std::make_unique<CQRect>(&outline.rect, 1, &kMinSize, 0, 1, kPenInsideFrame,
                                            FALSE, kWhite, kHatchSolid);
        if (outline.kind == kOutlinePolygon && !outline.points.empty()) {
            auto polygon = std::make_unique<CQPolygon>(1, &kMinSize, 0, 1, kPenInsideFrame, FALSE,
                                                       kWhite, kHatchSolid, qlm::kFillWinding);
            if (!polygon->SetPoints(outline.points.data(), int(outline.points.size())))
                return nullptr;
            return polygon;
        }
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

void Message(UINT id, UINT detail, int sub, int step) {
    ShowMessageBox(qlm::DocHost().MainWindow(), id, detail, 0, kModule, sub, step, FALSE);
}

} // namespace

// CEmphasisAreaMode -------------------------------------------------------------------

CEmphasisAreaMode::CEmphasisAreaMode(CDlgOptimizer* pane) : CSourceOptMode(pane) {
    s_emphasisMode = this;
}

CEmphasisAreaMode::~CEmphasisAreaMode() {
    // With two modes alive the later one holds the pointer, so the earlier one must leave it alone
    // when it goes.
    if (s_emphasisMode == this)
        s_emphasisMode = nullptr;
}

CEmphasisAreaMode* CEmphasisAreaMode::GetInstance() { return s_emphasisMode; }

void CEmphasisAreaMode::Release() {
    ReleaseSource();
    m_area = nullptr;
    m_mask.clear();
    // clear alone keeps the capacity; this asks for the frame-sized buffer to be given back while
    // the mode is not in use.
    m_mask.shrink_to_fit();
    m_blended.clear();
    m_blended.shrink_to_fit();
}

BOOL CEmphasisAreaMode::Enter() {
    // The old state goes first and m_area is stored last, so a failed Enter leaves it null and
    // SetLevels, ClearAreas and ImportAreaFromFile then do nothing.
    Release();
    CLMEArea* area = nullptr;
    if (!LoadSource(kModule, true, &area))
        return FALSE;
    WaitCursor wait;
    const std::size_t pixels = std::size_t(m_width) * std::size_t(m_height);
    try {
        if (const BYTE* mask = m_source->GetMaskBytes(m_frame))
            CropPart(mask, 1, &m_mask);
        // Three bytes a pixel with no padding between rows, the layout the wand is told to read: a
        // 200 x 100 frame takes 60000 bytes, a row 600.
        m_blended.assign(pixels * 3, 0);
    } catch (const std::bad_alloc&) {
        ReportError(kNoMemory, kModule, 100, 6);
        Release();
        return FALSE;
    }
    BlendOverColor(m_blended.data(), m_pixels.data(), GetMaskCopy(), m_backdrop.data(), 0,
                   m_width, m_height, TRUE);
    m_area = area;
    return TRUE;
}

BOOL CEmphasisAreaMode::Leave() {
    Release();
    return TRUE;
}

BOOL CEmphasisAreaMode::IsToolAllowed(int tool) const {
    if (COptMode::IsToolAllowed(tool))
        return TRUE;
    return IsReady() && IsAreaTool(tool);
}

void CEmphasisAreaMode::SetLevels(int quality, int reserve) {
    if (!m_area)
        return;
    RecordUndo(kUndoEmphasisArea);
    m_area->SetLevels(quality, reserve);
    // The levels work through the shapes, so an area without shapes needs no new optimisation; the
    // document still counts as modified.
    if (m_area->GetShapeCount() > 0)
        MarkChanged();
    SetModified();
}

void CEmphasisAreaMode::ClearAreas() {
    if (!m_area)
        return;
    RecordUndo(kUndoEmphasisArea);
    m_area->RemoveAll();
    RepaintToolPanes();
    MarkChanged();
    SetModified();
}

void CEmphasisAreaMode::MarkChanged() {
    // The document is told before the items are optimised, so ReoptimizeAll runs when the change
    // is already known there.
    if (CQSlicerDoc* doc = Document())
        doc->OnImageChanged(m_source);
    if (m_pane)
        m_pane->ReoptimizeAll();
}

BOOL CEmphasisAreaMode::ImportAreaFromFile(const char* path) {
    if (!m_area || !IsReady())
        return FALSE;
    std::vector<BYTE> mask;
    int w = 0, h = 0;
    {
        WaitCursor wait;
        // Zero is success; another value is the step that failed, and step 4 is shown with the
        // out-of-memory detail.
        if (const int step = LoadFileMask(path, m_width, m_height, false, &mask, &w, &h)) {
            Message(kNoShapes, step == 4 ? kNoMemory : 0, kSubImport, step);
            return FALSE;
        }
    }
    // One undo step covers the whole import, however many shapes it adds.
    RecordUndo(kUndoEmphasisArea);
    MaskRegionTracer tracer(mask.data(), w, h, 0, FALSE);
    for (;;) {
        MaskOutline outline;
        bool failed = false;
        // Next returns false both at the end and on a failure; the flag tells them apart, and the
        // plain end goes on to the closing steps below the loop.
        if (!tracer.Next(&outline, 1.0, &failed)) {
            if (!failed)
                break;
            DiscardUndo();
            Message(kNoMemory, 0, kSubImport, 10);
            return FALSE;
        }
        std::unique_ptr<CQShape> shape = ShapeFromOutline(outline);
        // Outlines are traced relative to the loaded part, while the area is in source
        // coordinates. With the part at (40, 25), an outline starting at (3, 4) moves to (43, 29).
        const SIZE origin{m_part.left, m_part.top};
        if (shape && (origin.cx || origin.cy))
            shape->Offset(&origin, nullptr, FALSE);
        // An equal shape already there refuses the new one.
        if (!shape || m_area->AddShape(shape.get()) == 0) {
            // Reached for a missing shape or a result of 0, which means no memory. A negative
            // result, the equal shape, lets the import go on.
            DiscardUndo();
            Message(kNoMemory, 0, kSubImport, shape ? 20 : 10);
            RepaintToolPanes();
            return FALSE;
        }
    }
    RepaintToolPanes();
    MarkChanged();
    SetModified();
    return TRUE;
}

// CEmphasisAreaTool -------------------------------------------------------------------

CEmphasisAreaTool::CEmphasisAreaTool() = default;
CEmphasisAreaTool::~CEmphasisAreaTool() = default;

CEmphasisAreaMode* CEmphasisAreaTool::Mode() const {
    // The cast gives null for a mode of another type as well as for no mode.
    return dynamic_cast<CEmphasisAreaMode*>(m_mode);
}

CLMEArea* CEmphasisAreaTool::Area() const {
    // The gate for editing: once it returns an area, Mode() is known not to be null, which several
    // methods below rely on without testing.
    CEmphasisAreaMode* mode = Mode();
    return mode && mode->IsReady() ? mode->GetArea() : nullptr;
}

int CEmphasisAreaTool::ToolId() const {
    IPaneOwner* owner = m_pane ? m_pane->GetOwner() : nullptr;
    return GetCurrentToolId(owner ? owner->PaneDocument() : nullptr);
}

bool CEmphasisAreaTool::Handles() const { return IsAreaTool(ToolId()); }

POINT CEmphasisAreaTool::ToImage(const QPoint& point) const {
    // Goes from the client point to the frame's pixel, then by the origin to the source: pixel
    // (12, 8) with the origin at (40, 25) becomes (52, 33). Needs a pane and a mode.
    POINT p{point.x(), point.y()};
    m_pane->ClientPointToImage(&p);
    const POINT origin = Mode()->GetOrigin();
    return POINT{p.x + origin.x, p.y + origin.y};
}

COffsetZoomMapper CEmphasisAreaTool::Mapper() const {
    return COffsetZoomMapper(*m_pane->GetZoomMapper(), Mode()->GetOrigin());
}

POINT CEmphasisAreaTool::Limit(POINT p) const {
    // m_limits comes from StartCapture, so this is meant for a running capture. The inner max
    // keeps the upper bound from dropping under the lower one, which std::clamp does not allow.
    return POINT{std::clamp(p.x, m_limits.left, std::max(m_limits.left, m_limits.right)),
                 std::clamp(p.y, m_limits.top, std::max(m_limits.top, m_limits.bottom))};
}


void CEmphasisAreaTool::ShowPosition(const POINT& p) const {
    IPaneOwner* owner = m_pane->GetOwner();
    // An owner of another type gives null here, and the text is simply not shown.
    auto* pane = dynamic_cast<CDlgOptimizer*>(owner);
    if (IOptimizerFrame* frame = pane ? pane->GetFrame() : nullptr)
        frame->SetStatusText(2, qlm::FormatTemplate("x:%d, y:%d", qlm::MakeFmtArgs(int(p.x), int(p.y))));
}

void CEmphasisAreaTool::ShowShapeStatus(const RECT& rect) const {
    auto* pane = dynamic_cast<CDlgOptimizer*>(m_pane->GetOwner());
    if (IOptimizerFrame* frame = pane ? pane->GetFrame() : nullptr)
        frame->SetStatusText(1, AreaStatusText(rect));
}

void CEmphasisAreaTool::ShowMessage(UINT id, UINT detail, int step) const {
    Message(id, detail, kSubTool, step);
}

// The index is ignored because the mode holds a single frame.
void CEmphasisAreaTool::SetFrame(int) {
    CEmphasisAreaMode* mode = Mode();
    if (!m_pane || !mode)
        return;
    m_pane->SetImage(mode->GetWidth(), mode->GetHeight(), mode->GetPixels(), mode->GetBackdrop(),
                     mode->GetMaskCopy());
}

BOOL CEmphasisAreaTool::OnSetCursor(const QPoint& point) {
    if (!m_pane)
        return FALSE;
    if (!Handles())
        return CPaneTool::OnSetCursor(point);
    // OnLButtonDown acts on these two. A hit of -1 means nothing to act on; the drawing tools and
    // the wand set 1 just to say that the point is usable, and the select tool stores a shape
    // index.
    m_hit = -1;
    m_handle = 0;
    CEmphasisAreaMode* mode = Mode();
    CLMEArea* area = Area();
    if (!area || !InImageClientRect(*m_pane, point)) {
        ShowStatus(-1, POINT{});
        m_pane->SetPaneCursor(0);
        return FALSE;
    }
    const POINT p = ToImage(point);
    // The position shown is in the source, but the colour is read from the frame, so the origin
    // comes off again for the pixel.
    const POINT origin = mode->GetOrigin();
    ShowStatus(mode->GetPixelColour(POINT{p.x - origin.x, p.y - origin.y}), p);
    ShowPosition(p);
    const int tool = ToolId();
    if (tool == int(kCmdToolWand)) {
        m_pane->SetPaneCursor(kCursorWand);
        m_hit = 1;
        return TRUE;
    }
    if (tool != int(kCmdToolSelect)) {
        m_pane->SetPaneCursor(0);
        m_pane->setCursor(Qt::CrossCursor);
        m_hit = 1;
        return TRUE;
    }
    const CQShape* current = area->GetShape(area->GetCurrent());
    if (!current)
        return FALSE;
    POINT view{point.x(), point.y()};
    COffsetZoomMapper offset = Mapper();
    CZoomMapper* mapper = &offset;
    // Handles are tried before the bodies, so a handle of the current shape wins over another
    // shape lying under it.
    m_handle = current->HitTestHandles(&view, mapper, TRUE);
    if (m_handle != 0) {
        // Handle numbers start at 1, with 0 for none: handle 5 takes entry 4, the first diagonal
        // cursor. The order must follow the handle numbers, and there is room for eight.
        static constexpr Qt::CursorShape kHandleCursors[] = {
            Qt::SizeVerCursor,   Qt::SizeVerCursor,   Qt::SizeHorCursor,   Qt::SizeHorCursor,
            Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeBDiagCursor, Qt::SizeFDiagCursor};
        m_hit = area->GetCurrent();
        m_pane->setCursor(kHandleCursors[m_handle - 1]);
        return TRUE;
    }
    m_hit = area->HitTest(&view, mapper);
    if (m_hit < 0)
        return FALSE;
    m_pane->setCursor(Qt::SizeAllCursor);
    return TRUE;
}

void CEmphasisAreaTool::StartCapture() {
    const int w = Mode()->GetWidth(), h = Mode()->GetHeight();
    const POINT origin = Mode()->GetOrigin();
    // Both ends are allowed positions: a frame 100 wide at origin 40 gives 40 to 139.
    m_limits = RECT{origin.x, origin.y, origin.x + w - 1, origin.y + h - 1};
    m_pane->setFocus();
    m_pane->Capture(true);
    m_pane->grabMouse();
}

void CEmphasisAreaTool::OnLButtonDown(UINT flags, const QPoint& point) {
    if (!m_pane)
        return;
    if (!Handles()) {
        CPaneTool::OnLButtonDown(flags, point);
        return;
    }
    // A polygon keeps the capture between its clicks, so a press can arrive while the mouse is
    // held; it must not start a second shape.
    if (m_pane->HasCapture()) {
        ClickWhileCaptured(point);
        return;
    }
    // Hit and handle are taken at the press point itself, not left over from an earlier cursor
    // update.
    OnSetCursor(point);
    CLMEArea* area = Area();
    if (m_hit < 0 || !area)
        return;
    const POINT p = ToImage(point);
    m_from = m_last = p;
    m_inside = true;
    switch (ToolId()) {
    case int(kCmdToolSelect):
        if (m_handle != 0) {
            m_state = kAreaResizePressed;
        } else {
            m_state = kAreaMovePressed;
            if (m_hit != area->GetCurrent()) {
                area->SetCurrent(m_hit);
                Repaint();
            }
        }
        // Fetched after the selection has changed, so a press on another shape drags that one. The
        // area keeps ownership.
        m_shape = area->GetShape(area->GetCurrent());
        if (!m_shape) {
            m_state = kAreaIdle;
            return;
        }
        break;
    case int(kCmdToolRectangle):
    case int(kCmdToolCircle): {
        const RECT at{p.x, p.y, p.x, p.y};
        try {
            if (ToolId() == int(kCmdToolCircle))
                m_newShape = std::make_unique<CQOval>(&at, 1, &kMinSize, 0, 1, kPenInsideFrame,
                                                      FALSE, kWhite, kHatchSolid);
            else
                m_newShape = std::make_unique<CQRect>(&at, 1, &kMinSize, 0, 1, kPenInsideFrame,
                                                      FALSE, kWhite, kHatchSolid);
        } catch (const std::bad_alloc&) {
            ShowMessage(kNoMemory, 0, 10);
            return;
        }
        // The 6 x 6 box at the press point; its far corner is the anchor.
        m_newShape->ConstrainSize(&kMinSize, kHandleBottomRight);
        m_from = POINT{m_newShape->GetRect().right, m_newShape->GetRect().bottom};
        m_shape = m_newShape.get();
        m_state = kAreaNewPressed;
        break;
    }
    case int(kCmdToolPolygon):
        try {
            auto polygon = std::make_unique<CQPolygon>(1, &kNoMinSize, 0, 1, kPenInsideFrame, FALSE,
                                                       kWhite, kHatchSolid, qlm::kFillWinding);
            if (polygon->SetPoints(&p, 1))
                m_newShape = std::move(polygon);
        } catch (const std::bad_alloc&) {
        }
        // A refused point and a failed allocation both end here, before StartCapture, so no
        // capture is left behind.
        if (!m_newShape) {
            ShowMessage(kNoMemory, 0, 10);
            return;
        }
        m_shape = m_newShape.get();
        m_state = kAreaPolygonHeldFirst;
        break;
    case int(kCmdToolWand):
        // The wand is finished with the press, so it enters no drag state and takes no capture.
        Wand(p);
        return;
    default:
        return;
    }
    StartCapture();
}

std::unique_ptr<CQShape> CEmphasisAreaTool::MakeWandShape(POINT at) const {
    CEmphasisAreaMode* mode = Mode();
    const int w = mode->GetWidth(), h = mode->GetHeight();
    const POINT origin = mode->GetOrigin();
    // Back to frame coordinates, where the blended pixels lie. A point off the frame gives no
    // shape and no message.
    const POINT p{at.x - origin.x, at.y - origin.y};
    if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= h || !mode->GetBlended())
        return nullptr;
    Sel32Mask selection;
    const int tolerance = int(std::clamp<LONG>(UiSettings.emphasisTolerance, 0, 255));
    if (!sel32MagicWandMakeMask(mode->GetBlended(), w, h, LONG(w) * 3, p, tolerance, &selection)) {
        ShowMessage(kWandNoMemory, 0, 1);
        return nullptr;
    }
    // Right and bottom are exclusive: 10 to 16 is 6 wide. A region below kWandMinSize in either
    // direction is refused.
    const RECT& r = selection.rect;
    if (selection.bits.empty() || r.right - r.left < kWandMinSize ||
        r.bottom - r.top < kWandMinSize) {
        ShowMessage(kWandTooSmall, 0, 2);
        return nullptr;
    }
    MaskOutline outline;
    // Borrowed from the selection, which has to live until the trace is done.
    outline.mask = selection.bits.data();
    outline.width = r.right - r.left;
    outline.height = r.bottom - r.top;
    if (!TraceMaskOutline(&outline, 0, 1.0, FALSE)) {
        ShowMessage(kNoMemory, 0, 3);
        return nullptr;
    }
    std::unique_ptr<CQShape> shape = ShapeFromOutline(outline);
    if (!shape) {
        ShowMessage(kNoMemory, 0, 4);
        return nullptr;
    }
    // Traced in the selection's own coordinates.
    const SIZE offset{r.left + origin.x, r.top + origin.y};
    shape->Offset(&offset, nullptr, FALSE);
    return shape;
}

void CEmphasisAreaTool::Wand(POINT p) {
    std::unique_ptr<CQShape> shape = MakeWandShape(p);
    CEmphasisAreaMode* mode = Mode();
    CQSlicerDoc* doc = mode ? mode->Document() : nullptr;
    if (!shape || !doc)
        return;
    // Undo has to hold the area as it was before AddShape, so the step is recorded first and
    // thrown away when no shape went in.
    doc->RecordUndo(kUndoEmphasisArea, mode->GetSource());
    // Above 0 the shape went in, 0 is no memory, below 0 is an equal shape. The local pointer goes
    // on owning the shape it passed, whatever the result.
    const int added = mode->GetArea()->AddShape(shape.get());
    if (added <= 0) {
        // An equal shape is there already: nothing changes.
        doc->UndoManager().DiscardLast();
        if (added == 0)
            ShowMessage(kNoMemory, 0, 10);
        return;
    }
    Repaint();
    ShowShapeStatus(shape->GetRect());
    mode->MarkChanged();
    doc->SetModifiedFlag(TRUE);
}

bool CEmphasisAreaTool::AddPolygonPoint(POINT p, int step) {
    auto* polygon = dynamic_cast<CQPolygon*>(m_newShape.get());
    if (polygon && polygon->AddPoint(&p))
        return true;
    // CancelDrag drops the polygon and the capture, so a caller must return at once on false.
    ShowMessage(kNoMemory, 0, step);
    CancelDrag(FALSE);
    return false;
}

void CEmphasisAreaTool::ClickWhileCaptured(const QPoint& point) {
    // Relies on the four polygon states being numbered in a row, 17 to 20. A press in another
    // state cancels the drag.
    if (m_state < kAreaPolygonWaiting || m_state > kAreaPolygonHeld) {
        CancelDrag(FALSE);
        return;
    }
    const POINT p = Limit(ToImage(point));
    if (m_state == kAreaPolygonWaiting || m_state == kAreaPolygonRubber) {
        const bool rubber = m_state == kAreaPolygonRubber;
        // While waiting, m_last is the last vertex, so a click on it adds no second one. In the
        // rubber state m_last has followed the pointer: after a vertex at (10, 10) and a move to
        // (30, 20) it is (30, 20), and a click there must still add the point.
        if (!rubber && p.x == m_last.x && p.y == m_last.y) {
            m_state = kAreaPolygonHeldFirst;
            return;
        }
        SetFeedback(false, RECT{}, false);
        if (!AddPolygonPoint(p, rubber ? 10 : 20))
            return;
        Repaint();
    }
    m_from = m_last = p;
    m_state = kAreaPolygonHeldFirst;
}

void CEmphasisAreaTool::OnMouseMove(UINT flags, const QPoint& point) {
    if (!m_pane)
        return;
    if (!Handles()) {
        CPaneTool::OnMouseMove(flags, point);
        return;
    }
    if (!m_pane->HasCapture() || m_state == kAreaIdle)
        return;
    const POINT raw = ToImage(point);
    const POINT p = Limit(raw);
    // Limiting leaves a point within the frame as it is, so a difference means the pointer is
    // outside.
    const bool inside = p.x == raw.x && p.y == raw.y;
    if (inside != m_inside) {
        m_inside = inside;
        if (!inside)
            m_pane->setCursor(Qt::ForbiddenCursor);
        else
            OnSetCursor(point);
    }
    // Also keeps a press without movement in its pressed state, which OnLButtonUp then drops
    // without touching the area.
    if (p.x == m_last.x && p.y == m_last.y)
        return;
    // The whole distance from m_from, not the step since the last move: from (50, 50) by way of
    // (60, 50) to (70, 55) it ends as (20, 5). FinishMove works out the same distance for the
    // final change.
    SIZE offset{p.x - m_from.x, p.y - m_from.y};
    switch (m_state) {
    case kAreaMovePressed:
    case kAreaMoving:
        SetFeedback(true, m_shape->TrackMove(&offset, nullptr, FALSE), false);
        m_state = kAreaMoving;
        break;
    case kAreaResizePressed:
    case kAreaResizing:
        SetFeedback(true, m_shape->TrackResize(&offset, m_handle, nullptr, FALSE), false);
        m_state = kAreaResizing;
        break;
    case kAreaNewPressed:
    case kAreaNewDragging:
        // m_from is the far corner of the starting box here, not the press point, so the offset
        // tells how far that corner has been pulled.
        offset = SIZE{NewShapeDeadZone(offset.cx), NewShapeDeadZone(offset.cy)};
        SetFeedback(true, m_shape->TrackCreate(&offset, nullptr, FALSE), false);
        m_state = kAreaNewDragging;
        break;
    case kAreaPolygonWaiting:
    case kAreaPolygonRubber: {
        // The rubber line from the polygon's last point.
        const auto* polygon = dynamic_cast<const CQPolygon*>(m_newShape.get());
        const POINT from = polygon && polygon->GetPointCount() > 0 ? polygon->GetPoints().back()
                                                                   : m_last;
        // For a line the rectangle carries two end points, start and pointer, so left may be
        // greater than right.
        SetFeedback(true, RECT{from.x, from.y, p.x, p.y}, true);
        m_state = kAreaPolygonRubber;
        m_last = p;
        return;
    }
    case kAreaPolygonHeldFirst:
    case kAreaPolygonHeld:
        // Moving with the button held draws freehand: the new position becomes a vertex instead of
        // stretching a rubber line.
        if (!AddPolygonPoint(p, 10))
            return;
        Repaint();
        m_from = p;
        m_state = kAreaPolygonHeld;
        break;
    default:
        break;
    }
    m_last = p;
    RECT shown{};
    if (GetFeedback(&shown))
        ShowShapeStatus(shown);
}

void CEmphasisAreaTool::OnLButtonUp(UINT flags, const QPoint& point) {
    if (!m_pane)
        return;
    if (!Handles()) {
        CPaneTool::OnLButtonUp(flags, point);
        return;
    }
    if (!m_pane->HasCapture() || m_state == kAreaIdle)
        return;
    const POINT p = Limit(ToImage(point));
    switch (m_state) {
    case kAreaMoving:
    case kAreaResizing:
        FinishMove(p);
        break;
    case kAreaNewDragging:
        FinishNewShape(p);
        break;
    case kAreaPolygonHeldFirst:
    case kAreaPolygonHeld:
        // Returns without EndDrag, which would throw away the polygon and release the mouse
        // between two clicks.
        m_state = kAreaPolygonWaiting;
        return;
    case kAreaPolygonWaiting:
    case kAreaPolygonRubber:
        return;
    default: // a press without movement changes nothing; a new shape is dropped
        break;
    }
    // Comes after the Finish methods, since they need the shape in hand and FinishMove reads
    // m_state to tell a move from a resize.
    EndDrag();
}

void CEmphasisAreaTool::FinishMove(POINT p) {
    CEmphasisAreaMode* mode = Mode();
    CQSlicerDoc* doc = mode->Document();
    SetFeedback(false, RECT{}, false);
    if (!doc)
        return;
    const SIZE offset{p.x - m_from.x, p.y - m_from.y};
    doc->RecordUndo(kUndoEmphasisArea, mode->GetSource());
    if (m_state == kAreaMoving)
        m_shape->Offset(&offset, nullptr, FALSE);
    else
        m_shape->ResizeByHandle(&offset, m_handle, nullptr, FALSE);
    doc->SetModifiedFlag(TRUE);
    Repaint();
    ShowShapeStatus(m_shape->GetRect());
    mode->MarkChanged();
}

void CEmphasisAreaTool::FinishNewShape(POINT p) {
    CEmphasisAreaMode* mode = Mode();
    CQSlicerDoc* doc = mode->Document();
    SetFeedback(false, RECT{}, false);
    if (!doc)
        return;
    doc->RecordUndo(kUndoEmphasisArea, mode->GetSource());
    // The bottom-right corner goes to the release point, the minimum kept.
    const CRect& r = m_newShape->GetRect();
    // Measured from the box's present corner: with that at (16, 16) and the release at (50, 40)
    // the corner moves by (34, 24).
    const SIZE delta{p.x - r.right, p.y - r.bottom};
    m_newShape->ResizeByHandle(&delta, kHandleBottomRight, nullptr, FALSE);
    const int added = mode->GetArea()->AddShape(m_newShape.get());
    if (added <= 0) {
        // A shape that did not go in must leave no undo step. An equal shape gets no message, and
        // OnLButtonUp ends the drag.
        doc->UndoManager().DiscardLast();
        if (added == 0) {
            ShowMessage(kNoMemory, 0, 40);
            CancelDrag(FALSE);
        }
        return;
    }
    doc->SetModifiedFlag(TRUE);
    Repaint();
    ShowShapeStatus(m_newShape->GetRect());
    mode->MarkChanged();
}

void CEmphasisAreaTool::OnLButtonDblClk(UINT flags, const QPoint& point) {
    if (!m_pane)
        return;
    if (!Handles()) {
        CPaneTool::OnLButtonDblClk(flags, point);
        return;
    }
    // The double click adds no point of its own; it closes the polygon with the vertices it has. A
    // release after that finds the state idle and does nothing.
    if (m_pane->HasCapture() && m_state >= kAreaPolygonWaiting && m_state <= kAreaPolygonHeld)
        ClosePolygon();
}

void CEmphasisAreaTool::ClosePolygon() {
    CEmphasisAreaMode* mode = Mode();
    CQSlicerDoc* doc = mode ? mode->Document() : nullptr;
    auto* polygon = dynamic_cast<CQPolygon*>(m_newShape.get());
    SetFeedback(false, RECT{}, false);
    if (!doc || !polygon) {
        CancelDrag(FALSE);
        return;
    }
    // Done before the count, so that points along one line do not pass as corners. With two or
    // fewer left the polygon is dropped without a message.
    polygon->RemoveCollinearPoints();
    if (polygon->GetPointCount() <= 2) {
        CancelDrag(FALSE);
        return;
    }
    polygon->ConstrainSize(&kMinSize, kHandleBottomRight);
    doc->RecordUndo(kUndoEmphasisArea, mode->GetSource());
    const int added = mode->GetArea()->AddShape(polygon);
    // An equal polygon ends the drag as a success does, but without an undo step or a new
    // optimisation.
    if (added <= 0) {
        doc->UndoManager().DiscardLast();
        if (added == 0) {
            ShowMessage(kNoMemory, 0, 10);
            CancelDrag(FALSE);
            return;
        }
    } else {
        doc->SetModifiedFlag(TRUE);
        ShowShapeStatus(polygon->GetRect());
        mode->MarkChanged();
    }
    EndDrag();
    Repaint();
}

void CEmphasisAreaTool::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (!m_pane)
        return;
    if (!Handles()) {
        CPaneTool::OnKeyDown(key, repeat, flags);
        return;
    }
    const bool escape = key == kKeyEscape || key == UINT(Qt::Key_Escape);
    const bool del = key == kKeyDelete || key == UINT(Qt::Key_Delete);
    if (escape && m_state != kAreaIdle)
        CancelDrag(FALSE);
    else if (del && m_state == kAreaIdle)
        DeleteCurrent();
}

void CEmphasisAreaTool::DeleteCurrent() {
    CEmphasisAreaMode* mode = Mode();
    CLMEArea* area = Area();
    CQSlicerDoc* doc = mode ? mode->Document() : nullptr;
    // Tested before undo is recorded, so Delete without a current shape leaves no empty step.
    if (!area || !doc || !area->GetShape(area->GetCurrent()))
        return;
    doc->RecordUndo(kUndoEmphasisArea, mode->GetSource());
    area->DeleteCurrent();
    doc->SetModifiedFlag(TRUE);
    Repaint();
    mode->MarkChanged();
}

void CEmphasisAreaTool::CancelDrag(BOOL passOn) {
    // Shapes are changed or added in the Finish methods and ClosePolygon, so a drag cancelled
    // before them has nothing to undo.
    if (m_state != kAreaIdle) {
        EndDrag();
        Repaint();
    }
    if (passOn && m_pane)
        CPaneTool::CancelDrag(passOn);
}

void CEmphasisAreaTool::EndDrag() {
    SetFeedback(false, RECT{}, false);
    m_state = kAreaIdle;
    // Cleared along with m_newShape, as it may point at that very object.
    m_shape = nullptr;
    m_newShape.reset();
    m_inside = true;
    // The test lets EndDrag run twice, as when FinishNewShape cancels the drag and OnLButtonUp is
    // there to finish a normal one.
    if (m_pane && m_pane->HasCapture()) {
        m_pane->Capture(false);
        m_pane->releaseMouse();
    }
}

BOOL CEmphasisAreaTool::GetFeedback(RECT* out) const {
    if (!m_feedbackShown)
        return FALSE;
    // The stored corners may be reversed: (30, 40) to (10, 20) comes out as 10, 20, 30, 40.
    const RECT& f = m_feedback;
    *out = RECT{std::min(f.left, f.right), std::min(f.top, f.bottom), std::max(f.left, f.right),
                std::max(f.top, f.bottom)};
    return TRUE;
}

void CEmphasisAreaTool::SetFeedback(bool shown, const RECT& rect, bool line) {
    m_feedbackShown = shown;
    m_feedback = rect;
    m_feedbackLine = line;
    Repaint();
}

void CEmphasisAreaTool::Repaint() {
    if (m_pane)
        m_pane->update();
}

void CEmphasisAreaTool::Draw(QPainter& painter) {
    CLMEArea* area = Area();
    if (!m_pane || !area)
        return;
    COffsetZoomMapper offset = Mapper();
    CZoomMapper* mapper = &offset;
    RECT image;
    m_pane->GetImageClientRect(&image);
    painter.save();
    // Narrows the clip the painter came with instead of replacing it; restore gives the old one
    // back.
    painter.setClipRect(QRect(int(image.left), int(image.top), int(image.right - image.left),
                              int(image.bottom - image.top)),
                        Qt::IntersectClip);
    const COLORREF colour = COLORREF(PreferSettings.mapAreaColor);
    // Set at each painting, so a changed preference shows with the next repaint and replaces the
    // white the shapes were made with.
    for (int i = 0; i < area->GetShapeCount(); ++i)
        area->GetShape(i)->SetColour(colour);
    area->Draw(&painter, 0, kPenInsideFrame, mapper);
    if (const CQShape* current = area->GetShape(area->GetCurrent()))
        current->DrawActiveHandles(&painter, mapper);
    auto toView = [mapper](POINT p) {
        mapper->ImageToViewPoint(&p);
        return QPoint(int(p.x), int(p.y));
    };
    // Takes the raw rectangle, not the ordered one from GetFeedback: a line from (10, 30) to (40,
    // 5) would turn into the other diagonal. The cast gives null for a new rectangle or oval.
    PaintRubberBand(painter, dynamic_cast<const CQPolygon*>(m_newShape.get()),
                    m_feedbackShown ? &m_feedback : nullptr, m_feedbackLine, toView);
    painter.restore();
}
