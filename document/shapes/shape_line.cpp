/*
 * Represents a straight segment purely by the corners of the inherited rectangle, so whatever
 * changes that rectangle moves the line. Drawing and handle points start from the mapped
 * rectangle, while hit testing brings the point back to document pixels instead.
 */
#include "shape_line.h"

#include "zoom_mapper.h"

#include <QPainter>

QLM_IMPLEMENT_SERIAL(CQLine, CQShape, 10)

CQLine::CQLine(const POINT* start, const POINT* end, int kind, const SIZE* minSize, COLORREF colour,
               int penWidth, int penStyle)
    : CQShape(nullptr, kind, minSize, colour, penWidth, penStyle, FALSE, 0, kHatchSolid) {
    const RECT r{start->x, start->y, end->x, end->y};
    SetRect(&r);
}

std::unique_ptr<CQShape> CQLine::Clone() const {
    try {
        return std::unique_ptr<CQShape>(new CQLine(*this));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Colour, pen and kind do not count.
BOOL CQLine::IsEqual(const CQShape* other) const {
    return other && other->IsKindOf(QLM_RUNTIME_CLASS(CQLine)) && other->GetRect() == m_rect;
}

BOOL CQLine::DrawShape(QPainter* dc, const CZoomMapper* mapper) const {
    RECT r;
    GetMappedRect(&r, mapper);
    // The half pixel puts both ends on pixel centres.
    dc->drawLine(QPointF(r.left + 0.5, r.top + 0.5), QPointF(r.right + 0.5, r.bottom + 0.5));
    return TRUE;
}

BOOL CQLine::PtInShape(const RECT*, const POINT*) const {
    return TRUE;
}

BOOL CQLine::GetHandlePoint(POINT* out, int handle, const CZoomMapper* mapper, BOOL map) const {
    RECT r = m_rect;
    if (map && mapper)
        mapper->ImageToViewRect(&r);
    if (handle == kHandleTopLeft) {
        *out = {r.left, r.top};
        return TRUE;
    }
    // The one is taken off after mapping, so with a mapper it is a view pixel.
    if (handle == kHandleBottomRight) {
        *out = {r.right - 1, r.bottom - 1};
        return TRUE;
    }
    return FALSE;
}

BOOL CQLine::HitTest(const POINT* viewPoint, const CZoomMapper* mapper, int, BOOL map) const {
    POINT p = *viewPoint;
    if (map && mapper)
        mapper->UnmapPointInPlace(&p);
    // Half the pen, rounded down, plus the tolerance: a pen of 5 reaches 2 + 2 = 4 document
    // pixels.
    const std::int64_t reach = std::int64_t(m_penWidth) / 2 + kHitTolerance;
    return qlm::NearSegment({m_rect.left, m_rect.top}, {m_rect.right, m_rect.bottom}, p, reach)
               ? TRUE
               : FALSE;
}
