/*
 * Turns addresses into module handles and handles into paths by asking the dynamic loader which
 * mapped image holds an address.
 */
#include "module.h"

#include "process.h"

#include <dlfcn.h>
#include <sys/auxv.h>

namespace qlm {

HINSTANCE GetModuleHandleOf(const void* address) {
    Dl_info info{};
    if (!address || !dladdr(address, &info))
        return nullptr;
    return static_cast<HINSTANCE>(info.dli_fbase);
}

HINSTANCE GetProgramInstance() {
    // The entry point lies in the program's own image.
    return GetModuleHandleOf(reinterpret_cast<const void*>(getauxval(AT_ENTRY)));
}

std::string GetModuleFileName(HINSTANCE module) {
    if (!module || module == GetProgramInstance())
        return CurrentProgramPath();
    Dl_info info{};
    // dladdr accepts any address inside an image, so the base is compared to refuse values that
    // are not handles.
    if (!dladdr(module, &info) || info.dli_fbase != static_cast<void*>(module) || !info.dli_fname)
        return {};
    return info.dli_fname;
}

} // namespace qlm
