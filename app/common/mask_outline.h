// Outlines of the regions of an 8-bit mask (a magic-wand selection, a
// transparency mask), each turned into a rectangle when it is nearly one,
// else into a polygon with few points.
//
// One TraceMaskOutline call traces the first region in scan order. To take
// every region a caller alternates it with FillFromFirstSetPixel(mask, 0),
// which erases the region just traced, and stops when that finds no set
// pixel. Regions are 8-connected. Everything works on plain rows of width
// bytes, without recursion, whatever the size of the mask.
#pragma once

#include "geometry.h"
#include "wintypes.h"

#include <cstdint>
#include <vector>

// Request and result of one trace; value-initialise it, then set the mask.
struct MaskOutline {
    BYTE* mask = nullptr; // width * height bytes, rows packed; thresholded in place
    LONG width = 0;
    LONG height = 0;
    LONG originX = 0; // added to every coordinate of the result
    LONG originY = 0;
    LONG kind = 0;             // set by the trace: 1 rectangle, 2 polygon
    RECT rect{};               // kind 1: inclusive pixel coordinates
    std::vector<POINT> points; // kind 2: closed (the last point repeats the first)
};

inline constexpr LONG kOutlineRectangle = 1;
inline constexpr LONG kOutlinePolygon = 2;

// The outline of a region as a chain of one-pixel steps from its start
// pixel: point 0 is start, point i + 1 is point i moved by direction
// steps[i]. A region of one pixel has no steps and counts as two points.
struct MaskContour {
    POINT start{};
    std::vector<BYTE> steps;
    RECT bounds{}; // inclusive

    std::size_t PointCount() const { return steps.empty() ? 2 : steps.size() + 1; }
};

// Thresholds the mask (255 where a pixel is above level, else 0; the other
// way round with invert) and traces its first region. Every call looks at the
// whole mask; MaskRegionTracer takes many regions in one pass. An empty mask gives
// the whole mask as rectangle. Failures are recorded with ReportError and
// leave kind and result as they were. All callers pass level 0 and tolerance 1.0.
BOOL TraceMaskOutline(MaskOutline* request, int level, double tolerance, BOOL invert);

// Takes the regions of a mask one by one in scan order, as alternating
// TraceMaskOutline and FillFromFirstSetPixel(mask, 0) would, but thresholds
// the mask once and never looks again at the part already taken, so a mask
// of many regions costs one pass.
class MaskRegionTracer {
public:
    // The mask (width * height bytes) must outlive the tracer; it is
    // thresholded now and each region is erased once it was traced.
    MaskRegionTracer(BYTE* mask, LONG width, LONG height, int level, BOOL invert);

    // The next region's outline into kind and rect or points of *out (moved
    // by out's origin). FALSE when no region is left, or when tracing failed
    // (recorded with ReportError; *failed is then set).
    BOOL Next(MaskOutline* out, double tolerance, bool* failed);

private:
    BYTE* m_mask;
    LONG m_width;
    LONG m_height;
    std::size_t m_cursor = 0; // every byte before it is 0
};

// Follows the boundary of the first set pixel at or after (startX, startY) in
// row order, clockwise on screen from the topmost-leftmost pixel, until the
// whole outer boundary is closed. FALSE when no pixel is set or memory runs out.
BOOL TraceContour(const BYTE* mask, LONG width, LONG height, LONG startX, LONG startY,
                  MaskContour* out);
// Moves the point one pixel: 0 east, then counter-clockwise in 45-degree
// steps (y grows downwards, so 2 is north and 6 south); FALSE for others.
BOOL StepDirection(POINT* point, int direction);
// Whether the mean distance of the outline's points from the nearest edge of
// the bounds is at most the limit.
BOOL IsNearRectangle(const MaskContour& contour, const RECT& bounds, double limit);
// The outline reduced to the points that keep it within the tolerance,
// closed like its input. FALSE when memory runs out.
BOOL ReducePolygon(const MaskContour& contour, const RECT& bounds, double tolerance,
                   std::vector<POINT>* out);
// Sets the 8-connected region of pixels that differ from value, through
// (x, y), to value.
void FillMaskRegion(BYTE* pixels, LONG x, LONG y, LONG width, LONG height, BYTE value);
// Fills the region of the first nonzero byte in row order with value; FALSE
// when no byte is set.
BOOL FillFromFirstSetPixel(BYTE* mask, LONG width, LONG height, BYTE value);
