// The program's own pictures: the toolbar buttons of its commands and its
// window icon (icon 128), drawn at run time.
#pragma once

#include "wintypes.h"

#include <QIcon>

namespace qlm {

// The button picture of a command; a null icon for commands without one.
QIcon CommandIconFor(UINT id);
// The program icon (icon resource 128).
QIcon ProgramIcon();

} // namespace qlm
