// The visual open library's string table.
#pragma once

#include "string_table.h"

namespace qlm {
const StringTable& VisualOpenStrings();
}
