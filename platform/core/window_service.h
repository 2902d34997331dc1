// Windows of the program as the core sees them: opaque handles that the
// widgets layer maps to its widgets. Without a registered service there are
// no windows, so every message goes the owner-less way.
#pragma once

#include "wintypes.h"

namespace qlm {

class IWindowService {
public:
    virtual ~IWindowService() = default;
    virtual bool IsWindow(HWND window) const = 0;
    // The main window of the application's current thread, or null.
    virtual HWND MainWindow() const = 0;
    // Places a window being shown relative to its owner (or the screen).
    virtual void PlaceRelativeToOwner(HWND window, HWND owner) = 0;

    // What a host offers a module that keeps it waiting (the image plug-ins).
    // The window that has the user's input, or null.
    virtual HWND ActiveWindow() const { return MainWindow(); }
    virtual void EnableWindow(HWND window, bool enable) {
        (void)window;
        (void)enable;
    }
    virtual void BringWindowToTop(HWND window) { (void)window; }
    // Handles one pending message of the calling thread, if any; false when
    // that message asks the application to quit.
    virtual bool PumpMessage() { return true; }
    // The wait cursor on or off (the caller counts nesting).
    virtual void SetWaitCursor(bool on) { (void)on; }
};

// The service in force; null when none is registered. Not owned.
IWindowService* WindowService();
void SetWindowService(IWindowService* service);

BOOL IsWindow(HWND window);
HWND GetMainWindow();
// The service's calls; without a service there is no window and every
// message pump goes on.
HWND GetActiveWindow();
void EnableWindow(HWND window, bool enable);
void BringWindowToTop(HWND window);
bool PumpMessage();
void SetWaitCursor(bool on);

} // namespace qlm
