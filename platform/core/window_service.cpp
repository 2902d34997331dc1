#include "window_service.h"

#include <atomic>

namespace qlm {

namespace {
std::atomic<IWindowService*> g_windowService{nullptr};
}

IWindowService* WindowService() { return g_windowService.load(); }
void SetWindowService(IWindowService* service) { g_windowService.store(service); }

BOOL IsWindow(HWND window) {
    IWindowService* s = WindowService();
    return window && s && s->IsWindow(window);
}

HWND GetMainWindow() {
    IWindowService* s = WindowService();
    return s ? s->MainWindow() : nullptr;
}

} // namespace qlm
