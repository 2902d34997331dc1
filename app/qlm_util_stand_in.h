// Stand-in for the crop-and-resize library (QlmUtil) until it is built:
// the exports the program calls, each answering "not available" (0), so the
// callers take their cancel path.
#pragma once

#include "geometry.h"
#include "q32base.h"
#include "wintypes.h"

extern "C" {
int QlmCrop(HWND parent, HBUF original, HBUF current, RECT* outRect, int* outFromOriginal,
            int* ioDialogWidth, int* ioDialogHeight);
int QlmResample(HWND parent, HBUF original, HBUF current, int* outWidth, int* outHeight,
                int* ioQuality, int* outFromOriginal);
int QlmContextMenuState(void);
int QlmSetContextMenu(int on);
}
