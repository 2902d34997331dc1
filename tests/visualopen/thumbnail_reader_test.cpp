/*
 * Checks how thumbnails are made: from picture files, from a plug-in's description with its rows,
 * and from the frames of an animation. The inputs are built here, as PNG files saved through Qt,
 * GIF files put together byte by byte, and a description paired with a reader that delivers
 * prepared rows without a file. Results arrive in buffers that the fixture's helpers turn back
 * into plain bytes for exact comparison. The caller owns these buffers, so the tests free them
 * after a successful read.
 */
#include "thumbnail_reader.h"

#include "gdi_palette.h"
#include "global_memory.h"
#include "q32file.h"
#include "q32file_plugin.h"
#include "test_env.h"

#include <QImage>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace qlm::vo;

// The 3-bit codes of a tiny GIF frame (at most 3 pixels, code size 2),
// packed least significant bit first, as one data sub-block.
std::string LzwBlock(const std::vector<int>& pixels) {
    // A frame's data starts with the clear code 4 and finishes with the end code 5; the pixel
    // values themselves serve as literal codes.
    std::vector<int> codes = {4};
    codes.insert(codes.end(), pixels.begin(), pixels.end());
    codes.push_back(5);
    std::string bytes;
    unsigned bitBuffer = 0;
    // Codes 4 and 5 are taken, so 6 is the first one the decoder's table can add.
    int bitCount = 0, width = 3, next = 6;
    // For the pixels 1, 1 the codes are 4, 1, 1, 5. The first three make 4 + 8 + 64 = 0x4C and
    // leave one zero bit over; the end code goes in above that bit and gives 5 << 1 = 0x0A.
    for (std::size_t i = 0; i < codes.size(); ++i) {
        bitBuffer |= unsigned(codes[i]) << bitCount;
        bitCount += width;
        while (bitCount >= 8) {
            bytes += char(bitBuffer & 0xFF);
            bitBuffer >>= 8;
            bitCount -= 8;
        }
        // Each literal after the first adds a code; the width grows at 8.
        if (i >= 2 && i + 1 < codes.size() && ++next == 1 << width) ++width;
    }
    // The bits left over form a last byte whose upper bits are zero.
    if (bitCount) bytes += char(bitBuffer);
    // The code size comes first, then the length of the block in a single byte, the data, and an
    // empty block that ends the frame. The zero needs its explicit length, or it would be an empty
    // string.
    return std::string("\x02", 1) + char(bytes.size()) + bytes + std::string("\0", 1);
}

// Frames are one row high, so pixels must hold exactly width entries, and left + width must stay
// within the canvas of 2.
struct GifFrame {
    int left, width;
    std::vector<int> pixels;
    // The GIF disposal number, applied after the frame was shown: 1 leaves it in place, 2 clears
    // its area to the background and 3 brings back what was there before.
    int disposal;
    int transparent; // -1 none
};

// A GIF of a 2 x 1 canvas, a global table of four colours (entry 0 the
// background) and the frames given.
std::string AnimatedGif(const std::vector<GifFrame>& frames) {
    std::string g = "GIF89a";
    g += std::string("\x02\x00\x01\x00\x81\x00\x00", 7);
    // Entry 0 is 10, 20, 30, the colour the animation test expects wherever the background shows
    // through. Entries 1 to 3 are pure red, green and blue.
    g += std::string("\x0A\x14\x1E\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", 12);
    g += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (const GifFrame& f : frames) {
        // The disposal sits above the two lowest bits and the lowest bit says whether the
        // transparent index counts. Disposal 1 with a transparent index gives 4 | 1 = 5.
        const int packed = f.disposal << 2 | (f.transparent >= 0 ? 1 : 0);
        // The delay is 10 hundredths of a second, which the reader reports as 100 ms. Without
        // transparency the index is written as 0 and the cleared flag makes it meaningless.
        g += std::string("\x21\xF9\x04", 3) + char(packed) + std::string("\x0A\x00", 2) +
             char(f.transparent >= 0 ? f.transparent : 0) + std::string("\0", 1);
        // Only the low byte of left and width varies here, which is enough for a canvas two pixels
        // wide.
        g += std::string("\x2C", 1) + char(f.left) + std::string("\x00\x00\x00", 3) + char(f.width) +
             std::string("\x00\x01\x00\x00", 4);
        g += LzwBlock(f.pixels);
    }
    return g + ";";
}

class ThumbnailReader : public ::testing::Test {
protected:
    // The corner pixel differs from the rest, so a test can tell whether a reduced picture picked
    // that pixel or blended it with its neighbours. The check is an EXPECT because an ASSERT
    // cannot be used in a function that returns a value.
    std::string Png(const std::string& name, int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(200, 100, 50));
        image.setPixel(0, 0, qRgb(1, 2, 3));
        const std::string path = env.WorkDir() + "/" + name;
        EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
        return path;
    }
    static int Width(HBUF buffer) {
        int w = 0, h = 0;
        buf32GetWHU(buffer, &w, &h, nullptr);
        return w;
    }
    static int Height(HBUF buffer) {
        int w = 0, h = 0;
        buf32GetWHU(buffer, &w, &h, nullptr);
        return h;
    }
    // Returns the rows back to back without padding, so the last byte belongs to the last pixel of
    // the bottom row.
    static std::vector<BYTE> Pixels(HBUF buffer) {
        BUF32INFO info;
        buf32GetInfo(buffer, &info);
        std::vector<BYTE> bytes(std::size_t(info.width) * info.height * info.bytesPerPixel);
        buf32GetMem(buffer, 0, 0, int(info.width), int(info.height), bytes.data());
        return bytes;
    }

    qlm::test::ScopedTestEnv env;
};

TEST_F(ThumbnailReader, LargePicturesAreReducedByTheirFactorWhileRead) {
    // The factor is the longer side divided by 128, rounded up: 1000 gives 8, 128 gives 1 and 129
    // already gives 2. The reduced sides round up as well, so 500 / 8 = 62.5 becomes 63 and 10 / 3
    // becomes 4.
    struct Case {
        int width, height, factor, thumbWidth, thumbHeight;
    } cases[] = {
        {1000, 500, 8, 125, 63}, {128, 128, 1, 128, 128}, {129, 10, 2, 65, 5}, {10, 300, 3, 4, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReductionFactor(c.width, c.height), c.factor);
        const std::string path = Png("p.png", c.width, c.height);
        Thumbnail t;
        ASSERT_TRUE(ReadImageThumbnail(path, nullptr, &t)) << c.width;
        EXPECT_EQ(Width(t.buffer), c.thumbWidth);
        EXPECT_EQ(Height(t.buffer), c.thumbHeight);
        const std::vector<BYTE> pixels = Pixels(t.buffer);
        // The marker pixel comes through unchanged even at factor 8, so reduction takes single
        // pixels and does not average.
        EXPECT_EQ(std::vector<BYTE>(pixels.begin(), pixels.begin() + 6),
                  (std::vector<BYTE>{1, 2, 3, 200, 100, 50}));
        EXPECT_EQ(pixels.back(), 50);
        t.Free();
    }
}

TEST_F(ThumbnailReader, TransparentPartsAreComposedOverTheBackground) {
    // A COLORREF keeps red in its lowest byte, the reverse of the usual hexadecimal colour
    // notation.
    const COLORREF background = 0x1EC80A; // R 10, G 200, B 30
    // Alpha channel: clear, opaque red, half-covering blue.
    QImage rgba(3, 1, QImage::Format_ARGB32);
    rgba.setPixel(0, 0, qRgba(0, 0, 0, 0));
    rgba.setPixel(1, 0, qRgba(255, 0, 0, 255));
    rgba.setPixel(2, 0, qRgba(0, 0, 255, 128));
    // A transparent palette entry.
    QImage indexed(3, 1, QImage::Format_Indexed8);
    indexed.setColorTable({qRgba(0, 0, 0, 0), qRgb(255, 0, 0), qRgb(0, 0, 255)});
    indexed.setPixel(0, 0, 0);
    indexed.setPixel(1, 0, 1);
    indexed.setPixel(2, 0, 2);
    using Bytes = std::vector<BYTE>;
    // The blue pixel has alpha 128, so 127/255 of the background stays: red 10 gives 5, green 200
    // gives 100, and blue is 128 + 15 = 143. The palette picture has just clear and opaque
    // entries, so nothing is mixed there.
    const struct {
        const char* name;
        QImage image;
        Bytes expected;
    } cases[] = {
        {"alpha.png", rgba, {10, 200, 30, 255, 0, 0, 5, 100, 143}},
        {"indexed.png", indexed, {10, 200, 30, 255, 0, 0, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        const std::string path = env.WorkDir() + "/" + c.name;
        ASSERT_TRUE(c.image.save(QString::fromStdString(path), "PNG"));
        Thumbnail t;
        ASSERT_TRUE(ReadImageThumbnail(path, nullptr, &t, background)) << c.name;
        int bits = 0;
        buf32GetWHU(t.buffer, nullptr, nullptr, &bits);
        // The palette picture comes out in 24 bits too, with the background already worked into
        // its pixels.
        EXPECT_EQ(bits, 24) << c.name;
        EXPECT_EQ(Pixels(t.buffer), c.expected) << c.name;
        t.Free();
    }
}

// A description of a picture as a plug-in gives it, and a reader that
// records the request and delivers the rows given.
struct Described {
    int bits = 24, width = 1, height = 1;
    LONG type = kFioTypeTrueColour;
    HPALETTE palette = 0;
    bool preview = false;
    int previewBits = 24, previewWidth = 0, previewHeight = 0;

    // Builds the block of fields that a plug-in would fill in. The memory starts zeroed, so fields
    // not set here read as 0, and the caller has to release it with GlobalFree.
    HGLOBAL Make() const {
        const HGLOBAL data = GlobalAlloc(GHND, fio::kCommonSize);
        qlm::GlobalLockGuard lock(data);
        BYTE* b = lock.Data();
        FioSetLong(b, fio::kBits, bits);
        FioSetLong(b, fio::kWidth, width);
        FioSetLong(b, fio::kHeight, height);
        FioSetLong(b, fio::kImageType, type);
        FioSetLong(b, fio::kPalette, LONG(std::uintptr_t(palette)));
        FioSetLong(b, fio::kHasPreview, preview ? 1 : 0);
        FioSetLong(b, fio::kPreviewBits, previewBits);
        FioSetLong(b, fio::kPreviewWidth, previewWidth);
        FioSetLong(b, fio::kPreviewHeight, previewHeight);
        FioSetLong(b, fio::kPreviewType, kFioTypeTrueColour);
        return data;
    }
};

struct RowSource {
    std::vector<std::vector<BYTE>> rows;
    int width = 0; // pixels a row
    // A copy of the request as the reader received it, kept so that a test can check what was
    // asked for after the read is over.
    QfReadRequest seen;
    PictureReader Reader() {
        // The function refers to this object and its rows, so the RowSource must outlive it.
        return [this](HGLOBAL, QfReadRequest* request, QfReadReceiver receiver) {
            seen = *request;
            std::vector<BYTE*> pointers;
            for (auto& row : rows) pointers.push_back(row.data());
            // Blocks of four rows, as a reader that delivers blocks does.
            for (std::size_t y = 0; y < rows.size(); y += 4) {
                // The last block may be shorter: 150 rows make 37 blocks of four and one of two.
                const int n = int(std::min<std::size_t>(4, rows.size() - y));
                // A receiver result of 0 or less means stop, and the reader then reports failure
                // by returning 0.
                if (receiver(request, 0, int(y), width, n, pointers.data() + y, kQfRowsData, -1, 7) <= 0) return 0;
            }
            return 1;
        };
    }
};

TEST_F(ThumbnailReader, SixteenBitInvertedAndOneBitSamplesAreTurnedIntoBytes) {
    LOGPALETTE two;
    two.palNumEntries = 2;
    two.palPalEntry = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    const HPALETTE palette = CreatePalette(&two);
    using Bytes = std::vector<BYTE>;
    // Wide samples keep their first byte, so 0x12 0x34 becomes 0x12. Inverted types are then
    // subtracted from 255, which turns 0x12 into 0xED and 100 into 155; these are also the rows
    // that expect 15 as channels. In the one-bit row 0xA0 is 1010 0000, and its first three bits
    // become the palette indices 1, 0, 1.
    const struct {
        const char* what;
        int bits, width;
        LONG type;
        HPALETTE palette;
        Bytes row;
        int storedBits;
        Bytes expected;
        DWORD channels;
    } cases[] = {
        {"16-bit grey", 16, 3, 4096, 0, {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00}, 8, {0x12, 0xAB, 0xFF}, 7},
        {"16-bit inverted", 16, 3, 16384, 0, {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00}, 8, {0xED, 0x54, 0x00}, 15},
        {"48-bit colour", 48, 1, 8192, 0, {0x10, 1, 0x20, 2, 0x30, 3}, 24, {0x10, 0x20, 0x30}, 7},
        {"inverted bytes", 8, 3, 1, 0, {0, 100, 255}, 8, {255, 155, 0}, 15},
        {"1-bit with a palette", 1, 3, kFioTypeTwoColours, palette, {0xA0}, 8, {1, 0, 1}, 7},
    };
    for (const auto& c : cases) {
        Described described;
        described.bits = c.bits;
        described.width = c.width;
        described.type = c.type;
        described.palette = c.palette;
        const HGLOBAL data = described.Make();
        RowSource source{{c.row}, c.width, {}};
        Thumbnail t;
        ASSERT_TRUE(ReadDescribedThumbnail(data, source.Reader(), nullptr, &t)) << c.what;
        int bits = 0;
        buf32GetWHU(t.buffer, nullptr, nullptr, &bits);
        EXPECT_EQ(bits, c.storedBits) << c.what;
        EXPECT_EQ(Pixels(t.buffer), c.expected) << c.what;
        // Kind 1 goes with reading the image itself; the preview test below expects 0.
        EXPECT_EQ(source.seen.kind, 1u) << c.what;
        EXPECT_EQ(source.seen.channels, c.channels) << c.what;
        EXPECT_EQ(source.seen.colourRequest, c.channels) << c.what;
        // A thumbnail has a palette exactly when the description had one.
        EXPECT_EQ(t.palette != 0, c.palette != 0) << c.what;
        t.Free();
        GlobalFree(data);
    }
    // The palette is deleted after the loop because the last case still passes its handle in the
    // description.
    DeleteObject(palette);
}

TEST_F(ThumbnailReader, AStoredPreviewIsReadInsteadOfTheImage) {
    // A preview of -1 x -1 is requested at the thumbnail's own size: 1000 x 500 fitted into 128 is
    // 128 x 64, and it is used as delivered. A preview with a fixed size is requested with 0 x 0
    // and reduced afterwards, so 300 x 150 at factor 3 becomes 100 x 50.
    const struct {
        int previewWidth, previewHeight; // -1 x -1: made at the size asked for
        DWORD askedWidth, askedHeight;
        int deliveredWidth, deliveredHeight, thumbWidth, thumbHeight;
    } cases[] = {
        {-1, -1, 128, 64, 128, 64, 128, 64},
        {300, 150, 0, 0, 300, 150, 100, 50},
    };
    for (const auto& c : cases) {
        Described described;
        described.width = 1000;
        described.height = 500;
        described.preview = true;
        described.previewWidth = c.previewWidth;
        described.previewHeight = c.previewHeight;
        const HGLOBAL data = described.Make();
        RowSource source;
        source.width = c.deliveredWidth;
        // Every byte is 7, so finding 7 at the end of the thumbnail shows that the last delivered
        // rows reached it.
        source.rows.assign(std::size_t(c.deliveredHeight), std::vector<BYTE>(std::size_t(c.deliveredWidth) * 3, 7));
        Thumbnail t;
        ASSERT_TRUE(ReadDescribedThumbnail(data, source.Reader(), nullptr, &t)) << c.previewWidth;
        EXPECT_EQ(source.seen.kind, 0u);
        EXPECT_EQ(source.seen.preview, 1u);
        EXPECT_EQ(source.seen.reserved7[2], c.askedWidth) << "field 9";
        EXPECT_EQ(source.seen.reserved7[3], c.askedHeight) << "field 10";
        EXPECT_EQ(Width(t.buffer), c.thumbWidth);
        EXPECT_EQ(Height(t.buffer), c.thumbHeight);
        EXPECT_EQ(Pixels(t.buffer).back(), 7);
        t.Free();
        GlobalFree(data);
    }
    int w = 0, h = 0;
    // The longer side becomes 128 and the other follows in proportion: 10 * 128 / 300 is about 4.3
    // and gives 4. For 300 x 1 the result would be below one half, so it is raised to 1.
    FitInBox(10, 300, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(4, 128));
    FitInBox(300, 1, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(128, 1)) << "at least 1";
}

TEST_F(ThumbnailReader, StoppingDuringARead) {
    // The picture is tall so that the callback is asked again before all rows are read.
    const std::string path = Png("tall.png", 300, 3000);
    int calls = 0;
    Thumbnail t;
    EXPECT_FALSE(ReadImageThumbnail(path, [&] { return ++calls >= 2; }, &t));
    EXPECT_EQ(calls, 2) << "the read stops at the callback that saw the stop";
    // A stopped read hands over no partial picture, so there is nothing to free.
    EXPECT_EQ(t.buffer, 0u);
}

TEST_F(ThumbnailReader, AnimatedFilesAreComposedFrameByFrame) {
    const std::string path = env.WorkDir() + "/anim.gif";
    // Each entry gives left, width, pixels, disposal and transparent index. The frames are red on
    // both pixels, then transparent and green, then a single blue pixel on the left.
    ASSERT_TRUE(qlm::test::WriteFileBytes(
        path, AnimatedGif({{0, 2, {1, 1}, 2, -1}, {0, 2, {3, 2}, 1, 3}, {0, 1, {3}, 0, -1}})));
    Thumbnail t;
    ASSERT_TRUE(ReadImageThumbnail(path, nullptr, &t));
    EXPECT_TRUE(t.severalFrames);
    // For an animation this call just reports that there are several frames and makes no buffer;
    // the pictures come from ReadFrames.
    EXPECT_EQ(t.buffer, 0u);

    std::vector<HBUF> frames;
    std::vector<LONG> delays;
    ASSERT_TRUE(ReadFrames(path, nullptr, &frames, &delays));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(delays, (std::vector<LONG>{100, 100, 100})) << "display times in ms";
    using Bytes = std::vector<BYTE>;
    for (HBUF f : frames) {
        int w = 0, h = 0, bits = 0;
        buf32GetWHU(f, &w, &h, &bits);
        // The frames use a palette in the file but are delivered composed, in 24 bits and at the
        // full canvas size, even the last one that covers a single pixel.
        EXPECT_EQ(bits, 24);
        EXPECT_EQ(w, 2);
        EXPECT_EQ(h, 1);
    }
    EXPECT_EQ(Pixels(frames[0]), (Bytes{255, 0, 0, 255, 0, 0}));
    // The first frame was disposed of to the background; the second's
    // transparent pixel shows it.
    EXPECT_EQ(Pixels(frames[1]), (Bytes{10, 20, 30, 0, 255, 0}));
    // The second frame stays in place, so its green pixel is still there to the right of the new
    // blue one.
    EXPECT_EQ(Pixels(frames[2]), (Bytes{0, 0, 255, 0, 255, 0}));
    for (HBUF f : frames) buf32Free(f);
}

TEST_F(ThumbnailReader, CompositionFollowsDisposalOfOpaqueFramesToo) {
    // The background differs from every frame colour, so a cleared pixel cannot be mistaken for a
    // drawn one.
    const BYTE bg[3] = {9, 9, 9};
    ComposeFrame first{0, 0, 2, 1, 3, {1, 1, 1, 2, 2, 2}, {}, -1, 2};
    ComposeFrame second{1, 0, 1, 1, 3, {5, 5, 5}, {}, -1, 0};
    // One byte a pixel means an index into the palette that follows, so index 0 draws 7, 7, 7
    // here. Disposal 3 takes that pixel away again before the next frame.
    ComposeFrame third{0, 0, 1, 1, 1, {0}, {7, 7, 7, 0}, -1, 3};
    // Its single pixel has the transparent index, so nothing is drawn and the result shows what
    // the third frame left behind.
    ComposeFrame fourth{1, 0, 1, 1, 1, {0}, {8, 8, 8, 0}, 0, 0};
    const auto composed = ComposeFrames({first, second, third, fourth}, 2, 1, bg);
    ASSERT_EQ(composed.size(), 4u);
    using Bytes = std::vector<BYTE>;
    EXPECT_EQ(composed[1], (Bytes{9, 9, 9, 5, 5, 5})) << "disposal 2 clears under an opaque frame";
    EXPECT_EQ(composed[2], (Bytes{7, 7, 7, 5, 5, 5}));
    EXPECT_EQ(composed[3], (Bytes{9, 9, 9, 5, 5, 5})) << "disposal 3 leaves nothing behind";
}

TEST_F(ThumbnailReader, InfoTextAndUnreadableFiles) {
    InfoText info;
    ASSERT_TRUE(MakeInfoText(Png("i.png", 1000, 500), &info));
    // The text gives the size of the picture itself, not that of its thumbnail, which would be 125
    // x 63.
    EXPECT_EQ(info.width, 1000);
    EXPECT_EQ(info.height, 500);
    EXPECT_EQ(info.typeText, q32FileGetImageTypeString(kFioTypeTrueColour));
    EXPECT_EQ(info.infoText, info.typeText + " 1000x500 Pixels");

    // The signature is right and the rest is not, so a reader that trusts the first bytes still
    // has to fail later. All three ways of reading must report that.
    const std::string broken = env.WorkDir() + "/broken.png";
    ASSERT_TRUE(qlm::test::WriteFileBytes(broken, "\x89PNG\r\n\x1a\n garbage"));
    Thumbnail t;
    EXPECT_FALSE(ReadImageThumbnail(broken, nullptr, &t));
    EXPECT_FALSE(MakeInfoText(broken, &info));
    std::vector<HBUF> frames;
    EXPECT_FALSE(ReadFrames(broken, nullptr, &frames));
}

} // namespace
