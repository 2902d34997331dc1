// The image browser's side of its extensions, for tests: load a module and
// call its one export.
#pragma once

#include "wintypes.h"

#include <string>
#include <vector>

namespace qlm::test {

class FsExtHost {
public:
    explicit FsExtHost(const std::string& module);
    ~FsExtHost();
    FsExtHost(const FsExtHost&) = delete;
    FsExtHost& operator=(const FsExtHost&) = delete;
    bool Loaded() const { return m_proc != nullptr; }

    int Call(HWND window, DWORD type, void* pointer) const { return m_proc(window, type, pointer); }
    // Type 1: the menu text at 0 and the help text at 256 of a 512-byte buffer.
    int MenuTexts(std::string* menu, std::string* help) const;
    // Type 2 with the entries as the browser lists them (each ended by a NUL,
    // an empty one at the end).
    int Run(HWND window, const std::vector<std::string>& entries) const;

private:
    void* m_handle = nullptr;
    int (*m_proc)(HWND, DWORD, void*) = nullptr;
};

} // namespace qlm::test
