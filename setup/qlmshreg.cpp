// qlmshreg: writes and removes the program's integrations in the registry
// (the shell context-menu handler on the image file types, the web-page
// editor's insert command, the image browser's extension entry, the
// "ContextMenu" state and its own log-on entry), with the handler's and the
// log-on entry's counterparts on the user's desktop (desktop_entries.h).
// Shows nothing; always exits with 0, and a call that fails is skipped.
#include "com.h"
#include "desktop_entries.h"
#include "editor_commands.h"
#include "process.h"
#include "registry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kClassesRoot = "Software\\Classes\\";
// Sits below a file type's class key; registering and removing build the same path from it, so a
// change here leaves entries written earlier behind.
constexpr const char* kHandlerKey = "shellex\\ContextMenuHandlers\\QLumivoPro3";
constexpr const char* kBrowserExtensionKey =
    "Software\\Quenra Systems\\Frameseek Extensions\\1.0\\Lumivo Pro 3.0";
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunValue = "qlmshreg";
constexpr const char* kDefaultFileType = "Lumivo.Image";
// ReadRegText counts the NUL, so a text of up to 259 characters is read and a longer one comes
// back empty.
constexpr std::size_t kMaxPathBytes = 260;

// What one command line asks for. shellOnly limits the work to the context menu, contextMenuOff
// leaves the context menu and its stored state alone; commandLineFolder matters only on removal,
// when the registry names no install folder.
struct Options {
    std::string commandLineFolder;
    bool shellOnly = false;
    bool contextMenuOff = false;
};

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative char values,
    // which bytes of UTF-8 paths can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

std::string Classes(const std::string& key) { return kClassesRoot + key; }

// A null name writes the key's default value. A key that cannot be created is passed over
// silently.
void SetText(HKEY hive, const std::string& path, const char* name, const std::string& value) {
    qlm::RegistryKey key;
    if (key.Create(hive, path)) qlm::RegWriteString(key.Get(), name, value);
}

void AddSlash(std::string* folder) {
    // An empty folder becomes "/". Callers append file names directly, so the slash has to be
    // there.
    if (folder->empty() || folder->back() != '/') *folder += '/';
}

// True only for a four-byte REG_DWORD that holds 0. A missing key, a missing value or another type
// counts as enabled, so a fresh machine gets the menu.
bool IsContextMenuDisabled() {
    qlm::RegistryKey key;
    if (!key.Open(HKEY_LOCAL_MACHINE, qlm::kMachineProductKey)) return false;
    DWORD type = 0, value = 1, size = sizeof value;
    if (RegQueryValueEx(key.Get(), "ContextMenu", &type, reinterpret_cast<BYTE*>(&value), &size) !=
        ERROR_SUCCESS)
        return false;
    return type == REG_DWORD && size == 4 && value == 0;
}

// Keeps the user's choice between runs: 0 written on removal makes the next "/r" at log-on skip
// the handler, and 1 lets it register again.
void SetContextMenuState(DWORD state) {
    qlm::RegistryKey key;
    if (key.Create(HKEY_LOCAL_MACHINE, qlm::kMachineProductKey))
        qlm::RegWriteDword(key.Get(), "ContextMenu", state);
}

// The install folder with its trailing "/"; false when neither key opens.
bool InstallFolder(std::string* folder) {
    qlm::RegistryKey key;
    // The second key is tried only when the first does not open. A key that opens without a usable
    // "Path" gives false as well.
    if (!key.Open(HKEY_LOCAL_MACHINE, qlm::kInstallerKey) &&
        !key.Open(HKEY_LOCAL_MACHINE, qlm::kAppPathsKey))
        return false;
    *folder = qlm::ReadRegText(key.Get(), "Path", kMaxPathBytes);
    if (folder->empty()) return false;
    AddSlash(folder);
    return true;
}

// Empty when the extension has no key or no default value; callers must check, since an empty type
// would build a path directly under the classes root.
std::string FileTypeOf(const char* extension) {
    qlm::RegistryKey key;
    if (!key.Open(HKEY_LOCAL_MACHINE, Classes(extension))) return {};
    return qlm::ReadRegText(key.Get(), nullptr, kMaxPathBytes);
}

// Writes the handler's class first, then hooks that class into the file type of each listed
// extension, and last writes the desktop's entries. The folder must end with "/".
void RegisterShellHandler(const std::string& folder) {
    const std::string clsid = qlm::GuidToString(qlm::kContextMenuHandlerClsid);
    const std::string classKey = Classes("CLSID\\" + clsid);
    SetText(HKEY_LOCAL_MACHINE, classKey, nullptr, "Quenra Lumivo Context Menu Handler");
    {
        qlm::RegistryKey server;
        if (server.Create(HKEY_LOCAL_MACHINE, classKey + "\\InProcServer32")) {
            qlm::RegWriteString(server.Get(), nullptr, folder + "qlmshext.so");
            qlm::RegWriteString(server.Get(), "ThreadingModel", "Apartment");
        }
    }
    std::string previous;
    for (const qlm::ContextMenuType& entry : qlm::kContextMenuTypes) {
        const char* extension = entry.extension;
        qlm::RegistryKey key;
        if (!key.Create(HKEY_LOCAL_MACHINE, Classes(extension))) continue;
        std::string type = qlm::ReadRegText(key.Get(), nullptr, kMaxPathBytes);
        // An extension without a file type gets "Lumivo.Image", so there is a type key to hang the
        // handler on. An existing type is kept, and the handler is added below it.
        if (type.empty()) {
            type = kDefaultFileType;
            qlm::RegWriteString(key.Get(), nullptr, type);
        }
        // Neighbouring extensions often share a type: if two in a row both give "Lumivo.Image",
        // the handler is written for the first only.
        if (!EqualNoCase(type, previous))
            SetText(HKEY_LOCAL_MACHINE, Classes(type + "\\" + kHandlerKey), nullptr, clsid);
        previous = type;
    }
    qlm::WriteContextMenuEntries(qlm::CurrentXdgFolders(), folder);
}

void RemoveShellHandler() {
    const std::string classKey =
        Classes("CLSID\\" + qlm::GuidToString(qlm::kContextMenuHandlerClsid));
    // The sub-key goes first because RegDeleteKey refuses a key that still has sub-keys.
    RegDeleteKey(HKEY_LOCAL_MACHINE, (classKey + "\\InProcServer32").c_str());
    RegDeleteKey(HKEY_LOCAL_MACHINE, classKey.c_str());
    for (const qlm::ContextMenuType& entry : qlm::kContextMenuTypes) {
        // The type is looked up again from the extension, as registering did, so handlers under
        // types that were there before are found too. The extension's own key and its type stay.
        const std::string type = FileTypeOf(entry.extension);
        if (type.empty()) continue;
        const std::string handler = Classes(type + "\\" + kHandlerKey);
        qlm::RegistryKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, handler)) RegDeleteKey(HKEY_LOCAL_MACHINE, handler.c_str());
    }
    qlm::RemoveContextMenuEntries(qlm::CurrentXdgFolders());
}

void RegisterBrowserExtension(const std::string& folder) {
    qlm::RegistryKey key;
    if (!key.Create(HKEY_LOCAL_MACHINE, kBrowserExtensionKey)) return;
    qlm::RegWriteString(key.Get(), "Path", folder + "QlmFsExt.so");
    qlm::RegWriteDword(key.Get(), "Executable", 0);
    qlm::RegWriteDword(key.Get(), "Multiple Files", 1);
    qlm::RegWriteDword(key.Get(), "Accept LFN", 1);
}

// The common path of all switches. Adding needs an install folder from the registry and stops
// without one; removing falls back to another folder, so it can go on after the keys are gone.
void RegisterExtensions(const Options& options, bool remove) {
    std::string folder;
    if (!remove) {
        // Written before the folder is looked up, so the state is stored even when nothing else
        // can be registered.
        if (!options.contextMenuOff) SetContextMenuState(1);
        if (!InstallFolder(&folder)) return;
        if (!options.contextMenuOff) RegisterShellHandler(folder);
        if (options.shellOnly) return;
        qlm::AddEditorCommand(folder);
        RegisterBrowserExtension(folder);
        return;
    }
    if (!options.contextMenuOff) SetContextMenuState(0);
    if (!InstallFolder(&folder)) {
        // The editor's command is found by the folder it names, so removal needs one: the command
        // line's if given, otherwise the folder this program runs from.
        folder = options.commandLineFolder.empty() ? qlm::CurrentProgramFolder()
                                                   : options.commandLineFolder;
        AddSlash(&folder);
    }
    if (!options.contextMenuOff) RemoveShellHandler();
    if (options.shellOnly) return;
    qlm::RemoveEditorCommand(folder);
    RegDeleteTree(HKEY_LOCAL_MACHINE, kBrowserExtensionKey);
}

// The Run value, and the XDG autostart entry that runs the same command line.
void InstallRunEntry(const Options& options) {
    // The quotes keep a path with spaces in one piece, as in "/opt/My Apps/qlmshreg" /r. That
    // switch repeats the registration at each log-on.
    SetText(HKEY_LOCAL_MACHINE, kRunKey, kRunValue,
            "\"" + qlm::CurrentProgramPath() + "\" /r");
    qlm::WriteAutostartEntry(qlm::CurrentXdgFolders(), qlm::CurrentProgramPath(), {"/r"});
    RegisterExtensions(options, false);
}

// The log-on entries go as well; left in place, they would run "/r" at the next log-on and
// register the extensions again.
void UninstallAll(const Options& options) {
    RegisterExtensions(options, true);
    qlm::RegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, kRunKey)) RegDeleteValue(key.Get(), kRunValue);
    qlm::RemoveAutostartEntry(qlm::CurrentXdgFolders());
}

void Run(const std::string& commandLine) {
    std::size_t start = commandLine.find_first_not_of(" \t");
    if (start == std::string::npos) return;
    const std::string text = commandLine.substr(start);
    Options options;
    // Only "/uf" and "/ut" are matched by their first three characters, since a folder may follow.
    // The other switches must be the whole text, so "/r x" does nothing.
    const std::string head = Lower(text.substr(0, 3));
    const std::string all = Lower(text);
    if (head == "/uf" || head == "/ut") {
        // Skips the switch and one separator: "/UF /opt/Lumivo" gives "/opt/Lumivo". The folder
        // comes from text, not from the lowered copy, because paths are case-sensitive.
        if (text.size() > 4) options.commandLineFolder = text.substr(4);
        UninstallAll(options);
    } else if (all == "/if" || all == "/it") {
        InstallRunEntry(options);
    } else if (all == "/r") {
        // Only the log-on run respects a disabled menu; it still refreshes the editor's and
        // browser's entries. "/if", "/it" and "/ic" switch the menu on again.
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
        // Joining with single blanks lets a folder given unquoted, such as /uf /opt/My Apps,
        // arrive as one path.
        for (int i = 1; i < argc; ++i) {
            if (i > 1) commandLine += ' ';
            commandLine += argv[i];
        }
        Run(commandLine);
    } catch (...) {
    }
    return 0;
}
