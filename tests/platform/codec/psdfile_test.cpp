/*
 * Builds PSD files in memory with WritePsd, reads them with PsdRead and compares layers, masks,
 * names and the merged image with what was asked for. Damaged variants are made by overwriting
 * bytes at known offsets; they show when a file is refused and when the reader drops the layers
 * but keeps the merged image. The later tests set tight decode limits for a while, then go through
 * the file library, which describes and reads the merged image and hands each layer to a callback
 * as a frame, its rows and an end.
 */
#include "decode_limits.h"
#include "global_memory.h"
#include "psd_writer.h"
#include "psdfile.h"
#include "q32file.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace qlm::test;
using qlm::PsdDocument;
using qlm::PsdRead;
using qlm::PsdResult;

// Asks for layers and merged image unless told otherwise; the bytes need to live only for the call
// here, as the tests pass temporaries.
PsdResult Read(const Bytes& f, PsdDocument& doc, unsigned parts = qlm::kPsdLayers | qlm::kPsdMerged) {
    return PsdRead(f.data(), f.size(), parts, doc);
}

TEST(PsdReader, LayersComeBackAsWritten) {
    // The arguments are left, top, width, height, name and colour, so this layer covers columns 5
    // to 8 and rows 7 to 9. The others are copies that each vary storage, transparency or
    // position.
    TestLayer raw = MakeLayer(5, 7, 4, 3, "raw", 200, 10, 30);
    TestLayer rle = raw;
    rle.pascalName = "packbits";
    // PSD channel compression: 0 is raw, 1 PackBits, 2 zip and 3 zip with prediction.
    rle.compression = 1;
    rle.alpha = true;
    TestLayer zip = raw;
    zip.pascalName = "zip";
    zip.compression = 2;
    zip.layerMask = true;
    TestLayer predicted = raw;
    predicted.pascalName = "predicted";
    predicted.compression = 3;
    predicted.alpha = true;
    TestLayer outside = raw;
    outside.pascalName = "outside";
    // Sticks out at the right and the top of the 20 x 10 document: 17 + 4 = 21 is cut to 20, and
    // row -1 is cut off, leaving 3 x 2 pixels.
    outside.left = 17;
    outside.top = -1;
    outside.alpha = true;
    TestLayer disabledMask = zip;
    disabledMask.pascalName = "mask off";
    // The mask data is still in the file, but a disabled mask must not count, so the layer is
    // expected without one.
    disabledMask.maskDisabled = true;
    TestLayer gone = raw;
    gone.pascalName = "gone";
    // Lies wholly right of the document. It is clipped to zero width at column 20 but stays in the
    // list, so later layers would keep their numbers.
    gone.left = 40;
    const std::vector<TestLayer> layers{raw, rle, zip, predicted, outside, disabledMask, gone};
    PsdDocument doc;
    ASSERT_EQ(Read(WritePsd(20, 10, 8, 3, layers), doc), PsdResult::Ok);
    EXPECT_EQ(doc.width, 20);
    EXPECT_EQ(doc.height, 10);
    EXPECT_FALSE(doc.layersDamaged);
    ASSERT_EQ(doc.layerCount, 7);
    ASSERT_EQ(doc.layers.size(), 7u);
    EXPECT_EQ(doc.merged, Bytes(20 * 10 * 3, 77));

    struct Expect {
        int left, top, right, bottom;
        bool hasMask;
        int alphaFirstColumn; // column 0 of the clipped rectangle, in layer coordinates
        bool halfMask;
    };
    const Expect expected[] = {
        {5, 7, 9, 10, false, 0, false}, {5, 7, 9, 10, true, 0, false}, {5, 7, 9, 10, true, 0, true},
        {5, 7, 9, 10, true, 0, false},  {17, 0, 20, 2, true, 0, false}, {5, 7, 9, 10, false, 0, false},
        {20, 7, 20, 10, false, 0, false},
    };
    for (std::size_t i = 0; i < layers.size(); ++i) {
        SCOPED_TRACE(layers[i].pascalName);
        const qlm::PsdLayer& l = doc.layers[i];
        const Expect& e = expected[i];
        // Layer numbers start at 1, while the vector starts at 0.
        EXPECT_EQ(l.number, int(i) + 1);
        EXPECT_EQ(l.name, layers[i].pascalName);
        EXPECT_EQ((std::vector<int>{l.left, l.top, l.right, l.bottom}),
                  (std::vector<int>{e.left, e.top, e.right, e.bottom}));
        EXPECT_EQ(l.hasMask, e.hasMask);
        // Zero for the layer outside the document, for which the pixel and mask checks then have
        // nothing to compare.
        const std::size_t area = std::size_t(l.Width()) * l.Height();
        ASSERT_EQ(l.rgb.size(), area * 3);
        for (std::size_t p = 0; p < area; ++p)
            ASSERT_EQ((Bytes{l.rgb[3 * p], l.rgb[3 * p + 1], l.rgb[3 * p + 2]}), (Bytes{200, 10, 30}));
        if (!e.hasMask) {
            EXPECT_TRUE(l.mask.empty());
            continue;
        }
        ASSERT_EQ(l.mask.size(), area);
        for (int y = 0; y < l.Height(); ++y)
            for (int x = 0; x < l.Width(); ++x) {
                // The alpha written is 10 times the column within the unclipped layer, so x is
                // moved back by the part cut off at the left. A column 2 gives 20; a layer without
                // alpha is opaque, 255.
                int want = layers[i].alpha ? 10 * (x + l.left - layers[i].left) : 255;
                // The layer mask hides the right half: of 4 columns, 0 and 1 stay at 255 and 2 and
                // 3 become 0.
                if (e.halfMask && x >= layers[i].width / 2)
                    want = 0;
                ASSERT_EQ(l.mask[std::size_t(y) * l.Width() + x], want) << x << "," << y;
            }
    }
}

TEST(PsdReader, SixteenBitGreyKeepsHighBytes) {
    TestLayer grey = MakeLayer(1, 1, 3, 2, "g", 0x9c);
    for (int compression : {0, 1, 2}) {
        SCOPED_TRACE(compression);
        // Runs raw, PackBits and zip, since each must cope with two bytes a sample. The one grey
        // value must come back in all three colour bytes.
        grey.compression = compression;
        PsdDocument doc;
        ASSERT_EQ(Read(WritePsd(6, 4, 16, 1, {grey, grey}), doc), PsdResult::Ok);
        EXPECT_EQ(doc.depth, 16);
        ASSERT_EQ(doc.layers.size(), 2u);
        EXPECT_EQ(doc.layers[0].rgb, Bytes(3 * 2 * 3, 0x9c));
        EXPECT_EQ(doc.merged, Bytes(6 * 4 * 3, 77));
    }
}

TEST(PsdReader, NamesUnicodeFirstThenGb18030) {
    TestLayer uni = MakeLayer(0, 0, 2, 2, "x");
    // The Unicode name differs from the Pascal name "x", so the result tells which of them was
    // used.
    uni.unicodeName = u"背景图层";
    const TestLayer gb = MakeLayer(0, 0, 2, 2, "\xb1\xb3\xbe\xb0"); // 背景 in GB18030
    // These bytes cannot be whole GB18030 text: e6 a0 makes a pair and 91 is a lead byte with
    // nothing after it. The name above in turn cannot be UTF-8, because b1 does not start a
    // character there.
    const TestLayer utf8 = MakeLayer(0, 0, 2, 2, "\xe6\xa0\x91");    // 树 in UTF-8, as ImageMagick writes it
    PsdDocument doc;
    ASSERT_EQ(Read(WritePsd(4, 4, 8, 3, {uni, gb, utf8}), doc), PsdResult::Ok);
    ASSERT_EQ(doc.layers.size(), 3u);
    EXPECT_EQ(doc.layers[0].name, "背景图层");
    EXPECT_EQ(doc.layers[1].name, "背景");
    EXPECT_EQ(doc.layers[2].name, "树");
}

TEST(PsdReader, AUnicodeNameBlockTooShortForItsCountIsPassedOver) {
    TestLayer uni = MakeLayer(0, 0, 2, 2, "x");
    uni.unicodeName = u"背景图层";
    Bytes f = WritePsd(4, 4, 8, 3, {uni});
    const std::string key = "luni";
    // Finds the key of the Unicode name block; the four bytes after it are the block's length.
    const auto at = std::search(f.begin(), f.end(), key.begin(), key.end());
    ASSERT_NE(at, f.end());
    // The block's length says 0: its count and characters lie beyond it.
    std::fill(at + 4, at + 8, 0);
    PsdDocument doc;
    ASSERT_EQ(Read(f, doc), PsdResult::Ok);
    ASSERT_EQ(doc.layers.size(), 1u);
    // With the block passed over, the Pascal name is what remains.
    EXPECT_EQ(doc.layers[0].name, "x");
}

TEST(PsdReader, ColourLayersOfAGreyscaleDocumentKeepTheirColours) {
    // ImageMagick writes a greyscale document when the first image is grey,
    // with its layers in colour.
    Bytes f = WritePsd(6, 4, 8, 3, {MakeLayer(1, 1, 3, 2, "c", 200, 10, 30)});
    // The header's 16-bit fields are big-endian, so for these small values changing the low byte
    // is enough: the channel count is at 12 and the colour mode at 24.
    f[13] = 1; // one channel in the merged image
    f[25] = 1; // greyscale
    PsdDocument doc;
    ASSERT_EQ(Read(f, doc), PsdResult::Ok);
    EXPECT_EQ(doc.mode, 1);
    ASSERT_EQ(doc.layers.size(), 1u);
    for (std::size_t p = 0; p < 6; ++p)
        ASSERT_EQ(Bytes(doc.layers[0].rgb.begin() + 3 * p, doc.layers[0].rgb.begin() + 3 * p + 3),
                  (Bytes{200, 10, 30}));
    // The single grey plane is spread over three bytes a pixel, so a merged image is RGB whatever
    // the document's mode.
    EXPECT_EQ(doc.merged, Bytes(6 * 4 * 3, 77));
}

TEST(PsdReader, FilesWrittenByImageMagick) {
    for (const char* file : {"magick_two_layers_8.psd", "magick_two_layers_16.psd"}) {
        SCOPED_TRACE(file);
        PsdDocument doc;
        ASSERT_EQ(qlm::PsdReadFile((std::string(QLM_TEST_DATA) + "/psd/" + file).c_str(),
                                   qlm::kPsdLayers | qlm::kPsdMerged, doc),
                  PsdResult::Ok);
        EXPECT_EQ(doc.width, 20);
        EXPECT_EQ(doc.height, 10);
        ASSERT_EQ(doc.layers.size(), 2u);
        EXPECT_EQ(doc.layers[0].name, "L1");
        EXPECT_EQ((std::vector<int>{doc.layers[0].left, doc.layers[0].top, doc.layers[0].right,
                                    doc.layers[0].bottom}),
                  (std::vector<int>{5, 3, 13, 7}));
        EXPECT_FALSE(doc.layers[0].hasMask);
        EXPECT_EQ(doc.layers[1].name, "L2");
        EXPECT_EQ((std::vector<int>{doc.layers[1].left, doc.layers[1].top, doc.layers[1].right,
                                    doc.layers[1].bottom}),
                  (std::vector<int>{0, 0, 6, 6}));
        EXPECT_FALSE(doc.layers[1].hasMask);
        // The merged image is the red background with the layers over it.
        ASSERT_EQ(doc.merged.size(), 20u * 10 * 3);
        // Pixel 19 of the first row is the top right corner, outside both layers, so the
        // background must show.
        EXPECT_EQ((Bytes{doc.merged[3 * 19], doc.merged[3 * 19 + 1], doc.merged[3 * 19 + 2]}),
                  (Bytes{255, 0, 0}));
    }
}

// Offsets inside a file WritePsd makes of one 4 x 3 layer with raw channels.
constexpr std::size_t kLayerSectionLength = 26 + 4 + 4 + 4;
// Comes to 46, with the section length at 38. These offsets depend on the exact layout WritePsd
// produces and must follow any change to it.
constexpr std::size_t kLayerCount = kLayerSectionLength + 4 + 4;
// Comes to 68: past the layer count (2), the rectangle (16), the channel count (2) and the first
// channel's id (2).
constexpr std::size_t kFirstChannelLength = kLayerCount + 2 + 16 + 2 + 2;

// Stores big-endian, as PSD does. There is no bounds check: at + 1 must lie inside f.
void Set16(Bytes& f, std::size_t at, std::uint32_t v) {
    f[at] = std::uint8_t(v >> 8);
    f[at + 1] = std::uint8_t(v);
}
// High half first, so 0x7ffffff0 is stored as 7f ff ff f0.
void Set32(Bytes& f, std::size_t at, std::uint32_t v) {
    Set16(f, at, v >> 16);
    Set16(f, at + 2, v & 0xffff);
}

TEST(PsdReader, HostileFilesAreRefusedOrFallBack) {
    const TestLayer layer = MakeLayer(0, 0, 4, 3, "a", 1);
    // Each case below copies this file or the PackBits one and damages the copy, so the cases do
    // not affect one another.
    const Bytes good = WritePsd(8, 6, 8, 3, {layer});
    TestLayer packed = layer;
    packed.compression = 1;
    const Bytes goodRle = WritePsd(8, 6, 8, 3, {packed});
    // MergedOnly means that the read succeeds with the layers dropped and marked damaged. That
    // needs an intact section length, since it tells where the merged image begins.
    enum Outcome { Refused, Unsupported, MergedOnly };
    struct Case {
        const char* name;
        std::function<Bytes()> make;
        Outcome outcome;
    };
    const std::vector<Case> cases{
        {"cut in header", [&] { return Bytes(good.begin(), good.begin() + 20); }, Refused},
        {"cut in resources", [&] { return Bytes(good.begin(), good.begin() + 33); }, Refused},
        {"cut in layer records", [&] { return Bytes(good.begin(), good.begin() + kFirstChannelLength); }, Refused},
        {"cut in merged image", [&] { return Bytes(good.begin(), good.end() - 5); }, Refused},
        {"30000 layers in a small file",
         [&] {
             // The count asks for far more records than the section can hold, but the section's
             // length is untouched, so the merged image can still be found.
             Bytes f = good;
             Set16(f, kLayerCount, 30000);
             return f;
         },
         MergedOnly},
        {"channel length past the end",
         [&] {
             // The damage lies within one layer record, so it costs the layers and not the file.
             Bytes f = good;
             Set32(f, kFirstChannelLength, 0x7ffffff0);
             return f;
         },
         MergedOnly},
        {"layer section past the end",
         [&] {
             // Here the outer length is wrong, which leaves no place to look for the merged image,
             // and the whole file is refused.
             Bytes f = good;
             Set32(f, kLayerSectionLength, 0xfffffff0);
             return f;
         },
         Refused},
        {"PackBits run overflowing a row",
         [&] {
             Bytes f = goodRle;
             // The first channel's first row: a repeat of 4 becomes a repeat of 100.
             for (std::size_t i = kLayerCount; i + 1 < f.size(); ++i)
                 if (f[i] == 0xfd && f[i + 1] == 1) { // -3: four copies of 1
                     // A PackBits byte of -n repeats the next byte n + 1 times, so -3 gives 4
                     // copies and -99 gives 100, far beyond the row's 4 pixels.
                     f[i] = std::uint8_t(-99);
                     break;
                 }
             return f;
         },
         MergedOnly},
        {"0 x 0 document",
         [&] {
             // The header holds the height at 14 and the width at 18.
             Bytes f = good;
             Set32(f, 14, 0);
             Set32(f, 18, 0);
             return f;
         },
         Refused},
        {"40000 pixels wide",
         [&] {
             Bytes f = good;
             Set32(f, 18, 40000);
             return f;
         },
         Refused},
        {"version 2",
         [&] {
             // Version 2 is the large document format, a valid file of a kind this reader does not
             // take; hence Unsupported and not Broken.
             Bytes f = good;
             Set16(f, 4, 2);
             return f;
         },
         Unsupported},
        {"CMYK",
         [&] {
             // Colour mode 4 in the header is CMYK.
             Bytes f = good;
             Set16(f, 24, 4);
             return f;
         },
         Unsupported},
        {"not a PSD file", [] { return Bytes{'G', 'I', 'F', '8', '9', 'a'}; }, Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PsdDocument doc;
        const PsdResult result = Read(c.make(), doc);
        switch (c.outcome) {
        case Refused:
            EXPECT_EQ(result, PsdResult::Broken);
            break;
        case Unsupported:
            EXPECT_EQ(result, PsdResult::Unsupported);
            break;
        case MergedOnly:
            // Success alone is not enough here: the flag must tell the caller that layers were
            // lost, and none may be left half read.
            ASSERT_EQ(result, PsdResult::Ok);
            EXPECT_TRUE(doc.layersDamaged);
            EXPECT_TRUE(doc.layers.empty());
            EXPECT_EQ(doc.merged.size(), 8u * 6 * 3);
            break;
        }
    }
}

TEST(PsdReader, HeaderOnlyGivesSizeAndLayerCount) {
    // Three layers with empty names; the count must be right although no layer is kept.
    const TestLayer layer = MakeLayer(0, 0, 2, 2, "");
    PsdDocument doc;
    ASSERT_EQ(Read(WritePsd(9, 5, 8, 3, {layer, layer, layer}), doc, qlm::kPsdHeader), PsdResult::Ok);
    EXPECT_EQ(doc.width, 9);
    EXPECT_EQ(doc.height, 5);
    EXPECT_EQ(doc.layerCount, 3);
    EXPECT_TRUE(doc.layers.empty());
    EXPECT_TRUE(doc.merged.empty());
}

} // namespace

// ---------------------------------------------------------------------------
// Limits, and the file library's layered format.

namespace {

// Replaces the process-wide decode limits for the life of the object. The destructor restores them
// even when a failed ASSERT leaves the test early, so later tests are not affected.
class ScopedLimits {
public:
    // The old limits are saved in the initialiser, before the body overwrites them.
    explicit ScopedLimits(const qlm::DecodeLimits& limits) : m_saved(qlm::GetDecodeLimits()) {
        qlm::SetDecodeLimits(limits);
    }
    ~ScopedLimits() { qlm::SetDecodeLimits(m_saved); }

private:
    qlm::DecodeLimits m_saved;
};

TEST(PsdReader, SizesPastTheDecodeLimitsAreRefusedBeforeTheLayersAreHeld) {
    const TestLayer full = MakeLayer(0, 0, 20, 10, "full", 9);
    {
        // A document of more pixels than the limits allow: refused before
        // any layer is allocated, even when only the layers are asked for.
        ScopedLimits limits({32000, 150, std::int64_t(1) << 30});
        // The document has 20 * 10 = 200 pixels against the 150 allowed.
        PsdDocument doc;
        EXPECT_EQ(Read(WritePsd(20, 10, 8, 3, {full, full}), doc, qlm::kPsdLayers), PsdResult::Broken);
    }
    {
        // Each layer fits, all of them together do not: the layers are
        // dropped and the merged image still reads.
        ScopedLimits limits({32000, 1 << 20, 3000});
        // The earlier limits were restored at the end of the block above. The pixel limit is now
        // well over 200, which leaves the 3000 to stop the four layers together.
        PsdDocument doc;
        ASSERT_EQ(Read(WritePsd(20, 10, 8, 3, std::vector<TestLayer>(4, full)), doc), PsdResult::Ok);
        EXPECT_TRUE(doc.layersDamaged);
        EXPECT_TRUE(doc.layers.empty());
        EXPECT_EQ(doc.merged.size(), 20u * 10 * 3);
    }
}

// Returns the path for handing on to the library. It uses EXPECT because ASSERT cannot be used in
// a function that returns a value.
std::string WriteFile(const ScopedTestEnv& env, const std::string& name, const Bytes& bytes) {
    std::filesystem::create_directories(env.WorkDir());
    const std::string path = env.WorkDir() + "/" + name;
    EXPECT_TRUE(WriteFileBytes(path, std::string(bytes.begin(), bytes.end())));
    return path;
}

// What the callback gathers for one layer. Rows are counted apart from the bytes, so that a wrong
// number of row events is noticed too.
struct DeliveredLayer {
    FioFrameInfo info;
    std::string name;
    Bytes rgb, mask;
    int imageRows = 0, maskRows = 0;
    bool ended = false;
};

// Frame callback; user is the vector to fill. A frame event adds an element, and the row and end
// events that follow go to the last one, so a frame must come before its rows.
int Collect(int event, void* data, void* user, int) {
    auto* layers = static_cast<std::vector<DeliveredLayer>*>(user);
    if (event == kFioEventFrame) {
        DeliveredLayer l;
        l.info = *static_cast<FioFrameInfo*>(data);
        const auto* record = static_cast<const FioLayerRecord*>(l.info.layer);
        // The name is copied now, as the record does not outlive the frame's events.
        if (record) l.name = record->name;
        l.info.layer = nullptr; // valid only during the frame's events
        layers->push_back(l);
    } else if (event == kFioEventRow) {
        const auto* row = static_cast<FioRowRecord*>(data);
        DeliveredLayer& l = layers->back();
        const bool image = row->kind == kFioRowImage;
        Bytes& plane = image ? l.rgb : l.mask;
        // Appends all rowBytes, so padding in a delivered row would show up as a wrong plane size.
        plane.insert(plane.end(), *row->bits, *row->bits + row->rowBytes);
        ++(image ? l.imageRows : l.maskRows);
    } else if (event == kFioEventEnd) {
        layers->back().ended = true;
    }
    return 1;
}

TEST(PsdReader, TheFileLibraryDescribesTheMergedImageAndDeliversEveryLayer) {
    ScopedTestEnv env;
    TestLayer placed = MakeLayer(5, 7, 4, 3, "placed", 200, 10, 30);
    TestLayer packed = MakeLayer(0, 0, 3, 2, "x", 1, 2, 3);
    packed.compression = 1;
    packed.alpha = true;
    // The name expected later is this one and not the Pascal "x".
    packed.unicodeName = u"前景图层";
    TestLayer masked = MakeLayer(2, 1, 4, 2, "masked", 50, 60, 70);
    masked.compression = 2;
    masked.layerMask = true;
    const std::string path =
        WriteFile(env, "three.psd", WritePsd(20, 10, 8, 3, {placed, packed, masked}));
    const HGLOBAL data = qfFileGetFileData(path.c_str(), 0);
    ASSERT_NE(data, 0u);
    LONG format = 0;
    {
        // The block ends the lock before the handle goes to the library again.
        qlm::GlobalLockGuard lock(data);
        const BYTE* b = lock.Data();
        format = FioGetLong(b, fio::kFormatNumber);
        EXPECT_EQ(FioGetLong(b, fio::kWidth), 20);
        EXPECT_EQ(FioGetLong(b, fio::kHeight), 10);
        EXPECT_EQ(FioGetLong(b, fio::kBits), 24);
        EXPECT_EQ(FioGetLong(b, fio::kImageType), kFioTypeTrueColour);
        // The frame count is 16 bits, low byte first, and counts the layers without the merged
        // image.
        EXPECT_EQ(b[fio::kFrameCount] | (b[fio::kFrameCount + 1] << 8), 3);
        EXPECT_EQ(FioGetLong(b, fio::kMaskPlanes), 0);
    }
    EXPECT_EQ(qlm::QfFormatName(data), "PSD");
    {
        qlm::ScopedGlobal info(qfFileGetFormatInfo(int(format)));
        qlm::GlobalLockGuard lock(info.Get());
        ASSERT_TRUE(lock);
        EXPECT_STREQ(reinterpret_cast<const char*>(lock.Data() + fioinfo::kExtension), "PSD");
        EXPECT_EQ(qfFileGetFormatModule(int(format)), "q32File");
        EXPECT_TRUE((lock.Data()[fioinfo::kTypeWord] & kQfCapFrames) != 0);
    }

    // The read gives the merged image.
    struct Merged {
        Bytes rows;
    } merged;
    QfReadRequest request;
    request.channels = kQfReadColour;
    request.colourRequest = 7;
    // The bits a pixel go into the high word.
    request.bitsWord = 24u << 16;
    request.userData = &merged;
    // The callback is a plain function without captures, so the rows reach the test through
    // userData.
    EXPECT_GT(qfFileRead(data, &request,
                         [](QfReadRequest* r, int, int, int width, int count, BYTE** rows, DWORD,
                            int, int) {
                             // Copies width * 3 bytes of each row, which leaves out any padding at
                             // its end.
                             auto* m = static_cast<Merged*>(r->userData);
                             for (int i = 0; i < count; ++i)
                                 m->rows.insert(m->rows.end(), rows[i], rows[i] + width * 3);
                             return 1;
                         }),
              0);
    EXPECT_EQ(merged.rows, Bytes(20 * 10 * 3, 77));

    std::vector<DeliveredLayer> layers;
    EXPECT_EQ(qfFileReadFrame(data, Collect, &layers), 1);
    // The collected layers hold copies, so they can be checked after the file data is freed.
    q32FileFreeFileData(data);
    ASSERT_EQ(layers.size(), 3u);
    struct Expect {
        LONG left, top, width, height;
        const char* name;
        bool mask;
        Bytes colour;
    };
    const Expect expected[] = {{5, 7, 4, 3, "placed", false, {200, 10, 30}},
                               {0, 0, 3, 2, "前景图层", true, {1, 2, 3}},
                               {2, 1, 4, 2, "masked", true, {50, 60, 70}}};
    for (std::size_t i = 0; i < layers.size(); ++i) {
        SCOPED_TRACE(i);
        const DeliveredLayer& l = layers[i];
        const Expect& e = expected[i];
        EXPECT_EQ(l.info.number, LONG(i + 1));
        EXPECT_EQ(l.info.type, kFioTypeTrueColour);
        EXPECT_EQ((std::vector<LONG>{l.info.left, l.info.top, l.info.width, l.info.height}),
                  (std::vector<LONG>{e.left, e.top, e.width, e.height}));
        EXPECT_EQ(l.name, e.name);
        EXPECT_EQ(l.info.hasMask != 0, e.mask);
        EXPECT_TRUE(l.ended);
        EXPECT_EQ(l.imageRows, e.height);
        // Three bytes a pixel with no padding; the asserted size also keeps the loop below inside
        // the buffer.
        ASSERT_EQ(l.rgb.size(), std::size_t(e.width * e.height * 3));
        for (std::size_t p = 0; p < l.rgb.size(); p += 3)
            ASSERT_EQ(Bytes(l.rgb.begin() + p, l.rgb.begin() + p + 3), e.colour);
        EXPECT_EQ(l.maskRows, e.mask ? e.height : 0);
    }
    // Transparency column by column; the layer mask keeps the left half.
    EXPECT_EQ(layers[1].mask, (Bytes{0, 10, 20, 0, 10, 20}));
    EXPECT_EQ(layers[2].mask, (Bytes{255, 255, 0, 0, 255, 255, 0, 0}));

    // One layer alone.
    layers.clear();
    const HGLOBAL again = qfFileGetFileData(path.c_str(), 0);
    // The last argument picks a layer by its number, counted from 1. Number 4 does not exist: the
    // call returns 0 and adds nothing, so the one element left is layer 3.
    EXPECT_EQ(qfFileReadFrame(again, Collect, &layers, 3), 1);
    EXPECT_EQ(qfFileReadFrame(again, Collect, &layers, 4), 0);
    q32FileFreeFileData(again);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].name, "masked");
}

TEST(PsdReader, TheFileLibraryRefusesWhatTheReaderDoesNotRead) {
    ScopedTestEnv env;
    const TestLayer layer = MakeLayer(0, 0, 4, 3, "a", 1);
    Bytes cmyk = WritePsd(8, 6, 8, 3, {layer, layer});
    // Low byte of the colour mode at 24; the version below has its low byte at 5.
    cmyk[25] = 4;
    Bytes version2 = WritePsd(8, 6, 8, 3, {layer, layer});
    version2[5] = 2;
    Bytes damagedLayers = WritePsd(8, 6, 8, 3, {layer, layer});
    // The offset was worked out for a file with one layer, but it lies in the first record, so it
    // holds with two as well.
    Set32(damagedLayers, kFirstChannelLength, 0x7ffffff0);
    for (const auto& [name, bytes, described] :
         std::vector<std::tuple<std::string, Bytes, bool>>{{"cmyk.psd", cmyk, false},
                                                           {"v2.psd", version2, false},
                                                           {"damaged.psd", damagedLayers, true}}) {
        SCOPED_TRACE(name);
        const HGLOBAL data = qfFileGetFileData(WriteFile(env, name, bytes).c_str(), 0);
        // A file whose layers are damaged still gets a description, because its merged image can
        // be read; the other two give no handle at all.
        EXPECT_EQ(data != 0, described);
        if (!data) continue;
        std::vector<DeliveredLayer> layers;
        // With the layers dropped there is no frame to deliver, and the call must report 0
        // although the file itself was accepted.
        EXPECT_EQ(qfFileReadFrame(data, Collect, &layers), 0);
        q32FileFreeFileData(data);
    }
}

} // namespace
