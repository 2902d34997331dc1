// CQGraph: the geometric base of every shape of image-map and emphasis areas:
// a normalised rectangle in document (image) pixels, a kind number that the
// creating code assigns, a minimum size, and eight drag handles.
//
// Operations that take a mapper and a `map` flag convert their points or
// deltas through the mapper when map is TRUE and a mapper is given.
// Coordinates are held within +-kMaxShapeCoord, so no shape arithmetic can
// overflow whatever a caller or a stored file asks for.
#pragma once

#include "geometry.h"
#include "object.h"
#include "region.h"
#include "wintypes.h"

#include <cstdint>

class CArchive;
class CZoomMapper;
class QPainter;

// Largest coordinate magnitude of a shape; stored shapes beyond it are refused.
inline constexpr LONG kMaxShapeCoord = 1000000;
// A handle square covers this many pixels on each side of its point (7 x 7).
inline constexpr int kHandleHalfSize = 3;
// Handle style: 0x40 puts handles inside the rectangle by half-size + 1,
// 0x10 outside by as much, neither centres them on the edges.
inline constexpr int kHandleStyleInside = 0x40;
inline constexpr int kHandleStyleOutside = 0x10;
inline constexpr int kHandleStyle = 0x42;
// Hit tolerance of outlines, in document pixels.
inline constexpr int kHitTolerance = 2;

// Handles: 1 top middle, 2 bottom middle, 3 left middle, 4 right middle,
// 5 top-left, 6 bottom-left, 7 top-right, 8 bottom-right.
inline constexpr int kHandleTop = 1;
inline constexpr int kHandleBottom = 2;
inline constexpr int kHandleLeft = 3;
inline constexpr int kHandleRight = 4;
inline constexpr int kHandleTopLeft = 5;
inline constexpr int kHandleBottomLeft = 6;
inline constexpr int kHandleTopRight = 7;
inline constexpr int kHandleBottomRight = 8;

namespace qlm {
// A coordinate held within +-kMaxShapeCoord; NaN gives 0.
LONG ClampShapeCoord(std::int64_t v);
LONG ClampShapeCoord(double v);
// Handle sets by the edge they move.
bool HandleMovesLeft(int handle);   // 3, 5, 6
bool HandleMovesRight(int handle);  // 4, 7, 8
bool HandleMovesTop(int handle);    // 1, 5, 7
bool HandleMovesBottom(int handle); // 2, 6, 8
} // namespace qlm

class CQGraph : public CObject {
    QLM_DECLARE_DYNAMIC(CQGraph)

    ~CQGraph() override;
    // Rectangle (16 bytes), kind, minimum size (8 bytes); loading ends with
    // SetRect on the rectangle read.
    void Serialize(CArchive& ar) override;

    // Paints the handle squares of the mapped rectangle (in the paint event:
    // active handles filled, inactive ones as outlines).
    virtual void DrawHandles(QPainter* dc, BOOL active, const CZoomMapper* mapper) const;
    // A normalised copy, then ConstrainSize with the current minimum and handle 8.
    virtual void SetRect(const RECT* rect);
    // Stores minSize and widens a too small rectangle at the side the handle
    // drags; TRUE when something moved.
    virtual BOOL ConstrainSize(const SIZE* minSize, int handle);
    void DrawActiveHandles(QPainter* dc, const CZoomMapper* mapper) const {
        DrawHandles(dc, TRUE, mapper);
    }
    void DrawInactiveHandles(QPainter* dc, const CZoomMapper* mapper) const {
        DrawHandles(dc, FALSE, mapper);
    }
    // FALSE for a handle this shape does not have.
    virtual BOOL GetHandlePoint(POINT* out, int handle, const CZoomMapper* mapper, BOOL map) const;
    // The first handle (1 to 8) whose square holds the point; 0 for none.
    virtual int HitTestHandles(const POINT* viewPoint, const CZoomMapper* mapper, BOOL map) const;
    virtual void Offset(const SIZE* delta, const CZoomMapper* mapper, BOOL map);
    // Moves the handle's edges by delta. A drag across the opposite edge
    // mirrors the handle; the handle to go on with is returned.
    virtual int ResizeByHandle(const SIZE* delta, int handle, const CZoomMapper* mapper, BOOL map);
    // Every edge times the factor, plus 0.5, truncated; then ConstrainSize.
    virtual void Scale(double sx, double sy);
    // Whether the shape and the rectangle share a pixel.
    virtual BOOL Intersects(const RECT* rect) const;
    // The shape's pixels (within clip when given).
    virtual qlm::Region CreateRegion(const RECT* clip = nullptr) const;
    // The rectangle in view coordinates.
    void GetMappedRect(RECT* out, const CZoomMapper* mapper) const;

    const CRect& GetRect() const { return m_rect; }
    int GetKind() const { return m_kind; }
    void SetKind(int kind) { m_kind = kind; }
    const CSize& GetMinSize() const { return m_minSize; }

protected:
    CQGraph() = default;
    CQGraph(const CQGraph&) = default;
    CQGraph& operator=(const CQGraph&) = default;

    // Handle point of a rectangle by the handle style.
    static BOOL HandlePointOf(const RECT& rect, int handle, POINT* out);

    CRect m_rect;
    int m_kind = 0;
    CSize m_minSize;
};
