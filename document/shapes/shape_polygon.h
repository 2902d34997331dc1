// CQPolygon: a closed polygon through a list of points in document pixels.
// The CQGraph rectangle is the bounding box of the points (left = least x,
// right = greatest x); an empty polygon's box is the sentinel
// (INT_MAX, INT_MAX, INT_MIN, INT_MIN).
#pragma once

#include "shape.h"

#include <span>
#include <vector>

class CQPolygon : public CQShape {
    QLM_DECLARE_SERIAL(CQPolygon)

    // No points. Polygons the program builds use fill mode 2 (winding).
    CQPolygon(int kind, const SIZE* minSize, COLORREF colour, int penWidth, int penStyle,
              int filled, COLORREF fillColour, int hatchStyle, int fillMode);

    // The CQShape part, fill mode, point count, points. Loading refuses fewer
    // than three points (bad index for a negative count) and coordinates
    // beyond +-kMaxShapeCoord; the box follows the points read.
    void Serialize(CArchive& ar) override;

    void FreePoints();
    // Count 0 or less empties the polygon (TRUE); FALSE when memory runs out,
    // leaving it empty.
    BOOL SetPoints(const POINT* points, int count);
    // A point equal to the last one is ignored.
    BOOL AddPoint(const POINT* point);
    // Drops middle points that continue a straight line (see the .cpp).
    void RemoveCollinearPoints();

    std::span<const POINT> GetPoints() const { return m_points; }
    int GetPointCount() const { return int(m_points.size()); }
    int GetFillMode() const { return m_fillMode; }

    // The box follows the points; SetRect does nothing.
    void SetRect(const RECT* rect) override;
    BOOL ConstrainSize(const SIZE* minSize, int handle) override;
    // Fill mode 2 and a copy of the points; null when they cannot be copied.
    std::unique_ptr<CQShape> Clone() const override;
    // Another polygon covering the same pixels.
    BOOL IsEqual(const CQShape* other) const override;
    RECT TrackMove(const SIZE* delta, const CZoomMapper* mapper, BOOL map) override;
    RECT TrackResize(const SIZE* delta, int handle, const CZoomMapper* mapper, BOOL map) override;
    // The rubber line while the polygon is drawn: from the last point (in
    // view coordinates) to that point plus delta (converted document to view
    // unless viewUnits); the rectangle from the line's start to its end.
    RECT TrackCreate(const SIZE* delta, const CZoomMapper* mapper, BOOL viewUnits) override;
    BOOL HitTest(const POINT* viewPoint, const CZoomMapper* mapper, int mode,
                 BOOL map) const override;
    void Offset(const SIZE* delta, const CZoomMapper* mapper, BOOL map) override;
    // Scales the points away from the fixed side; the handle is returned
    // unchanged (a drag across the fixed side mirrors the points).
    int ResizeByHandle(const SIZE* delta, int handle, const CZoomMapper* mapper, BOOL map) override;
    void Scale(double sx, double sy) override;
    BOOL Intersects(const RECT* rect) const override;
    qlm::Region CreateRegion(const RECT* clip = nullptr) const override;
    BOOL DrawShape(QPainter* dc, const CZoomMapper* mapper) const override;
    BOOL PtInShape(const RECT* rect, const POINT* point) const override;

protected:
    CQPolygon();
    CQPolygon(const CQPolygon&) = default;

private:
    void UpdateBox();

    std::vector<POINT> m_points;
    int m_fillMode = qlm::kFillAlternate;
};
