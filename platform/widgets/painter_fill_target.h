// Colours, rectangles and solid fills between the model's types and Qt's
// painter: the fill target of the shared fill routines (FillChecker) over a
// QPainter.
#pragma once

#include "fill_target.h"
#include "geometry.h"

#include <QColor>
#include <QRect>

class QPainter;

namespace qlm {

inline QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
inline COLORREF ToColorRef(const QColor& c) {
    return RGB(BYTE(c.red()), BYTE(c.green()), BYTE(c.blue()));
}
// The model rectangle (right and bottom excluded) as a QRect; empty stays empty.
inline QRect ToQRect(const RECT& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}
inline CRect ToRect(const QRect& r) {
    return CRect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height());
}

// A frame of one-pixel lines inside r: top and left in one colour, right and
// bottom in the other.
void Draw3dRect(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight);

class PainterFillTarget final : public IFillTarget {
public:
    explicit PainterFillTarget(QPainter& painter) : m_painter(painter) {}
    void FillSolidRect(const RECT& rect, COLORREF colour) override;

private:
    QPainter& m_painter;
};

} // namespace qlm
