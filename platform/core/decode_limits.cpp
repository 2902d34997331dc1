/*
 * Holds the process-wide decode limits as three atomics and tests image sizes against them.
 */
#include "decode_limits.h"

#include "q32base.h"

#include <algorithm>
#include <atomic>

namespace qlm {

namespace {

std::atomic<int> g_maxSide{kBufMaxSide};
std::atomic<std::int64_t> g_maxPixels{kBufMaxPixels};
std::atomic<std::int64_t> g_maxBytes{kBufMaxPixels * 3};

} // namespace

DecodeLimits DefaultDecodeLimits() {
    return {kBufMaxSide, kBufMaxPixels, kBufMaxPixels * 3};
}

DecodeLimits GetDecodeLimits() {
    return {g_maxSide, g_maxPixels, g_maxBytes};
}

// Each field is clamped on its own to 1..default, so a maxSide of 0 becomes 1.
void SetDecodeLimits(const DecodeLimits& limits) {
    const DecodeLimits d = DefaultDecodeLimits();
    g_maxSide = std::clamp(limits.maxSide, 1, d.maxSide);
    g_maxPixels = std::clamp<std::int64_t>(limits.maxPixels, 1, d.maxPixels);
    g_maxBytes = std::clamp<std::int64_t>(limits.maxBytes, 1, d.maxBytes);
}

bool FitsDecodeLimits(std::int64_t width, std::int64_t height, std::int64_t rowBytes) {
    const DecodeLimits l = GetDecodeLimits();
    if (width < 1 || height < 1 || width > l.maxSide || height > l.maxSide)
        return false;
    // The side test comes first: with sides of at most 32000 the product stays within
    // 1,024,000,000 and cannot overflow.
    if (width * height > l.maxPixels)
        return false;
    return rowBytes >= 0 && rowBytes * height <= l.maxBytes;
}

} // namespace qlm
