#include "painter_fill_target.h"

#include <QPainter>

namespace qlm {

void PainterFillTarget::FillSolidRect(const RECT& rect, COLORREF colour) {
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    m_painter.fillRect(ToQRect(rect), ToQColor(colour));
}

} // namespace qlm
