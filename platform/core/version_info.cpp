#include "version_info.h"

#include <strings.h>

#include <dlfcn.h>

namespace qlm {

namespace {

constexpr const char* kRecordName = "qlm_version_info";

// The record that module itself exports (not one found in a library it
// loaded), or null.
const QlmVersionInfo* FindRecord(HINSTANCE module) {
    const bool program = !module || module == GetProgramInstance();
    const HINSTANCE base = program ? GetProgramInstance() : module;
    void* handle = nullptr;
    if (program) {
        handle = dlopen(nullptr, RTLD_LAZY);
    } else {
        const std::string path = GetModuleFileName(module);
        if (path.empty()) return nullptr;
        handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    }
    if (!handle) return nullptr;
    void* symbol = dlsym(handle, kRecordName);
    // The record stays mapped: the module is loaded and only a reference is dropped.
    dlclose(handle);
    if (!symbol || GetModuleHandleOf(symbol) != base) return nullptr;
    return static_cast<const QlmVersionInfo*>(symbol);
}

} // namespace

bool GetModuleVersionText(HINSTANCE module, const std::string& key, std::string* text) {
    const QlmVersionInfo* record = FindRecord(module);
    if (!record) return false;
    const char* value = nullptr;
    if (strcasecmp(key.c_str(), "ProductName") == 0) value = record->productName;
    else if (strcasecmp(key.c_str(), "FileDescription") == 0) value = record->fileDescription;
    else if (strcasecmp(key.c_str(), "InternalName") == 0) value = record->internalName;
    if (!value) return false;
    if (text) *text = value;
    return true;
}

} // namespace qlm
