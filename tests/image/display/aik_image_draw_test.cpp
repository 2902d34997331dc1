/*
 * Paints CQAikImage into a widget and checks single pixels of the result. Render grabs the widget,
 * which runs its paint event, which in turn hands the window and a device context to the test's
 * `draw` callback. The test image is red on the left and blue on the right, so both of its ends
 * can be recognised against the white background.
 */
#include "aik_image.h"

#include "display_queue.h"
#include "test_application.h"
#include "widget_services.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

#include <functional>

namespace {

// A window whose paint event runs the given drawing with a device context.
class DrawWidget : public QWidget {
public:
    std::function<void(HWND, HDC)> draw;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        const HWND window = qlm::HwndFromWidget(this);
        // Declared after the painter, so it is destroyed first and never outlives the painter it
        // wraps.
        qlm::PainterDc dc(painter, window);
        if (draw) draw(window, dc.Handle());
    }
};

// A 40 x 20 image: left half red, right half blue.
void MakeImage(CQAikImage& image) {
    ASSERT_TRUE(image.AllocFrames(1, 40, 20, 24));
    qlm::BufLock lock(image.GetFrame(0)->buffer);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            // Rows are 40 * 3 = 120 bytes without padding; byte 0 is red and byte 2 is blue.
            BYTE* p = lock.Pixels() + (y * 40 + x) * 3;
            p[0] = x < 20 ? 255 : 0;
            p[2] = x < 20 ? 0 : 255;
        }
}

QImage Render(DrawWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST(AikImageDraw, ZoomShrinksAndMagnifies) {
    qlm::test::TestApplication();
    CQAikImage image;
    MakeImage(image);
    struct Case {
        // Positive values multiply: 1 gives 40 pixels and 2 gives 80. 0 halves to 20, and -2
        // quarters to 10.
        int zoom;
        int width; // drawn width
    } cases[] = {{1, 40}, {2, 80}, {0, 20}, {-2, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        DrawWidget w;
        // Wide enough for the largest case, which ends at 5 + 80 = 85 and leaves white to its
        // right.
        w.resize(100, 60);
        w.draw = [&](HWND window, HDC dc) {
            const RECT clip{0, 0, 100, 60};
            image.Draw(window, dc, &clip, 5, 5, c.zoom, 0, 0);
        };
        const QImage shot = Render(w);
        EXPECT_EQ(QColor(shot.pixel(5, 5)), QColor(255, 0, 0));
        // The last drawn column is blue and the next one white, so a width wrong by one pixel
        // fails.
        EXPECT_EQ(QColor(shot.pixel(5 + c.width - 1, 5)), QColor(0, 0, 255));
        EXPECT_EQ(QColor(shot.pixel(5 + c.width, 5)), QColor(Qt::white));
        EXPECT_EQ(QColor(shot.pixel(4, 5)), QColor(Qt::white));
    }
}

TEST(AikImageDraw, FramePreviewFitsAndAnEmptyWindowReturns) {
    qlm::test::TestApplication();
    CQAikImage image;
    MakeImage(image);
    DrawWidget w;
    w.resize(30, 30); // factor 2: drawn 20 x 10 centred
    w.draw = [&](HWND window, HDC) { image.DrawFramePreview(window, 7); };
    const QImage shot = Render(w);
    // The margins are (30 - 20) / 2 = 5 and (30 - 10) / 2 = 10, so the drawing covers x 5 to 24
    // and y 10 to 19. The second probe is its last pixel.
    EXPECT_EQ(QColor(shot.pixel(6, 11)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(24, 19)), QColor(0, 0, 255));

    DrawWidget empty;
    empty.resize(0, 0);
    image.DrawFramePreview(qlm::HwndFromWidget(&empty), 0); // returns at once
}

} // namespace
