// What the shell does with a context-menu extension, for tests: find the
// handler of a file type under the classes root, load its module, make an
// object through the module's class factory, initialise it with a selection,
// ask for its menu items and invoke one.
#pragma once

#include "com.h"

#include <optional>
#include <string>
#include <vector>

namespace qlm::test {

// The class id in "{...}" form, or nullopt for another text.
std::optional<GUID> ParseGuid(const std::string& text);

struct HandlerEntry {
    std::string fileType;
    GUID clsid{};
    std::string module;          // "InProcServer32"
    std::string threadingModel;
};

// The handler registered for the extension (".png") in the machine hive's
// "Software\Classes", or nullopt when any step of the look-up fails.
std::optional<HandlerEntry> FindContextMenuHandler(const std::string& extension);

class ShellHost {
public:
    // Loads the module (kept loaded for the process, as the shell keeps it
    // while objects live) and looks up its two exports.
    explicit ShellHost(const std::string& module);
    bool Loaded() const { return m_getClassObject && m_canUnloadNow; }

    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object) const;
    HRESULT CanUnloadNow() const;
    // A new extension object through the factory of clsid, initialised with
    // the paths (none: no data object is handed), as its menu interface.
    IContextMenu* Create(REFCLSID clsid, const std::vector<std::string>* paths);
    // The whole shell sequence: create, initialise, QueryContextMenu with
    // CMF_NORMAL at position 0 and command 1, InvokeCommand with offset 0,
    // release. The result of InvokeCommand (E_FAIL when no item was added).
    HRESULT Invoke(REFCLSID clsid, const std::vector<std::string>& paths, HWND owner = nullptr);

private:
    DllGetClassObjectProc m_getClassObject = nullptr;
    DllCanUnloadNowProc m_canUnloadNow = nullptr;
};

// UTF-16 text of a wide buffer up to its NUL, as UTF-8.
std::string WideBufferText(const char* buffer, std::size_t units);

} // namespace qlm::test
