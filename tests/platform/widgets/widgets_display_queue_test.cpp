// The display queue and output calls painting into a widget grabbed offscreen.
// (The file name sorts after widget_services_test.cpp, whose tests create the
// program's one QApplication when both run in one process.)
#include "test_application.h"
#include "display_queue.h"
#include "gdi_palette.h"
#include "widget_services.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

namespace {

QApplication& App() { return qlm::test::TestApplication(); }

// The colour the tests paint at (x, y) of the widget.
BYTE Channel(int x, int y, int c) { return BYTE(c == 0 ? x : c == 1 ? y : 77); }

// A widget that queues an area of itself in tiles in its paint event; the
// tile callback paints each tile with disp32ShowInit/ShowData/ShowEnd.
class TileWidget : public QWidget {
public:
    RECT area{10, 20, 310, 220};
    std::vector<int> codes;
    std::vector<RECT> tiles;
    std::function<int(int code, RECT* tile)> answer; // optional override
    bool queued = false;
    int bits = 24;
    HPALETTE palette = 0;

    TileWidget() { resize(330, 240); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        const HWND window = qlm::HwndFromWidget(this);
        qlm::PainterDc dc(painter, window);
        D32QUEUEREQUEST request;
        request.callback = &TileWidget::Callback;
        request.userData = this;
        queued = d32AddQueue(window, &area, 0, 0, 1, 0, &request) != 0;
        if (queued) {
            EXPECT_FALSE(d32IsInQueue(window, 1));
        }
        EXPECT_FALSE(d32IsInQueue(window, 0));
    }

private:
    static int Callback(int code, int, RECT* tile, void* user) {
        auto* self = static_cast<TileWidget*>(user);
        self->codes.push_back(code);
        if (self->answer) {
            const int a = self->answer(code, tile);
            if (a >= 0) return a;
        }
        if (code != kQueueTile) return 1;
        self->tiles.push_back(*tile);
        return self->Paint(*tile) ? 1 : 0;
    }

    bool Paint(const RECT& tile) {
        const int w = tile.right - tile.left, h = tile.bottom - tile.top;
        const int bpp = bits / 8;
        std::vector<BYTE> rows(std::size_t(w) * h * bpp);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < bpp; ++c)
                    rows[(std::size_t(y) * w + x) * bpp + c] =
                        bpp == 1 ? BYTE((x + y) % 2) : Channel(tile.left + x, tile.top + y, c);
        HDISP out = 0;
        const HDC dc = qlm::GetWindowDc(qlm::HwndFromWidget(this));
        if (!disp32ShowInit(&out, dc, bits, tile, palette, TRUE, TRUE)) return false;
        // Two calls, as callers hand rows over in parts.
        const int first = h / 2;
        const bool ok =
            disp32ShowData(out, rows.data(), 0, 0, first, w * bpp) &&
            disp32ShowData(out, rows.data() + std::size_t(first) * w * bpp, 0, 0, h - first,
                           w * bpp);
        disp32ShowEnd(out);
        return ok;
    }
};

class DisplayQueue : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        qlm::SetDisplayDepthOverride(32);
        disp32SetDevType(kDevTypeNormal);
        disp32NewScreenGamma(180, 180, 180);
    }
    void TearDown() override {
        qlm::SetDisplayDepthOverride(0);
        disp32SetDevType(kDevTypeNormal);
        disp32NewScreenGamma(180, 180, 180);
    }
};

TEST_F(DisplayQueue, PaintsA300By200AreaInTiles) {
    TileWidget widget;
    const QImage shot = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(widget.queued);
    // Code 16 once, then 32 for each of the 3 x 2 tiles, row by row.
    ASSERT_EQ(widget.codes.size(), 7u);
    EXPECT_EQ(widget.codes[0], kQueueStart);
    for (std::size_t i = 1; i < 7; ++i) EXPECT_EQ(widget.codes[i], kQueueTile);
    const std::vector<RECT> want = {{10, 20, 138, 148},   {138, 20, 266, 148},
                                    {266, 20, 310, 148},  {10, 148, 138, 220},
                                    {138, 148, 266, 220}, {266, 148, 310, 220}};
    EXPECT_EQ(widget.tiles, want);
    // Every pixel of the area carries its colour; outside it stays white.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 330; ++x) {
            const QRgb got = shot.pixel(x, y);
            const bool inside = x >= 10 && x < 310 && y >= 20 && y < 220;
            const QRgb expected = inside ? qRgb(Channel(x, y, 0), Channel(x, y, 1), 77)
                                         : qRgb(255, 255, 255);
            ASSERT_EQ(got, expected) << x << "," << y;
        }
}

TEST_F(DisplayQueue, ZeroStopsTheQueueAndDeleteDropsTiles) {
    TileWidget stopAtStart;
    stopAtStart.answer = [](int code, RECT*) { return code == kQueueStart ? 0 : -1; };
    stopAtStart.grab();
    EXPECT_EQ(stopAtStart.codes, std::vector<int>{kQueueStart});

    TileWidget stopSecond;
    stopSecond.answer = [&](int code, RECT*) {
        return code == kQueueTile && stopSecond.tiles.size() == 1 ? 0 : -1;
    };
    stopSecond.grab();
    EXPECT_EQ(stopSecond.codes.size(), 3u); // start, tile painted, tile refused

    TileWidget deleting;
    deleting.answer = [&](int code, RECT*) {
        if (code == kQueueTile) {
            EXPECT_TRUE(d32IsInQueue(qlm::HwndFromWidget(&deleting), 0));
            d32DeleteQueue(qlm::HwndFromWidget(&deleting));
            return 1;
        }
        return -1;
    };
    deleting.grab();
    EXPECT_EQ(deleting.codes.size(), 2u);

    // Refusals: no window, no callback, an empty area, a bad tile size.
    D32QUEUEREQUEST request;
    const RECT area{0, 0, 10, 10}, empty{5, 5, 5, 9};
    EXPECT_FALSE(d32AddQueue(nullptr, &area, 0, 0, 1, 0, &request));
    TileWidget w;
    const HWND window = qlm::HwndFromWidget(&w);
    EXPECT_FALSE(d32AddQueue(window, &area, 0, 0, 1, 0, &request));
    request.callback = [](int, int, RECT*, void*) { return 1; };
    EXPECT_FALSE(d32AddQueue(window, &empty, 0, 0, 1, 0, &request));
    request.tileWidth = 0;
    EXPECT_FALSE(d32AddQueue(window, &area, 0, 0, 1, 0, &request));
    // Output needs a live device context.
    HDISP out = 0;
    EXPECT_FALSE(disp32ShowInit(&out, nullptr, 24, area, 0, 0, 0));
    EXPECT_FALSE(disp32ShowInit(&out, qlm::GetWindowDc(window), 24, area, 0, 0, 0));
}

TEST_F(DisplayQueue, PaletteRowsAndTheEmulated256ColourDisplay) {
    LOGPALETTE lp;
    lp.palNumEntries = 2;
    lp.palPalEntry = {{200, 0, 0, 0}, {0, 0, 200, 0}};
    TileWidget indexed;
    indexed.bits = 8;
    indexed.palette = CreatePalette(&lp);
    indexed.area = {0, 0, 40, 30};
    QImage shot = indexed.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(0, 0), qRgb(200, 0, 0));
    EXPECT_EQ(shot.pixel(1, 0), qRgb(0, 0, 200));
    DeleteObject(indexed.palette);

    // Emulating 256 colours shows only colours of the 6 x 6 x 6 cube.
    disp32SetDevType(kDevTypeEmulate256);
    TileWidget emulated;
    emulated.area = {0, 0, 64, 64};
    shot = emulated.grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::set<QRgb> colours;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const QRgb c = shot.pixel(x, y);
            colours.insert(c);
            for (int v : {qRed(c), qGreen(c), qBlue(c)}) ASSERT_EQ(v % 51, 0) << x << "," << y;
        }
    EXPECT_GT(colours.size(), 4u); // dithered, not flattened
    disp32SetDevType(kDevTypeNormal);

    // A lighter screen gamma raises mid tones.
    disp32NewScreenGamma(170, 170, 170);
    TileWidget lighter;
    lighter.area = {0, 0, 8, 8};
    shot = lighter.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(qBlue(shot.pixel(3, 3)), 77);
}

} // namespace
