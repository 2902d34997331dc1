/*
 * Draws the command pictures and the program icon with QPainter. CommandIconFor prepares a
 * transparent 16 by 16 pixmap, and Draw picks the strokes by command id, often starting from a
 * shared shape such as Page, Folder or Grid and painting details over it. Later strokes cover
 * earlier ones, so their order within a case matters. The shared shapes leave their pen and brush
 * set, so what follows them either sets its own or draws with what is left.
 */
#include "app_icons.h"

#include "command_ids.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygon>

namespace qlm {

namespace {

constexpr int kSize = 16;
// These colours are built during static initialisation. Drawing an icon from another source file's
// static initialiser could run before they exist.
const QColor kInk(40, 40, 40);
const QColor kBlue(30, 90, 200);
const QColor kRed(200, 40, 40);
const QColor kGreen(30, 140, 60);
const QColor kPaper(255, 255, 255);
const QColor kFolder(230, 190, 70);

void Page(QPainter& p) {
    p.setPen(kInk);
    p.setBrush(kPaper);
    p.drawPolygon(QPolygon({QPoint(3, 1), QPoint(10, 1), QPoint(13, 4), QPoint(13, 14),
                            QPoint(3, 14)}));
}

void Folder(QPainter& p) {
    p.setPen(kInk);
    p.setBrush(kFolder);
    p.drawPolygon(QPolygon({QPoint(1, 4), QPoint(6, 4), QPoint(7, 5), QPoint(14, 5),
                            QPoint(14, 13), QPoint(1, 13)}));
}

void Grid(QPainter& p, QColor colour) {
    p.setPen(kInk);
    p.setBrush(kPaper);
    p.drawRect(2, 2, 11, 11);
    p.setPen(colour);
    // An outline 11 wide from x 2 has its right edge at x 13, so lines from 2 to 13 reach both
    // sides. The pen stays in the given colour and the brush in paper on return.
    p.drawLine(2, 7, 13, 7);
    p.drawLine(7, 2, 7, 13);
}

void Glass(QPainter& p, int sign) {
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(kPaper);
    p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
    // On the diagonal the lens ends at about 6.5 + 4.5 * 0.707 = 9.7, so the handle starts just
    // outside it.
    p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
    p.setPen(QPen(kBlue, 1.5));
    p.drawLine(QPointF(4.5, 6.5), QPointF(8.5, 6.5));
    // The horizontal stroke alone is a minus; a positive sign adds the vertical one to make a
    // plus. Zero counts as a minus.
    if (sign > 0) p.drawLine(QPointF(6.5, 4.5), QPointF(6.5, 8.5));
}

void Browser(QPainter& p, QColor colour, const char* letter) {
    p.setPen(kInk);
    p.setBrush(colour);
    p.drawEllipse(1, 1, 13, 13);
    p.setPen(kPaper);
    QFont font = p.font();
    // A pixel size, unlike a point size, does not change with the screen's resolution, so the
    // letter keeps fitting the 13 pixel disc.
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(1, 1, 14, 14), Qt::AlignCenter, QString::fromLatin1(letter));
}

void Arrow(QPainter& p, bool back) {
    p.setPen(QPen(kBlue, 2));
    // The curve is an open path, and drawPath would fill the area under it if a brush were set.
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    if (back) {
        path.moveTo(12, 12);
        path.cubicTo(12, 5, 8, 4, 3, 6);
        p.drawPath(path);
        p.drawLine(3, 6, 6, 3);
        p.drawLine(3, 6, 6, 9);
    } else {
        // The forward arrow is the back arrow mirrored by x -> 15 - x: the tip moves from 3 to 12
        // and the ends of the head from 6 to 9. A change to one shape needs the mirrored change in
        // the other.
        path.moveTo(3, 12);
        path.cubicTo(3, 5, 7, 4, 12, 6);
        p.drawPath(path);
        p.drawLine(12, 6, 9, 3);
        p.drawLine(12, 6, 9, 9);
    }
}

// Returns whether the command has a picture. An unknown id paints nothing and gives false, which
// CommandIconFor turns into a null icon, so a new command needs its own case here.
bool Draw(UINT id, QPainter& p) {
    switch (id) {
    case kCmdNewTable:
        Grid(p, kBlue);
        return true;
    case kCmdFileOpen:
        Folder(p);
        return true;
    case kCmdVisualOpen:
        Folder(p);
        p.setPen(kInk);
        p.setBrush(QColor(120, 170, 230));
        p.drawRect(5, 7, 6, 4);
        return true;
    case kCmdFileSave:
        p.setPen(kInk);
        p.setBrush(kBlue);
        p.drawRect(2, 2, 11, 11);
        // Only the brush changes; the ink pen set above still outlines both inner rectangles.
        p.setBrush(kPaper);
        p.drawRect(4, 2, 7, 4);
        p.drawRect(4, 9, 7, 4);
        return true;
    case kCmdSaveAndExit:
        Page(p);
        p.setPen(QPen(kGreen, 2));
        p.drawLine(5, 8, 7, 11);
        p.drawLine(7, 11, 12, 4);
        return true;
    case kCmdExitWithoutSaving:
        Page(p);
        p.setPen(QPen(kRed, 2));
        p.drawLine(5, 5, 11, 11);
        p.drawLine(11, 5, 5, 11);
        return true;
    case kCmdCopyCellProps:
        Page(p);
        p.setPen(kBlue);
        // Gives three text lines, at y 5, 8 and 11.
        for (int y = 5; y <= 11; y += 3) p.drawLine(5, y, 11, y);
        return true;
    case kCmdPasteCellProps:
        p.setPen(kInk);
        p.setBrush(QColor(170, 120, 60));
        p.drawRect(2, 2, 10, 12);
        p.setBrush(kPaper);
        p.drawRect(6, 6, 8, 9);
        return true;
    case kCmdEditUndo:
        Arrow(p, true);
        return true;
    case kCmdEditRedo:
        Arrow(p, false);
        return true;
    case kCmdPreviewIe:
        Browser(p, kBlue, "e");
        return true;
    case kCmdPreviewNetscape:
        Browser(p, kGreen, "N");
        return true;
    case kCmdPreviewCustom:
        // A plain globe: the browser the user names.
        Browser(p, QColor(120, 120, 120), "");
        // Browser leaves the paper pen set, so the lines of the globe come out white on the grey
        // disc; clearing the brush makes the inner ellipse an outline.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(5, 1, 5, 13);
        p.drawLine(1, 7, 14, 7);
        return true;
    case kCmdFullScreenPreview:
        p.setPen(kInk);
        p.setBrush(QColor(60, 60, 60));
        p.drawRect(1, 2, 13, 10);
        p.setBrush(QColor(120, 190, 240));
        p.drawRect(2, 3, 11, 8);
        // The frame's bottom edge is at 2 + 10 = 12, so this line stands apart below it as the
        // foot of the screen.
        p.drawLine(5, 14, 10, 14);
        return true;
    case kCmdAppAbout:
        Browser(p, kBlue, "?");
        return true;
    case kCmdToolSelect:
        p.setPen(kInk);
        p.setBrush(kPaper);
        p.drawPolygon(QPolygon({QPoint(3, 1), QPoint(3, 13), QPoint(6, 10), QPoint(9, 15),
                                QPoint(11, 14), QPoint(8, 9), QPoint(12, 9)}));
        return true;
    case kCmdToolHand:
        p.setPen(kInk);
        p.setBrush(QColor(250, 220, 180));
        p.drawRoundedRect(3, 6, 10, 9, 3, 3);
        // Four fingers at x 4, 6, 8 and 10, each from y 2 to 8. They are painted after the palm,
        // which begins at y 6, and so overlap its upper edge.
        for (int x = 4; x <= 10; x += 2) p.drawRect(x, 2, 2, 6);
        return true;
    case kCmdToolAddLine:
        Grid(p, kRed);
        p.setPen(QPen(kGreen, 2));
        // The two strokes cross at (11, 3) as a plus; the erase tool draws just the horizontal
        // one, in red.
        p.drawLine(11, 0, 11, 6);
        p.drawLine(8, 3, 14, 3);
        return true;
    case kCmdToolEraseLine:
        Grid(p, kRed);
        p.setPen(QPen(kRed, 2));
        p.drawLine(8, 3, 14, 3);
        return true;
    case kCmdToolRectangle:
        p.setPen(QPen(kBlue, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRect(2, 4, 12, 8);
        return true;
    case kCmdToolCircle:
        p.setPen(QPen(kBlue, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(2, 2, 12, 12);
        return true;
    case kCmdToolPolygon:
        p.setPen(QPen(kBlue, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(QPolygon({QPoint(2, 12), QPoint(5, 2), QPoint(13, 5), QPoint(11, 14)}));
        return true;
    case kCmdToolWand:
        p.setPen(QPen(kInk, 2));
        p.drawLine(3, 13, 10, 6);
        p.setPen(QPen(QColor(230, 170, 0), 1.5));
        p.drawLine(12, 1, 12, 7);
        p.drawLine(9, 4, 15, 4);
        return true;
    case kCmdToolEraseTransparent:
    case kCmdToolAddTransparent:
        // Lays a 4 by 4 checkerboard of 3 pixel squares over pixels 2 to 13 in both directions.
        // Squares with an even x + y take the paper colour, so the top-left one is white.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                p.fillRect(2 + 3 * x, 2 + 3 * y, 3, 3, (x + y) % 2 ? QColor(200, 200, 200) : kPaper);
        // Both commands share this code: adding draws a green plus, erasing a red minus, over the
        // lower right corner of the board.
        p.setPen(QPen(id == kCmdToolAddTransparent ? kGreen : kRed, 2));
        p.drawLine(9, 12, 15, 12);
        if (id == kCmdToolAddTransparent) p.drawLine(12, 9, 12, 15);
        return true;
    case kCmdZoomIn:
        Glass(p, 1);
        return true;
    case kCmdZoomOut:
        Glass(p, -1);
        return true;
    default:
        return false;
    }
}

} // namespace

QIcon CommandIconFor(UINT id) {
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // On this return the painter, declared after the pixmap, is destroyed before it, so it does
    // not outlive its target.
    if (!Draw(id, painter)) return {};
    // Painting has to be finished before the pixmap is handed to the icon.
    painter.end();
    return QIcon(pixmap);
}

QIcon ProgramIcon() {
    QIcon icon;
    // Each size is drawn afresh instead of being stretched from one bitmap, so edges stay sharp;
    // QIcon later picks the pixmap that suits the size asked for.
    for (int size : {16, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Everything below is given on a 16 unit grid and scaled, pen widths included. At size 48
        // the factor is 3, and the 0.8 outline becomes 2.4 pixels wide.
        p.scale(size / 16.0, size / 16.0);
        p.setPen(QPen(kInk, 0.8));
        p.setBrush(QColor(40, 120, 220));
        p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 2.5, 2.5);
        p.setPen(QPen(kPaper, 1.2));
        p.drawLine(QPointF(6, 1), QPointF(6, 15));
        p.drawLine(QPointF(1, 10), QPointF(15, 10));
        p.setBrush(QColor(250, 200, 40));
        // Without this the circle would get the paper-coloured outline left from the two lines.
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(11, 5.5), 2.5, 2.5);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace qlm
