/*
 * Stores a list of file paths in a new registry record under the current user, deletes such a
 * record, and starts the program with a mode switch and the record's digits.
 */
#include "file_list_handover.h"

#include "process.h"
#include "registry.h"

namespace qlm {

namespace {
constexpr const char* kIpcParent = "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0\\IPC";
} // namespace

std::string FileListValue(const std::vector<std::string>& paths) {
    std::string list;
    for (const std::string& path : paths) {
        // The bar is the separator and cannot be escaped. Paths "a", "b|c" and "d" give "a|d|"; if
        // no path is usable the result is empty.
        if (path.empty() || path.find('|') != std::string::npos) continue;
        list += path;
        list += '|';
    }
    return list;
}

std::string WriteFileListHandover(const std::string& list, HandoverDraw draw) {
    return CreateHandoverRecord(
        HKEY_CURRENT_USER, kIpcParent,
        [&list](HKEY key) { return RegWriteString(key, "FileList", list); }, draw);
}

bool DeleteFileListHandover(const std::string& digits) {
    // Without digits the name would not point at a single record below the parent key.
    if (digits.empty()) return false;
    const std::string name = std::string(kIpcParent) + "\\" + digits;
    return RegDeleteTree(HKEY_CURRENT_USER, name.c_str()) == ERROR_SUCCESS;
}

bool StartProgramInMode(const std::string& folder, const char* mode, const std::string& digits) {
    std::string program = folder;
    if (!program.empty() && program.back() != '/') program += '/';
    program += "qlmpro";
    std::vector<std::string> args{std::string("/") + mode};
    if (!digits.empty()) args.push_back(digits);
    return StartProcess(program, args, nullptr);
}

} // namespace qlm
