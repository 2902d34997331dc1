/*
 * Loads a module and calls its FExtensionProc with a request number, 1 for the menu texts and 2
 * for a run; a failed load leaves the pointer null, so Loaded() must hold before a call.
 */
#include "fsext_host.h"

#include <cstring>

#include <dlfcn.h>

namespace qlm::test {

FsExtHost::FsExtHost(const std::string& module) {
    m_handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle)
        m_proc = reinterpret_cast<int (*)(HWND, DWORD, void*)>(dlsym(m_handle, "FExtensionProc"));
}

FsExtHost::~FsExtHost() {
    if (m_handle) dlclose(m_handle);
}

int FsExtHost::MenuTexts(std::string* menu, std::string* help) const {
    char buffer[512];
    // The filler holds no NUL, so a text the module left unterminated would come back 256 bytes
    // long.
    std::memset(buffer, 0x7F, sizeof buffer);
    const int result = m_proc(nullptr, 1, buffer);
    *menu = std::string(buffer, strnlen(buffer, 256));
    *help = std::string(buffer + 256, strnlen(buffer + 256, 256));
    return result;
}

int FsExtHost::Run(HWND window, const std::vector<std::string>& entries) const {
    std::string list;
    // No entries give a list of a single NUL.
    for (const std::string& entry : entries) list += entry + '\0';
    list += '\0';
    return m_proc(window, 2, list.data());
}

} // namespace qlm::test
