// The tables of named presets: JPEG, GIF and PNG options, the URL, ALT
// text and target histories and the slicing, JavaScript and image-map
// presets of whole documents, each kept in memory in creation order with a
// most-recently-used list, and in its own key under the current user's
// product key.
#pragma once

#include "doc_preset_item.h"
#include "option_blocks.h"
#include "preset_combo.h"
#include "preset_item.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

enum PresetTableId {
    kJpegPresetTable,
    kGifPresetTable,
    kPngPresetTable,
    kUrlPresetTable,
    kAltPresetTable,
    kTargetPresetTable,
    kSlicerPresetTable,
    kJavaScriptPresetTable,
    kImageMapPresetTable,
    kPresetTableCount
};

// Static description of one table.
struct PresetTableInfo {
    const char* key;  // registry key below the product key
    int capacity;
    int firstBuiltIn;
    int lastBuiltIn;
    int blockSize;    // 0: no option block
};
const PresetTableInfo& GetPresetTableInfo(PresetTableId table);

class CPresetManager {
public:
    using Items = std::vector<std::unique_ptr<CPresetItem>>;
    struct Table {
        Items items;               // creation order, owned
        std::vector<int> mrList;   // ids, most recent first
    };

    CPresetManager() = default;
    virtual ~CPresetManager() = default;
    CPresetManager(const CPresetManager&) = delete;
    CPresetManager& operator=(const CPresetManager&) = delete;

    // Loads every table; a table whose list cannot be read is seeded (and,
    // with saveSeeded, the option tables saved at once).
    BOOL Load(bool saveSeeded = true);
    // The option and text tables as a first start seeds them; the store is
    // neither read nor written.
    BOOL LoadDefaults();
    // Saves every table; nothing before a load.
    BOOL Save();
    BOOL SaveTextTables();
    void FreeAll();
    bool IsLoaded() const { return m_loaded; }
    // Makes the URL, ALT and target tables copies of another manager's
    // (empty when that one is not loaded); the copy counts as loaded.
    void CopyTextTables(const CPresetManager& from);

    // Fill: empties the combo box and adds the presets by name, most recent
    // first, with their ids as item data; selects the given id when present.
    BOOL FillJpegCombo(IPresetCombo* combo, int id);
    BOOL FillGifCombo(IPresetCombo* combo, int id);
    BOOL FillPngCombo(IPresetCombo* combo, int id);
    // The selected preset's id (0 when none) and options (zeroed first).
    int GetSelectedJpeg(IPresetCombo* combo, JpegOptions* out);
    int GetSelectedGif(IPresetCombo* combo, GifOptions* out);
    int GetSelectedPng(IPresetCombo* combo, PngOptions* out);
    // The options of the preset, or of the most recent one when the id is
    // not in the table; the id used (0 and zeroed options for an empty table).
    int GetJpegOptions(int id, JpegOptions* out);
    int GetGifOptions(int id, GifOptions* out);
    int GetPngOptions(int id, PngOptions* out);
    // The first preset, in creation order, that the options match; 0 none.
    int FindJpegPreset(const JpegOptions& options) const;
    int FindGifPreset(const GifOptions& options) const;
    int FindPngPreset(const PngOptions& options) const;
    // -1 when the id is no preset of the table; else its combo index,
    // refilling the combo box first when it does not hold the table.
    int SelectJpegPreset(IPresetCombo* combo, int id);
    int SelectGifPreset(IPresetCombo* combo, int id);
    int SelectPngPreset(IPresetCombo* combo, int id);
    // Saves the options as a preset, asking its name; 1 done or cancelled,
    // 0 when no preset could take them.
    int SaveJpegPreset(HWND parent, IPresetCombo* combo, const JpegOptions& options);
    int SaveGifPreset(HWND parent, IPresetCombo* combo, const GifOptions& options);
    int SavePngPreset(HWND parent, IPresetCombo* combo, const PngOptions& options);
    BOOL GetJpegPresetName(int id, std::string& out) const;
    BOOL GetGifPresetName(int id, std::string& out) const;
    BOOL GetPngPresetName(int id, std::string& out) const;

    // Text histories.
    BOOL FillUrlCombo(IPresetCombo* combo, int id);
    BOOL FillAltCombo(IPresetCombo* combo, int id);
    BOOL FillTargetCombo(IPresetCombo* combo, int id);
    // Takes the combo's text (trimmed); the id of that text, a new entry
    // for a new text; 0 for an empty text. The combo is refilled.
    int CommitUrl(IPresetCombo* combo);
    int CommitAlt(IPresetCombo* combo);
    int CommitTarget(IPresetCombo* combo);
    // "" and 0 for id 0; else the text of the id, or of the most recent
    // entry when the id is not in the table; the id used.
    int GetUrlText(int id, std::string& out) const;
    int GetAltText(int id, std::string& out) const;
    int GetTargetText(int id, std::string& out) const;

    // Slicing, JavaScript and image-map presets. Their items are
    // CDocPresetItems.
    // Rescales a stored line block in place to the current document's size;
    // false for a malformed block.
    using LineBlockScaler = std::function<bool(std::span<BYTE> block)>;
    BOOL FillSlicerCombo(IPresetCombo* combo, int id);
    BOOL FillJavaScriptCombo(IPresetCombo* combo, int id);
    BOOL FillImageMapCombo(IPresetCombo* combo, int id);
    // 1 with the selected preset's own data (not a copy), 0 when nothing is
    // selected.
    int GetSelectedSlicer(IPresetCombo* combo, const DocPresetData** out) const;
    int GetSelectedJavaScript(IPresetCombo* combo, const DocPresetData** out) const;
    int GetSelectedImageMap(IPresetCombo* combo, const DocPresetData** out) const;
    // The preset's data, or null.
    const DocPresetData* GetSlicerPreset(int id) const;
    const DocPresetData* GetJavaScriptPreset(int id) const;
    const DocPresetData* GetImageMapPreset(int id) const;
    // The id of an identical preset, 0 when none. The line blocks are
    // compared (after scaling the stored one) only when the data has one,
    // a scaler is given and there is more than one cell.
    int FindSlicerPreset(const DocPresetData& data, const LineBlockScaler& scale) const;
    int FindJavaScriptPreset(const DocPresetData& data, const LineBlockScaler& scale) const;
    // Image maps count as identical when only their last four bytes (the
    // current area) differ.
    int FindImageMapPreset(std::span<const BYTE> map) const;
    // Selects an identical preset, or asks a name and stores the data as a
    // preset taking it over; 1 when done or cancelled, 0 when the data is
    // malformed or no preset could take it.
    int SaveSlicerPreset(HWND parent, IPresetCombo* combo, DocPresetData data,
                         const LineBlockScaler& scale);
    int SaveJavaScriptPreset(HWND parent, IPresetCombo* combo, DocPresetData data,
                             const LineBlockScaler& scale);
    int SaveImageMapPreset(HWND parent, IPresetCombo* combo, DocPresetData data);
    BOOL LoadSlicerTable() { return LoadDocTable(kSlicerPresetTable); }
    BOOL LoadJavaScriptTable() { return LoadDocTable(kJavaScriptPresetTable); }
    BOOL LoadImageMapTable() { return LoadDocTable(kImageMapPresetTable); }
    BOOL SaveSlicerTable() const { return SaveDocTable(kSlicerPresetTable); }
    BOOL SaveJavaScriptTable() const { return SaveDocTable(kJavaScriptPresetTable); }
    BOOL SaveImageMapTable() const { return SaveDocTable(kImageMapPresetTable); }

    const Table& GetTable(PresetTableId table) const { return m_tables[table]; }

    // Lookups over a table's items.
    static CPresetItem* FindPresetById(const Items& items, int id);
    // The id of the first name equal to the text regardless of case; 0 for
    // an empty text, -1 when none.
    static int FindPresetByName(const Items& items, const std::string& name);
    static int FindPresetByOptions(const Items& items, const BYTE* block, int length);
    // The lowest user id no item has; 9521 when all are taken.
    static int FindFreePresetId(const Items& items);

private:
    bool LoadTable(PresetTableId table, bool saveSeeded = true);
    bool SaveTable(PresetTableId table) const;
    void Seed(PresetTableId table, bool save = true);
    BOOL FillCombo(PresetTableId table, IPresetCombo* combo, int id);
    int GetSelected(PresetTableId table, IPresetCombo* combo, BYTE* out);
    int GetOptions(PresetTableId table, int id, BYTE* out) const;
    int Select(PresetTableId table, IPresetCombo* combo, int id);
    int SavePreset(PresetTableId table, HWND parent, IPresetCombo* combo, const BYTE* block);
    BOOL GetName(PresetTableId table, int id, std::string& out) const;
    int Commit(PresetTableId table, IPresetCombo* combo);
    int GetText(PresetTableId table, int id, std::string& out) const;
    void MoveToFront(Table& table, int id);
    CPresetItem* OldestUserPreset(Table& table);
    static bool IsDocTable(PresetTableId table) { return table >= kSlicerPresetTable; }
    BOOL LoadDocTable(PresetTableId table);
    BOOL SaveDocTable(PresetTableId table) const;
    const DocPresetData* GetDocPreset(PresetTableId table, int id) const;
    int GetSelectedDoc(PresetTableId table, IPresetCombo* combo, const DocPresetData** out) const;
    int FindDocPreset(PresetTableId table, const DocPresetData& data,
                      const LineBlockScaler& scale) const;
    int SaveDocPreset(PresetTableId table, HWND parent, IPresetCombo* combo, DocPresetData data,
                      const LineBlockScaler& scale);

    Table m_tables[kPresetTableCount];
    bool m_loaded = false;
};

// The program's preset manager, registered by the application at start;
// null until then.
CPresetManager* GetPresetManager();
void SetPresetManager(CPresetManager* manager);

// The default link text of new cells (kind 1 URL, 2 target, 3 ALT text) or
// image-map areas (4, 5, 6) from the stored id, at most 255 bytes in GB18030;
// the id actually used is stored back. Another kind (or no manager) gives ""
// and changes nothing.
std::string& GetDefaultLinkText(std::string& out, int kind);
