/*
 * Adds and removes one command in the current user's registry list of editor commands, whose
 * values are named Command1, Command2 and so on. Both directions build the text with EditorCommand
 * and look for a value that begins with it, ignoring case, so they need the same folder. A key
 * that cannot be opened or created ends the call silently.
 */
#include "editor_commands.h"

#include <strings.h>

namespace qlm {

namespace {

constexpr std::size_t kMaxCommandBytes = 520;
constexpr int kRemoveScanCommands = 28;

// String table.
constexpr const char* kInsertCommandText = "Insert &Quenra Lumivo Pro 3.0 Image...";
constexpr const char* kInsertCommandHelp = "Insert a Quenra Lumivo Pro image at the cursor position";

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

} // namespace

std::string ReadRegText(HKEY key, const char* name, std::size_t maxBytes) {
    std::string text;
    // The added 1 counts the terminating NUL: a limit of 520 admits 519 bytes. Missing or longer
    // text comes back empty and so matches no command.
    if (!key || !RegReadString(key, name, &text) || text.size() + 1 > maxBytes) return {};
    return text;
}

std::string EditorCommand(const std::string& folder) {
    return std::string("2,,1,Insert,") + kInsertCommandText + "," + folder +
           "qlmfprun,Video...,0,\"" + kInsertCommandHelp + "\",1000";
}

std::string EditorCommandName(int number) { return "Command" + std::to_string(number); }

void AddEditorCommand(const std::string& folder) {
    RegistryKey key;
    if (!key.Create(HKEY_CURRENT_USER, kEditorCommandsKey)) return;
    const std::string command = EditorCommand(folder);
    int count = 0;
    for (std::string name; RegEnumValue(key.Get(), DWORD(count), &name) == ERROR_SUCCESS;) ++count;
    for (int i = 1; i <= count; ++i) {
        if (StartsWithNoCase(ReadRegText(key.Get(), EditorCommandName(i).c_str(), kMaxCommandBytes),
                             command))
            return;
    }
    // The next number after the count, unless another program's command
    // already has it (a gap left by a removal).
    int number = count + 1;
    // Queries without a data buffer, just to see whether the name exists. With Command1 and
    // Command3 present the count is 2, 3 is taken, and Command4 is written.
    for (DWORD type = 0, size = 0;
         RegQueryValueEx(key.Get(), EditorCommandName(number).c_str(), &type, nullptr, &size) ==
         ERROR_SUCCESS;)
        ++number;
    RegWriteString(key.Get(), EditorCommandName(number).c_str(), command);
}

void RemoveEditorCommand(const std::string& folder) {
    RegistryKey key;
    if (!key.Open(HKEY_CURRENT_USER, kEditorCommandsKey)) return;
    const std::string command = EditorCommand(folder);
    // Goes by number, as removals leave gaps. Only the first match is deleted, and the other
    // commands keep their numbers.
    for (int i = 1; i <= kRemoveScanCommands; ++i) {
        const std::string name = EditorCommandName(i);
        if (StartsWithNoCase(ReadRegText(key.Get(), name.c_str(), kMaxCommandBytes), command)) {
            RegDeleteValue(key.Get(), name.c_str());
            return;
        }
    }
}

} // namespace qlm
