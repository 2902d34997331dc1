// The crop and resize library's exports, called on the GUI thread of a
// program that runs a QApplication. Image data crosses as buffer handles
// owned by the caller; results come back in the caller's out-parameters.
#pragma once

#include "geometry.h"
#include "q32base.h"
#include "wintypes.h"

#if defined(QLMUTIL_BUILD)
#define QLMUTIL_API __attribute__((visibility("default")))
#else
#define QLMUTIL_API
#endif

extern "C" {

// The modal crop dialog over both images (both stay locked while it runs).
// 1 on OK with the rectangle (right and bottom excluded) in pixels of the
// chosen image and whether that is the original; 0 on cancel or refusal.
// The dialog size (0: the template size) goes in and always comes back.
QLMUTIL_API int QlmCrop(HWND parent, HBUF original, HBUF current, RECT* crop, int* fromOriginal,
                        int* dialogWidth, int* dialogHeight);
// The modal resize dialog: 1 on OK with the new size in pixels (each at
// least 1), the quality (0 to 2) and the basis; 0 otherwise, nothing written.
// The buffers' lock state is left as it was.
QLMUTIL_API int QlmResample(HWND parent, HBUF original, HBUF current, int* width, int* height,
                            int* quality, int* fromOriginal);
// 1 when the machine hive's product key has a non-zero DWORD "ContextMenu".
QLMUTIL_API int QlmContextMenuState(void);
// Starts the registrar "qlmshreg" of the library's folder with "/ic" (on)
// or "/uc" (off), without waiting: above 31 when it started, 2 when it is
// missing, 0 for other failures.
QLMUTIL_API int QlmSetContextMenu(int on);
}
