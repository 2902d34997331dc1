/*
 * Checks the GIF writer at several depths: the LZW coder alone, the frame optimizer on hand-built
 * records, and whole files. Most files are read back as raw chunks through GifRead, which shows
 * frame boxes, table sizes and the loop block as stored; the last test goes through the image
 * loader instead. Image tests set pixels, delays and loop count before writing, since the writer
 * derives frame merging and boxes from them.
 */
#include "cell_opti.h"
#include "engine_test_util.h"
#include "gif_encode.h"
#include "test_env.h"

#include <gtest/gtest.h>

using namespace qlm::engine;
using qlm::test::GifRead;
using qlm::test::PaintFrame;

namespace {

// Within the 16 x 16 test images red and green reach at most 15 * 8 = 120, so the pure red used
// for changes differs from every base pixel.
COLORREF Base(int x, int y) {
    return RGB(BYTE(x * 8), BYTE(y * 8), BYTE(x < 8 ? 40 : 200));
}

// A two-frame animation of w x h whose second frame is the first with a
// change where changed(x, y).
void TwoFrames(CQAikImage& image, int w, int h, const std::function<bool(int, int)>& changed) {
    ASSERT_TRUE(image.AllocFrames(2, w, h, 24));
    PaintFrame(image, 0, Base);
    PaintFrame(image, 1, [&](int x, int y) { return changed(x, y) ? RGB(255, 0, 0) : Base(x, y); });
    // Different delays make a merge visible: a single remaining frame must carry 10 + 20 = 30.
    image.GetFrame(0)->delay = 10;
    image.GetFrame(1)->delay = 20;
}

// The file name is fixed, so each call replaces the previous output; read it before writing again.
std::string WriteGif(qlm::test::ScopedTestEnv& env, CQAikImage& image, CCellOpti& settings) {
    const std::string path = env.Folder() + "/out.gif";
    EXPECT_EQ(WriteGifFile(path.c_str(), &image, &settings, nullptr), 1);
    return path;
}

TEST(GifEncode, LzwCountsOfOneByOne) {
    BYTE pixel = 3;
    LzwReader r;
    r.pixels = &pixel;
    r.width = r.height = r.bytesPerRow = 1;
    ASSERT_EQ(LzwEncode(&r, 8), 1);
    // One pixel takes three codes in a GIF stream: clear, the pixel itself and end.
    EXPECT_EQ(r.count, 3);
}

TEST(GifEncode, FramesShrinkToWhatChanges) {
    qlm::test::ScopedTestEnv env;
    // The expected box is the smallest around all changes. In the second case x runs from 3 to 12
    // and y from 4 to 13, which gives 10 x 10 at (3, 4). The two corners span x 0 to 15 and y 0 to
    // 14, so 16 x 15. With optimizing off, a single changed pixel still stores the full 16 x 16.
    struct Case {
        const char* name;
        std::function<bool(int, int)> changed;
        int frames, left, top, width, height;
        bool fullSizeOff; // byte 19 set
    } cases[] = {
        {"same", [](int, int) { return false; }, 1, 0, 0, 16, 16, false},
        {"10x10", [](int x, int y) { return x >= 3 && x < 13 && y >= 4 && y < 14; }, 2, 3, 4, 10,
         10, false},
        {"corners", [](int x, int y) { return (x < 2 && y < 2) || (x > 13 && y > 11 && y < 15); },
         2, 0, 0, 16, 15, false},
        {"off", [](int x, int y) { return x == 5 && y == 5; }, 2, 0, 0, 16, 16, true},
    };
    for (const Case& c : cases) {
        CQAikImage image;
        TwoFrames(image, 16, 16, c.changed);
        CCellOpti settings;
        settings.gifOptions.SetColours(64);
        settings.gifOptions.frameOptimizeOff = c.fullSizeOff ? 1 : 0;
        GifRead read(WriteGif(env, image, settings));
        const auto frames = read.Of<GifImageChunk>(kGifChunkImage);
        ASSERT_EQ(int(frames.size()), c.frames) << c.name;
        if (c.frames == 1) {
            EXPECT_EQ(frames[0]->delay, 30) << c.name;
            continue;
        }
        EXPECT_EQ(frames[1]->left, c.left) << c.name;
        EXPECT_EQ(frames[1]->top, c.top) << c.name;
        EXPECT_EQ(frames[1]->width, c.width) << c.name;
        EXPECT_EQ(frames[1]->height, c.height) << c.name;
    }
}

// Makes a frame of one palette index with unpadded rows and a delay of 5, so two equal records
// merge to a delay of 10.
GifFrameRecord Record(int w, int h, BYTE index, int disposal) {
    GifFrameRecord r;
    r.chunk.width = w;
    r.chunk.height = h;
    r.chunk.bytesPerRow = w;
    r.chunk.disposal = disposal;
    r.chunk.delay = 5;
    r.pixels.assign(std::size_t(w * h), index);
    return r;
}

TEST(GifEncode, DisposalDecidesWhatIsCompared) {
    const struct {
        // Disposal 0 and 1 leave the first frame on screen, so an identical second one adds
        // nothing. With 2 and 3 the area is cleared or restored first, and the same pixels have to
        // be drawn again.
        int disposal;
        bool merged;
    } cases[] = {{0, true}, {1, true}, {2, false}, {3, false}};
    for (const auto& c : cases) {
        GifScreenInfo screen;
        screen.entryCount = 4;
        std::vector<GifFrameRecord> frames;
        frames.push_back(Record(8, 8, 1, c.disposal));
        frames.push_back(Record(8, 8, 1, 0));
        ASSERT_EQ(OptimizeGifFrames(screen, frames), 1);
        // A merged frame stays in the vector and only loses its pixels, so indices do not shift.
        EXPECT_EQ(!frames[1].HasPixels(), c.merged) << c.disposal;
        if (c.merged) {
            EXPECT_EQ(frames[0].chunk.delay, 10);
        } else {
            EXPECT_EQ(frames[1].chunk.width, 8);
        }
    }
}

TEST(GifEncode, LoopBlockAndTableSize) {
    qlm::test::ScopedTestEnv env;
    // A loop count of -1 writes a block with count 0, which GIF players take as endless; 0 writes
    // no block, and neither does a single frame.
    struct Case {
        int frameCount, loop;
        bool block;
        BYTE lo;
    } cases[] = {{1, -1, false, 0}, {2, -1, true, 0}, {2, 0, false, 0}, {2, 3, true, 3}};
    for (const Case& c : cases) {
        CQAikImage image;
        ASSERT_TRUE(image.AllocFrames(c.frameCount, 8, 8, 24));
        for (int i = 0; i < c.frameCount; ++i)
            PaintFrame(image, i,
                       [i](int x, int) { return x < 4 + i ? RGB(0, 0, 0) : RGB(255, 255, 255); });
        image.SetLoopCount(c.loop);
        CCellOpti settings;
        GifRead read(WriteGif(env, image, settings));
        const auto ext = read.Of<GifAppExtChunk>(kGifChunkAppExt);
        ASSERT_EQ(ext.size(), c.block ? 1u : 0u) << c.frameCount << " " << c.loop;
        if (c.block) {
            ASSERT_GE(ext[0]->length, 3);
            // The block's data is a 1 followed by the count, low byte first, so 3 is stored as 3,
            // 0.
            EXPECT_EQ(ext[0]->data[0], 1);
            EXPECT_EQ(ext[0]->data[1], c.lo);
            EXPECT_EQ(ext[0]->data[2], 0);
        }
    }
}

TEST(GifEncode, TableSizeFollowsThePalette) {
    qlm::test::ScopedTestEnv env;
    // A GIF colour table holds a power of two: 5 entries grow to 8, which needs 3 bits, while 2
    // fit exactly in 1 bit.
    const struct { int entries, tableSize, bits; } cases[] = {{5, 8, 3}, {2, 2, 1}};
    for (const auto& c : cases) {
        GifScreenInfo screen;
        screen.width = screen.height = 2;
        screen.frameCount = 1;
        std::vector<PALETTEENTRY> e(std::size_t(c.entries));
        for (int i = 0; i < c.entries; ++i)
            e[std::size_t(i)].peRed = BYTE(i * 40);
        screen.palette = MakePalette(e);
        screen.entryCount = c.entries;
        std::vector<GifFrameRecord> frames;
        frames.push_back(Record(2, 2, 1, 0));
        const std::string path = env.Folder() + "/t.gif";
        ASSERT_EQ(BuildGifChunks(path.c_str(), screen, frames, nullptr), 1);
        // The test made the palette and deletes it, but only after the chunks are built, since
        // screen still refers to it until then.
        DeleteObject(screen.palette);
        GifRead read(path);
        const auto sc = read.Of<GifScreenChunk>(kGifChunkScreen);
        ASSERT_EQ(sc.size(), 1u);
        EXPECT_EQ(sc[0]->tableEntries, c.tableSize);
        EXPECT_EQ(sc[0]->bitsPerColour, c.bits);
        ASSERT_EQ(read.Of<GifImageChunk>(kGifChunkImage).size(), 1u);
    }
}

TEST(GifEncode, AnimationRoundTripsThroughTheLoader) {
    qlm::test::ScopedTestEnv env;
    CQAikImage image;
    ASSERT_TRUE(image.AllocFrames(3, 12, 12, 24));
    for (int i = 0; i < 3; ++i) {
        // Adding i shifts the stripes in each frame, so no two frames are alike and none is merged
        // away; all three must come back.
        PaintFrame(image, i,
                   [i](int x, int y) { return (x + y + i) % 3 ? RGB(0, 90, 0) : RGB(200, 0, 0); });
        // Delays of 7, 14 and 21 and one differing disposal would reveal frames that were swapped
        // or given another frame's values.
        image.GetFrame(i)->delay = 7 * (i + 1);
        image.GetFrame(i)->disposal = i == 1 ? 2 : 1;
    }
    image.SetLoopCount(4);
    CCellOpti settings;
    const std::string path = WriteGif(env, image, settings);
    CQAikImage back;
    ASSERT_EQ(back.LoadGif(path.c_str(), TRUE, FALSE), 3);
    EXPECT_EQ(back.GetLoopCount(), 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back.GetFrame(i)->delay, 7 * (i + 1)) << i;
        EXPECT_EQ(back.GetFrame(i)->disposal, i == 1 ? 2 : 1) << i;
    }
}

} // namespace
