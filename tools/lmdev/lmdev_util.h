// Helpers the lmdev subcommands share.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace lmdev {

// Largest image side the working image accepts.
inline constexpr long kMaxSide = 32000;

// Comma-separated integers within -kMaxSide..kMaxSide; the count must be one
// of the allowed ones.
bool ParseInts(const char* text, std::initializer_list<std::size_t> counts, std::vector<int>* out);

} // namespace lmdev
