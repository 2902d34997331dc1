#include "q32sel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A 24-bit picture of one colour with rectangles of others.
struct Picture {
    LONG width, height, stride;
    std::vector<BYTE> rows;
    Picture(LONG w, LONG h, BYTE r, BYTE g, BYTE b, LONG pad = 0)
        : width(w), height(h), stride(3 * w + pad), rows(std::size_t(stride) * std::size_t(h), 0) {
        Fill(0, 0, w, h, r, g, b);
    }
    void Fill(LONG l, LONG t, LONG rr, LONG bb, BYTE r, BYTE g, BYTE b) {
        for (LONG y = t; y < bb; ++y)
            for (LONG x = l; x < rr; ++x) {
                BYTE* p = rows.data() + std::size_t(y) * std::size_t(stride) + 3 * std::size_t(x);
                p[0] = r, p[1] = g, p[2] = b;
            }
    }
    BOOL Wand(POINT seed, int tolerance, Sel32Mask* out) const {
        return sel32MagicWandMakeMask(rows.data(), width, height, stride, seed, tolerance, out);
    }
};

BYTE At(const Sel32Mask& m, LONG x, LONG y) { // picture coordinates
    const LONG w = m.rect.right - m.rect.left;
    return m.bits[std::size_t(y - m.rect.top) * std::size_t(w) + std::size_t(x - m.rect.left)];
}

TEST(MagicWandTest, ToleranceIsTheLargestChannelDifference) {
    Picture pic(30, 20, 100, 100, 100, 5);
    pic.Fill(5, 5, 15, 12, 110, 100, 95); // within 10 of the seed colour
    pic.Fill(8, 7, 10, 9, 121, 100, 95);  // 11 away from the seed in red only
    Sel32Mask mask;
    ASSERT_TRUE(pic.Wand({6, 6}, 10, &mask));
    EXPECT_EQ(mask.rect, (RECT{0, 0, 30, 20})); // reaches the grey around it
    EXPECT_EQ(At(mask, 6, 6), 255);
    EXPECT_EQ(At(mask, 8, 7), 0);
    EXPECT_EQ(At(mask, 29, 19), 255);

    ASSERT_TRUE(pic.Wand({6, 6}, 0, &mask));
    EXPECT_EQ(mask.rect, (RECT{5, 5, 15, 12}));
    EXPECT_EQ(At(mask, 8, 7), 0);
    EXPECT_EQ(At(mask, 14, 11), 255);
}

TEST(MagicWandTest, FillsFourConnectedOnly) {
    Picture pic(10, 10, 0, 0, 0);
    pic.Fill(2, 2, 4, 4, 255, 255, 255);
    pic.Fill(4, 4, 6, 6, 255, 255, 255); // touches the first only at a corner
    Sel32Mask mask;
    ASSERT_TRUE(pic.Wand({2, 2}, 0, &mask));
    EXPECT_EQ(mask.rect, (RECT{2, 2, 4, 4}));
    EXPECT_EQ(mask.bits, std::vector<BYTE>(4, 255));
    // A ring: its hole is not selected, and the box is the ring's.
    Picture ring(9, 9, 0, 0, 0);
    ring.Fill(1, 1, 8, 8, 9, 9, 9);
    ring.Fill(3, 3, 6, 6, 0, 0, 0);
    ASSERT_TRUE(ring.Wand({1, 1}, 0, &mask));
    EXPECT_EQ(mask.rect, (RECT{1, 1, 8, 8}));
    EXPECT_EQ(At(mask, 4, 4), 0);
    EXPECT_EQ(At(mask, 7, 7), 255);
}

TEST(MagicWandTest, BadArgumentsAreRefused) {
    Picture pic(4, 4, 1, 2, 3);
    Sel32Mask mask;
    EXPECT_FALSE(pic.Wand({4, 0}, 0, &mask));
    EXPECT_FALSE(pic.Wand({0, -1}, 0, &mask));
    EXPECT_TRUE(mask.bits.empty());
    EXPECT_FALSE(sel32MagicWandMakeMask(nullptr, 4, 4, 12, {0, 0}, 0, &mask));
    EXPECT_FALSE(sel32MagicWandMakeMask(pic.rows.data(), 4, 4, 11, {0, 0}, 0, &mask));
    EXPECT_FALSE(sel32MagicWandMakeMask(pic.rows.data(), 4, 4, 12, {0, 0}, 0, nullptr));
    // Tolerance beyond 255 is held there: everything is selected.
    pic.Fill(0, 0, 2, 4, 255, 255, 255);
    ASSERT_TRUE(pic.Wand({3, 3}, 1000, &mask));
    EXPECT_EQ(mask.rect, (RECT{0, 0, 4, 4}));
}

TEST(MagicWandTest, AWholeLargeCombIsSelected) {
    Picture pic(4000, 4000, 50, 60, 70);
    // Vertical stripes of another colour make a comb of the seed colour.
    for (LONG x = 1; x < 4000; x += 2)
        pic.Fill(x, 1, x + 1, 4000, 0, 0, 0);
    Sel32Mask mask;
    ASSERT_TRUE(pic.Wand({0, 3999}, 0, &mask));
    EXPECT_EQ(mask.rect, (RECT{0, 0, 4000, 4000}));
    EXPECT_EQ(At(mask, 1, 5), 0);
    EXPECT_EQ(At(mask, 2, 3999), 255);
}

} // namespace
