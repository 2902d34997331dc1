/*
 * Hands out a palette maker, a dialog counter, a row copy and an error recorder by ordinal, with
 * the palette switch and the set-up count kept in process-wide atomics.
 */
#include "q32misc.h"

#include "q32comm.h"

#include <atomic>
#include <cstring>

namespace {
std::atomic<bool> g_paletteOff{false};
std::atomic<int> g_setUps{0};
} // namespace

namespace qlm {
void SetMiscPaletteUnavailable(bool off) { g_paletteOff = off; }
int MiscDialogSetUps() { return g_setUps; }
} // namespace qlm

void* q32MiscGetProcByOrdinal(int ordinal) {
    switch (ordinal) {
    case kMiscOrdPalette: return reinterpret_cast<void*>(&q32MiscPalette);
    case kMiscOrdDialogSetUp: return reinterpret_cast<void*>(&q32MiscDialogSetUp);
    case kMiscOrdCopyRow: return reinterpret_cast<void*>(&q32MiscCopyRow);
    case kMiscOrdErrorReport: return reinterpret_cast<void*>(&q32MiscErrorReport);
    default: return nullptr;
    }
}

void q32MiscErrorReport(int area, int sub, int step, UINT id, const char* text) {
    c32SetDLLErrInfo(text ? text : "", id, 0, area, sub, step);
}

BOOL q32MiscDialogSetUp(HWND__* dialog, int) {
    if (!dialog) return FALSE;
    ++g_setUps;
    return TRUE;
}

HPALETTE q32MiscPalette(int start, int) {
    if (g_paletteOff || start < 0 || start >= 256) return 0;
    LOGPALETTE lp;
    // Entries before start are left out rather than blanked, so start 216 gives a palette of just
    // the 40 greys.
    for (int i = start; i < 256; ++i) {
        // 6 x 6 x 6 colour cube, then a grey ramp.
        if (i < 216) lp.palPalEntry.push_back({BYTE(i / 36 * 51), BYTE(i / 6 % 6 * 51), BYTE(i % 6 * 51), 0});
        else {
            // The divisor 39 makes entry 216 black (0) and entry 255 white (39 * 255 / 39 = 255).
            const BYTE v = BYTE((i - 216) * 255 / 39);
            lp.palPalEntry.push_back({v, v, v, 0});
        }
    }
    lp.palNumEntries = WORD(lp.palPalEntry.size());
    return CreatePalette(&lp);
}

void q32MiscCopyRow(void* target, const void* source, DWORD bytes) {
    // memmove lets the two rows overlap; a null pointer or zero bytes leaves the target alone.
    if (target && source && bytes) std::memmove(target, source, bytes);
}
