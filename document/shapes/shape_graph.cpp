/*
 * Holds a shape's rectangle and minimum size in image coordinates and does the loading, moving,
 * resizing, scaling and handle work on them. Edges computed here are clamped to the coordinate
 * limit after 64-bit or floating-point arithmetic. Operations that may swap edges normalise the
 * rectangle first and then call ConstrainSize, which relies on that order. Handles are placed by
 * GetHandlePoint, which both drawing and hit-testing use, so an override changes both together.
 */
#include "shape_graph.h"

#include "archive.h"
#include "zoom_mapper.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qlm {

LONG ClampShapeCoord(std::int64_t v) {
    if (v > kMaxShapeCoord)
        return kMaxShapeCoord;
    if (v < -kMaxShapeCoord)
        return -kMaxShapeCoord;
    return LONG(v);
}

LONG ClampShapeCoord(double v) {
    // NaN fails both comparisons below, and converting it to LONG would be undefined.
    if (std::isnan(v))
        return 0;
    if (v > kMaxShapeCoord)
        return kMaxShapeCoord;
    if (v < -kMaxShapeCoord)
        return -kMaxShapeCoord;
    return LONG(v);
}

// A corner handle answers true to one horizontal and one vertical test, so callers can treat the
// two axes separately.
bool HandleMovesLeft(int h) {
    return h == kHandleLeft || h == kHandleTopLeft || h == kHandleBottomLeft;
}
bool HandleMovesRight(int h) {
    return h == kHandleRight || h == kHandleTopRight || h == kHandleBottomRight;
}
bool HandleMovesTop(int h) {
    return h == kHandleTop || h == kHandleTopLeft || h == kHandleTopRight;
}
bool HandleMovesBottom(int h) {
    return h == kHandleBottom || h == kHandleBottomLeft || h == kHandleBottomRight;
}

} // namespace qlm

using qlm::ClampShapeCoord;

QLM_IMPLEMENT_DYNAMIC(CQGraph, CObject)

CQGraph::~CQGraph() = default;

void CQGraph::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << static_cast<const RECT&>(m_rect) << std::int32_t(m_kind)
           << static_cast<const SIZE&>(m_minSize);
        return;
    }
    RECT rect;
    std::int32_t kind;
    SIZE minSize;
    ar >> rect >> kind >> minSize;
    // Everything is checked before any member is assigned, so a rejected rectangle or size leaves
    // these fields as they were.
    for (LONG v : {rect.left, rect.top, rect.right, rect.bottom})
        if (v < -kMaxShapeCoord || v > kMaxShapeCoord)
            qlm::ThrowArchiveException();
    if (minSize.cx < 0 || minSize.cy < 0 || minSize.cx > kMaxShapeCoord ||
        minSize.cy > kMaxShapeCoord)
        qlm::ThrowArchiveException();
    m_kind = kind;
    m_minSize = minSize;
    // The minimum size must be in place by now, because SetRect applies it. The call is virtual,
    // so a circle also squares a loaded rectangle.
    SetRect(&rect);
}

void CQGraph::SetRect(const RECT* rect) {
    m_rect = CRect(
        ClampShapeCoord(std::int64_t(rect->left)), ClampShapeCoord(std::int64_t(rect->top)),
        ClampShapeCoord(std::int64_t(rect->right)), ClampShapeCoord(std::int64_t(rect->bottom)));
    m_rect.NormalizeRect();
    const SIZE minSize = m_minSize;
    // The bottom-right handle makes any growth go right and down, keeping the top-left corner.
    ConstrainSize(&minSize, kHandleBottomRight);
}

// Stores the minimum, then widens a side that is too short by moving the edge the handle drags; a
// handle that moves neither left nor top grows the right or bottom edge. With edges 10 and 15 and
// a minimum of 20, a left handle gives -5 to 15, any right handle 10 to 30. Returns TRUE when an
// edge had to move.
BOOL CQGraph::ConstrainSize(const SIZE* minSize, int handle) {
    m_minSize = CSize(std::clamp<LONG>(minSize->cx, -kMaxShapeCoord, kMaxShapeCoord),
                      std::clamp<LONG>(minSize->cy, -kMaxShapeCoord, kMaxShapeCoord));
    BOOL moved = FALSE;
    if (m_rect.Width() < m_minSize.cx) {
        if (qlm::HandleMovesLeft(handle))
            m_rect.left = ClampShapeCoord(std::int64_t(m_rect.right) - m_minSize.cx);
        else
            m_rect.right = ClampShapeCoord(std::int64_t(m_rect.left) + m_minSize.cx);
        moved = TRUE;
    }
    if (m_rect.Height() < m_minSize.cy) {
        if (qlm::HandleMovesTop(handle))
            m_rect.top = ClampShapeCoord(std::int64_t(m_rect.bottom) - m_minSize.cy);
        else
            m_rect.bottom = ClampShapeCoord(std::int64_t(m_rect.top) + m_minSize.cy);
        moved = TRUE;
    }
    return moved;
}

BOOL CQGraph::HandlePointOf(const RECT& r, int handle, POINT* out) {
    // The inset is one more than the half size, so an inside handle's square ends on the last
    // pixel before the excluded right or bottom edge. With neither style flag the handle is
    // centred on the edge.
    int inset = 0;
    if (kHandleStyle & kHandleStyleInside)
        inset = kHandleHalfSize + 1;
    else if (kHandleStyle & kHandleStyleOutside)
        inset = -(kHandleHalfSize + 1);
    // Middles by a shift, as the edges' sum halved rounds towards -infinity.
    const LONG midX = LONG((std::int64_t(r.left) + r.right) >> 1);
    const LONG midY = LONG((std::int64_t(r.top) + r.bottom) >> 1);
    const LONG left = r.left + inset, right = r.right - inset;
    const LONG top = r.top + inset, bottom = r.bottom - inset;
    switch (handle) {
    case kHandleTop:
        *out = {midX, top};
        break;
    case kHandleBottom:
        *out = {midX, bottom};
        break;
    case kHandleLeft:
        *out = {left, midY};
        break;
    case kHandleRight:
        *out = {right, midY};
        break;
    case kHandleTopLeft:
        *out = {left, top};
        break;
    case kHandleBottomLeft:
        *out = {left, bottom};
        break;
    case kHandleTopRight:
        *out = {right, top};
        break;
    case kHandleBottomRight:
        *out = {right, bottom};
        break;
    default:
        return FALSE;
    }
    return TRUE;
}

BOOL CQGraph::GetHandlePoint(POINT* out, int handle, const CZoomMapper* mapper, BOOL map) const {
    RECT r = m_rect;
    // Mapping comes before the inset, so handles keep their size and distance in view pixels at
    // any zoom.
    if (map && mapper)
        mapper->ImageToViewRect(&r);
    return HandlePointOf(r, handle, out);
}

int CQGraph::HitTestHandles(const POINT* viewPoint, const CZoomMapper* mapper, BOOL map) const {
    // When handles overlap on a small shape, the lowest number wins. 0 is free to mean no hit.
    for (int handle = 1; handle <= 8; ++handle) {
        POINT p;
        if (!GetHandlePoint(&p, handle, mapper, map))
            continue;
        // The extra 1 makes up for the excluded right and bottom edges: a half size of 3 gives 7
        // pixels each way.
        const CRect square(p.x - kHandleHalfSize, p.y - kHandleHalfSize, p.x + kHandleHalfSize + 1,
                           p.y + kHandleHalfSize + 1);
        if (square.PtInRect(*viewPoint))
            return handle;
    }
    return 0;
}

void CQGraph::DrawHandles(QPainter* dc, BOOL active, const CZoomMapper* mapper) const {
    if (!dc)
        return;
    dc->save();
    dc->setRenderHint(QPainter::Antialiasing, false);
    dc->setPen(QPen(Qt::black, 1));
    dc->setBrush(active ? QBrush(Qt::white) : QBrush(Qt::NoBrush));
    for (int handle = 1; handle <= 8; ++handle) {
        POINT p;
        if (!GetHandlePoint(&p, handle, mapper, TRUE))
            continue;
        const int side = 2 * kHandleHalfSize;
        // The half-pixel shift centres the one-pixel pen on pixel centres, so the drawn square
        // covers the same pixels that HitTestHandles accepts.
        dc->drawRect(QRectF(p.x - kHandleHalfSize + 0.5, p.y - kHandleHalfSize + 0.5, side, side));
    }
    dc->restore();
}

void CQGraph::Offset(const SIZE* delta, const CZoomMapper* mapper, BOOL map) {
    if (delta->cx == 0 && delta->cy == 0)
        return;
    SIZE d = *delta;
    if (map && mapper)
        mapper->ViewToImageSize(&d);
    m_rect = CRect(ClampShapeCoord(std::int64_t(m_rect.left) + d.cx),
                   ClampShapeCoord(std::int64_t(m_rect.top) + d.cy),
                   ClampShapeCoord(std::int64_t(m_rect.right) + d.cx),
                   ClampShapeCoord(std::int64_t(m_rect.bottom) + d.cy));
}

// Moves the dragged edges, and when they cross the opposite ones returns the handle now under the
// pointer, so a continued drag can use it. With edges 10 and 30, dragging the right handle by -25
// gives 5 to 10 and returns the left handle.
int CQGraph::ResizeByHandle(const SIZE* delta, int handle, const CZoomMapper* mapper, BOOL map) {
    SIZE d = *delta;
    if (map && mapper)
        mapper->ViewToImageSize(&d);
    CRect r = m_rect;
    if (qlm::HandleMovesLeft(handle))
        r.left = ClampShapeCoord(std::int64_t(r.left) + d.cx);
    if (qlm::HandleMovesRight(handle))
        r.right = ClampShapeCoord(std::int64_t(r.right) + d.cx);
    if (qlm::HandleMovesTop(handle))
        r.top = ClampShapeCoord(std::int64_t(r.top) + d.cy);
    if (qlm::HandleMovesBottom(handle))
        r.bottom = ClampShapeCoord(std::int64_t(r.bottom) + d.cy);
    int result = handle;
    // Crossing has to be detected before NormalizeRect puts the edges in order. Edges that just
    // meet keep their handle.
    if (r.right < r.left) {
        switch (result) {
        case kHandleLeft:
            result = kHandleRight;
            break;
        case kHandleRight:
            result = kHandleLeft;
            break;
        case kHandleTopLeft:
            result = kHandleTopRight;
            break;
        case kHandleTopRight:
            result = kHandleTopLeft;
            break;
        case kHandleBottomLeft:
            result = kHandleBottomRight;
            break;
        case kHandleBottomRight:
            result = kHandleBottomLeft;
            break;
        default:
            break;
        }
    }
    // Works on the handle already swapped sideways, so a corner dragged across both edges ends as
    // the opposite one: top-left becomes top-right, then bottom-right.
    if (r.bottom < r.top) {
        switch (result) {
        case kHandleTop:
            result = kHandleBottom;
            break;
        case kHandleBottom:
            result = kHandleTop;
            break;
        case kHandleTopLeft:
            result = kHandleBottomLeft;
            break;
        case kHandleBottomLeft:
            result = kHandleTopLeft;
            break;
        case kHandleTopRight:
            result = kHandleBottomRight;
            break;
        case kHandleBottomRight:
            result = kHandleTopRight;
            break;
        default:
            break;
        }
    }
    r.NormalizeRect();
    m_rect = r;
    const SIZE minSize = m_minSize;
    // With the swapped handle the minimum is made up on the dragged side and the anchored edge
    // stays: 5 to 10 with a minimum of 8 and the left handle becomes 2 to 10.
    ConstrainSize(&minSize, result);
    return result;
}

void CQGraph::Scale(double sx, double sy) {
    auto scale = [](LONG v, double s) { return ClampShapeCoord(std::trunc(v * s + 0.5)); };
    m_rect = CRect(scale(m_rect.left, sx), scale(m_rect.top, sy), scale(m_rect.right, sx),
                   scale(m_rect.bottom, sy));
    // A negative factor mirrors the rectangle and leaves its edges in reverse order.
    m_rect.NormalizeRect();
    const SIZE minSize = m_minSize;
    ConstrainSize(&minSize, kHandleBottomRight);
}

// Compares the bounding rectangle alone, so an empty corner beside a round shape counts as a hit
// here.
BOOL CQGraph::Intersects(const RECT* rect) const {
    CRect common;
    return common.IntersectRect(m_rect, *rect) ? TRUE : FALSE;
}

qlm::Region CQGraph::CreateRegion(const RECT* clip) const {
    return qlm::Region::FromRect(m_rect, clip);
}

void CQGraph::GetMappedRect(RECT* out, const CZoomMapper* mapper) const {
    *out = m_rect;
    // Without a mapper the result stays in image coordinates.
    if (mapper)
        mapper->ImageToViewRect(out);
}
