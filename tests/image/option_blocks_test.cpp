/*
 * Pins down the byte layout of the GIF, PNG and JPEG option blocks, the contents of the built-in
 * presets and the rule that decides whether a block still equals a preset. A preset is chosen by
 * id through CPresetItem::Set, which also takes a name and a block for user presets. GetOptions
 * then copies the block out, FromBytes turns it into fields and ToBytes packs it again for
 * Matches.
 */
#include "option_blocks.h"
#include "preset_item.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<BYTE> Options(int id, int length) {
    CPresetItem item;
    item.Set(id, nullptr, nullptr, 0);
    // Filled with 0xEE so that a byte GetOptions fails to write shows up; with zeros, the text
    // preset's all-zero block could not be told from an untouched buffer.
    std::vector<BYTE> out(size_t(length), 0xEE);
    item.GetOptions(out.data(), length);
    return out;
}

TEST(OptionBlocks, FieldsLieLittleEndianAtTheirOffsets) {
    GifOptions gif{};
    gif.colourType = 1;
    gif.SetColours(0x0102);
    gif.method = 1;
    gif.SetWebSnap(0x0A0B0C0D);
    gif.SetLoss(77);
    gif.frameOptimizeOff = 9;
    const auto g = gif.ToBytes();
    // The GIF block is 20 packed bytes without padding: the colour count 0x0102 lies at offset 6
    // as 02 01, and the four-byte web snap starts at the odd offset 11.
    EXPECT_EQ(std::vector<BYTE>(g.begin(), g.end()),
              (std::vector<BYTE>{1, 0, 0, 0, 0, 0, 0x02, 0x01, 0, 0, 1, 0x0D, 0x0C, 0x0B, 0x0A,
                                 77, 0, 0, 0, 9}));
    EXPECT_EQ(GifOptions::FromBytes(g.data()), gif);
    EXPECT_EQ(GifOptions::FromBytes(g.data()).WebSnap(), 0x0A0B0C0D);

    PngOptions png{};
    png.kind = 1;
    png.filter = 5;
    png.alpha = 1;
    png.SetColours(256);
    png.method = 1;
    png.SetWebSnap(50);
    const auto p = png.ToBytes();
    // The PNG block has 17 bytes and its own offsets: filter at 6, alpha at 7, 256 colours at 8 as
    // 00 01, web snap at 13.
    EXPECT_EQ(std::vector<BYTE>(p.begin(), p.end()),
              (std::vector<BYTE>{1, 0, 0, 0, 0, 0, 5, 1, 0, 1, 0, 0, 1, 50, 0, 0, 0}));
    EXPECT_EQ(PngOptions::FromBytes(p.data()), png);

    const JpegOptions jpeg{2, 3, 1, 2, 80, 70};
    const auto j = jpeg.ToBytes();
    EXPECT_EQ(std::vector<BYTE>(j.begin(), j.end()), (std::vector<BYTE>{2, 3, 1, 2, 80, 70}));
}

TEST(OptionBlocks, BuiltInPresets) {
    EXPECT_EQ(Options(9301, 6), (std::vector<BYTE>{0, 0, 1, 0, 75, 75}));
    EXPECT_EQ(Options(9304, 6), (std::vector<BYTE>{2, 0, 1, 0, 50, 50}));
    const auto gif = GifOptions::FromBytes(Options(9312, 20).data());
    EXPECT_EQ(gif.colourType, 1);
    EXPECT_EQ(gif.dither, 100);
    EXPECT_EQ(gif.emphasisChannel, 2);
    EXPECT_EQ(gif.Colours(), 128);
    const auto png = PngOptions::FromBytes(Options(9321, 17).data());
    EXPECT_EQ(png.filter, 5);
    EXPECT_EQ(png.Colours(), 256);
    // Text presets have no block: all zero.
    EXPECT_EQ(Options(9351, 6), std::vector<BYTE>(6, 0));

    CPresetItem item;
    // A built-in id brings its own name, so the one passed in is dropped.
    item.Set(9311, "ignored", nullptr, 0);
    EXPECT_EQ(item.Name(), "GIF 优化的 256 色");
    item.Set(9373, nullptr, nullptr, 0);
    EXPECT_EQ(item.Name(), "_self");
}

TEST(OptionBlocks, SetRefusesWhatIsNoPreset) {
    // User presets need an id from 9471 to 9520 and a name that is neither null nor empty.
    // Built-in ids need no name, and ids outside both ranges, such as 9300, 9381 and 9521, are
    // refused.
    struct Case {
        int id;
        const char* name;
        bool kept;
    } cases[] = {
        {9300, "x", false}, {9471, "", false},  {9471, nullptr, false}, {9381, "x", false},
        {9521, "x", false}, {9471, "Mine", true}, {9520, "Last", true}, {9362, nullptr, true},
    };
    for (const Case& c : cases) {
        CPresetItem item;
        // The item starts out valid to show that a refused Set empties it instead of keeping the
        // old preset. Set returns 1 in both cases, so callers have to ask IsEmpty.
        item.Set(9301, nullptr, nullptr, 0);
        EXPECT_EQ(item.Set(c.id, c.name, nullptr, 0), 1) << c.id;
        EXPECT_EQ(!item.IsEmpty(), c.kept) << c.id;
        EXPECT_EQ(item.Id(), c.kept ? c.id : 0) << c.id;
    }
    EXPECT_TRUE(IsBuiltInPresetId(9402));
    EXPECT_FALSE(IsBuiltInPresetId(9403));
    EXPECT_FALSE(IsBuiltInPresetId(9471));
}

TEST(OptionBlocks, MatchingRule) {
    // Starting from the preset's own block and editing a few fields makes the verdict depend on
    // those fields alone.
    auto gif = [](int id, auto edit) {
        GifOptions o = GifOptions::FromBytes(Options(id, 20).data());
        edit(o);
        return o.ToBytes();
    };
    auto png = [](int id, auto edit) {
        PngOptions o = PngOptions::FromBytes(Options(id, 17).data());
        edit(o);
        return o.ToBytes();
    };
    struct Case {
        const char* what;
        int preset;
        std::vector<BYTE> block;
        bool matches;
    };
    // GIF and PNG blocks differ in length, so both become vectors to fit the one table.
    auto v = [](const auto& a) { return std::vector<BYTE>(a.begin(), a.end()); };
    // The preset's colour type decides which fields count. A true-colour PNG ignores its colour
    // count and dither, so 17 colours still match a preset with 256, whereas an indexed PNG with
    // 255 no longer matches.
    const Case cases[] = {
        {"grey GIF differing in palette, channel, web snap", 9314,
         v(gif(9314, [](GifOptions& o) { o.palette = 3, o.emphasisChannel = 0, o.SetWebSnap(40); })),
         true},
        {"grey GIF differing in dither", 9314, v(gif(9314, [](GifOptions& o) { o.dither = 99; })),
         false},
        {"grey GIF differing in loss", 9314, v(gif(9314, [](GifOptions& o) { o.SetLoss(1); })),
         false},
        {"indexed GIF differing in palette", 9311,
         v(gif(9311, [](GifOptions& o) { o.palette = 1; })), false},
        {"indexed GIF equal", 9311, v(gif(9311, [](GifOptions&) {})), true},
        {"GIF of another colour type", 9311,
         v(gif(9311, [](GifOptions& o) { o.colourType = 2; })), false},
        {"true-colour PNG with 17 colours and dither 0", 9321,
         v(png(9321, [](PngOptions& o) { o.SetColours(17), o.dither = 0, o.SetWebSnap(3); })), true},
        {"true-colour PNG with another filter", 9321,
         v(png(9321, [](PngOptions& o) { o.filter = 1; })), false},
        {"indexed PNG with alpha", 9322, v(png(9322, [](PngOptions& o) { o.alpha = 1; })), true},
        {"indexed PNG with other colours", 9322,
         v(png(9322, [](PngOptions& o) { o.SetColours(255); })), false},
        {"grey PNG differing in palette, channel, web snap", 9325,
         v(png(9325, [](PngOptions& o) { o.palette = 2, o.emphasisChannel = 3, o.SetWebSnap(9); })),
         true},
        {"grey PNG differing in alpha", 9325, v(png(9325, [](PngOptions& o) { o.alpha = 1; })),
         false},
        {"JPEG equal", 9301, {0, 0, 1, 0, 75, 75}, true},
        {"JPEG other quality", 9301, {0, 0, 1, 0, 75, 74}, false},
        {"another length", 9301, {0, 0, 1, 0, 75}, false},
    };
    for (const Case& c : cases) {
        CPresetItem item;
        item.Set(c.preset, nullptr, nullptr, 0);
        // The length is compared too: the five-byte JPEG block agrees with the preset as far as it
        // goes and still fails.
        EXPECT_EQ(item.Matches(c.block.data(), int(c.block.size())), c.matches) << c.what;
    }
}

TEST(OptionBlocks, UserPresetKeepsItsBlock) {
    const BYTE block[6] = {0, 2, 2, 1, 90, 60};
    CPresetItem item;
    // An id in the user range takes its contents from the block given here, not from a built-in
    // table.
    item.Set(9480, "Mine", block, 6);
    EXPECT_TRUE(item.Matches(block, 6));
    std::vector<BYTE> out(6);
    item.GetOptions(out.data(), 6);
    EXPECT_EQ(out, std::vector<BYTE>(block, block + 6));
    item.Clear();
    EXPECT_TRUE(item.IsEmpty());
    EXPECT_EQ(item.Name(), "");
}

} // namespace
