/*
 * Decodes a layered PSD image into 8-bit RGB layers and a merged RGB picture. PsdRead walks the
 * sections in file order with one Cursor: header, two skipped blocks, layer section, merged image.
 * ReadLayers parses the layer records first, because the pixel data follows them in the same
 * order, then passes the same cursor to ReadLayerPixels layer by layer. Layer channels and the
 * merged image share ReadPlanes, which picks the decompressor and reduces samples to one byte. A
 * failure in the layer section is only noted in the document, since the cursor can still jump to
 * the section's end.
 */
#include "psdfile.h"

#include "codepage.h"
#include "decode_limits.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace qlm {
namespace {

// A bounded view of the file: every read checks what remains.
class Cursor {
public:
    Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t Pos() const { return pos_; }
    // Cannot wrap below zero, because Skip, Seek, Tag and Get keep pos_ at or below size_. The
    // bounds checks rest on this.
    std::size_t Left() const { return size_ - pos_; }
    bool Has(std::uint64_t n) const { return n <= Left(); }
    // Takes 64 bits so that a length computed from file fields is compared before it is narrowed
    // to size_t. On failure the position stays where it was.
    bool Skip(std::uint64_t n) {
        if (!Has(n))
            return false;
        pos_ += std::size_t(n);
        return true;
    }
    // Moves to an absolute position, forwards or backwards. The end itself is allowed, as a
    // section may finish exactly where the file does.
    bool Seek(std::size_t pos) {
        if (pos > size_)
            return false;
        pos_ = pos;
        return true;
    }
    // Gives a raw pointer without any check. Callers must have compared the length they are about
    // to use with Left() or a section end first.
    const std::uint8_t* Here() const { return data_ + pos_; }
    bool U8(std::uint32_t& v) { return Get(1, v); }
    bool U16(std::uint32_t& v) { return Get(2, v); }
    bool U32(std::uint32_t& v) { return Get(4, v); }
    bool I32(std::int32_t& v) {
        std::uint32_t u;
        if (!Get(4, u))
            return false;
        v = std::int32_t(u);
        return true;
    }
    // Consumes the four bytes only on a match, so a caller can try one tag after another at the
    // same place, as the additional block loop does with its two.
    bool Tag(const char* four) {
        if (!Has(4) || std::memcmp(Here(), four, 4) != 0)
            return false;
        pos_ += 4;
        return true;
    }

private:
    // Reads n bytes as a big-endian number: 01 02 gives 0x0102, which is 258. When too few bytes
    // remain, neither v nor the position changes.
    bool Get(int n, std::uint32_t& v) {
        if (!Has(std::size_t(n)))
            return false;
        v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | data_[pos_ + i];
        pos_ += std::size_t(n);
        return true;
    }
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// PackBits: one row of exactly rowBytes from src; a run past the row's end or
// a short row is a fault.
bool UnpackRow(const std::uint8_t* src, std::size_t srcLen, std::uint8_t* out, std::size_t rowBytes) {
    std::size_t i = 0, o = 0;
    while (o < rowBytes) {
        if (i >= srcLen)
            return false;
        // The control byte is signed. 0 to 127 copies the next n + 1 bytes, -1 to -127 repeats the
        // next byte 1 - n times, and -128 does nothing. For example, FD 07 is n = -3 and writes
        // four bytes of 7.
        const int n = std::int8_t(src[i++]);
        if (n >= 0) {
            const std::size_t count = std::size_t(n) + 1;
            // Both remainders are subtracted rather than added to, so the comparison cannot
            // overflow. The loop condition keeps o below rowBytes, and i has just been checked
            // against srcLen.
            if (count > rowBytes - o || count > srcLen - i)
                return false;
            std::memcpy(out + o, src + i, count);
            i += count;
            o += count;
        } else if (n != -128) {
            const std::size_t count = std::size_t(1 - n);
            if (count > rowBytes - o || i >= srcLen)
                return false;
            std::memset(out + o, src[i++], count);
            o += count;
        }
    }
    return true;
}

// Succeeds only when the output buffer is filled completely. A stream that ends early fails, while
// one holding more than outLen bytes is accepted and its surplus ignored.
bool Inflate(const std::uint8_t* src, std::size_t srcLen, std::uint8_t* out, std::size_t outLen) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(src);
    z.avail_in = uInt(std::min<std::size_t>(srcLen, 0xffffffffu));
    z.next_out = out;
    z.avail_out = uInt(outLen);
    const int rc = inflate(&z, Z_FINISH);
    // With Z_FINISH, zlib reports Z_BUF_ERROR when the output space runs out before the stream's
    // end. That still counts as success if the plane is full; data errors do not.
    const bool full = z.avail_out == 0 && (rc == Z_STREAM_END || rc == Z_OK || rc == Z_BUF_ERROR);
    // Must run on success and failure alike, as it releases the state inflateInit allocated.
    inflateEnd(&z);
    return full;
}

// Undoes the row-wise delta of zlib with prediction.
void Unpredict(std::uint8_t* plane, int width, int height, int depth) {
    // Each row starts afresh from its first sample, so a running sum does not carry from one row
    // to the next.
    for (int y = 0; y < height; ++y) {
        if (depth == 8) {
            std::uint8_t* row = plane + std::size_t(y) * width;
            for (int x = 1; x < width; ++x)
                row[x] = std::uint8_t(row[x] + row[x - 1]);
        } else {
            std::uint8_t* row = plane + std::size_t(y) * width * 2;
            // 16-bit samples are big-endian and are summed as whole numbers, since the low byte
            // can carry into the high one: 00 FF followed by a delta of 00 01 gives 01 00. This is
            // why the step has to come before ToBytes drops the low bytes.
            std::uint16_t prev = std::uint16_t(row[0] << 8 | row[1]);
            for (int x = 1; x < width; ++x) {
                const std::uint16_t v = std::uint16_t(prev + (row[2 * x] << 8 | row[2 * x + 1]));
                row[2 * x] = std::uint8_t(v >> 8);
                row[2 * x + 1] = std::uint8_t(v);
                prev = v;
            }
        }
    }
}

// One plane of width x height samples (depth bits each), reduced to one byte
// a sample (the high byte of 16-bit samples).
using Plane = std::vector<std::uint8_t>;

bool ToBytes(Plane& raw, int depth) {
    if (depth == 16) {
        // Compacts in place. The read index 2 * i is never behind the write index i, so no sample
        // is overwritten before it is used.
        for (std::size_t i = 0; i < raw.size() / 2; ++i)
            raw[i] = raw[2 * i];
        raw.resize(raw.size() / 2);
    }
    return true;
}

// Works in 64 bits and counts only the planes that will be decoded, at their stored depth, because
// 16-bit planes are held at full size until ToBytes halves them.
bool FitsPlanes(std::int64_t width, std::int64_t height, int depth, int planes) {
    return width > 0 && height > 0 && FitsDecodeLimits(width, height, width * (depth / 8) * planes);
}

// PackBits planes whose row byte counts come first (the merged image puts all
// planes' counts before all data); the first `wanted` planes are read.
bool ReadRle(Cursor& c, std::size_t end, int width, int height, int depth, int planes, int wanted,
             std::vector<Plane>& out) {
    const std::size_t rowBytes = std::size_t(width) * (depth / 8);
    const std::uint64_t rows = std::uint64_t(height) * planes;
    if (!c.Has(rows * 2) || c.Pos() + rows * 2 > end)
        return false;
    // The check above has shown that the whole count table is present, so the U16 results need no
    // test here. The table covers all planes, including those that are not decoded.
    std::vector<std::uint32_t> counts(rows);
    for (auto& n : counts)
        c.U16(n);
    std::uint64_t total = 0;
    for (auto n : counts)
        total += n;
    // Every row needs two bytes per 128 it unpacks to.
    const std::uint64_t least = std::uint64_t(height) * wanted * ((rowBytes + 127) / 128) * 2;
    // The upper bound makes the unchecked Here() pointer valid for each row below. The lower bound
    // rejects impossible tables before planes are allocated: a row of 300 bytes needs three runs,
    // so at least 6 bytes.
    if (total > end - c.Pos() || total < least)
        return false;
    out.assign(wanted, Plane());
    for (int p = 0; p < wanted; ++p) {
        out[p].resize(rowBytes * height);
        for (int y = 0; y < height; ++y) {
            const std::uint32_t n = counts[std::size_t(p) * height + y];
            if (!UnpackRow(c.Here(), n, out[p].data() + rowBytes * y, rowBytes))
                return false;
            // Advances by the announced count and not by what UnpackRow consumed, so padding at
            // the end of a row does not shift the next one.
            c.Skip(n);
        }
        ToBytes(out[p], depth);
    }
    return true;
}

// Reads the first `wanted` of `planes` planes stored one after another.
bool ReadPlanes(Cursor& c, std::size_t end, std::uint32_t compression, int width, int height,
                int depth, int planes, int wanted, std::vector<Plane>& out) {
    // Comes first so that width, height and the memory for the wanted planes are within the limits
    // before planeBytes sizes any buffer. Callers must pass an `end` that is not before the
    // cursor, because the cases below subtract the two.
    if (!FitsPlanes(width, height, depth, wanted))
        return false;
    const std::size_t planeBytes = std::size_t(width) * height * (depth / 8);
    switch (compression) {
    case 0:
        if (std::uint64_t(planeBytes) * wanted > end - c.Pos())
            return false;
        out.assign(wanted, Plane());
        for (int p = 0; p < wanted; ++p) {
            out[p].assign(c.Here(), c.Here() + planeBytes);
            c.Skip(planeBytes);
            ToBytes(out[p], depth);
        }
        return true;
    case 1:
        return ReadRle(c, end, width, height, depth, planes, wanted, out);
    case 2:
    case 3:
        // Only layer channels use zlib: one plane filling the channel.
        if (planes != 1 || width > 32000 || height > 32000)
            return false;
        out.assign(1, Plane(planeBytes));
        if (!Inflate(c.Here(), end - c.Pos(), out[0].data(), planeBytes))
            return false;
        // Inflate reads through the raw pointer and does not move the cursor, so it is moved to
        // the channel's end here.
        c.Seek(end);
        if (compression == 3)
            Unpredict(out[0].data(), width, height, depth);
        ToBytes(out[0], depth);
        return true;
    default:
        return false;
    }
}

// One entry of a record's channel list. Ids 0 to 2 are colour (0 alone is grey), -1 is
// transparency and -2 the layer mask. The length includes the two bytes of the compression code.
struct ChannelInfo {
    int id = 0;
    std::uint32_t length = 0;
};

// A layer's record as stored. Its rectangles are unclipped and may reach outside the document or
// have negative corners; ReadLayerPixels does the clipping.
struct LayerRecord {
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    std::vector<ChannelInfo> channels;
    bool maskEnabled = false;
    std::int32_t maskTop = 0, maskLeft = 0, maskBottom = 0, maskRight = 0;
    std::uint8_t maskDefault = 0;
    std::string name;
};

constexpr int kMaxChannels = 56;

// Parses one record and leaves the cursor at the start of the next. The extra data is a set of
// nested lengths, each checked against `end`, and the final seek realigns the cursor whatever was
// skipped.
bool ReadLayerRecord(Cursor& c, LayerRecord& r) {
    std::uint32_t n;
    if (!c.I32(r.top) || !c.I32(r.left) || !c.I32(r.bottom) || !c.I32(r.right) || !c.U16(n))
        return false;
    // Inverted rectangles are refused here, so later code can rely on width and height not being
    // negative. The channel list is checked against the file before the vector is sized.
    if (r.bottom < r.top || r.right < r.left || n > kMaxChannels || !c.Has(std::uint64_t(n) * 6))
        return false;
    r.channels.resize(n);
    for (auto& ch : r.channels) {
        std::uint32_t id = 0;
        c.U16(id);
        // The id is a signed 16-bit value: 0xFFFF becomes -1 and 0xFFFE becomes -2.
        ch.id = std::int16_t(id);
        c.U32(ch.length);
    }
    // The blend key is not checked: some writers store it byte-reversed.
    std::uint32_t extra;
    if (!c.Tag("8BIM") || !c.Skip(8) || !c.U32(extra) || !c.Has(extra))
        return false;
    const std::size_t end = c.Pos() + extra;
    std::uint32_t maskLen;
    if (!c.U32(maskLen) || c.Pos() + std::uint64_t(maskLen) > end)
        return false;
    const std::size_t maskEnd = c.Pos() + maskLen;
    // 18 bytes are the four corners, the default colour and the flags. A shorter block leaves the
    // mask disabled, and bytes beyond these are passed over by the seek to maskEnd.
    if (maskLen >= 18) {
        std::uint32_t def, flags;
        c.I32(r.maskTop);
        c.I32(r.maskLeft);
        c.I32(r.maskBottom);
        c.I32(r.maskRight);
        c.U8(def);
        c.U8(flags);
        r.maskDefault = std::uint8_t(def);
        // Bit 1 of the flags marks the mask as disabled. An inverted mask rectangle is treated the
        // same way and does not make the record fail.
        r.maskEnabled = (flags & 2) == 0 && r.maskBottom >= r.maskTop && r.maskRight >= r.maskLeft;
    }
    c.Seek(maskEnd);
    std::uint32_t rangesLen, nameLen;
    if (!c.U32(rangesLen) || c.Pos() + std::uint64_t(rangesLen) > end || !c.Skip(rangesLen))
        return false;
    if (!c.U8(nameLen) || c.Pos() + nameLen > end)
        return false;
    // Some writers store UTF-8 there; other names are read as GB18030.
    const std::string pascal(reinterpret_cast<const char*>(c.Here()), nameLen);
    r.name = IsValidUtf8(pascal) ? pascal : Gb18030ToUtf8(pascal);
    // The length byte and the name together are padded to a multiple of four. A name of 5 bytes
    // takes 6, padded to 8. The cursor already stands after the length byte, hence the -1 in the
    // seek.
    const std::size_t namePadded = (nameLen + 1 + 3) / 4 * 4;
    c.Seek(std::min(end, c.Pos() - 1 + namePadded));
    // Additional information blocks: only the Unicode name is read.
    while (c.Pos() + 12 <= end) {
        if (!c.Tag("8BIM") && !c.Tag("8B64"))
            break;
        const std::uint8_t* key = c.Here();
        std::uint32_t len;
        c.Skip(4);
        c.U32(len);
        if (c.Pos() + std::uint64_t(len) > end)
            break;
        const std::size_t blockEnd = c.Pos() + len;
        std::uint32_t chars;
        // The count is inside the block, the characters after it.
        if (std::memcmp(key, "luni", 4) == 0 && len >= 4 && c.U32(chars) &&
            std::uint64_t(chars) * 2 <= blockEnd - c.Pos()) {
            // The name is stored as big-endian UTF-16, so each pair of bytes is swapped for the
            // little-endian converter. The result replaces the Pascal name.
            std::string le(chars * 2, '\0');
            for (std::uint32_t i = 0; i < chars; ++i) {
                le[2 * i] = char(c.Here()[2 * i + 1]);
                le[2 * i + 1] = char(c.Here()[2 * i]);
            }
            r.name = Utf16LeToUtf8(le);
        }
        // Realigns to the block's announced end whether or not its contents were understood. A
        // malformed block ends the loop without failing the record, which keeps the name found so
        // far.
        c.Seek(blockEnd);
    }
    return c.Seek(end);
}

// Reads a layer's channel data into out: its pixels and mask inside the
// document's bounds.
bool ReadLayerPixels(Cursor& c, const LayerRecord& r, const PsdDocument& doc, PsdLayer& out) {
    // Clamping right and bottom against the clipped left and top keeps the size from going
    // negative. In a document 100 wide, a layer from -10 to 50 becomes 0 to 50, and one from 120
    // to 150 becomes 100 to 100, which is empty.
    out.left = std::clamp<std::int64_t>(r.left, 0, doc.width);
    out.top = std::clamp<std::int64_t>(r.top, 0, doc.height);
    out.right = std::clamp<std::int64_t>(r.right, out.left, doc.width);
    out.bottom = std::clamp<std::int64_t>(r.bottom, out.top, doc.height);
    const std::int64_t lw = std::int64_t(r.right) - r.left, lh = std::int64_t(r.bottom) - r.top;
    const std::size_t area = std::size_t(out.Width()) * out.Height();
    out.rgb.assign(area * 3, 0);
    std::vector<std::uint8_t> alpha, layerMask;
    bool hasAlpha = false, hasLayerMask = false;
    // Some writers put colour layers into a greyscale document: a layer with
    // green and blue channels is read in colour.
    int colourChannels = 0;
    for (const ChannelInfo& ch : r.channels)
        colourChannels += ch.id == 1 || ch.id == 2;
    const bool colour = doc.mode == 3 || colourChannels == 2;
    for (const ChannelInfo& ch : r.channels) {
        // The length must cover at least the compression code. One bad channel fails the whole
        // layer section, because the position of the following data can no longer be relied on.
        if (ch.length < 2 || !c.Has(ch.length))
            return false;
        const std::size_t end = c.Pos() + ch.length;
        std::uint32_t compression;
        c.U16(compression);
        const bool isMask = ch.id == -2;
        // The mask has its own rectangle, so its plane size differs from that of the other
        // channels.
        const std::int64_t w = isMask ? std::int64_t(r.maskRight) - r.maskLeft : lw;
        const std::int64_t h = isMask ? std::int64_t(r.maskBottom) - r.maskTop : lh;
        const bool wanted = (ch.id >= -2 && ch.id <= (colour ? 2 : 0)) && (!isMask || r.maskEnabled)
                            && w > 0 && h > 0;
        // Unwanted channels still have to be stepped over, since the next channel starts at this
        // one's end. A layer outside the document is skipped the same way without being
        // decompressed.
        if (!wanted || area == 0) {
            c.Seek(end);
            continue;
        }
        std::vector<Plane> planes;
        // The size is tested in 64 bits before the narrowing to int. The whole plane is decoded
        // even if only part of it lies inside the document.
        if (w > 32000 || h > 32000 || !ReadPlanes(c, end, compression, int(w), int(h), doc.depth, 1, 1, planes))
            return false;
        c.Seek(end);
        const Plane& p = planes[0];
        const int ox = isMask ? r.maskLeft : r.left, oy = isMask ? r.maskTop : r.top;
        // Copies the plane's part inside the clipped rectangle, `fill` elsewhere.
        auto place = [&](std::uint8_t* dst, int stride, std::uint8_t fill) {
            for (int y = out.top; y < out.bottom; ++y)
                for (int x = out.left; x < out.right; ++x) {
                    // Turns document coordinates into plane coordinates. With a layer starting at
                    // -10, document column 0 reads plane column 10. The fill matters for masks,
                    // whose rectangle may be smaller than the layer.
                    const std::int64_t px = std::int64_t(x) - ox, py = std::int64_t(y) - oy;
                    const bool in = px >= 0 && py >= 0 && px < w && py < h;
                    dst[(std::size_t(y - out.top) * out.Width() + (x - out.left)) * stride] =
                        in ? p[std::size_t(py) * w + px] : fill;
                }
        };
        if (ch.id == -1) {
            alpha.assign(area, 0);
            place(alpha.data(), 1, 0);
            hasAlpha = true;
        } else if (isMask) {
            layerMask.assign(area, 0);
            // Pixels outside the mask's rectangle take the mask's default value.
            place(layerMask.data(), 1, r.maskDefault);
            hasLayerMask = true;
        } else if (colour) {
            place(out.rgb.data() + ch.id, 3, 0);
        } else {
            // A grey sample goes into all three components, so callers get RGB whatever the
            // document's mode.
            for (int k = 0; k < 3; ++k)
                place(out.rgb.data() + k, 3, 0);
        }
    }
    out.hasMask = hasAlpha || hasLayerMask;
    if (out.hasMask) {
        out.mask.assign(area, 255);
        for (std::size_t i = 0; i < area; ++i) {
            int v = hasAlpha ? alpha[i] : 255;
            // Multiplies two 0..255 values, with 127 added to round to nearest: 128 and 128 give
            // 16511 / 255 = 64. Either value at 255 leaves the other unchanged.
            if (hasLayerMask)
                v = (v * layerMask[i] + 127) / 255;
            out.mask[i] = std::uint8_t(v);
        }
    }
    return true;
}

// Checks the header's fields; the document must fit the decode limits as a
// 24-bit image.
PsdResult CheckHeader(std::uint32_t version, std::uint32_t channels, std::uint32_t height,
                      std::uint32_t width, std::uint32_t depth, std::uint32_t mode, PsdDocument& doc) {
    // Tested before the sizes, so a file of another version, mode or depth is reported as
    // Unsupported even if its other fields are also out of range.
    if (version != 1 || (mode != 1 && mode != 3) || (depth != 8 && depth != 16))
        return PsdResult::Unsupported;
    const std::uint32_t needChannels = mode == 3 ? 3 : 1;
    if (channels < needChannels || channels > kMaxChannels || width < 1 || height < 1 || width > 32000
        || height > 32000 || !FitsDecodeLimits(width, height, std::int64_t(width) * 3))
        return PsdResult::Broken;
    doc.width = int(width);
    doc.height = int(height);
    doc.depth = int(depth);
    doc.mode = int(mode);
    return PsdResult::Ok;
}

// Returns true for an empty section, leaving layerCount at 0. Without withPixels it stops once the
// count is known, so damage further on goes unnoticed in that case.
bool ReadLayers(Cursor& c, std::size_t end, PsdDocument& doc, bool withPixels) {
    std::uint32_t infoLen;
    if (!c.U32(infoLen) || c.Pos() + std::uint64_t(infoLen) > end)
        return false;
    if (infoLen == 0)
        return true;
    const std::size_t infoEnd = c.Pos() + infoLen;
    std::uint32_t count;
    if (!c.U16(count))
        return false;
    // A negative count is valid and its magnitude is the number of layers: 0xFFFD is -3, so three.
    // Widening to int first lets -32768 be negated without overflow.
    const int layers = std::abs(int(std::int16_t(count)));
    // A record takes at least 18 + 16 bytes before its channels.
    if (std::uint64_t(layers) * 34 > infoEnd - c.Pos())
        return false;
    // Set before the records are parsed, so the announced count survives when reading them fails
    // and the layers are cleared.
    doc.layerCount = layers;
    if (!withPixels)
        return true;
    std::vector<LayerRecord> records(layers);
    for (auto& r : records)
        if (!ReadLayerRecord(c, r) || c.Pos() > infoEnd)
            return false;
    doc.layers.resize(layers);
    // The layers are held together: their pixels and masks count against the
    // bytes the limits allow at once.
    std::int64_t held = 0;
    for (int i = 0; i < layers; ++i) {
        const LayerRecord& r = records[i];
        const std::int64_t w = std::clamp<std::int64_t>(r.right, 0, doc.width) - std::clamp<std::int64_t>(r.left, 0, doc.width);
        const std::int64_t h = std::clamp<std::int64_t>(r.bottom, 0, doc.height) - std::clamp<std::int64_t>(r.top, 0, doc.height);
        // Four bytes a pixel: three for RGB and one for the mask, so a visible part of 100 x 50
        // counts as 20000. The sum is checked for all layers before the first one's pixels are
        // allocated.
        held += std::max<std::int64_t>(w, 0) * std::max<std::int64_t>(h, 0) * 4;
        if (held > GetDecodeLimits().maxBytes)
            return false;
    }
    for (int i = 0; i < layers; ++i) {
        doc.layers[i].number = i + 1;
        doc.layers[i].name = records[i].name;
        if (!ReadLayerPixels(c, records[i], doc, doc.layers[i]) || c.Pos() > infoEnd)
            return false;
    }
    return true;
}

} // namespace

PsdResult PsdRead(const std::uint8_t* data, std::size_t size, unsigned parts, PsdDocument& doc) {
    doc = PsdDocument();
    Cursor c(data, size);
    std::uint32_t version, channels, height, width, depth, mode;
    if (!c.Tag("8BPS") || !c.U16(version) || !c.Skip(6) || !c.U16(channels) || !c.U32(height)
        || !c.U32(width) || !c.U16(depth) || !c.U16(mode))
        return PsdResult::Broken;
    if (const PsdResult header = CheckHeader(version, channels, height, width, depth, mode, doc);
        header != PsdResult::Ok)
        return header;
    const std::uint32_t needChannels = mode == 3 ? 3 : 1;
    std::uint32_t len;
    // The two sections between the header and the layers are not interpreted; only their lengths
    // are used to step over them.
    for (int section = 0; section < 2; ++section)
        if (!c.U32(len) || !c.Skip(len))
            return PsdResult::Broken;
    if (!c.U32(len) || !c.Has(len))
        return PsdResult::Broken;
    const std::size_t layerEnd = c.Pos() + len;
    // The section's length is already known to fit the file, so a failure inside it does not end
    // the read. Partly filled layers are dropped so that callers do not see half a set.
    if (len > 0 && !ReadLayers(c, layerEnd, doc, (parts & kPsdLayers) != 0)) {
        doc.layers.clear();
        doc.layersDamaged = true;
    }
    // Needed after success, failure and a count-only read alike, as each leaves the cursor at a
    // different place.
    c.Seek(layerEnd);
    if (parts & kPsdMerged) {
        std::uint32_t compression;
        if (!c.U16(compression))
            return PsdResult::Broken;
        std::vector<Plane> planes;
        // Receives the file's full channel count because the PackBits count table lists every
        // channel, while only the one or three colour planes are unpacked.
        if (!ReadPlanes(c, size, compression, doc.width, doc.height, doc.depth, int(channels),
                        int(needChannels), planes))
            return PsdResult::Broken;
        const std::size_t area = std::size_t(doc.width) * doc.height;
        doc.merged.resize(area * 3);
        for (std::size_t i = 0; i < area; ++i)
            for (int k = 0; k < 3; ++k)
                doc.merged[i * 3 + k] = planes[mode == 3 ? k : 0][i];
    }
    return PsdResult::Ok;
}

PsdResult PsdReadFile(const char* path, unsigned parts, PsdDocument& doc) {
    doc = PsdDocument();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return PsdResult::Broken;
    // A separate path that avoids loading the file. It repeats PsdRead's order of fields and
    // shares CheckHeader, so a change to the header's layout must be made in both.
    if (parts == kPsdHeader) {
        // Only the section lengths up to the layer count are read.
        auto read = [&in](int n, std::uint32_t& v) {
            std::uint8_t b[4];
            if (!in.read(reinterpret_cast<char*>(b), n))
                return false;
            v = 0;
            for (int i = 0; i < n; ++i)
                v = (v << 8) | b[i];
            return true;
        };
        // Seeking a file stream past its end can succeed, so a cut file may only show at the next
        // read.
        auto skip = [&in](std::uint32_t n) { return bool(in.seekg(n, std::ios::cur)); };
        std::uint32_t tag, version, channels, height, width, depth, mode, len;
        if (!read(4, tag) || tag != 0x38425053u || !read(2, version) || !skip(6) || !read(2, channels)
            || !read(4, height) || !read(4, width) || !read(2, depth) || !read(2, mode))
            return PsdResult::Broken;
        if (const PsdResult header = CheckHeader(version, channels, height, width, depth, mode, doc);
            header != PsdResult::Ok)
            return header;
        for (int section = 0; section < 2; ++section)
            if (!read(4, len) || !skip(len))
                return PsdResult::Broken;
        std::uint32_t infoLen, count;
        if (!read(4, len))
            return PsdResult::Broken;
        // Six bytes are needed for the inner length and the count, and testing that first keeps
        // len - 4 from wrapping. If any part fails, layerCount stays 0 and the result is still Ok.
        if (len >= 6 && read(4, infoLen) && infoLen >= 2 && infoLen <= len - 4 && read(2, count))
            doc.layerCount = std::abs(int(std::int16_t(count)));
        return PsdResult::Ok;
    }
    // Holds the whole file in memory during the read. An empty file gives size 0, which PsdRead
    // turns down at the signature without touching the pointer.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return PsdRead(bytes.data(), bytes.size(), parts, doc);
}

} // namespace qlm
