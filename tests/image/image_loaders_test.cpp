/*
 * Checks what CQAikImage makes of GIF, PNG, BMP, JPEG and TIFF files, from pixels and masks to
 * palettes, delays and loop counts. The files are made on the spot, GIFs by GifBuilder, PNGs by
 * WritePng and the rest by Qt, so the expected bytes stand beside the code that writes them. A
 * load then reads the file back from the fixture's work directory, and the test looks into the
 * result through GetFrame and BufLock. The fixture compares handle counts around each test, so a
 * load that leaks one fails even when its pixels are right.
 */
#include "aik_image.h"

#include "gdi_palette.h"
#include "handle_table.h"
#include "image_test_files.h"
#include "pngfile.h"
#include "q32comm.h"
#include "test_env.h"

#include <QtGui/QImage>
#include <QtGui/QImageWriter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using qlm::test::GifBuilder;
using qlm::test::GifFrameSpec;

namespace {

// The environment is a member, so it exists before SetUp takes the count and outlives the check in
// TearDown.
class Loaders : public ::testing::Test {
protected:
    // Whatever a load makes is released with the image or on failure.
    void SetUp() override { m_handles = qlm::HandleTable::Instance().Count(); }
    // Images and locks local to a test body are destroyed before this runs, also when an ASSERT
    // returns early, so the count must be back at its start.
    void TearDown() override { EXPECT_EQ(qlm::HandleTable::Instance().Count(), m_handles); }
    std::size_t m_handles = 0;
    std::string Path(const char* name) const { return m_env.WorkDir() + "/" + name; }
    qlm::test::ScopedTestEnv m_env;
};

// A frame of one index throughout. The other fields keep their defaults: a control block, no
// transparent index, no delay.
GifFrameSpec Frame(int w, int h, BYTE index) {
    GifFrameSpec f;
    f.width = w;
    f.height = h;
    f.pixels.assign(std::size_t(w) * std::size_t(h), index);
    return f;
}

// A file without a loop block must differ from one that says 0: the first gives 0, the second,
// which means forever, gives -1. Other counts come back as written.
TEST_F(Loaders, GifLoopCountTable) {
    struct Case {
        int loop; // -2: no block
        int expected;
    } cases[] = {{-2, 0}, {0, -1}, {3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop);
        GifBuilder gif(2, 2, {RGB(0, 0, 0), RGB(255, 255, 255)});
        // Chunks are written in the order they are added, so the loop block has to come before the
        // frames.
        if (c.loop != -2) gif.Loop(c.loop);
        gif.Frame(Frame(2, 2, 1)).Frame(Frame(2, 2, 0));
        ASSERT_TRUE(gif.Write(Path("loop.gif")));
        CQAikImage image;
        ASSERT_EQ(image.Load(Path("loop.gif").c_str(), TRUE, TRUE), 2);
        EXPECT_EQ(image.GetLoopCount(), c.expected);
    }
}

TEST_F(Loaders, GifMarkedCommentIsCutOnceAndTheLastCommentWins) {
    GifBuilder gif(1, 1, {RGB(0, 0, 0), RGB(9, 9, 9)});
    // The explicit length 12 is 4 for "mine", 1 for the \x01 byte and 7 for the mark. The load
    // drops everything from the \x01 on.
    gif.Comment(std::string("mine\x01QLMPCMT", 12)).Frame(Frame(1, 1, 0));
    ASSERT_TRUE(gif.Write(Path("c1.gif")));
    CQAikImage image;
    ASSERT_EQ(image.Load(Path("c1.gif").c_str(), TRUE, TRUE), 1);
    EXPECT_EQ(image.Comment().Text(), "mine");

    GifBuilder two(1, 1, {RGB(0, 0, 0), RGB(9, 9, 9)});
    two.Comment(std::string("mine\x01QLMPCMT", 12))
        .Comment(std::string("later\x01rest", 10))
        .Frame(Frame(1, 1, 0));
    ASSERT_TRUE(two.Write(Path("c2.gif")));
    // Loading into the same image must replace the comment of the first file. The later comment
    // has a \x01 too, but without the mark after it, and stays whole at 10 bytes.
    ASSERT_EQ(image.Load(Path("c2.gif").c_str(), TRUE, TRUE), 1);
    EXPECT_EQ(image.Comment().Text(), std::string("later\x01rest", 10));
}

TEST_F(Loaders, GifTransparencyAndFreeColour) {
    // Palette holds 0x010102 and 0x010103: the free colour is 0x010104.
    GifBuilder gif(2, 1, {0x010102, 0x010103, RGB(255, 0, 0), RGB(0, 255, 0)});
    GifFrameSpec plain = Frame(2, 1, 2);
    // Without a control block the frame names no transparent index, so the load has to report a
    // colour that the palette does not hold.
    plain.control = false;
    GifFrameSpec unused = Frame(2, 1, 2);
    // The index is declared but no pixel has it: the frame reports that entry's colour, yet gets
    // no mask.
    unused.transparentIndex = 3; // never used by a pixel
    GifFrameSpec used = Frame(2, 1, 2);
    // The second pixel takes the transparent index, so the mask must exist and read 255, 0.
    used.pixels[1] = 3;
    used.transparentIndex = 3;
    used.delay = 25;
    used.disposal = 2;
    gif.Frame(plain).Frame(unused).Frame(used);
    ASSERT_TRUE(gif.Write(Path("t.gif")));
    CQAikImage image;
    ASSERT_EQ(image.Load(Path("t.gif").c_str(), FALSE, TRUE), 3);
    EXPECT_EQ(image.GetFrame(0)->transparentColour, 0x010104u);
    EXPECT_EQ(image.GetFrame(0)->mask, nullptr);
    EXPECT_EQ(image.GetFrame(0)->delay, 0);
    EXPECT_EQ(image.GetFrame(1)->mask, nullptr);
    EXPECT_EQ(image.GetFrame(1)->transparentColour, RGB(0, 255, 0));
    ASSERT_NE(image.GetFrame(2)->mask, nullptr);
    EXPECT_EQ(image.GetFrame(2)->mask[0], 255);
    EXPECT_EQ(image.GetFrame(2)->mask[1], 0);
    EXPECT_EQ(image.GetFrame(2)->delay, 25);
    EXPECT_EQ(image.GetFrame(2)->disposal, 2);
    // The global palette is owned once and shared.
    EXPECT_EQ(image.GetFrame(0)->paletteOwned, 1);
    EXPECT_EQ(image.GetFrame(1)->paletteOwned, 0);
    EXPECT_EQ(image.GetFrame(1)->palette, image.GetFrame(0)->palette);
    // Palettes reach every index the frame's code can address.
    EXPECT_EQ(GetPaletteEntries(image.GetFrame(0)->palette, 0, 0, nullptr), 256u);
}

// Writes a PNG through the library's writer.
bool WritePng(const std::string& path, BYTE type, BYTE depth, int w, int h,
              std::vector<BYTE> pixels, std::vector<BYTE> alpha = {},
              std::vector<PngTransValue> trans = {}, HPALETTE palette = 0,
              std::vector<BYTE> paletteAlpha = {}, LONG interlaced = 0) {
    // The record borrows pointers into the path and the vectors, which all live until Png_Write
    // returns. The vectors are taken by value, so the rows can be handed over as writable memory.
    PngFileRecord r;
    r.interlaced = interlaced;
    r.path = path.c_str();
    r.colorType = type;
    r.bitDepth = depth;
    r.width = w;
    r.height = h;
    r.palette = palette;
    // The row size comes from the data, so it fits any type and depth: 12 bytes in one row for two
    // 16-bit RGB pixels. It needs h above zero and rows of equal size.
    const std::size_t rowBytes = pixels.size() / std::size_t(h);
    std::vector<BYTE*> rows;
    for (int y = 0; y < h; ++y) rows.push_back(pixels.data() + std::size_t(y) * rowBytes);
    r.rows = rows.data();
    r.alpha = alpha.empty() ? nullptr : alpha.data();
    r.trans = trans.empty() ? nullptr : trans.data();
    r.transCount = LONG(trans.size());
    r.paletteAlpha = paletteAlpha.empty() ? nullptr : paletteAlpha.data();
    r.background = 0xFFFFFF;
    return Png_Write(&r) == 1;
}

TEST_F(Loaders, PngTwoBitGreyIsUnpackedFromTheTopBits) {
    // Png_Write takes a byte a pixel and packs: 3, 0, 2, 1 -> one byte 0b11001001.
    ASSERT_TRUE(WritePng(Path("g2.png"), 0, 2, 4, 1, {3, 0, 2, 1}));
    CQAikImage image;
    ASSERT_EQ(image.Load(Path("g2.png").c_str(), FALSE, TRUE), 1);
    EXPECT_EQ(image.GetPngKind(), kPngGrey);
    qlm::BufLock lock(image.GetFrame(0)->buffer);
    // Levels span the grey range: 3 -> 255, 2 -> 170, 1 -> 85.
    EXPECT_EQ(lock.Pixels()[0], 255);
    EXPECT_EQ(lock.Pixels()[1], 0);
    EXPECT_EQ(lock.Pixels()[2], 170);
    EXPECT_EQ(lock.Pixels()[3], 85);

    // 0xC9 is 11 00 10 01, the four pixels 3, 0, 2, 1. The fifth pixel starts a new byte: the top
    // two bits of 0x40 give 1, and the other six are padding.
    const BYTE packed[2] = {0xC9, 0x40};
    BYTE out[5] = {};
    ASSERT_TRUE(UnpackPixels(2, packed, 5, 1, out));
    EXPECT_EQ(std::vector<BYTE>(out, out + 5), (std::vector<BYTE>{3, 0, 2, 1, 1}));
    // Three bits a pixel is not a depth it unpacks, and it says so by returning false.
    EXPECT_FALSE(UnpackPixels(3, packed, 5, 1, out));
}

TEST_F(Loaders, PngSixteenBitKeepsHighBytesAndMatchesKeysBeforeReducing) {
    // Two RGB pixels at 16 bits; the key matches the first one exactly.
    std::vector<BYTE> px = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x12, 0x35, 0x56, 0x78, 0x9A, 0xBC};
    // The key holds 16 bits a channel, red lowest. Both pixels reduce to 12 56 9A, so a match made
    // after reducing would wrongly mask the second one as well.
    const PngTransValue key = PngTransValue(0x1234) | (PngTransValue(0x5678) << 16) |
                              (PngTransValue(0x9ABC) << 32);
    ASSERT_TRUE(WritePng(Path("c16.png"), 2, 16, 2, 1, px, {}, {key}));
    CQAikImage image;
    ASSERT_EQ(image.Load(Path("c16.png").c_str(), TRUE, TRUE), 1);
    qlm::BufLock lock(image.GetFrame(0)->buffer);
    EXPECT_EQ(lock.Pixels()[0], 0x12);
    EXPECT_EQ(lock.Pixels()[1], 0x56);
    EXPECT_EQ(lock.Pixels()[2], 0x9A);
    ASSERT_NE(image.GetFrame(0)->mask, nullptr);
    EXPECT_EQ(image.GetFrame(0)->mask[0], 0);
    EXPECT_EQ(image.GetFrame(0)->mask[1], 255); // differs only in the low byte

    // Grey samples 0xABCD and 0x0102 keep their high bytes, 0xAB and 0x01.
    ASSERT_TRUE(WritePng(Path("g16.png"), 0, 16, 2, 1, {0xAB, 0xCD, 0x01, 0x02}));
    ASSERT_EQ(image.Load(Path("g16.png").c_str(), FALSE, TRUE), 1);
    qlm::BufLock grey(image.GetFrame(0)->buffer);
    EXPECT_EQ(grey.Pixels()[0], 0xAB);
    EXPECT_EQ(grey.Pixels()[1], 0x01);
}

TEST_F(Loaders, PngAlphaAndPaletteTransparency) {
    // RGBA, alpha 255 everywhere: no mask.
    ASSERT_TRUE(WritePng(Path("a.png"), 6, 8, 2, 1, {1, 2, 3, 4, 5, 6}, {255, 255}));
    CQAikImage image;
    ASSERT_EQ(image.Load(Path("a.png").c_str(), TRUE, TRUE), 1);
    EXPECT_EQ(image.GetFrame(0)->mask, nullptr);
    // One alpha below 255 is enough to bring a mask, which carries the value 40 itself and not
    // just on or off.
    ASSERT_TRUE(WritePng(Path("b.png"), 6, 8, 2, 1, {1, 2, 3, 4, 5, 6}, {255, 40}));
    ASSERT_EQ(image.Load(Path("b.png").c_str(), TRUE, TRUE), 1);
    ASSERT_NE(image.GetFrame(0)->mask, nullptr);
    EXPECT_EQ(image.GetFrame(0)->mask[1], 40);

    // Indexed with a partly transparent entry: the mask keeps its alpha.
    LOGPALETTE lp;
    lp.palNumEntries = 3;
    lp.palPalEntry = {{10, 10, 10, 0}, {20, 20, 20, 0}, {30, 30, 30, 0}};
    const HPALETTE pal = CreatePalette(&lp);
    // Each pixel uses a different entry, so the mask must repeat the palette's alphas in order:
    // 255, 128, 0.
    ASSERT_TRUE(WritePng(Path("i.png"), 3, 8, 3, 1, {0, 1, 2}, {}, {}, pal, {255, 128, 0}));
    // The palette is deleted before the load, so the one the frame owns has to be built from the
    // file.
    DeleteObject(pal);
    ASSERT_EQ(image.Load(Path("i.png").c_str(), FALSE, TRUE), 1);
    EXPECT_EQ(image.GetPngKind(), kPngIndexed);
    ASSERT_NE(image.GetFrame(0)->mask, nullptr);
    EXPECT_EQ(image.GetFrame(0)->mask[0], 255);
    EXPECT_EQ(image.GetFrame(0)->mask[1], 128);
    EXPECT_EQ(image.GetFrame(0)->mask[2], 0);
    EXPECT_EQ(image.GetFrame(0)->paletteOwned, 1);
}

// Bytes this process has read from files so far.
long long BytesRead() {
    // Each line is a name with its colon and a number. rchar counts bytes returned by read calls,
    // whether they come from disk or from the page cache, so a second read of a cached file still
    // shows.
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

long long FileBytes(const std::string& path) {
    // Opening at the end makes the position the file's size.
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    return static_cast<long long>(f.tellg());
}

// A photo loads with its file read once (the readers that do not take it
// look at its first bytes only), and rows decoded into memory an earlier
// image used come out whole: the second image of each case replaces every
// byte of the first.
TEST_F(Loaders, PhotoFileIsReadOnceAndItsPixelsReplaceOldMemory) {
    const int w = 640, h = 480;
    const std::size_t n = std::size_t(w) * h;
    struct Case {
        // An interlaced value of 16 is a flag for 16-bit samples and is not passed on: the writer
        // gets 0 for that case.
        const char* name;
        BYTE type;
        LONG interlaced;
    } cases[] = {{"rgb.png", 2, 0}, {"rgba.png", 6, 0}, {"rgba7.png", 6, 1}, {"grey.png", 0, 0},
                 {"rgb16.png", 2, 16}};
    // The fixed seed gives the same data in each run, while the generator runs on between rounds,
    // so the second image differs from the first.
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool sixteen = c.interlaced == 16;
        // Alpha is kept apart from the colour samples, so types 2 and 6 both have three per pixel:
        // 921,600 for 640 x 480.
        const std::size_t samples = n * (c.type == 0 ? 1 : 3);
        // The image is local to the round, so its memory is given back before the next round
        // loads.
        for (int round = 0; round < 2; ++round) {
            std::vector<BYTE> px(samples * (sixteen ? 2 : 1)), alpha;
            for (BYTE& b : px) b = BYTE(random());
            if (c.type == 6) {
                alpha.resize(n);
                // Setting the low bit keeps alpha between 1 and 255, so no pixel is fully
                // transparent.
                for (BYTE& b : alpha) b = BYTE(random() | 1);
            }
            const std::string path = Path(c.name);
            ASSERT_TRUE(WritePng(path, c.type, sixteen ? 16 : 8, w, h, px, alpha, {}, 0, {},
                                 sixteen ? 0 : c.interlaced));
            // Taken after the file is written, so that the writer's own reads do not count.
            const long long before = BytesRead();
            CQAikImage image;
            ASSERT_EQ(image.Load(path.c_str(), FALSE, TRUE), 1);
            // The spare 65,536 bytes cover short looks at the file's start and the reading of the
            // counter. Random samples hardly compress, so even the grey file is near 300,000 bytes
            // and a second full read would break the limit.
            EXPECT_LE(BytesRead() - before, FileBytes(path) + 64 * 1024);
            qlm::BufLock lock(image.GetFrame(0)->buffer);
            ASSERT_TRUE(lock);
            std::size_t wrong = 0;
            // Mismatches are summed and checked once, so a bad load gives one failure and not
            // thousands. At 16 bits the high byte of sample i is at i * 2.
            for (std::size_t i = 0; i < samples; ++i)
                wrong += lock.Pixels()[i] != px[sixteen ? i * 2 : i];
            EXPECT_EQ(wrong, 0u);
            if (c.type == 6) {
                ASSERT_NE(image.GetFrame(0)->mask, nullptr);
                EXPECT_TRUE(std::equal(alpha.begin(), alpha.end(), image.GetFrame(0)->mask));
            }
        }
    }
    QImage photo(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) photo.scanLine(y)[x] = BYTE(random());
    // JPEG is lossy, so here the frame count and the bytes read are checked, not the pixels.
    ASSERT_TRUE(photo.save(QString::fromStdString(Path("photo.jpg")), "JPEG", 95));
    const long long before = BytesRead();
    CQAikImage image;
    ASSERT_EQ(image.Load(Path("photo.jpg").c_str(), TRUE, TRUE), 1);
    EXPECT_LE(BytesRead() - before, FileBytes(Path("photo.jpg")) + 64 * 1024);
}

TEST_F(Loaders, OtherFormatsThroughTheFileLibrary) {
    QImage rgb(3, 2, QImage::Format_RGB888);
    rgb.fill(QColor(10, 200, 30));
    ASSERT_TRUE(rgb.save(QString::fromStdString(Path("a.bmp")), "BMP"));
    CQAikImage image;
    ASSERT_EQ(image.Load(Path("a.bmp").c_str(), TRUE, TRUE), 1);
    EXPECT_EQ(image.GetSourceFormat(), kSourceOther);
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.GetFrame(0)->mask, nullptr);
    {
        qlm::BufLock lock(image.GetFrame(0)->buffer);
        // Green is the middle of three bytes, so this holds for either order of red and blue.
        EXPECT_EQ(lock.Pixels()[1], 200);
    }
    // The skip leaves the test at this point, after the BMP checks have run.
    if (!QImageWriter::supportedImageFormats().contains("tiff")) GTEST_SKIP() << "no TIFF writer";
    QImage argb(2, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(255, 0, 0, 255));
    argb.setPixel(1, 0, qRgba(0, 0, 255, 0));
    ASSERT_TRUE(argb.save(QString::fromStdString(Path("a.tif")), "TIFF"));
    ASSERT_EQ(image.Load(Path("a.tif").c_str(), TRUE, TRUE), 1);
    ASSERT_NE(image.GetFrame(0)->mask, nullptr);
    EXPECT_EQ(image.GetFrame(0)->mask[0], 255);
    EXPECT_EQ(image.GetFrame(0)->mask[1], 0);
}

TEST_F(Loaders, MissingFileIsAnErrorWithItsMessage) {
    // The error record outlasts a call, so it is cleared first: the id found below then comes from
    // this load.
    c32ResetDLLErrInfo();
    CQAikImage image;
    EXPECT_EQ(image.Load(Path("none.png").c_str(), TRUE, TRUE), -1);
    EXPECT_EQ(c32GetDLLErrInfo().id, 3200u);
    EXPECT_EQ(image.GetFrameCount(), 0);
}

} // namespace
