// Fills the registry store from arbitrary bytes, then runs the settings
// loaders over it: the preferences, the interface settings with the batch
// blocks and remembered folders, the preset tables and the favourites. After
// every load each range-tested field is in range (testing again changes
// nothing), every favourite could be stored again, and every preset table
// holds at most its capacity of distinct ids with a recent list among them.
//
// Input: records of a key byte (bit 7 the machine hive, the rest an index
// into the loaders' keys), a value name ending in a zero byte, a type byte,
// a 16-bit little-endian length and the value's bytes.
#include "favorites.h"
#include "files.h"
#include "fuzz_files.h"
#include "message.h"
#include "prefer_settings.h"
#include "preset_manager.h"
#include "registry.h"
#include "ui_settings.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

namespace {

const char* const kKeys[] = {
    "",           "Prefer Settings",   "UI Settings",      "Favorite",       "Jpeg Presets",
    "Gif Presets", "Png Presets",      "Url Presets",      "Alt Text Presets", "Target Presets",
    "Slicer Presets", "JavaScript Presets", "ImageMap Presets", "Visual Open", "URL List",
    "IPC\\123456",
};
const DWORD kTypes[] = {REG_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ, REG_NONE};

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    bool Take(std::uint8_t* out) {
        if (!size) return false;
        *out = *data++;
        --size;
        return true;
    }
};

void FillStore(const std::uint8_t* data, std::size_t size) {
    qlm::RegTransaction user(HKEY_CURRENT_USER), machine(HKEY_LOCAL_MACHINE);
    for (const HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        RegDeleteTree(hive, qlm::ProductKey().c_str());
    Reader in{data, size};
    std::uint8_t selector;
    while (in.Take(&selector)) {
        std::string name;
        std::uint8_t c;
        while (in.Take(&c) && c != 0) name += char(c);
        std::uint8_t type = 0, low = 0, high = 0;
        in.Take(&type);
        in.Take(&low);
        in.Take(&high);
        const std::size_t length = std::min<std::size_t>(low | high << 8, in.size);
        const std::string key = qlm::ProductKey() + "\\" +
                                kKeys[(selector & 0x7f) % (sizeof kKeys / sizeof *kKeys)];
        HKEY handle = nullptr;
        if (RegCreateKeyEx(selector & 0x80 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, key.c_str(),
                           &handle) == ERROR_SUCCESS) {
            RegSetValueEx(handle, name.c_str(), kTypes[type % 5], in.data, DWORD(length));
            RegCloseKey(handle);
        }
        in.data += length;
        in.size -= length;
    }
    user.Commit();
    machine.Commit();
}

void CheckPresets() {
    CPresetManager presets;
    presets.Load();
    for (int t = 0; t < kPresetTableCount; ++t) {
        const auto table = PresetTableId(t);
        const CPresetManager::Table& loaded = presets.GetTable(table);
        if (int(loaded.items.size()) > GetPresetTableInfo(table).capacity) __builtin_trap();
        std::set<int> ids;
        for (const auto& item : loaded.items)
            if (!ids.insert(item->Id()).second) __builtin_trap();
        for (const int id : loaded.mrList)
            if (!ids.count(id)) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qlm::fuzz::SetUpFuzzFiles("registry_fuzz", "out.bin");
    MessageBoxesOn = 0;
    FillStore(data, size);

    LoadPreferSettings();
    PreferSettingsData prefer = PreferSettings;
    qlm::RangeTestPreferSettings(&prefer);
    if (qlm::PackPreferSettings(prefer) != qlm::PackPreferSettings(PreferSettings)) __builtin_trap();

    LoadUiSettings();
    UiSettingsData ui = UiSettings;
    qlm::CheckUiSettings(&ui);
    if (qlm::PackUiSettings(ui) != qlm::PackUiSettings(UiSettings)) __builtin_trap();

    for (const FavoriteItem& item : LoadFavorites())
        if (!IsStorableFavorite(item)) __builtin_trap();

    CheckPresets();
    return 0;
}
