#include "qlm_util_stand_in.h"

extern "C" {

int QlmCrop(HWND, HBUF, HBUF, RECT*, int*, int*, int*) { return 0; }

int QlmResample(HWND, HBUF, HBUF, int*, int*, int*, int*) { return 0; }

int QlmContextMenuState(void) { return 0; }

// A start result below 32 means "not started".
int QlmSetContextMenu(int) { return 0; }
}
