/*
 * Forwards window calls to one process-wide service held in an atomic pointer. Each call loads the
 * pointer once, so the null test and the use see the same service. Without a service, queries give
 * null or false.
 */
#include "window_service.h"

#include <atomic>

namespace qlm {

namespace {
std::atomic<IWindowService*> g_windowService{nullptr};
}

IWindowService* WindowService() { return g_windowService.load(); }
// Only the pointer is stored: the previous service is not deleted here.
void SetWindowService(IWindowService* service) { g_windowService.store(service); }

BOOL IsWindow(HWND window) {
    IWindowService* s = WindowService();
    return window && s && s->IsWindow(window);
}

HWND GetMainWindow() {
    IWindowService* s = WindowService();
    return s ? s->MainWindow() : nullptr;
}

HWND GetActiveWindow() {
    IWindowService* s = WindowService();
    return s ? s->ActiveWindow() : nullptr;
}

void EnableWindow(HWND window, bool enable) {
    if (IWindowService* s = WindowService(); s && window) s->EnableWindow(window, enable);
}

void BringWindowToTop(HWND window) {
    if (IWindowService* s = WindowService(); s && window) s->BringWindowToTop(window);
}

bool PumpMessage() {
    IWindowService* s = WindowService();
    // Without a service this reports true.
    return s ? s->PumpMessage() : true;
}

void SetWaitCursor(bool on) {
    if (IWindowService* s = WindowService()) s->SetWaitCursor(on);
}

} // namespace qlm
