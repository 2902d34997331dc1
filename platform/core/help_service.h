// The help service: WinHelp calls name a help file (the book, a Qt help
// collection, with ">s" or ">defs" for the window style; or the pop-up texts)
// and a topic. Programs and libraries that ship help install the help viewer
// of the platform widgets as the production service; without one the answer
// is "not available" (FALSE) and the callers' own fallbacks run. Tests
// register a recording service, which wins over the production one.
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

// A control id and its help context id; tables end with the pair 0, 0.
struct HelpPair {
    DWORD controlId;
    DWORD helpId;
};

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

// The service in force (never null): the registered one, else the production
// one, else the "not available" service. Neither is owned; null clears.
IHelpService& HelpService();
void SetHelpService(IHelpService* service);
void SetProductionHelpService(IHelpService* service);

inline BOOL WinHelp(HWND window, const std::string& helpFile, UINT command, std::uintptr_t data) {
    return HelpService().WinHelp(window, helpFile, command, data);
}

} // namespace qlm
