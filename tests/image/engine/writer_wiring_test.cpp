/*
 * Checks that image objects and cell sources reach the real writers once RegisterOptimizedWriter
 * has run. Files are written through the ordinary save calls and read back, to see that the
 * frames, sizes and formats survived. The last part makes an output copy fail and looks at the
 * error record.
 */
#include "cell_image_source.h"
#include "cell_opti.h"
#include "cell_owner.h"
#include "engine_test_util.h"
#include "optimized_writer.h"
#include "pngfile.h"
#include "q32comm.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qlm::engine;
using qlm::test::GifRead;
using qlm::test::MaskFrame;
using qlm::test::PaintFrame;

namespace {

class WriterWiring : public ::testing::Test {
protected:
    void SetUp() override { RegisterOptimizedWriter(); }
    // The writers are registered for the whole program, so they are taken out again for the tests
    // that follow.
    void TearDown() override {
        qlm::SetImageWriters(nullptr, nullptr);
        qlm::SetOptimizedImageWriter(nullptr);
    }
    qlm::test::ScopedTestEnv env;
};

TEST_F(WriterWiring, ImageSaversGoThroughTheEngine) {
    CQAikImage image;
    ASSERT_TRUE(image.AllocFrames(2, 8, 8, 24));
    PaintFrame(image, 0, [](int x, int) { return RGB(BYTE(x * 30), 0, 0); });
    // Frame 1 differs from frame 0 only in row 3, so the GIF writer has a small area to cut to.
    PaintFrame(image, 1, [](int x, int y) { return RGB(BYTE(x * 30), y == 3 ? 200 : 0, 0); });
    MaskFrame(image, 1, [](int x, int) { return BYTE(x == 7 ? 0 : 255); });
    image.SetLoopCount(-1);
    const std::string gif = env.Folder() + "/a.gif";
    ASSERT_EQ(image.SaveGif(gif.c_str(), 300, RGB(0, 0, 255)), 1);
    GifRead read(gif);
    const auto frames = read.Of<GifImageChunk>(kGifChunkImage);
    ASSERT_EQ(frames.size(), 2u);
    // The second frame is cut to the changed row (the masked column shows frame 0).
    EXPECT_EQ(frames[1]->top, 3);
    EXPECT_EQ(frames[1]->height, 1);
    // The loop count of -1 set above must leave exactly one application extension in the file.
    EXPECT_EQ(read.Of<GifAppExtChunk>(kGifChunkAppExt).size(), 1u);

    const std::string jpg = env.Folder() + "/a.jpg";
    ASSERT_EQ(image.SaveJpeg(jpg.c_str(), 80), 1);
    CQAikImage back;
    EXPECT_EQ(back.LoadJpeg(jpg.c_str(), TRUE, FALSE), 1);
    EXPECT_EQ(back.Width(), 8);
}

TEST_F(WriterWiring, CellSourceWritesPngAndRefusesAMissingCopy) {
    // A PNG source (the plain stand-in refused PNG output).
    CQAikImage picture;
    ASSERT_TRUE(picture.AllocFrames(1, 6, 4, 24));
    PaintFrame(picture, 0, [](int x, int y) { return RGB(BYTE(x * 40), BYTE(y * 60), 9); });
    CCellOpti png;
    png.format = 2;
    const std::string src = env.Folder() + "/bg.png";
    ASSERT_EQ(SaveOptimizedImage(&png, nullptr, nullptr, &picture, nullptr, src.c_str(), 1), 1);

    CCellImageSource source;
    ASSERT_TRUE(source.LoadFile(src.c_str()));
    source.m_isFile = 1;
    source.GetSettings()->format = 2;
    auto backdrop = std::make_unique<CQAikImage>();
    ASSERT_GT(backdrop->Load(src.c_str(), TRUE, TRUE), 0);
    source.SetBackgroundPicture(std::move(backdrop));
    std::string path;
    int written = 0;
    ASSERT_TRUE(source.PrepareOutputFile(&path, &written));
    // The record only points at the characters of path, so the string has to live until the read
    // is done; Png_Free then releases what Png_Read filled in.
    PngFileRecord record;
    record.path = path.c_str();
    ASSERT_TRUE(Png_Read(&record, 0));
    EXPECT_EQ(record.width, 6);
    Png_Free(&record);

    // The page folder does not exist: the copy fails and nothing is named.
    qlm::SetRememberedPageFolder(env.Folder() + "/missing/site");
    std::string out;
    // Clears any earlier error, so the id checked below comes from this call.
    c32ResetDLLErrInfo();
    source.WriteHtmlAttributes(&out, 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(c32GetDLLErrInfo().id, 20044u);
    // The page folder is remembered across tests, so the missing one must not stay set.
    qlm::SetRememberedPageFolder("");
}

} // namespace
