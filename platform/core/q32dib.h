// The buffer library's bitmap import: a packed device-independent bitmap in
// a global memory block made into a buffer (and a palette for up to 8 bits).
#pragma once

#include "q32base.h"
#include "wintypes.h"

BOOL q32DIBToBuf(HGLOBAL dib, HBUF* buffer, HPALETTE* palette);
