/*
 * Checks the optimised writer by saving small painted pictures and reading the files back. A test
 * paints a frame, picks the format and option block in a CCellOpti, saves, then looks at the PNG
 * record, the GIF colours, a hash of the bytes or the pixel error against the source. The settings
 * go in by pointer and a save can change them, as with a palette choice that can't be used or
 * emphasis levels out of range. The pixel softening, quality and bit depth helpers are also called
 * directly with their edge values.
 */
#include "cell_opti.h"
#include "emphasis_area.h"
#include "engine_test_util.h"
#include "optimized_writer.h"
#include "pngfile.h"
#include "q32comm.h"
#include "shape_rect.h"
#include "temp_files.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace qlm::engine;
using qlm::test::MaskFrame;
using qlm::test::PaintFrame;

namespace {

// Holds a PNG record for as long as the object lives: the constructor reads it and the destructor
// frees it. Copying one would make both objects free the same record. Check ok before using the
// record.
struct PngInfo {
    PngFileRecord record;
    explicit PngInfo(const std::string& path) {
        record.path = path.c_str();
        ok = Png_Read(&record, 0) != 0;
    }
    // Only a record that was read successfully is released.
    ~PngInfo() {
        if (ok)
            Png_Free(&record);
    }
    bool ok = false;
};

TEST(OptimizedWriter, SoftenTable) {
    const int w = 8, h = 8;
    Pixels base(std::size_t(w * h * 3));
    // The factor 37 and the prime 251 give 192 different bytes, so neighbouring samples always
    // differ and softening has something to change.
    for (std::size_t i = 0; i < base.size(); ++i)
        base[i] = BYTE((i * 37) % 251);
    // Works on a fresh copy, so one call's result never feeds the next. The first width * height *
    // 3 bytes of the pattern serve as the smaller picture.
    auto soften = [&](int value, int width, int height) {
        Pixels p(base.begin(), base.begin() + std::ptrdiff_t(width * height * 3));
        EXPECT_EQ(SoftenBuffer(p.data(), width, height, value), 1);
        return p;
    };
    EXPECT_EQ(soften(0, w, h), base);
    // Values above 10 count as 10, and the negative one below counts as 1, not as 0, which would
    // leave the pixels alone.
    EXPECT_EQ(soften(12, w, h), soften(10, w, h));
    EXPECT_NE(soften(10, w, h), base);
    EXPECT_EQ(soften(-3, w, h), soften(1, w, h));
    // The first 3 x 4 pixels, 36 bytes. A picture this narrow comes back unchanged, though the
    // call still returns 1.
    const Pixels thin(base.begin(), base.begin() + 3 * 4 * 3);
    EXPECT_EQ(soften(5, 3, 4), thin);
    // A flat area keeps its colour; every value rounds up.
    Pixels flat(std::size_t(w * h * 3), 100);
    SoftenBuffer(flat.data(), w, h, 3);
    EXPECT_EQ(flat, Pixels(std::size_t(w * h * 3), 100));
}

// The raise is added and capped: 75 + 30 = 105 becomes 100, while 40 + 30 = 70 stands. A level out
// of range turns into 50, not into the nearest limit, so both 120 and -1 give 50.
TEST(OptimizedWriter, JpegEmphasisQuality) {
    EXPECT_EQ(RaiseQuality(75, 30), 100);
    EXPECT_EQ(RaiseQuality(40, 30), 70);
    EXPECT_EQ(EmphasisLevel(120), 50);
    EXPECT_EQ(EmphasisLevel(-1), 50);
    EXPECT_EQ(EmphasisLevel(99), 99);
}

// The indexes of a single-frame GIF, as colours.
std::vector<COLORREF> GifColours(const std::string& path) {
    qlm::test::GifRead read(path);
    const auto screens = read.Of<GifScreenChunk>(kGifChunkScreen);
    const auto images = read.Of<GifImageChunk>(kGifChunkImage);
    std::vector<COLORREF> out;
    // With no screen or not exactly one image the result is empty, so callers must check the size
    // before comparing two results.
    if (screens.empty() || images.size() != 1)
        return out;
    const GifImageChunk& im = *images[0];
    for (int i = 0; i < im.width * im.height; ++i) {
        // Palette entries are four bytes apart with red, green and blue first, so index 3 starts
        // at byte 12.
        const BYTE* e = screens[0]->entries + std::size_t(im.pixels[i]) * 4;
        out.push_back(RGB(e[0], e[1], e[2]));
    }
    return out;
}

// Every loss step writes another file of a photo;
// a picture that reduces exactly to colours far apart keeps its pixels at any
// loss.
TEST(OptimizedWriter, GifLossStepsFollowTheReductionError) {
    qlm::test::ScopedTestEnv env;
    CQAikImage photo, flat;
    ASSERT_TRUE(photo.AllocFrames(1, 160, 120, 24));
    ASSERT_TRUE(flat.AllocFrames(1, 160, 120, 24));
    unsigned seed = 1;
    // A fixed seed makes the noise the same in every run. The top four bits add 0 to 15, and the
    // largest sums, 174, 251 and 215, stay below 256, so no channel wraps.
    PaintFrame(photo, 0, [&](int x, int y) {
        seed = seed * 1103515245u + 12345u;
        const int n = int(seed >> 28);
        return RGB(BYTE(x + n), BYTE((x * y) / 80 + n), BYTE(200 - y + n));
    });
    // At most 8 x 4 x 7 = 224 colours come out of these steps. They fit in the 256 asked for, so
    // the reduction itself loses nothing.
    PaintFrame(flat, 0, [](int x, int y) {
        return RGB(BYTE((x / 20) * 30), BYTE((y / 30) * 60), BYTE(((x + y) / 40) * 50));
    });
    // Only the loss changes between calls. The photo steps share one file name, so each size has
    // to be taken before the next write.
    const auto write = [&](CQAikImage& image, int loss, const std::string& name) {
        CCellOpti settings;
        settings.SetDefaults();
        settings.format = 1;
        settings.gifOptions.SetColours(256);
        settings.gifOptions.dither = 100;
        settings.gifOptions.SetLoss(loss);
        const std::string path = env.Folder() + "/" + name;
        EXPECT_EQ(SaveOptimizedImage(&settings, nullptr, nullptr, &image, &image, path.c_str(), 1),
                  1);
        return path;
    };
    std::vector<std::uintmax_t> sizes;
    for (int loss = 0; loss <= 4; ++loss)
        sizes.push_back(std::filesystem::file_size(write(photo, loss, "photo.gif")));
    EXPECT_LT(sizes[4], sizes[0]);
    // Compares steps 1 to 4 in six pairs. The sizes only have to differ from each other; they
    // needn't fall with every step.
    for (int loss = 1; loss <= 4; ++loss) {
        for (int other = 1; other < loss; ++other)
            EXPECT_NE(sizes[std::size_t(loss)], sizes[std::size_t(other)]) << loss << " " << other;
    }
    const std::vector<COLORREF> exact = GifColours(write(flat, 0, "flat0.gif"));
    // GifColours returns nothing for a file it can't use, and two empty results would be equal, so
    // all 19200 pixels must be there first.
    ASSERT_EQ(exact.size(), 160u * 120u);
    EXPECT_EQ(GifColours(write(flat, 5, "flat5.gif")), exact);
    EXPECT_EQ(GifColours(write(flat, 40, "flat40.gif")), exact);
}

// FNV-1a of a file's bytes.
std::uint64_t FileHash(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The start value of the 64-bit hash, and also the result for an empty file or one that can't
    // be opened. The multiplication is meant to wrap.
    std::uint64_t h = 14695981039346656037ull;
    // The cast to BYTE matters where char is signed: without it a byte of 0xFF would widen to 64
    // set bits and change the hash.
    for (char c; in.get(c);)
        h = (h ^ std::uint64_t(BYTE(c))) * 1099511628211ull;
    return h;
}

// The standard and loss-0 GIF files of a photo-like picture are the ones this
// writer has always made, byte for byte (the hashes of the files it wrote
// before the palette and lossy coder were made faster).
TEST(OptimizedWriter, GifStandardAndLossZeroBytesStayTheSame) {
    qlm::test::ScopedTestEnv env;
    CQAikImage photo;
    ASSERT_TRUE(photo.AllocFrames(1, 200, 150, 24));
    // The seed, the size and the paint formula are part of the expected result. Changing one of
    // them changes the pixels, and the stored hashes no longer apply.
    unsigned seed = 3;
    PaintFrame(photo, 0, [&](int x, int y) {
        seed = seed * 1103515245u + 12345u;
        const int n = int(seed >> 27);
        return RGB(BYTE(x + n), BYTE((x * y) / 120 + n), BYTE(220 - y + (x % 17) + n));
    });
    // Each row covers other paths of the writer: dithered, undithered, fewer colours with
    // interlace, and another method at half dither. A deliberate change to the output bytes means
    // new hashes here.
    const struct {
        int colours, dither, interlace, method;
        std::uint64_t hash;
    } cases[] = {
        {256, 100, 0, 0, 11750952011097205740ull},
        {256, 0, 0, 0, 15391248871470726555ull},
        {64, 100, 1, 0, 14637583303707672662ull},
        {32, 50, 0, 1, 5292686684885441038ull},
    };
    for (const auto& c : cases) {
        CCellOpti settings;
        settings.SetDefaults();
        settings.format = 1;
        settings.gifOptions.SetColours(c.colours);
        settings.gifOptions.dither = BYTE(c.dither);
        settings.gifOptions.interlace = BYTE(c.interlace);
        settings.gifOptions.method = BYTE(c.method);
        settings.gifOptions.SetLoss(0);
        const std::string path = env.Folder() + "/fixed.gif";
        ASSERT_EQ(SaveOptimizedImage(&settings, nullptr, nullptr, &photo, &photo, path.c_str(), 1),
                  1);
        EXPECT_EQ(FileHash(path), c.hash) << c.colours << " colours, dither " << c.dither
                                          << ", interlace " << c.interlace << ", method "
                                          << c.method;
    }
}

TEST(OptimizedWriter, FormatsAndFailures) {
    qlm::test::ScopedTestEnv env;
    CQAikImage image;
    ASSERT_TRUE(image.AllocFrames(1, 20, 10, 24));
    PaintFrame(image, 0, [](int x, int y) { return RGB(BYTE(x * 12), BYTE(y * 20), 90); });
    struct Case {
        const char* name;
        int format;
        // Choice 3 without a user palette doesn't fail the save. The writer falls back and stores
        // 0 in the settings, which paletteAfter checks.
        int paletteChoice; // 3 with no user palette
        int result;
        int paletteAfter;
    } cases[] = {
        {"jpeg", 0, 0, 1, 0},
        {"gif", 1, 0, 1, 0},
        {"png", 2, 0, 1, 0},
        {"bad format", 5, 0, 0, 0},
        {"gif bad user palette", 1, 3, 1, 0},
        {"png bad user palette", 2, 3, 1, 0},
    };
    for (const Case& c : cases) {
        CCellOpti settings;
        settings.format = c.format;
        settings.gifOptions.palette = BYTE(c.paletteChoice);
        settings.pngOptions.palette = BYTE(c.paletteChoice);
        // Kind 1 is indexed, so the palette choice also counts for the PNG cases.
        settings.pngOptions.kind = 1;
        const std::string path = env.Folder() + "/" + c.name;
        // Clears the error of an earlier case, so the id read below comes from this save.
        c32ResetDLLErrInfo();
        EXPECT_EQ(SaveOptimizedImage(&settings, nullptr, nullptr, &image, &image, path.c_str(), 1),
                  c.result)
            << c.name;
        // A refused save must not leave a file behind.
        EXPECT_EQ(std::filesystem::exists(path), c.result == 1) << c.name;
        if (c.format == 5) {
            EXPECT_EQ(c32GetDLLErrInfo().id, 20114u);
        }
        // JPEG and the bad format have no palette choice to read, so they compare 0 with 0.
        EXPECT_EQ(c.format == 1   ? settings.gifOptions.palette
                  : c.format == 2 ? settings.pngOptions.palette
                                  : 0,
                  c.paletteAfter)
            << c.name;
    }
}

// Without an alpha channel, transparency in a true-colour PNG is one key colour that no opaque
// pixel may have. The writer prefers RGB(127, 126, 125) and must pick another when the picture
// already uses it. With alpha the file has colour type 6 and no key.
TEST(OptimizedWriter, TrueColourPngKeyColour) {
    qlm::test::ScopedTestEnv env;
    struct Case {
        const char* name;
        bool alpha;
        bool keyInImage;
    } cases[] = {{"key", false, false}, {"alpha", true, false}, {"key taken", false, true}};
    for (const Case& c : cases) {
        CQAikImage image;
        ASSERT_TRUE(image.AllocFrames(1, 6, 6, 24));
        PaintFrame(image, 0, [&](int x, int) {
            return c.keyInImage && x == 5 ? RGB(127, 126, 125) : RGB(BYTE(x * 40), 10, 10);
        });
        // Column 0 is transparent and the rest opaque, which is why the key check at the end
        // starts at x = 1.
        MaskFrame(image, 0, [](int x, int) { return BYTE(x == 0 ? 0 : 255); });
        CCellOpti settings;
        settings.format = 2;
        settings.pngOptions.kind = 0;
        settings.pngOptions.alpha = c.alpha ? 1 : 0;
        const std::string path = env.Folder() + "/k.png";
        ASSERT_EQ(SaveOptimizedImage(&settings, nullptr, nullptr, &image, &image, path.c_str(), 1),
                  1);
        PngInfo png(path);
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.record.colorType, c.alpha ? 6 : 2) << c.name;
        if (c.alpha) {
            EXPECT_EQ(png.record.transCount, 0) << c.name;
            continue;
        }
        ASSERT_EQ(png.record.transCount, 1) << c.name;
        // A COLORREF holds red in the low byte, so RGB(127, 126, 125) reads as 0x7D7E7F.
        const COLORREF key = COLORREF(png.record.trans[0]);
        if (c.keyInImage) {
            EXPECT_NE(key, 0x7D7E7Fu) << c.name;
        } else {
            EXPECT_EQ(key, 0x7D7E7Fu) << c.name;
        }
        // The opaque pixels never carry the key.
        const BYTE* row = png.record.rows[0];
        // One row is enough, as the painted colour depends only on x.
        for (int x = 1; x < 6; ++x)
            EXPECT_NE(RGB(row[x * 3], row[x * 3 + 1], row[x * 3 + 2]), key) << c.name << x;
    }
}

TEST(OptimizedWriter, IndexedPngDepth) {
    qlm::test::ScopedTestEnv env;
    // Three colours need 2 bits. Seventeen are one more than 4 bits can index, so the depth goes
    // straight to 8.
    const struct { int colours, depth; } cases[] = {{3, 2}, {17, 8}};
    for (const auto& c : cases) {
        CQAikImage image;
        ASSERT_TRUE(image.AllocFrames(1, c.colours, 4, 24));
        // Each column has its own colour, so the image width is also its colour count.
        PaintFrame(image, 0, [](int x, int) { return RGB(BYTE(x * 13), BYTE(255 - x * 7), 3); });
        CCellOpti settings;
        settings.format = 2;
        settings.pngOptions.kind = 1;
        settings.pngOptions.palette = 2; // the image's own colours
        // A ceiling, not a target: the palette written must hold only the colours present.
        settings.pngOptions.SetColours(256);
        const std::string path = env.Folder() + "/i.png";
        ASSERT_EQ(SaveOptimizedImage(&settings, nullptr, nullptr, &image, &image, path.c_str(), 1),
                  1);
        PngInfo png(path);
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.record.colorType, 3);
        EXPECT_EQ(png.record.paletteEntries, c.colours);
        EXPECT_EQ(png.record.bitDepth, c.depth) << c.colours;
    }
    // Two colours still take 2 bits, not 1, and 16 is the most that fits in 4.
    EXPECT_EQ(IndexedPngDepth(2), 2);
    EXPECT_EQ(IndexedPngDepth(16), 4);
}

TEST(OptimizedWriter, PreviewLeavesNoTemporaryFile) {
    qlm::test::ScopedTestEnv env;
    CQAikImage image;
    ASSERT_TRUE(image.AllocFrames(2, 10, 10, 24));
    PaintFrame(image, 0, [](int x, int) { return RGB(BYTE(x * 20), 0, 0); });
    PaintFrame(image, 1, [](int, int y) { return RGB(0, BYTE(y * 20), 0); });
    for (int format : {0, 1, 2}) {
        CCellOpti settings;
        settings.format = format;
        CQAikImage* preview = nullptr;
        int size = 0;
        ASSERT_EQ(
            MakeOptimizedPreview(&settings, nullptr, nullptr, &image, &image, &preview, &size), 1)
            << format;
        ASSERT_NE(preview, nullptr);
        EXPECT_GT(size, 0);
        EXPECT_EQ(preview->Width(), 10);
        // The caller owns the preview that a successful call returns.
        delete preview;
        const std::string dir = qlm::ProcessTempDir();
        // Looked at after each format, so a leftover is reported with the format that made it.
        // Only the folder's own "lock" file may stay.
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename() != "lock")
                ADD_FAILURE() << format << " left " << e.path();
    }
    CCellOpti bad;
    bad.format = 7;
    // Starts as a valid pointer so that a failed call which left it alone would show. Failure must
    // set it to null and the size to -1.
    CQAikImage* preview = &image;
    int size = 0;
    EXPECT_EQ(MakeOptimizedPreview(&bad, nullptr, nullptr, &image, &image, &preview, &size), 0);
    EXPECT_EQ(preview, nullptr);
    EXPECT_EQ(size, -1);
}

} // namespace

namespace {

// Mean absolute difference of the pixels inside and outside a box.
std::pair<double, double> ErrorInAndOut(const CQAikImage& a, const CQAikImage& b, RECT box) {
    Pixels pa, pb;
    EXPECT_TRUE(ReadBuffer(a.GetFrame(0)->buffer, 3, &pa));
    EXPECT_TRUE(ReadBuffer(b.GetFrame(0)->buffer, 3, &pb));
    double in = 0, out = 0;
    int nIn = 0, nOut = 0;
    const int w = a.Width();
    // Three samples make a pixel. With w = 64, sample 3121 belongs to pixel 1040, which is x = 16,
    // y = 16, the first one inside the box used below. Right and bottom are outside the box. Both
    // pictures must have the same size, since w comes from the first.
    for (std::size_t i = 0; i < pa.size(); ++i) {
        const int p = int(i / 3), x = p % w, y = p / w;
        const double d = std::abs(int(pa[i]) - int(pb[i]));
        const bool inside = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
        (inside ? in : out) += d;
        ++(inside ? nIn : nOut);
    }
    // The counts are samples, not pixels. The box must leave some on both sides, or this divides
    // zero by zero.
    return {in / nIn, out / nOut};
}

TEST(OptimizedWriter, JpegEmphasisAreaIsWrittenAtTheRaisedQuality) {
    qlm::test::ScopedTestEnv env;
    CQAikImage image;
    ASSERT_TRUE(image.AllocFrames(1, 64, 64, 24));
    // A busy pattern loses visibly more at quality 40 than at 90, so the two files can be told
    // apart by their error.
    PaintFrame(image, 0, [](int x, int y) {
        return RGB(BYTE((x * 37 + y * 11) % 256), BYTE((x * y) % 256), BYTE((y * 53) % 256));
    });
    const RECT box{16, 16, 48, 48};
    CLMEArea area;
    CQRect shape(&box, 0, nullptr, 0, 1, 0, 0, 0, 0);
    ASSERT_EQ(area.AddShape(&shape), 1);
    // Level 50 on top of the base quality 40 gives 90 for the area.
    area.SetLevels(120, 25); // out of range: counts as 50
    const RECT cell{0, 0, 64, 64};
    CCellOpti settings;
    settings.format = 0;
    settings.jpegOptions = JpegOptions{0, 0, 0, 1, 40, 40};
    const std::string plain = env.Folder() + "/plain.jpg", raised = env.Folder() + "/raised.jpg";
    // Written first, before the area's levels are stored in the same settings by the next save.
    ASSERT_EQ(SaveOptimizedImage(&settings, nullptr, nullptr, &image, &image, plain.c_str(), 1), 1);
    ASSERT_EQ(SaveOptimizedImage(&settings, &area, &cell, &image, &image, raised.c_str(), 1), 1);
    EXPECT_TRUE(settings.IsMaskValid());
    EXPECT_EQ(settings.GetLevel1(), 50);  // stored back
    CQAikImage a, b;
    ASSERT_EQ(a.LoadJpeg(plain.c_str(), TRUE, FALSE), 1);
    ASSERT_EQ(b.LoadJpeg(raised.c_str(), TRUE, FALSE), 1);
    const auto [plainIn, plainOut] = ErrorInAndOut(image, a, box);
    const auto [raisedIn, raisedOut] = ErrorInAndOut(image, b, box);
    // Quality 90 inside the area; outside it stays near the first pass.
    EXPECT_LT(raisedIn, plainIn * 0.7);
    EXPECT_GT(std::filesystem::file_size(raised), std::filesystem::file_size(plain));
    // The area outside may lose up to 30 percent more than in the plain file, since the second
    // pass needn't leave it exactly as it was.
    EXPECT_LT(raisedOut, plainOut * 1.3);
}

} // namespace
