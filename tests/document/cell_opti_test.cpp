/*
 * Checks a cell's export settings: storing and loading them, copying, the cached mask of the
 * emphasis area, the format helpers, the option summaries and the link to the preset tables. The
 * damage tests overwrite the format, length and count fields in stored bytes and expect the load
 * to fail with the object unchanged. The last fixture installs a preset manager and default
 * preferences for the whole program, because SetDefaults and the preset lookups find them there
 * and not through an argument.
 */
#include "cell_opti.h"

#include "archive.h"
#include "emphasis_area.h"
#include "message.h"
#include "prefer_settings.h"
#include "preset_manager.h"
#include "shape_rect.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Offsets in the stored settings.
constexpr std::size_t kFormat = 0;
// The name is stored as a 4-byte length followed by that many bytes. Offsets behind it therefore
// hold just for the fixture's name: 59 + 4 = 63, then 63 + 4 = 67 for the palette count.
constexpr std::size_t kNameLength = 59;
constexpr std::size_t kName = 63;
// The fixture's name "名字" is 4 GB18030 bytes; the palette count follows it.
constexpr std::size_t kPaletteCount = kName + 4;

// Low byte first, the order in which the archive stores a number.
void PutInt(std::vector<BYTE>& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = BYTE(v >> (8 * i));
}

std::vector<BYTE> Store(CCellOpti& opti) {
    std::vector<BYTE> bytes;
    CArchive ar(&bytes);
    opti.Serialize(ar);
    return bytes;
}

bool Load(CCellOpti& opti, const std::vector<BYTE>& bytes) {
    CArchive ar(bytes.data(), bytes.size());
    try {
        opti.Serialize(ar);
        return true;
    } catch (const CArchiveException&) {
        return false;
    }
}

// The three preset ids differ, so fields exchanged while storing or loading would show in the
// round trip.
void Fill(CCellOpti& opti) {
    opti.format = 1;
    opti.jpegPresetId = 9302;
    opti.jpegOptions = JpegOptions{0, 1, 2, 1, 80, 70};
    opti.gifPresetId = 9471;
    opti.gifOptions.SetColours(64);
    opti.gifOptions.dither = 33;
    opti.pngPresetId = 9323;
    opti.pngOptions.filter = 4;
    opti.m_name = "名字";
    opti.m_comment.SetText("made here");
    opti.m_comment.SetEnabled(1);
    const PALETTEENTRY entries[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {255, 255, 255, 0}};
    ASSERT_TRUE(opti.SetPalette(entries, 3));
}

TEST(CellOptiTest, RoundTrip) {
    CCellOpti opti;
    Fill(opti);
    const std::vector<BYTE> bytes = Store(opti);
    CCellOpti loaded;
    ASSERT_TRUE(Load(loaded, bytes));
    EXPECT_EQ(loaded.format, 1);
    EXPECT_EQ(loaded.jpegPresetId, 9302);
    EXPECT_EQ(loaded.jpegOptions, opti.jpegOptions);
    EXPECT_EQ(loaded.gifPresetId, 9471);
    EXPECT_EQ(loaded.gifOptions, opti.gifOptions);
    EXPECT_EQ(loaded.pngPresetId, 9323);
    EXPECT_EQ(loaded.pngOptions, opti.pngOptions);
    EXPECT_EQ(loaded.m_name, "名字");
    EXPECT_EQ(loaded.m_comment.Text(), "made here");
    ASSERT_EQ(loaded.GetPaletteCount(), 3);
    EXPECT_NE(loaded.GetPaletteHandle(), 0u);
    PALETTEENTRY back[3];
    // Reads the colours back through the handle, not from a stored count: entry 1 was {4, 5, 6},
    // so its green is 5.
    ASSERT_EQ(GetPaletteEntries(loaded.GetPaletteHandle(), 0, 3, back), 3u);
    EXPECT_EQ(back[1].peGreen, 5);
    // Storing the loaded settings again must give the same bytes, which also covers stored fields
    // not compared above.
    EXPECT_EQ(Store(loaded), bytes);
}

TEST(CellOptiTest, HostileSettingsAreRefusedAndChangeNothing) {
    CCellOpti opti;
    Fill(opti);
    const std::vector<BYTE> good = Store(opti);
    struct Case {
        const char* name;
        std::function<void(std::vector<BYTE>&)> spoil;
    } cases[] = {
        {"format 5", [](auto& b) { PutInt(b, kFormat, 5); }},
        {"name of 520 bytes", [](auto& b) { PutInt(b, kNameLength, 520); }},
        {"name longer than the data", [](auto& b) { PutInt(b, kNameLength, 400); }},
        {"palette of 257 entries",
         [](auto& b) {
             // The count takes two bytes, low byte first: 1 + 1 * 256 = 257, one more than 8-bit
             // indices can address.
             b[kPaletteCount] = 0x01;
             b[kPaletteCount + 1] = 0x01;
         }},
        {"palette beyond the data",
         [](auto& b) {
             // 255 entries are a legal count, but the data holds three, so the size of the data
             // has to be checked as well.
             b[kPaletteCount] = 0xFF;
             b[kPaletteCount + 1] = 0x00;
         }},
        {"cut short", [](auto& b) { b.resize(b.size() - 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> bytes = good;
        c.spoil(bytes);
        CCellOpti victim;
        // Both values differ from the stored ones, format 2 against 1, so a load that failed
        // halfway through its assignments would be noticed.
        victim.m_name = "kept";
        victim.format = 2;
        EXPECT_FALSE(Load(victim, bytes));
        EXPECT_EQ(victim.m_name, "kept");
        EXPECT_EQ(victim.format, 2);
        EXPECT_EQ(victim.GetPaletteCount(), 0);
    }
}

TEST(CellOptiTest, CopyFromLeavesCommentAndMask) {
    CCellOpti source;
    Fill(source);
    CCellOpti target;
    target.m_comment.SetText("mine");
    // The comment is not part of what is copied, so the target keeps its own text while format,
    // options, name and palette are replaced.
    target.CopyFrom(&source);
    EXPECT_EQ(target.m_comment.Text(), "mine");
    EXPECT_EQ(target.format, 1);
    EXPECT_EQ(target.gifOptions, source.gifOptions);
    EXPECT_EQ(target.m_name, "名字");
    EXPECT_EQ(target.GetPaletteCount(), 3);
    // The copy makes a second palette, so the two objects do not share one handle.
    EXPECT_NE(target.GetPaletteHandle(), source.GetPaletteHandle());
}

TEST(CellOptiTest, MaskRegionCachesTheRenderedArea) {
    CLMEArea area;
    area.SetLevels(20, 60);
    const RECT box{10, 10, 30, 20};
    const SIZE noMin{0, 0};
    const CQRect rect(&box, 1, &noMin, 0, 1, kPenInsideFrame, FALSE, 0xFFFFFF, -1);
    ASSERT_EQ(area.AddShape(&rect), 1);
    CCellOpti opti;
    const RECT cell{5, 5, 105, 105};
    EXPECT_EQ(opti.SetMaskRegion(&area, &cell), TRUE);
    ASSERT_TRUE(opti.IsMaskValid());
    EXPECT_EQ(opti.GetLevel1(), 20);
    EXPECT_EQ(opti.GetLevel2(), 60);
    const int* bounds = opti.GetMaskBounds();
    // Left, top, width and height, relative to the cell: 10 - 5 = 5 twice, then 30 - 10 = 20 and
    // 20 - 10 = 10. The mask has one element per pixel, 20 * 10 = 200.
    EXPECT_EQ(bounds[0], 5);
    EXPECT_EQ(bounds[1], 5);
    EXPECT_EQ(bounds[2], 20);
    EXPECT_EQ(bounds[3], 10);
    EXPECT_EQ(opti.GetMask().size(), 200u);

    // Outside the cell, or with no area: no mask, and the cache is invalid.
    const RECT far{200, 200, 300, 300};
    // TRUE does not mean that there is a mask: an area that misses the cell is a success with
    // nothing to cache, so a caller has to ask IsMaskValid.
    EXPECT_EQ(opti.SetMaskRegion(&area, &far), TRUE);
    EXPECT_FALSE(opti.IsMaskValid());
    EXPECT_EQ(opti.SetMaskRegion(nullptr, &cell), 1);
    EXPECT_FALSE(opti.IsMaskValid());
    EXPECT_TRUE(opti.GetMask().empty());
}

TEST(CellOptiTest, FormatsAndExtensions) {
    EXPECT_STREQ(CCellOpti::FormatExtension(0), "jpg");
    EXPECT_STREQ(CCellOpti::FormatExtension(1), "gif");
    EXPECT_STREQ(CCellOpti::FormatExtension(2), "png");
    // An unknown format gives null, so the result needs a check before it is used as a string.
    EXPECT_EQ(CCellOpti::FormatExtension(5), nullptr);
    EXPECT_EQ(CCellOpti::FormatExtension(-1), nullptr);
    for (int f : {-1, 3, 5}) {
        int value = f;
        // The call works through its pointer: a value outside 0 to 2 becomes 0, and a valid one
        // stays as it is.
        CCellOpti::IsFormatValid(&value);
        EXPECT_EQ(value, 0);
    }
    int two = 2;
    CCellOpti::IsFormatValid(&two);
    EXPECT_EQ(two, 2);
}

TEST(CellOptiTest, Summaries) {
    // The expected texts come from the program's string table; without it the test is skipped, not
    // failed.
    if (!qlm::LoadOwnString(61272))
        GTEST_SKIP() << "summary strings not in the string table";
    std::string out;
    JpegOptions jpeg{0, 0, 1, 2, 80, 60};
    // TRUE adds the star. The output string is replaced and not appended to, as the second call on
    // the same string shows.
    JpegOptionSummary(&out, jpeg, TRUE);
    EXPECT_EQ(out, "Q*80 C60 411 标准优化");
    jpeg.subsampling = 3; // out of range: left out
    jpeg.colour = 2;
    JpegOptionSummary(&out, jpeg, FALSE);
    EXPECT_EQ(out, "Q80 C60 标准优化 灰度");

    GifOptions gif{};
    gif.colourType = 1;
    gif.SetColours(128);
    gif.palette = 1;
    gif.method = 0;
    gif.emphasisChannel = 2;
    gif.dither = 50;
    GifOptionSummary(&out, gif, TRUE);
    // The 128 is the count given to SetColours, and D50 is the dither value.
    EXPECT_EQ(out, "*128 网络 216 MC 绿色 D50");

    PngOptions png{};
    png.filter = 5;
    PngOptionSummary(&out, png, TRUE);
    EXPECT_EQ(out, "*真彩色 全部");
}

} // namespace

namespace {

// Settings against the program's preset tables, seeded with the built-ins.
struct CellOptiPresetTest : ::testing::Test {
    qlm::test::ScopedTestEnv env;
    CPresetManager presets;

    void SetUp() override {
        ASSERT_TRUE(presets.Load());
        // The program keeps a bare pointer to this member of the fixture, so TearDown takes it
        // back before the object is destroyed.
        SetPresetManager(&presets);
        SetDefaultPreferSettings();
    }
    void TearDown() override { SetPresetManager(nullptr); }
};

TEST_F(CellOptiPresetTest, DefaultsAndPresetNames) {
    PreferSettings.defaultFormat = 7; // made valid
    // The second JPEG preset of the table, and its name.
    const int jpegId = presets.GetTable(kJpegPresetTable).items[1]->Id();
    std::string jpegName;
    ASSERT_TRUE(presets.GetJpegPresetName(jpegId, jpegName));
    PreferSettings.defaultJpegPreset = jpegId;
    PreferSettings.defaultGifPreset = 4242; // unknown: the most recent is used and stored
    CCellOpti opti;
    opti.m_comment.SetText("old");
    opti.SetDefaults();
    EXPECT_EQ(opti.format, 0);
    // Corrected values go back into the preferences as well: the 7 becomes 0 there too.
    EXPECT_EQ(PreferSettings.defaultFormat, 0);
    EXPECT_EQ(opti.jpegPresetId, jpegId);
    EXPECT_NE(opti.gifPresetId, 4242);
    EXPECT_EQ(PreferSettings.defaultGifPreset, opti.gifPresetId);
    EXPECT_EQ(opti.m_comment.Text(), "");

    std::string name;
    EXPECT_TRUE(opti.GetPresetName(&name));
    EXPECT_EQ(name, jpegName);
    opti.jpegPresetId = 0;
    // The id can be found again from the options alone, as they still equal those of the second
    // preset.
    opti.RefreshPresetIndex();
    EXPECT_EQ(opti.jpegPresetId, jpegId);

    opti.jpegOptions.quality = 3; // matches no preset
    opti.RefreshPresetIndex();
    // An id of 0 means that the options belong to no preset.
    EXPECT_EQ(opti.jpegPresetId, 0);
    std::string summary;
    opti.GetSummary(&summary, FALSE);
    // Even when it returns FALSE, the call fills in the name, using the summary, so the caller has
    // a text either way.
    EXPECT_FALSE(opti.GetPresetName(&name));
    EXPECT_EQ(name, summary);
}

} // namespace
