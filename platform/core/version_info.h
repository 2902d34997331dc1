// Version texts of modules. ELF files carry no version blocks, so each module
// of the system (and each host that wants to be known) exports one record,
// qlm_version_info, that this service reads.
#pragma once

#include "module.h"

#include <string>

extern "C" {
// The exported record: UTF-8 texts, null when the module has none.
struct QlmVersionInfo {
    const char* productName;     // "ProductName"
    const char* fileDescription; // "FileDescription"
    const char* internalName;    // "InternalName"
};
}

namespace qlm {

// The text of key ("ProductName", "FileDescription" or "InternalName") in the
// record the module exports (null module: the running program); false when
// the module exports no record of its own or the record has no such text.
bool GetModuleVersionText(HINSTANCE module, const std::string& key, std::string* text);

} // namespace qlm
