// The items of the listed folder: which files are images, what the scan
// keeps of each, how the type filters and typed patterns show them, the six
// sort keys and the texts of the details list.
#pragma once

#include "wintypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qlm::vo {

// Longest folder plus name (GB18030 bytes) a scan or the details list keeps.
constexpr std::size_t kMaxFolderAndName = 261;

struct CImageInfo {
    std::string name;      // as found
    std::string infoText;  // tool tip: type text and size in pixels
    std::string typeText;  // the file library's image type text
    int width = 0;
    int height = 0;
    bool imageFlag = false; // the extension is in the all-images pattern
    bool pending = true;    // until the thumbnail was given to the grid
    int gridItem = -1;
    std::int64_t lastWritten = 0; // nanoseconds since the epoch
    bool fromCache = false;
    bool done = false;
    std::uint64_t size = 0;
};

// The upper-cased extension of a name from its last '.', dot included, when
// the name is longer than 3 characters and the extension is at least a dot
// and three letters; "" otherwise.
std::string ImageExtension(const std::string& name);
// True when the name's extension occurs in the pattern text (case ignored).
bool ExtensionInPattern(const std::string& name, const std::string& patternText);
// True when the name is admitted by the all-images pattern; *imageFlag tells
// the same for the dialog's own all-images pattern.
bool MatchFilter(const std::string& name, const std::string& allImagesPattern,
                 const std::string& dialogPattern, bool* imageFlag);

// Names of the regular files of a folder matching a pattern ("*.*" for all;
// '*' and '?' as wildcards, case ignored), in the folder's order.
std::vector<std::string> SearchFolder(const std::string& folder, const std::string& pattern);

// The size and last-write time of a file into the item; false when the
// file cannot be reached.
bool ReadFileStamp(const std::string& path, CImageInfo* item);

// Text files are listed beside the images, shown by their icons.
constexpr const char* kTextFilesPattern = "*.TXT";
// What the all-images filter lists: its images and the text files.
std::string ListedPattern(const std::string& allImagesPattern);

// Reads the folder's files whose extensions are in listedPattern (no
// sub-folders, no name too long for the folder) into items, in the folder's
// order; those in imagesPattern get the image flag.
std::vector<CImageInfo> ScanFolder(const std::string& folder, const std::string& listedPattern,
                                   const std::string& imagesPattern);

// Compares two items by a sort key (1511 to 1516), ascending: below 0 when a
// comes first. Ties answer 0; sorting keeps their order.
int CompareItems(const CImageInfo& a, const CImageInfo& b, UINT sortKey);
// Orders the indexes of items by key and order (1521, 1522), stably: equal
// items keep their order both ways.
void SortIndexes(std::vector<int>* indexes, const std::vector<CImageInfo>& items, UINT sortKey,
                 UINT order);

// Texts of the details list.
std::string SizeText(std::uint64_t size);                 // whole kilobytes, rounded up: "2KB"
std::string ModifiedText(std::int64_t lastWrittenNs);     // local time: "2021/3/07 (12:05a)"
std::string TypeText(const std::string& name);            // text after the last '.', upper-cased
std::string DimensionText(int width, int height);         // "640x480"

} // namespace qlm::vo
