/*
 * Turns a byte mask into outlines: pixels are thresholded to 0 or 255, the first set one in row
 * order is found, and its region's outer boundary is followed as a chain of direction steps. A
 * contour that hugs its bounds becomes a rectangle, another one a polygon with few points.
 * TraceMaskOutline does this for the first region only; MaskRegionTracer erases each region after
 * outlining it, so that repeated calls reach the next. Both overwrite the caller's mask. Tracing
 * and reducing work in mask coordinates, and the origin is added at the end.
 */
#include "mask_outline.h"

#include "message.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {

// Direction 0 is right. Since y grows downward, 2 is up, 4 left and 6 down, so adding 1 turns 45
// degrees counter-clockwise on screen, and the opposite direction is 4 away.
constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};

bool ValidMask(const BYTE* mask, LONG width, LONG height) {
    return mask && width > 0 && height > 0;
}

// Widened before multiplying: 50000 by 50000 is 2500000000, more than a 32-bit LONG holds.
std::size_t PixelCount(LONG width, LONG height) {
    return std::size_t(width) * std::size_t(height);
}

// Walks the points of a contour in order.
class ContourWalker {
public:
    // Keeps a reference, so the contour must outlive the walker and stay unchanged during the
    // walk.
    explicit ContourWalker(const MaskContour& c) : m_contour(c), m_point(c.start) {}
    const POINT& Point() const { return m_point; }
    std::size_t Index() const { return m_index; }
    // Moves to the next point; false after the last.
    bool Next() {
        if (m_index + 1 >= m_contour.PointCount())
            return false;
        // A contour without steps stays at its start point for as many points as PointCount gives.
        if (!m_contour.steps.empty()) {
            const BYTE d = m_contour.steps[m_index];
            m_point.x += kDx[d];
            m_point.y += kDy[d];
        }
        ++m_index;
        return true;
    }

private:
    const MaskContour& m_contour;
    POINT m_point;
    std::size_t m_index = 0;
};

// Adds in 64 bits and clamps, so 2147483600 + 100 gives 2147483647 instead of wrapping to a
// negative coordinate.
LONG AddOrigin(LONG v, LONG origin) {
    const std::int64_t sum = std::int64_t(v) + origin;
    return LONG(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
}

} // namespace

BOOL StepDirection(POINT* point, int direction) {
    // A direction outside 0 to 7 would read past the step tables, so it is refused and the point
    // is left as it was.
    if (direction < 0 || direction > 7)
        return FALSE;
    point->x += kDx[direction];
    point->y += kDy[direction];
    return TRUE;
}

BOOL TraceContour(const BYTE* mask, LONG width, LONG height, LONG startX, LONG startY,
                  MaskContour* out) {
    if (!ValidMask(mask, width, height) || !out)
        return FALSE;
    startX = std::max<LONG>(startX, 0);
    startY = std::max<LONG>(startY, 0);
    POINT s{-1, -1};
    // s.x below 0 means nothing found yet. The scan starts at startX in each row, not only the
    // first, so set pixels further left are passed over.
    for (LONG y = startY; y < height && s.x < 0; ++y) {
        const BYTE* row = mask + std::size_t(y) * std::size_t(width);
        for (LONG x = startX; x < width; ++x)
            if (row[x]) {
                s = {x, y};
                break;
            }
    }
    if (s.x < 0)
        return FALSE;

    // Positions outside the mask count as clear, so the boundary can run along the mask's edge.
    auto isSet = [&](LONG x, LONG y) {
        return x >= 0 && y >= 0 && x < width && y < height &&
               mask[std::size_t(y) * std::size_t(width) + std::size_t(x)] != 0;
    };
    // The same eight moves as distances in the buffer: with a width of 10, up-right is -10 + 1 =
    // -9.
    std::ptrdiff_t offset[8];
    for (int dir = 0; dir < 8; ++dir)
        offset[dir] = std::ptrdiff_t(kDy[dir]) * width + kDx[dir];
    MaskContour contour;
    contour.start = s;
    contour.bounds = {s.x, s.y, s.x, s.y};
    // Boundary following over 8-neighbours, searching from two steps left of
    // the last direction clockwise round. Coming back to the start does not
    // end the trace when the start pixel joins parts that meet nowhere else
    // (a thin inverted V): it ends when the move out of the start would
    // repeat the first move, so the whole outer boundary is taken.
    POINT c = s;
    const BYTE* pc = mask + std::size_t(s.y) * std::size_t(width) + std::size_t(s.x);
    // Begins as if the last move had gone down, so the first neighbour tried is (6 + 2) & 7 = 0,
    // to the right. For the first set pixel in row order, the region then lies to the right or
    // below, and the trace runs clockwise on screen.
    int d = 6;
    int firstDirection = -1;
    // Every pixel is entered at most once from each side; the cap only guards
    // against a mistake turning into an endless loop.
    const std::uint64_t cap = 8 * std::uint64_t(PixelCount(width, height)) + 8;
    // Only the local contour grows during the trace, so when memory runs out the caller's contour
    // is unchanged.
    try {
        for (std::uint64_t moves = 0; moves < cap; ++moves) {
            // Away from the edges the neighbours need no bounds test.
            const bool inner = c.x > 0 && c.y > 0 && c.x + 1 < width && c.y + 1 < height;
            int next = -1;
            // k takes eight values, so each neighbour is tried once. Adding 8 keeps the sum
            // positive before the mask wraps it into 0 to 7.
            for (int k = 2; k >= -5; --k) {
                const int dir = (d + k + 8) & 7;
                if (inner ? pc[offset[dir]] != 0 : isSet(c.x + kDx[dir], c.y + kDy[dir])) {
                    next = dir;
                    break;
                }
            }
            if (next < 0)
                break; // a single isolated pixel
            // Two pixels side by side show the end: the trace steps right (0), then back left (4),
            // finds 0 again at the start and stops with the steps 0, 4. The test must come before
            // the step is stored, or the first move would be recorded twice.
            if (c.x == s.x && c.y == s.y && next == firstDirection)
                break;
            if (firstDirection < 0)
                firstDirection = next;
            contour.steps.push_back(BYTE(next));
            c.x += kDx[next];
            c.y += kDy[next];
            // Pointer and coordinates must move together, as the fast test uses one and the edge
            // test the other.
            pc += offset[next];
            d = next;
            contour.bounds.left = std::min(contour.bounds.left, c.x);
            contour.bounds.right = std::max(contour.bounds.right, c.x);
            contour.bounds.top = std::min(contour.bounds.top, c.y);
            contour.bounds.bottom = std::max(contour.bounds.bottom, c.y);
        }
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    *out = std::move(contour);
    return TRUE;
}

BOOL IsNearRectangle(const MaskContour& contour, const RECT& b, double limit) {
    ContourWalker walk(contour);
    std::int64_t sum = 0;
    do {
        const POINT& p = walk.Point();
        // A point's distance to the nearest of the four sides. It can't be negative as long as b
        // encloses the contour.
        sum += std::min({std::int64_t(p.x) - b.left, std::int64_t(b.right) - p.x,
                         std::int64_t(p.y) - b.top, std::int64_t(b.bottom) - p.y});
    } while (walk.Next());
    // Compares the mean distance with the limit. A filled diamond nine pixels across has distances
    // 0, 1, 2, 1 along each side, a mean near 1, so a limit of 0.5 rejects it; a filled rectangle
    // gives 0.
    return double(sum) / double(contour.PointCount()) <= limit ? TRUE : FALSE;
}

// Splitting at the farthest point with a stack of index ranges. Only the
// points where the outline turns are kept for the search: along a straight
// run the distance from any line changes linearly, so the farthest point (the
// first of equal ones) is always where a run starts or ends, and skipping the
// run's inner points gives the same result in a fraction of the time.
BOOL ReducePolygon(const MaskContour& contour, const RECT& b, double tolerance,
                   std::vector<POINT>* out) {
    if (!out)
        return FALSE;
    try {
        const std::size_t n = contour.PointCount();
        const std::size_t last = n - 1;
        constexpr std::size_t kUnset = ~std::size_t(0);
        // The first points to reach the right, then the bottom, then the left side of b, each
        // looked for only once the one before is found. They serve as fixed first splits, so the
        // polygon keeps touching these sides.
        std::size_t r = kUnset, bottom = kUnset, left = kUnset;
        std::vector<std::size_t> turnIndex;
        std::vector<POINT> turnPoint;
        ContourWalker walk(contour);
        do {
            const std::size_t i = walk.Index();
            const POINT& p = walk.Point();
            if (r == kUnset && i < last && p.x == b.right)
                r = i;
            if (r != kUnset && bottom == kUnset && p.y == b.bottom)
                bottom = i;
            if (bottom != kUnset && left == kUnset && p.x == b.left)
                left = i;
            // The order of the tests matters: i == 0 shields steps[i - 1], i == last shields
            // steps[i], and the empty test shields both. The three corners are kept even inside a
            // straight run, because pointAt has to find them.
            const bool turn = i == 0 || i == last || contour.steps.empty() ||
                              contour.steps[i - 1] != contour.steps[i] || i == r || i == bottom ||
                              i == left;
            if (turn) {
                turnIndex.push_back(i);
                turnPoint.push_back(p);
            }
        } while (walk.Next());

        // Valid only for an index held in turnIndex. The first point, the last, the corners and
        // each split point are such indices.
        auto pointAt = [&](std::size_t index) {
            const auto it = std::lower_bound(turnIndex.begin(), turnIndex.end(), index);
            return turnPoint[std::size_t(it - turnIndex.begin())];
        };

        std::vector<std::size_t> stack;
        stack.reserve(30);
        stack.push_back(last);
        // Pushed in reverse, so r is popped first and the ranges are worked through in the order
        // of the trace.
        for (std::size_t corner : {left, bottom, r})
            if (corner != kUnset)
                stack.push_back(corner);

        std::vector<POINT> result;
        result.reserve(10);
        std::size_t a = 0, lastTaken = last;
        while (!stack.empty()) {
            const std::size_t e = stack.back();
            stack.pop_back();
            lastTaken = e;
            double m = 0;
            std::size_t f = 0;
            if (a + 1 < e) {
                const POINT pa = pointAt(a), pe = pointAt(e);
                const std::int64_t ex = std::int64_t(pe.x) - pa.x, ey = std::int64_t(pe.y) - pa.y;
                // When the range begins and ends at the same point there is no line to measure
                // from, so the distance to that point is used.
                const bool samePoint = ex == 0 && ey == 0;
                std::int64_t best = -1;
                auto it = std::upper_bound(turnIndex.begin(), turnIndex.end(), a);
                for (; it != turnIndex.end() && *it < e; ++it) {
                    const POINT& pk = turnPoint[std::size_t(it - turnIndex.begin())];
                    const std::int64_t kx = std::int64_t(pk.x) - pa.x,
                                       ky = std::int64_t(pk.y) - pa.y;
                    // The cross product is the distance times the line's length. That length is
                    // the same for each candidate, so they can be compared as exact integers: from
                    // (0,0) to (4,0), the point (2,3) gives 12, and 12 / 4 = 3 is its distance.
                    const std::int64_t v =
                        samePoint ? kx * kx + ky * ky : std::llabs(kx * ey - ky * ex);
                    // A strict comparison keeps the first of equally distant points.
                    if (v > best) {
                        best = v;
                        f = *it;
                    }
                }
                if (best > 0)
                    m = samePoint ? std::sqrt(double(best))
                                  : double(best) / std::sqrt(double(ex * ex + ey * ey));
            }
            // Too far off: the end goes back and the split point on top, so a to f is handled
            // before f to e. With a tolerance of 0 or more, a split needs a point strictly between
            // a and e, so the ranges shrink and the loop ends.
            if (m > tolerance) {
                stack.push_back(e);
                stack.push_back(f);
            } else {
                // The range is straight enough, so only its start is kept and its end starts the
                // next range.
                result.push_back(pointAt(a));
                a = e;
            }
        }
        // Each range has added only its start, so the contour's last point is still to be added.
        result.push_back(pointAt(lastTaken));
        *out = std::move(result);
        return TRUE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

void FillMaskRegion(BYTE* pixels, LONG x, LONG y, LONG width, LONG height, BYTE value) {
    if (!ValidMask(pixels, width, height) || x < 0 || y < 0 || x >= width || y >= height)
        return;
    auto row = [&](LONG py) { return pixels + std::size_t(py) * std::size_t(width); };
    // Everything unlike value counts as the region, so a start that already has it leaves nothing
    // to fill.
    if (row(y)[x] == value)
        return;
    std::vector<POINT> stack{{x, y}};
    while (!stack.empty()) {
        const POINT seed = stack.back();
        stack.pop_back();
        BYTE* line = row(seed.y);
        // Two runs can push seeds into the same stretch; the later one finds it filled and is
        // dropped.
        if (line[seed.x] == value)
            continue;
        LONG l = seed.x, r = seed.x;
        while (l > 0 && line[l - 1] != value)
            --l;
        while (r + 1 < width && line[r + 1] != value)
            ++r;
        // Filled before the neighbouring rows are searched, so they can't push seeds back into
        // this stretch.
        std::fill(line + l, line + r + 1, value);
        // The rows above and below, one column wider on each side, so that
        // diagonal neighbours join the region too.
        const LONG from = std::max<LONG>(l - 1, 0), to = std::min<LONG>(r + 1, width - 1);
        for (LONG ny : {seed.y - 1, seed.y + 1}) {
            if (ny < 0 || ny >= height)
                continue;
            const BYTE* other = row(ny);
            bool inRun = false;
            for (LONG cx = from; cx <= to; ++cx) {
                // One seed for each open run is enough, as it spreads sideways when popped. Open
                // columns 3, 4 and 7 push 3 and 7.
                const bool open = other[cx] != value;
                if (open && !inRun)
                    stack.push_back({cx, ny});
                inRun = open;
            }
        }
    }
}

BOOL FillFromFirstSetPixel(BYTE* mask, LONG width, LONG height, BYTE value) {
    if (!ValidMask(mask, width, height))
        return FALSE;
    const std::size_t count = PixelCount(width, height);
    const BYTE* first = std::find_if(mask, mask + count, [](BYTE b) { return b != 0; });
    if (first == mask + count)
        return FALSE;
    const std::size_t offset = std::size_t(first - mask);
    // Offset 23 with a width of 10 is column 3, row 2. TRUE means that a set pixel was found, even
    // when it already had the value and nothing changed.
    FillMaskRegion(mask, LONG(offset % std::size_t(width)), LONG(offset / std::size_t(width)),
                   width, height, value);
    return TRUE;
}

namespace {

// Thresholds in place; true when some pixel became 255.
bool Threshold(BYTE* mask, std::size_t count, int level, BOOL invert) {
    bool any = false;
    for (std::size_t i = 0; i < count; ++i) {
        // Strictly above: at level 127 a pixel of 127 becomes 0 and one of 128 becomes 255; with
        // invert it is the other way round.
        const bool above = int(mask[i]) > level;
        mask[i] = (above != bool(invert)) ? 255 : 0;
        any = any || mask[i] != 0;
    }
    return any;
}

// The outline of the region that starts at (x, y), the first set pixel in
// row order, as kind and rect or points of *out. FALSE after recording the failure.
BOOL OutlineRegion(const BYTE* mask, LONG w, LONG h, LONG x, LONG y, double tolerance,
                   MaskOutline* out) {
    MaskContour contour;
    if (!TraceContour(mask, w, h, x, y, &contour)) {
        // The last number differs by the step that failed: 1 for a missing request or mask, 2 for
        // the trace, 3 for the reduction.
        ReportError(1001, 40023, 104, 2);
        return FALSE;
    }
    // The origin is read from out, so it must be filled in before the call.
    const LONG x0 = out->originX, y0 = out->originY;
    const RECT& b = contour.bounds;
    if (IsNearRectangle(contour, b, 0.5)) {
        out->kind = kOutlineRectangle;
        // Right and bottom are the last pixels inside, not one past them: columns 2 to 5 give left
        // 2 and right 5 before the origin is added. points is not touched here, so read it only
        // when the kind is polygon.
        out->rect = {AddOrigin(b.left, x0), AddOrigin(b.top, y0), AddOrigin(b.right, x0),
                     AddOrigin(b.bottom, y0)};
        return TRUE;
    }
    std::vector<POINT> points;
    if (!ReducePolygon(contour, b, tolerance, &points)) {
        ReportError(1001, 40023, 104, 3);
        return FALSE;
    }
    for (POINT& p : points)
        p = {AddOrigin(p.x, x0), AddOrigin(p.y, y0)};
    out->kind = kOutlinePolygon;
    out->points = std::move(points);
    return TRUE;
}

} // namespace

BOOL TraceMaskOutline(MaskOutline* request, int level, double tolerance, BOOL invert) {
    if (!request || !request->mask) {
        ReportError(3200, 40023, 104, 1);
        return FALSE;
    }
    const LONG w = request->width, h = request->height;
    if (w <= 0 || h <= 0)
        return FALSE;
    BYTE* mask = request->mask;
    const std::size_t count = PixelCount(w, h);
    // With no pixel left set, the whole mask becomes the outline: a width of 100 at origin 10
    // gives 10 to 109.
    if (!Threshold(mask, count, level, invert)) {
        const LONG x0 = request->originX, y0 = request->originY;
        request->kind = kOutlineRectangle;
        request->rect = {x0, y0, AddOrigin(w - 1, x0), AddOrigin(h - 1, y0)};
        return TRUE;
    }
    // The search can't reach the end, since Threshold has just reported a set pixel.
    const std::size_t first =
        std::size_t(std::find_if(mask, mask + count, [](BYTE b) { return b != 0; }) - mask);
    return OutlineRegion(mask, w, h, LONG(first % std::size_t(w)), LONG(first / std::size_t(w)),
                         tolerance, request);
}

// Thresholds the caller's buffer in place and keeps the pointer, so the buffer must outlive the
// tracer. Invalid input stores null, and Next then gives FALSE at once.
MaskRegionTracer::MaskRegionTracer(BYTE* mask, LONG width, LONG height, int level, BOOL invert)
    : m_mask(ValidMask(mask, width, height) ? mask : nullptr), m_width(width), m_height(height) {
    if (m_mask)
        Threshold(m_mask, PixelCount(width, height), level, invert);
}

// FALSE stands both for no more regions and for a failure; only failed tells them apart.
BOOL MaskRegionTracer::Next(MaskOutline* out, double tolerance, bool* failed) {
    if (failed)
        *failed = false;
    if (!m_mask || !out)
        return FALSE;
    const std::size_t count = PixelCount(m_width, m_height);
    // The cursor never moves back. Pixels before it are clear and the fill only clears more, so a
    // whole pass scans the mask once.
    while (m_cursor < count && m_mask[m_cursor] == 0)
        ++m_cursor;
    if (m_cursor >= count)
        return FALSE;
    const LONG x = LONG(m_cursor % std::size_t(m_width));
    const LONG y = LONG(m_cursor / std::size_t(m_width));
    if (!OutlineRegion(m_mask, m_width, m_height, x, y, tolerance, out)) {
        if (failed)
            *failed = true;
        return FALSE;
    }
    // Erased only after the outline has succeeded, so after a failure the next call meets the same
    // region again. The fill joins diagonal neighbours just as the trace does, so no piece of the
    // region remains to be outlined twice.
    FillMaskRegion(m_mask, x, y, m_width, m_height, 0);
    return TRUE;
}
