/*
 * Holds two borrowed service pointers and chooses between them on each call, ending at a built-in
 * service that answers FALSE.
 */
#include "help_service.h"

#include <atomic>

namespace qlm {

namespace {

class UnavailableHelp final : public IHelpService {
public:
    BOOL WinHelp(HWND, const std::string&, UINT, std::uintptr_t) override { return FALSE; }
};

std::atomic<IHelpService*> g_service{nullptr};
std::atomic<IHelpService*> g_production{nullptr};

} // namespace

IHelpService& HelpService() {
    static UnavailableHelp unavailable;
    // Loaded once, so the null test and the returned reference use the same pointer even when
    // another thread stores a new one.
    if (IHelpService* service = g_service.load()) return *service;
    IHelpService* production = g_production.load();
    return production ? *production : unavailable;
}

void SetHelpService(IHelpService* service) {
    g_service.store(service);
}

void SetProductionHelpService(IHelpService* service) {
    g_production.store(service);
}

} // namespace qlm
