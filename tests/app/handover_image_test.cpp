// The image exchange file and the plug-in list file read into a running
// application (offscreen, in-process).
#include "app_test_support.h"
#include "files.h"
#include "handover_image.h"
#include "launch_mode.h"
#include "main_frame.h"
#include "q32base.h"
#include "q32comm.h"
#include "scripted_prompts.h"
#include "slicer_doc.h"
#include "temp_files.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

using qlm::test::TestSlicerApp;

// A 64 x 48 RGB image whose red is x and green y, with three masks: the
// first clears the left half, the others are plain.
HandoverImageFile RgbWithMasks() {
    // Each pixel carries its own coordinates, so a test can tell from the bytes alone which pixel
    // it reads: (10, 20) is 10, 20, 7.
    HandoverImageFile file;
    file.width = 64;
    file.height = 48;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) file.pixels.insert(file.pixels.end(), {BYTE(x), BYTE(y), 7});
    std::vector<BYTE> first(64 * 48, 255);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 32; ++x) first[std::size_t(y * 64 + x)] = 0;
    file.masks = {first, std::vector<BYTE>(64 * 48, 128), std::vector<BYTE>(64 * 48, 255)};
    return file;
}

// A 4 x 2 indexed image of the indices 0 to 7.
HandoverImageFile Indexed(int paletteCount) {
    // The bytes are the indices times 30, so the last pixel, (3, 1), is 210. IndexedImages divides
    // by 30 where it needs the plain indices 0 to 7.
    HandoverImageFile file;
    file.width = 4;
    file.height = 2;
    file.bytesPerPixel = 1;
    for (int i = 0; i < 8; ++i) file.pixels.push_back(BYTE(i * 30));
    // Each palette entry takes four bytes and its first byte is 200 + i, which wraps to 0 from
    // entry 56 on. The tests check the colour of entry 0 only.
    for (int i = 0; i < paletteCount; ++i)
        file.palette.insert(file.palette.end(), {BYTE(200 + i), BYTE(10), BYTE(20), 0});
    return file;
}

// Null when the document has no frame 0. The address lies in the frame's buffer, so fetch it again
// after each read.
const BYTE* PixelOf(const CQSlicerDoc& doc, int x, int y) {
    const ImageFrame* frame = doc.DocImage().GetFrame(0);
    return frame ? buf32PointAddr(frame->buffer, x, y) : nullptr;
}

// Starts a whole application for each test and puts it in plug-in mode, with the last error
// cleared so that ExpectError sees only what the test caused.
class ExchangeFile : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::test::App();
        qlm::SetDisplayDepthOverride(24);
        ASSERT_TRUE(app.InitInstance());
        // Set after InitInstance, so the start-up itself does not run in plug-in mode.
        LaunchMode = kLaunchFilterPlugin;
        c32ResetDLLErrInfo();
    }
    // The launch mode and the depth override are global and must go back, or they leak into the
    // next test. This runs even when an assertion in SetUp failed, so the main frame may be null.
    void TearDown() override {
        LaunchMode = kLaunchPlain;
        if (CMainFrame* frame = app.GetMainFrame()) frame->DestroyWindow();
        app.ExitInstance();
        qlm::SetDisplayDepthOverride(0);
        qlm::test::ProcessEvents();
    }
    CQSlicerDoc& Doc() { return *app.GetMainFrame()->GetSlicerDoc(); }
    static std::string Write(const std::vector<BYTE>& bytes, const char* ext = "img") {
        return qlm::WriteHandoverFile(bytes, ext);
    }
    // The id and sub code tell the readers apart: 3200 and 102 for the image, 4020 and 104 for the
    // list. The step tells how far the read got.
    static void ExpectError(UINT id, int sub, int step) {
        const DllErrInfo info = c32GetDLLErrInfo();
        EXPECT_EQ(info.id, id);
        EXPECT_EQ(info.module, 1002);
        EXPECT_EQ(info.sub, sub);
        EXPECT_EQ(info.step, step);
    }

    // Members are destroyed in reverse order, so the environment and the scripted prompts outlive
    // the application.
    qlm::test::ScopedTestEnv env;
    qlm::test::ScriptedPrompts prompts;
    TestSlicerApp app;
};

TEST_F(ExchangeFile, RgbWithThreeMasksOpensAndIsDeleted) {
    const std::string path = Write(RgbWithMasks().ToBytes());
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(app.ReadExchangeImage(path));
    EXPECT_FALSE(std::filesystem::exists(path));

    CQSlicerDoc& doc = Doc();
    EXPECT_EQ(doc.DocImage().Width(), 64);
    EXPECT_EQ(doc.DocImage().Height(), 48);
    EXPECT_EQ(doc.GetCellCount(), 1);
    const BYTE* p = PixelOf(doc, 10, 20);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 10);
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 7);
    ASSERT_EQ(doc.DocImage().GetNamedMaskCount(), 3);
    // Unnamed masks are numbered by the document.
    EXPECT_NE(doc.DocImage().GetNamedMask(0)->m_name, doc.DocImage().GetNamedMask(1)->m_name);
    // The first mask is also frame 0's transparency.
    const BYTE* mask = doc.DocImage().GetMaskBytes(0);
    ASSERT_NE(mask, nullptr);
    // Row 5 on both sides of the mask's edge: column 31 is the last one cleared, 32 the first one
    // kept.
    EXPECT_EQ(mask[5 * 64 + 31], 0);
    EXPECT_EQ(mask[5 * 64 + 32], 255);
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(ExchangeFile, NamesAndSliceLinesComeAlong) {
    HandoverImageFile file = RgbWithMasks();
    file.maskNames = {"天空", "", "ground"};
    file.horizontalLines = {16, 48}; // 48 is on the border: ignored
    file.verticalLines = {20};
    ASSERT_TRUE(app.ReadExchangeImage(Write(file.ToBytes())));
    CQSlicerDoc& doc = Doc();
    ASSERT_EQ(doc.DocImage().GetNamedMaskCount(), 3);
    EXPECT_EQ(doc.DocImage().GetNamedMask(0)->m_name, "天空");
    EXPECT_EQ(doc.DocImage().GetNamedMask(2)->m_name, "ground");
    // One line counts in each direction, y = 16 and x = 20, giving 2 rows by 2 columns.
    EXPECT_EQ(doc.GetCellCount(), 4);
}

TEST_F(ExchangeFile, ShortMaskSectionKeepsTheMasksReadSoFar) {
    std::vector<BYTE> bytes = RgbWithMasks().ToBytes();
    // A mask is 64 * 48 = 3,072 bytes, so the cut leaves the third one incomplete and only two are
    // kept.
    bytes.resize(bytes.size() - 100);
    HandoverImageHeader h = HandoverImageHeader::FromBytes(bytes.data());
    // The size field must match the shortened file, or the header is refused before any mask is
    // read.
    h.fileSize = std::int32_t(bytes.size());
    h.ToBytes(bytes.data());
    ASSERT_TRUE(app.ReadExchangeImage(Write(bytes)));
    EXPECT_EQ(Doc().DocImage().GetNamedMaskCount(), 2);
}

// Every header that does not describe its file is refused before anything
// is allocated, with the size step, and the file still goes.
TEST_F(ExchangeFile, BadHeadersAreRefusedAtTheSizeStep) {
    struct Case {
        const char* name;
        void (*change)(HandoverImageHeader&);
    };
    // Several values sit near the top of the 32-bit range to catch a bounds check that wraps:
    // 0x7FFFFFF0 plus one mask of 3,072 bytes is already past 0x7FFFFFFF.
    const Case cases[] = {
        {"size field one byte off", [](HandoverImageHeader& h) { ++h.fileSize; }},
        {"two bytes a pixel", [](HandoverImageHeader& h) { h.bytesPerPixel = 2; }},
        {"257 palette entries", [](HandoverImageHeader& h) { h.paletteCount = 257; }},
        {"pixels past the end", [](HandoverImageHeader& h) { h.pixelOffset = h.fileSize - 100; }},
        {"negative offset", [](HandoverImageHeader& h) { h.pixelOffset = -4; }},
        {"huge width", [](HandoverImageHeader& h) { h.width = 0x7FFFFFFF; }},
        {"negative mask count", [](HandoverImageHeader& h) { h.maskCount = -1; }},
        {"mask offset outside", [](HandoverImageHeader& h) { h.maskOffset = 0x7FFFFFF0; }},
        {"slice positions past the end",
         [](HandoverImageHeader& h) { h.horizontalLines = 0x40000000; h.slicePositionOffset = 60; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> bytes = RgbWithMasks().ToBytes();
        HandoverImageHeader h = HandoverImageHeader::FromBytes(bytes.data());
        c.change(h);
        h.ToBytes(bytes.data());
        const std::string path = Write(bytes);
        // Cleared for each case, so an error left by the case before cannot pass for this one's.
        c32ResetDLLErrInfo();
        EXPECT_FALSE(app.ReadExchangeImage(path));
        ExpectError(3200, 102, 5);
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_FALSE(Doc().HasImage());
    }
}

TEST_F(ExchangeFile, IndexedImages) {
    // No palette: the index is the grey level.
    ASSERT_TRUE(app.ReadExchangeImage(Write(Indexed(0).ToBytes())));
    const BYTE* p = PixelOf(Doc(), 3, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 210);
    EXPECT_EQ(p[1], 210);
    EXPECT_EQ(p[2], 210);

    // A transparent index names a mask only when it is below the count and
    // occurs; entries past the count are white.
    struct Case {
        int paletteCount;
        int index;
        bool masked;
    };
    // {1, 1} has pixels of index 1 but the index is not below the count; {256, 100} is below the
    // count but no pixel uses it. The same document takes every case, so the mask of the first
    // must be gone by the second.
    for (const Case c : {Case{8, 0, true}, Case{8, 8, false}, Case{1, 1, false},
                         Case{0, 0, false}, Case{2, -1, false}, Case{256, 100, false}}) {
        SCOPED_TRACE(testing::Message() << c.paletteCount << " " << c.index);
        HandoverImageFile file = Indexed(256);
        // The full palette is cut to the wanted count, four bytes an entry; a count of 0 leaves
        // none.
        file.palette.resize(std::size_t(c.paletteCount) * 4);
        for (BYTE& b : file.pixels) b = BYTE(b / 30);
        file.transparent = true;
        file.transparentValue = c.index;
        ASSERT_TRUE(app.ReadExchangeImage(Write(file.ToBytes())));
        EXPECT_EQ(Doc().DocImage().FrameHasMask(0) != FALSE, c.masked);
        // With one entry, index 0 takes its colour, 200, and index 1 at (1, 0) is past the count.
        if (c.paletteCount == 1) {
            EXPECT_EQ(PixelOf(Doc(), 0, 0)[0], 200);
            EXPECT_EQ(PixelOf(Doc(), 1, 0)[0], 255);
        }
    }
}

TEST_F(ExchangeFile, RgbTransparentColour) {
    HandoverImageFile file = RgbWithMasks();
    // Without masks in the file, the mask checked below can come only from the transparent colour.
    file.masks.clear();
    file.transparent = true;
    // Red is the low byte: 0x0A is 10, 0x14 is 20 and 0x07 is 7.
    file.transparentValue = 0x07140A; // (10, 20, 7)
    ASSERT_TRUE(app.ReadExchangeImage(Write(file.ToBytes())));
    const BYTE* mask = Doc().DocImage().GetMaskBytes(0);
    ASSERT_NE(mask, nullptr);
    // Only pixel (10, 20) has this colour, so its right-hand neighbour stays opaque.
    EXPECT_EQ(mask[20 * 64 + 10], 0);
    EXPECT_EQ(mask[20 * 64 + 11], 255);
}

TEST_F(ExchangeFile, FilesOutsideTheHandoverPlaceAreReadButKept) {
    // Written straight to the work folder, not through WriteHandoverFile, so reading it must not
    // delete it.
    const std::string outside = env.WorkDir() + "/exchange.img";
    const std::vector<BYTE> bytes = RgbWithMasks().ToBytes();
    ASSERT_TRUE(qlm::test::WriteFileBytes(outside, std::string(bytes.begin(), bytes.end())));
    EXPECT_TRUE(app.ReadExchangeImage(outside));
    EXPECT_TRUE(std::filesystem::exists(outside));

    c32ResetDLLErrInfo();
    EXPECT_FALSE(app.ReadExchangeImage(env.WorkDir() + "/missing.img"));
    // A file that cannot be found stops at step 1, well before the header check at step 5.
    ExpectError(3200, 102, 1);
}

TEST_F(ExchangeFile, ListFile) {
    LaunchMode = kLaunchPluginBatch;
    const std::string a = Write(Indexed(0).ToBytes());
    const std::string b = Write(Indexed(0).ToBytes());
    std::vector<BYTE> list =
        qlm::MakeHandoverList({a, env.WorkDir() + "/gone.img", b});
    ASSERT_EQ(list.size(), 3u * 520u);
    // A record is 520 bytes with the display name at offset 260, so this names the third record,
    // b.
    std::strcpy(reinterpret_cast<char*>(&list[2 * 520 + 260]), "Second | image");
    const std::string listPath = Write(list, "lst");
    ASSERT_TRUE(app.ReadPluginBatchList(listPath));
    // The missing file is left out of both strings, which keeps paths and names in step.
    EXPECT_EQ(app.m_listedFiles, a + "|" + b + "|");
    // The bar separates entries, so the one inside the name becomes a space, making three in a
    // row. The first record shows the file name part of its path.
    EXPECT_EQ(app.m_displayNames, GetFileNamePart(a) + "|Second   image|");
    EXPECT_EQ(app.m_listCursor, 0);
    EXPECT_FALSE(std::filesystem::exists(listPath));

    // 1,100 bytes: the third record is short.
    list.resize(1100);
    const std::string shortList = Write(list, "lst");
    c32ResetDLLErrInfo();
    // Two whole records take 1,040 bytes, leaving 60 over. The list is refused as a whole and its
    // file is deleted all the same.
    EXPECT_FALSE(app.ReadPluginBatchList(shortList));
    ExpectError(4020, 104, 4);
    EXPECT_FALSE(std::filesystem::exists(shortList));
}

} // namespace
