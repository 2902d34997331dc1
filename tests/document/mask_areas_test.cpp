/*
 * Checks how the nonzero regions of a byte mask become areas of an image map. A Mask is filled
 * with blocks and passed to AddMaskAreas, which traces the regions, places them at an offset and
 * adds a rectangle or a polygon for what it finds. The result tells only whether the call worked,
 * so the tests read the number of areas from the map.
 */
#include "image_map.h"
#include "mask_areas.h"
#include "shape_polygon.h"
#include "shape_rect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One byte per pixel, row by row without padding, all zero at first.
struct Mask {
    LONG width, height;
    std::vector<BYTE> bytes;
    // Both factors are widened before the multiplication, so the product is not computed in LONG.
    Mask(LONG w, LONG h) : width(w), height(h), bytes(std::size_t(w) * std::size_t(h), 0) {}
    void Fill(LONG l, LONG t, LONG r, LONG b, BYTE v = 255) { // r, b excluded
        for (LONG y = t; y < b; ++y)
            for (LONG x = l; x < r; ++x)
                bytes[std::size_t(y) * std::size_t(width) + std::size_t(x)] = v;
    }
};

TEST(MaskAreasTest, ASquareBecomesOneRectangleArea) {
    Mask mask(100, 100);
    mask.Fill(30, 30, 70, 70, 9); // any nonzero byte belongs to a region
    CQImageMap map;
    // The two zeros are the position; the flags after them are invert and first region only.
    EXPECT_EQ(AddMaskAreas(&map, mask.bytes.data(), 100, 100, 0, 0, FALSE, FALSE), 1);
    ASSERT_EQ(map.GetCount(), 1);
    const CQShape* shape = map.GetArea(0)->GetShape();
    ASSERT_TRUE(shape->IsKindOf(QLM_RUNTIME_CLASS(CQRect)));
    // The traced rectangle is inclusive and kept as it is.
    std::string html;
    // Fill leaves out 70, so the last filled pixel is 69, and that is the edge the HTML shows.
    const RECT image{0, 0, 100, 100};
    ASSERT_TRUE(map.WriteHtml(&html, "m", &image));
    EXPECT_NE(html.find("COORDS=\"30,30,69,69\""), std::string::npos) << html;
    EXPECT_EQ(shape->GetMinSize(), (SIZE{6, 6}));
    EXPECT_EQ(shape->GetKind(), 0);
}

TEST(MaskAreasTest, AnLShapeBecomesAClosedPolygon) {
    Mask mask(60, 60);
    mask.Fill(10, 10, 20, 50);
    mask.Fill(10, 40, 50, 50);
    CQImageMap map;
    EXPECT_EQ(AddMaskAreas(&map, mask.bytes.data(), 60, 60, 100, 200, FALSE, FALSE), 1);
    ASSERT_EQ(map.GetCount(), 1);
    const auto* polygon = dynamic_cast<const CQPolygon*>(map.GetArea(0)->GetShape());
    ASSERT_TRUE(polygon);
    const auto points = polygon->GetPoints();
    // Checked before front() and back(), which need a point to be there.
    ASSERT_GE(points.size(), 4u);
    EXPECT_EQ(points.front(), (POINT{110, 210})); // placed at (100, 200)
    EXPECT_EQ(points.back(), points.front());
    EXPECT_EQ(polygon->GetFillMode(), qlm::kFillWinding);
}

TEST(MaskAreasTest, EveryRegionOrTheFirstOnly) {
    Mask mask(50, 20);
    mask.Fill(2, 2, 10, 10);
    mask.Fill(20, 2, 30, 10);
    mask.Fill(40, 12, 48, 18);
    // Taken before the first call, so the second one starts from the same bytes even if the first
    // changes its buffer.
    Mask copy = mask;
    CQImageMap map;

    EXPECT_EQ(AddMaskAreas(&map, mask.bytes.data(), 50, 20, 0, 0, FALSE, FALSE), 1);
    EXPECT_EQ(map.GetCount(), 3);
    // The same regions again are all equal to areas already there.
    EXPECT_EQ(AddMaskAreas(&map, copy.bytes.data(), 50, 20, 0, 0, FALSE, FALSE), 1);
    EXPECT_EQ(map.GetCount(), 3);

    CQImageMap first;
    Mask again(50, 20);
    again.Fill(20, 2, 30, 10);
    again.Fill(2, 12, 10, 18);
    // The region starting at row 2 wins over the one at row 12, although that one lies further
    // left.
    EXPECT_EQ(AddMaskAreas(&first, again.bytes.data(), 50, 20, 0, 0, FALSE, TRUE), 1);
    ASSERT_EQ(first.GetCount(), 1);
    EXPECT_EQ(RECT(first.GetArea(0)->GetShape()->GetRect()), (RECT{20, 2, 29, 9}));
}

TEST(MaskAreasTest, InvertedEmptyAndNullMasks) {
    // Inverted, the zero bytes are the regions: the frame around a block.
    Mask mask(20, 20);
    mask.Fill(0, 0, 20, 20);
    mask.Fill(5, 5, 15, 15, 0);
    CQImageMap map;
    EXPECT_EQ(AddMaskAreas(&map, mask.bytes.data(), 20, 20, 0, 0, TRUE, FALSE), 1);
    ASSERT_EQ(map.GetCount(), 1);
    // The zero bytes fill columns and rows 5 to 14, and the inclusive box says the same.
    EXPECT_EQ(RECT(map.GetArea(0)->GetShape()->GetRect()), (RECT{5, 5, 14, 14}));

    Mask empty(20, 20);
    CQImageMap none;
    // A mask without regions still counts as success; only the null mask below gives -1.
    EXPECT_EQ(AddMaskAreas(&none, empty.bytes.data(), 20, 20, 0, 0, FALSE, FALSE), 1);
    EXPECT_EQ(none.GetCount(), 0);
    EXPECT_EQ(AddMaskAreas(&none, nullptr, 20, 20, 0, 0, FALSE, FALSE), -1);
}

} // namespace
