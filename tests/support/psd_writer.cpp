/*
 * Builds a PSD file in memory, from the inside out. Each section is preceded by its length, so
 * inner parts are collected in buffers of their own and appended once their size is known.
 * WritePsd makes the sample planes of a layer, EncodeChannel stores them in the layer's
 * compression, and the layer records and channel data grow side by side until they are joined.
 * Numbers go through Put16 and Put32, which write the big-endian order of the format.
 */
#include "psd_writer.h"

#include <zlib.h>

#include <functional>
#include <utility>

namespace qlm::test {

// Keeps the low 16 bits, high byte first: 0x1234 becomes 12 34, and a negative number cast to
// unsigned keeps its two's complement form.
void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v >> 16);
    Put16(b, v & 0xffff);
}
namespace {

void PutTag(Bytes& b, const char* four) {
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(four[i]));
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
        // A run stops at 128 because its header would be -127 there; -128 is a no-op in PackBits.
        while (i + run < n && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 3) {
            // The header is 1 - run as a signed byte: a run of 5 gives -4, stored as 0xFC.
            out.push_back(std::uint8_t(1 - int(run)));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        std::size_t lit = 0;
        // Literals stop just before three equal bytes. At least one is taken here, since a run of
        // three at i was handled above. For A A B B B the output is 1 A A, then 0xFE B.
        while (i + lit < n && lit < 128
               && !(i + lit + 2 < n && row[i + lit] == row[i + lit + 1] && row[i + lit] == row[i + lit + 2]))
            ++lit;
        // A literal header is the count less one, so 1 to 128 bytes map to 0 to 127.
        out.push_back(std::uint8_t(lit - 1));
        out.insert(out.end(), row + i, row + i + lit);
        i += lit;
    }
    return out;
}

Bytes Deflate(const Bytes& raw) {
    // compressBound gives the worst-case size; compress then sets len to the size used, and the
    // buffer is cut to it.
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
        // The table of packed row lengths must come before the first row, so the lengths go
        // straight to out while the rows wait in data.
        Bytes data;
        for (int y = 0; y < height; ++y) {
            const Bytes row = PackRow(samples.data() + rowBytes * y, rowBytes);
            Put16(out, std::uint32_t(row.size()));
            Append(data, row);
        }
        Append(out, data);
    } else {
        // Prediction stores each sample as the difference from its left neighbour. It runs from
        // right to left so that the neighbour still holds its original value: 10 12 15 becomes 10
        // 2 3.
        Bytes raw = samples;
        if (compression == 3 && depth == 8)
            for (int y = 0; y < height; ++y)
                for (int x = width - 1; x > 0; --x)
                    raw[rowBytes * y + x] = std::uint8_t(raw[rowBytes * y + x] - raw[rowBytes * y + x - 1]);
        Append(out, Deflate(raw));
    }
    return out;
}

} // namespace

TestLayer MakeLayer(int left, int top, int width, int height, std::string name, std::uint8_t r,
                    std::uint8_t g, std::uint8_t b) {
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

Bytes WritePsd(int width, int height, int depth, int mode, const std::vector<TestLayer>& layers,
               std::uint8_t mergedValue) {
    // Mode 3 (RGB) has three colour planes; other modes are written with one, filled from r.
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

    // The format puts the records of all layers before the channel data of the first one, hence
    // two buffers.
    Bytes records, channelData;
    for (const TestLayer& l : layers) {
        std::vector<std::pair<int, Bytes>> channels;
        // Makes one plane row by row; at 16 bits the value is the high byte of each sample.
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
        // Channel ids are 0 and up for colours, -1 for transparency and -2 for the layer mask.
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
        // Lengths in the record and data in channelData must follow the same channel order. Each
        // length includes the two bytes of the compression word.
        for (auto& [id, samples] : channels) {
            const int w = id == -2 ? l.width / 2 : l.width;
            encoded.push_back(EncodeChannel(samples, w, l.height, depth, l.compression));
            // The id is stored as a signed 16-bit number, so -1 is written as FF FF.
            Put16(records, std::uint32_t(std::uint16_t(std::int16_t(id))));
            Put32(records, std::uint32_t(encoded.back().size()));
            Append(channelData, encoded.back());
        }
        PutTag(records, "8BIM");
        PutTag(records, "mron"); // byte-reversed blend key, as some writers store it
        records.insert(records.end(), {255, 0, 0, 0});
        Bytes extra;
        if (l.layerMask) {
            // 20 bytes follow: four for each of the rectangle's sides, the default colour, the
            // flags and two of padding.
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
        // The length is one byte, so a name may have at most 255 bytes.
        name.push_back(std::uint8_t(l.pascalName.size()));
        name.insert(name.end(), l.pascalName.begin(), l.pascalName.end());
        // Length byte and name together are padded to a multiple of four: "abc" takes 4 bytes,
        // "abcd" takes 8.
        while (name.size() % 4)
            name.push_back(0);
        Append(extra, name);
        if (!l.unicodeName.empty()) {
            PutTag(extra, "8BIM");
            PutTag(extra, "luni");
            // The block holds a 4-byte character count and two bytes per UTF-16 unit, so "ab"
            // gives 8.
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
    // The layer info length must be even, and the padding byte is counted in it.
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

} // namespace qlm::test
