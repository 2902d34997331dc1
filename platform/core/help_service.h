// The help viewer of the original platform (WinHelp). No help files exist on
// this platform: the production service answers that the topic is not
// available (FALSE) and shows nothing, so callers' own fallbacks run. Tests
// register a recording service.
#pragma once

#include "wintypes.h"

#include <cstdint>
#include <string>

// Help commands.
constexpr UINT HELP_CONTEXT = 0x0001;
constexpr UINT HELP_QUIT = 0x0002;
constexpr UINT HELP_CONTENTS = 0x0003;
constexpr UINT HELP_CONTEXTPOPUP = 0x0008;
constexpr UINT HELP_FINDER = 0x000B;
constexpr UINT HELP_CONTEXTMENU = 0x000A;
constexpr UINT HELP_WM_HELP = 0x000C;

namespace qlm {

class IHelpService {
public:
    virtual ~IHelpService() = default;
    // Shows the topic; `data` is the context id, or for HELP_WM_HELP and
    // HELP_CONTEXTMENU the address of a help pair table ending with 0, 0.
    // TRUE when the topic was shown.
    virtual BOOL WinHelp(HWND window, const std::string& helpFile, UINT command,
                         std::uintptr_t data) = 0;
};

// The service in force (never null: the "not available" service when none is
// set); a registered one is not owned, null restores the default.
IHelpService& HelpService();
void SetHelpService(IHelpService* service);

inline BOOL WinHelp(HWND window, const std::string& helpFile, UINT command, std::uintptr_t data) {
    return HelpService().WinHelp(window, helpFile, command, data);
}

} // namespace qlm
