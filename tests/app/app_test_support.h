// Helpers of the program's tests: the one offscreen QApplication and an
// application object whose platform steps a test can make fail.
#pragma once

#include "slicer_app.h"
#include "widget_services.h"
#include "window_service.h"

#include <QApplication>

#include <string>
#include <vector>

namespace qlm::test {

QApplication& App();

// Runs the posted events and deferred deletions of the thread.
void ProcessEvents();

class TestSlicerApp final : public CQSlicerApp {
public:
    // The step to fail: "sockets", "ole", "about", "frame class", "profile",
    // "presets", "image lists" (empty: none).
    std::string failStep;
    std::vector<std::string> args;

protected:
    BOOL StartSockets() override { return failStep != "sockets"; }
    BOOL StartOle() override { return failStep != "ole"; }
    int InitAboutLibrary() override { return failStep == "about" ? 0 : CQSlicerApp::InitAboutLibrary(); }
    BOOL RegisterFrameClass() override {
        return failStep == "frame class" ? FALSE : CQSlicerApp::RegisterFrameClass();
    }
    BOOL AllocateProfileName() override { return failStep != "profile"; }
    BOOL LoadPresets() override { return failStep == "presets" ? FALSE : CQSlicerApp::LoadPresets(); }
    BOOL LoadImageLists() override {
        return failStep == "image lists" ? FALSE : CQSlicerApp::LoadImageLists();
    }
    std::vector<std::string> CommandLineArguments() const override { return args; }
};

// Windows are widgets for the life of the object, as in the program, so the
// frame is the main window that saving needs.
class ScopedWidgetWindows {
public:
    ScopedWidgetWindows() : m_previous(WindowService()) { SetWindowService(&WidgetWindows()); }
    ~ScopedWidgetWindows() { SetWindowService(m_previous); }
    ScopedWidgetWindows(const ScopedWidgetWindows&) = delete;
    ScopedWidgetWindows& operator=(const ScopedWidgetWindows&) = delete;

private:
    IWindowService* m_previous;
};

// Starts the program as "qlmpro IMAGE" with the default preferences and the
// slicer as the start mode, on a 24-bit display.
bool StartInSlicerMode(TestSlicerApp& app, const std::string& image);

// StartInSlicerMode, then shows the main frame at 1024 x 700; the frame, or
// null when the program did not start.
CMainFrame* StartShownInSlicerMode(TestSlicerApp& app, const std::string& image);

// Writes folder/photo.png, a 200 x 100 photo whose quarters differ, so each
// cell has its own picture; its path, or empty on failure.
std::string MakePhoto(const std::string& folder);

} // namespace qlm::test
