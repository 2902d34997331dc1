// The filter plug-in's exports: the entry point of the filter interface, its
// property list and its version texts.
#pragma once

#include "filter_interface.h"
#include "version_info.h"

#define PSPLUGIN_EXPORT __attribute__((visibility("default")))

extern "C" {
// Runs one selector of the filter interface (see filter_interface.h). The
// result is the selector's, except that a cancelled filter (-128) answers 1:
// the user was told and the host keeps its image unchanged.
PSPLUGIN_EXPORT void ENTRYPOINT(std::int16_t selector, void* parameters, std::intptr_t* data,
                                std::int16_t* result);
// The filter's property list: kind 8BFM, menu name, submenu, interface
// version 4.0, entry point, grey and RGB modes, the seven filter cases.
PSPLUGIN_EXPORT extern const FilterPropertyList PiPL;
PSPLUGIN_EXPORT extern const QlmVersionInfo qlm_version_info;
}
