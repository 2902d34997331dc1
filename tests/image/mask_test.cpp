/*
 * Checks a mask that keeps an original bitmap and derives its current bytes from it through a
 * scale and an offset. Crop and Resize change that transform and cut again from the original,
 * while CommitCurrent turns the current bytes into the new original. CMaskArray holds masks by
 * index, empty ones included, and both types are saved and loaded through an archive.
 */
#include "mask.h"

#include "archive.h"
#include "q32comm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// A 100 x 100 mask with a gradient, so that any misplaced cut shows.
std::vector<BYTE> Gradient(int w, int h) {
    std::vector<BYTE> v(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v[std::size_t(y * w + x)] = BYTE((x * 2 + y) & 0xFF);
    return v;
}

TEST(MaskTransform, MapsAndUnmapsWithOffsetAndScale) {
    CMaskTransform t;
    t.m_scaleX = 0.5;
    t.m_scaleY = 2.0;
    t.m_offsetX = 10;
    t.m_offsetY = 4;
    POINT out{};
    t.MapPoint(POINT{30, 5}, out);
    EXPECT_EQ(out.x, 10); // (30 - 10) x 0.5
    EXPECT_EQ(out.y, 2);  // (5 - 4) x 2
    // Unmapping divides by the scale, then adds the offset: 10 / 0.5 + 10 = 30 and 2 / 2 + 4 = 5.
    t.UnmapPoint(POINT{10, 2}, out);
    EXPECT_EQ(out.x, 30);
    EXPECT_EQ(out.y, 5);

    // A zero scale cannot be divided by, so the point comes back as it went in, without even the
    // offset added.
    t.m_scaleX = 0.0;
    t.UnmapPoint(POINT{7, 9}, out);
    EXPECT_EQ(out.x, 7);
    EXPECT_EQ(out.y, 9);
}

TEST(Mask, CurrentAlwaysComesFromTheOriginal) {
    // Crop then resize equals resize then crop: both are cut from the original.
    CMask a(Gradient(100, 100), 100, 100);
    CMask b(Gradient(100, 100), 100, 100);
    ASSERT_TRUE(a.Crop(10, 10, 60, 60));
    ASSERT_TRUE(a.Resize(25, 25));
    ASSERT_TRUE(b.Resize(50, 50));
    // Crop takes current coordinates: at half size, 5 to 30 covers original columns 10 to 60, the
    // area that a cropped before scaling.
    ASSERT_TRUE(b.Crop(5, 5, 30, 30));
    ASSERT_EQ(a.CurrentWidth(), 25);
    ASSERT_EQ(b.CurrentWidth(), 25);
    ASSERT_EQ(b.CurrentHeight(), 25);
    const std::vector<BYTE> av(a.CurrentBytes(), a.CurrentBytes() + 625);
    const std::vector<BYTE> bv(b.CurrentBytes(), b.CurrentBytes() + 625);
    EXPECT_EQ(av, bv);
    // And a crop without scaling is the exact bytes of the original.
    CMask c(Gradient(100, 100), 100, 100);
    ASSERT_TRUE(c.Crop(10, 20, 30, 25));
    const auto g = Gradient(100, 100);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(c.CurrentBytes()[y * 20 + x], g[std::size_t((y + 20) * 100 + x + 10)]);
    // Going back to the full size restores the original untouched.
    CMask d(Gradient(100, 100), 100, 100);
    // Enlarging from 13 x 7 would have lost the detail, so equality below proves that the second
    // Resize did not start from the first one's result.
    ASSERT_TRUE(d.Resize(13, 7));
    ASSERT_TRUE(d.Resize(100, 100));
    EXPECT_EQ(std::vector<BYTE>(d.CurrentBytes(), d.CurrentBytes() + 10000), g);
}

TEST(Mask, EmptyMasksRefuseGeometryAndStayEmptyInArrays) {
    CMask empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_FALSE(empty.Crop(0, 0, 5, 5));
    CMaskArray array;
    // An empty mask still takes index 0, so the next one lands at 1.
    EXPECT_EQ(array.AddMask({}, 10, 10), 0);
    EXPECT_EQ(array.AddMask(Gradient(10, 10), 10, 10), 1);
    // The array succeeds as a whole although an empty mask refuses a crop by itself.
    EXPECT_TRUE(array.CropAll(2, 2, 6, 6));
    EXPECT_FALSE(array.HasMask(0));
    EXPECT_TRUE(array.HasMask(1));
    EXPECT_EQ(array.GetAt(1)->CurrentWidth(), 4);
    EXPECT_EQ(array.GetSize(), 2);

    // Cleared first so that the id read below comes from the out-of-range index 5.
    c32ResetDLLErrInfo();
    EXPECT_EQ(array.GetMaskBytes(5), nullptr);
    EXPECT_EQ(c32GetDLLErrInfo().id, 20122u);
}

TEST(Mask, CreateFillsTheOutputGeometry) {
    CMask m;
    // The rectangle is in output pixels, 40 x 30 like the size before it. Dividing by the scale
    // gives the offset in the original, for y 6 / 0.5 = 12.
    BYTE* bytes = m.Create(200, 100, 40, 30, 0.5, 0.5, RECT{10, 6, 50, 36});
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(m.CurrentWidth(), 40);
    EXPECT_EQ(m.CurrentTransform().m_offsetX, 20); // 10 / 0.5
    EXPECT_EQ(m.CurrentTransform().m_offsetY, 12);
    // Committing keeps the current as the new original.
    bytes[5] = 0;
    ASSERT_TRUE(m.CommitCurrent());
    // Rebuild derives the current bytes afresh, so the zero at byte 5 survives through the commit
    // alone.
    ASSERT_TRUE(m.Rebuild());
    EXPECT_EQ(m.CurrentBytes()[5], 0);
}

TEST(Mask, SerialisationRoundTripsIncludingEmpty) {
    CMaskArray array;
    array.AddMask(Gradient(20, 10), 20, 10);
    array.AddMask({}, 20, 10);
    // Resizing makes the current and the original differ, so the load has to bring back both.
    array.GetAt(0)->Resize(10, 5);
    std::vector<BYTE> bytes;
    {
        CArchive out(&bytes);
        array.Serialize(out);
    }
    CMaskArray loaded;
    CArchive in(bytes.data(), bytes.size());
    loaded.Serialize(in);
    ASSERT_EQ(loaded.GetSize(), 2);
    EXPECT_TRUE(loaded.GetAt(1)->IsEmpty());
    const CMask& a = *array.GetAt(0);
    const CMask& b = *loaded.GetAt(0);
    ASSERT_EQ(b.CurrentWidth(), 10);
    ASSERT_EQ(b.CurrentHeight(), 5);
    EXPECT_EQ(std::vector<BYTE>(a.CurrentBytes(), a.CurrentBytes() + 50),
              std::vector<BYTE>(b.CurrentBytes(), b.CurrentBytes() + 50));
    EXPECT_EQ(b.OriginalBytes(), Gradient(20, 10));

    // A byte count that disagrees with the size is refused, not trusted.
    std::vector<BYTE> bad;
    {
        CArchive out(&bad);
        out << std::int32_t(1000) << std::int32_t(1000) << std::int32_t(4);
    }
    CMask m;
    CArchive badIn(bad.data(), bad.size());
    EXPECT_THROW(m.Serialize(badIn), CArchiveException);
}

} // namespace
