// CQOval: the ellipse inscribed in its rectangle.
#pragma once

#include "shape.h"

class CQOval : public CQShape {
    QLM_DECLARE_SERIAL(CQOval)

    CQOval(const RECT* rect, int kind, const SIZE* minSize, COLORREF colour, int penWidth,
           int penStyle, int filled, COLORREF fillColour, int hatchStyle);

    std::unique_ptr<CQShape> Clone() const override;
    // An oval or circle with an equal rectangle.
    BOOL IsEqual(const CQShape* other) const override;
    BOOL DrawShape(QPainter* dc, const CZoomMapper* mapper) const override;
    BOOL PtInShape(const RECT* rect, const POINT* point) const override;
    // Whether the rectangle shares a pixel with the ellipse.
    BOOL Intersects(const RECT* rect) const override;
    qlm::Region CreateRegion(const RECT* clip = nullptr) const override;

protected:
    CQOval() = default;
    CQOval(const CQOval&) = default;
};
