/*
 * Turns a picture file into a description block, reads its pixels as rows, and runs the picture
 * open and save dialogs. qfFileGetFileData tries several describers, and MakeBlock stores the
 * result with the path and a palette handle in global memory. qfFileRead later takes that block,
 * decodes the file again from the stored path and hands rows made by RowMaker to the caller's
 * receiver. Blocks made by a plug-in go back to the plug-in for reading. A block must exist before
 * a read, and q32FileFreeFileData ends it together with the handles it holds.
 */
#include "q32file.h"

#include "q32file_modules.h"

#include "chunk_bounds.h"
#include "codepage.h"
#include "decode_limits.h"
#include "decoder_messages.h"
#include "gdi_palette.h"
#include "global_memory.h"
#include "prompt_service.h"
#include "psdfile.h"

#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

// What a header tells, before it goes into a description block.
struct Description {
    LONG format = 0;
    std::string formatName;
    int width = 0;
    int height = 0;
    int bits = 0;
    LONG type = 0;
    std::vector<PALETTEENTRY> palette;
    // 1 when the picture has transparency of some kind, else 0.
    int maskPlanes = 0;
    int frames = 1;
    bool animated = false; // frames are shown in turn (not pages or icon sizes)
    // The palette index shown as transparent, or -1 for none.
    LONG transparentIndex = -1;
    int sampleBits = 8;
    // Resolutions are in ten-thousandths of a pixel per inch, so 72 ppi is 720000; 0 means
    // unknown.
    LONG resolutionX = 0;
    LONG resolutionY = 0;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Sequential reads of a header; every short read is reported, never padded.
class ByteSource {
public:
    explicit ByteSource(std::FILE* file) : m_file(file) {}
    // With an item size of 1, fread returns a byte count, so the comparison catches a partly
    // filled buffer too.
    bool Read(void* out, std::size_t n) { return std::fread(out, 1, n, m_file) == n; }
    std::optional<BYTE> Byte() {
        const int c = std::fgetc(m_file);
        if (c == EOF) return std::nullopt;
        return BYTE(c);
    }
    bool Skip(std::size_t n) {
        // fseek past the end succeeds silently; a read of the last byte tells.
        if (n == 0) return true;
        // Skip(5) seeks 4 bytes ahead and reads the fifth, which fails if the file ends before it.
        if (std::fseek(m_file, long(n - 1), SEEK_CUR) != 0) return false;
        return Byte().has_value();
    }

private:
    std::FILE* m_file;
};

WORD Le16(const BYTE* p) { return WORD(p[0] | (p[1] << 8)); }
DWORD Be32(const BYTE* p) {
    // The casts come before the shifts because a byte promotes to int, where a first byte of 0x80
    // or more would be shifted into the sign bit.
    return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | DWORD(p[3]);
}
WORD Be16(const BYTE* p) { return WORD((p[0] << 8) | p[1]); }

std::vector<PALETTEENTRY> GreyRamp() {
    std::vector<PALETTEENTRY> p(256);
    for (int i = 0; i < 256; ++i) p[std::size_t(i)] = {BYTE(i), BYTE(i), BYTE(i), 0};
    return p;
}

// Expects count * 3 readable bytes at rgb; callers check or derive the count before they read the
// table.
std::vector<PALETTEENTRY> RgbTable(const BYTE* rgb, std::size_t count) {
    std::vector<PALETTEENTRY> p(count);
    for (std::size_t i = 0; i < count; ++i) p[i] = {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2], 0};
    return p;
}

LONG PpiFromDotsPerMetre(double dpm) {
    // 0.0254 metres make an inch, and the factor 10000 gives the unit of the description. For
    // example, 2835 dots per metre become 720090, which is 72.009 ppi.
    const double ppi = dpm * 0.0254 * 10000.0;
    // The range test runs before the cast, so a value too large for a LONG becomes 0, unknown,
    // instead of overflowing.
    return ppi > 0 && ppi < 2e9 ? LONG(ppi + 0.5) : 0;
}

// GIF ------------------------------------------------------------------------

// Skips data sub-blocks up to their terminator; false when the file ends first.
bool SkipSubBlocks(ByteSource& in) {
    // Each sub-block is a size byte followed by that many bytes, and size 0 ends the chain. The
    // bytes 03 a b c 02 d e 00 are two sub-blocks and the terminator.
    for (;;) {
        const auto size = in.Byte();
        if (!size) return false;
        if (*size == 0) return true;
        if (!in.Skip(*size)) return false;
    }
}

// Walks the blocks without decoding pixels: frame count, the first frame's
// palette and transparency. Damage after complete frames keeps those frames.
std::optional<Description> DescribeGif(ByteSource& in) {
    BYTE head[13];
    if (!in.Read(head, 13)) return std::nullopt;
    if (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0)
        return std::nullopt;
    Description d;
    d.format = kQfFormatGif;
    d.formatName = "GIF";
    d.bits = 8;
    d.type = kFioTypePalette256;
    int width = Le16(head + 6), height = Le16(head + 8);
    std::vector<PALETTEENTRY> global;
    if (head[10] & 0x80) {
        // The low three bits give the table size as a power of two: 0 means 2 entries and 7 means
        // 256. The largest table takes 768 bytes, just what rgb holds.
        const std::size_t n = std::size_t(2) << (head[10] & 7);
        BYTE rgb[768];
        if (!in.Read(rgb, n * 3)) return std::nullopt;
        global = RgbTable(rgb, n);
    }
    int frames = 0;
    // Transparency arrives in a control block ahead of its image, so it waits here until the next
    // image descriptor uses it up.
    int pendingTransparent = -1;
    bool done = false;
    while (!done) {
        const auto b = in.Byte();
        // The end of the file and the trailer byte 0x3B both just leave the loop; whether the file
        // is usable depends on the frames counted so far.
        if (!b) break;
        if (*b == 0x3B) break;
        if (*b == 0x21) {
            const auto label = in.Byte();
            if (!label) break;
            if (*label == 0xF9) {
                BYTE gce[6];
                if (!in.Read(gce, 1)) break;
                if (gce[0] == 4) {
                    // Reads the flags, two delay bytes, the transparent index and the byte after
                    // them, which is normally the terminator.
                    if (!in.Read(gce + 1, 5)) break;
                    // Bit 0 of the flags tells whether the index in gce[4] counts. Without it an
                    // index from an earlier control block is dropped.
                    pendingTransparent = (gce[1] & 1) ? gce[4] : -1;
                    // A nonzero fifth byte is the size of one more sub-block, so that one is
                    // skipped by its size before the rest of the chain.
                    if (gce[5] != 0 && (!in.Skip(gce[5]) || !SkipSubBlocks(in))) break;
                } else if (gce[0] != 0 && (!in.Skip(gce[0]) || !SkipSubBlocks(in))) {
                    break;
                }
            } else if (!SkipSubBlocks(in)) {
                break;
            }
            continue;
        }
        if (*b != 0x2C) break; // anything else is damage: keep what came before
        BYTE desc[9];
        if (!in.Read(desc, 9)) break;
        const int left = Le16(desc), top = Le16(desc + 2);
        const int fw = Le16(desc + 4), fh = Le16(desc + 6);
        std::vector<PALETTEENTRY> local;
        if (desc[8] & 0x80) {
            const std::size_t n = std::size_t(2) << (desc[8] & 7);
            BYTE rgb[768];
            if (!in.Read(rgb, n * 3)) break;
            local = RgbTable(rgb, n);
        }
        const auto codeSize = in.Byte();
        // A first code size outside 2 to 8 counts as damage, so this frame is not counted and the
        // walk ends.
        if (!codeSize || *codeSize < 2 || *codeSize > 8) break;
        // The frame is counted only after its data has been passed completely, so a frame cut off
        // by the end of the file does not count.
        if (!SkipSubBlocks(in)) break;
        // A frame without area is passed over, but it still uses up the control block that came
        // before it.
        if (fw == 0 || fh == 0) {
            pendingTransparent = -1;
            continue;
        }
        if (frames == 0) {
            // The canvas grows to hold the first frame.
            width = std::max(width, left + fw);
            // On a screen 10 high, a first frame at top 5 with height 20 gives a height of 25.
            // Later frames do not change the size.
            height = std::max(height, top + fh);
            d.palette = local.empty() ? global : local;
            d.transparentIndex = pendingTransparent;
        }
        ++frames;
        pendingTransparent = -1;
        // The frame count is stored in 16 bits, so the walk stops at 65535.
        done = frames >= 0xFFFF;
    }
    if (frames == 0) return std::nullopt;
    if (d.palette.empty()) d.palette = GreyRamp();
    if (d.palette.size() < 2) d.palette.resize(2);
    // An index beyond the table is a zero entry, as the decoder shows it.
    if (d.transparentIndex >= LONG(d.palette.size())) d.palette.resize(256);
    d.width = width;
    d.height = height;
    d.frames = frames;
    // Two or more frames are taken as an animation; delays are not looked at.
    d.animated = frames > 1;
    d.maskPlanes = d.transparentIndex >= 0 ? 1 : 0;
    return d;
}

// PNG ------------------------------------------------------------------------

DWORD Crc32(const BYTE* data, std::size_t n, DWORD crc = 0) {
    static const auto table = [] {
        std::array<DWORD, 256> t{};
        for (DWORD i = 0; i < 256; ++i) {
            DWORD c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Reads one chunk whose data the describer needs, checking its CRC.
bool ReadCheckedChunk(ByteSource& in, const BYTE type[4], DWORD length, std::vector<BYTE>& data) {
    // The type is stored in front of the data because the checksum covers both, so callers find
    // the chunk data at offset 4. The length is allocated as given, so callers limit it first, and
    // type must not point into data, which may move here.
    data.resize(4 + std::size_t(length));
    std::memcpy(data.data(), type, 4);
    BYTE crc[4];
    if (!in.Read(data.data() + 4, length) || !in.Read(crc, 4)) return false;
    return Crc32(data.data(), data.size()) == Be32(crc);
}

std::optional<Description> DescribePng(ByteSource& in) {
    static const BYTE kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    BYTE sig[8];
    if (!in.Read(sig, 8) || std::memcmp(sig, kSignature, 8) != 0) return std::nullopt;
    Description d;
    d.format = kQfFormatPng;
    d.formatName = "PNG";
    int colourType = -1;
    bool seenHeader = false, hasTrns = false;
    std::vector<BYTE> data, trns;
    for (;;) {
        BYTE head[8];
        if (!in.Read(head, 8)) return std::nullopt;
        // The eight bytes are a big-endian length followed by the four letters of the type. The
        // length counts the data only, neither the type nor the checksum.
        const DWORD length = Be32(head);
        const BYTE* type = head + 4;
        if (length > 0x7FFFFFFFu) return std::nullopt;
        if (!seenHeader) {
            // The header chunk has to come first and be 13 bytes long; the later chunks are read
            // only after it has passed.
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13) return std::nullopt;
            if (!ReadCheckedChunk(in, type, length, data)) return std::nullopt;
            // The header data is width, height, depth, colour type, compression, filter and
            // interlace, so h[8] is the depth and h[9] the colour type.
            const BYTE* h = data.data() + 4;
            const DWORD w = Be32(h), hh = Be32(h + 4);
            const int depth = h[8];
            colourType = h[9];
            const bool depthOk =
                (colourType == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 ||
                                     depth == 16)) ||
                (colourType == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
                ((colourType == 2 || colourType == 4 || colourType == 6) &&
                 (depth == 8 || depth == 16));
            if (!depthOk || w == 0 || hh == 0 || w > 0x7FFFFFFFu || hh > 0x7FFFFFFFu ||
                h[10] != 0 || h[11] != 0 || h[12] > 1)
                return std::nullopt;
            // A picture wider or higher than a buffer may be is refused here, before the sizes are
            // narrowed to int.
            if (w > DWORD(kBufMaxSide) || hh > DWORD(kBufMaxSide)) return std::nullopt;
            d.width = int(w);
            d.height = int(hh);
            d.sampleBits = depth;
            seenHeader = true;
            continue;
        }
        // The palette, transparency and resolution chunks come before the pixel data in a PNG, so
        // the walk can stop at the first IDAT.
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
        if (std::memcmp(type, "PLTE", 4) == 0) {
            // A palette is 1 to 256 entries of three bytes, hence a multiple of 3 and at most 768.
            if (length % 3 != 0 || length == 0 || length > 768) return std::nullopt;
            if (!ReadCheckedChunk(in, type, length, data)) return std::nullopt;
            d.palette = RgbTable(data.data() + 4, length / 3);
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            // The limit fits the largest use of this chunk, one alpha byte for each of 256 palette
            // entries, and bounds the allocation.
            if (length > 256) return std::nullopt;
            if (!ReadCheckedChunk(in, type, length, trns)) return std::nullopt;
            hasTrns = true;
        } else if (std::memcmp(type, "pHYs", 4) == 0 && length == 9) {
            if (!ReadCheckedChunk(in, type, length, data)) return std::nullopt;
            // Behind the four type bytes lie the two densities at 4 and 8 and the unit at 12. Only
            // unit 1, the metre, gives a resolution; otherwise the chunk holds just an aspect
            // ratio.
            if (data[4 + 8] == 1) {
                d.resolutionX = PpiFromDotsPerMetre(Be32(data.data() + 4));
                d.resolutionY = PpiFromDotsPerMetre(Be32(data.data() + 8));
            }
        } else if (!in.Skip(std::size_t(length) + 4)) {
            return std::nullopt;
        }
    }
    switch (colourType) {
    case 2:
    case 6:
        d.bits = 24;
        d.type = kFioTypeTrueColour;
        break;
    case 3:
        // Indexed pixels mean nothing without a palette, so a file that reaches its pixel data
        // without one is refused.
        if (d.palette.empty()) return std::nullopt;
        d.bits = 8;
        d.type = kFioTypePalette256;
        if (hasTrns) {
            // The first palette entry with alpha 0 becomes the transparent index. Entry i of the
            // palette is byte i + 4, since the type is stored in front. Partly transparent entries
            // give no index but still set the mask below.
            for (std::size_t i = 4; i < trns.size(); ++i)
                if (trns[i] == 0) {
                    d.transparentIndex = LONG(i - 4);
                    break;
                }
        }
        // A palette of a single colour is padded with a zero entry to two.
        if (d.palette.size() < 2) d.palette.resize(2);
        break;
    // Left over are the grey types 0 and 4, which are described as 8-bit pictures with a grey ramp
    // whatever their sample depth.
    default:
        d.bits = 8;
        d.type = kFioTypePalette256;
        d.palette = GreyRamp();
        break;
    }
    d.maskPlanes = (colourType == 4 || colourType == 6 || hasTrns) ? 1 : 0;
    return d;
}

// JPEG -----------------------------------------------------------------------

std::optional<Description> DescribeJpeg(ByteSource& in) {
    BYTE soi[2];
    if (!in.Read(soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8) return std::nullopt;
    Description d;
    d.format = kQfFormatJpeg;
    d.formatName = "JPEG";
    for (;;) {
        auto b = in.Byte();
        if (!b || *b != 0xFF) return std::nullopt;
        // A marker may be preceded by several 0xFF fill bytes, so they are read until the first
        // other byte.
        do b = in.Byte();
        while (b && *b == 0xFF);
        if (!b) return std::nullopt;
        const BYTE marker = *b;
        // These markers stand alone without a length field; reading one would take bytes of the
        // next marker for a length.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        // The end of the image, the start of the scan or a second start before a frame header
        // means that the size cannot be learned.
        if (marker == 0xD9 || marker == 0xDA || marker == 0xD8) return std::nullopt;
        BYTE len[2];
        if (!in.Read(len, 2)) return std::nullopt;
        const int length = Be16(len);
        // The length includes its own two bytes, so less than 2 is damage, and the subtraction in
        // the skip below would go negative.
        if (length < 2) return std::nullopt;
        // Frame headers use the markers C0 to CF, except C4, C8 and CC, which are Huffman tables,
        // a reserved code and arithmetic coding settings.
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                         marker != 0xCC;
        if (sof) {
            BYTE f[6];
            // Six bytes are needed: the precision, height and width of two bytes each, and the
            // component count. With the length field itself that makes 8.
            if (length < 8 || !in.Read(f, 6)) return std::nullopt;
            d.height = Be16(f + 1);
            d.width = Be16(f + 3);
            const int components = f[5];
            d.sampleBits = f[0];
            // The decoder reads 8-bit samples only.
            if (d.width == 0 || d.height == 0 || f[0] != 8) return std::nullopt;
            if (components == 1) {
                d.bits = 8;
                d.type = kFioTypePalette256;
                d.palette = GreyRamp();
            } else if (components == 3 || components == 4) {
                d.bits = 24;
                d.type = kFioTypeTrueColour;
            } else {
                return std::nullopt;
            }
            return d;
        }
        // 16 is the length field plus the 14 bytes read here. A shorter segment falls through to
        // the general skip and leaves the resolution at 0.
        if (marker == 0xE0 && length >= 16) {
            BYTE app[14];
            if (!in.Read(app, 14)) return std::nullopt;
            if (std::memcmp(app, "JFIF\0", 5) == 0) {
                const int unit = app[7];
                const double x = Be16(app + 8), y = Be16(app + 10);
                // Unit 1 is dots per inch and unit 2 dots per centimetre, where 2.54 * 10000 =
                // 25400. With another unit the numbers are only an aspect ratio and the resolution
                // becomes 0.
                const double scale = unit == 1 ? 10000.0 : unit == 2 ? 25400.0 : 0.0;
                d.resolutionX = LONG(x * scale);
                d.resolutionY = LONG(y * scale);
            }
            if (!in.Skip(std::size_t(length - 16))) return std::nullopt;
            continue;
        }
        if (!in.Skip(std::size_t(length - 2))) return std::nullopt;
    }
}

// Other formats --------------------------------------------------------------

QString QtPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

bool IsPaletteFormat(QImage::Format f) {
    return f == QImage::Format_Indexed8 || f == QImage::Format_Mono ||
           f == QImage::Format_MonoLSB;
}

bool IsGreyFormat(QImage::Format f) {
    return f == QImage::Format_Grayscale8 || f == QImage::Format_Grayscale16;
}

std::optional<Description> DescribeWithReader(const std::string& path);

// Described by Qt's readers, whose decoders' complaints become the failure's
// cause instead of output.
std::optional<Description> DescribeOther(const std::string& path) {
    // Has to be constructed before the reader runs and still be alive when the cause is recorded.
    qlm::DecoderMessages quiet;
    auto described = DescribeWithReader(path);
    if (!described) quiet.RecordAsCause();
    return described;
}

std::optional<Description> DescribeWithReader(const std::string& path) {
    if (!qlm::PngChunksFitFile(path)) return std::nullopt;
    QImageReader reader(QtPath(path));
    // The content decides about the format, so a wrong file extension does not mislead the reader.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) return std::nullopt;
    Description d;
    d.format = qlm::fiomod::OwnFormatOfQtName(reader.format().toStdString());
    if (d.format == 0) d.format = kQfFormatOther;
    d.formatName = reader.format().toUpper().toStdString();
    if (d.formatName == "JPG") d.formatName = "JPEG";
    QSize size = reader.size();
    QImage::Format format = reader.imageFormat();
    const int count = reader.imageCount();
    // A reader that cannot tell the count returns 0 and one that fails returns a negative number;
    // both become one frame.
    d.frames = std::clamp(count, 1, 0xFFFF);
    d.animated = d.frames > 1 && reader.supportsAnimation();
    // The size from the header is checked before the read below, so an oversized picture is
    // refused without decoding it. The row is reckoned at 4 bytes a pixel.
    if (size.isValid() && !qlm::FitsDecodeLimits(size.width(), size.height(),
                                                 std::int64_t(size.width()) * 4))
        return std::nullopt;
    // The palette, and whatever the header does not tell, needs the image.
    if (!size.isValid() || format == QImage::Format_Invalid || IsPaletteFormat(format)) {
        const QImage image = reader.read();
        if (image.isNull()) return std::nullopt;
        size = image.size();
        format = image.format();
        if (IsPaletteFormat(format)) {
            const auto table = image.colorTable();
            d.palette.resize(std::max<std::size_t>(std::size_t(table.size()), 2));
            bool alpha = false;
            for (int i = 0; i < table.size(); ++i) {
                const QRgb c = table[i];
                d.palette[std::size_t(i)] = {BYTE(qRed(c)), BYTE(qGreen(c)), BYTE(qBlue(c)), 0};
                if (qAlpha(c) < 255) {
                    alpha = true;
                    // The first fully transparent entry becomes the index; later ones only count
                    // for the mask.
                    if (qAlpha(c) == 0 && d.transparentIndex < 0) d.transparentIndex = i;
                }
            }
            d.maskPlanes = alpha ? 1 : 0;
        } else {
            d.maskPlanes = image.hasAlphaChannel() ? 1 : 0;
        }
        d.resolutionX = PpiFromDotsPerMetre(image.dotsPerMeterX());
        d.resolutionY = PpiFromDotsPerMetre(image.dotsPerMeterY());
    } else {
        // The pixels were not decoded on this path, so transparency is judged from the pixel
        // format alone and the resolution stays 0.
        d.maskPlanes = QImage::toPixelFormat(format).alphaUsage() == QPixelFormat::UsesAlpha;
    }
    // Checked again because the size may have come from the decoded image instead of the header.
    if (!qlm::FitsDecodeLimits(size.width(), size.height(), std::int64_t(size.width()) * 4))
        return std::nullopt;
    d.width = size.width();
    d.height = size.height();
    if (IsPaletteFormat(format)) {
        d.bits = 8;
        d.type = kFioTypePalette256;
        d.sampleBits = format == QImage::Format_Indexed8 ? 8 : 1;
    } else if (IsGreyFormat(format)) {
        d.bits = 8;
        d.type = kFioTypePalette256;
        d.palette = GreyRamp();
        d.sampleBits = format == QImage::Format_Grayscale16 ? 16 : 8;
    } else {
        d.bits = 24;
        d.type = kFioTypeTrueColour;
        // More than 8 bits for red are reported as 16, so a format with 10 bits a channel counts
        // as 16 too.
        d.sampleBits = QImage::toPixelFormat(format).redSize() > 8 ? 16 : 8;
    }
    return d;
}

// Layered files --------------------------------------------------------------

bool IsPsdFile(const BYTE* sig, std::size_t n) { return n >= 4 && std::memcmp(sig, "8BPS", 4) == 0; }

// The merged image describes the file; the frame count is the layer count.
std::optional<Description> DescribePsd(const std::string& path) {
    qlm::PsdDocument doc;
    // Only the header part is requested; the merged pixels are read later by PsdMergedImage.
    if (qlm::PsdReadFile(path.c_str(), qlm::kPsdHeader, doc) != qlm::PsdResult::Ok)
        return std::nullopt;
    Description d;
    d.format = qlm::fiomod::PsdFormat();
    d.formatName = "PSD";
    d.width = doc.width;
    d.height = doc.height;
    d.bits = 24;
    d.type = kFioTypeTrueColour;
    // May be 0 for a file without layers; MakeBlock raises it to 1.
    d.frames = doc.layerCount;
    d.sampleBits = doc.depth;
    return d;
}

QImage PsdMergedImage(const std::string& path) {
    qlm::PsdDocument doc;
    if (qlm::PsdReadFile(path.c_str(), qlm::kPsdMerged, doc) != qlm::PsdResult::Ok) return {};
    QImage image(doc.width, doc.height, QImage::Format_RGB888);
    if (image.isNull()) return {};
    // Rows are copied one by one because QImage pads each line to a multiple of 4 bytes: 5 pixels
    // take 15 bytes in doc.merged but 16 in the image.
    for (int y = 0; y < doc.height; ++y)
        std::memcpy(image.scanLine(y), doc.merged.data() + std::size_t(y) * doc.width * 3,
                    std::size_t(doc.width) * 3);
    return image;
}

// The description block ------------------------------------------------------

void PutText(BYTE* block, std::size_t offset, std::size_t size, const std::string& text) {
    // Copies no terminator. The block must be zeroed and the text is cut to size - 1 bytes, so a
    // zero always follows it.
    std::memcpy(block + offset, text.data(), std::min(text.size(), size - 1));
}

HGLOBAL MakeBlock(const Description& d, const std::string& path, const std::string& gbPath,
                  std::uint64_t fileSize) {
    // The block takes over this palette: its handle is stored below and q32FileFreeFileData
    // deletes it. A description without a palette stores 0.
    HPALETTE palette = 0;
    if (!d.palette.empty()) {
        LOGPALETTE lp;
        lp.palNumEntries = WORD(d.palette.size());
        lp.palPalEntry = d.palette;
        palette = CreatePalette(&lp);
        if (!palette) return 0;
    }
    // GHND gives zeroed memory, which the text fields rely on for their terminators and the fields
    // not set here for their 0.
    qlm::ScopedGlobal block(GlobalAlloc(GHND, fio::kCommonSize + fio::kOwnTailSize));
    qlm::GlobalLockGuard lock(block.Get());
    if (!lock) {
        // Until its handle is in the block the palette belongs to this function, so it has to be
        // deleted on this way out.
        if (palette) DeleteObject(palette);
        return 0;
    }
    BYTE* b = lock.Data();
    FioSetLong(b, fio::kFormatNumber, d.format);
    PutText(b, fio::kPath, fio::kPathBytes, gbPath);
    // A size beyond 32 bits is stored as 0xFFFFFFFF, which reads back as -1 through FioGetLong.
    FioSetLong(b, fio::kFileSize, LONG(DWORD(std::min<std::uint64_t>(fileSize, 0xFFFFFFFFu))));
    FioSetLong(b, fio::kValid, 1);
    FioSetLong(b, fio::kLayout, 3);
    FioSetLong(b, fio::kBits, d.bits);
    FioSetLong(b, fio::kWidth, d.width);
    FioSetLong(b, fio::kHeight, d.height);
    FioSetLong(b, fio::kResolutionX, d.resolutionX);
    FioSetLong(b, fio::kResolutionY, d.resolutionY);
    FioSetLong(b, fio::kImageType, d.type);
    FioSetLong(b, fio::kPalette, LONG(palette));
    FioSetLong(b, fio::kTailSize, LONG(fio::kOwnTailSize));
    FioSetLong(b, fio::kMaskPlanes, d.maskPlanes);
    const WORD frames = WORD(std::clamp(d.frames, 1, 0xFFFF));
    std::memcpy(b + fio::kFrameCount, &frames, 2);
    b[fio::kAnimated] = d.animated ? 1 : 0;
    std::memcpy(b + fio::kTag, fio::kOwnTag, 4);
    const WORD version = 400;
    std::memcpy(b + fio::kVersion, &version, 2);
    FioSetLong(b, fio::kTransparentIndex, d.transparentIndex);
    FioSetLong(b, fio::kSampleBits, d.sampleBits);
    PutText(b, fio::kFormatName, fio::kFormatNameBytes, d.formatName);
    // The path is kept twice: in GB18030 in the common part, and in UTF-8 in the tail, where
    // ReadOwnDescription takes it for opening the file.
    PutText(b, fio::kSourcePath, fio::kSourcePathBytes, path);
    // Release hands the block to the caller. The lock was declared after the block, so it ends
    // before the block's holder is destroyed.
    return block.Release();
}

// A locked description of ours, or nothing.
struct OwnDescription {
    LONG format = 0;
    std::string path;
    int width = 0;
    int height = 0;
    int bits = 0;
    int maskPlanes = 0;
    LONG type = 0;
    LONG transparentIndex = -1;
    HPALETTE palette = 0;
};

std::optional<OwnDescription> ReadOwnDescription(const BYTE* b, std::size_t size) {
    if (!b || size < fio::kCommonSize + fio::kOwnTailSize) return std::nullopt;
    // The tag tells blocks of MakeBlock from others. The tail fields may only be read after the
    // size and the tag have matched.
    if (std::memcmp(b + fio::kTag, fio::kOwnTag, 4) != 0 || FioGetLong(b, fio::kValid) != 1)
        return std::nullopt;
    OwnDescription d;
    const char* p = reinterpret_cast<const char*>(b + fio::kSourcePath);
    // strnlen keeps the read inside the field even when no terminator is there.
    d.path.assign(p, strnlen(p, fio::kSourcePathBytes));
    d.format = FioGetLong(b, fio::kFormatNumber);
    d.width = FioGetLong(b, fio::kWidth);
    d.height = FioGetLong(b, fio::kHeight);
    d.bits = FioGetLong(b, fio::kBits);
    d.maskPlanes = FioGetLong(b, fio::kMaskPlanes);
    d.type = FioGetLong(b, fio::kImageType);
    d.transparentIndex = FioGetLong(b, fio::kTransparentIndex);
    d.palette = HPALETTE(FioGetLong(b, fio::kPalette));
    // The size is checked again because it now comes out of block memory, and row buffers are
    // allocated from it.
    if (d.path.empty() || !qlm::FitsDecodeLimits(d.width, d.height, std::int64_t(d.width) * 4))
        return std::nullopt;
    return d;
}

// Maps colours to indexes of a palette: exact entries first, else the
// nearest entry; answers are remembered.
class PaletteMapper {
public:
    explicit PaletteMapper(std::vector<PALETTEENTRY> palette) : m_palette(std::move(palette)) {
        // Runs from the last entry to the first so that of equal colours the lowest index remains:
        // with the same colour at 3 and 7, 7 is stored first and then replaced by 3.
        for (std::size_t i = m_palette.size(); i-- > 0;)
            m_cache[Key(m_palette[i].peRed, m_palette[i].peGreen, m_palette[i].peBlue)] = BYTE(i);
    }
    BYTE Index(BYTE r, BYTE g, BYTE b) {
        // One lookup both finds a known colour and reserves a place for a new one. The reserved
        // value 0 is also the answer when the palette is empty.
        const auto [it, added] = m_cache.try_emplace(Key(r, g, b), BYTE(0));
        if (!added) return it->second;
        long best = -1;
        for (std::size_t i = 0; i < m_palette.size() && i < 256; ++i) {
            const long dr = long(r) - m_palette[i].peRed, dg = long(g) - m_palette[i].peGreen,
                       db = long(b) - m_palette[i].peBlue;
            const long dist = dr * dr + dg * dg + db * db;
            // Only a smaller distance replaces the best, so the lower index wins a tie. For grey
            // 100 in a palette of black and white the squared distances are 30000 and 72075, and
            // black is chosen.
            if (best < 0 || dist < best) best = dist, it->second = BYTE(i);
        }
        return it->second;
    }

private:
    static DWORD Key(BYTE r, BYTE g, BYTE b) { return (DWORD(r) << 16) | (DWORD(g) << 8) | b; }
    std::vector<PALETTEENTRY> m_palette;
    std::unordered_map<DWORD, BYTE> m_cache;
};

std::vector<PALETTEENTRY> PaletteEntries(HPALETTE palette) {
    // The call without an output array returns the entry count, which sizes the vector for the
    // second call.
    std::vector<PALETTEENTRY> entries(GetPaletteEntries(palette, 0, 0, nullptr));
    if (!entries.empty()) GetPaletteEntries(palette, 0, UINT(entries.size()), entries.data());
    return entries;
}

// Builds one output row at a time from the decoded image.
class RowMaker {
public:
    // Chooses the source once for all rows: the picture's own indexes if its colour table agrees
    // with the palette, else 32-bit colour. The description is kept by reference and must outlive
    // the maker. m_palette has to be declared before m_mapper, which is initialised from it.
    RowMaker(const OwnDescription& d, const QImage& image, bool mask, int bits)
        : m_desc(d), m_mask(mask), m_bits(bits), m_palette(PaletteEntries(d.palette)),
          m_mapper(m_palette) {
        // Indexes straight from an indexed image whose table is the description's palette.
        if (!mask && bits == 8 && IsPaletteFormat(image.format()) && !m_palette.empty()) {
            const QImage indexed = image.convertToFormat(QImage::Format_Indexed8);
            const auto table = indexed.colorTable();
            // The table may be shorter than the palette, which can have been padded, but each
            // colour it has must match at the same index.
            bool same = table.size() <= int(m_palette.size());
            for (int i = 0; same && i < table.size(); ++i)
                same = qRed(table[i]) == m_palette[std::size_t(i)].peRed &&
                       qGreen(table[i]) == m_palette[std::size_t(i)].peGreen &&
                       qBlue(table[i]) == m_palette[std::size_t(i)].peBlue;
            if (same) m_indexed = indexed;
        }
        // Exactly one of the two images is set, and Make tells by m_indexed which one to use.
        if (m_indexed.isNull()) m_argb = image.convertToFormat(QImage::Format_ARGB32);
    }

    std::size_t RowBytes() const { return std::size_t(m_desc.width) * (m_bits == 24 ? 3 : 1); }

    void Make(int y, BYTE* out) {
        const int w = m_desc.width;
        std::memset(out, 0, RowBytes()); // outside the decoded image: 0, transparent
        const QImage& src = m_indexed.isNull() ? m_argb : m_indexed;
        if (y >= src.height()) return;
        // The picture may be narrower than the description, for example when a GIF canvas is
        // larger; the rest of the row keeps its zeros.
        const int n = std::min(w, src.width());
        if (!m_indexed.isNull()) {
            std::memcpy(out, m_indexed.constScanLine(y), std::size_t(n));
            return;
        }
        const auto* px = reinterpret_cast<const QRgb*>(m_argb.constScanLine(y));
        for (int x = 0; x < n; ++x) {
            const QRgb c = px[x];
            if (m_mask) {
                // The mask is the alpha value itself, 0 for transparent and 255 for opaque.
                out[x] = BYTE(qAlpha(c));
            } else if (m_bits == 24) {
                out[x * 3] = BYTE(qRed(c));
                out[x * 3 + 1] = BYTE(qGreen(c));
                out[x * 3 + 2] = BYTE(qBlue(c));
            } else if (qAlpha(c) == 0 && m_desc.transparentIndex >= 0 &&
                       m_desc.transparentIndex < 256) {
                // A fully transparent pixel takes the transparent index directly; looking up its
                // hidden colour could give an opaque entry instead.
                out[x] = BYTE(m_desc.transparentIndex);
            } else if (m_palette.empty()) {
                // Reached when 8 bits are asked for and the description has no palette, as with a
                // true-colour picture.
                out[x] = BYTE(qGray(c));
            } else {
                out[x] = m_mapper.Index(BYTE(qRed(c)), BYTE(qGreen(c)), BYTE(qBlue(c)));
            }
        }
    }

private:
    const OwnDescription& m_desc;
    bool m_mask;
    int m_bits;
    std::vector<PALETTEENTRY> m_palette;
    PaletteMapper m_mapper;
    QImage m_indexed;
    QImage m_argb;
};

void FillFrameInfo(FioFrameInfo& info, const OwnDescription& d) {
    info = FioFrameInfo{};
    info.number = 1;
    info.type = d.type;
    info.width = d.width;
    info.height = d.height;
    info.transparentIndex = d.transparentIndex;
    const auto entries = PaletteEntries(d.palette);
    // More than 256 entries are cut off here, and paletteCount gives the number really copied,
    // each in a step of 4 bytes.
    const std::size_t n = std::min<std::size_t>(entries.size(), 256);
    info.paletteCount = LONG(n);
    for (std::size_t i = 0; i < n; ++i) {
        info.palette[i * 4] = entries[i].peRed;
        info.palette[i * 4 + 1] = entries[i].peGreen;
        info.palette[i * 4 + 2] = entries[i].peBlue;
    }
}

// Rows handed to the receiver in one call; 40 rows go out as 16, 16 and 8.
constexpr int kBlockRows = 16;

} // namespace

LONG FioGetLong(const BYTE* block, std::size_t offset) {
    const BYTE* p = block + offset;
    // Puts the number together byte by byte, lowest first, so neither the host's byte order nor
    // the alignment of the offset matters. The bytes 90 01 00 00 give 400.
    return LONG(DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24));
}

void FioSetLong(BYTE* block, std::size_t offset, LONG value) {
    const DWORD v = DWORD(value);
    for (int i = 0; i < 4; ++i) block[offset + std::size_t(i)] = BYTE(v >> (8 * i));
}

// Tries the own describers for GIF, PNG and JPEG first, then the layered format, then Qt's readers
// and last the plug-ins. The result is a block the caller must free with q32FileFreeFileData, or
// 0. The second parameter is not used.
HGLOBAL qfFileGetFileData(const char* path, int) {
    if (!path || !*path) return 0;
    const std::string source = path;
    const std::string gbPath = qlm::Utf8ToGb18030(source);
    // A path that does not fit its fields is refused, never cut.
    if (gbPath.size() >= fio::kPathBytes || source.size() >= fio::kSourcePathBytes) return 0;
    FilePtr file(std::fopen(path, "rb"));
    if (!file) return 0;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(file.get());
    // An empty file is refused like one whose length cannot be told.
    if (end <= 0) return 0;
    std::optional<Description> d;
    using Describer = std::optional<Description> (*)(ByteSource&);
    for (Describer describe : {Describer(DescribeGif), Describer(DescribePng),
                               Describer(DescribeJpeg)}) {
        // Each describer expects the file from its first byte, and the one before it has already
        // moved the position.
        std::rewind(file.get());
        ByteSource in(file.get());
        d = describe(in);
        if (d) break;
    }
    file.reset();
    if (!d) {
        // A damaged GIF, PNG or JPEG is not handed to the other readers.
        BYTE sig[8] = {};
        FilePtr again(std::fopen(path, "rb"));
        // A file that can no longer be opened gives 0 bytes read, so none of the signature tests
        // match.
        const std::size_t n = again ? std::fread(sig, 1, 8, again.get()) : 0;
        if (n >= 3 && (std::memcmp(sig, "GIF", 3) == 0 || (sig[0] == 0xFF && sig[1] == 0xD8) ||
                       (n == 8 && std::memcmp(sig, "\x89PNG\r\n\x1a\n", 8) == 0)))
            return 0;
        // A layered file is ours alone: one we do not read is unreadable.
        if (IsPsdFile(sig, n)) {
            d = DescribePsd(source);
            if (!d) return 0;
        }
    }
    if (!d) {
        d = DescribeOther(source);
        // The plug-in's block is returned as it is, without the size check and MakeBlock used for
        // the other describers.
        if (!d) return qlm::fiomod::PluginGetFileData(source, gbPath, std::uint64_t(end));
    }
    if (!d || !qlm::FitsDecodeLimits(d->width, d->height, std::int64_t(d->width) * 4)) return 0;
    return MakeBlock(*d, source, gbPath, std::uint64_t(end));
}

// Deletes what the block refers to before the block itself, because the handles are known only
// from its fields.
BOOL q32FileFreeFileData(HGLOBAL fileData) {
    {
        // The inner scope ends the lock before GlobalFree below is called on the same block.
        qlm::GlobalLockGuard lock(fileData);
        if (!lock) return FALSE;
        if (GlobalSize(fileData) >= fio::kCommonSize) {
            // MakeBlock never sets the preview palette or the property block, so in its blocks
            // both are 0 and are passed over.
            for (std::size_t at : {fio::kPalette, fio::kPreviewPalette}) {
                const HPALETTE palette = HPALETTE(FioGetLong(lock.Data(), at));
                if (palette) DeleteObject(palette);
            }
            const HGLOBAL properties = HGLOBAL(FioGetLong(lock.Data(), fio::kPropertyBlock));
            if (properties) {
                {
                    qlm::GlobalLockGuard p(properties);
                    // The entries are read only if the block is large enough for the whole record;
                    // a smaller one is freed without looking inside.
                    if (p && GlobalSize(properties) >= sizeof(FioPropertyBlock)) {
                        auto* block = reinterpret_cast<FioPropertyBlock*>(p.Data());
                        for (const FioPropertyEntry& e : block->entries)
                            if (e.textBlock) GlobalFree(e.textBlock);
                    }
                }
                GlobalFree(properties);
            }
        }
    }
    // GlobalFree returns 0 on success and the handle on failure.
    return GlobalFree(fileData) == 0 ? TRUE : FALSE;
}

namespace {

// A description a plug-in made goes back to its FileRead, with the file open.
int PluginRead(int format, HGLOBAL fileData, QfReadRequest* request, QfReadReceiver receiver) {
    const auto read = reinterpret_cast<FioFileReadProc>(qlm::fiomod::Proc(format, kFioOrdFileRead));
    // Mask requests are not passed to plug-ins; they end here with 0.
    if (!read || request->channels == kQfReadMask) return 0;
    std::string path;
    {
        // The lock covers only the copying of the path and has ended before the plug-in receives
        // the handle.
        qlm::GlobalLockGuard lock(fileData);
        if (!lock) return 0;
        const char* p = reinterpret_cast<const char*>(lock.Data() + fio::kPath);
        // The common part holds the path in GB18030, while opening the file needs it in UTF-8.
        path = qlm::Gb18030ToUtf8(std::string_view(p, strnlen(p, fio::kPathBytes)));
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const int result = read(fd, path.c_str(), fileData, request, receiver, 0);
    ::close(fd);
    // Clears what the plug-in may have left here, so the caller keeps no pointer into it after the
    // call.
    request->frameInfo = nullptr;
    return result;
}

} // namespace

// Decodes the described picture and hands it to the receiver from top to bottom. The result is 1
// on success, 0 when the read cannot start, or the receiver's own answer when that is 0 or
// negative and stops the read.
int qfFileRead(HGLOBAL fileData, QfReadRequest* request, QfReadReceiver receiver) {
    if (!request || !receiver) return 0;
    if (const int format = qlm::fiomod::PluginFormatOf(fileData))
        return PluginRead(format, fileData, request, receiver);
    if (request->kind != 1) return 0;
    // Held until the function returns, so the block stays locked during the receiver calls.
    qlm::GlobalLockGuard lock(fileData);
    if (!lock) return 0;
    const auto desc = ReadOwnDescription(lock.Data(), GlobalSize(fileData));
    if (!desc) return 0;
    const bool mask = request->channels == kQfReadMask;
    if (!mask && request->channels != kQfReadColour) return 0;
    // The wanted depth is in the high half of the word: 0x00180000 asks for 24 bits. A mask is 8
    // bits whatever the request says.
    int bits = mask ? 8 : int(request->bitsWord >> 16);
    // A depth of 0 asks for the picture's own depth.
    if (bits == 0) bits = desc->bits;
    if (bits != 8 && bits != 24) return 0;

    QImage image;
    if (desc->format == qlm::fiomod::PsdFormat()) {
        image = PsdMergedImage(desc->path);
    } else {
        if (!qlm::PngChunksFitFile(desc->path)) return 0;
        qlm::DecoderMessages quiet;
        QImageReader reader(QtPath(desc->path));
        reader.setDecideFormatFromContent(true);
        const QSize size = reader.size();
        // An unknown size passes here; the comparison with the description after decoding still
        // applies to it.
        if (size.isValid() &&
            !qlm::FitsDecodeLimits(size.width(), size.height(), std::int64_t(size.width()) * 4))
            return 0;
        image = reader.read();
        if (image.isNull()) quiet.RecordAsCause();
    }
    if (image.isNull()) return 0;
    // The file changed since it was described, or the decoder disagrees
    // with the header beyond what growing the canvas explains.
    if (image.width() > desc->width || image.height() > desc->height) return 0;

    RowMaker maker(*desc, image, mask, bits);
    FioFrameInfo frameInfo;
    FillFrameInfo(frameInfo, *desc);
    // Points to a local record, so it is valid only during the receiver calls and is cleared
    // before the return.
    request->frameInfo = &frameInfo;
    const std::size_t rowBytes = maker.RowBytes();
    // The same buffer serves for every group of rows, so a receiver that wants to keep rows must
    // copy them before it returns.
    std::vector<BYTE> block(rowBytes * kBlockRows);
    std::vector<BYTE*> rows(kBlockRows);
    int result = 1;
    for (int y = 0; y < desc->height && result > 0; y += kBlockRows) {
        const int n = std::min(kBlockRows, desc->height - y);
        for (int i = 0; i < n; ++i) {
            rows[std::size_t(i)] = block.data() + std::size_t(i) * rowBytes;
            maker.Make(y + i, rows[std::size_t(i)]);
        }
        // A picture of 16 rows or fewer goes out in one call that carries both the first and the
        // last flag.
        DWORD flags = kQfRowsData;
        if (y == 0) flags |= kQfRowsFirst;
        if (y + n == desc->height) flags |= kQfRowsLast;
        const int answer = receiver(request, 0, y, desc->width, n, rows.data(), flags, -1, 7);
        // An answer of 0 or less ends the loop, skips the closing call and becomes the result.
        if (answer <= 0) result = answer;
    }
    if (result > 0) {
        BYTE* none = nullptr;
        // The closing call has no rows and no flags and names the row after the last one. It
        // follows a complete read only, and its answer is ignored.
        receiver(request, 0, desc->height, desc->width, 0, &none, 0, -1, 7);
    }
    request->frameInfo = nullptr;
    return result;
}

// Dialogs --------------------------------------------------------------------

namespace {

// "text\0patterns\0...\0\0" into filters; scanning stops at 64 KiB.
std::vector<qlm::FileFilter> FiltersOf(const char* list) {
    std::vector<qlm::FileFilter> filters;
    if (!list) return filters;
    constexpr std::size_t kMaxScan = 65536;
    std::size_t pos = 0;
    while (pos < kMaxScan && list[pos]) {
        // The limit counts from the start of the list, so an unterminated list is read for at most
        // 64 KiB in total.
        const std::string text(list + pos, strnlen(list + pos, kMaxScan - pos));
        pos += text.size() + 1;
        // A text without patterns after it is dropped, and the filters found before it are kept.
        if (pos >= kMaxScan || !list[pos]) break;
        const std::string patterns(list + pos, strnlen(list + pos, kMaxScan - pos));
        pos += patterns.size() + 1;
        qlm::FileFilter filter;
        filter.description = text;
        std::size_t start = 0;
        // Splits at the semicolons: "*.gif;*.jpg" gives two patterns. The empty piece after a
        // trailing semicolon is left out.
        while (start <= patterns.size()) {
            const std::size_t semi = patterns.find(';', start);
            const std::string one =
                patterns.substr(start, semi == std::string::npos ? std::string::npos
                                                                 : semi - start);
            if (!one.empty()) filter.patterns.push_back(one);
            if (semi == std::string::npos) break;
            start = semi + 1;
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

// The open dialog's own filter: every type a describer reads (GIF, JPEG and
// PNG by their own readers, the rest through Qt's), then all files.
std::vector<qlm::FileFilter> DefaultOpenFilters() {
    qlm::FileFilter images;
    images.description = "图像文件";
    images.patterns = {"*.gif", "*.jpg", "*.jpeg", "*.png"};
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        const std::string pattern = "*." + format.toLower().toStdString();
        // Qt also lists formats named above, such as png, so only patterns not yet present are
        // added.
        if (std::find(images.patterns.begin(), images.patterns.end(), pattern) ==
            images.patterns.end())
            images.patterns.push_back(pattern);
    }
    return {images, qlm::FileFilter{"所有文件", {"*"}}};
}

BOOL RunImageDialog(QfImageDialogRecord* record, bool save) {
    if (!record || !record->file || record->fileSize == 0) return FALSE;
    // Two record sizes are accepted, 100 and that of the full record; another value is refused
    // before the other settings are used.
    if (record->recordSize != 100 && record->recordSize != sizeof(QfImageDialogRecord))
        return FALSE;
    qlm::FileDialogRequest request;
    request.owner = record->owner;
    request.save = save;
    request.imageDialog = true;
    request.title = record->title ? record->title : "";
    // The default filters serve only an open dialog without a filter. A save dialog without one
    // gets an empty list.
    request.filters = record->filter || save ? FiltersOf(record->filter) : DefaultOpenFilters();
    request.initialFolder = record->initialFolder ? record->initialFolder : "";
    // The file field is both input and output: it holds the suggested name now and receives the
    // chosen path at the end.
    request.initialName.assign(record->file, strnlen(record->file, record->fileSize));
    request.overwritePrompt = (record->flags & OFN_OVERWRITEPROMPT) != 0;
    request.fileMustExist = (record->flags & OFN_FILEMUSTEXIST) != 0;
    request.pathMustExist = (record->flags & OFN_PATHMUSTEXIST) != 0;
    BOOL snapBefore = FALSE;
    // The snap option appears only when the record has both the known template and a hook to
    // report to.
    const bool options = record->templateId == kQfSnapTemplateId && record->hook;
    if (options) {
        // The hook fills in the present state, which sets the box and is compared with its state
        // after the dialog.
        record->hook(record->owner, kQfHookInit, &snapBefore);
        request.showSnapOption = true;
        request.snapToImage = snapBefore != 0;
    }
    const std::string chosen = qlm::PromptService().FileDialog(request);
    // The box acts when clicked, whether the prompt is then confirmed or not.
    if (options && request.snapToImage != (snapBefore != 0)) {
        BOOL now = request.snapToImage ? TRUE : FALSE;
        record->hook(record->owner, kQfHookClicked, &now);
    }
    // An empty answer means nothing was chosen. A path needs a byte for its terminator, so a field
    // of 260 bytes takes at most 259; a longer path is refused and the field stays as it was.
    if (chosen.empty() || chosen.size() >= record->fileSize) return FALSE;
    std::memcpy(record->file, chosen.c_str(), chosen.size() + 1);
    return TRUE;
}

} // namespace

BOOL q32FileGetOpenFileName(QfImageDialogRecord* record) { return RunImageDialog(record, false); }

BOOL q32FileGetSaveFileName(QfImageDialogRecord* record) { return RunImageDialog(record, true); }

namespace qlm {

std::string QfFormatName(HGLOBAL fileData) {
    // Plug-in format numbers start at 1, so the table index is one less.
    if (const int format = fiomod::PluginFormatOf(fileData))
        return fiomod::Formats()[std::size_t(format - 1)].extension;
    GlobalLockGuard lock(fileData);
    // Blocks without the tag have no name field in the tail, so they get an empty name.
    if (!lock || GlobalSize(fileData) < fio::kCommonSize + fio::kOwnTailSize ||
        std::memcmp(lock.Data() + fio::kTag, fio::kOwnTag, 4) != 0)
        return "";
    const char* p = reinterpret_cast<const char*>(lock.Data() + fio::kFormatName);
    return std::string(p, strnlen(p, fio::kFormatNameBytes));
}

} // namespace qlm
