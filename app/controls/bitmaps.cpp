/*
 * Paints the program's toolbar pictures and hands them out by numeric id. Each maker function
 * lists one drawing lambda per cell, and DrawRow paints them left to right, so a lambda's index is
 * also its picture's place in the row. Registry maps ids to makers; LoadBitmapResource looks one
 * up and runs it, while RegisterBitmapResource changes the table under the same mutex. Nothing is
 * cached, so each load draws a new image. Makers that draw text use QFont and so need a running
 * QGuiApplication.
 */
#include "bitmaps.h"

#include <QFont>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <map>
#include <vector>

namespace qlm {

namespace {

constexpr int kCell = 16;
const QColor kKey(0xC0, 0xC0, 0xC0);
const QColor kInk(0x20, 0x20, 0x20);
const QColor kPaper(0xFF, 0xFF, 0xFF);
const QColor kBlue(0x1E, 0x5A, 0xB4);
const QColor kRed(0xC8, 0x1E, 0x1E);
const QColor kGreen(0x1E, 0x8C, 0x32);
const QColor kYellow(0xF0, 0xC8, 0x3C);
const QColor kDarkYellow(0xB4, 0x8C, 0x14);
const QColor kGrey(0x60, 0x60, 0x60);

using Glyph = std::function<void(QPainter&)>;

// A row of pictures, each drawn into its own 16 x 16 cell.
QImage DrawRow(const std::vector<Glyph>& glyphs) {
    // RGB32 keeps no alpha, so the key colour is the only mark of a transparent pixel. An empty
    // list would give a null image that cannot be painted on.
    QImage image(kCell * int(glyphs.size()), kCell, QImage::Format_RGB32);
    image.fill(kKey);
    QPainter p(&image);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        // Save and restore give every glyph a default pen, brush and font, so a glyph may leave
        // its own set. The clip is set after the translation and so is in cell coordinates: for i
        // = 3 it covers x = 48 to 63 of the row, and wide pens or arrow tips cannot reach the
        // neighbours.
        p.save();
        p.translate(int(i) * kCell, 0);
        p.setClipRect(0, 0, kCell, kCell);
        // An empty std::function throws std::bad_function_call here, so a maker that sizes its
        // vector first must assign every slot.
        glyphs[i](p);
        p.restore();
    }
    return image;
}

// Fills the whole rectangle with the line colour, then the inside with the fill, which gives a
// one-pixel border. The sizes are outer ones: x = 1 with w = 14 covers columns 1 to 14, with the
// fill in 2 to 13. A box at most 2 pixels wide or high is all border.
void Box(QPainter& p, int x, int y, int w, int h, const QColor& fill, const QColor& line = kInk) {
    p.fillRect(x, y, w, h, line);
    if (w > 2 && h > 2)
        p.fillRect(x + 1, y + 1, w - 2, h - 2, fill);
}

// The square cap makes the line cover both end points. The pen stays set afterwards, so a glyph
// that draws an outline next must set its own.
void Line(QPainter& p, int x1, int y1, int x2, int y2, const QColor& c, int width = 1) {
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(x1, y1, x2, y2);
}

// The point (cx, cy) is the middle of the base and the tip lies 3 pixels further on. One of dx and
// dy must be 0 and the other 1 or -1, because only dx == 0 is tested and a diagonal would come out
// horizontal.
void Arrow(QPainter& p, int cx, int cy, int dx, int dy, const QColor& c) {
    // A filled triangle pointing along (dx, dy), 7 pixels wide.
    QPolygon tri;
    if (dx == 0)
        tri << QPoint(cx, cy + 3 * dy) << QPoint(cx - 3, cy) << QPoint(cx + 3, cy);
    else
        tri << QPoint(cx + 3 * dx, cy) << QPoint(cx, cy - 3) << QPoint(cx, cy + 3);
    p.setPen(c);
    p.setBrush(c);
    p.drawPolygon(tri);
    p.setBrush(Qt::NoBrush);
}

void Letter(QPainter& p, const QString& text, const QColor& badge) {
    Box(p, 1, 2, 14, 12, badge, badge.darker(150));
    QFont font;
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    p.setPen(kPaper);
    p.drawText(QRect(1, 2, 14, 12), Qt::AlignCenter, text);
}

// The order matters: the key colour first cuts a 3 x 3 corner out of the finished sheet, then the
// fold is drawn. Its diagonal runs through (10, 2) and (11, 3), which the cut would erase if it
// came later.
void Page(QPainter& p) {
    Box(p, 3, 1, 10, 14, kPaper);
    p.fillRect(10, 1, 3, 3, kKey);
    Line(p, 9, 1, 9, 4, kInk);
    Line(p, 9, 4, 12, 4, kInk);
    Line(p, 10, 2, 12, 4, kInk);
}

void Folder(QPainter& p) {
    Box(p, 1, 3, 6, 3, kYellow, kDarkYellow);
    Box(p, 1, 5, 14, 9, kYellow, kDarkYellow);
}

// Leaves the lens empty so that the caller can draw a sign around its middle, near (5, 5). With
// smoothing on, blended edge pixels would differ from the key grey and stay visible as a fringe.
void Magnifier(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(kInk, 1));
    p.setBrush(kPaper);
    p.drawEllipse(1, 1, 9, 9);
    p.setBrush(Qt::NoBrush);
    Line(p, 9, 9, 14, 14, kInk, 2);
}

// Draws a 3 x 3 grid with inner lines at 6 and 10 in both directions. A negative highlightRow
// means no highlight, and highlightCol is then ignored. The highlight goes under the lines: for
// (1, 1) it fills 6 to 9, and the lines at 6 leave a blue square from 7 to 9.
void Grid(QPainter& p, int highlightRow, int highlightCol) {
    Box(p, 1, 1, 14, 14, kPaper);
    if (highlightRow >= 0)
        p.fillRect(1 + highlightCol * 4 + 1, 1 + highlightRow * 4 + 1, 4, 4, kBlue);
    for (int i = 1; i < 3; ++i) {
        Line(p, 1 + i * 4 + 1, 1, 1 + i * 4 + 1, 14, kInk);
        Line(p, 1, 1 + i * 4 + 1, 14, 1 + i * 4 + 1, kInk);
    }
}

void Pane(QPainter& p, int x, int w) {
    Box(p, x, 2, w, 12, kPaper);
    p.fillRect(x + 1, 9, w - 2, 4, kGreen);
    p.fillRect(x + w - 4, 4, 2, 2, kYellow);
}

void Cross(QPainter& p, int x, int y, int size, const QColor& c) {
    Line(p, x, y, x + size, y + size, c, 2);
    Line(p, x + size, y, x, y + size, c, 2);
}

// Lays 3-pixel tiles from the top left, white first, and trims the last ones: with h = 7 the rows
// are 3, 3 and 1 pixels high. Both offsets are multiples of 3, so (xx + yy) / 3 is the tile's
// column plus its row, and odd sums are grey.
void Checker(QPainter& p, int x, int y, int w, int h) {
    for (int yy = 0; yy < h; yy += 3)
        for (int xx = 0; xx < w; xx += 3)
            p.fillRect(x + xx, y + yy, std::min(3, w - xx), std::min(3, h - yy),
                       ((xx + yy) / 3) % 2 ? kGrey : kPaper);
}

QImage ToolBitmap() {
    std::vector<Glyph> g(28, [](QPainter& p) { Box(p, 3, 3, 10, 10, kPaper); });
    g[0] = [](QPainter& p) { Pane(p, 2, 12); };
    g[1] = [](QPainter& p) { Grid(p, -1, -1); };
    g[2] = [](QPainter& p) { // disk
        Box(p, 1, 1, 14, 14, kBlue, kInk);
        p.fillRect(4, 2, 8, 5, kPaper);
        p.fillRect(4, 10, 8, 4, kGrey);
    };
    g[3] = [](QPainter& p) { // clock with a menu mark
        p.setPen(kInk);
        p.setBrush(kPaper);
        p.drawEllipse(1, 1, 11, 11);
        Line(p, 6, 3, 6, 7, kInk);
        Line(p, 6, 7, 9, 7, kInk);
        Arrow(p, 13, 12, 0, 1, kInk);
    };
    g[4] = [](QPainter& p) { // copy
        Box(p, 1, 1, 9, 11, kPaper);
        Box(p, 6, 4, 9, 11, kPaper);
    };
    g[5] = [](QPainter& p) { // paste
        Box(p, 2, 2, 11, 13, kDarkYellow);
        Box(p, 5, 1, 5, 3, kGrey);
        Box(p, 7, 6, 8, 9, kPaper);
    };
    g[6] = [](QPainter& p) { Folder(p); };
    g[7] = [](QPainter& p) {
        Magnifier(p);
        Line(p, 3, 5, 7, 5, kInk);
        Line(p, 5, 3, 5, 7, kInk);
    };
    g[8] = [](QPainter& p) {
        Magnifier(p);
        Line(p, 3, 5, 7, 5, kInk);
    };
    g[9] = [](QPainter& p) {
        Magnifier(p);
        p.fillRect(4, 4, 3, 3, kInk);
    };
    g[10] = [](QPainter& p) { Page(p); };
    g[11] = [](QPainter& p) { Cross(p, 3, 3, 9, kRed); };
    g[12] = [](QPainter& p) { // properties: page with lines
        Page(p);
        for (int y = 6; y <= 12; y += 2)
            Line(p, 5, y, 10, y, kGrey);
    };
    g[13] = [](QPainter& p) { // import: arrow down into a tray
        Line(p, 8, 1, 8, 7, kGreen, 2);
        Arrow(p, 8, 7, 0, 1, kGreen);
        Box(p, 1, 10, 14, 5, kPaper);
    };
    g[14] = [](QPainter& p) { // export: arrow up out of a tray
        Box(p, 1, 10, 14, 5, kPaper);
        Line(p, 8, 4, 8, 9, kBlue, 2);
        Arrow(p, 8, 4, 0, -1, kBlue);
    };
    g[15] = [](QPainter& p) { // load into the optimiser
        Box(p, 7, 2, 8, 12, kPaper);
        Line(p, 1, 8, 6, 8, kGreen, 2);
        Arrow(p, 6, 8, 1, 0, kGreen);
    };
    g[16] = [](QPainter& p) {
        Arrow(p, 6, 8, -1, 0, kInk);
        p.fillRect(8, 7, 5, 3, kInk);
    };
    g[17] = [](QPainter& p) {
        Arrow(p, 10, 8, 1, 0, kInk);
        p.fillRect(3, 7, 5, 3, kInk);
    };
    g[18] = [](QPainter& p) { Grid(p, 1, 1); };
    g[19] = [](QPainter& p) {
        Pane(p, 1, 7);
        Pane(p, 8, 7);
    };
    g[20] = [](QPainter& p) { // comment: a note with lines
        Box(p, 1, 2, 14, 10, kYellow, kDarkYellow);
        QPolygon tail;
        tail << QPoint(4, 11) << QPoint(4, 15) << QPoint(8, 11);
        p.setPen(kDarkYellow);
        p.setBrush(kYellow);
        p.drawPolygon(tail);
        for (int y = 5; y <= 9; y += 2)
            Line(p, 4, y, 11, y, kInk);
    };
    g[21] = [](QPainter& p) { // alpha channel
        Box(p, 1, 1, 14, 14, kPaper);
        Checker(p, 2, 2, 12, 12);
        p.fillRect(2, 2, 6, 12, kBlue);
    };
    g[22] = [](QPainter& p) { // interlace
        Box(p, 1, 1, 14, 14, kPaper);
        for (int y = 2; y < 14; y += 3)
            p.fillRect(2, y, 12, 1, kBlue);
    };
    g[23] = [](QPainter& p) { // eyedropper
        Line(p, 3, 12, 10, 5, kInk, 2);
        Box(p, 9, 1, 5, 5, kGrey);
        p.fillRect(2, 13, 2, 2, kBlue);
    };
    g[24] = [](QPainter& p) { // colours
        p.fillRect(1, 1, 6, 6, kRed);
        p.fillRect(9, 1, 6, 6, kGreen);
        p.fillRect(1, 9, 6, 6, kBlue);
        p.fillRect(9, 9, 6, 6, kYellow);
    };
    g[25] = [](QPainter& p) { // remove all: stacked sheets crossed out
        Box(p, 1, 1, 10, 10, kPaper);
        Box(p, 4, 4, 10, 10, kPaper);
        Cross(p, 5, 5, 8, kRed);
    };
    g[26] = [](QPainter& p) { // line speed: a modem with signal bars
        Box(p, 1, 9, 14, 6, kGrey);
        p.fillRect(3, 11, 2, 2, kGreen);
        // Each bar starts 2 rows higher and is 2 rows taller than the one before: 6 + 3, 4 + 5 and
        // 2 + 7 are all 9, so the bars all end right above the box at y = 9.
        for (int i = 0; i < 3; ++i)
            p.fillRect(7 + 3 * i, 6 - 2 * i, 2, 3 + 2 * i, kBlue);
        Arrow(p, 3, 4, 0, 1, kInk);
    };
    g[27] = [](QPainter& p) { // remove duplicate pixels
        Box(p, 1, 1, 7, 7, kBlue);
        Box(p, 5, 5, 7, 7, kBlue);
        Line(p, 9, 13, 14, 13, kRed, 2);
    };
    return DrawRow(g);
}

// Shared so that cells 0 to 2 of FormatBitmap and CommandBitmap stay the same. A fourth glyph
// added here would show in the first row but be overwritten by g[3] in the second.
std::vector<Glyph> FormatGlyphs() {
    return {[](QPainter& p) { Letter(p, "J", QColor(0xB4, 0x50, 0x1E)); },
            [](QPainter& p) { Letter(p, "G", QColor(0x1E, 0x78, 0x3C)); },
            [](QPainter& p) { Letter(p, "P", QColor(0x28, 0x50, 0xA0)); }};
}

QImage FormatBitmap() {
    return DrawRow(FormatGlyphs());
}

QImage CommandBitmap() {
    std::vector<Glyph> g = FormatGlyphs();
    g.resize(14);
    g[3] = [](QPainter& p) { // add
        p.fillRect(7, 2, 3, 12, kGreen);
        p.fillRect(2, 7, 12, 3, kGreen);
    };
    g[4] = [](QPainter& p) { p.fillRect(2, 7, 12, 3, kRed); }; // remove
    g[5] = [](QPainter& p) {                                   // edit: a pencil
        Line(p, 3, 13, 12, 4, kDarkYellow, 3);
        p.fillRect(2, 13, 2, 2, kInk);
    };
    g[6] = [](QPainter& p) {
        Arrow(p, 8, 5, 0, -1, kBlue);
        p.fillRect(7, 5, 3, 8, kBlue);
    };
    g[7] = [](QPainter& p) {
        Arrow(p, 8, 11, 0, 1, kBlue);
        p.fillRect(7, 3, 3, 8, kBlue);
    };
    g[8] = [](QPainter& p) {
        p.fillRect(3, 1, 11, 2, kInk);
        Arrow(p, 8, 7, 0, -1, kBlue);
        p.fillRect(7, 7, 3, 7, kBlue);
    };
    g[9] = [](QPainter& p) {
        p.fillRect(3, 13, 11, 2, kInk);
        Arrow(p, 8, 9, 0, 1, kBlue);
        p.fillRect(7, 2, 3, 7, kBlue);
    };
    g[10] = [](QPainter& p) { // rename: a text field with a caret
        Box(p, 1, 4, 14, 8, kPaper);
        p.fillRect(3, 6, 6, 4, kGrey);
        Line(p, 11, 3, 11, 12, kInk);
    };
    g[11] = [](QPainter& p) { Cross(p, 3, 3, 9, kRed); };
    g[12] = [](QPainter& p) { // settings: sliders
        // The knobs are 5 rows high and centred on their tracks at y = 3, 8 and 13; the last
        // covers rows 11 to 15 and so just fits the cell.
        for (int i = 0; i < 3; ++i) {
            Line(p, 2, 3 + 5 * i, 13, 3 + 5 * i, kGrey);
            p.fillRect(4 + 3 * i, 1 + 5 * i, 3, 5, kBlue);
        }
    };
    g[13] = [](QPainter& p) { // help
        p.setPen(kBlue);
        p.setBrush(kBlue);
        p.drawEllipse(1, 1, 13, 13);
        QFont font;
        font.setPixelSize(11);
        font.setBold(true);
        p.setFont(font);
        p.setPen(kPaper);
        p.drawText(QRect(1, 1, 14, 14), Qt::AlignCenter, "?");
    };
    return DrawRow(g);
}

// The work-mode pictures and the snap-to-image picture.
QImage ModeBitmap() {
    std::vector<Glyph> g(5);
    g[0] = [](QPainter& p) { // slicer
        Grid(p, -1, -1);
        Line(p, 1, 14, 14, 1, kRed);
    };
    g[1] = [](QPainter& p) { // rollover: pointer over a cell
        Box(p, 1, 1, 11, 11, kPaper);
        QPolygon pointer;
        pointer << QPoint(6, 5) << QPoint(6, 15) << QPoint(9, 12) << QPoint(13, 14);
        p.setPen(kInk);
        p.setBrush(kPaper);
        p.drawPolygon(pointer);
    };
    g[2] = [](QPainter& p) { // image map: a hot area
        Box(p, 1, 1, 14, 14, kPaper);
        p.setPen(kBlue);
        p.setBrush(QColor(0x9C, 0xC0, 0xF0));
        p.drawEllipse(3, 3, 9, 9);
    };
    g[3] = [](QPainter& p) { // optimiser: two panes
        Pane(p, 1, 7);
        Pane(p, 8, 7);
    };
    g[4] = [](QPainter& p) { // snap the cell to the image size
        Box(p, 4, 4, 8, 8, kPaper, kBlue);
        // The four arrows start near the cell's edge and their tips fall outside it. Here the tip
        // would be at y = -2, so only rows 0 and 1 of the triangle show.
        Arrow(p, 8, 1, 0, -1, kInk);
        Arrow(p, 8, 14, 0, 1, kInk);
        Arrow(p, 1, 8, -1, 0, kInk);
        Arrow(p, 14, 8, 1, 0, kInk);
    };
    return DrawRow(g);
}

// The previous-frame and next-frame buttons.
QImage FrameButtonBitmap() {
    std::vector<Glyph> g(2);
    g[0] = [](QPainter& p) {
        QPolygon left;
        left << QPoint(10, 3) << QPoint(10, 12) << QPoint(5, 7);
        p.setPen(kInk);
        p.setBrush(kInk);
        p.drawPolygon(left);
    };
    g[1] = [](QPainter& p) {
        QPolygon right;
        right << QPoint(5, 3) << QPoint(5, 12) << QPoint(10, 7);
        p.setPen(kInk);
        p.setBrush(kInk);
        p.drawPolygon(right);
    };
    return DrawRow(g);
}

// The optimiser pane's history buttons: a smaller picture and a larger one.
QImage HistoryStepBitmap() {
    std::vector<Glyph> g(2);
    g[0] = [](QPainter& p) {
        Box(p, 1, 7, 7, 7, kPaper);
        p.fillRect(2, 11, 5, 2, kGreen);
        Arrow(p, 12, 11, 0, 1, kBlue);
        p.fillRect(11, 3, 3, 8, kBlue);
    };
    g[1] = [](QPainter& p) {
        Box(p, 1, 3, 11, 11, kPaper);
        p.fillRect(2, 9, 9, 4, kGreen);
        Arrow(p, 13, 4, 0, -1, kBlue);
        p.fillRect(12, 4, 3, 9, kBlue);
    };
    return DrawRow(g);
}

// The mask shown as a checkerboard.
QImage CheckerMaskBitmap() {
    return DrawRow({[](QPainter& p) {
        Box(p, 1, 1, 14, 14, kPaper);
        Checker(p, 2, 2, 12, 12);
        p.fillRect(5, 5, 6, 6, kBlue);
    }});
}

// The property pages' data-file buttons: import, export, erase all,
// reference display.
QImage PageFileBitmap() {
    auto sheet = [](QPainter& p) {
        Box(p, 2, 1, 9, 14, kPaper);
        for (int y = 4; y < 13; y += 3) Line(p, 4, y, 8, y, kBlue);
    };
    std::vector<Glyph> g(4);
    g[0] = [sheet](QPainter& p) {
        sheet(p);
        Arrow(p, 12, 8, 1, 0, kGreen);
        p.fillRect(8, 7, 4, 3, kGreen);
    };
    g[1] = [sheet](QPainter& p) {
        sheet(p);
        Arrow(p, 13, 8, 1, 0, kBlue);
        p.fillRect(9, 7, 4, 3, kBlue);
    };
    g[2] = [](QPainter& p) {
        Grid(p, -1, -1);
        Cross(p, 3, 3, 9, kRed);
    };
    g[3] = [](QPainter& p) {
        Box(p, 1, 1, 14, 14, kPaper);
        p.setPen(QPen(kGreen, 1, Qt::DashLine));
        p.drawEllipse(3, 4, 9, 7);
    };
    return DrawRow(g);
}

// The image-map page's area buttons: from transparency, from a mask file.
QImage MapAreaBitmap() {
    std::vector<Glyph> g(2);
    g[0] = [](QPainter& p) {
        Checker(p, 1, 1, 14, 14);
        p.setPen(QPen(kRed, 2));
        p.drawRect(4, 4, 8, 8);
    };
    g[1] = [](QPainter& p) {
        Page(p);
        p.fillRect(5, 6, 6, 6, kInk);
        p.setPen(QPen(kRed, 1));
        // drawRect outlines are one pixel larger than the size given: 8 spans x = 4 to 12, which
        // leaves a gap to the black area ending at x = 10.
        p.drawRect(4, 5, 8, 8);
    };
    return DrawRow(g);
}

// The palette bar's buttons: replace, lock, web snap, sort, delete, gradient,
// add, remove locks and edits (bitmap 270); save and load (bitmap 272).
QImage PaletteEditBitmap() {
    auto swatch = [](QPainter& p, const QColor& c) { Box(p, 1, 1, 9, 9, c); };
    std::vector<Glyph> g(8);
    g[0] = [swatch](QPainter& p) {
        swatch(p, kBlue);
        Arrow(p, 12, 12, 1, 0, kGreen);
    };
    g[1] = [](QPainter& p) { // padlock
        p.setPen(QPen(kInk, 1));
        p.drawArc(4, 2, 7, 8, 0, 180 * 16);
        Box(p, 3, 7, 10, 7, kYellow, kDarkYellow);
    };
    g[2] = [](QPainter& p) { // web-safe grid
        Grid(p, 1, 1);
    };
    g[3] = [](QPainter& p) { // sort: bars of falling height
        for (int i = 0; i < 4; ++i) p.fillRect(2 + i * 3, 2 + i * 3, 2, 12 - i * 3, kBlue);
    };
    g[4] = [swatch](QPainter& p) {
        swatch(p, kRed);
        Cross(p, 8, 8, 6, kInk);
    };
    g[5] = [](QPainter& p) { // gradient
        // The greys run from 0 to 11 * 21 = 231. None equals the key grey 192, since 9 * 21 is 189
        // and 10 * 21 is 210, so no column turns transparent.
        for (int x = 0; x < 12; ++x) p.fillRect(2 + x, 3, 1, 10, QColor(x * 21, x * 21, x * 21));
        p.setPen(kInk);
        p.drawRect(1, 2, 13, 11);
    };
    g[6] = [swatch](QPainter& p) {
        swatch(p, kGreen);
        Line(p, 12, 8, 12, 14, kInk);
        Line(p, 9, 11, 15, 11, kInk);
    };
    g[7] = [](QPainter& p) { // locks and edits removed
        Box(p, 2, 2, 12, 12, kPaper);
        Cross(p, 4, 4, 8, kRed);
    };
    return DrawRow(g);
}

QImage PaletteFileBitmap() {
    std::vector<Glyph> g(2);
    // The same drawing as cell 2 of ToolBitmap, so a change of the disk has to be made in both.
    g[0] = [](QPainter& p) { // disk
        Box(p, 1, 1, 14, 14, kBlue, kInk);
        p.fillRect(4, 2, 8, 5, kPaper);
        p.fillRect(4, 10, 8, 4, kGrey);
    };
    g[1] = [](QPainter& p) {
        Folder(p);
        Arrow(p, 8, 10, 0, -1, kGreen);
    };
    return DrawRow(g);
}

// The mask page's buttons: mask from a plug-in layer, apply to all frames,
// reset the original mask (bitmap 282).
QImage MaskPageBitmap() {
    std::vector<Glyph> g(3);
    g[0] = [](QPainter& p) {
        Box(p, 4, 1, 11, 9, kPaper);
        Box(p, 1, 5, 11, 9, kPaper);
        Checker(p, 2, 6, 9, 7);
    };
    g[1] = [](QPainter& p) {
        for (int i = 0; i < 3; ++i) Box(p, 1 + i * 3, 1 + i * 3, 9, 9, kPaper);
        Checker(p, 8, 8, 6, 6);
    };
    g[2] = [](QPainter& p) {
        Box(p, 1, 1, 14, 14, kPaper);
        Checker(p, 2, 2, 12, 12);
        p.setPen(QPen(kGreen, 2));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // arc starts at 30 degrees and sweeps 300, which leaves a 60-degree gap on the right.
        p.drawArc(4, 4, 8, 8, 30 * 16, 300 * 16);
    };
    return DrawRow(g);
}

struct Registry {
    QMutex mutex;
    // The values are plain function pointers, so a maker cannot carry state. The ids must stay
    // unique here: a map built from a list keeps the first of two equal keys and drops the other.
    std::map<UINT, BitmapMaker> makers{
        {148, FrameButtonBitmap}, {151, ToolBitmap}, {156, FormatBitmap}, {199, ModeBitmap},
        {170, PageFileBitmap}, {175, MapAreaBitmap}, {217, CommandBitmap},
        {324, HistoryStepBitmap}, {326, CheckerMaskBitmap}, {270, PaletteEditBitmap},
        {272, PaletteFileBitmap}, {282, MaskPageBitmap}};
};

// The table is built at the first call, and C++ lets only one thread do it. Other files can
// therefore register bitmaps from their static initialisers without depending on the order of
// start-up.
Registry& Bitmaps() {
    static Registry registry;
    return registry;
}

} // namespace

QImage LoadBitmapResource(UINT id) {
    BitmapMaker make = nullptr;
    {
        // Only the lookup is locked. The maker runs after the lock is released, so slow drawing
        // holds up no other thread, and a maker may itself load or register a bitmap; QMutex is
        // not recursive and would deadlock otherwise.
        QMutexLocker lock(&Bitmaps().mutex);
        const auto it = Bitmaps().makers.find(id);
        if (it != Bitmaps().makers.end())
            make = it->second;
    }
    return make ? make() : QImage();
}

// A null maker removes the id, a built-in one included, and later loads of it return a null image.
// Images already handed out are not affected.
void RegisterBitmapResource(UINT id, BitmapMaker make) {
    QMutexLocker lock(&Bitmaps().mutex);
    if (make)
        Bitmaps().makers[id] = make;
    else
        Bitmaps().makers.erase(id);
}

} // namespace qlm
