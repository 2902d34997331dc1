// The registrar's registry helpers, the install folder's keys and the web-page
// editor's insert command,
// which the registrar adds to and removes from the editor's numbered
// "Init Commands" values.
#pragma once

#include "registry.h"

#include <cstddef>
#include <string>

namespace qlm {

// The machine hive's keys that name the install folder.
inline constexpr const char* kMachineProductKey =
    "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0";
inline constexpr const char* kInstallerKey =
    "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0\\Installer";
inline constexpr const char* kAppPathsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\qlmpro.exe";

inline constexpr const char* kEditorCommandsKey =
    "Software\\Microsoft\\FrontPage\\Editor\\Init Commands";

// A key held open for the scope.
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() {
        if (m_key) RegCloseKey(m_key);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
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
std::string ReadRegText(HKEY key, const char* name, std::size_t maxBytes);

// The insert command for the program installed in folder (with its "/").
std::string EditorCommand(const std::string& folder);
// "Command<number>".
std::string EditorCommandName(int number);

// Adds the command unless one of "Command1" up to the count of values
// already starts with it; it takes the next number after the count that no
// other program's command holds.
void AddEditorCommand(const std::string& folder);
// Removes the first of "Command1" to "Command28" that starts with the command.
void RemoveEditorCommand(const std::string& folder);

} // namespace qlm
