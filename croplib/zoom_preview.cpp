/*
 * Shows a caller's image zoomed inside a scroll area. Zoom and origin are the shared state:
 * Relayout derives the bars and the origin from the zoomed size, and painting, mouse reports and
 * tile drawing go through mapping functions that read both. So a change of image, zoom or widget
 * size must run Relayout before the next repaint. paintEvent draws the surroundings and queues the
 * dirty part of the image; the queue calls back through TileCallback into DrawTile, which zooms a
 * piece in the library's shared scratch buffer and shows it.
 */
#include "zoom_preview.h"

#include "control_command.h"
#include "display_queue.h"
#include "display_text.h"
#include "q32base.h"
#include "sys_colors.h"
#include "util_app.h"
#include "widget_services.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cstring>

namespace qlm::util {

namespace {
constexpr int kMaxClient = 32000;
constexpr int kLineStep = 4;
constexpr int kTile = 128;
} // namespace

CZoomPreviewWnd::CZoomPreviewWnd(QWidget* parent, int id) : QAbstractScrollArea(parent) {
    SetDlgCtrlID(this, id);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalScrollBar()->setSingleStep(kLineStep);
    verticalScrollBar()->setSingleStep(kLineStep);
    // With tracking on, mouse moves arrive without a pressed button, which the position report
    // relies on.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
}

CZoomPreviewWnd::~CZoomPreviewWnd() {
    // Queue requests carry this object as their user data, so the window's queue has to go before
    // the object does.
    d32DeleteQueue(HwndFromWidget(viewport()));
}

// Only the pointer is kept, and painting and mouse moves read through it later, so the buffer must
// outlive its use here. A size of zero or less counts as no image: the pointer becomes null and
// both dimensions 0, which the other methods test through m_pixels.
void CZoomPreviewWnd::SetImage(int flags, BOOL is24Bit, const BYTE* pixels, int width, int height,
                               HPALETTE palette) {
    m_flags = flags;
    m_is24Bit = is24Bit;
    m_pixels = width > 0 && height > 0 ? pixels : nullptr;
    m_width = m_pixels ? width : 0;
    m_height = m_pixels ? height : 0;
    m_palette = palette;
    Relayout();
    viewport()->update();
}

SIZE CZoomPreviewWnd::ZoomedSize() const {
    if (m_zoom >= 2)
        return SIZE{m_width * m_zoom, m_height * m_zoom};
    if (m_zoom <= -2) {
        const int n = -m_zoom;
        // Rounds up so that a partly filled last block still gets a pixel: width 101 at zoom -4
        // gives (101 + 3) / 4 = 26.
        return SIZE{(m_width + n - 1) / n, (m_height + n - 1) / n};
    }
    return SIZE{m_width, m_height};
}

// Window to image: (origin + coordinate) divided by the zoom when enlarged,
// multiplied by N when reduced.
POINT CZoomPreviewWnd::ClientToImage(POINT client) const {
    // The origin is negative while the image is centred, so points left of or above the image give
    // negative sums. Division truncates toward zero: at zoom 2 a sum of -1 becomes 0, a valid
    // image column. A caller that must tell inside from outside therefore tests ImageClientRect
    // first, as UpdateMousePoint does.
    int x = m_originX + client.x, y = m_originY + client.y;
    if (m_zoom >= 2)
        x /= m_zoom, y /= m_zoom;
    else if (m_zoom <= -2)
        x *= -m_zoom, y *= -m_zoom;
    return POINT{x, y};
}

// Image to window: multiplied by the zoom when enlarged, divided by N when
// reduced, limited to 32000, minus the origin.
POINT CZoomPreviewWnd::ImageToClient(POINT image) const {
    int x = image.x, y = image.y;
    if (m_zoom >= 2)
        x *= m_zoom, y *= m_zoom;
    else if (m_zoom <= -2)
        x /= -m_zoom, y /= -m_zoom;
    return POINT{std::min(x, kMaxClient) - m_originX, std::min(y, kMaxClient) - m_originY};
}

// Rectangles widen their right and bottom edges so that partly covered
// pixels count.
CRect CZoomPreviewWnd::ClientToImageRect(const RECT& client) const {
    const POINT tl = ClientToImage(POINT{client.left, client.top});
    POINT br = ClientToImage(POINT{client.right, client.bottom});
    if (m_zoom >= 2) {
        // Rounds the right edge up. With zoom 4 and origin 0, client right 130 gives 133 / 4 = 33,
        // where plain division would give 32 and lose the partly covered column 32.
        br.x = (m_originX + client.right + m_zoom - 1) / m_zoom;
        br.y = (m_originY + client.bottom + m_zoom - 1) / m_zoom;
    }
    return CRect(tl.x, tl.y, br.x, br.y);
}

CRect CZoomPreviewWnd::ImageToClientRect(const RECT& image) const {
    const POINT tl = ImageToClient(POINT{image.left, image.top});
    POINT br = ImageToClient(POINT{image.right, image.bottom});
    if (m_zoom <= -2) {
        const int n = -m_zoom;
        // Rounds up like ZoomedSize, so the rectangle of the whole image has the zoomed size:
        // right edge 101 at zoom -4 maps to 26, not 25. The limit applies before the origin is
        // subtracted, as in ImageToClient.
        br.x = std::min((image.right + n - 1) / n, kMaxClient) - m_originX;
        br.y = std::min((image.bottom + n - 1) / n, kMaxClient) - m_originY;
    }
    return CRect(tl.x, tl.y, br.x, br.y);
}

CRect CZoomPreviewWnd::ImageClientRect() const {
    return ImageToClientRect(RECT{0, 0, m_width, m_height});
}

CRect CZoomPreviewWnd::ClientRect() const {
    return CRect(0, 0, viewport()->width(), viewport()->height());
}

// Bars are decided against the area without bars; a needed bar takes its
// thickness from the other dimension, which is then tested again. An image
// narrower than the area is centred when asked to, a lower one always.
void CZoomPreviewWnd::Relayout() {
    // Changing ranges and policies below can bring resize and scroll events back into this object.
    // The flag stops the recursion, and scrollContentsBy reads it to keep layout changes from
    // being reported as scrolling.
    if (m_inLayout)
        return;
    m_inLayout = true;
    const int frame = frameWidth();
    // Measured from the widget and its frame, not from the viewport, whose size already depends on
    // the bars shown now.
    int cw = width() - 2 * frame, ch = height() - 2 * frame;
    const SIZE z = ZoomedSize();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    bool needH = m_pixels && z.cx > cw;
    bool needV = m_pixels && z.cy > ch;
    if (needH)
        ch -= bar;
    if (!needV && needH)
        needV = m_pixels && z.cy > ch;
    // Example with a bar of 16 and an area of 200 x 200: an image of 190 x 300 needs the vertical
    // bar, which leaves a width of 184. Now 190 no longer fits, so the horizontal bar comes too
    // and the height drops to 184. The ranges become 0 to 6 and 0 to 116.
    if (needV) {
        cw -= bar;
        if (!needH && z.cx > cw)
            needH = true, ch -= bar;
    }
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    h->setRange(0, needH ? z.cx - cw : 0);
    h->setPageStep(std::max(cw, 1));
    v->setRange(0, needV ? z.cy - ch : 0);
    v->setPageStep(std::max(ch, 1));
    setHorizontalScrollBarPolicy(needH ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(needV ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // Read after the ranges are set, because setRange may have clamped the old scroll value.
    // Without a bar the origin is minus the margin: a width of 100 in 200 gives -50, which
    // ImageToClient turns into a left edge of 50.
    m_originX =
        needH ? h->value() : ((m_flags & kPreviewCentre) && z.cx < cw ? -((cw - z.cx) / 2) : 0);
    m_originY = needV ? v->value() : (z.cy < ch ? -((ch - z.cy) / 2) : 0);
    m_inLayout = false;
}

void CZoomPreviewWnd::ChangeZoom(int zoom) {
    m_zoom = zoom;
    Relayout();
    viewport()->update();
}

void CZoomPreviewWnd::ZoomIn() {
    if (!m_pixels)
        return;
    if (m_zoom >= 8)
        return Beep();
    // Zoom values 0 and -1 do not exist, so the step from -2 leads to 1; ZoomOut skips them the
    // other way.
    ChangeZoom(m_zoom == -2 ? 1 : m_zoom + 1);
}

void CZoomPreviewWnd::ZoomOut() {
    if (!m_pixels)
        return;
    if (m_zoom <= -8)
        return Beep();
    const int old = m_zoom;
    // Set on trial because ZoomedSize reads the member, and put back when either side would shrink
    // to 7 pixels or less. A 40 x 30 image passes at -4 with 10 x 8 but is refused at -5 with 8 x
    // 6.
    m_zoom = old == 1 ? -2 : old - 1;
    const SIZE z = ZoomedSize();
    if (z.cx <= 7 || z.cy <= 7) {
        m_zoom = old;
        return Beep();
    }
    ChangeZoom(m_zoom);
}

void CZoomPreviewWnd::ZoomActual() {
    if (!m_pixels)
        return;
    if (m_zoom == 1)
        return Beep();
    ChangeZoom(1);
}

// Only moves the bars, which clamp the value to their range; the origin follows in
// scrollContentsBy. A direction without a bar has the range 0 to 0 and stays put.
void CZoomPreviewWnd::ScrollBy(int dx, int dy) {
    if (dx)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
    if (dy)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + dy);
}

// Ignores the deltas and reads the bars again. A direction whose bar is off keeps its origin,
// since that holds the centring offset and not a scroll position.
void CZoomPreviewWnd::scrollContentsBy(int, int) {
    if (horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
        m_originX = horizontalScrollBar()->value();
    if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
        m_originY = verticalScrollBar()->value();
    viewport()->update();
    if (!m_inLayout)
        Notify(kNotifyScrolled, true);
}

void CZoomPreviewWnd::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    Relayout();
}

void CZoomPreviewWnd::Notify(UINT code, bool post) {
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    if (post)
        PostCommand(parent, UINT(GetDlgCtrlID(this)), code, this);
    else
        SendCommand(parent, UINT(GetDlgCtrlID(this)), code, this);
}

void CZoomPreviewWnd::UpdateMousePoint(POINT client) {
    if (!(m_flags & kPreviewReportMouse) || !m_pixels)
        return;
    if (!ImageClientRect().PtInRect(client))
        return Notify(kNotifyMouseOutside);
    const POINT p = ClientToImage(client);
    // The clamp keeps the pixel read inside the buffer; the point handed to the parent is the
    // mapped one, without the clamp.
    const int x = std::clamp<int>(p.x, 0, m_width - 1), y = std::clamp<int>(p.y, 0, m_height - 1);
    // Point and value are stored before Notify, so a parent that asks for them while handling the
    // notification gets this position.
    m_mouseImage = p;
    // Rows have no padding, so the offset is the pixel index times the pixel size: x 5, y 2 in a
    // 24-bit image 100 wide is (200 + 5) * 3 = 615.
    const BYTE* px = m_pixels + (std::size_t(y) * m_width + x) * (m_is24Bit ? 3 : 1);
    // The first byte goes lowest: bytes 10, 20, 30 give 0x1E140A. With one byte a pixel the value
    // is the palette index, not a colour.
    m_mouseValue = m_is24Bit ? DWORD(px[0]) | DWORD(px[1]) << 8 | DWORD(px[2]) << 16 : px[0];
    Notify(kNotifyMouseOverImage);
}

void CZoomPreviewWnd::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    UpdateMousePoint(POINT{at.x(), at.y()});
}

// Outside the image the button face; a one-pixel frame just outside the
// image (dark grey top and left, white bottom and right); the image through
// the display queue, or light grey with the memory text when the queue
// refuses.
void CZoomPreviewWnd::paintEvent(QPaintEvent* event) {
    if (!m_pixels)
        return;
    QPainter painter(viewport());
    const CRect client = ClientRect();
    CRect image = ImageClientRect();
    const QRect imageQ(image.left, image.top, image.Width(), image.Height());
    painter.setClipRegion(event->region());
    {
        // The image area is left out so that it is not filled with the button face first and then
        // painted over.
        const QRegion outside = QRegion(0, 0, client.Width(), client.Height()) - QRegion(imageQ);
        for (const QRect& r : outside)
            painter.fillRect(r, SysColor(COLOR_BTNFACE));
    }
    const QColor dark(128, 128, 128);
    painter.fillRect(image.left - 1, image.top - 1, image.Width() + 1, 1, dark);
    painter.fillRect(image.left - 1, image.top - 1, 1, image.Height() + 1, dark);
    // The white lines take the bottom-left and top-right corners; the dark ones stop one pixel
    // short of them, so the two colours do not overlap.
    painter.fillRect(image.left - 1, image.bottom, image.Width() + 2, 1, Qt::white);
    painter.fillRect(image.right, image.top - 1, 1, image.Height() + 2, Qt::white);

    const QRect dirty = event->rect() & imageQ;
    if (!dirty.isEmpty()) {
        const HWND window = HwndFromWidget(viewport());
        // RECT edges are exclusive while QRect::right() is inclusive, hence left plus width: left
        // 10 and width 5 give 15, not 14.
        const RECT area{dirty.left(), dirty.top(), dirty.left() + dirty.width(),
                        dirty.top() + dirty.height()};
        PainterDc dc(painter, window);
        D32QUEUEREQUEST request;
        request.callback = &CZoomPreviewWnd::TileCallback;
        request.userData = this;
        request.tileWidth = kTile;
        request.tileHeight = kTile;
        if (d32AddQueue(window, &area, 0, 0, 0, 0, &request)) {
            d32IsInQueue(window, 1);
        } else {
            painter.fillRect(dirty, QColor(192, 192, 192));
            painter.setPen(Qt::black);
            // Centred in the whole image, not in the dirty part, so that several partial repaints
            // add up to one text.
            painter.drawText(imageQ, Qt::AlignCenter | Qt::TextSingleLine,
                             QString::fromStdString(TheApp().MemoryText()));
        }
    }
    PaintOverlay(painter);
}

int CZoomPreviewWnd::TileCallback(int code, int, RECT* tile, void* userData) {
    auto* self = static_cast<CZoomPreviewWnd*>(userData);
    if (!self || !tile)
        return 1;
    return self->DrawTile(code, *tile);
}

// Code 16 sizes the scratch buffer for a tile; code 32 copies the image part
// under the tile, zooms it and shows it.
int CZoomPreviewWnd::DrawTile(int code, const RECT& tile) {
    const int bpp = m_is24Bit ? 3 : 1;
    // At least one of the two factors is 1, which lets the size formulas below serve every zoom:
    // -4 gives n 4 and up 1, 3 gives n 1 and up 3, and actual size is an enlargement by 1.
    const int n = m_zoom <= -2 ? -m_zoom : 1;
    const int up = m_zoom >= 2 ? m_zoom : 1;
    if (code == kQueueStart) {
        const int tw = std::min<int>(kTile, tile.right - tile.left);
        const int th = std::min<int>(kTile, tile.bottom - tile.top);
        // One extra row and column allow for rounding: 128 client pixels at zoom 3 need 128 / 3 +
        // 1 = 43 source columns. This lock only finds out whether memory can be had; each tile
        // asks again with its exact size.
        const std::size_t source = std::size_t(tw * n / up + 1) * (th * n / up + 1) * bpp;
        const bool ok = LockZoomScratch(std::size_t(tw) * th * bpp + source) != nullptr;
        ReleaseZoomScratch();
        return ok ? 1 : 0;
    }
    if (code != kQueueTile)
        return 1;
    CRect part = ClientToImageRect(tile);
    part.IntersectRect(part, CRect(0, 0, m_width, m_height));
    if (n > 1) {
        // A reduced pixel stands for a block of n by n that starts at a multiple of n. Starting on
        // that grid keeps the division in ImageToClient exact when the tile is placed.
        part.left = (part.left + n - 1) / n * n;
        part.top = (part.top + n - 1) / n * n;
    }
    if (part.IsRectEmpty())
        return 1;
    const int iw = part.Width(), ih = part.Height();
    // Whole source pixels are drawn, so the output may reach past the tile: 43 columns at zoom 3
    // make 129 pixels for a tile of 128.
    const int ow = n > 1 ? (iw + n - 1) / n : iw * up;
    const int oh = n > 1 ? (ih + n - 1) / n : ih * up;
    const std::size_t outBytes = std::size_t(ow) * oh * bpp;
    const std::size_t sourceBytes = std::size_t(iw) * ih * bpp;
    // One block holds both parts, the zoomed output first and the copied source behind it. After a
    // successful lock the code must reach ReleaseZoomScratch below, so add no early return in
    // between.
    BYTE* output = LockZoomScratch(outBytes + sourceBytes);
    if (!output)
        return 0;
    BYTE* source = output + outBytes;
    const std::size_t rowBytes = std::size_t(iw) * bpp;
    // Copied row by row because the part's rows lie a full image width apart in the caller's
    // buffer, while the zoom routines are given them packed.
    for (int y = 0; y < ih; ++y)
        std::memcpy(source + rowBytes * y,
                    m_pixels + (std::size_t(part.top + y) * m_width + part.left) * bpp, rowBytes);
    BOOL ok = n > 1 ? ReduceRows(bpp * 8, output, source, iw, ih, n)
                    : EnlargeRows(bpp * 8, output, source, iw, ih, up);
    if (ok) {
        const POINT at = ImageToClient(POINT{part.left, part.top});
        DISP32DEVINFO info;
        disp32GetDevInfo(&info);
        const BOOL dither = info.displayClass < 4;
        HDISP display = 0;
        const HWND window = HwndFromWidget(viewport());
        ok = disp32ShowInit(&display, GetWindowDc(window), bpp * 8,
                            RECT{at.x, at.y, at.x + ow, at.y + oh}, m_palette, dither,
                            dither && !m_is24Bit && m_palette);
        if (ok) {
            ok = disp32ShowData(display, output, 0, 0, oh, ow * bpp);
            disp32ShowEnd(display);
        }
        // When showing fails, the window's queue is dropped as well; a failed zoom step only
        // answers 0.
        if (!ok)
            d32DeleteQueue(window);
    }
    ReleaseZoomScratch();
    return ok ? 1 : 0;
}

} // namespace qlm::util
