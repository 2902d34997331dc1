/*
 * Draws the tools' mouse cursors in code and hands them out by id. Painters pairs an id with its
 * drawing function and hot spot; Find paints the picture on the first request and keeps it for
 * later ones, for ToolCursor and ToolCursorPicture alike. An unknown id gives the arrow cursor or
 * a null pixmap. Drawing coordinates and hot spots belong together, so moving a shape means moving
 * its point in the table too.
 */
#include "tool_cursors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <map>

namespace qlm {

namespace {

constexpr int kSize = 32;
const QColor kInk(0, 0, 0);
const QColor kPaper(255, 255, 255);

// Each picture is drawn in white with a black outline so it shows on any
// image; the hot spot is where the tool acts.
struct Drawn {
    QPixmap picture;
    QPoint hotSpot;
};

QPen Outline(qreal width = 1.0) { return QPen(kInk, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

void Eyedropper(QPainter& p) {
    // A pipette from the bottom-left tip up to its bulb.
    p.setPen(Outline());
    p.setBrush(kPaper);
    QPolygonF tube;
    // The first point, (1, 30), is the tip and also the hot spot.
    tube << QPointF(1, 30) << QPointF(3, 25) << QPointF(16, 12) << QPointF(19, 15) << QPointF(6, 28);
    p.drawPolygon(tube);
    p.setBrush(kInk);
    p.drawRoundedRect(QRectF(16, 7, 6, 9), 2, 2, Qt::AbsoluteSize);
    p.save();
    // The ellipse is a circle of radius 4, so the rotation merely moves its centre, from (2, -1)
    // to about (24.1, 9.7) on the picture. The save and restore keep this transform from later
    // drawing.
    p.translate(22, 9);
    p.rotate(45);
    p.drawEllipse(QRectF(-2, -5, 8, 8));
    p.restore();
}

void Erase(QPainter& p) {
    // An eraser block, its lower end on the hot spot.
    p.setPen(Outline());
    p.setBrush(kPaper);
    QPolygonF body;
    body << QPointF(6, 20) << QPointF(18, 8) << QPointF(26, 16) << QPointF(14, 28);
    p.drawPolygon(body);
    p.setBrush(QColor(230, 90, 90));
    QPolygonF tip;
    // Shares the corners (6, 20) and (14, 28) with the body; the other two points lie on its long
    // sides, a third of the way up.
    tip << QPointF(6, 20) << QPointF(10, 16) << QPointF(18, 24) << QPointF(14, 28);
    p.drawPolygon(tip);
    p.drawLine(QPointF(2, 30), QPointF(12, 30));
}

void AddLine(QPainter& p) {
    // A thin cross-hair with a plus sign beside it.
    for (const QColor& colour : {kPaper, kInk}) {
        p.setPen(QPen(colour, colour == kPaper ? 3 : 1));
        p.drawLine(15, 2, 15, 28);
        p.drawLine(2, 15, 28, 15);
    }
    p.setPen(Outline());
    p.setBrush(kPaper);
    p.drawRect(20, 20, 10, 10);
    p.drawLine(22, 25, 28, 25);
    p.drawLine(25, 22, 25, 28);
}

void Wand(QPainter& p) {
    // A stick with a star at its upper-left end, the hot spot.
    p.setPen(Outline());
    p.setBrush(kInk);
    QPolygonF stick;
    stick << QPointF(7, 9) << QPointF(9, 7) << QPointF(29, 27) << QPointF(27, 29);
    p.drawPolygon(stick);
    p.setBrush(kPaper);
    p.drawPolygon(QPolygonF() << QPointF(7, 9) << QPointF(9, 7) << QPointF(13, 11)
                              << QPointF(11, 13));
    p.setPen(QPen(kInk, 1));
    QPainterPath star;
    const QPointF c(5, 5);
    for (int i = 0; i < 8; ++i) {
        // Radii alternate between 5 and 1.5 at steps of 45 degrees, which makes a star of four
        // points: i = 0 gives (10, 5), i = 1 about (6.1, 6.1).
        const qreal r = i % 2 ? 1.5 : 5.0;
        const QPointF at = c + QPointF(r * std::cos(i * M_PI / 4), r * std::sin(i * M_PI / 4));
        // The first point has to be a move, or the outline would start with a line from (0, 0).
        i ? star.lineTo(at) : star.moveTo(at);
    }
    star.closeSubpath();
    p.setBrush(QColor(255, 220, 0));
    p.drawPath(star);
}

void Hand(QPainter& p) {
    // An open hand: four fingers, a thumb and the palm.
    p.setPen(Outline());
    p.setBrush(kPaper);
    QPainterPath hand;
    // Fingers and palm overlap; the default odd-even rule would leave holes there.
    hand.setFillRule(Qt::WindingFill);
    // Fingers are 4 wide from x = 8 to 24; the outer two start at y = 7, the middle two at y = 4.
    for (int i = 0; i < 4; ++i) hand.addRoundedRect(QRectF(8 + 4 * i, 4 + (i == 0 || i == 3 ? 3 : 0), 4, 16), 2, 2);
    hand.addRoundedRect(QRectF(8, 14, 16, 13), 4, 4);
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(-2, -2, 4, 11), 2, 2);
    // The thumb is turned about its own origin first and then moved to (6, 17), so its lower end
    // (0, 9) lands near (11.8, 23.9), inside the palm.
    hand.addPath(QTransform().translate(6, 17).rotate(-40).map(thumb));
    // Merging the parts leaves one outer outline; otherwise the pen would also draw their edges
    // across the palm.
    p.drawPath(hand.simplified());
}

const std::map<int, std::pair<void (*)(QPainter&), QPoint>>& Painters() {
    static const std::map<int, std::pair<void (*)(QPainter&), QPoint>> painters = {
        {kCursorEyedropper, {Eyedropper, QPoint(1, 30)}},
        {kCursorErase, {Erase, QPoint(8, 29)}},
        {kCursorAddLine, {AddLine, QPoint(15, 15)}},
        {kCursorWand, {Wand, QPoint(5, 5)}},
        {kCursorHand, {Hand, QPoint(16, 16)}},
    };
    return painters;
}

const Drawn* Find(int id) {
    // Entries are not removed, and a std::map keeps its elements in place on insertion, so the
    // returned pointers stay valid. The map has no lock, and pixmaps belong to the GUI thread.
    static std::map<int, Drawn> drawn;
    const auto painter = Painters().find(id);
    if (painter == Painters().end()) return nullptr;
    auto it = drawn.find(id);
    if (it == drawn.end()) {
        QPixmap picture(kSize, kSize);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        painter->second.first(p);
        // Painting has to end before the pixmap is copied into the map.
        p.end();
        it = drawn.emplace(id, Drawn{picture, painter->second.second}).first;
    }
    return &it->second;
}

} // namespace

QCursor ToolCursor(int id) {
    const Drawn* drawn = Find(id);
    return drawn ? QCursor(drawn->picture, drawn->hotSpot.x(), drawn->hotSpot.y())
                 : QCursor(Qt::ArrowCursor);
}

QPixmap ToolCursorPicture(int id) {
    const Drawn* drawn = Find(id);
    return drawn ? drawn->picture : QPixmap();
}

} // namespace qlm
