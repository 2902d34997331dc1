// The mouse wheel on a window with its own scroll bars: the wheel moves the
// vertical bar, a sideways wheel or Shift with the wheel the horizontal one,
// by the system's lines per notch in the bar's line steps.
#pragma once

class QScrollBar;
class QWheelEvent;

// True when a shown bar of the wheel's direction moved; the caller then
// takes the event.
bool ScrollBarsByWheel(const QWheelEvent& event, QScrollBar* horizontal, QScrollBar* vertical);
