/*
 * Steps a number within a range and writes it to a buddy edit. Arrow clicks and the buddy's keys,
 * caught by the event filter, meet in Step, which consults the delta filter, reads the position
 * with GetPos32 and writes it with SetPos32. A readable number in the buddy is the position;
 * m_position serves when there is no buddy or its text is no number.
 */
#include "spin_button_ctrl.h"

#include "control_command.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

CSpinButtonCtrl::CSpinButtonCtrl(QWidget* parent, int id)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this)) {
    qlm::SetDlgCtrlID(this, id);
    // As small as its arrows wherever a layout puts it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolButton* b : {m_up, m_down}) {
        // Holding an arrow down repeats its clicks, and so the steps.
        b->setAutoRepeat(true);
        // The focus stays in the buddy while an arrow is clicked, so the edit sees no loss of
        // focus.
        b->setFocusPolicy(Qt::NoFocus);
        // The arrows share the control's own size, whatever their hints say.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        layout->addWidget(b);
    }
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    connect(m_up, &QToolButton::clicked, this, [this] { Step(+1); });
    connect(m_down, &QToolButton::clicked, this, [this] { Step(-1); });
}

void CSpinButtonCtrl::SetRange32(int lower, int upper) {
    m_lower = lower;
    m_upper = upper;
    // Only the stored position is clamped here; the buddy's text stays until the next SetPos32.
    m_position = std::clamp(m_position, GetMinimum(), GetMaximum());
}

void CSpinButtonCtrl::GetRange32(int& lower, int& upper) const {
    lower = m_lower;
    upper = m_upper;
}

void CSpinButtonCtrl::SetBuddy(QLineEdit* buddy) {
    if (m_buddy) m_buddy->removeEventFilter(this);
    m_buddy = buddy;
    if (m_buddy) m_buddy->installEventFilter(this);
}

bool CSpinButtonCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_buddy || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
    int steps = 0;
    switch (key->key()) {
    case Qt::Key_Up: steps = 1; break;
    case Qt::Key_Down: steps = -1; break;
    case Qt::Key_PageUp: steps = 10; break;
    case Qt::Key_PageDown: steps = -10; break;
    default: return false;
    }
    // Page Up is a single step of 10, so the delta filter is asked once for the whole change.
    Step(steps);
    return true;
}

int CSpinButtonCtrl::GetPos32() const {
    if (m_buddy) {
        bool ok = false;
        const int value = m_buddy->text().trimmed().toInt(&ok);
        if (ok)
            return std::clamp(value, GetMinimum(), GetMaximum());
    }
    return m_position;
}

int CSpinButtonCtrl::SetPos32(int position) {
    // Read first, because the write below replaces the text it comes from.
    const int previous = GetPos32();
    m_position = std::clamp(position, GetMinimum(), GetMaximum());
    if (m_buddy)
        m_buddy->setText(QString::number(m_position));
    return previous;
}

void CSpinButtonCtrl::Step(int delta) {
    if (!isEnabled())
        return;
    // The arrow towards the upper end of the range counts towards it.
    int change = m_upper >= m_lower ? delta : -delta;
    // The filter gets the change with its direction already applied: in the default range, 100
    // down to 0, the up arrow asks for -1. Clamping follows in SetPos32, so a change asked for at
    // the end of the range may have no effect.
    if (m_filter) change = m_filter(change);
    if (change != 0) SetPos32(GetPos32() + change);
}

QSize CSpinButtonCtrl::sizeHint() const {
    return {16, 22};
}
