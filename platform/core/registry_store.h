// Internals of the registry store shared with the secret protection helper.
#pragma once

#include <string>

namespace qlm::detail {

// Creates the hive's folder (and missing parents) if needed: mode 0700 for
// the user hive, 0755 for the machine hive. Returns false when it cannot.
bool EnsureRegistryFolder(int userHive, std::string* folder);

} // namespace qlm::detail
