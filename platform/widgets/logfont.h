// The font record of the original platform and its Qt font. Heights follow
// its rule: negative is the character height in pixels, positive the cell
// height, 0 the default size.
#pragma once

#include "wintypes.h"

#include <QFont>

#include <string>

constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr BYTE FF_ROMAN = 0x10;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;
constexpr BYTE FF_SCRIPT = 0x40;
constexpr BYTE FF_DECORATIVE = 0x50;
constexpr BYTE FIXED_PITCH = 1;

struct LOGFONT {
    LONG lfHeight = 0;
    LONG lfWidth = 0;
    LONG lfWeight = 0; // 0: the default weight
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    std::string lfFaceName; // UTF-8; empty: the default face
};

namespace qlm {

// The Qt font of the record; unset fields keep the application font's. A
// face that is missing here falls back by the family bits, and characters the
// face lacks (Chinese) come from the desktop's fallback fonts.
QFont FontFromLogFont(const LOGFONT& lf);
// The record of a Qt font (height as a negative pixel size).
LOGFONT LogFontFromFont(const QFont& font);

} // namespace qlm
