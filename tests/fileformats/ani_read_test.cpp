// Reading animated cursors: description, first frame and frame action.
#include "fio_test_support.h"

#include "child_process.h"
#include "gdi_palette.h"
#include "global_memory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

using namespace qlm::test;

namespace {

// Every pixel holds the same index, so a single delivered pixel tells which icon a frame came
// from. The index must be below 1 << bits to fit the colour table.
TestIcon Solid(BYTE index, int bits = 8, int side = 32) {
    TestIcon icon;
    icon.width = icon.height = side;
    icon.bits = bits;
    icon.palette = TestPalette(1 << bits);
    icon.pixels.assign(std::size_t(side) * std::size_t(side), index);
    return icon;
}

struct Desc {
    int frames = 0, width = 0, height = 0, bits = 0;
    LONG type = 0;
};

// Copies the fields out while the memory is locked, so callers can go on using the handle without
// holding a lock. The frame count is two bytes, low byte first.
Desc Read(HGLOBAL h) {
    qlm::GlobalLockGuard lock(h);
    const BYTE* b = lock.Data();
    return {b[fio::kFrameCount] | (b[fio::kFrameCount + 1] << 8), FioGetLong(b, fio::kWidth),
            FioGetLong(b, fio::kHeight), FioGetLong(b, fio::kBits), FioGetLong(b, fio::kImageType)};
}

} // namespace

TEST(AniReading, SequenceAndRatesChooseIconsAndDelays) {
    ScopedTestEnv env;
    TestAni ani;
    for (BYTE i : {10, 20, 30}) ani.icons.push_back(Solid(i));
    ani.steps = 4;
    // Four steps over three icons: steps 1 and 4 both show icon 2, so the pixels must arrive as
    // 30, 10, 20, 30. The rates belong to the steps, not to the icons, so the two showings of icon
    // 2 have the different delays 1000 and 4000.
    ani.seq = {2, 0, 1, 2};
    ani.rate = {10, 20, 30, 40};
    // The bit 2 announces the seq chunk, beside the bit 1 that says the frames are icons.
    ani.flags = 3;
    const HGLOBAL h = Describe(WriteWork(env, "seq.ani", MakeAni(ani)));
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Read(h).frames, 4);
    const Delivery d = ReadFrames(h, -1);
    EXPECT_EQ(d.result, 1);
    ASSERT_EQ(d.frames.size(), 4u);
    const BYTE icons[] = {30, 10, 20, 30};
    const LONG delays[] = {1000, 2000, 3000, 4000};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.frames[i].info.number, LONG(i + 1));
        EXPECT_EQ(d.frames[i].info.delay, delays[i]);
        EXPECT_EQ(d.frames[i].info.transparentIndex, -1);
        EXPECT_EQ(d.frames[i].rows[5][7], icons[i]);
    }
    // Through q32File the same frames arrive.
    EXPECT_EQ(ReadFrames(h, -1, true).frames.size(), 4u);
    q32FileFreeFileData(h);
}

TEST(AniReading, SequencePastTheIconsEndsWith4020AndMissingRatesGive100) {
    ScopedTestEnv env;
    TestAni ani;
    for (BYTE i : {1, 2, 3}) ani.icons.push_back(Solid(i));
    ani.steps = 4;
    // The icons are numbered 0 to 2, so the last step points past them. The description still
    // succeeds and the three frames before that step are delivered; only then does the reading end
    // with the error.
    ani.seq = {2, 0, 1, 3};
    ani.flags = 3;
    const HGLOBAL h = Describe(WriteWork(env, "bad.ani", MakeAni(ani)));
    ASSERT_NE(h, 0u);
    const Delivery d = ReadFrames(h, -1);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.error, 4020u);
    ASSERT_EQ(d.frames.size(), 3u);
    // There is no rate chunk and the header's default rate is 0, yet the delay is 100 and not 0.
    for (const auto& f : d.frames) EXPECT_EQ(f.info.delay, 100);
    q32FileFreeFileData(h);
}

TEST(AniReading, FourBitFramesArriveAsBytesWithMaskedPixelsWhite) {
    ScopedTestEnv env;
    TestIcon icon = Solid(3, 4, 32);
    icon.mask.assign(32 * 32, 0);
    // The mask is indexed by row first: 5 * 32 + 6 is column 6 of row 5.
    icon.mask[5 * 32 + 6] = 1; // masked pixel at (6, 5)
    TestAni ani;
    ani.icons = {icon};
    const HGLOBAL h = Describe(WriteWork(env, "four.ani", MakeAni(ani)));
    ASSERT_NE(h, 0u);
    const Desc desc = Read(h);
    // The description gives 8 bits because pixels are delivered one to a byte; the 16 colours of
    // the file show only in the image type and the palette count.
    EXPECT_EQ(desc.bits, 8);
    EXPECT_EQ(desc.type, kFioTypePalette16);
    const Delivery d = ReadFrames(h, 1);
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_EQ(d.frames[0].info.paletteCount, 16);
    EXPECT_EQ(d.frames[0].rows[5].size(), 32u);
    // TestPalette makes entry 15 the only white one, so the masked pixel changes from index 3 to
    // 15 while its neighbour keeps 3.
    EXPECT_EQ(d.frames[0].rows[5][6], 15); // the last white entry
    EXPECT_EQ(d.frames[0].rows[5][7], 3);
    // Palette entries take four bytes each, so this is the first byte of entry 15.
    EXPECT_EQ(d.frames[0].info.palette[15 * 4], 255);
    q32FileFreeFileData(h);
}

TEST(AniReading, AFrameOfAnotherDepthArrivesBlank) {
    ScopedTestEnv env;
    TestAni ani;
    // The first icon sets the depth in the header, here 8 bits. The second has 4 bits and does not
    // match it.
    ani.icons = {Solid(7), Solid(9, 4)};
    const HGLOBAL h = Describe(WriteWork(env, "mixed.ani", MakeAni(ani)));
    ASSERT_NE(h, 0u);
    const Delivery d = ReadFrames(h, -1);
    ASSERT_EQ(d.frames.size(), 2u);
    EXPECT_EQ(d.frames[0].rows[0][0], 7);
    EXPECT_EQ(d.frames[1].info.paletteCount, 256);
    // The frame still arrives, in its place and with 256 colours, but its pixels are 0 and not the
    // 9 the icon holds.
    EXPECT_EQ(d.frames[1].rows[0], std::vector<BYTE>(32, 0));
    q32FileFreeFileData(h);
}

TEST(AniReading, HeaderSizeAndOddTextChunks) {
    ScopedTestEnv env;
    TestAni shortHeader;
    shortHeader.icons = {Solid(1)};
    // Cuts the last number, the flags, off the header chunk, which is enough for the description
    // to be refused.
    shortHeader.anihSize = 32;
    const std::string path = WriteWork(env, "short.ani", MakeAni(shortHeader));
    int fd = ::open(path.c_str(), O_RDONLY);
    c32ResetDLLErrInfo();
    EXPECT_EQ(qfAniGetFileData(fd, path.c_str(), 0, 0), 0u);
    EXPECT_EQ(c32GetDLLErrInfo().id, 4005u);
    ::close(fd);

    TestAni named;
    named.icons = {Solid(1)};
    named.title = "ab";     // three bytes with the NUL: padded
    // With the NUL the title has three bytes, so a padding byte follows it. A reader that did not
    // skip that byte would miss the author chunk behind it. The author is stored without a NUL, so
    // its end is known only from the chunk size.
    named.title.push_back('\0');
    named.author = "Someone";
    const auto run = RunToEnd(QLM_LMDEV, {"fio", "info", WriteWork(env, "named.ani", MakeAni(named))});
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.output.find("title=ab\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("author=Someone\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("width=32 height=32 bits=8 type=4 frames=1 animated=1"),
              std::string::npos) << run.output;
}

TEST(AniReading, RowsArriveBottomFirstWithTheirFlags) {
    ScopedTestEnv env;
    TestIcon icon = Solid(0, 8, 16);
    // Each pixel holds the number of its row, so the callback can check that the row number it is
    // told and the pixels it is handed belong together.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) icon.pixels[std::size_t(y * 16 + x)] = BYTE(y);
    TestAni ani;
    ani.icons = {icon};
    const HGLOBAL h = Describe(WriteWork(env, "rows.ani", MakeAni(ani)));
    ASSERT_NE(h, 0u);
    struct Row {
        int y;
        DWORD flags;
        BYTE first;
    };
    std::vector<Row> rows;
    QfReadRequest request;
    // The callback is a lambda without captures, as a plain function pointer needs, so the vector
    // travels through userData.
    request.userData = &rows;
    request.channels = kQfReadColour;
    const int result = qfFileRead(h, &request,
                                  [](QfReadRequest* r, int, int y, int, int n, BYTE** p, DWORD f,
                                     int, int) {
                                      EXPECT_EQ(n, 1);
                                      EXPECT_NE(r->frameInfo, nullptr);
                                      static_cast<std::vector<Row>*>(r->userData)
                                          ->push_back({y, f, p[0][0]});
                                      return 1;
                                  });
    EXPECT_EQ(result, 1);
    ASSERT_EQ(rows.size(), 16u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The first call brings row 15 and the last one row 0, the order in which icon rows are
        // stored.
        EXPECT_EQ(rows[i].y, int(15 - i));
        EXPECT_EQ(rows[i].first, BYTE(15 - i)); // the row's own pixels
    }
    // The first and last flags are added to the data flag and do not replace it; rows in between
    // carry the data flag alone.
    EXPECT_EQ(rows.front().flags, kQfRowsData | kQfRowsFirst);
    EXPECT_EQ(rows.back().flags, kQfRowsData | kQfRowsLast);
    EXPECT_EQ(rows[3].flags, kQfRowsData);
    q32FileFreeFileData(h);
}

TEST(AniReading, TheProgramLoadsTheFirstFrame) {
    ScopedTestEnv env;
    TestAni ani;
    ani.icons = {Solid(5), Solid(6)};
    // Runs the program as a child process, so the check covers the whole way from the file to the
    // printed text.
    const auto run = RunToEnd(QLM_LMDEV, {"info", WriteWork(env, "prog.ani", MakeAni(ani))});
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("format: ANI\nsize: 32 x 32"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("palette 256"), std::string::npos) << run.output;
    // Cursors of 4 and 1 bits load with their 16 and 2 colours.
    for (int bits : {4, 1}) {
        TestAni small;
        // Index 1 is used because it fits both depths; at 1 bit only 0 and 1 exist.
        small.icons = {Solid(1, bits)};
        const auto one = RunToEnd(QLM_LMDEV, {"info", WriteWork(env, "b.ani", MakeAni(small))});
        EXPECT_EQ(one.code, 0) << one.output;
        EXPECT_NE(one.output.find("palette " + std::to_string(1 << bits)), std::string::npos)
            << one.output;
    }
}
