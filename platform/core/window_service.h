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
};

// The service in force; null when none is registered. Not owned.
IWindowService* WindowService();
void SetWindowService(IWindowService* service);

BOOL IsWindow(HWND window);
HWND GetMainWindow();

} // namespace qlm
