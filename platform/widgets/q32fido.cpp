/*
 * Paints an icon onto a square RGB picture, then writes header and pixels by hand into a global
 * block, since the bitmap's layout differs from Qt's in row order and colour order. The returned
 * block is unlocked when the guard goes out of scope.
 */
#include "q32fido.h"

#include "global_memory.h"
#include "widget_services.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cstring>

HGLOBAL qfdGenerateThumbnailFromIcon(void*, HWND window, const QIcon& icon, int size, int) {
    if (icon.isNull() || size <= 0 || size > 1024) return 0;
    const QWidget* widget = window ? qlm::WidgetFromHwnd(window) : nullptr;
    QImage picture(size, size, QImage::Format_RGB888);
    picture.fill(widget ? widget->palette().window().color() : QColor(Qt::white));
    {
        QPainter painter(&picture);
        // The icon may offer less than the asked size; the difference is split evenly around it.
        const QSize actual = icon.actualSize(QSize(size, size));
        const QPixmap pixmap = icon.pixmap(actual);
        painter.drawPixmap((size - actual.width()) / 2, (size - actual.height()) / 2, pixmap);
    }
    // A bottom-up 24-bit bitmap: BGR rows padded to four bytes.
    const std::size_t rowBytes = (std::size_t(size) * 3 + 3) & ~std::size_t(3);
    const std::size_t headerBytes = 40;
    // GHND zeroes the block, so header fields not set below and the row padding are 0.
    const HGLOBAL block = GlobalAlloc(GHND, headerBytes + rowBytes * std::size_t(size));
    if (!block) return HGLOBAL(-1);
    qlm::GlobalLockGuard lock(block);
    BYTE* b = lock.Data();
    auto put32 = [b](std::size_t at, DWORD value) {
        for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = BYTE(value >> (8 * i));
    };
    put32(0, 40);
    put32(4, DWORD(size));
    put32(8, DWORD(size));
    b[12] = 1;
    b[14] = 24;
    put32(20, DWORD(rowBytes * std::size_t(size)));
    for (int y = 0; y < size; ++y) {
        const uchar* source = picture.constScanLine(y);
        // Picture row 0 goes last: for size 3 a row takes 12 bytes, and row 0 lands at 40 + 24 =
        // 64.
        BYTE* row = b + headerBytes + rowBytes * std::size_t(size - 1 - y);
        for (int x = 0; x < size; ++x) {
            row[x * 3] = source[x * 3 + 2];
            row[x * 3 + 1] = source[x * 3 + 1];
            row[x * 3 + 2] = source[x * 3];
        }
    }
    return block;
}
