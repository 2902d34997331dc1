/*
 * Runs one mouse gesture at a time as a state machine whose state is m_kind. ButtonDown starts it
 * from what SetCursorAt finds under the point, MouseMove advances it, and ButtonUp or DoubleClick
 * completes it; EndDrag then clears the shared state, as it does for a cancel. Until completion a
 * drag shows only a rubber band or an unfinished polygon, and the areas' shapes stay as they were.
 * The magic wand differs: it does all its work in the press and starts no drag. Edits record their
 * undo step before they change the document, and an add that yields nothing discards that step
 * again.
 */
#include "map_tool.h"

#include "afx_prompts.h"
#include "cell.h"
#include "cell_image_source.h"
#include "doc_host.h"
#include "files.h"
#include "format.h"
#include "message.h"
#include "prefer_settings.h"
#include "q32base.h"
#include "q32sel.h"
#include "shape_circle.h"
#include "shape_polygon.h"
#include "shape_rect.h"
#include "slicer_doc.h"
#include "ui_settings.h"
#include "undo_manager.h"
#include "zoom_mapper.h"

#include <QPainter>
#include <QPen>
#include <QPoint>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr UINT kStrArea = 10067;
constexpr UINT kStrOpenImage = 10004;
constexpr UINT kNoMemory = 1001;
constexpr UINT kWandNoMemory = 20013;
constexpr UINT kWandNoArea = 20057;
constexpr int kModule = 4004;
constexpr int kFolderMaskFile = 11;
constexpr BYTE kTableGrey = 207;
constexpr BYTE kBlankCell = 255;

SIZE Offset(POINT from, POINT to) { return SIZE{to.x - from.x, to.y - from.y}; }

// Copies a w x h block of tight 24-bit rows into the picture at (x, y),
// dropping what falls outside it.
void MergeRows(std::vector<BYTE>& picture, int pw, int ph, const BYTE* rows, int x, int y, int w,
               int h) {
    // Clips the block to the picture while the source offsets still count from the block's own
    // corner. With pw = 10, x = -2 and w = 5, left is 0 and right is 3, and copying starts at
    // source column 2.
    const int left = std::max(0, x), right = std::min(pw, x + w);
    const int top = std::max(0, y), bottom = std::min(ph, y + h);
    // The right > left test must precede the copy: for a block wholly beside the picture the
    // difference is negative and would turn into a huge size_t.
    for (int row = top; row < bottom; ++row)
        if (right > left)
            std::memcpy(&picture[(std::size_t(row) * pw + left) * 3],
                        rows + (std::size_t(row - y) * w + (left - x)) * 3,
                        std::size_t(right - left) * 3);
}

// The whole table as the wand sees it: the current frame over grey, each
// external cell's display image and a blank for each cell without one.
bool BuildTablePicture(CQSlicerDoc& doc, std::vector<BYTE>* picture, int* width, int* height) {
    // A current frame of -1 falls back to frame 0.
    const ImageFrame* frame = doc.DocImage().GetFrame(std::max(doc.GetCurrentFrame(), 0));
    if (!frame) return false;
    CQAikImage grey;
    if (!grey.SetFromFrameOnGrey(*frame) || !grey.GetFrame(0)) return false;
    const int w = frame->width, h = frame->height;
    try {
        // Rows are tight, w * 3 bytes without padding, which is the layout MergeRows and the
        // stride given to the wand rely on.
        picture->assign(std::size_t(w) * std::size_t(h) * 3, kTableGrey);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!buf32GetMem(grey.GetFrame(0)->buffer, 0, 0, w, h, picture->data())) return false;
    for (int i = 0; i < doc.GetCellCount(); ++i) {
        CCell* cell = doc.GetCell(i);
        const CRect r(cell->GetRect());
        const int cw = r.Width(), ch = r.Height();
        // Cells without any extent are skipped, so the sizes computed below are positive.
        if (cw <= 0 || ch <= 0) continue;
        std::vector<BYTE> rows;
        if (cell->GetKind() == kCellNoImage) {
            rows.assign(std::size_t(cw) * std::size_t(ch) * 3, kBlankCell);
            MergeRows(*picture, w, h, rows.data(), r.left, r.top, cw, ch);
            continue;
        }
        CCellImageSource* source = cell->GetExternalSource();
        if (cell->GetKind() != kCellExternalImage || !source) continue;
        // The output image is built on demand. The background made here is handed to the source,
        // so a later call finds it there and does not make it again.
        if (!source->GetOutputImage()) {
            if (!source->GetBackgroundPicture())
                source->SetBackgroundPicture(std::unique_ptr<CQAikImage>(doc.MakeCellImage(i)));
            source->BuildImage(source->GetBackgroundPicture());
        }
        const CQAikImage* shown = source->GetOutputImage();
        const ImageFrame* f = shown ? shown->GetFrame(0) : nullptr;
        // A cell with nothing to show leaves the table's own pixels in place, whereas a failed
        // copy below gives up the whole picture.
        if (!f) continue;
        qlm::ScopedBuf copy(Frame24Copy(*f));
        if (!copy) return false;
        rows.assign(std::size_t(f->width) * std::size_t(f->height) * 3, 0);
        if (!buf32GetMem(copy.Get(), 0, 0, f->width, f->height, rows.data())) return false;
        // The image goes in at its own size, not the cell's, so one larger than its cell covers
        // the neighbouring pixels and only the table's edge cuts it off.
        MergeRows(*picture, w, h, rows.data(), r.left, r.top, f->width, f->height);
    }
    *width = w;
    *height = h;
    return true;
}

} // namespace

// Takes a normalised rectangle and prints corner and size: {10, 20, 40, 60} gives (10,20) -
// (30x40). The loaded string lives to the end of the full expression, so its c_str() stays valid
// during the formatting.
std::string AreaStatusText(const RECT& r) {
    return qlm::FormatTemplate(
        "%s: (%d,%d) - (%dx%d)",
        qlm::MakeFmtArgs(qlm::LoadString(kStrArea).c_str(), int(r.left), int(r.top),
                         int(r.right - r.left), int(r.bottom - r.top)));
}

// Both arguments are kept as references, so the site and the mapper must outlive the tool.
CMapTool::CMapTool(ISliceToolSite& site, const CZoomMapper& mapper)
    : m_site(site), m_mapper(mapper) {}

CMapTool::~CMapTool() = default;

POINT CMapTool::ToDocument(POINT viewPt) const {
    m_mapper.ViewToImagePoint(&viewPt);
    return viewPt;
}

// Holds a point within m_limits, both ends included. The inner max keeps the upper bound from
// falling below the lower, which std::clamp requires: limits of 0 to -1, from an empty size, give
// 0.
POINT CMapTool::Clamp(POINT pt) const {
    return POINT{std::clamp(pt.x, m_limits.left, std::max(m_limits.left, m_limits.right)),
                 std::clamp(pt.y, m_limits.top, std::max(m_limits.top, m_limits.bottom))};
}

bool CMapTool::ImageSize(SIZE* size) const {
    CQSlicerDoc* doc = m_site.ToolDocument();
    return doc && doc->GetImageSize(size) && size->cx > 0 && size->cy > 0;
}

// Cursor ---------------------------------------------------------------------------

BOOL CMapTool::SetCursorAt(POINT viewPt) {
    m_hover = -1;
    m_handle = 0;
    CQSlicerDoc* doc = m_site.ToolDocument();
    if (!doc) return FALSE;
    const POINT docPt = ToDocument(viewPt);
    const RECT visible = m_site.VisibleDocRect();
    SIZE size{};
    // The point must lie in both the visible part and the image. Right and bottom are exclusive,
    // so in an image 200 wide x = 199 passes and x = 200 fails.
    if (!ImageSize(&size) || docPt.x < std::max<LONG>(visible.left, 0) ||
        docPt.y < std::max<LONG>(visible.top, 0) || docPt.x >= std::min(visible.right, size.cx) ||
        docPt.y >= std::min(visible.bottom, size.cy))
        return FALSE;
    const int tool = doc->GetCurrentTool();
    if (tool != kToolEyedropper) {
        m_site.SetToolCursor(tool == kToolMagicWand ? kToolCursorWand
                             : tool == kToolHand    ? kToolCursorHand
                                                    : kToolCursorCross);
        // For these tools m_hover is only a mark that the point is inside, not an area index;
        // ButtonDown tests no more than its sign.
        m_hover = 1;
        return TRUE;
    }
    const CQImageMap& map = doc->ImageMap();
    const CQIMArea* current = map.GetArea(map.GetCurrent());
    if (!current || !current->GetShape()) return FALSE;
    // The current area's handles are tested before any area's body, so a handle wins where the two
    // overlap. The point stays in view coordinates here and in HitTest, and the mapper goes along.
    m_handle = current->GetShape()->HitTestHandles(&viewPt, &m_mapper, TRUE);
    if (m_handle != 0) {
        m_hover = map.GetCurrent();
        // Indexed by handle number less one, so handles must run from 1 to 8. The order has to
        // agree with the kHandle constants that UpdateCursor compares against.
        static constexpr int kHandleCursors[] = {
            kToolCursorSizeNS,   kToolCursorSizeNS,   kToolCursorSizeWE,   kToolCursorSizeWE,
            kToolCursorSizeNWSE, kToolCursorSizeNESW, kToolCursorSizeNESW, kToolCursorSizeNWSE};
        m_site.SetToolCursor(kHandleCursors[m_handle - 1]);
        return TRUE;
    }
    m_hover = map.HitTest(&viewPt, &m_mapper);
    if (m_hover < 0) return FALSE;
    m_site.SetToolCursor(kToolCursorSizeAll);
    return TRUE;
}

// Button down ------------------------------------------------------------------------

BOOL CMapTool::ButtonDown(POINT viewPt, bool ctrl) {
    CQSlicerDoc* doc = m_site.ToolDocument();
    // A press during a gesture is refused, so a shape in progress is not replaced.
    if (!doc || m_kind != kDragNone) return FALSE;
    // The cursor step decides what lies under the point.
    SetCursorAt(viewPt);
    if (m_hover < 0) return FALSE;
    const POINT docPt = ToDocument(viewPt);
    m_anchor = m_current = docPt;
    m_outsideKnown = false;
    CQImageMap& map = doc->ImageMap();
    switch (doc->GetCurrentTool()) {
    case kToolEyedropper:
        if (m_handle != 0) {
            m_kind = kDragAreaResizePressed;
        } else {
            if (m_hover != map.GetCurrent()) {
                // Invalidated once before and once after the change of selection, so both the area
                // that loses its handles and the one that gains them are repainted.
                InvalidateCurrentArea();
                map.SetCurrent(m_hover);
                InvalidateCurrentArea();
                qlm::DocHost().UpdatePropertyBar();
            }
            m_kind = kDragAreaMovePressed;
        }
        if (const CQIMArea* area = map.GetArea(map.GetCurrent())) m_tracked = area->GetShape();
        if (!m_tracked) {
            m_kind = kDragNone;
            return FALSE;
        }
        break;
    case kToolRectangle:
    case kToolCircle:
        StartShape(docPt);
        break;
    case kToolPolygon:
        StartPolygon(docPt);
        break;
    case kToolMagicWand:
        // The wand finishes within the press, so FALSE keeps the view from capturing the mouse.
        MagicWand(docPt, ctrl);
        return FALSE;
    case kToolHand:
        m_kind = kDragHand;
        // Practically unbounded limits, since a hand drag may leave the image; dividing by 4
        // leaves room for differences between coordinates without overflow.
        m_limits = RECT{INT_MIN / 4, INT_MIN / 4, INT_MAX / 4, INT_MAX / 4};
        return TRUE;
    default:
        return FALSE;
    }
    // Catches a failed StartShape or StartPolygon: they set m_tracked and m_kind only after the
    // shape exists, so the tool is still idle here.
    if (!m_tracked) return FALSE;
    SIZE size{};
    ImageSize(&size);
    // Limits are inclusive, so the last allowed point is the last pixel: a 200 x 100 image gives
    // 0..199 and 0..99.
    m_limits = RECT{0, 0, size.cx - 1, size.cy - 1};
    return TRUE;
}

void CMapTool::StartShape(POINT docPt) {
    CQSlicerDoc* doc = m_site.ToolDocument();
    const RECT empty{docPt.x, docPt.y, docPt.x, docPt.y};
    const SIZE minSize{kNewShapeMinSize, kNewShapeMinSize};
    // Despite its name this is the number of areas already in the map, passed to the new shape's
    // constructor as StartPolygon does.
    const int kind = doc->ImageMap().GetCount();
    const COLORREF white = RGB(255, 255, 255);
    try {
        if (doc->GetCurrentTool() == kToolCircle)
            m_newShape = std::make_unique<CQCircle>(&empty, kind, &minSize, 0, 1, kPenInsideFrame,
                                                    FALSE, white, kHatchSolid);
        else
            m_newShape = std::make_unique<CQRect>(&empty, kind, &minSize, 0, 1, kPenInsideFrame,
                                                  FALSE, white, kHatchSolid);
    } catch (const std::bad_alloc&) {
        ShowMessageBox(qlm::DocHost().MainWindow(), kNoMemory, 0, 0, kModule, 400, 10, TRUE);
        return;
    }
    // The 6 x 6 box at the press point that the dead zone assumes.
    m_newShape->ConstrainSize(&minSize, kHandleBottomRight);
    m_tracked = m_newShape.get();
    m_kind = kDragNewShapePressed;
}

void CMapTool::StartPolygon(POINT docPt) {
    CQSlicerDoc* doc = m_site.ToolDocument();
    const SIZE minSize{kNewShapeMinSize, kNewShapeMinSize};
    try {
        auto polygon = std::make_unique<CQPolygon>(doc->ImageMap().GetCount(), &minSize, 0, 1,
                                                   kPenInsideFrame, FALSE, RGB(255, 255, 255),
                                                   kHatchSolid, qlm::kFillWinding);
        // A point list that can't be stored is turned into bad_alloc to share the handler below;
        // m_newShape is assigned only afterwards, so a failure leaves it untouched.
        if (!polygon->SetPoints(&docPt, 1)) throw std::bad_alloc();
        m_newShape = std::move(polygon);
    } catch (const std::bad_alloc&) {
        ShowMessageBox(qlm::DocHost().MainWindow(), kNoMemory, 0, 0, kModule, 400, 10, TRUE);
        return;
    }
    m_tracked = m_newShape.get();
    m_kind = kDragPolygonHeldFirst;
}

void CMapTool::MagicWand(POINT docPt, bool ctrl) {
    CQSlicerDoc* doc = m_site.ToolDocument();
    const HWND main = qlm::DocHost().MainWindow();
    std::vector<BYTE> picture;
    int w = 0, h = 0;
    Sel32Mask mask;
    if (!BuildTablePicture(*doc, &picture, &w, &h)) {
        ShowMessageBox(main, kWandNoMemory, 0, 0, kModule, 400, 10, FALSE);
        return;
    }
    // A point beyond a frame smaller than the image selects nothing.
    if (docPt.x >= w || docPt.y >= h) return;
    // The preference is forced into the 0..255 range of a colour channel.
    const int tolerance = int(std::clamp<LONG>(PreferSettings.magicWandTolerance, 0, 255));
    if (!sel32MagicWandMakeMask(picture.data(), w, h, LONG(w) * 3, docPt, tolerance, &mask)) {
        ShowMessageBox(main, kWandNoMemory, 0, 0, kModule, 400, 10, FALSE);
        return;
    }
    const RECT& r = mask.rect;
    // A selection 5 pixels wide or high is dropped without a message, one of 6 x 6 is accepted.
    // This comes before RecordUndo, so a tiny selection leaves no undo step.
    if (mask.bits.empty() || r.right - r.left < kWandMinSize || r.bottom - r.top < kWandMinSize)
        return;
    doc->RecordUndo(kUndoWandArea);
    qlm::ScopedBuf buffer;
    // Starts at 0 so that a failed allocation or copy ends like an AddMapArea that returns 0: the
    // undo step is discarded and the message shown. A negative result discards it silently.
    int result = 0;
    if (buf32Alloc(buffer.Out(), 8, r.right - r.left, r.bottom - r.top, kBufKindPlain, nullptr) &&
        buf32MergeMem(buffer.Get(), 0, 0, mask.bits.data(), r.right - r.left, r.bottom - r.top))
        result = doc->AddMapArea(buffer.Get(), r.left, r.top, ctrl ? TRUE : FALSE, TRUE);
    if (result <= 0) {
        doc->UndoManager().DiscardLast();
        if (result == 0) ShowMessageBox(main, kWandNoArea, 0, 0, kModule, 400, 30, FALSE);
        return;
    }
    doc->SetModifiedFlag(TRUE);
    qlm::DocHost().UpdatePropertyBar();
    m_site.InvalidateWholeView();
}

// Polygon points -------------------------------------------------------------------

bool CMapTool::AddPolygonPoint(POINT pt, int sub, int step) {
    auto* polygon = dynamic_cast<CQPolygon*>(m_newShape.get());
    if (polygon && polygon->AddPoint(&pt)) return true;
    ShowMessageBox(qlm::DocHost().MainWindow(), kNoMemory, 0, 0, kModule, sub, step, TRUE);
    CancelDrag();
    return false;
}

void CMapTool::ClickWhileCaptured(POINT viewPt) {
    // The range test relies on the four polygon kinds having consecutive values, 17 to 20. A press
    // during any other drag cancels it.
    if (m_kind < kDragPolygonWaiting || m_kind > kDragPolygonHeld) {
        CancelDrag();
        return;
    }
    const POINT pt = Clamp(ToDocument(viewPt));
    if (m_kind == kDragPolygonWaiting || m_kind == kDragPolygonRubber) {
        const bool rubber = m_kind == kDragPolygonRubber;
        // A press where the last point was set adds no duplicate. In the rubber state the test is
        // skipped, because there MouseMove has already set m_current to the pointer's position
        // though no point has been stored.
        if (!rubber && pt.x == m_current.x && pt.y == m_current.y) {
            m_kind = kDragPolygonHeldFirst;
            return;
        }
        SetFeedback(false, RECT{}, false);
        if (!AddPolygonPoint(pt, 500, rubber ? 10 : 20)) return;
        m_site.InvalidateDocRect(m_tracked->GetRect());
    }
    m_anchor = m_current = pt;
    m_kind = kDragPolygonHeldFirst;
}

// Mouse move ----------------------------------------------------------------------------

void CMapTool::UpdateCursor(bool outside) {
    // The cursor is set only when the pointer crosses the limits. That suffices because the
    // pressed and moving kinds of a gesture share a cursor; ButtonDown and EndDrag clear
    // m_outsideKnown to force the next update.
    if (m_outsideKnown && outside == m_outside) return;
    m_outsideKnown = true;
    m_outside = outside;
    int cursor = kToolCursorCross;
    if (outside) {
        cursor = kToolCursorNo;
    } else if (m_kind == kDragAreaMovePressed || m_kind == kDragAreaMoving) {
        cursor = kToolCursorSizeAll;
    } else if (m_kind == kDragAreaResizePressed || m_kind == kDragAreaResizing) {
        cursor = m_handle == kHandleTop || m_handle == kHandleBottom ? kToolCursorSizeNS
                 : m_handle == kHandleLeft || m_handle == kHandleRight
                     ? kToolCursorSizeWE
                 : m_handle == kHandleTopLeft || m_handle == kHandleBottomRight
                     ? kToolCursorSizeNWSE
                     : kToolCursorSizeNESW;
    } else if (m_kind == kDragHand) {
        cursor = kToolCursorHand;
    }
    m_site.SetToolCursor(cursor);
}

void CMapTool::MouseMove(POINT viewPt) {
    if (m_kind == kDragNone) return;
    const POINT raw = ToDocument(viewPt);
    if (m_kind == kDragHand) {
        UpdateCursor(false);
        HandScroll(m_site, raw, &m_anchor);
        return;
    }
    const POINT pt = Clamp(raw);
    // If clamping changed the point, the pointer is outside the limits and the cursor shows that.
    UpdateCursor(pt.x != raw.x || pt.y != raw.y);
    // Without a real change of position a pressed kind stays pressed, so a plain click never
    // becomes a move, a resize or a new shape.
    if (pt.x == m_current.x && pt.y == m_current.y) return;
    // The offset is the total since the anchor, not since the last move: anchor (10,10) and
    // pointer (15,12) give (5,2). This fits a shape that stays put until the release.
    SIZE offset = Offset(m_anchor, pt);
    switch (m_kind) {
    case kDragAreaMovePressed:
    case kDragAreaMoving:
        SetFeedback(true, m_tracked->TrackMove(&offset, nullptr, FALSE), false);
        m_kind = kDragAreaMoving;
        break;
    case kDragAreaResizePressed:
    case kDragAreaResizing:
        SetFeedback(true, m_tracked->TrackResize(&offset, m_handle, nullptr, FALSE), false);
        m_kind = kDragAreaResizing;
        break;
    case kDragNewShapePressed:
    case kDragNewShapeDragging:
        // The box already measures 6 x 6 at the press, so the dead zone takes those 6 off to bring
        // the corner to the pointer.
        offset = SIZE{NewShapeDeadZone(offset.cx), NewShapeDeadZone(offset.cy)};
        SetFeedback(true, m_tracked->TrackCreate(&offset, nullptr, FALSE), false);
        m_kind = kDragNewShapeDragging;
        break;
    case kDragPolygonWaiting:
    case kDragPolygonRubber:
        SetFeedback(true, m_tracked->TrackCreate(&offset, nullptr, FALSE), true);
        m_kind = kDragPolygonRubber;
        break;
    case kDragPolygonHeldFirst:
    case kDragPolygonHeld:
        // Dragging with the button held draws freehand: each new position becomes a vertex and the
        // anchor for the next segment.
        if (!AddPolygonPoint(pt, 600, 10)) return;
        m_site.InvalidateDocRect(m_tracked->GetRect());
        m_anchor = pt;
        m_kind = kDragPolygonHeld;
        break;
    default:
        break;
    }
    m_current = pt;
    RECT shown{};
    if (GetFeedback(&shown)) m_site.ShowCellPaneText(AreaStatusText(shown));
}

// Button up -------------------------------------------------------------------------------

BOOL CMapTool::ButtonUp(POINT viewPt) {
    CQSlicerDoc* doc = m_site.ToolDocument();
    // TRUE also without a drag, so the release that follows a double click, which has already
    // ended the gesture, still lets the view free the mouse.
    if (m_kind == kDragNone) return TRUE;
    if (!doc) {
        CancelDrag();
        return TRUE;
    }
    const POINT raw = ToDocument(viewPt);
    switch (m_kind) {
    case kDragHand:
        HandScroll(m_site, raw, &m_anchor);
        break;
    case kDragAreaMoving:
    case kDragAreaResizing:
        FinishMove(Clamp(raw));
        break;
    case kDragNewShapeDragging:
        FinishNewShape(Clamp(raw));
        break;
    case kDragPolygonHeldFirst:
    case kDragPolygonHeld:
        // Releasing the button only pauses a polygon. FALSE keeps the mouse captured, so moves
        // without a button can stretch the rubber line to the next point.
        m_kind = kDragPolygonWaiting;
        return FALSE;
    case kDragPolygonWaiting:
    case kDragPolygonRubber:
        return FALSE;
    // The pressed kinds land here: a click without movement ends with no edit and no undo step,
    // and a new shape never dragged is dropped.
    default:
        break;
    }
    EndDrag();
    return TRUE;
}

void CMapTool::FinishMove(POINT pt) {
    CQSlicerDoc* doc = m_site.ToolDocument();
    const SIZE offset = Offset(m_anchor, pt);
    // The old place must be invalidated before the shape changes, the new one after it. m_tracked
    // is the map's own shape, so the undo step also has to be recorded before Offset or
    // ResizeByHandle alters it.
    InvalidateCurrentArea();
    SetFeedback(false, RECT{}, false);
    if (m_kind == kDragAreaMoving) {
        doc->RecordUndo(kUndoMoveArea);
        m_tracked->Offset(&offset, nullptr, FALSE);
    } else {
        doc->RecordUndo(kUndoResizeArea);
        m_tracked->ResizeByHandle(&offset, m_handle, nullptr, FALSE);
    }
    doc->SetModifiedFlag(TRUE);
    InvalidateCurrentArea();
    qlm::DocHost().UpdatePropertyBar();
}

void CMapTool::FinishNewShape(POINT pt) {
    CQSlicerDoc* doc = m_site.ToolDocument();
    CQImageMap& map = doc->ImageMap();
    doc->RecordUndo(kUndoAddArea);
    InvalidateCurrentArea();
    SetFeedback(false, RECT{}, false);
    // The bottom-right corner goes to the release point, the minimum kept.
    const CRect& r = m_newShape->GetRect();
    // Measured from the box's present corner, so no dead zone is needed: a press at x = 100 puts
    // right at 106, and a release at 120 gives 14.
    const SIZE delta{pt.x - r.right, pt.y - r.bottom};
    m_newShape->ResizeByHandle(&delta, kHandleBottomRight, nullptr, FALSE);
    // The tool keeps ownership of m_newShape whatever the result; ButtonUp calls EndDrag next,
    // which destroys it.
    const int result = map.AddArea(m_newShape.get(), nullptr);
    if (result <= 0) {
        doc->UndoManager().DiscardLast();
        if (result == 0)
            ShowMessageBox(qlm::DocHost().MainWindow(), kNoMemory, 0, 0, kModule, 700, 40, TRUE);
        return;
    }
    doc->SetModifiedFlag(TRUE);
    InvalidateCurrentArea();
    qlm::DocHost().UpdatePropertyBar();
}

void CMapTool::DoubleClick() {
    CQSlicerDoc* doc = m_site.ToolDocument();
    auto* polygon = dynamic_cast<CQPolygon*>(m_newShape.get());
    if (!doc || m_kind < kDragPolygonWaiting || m_kind > kDragPolygonHeld || !polygon) {
        CancelDrag();
        return;
    }
    SetFeedback(false, RECT{}, false);
    // Invalidated while the polygon still has all its points, since the two steps below can change
    // its bounds.
    m_site.InvalidateDocRect(polygon->GetRect());
    polygon->RemoveCollinearPoints();
    // Two points or fewer enclose nothing, so the gesture is cancelled before any undo step is
    // recorded.
    if (polygon->GetPointCount() <= 2) {
        CancelDrag();
        return;
    }
    const SIZE minSize{kNewShapeMinSize, kNewShapeMinSize};
    polygon->ConstrainSize(&minSize, kHandleBottomRight);
    InvalidateCurrentArea();
    doc->RecordUndo(kUndoAddArea);
    const int result = doc->ImageMap().AddArea(polygon, nullptr);
    // Zero brings a message and a cancel. A negative result is silent and goes on to the normal
    // end, with the undo step discarded and the document not marked as modified.
    if (result <= 0) {
        doc->UndoManager().DiscardLast();
        if (result == 0) {
            ShowMessageBox(qlm::DocHost().MainWindow(), kNoMemory, 0, 0, kModule, 1000, 10, TRUE);
            CancelDrag();
            return;
        }
    } else {
        doc->SetModifiedFlag(TRUE);
    }
    InvalidateCurrentArea();
    EndDrag();
    qlm::DocHost().UpdatePropertyBar();
}

void CMapTool::CancelDrag() {
    // Does nothing when idle, so a loss of the mouse after a finished gesture is harmless.
    if (m_kind == kDragNone && !m_tracked) return;
    // Must come before EndDrag, which destroys the shape and its rectangle.
    if (m_newShape) m_site.InvalidateDocRect(m_newShape->GetRect());
    EndDrag();
    m_site.InvalidateWholeView();
}

void CMapTool::EndDrag() {
    // The band is hidden first so its place gets repainted. m_tracked is cleared before the reset
    // because it may point at m_newShape.
    SetFeedback(false, RECT{}, false);
    m_kind = kDragNone;
    m_tracked = nullptr;
    m_newShape.reset();
    m_outsideKnown = false;
}

// Commands -----------------------------------------------------------------------------

void CMapTool::AddAreasFromTransparency() {
    CQSlicerDoc* doc = m_site.ToolDocument();
    if (!doc) return;
    // Recorded first so the step holds the state before the areas are added; if none result, it is
    // discarded and the undo list gains nothing.
    doc->RecordUndo(kUndoAreasFromTransparency);
    if (doc->AddMapAreasFromTransparency()) {
        doc->SetModifiedFlag(TRUE);
        m_site.InvalidateWholeView();
    } else {
        doc->UndoManager().DiscardLast();
    }
    qlm::DocHost().UpdatePropertyBar();
}

void CMapTool::AddAreasFromMaskFile() {
    CQSlicerDoc* doc = m_site.ToolDocument();
    if (!doc) return;
    ChangeToLastFolder(kFolderMaskFile);
    const std::string path =
        PromptImageFileName(qlm::DocHost().MainWindow(), 0, kStrOpenImage, FALSE, FALSE);
    // Cancelling the prompt returns before an undo step is recorded or the folder remembered.
    if (path.empty()) return;
    doc->RecordUndo(kUndoAreasFromMaskFile);
    RememberLastFolder(kFolderMaskFile);
    if (doc->AddMapAreasFromMaskFile(path.c_str())) {
        doc->SetModifiedFlag(TRUE);
        qlm::DocHost().UpdatePropertyBar();
        m_site.InvalidateWholeView();
    } else {
        doc->UndoManager().DiscardLast();
    }
}

// Feedback ------------------------------------------------------------------------------

BOOL CMapTool::GetFeedback(RECT* out) const {
    if (!m_feedbackShown) return FALSE;
    const RECT& f = m_feedback;
    *out = RECT{std::min(f.left, f.right), std::min(f.top, f.bottom), std::max(f.left, f.right),
                std::max(f.top, f.bottom)};
    return TRUE;
}

void CMapTool::InvalidateFeedback() {
    RECT r{};
    // One more pixel right and bottom, because the band reaches the right and bottom coordinates
    // themselves while an invalidated rectangle excludes them.
    if (GetFeedback(&r)) m_site.InvalidateDocRect(RECT{r.left, r.top, r.right + 1, r.bottom + 1});
}

// Invalidates the old band, then the new one. Both are needed because the paint event redraws from
// scratch; with shown false the second call does nothing.
void CMapTool::SetFeedback(bool shown, const RECT& rect, bool line) {
    InvalidateFeedback();
    m_feedbackShown = shown;
    m_feedback = rect;
    m_feedbackLine = line;
    InvalidateFeedback();
}

void CMapTool::InvalidateCurrentArea() {
    CQSlicerDoc* doc = m_site.ToolDocument();
    const CQIMArea* area = doc ? doc->ImageMap().GetArea(doc->ImageMap().GetCurrent()) : nullptr;
    if (area && area->GetShape()) m_site.InvalidateDocRect(area->GetShape()->GetRect());
}

void CMapTool::PaintOverlay(QPainter& painter,
                            const std::function<QPoint(POINT)>& docToView) const {
    // The cast gives null for a rectangle, a circle or no shape, so those appear only through the
    // feedback, while a polygon also shows the edges drawn so far.
    PaintRubberBand(painter, dynamic_cast<const CQPolygon*>(m_newShape.get()),
                    m_feedbackShown ? &m_feedback : nullptr, m_feedbackLine, docToView);
}

// Matches the 6-pixel box StartShape makes: a drag of 10 gives 4 and the corner lands at 6 + 4 =
// 10; a drag of -10 gives -16 and lands at -10. From -5 to 5 the box keeps its starting size.
LONG NewShapeDeadZone(LONG v) { return v >= -5 && v <= 5 ? 0 : v - kNewShapeMinSize; }

void PaintRubberBand(QPainter& painter, const CQPolygon* polygon, const RECT* feedback, bool line,
                     const std::function<QPoint(POINT)>& toView) {
    if (!feedback && !polygon)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // XOR with white inverts the pixels beneath. The mode would affect everything painted later,
    // hence the save and restore around it.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    if (polygon && polygon->GetPointCount() > 1) {
        const auto points = polygon->GetPoints();
        // Joins neighbouring points only; the edge from the last point back to the first is not
        // drawn while the polygon is open.
        for (std::size_t i = 1; i < points.size(); ++i)
            painter.drawLine(toView(points[i - 1]), toView(points[i]));
    }
    if (feedback) {
        const QPoint a = toView(POINT{feedback->left, feedback->top});
        const QPoint b = toView(POINT{feedback->right, feedback->bottom});
        // A line runs between the two corners as they stand, so it may slope either way. The
        // rectangle takes 1 off b because QRect's corner constructor counts the bottom-right pixel
        // as part of the rectangle.
        if (line)
            painter.drawLine(a, b);
        else
            painter.drawRect(QRect(a, b - QPoint(1, 1)).normalized());
    }
    painter.restore();
}
