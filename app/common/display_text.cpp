/*
 * Turns numbers into read-out texts and does small geometry, lookup and pixel-row work, without
 * keeping results between calls. FormatSizeOrTime picks one of three formatters by kind, and the
 * time formatter may ask the hook set through SetLineSpeedIndexHook, the one piece of shared state
 * here. FillChecker splits a rectangle at cell borders and hands the pieces to the fill target.
 * ReduceRows and EnlargeRows check their arguments, then walk packed rows and leave the scaling
 * within a row to mem32Reduce and mem32Enlarge.
 */
#include "display_text.h"

#include "message.h"
#include "q32base.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr UINT kTextNotAvailable = 10022;
constexpr int kDefaultLineSpeedIndex = 3;

// Null until a hook is set; DownloadTime then falls back to kDefaultLineSpeedIndex.
qlm::LineSpeedIndexGet LineSpeedGet = nullptr;

// Holds at most 63 characters; snprintf cuts off anything longer, so use it for short number texts
// only.
template <typename... A> std::string Format(const char* format, A... args) {
    char text[64];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// Index 2 and every unknown index share the default text.
const char* LineSpeedText(int index) {
    switch (index) {
    case 0: return " @ 14.4K";
    case 1: return " @ 28.8K";
    case 3: return " @ 56K";
    case 4: return " @ 64K";
    case 5: return " @ 128K";
    default: return " @ 33.6K";
    }
}

std::string DownloadTime(DWORD seconds, int speedIndex) {
    if (speedIndex == -1) speedIndex = LineSpeedGet ? LineSpeedGet() : kDefaultLineSpeedIndex;
    std::string text;
    if (seconds >= 3600) {
        // Minutes are taken modulo 60 because hours stand apart: 3725 seconds give 1:02'05".
        text = Format("%u:%02u'%02u\"", seconds / 3600, seconds / 60 % 60, seconds % 60);
    } else {
        // Zero seconds show as 00'01", so a download never reads as taking no time.
        seconds = std::max<DWORD>(seconds, 1);
        text = Format("%02u'%02u\"", seconds / 60, seconds % 60);
    }
    return text + LineSpeedText(speedIndex);
}

// The decimals of K and MB are always "00": the sizes are whole units
// rounded down.
std::string Size(DWORD bytes) {
    if (bytes <= 999) return Format("%u bytes", bytes);
    if (bytes <= 999999) return Format("%u,%03u bytes", bytes / 1000, bytes % 1000);
    // The limits are decimal but the divisors binary: 99999999 bytes still give 97,656.00K, while
    // 100000000 give 95.00MB.
    if (bytes <= 99999999) {
        const DWORD k = bytes / 1024;
        if (k <= 999) return Format("%u.%02uK", k, 0u);
        return Format("%u,%03u.%02uK", k / 1000, k % 1000, 0u);
    }
    const DWORD m = bytes / 1048576;
    if (m <= 999) return Format("%u.%02uMB", m, 0u);
    return Format("%u,%03u.%02uMB", m / 1000, m % 1000, 0u);
}

std::string GroupedBytes(DWORD bytes) {
    std::string digits = std::to_string(bytes);
    std::string text;
    // The first group takes the one to three digits left over: 1234567 has seven digits, so lead
    // is 1 and the result 1,234,567 bytes.
    const size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    text = digits.substr(0, lead);
    for (size_t i = lead; i < digits.size(); i += 3) text += "," + digits.substr(i, 3);
    return text + " bytes";
}

// Floor division, so that cells left of and above the board's origin
// alternate like the others.
long long FloorDiv(long long a, long long b) {
    // C++ division truncates toward zero, so -1 / 8 is 0; the correction for a remainder with
    // differing signs makes it -1.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

} // namespace

std::string FormatSizeOrTime(DWORD value, int kind, int speedIndex) {
    // Tested before the kind, so this value can never be formatted as a size or time.
    if (value == 0xFFFFFFFF) {
        const char* text = qlm::LoadOwnString(kTextNotAvailable);
        return text ? text : "";
    }
    switch (kind) {
    case kFormatDownloadTime: return DownloadTime(value, speedIndex);
    case kFormatSize: return Size(value);
    case kFormatGroupedBytes: return GroupedBytes(value);
    default: return {};
    }
}

void FillChecker(IFillTarget& dc, int ax, int ay, int left, int top, int right, int bottom,
                 COLORREF colour1, COLORREF colour2, int cellWidth, int cellHeight) {
    // Guards the divisions below and the loops, which advance only with positive cell sizes.
    if (cellWidth <= 0 || cellHeight <= 0) return;
    CRect area(left, top, right, bottom);
    area.NormalizeRect();
    // Board coordinates in 64 bits: ax + width may pass the int range.
    for (long long y = area.top; y < area.bottom;) {
        const long long by = ay + (y - area.top);
        const long long row = FloorDiv(by, cellHeight);
        const long long rowEnd = std::min<long long>(area.bottom, y + (row + 1) * cellHeight - by);
        for (long long x = area.left; x < area.right;) {
            const long long bx = ax + (x - area.left);
            const long long col = FloorDiv(bx, cellWidth);
            // The piece ends at the next cell border or the area's edge. With left 0, ax 5 and
            // cellWidth 8, the first piece is 3 pixels wide and the next starts column 1.
            const long long colEnd =
                std::min<long long>(area.right, x + (col + 1) * cellWidth - bx);
            dc.FillSolidRect(CRect(LONG(x), LONG(y), LONG(colEnd), LONG(rowEnd)),
                             ((row + col) & 1) ? colour2 : colour1);
            x = colEnd;
        }
        y = rowEnd;
    }
}

void LimitToWorkArea(const SIZE& current, const SIZE* workArea, int* cx, int* cy) {
    if (!cx || !cy) return;
    if (*cx == 0 || *cy == 0) {
        *cx = current.cx;
        *cy = current.cy;
        return;
    }
    *cx = std::max<int>(*cx, current.cx);
    *cy = std::max<int>(*cy, current.cy);
    // Applied last, so the work area wins over the current size when the two conflict.
    if (workArea) {
        *cx = std::min<int>(*cx, workArea->cx);
        *cy = std::min<int>(*cy, workArea->cy);
    }
}

int LookupPairValue(int key, const HelpPair* pairs, int count) {
    for (int i = 0; pairs && i < count; ++i) {
        // A pair of two zeros ends the list before count is reached; a pair with just one zero
        // does not.
        if (pairs[i].controlId == 0 && pairs[i].helpId == 0) break;
        if (pairs[i].controlId == DWORD(key)) return int(pairs[i].helpId);
    }
    return key >= 1 && key <= 9 ? 1 : 0;
}

namespace qlm {

void SetLineSpeedIndexHook(LineSpeedIndexGet get) { LineSpeedGet = get; }

} // namespace qlm

BOOL ReduceRows(int bitsPerPixel, BYTE* target, const BYTE* source, int width, int rows,
                int factor) {
    const int bytesPerPixel = bitsPerPixel / 8;
    if (!target || !source || width < 1 || rows < 0 || factor < 1 ||
        (bytesPerPixel != 1 && bytesPerPixel != 3))
        return FALSE;
    const size_t sourceRow = size_t(width) * size_t(bytesPerPixel);
    // Rounds up so a partial group of pixels still gets a target pixel: width 10 with factor 4
    // gives 3.
    const size_t targetRow = size_t((width + factor - 1) / factor) * size_t(bytesPerPixel);
    // A last group with fewer than factor rows still yields a target row: 5 rows with factor 2
    // give 3.
    for (int r = 0; r < rows; r += factor) {
        if (!mem32Reduce(target, source, width, factor, bytesPerPixel, 0)) return FALSE;
        target += targetRow;
        source += sourceRow * size_t(factor);
    }
    return TRUE;
}

BOOL EnlargeRows(int bitsPerPixel, BYTE* target, const BYTE* source, int width, int rows,
                 int factor) {
    const int bytesPerPixel = bitsPerPixel / 8;
    if (!target || !source || width < 1 || rows < 0 || factor < 1 ||
        (bytesPerPixel != 1 && bytesPerPixel != 3))
        return FALSE;
    const size_t sourceRow = size_t(width) * size_t(bytesPerPixel);
    // Rows are packed, so unscaled data is copied as one block; source and target must not
    // overlap.
    if (factor == 1) {
        std::memcpy(target, source, sourceRow * size_t(rows));
        return TRUE;
    }
    const size_t targetRow = sourceRow * size_t(factor);
    for (int r = 0; r < rows; ++r, source += sourceRow) {
        if (!mem32Enlarge(target, source, width, factor, bytesPerPixel, 0)) return FALSE;
        // The row is scaled once and then duplicated. Ten 24-bit pixels with factor 3 make a
        // 90-byte row, written three times.
        for (int k = 1; k < factor; ++k)
            std::memcpy(target + targetRow * size_t(k), target, targetRow);
        target += targetRow * size_t(factor);
    }
    return TRUE;
}
