// The painting half of the buffer and display library: device contexts over
// QPainter, the display output calls (disp32ShowInit/ShowData/ShowEnd) and
// the tiled display queue (d32AddQueue and friends), declared in q32base.h.
// GUI thread only. Qt paints a widget only inside its paint event, so a
// window's device context exists while a PainterDc for it is alive: a view
// makes one in paintEvent, queues its tiles and runs them (d32IsInQueue with
// 1) before the painter ends.
#pragma once

#include "q32base.h"

class QPainter;

namespace qlm {

class PainterDc {
public:
    // Paints through painter; with a window, the DC is that window's until
    // this object dies (the previous one comes back then).
    explicit PainterDc(QPainter& painter, HWND window = nullptr);
    ~PainterDc();
    PainterDc(const PainterDc&) = delete;
    PainterDc& operator=(const PainterDc&) = delete;

    HDC Handle() const;
    QPainter& Painter() const { return m_painter; }

private:
    QPainter& m_painter;
    HWND m_window;
    HDC m_previous = nullptr;
};

// While set, d32AddQueue refuses every request (for tests of the callers'
// fallback painting).
void SetDisplayQueueRefused(bool refused);

// The painter of a live device context; null for an unknown one.
QPainter* PainterFromDc(HDC dc);
// The device context of the window while it paints; null otherwise.
HDC GetWindowDc(HWND window);

} // namespace qlm
