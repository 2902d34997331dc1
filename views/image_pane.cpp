/*
 * Shows a frame list's images in a zoomable, scrolling Qt pane and hands mouse and key input to
 * the tool of the current mode. Rebuild takes the size from the list and has the painter build one
 * composite, asking back through GetFrameImage, which the derived panes answer with the original
 * or the file image. Painting then layers that composite, the slice lines, the box of the current
 * frame and the tool's own drawing. All these layers share one mapping made of m_zoom and the
 * scroll origin, and m_busy holds off painting and pixel queries while the composite is being
 * replaced or is released.
 */
#include "image_pane.h"

#include "display_queue.h"
#include "display_text.h"
#include "frame_list.h"
#include "opt_mode.h"
#include "painter_fill_target.h"
#include "pane_tool.h"
#include "prefer_settings.h"
#include "slice_line_mgr.h"
#include "slicer_doc.h"
#include "tool_cursors.h"
#include "widget_services.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {

// Bounds a scaled coordinate before the scroll origin is taken off: image x 5000 at zoom 8 would
// be 40000 and becomes 32000.
constexpr LONG kMaxCoordinate = 32000;
constexpr COLORREF kCheckerWhite = RGB(255, 255, 255);
constexpr COLORREF kCheckerGrey = RGB(204, 204, 204);

// a / b rounded half up (b > 0), for negative a too.
LONG DivideHalfUp(LONG a, LONG b) {
    // Works on doubled values so that the half stays an integer. C++ division truncates toward
    // zero, so a negative numerator is negated, rounded up and negated back: -3 / 2 gives n = -4,
    // d = 4 and the result -1, while 3 / 2 gives 2.
    const LONG n = 2 * a + b, d = 2 * b;
    return n >= 0 ? n / d : -((-n + d - 1) / d);
}

// Image length to client length at pane zoom z.
LONG ZoomToClient(LONG v, int zoom) {
    // A negative pane zoom is the divisor itself: at -2 a length of 5 becomes 3. ZoomToImage turns
    // that 3 into 6, so a round trip need not return the starting value.
    return zoom >= 0 ? v * zoom : DivideHalfUp(v, -zoom);
}

// Client length to image length at pane zoom z.
LONG ZoomToImage(LONG v, int zoom) {
    return zoom <= 0 ? v * -zoom : DivideHalfUp(v, zoom);
}

// Packs buttons and modifiers into the bits of the Win32 MK_ mouse flags, so a left drag with
// Shift gives 0x5. Qt leaves the released button out of buttons(), so bit 0x1 is clear when the
// left button goes up.
UINT MouseFlags(const QMouseEvent* event) {
    UINT flags = 0;
    if (event->buttons() & Qt::LeftButton)
        flags |= 0x1;
    if (event->buttons() & Qt::RightButton)
        flags |= 0x2;
    if (event->modifiers() & Qt::ShiftModifier)
        flags |= 0x4;
    if (event->modifiers() & Qt::ControlModifier)
        flags |= 0x8;
    return flags;
}

} // namespace

// CPaneZoomMapper ---------------------------------------------------------------

int CPaneZoomMapper::GetZoom() const {
    // Converts the pane's zoom to the painter's, where z <= 0 reduces by 2 - z. Pane zoom -2 (half
    // size) becomes 0 and -3 becomes -1, which the painter reads as reductions by 2 and 3.
    const int z = m_pane->CImageDisplayCtrl::GetZoom();
    return z < 0 ? z + 2 : z;
}

// Keeps the fraction, unlike the point and rectangle mappings: 10 at pane zoom -4 becomes 2.5.
void CPaneZoomMapper::ScaleLength(double* length) const {
    const int z = m_pane->CImageDisplayCtrl::GetZoom();
    *length = z > 0 ? *length * z : *length / -z;
}

// Maps a rectangle placed at image 0, 0 and takes its extent, so the scroll origin in both corners
// cancels out.
void CPaneZoomMapper::ImageToViewSize(SIZE* size) const {
    RECT r{0, 0, size->cx, size->cy};
    ImageToViewRect(&r);
    *size = SIZE{r.right - r.left, r.bottom - r.top};
}

void CPaneZoomMapper::ImageToViewRect(RECT* rect) const { m_pane->ImageRectToClient(rect); }
void CPaneZoomMapper::ImageToViewPoint(POINT* point) const { m_pane->ImagePointToClient(point); }

void CPaneZoomMapper::ViewToImageSize(SIZE* size) const {
    RECT r{0, 0, size->cx, size->cy};
    ViewToImageRect(&r);
    *size = SIZE{r.right - r.left, r.bottom - r.top};
}

void CPaneZoomMapper::ViewToImageRect(RECT* rect) const { m_pane->ClientRectToImage(rect); }
void CPaneZoomMapper::ViewToImagePoint(POINT* point) const { m_pane->ClientPointToImage(point); }

// CImagePane --------------------------------------------------------------------------

CImagePane::CImagePane(QWidget* parent) : CImageDisplayCtrl(parent), m_mapper(this) {
    setFocusPolicy(Qt::ClickFocus);
}

CImagePane::~CImagePane() = default;

SIZE CImagePane::GetZoomedSize() const {
    return SIZE{ZoomToClient(m_width, m_zoom), ZoomToClient(m_height, m_zoom)};
}

BOOL CImagePane::IsEmpty() const { return !m_list || m_list->GetCount() == 0; }

// Scales first and then subtracts the scroll origin, which is in client pixels. ClientPointToImage
// undoes the steps in reverse order, so a change here needs its counterpart there.
void CImagePane::ImagePointToClient(POINT* point) const {
    int ox = 0, oy = 0;
    GetOrigin(&ox, &oy);
    auto map = [this](LONG v) {
        return std::clamp(ZoomToClient(v, m_zoom), -kMaxCoordinate, kMaxCoordinate);
    };
    point->x = map(point->x) - ox;
    point->y = map(point->y) - oy;
}

void CImagePane::ImageRectToClient(RECT* rect) const {
    POINT a{rect->left, rect->top}, b{rect->right, rect->bottom};
    ImagePointToClient(&a);
    ImagePointToClient(&b);
    *rect = RECT{a.x, a.y, b.x, b.y};
}

// Rounds to the nearest image coordinate, not down to the pixel under the point: at zoom 4 with
// origin 0, client x 5 gives 1 and 6 gives 2.
void CImagePane::ClientPointToImage(POINT* point) const {
    int ox = 0, oy = 0;
    GetOrigin(&ox, &oy);
    point->x = ZoomToImage(point->x + ox, m_zoom);
    point->y = ZoomToImage(point->y + oy, m_zoom);
}

void CImagePane::ClientRectToImage(RECT* rect) const {
    POINT a{rect->left, rect->top}, b{rect->right, rect->bottom};
    ClientPointToImage(&a);
    ClientPointToImage(&b);
    *rect = RECT{a.x, a.y, b.x, b.y};
}

// Without a list the index -1 is passed on, which has no record, so the answer is -1 as it is
// while the pane is busy.
LONG CImagePane::GetPixelColor(int x, int y) const {
    if (m_busy)
        return -1;
    return m_painter.GetPixel(m_list ? m_list->GetCurrent() : -1, x, y);
}

// The base pane has no image for an item. Overrides also null *out first, so a FALSE return does
// not leave an old pointer behind.
BOOL CImagePane::GetFrameImage(CFrameItem*, CQAikImage** out) {
    *out = nullptr;
    return FALSE;
}

void CImagePane::GetImageSize(int* width, int* height) const {
    if (width)
        *width = m_width;
    if (height)
        *height = m_height;
}

// m_busy stays set through the build and the layout, so a paint or pixel query arriving in between
// returns early instead of reading a half-built composite. Without a list the size is 0 x 0.
void CImagePane::Rebuild(DWORD flags) {
    m_flags = flags;
    int size[2] = {0, 0};
    if (m_list)
        m_list->GetSize(size);
    m_width = size[0];
    m_height = size[1];
    m_busy = true;
    m_painter.BuildComposite(this, m_list, 0, m_width, m_height);
    HorizontalBar()->hide();
    VerticalBar()->hide();
    Layout();
    m_busy = false;
    update();
}

void CImagePane::RefreshItem(int index) {
    // Cleared before the index check, so even a call with an index out of range ends the busy
    // state left by ReleaseImage.
    m_busy = false;
    if (!m_list || index < 0 || index >= m_list->GetCount())
        return;
    m_painter.UpdateItem(this, m_list, 0, m_width, m_height, index);
    // The whole pane: the dotted box may have moved from another item.
    update();
}

// Leaves m_busy set on purpose of the next build: until Rebuild or RefreshItem clears it,
// PaintImage draws nothing and GetPixelColor returns -1.
void CImagePane::ReleaseImage() {
    m_busy = true;
    m_painter.Clear();
}

void CImagePane::SetPaneCursor(int id) {
    m_cursorId = id;
    setCursor(qlm::ToolCursor(id));
}

// The tool's position in m_tools is the mode index that GetCurrentTool looks up, so tools must be
// added in mode order. The pane stores the pointer and does not delete the tool, which must
// therefore outlive its use here.
void CImagePane::AddTool(CPaneTool* tool) {
    if (!tool)
        return;
    tool->SetPane(this);
    m_tools.push_back(tool);
}

CPaneTool* CImagePane::GetTool(int index) const {
    return index >= 0 && index < int(m_tools.size()) ? m_tools[std::size_t(index)] : nullptr;
}

CPaneTool* CImagePane::GetCurrentTool() const {
    return GetTool(m_owner ? m_owner->GetCurrentModeIndex() : 0);
}

// Sets the pane again at every use, because a tool that was also added to another pane would still
// point at that one.
CPaneTool* CImagePane::ActiveTool() {
    CPaneTool* tool = GetCurrentTool();
    if (tool)
        tool->SetPane(this);
    return tool;
}

void CImagePane::SetToolFrame(int index) {
    if (CPaneTool* tool = ActiveTool())
        tool->SetFrame(index);
}

void CImagePane::CancelToolDrag(BOOL passOn) {
    if (CPaneTool* tool = ActiveTool())
        tool->CancelDrag(passOn);
}

// A pane without an owner counts as ready; an owner without a current mode does not.
bool CImagePane::ModeReady() const {
    if (!m_owner)
        return true;
    const COptMode* mode = m_owner->GetCurrentMode();
    return mode && mode->IsReady();
}

// The box of the current item in client coordinates, empty when the list has fewer than two items.
// The extra 1 takes in the pixel at the far edge: client 20 to 40 gives a box of 20 to 41.
CRect CImagePane::FrameBoxRect() const {
    CFrameItem* item = nullptr;
    if (!m_list || m_list->GetCount() < 2 || !m_list->GetCurrentItem(&item) || !item)
        return CRect(0, 0, 0, 0);
    RECT r;
    item->GetSourceRect(&r);
    ImageRectToClient(&r);
    return CRect(r.left, r.top, r.right + 1, r.bottom + 1);
}

// Painting -----------------------------------------------------------------------------

void CImagePane::PaintEmpty(QPainter& painter) {
    RECT r{0, 0, m_width, m_height};
    ImageRectToClient(&r);
    qlm::PainterFillTarget target(painter);
    FillChecker(target, 0, 0, r.left, r.top, r.right, r.bottom, kCheckerWhite, kCheckerGrey, 8, 8);
}

void CImagePane::PaintImage(QPainter& painter, const RECT& clip) {
    if (m_busy)
        return;
    if (IsEmpty() || !ModeReady()) {
        PaintEmpty(painter);
        return;
    }
    // A single image gets the plain frame here; with two or more, DrawFrameBox marks the current
    // one instead.
    if (m_list->GetCount() == 1)
        DrawImageFrame(painter);
    CRect image, area;
    GetImageClientRect(&image);
    if (!area.IntersectRect(image, clip))
        return;
    POINT origin{0, 0};
    ImagePointToClient(&origin);
    const HWND window = qlm::HwndFromWidget(this);
    {
        // The block ends the PainterDc before the QPainter is used again for the lines and the box
        // drawn over the image.
        qlm::PainterDc dc(painter, window);
        m_painter.Paint(window, dc.Handle(), &area, origin.x, origin.y, &m_mapper);
    }
    DrawSliceLines(painter, area);
    DrawFrameBox(painter);
    if (CPaneTool* tool = ActiveTool())
        tool->Draw(painter);
}

// Draws nothing for fewer than two frames. The area only decides which segments are skipped; one
// that touches it is drawn at full length.
void CImagePane::DrawSliceLines(QPainter& painter, const CRect& area) {
    CQSlicerDoc* doc = m_owner ? m_owner->PaneDocument() : nullptr;
    const CSLineMgr* lines = doc ? doc->GetLines() : nullptr;
    if (!lines || !m_list || m_list->GetCount() < 2)
        return;
    painter.save();
    painter.setPen(QPen(qlm::ToQColor(COLORREF(PreferSettings.sliceLineColor)), 0));
    for (BOOL vertical : {FALSE, TRUE}) {
        for (const CSLineSeg& seg : lines->GetSegments(vertical)) {
            POINT a = vertical ? POINT{seg.m_position, seg.m_start} : POINT{seg.m_start, seg.m_position};
            POINT b = vertical ? POINT{seg.m_position, seg.m_end} : POINT{seg.m_end, seg.m_position};
            ImagePointToClient(&a);
            ImagePointToClient(&b);
            // The extra 1 gives a straight line some thickness, as IntersectRect treats a
            // rectangle of no height or width as empty. A line at y 40 from x 10 to 30 becomes 10,
            // 40, 31, 41.
            const CRect extent(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1,
                               std::max(a.y, b.y) + 1);
            CRect part;
            if (!part.IntersectRect(extent, area))
                continue;
            // The end point is not drawn.
            if (vertical)
                painter.drawLine(a.x, a.y, b.x, b.y - 1);
            else
                painter.drawLine(a.x, a.y, b.x - 1, b.y);
        }
    }
    painter.restore();
}

void CImagePane::DrawFrameBox(QPainter& painter) {
    const CRect box = FrameBoxRect();
    if (box.IsRectEmpty())
        return;
    painter.save();
    // Inverts the pixels underneath, so the dots show on light and dark images alike and the pen's
    // black does not matter. The restore below returns the painter to normal drawing for the tool.
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.setPen(QPen(Qt::black, 0, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // With a thin pen drawRect covers one pixel more than the given width and height, hence the 1
    // taken off: a box of 20 to 41 draws its sides at 20 and 40.
    painter.drawRect(QRect(box.left, box.top, box.Width() - 1, box.Height() - 1));
    painter.restore();
}

// Messages to the tool ----------------------------------------------------------------

void CImagePane::BaseMouseMove(QMouseEvent* event) {
    CImageDisplayCtrl::mouseMoveEvent(event);
}

// Only the left button goes to the tool, and the control does not see that press. Other buttons,
// or a pane without a tool, fall through to the control; release and double click follow the same
// rule.
void CImagePane::mousePressEvent(QMouseEvent* event) {
    CPaneTool* tool = event->button() == Qt::LeftButton ? ActiveTool() : nullptr;
    if (tool)
        tool->OnLButtonDown(MouseFlags(event), ClientPoint(event->position().toPoint()));
    else
        CImageDisplayCtrl::mousePressEvent(event);
}

void CImagePane::mouseReleaseEvent(QMouseEvent* event) {
    CPaneTool* tool = event->button() == Qt::LeftButton ? ActiveTool() : nullptr;
    if (tool)
        tool->OnLButtonUp(MouseFlags(event), ClientPoint(event->position().toPoint()));
    else
        CImageDisplayCtrl::mouseReleaseEvent(event);
}

void CImagePane::mouseMoveEvent(QMouseEvent* event) {
    CPaneTool* tool = ActiveTool();
    if (!tool) {
        CImageDisplayCtrl::mouseMoveEvent(event);
        return;
    }
    const QPoint point = ClientPoint(event->position().toPoint());
    // The cursor is set before the move is handled, and m_capture is read after both calls, so a
    // change made to it by the tool takes effect for this same event.
    tool->OnSetCursor(point);
    tool->OnMouseMove(MouseFlags(event), point);
    // The eyedropper takes the control's own handling (codes 1 and 2).
    if (!m_capture)
        CImageDisplayCtrl::mouseMoveEvent(event);
}

void CImagePane::mouseDoubleClickEvent(QMouseEvent* event) {
    CPaneTool* tool = event->button() == Qt::LeftButton ? ActiveTool() : nullptr;
    if (tool)
        tool->OnLButtonDblClk(MouseFlags(event), ClientPoint(event->position().toPoint()));
    else
        CImageDisplayCtrl::mouseDoubleClickEvent(event);
}

void CImagePane::keyPressEvent(QKeyEvent* event) {
    // Unlike a left click, a key reaches both the tool and the control. The code passed is a
    // Qt::Key value, not a Win32 virtual key, so tools must compare it with Qt's constants.
    if (CPaneTool* tool = ActiveTool())
        tool->OnKeyDown(UINT(event->key()), UINT(event->count()), 0);
    CImageDisplayCtrl::keyPressEvent(event);
}

void CImagePane::enterEvent(QEnterEvent* event) {
    CImageDisplayCtrl::enterEvent(event);
    if (CPaneTool* tool = ActiveTool())
        tool->OnSetCursor(ClientPoint(mapFromGlobal(QCursor::pos())));
}

// COriginalImagePane ----------------------------------------------------------------------

BOOL COriginalImagePane::IsEmpty() const {
    // Outside mode 0 the pane shows its own pixel planes, so those decide whether it is empty, not
    // the frame list.
    if (m_owner && m_owner->GetCurrentModeIndex() != 0)
        return m_pixels == nullptr;
    return CImagePane::IsEmpty();
}

BOOL COriginalImagePane::GetFrameImage(CFrameItem* item, CQAikImage** out) {
    *out = nullptr;
    return item && item->GetOriginalImage(out) && *out;
}

void COriginalImagePane::PaintImage(QPainter& painter, const RECT& clip) {
    if (m_busy)
        return;
    if (IsEmpty() || !ModeReady() || !m_owner || m_owner->GetCurrentModeIndex() == 0) {
        // Passing both tests here means that the mode is 0 or there is no owner, the cases in
        // which the base pane's composite is shown.
        if (!IsEmpty() && ModeReady()) {
            CImagePane::PaintImage(painter, clip);
            return;
        }
        // The frame list's size stands in while none is stored.
        if ((m_width == 0 || m_height == 0) && m_list) {
            int size[2] = {0, 0};
            m_list->GetSize(size);
            // PaintEmpty reads the size from the members, so they are swapped for this one call
            // and put back afterwards.
            const int w = m_width, h = m_height;
            m_width = size[0], m_height = size[1];
            PaintEmpty(painter);
            m_width = w, m_height = h;
        } else {
            PaintEmpty(painter);
        }
        return;
    }
    // The working copy of the emphasis-area and mask modes.
    DrawImageFrame(painter);
    CRect image, area;
    GetImageClientRect(&image);
    if (area.IntersectRect(image, clip)) {
        PlanePainter planes;
        planes.m_width = m_width;
        planes.m_height = m_height;
        planes.m_image = m_pixels;
        planes.m_mask = m_mask;
        planes.m_backdrop = m_background;
        POINT origin{0, 0};
        ImagePointToClient(&origin);
        const HWND window = qlm::HwndFromWidget(this);
        QWidget* top = window ? this->window() : nullptr;
        qlm::PainterDc dc(painter, window);
        // Takes the mapper's zoom, not m_zoom, because the painter uses the other convention. The
        // dither argument is TRUE unless the pane has a window handle and its top-level window is
        // active.
        planes.Paint(window, dc.Handle(), &area, &m_mapper, origin.x, origin.y, m_mapper.GetZoom(),
                     !(top && top->isActiveWindow()), FALSE);
    }
    // Runs even when the clip misses the image, whereas the base PaintImage returns before its
    // tool draws in that case.
    if (CPaneTool* tool = ActiveTool())
        tool->Draw(painter);
}

// COptimizedImagePane ---------------------------------------------------------------------

BOOL COptimizedImagePane::GetFrameImage(CFrameItem* item, CQAikImage** out) {
    *out = nullptr;
    return item && item->GetFileImage(out) && *out;
}

// Always the first tool, whatever mode the owner is in.
CPaneTool* COptimizedImagePane::GetCurrentTool() const { return GetTool(0); }

void COptimizedImagePane::contextMenuEvent(QContextMenuEvent* event) {
    POINT p{event->pos().x() - 2, event->pos().y() - 2};
    ClientPointToImage(&p);
    CQSlicerDoc* doc = m_owner ? m_owner->PaneDocument() : nullptr;
    // A non-null doc implies that m_owner is set, so the call below needs no test of its own.
    if (doc && m_list && m_list->GetCount() > 1) {
        const int cell = doc->CellFromPoint(p);
        // Selects the clicked cell before the control handles the event, so that handling already
        // finds it current. A negative cell means none was hit, and the current cell is not
        // selected again.
        if (cell >= 0 && cell != doc->GetCurrentCell())
            m_owner->SelectNavigatorCell(cell);
    }
    CImageDisplayCtrl::contextMenuEvent(event);
}
