// Names as the visual open dialog reads them: the quoted file list and the
// caller's result buffer, the patterns typed into the file-name box, and
// the resolution of one typed name against the current folder.
#pragma once

#include "wintypes.h"

#include <string>
#include <vector>

namespace qlm::vo {

// Longest path the dialog takes, in GB18030 bytes.
constexpr std::size_t kMaxName = 259;

// Message ids of the file-name box.
constexpr UINT kIdsNotFound = 105;
constexpr UINT kIdsInvalidName = 106;
constexpr UINT kIdsTooLong = 107;

// See SplitQuotedNames in qvofn.h.
int SplitQuotedNames(char* text);
// The names of a quoted list, as SplitQuotedNames leaves them.
std::vector<std::string> SplitNames(const std::string& text);

// Writes the dialog's result list into the caller's buffer as a
// NUL-separated list: only names that fit whole. 0 (the buffer untouched)
// when maxFile is below 2 or not even the first name fits, else 1.
int FillResultBuffer(const std::string& resultList, char* file, int maxFile);

// True when the text, after its leading '*', is "", ".", ".*" or "." and
// only '*'.
bool IsAllFilesPattern(const std::string& text);
// A text "*.ext" (one or more '*', then 4 to 6 characters from '.') picks the
// first filter from index 1 whose pattern holds the extension (case
// ignored); -1 otherwise.
int FindFilterForPattern(const std::string& text, const std::vector<std::string>& filterPatterns);
// True when the text holds ';' and every item begins, after blanks, with "*.".
bool IsPatternList(const std::string& text);

// What a typed name stands for.
enum class NameKind { Error, Pattern, File, Folder };
struct ResolvedName {
    NameKind kind = NameKind::Error;
    std::string path;        // full path of a file or folder; search path of a pattern
    std::string folderPart;  // the folder typed with the name ("" when none)
    std::string pattern;     // the pattern (file part) of a pattern
    UINT messageId = 0;      // with Error: 105, 106 or 107
};
// Resolves a name typed into the file-name box against the current folder
// (no trailing "/"): an existing file or folder, else a pattern. Only a
// name that is neither and holds ':', '?', '"', '<', '>' or '|' is invalid.
ResolvedName ResolveName(const std::string& name, const std::string& currentFolder);

} // namespace qlm::vo
