/*
 * Paints solid rectangles and two-colour frames through a QPainter, drawing nothing for empty
 * ones.
 */
#include "painter_fill_target.h"

#include <QPainter>

namespace qlm {

void PainterFillTarget::FillSolidRect(const RECT& rect, COLORREF colour) {
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    m_painter.fillRect(ToQRect(rect), ToQColor(colour));
}

void Draw3dRect(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // The top and left lines stop one pixel short, which leaves the top right and bottom left
    // corners to bottomRight.
    p.fillRect(QRect(r.x(), r.y(), r.width() - 1, 1), topLeft);
    p.fillRect(QRect(r.x(), r.y(), 1, r.height() - 1), topLeft);
    p.fillRect(QRect(r.x() + r.width() - 1, r.y(), 1, r.height()), bottomRight);
    p.fillRect(QRect(r.x(), r.y() + r.height() - 1, r.width(), 1), bottomRight);
}

} // namespace qlm
