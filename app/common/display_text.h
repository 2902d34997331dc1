// Display helpers that need no widget: the size and download-time texts of
// the optimiser read-outs, the checkerboard fill, fitting a window size to
// the work area, and the search of help pair lists.
#pragma once

#include "fill_target.h"
#include "geometry.h"
#include "help_service.h"
#include "wintypes.h"

#include <string>

// Kinds of FormatSizeOrTime.
constexpr int kFormatDownloadTime = 1; // value in seconds
constexpr int kFormatSize = 2;         // value in bytes, in bytes, K or MB
constexpr int kFormatGroupedBytes = 3; // value in bytes, digits grouped by threes

// The text for the value; 0xFFFFFFFF gives the "not available" text whatever
// the kind, an unknown kind gives "". speedIndex -1 takes the line-speed
// preference.
std::string FormatSizeOrTime(DWORD value, int kind, int speedIndex);

// Paints the rectangle (normalised first) with a checkerboard of cells
// cellWidth x cellHeight. (ax, ay) is the rectangle's top-left corner in the
// board's coordinates; the board's cell at [0, cellWidth) x [0, cellHeight)
// has colour1, and colours alternate in both directions from there.
void FillChecker(IFillTarget& dc, int ax, int ay, int left, int top, int right, int bottom,
                 COLORREF colour1, COLORREF colour2, int cellWidth, int cellHeight);

// A requested window size fitted to the screen: when either requested size
// is 0 both become the current size; otherwise each is at least the current
// size and, when the work area is known (not null), at most its size.
void LimitToWorkArea(const SIZE& current, const SIZE* workArea, int* cx, int* cy);

// Zoomed display of pixel rows (8 or 24 bits a pixel, rows packed). Reduce:
// one target row of ceil(width / factor) pixels for every factor source rows.
// Enlarge: every source row becomes factor rows of width x factor pixels.
// The caller's buffers hold the results; FALSE for bad arguments.
BOOL ReduceRows(int bitsPerPixel, BYTE* target, const BYTE* source, int width, int rows,
                int factor);
BOOL EnlargeRows(int bitsPerPixel, BYTE* target, const BYTE* source, int width, int rows,
                 int factor);

// The help id of the first pair with the key among count pairs; without a
// match 1 for the standard button ids 1 to 9, else 0.
int LookupPairValue(int key, const HelpPair* pairs, int count);

namespace qlm {

// Stand-in for the line-speed index of the preferences until the
// preferences store exists; FormatSizeOrTime asks it when given -1. Without
// a hook the index is 3 (" @ 56K").
using LineSpeedIndexGet = int (*)();
void SetLineSpeedIndexHook(LineSpeedIndexGet get);

} // namespace qlm
