#include "test_application.h"

#include <QApplication>
#include <QTimer>

namespace qlm::test {

QApplication& TestApplication() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
    static int argc = 1;
    static char name[] = "qlm_tests";
    static char* argv[] = {name, nullptr};
    // As the program does, for the embedded web engine of the preview.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    auto* app = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return *app;
}

namespace {

// Reschedules a copy of itself until a modal widget shows up; holding the
// action by value keeps no reference cycle alive after it ran.
struct ModalPoller {
    std::function<void(QWidget*)> act;
    void operator()() const {
        if (QWidget* w = QApplication::activeModalWidget()) act(w);
        else QTimer::singleShot(10, *this);
    }
};

} // namespace

void OnModal(std::function<void(QWidget*)> act) {
    QTimer::singleShot(0, ModalPoller{std::move(act)});
}

} // namespace qlm::test
