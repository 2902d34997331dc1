/*
 * Builds, compares, draws and hit-tests a rectangle shape whose geometry is the rectangle held by
 * the base class. Drawing maps that rectangle to view coordinates first, then either inverts the
 * pixels of its frame or strokes an outline with the pen already selected into the painter.
 */
#include "shape_rect.h"

#include "zoom_mapper.h"

#include <QPainter>

QLM_IMPLEMENT_SERIAL(CQRect, CQShape, 10)

CQRect::CQRect(const RECT* rect, int kind, const SIZE* minSize, COLORREF colour, int penWidth,
               int penStyle, int filled, COLORREF fillColour, int hatchStyle)
    : CQShape(nullptr, kind, minSize, colour, penWidth, penStyle, filled, fillColour, hatchStyle) {
    if (rect)
        SetRect(rect);
}

std::unique_ptr<CQShape> CQRect::Clone() const {
    try {
        return std::unique_ptr<CQShape>(new CQRect(*this));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

BOOL CQRect::IsEqual(const CQShape* other) const {
    return other && other->IsKindOf(QLM_RUNTIME_CLASS(CQRect)) && other->GetRect() == m_rect;
}

BOOL CQRect::DrawShape(QPainter* dc, const CZoomMapper* mapper) const {
    RECT r;
    GetMappedRect(&r, mapper);
    if (m_penStyle == kPenInvertedFrame) {
        // Four bars of the pen width, not overlapping, so every pixel of the
        // frame is inverted exactly once.
        const LONG w = r.right - r.left, h = r.bottom - r.top;
        // At least one pixel is kept, so the bars have an area whatever the zoom makes of the pen.
        const LONG pw = std::max(1, DrawingPenWidth(mapper));
        dc->save();
        dc->setCompositionMode(QPainter::RasterOp_NotDestination);
        const QBrush brush(Qt::black);
        dc->fillRect(QRect(r.left, r.top, w, std::min(pw, h)), brush);
        if (h > pw)
            dc->fillRect(QRect(r.left, r.bottom - std::min(pw, h - pw), w, std::min(pw, h - pw)),
                         brush);
        // The side bars fill only the rows between the first two: h = 10 and pw = 3 leave 4 rows.
        // Up to 2 * pw the top and bottom bars already cover the whole height.
        if (h > 2 * pw) {
            dc->fillRect(QRect(r.left, r.top + pw, std::min(pw, w), h - 2 * pw), brush);
            if (w > pw)
                dc->fillRect(QRect(r.right - std::min(pw, w - pw), r.top + pw, std::min(pw, w - pw),
                                   h - 2 * pw),
                             brush);
        }
        dc->restore();
        return TRUE;
    }
    // Width 0 in a visible pen counts as 1, since Qt draws a cosmetic pen one pixel wide.
    const int pw = dc->pen().style() == Qt::NoPen ? 0 : std::max(1, dc->pen().width());
    dc->drawRect(OutlineRect(r, pw));
    return TRUE;
}

BOOL CQRect::PtInShape(const RECT* rect, const POINT* point) const {
    return CRect(*rect).PtInRect(*point) ? TRUE : FALSE;
}
