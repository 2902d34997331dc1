/*
 * Tracks the mouse over a push button and paints the button from the resulting flags. Press sets
 * m_pressed and m_inside, moves keep m_inside current, and a release posts the command only if the
 * pointer is still inside. CurrentLook turns the flags into a frame style, which paintEvent draws
 * before DrawContent places the image or text. The mouse handlers test m_enabled, not the widget's
 * own enabled state.
 */
#include "icon_button.h"

#include "control_command.h"
#include "painter_fill_target.h"
#include "sys_colors.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// One colour where the image has a pixel that is neither light grey nor
// white once laid on light grey, transparent elsewhere.
QImage EmbossMask(const QImage& image, const QColor& colour) {
    // Laying the image on grey first turns its transparent pixels into 0xC0C0C0, so the test below
    // drops them as background too. A 0x202020 outline becomes ink, while white paper stays
    // transparent.
    QImage onGrey(image.size(), QImage::Format_ARGB32);
    onGrey.fill(QColor(0xC0, 0xC0, 0xC0));
    {
        // The painter must end before the pixels are read, hence the inner scope.
        QPainter p(&onGrey);
        p.drawImage(0, 0, image);
    }
    QImage mask(image.size(), QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    const QRgb ink = colour.rgba();
    for (int y = 0; y < onGrey.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(onGrey.constScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(mask.scanLine(y));
        for (int x = 0; x < onGrey.width(); ++x) {
            const QRgb c = src[x] & 0xFFFFFF;
            if (c != 0xC0C0C0 && c != 0xFFFFFF)
                dst[x] = ink;
        }
    }
    return mask;
}

} // namespace

CIconButton::CIconButton(QWidget* parent, int id) : QWidget(parent) {
    qlm::SetDlgCtrlID(this, id);
    qlm::SetWindowUserData(this, kIconButtonMark);
    // Hover needs the moves without a button held.
    setMouseTracking(true);
}

// The list is kept as a plain pointer and read at each paint, so it must outlive the button or be
// replaced first.
void CIconButton::SetImage(CImageList* list, int index, BOOL flat) {
    m_images = list ? list : &m_ownImages;
    m_index = index;
    m_flat = flat;
    m_edgeWidth = 1;
    update();
}

// A click never changes the check state; the owner sets it here. Any nonzero value counts as
// checked.
void CIconButton::SetCheck(int state, BOOL redraw) {
    m_check = state;
    if (redraw)
        update();
}

BOOL CIconButton::Enable(BOOL enable) {
    const BOOL previous = m_enabled;
    // Stored as exactly TRUE or FALSE, so that two different nonzero arguments do not count as a
    // change. Clearing the flags below drops a press in progress, and its release then posts
    // nothing.
    m_enabled = enable ? TRUE : FALSE;
    if (previous != m_enabled) {
        if (!m_enabled)
            m_pressed = m_inside = false;
        update();
    }
    return previous;
}

void CIconButton::SetWindowText(const QString& text) {
    m_text = text;
    update();
}

CIconButton::Look CIconButton::CurrentLook() const {
    // A press dragged off the button looks raised again, which shows that letting go there will
    // not click. An idle flat button gets no frame with images and an etched one with text.
    const bool pressedLook = (m_pressed && m_inside) || m_check;
    if (!m_flat)
        return pressedLook ? Look::Pressed : Look::Raised;
    if (m_inside || m_pressed || m_check)
        return pressedLook ? Look::Pressed : Look::Raised;
    return IsTextButton() ? Look::Etched : Look::NoFrame;
}

QSize CIconButton::sizeHint() const {
    // A 16 x 16 image gives 22 x 22. Text is not measured, so a text button needs its width set by
    // its owner.
    const QSize image = m_images->IsCreated() ? m_images->GetImageSize() : QSize(16, 16);
    return image + QSize(6, 6);
}

void CIconButton::paintEvent(QPaintEvent*) {
    using namespace qlm;
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, SysColor(COLOR_BTNFACE));
    const Look look = CurrentLook();
    int edge = m_edgeWidth;
    if (!m_flat) {
        edge = 2;
        if (look == Look::Pressed) {
            Draw3dRect(p, r, SysColor(COLOR_WINDOWFRAME), SysColor(COLOR_BTNHIGHLIGHT));
            Draw3dRect(p, r.adjusted(1, 1, -1, -1), SysColor(COLOR_BTNSHADOW),
                       SysColor(COLOR_BTNFACE));
        } else {
            Draw3dRect(p, r, SysColor(COLOR_BTNHIGHLIGHT), SysColor(COLOR_WINDOWFRAME));
            Draw3dRect(p, r.adjusted(1, 1, -1, -1), SysColor(COLOR_BTNFACE),
                       SysColor(COLOR_BTNSHADOW));
        }
    } else if (look == Look::Pressed) {
        Draw3dRect(p, r, SysColor(COLOR_BTNSHADOW), SysColor(COLOR_BTNHIGHLIGHT));
    } else if (look == Look::Raised) {
        Draw3dRect(p, r, SysColor(COLOR_BTNHIGHLIGHT), SysColor(COLOR_BTNSHADOW));
    } else if (look == Look::Etched) {
        // The colours are those of the flat pressed frame; only the content, which is not shifted
        // here, tells the two apart.
        Draw3dRect(p, r, SysColor(COLOR_BTNSHADOW), SysColor(COLOR_BTNHIGHLIGHT));
    }
    const QRect content = r.adjusted(edge, edge, -edge, -edge);
    p.fillRect(content, SysColor(COLOR_BTNFACE));
    DrawContent(p, content, edge, look == Look::Pressed);
}

void CIconButton::DrawContent(QPainter& p, const QRect& content, int edge, bool pressed) {
    using namespace qlm;
    const int shift = pressed ? 1 : 0;
    // Centres the item and moves it by one pixel when pressed. In a flat 22 x 22 button the
    // content starts at 1 and is 20 wide, so a 16-pixel image lands at 1 - 1 + (20 - 16 + 2) / 2 =
    // 3, or 4 when pressed.
    auto place = [&](QSize item) {
        return QPoint(
            content.left() - edge + (content.width() - item.width() + edge + 1) / 2 + shift,
            content.top() - edge + (content.height() - item.height() + edge + 1) / 2 + shift);
    };
    if (IsTextButton()) {
        if (m_text.isEmpty())
            return;
        const QFontMetrics metrics(font());
        const QSize textSize(metrics.horizontalAdvance(m_text), metrics.height());
        const QPoint at = place(textSize);
        const QRect box(at, textSize);
        if (m_enabled) {
            p.setPen(SysColor(COLOR_WINDOWTEXT));
            p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_text);
        } else {
            p.setPen(SysColor(COLOR_BTNHIGHLIGHT));
            p.drawText(box.translated(1, 1), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                       m_text);
            p.setPen(SysColor(COLOR_BTNSHADOW));
            p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_text);
        }
        return;
    }
    const QImage image = m_images->Image(m_index);
    if (image.isNull())
        return;
    const QPoint at = place(image.size());
    if (m_enabled) {
        p.drawImage(at, image);
    } else {
        p.drawImage(at + QPoint(1, 1), EmbossMask(image, SysColor(COLOR_BTNHIGHLIGHT)));
        p.drawImage(at, EmbossMask(image, SysColor(COLOR_BTNSHADOW)));
    }
}

void CIconButton::Press(const QPoint& point) {
    if (m_pressed)
        return;
    if (focusPolicy() & Qt::TabFocus)
        setFocus(Qt::MouseFocusReason);
    if (rect().contains(point)) {
        m_pressed = true;
        m_inside = true;
        update();
    }
}

void CIconButton::mousePressEvent(QMouseEvent* event) {
    if (!m_enabled)
        return;
    if (event->button() == Qt::LeftButton)
        Press(event->position().toPoint());
}

// Qt sends this event in place of the second press of a fast pair, so without it the second click
// would be lost.
void CIconButton::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!m_enabled)
        return;
    if (event->button() == Qt::LeftButton)
        Press(event->position().toPoint());
}

void CIconButton::mouseMoveEvent(QMouseEvent* event) {
    if (!m_enabled)
        return;
    QWidget* grabber = QWidget::mouseGrabber();
    if (m_pressed && grabber && grabber != this) {
        // Another window took the mouse: the press ends without a click.
        m_pressed = false;
        m_inside = false;
        update();
        return;
    }
    const bool inside = rect().contains(event->position().toPoint());
    // A button that is not flat has no hover look and needs tracking only during a press.
    // Repainting happens only when the pointer crosses the edge.
    if (m_pressed || m_flat) {
        if (inside != m_inside) {
            m_inside = inside;
            update();
        }
    }
}

void CIconButton::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_enabled || event->button() != Qt::LeftButton || !m_pressed)
        return;
    if (m_inside)
        qlm::PostCommand(parentWidget(), UINT(qlm::GetDlgCtrlID(this)), qlm::BN_CLICKED, this);
    m_pressed = false;
    // Only a flat button keeps its hover state after the release.
    m_inside = rect().contains(event->position().toPoint()) && m_flat;
    update();
}

void CIconButton::leaveEvent(QEvent*) {
    // During a press m_inside is left to the move events, which Qt keeps sending while the button
    // is held.
    if (!m_pressed && m_inside) {
        m_inside = false;
        update();
    }
}

void CIconButton::changeEvent(QEvent* event) {
    // Enabling or disabling the window keeps the own state (see the class
    // comment); only the picture is refreshed.
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}
