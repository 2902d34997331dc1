// Writing animated cursors through q32File's write entry.
#include "fio_test_support.h"

#include "child_process.h"
#include "global_memory.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <tuple>

using namespace qlm::test;

namespace {

// Each char goes through BYTE first: where char is signed, a byte of 0x80 or more would otherwise
// set the high bits of the result. The caller makes sure that four bytes are there.
DWORD Le32(const std::string& s, std::size_t at) {
    return DWORD(BYTE(s[at])) | (DWORD(BYTE(s[at + 1])) << 8) | (DWORD(BYTE(s[at + 2])) << 16) |
           (DWORD(BYTE(s[at + 3])) << 24);
}

// Chunk id -> offset of its data (first match from the RIFF body on).
std::size_t Find(const std::string& file, const char* id, std::size_t from = 12) {
    // A plain search for the four letters, not a walk over the chunks, so the same letters inside
    // earlier data would match too. It starts at 12, behind "RIFF", the size and the form type.
    // The 8 added skip the id and the size, so the chunk's size is found at the result minus 4;
    // npos means no match.
    const std::size_t at = file.find(std::string(id, 4), from);
    return at == std::string::npos ? at : at + 8;
}

// Makes a frame whose pixels follow (7x + 3y) modulo the number of colours, so a shifted or
// swapped pixel is noticed: with 256 colours, x = 4 and y = 3 give 37. A count of 0 stands for
// true colour, where max keeps the modulo from dividing by zero. Frames with equal counts share
// the same palette.
QfWriteFrame Frame(int w, int h, int paletteCount, LONG delay) {
    QfWriteFrame f;
    f.info.width = w;
    f.info.height = h;
    f.info.paletteCount = paletteCount;
    for (int i = 0; i < paletteCount; ++i) {
        f.info.palette[i * 4] = BYTE(i);
        f.info.palette[i * 4 + 1] = BYTE(255 - i);
        f.info.palette[i * 4 + 2] = BYTE(i * 3);
    }
    f.info.delay = delay;
    f.pixels.resize(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.pixels[std::size_t(y * w + x)] = BYTE((x * 7 + y * 3) % std::max(paletteCount, 1));
    return f;
}

} // namespace

TEST(AniWriting, TrueColourIsRefusedAndLeavesNoFile) {
    ScopedTestEnv env;
    // The folder has to exist and be empty, so that a file left by the refused write, under
    // whatever name, is seen below.
    std::filesystem::create_directories(env.WorkDir());
    const std::string out = env.WorkDir() + "/tc.ani";
    c32ResetDLLErrInfo();
    EXPECT_EQ(qfFileWriteFrames(out.c_str(), AniFormatNumber(), kFioTypeTrueColour, 8, 8,
                                {Frame(8, 8, 0, 0)}),
              0);
    EXPECT_EQ(c32GetDLLErrInfo().id, 4019u);
    EXPECT_TRUE(std::filesystem::is_empty(env.WorkDir()));
}

TEST(AniWriting, LargeFramesAreHalvedSmallOnesSitTopLeft) {
    ScopedTestEnv env;
    std::filesystem::create_directories(env.WorkDir());
    const std::string big = env.WorkDir() + "/big.ani";
    const QfWriteFrame source = Frame(64, 64, 256, 0);
    ASSERT_EQ(qfFileWriteFrames(big.c_str(), AniFormatNumber(), kFioTypePalette256, 64, 64, {source}), 1);
    const HGLOBAL h = Describe(big);
    ASSERT_NE(h, 0u);
    const Delivery d = ReadFrames(h, 1);
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_EQ(d.frames[0].info.width, 32);
    // Halving picks pixels and does not average them: column 2x and the lower row 2y + 1 of each
    // pair. The pixel at (9, 5) comes from (18, 11), which holds 7 * 18 + 3 * 11 = 159.
    for (int y : {0, 5, 31})
        for (int x : {0, 9, 31})
            EXPECT_EQ(d.frames[0].rows[std::size_t(y)][std::size_t(x)],
                      source.pixels[std::size_t((2 * y + 1) * 64 + 2 * x)])
                << x << "," << y;
    q32FileFreeFileData(h);

    const std::string small = env.WorkDir() + "/small.ani";
    const QfWriteFrame little = Frame(16, 16, 256, 0);
    ASSERT_EQ(qfFileWriteFrames(small.c_str(), AniFormatNumber(), kFioTypePalette256, 16, 16, {little}), 1);
    const std::string bytes = ReadFileBytes(small);
    const std::size_t icon = Find(bytes, "icon");
    ASSERT_NE(icon, std::string::npos);
    // Skips the icon directory (6 + 16 bytes), the bitmap header (40) and the 256 colours of four
    // bytes each.
    const std::size_t rows = icon + 22 + 40 + 1024; // bottom row first
    for (int h = 0; h < 32; ++h) {
        // Stored row h is picture row 31 - h, so the small image in the top left corner is found
        // in the last 16 stored rows. The area around it must hold index 0.
        const int y = 31 - h;
        for (int x = 0; x < 32; ++x) {
            const BYTE expected = y < 16 && x < 16 ? little.pixels[std::size_t(y * 16 + x)] : 0;
            ASSERT_EQ(BYTE(bytes[rows + std::size_t(h) * 32 + std::size_t(x)]), expected) << x << "," << y;
        }
    }
    // The mask follows the 1024 pixel bytes: 32 rows of 4 bytes. All zero means that no pixel is
    // masked, not even in the area around the small image.
    EXPECT_EQ(bytes.substr(rows + 32 * 32, 128), std::string(128, '\0'));
}

TEST(AniWriting, RatesChunkSizesAndReadBack) {
    ScopedTestEnv env;
    std::filesystem::create_directories(env.WorkDir());
    const std::string out = env.WorkDir() + "/three.ani";
    // Delays are stored as hundreds: 500 becomes 5 and 100 becomes 1. A delay of 0 also becomes 1,
    // so no rate of 0 is written.
    const std::vector<QfWriteFrame> frames = {Frame(32, 32, 256, 500), Frame(32, 32, 256, 100),
                                              Frame(32, 32, 256, 0)};
    ASSERT_EQ(qfFileWriteFrames(out.c_str(), AniFormatNumber(), kFioTypePalette256, 32, 32, frames), 1);
    const std::string bytes = ReadFileBytes(out);
    // The RIFF size leaves out the first 8 bytes, the id and the size field itself.
    EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
    const std::size_t rate = Find(bytes, "rate");
    ASSERT_NE(rate, std::string::npos);
    EXPECT_EQ(Le32(bytes, rate - 4), 12u);
    EXPECT_EQ(Le32(bytes, rate), 5u);
    EXPECT_EQ(Le32(bytes, rate + 4), 1u);
    EXPECT_EQ(Le32(bytes, rate + 8), 1u);

    const HGLOBAL h = Describe(out);
    ASSERT_NE(h, 0u);
    const Delivery d = ReadFrames(h, -1);
    ASSERT_EQ(d.frames.size(), 3u);
    for (const auto& f : d.frames) {
        EXPECT_EQ(f.info.width, 32);
        EXPECT_EQ(f.info.paletteCount, 256);
        // The frames were made with equal palettes, so the first source palette serves for all
        // three.
        EXPECT_EQ(std::memcmp(f.info.palette, frames[0].info.palette, 1024), 0);
    }
    EXPECT_EQ(d.frames[1].rows[3][4], frames[1].pixels[3 * 32 + 4]);
    q32FileFreeFileData(h);

    // One frame's "icon" chunk at each depth.
    for (auto [type, size, colours] : {std::tuple{kFioTypePalette256, 2238u, 256},
                                       std::tuple{kFioTypePalette16, 766u, 16},
                                       std::tuple{kFioTypeTwoColours, 326u, 2}}) {
        SCOPED_TRACE(size);
        const std::string one = env.WorkDir() + "/one.ani";
        ASSERT_EQ(qfFileWriteFrames(one.c_str(), AniFormatNumber(), type, 32, 32,
                                    {Frame(32, 32, colours, 0)}),
                  1);
        const std::string b = ReadFileBytes(one);
        const std::size_t icon = Find(b, "icon");
        // The size adds up from directory, header, colours, pixels and mask: 22 + 40 + 1024 + 1024
        // + 128 = 2238 for 256 colours, 22 + 40 + 64 + 512 + 128 = 766 for 16, and 22 + 40 + 8 +
        // 128 + 128 = 326 for two.
        EXPECT_EQ(Le32(b, icon - 4), size);
        const HGLOBAL back = Describe(one);
        ASSERT_NE(back, 0u);
        EXPECT_EQ(ReadFrames(back, -1).frames.size(), 1u);
        // The next round writes to the same path, so the description of this file is released
        // first.
        q32FileFreeFileData(back);
    }
}

// A refused write names its message, not only its number: a true-colour
// image cannot become an animated cursor.
TEST(AniWriting, LmdevFailurePrintsTheMessageText) {
    ScopedTestEnv env;
    // Three bytes a pixel and no palette, so the saved BMP reaches the command as a true-colour
    // image.
    QImage photo(16, 16, QImage::Format_RGB888);
    photo.fill(QColor(10, 200, 30));
    const std::string in = env.WorkDir() + "/photo.bmp";
    ASSERT_TRUE(photo.save(QString::fromStdString(in), "BMP"));
    const auto run = RunToEnd(QLM_LMDEV, {"fio", "write-ani", in, env.WorkDir() + "/out.ani"});
    EXPECT_NE(run.code, 0);
    EXPECT_NE(run.output.find("error=4019 无法读取或写入此图像类型。"), std::string::npos)
        << run.output;
}

TEST(AniWriting, LmdevWritesFramesWithTheDelaysGiven) {
    ScopedTestEnv env;
    TestAni ani;
    for (BYTE i : {1, 2}) {
        TestIcon icon;
        icon.palette = TestPalette(256);
        icon.pixels.assign(32 * 32, i);
        ani.icons.push_back(icon);
    }
    const std::string in = WriteWork(env, "in.ani", MakeAni(ani));
    const std::string out = env.WorkDir() + "/out.ani";
    // The delays are matched to the frames in order. 250 is no multiple of 100 and is stored as 2,
    // so it comes back as 200 below, while 700 is kept.
    const auto run = RunToEnd(QLM_LMDEV, {"fio", "write-ani", in, out, "--delay", "700", "--delay", "250"});
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("frames=2 size="), std::string::npos) << run.output;
    // A second run reads the written file, so the delays checked are those in the file and not
    // those the first run was given.
    const auto frames = RunToEnd(QLM_LMDEV, {"fio", "frames", out});
    EXPECT_NE(frames.output.find("frame 1 32x32 palette=256 delay=700"), std::string::npos)
        << frames.output;
    EXPECT_NE(frames.output.find("frame 2 32x32 palette=256 delay=200"), std::string::npos)
        << frames.output;
}
