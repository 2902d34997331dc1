#include "batch_slicer_preset.h"

#include "files.h"
#include "preset_manager.h"
#include "registry.h"

#include <cstdio>

namespace {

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
    if (!data || !item || item->Name().empty()) return FALSE;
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
