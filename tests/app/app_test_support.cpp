/*
 * Brings the program up for tests in a known state and supplies the picture it opens.
 * StartShownInSlicerMode builds on StartInSlicerMode, which overwrites the global preferences and
 * saves them before the program starts.
 */
#include "test_application.h"
#include "app_test_support.h"
#include "main_frame.h"
#include "prefer_settings.h"
#include "q32base.h"
#include "slicer_doc.h"

#include <QCoreApplication>
#include <QImage>
#include <QEvent>

#include <filesystem>

namespace qlm::test {

QApplication& App() {
    return qlm::test::TestApplication();
}

void ProcessEvents() {
    // processEvents alone does not carry out deferred deletions outside an event loop, so they are
    // sent explicitly, and once more for objects the processed events gave up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool StartInSlicerMode(TestSlicerApp& app, const std::string& image) {
    SetDisplayDepthOverride(24);
    SetDefaultPreferSettings();
    PreferSettings.plainStartWorkMode = kWorkModeSlicer;
    // Saved before InitInstance, so that the start finds the slicer mode in the stored settings.
    SavePreferSettings();
    app.args = {image};
    return app.InitInstance();
}

CMainFrame* StartShownInSlicerMode(TestSlicerApp& app, const std::string& image) {
    if (!StartInSlicerMode(app, image)) return nullptr;
    CMainFrame* frame = app.GetMainFrame();
    if (!frame) return nullptr;
    frame->showNormal();
    frame->resize(1024, 700);
    QCoreApplication::processEvents();
    return frame;
}

std::string MakePhoto(const std::string& folder) {
    std::filesystem::create_directories(folder);
    QImage pixels(200, 100, QImage::Format_RGB888);
    // Red follows x, green is twice y and blue jumps at the middle: the pixel at 150, 60 is (150,
    // 120, 200). The largest green is 198, within a byte.
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            pixels.setPixelColor(x, y, QColor(x, y * 2, x < 100 ? 40 : 200));
    const std::string path = folder + "/photo.png";
    return pixels.save(QString::fromStdString(path), "PNG") ? path : std::string();
}

} // namespace qlm::test
