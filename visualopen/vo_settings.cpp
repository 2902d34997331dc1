/*
 * Keeps the dialog's view settings and recent folders in the registry. LoadSettings and
 * SaveSettings are mirror images: menu ids and sizes are stored as small indexes, so a change to
 * one side's encoding needs the same change on the other. Both reach the store through Key, which
 * holds the open handle for the length of the call. PushRecentFolder works only on the list in
 * memory, so its change lasts only after a later save.
 */
#include "vo_settings.h"

#include "registry.h"

#include <algorithm>

namespace qlm::vo {

namespace {

constexpr const char* kLayout = "LayoutType";
constexpr const char* kSort = "SortType";
constexpr const char* kOrder = "OrderType";
constexpr const char* kThumbnailSize = "ThumbnailSize";
constexpr const char* kRecentPrefix = "ROpen";  // then 1 to 10
constexpr const char* kHeadPrefix = "HeadPos";  // then 1 to 6
constexpr std::size_t kMaxFolderBytes = 259;

// Owns one registry handle and closes it on destruction; copying is barred because two owners
// would close it twice. Callers must test get(), which is null when opening failed.
class Key {
public:
    Key(const std::string& path, DWORD* disposition) {
        if (RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), &m_key, disposition) != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~Key() {
        if (m_key) RegCloseKey(m_key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

std::string Numbered(const char* prefix, std::size_t n) { return prefix + std::to_string(n); }

} // namespace

void LoadSettings(const std::string& key, VoSettings* settings) {
    if (key.empty() || !settings) return;
    DWORD disposition = 0;
    Key open(key, &disposition);
    if (!open.get()) return;
    DWORD value = 0;
    if (disposition == REG_OPENED_EXISTING_KEY) {
        if (RegReadDword(open.get(), kLayout, &value))
            settings->layout = value == 0 ? kCmdThumbnails : kCmdList;
        // The stored number is an offset from kCmdByName: 2 gives 1513, by size. Anything above 4
        // becomes kCmdByImageType.
        if (RegReadDword(open.get(), kSort, &value))
            settings->sortKey = value <= 4 ? kCmdByName + value : kCmdByImageType;
        if (RegReadDword(open.get(), kOrder, &value))
            settings->order = value == 0 ? kCmdAscending : kCmdDescending;
        if (RegReadDword(open.get(), kThumbnailSize, &value))
            settings->thumbnailSize = value <= 5 ? kThumbnailSizes[value] : 64;
        // A missing column keeps its own index. If only the first is stored, as 1, the result is
        // 1, 1, 2, 3, 4, 5, which is no permutation, so the earlier order stays.
        std::array<int, 6> order = {0, 1, 2, 3, 4, 5};
        for (std::size_t i = 0; i < order.size(); ++i)
            if (RegReadDword(open.get(), Numbered(kHeadPrefix, i + 1).c_str(), &value))
                order[i] = int(value);
        // Only a whole permutation of the six columns is an order.
        std::array<int, 6> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        if (sorted == std::array<int, 6>{0, 1, 2, 3, 4, 5}) settings->columnOrder = order;
    }
    settings->recentFolders.clear();
    std::string folder;
    // Reading ends at the first gap, so the folders must be stored under consecutive numbers from
    // 1.
    for (std::size_t i = 1; i <= kMaxRecentFolders; ++i) {
        if (!RegReadString(open.get(), Numbered(kRecentPrefix, i).c_str(), &folder)) break;
        if (folder.size() > kMaxFolderBytes) folder.resize(kMaxFolderBytes);
        settings->recentFolders.push_back(folder);
    }
}

bool SaveSettings(const std::string& key, const VoSettings& settings) {
    if (key.empty()) return true;
    // Declared before the key so that the key is closed first on the way out. Every failure
    // returns without reaching Commit.
    RegTransaction transaction(HKEY_CURRENT_USER);
    Key open(key, nullptr);
    if (!open.get()) return false;
    const HKEY k = open.get();
    // Size 96 gives index 4. A size not in the table gives 6, and index 2, which is 64, is stored
    // instead.
    const auto sizeIndex =
        std::find(std::begin(kThumbnailSizes), std::end(kThumbnailSizes), settings.thumbnailSize) -
        std::begin(kThumbnailSizes);
    bool ok = RegWriteDword(k, kLayout, settings.layout == kCmdList ? 1 : 0) &&
              RegWriteDword(k, kSort, settings.sortKey - kCmdByName) &&
              RegWriteDword(k, kOrder, settings.order == kCmdDescending ? 1 : 0) &&
              RegWriteDword(k, kThumbnailSize, DWORD(sizeIndex < 6 ? sizeIndex : 2));
    for (std::size_t i = 0; ok && i < settings.columnOrder.size(); ++i)
        ok = RegWriteDword(k, Numbered(kHeadPrefix, i + 1).c_str(), DWORD(settings.columnOrder[i]));
    // All ten old entries go first; otherwise saving three folders over ten would leave numbers 4
    // to 10 to be loaded again. An entry that was not there is no failure.
    for (std::size_t i = 1; ok && i <= kMaxRecentFolders; ++i) {
        const LSTATUS status = RegDeleteValue(k, Numbered(kRecentPrefix, i).c_str());
        ok = status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
    }
    for (std::size_t i = 0; ok && i < settings.recentFolders.size() && i < kMaxRecentFolders; ++i)
        ok = RegWriteString(k, Numbered(kRecentPrefix, i + 1).c_str(), settings.recentFolders[i]);
    return ok && transaction.Commit();
}

void PushRecentFolder(std::vector<std::string>* folders, const std::string& folder) {
    // Pushing c onto a, b, c gives c, a, b. The comparison is exact, and folder must not refer to
    // an entry of this same list, since erasing shifts the entries.
    const auto same = std::find(folders->begin(), folders->end(), folder);
    if (same != folders->end()) folders->erase(same);
    folders->insert(folders->begin(), folder);
    if (folders->size() > kMaxRecentFolders) folders->resize(kMaxRecentFolders);
}

} // namespace qlm::vo
