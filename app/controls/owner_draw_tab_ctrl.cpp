/*
 * Paints a tab bar with its own fonts and colours on tabs of one size. The setters store their
 * values and ask for a new layout or a repaint; paintEvent reads them back for each tab, and
 * ItemSize answers both size hints. A palette change of the application puts the system colours in
 * place of those an owner has set.
 */
#include "owner_draw_tab_ctrl.h"

#include "control_command.h"
#include "painter_fill_target.h"
#include "sys_colors.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionTab>

namespace {
constexpr UINT kModeBitmap = 199;
constexpr int kModeBitmapImages = 4;
constexpr int kMaxTabText = 127;
} // namespace

COwnerDrawTabCtrl::COwnerDrawTabCtrl(QWidget* parent, int id)
    : QTabBar(parent), m_face(qlm::GetSysColor(COLOR_BTNFACE)),
      m_selectedFace(qlm::GetSysColor(COLOR_BTNHIGHLIGHT)), m_text(qlm::GetSysColor(COLOR_BTNTEXT)),
      m_selectedText(qlm::GetSysColor(COLOR_BTNTEXT)) {
    qlm::SetDlgCtrlID(this, id);
    // Clicking a tab leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    // Expanding tabs would be stretched to fill the bar and lose their fixed size.
    setExpanding(false);
    setElideMode(Qt::ElideRight);
    // The tabs carry no pictures; the list is kept for owners that want them.
    LoadImageListFromBitmap(&m_images, kModeBitmap, kModeBitmapImages, kBitmapMaskColour);
}

BOOL COwnerDrawTabCtrl::SetFonts(int size, const LOGFONT* normal, const LOGFONT* selected) {
    m_size = size;
    // One font is enough to lock both: after a call with only the normal font, a later selected
    // font is refused. The new size still counts, hence the geometry update.
    if (m_normal || m_selected) {
        updateGeometry();
        return FALSE;
    }
    if (normal)
        m_normal = *normal;
    if (selected)
        m_selected = *selected;
    updateGeometry();
    update();
    return TRUE;
}

void COwnerDrawTabCtrl::SetFaceColors(COLORREF face, COLORREF selectedFace) {
    m_face = face;
    m_selectedFace = selectedFace;
    update();
}

void COwnerDrawTabCtrl::SetTextColors(COLORREF text, COLORREF selectedText) {
    m_text = text;
    m_selectedText = selectedText;
    update();
}

void COwnerDrawTabCtrl::UseSystemColors() {
    SetFaceColors(qlm::GetSysColor(COLOR_BTNFACE), qlm::GetSysColor(COLOR_HIGHLIGHT));
    SetTextColors(qlm::GetSysColor(COLOR_BTNTEXT), qlm::GetSysColor(COLOR_HIGHLIGHTTEXT));
}

QSize COwnerDrawTabCtrl::ItemSize() const {
    const QFontMetrics metrics(m_normal ? qlm::FontFromLogFont(*m_normal) : font());
    // Measured with the normal font for the selected tab too. Size 16, an average width of 7 and a
    // height of 15 give 112 x 25. Multiplying before dividing matters, as 5 / 3 alone would be 1
    // in integers.
    return {m_size * metrics.averageCharWidth(), metrics.height() * 5 / 3};
}

QSize COwnerDrawTabCtrl::tabSizeHint(int) const {
    return ItemSize();
}

QSize COwnerDrawTabCtrl::minimumTabSizeHint(int) const {
    return ItemSize();
}

void COwnerDrawTabCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab option;
        initStyleOption(&option, i);
        option.text.clear();
        // The style supplies only the tab's shape; face and text are painted over it below.
        style()->drawControl(QStyle::CE_TabBarTabShape, &option, &painter, this);
        const bool selected = i == currentIndex();
        // The inset leaves the drawn frame visible: 2 pixels at the left, top and right, 1 at the
        // bottom.
        const QRect inside = tabRect(i).adjusted(2, 2, -2, -1);
        painter.fillRect(inside, qlm::ToQColor(selected ? m_selectedFace : m_face));
        // A selected tab without its own font uses the normal one, and without that the widget's
        // font.
        const LOGFONT* lf = selected && m_selected ? &*m_selected : GetNormalFont();
        painter.setFont(lf ? qlm::FontFromLogFont(*lf) : font());
        painter.setPen(qlm::ToQColor(selected ? m_selectedText : m_text));
        const QString text = tabText(i).left(kMaxTabText);
        const QString shown =
            painter.fontMetrics().elidedText(text, Qt::ElideRight, inside.width());
        painter.drawText(inside, Qt::AlignCenter | Qt::TextSingleLine, shown);
    }
}

bool COwnerDrawTabCtrl::event(QEvent* event) {
    // The view's scheme again after the colours of the desktop changed.
    if (event->type() == QEvent::ApplicationPaletteChange) UseSystemColors();
    return QTabBar::event(event);
}
