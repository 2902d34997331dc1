/*
 * Checks how a cell's image source loads and scales a picture, fills a pixel buffer, writes HTML
 * background attributes, prepares its output file and copies itself. The base fixture gives the
 * tests a work folder and a fake owner; the derived one also swaps the program-wide image writer
 * for a function that counts its calls and writes a small real PNG. The output tests load a
 * picture, mark the source as a file and hand it a backdrop, because without a backdrop no output
 * file is prepared.
 */
#include "cell_image_source.h"

#include "cell_test_images.h"
#include "fake_cell_owner.h"
#include "files.h"
#include "prefer_settings.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

class CellImageSourceTest : public ::testing::Test {
protected:
    // Uses EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    std::string Png(const char* name, int w, int h) {
        const std::string path = env.WorkDir() + "/" + name;
        EXPECT_TRUE(WriteTestPng(path, w, h));
        return path;
    }

    qlm::test::ScopedTestEnv env;
    FakeCellOwner owner;
};

TEST(FitScaleTest, ScaledSizesHitTheTarget) {
    struct Case {
        int size, target;
    } cases[] = {{100, 33}, {50, 17}, {3, 1000}, {1000, 3}, {7, 7}, {1, 1}, {999, 1}, {33, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " -> " + std::to_string(c.target));
        const double scale = qlm::FitScale(c.size, c.target);
        // Adding 0.5 and truncating rounds to the nearest pixel: for 100 and 33 the scaled size
        // must lie from 32.5 to just below 33.5, or the picture misses its target by one.
        EXPECT_EQ(int(scale * c.size + 0.5), c.target);
    }
}

TEST_F(CellImageSourceTest, LoadFitsTheImageToTheTarget) {
    CCellImageSource source;
    // Set before the load, which works out the scales and the resampled output from it.
    source.SetTargetSize(33, 17);
    ASSERT_TRUE(source.LoadFile(Png("a.png", 100, 50).c_str()));
    EXPECT_EQ(source.GetCurrentFrame(), 0);
    EXPECT_GT(source.GetFileSize(), 0);
    // The axes scale separately: 33 / 100 is 0.33 across, but 17 / 50 is 0.34 down.
    EXPECT_EQ(int(source.SourceImage().ScaleX() * 100 + 0.5), 33);
    EXPECT_EQ(int(source.SourceImage().ScaleY() * 50 + 0.5), 17);
    ASSERT_NE(source.GetOutputImage(), nullptr);
    EXPECT_EQ(source.GetOutputImage()->Width(), 33);
    EXPECT_EQ(source.GetOutputImage()->Height(), 17);
    SIZE size{};
    // The reported size stays that of the file, 100 x 50, not the 33 x 17 of the output image.
    source.GetImageSize(&size);
    EXPECT_EQ(size.cx, 100);
    EXPECT_EQ(size.cy, 50);
    ASSERT_NE(source.GetSettings(), nullptr);
    ASSERT_NE(source.GetHolder(), nullptr);

    // Already the target size at scale 1: not resampled.
    CCellImageSource exact;
    exact.SetTargetSize(33, 17);
    ASSERT_TRUE(exact.LoadFile(Png("b.png", 33, 17).c_str()));
    EXPECT_EQ(exact.SourceImage().ScaleX(), 1.0);
    EXPECT_EQ(exact.SourceImage().ScaleY(), 1.0);
}

TEST_F(CellImageSourceTest, FailedLoadsLeaveNothingLoaded) {
    const std::string junk = env.WorkDir() + "/junk.png";
    ASSERT_TRUE(qlm::test::WriteFileBytes(junk, "not an image"));
    // One path fails because there is no file, the other because its bytes cannot be decoded. Both
    // must end the same way, with frame -1 and no output image.
    for (const std::string& path : {env.WorkDir() + "/missing.png", junk}) {
        SCOPED_TRACE(path);
        CCellImageSource source;
        EXPECT_FALSE(source.LoadFile(path.c_str()));
        EXPECT_EQ(source.GetCurrentFrame(), -1);
        EXPECT_EQ(source.GetOutputImage(), nullptr);
    }
}

// A 40 x 40 tile behind an area that starts at x = 50, y = 25: the first
// tile starts at x = -10, y = -25 in the buffer.
TEST_F(CellImageSourceTest, FillTilesFromTheAreaCorner) {
    const std::string path = env.WorkDir() + "/tile.png";
    ASSERT_TRUE(
        WriteTestPng(path, 40, 40, [](int x, int y) { return unsigned(x << 16 | y << 8); }));
    CCellImageSource source;
    ASSERT_TRUE(source.LoadFile(path.c_str()));
    source.m_isFile = 1;
    const RECT area{50, 25, 150, 105};
    // The area is 100 x 80, at three bytes a pixel. The tile's values stay below 40, so a pixel
    // left at 0xEE fails the loop below.
    std::vector<BYTE> rgb(100 * 80 * 3, 0xEE);
    ASSERT_TRUE(source.FillBuffer(0, 0, rgb.data(), &area));
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) {
            const BYTE* p = &rgb[std::size_t(y * 100 + x) * 3];
            // Red holds the tile column and green the tile row, so the bytes tell which tile pixel
            // landed here: x = 35 gives (35 + 50) % 40 = 5.
            ASSERT_EQ(p[0], (x + 50) % 40) << x << "," << y;
            ASSERT_EQ(p[1], (y + 25) % 40) << x << "," << y;
            ASSERT_EQ(p[2], 0);
        }
    EXPECT_EQ(rgb[0], 10); // tile column 10 lies at x = 0
    // Buffer column 30 is column 80 of the page, where a new tile begins.
    EXPECT_EQ(rgb[30 * 3], 0);
}

TEST_F(CellImageSourceTest, ColourSourcesFillAndWriteBgcolor) {
    CCellImageSource source;
    std::string out = "<TD";
    // A new source is a white colour source. The attribute is appended, so the text already in the
    // string stays.
    EXPECT_EQ(source.WriteHtmlAttributes(&out, 0), "<TD BGCOLOR=\"#FFFFFF\"");
    // The low byte is red, so 0x00332211 becomes 11, 22, 33 in both the attribute and the buffer.
    source.SetColor(0x00332211);
    out.clear();
    source.WriteHtmlAttributes(&out, 2);
    EXPECT_EQ(out, " BGCOLOR=\"#112233\"");
    BYTE rgb[2 * 2 * 3];
    // Without an area, the size comes from the two arguments. Rows are packed: the third pixel
    // starts at byte 6, with no padding up to 8.
    ASSERT_TRUE(source.FillBuffer(2, 2, rgb, nullptr));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rgb[i * 3], 0x11);
        EXPECT_EQ(rgb[i * 3 + 1], 0x22);
        EXPECT_EQ(rgb[i * 3 + 2], 0x33);
    }
}

int g_writes = 0;
BOOL CountingWriter(const CCellOpti&, const CLMEArea&, const RECT&, const CQAikImage&,
                    const CQAikImage*, const char* path, int) {
    ++g_writes;
    return WriteTestPng(path, 2, 2);
}

class WriterTest : public CellImageSourceTest {
protected:
    void SetUp() override {
        g_writes = 0;
        // The hook is program-wide, so TearDown sets it to null again and later tests do not reach
        // this counter.
        qlm::SetOptimizedImageWriter(&CountingWriter);
    }
    void TearDown() override { qlm::SetOptimizedImageWriter(nullptr); }

    // A 6 x 4 image source with a backdrop of its size.
    void Prepare(CCellImageSource& source) {
        ASSERT_TRUE(source.LoadFile(Png("bg.png", 6, 4).c_str()));
        source.m_isFile = 1;
        source.GetSettings()->format = 2;
        auto backdrop = std::make_unique<CQAikImage>();
        ASSERT_TRUE(backdrop->Load(Png("doc.png", 6, 4).c_str(), TRUE, TRUE) > 0);
        source.SetBackgroundPicture(std::move(backdrop));
    }
};

TEST_F(WriterTest, SecondPrepareReturnsTheSameFile) {
    CCellImageSource source;
    Prepare(source);
    std::string first, second;
    int written = 0;
    ASSERT_TRUE(source.PrepareOutputFile(&first, &written));
    EXPECT_EQ(written, 1);
    EXPECT_TRUE(FileExists(first));
    // Reset so that the 1 below must come from the second call: it reports a delivered file even
    // when the writer does not run.
    written = 0;
    ASSERT_TRUE(source.PrepareOutputFile(&second, &written));
    EXPECT_EQ(second, first);
    EXPECT_EQ(g_writes, 1);
    EXPECT_EQ(written, 1);
}

TEST_F(WriterTest, NoBackdropIsAnInternalError) {
    CCellImageSource source;
    ASSERT_TRUE(source.LoadFile(Png("bg.png", 6, 4).c_str()));
    std::string path;
    int written = 0;
    // The picture did load, so the refusal comes from the missing backdrop, and it comes before
    // the writer is reached.
    EXPECT_FALSE(source.PrepareOutputFile(&path, &written));
    EXPECT_EQ(g_writes, 0);
    EXPECT_EQ(written, 0);
}

TEST_F(WriterTest, BackgroundAttributeNamesACopyInTheImageFolder) {
    const std::string page = env.WorkDir() + "/site";
    ASSERT_EQ(std::system(("mkdir -p " + page + "/images").c_str()), 0);
    qlm::SetRememberedPageFolder(page);
    PreferFlags |= kPreferImageSubfolder;
    PreferWebImageFolder = "images";
    CCellImageSource source;
    Prepare(source);
    std::string out;
    source.WriteHtmlAttributes(&out, 0);
    // The copy carries the name of the loaded file, bg.png, not that of the temporary output file.
    EXPECT_EQ(out, " BACKGROUND=\"images/bg.png\"");
    EXPECT_TRUE(FileExists(page + "/images/bg.png"));

    // The preview names the temporary file itself.
    std::string preview;
    source.WriteHtmlAttributes(&preview, 1);
    EXPECT_EQ(preview, " BACKGROUND=\"" + GetFileNamePart(source.GetHolder()->GetPath()) + "\"");

    // A sub-folder that climbs out of the page's folder writes nothing.
    PreferWebImageFolder = "../up";
    std::string refused;
    source.WriteHtmlAttributes(&refused, 0);
    EXPECT_EQ(refused, "");
    EXPECT_FALSE(FileExists(env.WorkDir() + "/up/bg.png"));
    PreferFlags &= ~kPreferImageSubfolder;
    PreferWebImageFolder.clear();
    qlm::SetRememberedPageFolder("");
}

TEST_F(CellImageSourceTest, CopyFromDuplicatesTheSource) {
    CCellImageSource source;
    source.SetTargetSize(10, 5);
    ASSERT_TRUE(source.LoadFile(Png("c.png", 20, 10).c_str()));
    source.m_enabled = 1;
    source.m_isFile = 1;
    source.SetColor(0x010203);
    source.GetSettings()->format = 1;
    CCellImageSource copy;
    ASSERT_TRUE(copy.CopyFrom(&source));
    EXPECT_EQ(copy.GetPath(), source.GetPath());
    EXPECT_EQ(copy.SourceImage().GetFrameCount(), 1);
    EXPECT_EQ(copy.GetTargetWidth(), 10);
    EXPECT_EQ(copy.m_enabled, 1);
    EXPECT_EQ(copy.GetColor(), 0x010203u);
    ASSERT_NE(copy.GetSettings(), nullptr);
    // The copy gets a settings object of its own, so a later edit of one source does not reach the
    // other. Its id differs too, since rollover snapshots refer to a source by id.
    EXPECT_NE(copy.GetSettings(), source.GetSettings());
    EXPECT_EQ(copy.GetSettings()->format, 1);
    EXPECT_NE(copy.GetId(), source.GetId());
}

} // namespace
