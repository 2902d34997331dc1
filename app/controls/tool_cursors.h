// The program's own cursors, drawn at run time and shared by every window
// that shows a tool: 144 eyedropper, 162 erase (slice lines and
// transparency), 163 add line, 189 magic wand, 262 hand.
#pragma once

#include <QCursor>
#include <QPixmap>

namespace qlm {

inline constexpr int kCursorEyedropper = 144;
inline constexpr int kCursorErase = 162;
inline constexpr int kCursorAddLine = 163;
inline constexpr int kCursorWand = 189;
inline constexpr int kCursorHand = 262;

// The cursor of the resource id; the arrow for any other id.
QCursor ToolCursor(int id);
// Its picture (32 x 32, transparent around it); null for any other id.
QPixmap ToolCursorPicture(int id);

} // namespace qlm
