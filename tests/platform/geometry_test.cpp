/*
 * Pins down rectangle arithmetic where left and top belong to the rectangle but right and bottom
 * do not. Containment, emptiness, intersection and union all follow from that rule.
 */
#include "geometry.h"

#include <gtest/gtest.h>

namespace {

TEST(Geometry, RightAndBottomAreExcluded) {
    const CRect r(10, 20, 50, 40);
    EXPECT_EQ(r.Width(), 40);
    EXPECT_EQ(r.Height(), 20);
    struct Case {
        POINT p;
        bool inside;
    };
    const Case cases[] = {{{10, 20}, true}, {{49, 39}, true}, {{50, 20}, false},
                          {{10, 40}, false}, {{9, 25}, false}, {{30, 19}, false}};
    for (const Case& c : cases) EXPECT_EQ(r.PtInRect(c.p), c.inside) << c.p.x << "," << c.p.y;
    EXPECT_TRUE(CRect(5, 5, 5, 9).IsRectEmpty());
    // A right edge left of the left edge counts as empty, not only zero width.
    EXPECT_TRUE(CRect(5, 5, 4, 9).IsRectEmpty());
}

TEST(Geometry, IntersectUnionNormalize) {
    CRect out;
    EXPECT_TRUE(out.IntersectRect(CRect(0, 0, 10, 10), CRect(5, 5, 20, 20)));
    EXPECT_EQ(out, CRect(5, 5, 10, 10));
    // Touching edges share no pixel.
    EXPECT_FALSE(out.IntersectRect(CRect(0, 0, 10, 10), CRect(10, 0, 20, 10)));
    EXPECT_TRUE(out.IsRectNull());
    // An empty rectangle adds nothing to a union, so the origin is not pulled in, unlike the 1 by
    // 1 case below.
    EXPECT_TRUE(out.UnionRect(CRect(0, 0, 0, 0), CRect(2, 3, 4, 5)));
    EXPECT_EQ(out, CRect(2, 3, 4, 5));
    EXPECT_TRUE(out.UnionRect(CRect(0, 0, 1, 1), CRect(2, 3, 4, 5)));
    EXPECT_EQ(out, CRect(0, 0, 4, 5));
    CRect n(10, 10, 0, 0);
    n.NormalizeRect();
    EXPECT_EQ(n, CRect(0, 0, 10, 10));
    EXPECT_EQ(CRect(CPoint(3, 4), CSize(5, 6)), CRect(3, 4, 8, 10));
}

} // namespace
