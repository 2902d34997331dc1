// The optimiser's result records: making one from a written result, the rule
// that finds two results the same, the capped history a cell keeps among its
// file holder's parts, and the name a saved copy takes.
#pragma once

#include "gdi_palette.h"
#include "wintypes.h"

#include <memory>
#include <string>
#include <vector>

class CCellOpti;
class CObject;
class COptimizeResult;
struct ImageFrame;

// A history holds at most this many records; a test series stops there too.
inline constexpr int kMaxResultRecords = 25;

// A record of a result written with the settings: the file's size, the
// frame's pixels and mask, the format and its option block, the palette name
// and a copy of the custom palette for a user-defined palette, and the
// palette edits for indexed output. Null (reported: 20023 when memory runs
// out, 20089 for an unknown format) when it cannot be made.
std::unique_ptr<COptimizeResult> MakeResultRecord(const CCellOpti& settings,
                                                  const ImageFrame& frame, int size);

// Two results of the same format made with settings that give the same file.
bool IsSameResult(const COptimizeResult& a, const COptimizeResult& b);

// The history's records among the holder's parts, oldest first.
std::vector<COptimizeResult*> HistoryRecords(const std::vector<std::unique_ptr<CObject>>& parts);

// Appends the record unless the history holds the same result; at the cap
// the oldest record goes. FALSE for a duplicate.
BOOL AddHistoryRecord(std::vector<std::unique_ptr<CObject>>* parts,
                      std::unique_ptr<COptimizeResult> record);

// The record's custom palette as a palette block; FALSE when it keeps none.
BOOL RecordPalette(const COptimizeResult& record, LOGPALETTE* out);

// The target of a copy saved under the chosen path: a name without the
// format's extension (compared in lower case) gets it appended.
std::string SaveAsTarget(const std::string& chosen, int format);
