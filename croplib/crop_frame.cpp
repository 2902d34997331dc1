/*
 * Lets the user edit a crop rectangle drawn over a zoomable image. m_crop is held in image pixels
 * and converted to client coordinates for drawing and hit testing. Mouse drags, arrow keys and
 * auto-scroll steps each work out a new rectangle and pass it to SetCropRect, which applies the
 * limits, invalidates the old and new outline and notifies the parent. A press sets the drag code
 * and anchor, moves use them and a release clears the drag; a timer carries on while the pointer
 * is beyond the view. Painting happens later, from the state then in force.
 */
#include "crop_frame.h"

#include "control_command.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <array>

namespace qlm::util {

namespace {

constexpr int kMinSide = 4;
constexpr int kAutoScrollMs = 30;

struct Handle {
    int code;
    POINT at;
};

// The handles of a client rectangle in hit-test order.
std::array<Handle, 8> Handles(const RECT& r) {
    // The right and bottom sides are exclusive, so the last pixel is at right - 1. A 36 x 36
    // rectangle at 0 has handles at 0, 17 and 35. Corner codes are sums of side bits, such as 12
    // for left and top. Corners come first, so they win where the boxes of a small rectangle
    // overlap.
    const int w = r.right - r.left - 1, h = r.bottom - r.top - 1;
    return {{{12, {r.left, r.top}},
             {9, {r.right - 1, r.top}},
             {3, {r.right - 1, r.bottom - 1}},
             {6, {r.left, r.bottom - 1}},
             {8, {r.left + w / 2, r.top}},
             {1, {r.right - 1, r.top + h / 2}},
             {2, {r.left + w / 2, r.bottom - 1}},
             {4, {r.left, r.top + h / 2}}}};
}

// The four edge strips: top, right, left, bottom.
std::array<QRect, 4> Edges(const RECT& r) {
    // Each strip stops one pixel short of a corner that the next one covers, so no corner pixel is
    // in two strips.
    const int w = r.right - r.left - 1, h = r.bottom - r.top - 1;
    return {{QRect(r.left, r.top, w, 1), QRect(r.right - 1, r.top, 1, h),
             QRect(r.left, r.top + 1, 1, h), QRect(r.left + 1, r.bottom - 1, w, 1)}};
}

QRect HandleBox(POINT at, int half) {
    return QRect(at.x - half, at.y - half, 2 * half + 1, 2 * half + 1);
}

// Keeps one dimension of a rectangle: too wide shrinks on both sides, 3 or
// less grows on both sides, then it is held inside 0..size.
void KeepSide(LONG& low, LONG& high, int size) {
    // This cuts a rectangle at the image's border and does not shift it; callers that want to keep
    // the extent use KeptInside first. The size must be at least 4, or the last step would put low
    // below 0.
    const int extent = high - low;
    if (extent > 3 && extent > size) {
        // Rounding up makes sure that the result fits: an extent of 101 in a size of 100 loses 1
        // on both sides and becomes 99.
        const int shrink = (extent - size + 1) / 2;
        low += shrink, high -= shrink;
    } else if (extent <= 3) {
        // Extents 0 and 2 become 4, and 1 and 3 become 5.
        const int grow = (5 - extent) / 2;
        low -= grow, high += grow;
    }
    if (low < 0) {
        low = 0;
        // With low now at 0, a high of 3 or less would leave too small an extent.
        if (high <= 3)
            high = kMinSide;
    }
    if (high > size) {
        high = size;
        if (high - low < kMinSide)
            low = size - kMinSide;
    }
}

} // namespace

int DefaultCropSide(int side) {
    // The division drops the remainder: sides from 44 give 36, 28 to 43 give 20, 12 to 27 give 8,
    // and smaller ones 4. From a side of 4 upwards the result fits inside the image.
    const int quarter = side / 4;
    return quarter > 10 ? 36 : quarter > 6 ? 20 : quarter > 2 ? 8 : 4;
}

void DrawCropTracker(QWidget* window, int left, int top, int right, int bottom, int flags) {
    (void)flags; // drawing and erasing both repaint the tracker's area from state
    if (!window)
        return;
    const RECT r{left, top, right, bottom};
    // update() only schedules a repaint, so a caller that moves the rectangle has to invalidate
    // the old place as well as the new one. The handle boxes are 9 x 9 here, the painted 5 x 5
    // plus the margin of 2.
    QRegion region;
    for (const QRect& edge : Edges(r))
        region += edge.adjusted(-2, -2, 2, 2);
    for (const Handle& h : Handles(r))
        region += HandleBox(h.at, 2 + 2);
    window->update(region);
}

void PaintCropTracker(QPainter& painter, const RECT& client, int flags) {
    if (flags & kTrackerOutline) {
        const QBrush halftone(Qt::black, Qt::Dense4Pattern);
        for (const QRect& edge : Edges(client)) {
            painter.fillRect(edge, Qt::white);
            // The pattern brush leaves gaps, through which the white below shows as dots.
            painter.fillRect(edge, halftone);
        }
    }
    if (flags & kTrackerHandles)
        for (const Handle& h : Handles(client))
            painter.fillRect(HandleBox(h.at, 2), QColor(0, 0, 255));
}

CCropFrameWnd::CCropFrameWnd(QWidget* parent, int id) : CZoomPreviewWnd(parent, id) {
    // Focus by Tab or click is needed for the arrow keys, and the handles are shown only with
    // focus.
    setFocusPolicy(Qt::StrongFocus);
    m_autoScroll.setInterval(kAutoScrollMs);
    QObject::connect(&m_autoScroll, &QTimer::timeout, this, [this] { AutoScrollStep(); });
}

void CCropFrameWnd::SetImage(int flags, BOOL is24Bit, const BYTE* pixels, int width, int height,
                             HPALETTE palette) {
    // The old outline has to be invalidated before the base class takes the new image, since the
    // conversion to client coordinates depends on the image shown.
    if (!m_crop.IsRectEmpty()) {
        const CRect old = TrackerClientRect();
        DrawCropTracker(viewport(), old.left, old.top, old.right, old.bottom, 0);
    }
    CZoomPreviewWnd::SetImage(flags, is24Bit, pixels, width, height, palette);
    // Emptying the rectangle first makes SetCropRect accept the default even when it equals the
    // previous rectangle, so the parent is still notified.
    m_crop.SetRectEmpty();
    if (HasImage())
        SetCropRect(0, 0, DefaultCropSide(width), DefaultCropSide(height));
}

CRect CCropFrameWnd::TrackerClientRect() const {
    return ImageToClientRect(m_crop);
}

void CCropFrameWnd::SetCropRect(int left, int top, int right, int bottom) {
    CRect r(left, top, right, bottom);
    r.NormalizeRect();
    // An empty request is ignored while there is no rectangle. When there is one, the request does
    // not clear it: KeepSide grows it to the minimum.
    if ((r.IsRectEmpty() && m_crop.IsRectEmpty()) || r == m_crop)
        return;
    KeepSide(r.left, r.right, ImageWidth());
    KeepSide(r.top, r.bottom, ImageHeight());
    // Compared again because the limits can bring the request back to the present rectangle, for
    // example when a right side of 101 is cut to an image width of 100. Then nothing is repainted
    // or notified.
    if (r == m_crop)
        return;
    if (!m_crop.IsRectEmpty()) {
        const CRect old = TrackerClientRect();
        DrawCropTracker(viewport(), old.left, old.top, old.right, old.bottom, 0);
    }
    m_crop = r;
    const CRect now = TrackerClientRect();
    DrawCropTracker(viewport(), now.left, now.top, now.right, now.bottom,
                    kTrackerOutline | kTrackerHandles);
    // Sent after m_crop is stored, because the dialog answers by reading GetCropRect.
    Notify(kNotifyCropChanged);
}

BOOL CCropFrameWnd::GetMouseImagePoint(POINT* out) const {
    if (!out)
        return FALSE;
    *out = ClientToImage(m_lastMouse);
    // The point is written even when the result is FALSE.
    return out->x >= 0 && out->x <= ImageWidth() && out->y >= 0 && out->y <= ImageHeight();
}

int CCropFrameWnd::HitTest(POINT client) const {
    if (m_crop.IsRectEmpty() || !HasImage())
        return kHitNone;
    const CRect r = TrackerClientRect();
    CRect grown = r;
    // This bounds the catch area outside the rectangle to 2 pixels, while the 7 x 7 boxes below
    // reach 3 pixels inwards. Cutting it to the view keeps scrolled-out parts from being hit.
    grown.InflateRect(2, 2);
    grown.IntersectRect(grown, ClientRect());
    if (!grown.PtInRect(client))
        return kHitNone;
    for (const Handle& h : Handles(r))
        if (HandleBox(h.at, 3).contains(client.x, client.y))
            return h.code;
    // Zero is a real hit, the inside, so callers must compare with kHitNone and not test for
    // non-zero.
    return 0;
}

// Left: at least 0 and 4 pixels before the right side; right: at least
// 4 after the left side and at most the image width; likewise vertically.
bool CCropFrameWnd::ResizeRule(int code, int x, int y, CRect* rect) const {
    const CRect before = *rect;
    // The opposite side stays put and cannot be crossed: with the right side at 50, dragging the
    // left one to 48 stops at 46. A coordinate whose side bits are not in the code is ignored.
    if (code & kHitLeft)
        rect->left = std::min<int>(std::max(x, 0), rect->right - kMinSide);
    if (code & kHitRight)
        rect->right = std::min<int>(std::max<int>(x, rect->left + kMinSide), ImageWidth());
    if (code & kHitTop)
        rect->top = std::min<int>(std::max(y, 0), rect->bottom - kMinSide);
    if (code & kHitBottom)
        rect->bottom = std::min<int>(std::max<int>(y, rect->top + kMinSide), ImageHeight());
    return !(*rect == before);
}

CRect CCropFrameWnd::KeptInside(CRect r) const {
    // Shifts the rectangle and keeps its size: in an image 100 wide, 70..110 becomes 60..100. This
    // relies on it being no larger than the image.
    if (r.left < 0)
        r.OffsetRect(-r.left, 0);
    if (r.right > ImageWidth())
        r.OffsetRect(ImageWidth() - r.right, 0);
    if (r.top < 0)
        r.OffsetRect(0, -r.top);
    if (r.bottom > ImageHeight())
        r.OffsetRect(0, ImageHeight() - r.bottom);
    return r;
}

void CCropFrameWnd::UpdateCursor(int hit) {
    switch (hit) {
    case 1:
    case 4:
        viewport()->setCursor(Qt::SizeHorCursor);
        break;
    case 2:
    case 8:
        viewport()->setCursor(Qt::SizeVerCursor);
        break;
    // Bottom-right (3) and top-left (12) lie on the falling diagonal, 6 and 9 on the rising one.
    case 3:
    case 12:
        viewport()->setCursor(Qt::SizeFDiagCursor);
        break;
    case 6:
    case 9:
        viewport()->setCursor(Qt::SizeBDiagCursor);
        break;
    case 0:
        viewport()->setCursor(Qt::SizeAllCursor);
        break;
    default:
        viewport()->unsetCursor();
        break;
    }
}

void CCropFrameWnd::PaintOverlay(QPainter& painter) {
    if (m_crop.IsRectEmpty())
        return;
    PaintCropTracker(painter, TrackerClientRect(),
                     hasFocus() ? kTrackerOutline | kTrackerHandles : kTrackerOutline);
}

// Gaining or losing focus shows or hides the handles, so both focus events invalidate the tracker.
void CCropFrameWnd::focusInEvent(QFocusEvent* event) {
    CZoomPreviewWnd::focusInEvent(event);
    const CRect r = TrackerClientRect();
    if (!m_crop.IsRectEmpty())
        DrawCropTracker(viewport(), r.left, r.top, r.right, r.bottom, 3);
}

void CCropFrameWnd::focusOutEvent(QFocusEvent* event) {
    CZoomPreviewWnd::focusOutEvent(event);
    const CRect r = TrackerClientRect();
    if (!m_crop.IsRectEmpty())
        DrawCropTracker(viewport(), r.left, r.top, r.right, r.bottom, 0);
}

// Outside the rectangle a click makes a new 8 x 8 rectangle around the point;
// on a handle or inside it starts a drag from the point, snapped to the
// dragged sides.
void CCropFrameWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return CZoomPreviewWnd::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    if (!HasImage())
        return;
    const QPoint at = event->position().toPoint();
    const POINT p{at.x(), at.y()};
    CRect image = ImageClientRect();
    // The margin lets handles on the image's border be grabbed from just outside it.
    image.InflateRect(2, 2);
    if (!image.PtInRect(p))
        return;
    const int hit = HitTest(p);
    const POINT ip = ClientToImage(p);
    if (hit == kHitNone) {
        // Near a border the square is cut: a click at x 1 asks for -3..5 and gets 0..5. No drag
        // begins.
        SetCropRect(ip.x - 4, ip.y - 4, ip.x + 4, ip.y + 4);
        return;
    }
    // For a hit inside, no side bit is set and the anchor stays at the pressed point, from which
    // the move is measured.
    m_anchor = ip;
    if (hit & kHitRight)
        m_anchor.x = m_crop.right;
    if (hit & kHitLeft)
        m_anchor.x = m_crop.left;
    if (hit & kHitBottom)
        m_anchor.y = m_crop.bottom;
    if (hit & kHitTop)
        m_anchor.y = m_crop.top;
    m_dragCode = hit;
    m_dragging = true;
}

void CCropFrameWnd::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Stored before the notification, since the dialog answers it with GetMouseImagePoint.
    m_lastMouse = POINT{at.x(), at.y()};
    Notify(kNotifyMouseOverImage);
    if (!m_dragging)
        return UpdateCursor(HitTest(m_lastMouse));
    m_autoScroll.stop();
    const CRect view = ClientRect();
    const CRect image = ImageClientRect();
    m_beyondX = at.x() < 0 ? -1 : at.x() >= view.right ? 1 : 0;
    m_beyondY = at.y() < 0 ? -1 : at.y() >= view.bottom ? 1 : 0;
    // Held to the image in client coordinates, then again after the conversion, so that rounding
    // cannot take the point past 0 or the image size.
    const POINT clamped{std::clamp<LONG>(at.x(), image.left, image.right),
                        std::clamp<LONG>(at.y(), image.top, image.bottom)};
    POINT ip = ClientToImage(clamped);
    ip.x = std::clamp<LONG>(ip.x, 0, ImageWidth());
    ip.y = std::clamp<LONG>(ip.y, 0, ImageHeight());
    CRect r = m_crop;
    if (m_dragCode != 0) {
        if (ResizeRule(m_dragCode, ip.x, ip.y, &r))
            SetCropRect(r.left, r.top, r.right, r.bottom);
    } else if (!(ip == m_anchor)) {
        r.OffsetRect(ip.x - m_anchor.x, ip.y - m_anchor.y);
        r = KeptInside(r);
        SetCropRect(r.left, r.top, r.right, r.bottom);
        // The anchor follows the pointer even when KeptInside held the rectangle back, so the
        // rectangle moves off the border as soon as the pointer turns round.
        m_anchor = ip;
    }
    viewport()->update();
    if (m_beyondX || m_beyondY)
        m_autoScroll.start();
}

void CCropFrameWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return CZoomPreviewWnd::mouseReleaseEvent(event);
    m_dragging = false;
    // Zero would mean the inside, so the resting value is kHitNone.
    m_dragCode = kHitNone;
    m_autoScroll.stop();
}

// One step of the scrolling while a drag is beyond the view: the dragged
// side (or the whole rectangle) moves one image pixel that way and the view
// follows; the loop stops at the next mouse event or when nothing moves.
void CCropFrameWnd::AutoScrollStep() {
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    // A direction counts only while its scroll bar has room left.
    const int dx =
        (m_beyondX < 0 && h->value() > h->minimum()) || (m_beyondX > 0 && h->value() < h->maximum())
            ? m_beyondX
            : 0;
    const int dy =
        (m_beyondY < 0 && v->value() > v->minimum()) || (m_beyondY > 0 && v->value() < v->maximum())
            ? m_beyondY
            : 0;
    CRect r = m_crop;
    bool moved = false;
    if (m_dragging && (dx || dy)) {
        if (m_dragCode != 0) {
            // For a code without a left or right bit this x is not used by ResizeRule, and
            // likewise y without top or bottom.
            const int x = (m_dragCode & kHitLeft ? r.left : r.right) + dx;
            const int y = (m_dragCode & kHitTop ? r.top : r.bottom) + dy;
            moved = ResizeRule(m_dragCode, x, y, &r);
        } else {
            r.OffsetRect(dx, dy);
            r = KeptInside(r);
            moved = !(r == m_crop);
        }
    }
    if (!moved) {
        // The view may still end short of the rectangle, so the corner towards the pointer is
        // brought into view before the timer rests.
        m_autoScroll.stop();
        const POINT corner{dx < 0 || m_beyondX < 0 ? r.left : r.right,
                           dy < 0 || m_beyondY < 0 ? r.top : r.bottom};
        ScrollIntoView(corner);
        return;
    }
    // Enlarged 3 times, one image pixel covers 3 client pixels and the view scrolls by 3;
    // reductions are negative and scroll by 1.
    const int step = std::max(GetZoom(), 1);
    SetCropRect(r.left, r.top, r.right, r.bottom);
    ScrollBy(dx * step, dy * step);
}

void CCropFrameWnd::ScrollIntoView(POINT image) {
    const POINT c = ImageToClient(image);
    const CRect view = ClientRect();
    // Scrolls by just the missing distance: in a view 300 wide, 320 gives 20, -15 gives -15, and
    // 300 itself gives 0.
    const int dx = c.x < 0 ? c.x : c.x > view.right ? c.x - view.right : 0;
    const int dy = c.y < 0 ? c.y : c.y > view.bottom ? c.y - view.bottom : 0;
    ScrollBy(dx, dy);
}

// Arrow keys move the rectangle one image pixel, or with Ctrl or Shift
// resize its bottom-right corner; the moved corner is scrolled into view.
void CCropFrameWnd::keyPressEvent(QKeyEvent* event) {
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    // Zooming goes through the parent as a button command, so that the dialog also updates its
    // caption. The numbers must match its kZoomInId and kZoomOutId.
    if (m_dragging && keypad && (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Minus)) {
        if (parentWidget())
            SendCommand(parentWidget(), event->key() == Qt::Key_Plus ? 2007 : 2008, BN_CLICKED,
                        this);
        return;
    }
    int dx = 0, dy = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        dx = -1;
        break;
    case Qt::Key_Right:
        dx = 1;
        break;
    case Qt::Key_Up:
        dy = -1;
        break;
    case Qt::Key_Down:
        dy = 1;
        break;
    default:
        // QWidget's handler ignores the key, which lets it travel on to the parent, so Enter and
        // Escape still reach the dialog.
        return QWidget::keyPressEvent(event);
    }
    if (m_crop.IsRectEmpty())
        return;
    CRect r = m_crop;
    POINT corner;
    if (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) {
        // The result is not needed, since SetCropRect returns early for an unchanged rectangle.
        ResizeRule(kHitRight | kHitBottom, r.right + dx, r.bottom + dy, &r);
        corner = POINT{r.right, r.bottom};
    } else {
        r.OffsetRect(dx, dy);
        r = KeptInside(r);
        corner = POINT{r.left, r.top};
    }
    SetCropRect(r.left, r.top, r.right, r.bottom);
    ScrollIntoView(corner);
}

} // namespace qlm::util
