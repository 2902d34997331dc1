// The library's pictures: the tool-button strips 99 (156 x 22) and 100
// (104 x 15), the placeholder thumbnail 1002 (82 x 82) and the window icon 98,
// drawn for this library.
#include "vo_resources.h"

#include <QPainter>
#include <QPainterPath>

namespace qlm::vo {

namespace {

// The strips have no alpha channel; this grey is what remains wherever no glyph is drawn, and
// antialiased edges blend into it.
const QColor kTransparent(0xC0, 0xC0, 0xC0);

// One button picture in the rectangle: 0 back, 1 up, 2 refresh, 3 view menu,
// 4 keep opening.
void DrawGlyph(QPainter& p, int glyph, const QRectF& r) {
    // Glyph coordinates lie on a grid 22 units high. In the 15-pixel strip s is 15/22, so x = 12
    // lands about 8.2 pixels from the button's left edge.
    const double s = r.height() / 22.0;
    auto at = [&](double x, double y) { return QPointF(r.x() + x * s, r.y() + y * s); };
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(30, 60, 120), 2 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    switch (glyph) {
    case 0: // an arrow pointing back
        p.drawLine(at(6, 11), at(18, 11));
        p.drawLine(at(6, 11), at(11, 6));
        p.drawLine(at(6, 11), at(11, 16));
        break;
    case 1: { // a folder with an arrow up
        p.setBrush(QColor(240, 200, 90));
        p.drawRect(QRectF(at(4, 9), at(20, 18)));
        p.setBrush(Qt::NoBrush);
        p.drawLine(at(12, 15), at(12, 4));
        p.drawLine(at(12, 4), at(9, 7));
        p.drawLine(at(12, 4), at(15, 7));
        break;
    }
    case 2: { // a circular arrow
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The arc runs from 40 to 320 degrees, leaving a gap on the right for the arrow head.
        p.drawArc(QRectF(at(6, 5), at(18, 17)), 40 * 16, 280 * 16);
        p.drawLine(at(17, 5), at(17, 9));
        p.drawLine(at(17, 9), at(13, 9));
        break;
    }
    case 3: { // four small tiles and a drop-down mark
        p.setBrush(QColor(120, 160, 210));
        // i % 2 gives the column and i / 2 the row, so tile 3 starts at (12, 12). The mark beyond
        // reaches x = 32, which needs this button's wider cell.
        for (int i = 0; i < 4; ++i)
            p.drawRect(QRectF(at(4 + (i % 2) * 8, 4 + (i / 2) * 8), QSizeF(6 * s, 6 * s)));
        QPainterPath mark;
        mark.moveTo(at(24, 9));
        mark.lineTo(at(32, 9));
        mark.lineTo(at(28, 14));
        mark.closeSubpath();
        p.fillPath(mark, QColor(30, 30, 30));
        break;
    }
    default: // a pin
        p.drawLine(at(12, 12), at(12, 19));
        p.setBrush(QColor(200, 50, 50));
        p.drawEllipse(QRectF(at(8, 4), at(16, 12)));
        break;
    }
}

// Both arrays must hold five entries, in DrawGlyph's glyph order.
QImage Strip(int width, int height, const int* lefts, const int* widths) {
    QImage strip(width, height, QImage::Format_RGB32);
    strip.fill(kTransparent);
    QPainter p(&strip);
    for (int i = 0; i < 5; ++i) DrawGlyph(p, i, QRectF(lefts[i], 0, widths[i], height));
    return strip;
}

} // namespace

QImage VoBitmap(UINT id) {
    if (id == kBmpButtons) {
        // Each left edge is the previous one plus its width, as 72 + 36 = 108. The last cell ends
        // at 132, so the final 24 pixels stay background; the small strip likewise keeps 16. A
        // changed width means moving the later edges too.
        const int lefts[] = {0, 24, 48, 72, 108}, widths[] = {24, 24, 24, 36, 24};
        return Strip(156, 22, lefts, widths);
    }
    if (id == kBmpSmallButtons) {
        const int lefts[] = {0, 16, 32, 48, 72}, widths[] = {16, 16, 16, 24, 16};
        return Strip(104, 15, lefts, widths);
    }
    if (id == kBmpPlaceholder) {
        // Three bytes per pixel match the 24-bit buffer that MakePlaceholder fills from these rows
        // without converting them.
        QImage picture(82, 82, QImage::Format_RGB888);
        picture.fill(QColor(255, 255, 255));
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(150, 150, 150), 2));
        p.setBrush(QColor(235, 235, 235));
        p.drawRect(QRectF(16, 12, 50, 58));
        p.setPen(QPen(QColor(200, 60, 60), 3));
        p.drawLine(QPointF(28, 30), QPointF(54, 56));
        p.drawLine(QPointF(54, 30), QPointF(28, 56));
        return picture;
    }
    return {};
}

QIcon VoWindowIcon() {
    QImage picture(32, 32, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is cleared before drawing. QPixmap below needs
    // the GUI application to exist already.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(240, 200, 90));
    p.setPen(QPen(QColor(120, 90, 20), 1.5));
    p.drawRect(QRectF(3, 9, 26, 19));
    p.setBrush(QColor(90, 150, 220));
    p.drawRect(QRectF(9, 4, 14, 12));
    return QIcon(QPixmap::fromImage(picture));
}

// The caller receives the buffer handle and must release it; 0 means that the allocation failed.
HBUF MakePlaceholder() {
    const QImage picture = VoBitmap(kBmpPlaceholder);
    HBUF buffer = 0;
    if (!buf32Alloc(&buffer, 24, picture.width(), picture.height(), kBufKindPlain, nullptr)) return 0;
    // Copied row by row because QImage pads its scan lines to four bytes: 82 pixels take 246
    // bytes, but a line occupies 248.
    for (int y = 0; y < picture.height(); ++y)
        buf32MergeMem(buffer, 0, y, picture.constScanLine(y), picture.width(), 1);
    return buffer;
}

} // namespace qlm::vo
