// Little-endian fields of the byte-exact records (registry blocks, option
// blocks, hand-over records): read and written byte by byte so the layout is
// the same on every build.
#pragma once

#include "wintypes.h"

#include <cstdint>

namespace qlm {

inline void PutLe32(BYTE* p, std::uint32_t value) {
    p[0] = BYTE(value);
    p[1] = BYTE(value >> 8);
    p[2] = BYTE(value >> 16);
    p[3] = BYTE(value >> 24);
}

inline std::uint32_t GetLe32(const BYTE* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

inline std::int32_t GetLe32s(const BYTE* p) { return std::int32_t(GetLe32(p)); }

} // namespace qlm
