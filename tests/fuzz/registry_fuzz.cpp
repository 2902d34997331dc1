// Fills the registry store from arbitrary bytes, then runs the settings
// loaders over it: the preferences, the interface settings with the batch
// blocks, remembered folders and browsers, the preset tables, the
// favourites, the batch slicer preset, the browser paths, the visual open
// settings, the address list, the main frame's bar layout and the
// registrar's scan of the web-page editor's commands. After every load each
// range-tested field is in range (testing again changes nothing), every
// favourite could be stored again, every preset table holds at most its
// capacity of distinct ids with a recent list among them, and every other
// value is within its reader's limits.
//
// Input: records of a key byte (bit 7 the machine hive, the rest an index
// into the loaders' keys), a value name ending in a zero byte, a type byte,
// a 16-bit little-endian length and the value's bytes.
#include "batch_slicer_preset.h"
#include "browsers.h"
#include "codepage.h"
#include "command_ids.h"
#include "editor_commands.h"
#include "favorites.h"
#include "files.h"
#include "frame_wnd.h"
#include "fuzz_slicer_app.h"
#include "message.h"
#include "open_url_dlg.h"
#include "prefer_settings.h"
#include "preset_manager.h"
#include "registry.h"
#include "ui_settings.h"
#include "vo_settings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <strings.h>

namespace {

// Names a key outside the product's: the web-page editor's commands.
constexpr const char kEditorKey[] = "<editor>";
constexpr const char kBarsSection[] = "Settings\\Bars";

const char* const kKeys[] = {
    "",           "Prefer Settings",   "UI Settings",      "Favorite",       "Jpeg Presets",
    "Gif Presets", "Png Presets",      "Url Presets",      "Alt Text Presets", "Target Presets",
    "Slicer Presets", "JavaScript Presets", "ImageMap Presets", "Visual Open", "URL List",
    "IPC\\123456", "Batch Slicer Preset", "Batch Slicer Preset\\Slice0", "Custom Browser",
    "Custom IE Path", "Custom NN Path", "URL List\\MRU0", "URL List\\MRU9", "URL List\\PROXY",
    "URL List\\HTML File", "Settings\\Bars", kEditorKey,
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
    RegDeleteTree(HKEY_CURRENT_USER, qlm::kEditorCommandsKey);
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
        const std::string relative = kKeys[(selector & 0x7f) % (sizeof kKeys / sizeof *kKeys)];
        const std::string key = relative == kEditorKey ? std::string(qlm::kEditorCommandsKey)
                                                       : qlm::ProductKey() + "\\" + relative;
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
    // Tables the store lacks are seeded in memory only: saving them would
    // write the store again for every input.
    CPresetManager presets;
    presets.Load(false);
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

void CheckBatchSlicerPreset() {
    const std::unique_ptr<CDocPresetItem> preset = ReadBatchSlicerPreset();
    if (!preset) return;
    const DocPresetData& data = preset->Data();
    if (preset->Name().empty() || qlm::Gb18030Length(preset->Name()) > 255 ||
        data.lineBlock.size() != 4096 || data.cellCount <= 0 ||
        data.cellCount > MaxCellsOfLineBlock(data.lineBlock) ||
        data.cells.size() != std::size_t(data.cellCount) * kPresetSliceRecordBytes)
        __builtin_trap();
}

void CheckBrowsers() {
    if (BrowserPaths.size() != BrowserTitles.size() ||
        std::size_t(UiSettings.browserCount) != BrowserPaths.size())
        __builtin_trap();
    std::string path;
    for (const int kind : {kBrowserIe, kBrowserNetscape, kBrowserCustom}) GetBrowserPath(&path, kind);
    GetCustomBrowserPath(&path);
    if (qlm::Gb18030Length(path) >= 1024) __builtin_trap();
}

void CheckVisualOpen() {
    namespace vo = qlm::vo;
    vo::VoSettings settings;
    vo::LoadSettings(qlm::ProductKey() + "\\Visual Open", &settings);
    std::array<int, 6> columns = settings.columnOrder;
    std::sort(columns.begin(), columns.end());
    if ((settings.layout != vo::kCmdThumbnails && settings.layout != vo::kCmdList) ||
        settings.sortKey < vo::kCmdByName || settings.sortKey > vo::kCmdByImageType ||
        (settings.order != vo::kCmdAscending && settings.order != vo::kCmdDescending) ||
        std::find(std::begin(vo::kThumbnailSizes), std::end(vo::kThumbnailSizes),
                  settings.thumbnailSize) == std::end(vo::kThumbnailSizes) ||
        columns != std::array<int, 6>{0, 1, 2, 3, 4, 5} ||
        settings.recentFolders.size() > vo::kMaxRecentFolders)
        __builtin_trap();
    for (const std::string& folder : settings.recentFolders)
        if (folder.size() > 259) __builtin_trap();
}

void CheckUrlList() {
    const UrlListValues values = LoadUrlList();
    if (values.recent.size() > 10) __builtin_trap();
    for (const std::string& address : values.recent)
        if (address.empty() || qlm::Gb18030Length(address) >= 1024) __builtin_trap();
}

// The main frame's bars after their layout is restored: every bar is still
// the frame's, and a refused layout leaves the status bar as it was.
void CheckBarState(CFrameWnd& frame) {
    QWidget* status = frame.GetControlBar(kBarStatus);
    const bool statusShown = status && status->isVisibleTo(&frame);
    const bool loaded = frame.LoadBarState(kBarsSection);
    for (const UINT id : {kBarStandardToolbar, kBarStatus, kBarToolsBar, kBarNavigator,
                          kBarRollover, kBarProperty, kBarPalette}) {
        QWidget* parent = frame.GetControlBar(id);
        while (parent && parent != &frame) parent = parent->parentWidget(); // floating bars too
        if (frame.GetControlBar(id) && !parent) __builtin_trap();
    }
    if (!loaded && status && status->isVisibleTo(&frame) != statusShown) __builtin_trap();
}

// The editor's commands after the registrar adds its own: one value names
// it, and every value that was there is still there, unchanged.
void CheckEditorCommands() {
    const auto values = [] {
        std::map<std::string, std::string> all;
        qlm::RegistryKey key;
        if (!key.Open(HKEY_CURRENT_USER, qlm::kEditorCommandsKey)) return all;
        std::string name;
        for (DWORD i = 0; RegEnumValue(key.Get(), i, &name) == ERROR_SUCCESS; ++i) {
            DWORD type = 0, size = 0;
            if (RegQueryValueEx(key.Get(), name.c_str(), &type, nullptr, &size) != ERROR_SUCCESS)
                __builtin_trap();
            std::vector<BYTE> bytes(size);
            if (size && RegQueryValueEx(key.Get(), name.c_str(), &type, bytes.data(), &size) !=
                            ERROR_SUCCESS)
                __builtin_trap();
            all[name] = std::to_string(type) + ":" +
                        std::string(reinterpret_cast<const char*>(bytes.data()), size);
        }
        return all;
    };
    const std::string folder = "/opt/qlm/";
    const std::map<std::string, std::string> before = values();
    qlm::AddEditorCommand(folder);
    std::map<std::string, std::string> after = values();
    if (after.size() > before.size() + 1) __builtin_trap();
    bool named = false;
    for (const auto& [name, value] : after) {
        const auto old = before.find(name);
        if (old != before.end() && old->second != value) __builtin_trap();
        named = named || strncasecmp(value.c_str(), ("1:" + qlm::EditorCommand(folder)).c_str(),
                                     qlm::EditorCommand(folder).size() + 2) == 0;
    }
    if (!named) __builtin_trap();
    qlm::RemoveEditorCommand(folder);
    if (values().size() + 1 < after.size()) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CQSlicerApp& app = qlm::fuzz::StartFuzzSlicerApp("registry_fuzz");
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
    CheckBatchSlicerPreset();
    CheckBrowsers();
    CheckVisualOpen();
    CheckUrlList();
    CheckBarState(*app.GetMainWnd());
    CheckEditorCommands();
    return 0;
}
