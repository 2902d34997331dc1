// The user-interface font by system language. The system language is the
// language of the locale the program's characters are handled in (LC_ALL,
// else LC_CTYPE, else LANG).
#pragma once

#include "logfont.h"
#include "wintypes.h"

class QPaintDevice;

BOOL IsJapaneseSystem();
BOOL IsChineseSystem();

// Fills *font with the interface font at the device's resolution (null: the
// primary screen's): on a Japanese system 9-point "ＭＳ Ｐゴシック" in the
// Shift-JIS character set, on a Chinese one 9-point "新細明體" in Big5, else
// 8-point "MS Sans Serif". A face this system lacks is replaced by Qt's
// match when the font is made. FALSE without a record to fill.
BOOL CreateLocalizedUiFont(const QPaintDevice* device, LOGFONT* font);
