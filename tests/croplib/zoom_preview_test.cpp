// The zoom preview: zoom steps and their limits, centring and scroll bars,
// its frame and the fallback when the display queue refuses.
#include "croplib_test_support.h"
#include "display_queue.h"
#include "zoom_preview.h"

#include <QImage>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace qlm::test {
namespace {

using util::CZoomPreviewWnd;

// The window is handed a pointer into the pixels, so they are declared first: members are
// destroyed in reverse order, and the buffer outlives the window.
struct Preview {
    std::string pixels;
    CZoomPreviewWnd wnd;
    Preview(int width, int height, int size = 300) : pixels(MakePixels(width, height)) {
        wnd.resize(size, size);
        wnd.show();
        wnd.SetImage(util::kPreviewReportMouse | util::kPreviewCentre, TRUE,
                     reinterpret_cast<const BYTE*>(pixels.data()), width, height, 0);
    }
    QImage Picture() { return wnd.viewport()->grab().toImage(); }
    // Walks there from zoom 1 in single steps, as a user would. The target must be a zoom the
    // steps can reach: with 9 the loop would never end, because ZoomIn stops at 8. It may also
    // beep on the way.
    void SetZoom(int zoom) {
        wnd.ZoomActual();
        while (wnd.GetZoom() < zoom)
            wnd.ZoomIn();
        while (wnd.GetZoom() > zoom)
            wnd.ZoomOut();
    }
};

TEST(ZoomPreview, ZoomStepsAndTheirLimits) {
    CropLibEnv lib;
    Preview p(56, 56);
    // The steps go from 1 straight to -2, so six of them end at -7, where 56 pixels shrink to 56 /
    // 7 = 8.
    for (int i = 0; i < 6; ++i)
        p.wnd.ZoomOut();
    EXPECT_EQ(p.wnd.GetZoom(), -7);
    EXPECT_EQ(p.wnd.ZoomedSize(), (SIZE{8, 8}));
    EXPECT_EQ(lib.Beeps(), 0);
    p.wnd.ZoomOut(); // 7 pixels would be too small
    EXPECT_EQ(p.wnd.GetZoom(), -7);
    EXPECT_EQ(lib.Beeps(), 1);

    Preview big(100, 100);
    for (int i = 0; i < 7; ++i)
        big.wnd.ZoomOut();
    // Here the image is not what stops it, since 100 pixels at -8 still leave 12. -8 is the lowest
    // zoom there is.
    EXPECT_EQ(big.wnd.GetZoom(), -8);
    big.wnd.ZoomOut();
    EXPECT_EQ(big.wnd.GetZoom(), -8);
    EXPECT_EQ(lib.Beeps(), 2);

    struct Step {
        int from;
        void (CZoomPreviewWnd::*zoom)();
        int to;
        bool beeps;
    } steps[] = {
        {-2, &CZoomPreviewWnd::ZoomIn, 1, false},     {1, &CZoomPreviewWnd::ZoomOut, -2, false},
        {8, &CZoomPreviewWnd::ZoomIn, 8, true},       {1, &CZoomPreviewWnd::ZoomActual, 1, true},
        {-5, &CZoomPreviewWnd::ZoomActual, 1, false}, {3, &CZoomPreviewWnd::ZoomIn, 4, false},
    };
    for (const Step& s : steps) {
        big.SetZoom(s.from);
        // Read after SetZoom, which can beep itself: ZoomActual at zoom 1 does, as the fourth step
        // shows.
        const int beeps = lib.Beeps();
        (big.wnd.*s.zoom)();
        EXPECT_EQ(big.wnd.GetZoom(), s.to) << s.from;
        EXPECT_EQ(lib.Beeps() - beeps, s.beeps ? 1 : 0) << s.from;
    }
}

TEST(ZoomPreview, SmallImagesStayCentredLargeOnesScrollFromTheTopLeft) {
    CropLibEnv lib;
    Preview p(30, 20);
    const CRect client = p.wnd.ClientRect();
    // Even at 8 the image takes 240 x 160 pixels and fits the 300 pixel window, so no zoom in this
    // list needs a scroll bar.
    for (int zoom : {-2, 1, 2, 4, 8}) {
        p.SetZoom(zoom);
        const SIZE z = p.wnd.ZoomedSize();
        const CRect r = p.wnd.ImageClientRect();
        EXPECT_EQ(r.left, (client.Width() - z.cx) / 2) << zoom;
        EXPECT_EQ(r.top, (client.Height() - z.cy) / 2) << zoom;
        EXPECT_FALSE(p.wnd.horizontalScrollBar()->isVisible()) << zoom;
        EXPECT_FALSE(p.wnd.verticalScrollBar()->isVisible()) << zoom;
    }

    Preview big(100, 100);
    for (int i = 0; i < 3; ++i)
        big.wnd.ZoomIn();
    // Three steps lead from 1 to 4, which makes the image 400 pixels wide and high, more than the
    // window holds.
    EXPECT_EQ(big.wnd.GetZoom(), 4);
    EXPECT_TRUE(big.wnd.horizontalScrollBar()->isVisible());
    EXPECT_TRUE(big.wnd.verticalScrollBar()->isVisible());
    EXPECT_EQ(big.wnd.ImageClientRect().left, 0);
    EXPECT_EQ(big.wnd.ImageClientRect().top, 0);
    // Client and image points map through the scroll position.
    big.wnd.ScrollBy(40, 8);
    // At zoom 4 a scroll of 40 and 8 client pixels is 10 and 2 image pixels.
    EXPECT_EQ(big.wnd.ClientToImage(POINT{0, 0}), (POINT{10, 2}));
    EXPECT_EQ(big.wnd.ImageToClient(POINT{10, 2}), (POINT{0, 0}));
}

TEST(ZoomPreview, FrameAroundTheImageAndTheMemoryFallback) {
    CropLibEnv lib;
    Preview p(100, 60);
    p.wnd.ZoomIn();
    const CRect r = p.wnd.ImageClientRect();
    QImage picture = p.Picture();
    // The frame lies just outside the image, grey at the left and top and white at the right and
    // bottom. The rectangle's right and bottom are already outside, so those two checks need no
    // offset.
    EXPECT_EQ(picture.pixelColor(r.left - 1, r.top + 5), QColor(128, 128, 128));
    EXPECT_EQ(picture.pixelColor(r.left + 5, r.top - 1), QColor(128, 128, 128));
    EXPECT_EQ(picture.pixelColor(r.right, r.top + 5), QColor(255, 255, 255));
    EXPECT_EQ(picture.pixelColor(r.left + 5, r.bottom), QColor(255, 255, 255));
    // The image itself: pixel (0, 0) is black-ish red 0, green 0; (99, 0) red.
    EXPECT_EQ(picture.pixelColor(r.left, r.top), QColor(0, 0, 0));
    EXPECT_EQ(picture.pixelColor(r.right - 1, r.top).red(), 255);

    // Affects the next painting, which then shows a grey area with a text in place of the image.
    // It is a global switch, so it is on for this one grab and no longer.
    SetDisplayQueueRefused(true);
    picture = p.Picture();
    SetDisplayQueueRefused(false);
    EXPECT_EQ(picture.pixelColor(r.left + 1, r.top + 1), QColor(192, 192, 192));
    EXPECT_EQ(picture.pixelColor(r.right - 2, r.bottom - 2), QColor(192, 192, 192));
    int text = 0; // the memory text's pixels on the middle row
    for (int x = r.left; x < r.right; ++x)
        if (picture.pixelColor(x, (r.top + r.bottom) / 2) != QColor(192, 192, 192))
            ++text;
    EXPECT_GT(text, 0);
}

} // namespace
} // namespace qlm::test
