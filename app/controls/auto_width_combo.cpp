/*
 * Combo box that measures its items each time the list opens and widens the list, not itself, when
 * they need more room. Painting is left to Qt unless nothing is selected and a header is set; then
 * the header is drawn in place of the item text.
 */
#include "auto_width_combo.h"

#include "control_command.h"

#include <QAbstractItemView>
#include <QStyle>
#include <QStylePainter>

#include <algorithm>

namespace {
constexpr int kEdge = 2; // the platform's edge width and height
}

CAutoWidthCombo::CAutoWidthCombo(QWidget* parent, int id) : QComboBox(parent) {
    qlm::SetDlgCtrlID(this, id);
}

void CAutoWidthCombo::SetHeaderText(const QString& text) {
    m_header = text;
    update();
}

int CAutoWidthCombo::NeededDropWidth() const {
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    int needed = widest + 2 * kEdge + 1;
    // The list shows at most maxVisibleItems rows; more need the scroll bar.
    const int rowHeight = std::max(view()->sizeHintForRow(0), metrics.height());
    // Comparing heights amounts to count() > maxVisibleItems(): with 12 items and 10 visible rows
    // the scroll bar's width is added.
    if (count() * rowHeight + 2 * kEdge > maxVisibleItems() * rowHeight + 2 * kEdge)
        needed += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return needed;
}

int CAutoWidthCombo::GetDroppedWidth() const {
    return std::max(width(), view()->minimumWidth());
}

void CAutoWidthCombo::showPopup() {
    const int needed = NeededDropWidth();
    // The minimum must be set before the base class lays out and shows the list.
    if (width() < needed)
        view()->setMinimumWidth(needed);
    QComboBox::showPopup();
}

void CAutoWidthCombo::paintEvent(QPaintEvent* event) {
    if (currentIndex() >= 0 || m_header.isEmpty())
        return QComboBox::paintEvent(event);
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The frame and arrow are drawn first without text; the label follows in the bold font set on
    // the painter.
    option.currentText.clear();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    QFont bold = font();
    bold.setWeight(QFont::Bold);
    painter.setFont(bold);
    option.currentText = m_header;
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
