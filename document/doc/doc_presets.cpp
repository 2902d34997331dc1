// The document's side of the slicing, JavaScript and image-map presets: the data
// made from the document, the search for an identical stored preset, and
// applying a stored one through the slice-table records.
#include "slicer_doc.h"

#include "files.h"
#include "message.h"
#include "prefer_settings.h"
#include "preset_manager.h"
#include "rollover_state.h"
#include "temp_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr UINT kMsgInvalidPreset = 20117;

// Records travel as raw bytes through memcpy, so a size that drifted from the preset's constant
// would shift every record after the first. These checks stop the build instead.
static_assert(sizeof(SliceCellRecord) == kPresetSliceRecordBytes);
static_assert(sizeof(RolloverCellRecord) == kPresetRolloverCellBytes);
static_assert(sizeof(RolloverTargetRecord) == kPresetRolloverTargetBytes);
static_assert(kSliceLineBlockBytes == kPresetLineBlockBytes);

void ShowInvalidPreset() { ShowMessageBox(nullptr, kMsgInvalidPreset, 0, MB_OK, 0, 0, 0, FALSE); }

// Records store a user-defined GIF or PNG palette (byte 4 = 3) as the
// optimised one (0). For a comparison the cell's own value is put back, so a
// layout with such a palette never equals a stored preset.
template <typename Record> void KeepUserPalette(const CCell* cell, Record* record) {
    // Only formats 1 and 2 have a palette choice to restore. Other records, and a missing cell,
    // are left as they are.
    if (!cell || (record->format != 1 && record->format != 2)) return;
    const CCellImageSource* external = cell->GetExternalSource();
    const OutputFormatSettings* settings = &cell->Opti();
    // An external image with settings of its own is described by those, so the palette must be
    // read from them and not from the cell.
    if (cell->GetKind() == kCellExternalImage && external && external->GetSettings())
        settings = external->GetSettings();
    const BYTE palette =
        record->format == 1 ? settings->gifOptions.palette : settings->pngOptions.palette;
    // The formats must agree, or the palette would come from settings the record was not made
    // from. With record format 1, settings format 1 and GIF palette 3, byte 4 becomes 3; with
    // settings format 2 the record is untouched.
    if (settings->format == record->format && palette == 3) record->options[4] = 3;
}

} // namespace

// A cellCount of 0 is the sign of failure that the callers test, so each early return leaves it at
// 0. With forSave set, the records keep the palette byte as MakeSliceCellRecord wrote it.
DocPresetData CQSlicerDoc::MakeSlicerPresetData(bool forSave) const {
    DocPresetData data;
    if (!HasImage() || !m_lines || m_cells.empty()) return data;
    data.lineBlock.assign(kPresetLineBlockBytes, 0);
    if (!m_lines->ExportValues(data.lineBlock)) return {};
    data.cellCount = int(m_cells.size());
    data.cells.resize(m_cells.size() * kPresetSliceRecordBytes);
    for (int i = 0; i < data.cellCount; ++i) {
        SliceCellRecord record;
        MakeSliceCellRecord(i, &record);
        if (!forSave) KeepUserPalette(GetCell(i), &record);
        // Record i starts at byte i times the record size, so the cell's index is its only link to
        // its record. The index is widened before the multiplication so that the offset is
        // computed as size_t.
        std::memcpy(data.cells.data() + std::size_t(i) * kPresetSliceRecordBytes, &record,
                    sizeof record);
    }
    return data;
}

int CQSlicerDoc::SaveSlicerPreset(HWND parent, IPresetCombo* combo) {
    CPresetManager* presets = GetPresetManager();
    DocPresetData data = MakeSlicerPresetData(true);
    if (!presets || data.cellCount == 0) return 0;
    // The callback borrows this pointer from m_lines, which still owns the object. A nonzero
    // cellCount has already shown that it is not null.
    const CSLineMgr* lines = m_lines.get();
    return presets->SaveSlicerPreset(
        parent, combo, std::move(data),
        [lines](std::span<BYTE> b) { return lines->ScaleValues(b) != FALSE; });
}

int CQSlicerDoc::FindSlicerPreset() const {
    const CPresetManager* presets = GetPresetManager();
    const DocPresetData data = MakeSlicerPresetData();
    if (!presets || data.cellCount == 0) return 0;
    const CSLineMgr* lines = m_lines.get();
    return presets->FindSlicerPreset(
        data, [lines](std::span<BYTE> b) { return lines->ScaleValues(b) != FALSE; });
}

// Works in a fixed order: check, pause the optimizer, record undo, rebuild lines and cells, then
// apply the records by index. Without an image or lines it returns FALSE with no message.
BOOL CQSlicerDoc::ApplySlicerPreset(int id, const CellRecordSteps& steps) {
    const CPresetManager* presets = GetPresetManager();
    const DocPresetData* data = presets ? presets->GetSlicerPreset(id) : nullptr;
    if (!HasImage() || !m_lines) return FALSE;
    // Checked whole before anything changes: the records against their
    // count and the lines they need, the block as lines of this document.
    if (!data || !IsValidSlicerData(*data) || !m_lines->BuildFromBlock(data->lineBlock)) {
        ShowInvalidPreset();
        return FALSE;
    }
    // The buffer is sized by the count but filled by the byte length, so this copy relies on the
    // validity check above having matched the two.
    std::vector<SliceCellRecord> records(std::size_t(data->cellCount));
    std::memcpy(records.data(), data->cells.data(), data->cells.size());

    // Each way out below this call must pass TRUE again, including the failure branch.
    TellOptimizer(FALSE);
    // Recorded before the lines change, so that undo returns to the old layout.
    RecordUndo(kUndoImportSliceTable);
    if (!m_lines->ApplyValues(data->lineBlock) || !UpdateCellsFromLines(kCellsDefaults)) {
        m_undo.DiscardLast();
        ShowInvalidPreset();
        TellOptimizer(TRUE);
        return FALSE;
    }
    const std::string fallback = qlm::ResolveStoredFolder(PreferDefaultImageDir);
    // Slice lines only: the lines and cells change, no cell takes a record.
    const std::size_t count =
        PreferFlags & kPreferSliceLinesOnly ? 0 : std::min(records.size(), m_cells.size());
    // The first record that fails ends the loop. Cells already done keep their records, the undo
    // item stays, and the refresh below still runs because the layout has changed.
    BOOL ok = TRUE;
    for (std::size_t i = 0; i < count && ok; ++i)
        ok = ApplySliceCellRecord(int(i), records[i], fallback, steps);
    InvalidateImages(1);
    SetModifiedFlag(TRUE);
    IDocHost& host = qlm::DocHost();
    host.UpdatePropertyBar();
    host.RefreshView(TRUE);
    TellOptimizer(TRUE);
    return ok;
}

// An image-map preset carries only mapData: no line block, no cell count and so no scaling
// callback.
int CQSlicerDoc::SaveImageMapPreset(HWND parent, IPresetCombo* combo) {
    CPresetManager* presets = GetPresetManager();
    if (!presets || !HasImageMap()) return 0;
    DocPresetData data;
    data.mapData = ImageMapToBlock();
    if (data.mapData.empty()) return 0;
    return presets->SaveImageMapPreset(parent, combo, std::move(data));
}

int CQSlicerDoc::FindImageMapPreset() {
    const CPresetManager* presets = GetPresetManager();
    if (!presets || !HasImageMap()) return 0;
    const std::vector<BYTE> block = ImageMapToBlock();
    return block.empty() ? 0 : presets->FindImageMapPreset(block);
}

BOOL CQSlicerDoc::ApplyImageMapPreset(int id) {
    const CPresetManager* presets = GetPresetManager();
    const DocPresetData* data = presets ? presets->GetImageMapPreset(id) : nullptr;
    if (!HasImage()) return FALSE;
    if (!data || data->mapData.empty()) {
        ShowInvalidPreset();
        return FALSE;
    }
    // The undo item has to exist before the import changes the map, and is dropped again if the
    // import fails.
    RecordUndo(kUndoImportMap);
    if (ImageMapFromBlock(data->mapData.data(), int(data->mapData.size()))) return TRUE;
    m_undo.DiscardLast();
    return FALSE;
}

namespace {

// A file of this process's temporary folder, removed at the end of scope.
struct ScopedTempFile {
    std::string path = qlm::CreateTempFileExclusive(qlm::ProcessTempDir(), "qvj");
    ScopedTempFile() = default;
    // A copy would remove the same file a second time, possibly while the other object still
    // needed it.
    ScopedTempFile(const ScopedTempFile&) = delete;
    ScopedTempFile& operator=(const ScopedTempFile&) = delete;
    ~ScopedTempFile() {
        // The path is empty when no file could be created, and then there is nothing to remove.
        if (!path.empty()) std::remove(path.c_str());
    }
};

template <typename Record>
void StoreRecords(const std::vector<Record>& in, std::vector<BYTE>* out) {
    out->resize(in.size() * sizeof(Record));
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (!in.empty()) std::memcpy(out->data(), in.data(), out->size());
}

// The division rounds down, so trailing bytes short of a whole record are dropped. Copying also
// gives properly aligned records, which a cast of the byte buffer would not promise.
template <typename Record> std::vector<Record> RecordsOf(const std::vector<BYTE>& bytes) {
    std::vector<Record> out(bytes.size() / sizeof(Record));
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(Record));
    return out;
}

} // namespace

// Gets its data by exporting the rollover data to a temporary file and reading it back. The record
// count must equal the cell count, because record i is later paired with cell i.
DocPresetData CQSlicerDoc::MakeJavaScriptPresetData(bool forSave) {
    DocPresetData data;
    if (!HasImage() || !m_lines || m_cells.empty()) return data;
    ScopedTempFile file;
    qlm::RolloverFileContents contents;
    if (file.path.empty() || !ExportRolloverData(file.path.c_str()) ||
        !qlm::ReadRolloverFile(file.path, &contents) || !contents.current ||
        contents.records.size() != m_cells.size())
        return data;
    data.lineBlock.assign(kPresetLineBlockBytes, 0);
    if (!m_lines->ExportValues(data.lineBlock)) return {};
    data.cellCount = int(contents.records.size());
    if (!forSave)
        for (std::size_t i = 0; i < contents.records.size(); ++i)
            KeepUserPalette(GetCell(int(i)), &contents.records[i]);
    StoreRecords(contents.records, &data.cells);
    data.rolloverCount = int(contents.targets.size());
    StoreRecords(contents.targets, &data.rollovers);
    // cellCount is already set here, so returning the half-filled data would look like success to
    // the callers; an empty one is returned instead.
    if (!IsValidRolloverStateWord(contents.selector)) return {};
    data.stateWord = contents.selector;
    for (int e = 0; e < kPresetRolloverEvents; ++e)
        data.enabled[std::size_t(e)] = contents.enables[std::size_t(e)];
    return data;
}

int CQSlicerDoc::SaveJavaScriptPreset(HWND parent, IPresetCombo* combo) {
    CPresetManager* presets = GetPresetManager();
    // Tested first because making the data costs a round trip through a temporary file.
    if (!presets) return 0;
    DocPresetData data = MakeJavaScriptPresetData(true);
    if (data.cellCount == 0) return 0;
    const CSLineMgr* lines = m_lines.get();
    return presets->SaveJavaScriptPreset(
        parent, combo, std::move(data),
        [lines](std::span<BYTE> b) { return lines->ScaleValues(b) != FALSE; });
}

int CQSlicerDoc::FindJavaScriptPreset() {
    const CPresetManager* presets = GetPresetManager();
    if (!presets) return 0;
    const DocPresetData data = MakeJavaScriptPresetData();
    if (data.cellCount == 0) return 0;
    const CSLineMgr* lines = m_lines.get();
    return presets->FindJavaScriptPreset(
        data, [lines](std::span<BYTE> b) { return lines->ScaleValues(b) != FALSE; });
}

BOOL CQSlicerDoc::ApplyJavaScriptPreset(int id, const RolloverRecordSteps& codes) {
    const CPresetManager* presets = GetPresetManager();
    const DocPresetData* data = presets ? presets->GetJavaScriptPreset(id) : nullptr;
    if (!HasImage() || !m_lines) return FALSE;
    // Stays null for a missing preset, failed validation or an unusable line block, so one test
    // covers all three. The result is a separate object used to write the file; m_lines is not
    // changed here.
    std::unique_ptr<CSLineMgr> lines;
    if (data && IsValidJavaScriptData(*data)) lines = m_lines->BuildFromBlock(data->lineBlock);
    if (!lines) {
        ShowInvalidPreset();
        return FALSE;
    }
    // Written as a rollover data file of this document's size and imported
    // as one, so the preset is applied exactly as that file would be.
    const std::vector<RolloverCellRecord> records = RecordsOf<RolloverCellRecord>(data->cells);
    const std::vector<RolloverTargetRecord> targets =
        RecordsOf<RolloverTargetRecord>(data->rollovers);
    // Zeroed first, so a slot the loop does not reach is written as 0.
    std::array<std::int32_t, 4> enables{};
    for (int e = 0; e < kPresetRolloverEvents; ++e)
        enables[std::size_t(e)] = data->enabled[std::size_t(e)];
    // The stored word: event and scope as saved (scope 0 leaves the choice
    // to the preference, as the rollover bar makes it).
    const int selector = data->stateWord;
    // Must live until the import has returned, since its destructor removes the file being read.
    ScopedTempFile file;
    if (file.path.empty() ||
        !qlm::WriteRolloverFile(file.path, *lines, records, selector, enables, targets)) {
        ShowInvalidPreset();
        return FALSE;
    }
    // Recorded only once the file is written, so the failures above leave no undo item behind.
    RecordUndo(kUndoImportSliceTable);
    // A failing import may already have changed the lines: the undo item stays.
    return ImportRolloverData(file.path.c_str(), codes);
}
