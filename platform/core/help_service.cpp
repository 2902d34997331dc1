#include "help_service.h"

#include <atomic>

namespace qlm {

namespace {

class UnavailableHelp final : public IHelpService {
public:
    BOOL WinHelp(HWND, const std::string&, UINT, std::uintptr_t) override { return FALSE; }
};

std::atomic<IHelpService*> g_service{nullptr};

} // namespace

IHelpService& HelpService() {
    static UnavailableHelp unavailable;
    IHelpService* service = g_service.load();
    return service ? *service : unavailable;
}

void SetHelpService(IHelpService* service) {
    g_service.store(service);
}

} // namespace qlm
