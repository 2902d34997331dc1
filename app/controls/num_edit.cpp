/*
 * Checks typed integers with a delay and reports them to the parent. A text change reaches
 * OnChanged, which marks it pending and starts the timer; the timer, Enter or losing the focus
 * then calls Validate, and whichever comes first clears the mark for the others. m_armed gates
 * this path: it is false until SetRange has run and while SetRange or WriteQuiet write the text.
 * SetValue leaves it alone, so a value set by code that changes the text is validated and posted
 * like typing.
 */
#include "num_edit.h"

#include "control_command.h"
#include "message.h"
#include "prompt_service.h"
#include "spin_button_ctrl.h"
#include "text_edit.h"
#include "widget_services.h"

#include <QKeyEvent>

#include <algorithm>

namespace {

constexpr UINT kRangePromptId = 61714; // "an integer between %1 and %2"
constexpr UINT kTitleId = 10043;

// The class library's prompt for an integer outside the range.
void ShowRangePrompt(QWidget* owner, int min, int max) {
    const char* text = qlm::LoadOwnString(kRangePromptId);
    // Without the string resource a range of 1 to 100 reads "1 - 100".
    QString message = QString::fromUtf8(text ? text : "%1 - %2");
    message.replace("%1", QString::number(min)).replace("%2", QString::number(max));
    qlm::MessageBoxCall call;
    call.owner = qlm::HwndFromWidget(owner);
    call.caption = qlm::ProgramTitle();
    if (call.caption.empty()) {
        const char* title = qlm::LoadOwnString(kTitleId);
        call.caption = title ? title : "";
    }
    call.text = message.toStdString();
    call.type = MB_OK | MB_ICONEXCLAMATION;
    qlm::PromptService().MessageBox(call);
}

} // namespace

CNumEdit::CNumEdit(QWidget* parent, int id) : QLineEdit(parent) {
    qlm::SetDlgCtrlID(this, id);
    m_timer.setSingleShot(true);
    m_timer.setInterval(kValidateDelayMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { Validate(); });
    connect(this, &QLineEdit::textChanged, this, [this] { OnChanged(); });
}

void CNumEdit::OnChanged() {
    if (!m_armed || !m_validate)
        return;
    // Starting a running timer begins its interval anew, so a burst of typing ends in a single
    // validation.
    m_timer.start();
    m_pending = true;
}

void CNumEdit::SetRange(int min, int max) {
    // Disarmed so that writing min below does not count as a change to validate.
    m_armed = false;
    m_spin = nullptr;
    if (QWidget* parent = parentWidget()) {
        const QObjectList& siblings = parent->children();
        const qsizetype self = siblings.indexOf(this);
        // Children are normally listed in creation order, so the spin control has to be created
        // right after this edit. Non-widgets such as layouts are passed over; the search ends at
        // the first widget, and the cast gives null when that is no spin control.
        for (qsizetype i = self + 1; self >= 0 && i < siblings.size(); ++i) {
            if (!siblings[i]->isWidgetType())
                continue;
            m_spin = qobject_cast<CSpinButtonCtrl*>(siblings[i]);
            break;
        }
    }
    m_min = min;
    m_max = max;
    if (m_spin) {
        m_spin->SetRange32(min, max);
        // A buddy the spin control already has is kept.
        if (!m_spin->GetBuddy())
            m_spin->SetBuddy(this);
    }
    setText(QString::number(min));
    m_armed = true;
}

int CNumEdit::SetValue(int value) {
    // std::clamp requires m_min <= m_max. With a range of 10 to 20, 15 returns 5, while 25 writes
    // 20 and returns -1.
    const int clamped = std::clamp(value, m_min, m_max);
    setText(QString::number(clamped));
    return clamped == value ? int(static_cast<long long>(value) - m_min) : -1;
}

int CNumEdit::GetValue(int offset) const {
    if (offset == -1) {
        long long number = 0;
        offset =
            ReadNumber(number) && number >= m_min && number <= m_max ? int(number - m_min) : -1;
    }
    // With a range of 10 to 20, the text "15" gives offset 5 and returns 15; "99" gives offset -1
    // and returns 9, one below min. An explicit offset of 3 returns 13 whatever the text says.
    return int(static_cast<long long>(offset) + m_min);
}

void CNumEdit::EnableWindow(BOOL enable) {
    setEnabled(enable != 0);
    if (m_spin)
        m_spin->setEnabled(enable != 0);
}

bool CNumEdit::ReadNumber(long long& value) const {
    const QString t = text().trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (m_min < 0 && i < t.size() && t[i] == '-') {
        negative = true;
        ++i;
    }
    if (i == t.size())
        return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        // isDigit also accepts the digits of other scripts; the second test leaves only 0 to 9.
        if (!t[i].isDigit() || t[i].unicode() > '9')
            return false;
        // Far beyond any int: enough to compare with the range.
        v = std::min(v * 10 + (t[i].unicode() - '0'), 1LL << 40);
    }
    value = negative ? -v : v;
    return true;
}

void CNumEdit::WriteQuiet(int value) {
    m_armed = false;
    setText(QString::number(value));
    m_armed = true;
}

BOOL CNumEdit::Validate() {
    // With nothing pending the result is TRUE, which lets Enter go on to the base class.
    if (!m_pending)
        return TRUE;
    m_timer.stop();
    // Cleared before the prompt: if the message box takes the focus, focusOutEvent calls Validate
    // again and must find nothing pending.
    m_pending = false;
    bool corrected = false;
    if (m_validate) {
        long long number = 0;
        int fixed = 0;
        // With a range of 1 to 100, an empty text or "250" becomes 100 and "0" becomes 1.
        if (!ReadNumber(number) || number > m_max)
            fixed = m_max, corrected = true;
        else if (number < m_min)
            fixed = m_min, corrected = true;
        if (corrected) {
            ShowRangePrompt(this, m_min, m_max);
            // Written quietly, or the correction itself would start another validation.
            WriteQuiet(fixed);
            selectAll();
            setFocus(Qt::OtherFocusReason);
        }
    }
    // Posted for valid and corrected values alike, after the corrected text is in place.
    qlm::PostCommand(parentWidget(), UINT(qlm::GetDlgCtrlID(this)), qlm::kNotifyChanged, this);
    return corrected ? FALSE : TRUE;
}

bool CNumEdit::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride &&
        qlm::IsEditingKey(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void CNumEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A corrected value keeps Enter; a valid one lets the default button act.
        if (!m_wantReturn && !Validate()) {
            event->accept();
            return;
        }
        break;
    case Qt::Key_Escape:
        // Escape drops the pending check but leaves the text, so a later loss of focus neither
        // corrects nor posts it.
        m_timer.stop();
        m_pending = false;
        break;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}

void CNumEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    Validate();
}
