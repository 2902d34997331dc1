/*
 * Stores one slicer preset as a registry record and rebuilds a preset object from that record.
 * Saving checks the preset in memory first, then writes the values inside one transaction that
 * only the last step commits. Reading checks type, size and count before it uses them, and gives
 * up on the first value that does not fit. The two directions share the value names and the cell
 * record size, so a change of layout on one side needs the same change on the other.
 */
#include "batch_slicer_preset.h"

#include "files.h"
#include "preset_manager.h"
#include "registry.h"

#include <cstdio>
#include <string>

namespace {

constexpr DWORD kMaxPresetNameBytes = 256;
constexpr DWORD kMaxPresetOptionBytes = 4096;

// Closes the key on each way out of the scope and skips a null one. Do not copy it, since both
// copies would close the same key.
struct KeyCloser {
    HKEY key;
    ~KeyCloser() {
        if (key) RegCloseKey(key);
    }
};

} // namespace

BOOL SaveBatchSlicerPreset(const CPresetManager& presets, int presetId) {
    const DocPresetData* data = presets.GetSlicerPreset(presetId);
    const CPresetItem* item =
        CPresetManager::FindPresetById(presets.GetTable(kSlicerPresetTable).items, presetId);
    // An empty name is refused here because the reader takes an empty "Name0" for a missing
    // record.
    if (!data || !item || item->Name().empty()) return FALSE;
    // The loop below reads cellCount records out of cells, so the buffer must hold at least that
    // many. The test for zero or less comes first, as a negative count would turn into a huge size
    // in the cast.
    if (data->lineBlock.size() != kPresetLineBlockBytes || data->cellCount <= 0 ||
        data->cells.size() < std::size_t(data->cellCount) * kPresetSliceRecordBytes)
        return FALSE;

    // A reader must never see half a record.
    qlm::RegTransaction transaction(HKEY_CURRENT_USER);
    if (!transaction.Active()) return FALSE;
    KeyCloser key{CreateProductKey("Batch Slicer Preset", TRUE)};
    if (!key.key) return FALSE;
    if (!qlm::RegWriteString(key.key, "Name0", item->Name()) ||
        !qlm::RegWriteBinary(key.key, "Option0", data->lineBlock.data(),
                             DWORD(data->lineBlock.size())))
        return FALSE;
    HKEY sliceKey = nullptr;
    if (RegCreateKeyEx(key.key, "Slice0", &sliceKey) != ERROR_SUCCESS) return FALSE;
    KeyCloser slices{sliceKey};
    // The reader goes by this count, so a cell record numbered at or above it is ignored.
    if (!qlm::RegWriteDword(sliceKey, "Slice Count", DWORD(data->cellCount))) return FALSE;
    for (int i = 0; i < data->cellCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Slice Option%d", i);
        if (!qlm::RegWriteBinary(sliceKey, name,
                                 data->cells.data() + std::size_t(i) * kPresetSliceRecordBytes,
                                 DWORD(kPresetSliceRecordBytes)))
            return FALSE;
    }
    return transaction.Commit() ? TRUE : FALSE;
}

std::unique_ptr<CDocPresetItem> ReadBatchSlicerPreset() {
    HKEY key = OpenProductKey("Batch Slicer Preset", TRUE);
    if (!key) return nullptr;
    const KeyCloser closer{key};

    std::string name;
    if (!ReadStringValue(key, "Name0", name, kMaxPresetNameBytes, "") || name.empty())
        return nullptr;
    DocPresetData data;
    data.lineBlock.assign(kMaxPresetOptionBytes, 0);
    DWORD type = 0, size = 0;
    // This first query passes no buffer and fetches only type and size, so an oversized value is
    // refused before any byte is copied.
    if (RegQueryValueEx(key, "Option0", &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_BINARY || size == 0 || size > kMaxPresetOptionBytes)
        return nullptr;
    if (RegQueryValueEx(key, "Option0", &type, data.lineBlock.data(), &size) != ERROR_SUCCESS)
        return nullptr;

    HKEY slices = nullptr;
    if (RegOpenKeyEx(key, "Slice0", &slices) != ERROR_SUCCESS) return nullptr;
    const KeyCloser sliceCloser{slices};
    DWORD count = 0;
    // The count must be one the lines can make, so nothing is sized from a
    // damaged value.
    if (!qlm::RegReadDword(slices, "Slice Count", &count) || count == 0 ||
        count > DWORD(MaxCellsOfLineBlock(data.lineBlock)))
        return nullptr;
    data.cellCount = int(count);
    data.cells.assign(size_t(count) * kPresetSliceRecordBytes, 0);
    for (DWORD i = 0; i < count; ++i) {
        // Twelve characters of text, at most ten digits and the ending zero make 23 bytes, which
        // fit in 32.
        char value[32];
        std::snprintf(value, sizeof value, "Slice Option%u", unsigned(i));
        if (!ReadBinaryValue(slices, value, data.cells.data() + size_t(i) * kPresetSliceRecordBytes,
                             DWORD(kPresetSliceRecordBytes)))
            return nullptr;
    }
    auto preset = std::make_unique<CDocPresetItem>();
    preset->SetName(name);
    preset->TakeData(std::move(data));
    return preset;
}
