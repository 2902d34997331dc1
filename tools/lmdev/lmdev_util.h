// Helpers the lmdev subcommands share.
#pragma once

#include "preset_manager.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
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

// A failure as the program recorded it: the message text kept in silent
// mode, the recorded error information and the system's cause, each once.
std::string FailureText();

// The program's preset tables, registered for the object's life so that new
// option blocks start from the preference record's default presets. From the
// store, as the program loads them, or as a first start seeds them.
class ScopedPresets {
public:
    enum Source { kStored, kSeeded };
    explicit ScopedPresets(Source source);
    ~ScopedPresets();
    ScopedPresets(const ScopedPresets&) = delete;
    ScopedPresets& operator=(const ScopedPresets&) = delete;
    CPresetManager& Get() { return m_presets; }

private:
    CPresetManager m_presets;
};

// The option block of preset id for the format (0 JPEG, 1 GIF, 2 PNG): a
// built-in preset or one of the format's table; false when it has none.
bool FormatPresetBlock(const CPresetManager& presets, int format, int id,
                       std::array<BYTE, kMaxOptionSize>* block);

} // namespace lmdev
