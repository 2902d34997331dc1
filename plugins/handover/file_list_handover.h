// The record through which the shell and image-browser extensions hand the
// program a selection of files: "IPC\nnnnnn" under the current user's
// product key with the value "FileList", each path followed by "|".
#pragma once

#include "handover_record.h"

#include <string>
#include <vector>

namespace qlm {

inline constexpr const char* kModeContextMenu = "cm";
inline constexpr const char* kModeImageBrowser = "fs";
inline constexpr const char* kModeWebEditor = "fp";

// The "FileList" text of the paths; a path holding "|" (it would split into
// two names) is left out.
std::string FileListValue(const std::vector<std::string>& paths);
// Writes a new record holding "FileList" = list, created in one transaction
// with its value. The six digits, or "" on failure.
std::string WriteFileListHandover(const std::string& list, HandoverDraw draw = nullptr);
// Deletes a record this module wrote (one whose start failed).
bool DeleteFileListHandover(const std::string& digits);
// Starts "<folder>qlmpro" (folder with or without its trailing "/") with
// "/mode" and, when given, the digits; never waits. False when it cannot start.
bool StartProgramInMode(const std::string& folder, const char* mode, const std::string& digits);

} // namespace qlm
