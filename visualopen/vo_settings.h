// The visual open dialog's settings under its key in the user hive: view,
// sort key and order, thumbnail size, the details list's column order and
// the recent folders of the look-in combo.
#pragma once

#include "wintypes.h"

#include <array>
#include <string>
#include <vector>

namespace qlm::vo {

// Menu ids of the view menu, which the settings and the dialog share.
constexpr UINT kCmdThumbnails = 1501;
constexpr UINT kCmdList = 1502;
constexpr UINT kCmdByName = 1511;
constexpr UINT kCmdByFileType = 1512;
constexpr UINT kCmdBySize = 1513;
constexpr UINT kCmdByDate = 1514;
constexpr UINT kCmdByDimension = 1515;
constexpr UINT kCmdByImageType = 1516;
constexpr UINT kCmdAscending = 1521;
constexpr UINT kCmdDescending = 1522;
constexpr UINT kCmdSize32 = 1531; // to 1536: 32, 48, 64, 80, 96, 128

constexpr int kThumbnailSizes[6] = {32, 48, 64, 80, 96, 128};
constexpr std::size_t kMaxRecentFolders = 10;

struct VoSettings {
    UINT layout = kCmdThumbnails;
    UINT sortKey = kCmdByName;
    UINT order = kCmdAscending;
    int thumbnailSize = 64;
    std::array<int, 6> columnOrder = {0, 1, 2, 3, 4, 5};
    std::vector<std::string> recentFolders; // newest first, at most ten
};

// Reads the settings of the key (opened or created). The numbers are read
// only from a key that existed; a value that is not a 32-bit number counts
// as missing and leaves the setting as it was. The recent folders are read
// always. An empty key reads nothing.
void LoadSettings(const std::string& key, VoSettings* settings);
// Writes the settings in one transaction, the recent folders replacing every
// earlier one. An empty key writes nothing. False when the store refused.
bool SaveSettings(const std::string& key, const VoSettings& settings);

// Puts a folder at the top of the recent folders: an equal entry goes, and
// the list keeps ten.
void PushRecentFolder(std::vector<std::string>* folders, const std::string& folder);

} // namespace qlm::vo
