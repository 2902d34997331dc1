// Hot areas from a byte mask: every 8-connected region of nonzero bytes
// becomes one rectangle or polygon area of the image map.
#pragma once

#include "wintypes.h"

class CQImageMap;

// Minimum size of the areas made from masks.
inline constexpr LONG kMaskAreaMinSize = 6;

// Adds one area per region of the mask (width x height bytes, rows packed),
// placed at (x, y) in image coordinates; with firstOnly only the first
// region in scan order. With invert the regions are the zero bytes. The mask
// is used up: thresholded and erased region by region.
// -1 for a null mask, 0 on failure (recorded with ReportError; the areas
// added so far stay), else nonzero: with firstOnly the result AddArea gave.
int AddMaskAreas(CQImageMap* map, BYTE* mask, LONG width, LONG height, LONG x, LONG y, BOOL invert,
                 BOOL firstOnly);
