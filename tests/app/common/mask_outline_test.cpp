#include "mask_outline.h"


#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Mask {
    LONG width, height;
    std::vector<BYTE> bytes;
    Mask(LONG w, LONG h) : width(w), height(h), bytes(std::size_t(w) * std::size_t(h), 0) {}
    BYTE& At(LONG x, LONG y) { return bytes[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    void Fill(LONG l, LONG t, LONG r, LONG b, BYTE v = 255) { // r, b excluded
        for (LONG y = t; y < b; ++y)
            for (LONG x = l; x < r; ++x)
                At(x, y) = v;
    }
    // Rows of '#' and '.' from the top-left corner.
    static Mask From(const std::vector<std::string>& rows) {
        Mask m(LONG(rows[0].size()), LONG(rows.size()));
        for (LONG y = 0; y < m.height; ++y)
            for (LONG x = 0; x < m.width; ++x)
                if (rows[std::size_t(y)][std::size_t(x)] == '#')
                    m.At(x, y) = 255;
        return m;
    }
    MaskOutline Request(LONG originX = 0, LONG originY = 0) {
        MaskOutline r;
        r.mask = bytes.data();
        r.width = width;
        r.height = height;
        r.originX = originX;
        r.originY = originY;
        return r;
    }
};

TEST(MaskOutlineTest, NearRectanglesGiveRectangles) {
    struct Case {
        const char* what;
        RECT fill;  // excluded right and bottom; empty for none
        POINT hole; // a pixel cleared afterwards, or (-1, -1)
        BOOL invert;
        RECT expected;
    } cases[] = {
        {"filled rectangle", {3, 4, 9, 7}, {-1, -1}, FALSE, {3, 4, 8, 6}},
        {"one pixel", {5, 5, 6, 6}, {-1, -1}, FALSE, {5, 5, 5, 5}},
        {"empty mask: the whole mask", {}, {-1, -1}, FALSE, {0, 0, 19, 14}},
        {"zeros inverted: the whole mask", {}, {-1, -1}, TRUE, {0, 0, 19, 14}},
        {"a rectangle with a notch", {2, 2, 18, 12}, {9, 2}, FALSE, {2, 2, 17, 11}},
    };
    for (const Case& c : cases) {
        Mask mask(20, 15);
        mask.Fill(c.fill.left, c.fill.top, c.fill.right, c.fill.bottom);
        if (c.hole.x >= 0)
            mask.At(c.hole.x, c.hole.y) = 0;
        MaskOutline request = mask.Request(100, 50);
        ASSERT_TRUE(TraceMaskOutline(&request, 0, 1.0, c.invert)) << c.what;
        EXPECT_EQ(request.kind, kOutlineRectangle) << c.what;
        const RECT& e = c.expected;
        EXPECT_EQ(request.rect, (RECT{e.left + 100, e.top + 50, e.right + 100, e.bottom + 50}))
            << c.what;
    }
}

TEST(MaskOutlineTest, ThresholdsInPlace) {
    Mask mask(4, 1);
    mask.bytes = {0, 1, 200, 7};
    MaskOutline request = mask.Request();
    ASSERT_TRUE(TraceMaskOutline(&request, 5, 1.0, FALSE));
    EXPECT_EQ(mask.bytes, (std::vector<BYTE>{0, 0, 255, 255}));
    ASSERT_TRUE(TraceMaskOutline(&request, 0, 1.0, TRUE));
    EXPECT_EQ(mask.bytes, (std::vector<BYTE>{255, 255, 0, 0}));
    EXPECT_EQ(request.rect, (RECT{0, 0, 1, 0}));

    MaskOutline none;
    EXPECT_FALSE(TraceMaskOutline(&none, 0, 1.0, FALSE));
    EXPECT_FALSE(TraceMaskOutline(nullptr, 0, 1.0, FALSE));
}

TEST(MaskOutlineTest, AnLShapeGivesAClosedPolygonFromItsFirstPixel) {
    Mask mask(80, 80);
    mask.Fill(10, 10, 30, 70);
    mask.Fill(10, 50, 70, 70);
    MaskOutline request = mask.Request();
    ASSERT_TRUE(TraceMaskOutline(&request, 0, 1.0, FALSE));
    ASSERT_EQ(request.kind, kOutlinePolygon);
    const std::vector<POINT>& p = request.points;
    EXPECT_EQ(p.front(), (POINT{10, 10}));
    EXPECT_EQ(p.back(), (POINT{10, 10}));
    // The corners of the L in inclusive pixel coordinates; the inner corner
    // is where the outline's diagonal step lands.
    const std::vector<POINT> corners{{10, 10}, {29, 10}, {30, 50}, {69, 50},
                                     {69, 69}, {10, 69}, {10, 10}};
    EXPECT_EQ(p, corners);
}

TEST(MaskOutlineTest, ContoursAndTheirHelpers) {
    // Clockwise from the topmost-leftmost pixel, eastwards first.
    Mask square = Mask::From({"....", ".##.", ".##.", "...."});
    MaskContour c;
    ASSERT_TRUE(TraceContour(square.bytes.data(), 4, 4, 0, 0, &c));
    EXPECT_EQ(c.start, (POINT{1, 1}));
    EXPECT_EQ(c.steps, (std::vector<BYTE>{0, 6, 4, 2}));
    EXPECT_EQ(c.bounds, (RECT{1, 1, 2, 2}));
    EXPECT_EQ(c.PointCount(), 5u);

    Mask dot = Mask::From({"...", ".#.", "..."});
    ASSERT_TRUE(TraceContour(dot.bytes.data(), 3, 3, 0, 0, &c));
    EXPECT_TRUE(c.steps.empty());
    EXPECT_EQ(c.PointCount(), 2u); // the pixel twice
    EXPECT_TRUE(IsNearRectangle(c, c.bounds, 0.5));

    Mask blank(3, 3);
    EXPECT_FALSE(TraceContour(blank.bytes.data(), 3, 3, 0, 0, &c));

    POINT p{5, 5};
    EXPECT_TRUE(StepDirection(&p, 1));
    EXPECT_EQ(p, (POINT{6, 4}));
    EXPECT_TRUE(StepDirection(&p, 6));
    EXPECT_EQ(p, (POINT{6, 5}));
    EXPECT_FALSE(StepDirection(&p, 8));
    EXPECT_FALSE(StepDirection(&p, -1));
}

TEST(MaskOutlineTest, ThinPartsMeetingOnlyAtTheStartAreAllTraced) {
    // An inverted V: its legs meet only in the start pixel.
    Mask v = Mask::From({"....#....", "...#.#...", "..#...#..", ".#.....#.", "#.......#"});
    MaskContour c;
    ASSERT_TRUE(TraceContour(v.bytes.data(), v.width, v.height, 0, 0, &c));
    EXPECT_EQ(c.bounds, (RECT{0, 0, 8, 4}));
    EXPECT_EQ(c.PointCount(), 17u); // down and up each leg
}

TEST(MaskOutlineTest, RegionsOneByOne) {
    // Two regions touching at a corner count as one.
    Mask corner = Mask::From({"##..", "##..", "..##", "..##"});
    ASSERT_TRUE(FillFromFirstSetPixel(corner.bytes.data(), 4, 4, 0));
    EXPECT_EQ(corner.bytes, std::vector<BYTE>(16, 0));
    EXPECT_FALSE(FillFromFirstSetPixel(corner.bytes.data(), 4, 4, 0));

    Mask two = Mask::From({"##...", "##...", ".....", "...##"});
    MaskOutline request = two.Request();
    ASSERT_TRUE(TraceMaskOutline(&request, 0, 1.0, FALSE));
    EXPECT_EQ(request.rect, (RECT{0, 0, 1, 1}));
    ASSERT_TRUE(FillFromFirstSetPixel(two.bytes.data(), 5, 4, 0));
    ASSERT_TRUE(TraceMaskOutline(&request, 0, 1.0, FALSE));
    EXPECT_EQ(request.rect, (RECT{3, 3, 4, 3}));

    // The tracer gives the same regions in one pass.
    Mask again = Mask::From({"##...", "##...", ".....", "...##"});
    MaskRegionTracer tracer(again.bytes.data(), 5, 4, 0, FALSE);
    MaskOutline out;
    bool failed = true;
    ASSERT_TRUE(tracer.Next(&out, 1.0, &failed));
    EXPECT_EQ(out.rect, (RECT{0, 0, 1, 1}));
    ASSERT_TRUE(tracer.Next(&out, 1.0, &failed));
    EXPECT_EQ(out.rect, (RECT{3, 3, 4, 3}));
    EXPECT_FALSE(tracer.Next(&out, 1.0, &failed));
    EXPECT_FALSE(failed);

    // Fills stop at pixels that already have the value.
    Mask ring = Mask::From({"#####", "#...#", "#.#.#", "#...#", "#####"});
    FillMaskRegion(ring.bytes.data(), 1, 1, 5, 5, 255);
    EXPECT_EQ(ring.At(1, 1), 255);
    EXPECT_EQ(ring.At(3, 3), 255);
    FillMaskRegion(ring.bytes.data(), 9, 9, 5, 5, 0); // outside: nothing
    EXPECT_EQ(ring.At(0, 0), 255);
}

// Worst cases of the tracer (their CPU time: bench/worst_case_bench).
TEST(MaskOutlineTest, WorstCaseRegionsTraceWhole) {
    const LONG n = 4000;
    // A comb: a bar along the top and teeth one pixel wide, one pixel apart.
    Mask comb(n, n);
    comb.Fill(0, 0, n, 2);
    for (LONG x = 0; x < n; x += 2)
        comb.Fill(x, 2, x + 1, n);
    MaskOutline request = comb.Request();
    ASSERT_TRUE(TraceMaskOutline(&request, 0, 1.0, FALSE));
    ASSERT_EQ(request.kind, kOutlinePolygon);
    EXPECT_EQ(request.points.front(), (POINT{0, 0}));
    EXPECT_EQ(request.points.back(), (POINT{0, 0}));
    ASSERT_TRUE(FillFromFirstSetPixel(comb.bytes.data(), n, n, 0));
    EXPECT_FALSE(FillFromFirstSetPixel(comb.bytes.data(), n, n, 0));

    // A square spiral path one pixel wide with one-pixel gaps.
    Mask spiral(n, n);
    {
        LONG l = 0, t = 0, r = n - 1, b = n - 1;
        while (l <= r && t <= b) {
            spiral.Fill(l, t, r + 1, t + 1); // top, left to right
            spiral.Fill(r, t, r + 1, b + 1); // right side down
            spiral.Fill(l, b, r + 1, b + 1); // bottom
            if (t + 2 <= b)
                spiral.Fill(l, t + 2, l + 1, b + 1); // left side up to the gap
            l += 2, t += 2, r -= 2, b -= 2;
            if (l <= r)
                spiral.At(l - 1, t) = 255; // join to the next ring
        }
    }
    MaskRegionTracer tracer(spiral.bytes.data(), n, n, 0, FALSE);
    MaskOutline out;
    bool failed = false;
    int regions = 0;
    while (tracer.Next(&out, 1.0, &failed))
        ++regions;
    EXPECT_FALSE(failed);
    EXPECT_EQ(regions, 1);

    // Many small regions: 2 x 2 blocks on a 4-pixel grid.
    Mask dots(n, n);
    for (LONG y = 0; y < n; y += 4)
        for (LONG x = 0; x < n; x += 4)
            dots.Fill(x, y, x + 2, y + 2);
    MaskRegionTracer many(dots.bytes.data(), n, n, 0, FALSE);
    regions = 0;
    while (many.Next(&out, 1.0, &failed)) {
        ASSERT_EQ(out.kind, kOutlineRectangle);
        ++regions;
    }
    EXPECT_EQ(regions, (n / 4) * (n / 4));
}

} // namespace
