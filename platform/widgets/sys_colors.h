// The system colours of the original platform, taken from the application's
// palette so that controls follow the desktop's colour scheme.
#pragma once

#include "wintypes.h"

#include <QColor>

constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_BTNHIGHLIGHT = 20;

namespace qlm {

// The colour of the index (black for an unknown one).
QColor SysColor(int index);
COLORREF GetSysColor(int index);

} // namespace qlm
