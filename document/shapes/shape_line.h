// CQLine: a line from the top-left to the bottom-right corner of its
// rectangle. The rectangle is normalised, so a line given from bottom-left to
// top-right becomes the other diagonal.
#pragma once

#include "shape.h"

class CQLine : public CQShape {
    QLM_DECLARE_SERIAL(CQLine)

    // Not filled; hatch -1 and fill colour 0.
    CQLine(const POINT* start, const POINT* end, int kind, const SIZE* minSize, COLORREF colour,
           int penWidth, int penStyle);

    std::unique_ptr<CQShape> Clone() const override;
    // Another line with an equal rectangle.
    BOOL IsEqual(const CQShape* other) const override;
    BOOL DrawShape(QPainter* dc, const CZoomMapper* mapper) const override;
    // Always TRUE: lines are hit near their segment only.
    BOOL PtInShape(const RECT* rect, const POINT* point) const override;
    // Handle 5 is the top-left corner, handle 8 the bottom-right corner less one.
    BOOL GetHandlePoint(POINT* out, int handle, const CZoomMapper* mapper, BOOL map) const override;
    // Near the segment in any mode.
    BOOL HitTest(const POINT* viewPoint, const CZoomMapper* mapper, int mode,
                 BOOL map) const override;

protected:
    CQLine() = default;
    CQLine(const CQLine&) = default;
};
