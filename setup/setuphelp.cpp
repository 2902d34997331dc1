// setuphelp: what the installer calls when the product is removed. Both
// exports are silent and return 0.
#include "process.h"
#include "registry.h"

#include <algorithm>
#include <cctype>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#define SETUPHELP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kInstallerKey = "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0\\Installer";
constexpr std::size_t kMaxPathBytes = 260;
// The help system's index files, deleted in this order.
constexpr const char* kHelpIndexExtensions[] = {".gid", ".fts", ".ftg", ".cfg"};

// The folder with its trailing "/", or empty when the key or value is missing or the text with its
// NUL exceeds 260 bytes. Empty makes UninstInitialize do nothing, so no file is deleted in a wrong
// place.
std::string InstallFolder() {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kInstallerKey, &key) != ERROR_SUCCESS) return {};
    std::string folder;
    if (!qlm::RegReadString(key, "Path", &folder) || folder.size() + 1 > kMaxPathBytes)
        folder.clear();
    RegCloseKey(key);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

bool EndsWithNoCase(const std::string& name, const std::string& tail) {
    // Without this check the start of the comparison would lie before the name's beginning.
    // "QLMPRO.GID" matches ".gid".
    if (name.size() < tail.size()) return false;
    return std::equal(tail.begin(), tail.end(), name.end() - std::ptrdiff_t(tail.size()),
                      [](char a, char b) { return std::tolower((unsigned char)a) ==
                                                  std::tolower((unsigned char)b); });
}

// Deletes the folder's regular files with the extension, made writable
// first; a file that cannot be made writable stays.
void DeleteMatching(const std::string& folder, const std::string& extension) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!EndsWithNoCase(name, extension)) continue;
        const std::string path = folder + name;
        struct stat info;
        // lstat looks at the entry itself, so a symbolic link or a folder with a matching name
        // stays.
        if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (!(info.st_mode & S_IWUSR) && chmod(path.c_str(), info.st_mode | S_IWUSR) != 0)
            continue;
        unlink(path.c_str());
    }
    closedir(dir);
}

void DeleteIfEmptyOfKeys(HKEY hive, const char* path) {
    // Fails by itself while the key has sub-keys; values do not count.
    RegDeleteKey(hive, path);
}

} // namespace

// Must run while the product's files and its Installer key are still there: the folder is read
// from that key, and qlmshreg is started from that folder.
SETUPHELP_EXPORT int UninstInitialize() {
    try {
        const std::string folder = InstallFolder();
        if (folder.empty()) return 0;
        int pid = 0;
        // Waiting matters because the caller deletes the program's files next. If qlmshreg does
        // not start, the index files are still deleted.
        if (qlm::StartProcess(folder + "qlmshreg", {"/uf"}, &pid)) qlm::WaitProcess(pid, -1, nullptr);
        for (const char* extension : kHelpIndexExtensions) DeleteMatching(folder, extension);
    } catch (...) {
    }
    return 0;
}

// Runs after the product's own keys are gone and clears the parents they leave empty.
SETUPHELP_EXPORT int UninstUnInitialize() {
    try {
        // Children come before parents, as a key with sub-keys is refused. If another version
        // still has a key below "Quenra Lumivo Pro", that key and "Quenra Systems" both stay.
        DeleteIfEmptyOfKeys(HKEY_LOCAL_MACHINE, "Software\\Quenra Systems\\Frameseek Extensions\\1.0");
        DeleteIfEmptyOfKeys(HKEY_LOCAL_MACHINE, "Software\\Quenra Systems\\Frameseek Extensions");
        DeleteIfEmptyOfKeys(HKEY_LOCAL_MACHINE, "Software\\Quenra Systems\\Quenra Lumivo Pro");
        DeleteIfEmptyOfKeys(HKEY_LOCAL_MACHINE, "Software\\Quenra Systems");
        DeleteIfEmptyOfKeys(HKEY_CURRENT_USER, "Software\\Quenra Systems\\Quenra Lumivo Pro");
        DeleteIfEmptyOfKeys(HKEY_CURRENT_USER, "Software\\Quenra Systems");
    } catch (...) {
    }
    return 0;
}
