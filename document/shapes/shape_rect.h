// CQRect: a rectangle shape of image-map and emphasis areas.
#pragma once

#include "shape.h"

class CQRect : public CQShape {
    QLM_DECLARE_SERIAL(CQRect)

    CQRect(const RECT* rect, int kind, const SIZE* minSize, COLORREF colour, int penWidth,
           int penStyle, int filled, COLORREF fillColour, int hatchStyle);

    std::unique_ptr<CQShape> Clone() const override;
    // Another rectangle (or a class derived from it) with an equal rectangle.
    BOOL IsEqual(const CQShape* other) const override;
    // With pen style 7 the frame is inverted along the inside of the edges.
    BOOL DrawShape(QPainter* dc, const CZoomMapper* mapper) const override;
    BOOL PtInShape(const RECT* rect, const POINT* point) const override;

protected:
    CQRect() = default;
    CQRect(const CQRect&) = default;
};
