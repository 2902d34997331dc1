#include "favorites.h"

#include "codepage.h"
#include "files.h"
#include "registry.h"

#include <cctype>
#include <cstdint>
#include <map>
#include <string_view>

namespace {

constexpr const char* kKey = "Favorite";
// The stored form of one value (name, NUL, folder, NUL, NUL) fits this many
// bytes in the system code page.
constexpr std::size_t kValueBuffer = 766;
constexpr std::size_t kMaxNameChars = 254;
constexpr std::size_t kMaxFolderChars = 259;

// Characters of a UTF-8 text (valid input assumed).
std::size_t CharCount(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

// The index of a value named "Folder%d" (any case, as value names are
// looked up), 0 for other names.
long FolderIndex(const std::string& name) {
    constexpr std::string_view kPrefix = "folder";
    if (name.size() <= kPrefix.size() || name.size() > kPrefix.size() + 9) return 0;
    for (std::size_t i = 0; i < kPrefix.size(); ++i)
        if (char(std::tolower(static_cast<unsigned char>(name[i]))) != kPrefix[i]) return 0;
    if (name[kPrefix.size()] == '0') return 0;
    long index = 0;
    for (std::size_t i = kPrefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        index = index * 10 + (name[i] - '0');
    }
    return index;
}

bool Storable(const FavoriteItem& item) {
    if (item.name.empty() || item.folder.empty()) return false;
    // A relative folder would lead wherever the current folder happens to be.
    if (item.folder.front() != '/') return false;
    if (!qlm::IsValidUtf8(item.name) || !qlm::IsValidUtf8(item.folder)) return false;
    if (CharCount(item.name) > kMaxNameChars || CharCount(item.folder) > kMaxFolderChars)
        return false;
    return qlm::Gb18030Length(item.name) + qlm::Gb18030Length(item.folder) + 3 <= kValueBuffer;
}

bool ParseFavorite(const std::vector<BYTE>& data, FavoriteItem* out) {
    const std::string bytes(data.begin(), data.end());
    const std::size_t nameEnd = bytes.find('\0');
    if (nameEnd == std::string::npos || nameEnd == 0) return false;
    const std::size_t folderEnd = bytes.find('\0', nameEnd + 1);
    out->name = bytes.substr(0, nameEnd);
    out->folder = bytes.substr(nameEnd + 1, folderEnd == std::string::npos
                                                 ? std::string::npos
                                                 : folderEnd - nameEnd - 1);
    // A favourite without a folder could only send a save to the wrong place.
    return Storable(*out);
}

} // namespace

std::vector<FavoriteItem> LoadFavorites() {
    std::vector<FavoriteItem> items;
    HKEY key = OpenProductKey(kKey, TRUE);
    if (!key) return items;
    DWORD number = 0;
    if (qlm::RegReadDword(key, "Number", &number) && std::int32_t(number) > 0) {
        // The values that exist, found in one pass, so that a damaged
        // "Number" costs nothing.
        std::map<long, std::vector<BYTE>> values;
        std::string name;
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
        for (DWORD i = 0; RegEnumValue(key, i, &name, &type, &data) == ERROR_SUCCESS; ++i) {
            const long index = FolderIndex(name);
            if (index >= 1 && index <= long(number) && type == REG_MULTI_SZ && !data.empty())
                values[index] = data;
        }
        for (const auto& [index, bytes] : values) {
            FavoriteItem item;
            if (ParseFavorite(bytes, &item)) items.push_back(std::move(item));
        }
    }
    RegCloseKey(key);
    return items;
}

bool IsStorableFavorite(const FavoriteItem& item) { return Storable(item); }

void SaveFavorites(const std::vector<FavoriteItem>& items) {
    // One transaction: the count and the values it counts change together.
    qlm::RegTransaction transaction(HKEY_CURRENT_USER);
    HKEY key = CreateProductKey(kKey, TRUE);
    if (!key) return;
    DWORD former = 0;
    if (!qlm::RegReadDword(key, "Number", &former)) former = 0;
    qlm::RegWriteDword(key, "Number", DWORD(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string value = items[i].name;
        value.push_back('\0');
        value += items[i].folder;
        value.push_back('\0');
        value.push_back('\0');
        const std::string name = "Folder" + std::to_string(i + 1);
        RegSetValueEx(key, name.c_str(), REG_MULTI_SZ, reinterpret_cast<const BYTE*>(value.data()),
                      DWORD(value.size()));
    }
    // The former values beyond the new count, found by name so that a
    // damaged "Number" costs nothing.
    std::vector<std::string> stale;
    std::string name;
    for (DWORD i = 0; RegEnumValue(key, i, &name) == ERROR_SUCCESS; ++i) {
        const long index = FolderIndex(name);
        if (index > long(items.size()) && index <= long(std::int32_t(former))) stale.push_back(name);
    }
    for (const std::string& value : stale) RegDeleteValue(key, value.c_str());
    RegCloseKey(key);
    transaction.Commit();
}
