// The folder browser of the program: folders only, starting at a folder; a
// chosen or typed name that is not an existing folder is refused with
// message 20025 and the browser stays open.
#pragma once

#include "wintypes.h"

#include <string>

// The folder chosen, or "" when cancelled.
std::string BrowseForFolder(HWND owner, const std::string& title, const std::string& start);
