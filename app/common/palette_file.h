// Palette files (".pal"): a RIFF form "PAL " whose chunk "data" holds a
// logical palette (version, entry count, entries), little-endian.
//
// Offset  Size   Content
//  0      4      "RIFF"
//  4      4      file size - 8
//  8      4      "PAL "
//  12     4      "data"
//  16     4      4 + 4 * n
//  20     2      palette version
//  22     2      entry count n
//  24     4 * n  red, green, blue, flags
#pragma once

#include "gdi_palette.h"
#include "wintypes.h"

#include <string>

// The most entries a palette file may hold for us.
constexpr UINT kMaxPaletteFileEntries = 511;

// Reads the file into a new palette that the caller owns (DeleteObject). On
// failure *out is 0, the error is recorded and the result is FALSE.
BOOL ReadPaletteFile(const std::string& path, HPALETTE* out);

// Writes the palette's version, count and entries. The file is written
// beside the target and renamed into place, replacing an existing file; a
// failure is recorded, gives FALSE and leaves any old file as it was.
BOOL WritePaletteFile(const std::string& path, const LOGPALETTE* palette);
