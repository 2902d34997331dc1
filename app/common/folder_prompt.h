// The folder browser: folders only, starting at a folder; a typed name that
// is not an existing folder is refused with message 20025 and the browser
// opens again.
#pragma once

#include "wintypes.h"

#include <string>

class QWidget;

// The folder chosen, or "" when cancelled.
std::string BrowseForFolder(QWidget* owner, UINT titleId, const std::string& start);
