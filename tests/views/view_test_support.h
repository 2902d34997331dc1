// Windows that the views' tests paint into and grab, offscreen.
#pragma once

#include "display_queue.h"
#include "test_application.h"
#include "widget_services.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <functional>

namespace qlm::test {

// A window whose paint event runs the drawing with its device context over
// a white ground.
class DrawWidget : public QWidget {
public:
    std::function<void(HWND, HDC)> draw;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        const HWND window = qlm::HwndFromWidget(this);
        qlm::PainterDc dc(painter, window);
        if (draw)
            draw(window, dc.Handle());
    }
};

inline QImage Grab(QWidget& w) {
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QColor At(const QImage& image, int x, int y) {
    return QColor(image.pixel(x, y));
}

// Leaves the picture in the build folder's "screenshots".
inline bool SaveScreenshot(const QImage& image, const char* name) {
    QDir().mkpath(QStringLiteral(QLM_SCREENSHOT_DIR));
    return image.save(QStringLiteral(QLM_SCREENSHOT_DIR "/") + QString::fromUtf8(name));
}

} // namespace qlm::test
