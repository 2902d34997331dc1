// Pixel regions of shapes with the original platform's meaning: a region is
// a set of pixels; a rectangle covers [left, right) x [top, bottom), so two
// rectangles that only touch share no pixel. An ellipse or polygon covers
// the pixels whose centres lie inside it (a centre exactly on a left edge is
// inside, on a right edge outside).
//
// Regions are kept as bands of rows with equal spans, so equal pixel sets
// compare equal. Builders take an optional clip rectangle, which bounds the
// work for shapes far larger than the part being asked about.
#pragma once

#include "geometry.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace qlm {

// Polygon fill modes.
inline constexpr int kFillAlternate = 1;
inline constexpr int kFillWinding = 2;

struct PixelSpan {
    LONG left;
    LONG right; // excluded
    bool operator==(const PixelSpan&) const = default;
};

class Region {
public:
    Region() = default;

    static Region FromRect(const RECT& rect, const RECT* clip = nullptr);
    // The ellipse inscribed in the rectangle.
    static Region FromEllipse(const RECT& rect, const RECT* clip = nullptr);
    // The closed polygon through the points (the last joins the first).
    static Region FromPolygon(std::span<const POINT> points, int fillMode,
                              const RECT* clip = nullptr);

    bool IsEmpty() const { return m_bands.empty(); }
    // The smallest rectangle holding every pixel; empty for an empty region.
    RECT Box() const;
    bool Contains(LONG x, LONG y) const;
    // True when the rectangle and the region share a pixel.
    bool Intersects(const RECT& rect) const;
    // Adds the other region's pixels.
    void Union(const Region& other);

    bool operator==(const Region& other) const;

    // Every row's spans in order, for rendering.
    void ForEachRow(const std::function<void(LONG y, std::span<const PixelSpan>)>& fn) const;

private:
    struct Band {
        LONG top;
        LONG bottom;         // excluded
        std::uint32_t first; // into m_spans
        std::uint32_t count;
    };
    friend class RegionBuilder;

    std::span<const PixelSpan> Spans(const Band& band) const {
        return {m_spans.data() + band.first, band.count};
    }

    std::vector<Band> m_bands;
    std::vector<PixelSpan> m_spans;
};

// Tests that need no region of their own.
bool PtInEllipse(const RECT& rect, LONG x, LONG y);
bool EllipseIntersectsRect(const RECT& ellipse, const RECT& rect);
bool PtInPolygon(std::span<const POINT> points, int fillMode, LONG x, LONG y);
bool PolygonIntersectsRect(std::span<const POINT> points, int fillMode, const RECT& rect);
// Equal pixel sets; works band by band, so it needs little memory however
// large the polygons are.
bool PolygonRegionsEqual(std::span<const POINT> a, int fillModeA, std::span<const POINT> b,
                         int fillModeB);

} // namespace qlm
