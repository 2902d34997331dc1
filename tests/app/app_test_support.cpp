#include "test_application.h"
#include "app_test_support.h"

#include <QCoreApplication>
#include <QEvent>

namespace qlm::test {

QApplication& App() {
    return qlm::test::TestApplication();
}

void ProcessEvents() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace qlm::test
