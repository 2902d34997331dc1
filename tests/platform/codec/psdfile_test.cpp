#include "psdfile.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using qlm::PsdDocument;
using qlm::PsdRead;
using qlm::PsdResult;

void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v >> 16);
    Put16(b, v & 0xffff);
}
void PutTag(Bytes& b, const char* four) {
    b.insert(b.end(), four, four + 4);
}
void Append(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}

// PackBits: repeats for runs of three or more, literals otherwise.
Bytes PackRow(const std::uint8_t* row, std::size_t n) {
    Bytes out;
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = 1;
        while (i + run < n && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 3) {
            out.push_back(std::uint8_t(1 - int(run)));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        std::size_t lit = 0;
        while (i + lit < n && lit < 128
               && !(i + lit + 2 < n && row[i + lit] == row[i + lit + 1] && row[i + lit] == row[i + lit + 2]))
            ++lit;
        out.push_back(std::uint8_t(lit - 1));
        out.insert(out.end(), row + i, row + i + lit);
        i += lit;
    }
    return out;
}

Bytes Deflate(const Bytes& raw) {
    uLongf len = compressBound(uLong(raw.size()));
    Bytes out(len);
    compress(out.data(), &len, raw.data(), uLong(raw.size()));
    out.resize(len);
    return out;
}

// A channel's data as stored: compression word, then the samples (big-endian
// 16-bit samples when depth is 16).
Bytes EncodeChannel(const Bytes& samples, int width, int height, int depth, int compression) {
    Bytes out;
    Put16(out, std::uint32_t(compression));
    const std::size_t rowBytes = std::size_t(width) * depth / 8;
    if (compression == 0) {
        Append(out, samples);
    } else if (compression == 1) {
        Bytes data;
        for (int y = 0; y < height; ++y) {
            const Bytes row = PackRow(samples.data() + rowBytes * y, rowBytes);
            Put16(out, std::uint32_t(row.size()));
            Append(data, row);
        }
        Append(out, data);
    } else {
        Bytes raw = samples;
        if (compression == 3 && depth == 8)
            for (int y = 0; y < height; ++y)
                for (int x = width - 1; x > 0; --x)
                    raw[rowBytes * y + x] = std::uint8_t(raw[rowBytes * y + x] - raw[rowBytes * y + x - 1]);
        Append(out, Deflate(raw));
    }
    return out;
}

struct TestLayer {
    int left = 0, top = 0, width = 0, height = 0;
    std::string pascalName;   // bytes as stored
    std::u16string unicodeName;
    int compression = 0;
    std::uint8_t r = 0, g = 0, b = 0;  // every pixel's colour (grey uses r)
    bool alpha = false;                // a transparency channel: column x gets 10 * x
    bool layerMask = false;            // an enabled mask over the left half (255), 0 elsewhere
    bool maskDisabled = false;
};

TestLayer MakeLayer(int left, int top, int width, int height, std::string name, std::uint8_t r = 0,
                    std::uint8_t g = 0, std::uint8_t b = 0) {
    TestLayer l;
    l.left = left;
    l.top = top;
    l.width = width;
    l.height = height;
    l.pascalName = std::move(name);
    l.r = r;
    l.g = g;
    l.b = b;
    return l;
}

// A whole file: the merged image is the given colour everywhere.
Bytes WritePsd(int width, int height, int depth, int mode, const std::vector<TestLayer>& layers,
               std::uint8_t mergedValue = 77) {
    const int colours = mode == 3 ? 3 : 1;
    const int bps = depth / 8;
    Bytes f;
    PutTag(f, "8BPS");
    Put16(f, 1);
    f.insert(f.end(), 6, 0);
    Put16(f, std::uint32_t(colours));
    Put32(f, std::uint32_t(height));
    Put32(f, std::uint32_t(width));
    Put16(f, std::uint32_t(depth));
    Put16(f, std::uint32_t(mode));
    Put32(f, 0); // colour-mode data
    Put32(f, 4); // resources
    f.insert(f.end(), 4, 0xee);

    Bytes records, channelData;
    for (const TestLayer& l : layers) {
        std::vector<std::pair<int, Bytes>> channels;
        auto plane = [&](int w, int h, const std::function<std::uint8_t(int, int)>& value) {
            Bytes s;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    s.push_back(value(x, y));
                    if (bps == 2)
                        s.push_back(0x5a); // low byte, dropped by the reader
                }
            return s;
        };
        const std::uint8_t colour[3] = {l.r, l.g, l.b};
        for (int k = 0; k < colours; ++k)
            channels.push_back({k, plane(l.width, l.height, [&](int, int) { return colour[k]; })});
        if (l.alpha)
            channels.push_back({-1, plane(l.width, l.height, [](int x, int) { return std::uint8_t(10 * x); })});
        if (l.layerMask)
            channels.push_back({-2, plane(l.width / 2, l.height, [](int, int) { return std::uint8_t(255); })});
        Put32(records, std::uint32_t(l.top));
        Put32(records, std::uint32_t(l.left));
        Put32(records, std::uint32_t(l.top + l.height));
        Put32(records, std::uint32_t(l.left + l.width));
        Put16(records, std::uint32_t(channels.size()));
        std::vector<Bytes> encoded;
        for (auto& [id, samples] : channels) {
            const int w = id == -2 ? l.width / 2 : l.width;
            encoded.push_back(EncodeChannel(samples, w, l.height, depth, l.compression));
            Put16(records, std::uint32_t(std::uint16_t(std::int16_t(id))));
            Put32(records, std::uint32_t(encoded.back().size()));
            Append(channelData, encoded.back());
        }
        PutTag(records, "8BIM");
        PutTag(records, "mron"); // byte-reversed blend key, as some writers store it
        records.insert(records.end(), {255, 0, 0, 0});
        Bytes extra;
        if (l.layerMask) {
            Put32(extra, 20);
            Put32(extra, std::uint32_t(l.top));
            Put32(extra, std::uint32_t(l.left));
            Put32(extra, std::uint32_t(l.top + l.height));
            Put32(extra, std::uint32_t(l.left + l.width / 2));
            extra.push_back(0);                      // default colour outside
            extra.push_back(l.maskDisabled ? 2 : 0); // flags
            extra.insert(extra.end(), 2, 0);
        } else {
            Put32(extra, 0);
        }
        Put32(extra, 0); // blending ranges
        Bytes name;
        name.push_back(std::uint8_t(l.pascalName.size()));
        name.insert(name.end(), l.pascalName.begin(), l.pascalName.end());
        while (name.size() % 4)
            name.push_back(0);
        Append(extra, name);
        if (!l.unicodeName.empty()) {
            PutTag(extra, "8BIM");
            PutTag(extra, "luni");
            Put32(extra, std::uint32_t(4 + 2 * l.unicodeName.size()));
            Put32(extra, std::uint32_t(l.unicodeName.size()));
            for (char16_t ch : l.unicodeName)
                Put16(extra, ch);
        }
        Put32(records, std::uint32_t(extra.size()));
        Append(records, extra);
    }
    Bytes info;
    Put16(info, std::uint32_t(layers.size()));
    Append(info, records);
    Append(info, channelData);
    if (info.size() % 2)
        info.push_back(0);
    Bytes section;
    Put32(section, std::uint32_t(info.size()));
    Append(section, info);
    Put32(section, 0); // global mask
    Put32(f, std::uint32_t(section.size()));
    Append(f, section);
    Put16(f, 0); // merged image, raw
    for (int k = 0; k < colours; ++k)
        for (int i = 0; i < width * height; ++i) {
            f.push_back(mergedValue);
            if (bps == 2)
                f.push_back(1);
        }
    return f;
}

PsdResult Read(const Bytes& f, PsdDocument& doc, unsigned parts = qlm::kPsdLayers | qlm::kPsdMerged) {
    return PsdRead(f.data(), f.size(), parts, doc);
}

TEST(PsdReader, LayersComeBackAsWritten) {
    TestLayer raw = MakeLayer(5, 7, 4, 3, "raw", 200, 10, 30);
    TestLayer rle = raw;
    rle.pascalName = "packbits";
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
    outside.left = 17;
    outside.top = -1;
    outside.alpha = true;
    TestLayer disabledMask = zip;
    disabledMask.pascalName = "mask off";
    disabledMask.maskDisabled = true;
    TestLayer gone = raw;
    gone.pascalName = "gone";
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
        EXPECT_EQ(l.number, int(i) + 1);
        EXPECT_EQ(l.name, layers[i].pascalName);
        EXPECT_EQ((std::vector<int>{l.left, l.top, l.right, l.bottom}),
                  (std::vector<int>{e.left, e.top, e.right, e.bottom}));
        EXPECT_EQ(l.hasMask, e.hasMask);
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
                int want = layers[i].alpha ? 10 * (x + l.left - layers[i].left) : 255;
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
    uni.unicodeName = u"背景图层";
    const TestLayer gb = MakeLayer(0, 0, 2, 2, "\xb1\xb3\xbe\xb0"); // 背景 in GB18030
    PsdDocument doc;
    ASSERT_EQ(Read(WritePsd(4, 4, 8, 3, {uni, gb}), doc), PsdResult::Ok);
    ASSERT_EQ(doc.layers.size(), 2u);
    EXPECT_EQ(doc.layers[0].name, "背景图层");
    EXPECT_EQ(doc.layers[1].name, "背景");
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
        EXPECT_EQ((Bytes{doc.merged[3 * 19], doc.merged[3 * 19 + 1], doc.merged[3 * 19 + 2]}),
                  (Bytes{255, 0, 0}));
    }
}

// Offsets inside a file WritePsd makes of one 4 x 3 layer with raw channels.
constexpr std::size_t kLayerSectionLength = 26 + 4 + 4 + 4;
constexpr std::size_t kLayerCount = kLayerSectionLength + 4 + 4;
constexpr std::size_t kFirstChannelLength = kLayerCount + 2 + 16 + 2 + 2;

void Set16(Bytes& f, std::size_t at, std::uint32_t v) {
    f[at] = std::uint8_t(v >> 8);
    f[at + 1] = std::uint8_t(v);
}
void Set32(Bytes& f, std::size_t at, std::uint32_t v) {
    Set16(f, at, v >> 16);
    Set16(f, at + 2, v & 0xffff);
}

TEST(PsdReader, HostileFilesAreRefusedOrFallBack) {
    const TestLayer layer = MakeLayer(0, 0, 4, 3, "a", 1);
    const Bytes good = WritePsd(8, 6, 8, 3, {layer});
    TestLayer packed = layer;
    packed.compression = 1;
    const Bytes goodRle = WritePsd(8, 6, 8, 3, {packed});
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
             Bytes f = good;
             Set16(f, kLayerCount, 30000);
             return f;
         },
         MergedOnly},
        {"channel length past the end",
         [&] {
             Bytes f = good;
             Set32(f, kFirstChannelLength, 0x7ffffff0);
             return f;
         },
         MergedOnly},
        {"layer section past the end",
         [&] {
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
                     f[i] = std::uint8_t(-99);
                     break;
                 }
             return f;
         },
         MergedOnly},
        {"0 x 0 document",
         [&] {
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
             Bytes f = good;
             Set16(f, 4, 2);
             return f;
         },
         Unsupported},
        {"CMYK",
         [&] {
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
            ASSERT_EQ(result, PsdResult::Ok);
            EXPECT_TRUE(doc.layersDamaged);
            EXPECT_TRUE(doc.layers.empty());
            EXPECT_EQ(doc.merged.size(), 8u * 6 * 3);
            break;
        }
    }
}

TEST(PsdReader, HeaderOnlyGivesSizeAndLayerCount) {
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
