// QlmCvt: reductions, shared palettes, conversions and bitmaps.
#include "gdi_palette.h"
#include "global_memory.h"
#include "q32base.h"
#include "qlmcvt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// The bytes are tightly packed rows with no padding, so they must hold w * h * bits / 8 values;
// only the pointer is handed on and the length is not checked. The checks are EXPECT because
// gtest's ASSERT macros cannot be used in a function that returns a value.
qlm::ScopedBuf MakeBuf(int bits, int w, int h, const Bytes& bytes) {
    qlm::ScopedBuf b;
    EXPECT_TRUE(buf32Alloc(b.Out(), bits, w, h, kBufKindPlain, nullptr));
    EXPECT_TRUE(buf32MergeMem(b.Get(), 0, 0, bytes.data(), w, h));
    return b;
}

// Sizes the result from the buffer's own width and height. bytesPerPixel has to match the buffer's
// depth (3 for 24 bits, 1 for 8), since buf32GetMem gets a bare pointer and cannot tell how much
// room there is.
Bytes ReadBuf(HBUF b, int bytesPerPixel) {
    int w = 0, h = 0;
    buf32GetWHU(b, &w, &h, nullptr);
    Bytes out(std::size_t(w) * h * bytesPerPixel);
    EXPECT_TRUE(buf32GetMem(b, 0, 0, w, h, out.data()));
    return out;
}

struct Colour {
    int r, g, b;
    // Ordering by r, then g, then b is what std::set needs to compare palettes whatever the order
    // of their entries.
    bool operator<(const Colour& o) const { return std::tie(r, g, b) < std::tie(o.r, o.g, o.b); }
    bool operator==(const Colour& o) const { return r == o.r && g == o.g && b == o.b; }
};

std::vector<Colour> Entries(HPALETTE p) {
    // With a null array the call returns the number of entries, which sizes the vector for the
    // second call that fills it.
    std::vector<PALETTEENTRY> e(GetPaletteEntries(p, 0, 0, nullptr));
    GetPaletteEntries(p, 0, UINT(e.size()), e.data());
    std::vector<Colour> out;
    for (const auto& x : e)
        out.push_back({x.peRed, x.peGreen, x.peBlue});
    return out;
}

// The caller owns the returned palette and must release it with DeleteObject.
HPALETTE MakePal(const std::vector<Colour>& colours) {
    LOGPALETTE log;
    log.palNumEntries = WORD(colours.size());
    for (const Colour& c : colours)
        log.palPalEntry.push_back({BYTE(c.r), BYTE(c.g), BYTE(c.b), 0});
    return CreatePalette(&log);
}

// Shading, edges and grain: more colours than any palette holds.
Bytes Photo(int w, int h, unsigned seed = 3) {
    Bytes rgb(std::size_t(w) * h * 3);
    // A fixed seed gives the same picture on each run, so one test can reduce it with several
    // settings and compare the results.
    std::mt19937 rng(seed);
    std::normal_distribution<double> grain(0, 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Red follows x, green follows y and blue rises along the diagonal. At x = y = 0 the
            // values before grain are 128, 228 and 0.
            const double v[3] = {128 + 100 * std::sin(x * 0.07), 128 + 100 * std::cos(y * 0.05),
                                 (x + y) * 255.0 / (w + h)};
            for (int c = 0; c < 3; ++c) {
                // Grain can push a value below 0 or above 255, and converting such a double to
                // BYTE is undefined, hence the clamp first.
                rgb[(std::size_t(y) * w + x) * 3 + c] =
                    BYTE(std::clamp(v[c] + grain(rng), 0.0, 255.0));
            }
        }
    }
    return rgb;
}

// Mean squared error per channel value, not per pixel: (10, 20, 30) shown as (12, 20, 27) adds 4 +
// 0 + 9 = 13 and, alone, gives 13 / 3. The indexes must lie inside the palette, and an empty idx
// would divide 0 by 0.
double Mse(const Bytes& rgb, const Bytes& idx, const std::vector<Colour>& pal) {
    double se = 0;
    for (std::size_t i = 0; i < idx.size(); ++i) {
        const Colour c = pal[idx[i]];
        const int d[3] = {rgb[i * 3] - c.r, rgb[i * 3 + 1] - c.g, rgb[i * 3 + 2] - c.b};
        se += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    }
    return se / double(idx.size() * 3);
}

struct Reduction {
    bool ok = false;
    Bytes idx;
    std::vector<Colour> pal;
    int transparent = -1;
};

// Takes the request by value, so the transparentIndex written by the reduction lands in this copy
// and reaches the test through the result. On failure the result keeps its defaults: ok false, no
// pixels, no palette, transparent -1.
Reduction Reduce(const Bytes& rgb, int w, int h, CvtReduceRequest req) {
    Reduction r;
    qlm::ScopedBuf in = MakeBuf(24, w, h, rgb);
    HBUF idx = 0;
    HPALETTE pal = 0;
    r.ok = cvtGRBToI8(in.Get(), &idx, &req, &pal) != 0;
    if (!r.ok)
        return r;
    qlm::ScopedBuf own(idx);
    r.idx = ReadBuf(idx, 1);
    // The colours are copied out before the palette is deleted below, so the result stays valid
    // without any handle.
    r.pal = Entries(pal);
    r.transparent = req.transparentIndex;
    DeleteObject(pal);
    return r;
}

TEST(QlmCvtTest, ThreeColoursStayExact) {
    const int w = 37, h = 23;
    const Colour three[3] = {{200, 10, 10}, {11, 12, 13}, {240, 240, 239}};
    Bytes rgb;
    std::mt19937 rng(1);
    for (int i = 0; i < w * h; ++i) {
        const Colour c = three[rng() % 3];
        rgb.insert(rgb.end(), {BYTE(c.r), BYTE(c.g), BYTE(c.b)});
    }
    for (int mode : {kCvtPaletteOptimal, kCvtPaletteOriginal}) {
        for (int dither : {0, 100}) {
            for (int method : {0, 1}) {
                SCOPED_TRACE(testing::Message() << mode << " " << dither << " " << method);
                CvtReduceRequest req;
                req.paletteMode = mode;
                req.dither = dither;
                req.method = method;
                // One more than the picture needs. The size check of 3 below therefore also shows
                // that the palette is not padded up to the limit.
                req.colours = 4;
                const Reduction r = Reduce(rgb, w, h, req);
                ASSERT_TRUE(r.ok);
                ASSERT_EQ(r.pal.size(), 3u);
                // Compared as sets because the order of the entries is left open; the pixel loop
                // then checks that each index leads to the right colour.
                EXPECT_EQ(std::set<Colour>(r.pal.begin(), r.pal.end()),
                          std::set<Colour>(std::begin(three), std::end(three)));
                EXPECT_EQ(r.transparent, -1);
                for (std::size_t i = 0; i < r.idx.size(); ++i) {
                    const Colour c = r.pal[r.idx[i]];
                    // An exact palette leaves no error to spread, so the pixels must match even
                    // with dither at 100. The parentheses keep the commas in the braces from
                    // splitting the macro's arguments.
                    ASSERT_EQ(c, (Colour{rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]})) << i;
                }
            }
        }
    }
}

// Every palette mode and method: the transparent entry is the last one, the
// pixels of mask 0 get it and no other pixel does.
TEST(QlmCvtTest, TransparentIndexIsTheLastEntry) {
    const int w = 64, h = 48;
    const Bytes rgb = Photo(w, h);
    Bytes mask(std::size_t(w) * h, 255);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int d = (x - 20) * (x - 20) + (y - 20) * (y - 20);
            // A disc around (20, 20) with a ring of half coverage. (29, 20) gives d = 81 and mask
            // 0, (30, 20) gives 100 and 128, (32, 20) gives 144 and 255. The ring shows that a
            // partly covered pixel still counts as opaque.
            mask[std::size_t(y) * w + x] = d < 100 ? 0 : d < 140 ? 128 : 255;
        }
    }
    qlm::ScopedBuf maskBuf = MakeBuf(8, w, h, mask);
    HPALETTE user = MakePal({{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 128, 255}, {90, 90, 40}});
    struct Case {
        int mode;
        HPALETTE palette;
        int colours;
    };
    // The small counts force a cut: 20 out of the web colours, and 3 out of the five user colours.
    // The last case passes a palette together with the optimal mode, where its colours are locked
    // in rather than used alone.
    const Case cases[] = {{kCvtPaletteOptimal, 0, 256}, {kCvtPaletteOptimal, 0, 16},
                          {kCvtPaletteOriginal, 0, 64}, {kCvtPaletteWeb, 0, 256},
                          {kCvtPaletteWeb, 0, 20},      {kCvtPaletteFixed, user, 256},
                          {kCvtPaletteFixed, user, 3},  {kCvtPaletteOptimal, user, 32}};
    for (const Case& c : cases) {
        for (int method : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.mode << " " << c.colours << " " << method);
            CvtReduceRequest req;
            req.paletteMode = c.mode;
            req.palette = c.palette;
            req.colours = c.colours;
            req.method = method;
            req.dither = 100;
            req.maskCounts = 1;
            req.mask = maskBuf.Get();
            const Reduction r = Reduce(rgb, w, h, req);
            ASSERT_TRUE(r.ok);
            // The limit includes the transparent entry, so with 3 colours at most two are left for
            // the opaque pixels.
            ASSERT_LE(r.pal.size(), std::size_t(c.colours));
            ASSERT_EQ(r.transparent, int(r.pal.size()) - 1);
            for (std::size_t i = 0; i < r.idx.size(); ++i) {
                // Tests both directions at once: a pixel of mask 0 must have the transparent
                // index, and a pixel of mask 128 or 255 must not, even where dithering shifts its
                // colour.
                ASSERT_EQ(r.idx[i] == r.transparent, mask[i] == 0) << i;
            }
        }
    }

    // The palette alone and the mapping onto a given palette keep the rule.
    qlm::ScopedBuf in = MakeBuf(24, w, h, rgb);
    CvtReduceRequest req;
    req.colours = 10;
    req.maskCounts = 1;
    req.mask = maskBuf.Get();
    HPALETTE pal = 0;
    ASSERT_TRUE(cvtGetGRBOptPal(in.Get(), &req, &pal));
    EXPECT_EQ(req.transparentIndex, int(Entries(pal).size()) - 1);
    req.palette = pal;
    // The request is reused, so the index from the first call is cleared; otherwise the check
    // after the mapping could pass on the old value.
    req.transparentIndex = -1;
    req.dither = 100;
    HBUF idx = 0;
    ASSERT_TRUE(cvtRGBToOptPal(in.Get(), &idx, &req));
    qlm::ScopedBuf ownIdx(idx);
    EXPECT_EQ(req.transparentIndex, int(Entries(pal).size()) - 1);
    const Bytes mapped = ReadBuf(idx, 1);
    for (std::size_t i = 0; i < mapped.size(); ++i) {
        ASSERT_EQ(mapped[i] == req.transparentIndex, mask[i] == 0) << i;
    }
    DeleteObject(pal);
    DeleteObject(user);
}

TEST(QlmCvtTest, LockedColoursArePresentInTheResult) {
    const int w = 80, h = 60;
    const std::vector<Colour> locked = {{1, 2, 3}, {250, 0, 250}, {17, 200, 33}};
    HPALETTE fixed = MakePal(locked);
    struct Case {
        Bytes rgb;
        int colours;
    };
    // One grey plus three locked colours fit easily into the limit of 8, so the locked ones must
    // appear although no pixel uses them.
    Bytes few(std::size_t(w) * h * 3, 90); // one grey: the exact path
    const Case cases[] = {{Photo(w, h), 16}, {Photo(w, h, 9), 256}, {few, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colours);
        CvtReduceRequest req;
        req.paletteMode = kCvtPaletteOptimal;
        req.palette = fixed;
        req.colours = c.colours;
        req.dither = 100;
        const Reduction r = Reduce(c.rgb, w, h, req);
        ASSERT_TRUE(r.ok);
        // Locked colours count towards the limit; they are not added on top of it.
        EXPECT_LE(r.pal.size(), std::size_t(c.colours));
        for (const Colour& l : locked) {
            EXPECT_NE(std::find(r.pal.begin(), r.pal.end(), l), r.pal.end()) << l.r;
        }
    }
    DeleteObject(fixed);
}

// State behind the Supply callback. next is the frame to hand out and stays at the end after a
// full pass, so it must be set back to 0 before the frames are used for another palette.
struct Frames {
    std::vector<Bytes> pixels;
    int w, h;
    std::size_t next = 0;
};

// Hands out one frame per call and returns 0 once there are none left, leaving the outputs
// untouched. The pixel pointers lead into the Frames object itself, which must stay alive and
// unchanged while they are in use.
int Supply(BYTE** pixels, BYTE** plane, int* w, int* h, void* user) {
    auto* f = static_cast<Frames*>(user);
    if (f->next >= f->pixels.size())
        return 0;
    *pixels = f->pixels[f->next++].data();
    *plane = nullptr;
    *w = f->w;
    *h = f->h;
    return 1;
}

TEST(QlmCvtTest, SharedPaletteOfThreeFramesStaysWithinTheCount) {
    const int w = 48, h = 32;
    Frames photos{{Photo(w, h, 1), Photo(w, h, 2), Bytes(std::size_t(w) * h * 3, 7)}, w, h};
    // Frame 3 is a flat colour of its own; it must still get a close entry.
    Frames flat{{}, w, h};
    const Colour five[5] = {{1, 1, 1}, {50, 60, 70}, {200, 0, 0}, {0, 200, 0}, {9, 9, 250}};
    for (int f = 0; f < 3; ++f) {
        Bytes px;
        for (int i = 0; i < w * h; ++i) {
            // Each frame alternates between two colours: frame 0 uses entries 0 and 1, frame 1
            // uses 1 and 3, and frame 2 uses 2 and (2 + 3) % 5 = 0. Together that is four colours,
            // far below 255, so the shared palette can hold them exactly.
            const Colour c = five[(f + i % 2 * (f + 1)) % 5];
            px.insert(px.end(), {BYTE(c.r), BYTE(c.g), BYTE(c.b)});
        }
        flat.pixels.push_back(px);
    }
    HPALETTE web = cvt32CreatePalette(216, 0, 1, 1);
    struct Case {
        Frames* frames;
        int colours;
        HPALETTE fixed;
        bool exact;
    };
    // The web case starts from 216 fixed colours but allows 100, so the palette must be cut down
    // and still contain web colours only.
    const Case cases[] = {{&photos, 63, 0, false},
                          {&photos, 7, 0, false},
                          {&photos, 100, web, false},
                          {&flat, 255, 0, true}};
    for (const Case& c : cases) {
        for (int method : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.colours << " " << method);
            // The frames are shared by several runs; without this rewind Supply would report the
            // end at once.
            c.frames->next = 0;
            HPALETTE pal = 0;
            HCVTGLOBAL ctx = nullptr;
            ASSERT_TRUE(cvt32BeginGlobalPal(method, c.colours, c.fixed, 0, 0, Supply, c.frames,
                                            &pal, &ctx));
            const std::vector<Colour> entries = Entries(pal);
            EXPECT_LE(entries.size(), std::size_t(c.colours));
            EXPECT_GE(entries.size(), 2u);
            // Web colours use the levels 0, 51, 102 up to 255, so the three remainders add up to 0
            // only when each channel is on a level.
            if (c.fixed) {
                for (const Colour& e : entries)
                    EXPECT_EQ(e.r % 51 + e.g % 51 + e.b % 51, 0);
            }
            for (const Bytes& px : c.frames->pixels) {
                HBUF idx = 0;
                ASSERT_TRUE(cvt32ToI8GlobalPal(px.data(), w, h, &idx, 100, 0, ctx));
                qlm::ScopedBuf own(idx);
                const Bytes mapped = ReadBuf(idx, 1);
                for (std::size_t i = 0; i < mapped.size(); ++i) {
                    // This bound comes first because the checks below use the index to look into
                    // entries.
                    ASSERT_LT(mapped[i], entries.size());
                    if (c.exact) {
                        ASSERT_EQ(entries[mapped[i]],
                                  (Colour{px[i * 3], px[i * 3 + 1], px[i * 3 + 2]}));
                    }
                }
                // The frames are walked by reference, so comparing addresses picks out the third
                // photo frame, the flat one of value 7.
                if (c.frames == &photos && &px == &c.frames->pixels[2]) {
                    // The flat frame of its own colour comes out close to it on average.
                    double sum = 0;
                    for (BYTE v : mapped)
                        sum += entries[v].r + entries[v].g + entries[v].b;
                    // Averages over pixels and channels, so the result must lie between 3 and 11.
                    // No web colour averages that (all black gives 0, one channel at 51 gives 17),
                    // so in the web case only a dithered mix can pass.
                    EXPECT_NEAR(sum / (3.0 * mapped.size()), 7.0, 4.0);
                }
            }
            EXPECT_TRUE(cvt32EndGlobalPal(ctx));
            DeleteObject(pal);
        }
    }
    // A replaced palette is what the frames map onto.
    flat.next = 0;
    HPALETTE pal = 0;
    HCVTGLOBAL ctx = nullptr;
    ASSERT_TRUE(cvt32BeginGlobalPal(0, 255, 0, 1, 0, Supply, &flat, &pal, &ctx));
    HPALETTE two = MakePal({{0, 0, 0}, {255, 255, 255}});
    // Must come between opening the context and mapping the frames. The new palette is deleted
    // only after the context has ended.
    ASSERT_TRUE(cvtSetGlobalPal(ctx, two));
    HBUF idx = 0;
    ASSERT_TRUE(cvt32ToI8GlobalPal(flat.pixels[0].data(), w, h, &idx, 0, 0, ctx));
    qlm::ScopedBuf own(idx);
    const Bytes mapped = ReadBuf(idx, 1);
    EXPECT_TRUE(std::all_of(mapped.begin(), mapped.end(), [](BYTE v) { return v < 2; }));
    cvt32EndGlobalPal(ctx);
    DeleteObject(pal);
    DeleteObject(two);
    DeleteObject(web);
}

// Method 1 weighs every pixel the same, so its plain error is the lower one;
// the two give different palettes a user can see.
TEST(QlmCvtTest, MethodsAreDifferentSettings) {
    const int w = 96, h = 64;
    Bytes rgb = Photo(w, h, 4);
    std::mt19937 rng(2);
    // Half of the bytes is the upper 32 rows. The halved value is at most 127 and the noise at
    // most 127, so the sum of 254 still fits a BYTE.
    for (std::size_t i = 0; i < rgb.size() / 2; ++i)
        rgb[i] = BYTE(rgb[i] / 2 + rng() % 128); // a noisy half
    CvtReduceRequest req;
    req.colours = 24;
    const Reduction median = Reduce(rgb, w, h, req);
    // Only the method changes between the two runs, so any difference in palette or error comes
    // from it.
    req.method = 1;
    const Reduction minimum = Reduce(rgb, w, h, req);
    // Must stop here on failure: Mse of an empty result is not a number, and the comparison below
    // would say nothing about the methods.
    ASSERT_TRUE(median.ok && minimum.ok);
    EXPECT_NE(median.pal, minimum.pal);
    EXPECT_LT(Mse(rgb, minimum.idx, minimum.pal), Mse(rgb, median.idx, median.pal));
}

TEST(QlmCvtTest, BufferTypeConversions) {
    HPALETTE pal = MakePal({{10, 20, 30}, {200, 100, 0}});
    qlm::ScopedBuf indexed = MakeBuf(8, 3, 1, {0, 1, 7}); // 7: past the palette
    qlm::ScopedBuf grey = MakeBuf(8, 2, 1, {0, 200});
    qlm::ScopedBuf rgb = MakeBuf(24, 2, 1, {255, 0, 0, 10, 20, 30});
    struct Case {
        int from, to;
        HBUF source;
        HPALETTE palette;
        Bytes want;
    };
    // An index past the palette becomes black. The grey values fit the usual weights 0.299, 0.587
    // and 0.114: (10, 20, 30) gives 18.15 and so 18, (200, 100, 0) gives 118.5 and so 119, (255,
    // 0, 0) gives 76.2 and so 76.
    const Case cases[] = {
        {kCvtTypeIndexed, kCvtTypeRgb, indexed.Get(), pal, {10, 20, 30, 200, 100, 0, 0, 0, 0}},
        {kCvtTypeIndexed2, kCvtTypeRgb, indexed.Get(), pal, {10, 20, 30, 200, 100, 0, 0, 0, 0}},
        {kCvtTypeIndexed, kCvtTypeGrey, indexed.Get(), pal, {18, 119, 0}},
        {kCvtTypeGrey, kCvtTypeRgb, grey.Get(), 0, {0, 0, 0, 200, 200, 200}},
        {kCvtTypeRgb, kCvtTypeGrey, rgb.Get(), 0, {76, 18}},
        {kCvtTypeRgb, kCvtTypeRgb, rgb.Get(), 0, {255, 0, 0, 10, 20, 30}},
    };
    CvtOptions options;
    ASSERT_TRUE(cvt32GetDefOptions(32, &options));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "->" << c.to);
        HBUF out = 0;
        ASSERT_TRUE(cvt32BufType(2, 0, c.from, c.to, c.source, &out, &options, c.palette, 0, 0, 0));
        qlm::ScopedBuf own(out);
        EXPECT_EQ(ReadBuf(out, c.to == kCvtTypeRgb ? 3 : 1), c.want);
    }
    HBUF out = 0;
    // Two refusals: this function does not turn RGB into indexed pixels, and a source declared as
    // RGB must not be an 8-bit buffer. In both cases out stays 0, so there is nothing to free.
    EXPECT_FALSE(
        cvt32BufType(2, 0, kCvtTypeRgb, kCvtTypeIndexed, rgb.Get(), &out, nullptr, 0, 0, 0, 0));
    EXPECT_FALSE(
        cvt32BufType(2, 0, kCvtTypeRgb, kCvtTypeGrey, indexed.Get(), &out, nullptr, 0, 0, 0, 0));
    EXPECT_EQ(out, 0u);
    DeleteObject(pal);
}

// Grey to 1 bit: rows of (width + 7) / 8 bytes, highest bit first, a set bit
// white; black and white stay, mid-grey comes out about half set.
TEST(QlmCvtTest, GreyToOneBitPatternAndDiffusion) {
    const int w = 37, h = 20;
    for (DWORD method : {1u, 2u}) {
        SCOPED_TRACE(method);
        CvtMonoOptions options;
        options.method = method;
        // The default constructor fills in the size field; the test sets only the method.
        EXPECT_EQ(options.size, 28u);
        for (BYTE level : {BYTE(0), BYTE(128), BYTE(255)}) {
            qlm::ScopedBuf grey = MakeBuf(8, w, h, Bytes(std::size_t(w) * h, level));
            qlm::ScopedBuf mono;
            ASSERT_TRUE(cvt32BufType(2, 0, kCvtTypeGrey, kCvtTypeMono, grey.Get(), mono.Out(),
                                     options, 0, 0, 0, 0));
            int bits = 0;
            int mw = 0, mh = 0;
            ASSERT_TRUE(buf32GetWHU(mono.Get(), &mw, &mh, &bits));
            EXPECT_EQ(bits, 1);
            EXPECT_EQ(mw, w);
            EXPECT_EQ(mh, h);
            // 37 pixels need (37 + 7) / 8 = 5 bytes, of which the last 3 bits are padding.
            Bytes row(Buf32RowBytes(1, w));
            ASSERT_EQ(row.size(), std::size_t((w + 7) / 8));
            // Counts the white pixels of the whole picture, 740 in all; mid-grey passes with a
            // share of 0.4 to 0.6, that is about 296 to 444 of them.
            int set = 0;
            for (int y = 0; y < h; ++y) {
                ASSERT_TRUE(buf32Line(mono.Get(), y, kLineOut, row.data()));
                // Pixel 10 is in byte 1 at bit 7 - 2 = 5. Stopping at w leaves the padding bits
                // out of the count.
                for (int x = 0; x < w; ++x) set += (row[std::size_t(x / 8)] >> (7 - x % 8)) & 1;
            }
            if (level == 0)
                EXPECT_EQ(set, 0);
            else if (level == 255)
                EXPECT_EQ(set, w * h);
            else
                EXPECT_NEAR(double(set) / (w * h), 0.5, 0.1);
        }
    }
    // Only grey converts to 1 bit.
    qlm::ScopedBuf rgb = MakeBuf(24, 2, 1, {1, 2, 3, 4, 5, 6});
    HBUF out = 0;
    EXPECT_FALSE(cvt32BufType(2, 0, kCvtTypeRgb, kCvtTypeMono, rgb.Get(), &out, CvtMonoOptions{},
                              0, 0, 0, 0));
    EXPECT_EQ(out, 0u);
}

TEST(QlmCvtTest, WebPaletteSnapAndMerge) {
    HPALETTE web = cvt32CreatePalette(216, 0, 1, 1);
    const std::vector<Colour> e = Entries(web);
    ASSERT_EQ(e.size(), 216u);
    EXPECT_EQ(e[0], (Colour{0, 0, 0}));
    // Blue is the first channel to change from one entry to the next; the order matters to code
    // that works with the indexes.
    EXPECT_EQ(e[1], (Colour{0, 0, 51}));
    EXPECT_EQ(e[215], (Colour{255, 255, 255}));
    // A web palette of 100 entries is refused with a null handle, so there is nothing to delete.
    EXPECT_EQ(cvt32CreatePalette(100, 0, 1, 1), 0u);
    DeleteObject(web);

    COLORREF out = 0;
    EXPECT_TRUE(WebSnap(RGB(30, 200, 101), &out, 100.0));
    // Each channel goes to its nearest multiple of 51: 30 is 21 away from 51 but 30 away from 0,
    // 200 goes to 204 and 101 to 102.
    EXPECT_EQ(out, RGB(51, 204, 102));
    EXPECT_FALSE(WebSnap(RGB(30, 200, 101), &out, 10.0)); // too far for 10 %
    // When the snap is refused, out receives the input colour and not the web colour found.
    EXPECT_EQ(out, RGB(30, 200, 101));
    EXPECT_TRUE(WebSnap(RGB(52, 203, 100), &out, 10.0));
    EXPECT_EQ(out, RGB(51, 204, 102));

    // Merge: all of the emphasis palette, then the farthest of the whole;
    // with the mask flag the whole palette's transparent entry stays last.
    HPALETTE whole = MakePal({{0, 0, 0}, {1, 1, 1}, {255, 255, 255}, {128, 0, 0}, {9, 9, 9}});
    HPALETTE emphasis = MakePal({{0, 0, 250}, {5, 5, 5}});
    HPALETTE merged = 0;
    ASSERT_TRUE(cvtPaletteMerge(&merged, whole, emphasis, 1));
    std::vector<Colour> m = Entries(merged);
    // The merged palette is as large as the whole one. Two places go to the emphasis colours and
    // the last to the transparent entry, which leaves two for the farthest colours, white among
    // them.
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[0], (Colour{0, 0, 250}));
    EXPECT_EQ(m.back(), (Colour{9, 9, 9}));
    EXPECT_NE(std::find(m.begin(), m.end(), Colour{255, 255, 255}), m.end());
    DeleteObject(merged);
    ASSERT_TRUE(cvtPaletteMerge(&merged, whole, emphasis, 0));
    m = Entries(merged);
    ASSERT_EQ(m.size(), 5u);
    // Without the flag no place is reserved at the end; the emphasis colours still come first and
    // in their own order.
    EXPECT_EQ(m[1], (Colour{5, 5, 5}));
    DeleteObject(merged);
    DeleteObject(whole);
    DeleteObject(emphasis);
}

// Writes the lowest byte first, as bitmap headers need. A height of -2 arrives as 0xFFFFFFFE and
// is stored as FE FF FF FF. The four bytes must already exist in b.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = BYTE(v >> (8 * i));
}

// Builds a 40-byte BITMAPINFOHEADER: size, width, height, one plane, bit count, compression and
// number of colours used; the rest stays 0. A negative height marks rows stored from the top down.
Bytes DibHeader(int w, int h, int bits, int compression, int used) {
    Bytes d(40, 0);
    Put32(d, 0, 40);
    Put32(d, 4, std::uint32_t(w));
    Put32(d, 8, std::uint32_t(h));
    d[12] = 1;
    d[14] = BYTE(bits);
    Put32(d, 16, std::uint32_t(compression));
    Put32(d, 32, std::uint32_t(used));
    return d;
}

TEST(QlmCvtTest, DeviceIndependentBitmapsBecomeBuffers) {
    // 8 bits, bottom-up, 3 colours; rows padded to 4 bytes.
    Bytes d8 = DibHeader(3, 2, 8, 0, 3);
    d8.insert(d8.end(), {30, 20, 10, 0, 0, 0, 255, 0, 1, 2, 3, 0}); // B, G, R, 0
    // Three pixels and one padding byte per row. The second row is the top one, so the expected
    // buffer starts with 0, 1, 2.
    d8.insert(d8.end(), {2, 2, 2, 0, 0, 1, 2, 0});                  // bottom row first
    // 24 bits, top-down.
    Bytes d24 = DibHeader(2, -2, 24, 0, 0);
    d24.insert(d24.end(), {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0});
    // 32 bits with bit fields (R in the low byte).
    Bytes d32 = DibHeader(1, 1, 32, 3, 0);
    // Compression 3 puts three colour masks after the header, here for red, green and blue from
    // the lowest byte up. The pixel bytes are thus already in R, G, B order and come out
    // unswapped.
    d32.insert(d32.end(), {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0});
    d32.insert(d32.end(), {10, 20, 30, 0});
    Bytes cut = d24;
    // Removes just one padding byte of the last row. All pixel values are still there, but a block
    // shorter than its header implies must be refused.
    cut.resize(cut.size() - 1);

    struct Case {
        const Bytes* dib;
        int type;
        Bytes pixels;
        std::vector<Colour> palette;
    };
    const Case cases[] = {
        {&d8, kCvtTypeIndexed, {0, 1, 2, 2, 2, 2}, {{10, 20, 30}, {255, 0, 0}, {3, 2, 1}}},
        {&d24, kCvtTypeRgb, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}, {}},
        {&d32, kCvtTypeRgb, {10, 20, 30}, {}},
        {&cut, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        qlm::ScopedGlobal block(GlobalAlloc(GHND, c.dib->size()));
        {
            // The inner scope ends the lock before the block is handed to the conversion.
            qlm::GlobalLockGuard lock(block.Get());
            std::memcpy(lock.Data(), c.dib->data(), c.dib->size());
        }
        HBUF buf = 0;
        HPALETTE pal = 0;
        int type = -1;
        const BOOL ok = cvt32DIBToBuf(block.Get(), &buf, &pal, &type, 0);
        // Type 0 marks the case that must fail; it leaves the loop before anything takes ownership
        // of the buffer.
        if (c.type == 0) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(buf, 0u);
            continue;
        }
        ASSERT_TRUE(ok);
        qlm::ScopedBuf own(buf);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(ReadBuf(buf, c.type == kCvtTypeRgb ? 3 : 1), c.pixels);
        if (!c.palette.empty()) {
            EXPECT_EQ(Entries(pal), c.palette);
        }
        // Only a bitmap with a colour table has to deliver a palette, so the handle may still be 0
        // here.
        if (pal)
            DeleteObject(pal);
    }
}

} // namespace
