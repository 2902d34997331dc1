// Inside q32File: the format catalogue and the plug-in modules behind it.
#pragma once

#include "q32file_plugin.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qlm::fiomod {

struct Format {
    std::string extension;              // catalogued extension, upper case, at most 3 letters
    std::vector<std::string> patterns;  // every extension read, upper case ("JPG", "JPEG")
    std::string description;            // UTF-8
    WORD typeWord = 0;
    std::string module;                 // "q32File" or the module's file name
    int moduleIndex = -1;               // -1 for q32File's own
    int local = 0;                      // the format's number inside its module
    std::string qtName;                 // Qt's name of an own format read through Qt
};

// A NUL-terminated text of a fixed field.
std::string ReadText(const BYTE* p, std::size_t size);

// The catalogue: entry i is format i + 1. Loads the modules on first use.
const std::vector<Format>& Formats();
// The format number of an own format by Qt's name ("tiff", "tif"); 0 when none.
int OwnFormatOfQtName(const std::string& name);
// The catalogue number of the layered format.
int PsdFormat();
// The function of a plug-in format's ordinal, or null (own formats, unknown).
void* Proc(int format, int ordinal);
// The format number a description names at offset 0 when a plug-in made it;
// 0 for q32File's own descriptions and unknown numbers.
int PluginFormatOf(HGLOBAL fileData);

// Offers the file to the plug-ins in catalogue order: a description
// completed with the format number, path and file size, or 0.
HGLOBAL PluginGetFileData(const std::string& path, const std::string& gbPath,
                          std::uint64_t fileSize);

} // namespace qlm::fiomod
