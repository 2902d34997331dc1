/*
 * Treats the inherited rectangle as the bounds of an ellipse. Painting works on the mapped
 * rectangle, whereas the intersection test and the region use document pixels.
 */
#include "shape_oval.h"

#include "zoom_mapper.h"

#include <QPainter>

QLM_IMPLEMENT_SERIAL(CQOval, CQShape, 10)

CQOval::CQOval(const RECT* rect, int kind, const SIZE* minSize, COLORREF colour, int penWidth,
               int penStyle, int filled, COLORREF fillColour, int hatchStyle)
    : CQShape(nullptr, kind, minSize, colour, penWidth, penStyle, filled, fillColour, hatchStyle) {
    // Without a rectangle the one set up by the base stays.
    if (rect)
        SetRect(rect);
}

std::unique_ptr<CQShape> CQOval::Clone() const {
    try {
        return std::unique_ptr<CQShape>(new CQOval(*this));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

BOOL CQOval::IsEqual(const CQShape* other) const {
    return other && other->IsKindOf(QLM_RUNTIME_CLASS(CQOval)) && other->GetRect() == m_rect;
}

BOOL CQOval::DrawShape(QPainter* dc, const CZoomMapper* mapper) const {
    RECT r;
    GetMappedRect(&r, mapper);
    // A visible pen of width 0 still paints one pixel in Qt, so it counts as 1.
    const int pw = dc->pen().style() == Qt::NoPen ? 0 : std::max(1, dc->pen().width());
    dc->drawEllipse(OutlineRect(r, pw));
    return TRUE;
}

BOOL CQOval::PtInShape(const RECT* rect, const POINT* point) const {
    // Tests the caller's rectangle, not m_rect, so it also serves for a rectangle in other
    // coordinates.
    return qlm::PtInEllipse(*rect, point->x, point->y) ? TRUE : FALSE;
}

BOOL CQOval::Intersects(const RECT* rect) const {
    return qlm::EllipseIntersectsRect(m_rect, *rect) ? TRUE : FALSE;
}

qlm::Region CQOval::CreateRegion(const RECT* clip) const {
    return qlm::Region::FromEllipse(m_rect, clip);
}
