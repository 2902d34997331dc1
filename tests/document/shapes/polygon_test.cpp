/*
 * Checks that a polygon's points and its bounding box stay in step while points are added, thinned
 * out, stretched, moved and stored, and that hits and comparisons go by the geometry rather than
 * the point list. Small helpers build a polygon from a list and copy its points back out for
 * comparison. The archive tests store a polygon to bytes, overwrite single fields at fixed offsets
 * and read the result back, so they depend on the exact stored layout.
 */
#include "archive.h"
#include "shape_polygon.h"
#include "zoom_mapper.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

const SIZE kNoMin{0, 0};

std::unique_ptr<CQPolygon> MakePolygon(const std::vector<POINT>& points, BOOL filled = FALSE,
                                       const SIZE& min = kNoMin) {
    auto p = std::make_unique<CQPolygon>(0, &min, 0, 1, kPenInsideFrame, filled, 0xFFFFFF,
                                         kHatchSolid, qlm::kFillWinding);
    // A failed SetPoints is only recorded here; the polygon is still returned and the calling test
    // runs on.
    EXPECT_TRUE(p->SetPoints(points.data(), int(points.size())));
    return p;
}

std::vector<POINT> Points(const CQPolygon& p) {
    return std::vector<POINT>(p.GetPoints().begin(), p.GetPoints().end());
}

TEST(PolygonTest, CollinearPointsGo) {
    // In the first case each step has the slope 1/2, which is exact in binary, so both middle
    // points go. Vertical and horizontal runs shrink to their ends too, and two points are left as
    // they are.
    struct Case {
        std::vector<POINT> in, out;
    } cases[] = {
        {{{0, 0}, {2, 1}, {4, 2}, {6, 3}}, {{0, 0}, {6, 3}}},
        // 1/3 is not exact in single precision: nothing goes.
        {{{0, 0}, {3, 1}, {6, 2}}, {{0, 0}, {3, 1}, {6, 2}}},
        {{{0, 0}, {0, 5}, {0, 9}, {4, 9}}, {{0, 0}, {0, 9}, {4, 9}}},
        {{{0, 0}, {5, 0}, {10, 0}, {10, 10}}, {{0, 0}, {10, 0}, {10, 10}}},
        {{{0, 0}, {10, 10}}, {{0, 0}, {10, 10}}},
    };
    for (const Case& c : cases) {
        auto p = MakePolygon(c.in);
        p->RemoveCollinearPoints();
        EXPECT_EQ(Points(*p), c.out) << c.in.size();
    }
    // The box follows, and the minimum size holds afterwards.
    auto p = MakePolygon({{0, 0}, {1, 0}, {2, 0}}, FALSE, SIZE{6, 6});
    // The points span only 2, so the minimum of 6 puts the last one at x 6. The height stays 0
    // because both remaining points share y 0.
    p->RemoveCollinearPoints();
    EXPECT_EQ(Points(*p), (std::vector<POINT>{{0, 0}, {6, 0}}));
}

TEST(PolygonTest, AddPointKeepsOneOfTwinsAndGrowsTheBox) {
    CQPolygon p(0, &kNoMin, 0, 1, kPenInsideFrame, FALSE, 0xFFFFFF, kHatchSolid, qlm::kFillWinding);
    // The empty box is inverted, left at the largest and right at the smallest value, so taking
    // the minimum and maximum with a first point yields that point.
    EXPECT_EQ(p.GetRect().left, 0x7FFFFFFF); // the empty sentinel
    const POINT a{5, 5}, b{9, 2};
    EXPECT_TRUE(p.AddPoint(&a));
    // Repeating the last point still reports success but stores nothing, hence a count of 2 after
    // three calls.
    EXPECT_TRUE(p.AddPoint(&a));
    EXPECT_TRUE(p.AddPoint(&b));
    EXPECT_EQ(p.GetPointCount(), 2);
    EXPECT_EQ(RECT(p.GetRect()), (RECT{5, 2, 9, 5}));
    p.FreePoints();
    EXPECT_EQ(p.GetPointCount(), 0);
    EXPECT_EQ(p.GetRect().right, LONG(0x80000000));
    // Empty polygons are never hit and never constrained.
    const POINT any{0, 0};
    EXPECT_FALSE(p.HitTest(&any, nullptr, kHitInside, FALSE));
    const SIZE min{6, 6};
    EXPECT_FALSE(p.ConstrainSize(&min, 8));
}

TEST(PolygonTest, HitTestSkipsTheClosingEdge) {
    const std::vector<POINT> triangle{{0, 0}, {40, 0}, {40, 40}};
    auto open = MakePolygon(triangle);
    // The closing edge runs from (40,40) back to (0,0), right through (20,20), yet an unfilled
    // outline does not answer there.
    const POINT onClosing{20, 20}, onFirst{20, 1}, inside{30, 10};
    EXPECT_FALSE(open->HitTest(&onClosing, nullptr, kHitOutline, FALSE));
    EXPECT_TRUE(open->HitTest(&onFirst, nullptr, kHitOutline, FALSE));
    EXPECT_FALSE(open->HitTest(&inside, nullptr, kHitOutline, FALSE));
    EXPECT_TRUE(open->HitTest(&inside, nullptr, kHitInside, FALSE));
    auto filled = MakePolygon(triangle, TRUE);
    EXPECT_TRUE(filled->HitTest(&inside, nullptr, kHitOutline, FALSE));
    auto single = MakePolygon({{10, 10}});
    // A lone point is hit 2 pixels off on both axes and missed 3 pixels off on one.
    const POINT near{12, 8}, far{13, 10};
    EXPECT_TRUE(single->HitTest(&near, nullptr, kHitOutline, FALSE));
    EXPECT_FALSE(single->HitTest(&far, nullptr, kHitOutline, FALSE));
}

TEST(PolygonTest, ResizeStretchesAndMayMirror) {
    auto p = MakePolygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const SIZE across{-15, 0};
    // The right edge goes from 10 to -5, past the left edge at 0, so x 10 becomes -5. The handle
    // comes back as 4, not as the mirrored 3 a rectangle reports.
    EXPECT_EQ(p->ResizeByHandle(&across, 4, nullptr, FALSE), 4);
    EXPECT_EQ(Points(*p), (std::vector<POINT>{{0, 0}, {-5, 0}, {-5, 10}, {0, 10}}));
    EXPECT_EQ(RECT(p->GetRect()), (RECT{-5, 0, 0, 10}));

    p = MakePolygon({{0, 0}, {10, 0}, {5, 10}});
    // This moves the top-left corner exactly onto the fixed corner (10,10). With no minimum the
    // scale is zero and all points fall together.
    const SIZE grow{10, 10};
    EXPECT_EQ(p->ResizeByHandle(&grow, 5, nullptr, FALSE), 5); // top-left: fixed right, bottom
    EXPECT_EQ(Points(*p), (std::vector<POINT>{{10, 10}, {10, 10}, {10, 10}}));
    // The minimum keeps a shrunk polygon from collapsing.
    p = MakePolygon({{0, 0}, {10, 0}, {5, 10}}, FALSE, SIZE{6, 6});
    const SIZE squash{0, -10};
    p->ResizeByHandle(&squash, 2, nullptr, FALSE);
    EXPECT_EQ(RECT(p->GetRect()), (RECT{0, 0, 10, 6}));
    // Offsets move every point; mapped deltas come in view units.
    CZoomLevelMapper zoom2(2);
    const SIZE move{10, 20};
    // At zoom 2 the view delta (10,20) is (5,10) in the document, added to the box {0,0,10,6} left
    // by the squash.
    p->Offset(&move, &zoom2, TRUE);
    EXPECT_EQ(RECT(p->GetRect()), (RECT{5, 10, 15, 16}));
}

TEST(PolygonTest, EqualityAndIntersectionByRegion) {
    auto a = MakePolygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    // Another start point and the extra (5,0) on the top edge do not change the covered pixels, so
    // the two count as equal.
    auto b = MakePolygon({{10, 10}, {0, 10}, {0, 0}, {5, 0}, {10, 0}});
    EXPECT_TRUE(a->IsEqual(b.get()));
    auto c = MakePolygon({{0, 0}, {10, 0}, {10, 11}, {0, 10}});
    EXPECT_FALSE(a->IsEqual(c.get()));
    const RECT touching{10, 0, 20, 10}, overlapping{9, 9, 20, 20};
    EXPECT_FALSE(a->Intersects(&touching));
    EXPECT_TRUE(a->Intersects(&overlapping));
    // A triangle does not meet a rectangle in its empty corner.
    const std::vector<POINT> corners{{0, 0}, {10, 0}, {0, 10}};
    // Built by hand because MakePolygon always uses the winding fill, and the clone check below
    // needs a different mode to start from.
    auto t = std::make_unique<CQPolygon>(0, &kNoMin, 0, 1, kPenInsideFrame, FALSE, 0xFFFFFF,
                                         kHatchSolid, qlm::kFillAlternate);
    ASSERT_TRUE(t->SetPoints(corners.data(), 3));
    const RECT corner{8, 8, 10, 10};
    EXPECT_FALSE(t->Intersects(&corner));
    // Pixel centres: row 8 (y 8.5) reaches x 1.5, row 9 (y 9.5) only x 0.5.
    EXPECT_TRUE(t->CreateRegion().Contains(0, 8));
    // Both of the next centres, (1.5,8.5) and (0.5,9.5), lie exactly on the slanted edge x + y =
    // 10, which counts as outside.
    EXPECT_FALSE(t->CreateRegion().Contains(1, 8));
    EXPECT_FALSE(t->CreateRegion().Contains(0, 9));
    // Clones use the winding fill whatever the original's.
    auto clone = t->Clone();
    ASSERT_TRUE(clone);
    EXPECT_EQ(static_cast<CQPolygon*>(clone.get())->GetFillMode(), qlm::kFillWinding);
    EXPECT_TRUE(clone->IsEqual(t.get()));
}

std::vector<BYTE> Store(CQPolygon* p) {
    std::vector<BYTE> bytes;
    CArchive ar(&bytes);
    ar.WriteObject(p);
    return bytes;
}

// Byte offsets in a stored polygon: tag 2, schema 2, name length 2,
// "CQPolygon" 9, rectangle 16, kind 4, minimum 8, shape 24, then fill mode
// at 67, count at 71 and the points from 75.
constexpr std::size_t kRectAt = 15, kCountAt = 71, kPointsAt = 75;

// Writes the value low byte first, going through unsigned so that negative values shift cleanly.
// The caller must leave four bytes from the offset on.
void Put(std::vector<BYTE>& bytes, std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = BYTE(std::uint32_t(v) >> (8 * i));
}

TEST(PolygonArchiveTest, TheBoxFollowsTheStoredPoints) {
    auto p = MakePolygon({{1, 2}, {30, 4}, {7, 50}});
    std::vector<BYTE> bytes = Store(p.get());
    ASSERT_EQ(bytes.size(), kPointsAt + 3 * 8);
    // These overwrite left and right; the loaded box must come from the points instead.
    Put(bytes, kRectAt, -500); // whatever rectangle was stored
    Put(bytes, kRectAt + 8, 900);
    CArchive in(bytes);
    auto back = in.ReadOwnedObject<CQPolygon>();
    ASSERT_TRUE(back);
    EXPECT_EQ(RECT(back->GetRect()), (RECT{1, 2, 30, 50}));
    EXPECT_EQ(back->GetFillMode(), qlm::kFillWinding);
}

TEST(PolygonArchiveTest, HostilePolygonsAreRefused) {
    auto p = MakePolygon({{1, 2}, {30, 4}, {7, 50}});
    const std::vector<BYTE> good = Store(p.get());
    struct Case {
        const char* what;
        std::size_t at;
        std::int32_t value;
        CArchiveException::Cause cause;
    } cases[] = {
        {"negative count", kCountAt, -1, CArchiveException::badIndex},
        {"two points", kCountAt, 2, CArchiveException::generic},
        {"count beyond the bytes", kCountAt, 0x10000000, CArchiveException::endOfFile},
        {"x beyond the limit", kPointsAt, kMaxShapeCoord + 1, CArchiveException::generic},
        {"y below the limit", kPointsAt + 12, -kMaxShapeCoord - 1, CArchiveException::generic},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so only one field is wrong at a time and the cause can
        // be pinned to it.
        std::vector<BYTE> bytes = good;
        Put(bytes, c.at, c.value);
        CArchive in(bytes);
        try {
            in.ReadOwnedObject<CQPolygon>();
            ADD_FAILURE() << c.what;
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, c.cause) << c.what;
        }
    }
    // What could not be read back is not stored either.
    auto two = MakePolygon({{0, 0}, {5, 5}});
    EXPECT_THROW(Store(two.get()), CArchiveException);
}

} // namespace
