// Logical palettes of the graphics interface, kept in the handle table.
#pragma once

#include "wintypes.h"

#include <vector>

struct PALETTEENTRY {
    BYTE peRed = 0;
    BYTE peGreen = 0;
    BYTE peBlue = 0;
    BYTE peFlags = 0;
};
static_assert(sizeof(PALETTEENTRY) == 4);

// Lives inside one process only, so the variable array is a vector; the
// first palNumEntries entries of palPalEntry count.
struct LOGPALETTE {
    WORD palVersion = 0x300;
    WORD palNumEntries = 0;
    std::vector<PALETTEENTRY> palPalEntry;
};

// A new palette of palette->palNumEntries entries; 0 when the palette is
// null, has no entries or its vector holds fewer than it announces.
HPALETTE CreatePalette(const LOGPALETTE* palette);

// Copies up to count entries from index start into entries and returns how
// many were copied (0 for an unknown handle or a start past the end). With
// entries null the result is the palette's number of entries.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);

// Frees a palette; FALSE when the handle names no palette.
BOOL DeleteObject(HPALETTE palette);
