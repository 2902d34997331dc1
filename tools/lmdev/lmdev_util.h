// Helpers the lmdev subcommands share.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

class CQSlicerDoc;

namespace lmdev {

// Largest image side the working image accepts.
inline constexpr long kMaxSide = 32000;

// Comma-separated integers within -kMaxSide..kMaxSide; the count must be one
// of the allowed ones.
bool ParseInts(const char* text, std::initializer_list<std::size_t> counts, std::vector<int>* out);

// Prints "lmdev TOOL: WHAT "VALUE"" to stderr; 2, the exit code of a bad call.
int Fail(const char* tool, const char* what, const char* value);

// Prints the work image's size and each cell of the slice lines as
// "left,top,right,bottom rowSpan x colSpan".
void PrintWorkAndCells(const CQSlicerDoc& doc);

} // namespace lmdev
