// Reading and writing the store the way the setup tests check it.
#pragma once

#include "registry.h"

#include <optional>
#include <string>
#include <vector>

namespace qlm::test {

bool KeyExists(HKEY hive, const std::string& path);
// A REG_SZ value (name null: the default), or nullopt.
std::optional<std::string> TextValue(HKEY hive, const std::string& path, const char* name = nullptr);
std::optional<DWORD> DwordValue(HKEY hive, const std::string& path, const char* name);
void PutText(HKEY hive, const std::string& path, const char* name, const std::string& value);
void PutDword(HKEY hive, const std::string& path, const char* name, DWORD value);
// The names of a key's values.
std::vector<std::string> ValueNames(HKEY hive, const std::string& path);

} // namespace qlm::test
