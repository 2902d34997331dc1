// qlmshreg: writes and removes the program's integrations in the registry
// (the shell context-menu handler on the image file types, the web-page
// editor's insert command, the image browser's extension entry, the
// "ContextMenu" state and its own log-on entry). Shows nothing; always exits
// with 0, and a registry call that fails is skipped.
#include "com.h"
#include "process.h"
#include "registry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kProductKey = "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0";
constexpr const char* kInstallerKey = "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0\\Installer";
constexpr const char* kAppPathsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\qlmpro.exe";
constexpr const char* kClassesRoot = "Software\\Classes\\";
constexpr const char* kHandlerKey = "shellex\\ContextMenuHandlers\\QLumivoPro3";
constexpr const char* kEditorCommandsKey = "Software\\Microsoft\\FrontPage\\Editor\\Init Commands";
constexpr const char* kBrowserExtensionKey =
    "Software\\Quenra Systems\\Frameseek Extensions\\1.0\\Lumivo Pro 3.0";
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunValue = "qlmshreg";
constexpr const char* kDefaultFileType = "Lumivo.Image";
constexpr std::size_t kMaxPathBytes = 260;
constexpr std::size_t kMaxCommandBytes = 520;
constexpr int kRemoveScanCommands = 28;

constexpr const char* kExtensions[] = {".bmp", ".eps", ".iff", ".img", ".jpeg", ".jpg",
                                       ".gif", ".mac", ".msp", ".pcd", ".pct", ".pcx",
                                       ".png", ".psd", ".tga", ".tif"};

// String table.
constexpr const char* kInsertCommandText = "Insert &Quenra Lumivo Pro 3.0 Image...";
constexpr const char* kInsertCommandHelp = "Insert a Quenra Lumivo Pro image at the cursor position";

struct Options {
    std::string commandLineFolder;
    bool shellOnly = false;
    bool contextMenuOff = false;
};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

std::string Classes(const std::string& key) { return kClassesRoot + key; }

// A key held open for the scope.
class Key {
public:
    Key() = default;
    ~Key() {
        if (m_key) RegCloseKey(m_key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    bool Open(HKEY hive, const std::string& path) {
        return RegOpenKeyEx(hive, path.c_str(), &m_key) == ERROR_SUCCESS;
    }
    bool Create(HKEY hive, const std::string& path) {
        return RegCreateKeyEx(hive, path.c_str(), &m_key) == ERROR_SUCCESS;
    }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// A REG_SZ value of at most maxBytes with its NUL, or "".
std::string ReadText(HKEY key, const char* name, std::size_t maxBytes) {
    std::string text;
    if (!key || !qlm::RegReadString(key, name, &text) || text.size() + 1 > maxBytes) return {};
    return text;
}

void SetText(HKEY hive, const std::string& path, const char* name, const std::string& value) {
    Key key;
    if (key.Create(hive, path)) qlm::RegWriteString(key.Get(), name, value);
}

void AddSlash(std::string* folder) {
    if (folder->empty() || folder->back() != '/') *folder += '/';
}

bool IsContextMenuDisabled() {
    Key key;
    if (!key.Open(HKEY_LOCAL_MACHINE, kProductKey)) return false;
    DWORD type = 0, value = 1, size = sizeof value;
    if (RegQueryValueEx(key.Get(), "ContextMenu", &type, reinterpret_cast<BYTE*>(&value), &size) !=
        ERROR_SUCCESS)
        return false;
    return type == REG_DWORD && size == 4 && value == 0;
}

void SetContextMenuState(DWORD state) {
    Key key;
    if (key.Create(HKEY_LOCAL_MACHINE, kProductKey))
        qlm::RegWriteDword(key.Get(), "ContextMenu", state);
}

// The install folder with its trailing "/"; false when neither key opens.
bool InstallFolder(std::string* folder) {
    Key key;
    if (!key.Open(HKEY_LOCAL_MACHINE, kInstallerKey) && !key.Open(HKEY_LOCAL_MACHINE, kAppPathsKey))
        return false;
    *folder = ReadText(key.Get(), "Path", kMaxPathBytes);
    if (folder->empty()) return false;
    AddSlash(folder);
    return true;
}

std::string EditorCommand(const std::string& folder) {
    return std::string("2,,1,Insert,") + kInsertCommandText + "," + folder +
           "qlmfprun,Video...,0,\"" + kInsertCommandHelp + "\",1000";
}

std::string CommandName(int number) { return "Command" + std::to_string(number); }

std::string FileTypeOf(const char* extension) {
    Key key;
    if (!key.Open(HKEY_LOCAL_MACHINE, Classes(extension))) return {};
    return ReadText(key.Get(), nullptr, kMaxPathBytes);
}

void RegisterShellHandler(const std::string& folder) {
    const std::string clsid = qlm::GuidToString(qlm::kContextMenuHandlerClsid);
    const std::string classKey = Classes("CLSID\\" + clsid);
    SetText(HKEY_LOCAL_MACHINE, classKey, nullptr, "Quenra Lumivo Context Menu Handler");
    {
        Key server;
        if (server.Create(HKEY_LOCAL_MACHINE, classKey + "\\InProcServer32")) {
            qlm::RegWriteString(server.Get(), nullptr, folder + "qlmshext.so");
            qlm::RegWriteString(server.Get(), "ThreadingModel", "Apartment");
        }
    }
    std::string previous;
    for (const char* extension : kExtensions) {
        Key key;
        if (!key.Create(HKEY_LOCAL_MACHINE, Classes(extension))) continue;
        std::string type = ReadText(key.Get(), nullptr, kMaxPathBytes);
        if (type.empty()) {
            type = kDefaultFileType;
            qlm::RegWriteString(key.Get(), nullptr, type);
        }
        if (!EqualNoCase(type, previous))
            SetText(HKEY_LOCAL_MACHINE, Classes(type + "\\" + kHandlerKey), nullptr, clsid);
        previous = type;
    }
}

void RemoveShellHandler() {
    const std::string classKey =
        Classes("CLSID\\" + qlm::GuidToString(qlm::kContextMenuHandlerClsid));
    RegDeleteKey(HKEY_LOCAL_MACHINE, (classKey + "\\InProcServer32").c_str());
    RegDeleteKey(HKEY_LOCAL_MACHINE, classKey.c_str());
    for (const char* extension : kExtensions) {
        const std::string type = FileTypeOf(extension);
        if (type.empty()) continue;
        const std::string handler = Classes(type + "\\" + kHandlerKey);
        Key key;
        if (key.Open(HKEY_LOCAL_MACHINE, handler)) RegDeleteKey(HKEY_LOCAL_MACHINE, handler.c_str());
    }
}

void AddEditorCommand(const std::string& folder) {
    Key key;
    if (!key.Create(HKEY_CURRENT_USER, kEditorCommandsKey)) return;
    const std::string command = EditorCommand(folder);
    int count = 0;
    for (std::string name; RegEnumValue(key.Get(), DWORD(count), &name) == ERROR_SUCCESS;) ++count;
    for (int i = 1; i <= count; ++i) {
        if (StartsWithNoCase(ReadText(key.Get(), CommandName(i).c_str(), kMaxCommandBytes), command))
            return;
    }
    // The next number after the count, unless another program's command
    // already has it (a gap left by a removal).
    int number = count + 1;
    for (DWORD type = 0, size = 0;
         RegQueryValueEx(key.Get(), CommandName(number).c_str(), &type, nullptr, &size) ==
         ERROR_SUCCESS;)
        ++number;
    qlm::RegWriteString(key.Get(), CommandName(number).c_str(), command);
}

void RemoveEditorCommand(const std::string& folder) {
    Key key;
    if (!key.Open(HKEY_CURRENT_USER, kEditorCommandsKey)) return;
    const std::string command = EditorCommand(folder);
    for (int i = 1; i <= kRemoveScanCommands; ++i) {
        const std::string name = CommandName(i);
        if (StartsWithNoCase(ReadText(key.Get(), name.c_str(), kMaxCommandBytes), command)) {
            RegDeleteValue(key.Get(), name.c_str());
            return;
        }
    }
}

void RegisterBrowserExtension(const std::string& folder) {
    Key key;
    if (!key.Create(HKEY_LOCAL_MACHINE, kBrowserExtensionKey)) return;
    qlm::RegWriteString(key.Get(), "Path", folder + "QlmFsExt.so");
    qlm::RegWriteDword(key.Get(), "Executable", 0);
    qlm::RegWriteDword(key.Get(), "Multiple Files", 1);
    qlm::RegWriteDword(key.Get(), "Accept LFN", 1);
}

void RegisterExtensions(const Options& options, bool remove) {
    std::string folder;
    if (!remove) {
        if (!options.contextMenuOff) SetContextMenuState(1);
        if (!InstallFolder(&folder)) return;
        if (!options.contextMenuOff) RegisterShellHandler(folder);
        if (options.shellOnly) return;
        AddEditorCommand(folder);
        RegisterBrowserExtension(folder);
        return;
    }
    if (!options.contextMenuOff) SetContextMenuState(0);
    if (!InstallFolder(&folder)) {
        folder = options.commandLineFolder.empty() ? qlm::CurrentProgramFolder()
                                                   : options.commandLineFolder;
        AddSlash(&folder);
    }
    if (!options.contextMenuOff) RemoveShellHandler();
    if (options.shellOnly) return;
    RemoveEditorCommand(folder);
    RegDeleteTree(HKEY_LOCAL_MACHINE, kBrowserExtensionKey);
}

void InstallRunEntry(const Options& options) {
    SetText(HKEY_LOCAL_MACHINE, kRunKey, kRunValue,
            "\"" + qlm::CurrentProgramPath() + "\" /r");
    RegisterExtensions(options, false);
}

void UninstallAll(const Options& options) {
    RegisterExtensions(options, true);
    Key key;
    if (key.Open(HKEY_LOCAL_MACHINE, kRunKey)) RegDeleteValue(key.Get(), kRunValue);
}

void Run(const std::string& commandLine) {
    std::size_t start = commandLine.find_first_not_of(" \t");
    if (start == std::string::npos) return;
    const std::string text = commandLine.substr(start);
    Options options;
    const std::string head = Lower(text.substr(0, 3));
    const std::string all = Lower(text);
    if (head == "/uf" || head == "/ut") {
        if (text.size() > 4) options.commandLineFolder = text.substr(4);
        UninstallAll(options);
    } else if (all == "/if" || all == "/it") {
        InstallRunEntry(options);
    } else if (all == "/r") {
        options.contextMenuOff = IsContextMenuDisabled();
        RegisterExtensions(options, false);
    } else if (all == "/ic" || all == "/uc") {
        options.shellOnly = true;
        RegisterExtensions(options, all == "/uc");
    }
}

} // namespace

int main(int argc, char** argv) {
    try {
        std::string commandLine;
        for (int i = 1; i < argc; ++i) {
            if (i > 1) commandLine += ' ';
            commandLine += argv[i];
        }
        Run(commandLine);
    } catch (...) {
    }
    return 0;
}
