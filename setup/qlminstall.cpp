// qlminstall: what an installer does around the product's files (the build's
// install and uninstall run it; it is not installed).
//   qlminstall record FOLDER     names FOLDER as the install folder
//                                ("Installer\Path" in the machine hive)
//   qlminstall desktop-entry TEMPLATE OUT PROGRAM  writes the program's
//                                desktop entry with "@QLM_EXEC@" replaced by
//                                the Exec form of PROGRAM
//   qlminstall uninstall MANIFEST  removes the files MANIFEST lists, between
//                                the set-up library's UninstInitialize and
//                                UninstUnInitialize, as an installer would
// Exit code 0 on success, 1 with a message on standard error.
#include "desktop_entries.h"
#include "editor_commands.h"
#include "registry.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace {

constexpr const char* kSetupLibrary = "setuphelp.so";

int Fail(const std::string& text) {
    std::fprintf(stderr, "qlminstall: %s\n", text.c_str());
    return 1;
}

std::string StoreCause() {
    const int cause = qlm::RegLastCause();
    return cause ? std::strerror(cause) : "the store refused it";
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }
std::string Parent(const std::string& path) { return path.substr(0, path.rfind('/')); }

int Record(const std::string& given) {
    char resolved[PATH_MAX];
    if (!realpath(given.c_str(), resolved))
        return Fail("cannot find the install folder " + given + ": " + std::strerror(errno));
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, qlm::kInstallerKey, &key) != ERROR_SUCCESS)
        return Fail("cannot write the install folder into the machine store: " + StoreCause());
    const bool written = qlm::RegWriteString(key, "Path", resolved);
    RegCloseKey(key);
    if (!written)
        return Fail("cannot write the install folder into the machine store: " + StoreCause());
    return 0;
}

int DesktopEntry(const std::string& templateFile, const std::string& out,
                 const std::string& program) {
    std::ifstream in(templateFile);
    if (!in) return Fail("cannot read " + templateFile);
    std::ostringstream text;
    text << in.rdbuf();
    std::string entry = text.str();
    // A prefix given relative to the folder the install runs in.
    char folder[PATH_MAX];
    const std::string full =
        program[0] == '/' || !getcwd(folder, sizeof folder) ? program : folder + ("/" + program);
    const std::string exec = qlm::DesktopExecArgument(full);
    const std::string mark = "@QLM_EXEC@";
    const std::size_t at = entry.find(mark);
    if (exec.empty() || at == std::string::npos)
        return Fail("cannot name " + full + " in a desktop entry");
    entry.replace(at, mark.size(), exec);
    std::ofstream file(out, std::ios::trunc);
    if (!(file << entry) || !file.flush()) return Fail("cannot write " + out);
    return 0;
}

// The store entries the install made or the program wrote for this folder.
void RemoveStoreEntries(const std::string& folder) {
    RegDeleteTree(HKEY_LOCAL_MACHINE, qlm::kInstallerKey);
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, qlm::kAppPathsKey, &key) == ERROR_SUCCESS) {
        std::string path;
        const bool ours = qlm::RegReadString(key, "Path", &path) && path == folder;
        RegCloseKey(key);
        if (ours) RegDeleteTree(HKEY_LOCAL_MACHINE, qlm::kAppPathsKey);
    }
    // The product key's values go with it; a sub-key another part wrote keeps it.
    RegDeleteKey(HKEY_LOCAL_MACHINE, qlm::kMachineProductKey);
}

// The folder and the folders below it that nothing else is left in.
void RemoveEmptyFolders(const std::string& folder) {
    std::vector<std::string> folders{folder};
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::end(it); it.increment(ec))
        if (it->is_directory() && !it->is_symlink()) folders.push_back(it->path().string());
    // Deepest first; rmdir refuses a folder that still holds something.
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& path : folders) rmdir(path.c_str());
}

int Uninstall(const std::string& manifest) {
    std::ifstream in(manifest);
    if (!in) return Fail("cannot read " + manifest + ": " + std::strerror(errno));
    std::vector<std::string> files;
    std::string setupLibrary;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        if (line[0] != '/') return Fail("not an absolute path in " + manifest + ": " + line);
        if (BaseName(line) == kSetupLibrary) setupLibrary = line;
        files.push_back(line);
    }
    if (setupLibrary.empty()) return Fail(manifest + " lists no " + kSetupLibrary);

    void* library = dlopen(setupLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return Fail(std::string("cannot load the set-up library: ") + dlerror());
    using Entry = int (*)();
    auto initialize = reinterpret_cast<Entry>(dlsym(library, "UninstInitialize"));
    auto unInitialize = reinterpret_cast<Entry>(dlsym(library, "UninstUnInitialize"));
    if (!initialize || !unInitialize) return Fail("the set-up library lacks its exports");

    initialize();
    int failed = 0;
    for (const std::string& file : files) {
        if (unlink(file.c_str()) == 0 || errno == ENOENT) continue;
        std::fprintf(stderr, "qlminstall: cannot remove %s: %s\n", file.c_str(),
                     std::strerror(errno));
        ++failed;
    }
    const std::string folder = Parent(setupLibrary);
    RemoveEmptyFolders(folder);
    RemoveStoreEntries(folder);
    unInitialize();
    std::printf("removed %zu files\n", files.size() - std::size_t(failed));
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "record" && argc == 3) return Record(argv[2]);
    if (command == "desktop-entry" && argc == 5) return DesktopEntry(argv[2], argv[3], argv[4]);
    if (command == "uninstall" && argc == 3) return Uninstall(argv[2]);
    return Fail("usage: qlminstall record FOLDER | desktop-entry TEMPLATE OUT PROGRAM | "
                "uninstall MANIFEST");
}
