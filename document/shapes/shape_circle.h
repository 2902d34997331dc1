// CQCircle: an oval whose rectangle is always square, with corner handles only.
#pragma once

#include "shape_oval.h"

class CQCircle : public CQOval {
    QLM_DECLARE_SERIAL(CQCircle)

    CQCircle(const RECT* rect, int kind, const SIZE* minSize, COLORREF colour, int penWidth,
             int penStyle, int filled, COLORREF fillColour, int hatchStyle);

    std::unique_ptr<CQShape> Clone() const override;
    // Normalised, then the longer side is cut to the shorter one (the right
    // edge moves when the width is longer, else the bottom edge).
    void SetRect(const RECT* rect) override;
    // Corner handles 5 to 8 only.
    BOOL GetHandlePoint(POINT* out, int handle, const CZoomMapper* mapper, BOOL map) const override;
    // The rectangle's resize, then square again at the dragged side.
    int ResizeByHandle(const SIZE* delta, int handle, const CZoomMapper* mapper, BOOL map) override;

protected:
    CQCircle() = default;
    CQCircle(const CQCircle&) = default;
};
