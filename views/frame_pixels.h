// The colours of an image frame's pixels, for the optimiser pane and the
// palette bar.
#pragma once

#include "aik_image.h"
#include "gdi_palette.h"
#include "q32base.h"

#include <cstddef>
#include <vector>

// Reads the colours of a frame's pixels in order; stops when visit answers
// true. Indexed pixels are looked up in the frame's palette.
template <typename Visit>
void VisitPixels(const ImageFrame& frame, Visit visit) {
    BUF32INFO info;
    if (!buf32GetInfo(frame.buffer, &info) || info.storageKind != kBufStorageMemory)
        return;
    if (info.bytesPerPixel != 3 && info.bytesPerPixel != 1)
        return;
    std::vector<PALETTEENTRY> palette;
    if (info.bytesPerPixel == 1) {
        const UINT n = frame.palette ? GetPaletteEntries(frame.palette, 0, 0, nullptr) : 0;
        palette.resize(n);
        if (n)
            GetPaletteEntries(frame.palette, 0, n, palette.data());
    }
    qlm::BufLock lock(frame.buffer, kLockRead);
    if (!lock)
        return;
    const BYTE* p = lock.Pixels();
    const std::size_t count = std::size_t(frame.width) * std::size_t(frame.height);
    for (std::size_t i = 0; i < count; ++i) {
        COLORREF colour = 0;
        if (info.bytesPerPixel == 3) {
            colour = RGB(p[i * 3], p[i * 3 + 1], p[i * 3 + 2]);
        } else if (p[i] < palette.size()) {
            const PALETTEENTRY& e = palette[p[i]];
            colour = RGB(e.peRed, e.peGreen, e.peBlue);
        }
        if (visit(i, colour))
            return;
    }
}
