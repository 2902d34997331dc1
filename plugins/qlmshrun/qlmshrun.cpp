// qlmshrun FILE...: the file managers' context-menu command (the entries
// "qlmshreg /ic" writes). It does what the shell does with the context-menu
// extension beside it: makes an extension object, hands it the files as the
// selection, asks for its menu item and invokes it, so that the extension
// writes the "FileList" record and starts the program in the "cm" mode.
// Relative names (Nautilus hands names in the current folder) are made full.
// Exit code 0 when the command ran, 1 otherwise.
#include "com.h"
#include "process.h"

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace {

std::string FullPath(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    char folder[PATH_MAX];
    if (!getcwd(folder, sizeof folder)) return name;
    return std::string(folder) + "/" + name;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) paths.push_back(FullPath(argv[i]));
    const std::string module = qlm::CurrentProgramFolder() + "/qlmshext.so";
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "qlmshrun: %s\n", dlerror());
        return 1;
    }
    auto getClassObject =
        reinterpret_cast<DllGetClassObjectProc>(dlsym(handle, "DllGetClassObject"));
    const HRESULT hr = getClassObject ? qlm::InvokeContextMenuItem(getClassObject, qlm::kContextMenuHandlerClsid, paths) : E_FAIL;
    return SUCCEEDED(hr) ? 0 : 1;
}
