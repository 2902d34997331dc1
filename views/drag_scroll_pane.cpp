/*
 * Lets the left button pull the image around: a press grabs the mouse and notes the point, a move
 * scrolls by the distance since the last point, and the release scrolls once more and lets go.
 */
#include "drag_scroll_pane.h"

#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

void CDragScrollPane::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        CImageDisplayCtrl::mousePressEvent(event);
        return;
    }
    grabMouse();
    m_dragging = true;
    const QPoint p = event->position().toPoint();
    m_lastDrag = POINT{p.x(), p.y()};
}

void CDragScrollPane::mouseMoveEvent(QMouseEvent* event) {
    CImageDisplayCtrl::mouseMoveEvent(event);
    if (HorizontalBar()->isVisibleTo(this) || VerticalBar()->isVisibleTo(this))
        NotifyParent(kNotifyMouseOver, false);
    if (m_dragging)
        DragTo(event->position().toPoint());
}

void CDragScrollPane::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_dragging) {
        CImageDisplayCtrl::mouseReleaseEvent(event);
        return;
    }
    DragTo(event->position().toPoint());
    m_dragging = false;
    releaseMouse();
}

void CDragScrollPane::DragTo(const QPoint& point) {
    // Each axis with a bar moves by the distance, held to its range.
    auto axis = [this](QScrollBar* bar, int delta) {
        if (!bar->isVisibleTo(this))
            return 0;
        // A drag from x 100 to 110 gives a delta of -10, so a bar at 50 goes to 40 and the picture
        // follows the pointer.
        return std::clamp(bar->value() + delta, 0, bar->maximum());
    };
    const int x = axis(HorizontalBar(), m_lastDrag.x - point.x());
    const int y = axis(VerticalBar(), m_lastDrag.y - point.y());
    // Moved on even where a bar was held at its end, so turning back scrolls at once.
    m_lastDrag = POINT{point.x(), point.y()};
    SetScrollPositions(x, y);
    NotifyParent(kNotifyScrolled, false);
}
