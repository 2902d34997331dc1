/*
 * Shows a caller-owned 24-bit image, enlarged or reduced by whole factors and blended over a
 * background through a mask. Changes of image, mask, flags, zoom or size run Layout, which fits
 * the two scroll bars; GetOrigin turns bar values or alignment flags into the offset that the
 * coordinate mappings share. paintEvent draws the edge, erases around the image and lets
 * PaintImage queue the visible image area, and the queue calls back into DrawTile. DrawTile builds
 * its rows in one unlocked buffer shared by the controls, so drawing has to stay on one thread.
 * Mouse moves run the mappings the other way and reach the parent through Notify.
 */
#include "image_display_ctrl.h"

#include "control_command.h"
#include "display_queue.h"
#include "display_text.h"
#include "frame_wnd.h"
#include "sys_colors.h"
#include "wheel_scroll.h"
#include "widget_services.h"
#include "win_app.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int kEdge = 2; // the sunken client edge
constexpr int kTileSide = 128;
constexpr LONG kMaxCoordinate = 32000;
constexpr int kMinZoomedSide = 8; // ZoomOut keeps at least this much

// One work buffer for every control: the tile's image rows, then the same
// tile zoomed. It only grows, until FreeDisplayBuffer.
struct DisplayBuffer {
    std::unique_ptr<BYTE[]> block;
    std::size_t capacity = 0;

    // Holds at least bytes; false when a larger block cannot be had.
    bool Reserve(std::size_t bytes) {
        if (bytes <= capacity)
            return true;
        // The old block is released before the new one is requested, so its contents are lost and
        // a pointer taken from it earlier is dead once the buffer grows. capacity stays 0 until
        // the new block exists, so a failed request leaves an empty buffer that a later call can
        // retry.
        block.reset();
        capacity = 0;
        block.reset(new (std::nothrow) BYTE[bytes]());
        if (!block)
            return false;
        capacity = bytes;
        return true;
    }
};

DisplayBuffer& SharedBuffer() {
    static DisplayBuffer buffer;
    return buffer;
}

// One observer for the whole program, not one per control. An empty function means nobody is
// watching, which DrawTile tests before it calls.
std::function<void(const RECT&)>& TileObserver() {
    static std::function<void(const RECT&)> observer;
    return observer;
}

// Applied by ImagePointToClient to the zoomed value before the origin is taken off.
LONG Limit(LONG v) {
    return std::clamp(v, -kMaxCoordinate, kMaxCoordinate);
}

// Output pixels of count image pixels at the zoom.
int ZoomedCount(int count, int zoom) {
    if (zoom >= 2)
        return count * zoom;
    // Rounds up, so a last partial block still gets an output pixel: 10 image pixels at zoom -3
    // give (10 + 3 - 1) / 3 = 4. Zooms -1, 0 and 1 fall through to the plain count.
    if (zoom <= -2)
        return (count - zoom - 1) / -zoom;
    return count;
}

// Bytes the buffer needs for a tile of w x h image pixels.
std::size_t TileBytes(int w, int h, int zoom) {
    // A full tile of 128 x 128 at zoom 2 needs 3 * (16384 + 65536) = 245760 bytes: the unzoomed
    // rows and the 256 x 256 result.
    return 3 * (std::size_t(w) * std::size_t(h) +
                std::size_t(ZoomedCount(w, zoom)) * std::size_t(ZoomedCount(h, zoom)));
}

// A one-pixel frame on the rectangle's outermost pixels.
void DrawFrame(QPainter& painter, const QRect& r, const QColor& topLeft,
               const QColor& bottomRight) {
    painter.setPen(topLeft);
    painter.drawLine(r.left(), r.top(), r.right(), r.top());
    painter.drawLine(r.left(), r.top(), r.left(), r.bottom());
    // Drawn second, so this colour also takes the corners that both pairs of lines touch, bottom
    // left and top right.
    painter.setPen(bottomRight);
    painter.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    painter.drawLine(r.right(), r.top(), r.right(), r.bottom());
}

} // namespace

void FreeDisplayBuffer() {
    DisplayBuffer& buffer = SharedBuffer();
    // Both members are cleared together: a capacity left behind without its block would make
    // Reserve report success with no memory there.
    buffer.block.reset();
    buffer.capacity = 0;
}

namespace qlm {
std::size_t DisplayBufferCapacity() {
    return SharedBuffer().capacity;
}
} // namespace qlm

CImageDisplayCtrl::CImageDisplayCtrl(QWidget* parent)
    : QWidget(parent), m_hbar(new QScrollBar(Qt::Horizontal, this)),
      m_vbar(new QScrollBar(Qt::Vertical, this)) {
    // Without tracking Qt delivers moves only while a button is held, and the pixel feedback would
    // stop on plain hovering.
    setMouseTracking(true);
    for (QScrollBar* bar : {m_hbar, m_vbar}) {
        bar->hide();
        bar->setSingleStep(kLineStep);
        bar->setRange(0, 0);
        // valueChanged fires for the user's scrolling and for setValue from code alike;
        // m_settingBars lets OnBarMoved tell them apart.
        connect(bar, &QScrollBar::valueChanged, this, [this] { OnBarMoved(); });
    }
}

CImageDisplayCtrl::~CImageDisplayCtrl() = default;

void CImageDisplayCtrl::SetTileObserver(std::function<void(const RECT&)> observer) {
    TileObserver() = std::move(observer);
}

void CImageDisplayCtrl::SetContextMenu(UINT menuId, int subMenu) {
    m_menuId = int(menuId);
    m_subMenu = subMenu;
}

void CImageDisplayCtrl::SetImage(int width, int height, const BYTE* pixels, const BYTE* background,
                                 const BYTE* mask) {
    m_busy = true;
    // Null pixels make the image 0 x 0 whatever size is passed, and negative sizes count as 0. The
    // bar values are not reset, so a new image keeps the old scroll position as far as the range
    // set by Layout allows.
    m_width = pixels ? std::max(width, 0) : 0;
    m_height = pixels ? std::max(height, 0) : 0;
    m_pixels = pixels;
    m_background = background;
    m_mask = mask;
    m_hbar->hide();
    m_vbar->hide();
    Layout();
    // Also ends a busy state that was set earlier through SetBusy.
    m_busy = false;
    update();
}

void CImageDisplayCtrl::SetImageWithFlags(DWORD flags, int width, int height, const BYTE* pixels,
                                          const BYTE* background, const BYTE* mask) {
    m_flags = flags;
    SetImage(width, height, pixels, background, mask);
}

void CImageDisplayCtrl::SetMask(const BYTE* mask) {
    m_mask = mask;
    // As in SetImage, a new mask ends the busy state, so no separate SetBusy(FALSE) is needed for
    // the repaint to show it.
    m_busy = false;
    Layout();
    update();
}

void CImageDisplayCtrl::SetDisplayFlags(DWORD flags) {
    m_flags = flags;
    m_hbar->hide();
    m_vbar->hide();
    Layout();
    update();
}

void CImageDisplayCtrl::SetBusy(BOOL busy) {
    m_busy = busy != 0;
    // Only leaving the busy state asks for a repaint, because paintEvent stops before the client
    // area while it lasts.
    if (!m_busy)
        update();
}

LONG CImageDisplayCtrl::GetLastPixel(POINT* point) const {
    if (point)
        *point = m_lastPoint;
    return m_lastColour;
}

QRect CImageDisplayCtrl::ClientArea() const {
    // isVisibleTo asks whether a bar would show once the control itself does, so the result holds
    // before the widget is on screen. Layout cannot use this area, since it is what decides about
    // the bars.
    const int w = width() - 2 * kEdge - (m_vbar->isVisibleTo(this) ? m_vbar->width() : 0);
    const int h = height() - 2 * kEdge - (m_hbar->isVisibleTo(this) ? m_hbar->height() : 0);
    return QRect(kEdge, kEdge, std::max(w, 0), std::max(h, 0));
}

QPoint CImageDisplayCtrl::ToClient(const QPoint& widgetPoint) const {
    return widgetPoint - QPoint(kEdge, kEdge);
}

void CImageDisplayCtrl::GetOrigin(int* x, int* y) const {
    const SIZE zoomed = GetZoomedSize();
    const QRect client = ClientArea();
    // One axis: position, or the offset that aligns a smaller image.
    auto axis = [this](int zoomedSize, int clientSize, int position, DWORD centre, DWORD near,
                       DWORD far) {
        if (zoomedSize >= clientSize)
            return position;
        // The offset is negative because the image starts inside the client area: 40 zoomed pixels
        // in a client width of 100 give -30, so image column 0 appears at client column 30.
        if (m_flags & centre)
            return -((clientSize - zoomedSize) / 2);
        // One pixel is left free at the near side for the line of DrawImageFrame, which lies just
        // outside the image.
        if (m_flags & near)
            return -1;
        // Same gap at the far side: 40 in 100 gives -59, so the image covers client columns 59 to
        // 98 and column 99 holds the frame line.
        if (m_flags & far)
            return zoomedSize - clientSize + 1;
        return position;
    };
    if (x)
        *x = axis(zoomed.cx, client.width(), m_hbar->value(), kCentreX, kLeft, kRight);
    if (y)
        *y = axis(zoomed.cy, client.height(), m_vbar->value(), kCentreY, kTop, kBottom);
}

void CImageDisplayCtrl::ScrollTo(int x, int y) {
    // With both axes left alone there is nothing to move, and the call serves as a plain repaint
    // request.
    if (x < 0 && y < 0) {
        update();
        return;
    }
    int ox = 0, oy = 0;
    GetOrigin(&ox, &oy);
    if (x == ox && y == oy)
        return;
    // A bar of an axis without one keeps 0; moves post code 4 (OnBarMoved).
    if (x >= 0 && x != ox && m_hbar->isVisibleTo(this))
        m_hbar->setValue(x);
    if (y >= 0 && y != oy && m_vbar->isVisibleTo(this))
        m_vbar->setValue(y);
}

void CImageDisplayCtrl::OnBarMoved() {
    // Range and value changes made by Layout and SetScrollPositions must not reach the parent as
    // if the user had scrolled.
    if (m_settingBars || IsEmpty())
        return;
    update();
    // Posted, so the parent's slot runs from the event loop and not inside the bar's valueChanged
    // signal.
    NotifyParent(kNotifyScrolled, true);
}

void CImageDisplayCtrl::SetScrollPositions(int x, int y) {
    m_settingBars = true;
    const int oldX = m_hbar->value(), oldY = m_vbar->value();
    m_hbar->setValue(x);
    m_vbar->setValue(y);
    m_settingBars = false;
    // setValue clamps to the bar's range, so the values the bars really hold are compared, not x
    // and y.
    if (m_hbar->value() != oldX || m_vbar->value() != oldY)
        update();
}

void CImageDisplayCtrl::SetZoom(int zoom, BOOL updateNow) {
    if (zoom < -8 || zoom > 8) {
        Beep();
        return;
    }
    const bool wasBusy = m_busy;
    m_busy = true;
    m_zoom = zoom;
    Layout();
    update();
    // The earlier busy state has to be back before repaint, which paints at once and would
    // otherwise stop at the busy test in paintEvent.
    m_busy = wasBusy;
    if (!wasBusy && updateNow)
        repaint();
}

void CImageDisplayCtrl::ZoomIn() {
    if (!m_pixels)
        return;
    if (m_zoom >= 8) {
        Beep();
        return;
    }
    // Steps from -2 straight to 1, as -1 and 0 are no separate sizes: ZoomedCount gives the plain
    // count for both.
    m_zoom = m_zoom == -2 ? 1 : m_zoom + 1;
    Layout();
    update();
}

void CImageDisplayCtrl::ZoomOut() {
    if (!m_pixels)
        return;
    if (m_zoom <= -8) {
        Beep();
        return;
    }
    const int old = m_zoom;
    m_zoom = m_zoom == 1 ? -2 : m_zoom - 1;
    const SIZE zoomed = GetZoomedSize();
    // The new zoom is set first so that GetZoomedSize can judge it, then taken back if a side gets
    // too small. A width of 20 passes at -2 with 10 pixels but fails at -3 with 7.
    if (zoomed.cx < kMinZoomedSide || zoomed.cy < kMinZoomedSide) {
        m_zoom = old;
        Beep();
        return;
    }
    Layout();
    update();
}

void CImageDisplayCtrl::ResetZoom() {
    if (IsEmpty())
        return;
    if (m_zoom == 1) {
        Beep();
        return;
    }
    m_busy = false;
    m_zoom = 1;
    Layout();
    update();
}

void CImageDisplayCtrl::Beep() {
    QApplication::beep();
}

SIZE CImageDisplayCtrl::GetZoomedSize() const {
    return SIZE{ZoomedCount(m_width, m_zoom), ZoomedCount(m_height, m_zoom)};
}

BOOL CImageDisplayCtrl::IsEmpty() const {
    return m_pixels == nullptr;
}

void CImageDisplayCtrl::ImagePointToClient(POINT* point) const {
    int ox = 0, oy = 0;
    GetOrigin(&ox, &oy);
    auto map = [this](LONG v) {
        if (m_zoom >= 2)
            return Limit(v * m_zoom);
        // Division puts a whole block on one client pixel: at zoom -4 the columns 8 to 11 all map
        // to 2.
        if (m_zoom <= -2)
            return Limit(v / -m_zoom);
        return Limit(v);
    };
    point->x = map(point->x) - ox;
    point->y = map(point->y) - oy;
}

void CImageDisplayCtrl::ImageRectToClient(RECT* rect) const {
    POINT topLeft{rect->left, rect->top};
    // Rounds the exclusive right and bottom up when reducing, so a partial block keeps its pixel.
    // At zoom -4 a right edge of 10 becomes (10 + 3) / 4 = 3; without the extra it would be 2 and
    // columns 8 and 9 would vanish.
    const int extra = m_zoom <= -2 ? -m_zoom - 1 : 0;
    POINT bottomRight{rect->right + extra, rect->bottom + extra};
    ImagePointToClient(&topLeft);
    ImagePointToClient(&bottomRight);
    *rect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void CImageDisplayCtrl::ClientPointToImage(POINT* point) const {
    int ox = 0, oy = 0;
    GetOrigin(&ox, &oy);
    // When reducing, a client pixel answers with the first image pixel of its block: client 4 at
    // zoom -3 is image 12. When enlarging, client 7 at zoom 3 is image 2.
    auto map = [this](LONG v) { return m_zoom > 0 ? v / m_zoom : v * -m_zoom; };
    point->x = map(point->x + ox);
    point->y = map(point->y + oy);
}

void CImageDisplayCtrl::ClientRectToImage(RECT* rect) const {
    POINT topLeft{rect->left, rect->top};
    // An enlarged image pixel that is only partly inside the rectangle still counts: at zoom 3 and
    // origin 0 a right edge of 7 gives (7 + 2) / 3 = 3, which includes pixel 2.
    const int extra = m_zoom >= 2 ? m_zoom - 1 : 0;
    POINT bottomRight{rect->right + extra, rect->bottom + extra};
    ClientPointToImage(&topLeft);
    ClientPointToImage(&bottomRight);
    *rect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void CImageDisplayCtrl::GetImageClientRect(RECT* rect) const {
    int ox = 0, oy = 0;
    GetOrigin(&ox, &oy);
    const SIZE zoomed = GetZoomedSize();
    const QRect client = ClientArea();
    // A negative origin is the inset of a smaller image, so -30 with 40 zoomed pixels gives 30 to
    // 70. Otherwise the image is taken to fill the client area on that axis.
    rect->left = ox < 0 ? -ox : 0;
    rect->right = ox < 0 ? -ox + zoomed.cx : client.width();
    rect->top = oy < 0 ? -oy : 0;
    rect->bottom = oy < 0 ? -oy + zoomed.cy : client.height();
}

LONG CImageDisplayCtrl::GetPixelColor(int x, int y) const {
    if (m_busy)
        return 0;
    if (!m_pixels || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return -1;
    // Rows are packed without padding, so the row length is exactly m_width pixels of 3 bytes.
    const BYTE* p = m_pixels + (std::size_t(y) * std::size_t(m_width) + std::size_t(x)) * 3;
    return LONG(RGB(p[0], p[1], p[2]));
}

void CImageDisplayCtrl::Layout() {
    const SIZE zoomed = GetZoomedSize();
    const int fullW = std::max(width() - 2 * kEdge, 0);
    const int fullH = std::max(height() - 2 * kEdge, 0);
    const int barExtent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // overX and overY are the pixels that do not fit, and each bar that appears takes room from
    // the other axis. With bars of 16, room of 100 x 100 and an image of 90 x 110, the vertical
    // bar is needed for 10 rows; its 16 columns turn overX from -10 into 6, so the horizontal bar
    // appears too and overY grows to 26.
    int overX = zoomed.cx - fullW, overY = zoomed.cy - fullH;
    bool needH = overX > 0;
    if (needH)
        overY += barExtent;
    const bool needV = overY > 0;
    if (needV) {
        overX += barExtent;
        if (!needH && overX > 0) {
            needH = true;
            overY += barExtent;
        }
    }
    const int clientW = std::max(fullW - (needV ? barExtent : 0), 0);
    const int clientH = std::max(fullH - (needH ? barExtent : 0), 0);
    const int x = needH ? std::clamp(m_hbar->value(), 0, std::max(overX, 0)) : 0;
    const int y = needV ? std::clamp(m_vbar->value(), 0, std::max(overY, 0)) : 0;

    // Setting a range may clamp the value and emit valueChanged, so the guard stays up until both
    // bars agree with the new sizes.
    m_settingBars = true;
    m_hbar->setGeometry(kEdge, height() - kEdge - barExtent, clientW, barExtent);
    m_vbar->setGeometry(width() - kEdge - barExtent, kEdge, barExtent, clientH);
    m_hbar->setRange(0, needH ? std::max(zoomed.cx - clientW, 0) : 0);
    m_hbar->setPageStep(std::max(clientW, 1));
    m_vbar->setRange(0, needV ? std::max(zoomed.cy - clientH, 0) : 0);
    m_vbar->setPageStep(std::max(clientH, 1));
    m_hbar->setVisible(needH);
    m_vbar->setVisible(needV);
    m_settingBars = false;
    SetScrollPositions(x, y);
}

void CImageDisplayCtrl::wheelEvent(QWheelEvent* event) {
    // An ignored wheel event travels on to the parent widget, which can then scroll itself.
    if (ScrollBarsByWheel(*event, m_hbar, m_vbar))
        event->accept();
    else
        event->ignore();
}

void CImageDisplayCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void CImageDisplayCtrl::NotifyParent(int code, bool post) {
    const int id = qlm::GetDlgCtrlID(this);
    // Passing this as the context makes Qt drop the queued call if the control is destroyed before
    // the event loop gets to it.
    if (post)
        QMetaObject::invokeMethod(
            this, [this, id, code] { emit Notify(id, code); }, Qt::QueuedConnection);
    else
        emit Notify(id, code);
}

void CImageDisplayCtrl::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    if (!(m_flags & kReportMouse))
        return;
    const QPoint c = ToClient(event->position().toPoint());
    CRect image;
    GetImageClientRect(&image);
    const QRect client = ClientArea();
    POINT p{c.x(), c.y()};
    const bool inClient =
        c.x() >= 0 && c.y() >= 0 && c.x() < client.width() && c.y() < client.height();
    if (inClient && !IsEmpty() && image.PtInRect(p)) {
        ClientPointToImage(&p);
        if (p.x >= 0 && p.y >= 0 && p.x < m_width && p.y < m_height) {
            // Stored before the signal goes out: it is sent at once, so a slot can read the values
            // through GetLastPixel. Moves outside leave the last pair as it was.
            m_lastPoint = p;
            m_lastColour = GetPixelColor(p.x, p.y);
            NotifyParent(kNotifyMouseOver, false);
            return;
        }
    }
    NotifyParent(kNotifyMouseOutside, false);
}

void CImageDisplayCtrl::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (m_flags & kReportMouse)
        NotifyParent(kNotifyMouseOutside, false);
}

void CImageDisplayCtrl::contextMenuEvent(QContextMenuEvent* event) {
    // While this control holds the mouse grab, as during a drag, the request is dropped.
    if (QWidget::mouseGrabber() == this)
        return;
    CWinApp* app = CWinApp::Current();
    CFrameWnd* main = app ? app->GetMainWnd() : nullptr;
    QMenu* menu = m_menuId && main ? main->BuildPopupMenu(UINT(m_menuId), m_subMenu) : nullptr;
    if (!menu) {
        event->ignore();
        return;
    }
    menu->popup(event->globalPos());
}

// Painting ---------------------------------------------------------------------

void CImageDisplayCtrl::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The sunken client edge.
    DrawFrame(painter, rect(), QColor(128, 128, 128), QColor(255, 255, 255));
    DrawFrame(painter, rect().adjusted(1, 1, -1, -1), QColor(64, 64, 64),
              qlm::SysColor(COLOR_BTNFACE));
    // Neither bar covers the square where the two meet, so it is filled here.
    if (m_vbar->isVisible() && m_hbar->isVisible())
        painter.fillRect(QRect(m_vbar->x(), m_hbar->y(), m_vbar->width(), m_hbar->height()),
                         qlm::SysColor(COLOR_BTNFACE));

    const QRect client = ClientArea();
    painter.setClipRect(client);
    painter.translate(client.topLeft());
    if (m_busy)
        return;

    // Erase: the client area outside the image (shrunk by one when they are equal).
    CRect image;
    GetImageClientRect(&image);
    QRect keep(image.left, image.top, image.Width(), image.Height());
    const QRect clientRect(0, 0, client.width(), client.height());
    // An image that exactly fills the client area still gets its outermost pixels erased;
    // PaintImage then draws over them.
    if (keep == clientRect)
        keep.adjust(1, 1, -1, -1);
    const QRegion erase = QRegion(clientRect).subtracted(QRegion(keep));
    for (const QRect& r : erase)
        painter.fillRect(r, qlm::SysColor(COLOR_BTNFACE));

    const QRect clip = event->rect().translated(-client.topLeft()).intersected(clientRect);
    if (clip.isEmpty())
        return;
    // QRect's right and bottom are inclusive and RECT's exclusive, hence the added 1.
    PaintImage(painter, RECT{clip.left(), clip.top(), clip.right() + 1, clip.bottom() + 1});
}

void CImageDisplayCtrl::PaintImage(QPainter& painter, const RECT& clip) {
    if (IsEmpty())
        return;
    CRect image;
    GetImageClientRect(&image);
    DrawImageFrame(painter);
    CRect area;
    if (!area.IntersectRect(image, clip))
        return;
    // Kept for the grey fallback, because ClientRectToImage overwrites area with image
    // coordinates. The queue is given image pixels, not client pixels.
    const CRect clientPart = area;
    ClientRectToImage(&area);
    const HWND window = qlm::HwndFromWidget(this);
    qlm::PainterDc dc(painter, window);
    const D32QUEUEREQUEST request{1, &CImageDisplayCtrl::TileCallback, this, kTileSide, kTileSide};
    if (!d32AddQueue(window, &area, 0, 0, 1, 0, &request)) {
        painter.fillRect(
            QRect(clientPart.left, clientPart.top, clientPart.Width(), clientPart.Height()),
            QColor(192, 192, 192));
        return;
    }
    d32IsInQueue(window, 1);
}

void CImageDisplayCtrl::DrawImageFrame(QPainter& painter) const {
    CRect image;
    GetImageClientRect(&image);
    DrawFrame(painter, QRect(image.left - 1, image.top - 1, image.Width() + 2, image.Height() + 2),
              QColor(128, 128, 128), QColor(255, 255, 255));
}

int CImageDisplayCtrl::TileCallback(int code, int, RECT* tile, void* control) {
    return static_cast<CImageDisplayCtrl*>(control)->DrawTile(code, tile);
}

int CImageDisplayCtrl::DrawTile(int code, RECT* tile) {
    const HWND window = qlm::HwndFromWidget(this);
    const HDC dc = qlm::GetWindowDc(window);
    if (!dc) {
        d32IsInQueue(window, 0);
        return 1;
    }
    DisplayBuffer& buffer = SharedBuffer();
    // At the start code the rectangle is the whole queued area. Reserving here reports a lack of
    // memory before the first tile; later tiles of this size fit without growing the buffer.
    if (code == kQueueStart) {
        // Room for one whole tile of the area and its zoomed rows.
        const int w = std::min<int>(tile->right - tile->left, kTileSide);
        const int h = std::min<int>(tile->bottom - tile->top, kTileSide);
        return buffer.Reserve(TileBytes(std::max(w, 0), std::max(h, 0), m_zoom)) ? 1 : 0;
    }
    if (code != kQueueTile)
        return 1;

    CRect t;
    if (!t.IntersectRect(*tile, CRect(0, 0, m_width, m_height)))
        return 1;
    if (m_zoom <= -2) {
        // Columns and rows that the client pixel before already shows.
        const int s = -m_zoom;
        // Rounds up to the next block start. At zoom -3 a tile starting at column 128 moves to
        // 129, since column 128 shares client pixel 42 with columns 126 and 127 of the tile
        // before.
        t.left = (t.left + s - 1) / s * s;
        t.top = (t.top + s - 1) / s * s;
        if (t.IsRectEmpty())
            return 1;
    }
    CRect client = t;
    ImageRectToClient(&client);
    if (client.IsRectEmpty())
        return 1;
    if (TileObserver())
        TileObserver()(t);

    const int w = t.Width(), h = t.Height();
    if (!buffer.Reserve(TileBytes(w, h, m_zoom)))
        return 0;
    // Taken only after Reserve, which may have replaced the block. The zoomed rows start right
    // behind the w x h unzoomed ones.
    BYTE* rows = buffer.block.get();
    BYTE* zoomed = rows + std::size_t(w) * std::size_t(h) * 3;
    for (int y = 0; y < h; ++y) {
        const std::size_t at =
            (std::size_t(t.top + y) * std::size_t(m_width) + std::size_t(t.left));
        const BYTE* image = m_pixels + at * 3;
        BYTE* out = rows + std::size_t(y) * std::size_t(w) * 3;
        // Blending needs both planes; with either one missing the image is copied as opaque.
        if (!m_mask || !m_background) {
            std::memcpy(out, image, std::size_t(w) * 3);
            continue;
        }
        const BYTE* back = m_background + at * 3;
        const BYTE* mask = m_mask + at;
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const int m = mask[x], i = 3 * x + c;
                // The two ends are handled apart because the shift divides by 256, not 255: an
                // opaque 255 would come out as 254. In between, mask 128 over back 100 with image
                // 200 gives (12700 + 25600) >> 8 = 149.
                out[i] = m == 255 ? image[i]
                         : m == 0 ? back[i]
                                  : BYTE((back[i] * (255 - m) + image[i] * m) >> 8);
            }
    }
    // Zooms -1 and 0 are enlarged by 1, which matches the plain count that ZoomedCount gives for
    // them.
    const BOOL zoomedOk = m_zoom <= -2 ? ReduceRows(24, zoomed, rows, w, h, -m_zoom)
                                       : EnlargeRows(24, zoomed, rows, w, h, std::max(m_zoom, 1));
    const int outW = ZoomedCount(w, m_zoom), outH = ZoomedCount(h, m_zoom);
    HDISP show = 0;
    const bool shown = zoomedOk && disp32ShowInit(&show, dc, 24, client, 0, TRUE, TRUE) &&
                       disp32ShowData(show, zoomed, 0, 0, outH, outW * 3);
    // The handle is ended whenever one was obtained, even if showing the data failed.
    if (show)
        disp32ShowEnd(show);
    // A tile that cannot be shown also removes this window's queue, so the remaining tiles are not
    // tried.
    if (!shown) {
        d32DeleteQueue(window);
        return 0;
    }
    return 1;
}
