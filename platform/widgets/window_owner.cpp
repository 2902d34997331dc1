/*
 * Keeps one widget's native window transient for the top-level window of another through an event
 * filter object. KeepAboveOwner creates that object, which then listens to the window, to the
 * owner's top-level widget and to that widget's QWindow. Showing, reparenting or a new native
 * handle leads to Apply, which sets the transient parent again where it differs. The filter only
 * observes: events go on to their receivers.
 */
#include "window_owner.h"

#include <QEvent>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace qlm {

namespace {

// The window is the QObject parent, so the keeper is destroyed with it. The QPointers turn null
// when the owner goes first, and Apply then does nothing.
class OwnerKeeper final : public QObject {
public:
    OwnerKeeper(QWidget* window, QWidget* owner)
        : QObject(window), m_window(window), m_owner(owner), m_top(owner->window()) {
        window->installEventFilter(this);
        m_top->installEventFilter(this);
        Apply(false);
        WatchTopHandle();
    }
    ~OwnerKeeper() override {
        if (m_top) m_top->removeEventFilter(this);
        if (m_topHandle) m_topHandle->removeEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The owner's native window made anew (a web view turns it into an
        // OpenGL window) leaves the system naming the old one: the owner is
        // given again.
        if (watched == m_topHandle && event->type() == QEvent::PlatformSurface) {
            if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceCreated)
                Apply(true);
            return false;
        }
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::WinIdChange:
        case QEvent::ParentChange:
            // Only a new native handle of the owner's top-level widget forces the relation to be
            // set again; otherwise the comparison in Apply decides.
            Apply(watched == m_top && event->type() == QEvent::WinIdChange);
            if (watched == m_top) WatchTopHandle();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void WatchTopHandle() {
        QWindow* handle = m_top ? m_top->windowHandle() : nullptr;
        if (handle == m_topHandle) return;
        if (m_topHandle) m_topHandle->removeEventFilter(this);
        m_topHandle = handle;
        if (handle) handle->installEventFilter(this);
    }

    void Apply(bool ownerRecreated) {
        QWidget* window = m_window;
        // Without a native window there is nothing to attach yet; a later Show or WinIdChange
        // event comes back here.
        QWindow* handle = window && window->isWindow() ? window->windowHandle() : nullptr;
        if (!handle || !m_owner) return;
        QWidget* top = m_owner->window();
        if (top == window) return;
        top->winId(); // the owner's native window exists from here on
        // The QWindow object can be the same while its native window is new. Clearing the parent
        // first makes the comparison below differ, so the setter really runs.
        if (ownerRecreated) handle->setTransientParent(nullptr);
        if (handle->transientParent() != top->windowHandle())
            handle->setTransientParent(top->windowHandle());
    }

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_top;
    QPointer<QWindow> m_topHandle;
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
