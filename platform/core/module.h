// Modules of the process: the program and the shared libraries it loaded.
// A module handle is the address at which the module is mapped, as on the
// original platform, so any address inside a module leads to its handle.
#pragma once

#include <string>

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;

namespace qlm {

// The handle of the module that holds the address; null when no module does.
HINSTANCE GetModuleHandleOf(const void* address);
// The handle of the running program.
HINSTANCE GetProgramInstance();
// The full path of the module (null: the running program); "" for an unknown
// handle.
std::string GetModuleFileName(HINSTANCE module);

} // namespace qlm
