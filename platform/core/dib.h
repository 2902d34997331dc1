// Device-independent bitmaps as metafiles and RIFF files carry them: a
// 40-byte header, a colour table and bottom-up (or, with a negative height,
// top-down) rows rounded to 32-bit words. Every size is checked against the
// bytes at hand before it is used.
#pragma once

#include "wintypes.h"

#include <cstddef>

class QImage;

namespace qlm {

constexpr int kDibMaxSide = 32000;

struct DibView {
    int width = 0;
    int height = 0;         // always positive
    bool topDown = false;
    int bitCount = 0;       // 1, 4, 8, 16, 24 or 32
    int colours = 0;        // entries of the colour table (blue, green, red, reserved)
    const BYTE* table = nullptr;
    const BYTE* bits = nullptr;
    std::size_t rowBytes = 0;
};

// The bitmap whose header starts at data: false when the header, its colour
// table or its rows do not fit in size bytes, it is compressed, or a side is
// 0 or beyond kDibMaxSide. With bitsFollow false only the header and the
// colour table are checked (bits stays null).
bool ParseDib(const BYTE* data, std::size_t size, DibView* view, bool bitsFollow = true);
// Row bytes of a bitmap row: width x bits rounded up to 32-bit words.
std::size_t DibRowBytes(int width, int bitCount);
// The bitmap as a 32-bit image; a null image on failure.
QImage DibToImage(const DibView& view);

} // namespace qlm
