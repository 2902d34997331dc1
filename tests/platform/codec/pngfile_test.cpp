/*
 * Writes small generated images with Png_Write, reads them back with Png_Read and compares pixels,
 * alpha, palettes, transparency keys and text with what went in. The helpers build an image in the
 * writer's layout and, for comparison, the packed rows the reader returns. Other tests feed
 * damaged files to the reader and invalid records to the writer, and check what is left in the
 * record or on disk. Several tests count the palette handles in the shared HandleTable before and
 * after, so a palette leaked or freed twice shows up as a changed count.
 */
#include "gdi_palette.h"
#include "handle_table.h"
#include "pngfile.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using qlm::HandleKind;
using qlm::HandleTable;
using qlm::test::ReadFileBytes;
using qlm::test::ScopedTestEnv;
using qlm::test::WriteFileBytes;

// An image as Png_Write takes it: one byte a pixel below 8 bits.
struct TestImage {
    // The type is the PNG colour type: 0 grey, 2 RGB, 3 indexed, 4 grey with alpha, 6 RGB with
    // alpha. The depth is in bits a sample.
    int type = 0, depth = 8, width = 0, height = 0;
    std::vector<std::vector<BYTE>> rows;
    // One byte a pixel for the whole image, row after row; stays empty for types without an alpha
    // channel.
    std::vector<BYTE> alpha;
    // Points into the buffers of rows. Copying a TestImage copies these pointers as they are, so
    // the copy still refers to the source's pixels until PointRows is called on it.
    std::vector<BYTE*> rowPtrs;
};

// Alpha is not counted for types 4 and 6, because it travels in its own plane and not in the rows.
int ColourChannels(int type) {
    return type == 2 || type == 6 ? 3 : 1;
}

// Call this after rows is filled or the image is copied; the old pointers are dropped first, so
// calling it twice does no harm.
void PointRows(TestImage& img) {
    img.rowPtrs.clear();
    for (auto& row : img.rows)
        img.rowPtrs.push_back(row.data());
}

// The same seed gives the same pixels on each run, so a failure can be repeated. A paletteCount
// matters for type 3 alone, where it must be at least 1.
TestImage MakeImage(int type, int depth, int width, int height, int paletteCount, unsigned seed) {
    TestImage img{type, depth, width, height, {}, {}, {}};
    std::mt19937 random(seed);
    // Keeps each byte legal for the image: a palette of 200 gives 0 to 199, 4 bits give 0 to 15,
    // and 8 and 16 bits use the full byte.
    const int maxValue = type == 3 ? paletteCount - 1 : depth < 8 ? (1 << depth) - 1 : 255;
    // Bytes a pixel in a row: RGB at 16 bits takes 3 * 2 = 6, while packed depths still take one
    // byte a pixel here.
    const int samples = ColourChannels(type) * (depth == 16 ? 2 : 1);
    for (int y = 0; y < height; ++y) {
        std::vector<BYTE> row(std::size_t(width) * samples);
        for (BYTE& b : row)
            b = BYTE(random() % (maxValue + 1));
        img.rows.push_back(row);
    }
    // The alpha plane has one byte a pixel even when the colour samples are 16 bits wide.
    if (type == 4 || type == 6) {
        img.alpha.resize(std::size_t(width) * height);
        for (BYTE& a : img.alpha)
            a = BYTE(random());
    }
    // Done after the last push_back, when the rows have their final places. Returning the image
    // moves or elides the vectors, which keeps the row buffers where they are.
    PointRows(img);
    return img;
}

// The rows Png_Read gives for an image: packed below 8 bits.
std::vector<BYTE> PackRow(const std::vector<BYTE>& row, int depth) {
    // From 8 bits up the written and the read layouts are the same, so the row serves as its own
    // expectation.
    if (depth >= 8)
        return row;
    // Rounds up to whole bytes: 33 pixels at 2 bits are 66 bits, so 9 bytes. The first pixel goes
    // into the highest bits; pixel 5 at 2 bits lands in byte 10 / 8 = 1, shifted left by 8 - 2 - 2
    // = 4. Unused bits at the end stay zero, and the comparison expects that of the reader too.
    std::vector<BYTE> out((row.size() * depth + 7) / 8);
    for (std::size_t x = 0; x < row.size(); ++x)
        out[x * depth / 8] |= BYTE(row[x] << (8 - depth - x * depth % 8));
    return out;
}

// The colours follow from the index so that a test can recompute them; the products wrap at 256,
// so entry 199 has blue 2587 mod 256 = 27. The caller owns the handle and must delete it.
HPALETTE MakePalette(int count) {
    LOGPALETTE p;
    p.palNumEntries = WORD(count);
    for (int i = 0; i < count; ++i)
        p.palPalEntry.push_back({BYTE(i * 7), BYTE(255 - i), BYTE(i * 13), 0});
    return CreatePalette(&p);
}

// Walks the chunks of a PNG file and returns their four-letter types in file order. It trusts the
// lengths it reads and checks no CRC, so it suits files the writer has just made.
std::vector<std::string> ChunkTypes(const std::string& file) {
    std::vector<std::string> types;
    // The first 8 bytes are the PNG signature. The loop ends when too few bytes remain for a
    // length and a type.
    for (std::size_t pos = 8; pos + 8 <= file.size();) {
        const auto* b = reinterpret_cast<const unsigned char*>(file.data() + pos);
        // Chunk lengths are big-endian and cover the data alone, so the step to the next chunk
        // adds 12 for length, type and CRC. An IHDR of 13 bytes at 8 puts the next chunk at 33.
        const std::size_t length = (std::size_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
        types.push_back(file.substr(pos + 4, 4));
        pos += 12 + length;
    }
    return types;
}

struct RoundTripCase {
    int type, depth;
    bool interlaced;
    int trans; // 0 none; grey/RGB: a key; indexed: per-entry alpha with transparent entries
};

class PngRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(PngRoundTrip, PixelsPaletteAndTransparencyComeBack) {
    ScopedTestEnv env;
    const RoundTripCase c = GetParam();
    const std::string path = env.WorkDir() + "/round.png";
    // 33 pixels cross byte boundaries at every packed depth.
    const int paletteCount = c.type == 3 ? std::min(1 << c.depth, 200) : 0;
    // The seed differs for each pair of type and depth. Indexed images at 8 bits use 200 entries
    // instead of 256, so the palette size has to come back from the file and cannot be derived
    // from the depth.
    TestImage img = MakeImage(c.type, c.depth, 33, 7, paletteCount, c.type * 100 + c.depth);
    // Taken before the test makes its own palette, so at the end both that one and the one the
    // reader creates must be gone.
    const std::size_t buffersBefore = HandleTable::Instance().Count(HandleKind::Palette);

    PngFileRecord w;
    w.path = path.c_str();
    w.colorType = BYTE(c.type);
    w.bitDepth = BYTE(c.depth);
    w.width = img.width;
    w.height = img.height;
    w.filter = 5;
    w.compression = 9;
    w.background = 0xFFFFFF;
    w.interlaced = c.interlaced;
    w.rows = img.rowPtrs.data();
    // A record with an alpha pointer is refused for RGB, so an image without alpha must pass null
    // and not the data pointer of an empty vector.
    w.alpha = img.alpha.empty() ? nullptr : img.alpha.data();
    std::vector<BYTE> paletteAlpha;
    PngTransValue key = 0;
    if (c.type == 3) {
        w.palette = MakePalette(paletteCount);
        w.paletteEntries = paletteCount;
        if (c.trans) {
            // Everything is opaque but entry 0, at half, and the last entry, which becomes the
            // key. The smallest palette has two entries, so these two cannot coincide.
            paletteAlpha.assign(paletteCount, 255);
            paletteAlpha[0] = 128; // partial alpha must survive
            key = PngTransValue(paletteCount - 1);
            w.paletteAlpha = paletteAlpha.data();
        }
    } else if (c.trans) {
        // A value taken from the image so that it is in range.
        const std::vector<BYTE>& r = img.rows[1];
        // Rows hold 16-bit samples high byte first, so bytes 0x12 0x34 make the grey key 0x1234.
        // An RGB key has red in its lowest bits, then green, then blue, in steps of 8 or 16 bits;
        // at 16 bits it fills 48 bits, which is why the parts are widened before shifting.
        if (c.type == 0)
            key = c.depth == 16 ? (PngTransValue(r[0]) << 8 | r[1]) : r[0];
        else if (c.depth == 16)
            key = (PngTransValue(r[0]) << 8 | r[1]) | (PngTransValue(r[2]) << 8 | r[3]) << 16 |
                  (PngTransValue(r[4]) << 8 | r[5]) << 32;
        else
            key = r[0] | PngTransValue(r[1]) << 8 | PngTransValue(r[2]) << 16;
    }
    if (c.trans) {
        w.trans = &key;
        w.transCount = 1;
    }
    ASSERT_EQ(Png_Write(&w), 1);

    PngFileRecord r;
    r.path = path.c_str();
    ASSERT_NE(Png_Read(&r, 0), 0);
    EXPECT_EQ(r.colorType, c.type);
    EXPECT_EQ(r.bitDepth, c.depth);
    EXPECT_EQ(r.width, img.width);
    EXPECT_EQ(r.height, img.height);
    EXPECT_EQ(r.interlaced, c.interlaced ? 1 : 0);
    EXPECT_EQ(r.background, 0xFFFFFFu);
    for (int y = 0; y < img.height; ++y) {
        // The expectation sets the length compared, so bytes a read row may have beyond the packed
        // pixels do not matter.
        const std::vector<BYTE> expected = PackRow(img.rows[y], c.depth);
        ASSERT_EQ(std::memcmp(r.rows[y], expected.data(), expected.size()), 0) << "row " << y;
    }
    if (img.alpha.empty()) {
        EXPECT_EQ(r.alpha, nullptr);
    } else {
        ASSERT_NE(r.alpha, nullptr);
        EXPECT_EQ(std::memcmp(r.alpha, img.alpha.data(), img.alpha.size()), 0);
    }
    if (c.type == 3) {
        ASSERT_NE(r.palette, 0u);
        ASSERT_EQ(r.paletteEntries, paletteCount);
        std::vector<PALETTEENTRY> entries(paletteCount);
        ASSERT_EQ(GetPaletteEntries(r.palette, 0, paletteCount, entries.data()),
                  UINT(paletteCount));
        // The last entry is checked because it depends on the whole palette having been stored in
        // order.
        EXPECT_EQ(entries[paletteCount - 1].peBlue, BYTE((paletteCount - 1) * 13));
        // An indexed image has a palette alpha table after reading even if none was written; it is
        // then 255 throughout.
        ASSERT_NE(r.paletteAlpha, nullptr);
        EXPECT_EQ(r.paletteAlpha[0], c.trans ? 128 : 255);
        EXPECT_EQ(r.paletteAlpha[paletteCount - 1], c.trans ? 0 : 255);
        // The writer does not take over the palette, so the test deletes the one it made; the
        // final handle count depends on it.
        DeleteObject(w.palette);
    } else {
        EXPECT_EQ(r.palette, 0u);
        EXPECT_EQ(r.paletteAlpha, nullptr);
    }
    if (c.trans) {
        // For indexed images the half transparent entry 0 does not count as a key; the fully
        // transparent last entry is the one reported.
        ASSERT_EQ(r.transCount, 1);
        EXPECT_EQ(r.trans[0], key);
    } else {
        EXPECT_EQ(r.transCount, 0);
    }
    // The first call frees the rows and clears the pointer, which lets a second call return false
    // instead of freeing again.
    EXPECT_TRUE(Png_Free(&r));
    EXPECT_EQ(r.rows, nullptr);
    EXPECT_FALSE(Png_Free(&r));
    EXPECT_EQ(HandleTable::Instance().Count(HandleKind::Palette), buffersBefore);
}

// Lists the 15 pairs of type and depth PNG allows. The 11 without an alpha channel run with and
// without interlacing and a key, the 4 with alpha skip the key, giving 11 * 4 + 4 * 2 = 52 cases.
std::vector<RoundTripCase> RoundTripCases() {
    std::vector<RoundTripCase> cases;
    const std::vector<std::pair<int, int>> kinds = {{0, 1}, {0, 2},  {0, 4},  {0, 8}, {0, 16},
                                                    {2, 8}, {2, 16}, {3, 1},  {3, 2}, {3, 4},
                                                    {3, 8}, {4, 8},  {4, 16}, {6, 8}, {6, 16}};
    for (auto [type, depth] : kinds)
        for (bool interlaced : {false, true})
            for (int trans : {0, 1})
                if (!(trans && (type == 4 || type == 6)))
                    cases.push_back({type, depth, interlaced, trans});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryTypeAndDepth, PngRoundTrip, ::testing::ValuesIn(RoundTripCases()),
                         [](const auto& info) {
                             const RoundTripCase& c = info.param;
                             // GoogleTest needs unique names of letters, digits and underscores,
                             // for example type3_depth8_adam7_trns.
                             return "type" + std::to_string(c.type) + "_depth" +
                                    std::to_string(c.depth) + (c.interlaced ? "_adam7" : "") +
                                    (c.trans ? "_trns" : "");
                         });

TEST(PngText, LatinTextAsTextChunkOtherTextAsInternationalBothReadBack) {
    ScopedTestEnv env;
    const std::string path = env.WorkDir() + "/text.png";
    TestImage img = MakeImage(2, 8, 4, 3, 0, 1);
    const std::string longLatin(3000, 'x');
    const std::string longChinese = [] {
        std::string s;
        for (int i = 0; i < 500; ++i)
            s += "长";
        return s;
    }();
    std::vector<std::string> keys = {"Comment", "Title", "Author", "Description"};
    // The first text has characters outside Latin-1 and the second has accents that Latin-1 can
    // hold; the long ones, 3000 and 1500 bytes of UTF-8, are there to be compressed.
    std::vector<std::string> texts = {"中文注释 with ASCII", "Café crème", longLatin, longChinese};
    std::vector<char*> keyPtrs, textPtrs;
    // The pointers refer to the strings' own buffers, so keys and texts must not change until the
    // write and the comparisons are done.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keyPtrs.push_back(keys[i].data());
        textPtrs.push_back(texts[i].data());
    }
    PngFileRecord w;
    w.path = path.c_str();
    w.colorType = 2;
    w.bitDepth = 8;
    w.width = img.width;
    w.height = img.height;
    w.compression = 9;
    w.rows = img.rowPtrs.data();
    w.textCount = LONG(keys.size());
    w.keys = keyPtrs.data();
    w.texts = textPtrs.data();
    ASSERT_EQ(Png_Write(&w), 1);

    // Chunks by text: iTXt, tEXt, then the two long ones compressed (zTXt,
    // and iTXt whose compression flag is set).
    const std::string file = ReadFileBytes(path);
    std::vector<std::string> textChunks;
    for (const std::string& t : ChunkTypes(file))
        if (t == "tEXt" || t == "zTXt" || t == "iTXt")
            textChunks.push_back(t);
    EXPECT_EQ(textChunks, (std::vector<std::string>{"iTXt", "tEXt", "zTXt", "iTXt"}));
    // A run of 100 equal letters in the file would mean the long Latin text was stored
    // uncompressed.
    EXPECT_EQ(file.find(longLatin.substr(0, 100)), std::string::npos);

    PngFileRecord r;
    r.path = path.c_str();
    ASSERT_NE(Png_Read(&r, 0), 0);
    ASSERT_EQ(r.textCount, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::string(r.keys[i]), keys[i]);
        EXPECT_EQ(std::string(r.texts[i]), texts[i]);
    }
    Png_Free(&r);
}

TEST(PngRead, PaletteTakenByTheCallerOutlivesFree) {
    ScopedTestEnv env;
    const std::string path = env.WorkDir() + "/p.png";
    TestImage img = MakeImage(3, 8, 5, 5, 3, 2);
    PngFileRecord w;
    w.path = path.c_str();
    w.colorType = 3;
    w.bitDepth = 8;
    w.width = w.height = 5;
    w.compression = 9;
    w.palette = MakePalette(3);
    w.rows = img.rowPtrs.data();
    ASSERT_EQ(Png_Write(&w), 1);
    DeleteObject(w.palette);

    // Counted after the written palette is deleted, so the baseline holds neither palette of this
    // test.
    const std::size_t palettes = HandleTable::Instance().Count(HandleKind::Palette);
    PngFileRecord r;
    r.path = path.c_str();
    ASSERT_NE(Png_Read(&r, 0), 0);
    const HPALETTE taken = r.palette;
    // Clearing the field is how a caller takes ownership: Png_Free then has no palette to delete,
    // and the caller must delete the handle itself.
    r.palette = 0;
    ASSERT_TRUE(Png_Free(&r));
    // Asking for no entries with a null buffer returns the palette's size, which proves that the
    // handle is still valid.
    EXPECT_EQ(GetPaletteEntries(taken, 0, 0, nullptr), 3u);
    EXPECT_TRUE(DeleteObject(taken));
    EXPECT_EQ(HandleTable::Instance().Count(HandleKind::Palette), palettes);
}

// The damaged files of every format in one fixture folder (its scripts and
// README excluded).
std::vector<std::string> DamagedFixtures(const char* folder, const std::string& prefix = "") {
    std::vector<std::string> paths;
    const std::filesystem::path dir = std::filesystem::path(QLM_TEST_DATA) / folder;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 matches at the start alone, so it tests for the prefix; an empty
        // prefix accepts each name.
        if (name.rfind(prefix, 0) == 0 && name != "README" && entry.path().extension() != ".py")
            paths.push_back(entry.path().string());
    }
    // Directory order is unspecified, so sorting keeps the order of the runs and their messages
    // stable.
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(PngRead, DamagedAndOtherFilesGiveZeroAndAnEmptyRecord) {
    ScopedTestEnv env;
    const std::string empty = env.WorkDir() + "/empty.png";
    ASSERT_TRUE(WriteFileBytes(empty, ""));
    // Guards against a fixture folder that has lost its files, with which the loop below would
    // pass without testing much.
    ASSERT_GE(DamagedFixtures("broken", "png_").size(), 15u);
    std::vector<std::string> paths = DamagedFixtures("broken");
    // A bad CRC in an ancillary chunk is refused here too; the image model
    // recovers that file through the other formats' readers.
    const std::vector<std::string> recoverable = DamagedFixtures("recoverable");
    ASSERT_FALSE(recoverable.empty());
    paths.insert(paths.end(), recoverable.begin(), recoverable.end());
    paths.push_back(empty);
    paths.push_back(env.WorkDir() + "/missing.png");
    const std::size_t palettes = HandleTable::Instance().Count(HandleKind::Palette);
    for (const std::string& path : paths) {
        PngFileRecord r;
        r.path = path.c_str();
        // Stale values as from an earlier read; a failed read must reset them, or a caller could
        // trust a size or a text count with nothing behind it.
        r.width = 99;
        r.textCount = 3;
        EXPECT_EQ(Png_Read(&r, 0), 0) << path;
        EXPECT_EQ(r.rows, nullptr) << path;
        EXPECT_EQ(r.width, 0) << path;
        EXPECT_EQ(r.textCount, 0) << path;
        EXPECT_FALSE(Png_Free(&r)) << path;
    }
    EXPECT_EQ(HandleTable::Instance().Count(HandleKind::Palette), palettes);
}

TEST(PngWrite, InvalidRecordsAreRefusedAndLeaveTheTargetAlone) {
    ScopedTestEnv env;
    const std::string path = env.WorkDir() + "/keep.png";
    // Known content that any early opening or truncation of the target would destroy.
    ASSERT_TRUE(WriteFileBytes(path, "old"));
    TestImage grey4 = MakeImage(0, 4, 6, 2, 0, 4);
    TestImage rgb = MakeImage(2, 8, 6, 2, 0, 5);
    TestImage indexed = MakeImage(3, 8, 6, 2, 4, 6);
    const HPALETTE palette = MakePalette(4);
    std::vector<BYTE> alpha(12, 255);
    PngTransValue twoKeys[2] = {1, 2};
    // One more than the largest 4-bit value, 15.
    PngTransValue sixteen = 16;
    char goodKey[] = "Comment", doubleSpace[] = "A  B", chineseKey[] = "注释", text[] = "t";
    char* goodKeys[] = {goodKey};
    char* badKeys1[] = {doubleSpace};
    char* badKeys2[] = {chineseKey};
    char* texts[] = {text};

    // Builds a valid record for an image, so that each case breaks one thing. The record borrows
    // the image's row pointers, and the image must outlive it.
    auto base = [&](TestImage& img) {
        PngFileRecord r;
        r.path = path.c_str();
        r.colorType = BYTE(img.type);
        r.bitDepth = BYTE(img.depth);
        r.width = img.width;
        r.height = img.height;
        r.compression = 9;
        r.rows = img.rowPtrs.data();
        if (img.type == 3)
            r.palette = palette;
        return r;
    };
    struct Case {
        const char* name;
        std::function<void(PngFileRecord&)> spoil;
        TestImage* img;
    };
    TestImage tooBright = grey4;
    // The copy owns its rows, but its pointers still lead to grey4 until PointRows runs; without
    // that call the writer would see the valid pixels.
    tooBright.rows[1][3] = 16;
    PointRows(tooBright);
    TestImage beyondPalette = indexed;
    // The palette has entries 0 to 3, so 4 is the first index beyond it.
    beyondPalette.rows[0][0] = 4;
    PointRows(beyondPalette);
    const std::vector<Case> cases = {
        {"RGB at 4 bits", [](PngFileRecord& r) { r.bitDepth = 4; }, &rgb},
        {"type 5", [](PngFileRecord& r) { r.colorType = 5; }, &rgb},
        {"no rows", [](PngFileRecord& r) { r.rows = nullptr; }, &rgb},
        {"width 32001", [](PngFileRecord& r) { r.width = 32001; }, &rgb},
        {"filter 6", [](PngFileRecord& r) { r.filter = 6; }, &rgb},
        {"value beyond depth", [](PngFileRecord&) {}, &tooBright},
        {"index beyond palette", [](PngFileRecord&) {}, &beyondPalette},
        {"no palette", [](PngFileRecord& r) { r.palette = 0; }, &indexed},
        {"palette of 16 at 2 bits",
         [](PngFileRecord& r) {
             // The pixels, 0 to 3, still fit 2 bits, so the refusal has to come from the palette
             // size: 2 bits can address 4 entries.
             r.bitDepth = 2;
             r.paletteEntries = 16;
         },
         &indexed},
        {"alpha on RGB", [&](PngFileRecord& r) { r.alpha = alpha.data(); }, &rgb},
        {"RGBA without alpha", [](PngFileRecord& r) { r.colorType = 6; }, &rgb},
        {"two keys on RGB",
         [&](PngFileRecord& r) {
             // A single key on RGB is valid, as the round trip shows; the second one is what makes
             // this record invalid.
             r.trans = twoKeys;
             r.transCount = 2;
         },
         &rgb},
        {"key beyond depth",
         [&](PngFileRecord& r) {
             r.trans = &sixteen;
             r.transCount = 1;
         },
         &grey4},
        {"double space in key",
         [&](PngFileRecord& r) {
             r.textCount = 1;
             r.keys = badKeys1;
             r.texts = texts;
         },
         &rgb},
        {"key not Latin-1",
         [&](PngFileRecord& r) {
             r.textCount = 1;
             r.keys = badKeys2;
             r.texts = texts;
         },
         &rgb},
    };
    for (const Case& c : cases) {
        // A fresh record for each case keeps one case's damage out of the next.
        PngFileRecord r = base(*c.img);
        c.spoil(r);
        // The writer returns -1 for a record it refuses, 0 when the file cannot be written and 1
        // on success; the end of this test covers the other two.
        EXPECT_EQ(Png_Write(&r), -1) << c.name;
    }
    EXPECT_EQ(ReadFileBytes(path), "old");

    // Shows that the base record with a proper key is accepted, so the refusals above come from
    // the spoiled fields.
    PngFileRecord ok = base(rgb);
    ok.textCount = 1;
    ok.keys = goodKeys;
    ok.texts = texts;
    const std::string nowhere = env.WorkDir() + "/no/such/folder.png";
    ok.path = nowhere.c_str();
    EXPECT_EQ(Png_Write(&ok), 0);
    ok.path = path.c_str();
    EXPECT_EQ(Png_Write(&ok), 1);
    EXPECT_NE(ReadFileBytes(path), "old");
    DeleteObject(palette);
}

} // namespace
