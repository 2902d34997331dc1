/*
 * Turns rectangles, ellipses and polygons into pixel regions and answers hit, overlap and equality
 * questions about them. A region is a list of bands, each a run of rows [top, bottom) sharing one
 * list of half-open spans held in a common array. The From functions compute spans, clip them and
 * pass them to RegionBuilder, which joins equal neighbouring rows; Union goes through the same
 * builder. The free functions at the end use the row routines directly and build no region. The
 * code depends on rows arriving top to bottom and on spans being sorted, disjoint and non-empty.
 */
#include "region.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qlm {

namespace {

using Int128 = __int128;

constexpr LONG kLongMin = std::numeric_limits<LONG>::min();
constexpr LONG kLongMax = std::numeric_limits<LONG>::max();

// Floor and ceiling of a / b for b > 0.
Int128 FloorDiv(Int128 a, Int128 b) {
    // Division truncates toward zero, so an inexact negative quotient is one too high: -3 / 2
    // gives -1 and is lowered to -2.
    Int128 q = a / b;
    if ((a % b != 0) && (a < 0))
        --q;
    return q;
}
Int128 CeilDiv(Int128 a, Int128 b) {
    // Truncation already rounds negative quotients up, so only inexact positive ones need the
    // step: 3 / 2 gives 1 and becomes 2, while -3 / 2 stays -1.
    Int128 q = a / b;
    if ((a % b != 0) && (a > 0))
        ++q;
    return q;
}

// Saturates rather than wraps, so a value out of range stays on the side it overshot and crossings
// keep their order.
LONG ClampToLong(Int128 v) {
    if (v < kLongMin)
        return kLongMin;
    if (v > kLongMax)
        return kLongMax;
    return LONG(v);
}

// Sorts, merges overlapping and touching spans and drops empty ones.
void NormalizeSpans(std::vector<PixelSpan>& spans) {
    // Once sorted by left, a span can only meet the last one kept, so a single in-place pass is
    // enough: [5, 8) [1, 3) [3, 6) becomes [1, 8). The write index never passes the read position.
    std::sort(spans.begin(), spans.end(),
              [](const PixelSpan& a, const PixelSpan& b) { return a.left < b.left; });
    std::size_t out = 0;
    for (const PixelSpan& s : spans) {
        if (s.right <= s.left)
            continue;
        // Joining touching spans as well gives a set of pixels one form only, which AddRows and
        // operator== rely on when they compare lists. The max matters for nested spans: [2, 4)
        // must not shorten [0, 9).
        if (out > 0 && s.left <= spans[out - 1].right) {
            spans[out - 1].right = std::max(spans[out - 1].right, s.right);
        } else {
            spans[out++] = s;
        }
    }
    spans.resize(out);
}

void ClipSpans(std::vector<PixelSpan>& spans, const RECT* clip) {
    if (!clip)
        return;
    // A span outside the clip comes out reversed: [2, 5) cut to 10..20 becomes [10, 5).
    // NormalizeSpans then drops it.
    for (PixelSpan& s : spans) {
        s.left = std::max(s.left, clip->left);
        s.right = std::min(s.right, clip->right);
    }
    NormalizeSpans(spans);
}

// The rows a builder may cover: the shape's rows cut by the clip.
bool RowRange(LONG top, LONG bottom, const RECT* clip, LONG* from, LONG* to) {
    *from = top;
    *to = bottom;
    if (clip) {
        *from = std::max(*from, clip->top);
        *to = std::min(*to, clip->bottom);
        if (clip->right <= clip->left)
            return false;
    }
    return *from < *to;
}

// The pixels of row y whose centres lie inside the ellipse inscribed in the
// rectangle, as [*x0, *x1). With X = 2x + 1 - (l + r) and Y = 2y + 1 - (t + b)
// a centre is inside when X^2 h^2 + Y^2 w^2 <= w^2 h^2, all in integers.
bool EllipseRow(const RECT& r, LONG y, LONG* x0, LONG* x1) {
    const Int128 w = Int128(r.right) - r.left;
    const Int128 h = Int128(r.bottom) - r.top;
    if (w <= 0 || h <= 0 || y < r.top || y >= r.bottom)
        return false;
    // Doubled coordinates make pixel centres whole numbers. For the rectangle 0..4 by 0..4 and row
    // 0, Y = -3 and k = 256 - 144 = 112, which gives xm = 2 and the pixels [1, 3).
    const Int128 Y = 2 * Int128(y) + 1 - (Int128(r.top) + r.bottom);
    const Int128 k = w * w * h * h - Y * Y * w * w;
    if (k < 0)
        return false;
    const Int128 h2 = h * h;
    // The floating-point root is only a first guess. The two loops move it to the largest xm with
    // xm^2 h^2 <= k, so rounding in the double cannot shift the outline.
    Int128 xm = Int128(std::floor(std::sqrt(double(k) / double(h2))));
    while ((xm + 1) * (xm + 1) * h2 <= k)
        ++xm;
    while (xm >= 0 && xm * xm * h2 > k)
        --xm;
    if (xm < 0)
        return false;
    const Int128 sum = Int128(r.left) + r.right;
    // Solves -xm <= 2x + 1 - sum <= xm for x, rounding inwards. A row can still miss every centre:
    // with sum = 4 and xm = 0, first is 2 and last is 1.
    const Int128 first = CeilDiv(sum - xm - 1, 2);
    const Int128 last = FloorDiv(sum + xm - 1, 2);
    if (last < first)
        return false;
    *x0 = ClampToLong(first);
    *x1 = ClampToLong(last + 1);
    return true;
}

// Rows of a closed polygon, asked for in increasing order. Pixel centres are
// sampled at y + 0.5, so integer vertices never lie on a sampled row.
class PolygonScanner {
public:
    PolygonScanner(std::span<const POINT> points, int fillMode)
        : m_winding(fillMode == kFillWinding) {
        const std::size_t n = points.size();
        // The modulo closes the outline, so the first point need not be repeated at the end. Two
        // points give two coinciding edges, whose zero-width spans vanish in Row.
        for (std::size_t i = 0; i < n && n >= 2; ++i) {
            const POINT& p = points[i];
            const POINT& q = points[(i + 1) % n];
            // A horizontal edge crosses no sampled row, and its dy of 0 would be a divisor in Row.
            if (p.y == q.y)
                continue;
            Edge e;
            // Storing the upper end first keeps dy positive, as CeilDiv requires; dir remembers
            // which way the edge was drawn.
            const bool down = q.y > p.y;
            const POINT& a = down ? p : q; // upper end
            const POINT& b = down ? q : p;
            e.top = a.y;
            e.bottom = b.y;
            e.xa = a.x;
            e.ya = a.y;
            e.dx = Int128(b.x) - a.x;
            e.dy = Int128(b.y) - a.y;
            e.dir = down ? 1 : -1;
            m_edges.push_back(e);
        }
        std::sort(m_edges.begin(), m_edges.end(),
                  [](const Edge& x, const Edge& y) { return x.top < y.top; });
        if (!m_edges.empty()) {
            m_top = m_edges.front().top;
            m_bottom = m_edges.front().bottom;
            for (const Edge& e : m_edges)
                m_bottom = std::max(m_bottom, e.bottom);
        }
    }

    bool Empty() const { return m_edges.empty(); }
    LONG Top() const { return m_top; }
    LONG Bottom() const { return m_bottom; }

    // Spans of row y (normalised); rows must come in increasing order.
    void Row(LONG y, std::vector<PixelSpan>* out) {
        out->clear();
        // Edges join when the rows reach their top and leave at their bottom. Since m_next never
        // goes back, an earlier row asked for later would lack edges already dropped. Skipping
        // rows downwards is fine: edges passed over are added here and removed by the next
        // statement.
        while (m_next < m_edges.size() && m_edges[m_next].top <= y) {
            m_active.push_back(m_next);
            ++m_next;
        }
        std::erase_if(m_active, [&](std::size_t i) { return m_edges[i].bottom <= y; });
        if (m_active.empty())
            return;
        m_crossings.clear();
        for (std::size_t i : m_active) {
            const Edge& e = m_edges[i];
            // Pixel x is right of the crossing when x + 0.5 >= xc, that is
            // x >= ceil(xc - 0.5) = ceil((2 xa dy + (2y + 1 - 2ya) dx - dy) / 2dy).
            const Int128 num = 2 * e.xa * e.dy + (2 * Int128(y) + 1 - 2 * e.ya) * e.dx - e.dy;
            // For the edge (0, 0) to (4, 2) and row 0, num = 4 - 2 = 2 and 2 dy = 4, so the
            // crossing rounds up to pixel 1, the first whose centre is right of x = 1.
            m_crossings.push_back({ClampToLong(CeilDiv(num, 2 * e.dy)), e.dir});
        }
        // Crossings at the same x may come in either order: the zero-width or touching spans this
        // makes are dropped or joined at the end.
        std::sort(m_crossings.begin(), m_crossings.end(),
                  [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
        if (m_winding) {
            // A span is open while the sum of directions is not 0. Crossings at 0, 2, 6, 8 with
            // directions +1, +1, -1, -1 give [0, 8) here, but [0, 2) and [6, 8) in the other mode.
            int count = 0;
            LONG start = 0;
            for (const Crossing& c : m_crossings) {
                const int before = count;
                count += c.dir;
                if (before == 0 && count != 0)
                    start = c.x;
                else if (before != 0 && count == 0)
                    out->push_back({start, c.x});
            }
        } else {
            // A closed outline crosses a sampled row an even number of times, so the pairs leave
            // no crossing over.
            for (std::size_t i = 0; i + 1 < m_crossings.size(); i += 2)
                out->push_back({m_crossings[i].x, m_crossings[i + 1].x});
        }
        NormalizeSpans(*out);
    }

private:
    struct Edge {
        LONG top, bottom; // rows [top, bottom)
        // Held in 128 bits so that the products in Row are computed at that width.
        Int128 xa, ya, dx, dy;
        // +1 for an edge drawn downwards, -1 for one drawn upwards.
        int dir;
    };
    struct Crossing {
        LONG x;
        int dir;
    };

    bool m_winding;
    std::vector<Edge> m_edges;
    // Indexes into m_edges of the edges that cover the row last asked for.
    std::vector<std::size_t> m_active;
    std::vector<Crossing> m_crossings;
    std::size_t m_next = 0;
    // Without edges both limits stay 0, an empty row range, so callers find no rows to scan.
    LONG m_top = 0;
    LONG m_bottom = 0;
};

} // namespace

// Collects rows top to bottom into bands, joining equal neighbours.
class RegionBuilder {
public:
    // Calls must come from top to bottom, since Contains and Intersects search the bands by
    // bisection. Rows without spans add no band, so a band has at least one span, which Box needs
    // for front and back.
    void AddRows(LONG top, LONG bottom, const std::vector<PixelSpan>& spans) {
        if (spans.empty() || bottom <= top)
            return;
        auto& bands = m_region.m_bands;
        auto& all = m_region.m_spans;
        if (!bands.empty()) {
            Region::Band& last = bands.back();
            // Only rows that directly follow the last band may extend it: rows 3 and 4 both
            // holding [2, 7) become one band 3..5, but an empty row between them keeps two bands.
            if (last.bottom == top && last.count == spans.size() &&
                std::equal(spans.begin(), spans.end(), all.begin() + last.first)) {
                last.bottom = bottom;
                return;
            }
        }
        // The band refers to its spans by index, which stays valid when the array grows and moves.
        bands.push_back({top, bottom, std::uint32_t(all.size()), std::uint32_t(spans.size())});
        all.insert(all.end(), spans.begin(), spans.end());
    }
    Region Take() { return std::move(m_region); }

private:
    Region m_region;
};

Region Region::FromRect(const RECT& rect, const RECT* clip) {
    RegionBuilder builder;
    LONG from, to;
    if (rect.right > rect.left && RowRange(rect.top, rect.bottom, clip, &from, &to)) {
        std::vector<PixelSpan> spans{{rect.left, rect.right}};
        ClipSpans(spans, clip);
        builder.AddRows(from, to, spans);
    }
    return builder.Take();
}

Region Region::FromEllipse(const RECT& rect, const RECT* clip) {
    RegionBuilder builder;
    LONG from, to;
    if (!RowRange(rect.top, rect.bottom, clip, &from, &to))
        return builder.Take();
    std::vector<PixelSpan> spans;
    for (LONG y = from; y < to; ++y) {
        spans.clear();
        LONG x0, x1;
        if (EllipseRow(rect, y, &x0, &x1))
            spans.push_back({x0, x1});
        ClipSpans(spans, clip);
        builder.AddRows(y, y + 1, spans);
    }
    return builder.Take();
}

Region Region::FromPolygon(std::span<const POINT> points, int fillMode, const RECT* clip) {
    RegionBuilder builder;
    PolygonScanner scanner(points, fillMode);
    LONG from, to;
    if (!RowRange(scanner.Top(), scanner.Bottom(), clip, &from, &to))
        return builder.Take();
    std::vector<PixelSpan> spans;
    // Starting at the clip's top is allowed: the scanner catches up with the edges above it on the
    // first call.
    for (LONG y = from; y < to; ++y) {
        scanner.Row(y, &spans);
        ClipSpans(spans, clip);
        builder.AddRows(y, y + 1, spans);
    }
    return builder.Take();
}

RECT Region::Box() const {
    if (m_bands.empty())
        return RECT{};
    // The limits start reversed so that the first band replaces them. Spans are sorted, so the
    // first left and last right of a band are its extremes.
    RECT box{kLongMax, m_bands.front().top, kLongMin, m_bands.back().bottom};
    for (const Band& band : m_bands) {
        const auto spans = Spans(band);
        box.left = std::min(box.left, spans.front().left);
        box.right = std::max(box.right, spans.back().right);
    }
    return box;
}

bool Region::Contains(LONG x, LONG y) const {
    // Finds the first band ending below y; y may still lie in a gap above it, hence the test of
    // top. The spans are searched the same way: with [2, 4) and [6, 9), x = 5 finds [6, 9) and
    // fails on its left.
    auto band = std::upper_bound(m_bands.begin(), m_bands.end(), y,
                                 [](LONG v, const Band& b) { return v < b.bottom; });
    if (band == m_bands.end() || y < band->top)
        return false;
    const auto spans = Spans(*band);
    auto span = std::upper_bound(spans.begin(), spans.end(), x,
                                 [](LONG v, const PixelSpan& s) { return v < s.right; });
    return span != spans.end() && x >= span->left;
}

bool Region::Intersects(const RECT& rect) const {
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return false;
    // Starts at the first band ending below the rectangle's top. All ranges are half-open, so
    // merely touching does not count: [0, 5) misses a rectangle whose left is 5.
    auto band = std::upper_bound(m_bands.begin(), m_bands.end(), rect.top,
                                 [](LONG v, const Band& b) { return v < b.bottom; });
    for (; band != m_bands.end() && band->top < rect.bottom; ++band) {
        for (const PixelSpan& s : Spans(*band))
            if (s.left < rect.right && s.right > rect.left)
                return true;
    }
    return false;
}

void Region::Union(const Region& other) {
    if (other.IsEmpty())
        return;
    if (IsEmpty()) {
        *this = other;
        return;
    }
    // No band of either region starts or ends between two neighbouring breaks, so each has one
    // fixed span list there, or none. Bands 0..4 and 2..6 give the slices 0..2, 2..4 and 4..6.
    std::vector<LONG> breaks;
    for (const Region* r : {static_cast<const Region*>(this), &other})
        for (const Band& b : r->m_bands) {
            breaks.push_back(b.top);
            breaks.push_back(b.bottom);
        }
    std::sort(breaks.begin(), breaks.end());
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());

    RegionBuilder builder;
    std::size_t ia = 0, ib = 0;
    std::vector<PixelSpan> spans;
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        const LONG y0 = breaks[i], y1 = breaks[i + 1];
        // y0 only rises, so the indexes never go back. The band reached may start below this
        // slice, which is why its top is tested before its spans are taken.
        while (ia < m_bands.size() && m_bands[ia].bottom <= y0)
            ++ia;
        while (ib < other.m_bands.size() && other.m_bands[ib].bottom <= y0)
            ++ib;
        spans.clear();
        if (ia < m_bands.size() && m_bands[ia].top <= y0) {
            const auto s = Spans(m_bands[ia]);
            spans.insert(spans.end(), s.begin(), s.end());
        }
        if (ib < other.m_bands.size() && other.m_bands[ib].top <= y0) {
            const auto s = other.Spans(other.m_bands[ib]);
            spans.insert(spans.end(), s.begin(), s.end());
        }
        // The two lists are simply appended, so they must be sorted and merged before AddRows,
        // which rejoins slices that turn out equal.
        NormalizeSpans(spans);
        builder.AddRows(y0, y1, spans);
    }
    *this = builder.Take();
}

// Comparing band by band is enough because the builder joins equal neighbouring rows and merged
// spans have a single form.
bool Region::operator==(const Region& other) const {
    if (m_bands.size() != other.m_bands.size())
        return false;
    for (std::size_t i = 0; i < m_bands.size(); ++i) {
        const Band& a = m_bands[i];
        const Band& b = other.m_bands[i];
        if (a.top != b.top || a.bottom != b.bottom)
            return false;
        const auto sa = Spans(a);
        const auto sb = other.Spans(b);
        if (!std::equal(sa.begin(), sa.end(), sb.begin(), sb.end()))
            return false;
    }
    return true;
}

void Region::ForEachRow(const std::function<void(LONG, std::span<const PixelSpan>)>& fn) const {
    for (const Band& band : m_bands)
        for (LONG y = band.top; y < band.bottom; ++y)
            fn(y, Spans(band));
}

// Uses the same row test as FromEllipse, so a hit here matches the pixels of the unclipped region.
bool PtInEllipse(const RECT& rect, LONG x, LONG y) {
    LONG x0, x1;
    return EllipseRow(rect, y, &x0, &x1) && x >= x0 && x < x1;
}

bool EllipseIntersectsRect(const RECT& ellipse, const RECT& rect) {
    if (rect.right <= rect.left)
        return false;
    LONG from, to;
    // The rectangle serves as the clip, so only rows common to both are tested.
    if (!RowRange(ellipse.top, ellipse.bottom, &rect, &from, &to))
        return false;
    for (LONG y = from; y < to; ++y) {
        LONG x0, x1;
        if (EllipseRow(ellipse, y, &x0, &x1) && x0 < rect.right && x1 > rect.left)
            return true;
    }
    return false;
}

bool PtInPolygon(std::span<const POINT> points, int fillMode, LONG x, LONG y) {
    // Each call sorts all the edges to read a single row; for many points, a region from
    // FromPolygon avoids repeating that.
    PolygonScanner scanner(points, fillMode);
    if (y < scanner.Top() || y >= scanner.Bottom())
        return false;
    std::vector<PixelSpan> spans;
    scanner.Row(y, &spans);
    for (const PixelSpan& s : spans)
        if (x >= s.left && x < s.right)
            return true;
    return false;
}

bool PolygonIntersectsRect(std::span<const POINT> points, int fillMode, const RECT& rect) {
    if (rect.right <= rect.left)
        return false;
    PolygonScanner scanner(points, fillMode);
    LONG from, to;
    if (!RowRange(scanner.Top(), scanner.Bottom(), &rect, &from, &to))
        return false;
    std::vector<PixelSpan> spans;
    for (LONG y = from; y < to; ++y) {
        scanner.Row(y, &spans);
        for (const PixelSpan& s : spans)
            if (s.left < rect.right && s.right > rect.left)
                return true;
    }
    return false;
}

// Compares the pixels covered, not the points, so outlines with other vertices or fill modes can
// be equal. A polygon with edges that covers no pixel centre equals one without edges.
bool PolygonRegionsEqual(std::span<const POINT> a, int fillModeA, std::span<const POINT> b,
                         int fillModeB) {
    PolygonScanner sa(a, fillModeA), sb(b, fillModeB);
    if (sa.Empty() && sb.Empty())
        return true;
    // Rows outside both scanners' ranges are empty for both.
    const LONG from = sa.Empty() ? sb.Top() : sb.Empty() ? sa.Top() : std::min(sa.Top(), sb.Top());
    const LONG to = sa.Empty()   ? sb.Bottom()
                    : sb.Empty() ? sa.Bottom()
                                 : std::max(sa.Bottom(), sb.Bottom());
    std::vector<PixelSpan> ra, rb;
    for (LONG y = from; y < to; ++y) {
        // A scanner outside its own rows is not asked, so its list must be emptied here or it
        // would still hold the previous row.
        ra.clear();
        rb.clear();
        if (y >= sa.Top() && y < sa.Bottom())
            sa.Row(y, &ra);
        if (y >= sb.Top() && y < sb.Bottom())
            sb.Row(y, &rb);
        if (ra != rb)
            return false;
    }
    return true;
}

} // namespace qlm
