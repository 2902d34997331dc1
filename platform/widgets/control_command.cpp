/*
 * Carries a control's notification to its owner as a Qt event, queued or delivered at once, and
 * keeps each window's control id and user-data word in dynamic properties, so any QWidget can have
 * them without a special class.
 */
#include "control_command.h"

#include <QCoreApplication>
#include <QVariant>

namespace qlm {

namespace {
constexpr char kCtrlIdProperty[] = "qlmCtrlId";
constexpr char kUserDataProperty[] = "qlmUserData";
} // namespace

CommandEvent::CommandEvent(UINT id, UINT code, QWidget* control)
    : QEvent(EventType()), m_id(id), m_code(code), m_control(control) {}

QEvent::Type CommandEvent::EventType() {
    // Registered on first use and then fixed for the whole run, because AsCommand tells commands
    // from other events by this number alone.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

const CommandEvent* AsCommand(const QEvent* event) {
    return event && event->type() == CommandEvent::EventType()
               ? static_cast<const CommandEvent*>(event)
               : nullptr;
}

void PostCommand(QWidget* target, UINT id, UINT code, QWidget* control) {
    // The event must come from the heap: postEvent takes ownership and deletes it after delivery.
    if (target)
        QCoreApplication::postEvent(target, new CommandEvent(id, code, control));
}

bool SendCommand(QWidget* target, UINT id, UINT code, QWidget* control) {
    if (!target)
        return false;
    CommandEvent event(id, code, control);
    // Qt events start out accepted, so without this a target that ignores the command would still
    // make the result true.
    event.setAccepted(false);
    QCoreApplication::sendEvent(target, &event);
    return event.isAccepted();
}

void SetDlgCtrlID(QWidget* window, int id) {
    if (window)
        window->setProperty(kCtrlIdProperty, id);
}

int GetDlgCtrlID(const QWidget* window) {
    return window ? window->property(kCtrlIdProperty).toInt() : 0;
}

void SetWindowUserData(QWidget* window, std::intptr_t value) {
    if (window)
        window->setProperty(kUserDataProperty, QVariant::fromValue<qlonglong>(value));
}

std::intptr_t GetWindowUserData(const QWidget* window) {
    return window ? std::intptr_t(window->property(kUserDataProperty).toLongLong()) : 0;
}

} // namespace qlm
