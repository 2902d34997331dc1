// The outside common library's string table (ids below 20000).
#pragma once

#include "string_table.h"

namespace qlm {
const StringTable& CommonLibraryStrings();
}
