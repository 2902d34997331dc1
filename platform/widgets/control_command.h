// How controls tell their owners: the command message of the original
// platform (control id, notification code, the control) as a Qt event that
// is posted or sent to the owner, plus the control ids and the user-data word
// that windows carry. Owners read commands in customEvent (AsCommand).
#pragma once

#include "wintypes.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <cstdint>

namespace qlm {

// Notification codes used by the shared controls.
constexpr UINT BN_CLICKED = 0;
constexpr UINT kNotifyChanged = 1; // changed text, validated number, chosen colour

class CommandEvent final : public QEvent {
public:
    CommandEvent(UINT id, UINT code, QWidget* control);
    static QEvent::Type EventType();

    UINT Id() const { return m_id; }
    UINT Code() const { return m_code; }
    // The control that sent it; null when none was given or it is gone.
    QWidget* Control() const { return m_control.data(); }

private:
    UINT m_id;
    UINT m_code;
    QPointer<QWidget> m_control;
};

// The command carried by the event, or null for other events.
const CommandEvent* AsCommand(const QEvent* event);

// Posts the command to the target (delivered from the event loop); nothing
// for a null target.
void PostCommand(QWidget* target, UINT id, UINT code, QWidget* control);
// Delivers the command at once; true when the target accepted it.
bool SendCommand(QWidget* target, UINT id, UINT code, QWidget* control);

// The control id of a window (0 when none was given).
void SetDlgCtrlID(QWidget* window, int id);
int GetDlgCtrlID(const QWidget* window);

// The user-data word of a window (0 when none was set).
void SetWindowUserData(QWidget* window, std::intptr_t value);
std::intptr_t GetWindowUserData(const QWidget* window);

} // namespace qlm
