/*
 * Checks frame blending, full-canvas masks and the life of an image's frames on tiny pictures
 * whose pixels can be worked out by hand. The first tests call the free functions on plain byte
 * arrays; the later ones build images by allocating, attaching or loading frames, then clone,
 * flatten or save them. Pixels are reached through a BufLock on a frame's buffer, three bytes each
 * in red, green, blue order. Ownership matters throughout: masks may be borrowed stack arrays,
 * while buffers and returned masks have to be released or handed over.
 */
#include "aik_image.h"

#include "gdi_palette.h"
#include "image_test_files.h"
#include "q32comm.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct BlendCase {
    const char* name;
    int mask;          // -1: no mask
    bool background;
    // Decides the result in this table where a background exists and the mask is 0: set, the
    // background shows; clear, the fill colour does.
    bool flag;
    BYTE expected[3];
};

// Half cover weighs the source by the mask and what lies beneath by 255 - mask, then shifts by 8:
// (127 * 255 + 200 * 128) >> 8 = 226. The ends must be exact, which that formula alone would miss:
// at mask 255 it gives (200 * 255) >> 8 = 199, not 200.
TEST(BlendOverColor, FourCases) {
    // Source (200, 100, 50), background (10, 20, 30), colour (255, 128, 0).
    const BlendCase cases[] = {
        {"no mask copies", -1, true, true, {200, 100, 50}},
        {"no background, opaque", 255, false, false, {200, 100, 50}},
        {"no background, transparent gives colour", 0, false, false, {255, 128, 0}},
        {"no background, half", 128, false, false,
         {BYTE((127 * 255 + 200 * 128) >> 8), BYTE((127 * 128 + 100 * 128) >> 8),
          BYTE((127 * 0 + 50 * 128) >> 8)}},
        {"background with flag, transparent", 0, true, true, {10, 20, 30}},
        {"background with flag, half", 128, true, true,
         {BYTE((127 * 10 + 200 * 128) >> 8), BYTE((127 * 20 + 100 * 128) >> 8),
          BYTE((127 * 30 + 50 * 128) >> 8)}},
        {"background no flag, transparent gives colour", 0, true, false, {255, 128, 0}},
        {"background no flag, opaque", 255, true, false, {200, 100, 50}},
        {"background no flag, half", 128, true, false,
         {BYTE((127 * 10 + 200 * 128) >> 8), BYTE((127 * 20 + 100 * 128) >> 8),
          BYTE((127 * 30 + 50 * 128) >> 8)}},
    };
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(c.name);
        BYTE source[3] = {200, 100, 50}, back[3] = {10, 20, 30}, target[3] = {};
        // For -1 the 0 stored here goes unused, as a null pointer is passed below; a real mask of
        // 0 would mean transparent, not a plain copy.
        const BYTE mask = BYTE(c.mask < 0 ? 0 : c.mask);
        BlendOverColor(target, source, c.mask < 0 ? nullptr : &mask, c.background ? back : nullptr,
                       RGB(255, 128, 0), 1, 1, c.flag);
        EXPECT_EQ(target[0], c.expected[0]);
        EXPECT_EQ(target[1], c.expected[1]);
        EXPECT_EQ(target[2], c.expected[2]);
    }
    // In place works.
    BYTE px[3] = {200, 100, 50};
    const BYTE zero = 0;
    BlendOverColor(px, px, &zero, nullptr, RGB(1, 2, 3), 1, 1, FALSE);
    EXPECT_EQ(px[2], 3);
}

// The mask is borrowed, not copied, so it must outlive the frame.
ImageFrame FrameAt(int left, int top, int w, int h, BYTE* mask) {
    ImageFrame f{};
    f.left = left;
    f.top = top;
    f.width = w;
    f.height = h;
    f.mask = mask;
    return f;
}

TEST(MakeFullCanvasMask, Cases) {
    // Starts as a non-null dummy, never dereferenced, so the null check below proves that the
    // function itself cleared it.
    BYTE* out = reinterpret_cast<BYTE*>(1);
    // Covering frame without a mask: success and no mask.
    EXPECT_TRUE(MakeFullCanvasMask(4, 3, FrameAt(0, 0, 4, 3, nullptr), &out));
    EXPECT_EQ(out, nullptr);
    // Moved by one pixel: a zero border.
    ASSERT_TRUE(MakeFullCanvasMask(4, 3, FrameAt(1, 1, 3, 2, nullptr), &out));
    // Rows of 4: the first is all zero, the next two start with one zero and then hold the frame's
    // three opaque pixels.
    const BYTE moved[12] = {0, 0, 0, 0, 0, 255, 255, 255, 0, 255, 255, 255};
    EXPECT_EQ(std::memcmp(out, moved, 12), 0);
    std::free(out);
    // Covering frame with a mask: a copy.
    BYTE own[4] = {1, 2, 3, 4};
    ASSERT_TRUE(MakeFullCanvasMask(2, 2, FrameAt(0, 0, 2, 2, own), &out));
    // The result must be memory of its own, since the caller frees it and the frame's mask here
    // lies on the stack.
    EXPECT_NE(out, own);
    EXPECT_EQ(std::memcmp(out, own, 4), 0);
    std::free(out);
    // Offset frame with a mask: merged into zeros.
    BYTE small[2] = {7, 8};
    ASSERT_TRUE(MakeFullCanvasMask(3, 2, FrameAt(1, 1, 2, 1, small), &out));
    // The frame's first pixel lands at 1 * 3 + 1 = 4.
    const BYTE merged[6] = {0, 0, 0, 0, 7, 8};
    EXPECT_EQ(std::memcmp(out, merged, 6), 0);
    std::free(out);
}

TEST(CQAikImage, LoopCountAndEmptyFrames) {
    CQAikImage image;
    // Counts are clamped to -1..65535 at both ends.
    image.SetLoopCount(70000);
    EXPECT_EQ(image.GetLoopCount(), 65535);
    image.SetLoopCount(-5);
    EXPECT_EQ(image.GetLoopCount(), -1);

    ASSERT_TRUE(image.AllocFrames(3, 4, 4, 24));
    EXPECT_EQ(image.GetLoopCount(), -1);
    std::vector<std::string> names = {"a", "b", "c"};
    EXPECT_EQ(image.RemoveEmptyFrames(&names), 0);
    EXPECT_EQ(names.size(), 3u);
    // Freed before the handle is zeroed, or the buffer would leak. The frame then counts as empty,
    // and its name has to go with it so that names and frames stay paired.
    buf32Free(image.GetFrame(1)->buffer);
    image.GetFrame(1)->buffer = 0;
    image.GetFrame(1)->width = 0;
    EXPECT_EQ(image.RemoveEmptyFrames(&names), 1);
    EXPECT_EQ(image.GetFrameCount(), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "c"}));
    // Identity is a counter stamp.
    CQAikImage other;
    EXPECT_TRUE(image.IsSame(&image, image.GetStamp()));
    // The right pointer with another image's stamp is not enough to match.
    EXPECT_FALSE(image.IsSame(&image, other.GetStamp()));
}

// The zeroed second frame makes the first attach fail. The array then still belongs to the test,
// which completes it and attaches it again.
TEST(CQAikImage, AttachFramesRefusesAnEmptyFrameAndLeavesTheArray) {
    auto* frames = static_cast<ImageFrame*>(std::calloc(2, sizeof(ImageFrame)));
    ASSERT_TRUE(buf32Alloc(&frames[0].buffer, 24, 5, 5, kBufKindPlain, nullptr));
    frames[0].width = frames[0].height = 5;
    CQAikImage image;
    EXPECT_FALSE(image.AttachFrames(frames, 2, 3));
    EXPECT_EQ(image.GetFrameCount(), 0);
    frames[1] = frames[0];
    // The struct copy above shares one buffer handle between both frames; the duplicate gives the
    // second its own.
    ASSERT_TRUE(buf32DupBuf(frames[0].buffer, &frames[1].buffer));
    frames[1].left = 7;
    ASSERT_TRUE(image.AttachFrames(frames, 2, 3));
    // The width reaches to the farthest right edge: 7 + 5 = 12.
    EXPECT_EQ(image.Width(), 12);
    EXPECT_EQ(image.GetLoopCount(), 3);
}

TEST(CQAikImage, CloneFullCanvasSurroundsSmallFramesWithTheirTransparentColour) {
    qlm::test::ScopedTestEnv env;
    const std::string path = env.WorkDir() + "/anim.gif";
    ASSERT_TRUE(qlm::test::WriteAnimatedGif(path, 3, 4, 4));
    CQAikImage image;
    ASSERT_EQ(image.LoadGif(path.c_str(), FALSE, TRUE), 3);
    std::unique_ptr<CQAikImage> clone(image.CloneFullCanvas());
    ASSERT_TRUE(clone);
    ASSERT_EQ(clone->GetFrameCount(), 3);
    EXPECT_EQ(clone->GetLoopCount(), -1);
    for (int i = 0; i < 3; ++i) {
        const ImageFrame& f = *clone->GetFrame(i);
        EXPECT_EQ(f.left, 0);
        // The canvas must hold frame 2, which is 4 wide at offset 2: 2 + 4 = 6.
        EXPECT_EQ(f.width, 6);
        EXPECT_EQ(f.height, 6);
        ASSERT_NE(f.mask, nullptr);
    }
    // Frame 2 lies at (2, 2): the pixel at (0, 0) is its transparent colour,
    // masked out; (3, 3) is inside and opaque; (2, 2) is its own transparent pixel.
    const ImageFrame& f = *clone->GetFrame(2);
    qlm::BufLock lock(f.buffer);
    ASSERT_TRUE(lock);
    const COLORREF t = image.GetFrame(2)->transparentColour;
    EXPECT_EQ(t, RGB(255, 0, 255));
    EXPECT_EQ(lock.Pixels()[0], GetRValue(t));
    EXPECT_EQ(lock.Pixels()[1], GetGValue(t));
    EXPECT_EQ(lock.Pixels()[2], GetBValue(t));
    EXPECT_EQ(f.mask[0], 0);
    EXPECT_EQ(f.mask[3 * 6 + 3], 255);
    EXPECT_EQ(f.mask[2 * 6 + 2], 0);
}

TEST(CQAikImage, SetFromFrameOnGreyBlendsTheMask) {
    CQAikImage source;
    ASSERT_TRUE(source.AllocFrames(1, 2, 1, 24));
    ImageFrame& f = *source.GetFrame(0);
    {
        qlm::BufLock lock(f.buffer);
        std::memset(lock.Pixels(), 255, 6);
    }
    BYTE mask[2] = {255, 0};
    f.mask = mask;
    // The mask is a stack array, so the image must not free it.
    f.maskNotOwned = 1;
    CQAikImage grey;
    ASSERT_TRUE(grey.SetFromFrameOnGrey(f));
    qlm::BufLock lock(grey.GetFrame(0)->buffer);
    EXPECT_EQ(lock.Pixels()[0], 255);
    // Byte 3 is the red of the second pixel, whose mask is 0: the grey 207 replaces the white
    // source. The result is flattened and needs no mask.
    EXPECT_EQ(lock.Pixels()[3], 207);
    EXPECT_EQ(grey.GetFrame(0)->mask, nullptr);
}

TEST(CQAikImage, SaveJpegAndGifReadBack) {
    qlm::test::ScopedTestEnv env;
    CQAikImage image;
    ASSERT_TRUE(image.AllocFrames(1, 16, 8, 24));
    {
        // The inner scope releases the lock before the image is saved.
        qlm::BufLock lock(image.GetFrame(0)->buffer);
        for (int i = 0; i < 16 * 8; ++i) {
            lock.Pixels()[i * 3] = 200;
            lock.Pixels()[i * 3 + 1] = 40;
            lock.Pixels()[i * 3 + 2] = 90;
        }
    }
    const std::string jpg = env.WorkDir() + "/a.jpg", gif = env.WorkDir() + "/a.gif";
    ASSERT_EQ(image.SaveJpeg(jpg.c_str(), 90), 1);
    ASSERT_EQ(image.SaveGif(gif.c_str(), 256, 0), 1);
    CQAikImage j, g;
    ASSERT_EQ(j.Load(jpg.c_str(), TRUE, TRUE), 1);
    ASSERT_EQ(g.Load(gif.c_str(), TRUE, TRUE), 1);
    EXPECT_EQ(j.GetSourceFormat(), kSourceJpeg);
    EXPECT_EQ(g.GetSourceFormat(), kSourceGif);
    qlm::BufLock lock(j.GetFrame(0)->buffer);
    // Chroma kept: a colour, not a grey.
    EXPECT_NEAR(lock.Pixels()[0], 200, 8);
    EXPECT_NEAR(lock.Pixels()[1], 40, 8);
    qlm::BufLock glock(g.GetFrame(0)->buffer);
    // Exact, unlike the JPEG's tolerance of 8: a single colour fits a GIF palette without loss.
    EXPECT_EQ(glock.Pixels()[0], 200);
    EXPECT_EQ(glock.Pixels()[2], 90);
}

} // namespace
