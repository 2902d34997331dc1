/*
 * Checks CLMEArea, a list of shapes with a current index and two levels, which renders its shapes
 * into one byte mask for a given cell. Shapes are added from local CQRect, CQOval and CQCircle
 * objects, and the results are read back as bounds, mask bytes, counts and the current index. The
 * last test takes one area through clipping, scaling, copying and storing in turn, so its later
 * numbers depend on the earlier steps.
 */
#include "archive.h"
#include "emphasis_area.h"
#include "shape_circle.h"
#include "shape_oval.h"
#include "shape_rect.h"
#include "ui_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

const SIZE kNoMin{0, 0};

// Everything but the box is fixed here, so two shapes from the same helper differ only if their
// boxes do.
CQRect Rect(RECT r) {
    return CQRect(&r, 1, &kNoMin, 0, 1, kPenInsideFrame, FALSE, 0xFFFFFF, -1);
}
CQOval Oval(RECT r) {
    return CQOval(&r, 1, &kNoMin, 0, 1, kPenInsideFrame, FALSE, 0xFFFFFF, -1);
}

TEST(EmphasisAreaTest, LevelsComeFromTheInterfaceSettings) {
    // UiSettings is global, so it is saved here and put back at the end for the other tests.
    const UiSettingsData saved = UiSettings;
    UiSettings.emphasisLevel1 = 50;
    UiSettings.emphasisLevel2 = 80;
    CLMEArea area;
    EXPECT_EQ(area.GetLevel1(), 50);
    EXPECT_EQ(area.GetLevel2(), 80);
    EXPECT_EQ(area.GetCurrent(), -1);
    UiSettings = saved;
}

TEST(EmphasisAreaTest, EqualShapesAreRefused) {
    CLMEArea area;
    // AddShape has three results: 0 for null, 1 for a shape that was added and -1 for one equal to
    // a shape already there.
    EXPECT_EQ(area.AddShape(nullptr), 0);
    const CQRect r = Rect({0, 0, 10, 10});
    EXPECT_EQ(area.AddShape(&r), 1);
    EXPECT_EQ(area.AddShape(&r), -1);
    const RECT box{0, 0, 10, 10};
    // Same box and pen as the rectangle, yet accepted: shapes of different classes are not equal.
    const CQCircle circle(&box, 1, &kNoMin, 0, 1, kPenInsideFrame, FALSE, 0xFFFFFF, -1);
    EXPECT_EQ(area.AddShape(&circle), 1);
    EXPECT_EQ(area.GetShapeCount(), 2);
    // The shape added last becomes the current one.
    EXPECT_EQ(area.GetCurrent(), 1);
    area.SetCurrent(0);
    area.DeleteCurrent();
    EXPECT_EQ(area.GetShapeCount(), 1);
    // With index 0 deleted the circle moves down from 1 to 0, and the current index stays on a
    // valid shape.
    EXPECT_EQ(area.GetCurrent(), 0);
    EXPECT_TRUE(area.GetShape(0)->IsKindOf(QLM_RUNTIME_CLASS(CQCircle)));
}

TEST(EmphasisAreaTest, TwoOverlappingOvalsRenderTheirUnion) {
    CLMEArea area;
    area.SetLevels(30, 70);
    const CQOval a = Oval({10, 10, 30, 30}), b = Oval({20, 15, 44, 35});
    area.AddShape(&a);
    area.AddShape(&b);
    const RECT cell{5, 5, 105, 105};
    RECT bounds;
    std::vector<BYTE> mask;
    int level1 = 0, level2 = 0;
    ASSERT_TRUE(area.RenderMask(&cell, &bounds, &mask, &level1, &level2));
    EXPECT_EQ(level1, 30);
    EXPECT_EQ(level2, 70);
    EXPECT_EQ(bounds, (RECT{5, 5, 39, 30})); // (10, 10, 44, 35) relative to the cell
    // The union is 44 - 10 = 34 wide and 35 - 10 = 25 high, stored without row padding.
    ASSERT_EQ(mask.size(), 34u * 25u);
    const qlm::Region ra = a.CreateRegion(), rb = b.CreateRegion();
    for (LONG y = 10; y < 35; ++y)
        for (LONG x = 10; x < 44; ++x) {
            // The shapes' own regions are the reference. Mask rows start at the corner of the
            // union, (10, 10), not at that of the cell: pixel (20, 15) is byte 5 * 34 + 10 = 180.
            const bool inside = ra.Contains(x, y) || rb.Contains(x, y);
            EXPECT_EQ(mask[std::size_t(y - 10) * 34 + std::size_t(x - 10)], inside ? 255 : 0)
                << x << "," << y;
        }

    // A cell cutting through the ovals masks only its part.
    const RECT half{0, 0, 20, 100};
    ASSERT_TRUE(area.RenderMask(&half, &bounds, &mask, &level1, &level2));
    // Right edges are exclusive, so the cell ends just where the second oval begins at x = 20, and
    // only the left half of the first remains.
    EXPECT_EQ(bounds, (RECT{10, 10, 20, 30}));
    EXPECT_EQ(mask.size(), 10u * 20u);
}

TEST(EmphasisAreaTest, ShapesOutsideTheCellGiveNoMask) {
    CLMEArea area;
    // Bounds and mask start out filled, to show that RenderMask clears them. Having nothing to
    // draw is still a success.
    RECT bounds{1, 1, 1, 1};
    std::vector<BYTE> mask{1};
    int l1, l2;
    const RECT cell{0, 0, 50, 50};
    ASSERT_TRUE(area.RenderMask(&cell, &bounds, &mask, &l1, &l2)); // no shapes
    EXPECT_TRUE(mask.empty());
    EXPECT_EQ(bounds, RECT{});
    const CQRect far = Rect({60, 60, 80, 80});
    const CQOval corner = Oval({40, 40, 60, 60}); // its box meets the cell, its ellipse not
    area.AddShape(&far);
    area.AddShape(&corner);
    // The second oval is a circle of radius 10 around (50, 50). The cell's last pixel, (41, 41),
    // is about 12 away from that centre, so the boxes overlap but no pixel is covered.
    const RECT small{0, 0, 42, 42};
    ASSERT_TRUE(area.RenderMask(&small, &bounds, &mask, &l1, &l2));
    EXPECT_TRUE(mask.empty());
    EXPECT_EQ(bounds, RECT{});
}

TEST(EmphasisAreaTest, ClipScaleAssignAndStore) {
    CLMEArea area;
    area.SetLevels(40, 90);
    const CQRect in = Rect({10, 10, 20, 20}), out = Rect({200, 200, 210, 210});
    const CQOval across = Oval({90, 90, 130, 130});
    area.AddShape(&in);
    area.AddShape(&out);
    area.AddShape(&across);
    RECT bounds;
    const RECT clip{0, 0, 100, 100};
    ASSERT_TRUE(area.GetBounds(&clip, &bounds));
    // The far rectangle does not count, and the oval reaching to 130 is cut at the clip edge, 100.
    EXPECT_EQ(bounds, (RECT{10, 10, 100, 100}));
    area.ClipToRect(&clip);
    ASSERT_EQ(area.GetShapeCount(), 2);
    // Clipping removed the middle shape, so the current index follows the oval from 2 to 1.
    EXPECT_EQ(area.GetCurrent(), 1);
    area.Scale(2.0, 2.0);
    EXPECT_EQ(RECT(area.GetShape(0)->GetRect()), (RECT{20, 20, 40, 40}));

    CLMEArea copy;
    copy.Assign(area);
    EXPECT_EQ(copy.GetShapeCount(), 2);
    EXPECT_EQ(copy.GetLevel2(), 90);
    // Assign gives the copy shape objects of its own instead of sharing pointers.
    EXPECT_NE(copy.GetShape(0), area.GetShape(0));

    std::vector<BYTE> bytes;
    {
        CArchive ar(&bytes);
        ar.WriteObject(&area);
    }
    // Offset of the current index: the last twelve bytes are current, level 1, level 2.
    const std::size_t currentAt = bytes.size() - 12;
    // A stored index is checked against the two shapes on reading: 5 is too high and becomes 0, 1
    // is kept, and -9 becomes -1, no current shape.
    for (auto [stored, expected] : {std::pair{5, 0}, std::pair{1, 1}, std::pair{-9, -1}}) {
        std::vector<BYTE> patched = bytes;
        // The index is stored with its low byte first, so 5 is written as 5, 0, 0, 0.
        for (int i = 0; i < 4; ++i)
            patched[currentAt + i] = BYTE(std::uint32_t(stored) >> (8 * i));
        CArchive in(patched);
        auto back = in.ReadOwnedObject<CLMEArea>();
        ASSERT_TRUE(back);
        EXPECT_EQ(back->GetShapeCount(), 2);
        EXPECT_EQ(back->GetCurrent(), expected) << stored;
        EXPECT_EQ(back->GetLevel1(), 40);
        EXPECT_EQ(back->GetLevel2(), 90);
    }
}

} // namespace
