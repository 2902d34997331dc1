/*
 * Line edit that reports its changes to the parent by posted commands. Notification is off at
 * first; SetNotify turns it on, and SetTextQuiet suspends it for one write.
 */
#include "text_edit.h"

#include "control_command.h"

#include <QKeyEvent>

namespace qlm {

bool IsEditingKey(const QKeyEvent& event) {
    // Masked out so that Delete on the numeric keypad counts as plain Delete.
    const Qt::KeyboardModifiers mods =
        event.modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    switch (event.key()) {
    case Qt::Key_C:
    case Qt::Key_V:
    case Qt::Key_X:
    case Qt::Key_Z:
        // An exact match: Ctrl+Shift+Z is not claimed and stays available to shortcuts.
        return mods == Qt::ControlModifier;
    case Qt::Key_Backspace:
    case Qt::Key_Insert:
    case Qt::Key_Delete:
        return mods == Qt::NoModifier;
    default:
        return false;
    }
}

} // namespace qlm

CTextEdit::CTextEdit(QWidget* parent, int id) : QLineEdit(parent) {
    qlm::SetDlgCtrlID(this, id);
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (m_notify)
            qlm::PostCommand(parentWidget(), UINT(qlm::GetDlgCtrlID(this)), qlm::kNotifyChanged,
                             this);
    });
}

void CTextEdit::SetNotify(int maxChars, UINT emptyCommand) {
    // A negative maxChars leaves the current limit alone.
    if (maxChars >= 0)
        setMaxLength(maxChars == 0 ? 32767 : maxChars);
    m_notify = true;
    m_emptyCommand = emptyCommand;
}

void CTextEdit::SetTextQuiet(const QString& text) {
    m_notify = false;
    setText(text);
    // The notification is on after this call, whatever it was before.
    m_notify = true;
}

bool CTextEdit::event(QEvent* event) {
    // Accepting the override hands the key to the edit instead of a shortcut.
    if (event->type() == QEvent::ShortcutOverride &&
        qlm::IsEditingKey(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void CTextEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    // Only the switch to enabled counts, and blanks count as empty. An m_emptyCommand of 0 posts
    // nothing.
    if (event->type() == QEvent::EnabledChange && isEnabled() && m_emptyCommand != 0 &&
        text().trimmed().isEmpty())
        qlm::PostCommand(parentWidget(), m_emptyCommand, 0, nullptr);
}
