// Image buffers for a writer that fills every byte: a decoder.
#pragma once

#include "q32base.h"

namespace qlm {

// A plain buffer whose bytes are left as they come (a reused block keeps
// old pixels): for a caller that writes every byte before any is read, such
// as a decoder, so that the image is not cleared first.
BOOL Buf32AllocForWrite(HBUF* handle, int bits, int width, int height);

} // namespace qlm
