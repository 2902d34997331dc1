#include "test_application.h"
#include "app_test_support.h"
#include "prefer_settings.h"
#include "q32base.h"
#include "slicer_doc.h"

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

bool StartInSlicerMode(TestSlicerApp& app, const std::string& image) {
    SetDisplayDepthOverride(24);
    SetDefaultPreferSettings();
    PreferSettings.plainStartWorkMode = kWorkModeSlicer;
    SavePreferSettings();
    app.args = {image};
    return app.InitInstance();
}

} // namespace qlm::test
