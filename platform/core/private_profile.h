// Private profile (ini) files: "[section]" lines and "key=value" lines.
// Sections and keys keep their order and spelling; names are compared
// without regard to ASCII case; lines that are neither (comments) are kept
// as they stand. Writes replace the file only once the new one is complete.
#pragma once

#include "wintypes.h"

#include <string>
#include <utility>
#include <vector>

// Copies the value (or def when the key is missing) into buffer, cut to
// size - 1 bytes and terminated; the bytes copied.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer,
                              DWORD size, const char* file);
// The value as a decimal number; def when missing or not a number.
UINT GetPrivateProfileInt(const char* section, const char* key, int def, const char* file);
// Sets the key (a null value removes it; a null key removes the section),
// creating the section and the file as needed. FALSE when it cannot be written.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);

namespace qlm {
// The value, or def.
std::string GetProfileText(const std::string& section, const std::string& key,
                           const std::string& def, const std::string& file);
// The keys and values of a section, in file order.
std::vector<std::pair<std::string, std::string>> GetProfileSection(const std::string& section,
                                                                   const std::string& file);
// The section names, in file order.
std::vector<std::string> GetProfileSectionNames(const std::string& file);
} // namespace qlm
