/*
 * Tests the reduction of RGB pixels to a palette, for single images in colour and grey and for
 * several frames sharing one palette. Requests only point at the caller's pixels and masks, which
 * therefore have to stay alive through the call. The palette comes back as a handle that the test
 * deletes after reading it. Much of the checking concerns the transparent entry: it exists only
 * when a mask has transparent pixels, and opaque pixels must not use its index.
 */
#include "colour_reduce.h"
#include "engine_test_util.h"
#include "pal_op.h"

#include <gtest/gtest.h>

#include <set>

using namespace qlm::engine;

namespace {

// Width and height must be at least 2, because both divide by their size less one. With the 32 x
// 32 used here the blue value peaks at 62 * 4 = 248 and still fits a byte.
Pixels Gradient(int w, int h) {
    Pixels p(std::size_t(w) * std::size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            BYTE* q = p.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3;
            q[0] = BYTE(x * 255 / (w - 1));
            q[1] = BYTE(y * 255 / (h - 1));
            q[2] = BYTE((x + y) * 4);
        }
    return p;
}

TEST(ColourReduce, ClampsAndEmphasisCounts) {
    // Counts are held to 2 through 256, negative input included.
    const struct { int in, out; } clamps[] = {{1, 2}, {2, 2}, {300, 256}, {256, 256}, {-5, 2}};
    for (const auto& c : clamps)
        EXPECT_EQ(ClampColours(c.in), c.out) << c.in;
    // 128 * 25 / 100 = 32. The animation variant gives one less for the same input, and it does
    // not fall below 1 for 3 at 10, where 0.3 would round down to nothing.
    EXPECT_EQ(EmphasisColours(128, 25), 32);
    EXPECT_EQ(AnimationEmphasisColours(128, 25), 31);
    EXPECT_EQ(AnimationEmphasisColours(3, 10), 1);
}

TEST(ColourReduce, ColourCountIsClampedInTheResult) {
    const int w = 32, h = 32;
    // Both requests lie outside the range, so the palette size shows whether ReduceColours itself
    // applies the clamp.
    for (const auto& [asked, most] : {std::pair{1, 2}, std::pair{300, 256}}) {
        Pixels px = Gradient(w, h);
        ReduceRequest req;
        req.rgb = px.data();
        req.width = w;
        req.height = h;
        req.colours = asked;
        ReduceResult r;
        ASSERT_EQ(ReduceColours(req, nullptr, &r), 1);
        const auto entries = ReadPalette(r.palette);
        EXPECT_LE(int(entries.size()), most);
        EXPECT_GE(int(entries.size()), 2);
        // Without a mask there is no transparent entry, which is reported as -1.
        EXPECT_EQ(r.transparentIndex, -1);
        DeleteObject(r.palette);
    }
}

TEST(ColourReduce, TransparentEntryIsLastAndUnique) {
    const int w = 16, h = 16;
    struct Case {
        const char* name;
        int maskKind; // 0 none, 1 opaque, 2 half transparent
        bool transparent;
    } cases[] = {{"no mask", 0, false}, {"opaque mask", 1, false}, {"half", 2, true}};
    for (const Case& c : cases) {
        Pixels px = Gradient(w, h);
        std::vector<BYTE> mask(std::size_t(w * h), 255);
        // Makes the first 128 of the 256 pixels transparent.
        if (c.maskKind == 2)
            for (int i = 0; i < w * h / 2; ++i)
                mask[std::size_t(i)] = 0;
        ReduceRequest req;
        req.rgb = px.data();
        req.width = w;
        req.height = h;
        // A null mask and a fully opaque one must lead to the same result, no transparent entry.
        req.mask = c.maskKind ? mask.data() : nullptr;
        req.colours = 8;
        ReduceResult r;
        ASSERT_EQ(ReduceColours(req, nullptr, &r), 1) << c.name;
        const auto entries = ReadPalette(r.palette);
        if (!c.transparent) {
            EXPECT_EQ(r.transparentIndex, -1) << c.name;
        } else {
            ASSERT_EQ(r.transparentIndex, int(entries.size()) - 1) << c.name;
            const PALETTEENTRY& t = entries.back();
            // No other entry may have the same RGB value, so the transparent one can be told by
            // its colour as well as by its index.
            for (std::size_t i = 0; i + 1 < entries.size(); ++i)
                EXPECT_FALSE(entries[i].peRed == t.peRed && entries[i].peGreen == t.peGreen &&
                             entries[i].peBlue == t.peBlue);
            // Checked both ways: transparent pixels use the entry, and opaque ones never do.
            for (int i = 0; i < w * h; ++i)
                EXPECT_EQ(r.indexes[std::size_t(i)] == r.transparentIndex,
                          mask[std::size_t(i)] == 0);
        }
        DeleteObject(r.palette);
    }
}

TEST(ColourReduce, UniqueEntryTakesSmallestFreeValuePerChannel) {
    // Entry 5 is the transparent one and its own values do not count. The others use red 0, 1, 3,
    // green 0, 1, 2, 3, 5 and blue 0, 1, 2, 9, so the smallest free values are 2, 4 and 3.
    std::vector<PALETTEENTRY> e = {{0, 5, 9, 0}, {1, 0, 9, 0}, {3, 1, 0, 0},
                                   {0, 2, 1, 0}, {1, 3, 2, 0}, {0, 0, 0, 0}};
    // The handle from MakePalette is passed straight in, and from here on only the returned one is
    // used and deleted.
    HPALETTE p = MakeTransparentEntryUnique(MakePalette(e), 5, true);
    const auto out = ReadPalette(p);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[5].peRed, 2);
    EXPECT_EQ(out[5].peGreen, 4);
    EXPECT_EQ(out[5].peBlue, 3);
    DeleteObject(p);
}

TEST(ColourReduce, LockedColourIsKeptExactly) {
    const int w = 32, h = 32;
    Pixels px = Gradient(w, h);
    // Blue in the gradient is a multiple of 4, so no pixel has 31 and this exact colour is not in
    // the image itself.
    const COLORREF locked = RGB(10, 200, 31);
    CPalOP rules;
    HPALETTE none = MakePalette({{0, 0, 0, 0}});
    ASSERT_TRUE(rules.AddColor(locked, 1, none));
    // The palette is needed for the AddColor call only; the rule must work without it afterwards.
    DeleteObject(none);
    ReduceRequest req;
    req.rgb = px.data();
    req.width = w;
    req.height = h;
    req.colours = 8;
    ReduceResult r;
    ASSERT_EQ(ReduceColours(req, &rules, &r), 1);
    bool found = false;
    for (const PALETTEENTRY& e : ReadPalette(r.palette))
        found |= RGB(e.peRed, e.peGreen, e.peBlue) == locked;
    EXPECT_TRUE(found);
    DeleteObject(r.palette);
}

TEST(ColourReduce, GreyPaletteAndFreeLevel) {
    // All 256 levels and transparent pixels: a level is freed for them.
    const int w = 256, h = 2;
    // Both rows hold the same ramp, so each of the 256 levels occurs twice and would fill the
    // palette without leaving a slot for transparency.
    Pixels px(std::size_t(w * h) * 3);
    std::vector<BYTE> mask(std::size_t(w * h), 255);
    for (int x = 0; x < w; ++x) {
        for (int k = 0; k < 3; ++k)
            px[std::size_t(x) * 3 + std::size_t(k)] = BYTE(x);
        for (int k = 0; k < 3; ++k)
            px[std::size_t(w + x) * 3 + std::size_t(k)] = BYTE(x);
    }
    // Pixel 256 + 7 is column 7 of the second row, which leaves one opaque pixel of level 7 in the
    // first row.
    mask[std::size_t(w + 7)] = 0;
    // Level 7 is only on the transparent pixel once, so it is the rarest.
    ReduceRequest req;
    req.rgb = px.data();
    req.width = w;
    req.height = h;
    req.mask = mask.data();
    req.colours = 256;
    ReduceResult r;
    ASSERT_EQ(ReduceGrey(req, false, nullptr, &r), 1);
    ASSERT_GE(r.transparentIndex, 0);
    // The remaining opaque pixel of the freed level must have moved to another entry, or it would
    // be transparent as well.
    for (int i = 0; i < w * h; ++i)
        EXPECT_EQ(r.indexes[std::size_t(i)] == r.transparentIndex, mask[std::size_t(i)] == 0) << i;
}

// The frames keep pointers into `pixels` and the masks, so neither may be resized or destroyed
// while the frames are in use. `masks` needs one entry per frame, null for none.
std::vector<CommonFrame> Frames(std::vector<Pixels>& pixels, int w, int h,
                                const std::vector<const BYTE*>& masks) {
    std::vector<CommonFrame> frames(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        frames[i].pixels = &pixels[i];
        frames[i].width = w;
        frames[i].height = h;
        frames[i].mask = masks[i];
    }
    return frames;
}

TEST(ColourReduce, GreyTiesGoToTheLowerLevel) {
    // Levels 40 and 20 occur equally often; one pick is allowed.
    const int w = 4, h = 1;
    std::vector<Pixels> px(1, Pixels(w * h * 3));
    // Two pixels of each level, with 40 first, so the order of the pixels cannot be what makes 20
    // win.
    for (int x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k)
            px[0][std::size_t(x * 3 + k)] = BYTE(x < 2 ? 40 : 20);
    auto frames = Frames(px, w, h, {nullptr});
    CommonPaletteRequest req;
    req.colours = 2;
    HPALETTE palette = 0;
    int count = 0;
    ASSERT_EQ(CommonPaletteGrey(req, frames, nullptr, &palette, &count), 1);
    const auto e = ReadPalette(palette);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(e[0].peRed, 20);
    EXPECT_EQ(frames[0].transparent, 0);
    DeleteObject(palette);
}

TEST(ColourReduce, CommonPaletteFrameWithoutMaskHasNoTransparency) {
    const int w = 16, h = 16;
    std::vector<Pixels> px = {Gradient(w, h), Gradient(w, h)};
    std::vector<BYTE> mask(std::size_t(w * h), 255);
    // A single transparent pixel in the first frame is enough to give the shared palette a
    // transparent entry.
    mask[0] = 0;
    auto frames = Frames(px, w, h, {mask.data(), nullptr});
    CommonPaletteRequest req;
    req.colours = 16;
    HPALETTE palette = 0;
    int count = 0;
    ASSERT_EQ(CommonPaletteColour(req, frames, nullptr, &palette, &count), 1);
    EXPECT_EQ(frames[0].transparent, 1);
    // The shared transparent entry is the last one in the palette.
    EXPECT_EQ(frames[0].transparentIndex, count - 1);
    // The pixel buffer is rewritten in place: its first byte was a red value and is now a palette
    // index.
    EXPECT_EQ(px[0][0], count - 1);
    EXPECT_EQ(frames[1].transparent, 0);
    EXPECT_EQ(frames[1].transparentIndex, -1);
    // The frame without a mask uses the same palette but must stay below the transparent index
    // everywhere, or parts of it would vanish.
    for (BYTE b : px[1])
        EXPECT_LT(int(b), count - 1);
    DeleteObject(palette);
}

} // namespace
