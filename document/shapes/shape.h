// CQShape: a CQGraph with drawing attributes, drawing, hit-testing and the
// feedback of drags. The concrete shapes are CQRect, CQOval, CQCircle,
// CQLine and CQPolygon.
//
// Drags give feedback without touching the shape: the Track operations
// return the rectangle the shape would have, and the view paints the band
// from that state in its paint event.
#pragma once

#include "shape_graph.h"

#include <QRectF>

#include <memory>

// Pen styles of the platform (6 draws inside the rectangle; 7 is an inverted frame).
inline constexpr int kPenSolid = 0;
inline constexpr int kPenDash = 1;
inline constexpr int kPenDot = 2;
inline constexpr int kPenDashDot = 3;
inline constexpr int kPenDashDotDot = 4;
inline constexpr int kPenNull = 5;
inline constexpr int kPenInsideFrame = 6;
inline constexpr int kPenInvertedFrame = 7;
// Pen style of rubber bands.
inline constexpr int kRubberBandPenStyle = kPenDot;
// Hatch styles (-1 is a solid fill).
inline constexpr int kHatchSolid = -1;
// Background modes.
inline constexpr int kBackgroundTransparent = 1;
inline constexpr int kBackgroundOpaque = 2;
// Hit-test modes: 1 inside the shape; 0 inside when filled, else near the outline.
inline constexpr int kHitOutline = 0;
inline constexpr int kHitInside = 1;
// A loaded pen width is held to this, so drawing and hit tests stay bounded.
inline constexpr int kMaxPenWidth = 1000;

namespace qlm {
// Process-wide: scale outline widths by the zoom (on at start). The view
// switches it off when it draws areas.
void SetShapePenScaling(bool on);
bool ShapePenScaling();
// The line test of lines and polygon edges: within `reach` of the segment
// from a to b (measured vertically, or horizontally for a vertical segment)
// and between its ends.
bool NearSegment(const POINT& a, const POINT& b, const POINT& p, std::int64_t reach);
} // namespace qlm

class CQShape : public CQGraph {
    QLM_DECLARE_DYNAMIC(CQShape)

    // The CQGraph part, then pen style, pen width, colour (always 0, and left
    // 0 in the object), filled flag, hatch style and fill colour.
    void Serialize(CArchive& ar) override;

    // A copy with every field; null when it cannot be made.
    virtual std::unique_ptr<CQShape> Clone() const = 0;
    virtual BOOL IsEqual(const CQShape* other) const = 0;

    // Filled: DrawFilled; otherwise the outline on an opaque white background.
    virtual void Draw(QPainter* dc, const CZoomMapper* mapper);
    // The rectangle after Offset; the shape keeps its own.
    virtual RECT TrackMove(const SIZE* delta, const CZoomMapper* mapper, BOOL map);
    // The rectangle after ResizeByHandle; the shape keeps its own.
    virtual RECT TrackResize(const SIZE* delta, int handle, const CZoomMapper* mapper, BOOL map);
    // While a new shape is dragged out: the rectangle after resizing by the
    // bottom-right handle; the shape keeps its own.
    virtual RECT TrackCreate(const SIZE* delta, const CZoomMapper* mapper, BOOL map);
    virtual BOOL HitTest(const POINT* viewPoint, const CZoomMapper* mapper, int mode,
                         BOOL map) const;
    virtual BOOL DrawShape(QPainter* dc, const CZoomMapper* mapper) const = 0;
    // Whether the point lies in this kind of shape laid over the rectangle.
    virtual BOOL PtInShape(const RECT* rect, const POINT* point) const = 0;
    virtual BOOL DrawOutline(QPainter* dc, const CZoomMapper* mapper, int backgroundMode,
                             COLORREF backgroundColour);
    virtual BOOL DrawFilled(QPainter* dc, const CZoomMapper* mapper);

    int GetPenStyle() const { return m_penStyle; }
    void SetPenStyle(int style) { m_penStyle = style; }
    int GetPenWidth() const { return m_penWidth; }
    COLORREF GetColour() const { return m_colour; }
    // The drawing colour, set by the drawer before each Draw.
    void SetColour(COLORREF colour) { m_colour = colour; }
    BOOL IsFilled() const { return m_filled; }
    int GetHatchStyle() const { return m_hatchStyle; }
    COLORREF GetFillColour() const { return m_fillColour; }

protected:
    CQShape() = default;
    CQShape(const RECT* rect, int kind, const SIZE* minSize, COLORREF colour, int penWidth,
            int penStyle, int filled, COLORREF fillColour, int hatchStyle);
    CQShape(const CQShape&) = default;
    CQShape& operator=(const CQShape&) = default;

    // The pen width to draw with: scaled by the zoom while scaling is on.
    int DrawingPenWidth(const CZoomMapper* mapper) const;
    // Selects a pen of the platform style (style 7 draws as a solid line).
    static void SetupPen(QPainter* dc, int penStyle, int width, COLORREF colour);
    // The rectangle whose outline, drawn with a pen of that width, covers the
    // pixels of r from its edges inwards (right and bottom excluded).
    static QRectF OutlineRect(const RECT& r, int penWidth);

    int m_penStyle = kPenInsideFrame;
    int m_penWidth = 1;
    COLORREF m_colour = 0;
    BOOL m_filled = FALSE;
    int m_hatchStyle = kHatchSolid;
    COLORREF m_fillColour = 0xFFFFFF;
};
