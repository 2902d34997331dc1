/*
 * Tests the page background, a colour plus an optional tiled image, in its two uses. FillBuffer
 * paints it into 24-bit pixels, and GetHtmlAttributes turns it into BODY attributes while writing
 * the image file that they refer to. An image takes part once it is loaded and switched on with
 * SetImageUsed, and writing it out also needs SetImagePath. The preferences are globals shared by
 * the tests, so the fixture resets them, and message boxes land in a scripted list. The last test
 * checks the colour part through the lmdev program.
 */
#include "page_background.h"

#include "child_process.h"
#include "files.h"
#include "prefer_settings.h"
#include "q32base.h"
#include "scripted_prompts.h"
#include "temp_files.h"
#include "test_env.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace {

using qlm::test::ReadFileBytes;

struct PageBackgroundTest : ::testing::Test {
    qlm::test::ScopedTestEnv env;
    qlm::test::ScriptedPrompts prompts;
    CPageBackground bg;

    void SetUp() override {
        // Preferences, flags and the background file are process-wide, so what one test changes
        // would otherwise leak into the next.
        SetDefaultPreferSettings();
        SetDefaultPreferFlags();
        PreferBackFile.clear();
        std::filesystem::create_directories(env.WorkDir());
    }

    std::string Work(const std::string& name) const { return env.WorkDir() + "/" + name; }

    // A w x h 24-bit image whose red byte is the column and green the row.
    void MakeGradientImage(int w, int h) {
        ASSERT_TRUE(bg.AllocFrames(1, w, h, 24));
        // The pixels are reached through a lock on the frame's buffer, held until this function
        // returns.
        qlm::BufLock lock(bg.GetFrame(0)->buffer);
        ASSERT_TRUE(lock);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Rows follow each other without padding: pixel (2, 1) of a 10-wide image starts
                // at byte (1 x 10 + 2) x 3 = 36.
                BYTE* p = lock.Pixels() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3;
                p[0] = BYTE(x), p[1] = BYTE(y), p[2] = 7;
            }
    }

    std::string SaveQImage(const std::string& name, bool alpha) {
        // RGB32 carries no alpha, so a mask can come from the ARGB32 variant alone, where the
        // top-left pixel is made fully transparent.
        QImage image(6, 4, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        image.fill(QColor(200, 100, 50));
        if (alpha)
            image.setPixelColor(0, 0, QColor(0, 0, 0, 0));
        const std::string path = Work(name);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // to return the path.
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }
};

TEST_F(PageBackgroundTest, BodyColourFollowsTheKind) {
    struct Case {
        int kind;
        COLORREF colour;
        const char* text;
        int storedKind;
    };
    // A COLORREF holds red in its lowest byte, so 0x00336699 is red 99, green 66, blue 33 and is
    // written as #996633. Kinds 0 and 1 ignore it and give white and black.
    const Case cases[] = {
        {2, 0x00336699, " BGCOLOR=\"#996633\"", 2},
        {0, 0x00336699, " BGCOLOR=\"#FFFFFF\"", 0},
        {1, 0x00336699, " BGCOLOR=\"#000000\"", 1},
        {7, 0x00336699, " BGCOLOR=\"#FFFFFF\"", 0}, // unknown kinds are white
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(bg.SetColor(c.kind, c.colour));
        std::string text;
        EXPECT_TRUE(bg.GetHtmlAttributes(text, CPageBackground::kModePage, env.WorkDir()));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(bg.GetColorKind(), c.storedKind);
    }
    CPageBackground fresh;
    EXPECT_EQ(fresh.GetColorKind(), 0);
    EXPECT_EQ(fresh.GetOwnColor(), 0x00FF00u);
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(PageBackgroundTest, TilesStartAtTheNormalisedOffset) {
    // Ten pixels wide at offset 25 (preference -25): tiles from x = -5, so
    // the first visible column shows image column 5.
    MakeGradientImage(10, 3);
    bg.SetImageUsed(TRUE);
    bg.SetOffset(25, -4);
    const int width = 23, height = 5;
    std::vector<BYTE> out(std::size_t(width * height * 3));
    ASSERT_TRUE(bg.FillBuffer(width, height, nullptr, out.data()));
    auto at = [&](int x, int y) { return out.data() + (std::size_t(y) * width + x) * 3; };
    // The image column is (x - offset) modulo the width: (0 - 25) mod 10 = 5, and at x = 22 it is
    // -3 mod 10 = 7.
    EXPECT_EQ(at(0, 0)[0], 5);
    EXPECT_EQ(at(4, 0)[0], 9);
    EXPECT_EQ(at(5, 0)[0], 0);
    EXPECT_EQ(at(22, 0)[0], 7);
    // y origin -4 becomes -1: row 0 shows image row 1.
    EXPECT_EQ(at(0, 0)[1], 1);
    // Rows follow the same rule with height 3: (2 + 4) mod 3 = 0 and (4 + 4) mod 3 = 2.
    EXPECT_EQ(at(0, 2)[1], 0);
    EXPECT_EQ(at(0, 4)[1], 2);

    // A part is filled as seen from its top-left corner.
    std::vector<BYTE> part(std::size_t(4 * 2 * 3));
    const RECT r{7, 2, 3, 1}; // not normalised
    // With a rectangle given, the size arguments may be zero. Its corners are swapped; once
    // sorted, the part starts at (3, 1) and is four pixels wide, so its fourth pixel is page pixel
    // (6, 1).
    ASSERT_TRUE(bg.FillBuffer(0, 0, &r, part.data()));
    EXPECT_EQ(part[0], at(3, 1)[0]);
    EXPECT_EQ(part[1], at(3, 1)[1]);
    EXPECT_EQ(part[3 * 3], at(6, 1)[0]);
    EXPECT_EQ(part[(4 + 0) * 3 + 1], at(3, 2)[1]);

    // Negative offsets far away land in the same phase.
    bg.SetOffset(-95, 0);
    ASSERT_TRUE(bg.FillBuffer(width, height, nullptr, out.data()));
    EXPECT_EQ(at(0, 0)[0], 5);
}

TEST_F(PageBackgroundTest, AnImageOfNoSizeFallsBackToTheColourAndTellsAfterwards) {
    bg.SetColor(1, 0);
    bg.SetImageUsed(TRUE); // but nothing loaded
    // The fill value 0xAB makes sure that the zeros found afterwards were painted black.
    std::vector<BYTE> out(2 * 2 * 3, 0xAB);
    EXPECT_TRUE(bg.FillBuffer(2, 2, nullptr, out.data()));
    EXPECT_EQ(out, std::vector<BYTE>(12, 0));
    // The fill itself switches the image off, so later calls use the colour without trying again.
    EXPECT_FALSE(bg.IsImageUsed());
    EXPECT_TRUE(prompts.boxes.empty()); // nothing from inside the fill
    // The fill leaves its message pending, and the caller shows it when a box may open. Showing it
    // uses it up, hence still one box after the second call.
    bg.ShowPendingMessage(nullptr);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, "背景图像不存在或其大小为零。");
    bg.ShowPendingMessage(nullptr);
    EXPECT_EQ(prompts.boxes.size(), 1u);
}

TEST_F(PageBackgroundTest, TransparentPartsShowTheColourOfTheKind) {
    const std::string png = SaveQImage("t.png", true);
    ASSERT_GT(bg.Load(png.c_str(), FALSE, FALSE), 0);
    ASSERT_TRUE(bg.FrameHasMask(0));
    bg.SetImageUsed(TRUE);
    // Kind 1 makes the backdrop black in spite of the colour passed along, so the transparent
    // first pixel reads 0,0,0 and its opaque neighbour keeps 200,100,50.
    ASSERT_TRUE(bg.SetColor(1, 0x00336699));
    std::vector<BYTE> out(6 * 4 * 3);
    ASSERT_TRUE(bg.FillBuffer(6, 4, nullptr, out.data()));
    EXPECT_EQ((std::vector<BYTE>(out.begin(), out.begin() + 6)),
              (std::vector<BYTE>{0, 0, 0, 200, 100, 50}));
}

TEST_F(PageBackgroundTest, TheImageIsCopiedOrWrittenBesideThePage) {
    std::filesystem::create_directories(Work("images"));
    PreferFlags |= kPreferImageSubfolder;
    PreferWebImageFolder = "images";
    QImage jpegImage(5, 5, QImage::Format_RGB32);
    jpegImage.fill(Qt::blue);
    const std::string jpeg = Work("my back.jpg");
    ASSERT_TRUE(jpegImage.save(QString::fromStdString(jpeg), "JPG"));

    struct Case {
        std::string source;
        std::string target;
        const char* magic;
    };
    // The output format follows the image: a JPEG is copied, an opaque PNG becomes a JPEG, and one
    // with transparency becomes a GIF, since JPEG cannot hold transparent pixels.
    const Case cases[] = {
        {jpeg, "images/my back.jpg", "\xFF\xD8"},
        {SaveQImage("plain.png", false), "images/plain.jpg", "\xFF\xD8"},
        {SaveQImage("clear.png", true), "images/clear.gif", "GIF89a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        bg.Clear();
        ASSERT_GT(bg.Load(c.source.c_str(), TRUE, TRUE), 0);
        bg.SetImagePath(c.source);
        bg.SetImageUsed(TRUE);
        bg.SetColor(2, 0x00336699);
        std::string text;
        EXPECT_TRUE(bg.GetHtmlAttributes(text, CPageBackground::kModePage, env.WorkDir()));
        std::string url = c.target;
        // The space is escaped in the URL alone; the file on disk keeps its plain name, which is
        // why c.target is used to read it.
        if (url.find(' ') != std::string::npos)
            url.replace(url.find(' '), 1, "%20");
        EXPECT_EQ(text, " BGCOLOR=\"#996633\" BACKGROUND=\"" + url + "\"");
        const std::string written = ReadFileBytes(Work(c.target));
        EXPECT_EQ(written.substr(0, std::strlen(c.magic)), c.magic);
        // The JPEG must match byte for byte, which rules out a second lossy encoding.
        if (c.source == jpeg) {
            EXPECT_EQ(written, ReadFileBytes(jpeg));
        }
    }
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(PageBackgroundTest, PreviewCopiesLiveInTheTemporaryFolderUntilCleared) {
    const std::string png = SaveQImage("p.png", false);
    ASSERT_GT(bg.Load(png.c_str(), TRUE, TRUE), 0);
    bg.SetImagePath(png);
    bg.SetImageUsed(TRUE);
    std::string text;
    // A preview needs no page folder: the copy goes to the temporary folder, and the attribute
    // names the file without any path.
    ASSERT_TRUE(bg.GetHtmlAttributes(text, CPageBackground::kModePreview, ""));
    // Kept as a string of its own, since the next preview makes the background refer to another
    // copy.
    const std::string first = bg.GetTempCopy();
    EXPECT_TRUE(qlm::IsInsideTempRoot(first));
    EXPECT_TRUE(FileExists(first));
    EXPECT_EQ(text, " BGCOLOR=\"#FFFFFF\" BACKGROUND=\"" + GetFileNamePart(first) + "\"");
    // The next preview replaces the copy.
    ASSERT_TRUE(bg.GetHtmlAttributes(text, CPageBackground::kModePreview, ""));
    EXPECT_FALSE(FileExists(first));
    const std::string second = bg.GetTempCopy();
    EXPECT_TRUE(FileExists(second));
    // The background owns its temporary copy, so clearing it deletes the file too.
    bg.Clear();
    EXPECT_FALSE(FileExists(second));
    EXPECT_FALSE(bg.IsImageUsed());
}

TEST_F(PageBackgroundTest, AMissingImageFileKeepsTheColourOnly) {
    const std::string png = SaveQImage("gone.png", false);
    ASSERT_GT(bg.Load(png.c_str(), TRUE, TRUE), 0);
    bg.SetImagePath(png);
    bg.SetImageUsed(TRUE);
    // The picture is already in memory, but writing the page copies the file at the image path,
    // which is now gone.
    std::filesystem::remove(png);
    std::string text;
    // False reports the failed copy, yet the text still holds a usable colour attribute.
    EXPECT_FALSE(bg.GetHtmlAttributes(text, CPageBackground::kModePage, env.WorkDir()));
    EXPECT_EQ(text, " BGCOLOR=\"#FFFFFF\"");
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, "复制背景图像失败。");
}

TEST_F(PageBackgroundTest, PreferencesGiveTheDefaults) {
    PreferSettings.pageBackgroundKind = 2;
    PreferSettings.pageBackgroundColor = 0x00123456;
    PreferSettings.backgroundOffsetX = -25;
    PreferSettings.backgroundOffsetY = 7;
    EXPECT_TRUE(bg.LoadFromPreferences());
    EXPECT_FALSE(bg.IsImageUsed());
    // The preferences store the offset with the opposite sign: -25 becomes 25 and 7 becomes -7.
    EXPECT_EQ(bg.GetOffsetX(), 25);
    EXPECT_EQ(bg.GetOffsetY(), -7);
    EXPECT_EQ(bg.GetColorRef(), 0x00123456u);

    // An image that does not load is dropped from the preferences.
    PreferFlags |= kPreferBackgroundImage;
    PreferBackFile = Work("missing.png");
    EXPECT_FALSE(bg.LoadFromPreferences());
    EXPECT_FALSE(PreferFlags & kPreferBackgroundImage);
    EXPECT_TRUE(PreferBackFile.empty());
    EXPECT_FALSE(bg.IsImageUsed());

    // The failed load above cleared the flag and the path, so both have to be set again.
    PreferFlags |= kPreferBackgroundImage;
    PreferBackFile = SaveQImage("pref.png", false);
    EXPECT_TRUE(bg.LoadFromPreferences());
    EXPECT_TRUE(bg.IsImageUsed());
    EXPECT_EQ(bg.GetImagePath(), PreferBackFile);
    EXPECT_EQ(bg.GetFrameCount(), 1);
}

} // namespace

namespace {

TEST(LmdevBgAttr, PrintsTheBodyAttributes) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int code;
    };
    // The options may come in either order. A colour above 24 bits, a kind that is no number or a
    // missing colour ends with code 2 and no output.
    const Case cases[] = {
        {{"--kind", "2", "--color", "0x00336699"}, " BGCOLOR=\"#996633\"\n", 0},
        {{"--color", "0x00336699", "--kind", "1"}, " BGCOLOR=\"#000000\"\n", 0},
        {{"--kind", "2", "--color", "0x01000000"}, "", 2},
        {{"--kind", "two", "--color", "0"}, "", 2},
        {{"--kind", "2"}, "", 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"bg-attr"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        qlm::test::ChildProcess child(QLM_LMDEV, args);
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.ReadAll(), c.out);
        EXPECT_EQ(child.Finish(), c.code);
    }
}

} // namespace
