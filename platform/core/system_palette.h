// The display services' system palette: an emulated display of 8 bits or
// fewer has one (black and white; the 16 standard colours; 256 entries with
// the 20 static colours at both ends), deeper displays have none.
#pragma once

#include "gdi_palette.h"

// Copies up to count entries from start: the entries copied; 0 when the
// display has none or it is switched off.
UINT GetSystemPaletteEntries(UINT start, UINT count, PALETTEENTRY* entries);

namespace qlm {
// Tests: the system palette cannot be read while off is true.
void SetSystemPaletteUnavailable(bool off);
// The palette of a display of the given bits (1, 4 or 8; else empty).
std::vector<PALETTEENTRY> SystemPaletteOfDepth(int bits);
} // namespace qlm
