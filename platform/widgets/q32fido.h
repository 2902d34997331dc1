// The outside library that makes thumbnails of icons: an icon drawn in the
// middle of a square picture, as a packed 24-bit device-independent bitmap.
#pragma once

#include "wintypes.h"

class QIcon;

// A new global block holding the bitmap of size x size pixels (the window's
// background behind the icon at its largest size up to size); 0 for a null
// icon or a bad size, -1 when memory cannot be had. GUI thread only.
HGLOBAL qfdGenerateThumbnailFromIcon(void* instance, HWND window, const QIcon& icon, int size,
                                     int reserved);
