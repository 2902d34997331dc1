// q32Sel, the outside selection library: the magic wand that the image-map
// and emphasis-area tools select similar colours with.
#pragma once

#include "geometry.h"
#include "wintypes.h"

#include <vector>

// A selection: its bounding box in the picture and one byte a pixel over it.
struct Sel32Mask {
    RECT rect{};            // right and bottom excluded
    std::vector<BYTE> bits; // rect width x height bytes, rows packed: 255 selected, 0 not
};

// Selects the pixels 4-connected to the seed whose red, green and blue each
// differ from the seed pixel's by at most tolerance (0 to 255; held to that
// range). The picture is 24-bit, red, green, blue a pixel, rows stride bytes
// apart. FALSE for bad arguments, a seed outside the picture, or when memory
// runs out; the result is then empty.
BOOL sel32MagicWandMakeMask(const BYTE* pixels, LONG width, LONG height, LONG stride, POINT seed,
                            int tolerance, Sel32Mask* out);
