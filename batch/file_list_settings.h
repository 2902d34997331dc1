// File-list settings files (".qvf"): the explicit source list of a batch.
// Layout, little-endian: "=|", the text length L (unsigned 32-bit), the text
// (every full path followed by "|", GB18030) and the sum of its bytes taken
// as signed 8-bit values (signed 32-bit, wrapping).
#pragma once

#include "wintypes.h"

#include <cstddef>
#include <string>
#include <vector>

namespace qlm {

inline constexpr UINT kMsgCannotWriteFile = 4002;
inline constexpr UINT kMsgCannotOpenFile = 4004;
inline constexpr UINT kMsgReadError = 4020;
inline constexpr UINT kMsgWriteError = 4021;
inline constexpr UINT kMsgNotFileListSettings = 20069;

// The checksum of a list text as stored.
LONG FileListChecksum(const std::string& bytes);

// Parses a whole file's bytes: 0 with the list text (UTF-8), or the message
// of the failure (kMsgReadError for a short file, kMsgNotFileListSettings
// for another signature or checksum); the text stays empty on failure.
UINT ParseFileListSettings(const BYTE* data, std::size_t size, std::string* text);

// Reads a file: 0 with the text; a missing file gives 0 and an empty text.
// Failures: kMsgCannotOpenFile, kMsgReadError, kMsgNotFileListSettings,
// 1001 (no memory). The length is checked against the file's size before
// anything is allocated.
UINT ReadFileListSettings(const std::string& path, std::string* text);

// Writes the entries (UTF-8 paths) beside the file and renames it into place:
// 0, kMsgCannotWriteFile (the file cannot be made) or kMsgWriteError.
UINT WriteFileListSettings(const std::string& path, const std::vector<std::string>& entries);

// The entries of a "|"-ended list text up to the first empty one.
std::vector<std::string> SplitFileList(const std::string& text);
// Every entry followed by "|".
std::string JoinFileList(const std::vector<std::string>& entries);

// Sorted insertion into a list: by folder, then by name, both without
// regard to case. The new index; kListPathPresent for a path already listed
// (exactly), kListPathRefused for an empty path or one holding "|".
inline constexpr int kListPathPresent = -1;
inline constexpr int kListPathRefused = -2;
int InsertSortedPath(std::vector<std::string>& list, const std::string& path);

} // namespace qlm
