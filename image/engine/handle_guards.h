// Scope owners for the buffer and palette handles the engine makes; the
// handle is a plain member so codec calls can fill it directly.
#pragma once

#include "gdi_palette.h"
#include "q32base.h"

namespace qlm::engine {

struct BufGuard {
    HBUF handle = 0;
    ~BufGuard() {
        if (handle)
            buf32Free(handle);
    }
};

struct PalGuard {
    HPALETTE handle = 0;
    ~PalGuard() {
        if (handle)
            DeleteObject(handle);
    }
    HPALETTE Release() {
        HPALETTE h = handle;
        handle = 0;
        return h;
    }
};

} // namespace qlm::engine
