// The batch's folder search: the files of chosen image types in a folder and,
// when asked, in all its sub-folders, with progress reported to a callback
// that can stop it.
#pragma once

#include "batch_settings.h"

#include <functional>
#include <string>
#include <vector>

namespace qlm {

// One format of the file library: its extension (up to three letters, as
// the library names it) and its description.
struct ImageFormatEntry {
    std::string extension;
    std::string description;
};
std::vector<ImageFormatEntry> ImageFormatList();

// The "all supported" pattern: one "EXT|" per format in the library's order,
// "JPG|" followed by "JPE|" and "BMP|" by "RLE|".
std::string AllSupportedPattern();
// The pattern a search uses, lower-cased: the custom one when bit 14 is set
// and "Search Pattern" is not empty, else the "all supported" one, which
// clears bit 14.
std::string BatchSearchPattern(BatchValues& values);

// Search results.
inline constexpr int kSearchFound = 1;
inline constexpr int kSearchNothing = 0;
inline constexpr int kSearchNotReady = -1;
inline constexpr int kSearchNoMemory = -2;
inline constexpr int kSearchStopped = 2;

class IFolderSearchProgress {
public:
    virtual ~IFolderSearchProgress() = default;
    // A folder's search begins and ends.
    virtual void BeginFolder(const std::string& folder) = 0;
    virtual void EndFolder() = 0;
    // One more name matched; true asks to stop.
    virtual bool Step() = 0;
};

// Searches the folder (and its sub-folders) for names whose extension
// matches a pattern entry without regard to case; a three-letter entry also
// matches longer extensions beginning with it. Found paths holding "|" are
// left out; a folder reached twice (links) is searched once. Returns one of
// the results above; progress may be null.
int SearchImageFiles(const std::string& folder, const std::string& pattern, bool subFolders,
                     IFolderSearchProgress* progress, std::vector<std::string>* found);

// Test seam: a listing of the folder fails with the errno the hook returns
// (0: the real listing). Null removes it.
using FolderListingFault = std::function<int(const std::string& folder)>;
void SetFolderListingFault(FolderListingFault fault);

} // namespace qlm
