// The size limits every image reader checks before it allocates, so that a
// hostile header is refused rather than attempted.
#pragma once

#include <cstdint>

namespace qlm {

struct DecodeLimits {
    int maxSide;            // pixels a side
    std::int64_t maxPixels; // width x height
    std::int64_t maxBytes;  // decoded bytes held at once (rows, planes, coefficients)
};

// The limits in force: by default those of the image buffers (32000 a side,
// kBufMaxPixels pixels, the bytes of a 24-bit buffer of that many pixels).
DecodeLimits GetDecodeLimits();
// Lowers or restores the limits for the whole process (fuzz targets lower
// them to stay inside their memory budget); values above the defaults are
// capped to them.
void SetDecodeLimits(const DecodeLimits& limits);
DecodeLimits DefaultDecodeLimits();

// True when a width x height image whose rows are rowBytes long fits the
// limits.
bool FitsDecodeLimits(std::int64_t width, std::int64_t height, std::int64_t rowBytes);

} // namespace qlm
