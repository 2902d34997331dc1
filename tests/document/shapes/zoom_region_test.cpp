/*
 * Checks the arithmetic that maps between document and view, and the pixel regions that hits and
 * comparisons can be built on. Mapping multiplies or divides by the zoom factor, adds one half
 * after a division and cuts toward zero. Regions are sets of whole pixels with exclusive right and
 * bottom edges, and the direct point and intersection tests must agree with them. The expected
 * values therefore depend on the exact rounding and edge rules.
 */
#include "region.h"
#include "zoom_mapper.h"


#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using qlm::Region;

TEST(ZoomMapperTest, LevelsMapBothWays) {
    // Zoom 1 and up multiplies, while 0 and below divides by 2 - zoom, so -6 divides by 8. Back is
    // computed from view, not from doc, and need not return to the start: 100 becomes 13, and 13 *
    // 8 is 104.
    struct Case {
        int zoom;
        LONG doc, view, back;
    } cases[] = {
        {1, 7, 7, 7},       {2, 7, 14, 7},
        {8, -3, -24, -2},   // -24 / 8 + 0.5 = -2.5, truncated toward zero
        {0, 7, 4, 8},       // one half: 3.5 + 0.5 truncated
        {0, -7, -3, -6},    // -3.5 + 0.5 = -3, truncated toward zero
        {-1, 10, 3, 9},     // one third
        {-6, 100, 13, 104}, // one eighth
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        EXPECT_EQ(qlm::ZoomToView(c.doc, c.zoom), c.view);
        EXPECT_EQ(qlm::ZoomToDocument(c.view, c.zoom), c.back);
    }
    // View to document rounds when magnifying: 5 / 2 + 0.5 = 3.
    EXPECT_EQ(qlm::ZoomToDocument(5, 2), 3);
    // A product that does not fit stays at the largest LONG instead of wrapping to a negative
    // value.
    EXPECT_EQ(qlm::ZoomToView(std::numeric_limits<LONG>::max(), 8),
              std::numeric_limits<LONG>::max());
}

TEST(ZoomMapperTest, ScaleWidthRoundsAndStoresBack) {
    CZoomLevelMapper mapper(3);
    int width = 2;
    EXPECT_EQ(mapper.ScaleWidth(&width), 6);
    EXPECT_EQ(width, 6);
    mapper.SetZoom(-1); // one third: 0.67 + 0.5 -> 1
    // ScaleWidth overwrites its argument, so the width is set afresh before each call.
    width = 2;
    EXPECT_EQ(mapper.ScaleWidth(&width), 1);
    mapper.SetZoom(-6); // 1/8 + 0.5 -> 0
    // A thin width can come out as 0, since 0.125 + 0.5 is cut to 0; there is no lower limit of
    // one pixel.
    width = 1;
    EXPECT_EQ(mapper.ScaleWidth(&width), 0);

    RECT r{1, 2, 3, 4};
    CZoomLevelMapper(2).ImageToViewRect(&r);
    EXPECT_EQ(r, (RECT{2, 4, 6, 8}));
    SIZE s{10, 20};
    CZoomLevelMapper(0).ImageToViewSize(&s);
    EXPECT_EQ(s, (SIZE{5, 10}));
}

TEST(RegionTest, RectanglesThatTouchShareNoPixel) {
    const Region r = Region::FromRect({10, 10, 20, 20});
    EXPECT_TRUE(r.Contains(10, 10));
    EXPECT_TRUE(r.Contains(19, 19));
    EXPECT_FALSE(r.Contains(20, 15));
    EXPECT_FALSE(r.Contains(15, 20));
    EXPECT_FALSE(r.Intersects({20, 10, 30, 20})); // touching on the right
    EXPECT_FALSE(r.Intersects({0, 0, 10, 10}));   // touching at a corner
    EXPECT_TRUE(r.Intersects({19, 19, 30, 30}));
    // This rectangle lies inside the region but has no width, so it holds no pixel to share.
    EXPECT_FALSE(r.Intersects({12, 12, 12, 15})); // an empty rectangle
    EXPECT_EQ(r.Box(), (RECT{10, 10, 20, 20}));
}

TEST(RegionTest, PolygonOfARectangleIsThatRectangle) {
    const std::vector<POINT> square{{10, 10}, {20, 10}, {20, 20}, {10, 20}};
    for (int mode : {qlm::kFillAlternate, qlm::kFillWinding})
        EXPECT_TRUE(Region::FromPolygon(square, mode) == Region::FromRect({10, 10, 20, 20}));
    EXPECT_FALSE(qlm::PolygonIntersectsRect(square, qlm::kFillWinding, {20, 0, 40, 40}));
    EXPECT_TRUE(qlm::PolygonIntersectsRect(square, qlm::kFillWinding, {19, 0, 40, 40}));
    // The same pixels from another start point and direction.
    const std::vector<POINT> reversed{{10, 20}, {20, 20}, {20, 10}, {10, 10}};
    EXPECT_TRUE(qlm::PolygonRegionsEqual(square, qlm::kFillWinding, reversed, qlm::kFillAlternate));
}

TEST(RegionTest, FillModesDifferWhereTheOutlineWindsTwice) {
    // A square traced twice: alternate leaves it empty, winding fills it.
    const std::vector<POINT> twice{{0, 0}, {10, 0}, {10, 10}, {0, 10},
                                   {0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_TRUE(Region::FromPolygon(twice, qlm::kFillAlternate).IsEmpty());
    EXPECT_TRUE(Region::FromPolygon(twice, qlm::kFillWinding) == Region::FromRect({0, 0, 10, 10}));
    EXPECT_FALSE(qlm::PtInPolygon(twice, qlm::kFillAlternate, 5, 5));
    EXPECT_TRUE(qlm::PtInPolygon(twice, qlm::kFillWinding, 5, 5));
}

TEST(RegionTest, EllipseStaysInsideItsRectangleSymmetrically) {
    for (RECT r : {RECT{0, 0, 10, 10}, RECT{3, 5, 24, 12}, RECT{0, 0, 1, 1}, RECT{7, 7, 8, 30}}) {
        const Region e = Region::FromEllipse(r);
        // The ellipse must reach all four sides of its rectangle, even when that is a single pixel
        // or one column wide.
        EXPECT_EQ(e.Box(), r);
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) {
                // Mirror images of a pixel inside are inside.
                const LONG mx = r.left + r.right - 1 - x, my = r.top + r.bottom - 1 - y;
                EXPECT_EQ(e.Contains(x, y), e.Contains(mx, y));
                EXPECT_EQ(e.Contains(x, y), e.Contains(x, my));
                EXPECT_EQ(e.Contains(x, y), qlm::PtInEllipse(r, x, y));
            }
    }
    // The corners of the box are outside, the centre inside.
    EXPECT_FALSE(qlm::PtInEllipse({0, 0, 10, 10}, 0, 0));
    EXPECT_TRUE(qlm::PtInEllipse({0, 0, 10, 10}, 5, 5));
    EXPECT_TRUE(Region::FromEllipse({0, 0, 0, 10}).IsEmpty());
    // A rectangle in the box's corner misses the ellipse; one touching its
    // right edge too.
    EXPECT_FALSE(qlm::EllipseIntersectsRect({0, 0, 10, 10}, {0, 0, 1, 3}));
    EXPECT_TRUE(qlm::EllipseIntersectsRect({0, 0, 10, 10}, {0, 0, 2, 2}));
    EXPECT_FALSE(qlm::EllipseIntersectsRect({0, 0, 10, 10}, {10, 0, 20, 10}));
    EXPECT_TRUE(qlm::EllipseIntersectsRect({0, 0, 10, 10}, {9, 4, 20, 6}));
}

TEST(RegionTest, UnionJoinsAndClipsAHugePolygonToTheWindow) {
    Region a = Region::FromRect({0, 0, 10, 10});
    a.Union(Region::FromRect({5, 5, 15, 15}));
    EXPECT_TRUE(a.Contains(12, 12));
    EXPECT_TRUE(a.Contains(2, 2));
    EXPECT_FALSE(a.Contains(12, 2));
    // The box spans the whole union, so it also covers pixels such as (12,2) that are not in the
    // region.
    EXPECT_EQ(a.Box(), (RECT{0, 0, 15, 15}));
    Region b = Region::FromRect({0, 0, 10, 5});
    // Two halves that meet at y 5 equal the whole rectangle, so equality does not depend on how a
    // region was put together.
    b.Union(Region::FromRect({0, 5, 10, 10}));
    EXPECT_TRUE(b == Region::FromRect({0, 0, 10, 10}));

    // A triangle two million rows high, asked about a small window.
    const std::vector<POINT> huge{{-1000000, -1000000}, {1000000, -1000000}, {0, 1000000}};
    // At y 100 the triangle still reaches almost 500000 to each side of x 0, so it covers the
    // window fully and the clipped region is the window itself.
    const RECT window{0, 0, 100, 100};
    const Region part = Region::FromPolygon(huge, qlm::kFillWinding, &window);
    EXPECT_TRUE(part == Region::FromRect(window));
    EXPECT_TRUE(qlm::PolygonIntersectsRect(huge, qlm::kFillWinding, window));
    EXPECT_TRUE(qlm::PolygonRegionsEqual(huge, qlm::kFillWinding, huge, qlm::kFillAlternate));
}

} // namespace
