/*
 * Turns a wheel event into a move of one scroll bar and reports whether it moved.
 */
#include "wheel_scroll.h"

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>

bool ScrollBarsByWheel(const QWheelEvent& event, QScrollBar* horizontal, QScrollBar* vertical) {
    constexpr int kNotch = 120;
    QPoint delta = event.angleDelta();
    // Shift turns the wheel sideways (some systems already swap the axes).
    if ((event.modifiers() & Qt::ShiftModifier) && delta.x() == 0) delta = QPoint(delta.y(), 0);
    const bool sideways = std::abs(delta.x()) > std::abs(delta.y());
    QScrollBar* bar = sideways ? horizontal : vertical;
    const int amount = sideways ? delta.x() : delta.y();
    if (!bar || !bar->isVisibleTo(bar->parentWidget()) || amount == 0) return false;
    const int step = bar->singleStep() * QApplication::wheelScrollLines();
    const int before = bar->value();
    // Multiplying before dividing keeps part notches: with a step of 60, a delta of 40 moves 20.
    bar->setValue(before - amount * step / kNotch);
    // At the end of its range the bar stays put, which counts as not handled.
    return bar->value() != before;
}
