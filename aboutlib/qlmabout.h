// The about-box library's exports, called on the GUI thread of a program
// that runs a QApplication.
#pragma once

#include "module.h"
#include "wintypes.h"

#if defined(QLMABOUT_BUILD)
#define QLMABOUT_API __attribute__((visibility("default")))
#else
#define QLMABOUT_API
#endif

extern "C" {

// Initialises the library; returns 1.
QLMABOUT_API int InitAboutDll(void);
// Shows the about box of the module modally (parent null: the active window,
// else the screen). Returns 1 when the module's icon was shown and released,
// else 0; nothing is shown without a QApplication.
QLMABOUT_API int nxAboutBox(HINSTANCE module, HWND parent);
// As nxAboutBox for the running program, initialising the library first.
QLMABOUT_API int ShowAboutBox(HWND parent);
}
