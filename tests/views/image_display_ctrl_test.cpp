// The image display control and its drag-scroll pane, driven offscreen.
#include "drag_scroll_pane.h"
#include "image_display_ctrl.h"

#include "q32base.h"
#include "sys_colors.h"
#include "view_test_support.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <gtest/gtest.h>

#include <vector>

namespace {

using qlm::test::At;
using qlm::test::Grab;

// 24-bit rows from colour(x, y) as 0x00BBGGRR.
std::vector<BYTE> Pixels(int w, int h, const std::function<COLORREF(int, int)>& colour) {
    // One byte each for red, green and blue with no padding between rows, so 1000 x 1000 takes
    // 3,000,000 bytes. Each factor is widened to size_t before multiplying, so the product is not
    // formed in int.
    std::vector<BYTE> rgb(std::size_t(w) * std::size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const COLORREF c = colour(x, y);
            BYTE* p = rgb.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3;
            // Red goes first, as in the low byte of a COLORREF. With w = 40, pixel (1, 2) starts
            // at byte (2 * 40 + 1) * 3 = 243.
            p[0] = GetRValue(c), p[1] = GetGValue(c), p[2] = GetBValue(c);
        }
    return rgb;
}

// Every pixel tells where it is.
COLORREF Where(int x, int y) {
    // Red and green hold the low bytes of x and y; blue packs the bits above them, x in the high
    // nibble and y in the low. (999, 9) gives 231, 9, 48. Positions stay distinct up to 4096 x
    // 4096, so a wrongly placed tile cannot pass by chance.
    return RGB(BYTE(x), BYTE(y), BYTE((x >> 8) << 4 | (y >> 8)));
}

QColor ColourOf(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Counts beeps and notifications.
class Ctrl : public CImageDisplayCtrl {
public:
    // The default size leaves a client area of 200 x 150 while no scroll bar shows; the worked
    // numbers in the tests below start from that.
    explicit Ctrl(int w = 204, int h = 154) {
        resize(w, h);
        // The codes are stored in the order the signal is emitted. A posted notification therefore
        // shows up here after events have run, and a sent one at once.
        connect(this, &CImageDisplayCtrl::Notify, [this](int, int code) { codes.push_back(code); });
    }
    int beeps = 0;
    std::vector<int> codes;
    using CImageDisplayCtrl::ClientArea;

protected:
    // Counting replaces the base behaviour, so a refused zoom can be told from an accepted one
    // that happens to leave the same value.
    void Beep() override { ++beeps; }
};

// The application object has to exist before a test builds a widget. The depth override is set for
// each test and put back to 0 afterwards, so it does not reach other suites in the same process.
class ImageDisplayCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::test::TestApplication();
        qlm::SetDisplayDepthOverride(24);
    }
    void TearDown() override { qlm::SetDisplayDepthOverride(0); }
};

TEST_F(ImageDisplayCtrlTest, SmallImageIsCentredInAFrame) {
    Ctrl ctrl;
    const auto pixels = Pixels(40, 20, [](int, int) { return RGB(200, 30, 60); });
    ctrl.SetImage(40, 20, pixels.data(), nullptr, nullptr);
    EXPECT_EQ(ctrl.GetDisplayFlags(), 0x1011u);
    EXPECT_FALSE(ctrl.HorizontalBar()->isVisibleTo(&ctrl));
    EXPECT_FALSE(ctrl.VerticalBar()->isVisibleTo(&ctrl));
    const QRect client = ctrl.ClientArea();
    int ox = 0, oy = 0;
    ctrl.GetOrigin(&ox, &oy);
    // The origin is the scroll position, and it goes negative when the image is smaller than the
    // client area. Here it is -((200 - 40) / 2) = -80 and -((150 - 20) / 2) = -65, which puts the
    // image at 80, 65 to 120, 85.
    EXPECT_EQ(ox, -((client.width() - 40) / 2));
    EXPECT_EQ(oy, -((client.height() - 20) / 2));
    CRect image;
    ctrl.GetImageClientRect(&image);
    EXPECT_EQ(image, CRect(-ox, -oy, -ox + 40, -oy + 20));

    const QImage shot = Grab(ctrl);
    // Grab pictures the whole widget, borders included, while the image rectangle is in client
    // coordinates. Samples need the client's top-left added.
    const QPoint c = client.topLeft();
    const int l = c.x() + image.left, t = c.y() + image.top;
    const int r = c.x() + image.right, b = c.y() + image.bottom;
    EXPECT_EQ(At(shot, l, t), QColor(200, 30, 60));
    EXPECT_EQ(At(shot, r - 1, b - 1), QColor(200, 30, 60));
    // The frame is one pixel wide: grey along the left and top, white along the right and bottom.
    // As right and bottom are exclusive, r and b already name the first pixels outside the image.
    EXPECT_EQ(At(shot, l - 1, t - 1), QColor(128, 128, 128));
    EXPECT_EQ(At(shot, l - 1, t + 10), QColor(128, 128, 128));
    EXPECT_EQ(At(shot, l + 10, t - 1), QColor(128, 128, 128));
    EXPECT_EQ(At(shot, r, t + 10), QColor(255, 255, 255));
    EXPECT_EQ(At(shot, l + 10, b), QColor(255, 255, 255));
    EXPECT_EQ(At(shot, r, b), QColor(255, 255, 255));
    const QColor face = qlm::SysColor(COLOR_BTNFACE);
    EXPECT_EQ(At(shot, c.x() + 1, c.y() + 1), face);
    EXPECT_EQ(At(shot, l - 3, t + 10), face);
    EXPECT_EQ(At(shot, r + 2, b + 2), face);
}

TEST_F(ImageDisplayCtrlTest, MaskBlendsOverTheBackground) {
    Ctrl ctrl;
    const auto white = Pixels(10, 10, [](int, int) { return RGB(255, 255, 255); });
    const auto black = Pixels(10, 10, [](int, int) { return RGB(0, 0, 0); });
    // One mask byte per pixel. The two special values sit in the top row, where they are sampled
    // apart from the 128 that fills the rest.
    std::vector<BYTE> mask(100, 128);
    mask[0] = 0;
    mask[1] = 255;
    ctrl.SetImage(10, 10, white.data(), black.data(), mask.data());
    CRect image;
    ctrl.GetImageClientRect(&image);
    // This position is used again after the second SetImage. That holds because both images are 10
    // x 10 and so are centred alike.
    const QPoint at = ctrl.ClientArea().topLeft() + QPoint(image.left, image.top);
    const QImage shot = Grab(ctrl);
    // White at 128 over black gives (255 * 128) >> 8 = 127. The ends must be exact: 0 shows the
    // background and 255 the image unchanged, though the same product for 255 would give 254.
    EXPECT_EQ(At(shot, at.x() + 5, at.y() + 5), QColor(127, 127, 127));
    EXPECT_EQ(At(shot, at.x(), at.y()), QColor(0, 0, 0));
    EXPECT_EQ(At(shot, at.x() + 1, at.y()), QColor(255, 255, 255));
    // Without a background the mask is not used.
    ctrl.SetImage(10, 10, white.data(), nullptr, mask.data());
    EXPECT_EQ(At(Grab(ctrl), at.x() + 5, at.y() + 5), QColor(255, 255, 255));
}

TEST_F(ImageDisplayCtrlTest, ReducedTilesStartOnTheFactor) {
    // Wide enough for the reduced image of 334 x 4 to fit without scroll bars, so a single grab
    // has to paint it from column 0 to column 999.
    Ctrl ctrl(400, 60);
    const auto pixels = Pixels(1000, 12, Where);
    ctrl.SetImage(1000, 12, pixels.data(), nullptr, nullptr);
    ctrl.SetZoom(-3, FALSE);
    // A zoom of -3 divides by 3 and rounds the size up: 1000 / 3 becomes 334, so the last column
    // still stands for image column 999.
    EXPECT_EQ(ctrl.GetZoomedSize().cx, 334);
    EXPECT_EQ(ctrl.GetZoomedSize().cy, 4);
    std::vector<RECT> tiles;
    // The observer is static and the lambda refers to the local vector, so it has to be taken off
    // again before the test returns. Setting it just around the grab also keeps other painting out
    // of the list.
    CImageDisplayCtrl::SetTileObserver([&](const RECT& r) { tiles.push_back(r); });
    const QImage shot = Grab(ctrl);
    CImageDisplayCtrl::SetTileObserver(nullptr);
    ASSERT_GE(tiles.size(), 2u);
    EXPECT_EQ(tiles[0].left, 0);
    // Tiles are 128 columns apart, but 128 is not a multiple of 3. Starting there would sample
    // columns 128, 131 and so on, out of step with the first tile, which samples 0, 3, ... 126.
    EXPECT_EQ(tiles[1].left, 129); // the tile at 128, moved on to 129
    EXPECT_EQ(tiles.back().right, 1000);
    // Client column 42 shows image column 126, column 43 image column 129.
    CRect image;
    ctrl.GetImageClientRect(&image);
    const QPoint at = ctrl.ClientArea().topLeft() + QPoint(image.left, image.top);
    EXPECT_EQ(At(shot, at.x() + 42, at.y()), ColourOf(Where(126, 0)));
    EXPECT_EQ(At(shot, at.x() + 43, at.y()), ColourOf(Where(129, 0)));
    EXPECT_EQ(At(shot, at.x() + 333, at.y() + 3), ColourOf(Where(999, 9)));
}

TEST_F(ImageDisplayCtrlTest, ZoomSteps) {
    const auto pixels = Pixels(12, 12, Where);
    // Each case gives the starting zoom, the step to call, the zoom expected and the number of
    // beeps. The steps go from 1 straight to -2 and back; 0 and -1 are not among them.
    struct Case {
        const char* name;
        int from;
        void (CImageDisplayCtrl::*step)();
        int to, beeps;
    } cases[] = {
        {"out at 1 on 12 x 12: 6 is below 8", 1, &CImageDisplayCtrl::ZoomOut, 1, 1},
        {"in at 8", 8, &CImageDisplayCtrl::ZoomIn, 8, 1},
        {"in from -2", -2, &CImageDisplayCtrl::ZoomIn, 1, 0},
        {"in from 1", 1, &CImageDisplayCtrl::ZoomIn, 2, 0},
        {"out from 2", 2, &CImageDisplayCtrl::ZoomOut, 1, 0},
        {"out at -8", -8, &CImageDisplayCtrl::ZoomOut, -8, 1},
        {"reset at 1", 1, &CImageDisplayCtrl::ResetZoom, 1, 1},
        {"reset from 5", 5, &CImageDisplayCtrl::ResetZoom, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ctrl ctrl;
        ctrl.SetImage(12, 12, pixels.data(), nullptr, nullptr);
        // SetZoom takes -8 even on this 12 x 12 image, so the lower size limit that stops ZoomOut
        // at 1 does not apply here. The cases that expect no beeps also show that setting the
        // start value is silent.
        ctrl.SetZoom(c.from, FALSE);
        (ctrl.*c.step)();
        EXPECT_EQ(ctrl.GetZoom(), c.to);
        EXPECT_EQ(ctrl.beeps, c.beeps);
    }
    Ctrl ctrl;
    ctrl.SetImage(12, 12, pixels.data(), nullptr, nullptr);
    ctrl.SetZoom(3, FALSE);
    // Values past 8 either way are refused: the zoom stays at 3 and each attempt beeps once, hence
    // 2 in all.
    for (int bad : {9, -9}) {
        ctrl.SetZoom(bad, TRUE);
        EXPECT_EQ(ctrl.GetZoom(), 3);
    }
    EXPECT_EQ(ctrl.beeps, 2);
    // Without pixels ZoomIn and ZoomOut do nothing.
    Ctrl empty;
    empty.ZoomIn();
    empty.ZoomOut();
    EXPECT_EQ(empty.GetZoom(), 1);
}

TEST_F(ImageDisplayCtrlTest, OriginByAlignment) {
    // Odd sizes leave odd free space, 159 x 129 in a 200 x 150 client, so the rounding of the
    // centred case is tested too.
    const auto pixels = Pixels(41, 21, Where);
    struct Case {
        DWORD flags;
        int x, y; // in terms of the free space fx, fy: 0 centred, 1 near, 2 far
        // The low hex digit of flags sets the horizontal alignment and the next one the vertical:
        // 1 centres, 2 goes near, 4 goes far. So 0x42 is near in x and far in y.
        int kindX, kindY;
    } cases[] = {
        {0x11, 0, 0, 0, 0}, {0x22, 0, 0, 1, 1}, {0x44, 0, 0, 2, 2},
        {0x21, 0, 0, 0, 1}, {0x42, 0, 0, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Ctrl ctrl;
        ctrl.SetImageWithFlags(c.flags, 41, 21, pixels.data(), nullptr, nullptr);
        const QRect client = ctrl.ClientArea();
        // Near and far keep one pixel free for the frame. For a width of 41 in 200, near gives -1
        // and far gives 41 - 200 + 1 = -158, so the image ends at 199. Centred gives -(159 / 2) =
        // -79, with the odd pixel left on the right.
        auto expected = [](int kind, int zoomed, int clientSize) {
            return kind == 0   ? -((clientSize - zoomed) / 2)
                   : kind == 1 ? -1
                               : zoomed - clientSize + 1;
        };
        int ox = 0, oy = 0;
        ctrl.GetOrigin(&ox, &oy);
        EXPECT_EQ(ox, expected(c.kindX, 41, client.width()));
        EXPECT_EQ(oy, expected(c.kindY, 21, client.height()));
    }
}

TEST_F(ImageDisplayCtrlTest, PointAndRectangleMapping) {
    const auto pixels = Pixels(1000, 1000, Where);
    Ctrl ctrl;
    ctrl.SetImage(1000, 1000, pixels.data(), nullptr, nullptr);
    // To the client, a coordinate is scaled, capped at 32000, and only then has the origin taken
    // off: 20000 * 3 becomes 32000 - 30 = 31970. Both edges of a rectangle can hit the cap, which
    // leaves it with no width. Back to the image, left and top round down and right and bottom
    // round up, so client 0 to 4 at zoom 3 and origin 30 covers 10 to 12.
    struct Case {
        int zoom, scrollX, scrollY;
        POINT image, client; // ImagePointToClient
        RECT imageRect, clientRect;
        POINT fromClient, toImage; // ClientPointToImage
        RECT fromClientRect, toImageRect;
    } cases[] = {
        // clang-format off
        {3, 30, 12, {10, 20}, {0, 48}, {0, 0, 10, 10}, {-30, -12, 0, 18},
         {5, 6}, {11, 6}, {0, 0, 4, 4}, {10, 4, 12, 6}},
        {3, 30, 12, {20000, 5}, {32000 - 30, 3}, {20000, 0, 20001, 1}, {31970, -12, 31970, -9},
         {0, 0}, {10, 4}, {1, 1, 2, 2}, {10, 4, 11, 5}},
        {-3, 10, 0, {100, 7}, {23, 2}, {0, 0, 10, 10}, {-10, 0, -6, 4},
         {5, 1}, {45, 3}, {0, 0, 4, 4}, {30, 0, 42, 12}},
        {-3, 10, 0, {200000, 0}, {32000 - 10, 0}, {3, 3, 6, 6}, {-9, 1, -8, 2},
         {-10, 0}, {0, 0}, {-10, 0, 0, 1}, {0, 0, 30, 3}},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        ctrl.SetZoom(c.zoom, FALSE);
        // Scrolling comes after the zoom because the range depends on the zoomed size. The asserts
        // below stop the test if the position was limited, since the expected values are built on
        // it.
        ctrl.ScrollTo(c.scrollX, c.scrollY);
        int ox = 0, oy = 0;
        ctrl.GetOrigin(&ox, &oy);
        ASSERT_EQ(ox, c.scrollX);
        ASSERT_EQ(oy, c.scrollY);
        POINT p = c.image;
        ctrl.ImagePointToClient(&p);
        EXPECT_EQ(p, c.client);
        RECT r = c.imageRect;
        ctrl.ImageRectToClient(&r);
        EXPECT_EQ(r, c.clientRect);
        p = c.fromClient;
        ctrl.ClientPointToImage(&p);
        EXPECT_EQ(p, c.toImage);
        r = c.fromClientRect;
        ctrl.ClientRectToImage(&r);
        EXPECT_EQ(r, c.toImageRect);
    }
}

TEST_F(ImageDisplayCtrlTest, PixelColour) {
    const auto pixels = Pixels(20, 10, Where);
    Ctrl ctrl;
    // With no image the answer is -1, the same as for a point outside one. No colour collides with
    // it, as a COLORREF leaves its top byte 0.
    EXPECT_EQ(ctrl.GetPixelColor(0, 0), -1);
    ctrl.SetImage(20, 10, pixels.data(), nullptr, nullptr);
    struct Case {
        int x, y;
        LONG colour;
    } cases[] = {{3, 4, LONG(Where(3, 4))},
                 {19, 9, LONG(Where(19, 9))},
                 {20, 0, -1},
                 {0, 10, -1},
                 {-1, 0, -1},
                 {0, -1, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(ctrl.GetPixelColor(c.x, c.y), c.colour);
    EXPECT_EQ(ctrl.GetPixelColor(3, 4), LONG(3 | 4 << 8));
    // Being busy is tested before the range: a point outside the image also gives 0 instead of -1.
    // Clearing the state brings the colours back without setting the image again.
    ctrl.SetBusy(TRUE);
    EXPECT_EQ(ctrl.GetPixelColor(3, 4), 0);
    EXPECT_EQ(ctrl.GetPixelColor(30, 4), 0);
    ctrl.SetBusy(FALSE);
    EXPECT_EQ(ctrl.GetPixelColor(3, 4), LONG(Where(3, 4)));
}

TEST_F(ImageDisplayCtrlTest, ScrollBarsAppearWhereTheImageOverflows) {
    Ctrl probe;
    // The bar's thickness depends on the style, so it is asked for and the sizes in the table are
    // derived from it.
    const int e = probe.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &probe);
    const int W = 200, H = 150; // the full client size of a 204 x 154 control
    // The two bars depend on each other. One bar takes e pixels from the other direction, so an
    // image that is one too wide and H - e + 1 high gets both, while at H - e it gets only the
    // horizontal one.
    struct Case {
        const char* name;
        int w, h;
        bool hbar, vbar;
    } cases[] = {
        {"fits", 100, 100, false, false},
        {"exactly fits", W, H, false, false},
        {"wide", W + 1, 100, true, false},
        {"tall", 100, H + 1, false, true},
        {"both", W + 50, H + 50, true, true},
        {"horizontal bar makes the height overflow", W + 1, H - e + 1, true, true},
        {"horizontal bar just fits", W + 1, H - e, true, false},
        {"vertical bar makes the width overflow", W - e + 1, H + 1, true, true},
        {"vertical bar just fits", W - e, H + 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pixels = Pixels(c.w, c.h, Where);
        Ctrl ctrl;
        ctrl.SetImage(c.w, c.h, pixels.data(), nullptr, nullptr);
        // The control is not shown here, so isVisible would be false in every case. isVisibleTo
        // tells whether the bar would appear along with the control.
        EXPECT_EQ(ctrl.HorizontalBar()->isVisibleTo(&ctrl), c.hbar);
        EXPECT_EQ(ctrl.VerticalBar()->isVisibleTo(&ctrl), c.vbar);
        const QRect client = ctrl.ClientArea();
        EXPECT_EQ(client.width(), W - (c.vbar ? e : 0));
        EXPECT_EQ(client.height(), H - (c.hbar ? e : 0));
        if (c.hbar) {
            // The range ends where the image's right edge meets the client's. For the 250-wide
            // case that is 250 - (200 - e) = 50 + e.
            EXPECT_EQ(ctrl.HorizontalBar()->maximum(), c.w - client.width());
        }
        if (c.vbar) {
            EXPECT_EQ(ctrl.VerticalBar()->maximum(), c.h - client.height());
        }
    }
}

TEST_F(ImageDisplayCtrlTest, ScrollingPostsCodeFourWhenItMoves) {
    const auto pixels = Pixels(600, 600, Where);
    Ctrl ctrl;
    ctrl.SetImage(600, 600, pixels.data(), nullptr, nullptr);
    QScrollBar* bar = ctrl.HorizontalBar();
    ctrl.codes.clear();
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(bar->value(), 4);
    EXPECT_TRUE(ctrl.codes.empty()); // posted, not sent
    QApplication::processEvents();
    EXPECT_EQ(ctrl.codes, std::vector<int>{4});
    int ox = 0;
    ctrl.GetOrigin(&ox, nullptr);
    EXPECT_EQ(ox, 4);
    // A page, then the end; a step at the limit moves nothing and posts nothing.
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(bar->value(), 4 + ctrl.ClientArea().width());
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    // The page and the jump to the end have posted codes of their own. They must be delivered
    // before the list is cleared, or they would turn up in the check that follows.
    QApplication::processEvents();
    ctrl.codes.clear();
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QApplication::processEvents();
    EXPECT_TRUE(ctrl.codes.empty());
    // ScrollTo moves as a thumb would; to the same place it does nothing.
    ctrl.ScrollTo(10, 20);
    ctrl.ScrollTo(10, 20);
    QApplication::processEvents();
    // The first call moves both directions and posts one code for each of them; the repeated call
    // adds nothing.
    EXPECT_EQ(ctrl.codes, (std::vector<int>{4, 4}));
    ctrl.GetOrigin(&ox, nullptr);
    EXPECT_EQ(ox, 10);
}

TEST_F(ImageDisplayCtrlTest, MouseOverTheImageIsReported) {
    const auto pixels = Pixels(20, 10, Where);
    Ctrl ctrl;
    ctrl.SetImage(20, 10, pixels.data(), nullptr, nullptr);
    CRect image;
    ctrl.GetImageClientRect(&image);
    const QPoint at = ctrl.ClientArea().topLeft() + QPoint(image.left + 5, image.top + 3);
    auto move = [&](QPoint p) {
        // The event is built by hand and sent straight to the control, so the result does not
        // depend on where the real pointer is.
        QMouseEvent event(QEvent::MouseMove, QPointF(p), ctrl.mapToGlobal(QPointF(p)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&ctrl, &event);
    };
    move(at);
    POINT p{};
    EXPECT_EQ(ctrl.GetLastPixel(&p), LONG(Where(5, 3)));
    EXPECT_EQ(p, (POINT{5, 3}));
    move(QPoint(3, 3));
    // Code 1 comes for the move over the image and code 2 for the one off it. Both arrive without
    // running events, unlike the scroll code. The list was not cleared first, so SetImage sent
    // nothing either.
    EXPECT_EQ(ctrl.codes, (std::vector<int>{1, 2}));
    // This drops bit 0x1000 from the 0x1011 that SetImage left, which is what turns the reports
    // off.
    ctrl.SetDisplayFlags(0x11); // no reports
    ctrl.codes.clear();
    move(at);
    EXPECT_TRUE(ctrl.codes.empty());
}

TEST_F(ImageDisplayCtrlTest, ContextMenuWithoutAMenuGoesToTheParent) {
    Ctrl ctrl;
    const QPoint at(20, 20);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, ctrl.mapToGlobal(at));
    QApplication::sendEvent(&ctrl, &event);
    // A Qt event starts out accepted, so false means the control ignored it, and Qt passes an
    // ignored context menu event up to the parent.
    EXPECT_FALSE(event.isAccepted());
    // A menu that is not registered shows nothing either.
    ctrl.SetContextMenu(64999, 0);
    QContextMenuEvent again(QContextMenuEvent::Mouse, at, ctrl.mapToGlobal(at));
    QApplication::sendEvent(&ctrl, &again);
    EXPECT_FALSE(again.isAccepted());
}

TEST_F(ImageDisplayCtrlTest, DragScrollPane) {
    const auto pixels = Pixels(400, 400, Where);
    CDragScrollPane pane;
    pane.resize(204, 154);
    std::vector<int> codes;
    QObject::connect(&pane, &CImageDisplayCtrl::Notify,
                     [&](int, int code) { codes.push_back(code); });
    pane.SetImageWithFlags(0x11, 400, 400, pixels.data(), nullptr, nullptr);
    auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(p), pane.mapToGlobal(QPointF(p)), button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(&pane, &event);
    };
    send(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, {90, 95}, Qt::NoButton, Qt::LeftButton);
    int ox = 0, oy = 0;
    pane.GetOrigin(&ox, &oy);
    // The image follows the pointer: moving it 10 left and 5 up raises the origin by the same
    // amounts. One code 4 covers both directions and is there before events run, where ScrollTo
    // posts one per direction.
    EXPECT_EQ(ox, 10);
    EXPECT_EQ(oy, 5);
    EXPECT_EQ(codes, (std::vector<int>{1, 4}));
    // Past the start the position holds at 0.
    send(QEvent::MouseMove, {150, 150}, Qt::NoButton, Qt::LeftButton);
    pane.GetOrigin(&ox, &oy);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);
    send(QEvent::MouseButtonRelease, {130, 140}, Qt::LeftButton, Qt::NoButton);
    pane.GetOrigin(&ox, &oy);
    // Steps count from the last pointer position, not from the press: 150 - 130 = 20 and 150 - 140
    // = 10. Measured from the press at 100, 100 the origin would have stayed at 0. The release
    // itself scrolls as well, adding a 4 without a 1.
    EXPECT_EQ(ox, 20);
    EXPECT_EQ(oy, 10);
    EXPECT_EQ(codes, (std::vector<int>{1, 4, 1, 4, 4}));
    QApplication::processEvents();
    EXPECT_EQ(codes.size(), 5u); // a drag posts nothing more
    // Without bars no code 1 comes for a move.
    const auto small = Pixels(20, 20, Where);
    pane.SetImageWithFlags(0x11, 20, 20, small.data(), nullptr, nullptr);
    codes.clear();
    send(QEvent::MouseMove, {50, 50}, Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(codes.empty());
}

TEST_F(ImageDisplayCtrlTest, DisplayBufferIsSharedAndOnlyGrows) {
    // Earlier tests may have left a buffer behind. It is shared by the controls, so the sizes
    // below mean something only from an empty start.
    FreeDisplayBuffer();
    EXPECT_EQ(qlm::DisplayBufferCapacity(), 0u);
    const auto big = Pixels(300, 300, Where);
    const auto small = Pixels(20, 20, Where);
    Ctrl first, second;
    first.SetImage(300, 300, big.data(), nullptr, nullptr);
    first.SetZoom(2, FALSE);
    second.SetImage(20, 20, small.data(), nullptr, nullptr);
    Grab(second);
    const std::size_t smallTile = qlm::DisplayBufferCapacity();
    // The buffer holds a tile's source pixels and its zoomed output, three bytes each. At zoom 1
    // both are 20 x 20, which makes 2400 bytes.
    EXPECT_EQ(smallTile, 3u * (20 * 20 + 20 * 20));
    Grab(first); // the image pixels of the client area, shown twice as large
    const std::size_t grown = qlm::DisplayBufferCapacity();
    const std::size_t w = std::size_t(first.ClientArea().width() + 1) / 2;
    const std::size_t h = std::size_t(first.ClientArea().height() + 1) / 2;
    // At zoom 2 the output needs four times the source's pixels, five shares together. The halves
    // above round up because a partly visible image pixel still has to be fetched.
    EXPECT_EQ(grown, 3 * (w * h + 4 * w * h));
    Grab(second);
    EXPECT_EQ(qlm::DisplayBufferCapacity(), grown);
    FreeDisplayBuffer();
    EXPECT_EQ(qlm::DisplayBufferCapacity(), 0u);
    Grab(second);
    EXPECT_GT(qlm::DisplayBufferCapacity(), 0u);
}

TEST_F(ImageDisplayCtrlTest, LargeImageFromMidTileAtZoomEightBothWays) {
    const auto pixels = Pixels(1000, 1000, Where);
    // The first position is 1899, 1205: image pixel 237, 150 with 3 and 5 of its 8 client pixels
    // already scrolled off. The second starts at image pixel 240, 168. Neither lies on a multiple
    // of 128.
    struct Case {
        int zoom, w, h, scrollX, scrollY;
    } cases[] = {{8, 204, 154, 1600 + 37 * 8 + 3, 1200 + 5}, {-8, 84, 64, 30, 21}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        FreeDisplayBuffer();
        Ctrl ctrl(c.w, c.h);
        ctrl.SetImage(1000, 1000, pixels.data(), nullptr, nullptr);
        ctrl.SetZoom(c.zoom, FALSE);
        ctrl.ScrollTo(c.scrollX, c.scrollY);
        int ox = 0, oy = 0;
        ctrl.GetOrigin(&ox, &oy);
        ASSERT_EQ(ox, c.scrollX);
        ASSERT_EQ(oy, c.scrollY);
        const QImage shot = Grab(ctrl);
        const QRect client = ctrl.ClientArea();
        // Mismatches are counted so that a shift of the whole picture reports one number and not
        // thousands of failures.
        int wrong = 0;
        for (int y = 0; y < client.height(); ++y)
            for (int x = 0; x < client.width(); ++x) {
                POINT p{x, y};
                // The expected colour comes from the control's own mapping, so painting and
                // mapping have to agree on each client pixel. The image overflows the client in
                // both directions, so there is no background to leave out.
                ctrl.ClientPointToImage(&p);
                if (At(shot, client.x() + x, client.y() + y) != ColourOf(Where(p.x, p.y)))
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(ImageDisplayCtrlTest, Screenshot) {
    const auto pixels = Pixels(300, 200, [](int x, int y) {
        // Red and green run from 0 to 255 across the width and height; blue switches between 0 and
        // 160 in squares of 20 pixels, so scaling and scrolling are easy to judge by eye.
        return RGB(BYTE(x * 255 / 299), BYTE(y * 255 / 199), BYTE(((x / 20 + y / 20) % 2) * 160));
    });
    Ctrl ctrl(320, 240);
    ctrl.SetImage(300, 200, pixels.data(), nullptr, nullptr);
    ctrl.SetZoom(2, FALSE);
    ctrl.ScrollTo(100, 60);
    EXPECT_TRUE(ctrl.HorizontalBar()->isVisibleTo(&ctrl));
    EXPECT_TRUE(ctrl.VerticalBar()->isVisibleTo(&ctrl));
    EXPECT_TRUE(qlm::test::SaveScreenshot(Grab(ctrl), "display_control.png"));
}

} // namespace
