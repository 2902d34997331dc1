/*
 * Reads uncompressed device-independent bitmaps in two steps. ParseDib checks the header against
 * the byte count and fills a view whose pointers lead into the caller's data, which must outlive
 * the view. DibToImage relies on those checks and expands the rows to 32-bit pixels.
 */
#include "dib.h"

#include <QtGui/QImage>

namespace qlm {

namespace {
DWORD Le32(const BYTE* p) {
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}
WORD Le16(const BYTE* p) { return WORD(p[0] | (p[1] << 8)); }
} // namespace

std::size_t DibRowBytes(int width, int bitCount) {
    // Adding 31 rounds up to whole words: 3 pixels of 24 bits are 72 bits, 103 / 32 gives 3 words,
    // so 12 bytes.
    return (std::size_t(width) * std::size_t(bitCount) + 31) / 32 * 4;
}

bool ParseDib(const BYTE* data, std::size_t size, DibView* view, bool bitsFollow) {
    if (!data || !view || size < 40) return false;
    const DWORD headerSize = Le32(data);
    if (headerSize < 40 || headerSize > size) return false;
    const LONG width = LONG(Le32(data + 4)), height = LONG(Le32(data + 8));
    const int planes = Le16(data + 12), bits = Le16(data + 14);
    const DWORD compression = Le32(data + 16), used = Le32(data + 32);
    if (planes != 1 || compression != 0) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (width <= 0 || width > kDibMaxSide || height == 0 || height < -kDibMaxSide ||
        height > kDibMaxSide)
        return false;
    // Filled locally and copied out at the end, so a refused bitmap leaves the caller's view
    // untouched.
    DibView v;
    v.width = int(width);
    v.height = int(height < 0 ? -height : height);
    v.topDown = height < 0;
    v.bitCount = bits;
    const DWORD maxColours = bits <= 8 ? DWORD(1) << bits : 0;
    // A count of 0 means the full palette: 16 entries at 4 bits, none above 8 bits.
    v.colours = int(used == 0 ? maxColours : used);
    if (bits <= 8 && used > maxColours) return false;
    if (bits > 8 && used > 256) return false;
    const std::size_t tableBytes = std::size_t(v.colours) * 4;
    if (tableBytes > size - headerSize) return false;
    // The table follows the stated header size, not a fixed 40 bytes, so longer headers are
    // skipped whole.
    v.table = data + headerSize;
    v.rowBytes = DibRowBytes(v.width, bits);
    if (bitsFollow) {
        const std::size_t rest = size - headerSize - tableBytes;
        if (v.rowBytes * std::size_t(v.height) > rest) return false;
        v.bits = v.table + tableBytes;
    }
    *view = v;
    return true;
}

QImage DibToImage(const DibView& v) {
    if (!v.bits || v.width <= 0 || v.height <= 0) return {};
    QImage image(v.width, v.height, QImage::Format_RGB32);
    if (image.isNull()) return {};
    const auto colour = [&](int index) -> QRgb {
        // A short palette can leave pixel values without an entry; they become black instead of
        // reading past the table.
        if (index >= v.colours) return qRgb(0, 0, 0);
        const BYTE* e = v.table + std::size_t(index) * 4;
        return qRgb(e[2], e[1], e[0]);
    };
    for (int y = 0; y < v.height; ++y) {
        // Bottom-up rows are flipped: with height 3, output row 0 reads stored row 2.
        const BYTE* row = v.bits + v.rowBytes * std::size_t(v.topDown ? y : v.height - 1 - y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < v.width; ++x) {
            switch (v.bitCount) {
            case 1: out[x] = colour((row[x / 8] >> (7 - x % 8)) & 1); break;
            case 4: out[x] = colour(x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4); break;
            case 8: out[x] = colour(row[x]); break;
            case 16: {
                const WORD p = Le16(row + x * 2);
                // Scales 5 bits to 8: 31 gives 255, 16 gives 131.
                out[x] = qRgb(((p >> 10) & 31) * 255 / 31, ((p >> 5) & 31) * 255 / 31,
                              (p & 31) * 255 / 31);
                break;
            }
            case 24: out[x] = qRgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]); break;
            default: out[x] = qRgb(row[x * 4 + 2], row[x * 4 + 1], row[x * 4]); break;
            }
        }
    }
    return image;
}

} // namespace qlm
