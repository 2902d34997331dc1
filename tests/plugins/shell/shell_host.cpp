/*
 * Plays the shell's part towards a context-menu extension. One half walks the registry from an
 * extension to its file type, on to the handler's class id and then to the module path, giving up
 * at the first step that yields nothing. The other half takes two entry points from a loaded
 * module and builds objects through them. Test Loaded() after construction, because the methods
 * call those entry points directly.
 */
#include "shell_host.h"

#include "codepage.h"
#include "registry.h"

#include <cstdio>
#include <cstring>

#include <dlfcn.h>

namespace qlm::test {

namespace {

constexpr const char* kClasses = "Software\\Classes\\";

// A null name reads the key's default value. A missing key and an unreadable value both come back
// as nullopt.
std::optional<std::string> DefaultText(const std::string& path, const char* name = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, (kClasses + path).c_str(), &key) != ERROR_SUCCESS)
        return std::nullopt;
    std::string text;
    const bool read = RegReadString(key, name, &text);
    RegCloseKey(key);
    if (!read) return std::nullopt;
    return text;
}

} // namespace

std::optional<GUID> ParseGuid(const std::string& text) {
    unsigned d1 = 0, d2 = 0, d3 = 0, b[8] = {};
    int used = 0;
    // Two braces, 32 hex digits and four hyphens make 38 characters. %n does not add to sscanf's
    // count, so a wrong last character still gives 11 conversions but leaves used at 0.
    if (text.size() != 38 ||
        std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &d1, &d2, &d3, &b[0],
                    &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &used) != 11 ||
        used != 38)
        return std::nullopt;
    GUID id{d1, std::uint16_t(d2), std::uint16_t(d3), {}};
    for (int i = 0; i < 8; ++i) id.Data4[i] = std::uint8_t(b[i]);
    return id;
}

std::optional<HandlerEntry> FindContextMenuHandler(const std::string& extension) {
    HandlerEntry entry;
    const auto type = DefaultText(extension);
    if (!type || type->empty()) return std::nullopt;
    entry.fileType = *type;
    // The handler hangs on the file type, not on the extension: ".png" with the type "pngfile" is
    // looked up below "pngfile".
    const auto clsidText = DefaultText(*type + "\\shellex\\ContextMenuHandlers\\QLumivoPro3");
    if (!clsidText) return std::nullopt;
    const auto clsid = ParseGuid(*clsidText);
    if (!clsid) return std::nullopt;
    entry.clsid = *clsid;
    const std::string server = "CLSID\\" + *clsidText + "\\InProcServer32";
    const auto module = DefaultText(server);
    if (!module || module->empty()) return std::nullopt;
    entry.module = *module;
    // A missing threading model does not fail the look-up; it is reported as empty text.
    entry.threadingModel = DefaultText(server, "ThreadingModel").value_or("");
    return entry;
}

ShellHost::ShellHost(const std::string& module) {
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    m_getClassObject = reinterpret_cast<DllGetClassObjectProc>(dlsym(handle, "DllGetClassObject"));
    m_canUnloadNow = reinterpret_cast<DllCanUnloadNowProc>(dlsym(handle, "DllCanUnloadNow"));
}

HRESULT ShellHost::GetClassObject(REFCLSID clsid, REFIID iid, void** object) const {
    return m_getClassObject(clsid, iid, object);
}

HRESULT ShellHost::CanUnloadNow() const { return m_canUnloadNow(); }

IContextMenu* ShellHost::Create(REFCLSID clsid, const std::vector<std::string>* paths) {
    void* object = nullptr;
    if (FAILED(m_getClassObject(clsid, IID_IClassFactory, &object))) return nullptr;
    auto* factory = static_cast<IClassFactory*>(object);
    void* init = nullptr;
    const HRESULT created = factory->CreateInstance(nullptr, IID_IShellExtInit, &init);
    // Released before the result is tested, so that both outcomes give the factory back.
    factory->Release();
    if (FAILED(created)) return nullptr;
    auto* extInit = static_cast<IShellExtInit*>(init);
    if (paths) {
        FileListDataObject* data = FileListDataObject::Create(*paths);
        extInit->Initialize(nullptr, data, nullptr);
        // Drops this side's reference at once; an extension that needs the data after Initialize
        // has to hold its own. The menu returned below belongs to the caller, who releases it.
        data->Release();
    }
    void* menu = nullptr;
    extInit->QueryInterface(IID_IContextMenu, &menu);
    extInit->Release();
    return static_cast<IContextMenu*>(menu);
}

HRESULT ShellHost::Invoke(REFCLSID clsid, const std::vector<std::string>& paths, HWND owner) {
    return InvokeContextMenuItem(m_getClassObject, clsid, paths, owner);
}

std::string WideBufferText(const char* buffer, std::size_t units) {
    std::string bytes;
    for (std::size_t i = 0; i < units; ++i) {
        char16_t unit;
        // Copied bytewise because a char buffer need not be aligned for char16_t.
        std::memcpy(&unit, buffer + i * 2, 2);
        if (unit == 0) break;
        // Low byte first, as the converter's input is UTF-16LE: 0x20AC becomes AC 20.
        bytes.push_back(char(unit & 0xFF));
        bytes.push_back(char(unit >> 8));
    }
    return Utf16LeToUtf8(bytes);
}

} // namespace qlm::test
