// The library's pictures, drawn in code.
#pragma once

#include "q32base.h"
#include "wintypes.h"

#include <QIcon>
#include <QImage>

namespace qlm::vo {

constexpr UINT kBmpButtons = 99;
constexpr UINT kBmpSmallButtons = 100;
constexpr UINT kBmpPlaceholder = 1002;

// A bitmap of the library by id; null for other ids.
QImage VoBitmap(UINT id);
// Icon 98, the modeless dialog's window icon.
QIcon VoWindowIcon();
// A 24-bit buffer copy of the placeholder (0 without memory).
HBUF MakePlaceholder();

} // namespace qlm::vo
