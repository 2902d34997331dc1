// The main frame's rules that are plain arithmetic: its title, the saved
// placement held on the screen, floating bars kept inside the frame and the
// re-docking of bars pushed past the bar before them.
#pragma once

#include "geometry.h"

#include <string>

// The window title: the program title alone without an image; else
// "<title> - [<document>]" and, outside the preview mode (4), the zoom as
// " - (2X)" or, for zoom z <= 0, " - (1/<2 - z>X)".
std::string MakeFrameTitle(const std::string& programTitle, bool hasImage,
                           const std::string& documentTitle, int workMode, int zoom);

// A saved placement on a screen of the size: left and top not below 0,
// right and bottom cut at the screen's edges; a rectangle that would then be
// (nearly) empty because it lay beyond the right or bottom edge is moved
// back onto the screen with its size.
RECT ClampPlacementToScreen(const RECT& saved, const SIZE& screen);

// A floating bar's new top-left corner inside the frame (screen pixels):
// at the frame's right edge, below twice the icon height, or lifted above
// the frame's bottom. False when it stays where it is.
bool KeepBarInsideFrame(const RECT& bar, const RECT& frame, int iconHeight, POINT* topLeft);

// Whether a docked bar lies past the end of the reference bar of its side
// (sides 0 top, 1 left, 2 right, 3 bottom), and where it is docked again:
// on the next row (top and bottom) or column (left and right).
bool RedockPosition(int side, const RECT& bar, const RECT& reference, POINT* topLeft);
