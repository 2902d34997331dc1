/*
 * Lets a test look at or change one registry value per call, with the key opened and closed inside
 * it. Failed reads come back as false, nullopt or an empty list; failed writes are silent and show
 * up only when the test reads the value again.
 */
#include "registry_view.h"

namespace qlm::test {

namespace {

struct OpenKey {
    HKEY key = nullptr;
    OpenKey(HKEY hive, const std::string& path) {
        if (RegOpenKeyEx(hive, path.c_str(), &key) != ERROR_SUCCESS) key = nullptr;
    }
    ~OpenKey() {
        if (key) RegCloseKey(key);
    }
};

// Creates the key when it is missing, so it serves the writers only; a read through it would bring
// the key into being.
struct MadeKey {
    HKEY key = nullptr;
    MadeKey(HKEY hive, const std::string& path) {
        if (RegCreateKeyEx(hive, path.c_str(), &key) != ERROR_SUCCESS) key = nullptr;
    }
    ~MadeKey() {
        if (key) RegCloseKey(key);
    }
};

} // namespace

// The temporary lives to the end of the full expression, so the handle is compared before it is
// closed.
bool KeyExists(HKEY hive, const std::string& path) { return OpenKey(hive, path).key != nullptr; }

std::optional<std::string> TextValue(HKEY hive, const std::string& path, const char* name) {
    OpenKey open(hive, path);
    std::string text;
    if (!open.key || !RegReadString(open.key, name, &text)) return std::nullopt;
    return text;
}

std::optional<DWORD> DwordValue(HKEY hive, const std::string& path, const char* name) {
    OpenKey open(hive, path);
    DWORD value = 0;
    if (!open.key || !RegReadDword(open.key, name, &value)) return std::nullopt;
    return value;
}

void PutText(HKEY hive, const std::string& path, const char* name, const std::string& value) {
    MadeKey made(hive, path);
    if (made.key) RegWriteString(made.key, name, value);
}

void PutDword(HKEY hive, const std::string& path, const char* name, DWORD value) {
    MadeKey made(hive, path);
    if (made.key) RegWriteDword(made.key, name, value);
}

std::vector<std::string> ValueNames(HKEY hive, const std::string& path) {
    OpenKey open(hive, path);
    std::vector<std::string> names;
    std::string name;
    // A key that cannot be opened gives an empty list, just like a key without values.
    for (DWORD i = 0; open.key && RegEnumValue(open.key, i, &name) == ERROR_SUCCESS; ++i)
        names.push_back(name);
    return names;
}

} // namespace qlm::test
