// The file-name rules of the slicing-data file commands.
#pragma once

#include <string>

namespace qlm {

// ".qvs" appended to a name whose extension is another one (any case); a
// name without a dot is used as typed.
std::string WithSliceDataExtension(const std::string& path);
// True when the name without folder and extension has more than 100
// characters.
bool DataFileTitleTooLong(const std::string& path);

} // namespace qlm
