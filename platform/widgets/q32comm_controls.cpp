/*
 * Draws and runs two small custom-painted controls, created by class name once a registration flag
 * is set. The icon button cuts its pictures when its text is set, so painting only chooses among
 * them; the mouse handlers keep a pressed and an inside flag that the paint code reads, and a
 * completed click goes to the parent as a command. The slider button stores no number: whenever it
 * opens its popup it looks up the edit and the range among its earlier siblings, so the order of
 * the parent's children matters.
 */
#include "q32comm_controls.h"

#include "control_command.h"
#include "sys_colors.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace qlm {

namespace {

std::atomic<bool> g_registered{false};

// Compared with ARGB32 pixels, hence the full alpha byte; only an exact match becomes transparent.
constexpr QRgb kKeyColour = 0xFFC0C0C0;

// The picture of one pair, with the key colour made transparent.
QImage CutPicture(const ModuleBitmapLoader& bitmaps, UINT id, const QRect& rect) {
    if (!bitmaps || rect.isEmpty())
        return {};
    const QImage bitmap = bitmaps(id);
    // The rectangle must lie wholly inside the bitmap: 16,0,16,15 covers columns 16 to 31, so a
    // bitmap 32 wide passes and one 31 wide gives a null picture.
    if (bitmap.isNull() || !bitmap.rect().contains(rect))
        return {};
    QImage picture = bitmap.copy(rect).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if (row[x] == kKeyColour)
                row[x] = 0;
    }
    return picture;
}

// Flat edge: raised or sunken, one pixel.
void DrawEdge(QPainter& p, const QRect& r, bool sunken) {
    const QColor tl = SysColor(sunken ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT);
    const QColor br = SysColor(sunken ? COLOR_BTNHIGHLIGHT : COLOR_BTNSHADOW);
    // The top and left lines stop one pixel short, leaving the top right and bottom left corners
    // to the lines drawn next.
    p.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), tl);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), tl);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), br);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), br);
}

} // namespace

int InitIButtonDLL() {
    g_registered = true;
    return 1;
}

bool IButtonClassesRegistered() {
    return g_registered;
}

QWidget* CreateQ32CommControl(const char* className, QWidget* parent, int id, const QString& text,
                              DWORD style, ModuleBitmapLoader bitmaps) {
    if (!g_registered || !className)
        return nullptr;
    if (std::strcmp(className, "QN32IconBtn") == 0)
        return new QN32IconBtn(parent, id, text, std::move(bitmaps), style);
    if (std::strcmp(className, "QN32SliderBtn") == 0)
        return new QN32SliderBtn(parent, id);
    return nullptr;
}

QN32IconBtn::QN32IconBtn(QWidget* parent, int id, const QString& text, ModuleBitmapLoader bitmaps,
                         DWORD style)
    : QWidget(parent), m_bitmaps(std::move(bitmaps)), m_style(style) {
    SetDlgCtrlID(this, id);
    // Without tracking, moves arrive only while a button is held, and the raised edge would not
    // appear on hovering.
    setMouseTracking(true);
    SetWindowText(text);
}

void QN32IconBtn::SetWindowText(const QString& text) {
    setWindowTitle(text);
    // Old pictures go first, so a pair that fails to parse stays null instead of keeping its
    // former picture.
    m_pictures = {};
    const QStringList fields = text.split(';');
    // A pair is read only when both its fields exist: "5;0,0,16,15;6;0,0,8,8" has four fields, so
    // pairs 0 and 1 are read while 2 and 3 stay null. A bad pair is skipped without shifting the
    // later ones.
    for (int pair = 0; pair < 4 && 2 * pair + 1 < fields.size(); ++pair) {
        bool idOk = false;
        const UINT bitmapId = fields[2 * pair].trimmed().toUInt(&idOk);
        const QStringList r = fields[2 * pair + 1].split(',');
        if (!idOk || r.size() != 4)
            continue;
        int v[4];
        bool ok = true;
        // Stops at the first field that is not a number; v is used only after all four were
        // filled.
        for (int i = 0; i < 4 && ok; ++i)
            v[i] = r[i].trimmed().toInt(&ok);
        if (ok)
            m_pictures[size_t(pair)] =
                CutPicture(m_bitmaps, bitmapId, QRect(v[0], v[1], v[2], v[3]));
    }
    update();
}

// Changes the state without sending a command; only a click does that.
void QN32IconBtn::SetCheck(int state) {
    if (m_check == state)
        return;
    m_check = state;
    update();
}

QImage QN32IconBtn::CurrentPicture() const {
    // The checked pair starts at 2 and needs both the check style and a large checked picture;
    // otherwise the normal pair serves the checked state too.
    const size_t base = (m_check && (m_style & kIbsCheck) && !m_pictures[2].isNull()) ? 2 : 0;
    const QImage& large = m_pictures[base];
    const QImage& small = m_pictures[base + 1];
    // Leaves one pixel on each side for the edge. A 20 x 19 button has room for 18 x 17, so a 24 x
    // 24 picture gives way to the smaller one if there is one.
    const QSize room = size() - QSize(2, 2);
    if (!small.isNull() && (large.width() > room.width() || large.height() > room.height()))
        return small;
    return large;
}

QSize QN32IconBtn::sizeHint() const {
    const QSize picture = m_pictures[0].isNull() ? QSize(16, 15) : m_pictures[0].size();
    return picture + QSize(4, 4);
}

void QN32IconBtn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), SysColor(COLOR_BTNFACE));
    // Dragging out of the button while it is held raises it again, as releasing there is no click.
    // A checked push-like button stays sunken either way.
    const bool sunken = (m_pressed && m_inside) || (m_check && (m_style & kIbsPushLike));
    if (sunken || (m_inside && isEnabled()))
        DrawEdge(p, rect(), sunken);
    QImage picture = CurrentPicture();
    if (picture.isNull())
        return;
    QPixmap pixmap = QPixmap::fromImage(picture);
    if (!isEnabled()) {
        QStyleOption option;
        option.initFrom(this);
        pixmap = style()->generatedIconPixmap(QIcon::Disabled, pixmap, &option);
    }
    // The picture moves one pixel right and down with the sunken edge.
    const int offset = sunken ? 1 : 0;
    p.drawPixmap((width() - pixmap.width()) / 2 + offset, (height() - pixmap.height()) / 2 + offset,
                 pixmap);
}

void QN32IconBtn::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_inside = true;
    update();
}

void QN32IconBtn::mouseMoveEvent(QMouseEvent* event) {
    // Qt keeps sending moves to the pressed widget even from outside it, so this also follows a
    // drag out and back in.
    const bool inside = rect().contains(event->position().toPoint());
    if (inside != m_inside) {
        m_inside = inside;
        update();
    }
}

void QN32IconBtn::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    const bool click = rect().contains(event->position().toPoint());
    m_inside = click;
    update();
    if (!click)
        return;
    // The check state changes before the command goes out, so a parent that calls GetCheck while
    // handling it reads the new state.
    if (m_style & kIbsCheck)
        SetCheck(m_check ? 0 : 1);
    // Sent last: no member is touched after the parent's handler has run.
    SendCommand(parentWidget(), UINT(GetDlgCtrlID(this)), BN_CLICKED, this);
}

void QN32IconBtn::leaveEvent(QEvent*) {
    // While the button is held, mouseMoveEvent and mouseReleaseEvent decide the inside flag.
    if (!m_pressed && m_inside) {
        m_inside = false;
        update();
    }
}

QN32SliderBtn::QN32SliderBtn(QWidget* parent, int id) : QWidget(parent) {
    SetDlgCtrlID(this, id);
    setCursor(Qt::PointingHandCursor);
}

// Walks the children up to this button and keeps the last edit met: with edits A and B before the
// button and C after it, the answer is B. Raising or lowering a sibling changes this order.
QLineEdit* QN32SliderBtn::Buddy() const {
    if (!parentWidget())
        return nullptr;
    QLineEdit* buddy = nullptr;
    for (QObject* sibling : parentWidget()->children()) {
        if (sibling == this)
            break;
        if (auto* edit = qobject_cast<QLineEdit*>(sibling))
            buddy = edit;
    }
    return buddy;
}

std::pair<int, int> QN32SliderBtn::Range() const {
    std::pair<int, int> range{0, 100};
    if (!parentWidget())
        return range;
    for (QObject* sibling : parentWidget()->children()) {
        if (sibling == this)
            break;
        const QVariant lo = sibling->property("minimum");
        const QVariant hi = sibling->property("maximum");
        // Pairs with minimum above maximum are passed over, so ShowSlider can clamp to the range.
        if (lo.isValid() && hi.isValid() && lo.toInt() <= hi.toInt())
            range = {lo.toInt(), hi.toInt()};
    }
    return range;
}

void QN32SliderBtn::ShowSlider() {
    QLineEdit* buddy = Buddy();
    // The popup deletes itself on closing, which clears m_popup and lets the next press open a new
    // one.
    if (!buddy || !isEnabled() || m_popup)
        return;
    const auto [lo, hi] = Range();
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* slider = new QSlider(Qt::Horizontal, popup);
    slider->setRange(lo, hi);
    bool ok = false;
    const int value = buddy->text().trimmed().toInt(&ok);
    // Set before valueChanged is connected, so opening alone never rewrites the edit: with "250"
    // and a range of 0 to 100 the slider stands at 100, but the text stays until the slider moves.
    slider->setValue(ok ? std::clamp(value, lo, hi) : lo);
    auto* layout = new QHBoxLayout(popup);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(slider);
    // A guarded pointer, since the edit may be destroyed while the popup is open.
    QPointer<QLineEdit> edit = buddy;
    connect(slider, &QSlider::valueChanged, popup, [edit](int v) {
        if (edit)
            edit->setText(QString::number(v));
    });
    connect(slider, &QSlider::sliderReleased, popup, &QWidget::close);
    popup->resize(140, popup->sizeHint().height());
    // Lines up the right edges: for a button 11 wide and a popup 140 wide, x is -129 from the
    // button's left.
    popup->move(mapToGlobal(QPoint(width() - popup->width(), height())));
    m_popup = popup;
    m_slider = slider;
    popup->show();
    slider->setFocus();
}

QSize QN32SliderBtn::sizeHint() const {
    return {11, 20};
}

void QN32SliderBtn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), SysColor(COLOR_BTNFACE));
    DrawEdge(p, rect(), false);
    // A small triangle pointing down.
    const QColor arrow = SysColor(isEnabled() ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    const int cx = width() / 2;
    const int cy = height() / 2 - 1;
    // Rows of 5, 3 and 1 pixels, each starting one pixel further right.
    for (int i = 0; i < 3; ++i)
        p.fillRect(QRect(cx - 2 + i, cy + i, 5 - 2 * i, 1), arrow);
}

void QN32SliderBtn::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        ShowSlider();
    else
        QWidget::mousePressEvent(event);
}

} // namespace qlm
