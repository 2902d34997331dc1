// Writing images through the codec layer from tight RGB rows, as the developer
// tools do it: a 24-bit buffer, a palette reduction, a one-frame GIF.
#pragma once

#include "gdi_palette.h"
#include "q32base.h"
#include "qlmcvt.h"

#include <vector>

namespace qlm::codec_util {

struct Reduced {
    std::vector<BYTE> indexes; // one byte a pixel, tight rows
    std::vector<PALETTEENTRY> palette;
    int transparentIndex = -1;
};

// A plain 24-bit buffer holding the tight RGB rows.
bool MakeRgbBuffer(int width, int height, const BYTE* rgb, ScopedBuf& out);

// Reduces the RGB rows to a palette with request (its mask fields are set
// here: mask, one byte a pixel with 0 transparent, may be null).
bool Reduce(int width, int height, const BYTE* rgb, const BYTE* mask, CvtReduceRequest& request,
            Reduced& out);
// The same from a 24-bit buffer of the rows, which is not copied.
bool Reduce(HBUF source, int width, int height, const BYTE* mask, CvtReduceRequest& request,
            Reduced& out);

// Writes the reduced image as a one-frame GIF with the palette as its global
// table.
bool WriteGif(const char* path, int width, int height, const Reduced& r, bool interlace, int loss);

} // namespace qlm::codec_util
