// The maker's outside library Q32MISC, as far as the graphic-filter bridge
// reaches it: error reports (ordinal 44), dialog set-up (20), a fallback
// palette (16) and a row copy (21).
#pragma once

#include "gdi_palette.h"
#include "wintypes.h"

struct HWND__;

constexpr int kMiscOrdPalette = 16;
constexpr int kMiscOrdDialogSetUp = 20;
constexpr int kMiscOrdCopyRow = 21;
constexpr int kMiscOrdErrorReport = 44;

using MiscErrorReportProc = void (*)(int area, int sub, int step, UINT id, const char* text);
using MiscDialogSetUpProc = BOOL (*)(HWND__* dialog, int flag);
using MiscPaletteProc = HPALETTE (*)(int start, int reserved);
using MiscCopyRowProc = void (*)(void* target, const void* source, DWORD bytes);

// The function of an ordinal above, or null.
void* q32MiscGetProcByOrdinal(int ordinal);

// Records the error as the thread's error information (area as module).
void q32MiscErrorReport(int area, int sub, int step, UINT id, const char* text);
// A dialog being opened: TRUE for a dialog.
BOOL q32MiscDialogSetUp(HWND__* dialog, int flag);
// A new palette of the 256 halftone entries from start on; 0 when start is
// past them or the palette is switched off.
HPALETTE q32MiscPalette(int start, int reserved);
void q32MiscCopyRow(void* target, const void* source, DWORD bytes);

namespace qlm {
// Tests: q32MiscPalette fails while off is true.
void SetMiscPaletteUnavailable(bool off);
// Dialogs set up so far in the process.
int MiscDialogSetUps();
} // namespace qlm
