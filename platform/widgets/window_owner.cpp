#include "window_owner.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace qlm {

namespace {

class OwnerKeeper final : public QObject {
public:
    OwnerKeeper(QWidget* window, QWidget* owner) : QObject(window), m_owner(owner) {
        window->installEventFilter(this);
        Apply(window);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::WinIdChange:
        case QEvent::ParentChange:
            Apply(static_cast<QWidget*>(watched));
            break;
        default:
            break;
        }
        return false;
    }

private:
    void Apply(QWidget* window) {
        QWindow* handle = window->isWindow() ? window->windowHandle() : nullptr;
        if (!handle || !m_owner) return;
        QWidget* top = m_owner->window();
        if (top == window) return;
        top->winId(); // the owner's native window exists from here on
        if (handle->transientParent() != top->windowHandle())
            handle->setTransientParent(top->windowHandle());
    }

    QPointer<QWidget> m_owner;
};

} // namespace

void KeepAboveOwner(QWidget* window, QWidget* owner) {
    if (!window || !owner) return;
    // One keeper per window: a later owner replaces the earlier one.
    for (QObject* child : window->children())
        if (auto* old = dynamic_cast<OwnerKeeper*>(child)) {
            delete old;
            break;
        }
    new OwnerKeeper(window, owner);
}

} // namespace qlm
