#include "thumbnail_reader.h"

#include "gdi_palette.h"
#include "q32file.h"
#include "test_env.h"

#include <QImage>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace qlm::vo;

// The 3-bit codes of a tiny GIF frame (at most 3 pixels, code size 2),
// packed least significant bit first, as one data sub-block.
std::string LzwBlock(const std::vector<int>& pixels) {
    std::vector<int> codes = {4};
    codes.insert(codes.end(), pixels.begin(), pixels.end());
    codes.push_back(5);
    std::string bytes;
    unsigned bitBuffer = 0;
    int bitCount = 0, width = 3, next = 6;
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
    if (bitCount) bytes += char(bitBuffer);
    return std::string("\x02", 1) + char(bytes.size()) + bytes + std::string("\0", 1);
}

struct GifFrame {
    int left, width;
    std::vector<int> pixels;
    int disposal;
    int transparent; // -1 none
};

// A GIF of a 2 x 1 canvas, a global table of four colours (entry 0 the
// background) and the frames given.
std::string AnimatedGif(const std::vector<GifFrame>& frames) {
    std::string g = "GIF89a";
    g += std::string("\x02\x00\x01\x00\x81\x00\x00", 7);
    g += std::string("\x0A\x14\x1E\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", 12);
    g += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (const GifFrame& f : frames) {
        const int packed = f.disposal << 2 | (f.transparent >= 0 ? 1 : 0);
        g += std::string("\x21\xF9\x04", 3) + char(packed) + std::string("\x0A\x00", 2) +
             char(f.transparent >= 0 ? f.transparent : 0) + std::string("\0", 1);
        g += std::string("\x2C", 1) + char(f.left) + std::string("\x00\x00\x00", 3) + char(f.width) +
             std::string("\x00\x01\x00\x00", 4);
        g += LzwBlock(f.pixels);
    }
    return g + ";";
}

class ThumbnailReader : public ::testing::Test {
protected:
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
        EXPECT_EQ(std::vector<BYTE>(pixels.begin(), pixels.begin() + 6),
                  (std::vector<BYTE>{1, 2, 3, 200, 100, 50}));
        EXPECT_EQ(pixels.back(), 50);
        t.Free();
    }
}

TEST_F(ThumbnailReader, StoppingDuringARead) {
    const std::string path = Png("tall.png", 300, 3000);
    int calls = 0;
    Thumbnail t;
    EXPECT_FALSE(ReadImageThumbnail(path, [&] { return ++calls >= 2; }, &t));
    EXPECT_EQ(calls, 2) << "the read stops at the callback that saw the stop";
    EXPECT_EQ(t.buffer, 0u);
}

TEST_F(ThumbnailReader, AnimatedFilesAreComposedFrameByFrame) {
    const std::string path = env.WorkDir() + "/anim.gif";
    ASSERT_TRUE(qlm::test::WriteFileBytes(
        path, AnimatedGif({{0, 2, {1, 1}, 2, -1}, {0, 2, {3, 2}, 1, 3}, {0, 1, {3}, 0, -1}})));
    Thumbnail t;
    ASSERT_TRUE(ReadImageThumbnail(path, nullptr, &t));
    EXPECT_TRUE(t.severalFrames);
    EXPECT_EQ(t.buffer, 0u);

    std::vector<HBUF> frames;
    ASSERT_TRUE(ReadFrames(path, nullptr, &frames));
    ASSERT_EQ(frames.size(), 3u);
    using Bytes = std::vector<BYTE>;
    for (HBUF f : frames) {
        int w = 0, h = 0, bits = 0;
        buf32GetWHU(f, &w, &h, &bits);
        EXPECT_EQ(bits, 24);
        EXPECT_EQ(w, 2);
        EXPECT_EQ(h, 1);
    }
    EXPECT_EQ(Pixels(frames[0]), (Bytes{255, 0, 0, 255, 0, 0}));
    // The first frame was disposed of to the background; the second's
    // transparent pixel shows it.
    EXPECT_EQ(Pixels(frames[1]), (Bytes{10, 20, 30, 0, 255, 0}));
    EXPECT_EQ(Pixels(frames[2]), (Bytes{0, 0, 255, 0, 255, 0}));
    for (HBUF f : frames) buf32Free(f);
}

TEST_F(ThumbnailReader, CompositionFollowsDisposalOfOpaqueFramesToo) {
    const BYTE bg[3] = {9, 9, 9};
    ComposeFrame first{0, 0, 2, 1, 3, {1, 1, 1, 2, 2, 2}, {}, -1, 2};
    ComposeFrame second{1, 0, 1, 1, 3, {5, 5, 5}, {}, -1, 0};
    ComposeFrame third{0, 0, 1, 1, 1, {0}, {7, 7, 7, 0}, -1, 3};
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
    EXPECT_EQ(info.width, 1000);
    EXPECT_EQ(info.height, 500);
    EXPECT_EQ(info.typeText, q32FileGetImageTypeString(kFioTypeTrueColour));
    EXPECT_EQ(info.infoText, info.typeText + " 1000x500 Pixels");

    const std::string broken = env.WorkDir() + "/broken.png";
    ASSERT_TRUE(qlm::test::WriteFileBytes(broken, "\x89PNG\r\n\x1a\n garbage"));
    Thumbnail t;
    EXPECT_FALSE(ReadImageThumbnail(broken, nullptr, &t));
    EXPECT_FALSE(MakeInfoText(broken, &info));
    std::vector<HBUF> frames;
    EXPECT_FALSE(ReadFrames(broken, nullptr, &frames));
}

} // namespace
