/*
 * Keeps the program's preset tables, moves them between memory and the registry, and connects them
 * to combo boxes. A table is a vector of owned items plus a most-recent-first list of their ids;
 * the list sets the combo order and is what gets stored, so the two must change together. Combo
 * entries carry preset ids as item data, which lead back to the items through FindPresetById.
 * Load, LoadDefaults or CopyTextTables must run before Save will write, and what the save and
 * commit methods change stays in memory until then. Document tables share the lookups but have
 * their own storage code.
 */
#include "preset_manager.h"

#include "byte_order.h"
#include "codepage.h"
#include "files.h"
#include "message.h"
#include "prefer_settings.h"
#include "prompt_service.h"
#include "q32comm.h"
#include "registry.h"

#include <algorithm>
#include <cstring>

namespace {

// Indexed by PresetTableId, so the rows must stay in the order of that enumeration. A row gives
// the registry key, the capacity, the first and last built-in id and the option block size. Size 0
// marks a table without option blocks. The range 0 to -1 is empty: loops over it do nothing and no
// id falls inside it.
constexpr PresetTableInfo kTables[kPresetTableCount] = {
    {"Jpeg Presets", 54, kFirstJpegBuiltIn, kLastJpegBuiltIn, JpegOptions::kSize},
    {"Gif Presets", 56, kFirstGifBuiltIn, kLastGifBuiltIn, GifOptions::kSize},
    {"Png Presets", 57, kFirstPngBuiltIn, kLastPngBuiltIn, PngOptions::kSize},
    {"Url Presets", 50, kFirstUrlBuiltIn, kLastUrlBuiltIn, 0},
    {"Alt Text Presets", 50, kFirstAltBuiltIn, kLastAltBuiltIn, 0},
    {"Target Presets", 54, kFirstTargetBuiltIn, kLastTargetBuiltIn, 0},
    // Whole-document presets: user presets only.
    {"Slicer Presets", 50, 0, -1, 0},
    {"JavaScript Presets", 50, 0, -1, 0},
    {"ImageMap Presets", 50, 0, -1, 0},
};

// Saved optimisation presets at most.
constexpr size_t kSavedPresetLimit = 50;
// A name's stored form with its terminating zero fits 256 bytes.
constexpr DWORD kNameBuffer = 256;
constexpr size_t kMaxNameBytes = kNameBuffer - 1;
constexpr size_t kMaxLinkTextBytes = 255;
// Index of the emphasis channel in GIF and PNG option blocks. Seed does not apply it to JPEG
// blocks, which have another layout.
constexpr BYTE kEmphasisOffset = 5;

constexpr UINT kMsgNameTooLong = 61229;
constexpr UINT kSaveOptimizationCaption = 61284;
constexpr UINT kMsgReplacePreset = 61306;

// Not owned: it is set through SetPresetManager, stays null until then, and is not deleted here.
CPresetManager* ProgramPresets = nullptr;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Names compare without regard to ASCII case; other characters as they are.
bool SameName(const std::string& a, const std::string& b) {
    // The size test must come first: std::equal reads as many characters from b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// Shows a saved preset as the combo's first and selected item, removing any
// item of the same id or name.
void PutFirstInCombo(IPresetCombo* combo, int id, const std::string& name) {
    // Runs from the bottom up, because a deletion shifts the entries below it and would make an
    // upward count skip one.
    for (int i = combo->GetCount() - 1; i >= 0; --i) {
        if (combo->GetItemData(i) == id || SameName(combo->GetLBText(i), name))
            combo->DeleteString(i);
    }
    const int index = combo->InsertString(0, name);
    combo->SetItemData(index, id);
    combo->SetCurSel(index);
}

// Builds registry value and subkey names, for example "Name" and 7 give "Name7". Loading and
// saving must use the same prefixes to find each other's values.
std::string NumberedName(const char* prefix, int id) { return prefix + std::to_string(id); }

// The text without its first character (whole UTF-8 sequence).
std::string DropFirstCharacter(const std::string& text) {
    if (text.empty()) return text;
    // The first byte always goes, then the continuation bytes, which have the form 10xxxxxx. For
    // the bytes E2 82 AC 35 n ends at 3, and "5" is left.
    size_t n = 1;
    while (n < text.size() && (BYTE(text[n]) & 0xC0) == 0x80) ++n;
    return text.substr(n);
}

// Takes the text by value because the blanks are removed in place; the caller's string is not
// changed.
std::string Trimmed(std::string text) {
    qfdRemoveBlanks(text);
    return text;
}

// Gives the first entry whose item data is the id. The -1 for a missing id is also the combo box's
// own value for no selection.
int IndexOfId(const IPresetCombo& combo, int id) {
    for (int i = 0; i < combo.GetCount(); ++i)
        if (combo.GetItemData(i) == id) return i;
    return -1;
}

// Selects the preset's item, putting it first when the combo lacks it.
void SelectInCombo(IPresetCombo* combo, int id, const std::string& name) {
    // Unlike PutFirstInCombo, an entry that is already there keeps its place, and entries of the
    // same name are not removed.
    int index = IndexOfId(*combo, id);
    if (index < 0) {
        index = combo->InsertString(0, name);
        combo->SetItemData(index, id);
    }
    combo->SetCurSel(index);
}

// Asks the name of a preset to save through the prompt service and checks
// it as the save-preset dialog would. False for cancel; *replaceId is the id
// of an existing preset the user agreed to replace, or -1.
bool AskPresetName(const CPresetManager::Items& items, HWND parent, const std::string& initial,
                   std::string* name, int* replaceId, bool* setDefault,
                   UINT captionId = kSaveOptimizationCaption, bool offerDefault = true) {
    qlm::PresetNameRequest request;
    request.owner = parent;
    const char* caption = qlm::LoadOwnString(captionId);
    request.caption = caption ? caption : "";
    request.offerDefault = offerDefault;
    // The names must be in the order of items, since replaceIndex is used below as an index into
    // that same vector.
    for (const auto& item : items) request.existingNames.push_back(item->Name());
    std::string entered = initial;
    // Runs again after a name that is too long or a refused replacement. The request is reset for
    // each round, but entered keeps what the user typed, so it can be corrected instead of typed
    // again.
    for (;;) {
        request.name = entered;
        request.checked = false;
        request.replaceIndex = -1;
        request.setDefault = false;
        if (!qlm::PromptService().PresetName(request)) return false;
        entered = request.name;
        const std::string text = Trimmed(entered);
        // A real prompt keeps OK disabled for an empty name.
        if (text.empty()) return false;
        // The limit applies to the GB18030 form, which is how names are stored, and not to the
        // length of the UTF-8 string. It is measured on the text before trimming.
        if (qlm::Gb18030Length(entered) > kMaxNameBytes) {
            ShowMessageBox(nullptr, kMsgNameTooLong, 0, 0, 0, 0, 0, FALSE);
            continue;
        }
        *name = text;
        *setDefault = offerDefault && request.setDefault;
        *replaceId = -1;
        // With checked set, the prompt's answer is final and no second question is asked. An index
        // outside items leaves *replaceId at -1, which saves a new preset.
        if (request.checked) {
            const int index = request.replaceIndex;
            if (index >= 0 && size_t(index) < items.size()) *replaceId = items[size_t(index)]->Id();
            return true;
        }
        const int existing = CPresetManager::FindPresetByName(items, text);
        // Both results for "not found", 0 and -1, are below 1, so the name is free.
        if (existing <= 0) return true;
        // An answer other than Yes falls through to the next round, which shows the same name
        // again.
        if (ShowMessageBox(nullptr, kMsgReplacePreset, 0, MB_YESNO | MB_ICONQUESTION, 0, 0, 0,
                           FALSE) == IDYES) {
            *replaceId = existing;
            return true;
        }
    }
}

} // namespace

// The reference is to static data and stays valid for the whole run. The table number is not
// checked, so it must be a real one.
const PresetTableInfo& GetPresetTableInfo(PresetTableId table) { return kTables[table]; }

// Lookups ---------------------------------------------------------------------

CPresetItem* CPresetManager::FindPresetById(const Items& items, int id) {
    // Turns away 0 and -1, the ids of empty items, before the search, so an empty item cannot be
    // found by its id. The pointer returned belongs to the table: adding items does not move the
    // object, but clearing the table destroys it.
    if (!IsUserPresetId(id) && !IsBuiltInPresetId(id)) return nullptr;
    for (const auto& item : items)
        if (item->Id() == id) return item.get();
    return nullptr;
}

// Returns 0 for an empty name and -1 when nothing matches, so callers test for a result above 0.
// Case is ignored as in SameName, and the first match in item order wins, not the most recently
// used.
int CPresetManager::FindPresetByName(const Items& items, const std::string& name) {
    if (name.empty()) return 0;
    for (const auto& item : items)
        if (SameName(item->Name(), name)) return item->Id();
    return -1;
}

// The result 0 means no match, which lets callers use the id directly as a condition. Text tables
// pass no usable length here: Matches accepts just the three option block sizes.
int CPresetManager::FindPresetByOptions(const Items& items, const BYTE* block, int length) {
    for (const auto& item : items)
        if (item->Matches(block, length)) return item->Id();
    return 0;
}

// Finds the lowest id not in use, so a gap is filled before higher ids are taken. When none is
// free the result is one past the last user id, and callers detect that with IsUserPresetId.
int CPresetManager::FindFreePresetId(const Items& items) {
    for (int id = kFirstUserPreset; id <= kLastUserPreset; ++id) {
        const bool used = std::any_of(items.begin(), items.end(),
                                      [id](const auto& item) { return item->Id() == id; });
        if (!used) return id;
    }
    return kLastUserPreset + 1;
}

// Loading and saving ------------------------------------------------------------

BOOL CPresetManager::Load(bool saveSeeded) {
    // A false result from LoadTable is not an error: an option or text table has then been filled
    // with its defaults, and a document table is simply empty. That is why Load reports TRUE
    // regardless.
    for (int t = 0; t < kPresetTableCount; ++t) LoadTable(PresetTableId(t), saveSeeded);
    m_loaded = true;
    return TRUE;
}

// Fills the option and text tables without reading or writing the registry. Document tables have
// no built-ins to start from and are left as they are.
BOOL CPresetManager::LoadDefaults() {
    for (int t = 0; t < kPresetTableCount; ++t)
        if (!IsDocTable(PresetTableId(t))) Seed(PresetTableId(t), false);
    m_loaded = true;
    return TRUE;
}

BOOL CPresetManager::Save() {
    // Before loading, the tables do not reflect the stored presets, so writing them is refused.
    if (!m_loaded) return FALSE;
    bool ok = true;
    // SaveTable stands before ok in the condition so that it still runs after an earlier failure.
    // With the operands swapped, one failed table would keep the later ones from being saved.
    for (int t = 0; t < kPresetTableCount; ++t) ok = SaveTable(PresetTableId(t)) && ok;
    return ok ? TRUE : FALSE;
}

// Follows the rules of Save for the URL, alternative text and target tables alone, so option and
// document presets are not written.
BOOL CPresetManager::SaveTextTables() {
    if (!m_loaded) return FALSE;
    bool ok = true;
    for (PresetTableId t : {kUrlPresetTable, kAltPresetTable, kTargetPresetTable})
        ok = SaveTable(t) && ok;
    return ok ? TRUE : FALSE;
}

// Makes separate copies of the items, so later edits in one manager do not show in the other. The
// text tables hold plain CPresetItem objects, which is why copying through the base class loses
// nothing; document items would lose their data this way. The source must be another manager,
// because the own tables are emptied before it is read.
void CPresetManager::CopyTextTables(const CPresetManager& from) {
    for (PresetTableId t : {kUrlPresetTable, kAltPresetTable, kTargetPresetTable}) {
        Table& table = m_tables[t];
        table.items.clear();
        table.mrList.clear();
        // A source that was not loaded leaves the text tables empty here.
        if (!from.m_loaded) continue;
        for (const auto& item : from.m_tables[t].items)
            table.items.push_back(std::make_unique<CPresetItem>(*item));
        table.mrList = from.m_tables[t].mrList;
    }
    // Set even if the source was not loaded. A later save is then allowed, but SaveTable passes
    // over empty tables and keeps their stored presets.
    m_loaded = true;
}

// Ends the life of the items, so pointers from FindPresetById or GetDocPreset must not be used
// afterwards. With m_loaded cleared, Save refuses until the tables are filled again.
void CPresetManager::FreeAll() {
    for (Table& table : m_tables) {
        table.items.clear();
        table.mrList.clear();
    }
    m_loaded = false;
}

// Replaces the table's contents with its built-in presets. Option tables get editable copies under
// user ids, while text tables hold the built-in ids themselves. For a document table the range is
// empty, so it would just be cleared.
void CPresetManager::Seed(PresetTableId t, bool save) {
    const PresetTableInfo& info = kTables[t];
    Table& table = m_tables[t];
    table.items.clear();
    table.mrList.clear();
    for (int builtIn = info.firstBuiltIn; builtIn <= info.lastBuiltIn; ++builtIn) {
        auto item = std::make_unique<CPresetItem>();
        if (info.blockSize) {
            // The option tables start with user copies of the built-ins,
            // emphasising no channel.
            std::array<BYTE, kMaxOptionSize> block{};
            BuiltInPresetOptions(builtIn, &block);
            if (t != kJpegPresetTable) block[kEmphasisOffset] = 0;
            const char* name = BuiltInPresetName(builtIn);
            // The copies are numbered from the first user id: the built-in at offset 2 becomes
            // kFirstUserPreset + 2. A missing name is passed as an empty one, which makes Set
            // leave the item empty.
            item->Set(kFirstUserPreset + (builtIn - info.firstBuiltIn), name ? name : "",
                      block.data(), info.blockSize);
        } else {
            item->Set(builtIn, nullptr, nullptr, 0);
        }
        // Drops built-ins without a name. The list and the items skip it together, so they stay in
        // step.
        if (item->IsEmpty()) continue;
        // Appending keeps the built-in order, so the first built-in is at the front and serves as
        // the fallback in GetOptions and GetText.
        table.mrList.push_back(item->Id());
        table.items.push_back(std::move(item));
    }
    // Text tables are not written here, whatever the flag says; they reach the registry through
    // Save or SaveTextTables.
    if (info.blockSize && save) SaveTable(t);
}

// Reads the id list first and then the values named after each id. Returns false when there was no
// usable list and the table was seeded instead. Damaged entries are skipped one by one, so a
// single bad preset does not cost the user the others.
bool CPresetManager::LoadTable(PresetTableId t, bool saveSeeded) {
    if (IsDocTable(t)) return LoadDocTable(t) != FALSE;
    const PresetTableInfo& info = kTables[t];
    Table& table = m_tables[t];
    table.items.clear();
    table.mrList.clear();

    HKEY key = OpenProductKey(info.key, TRUE);
    DWORD count = 0;
    std::vector<BYTE> list;
    // A count of 0 is treated like a missing one and leads to the defaults.
    bool listed = key && qlm::RegReadDword(key, "Count", &count) && count > 0;
    if (listed) {
        // The count is capped before anything is sized from it.
        count = std::min<DWORD>(count, DWORD(info.capacity));
        // Four bytes for each id, so 3 presets make a list of 12 bytes.
        list.resize(size_t(count) * 4);
        listed = ReadBinaryValue(key, "MRList", list.data(), DWORD(list.size())) != FALSE;
    }
    if (!listed) {
        if (key) RegCloseKey(key);
        Seed(t, saveSeeded);
        return false;
    }

    for (DWORD i = 0; i < count && table.items.size() < size_t(info.capacity); ++i) {
        const int id = qlm::GetLe32s(&list[size_t(i) * 4]);
        // An id listed twice is taken once, at its first and so more recent place. A second item
        // with the same id could not be found by FindPresetById.
        if (std::find(table.mrList.begin(), table.mrList.end(), id) != table.mrList.end())
            continue;
        auto item = std::make_unique<CPresetItem>();
        // Tests this table's own range. A built-in id of another table matches neither branch,
        // leaves the item empty and is dropped below.
        if (id >= info.firstBuiltIn && id <= info.lastBuiltIn) {
            item->Set(id, nullptr, nullptr, 0);
        } else if (IsUserPresetId(id)) {
            std::string name;
            if (!ReadStringValue(key, NumberedName("Name", id).c_str(), name, kNameBuffer, "") ||
                name.empty())
                continue;
            std::array<BYTE, kMaxOptionSize> block{};
            if (info.blockSize &&
                !ReadBinaryValue(key, NumberedName("Option", id).c_str(), block.data(),
                                 DWORD(info.blockSize)))
                continue;
            // The name was checked above and the id is a user id, so Set fills the item. For text
            // tables the block is null, and the item holds a name alone.
            item->Set(id, name.c_str(), info.blockSize ? block.data() : nullptr, info.blockSize);
        }
        if (item->IsEmpty()) continue;
        table.mrList.push_back(id);
        table.items.push_back(std::move(item));
    }
    RegCloseKey(key);

    // Target built-ins absent from the stored list are added at its end, so they are offered again
    // without displacing recent entries. A full table takes no more of them.
    if (t == kTargetPresetTable) {
        for (int id = info.firstBuiltIn; id <= info.lastBuiltIn; ++id) {
            if (FindPresetById(table.items, id) || table.items.size() >= size_t(info.capacity))
                continue;
            auto item = std::make_unique<CPresetItem>();
            item->Set(id, nullptr, nullptr, 0);
            table.mrList.push_back(id);
            table.items.push_back(std::move(item));
        }
    }
    // Every entry skipped: an option table is never left empty.
    if (info.blockSize && table.items.empty()) Seed(t);
    // True says that a stored list was read, even if its entries were unusable and an option table
    // was seeded after all.
    return true;
}

// Writes names and option blocks under numbered values, then the count and the id list that
// LoadTable starts from. A failed write does not stop the others, but it prevents the commit at
// the end.
bool CPresetManager::SaveTable(PresetTableId t) const {
    if (IsDocTable(t)) return SaveDocTable(t) != FALSE;
    const PresetTableInfo& info = kTables[t];
    const Table& table = m_tables[t];
    // An empty table is left alone and reported as success, so the presets already stored are not
    // replaced by an empty list.
    if (table.items.empty()) return true;
    // One transaction: the list and the values it names change together.
    qlm::RegTransaction transaction(HKEY_CURRENT_USER);
    HKEY key = CreateProductKey(info.key, TRUE);
    if (!key) return false;
    bool ok = true;
    for (const auto& item : table.items) {
        // For a built-in preset the id in the list is enough, since its name and options come from
        // the program at load time.
        if (!IsUserPresetId(item->Id())) continue;
        ok = WriteStringValue(key, NumberedName("Name", item->Id()).c_str(), item->Name()) && ok;
        if (info.blockSize) {
            std::array<BYTE, kMaxOptionSize> block{};
            // Going through GetOptions gives a block of exactly the table's size, with zeros where
            // the preset has no stored bytes.
            item->GetOptions(block.data(), info.blockSize);
            ok = WriteBinaryValue(key, NumberedName("Option", item->Id()).c_str(), block.data(),
                                  DWORD(info.blockSize)) &&
                 ok;
        }
    }
    // Has the layout LoadTable expects: four bytes for each id, most recent first.
    std::vector<BYTE> list(table.mrList.size() * 4);
    for (size_t i = 0; i < table.mrList.size(); ++i)
        qlm::PutLe32(&list[i * 4], std::uint32_t(table.mrList[i]));
    ok = qlm::RegWriteDword(key, "Count", DWORD(table.mrList.size())) && ok;
    ok = WriteBinaryValue(key, "MRList", list.data(), DWORD(list.size())) && ok;
    RegCloseKey(key);
    // Commit is reached only when the writes above all succeeded.
    return ok && transaction.Commit();
}

// Shared operations -------------------------------------------------------------

void CPresetManager::MoveToFront(Table& table, int id) {
    // Removes the id before inserting it, so it is listed once however often it is used. For
    // example, {3, 1, 2} with id 2 becomes {2, 3, 1}; a new id just goes in front.
    auto& mr = table.mrList;
    mr.erase(std::remove(mr.begin(), mr.end(), id), mr.end());
    mr.insert(mr.begin(), id);
}

// Walks the list from its end, where the least recently used ids are, and passes over built-ins,
// whose contents must not be overwritten. Null means the table has no user preset that could be
// reused.
CPresetItem* CPresetManager::OldestUserPreset(Table& table) {
    for (auto it = table.mrList.rbegin(); it != table.mrList.rend(); ++it)
        if (IsUserPresetId(*it))
            if (CPresetItem* item = FindPresetById(table.items, *it)) return item;
    return nullptr;
}

// Rebuilds the combo in list order, with the preset ids as item data. An id that is not shown,
// such as 0, ends with no selection.
BOOL CPresetManager::FillCombo(PresetTableId t, IPresetCombo* combo, int id) {
    if (!combo) return FALSE;
    const Table& table = m_tables[t];
    combo->ResetContent();
    int selected = -1;
    for (int listed : table.mrList) {
        const CPresetItem* item = FindPresetById(table.items, listed);
        if (!item || item->Name().empty()) continue;
        // The index comes from the combo box and not from a counter, so the item data goes to the
        // right entry wherever the combo puts it.
        const int index = combo->AddString(item->Name());
        combo->SetItemData(index, listed);
        if (listed == id) selected = index;
    }
    combo->SetCurSel(selected);
    return TRUE;
}

// Finds the selected preset by its item data, not by its text. Returns 0 without a combo, a
// selection or a known id.
int CPresetManager::GetSelected(PresetTableId t, IPresetCombo* combo, BYTE* out) {
    const int size = kTables[t].blockSize;
    // Zeroed before the first early return, so the caller gets zero options instead of leftovers
    // when nothing is selected. The buffer must hold the table's block size.
    if (out) std::memset(out, 0, size_t(size));
    if (!combo) return 0;
    const int selected = combo->GetCurSel();
    if (selected < 0) return 0;
    const int id = combo->GetItemData(selected);
    const CPresetItem* item = FindPresetById(m_tables[t].items, id);
    if (!item) return 0;
    if (out) item->GetOptions(out, size);
    return id;
}

// Falls back to the most recently used preset when the id is unknown. The returned id is that of
// the preset really used, so the caller can correct a stale setting; 0 means the table is empty.
// out must not be null, as it is cleared without a test.
int CPresetManager::GetOptions(PresetTableId t, int id, BYTE* out) const {
    const Table& table = m_tables[t];
    std::memset(out, 0, size_t(kTables[t].blockSize));
    const CPresetItem* item = FindPresetById(table.items, id);
    if (!item && !table.mrList.empty()) item = FindPresetById(table.items, table.mrList.front());
    if (!item) return 0;
    item->GetOptions(out, kTables[t].blockSize);
    return item->Id();
}

// Gives the combo index of a preset, or -1 when there is no combo or the table does not know the
// id.
int CPresetManager::Select(PresetTableId t, IPresetCombo* combo, int id) {
    const Table& table = m_tables[t];
    if (!combo || !FindPresetById(table.items, id)) return -1;
    // An equal number of entries is taken as a sign that the combo is up to date. The index is
    // then returned without changing the selection; otherwise FillCombo rebuilds the list and
    // selects the entry.
    if (size_t(combo->GetCount()) == table.items.size()) {
        const int index = IndexOfId(*combo, id);
        if (index >= 0) return index;
    }
    FillCombo(t, combo, id);
    return combo->GetCurSel();
}

BOOL CPresetManager::GetName(PresetTableId t, int id, std::string& out) const {
    const CPresetItem* item = FindPresetById(m_tables[t].items, id);
    // An unknown id empties out, so an old name is not left in the caller's string.
    out = item ? item->Name() : std::string();
    return item ? TRUE : FALSE;
}

// Saves an option block under a name the user is asked for. Returns 1 also when the user cancels
// or the options are already saved; 0 means the table was full and had no user preset to reuse.
// The change is in memory and reaches the registry with the next save.
int CPresetManager::SavePreset(PresetTableId t, HWND parent, IPresetCombo* combo,
                               const BYTE* block) {
    const int size = kTables[t].blockSize;
    Table& table = m_tables[t];

    // Options that match an existing preset need no new one: that preset is selected and nothing
    // is asked. Its place in the recent list does not change.
    if (const int same = FindPresetByOptions(table.items, block, size)) {
        if (combo) SelectInCombo(combo, same, FindPresetById(table.items, same)->Name());
        return 1;
    }

    std::string name;
    int replaceId = -1;
    bool setDefault = false;
    // The combo's heading without its first character is the suggested name.
    const std::string initial = combo ? DropFirstCharacter(combo->GetHeading()) : std::string();
    if (!AskPresetName(table.items, parent, initial, &name, &replaceId, &setDefault)) return 1;

    CPresetItem* target = replaceId > 0 ? FindPresetById(table.items, replaceId) : nullptr;
    // A built-in preset's options are fixed: new options never go into it,
    // they make a user preset of that name instead.
    if (target && !IsUserPresetId(target->Id())) target = nullptr;
    if (target) {
        // Replacing changes the options alone. The preset keeps its id and the spelling of its
        // name, so typing "web" to replace "Web" still shows "Web".
        target->SetBlock(block, size);
    } else {
        const int freeId = FindFreePresetId(table.items);
        // The limit here is the 50 saved presets, not the table's capacity, which is higher for
        // the option tables. Loading may therefore give more items than this method would add, and
        // the next new name then reuses an old preset.
        if (table.items.size() < kSavedPresetLimit && IsUserPresetId(freeId)) {
            auto item = std::make_unique<CPresetItem>();
            item->Set(freeId, name.c_str(), block, size);
            // The raw pointer is taken before the move into the vector; it stays good because the
            // object itself does not move.
            target = item.get();
            table.items.push_back(std::move(item));
        } else {
            target = OldestUserPreset(table);
            if (!target) return 0;
            // The reused preset keeps its id, so settings that refer to this id now get the new
            // name and options.
            target->SetName(name);
            target->SetBlock(block, size);
        }
    }
    const int id = target->Id();
    MoveToFront(table, id);

    // Runs after the table is updated. It removes the entry the preset had before, which matters
    // when it was replaced or renamed.
    if (combo) PutFirstInCombo(combo, id, target->Name());
    if (setDefault) {
        // The format is stored as the table number, and the same number picks the field below.
        // This works for the JPEG, GIF and PNG tables, whose order the array must follow.
        PreferSettings.defaultFormat = LONG(t);
        LONG* presets[] = {&PreferSettings.defaultJpegPreset, &PreferSettings.defaultGifPreset,
                           &PreferSettings.defaultPngPreset};
        *presets[t] = id;
    }
    return 1;
}

// Turns the text typed into an editable combo into a preset and returns its id, or 0 when there is
// no combo, no text or no room. A known text keeps its id and its place in the recent list; a new
// one goes to the front.
int CPresetManager::Commit(PresetTableId t, IPresetCombo* combo) {
    if (!combo) return 0;
    const PresetTableInfo& info = kTables[t];
    Table& table = m_tables[t];
    // Whatever is kept must load again: names are stored in at most 255
    // bytes of their GB18030 form.
    const std::string text = Trimmed(qlm::CutToGb18030Bytes(Trimmed(combo->GetWindowText()),
                                                            kMaxNameBytes));
    // The text above is trimmed a second time because the cut can leave a blank at its end.
    // Nothing has been changed yet at this point.
    if (text.empty()) return 0;

    int id = FindPresetByName(table.items, text);
    if (id <= 0) {
        const int freeId = FindFreePresetId(table.items);
        // Here the limit is the table's own capacity, for example 50 URLs but 54 targets,
        // built-ins included.
        if (table.items.size() < size_t(info.capacity) && IsUserPresetId(freeId)) {
            auto item = std::make_unique<CPresetItem>();
            item->Set(freeId, text.c_str(), nullptr, 0);
            table.items.push_back(std::move(item));
            id = freeId;
        } else {
            // Built-in entries keep their texts: they are named afresh at
            // every start, so a text put into one would be lost.
            CPresetItem* oldest = OldestUserPreset(table);
            if (!oldest) return 0;
            // The id stays the same while its text changes, so places that stored this id now
            // refer to the new text.
            oldest->SetName(text);
            id = oldest->Id();
        }
        MoveToFront(table, id);
    }
    // Refilling also replaces the typed text by the stored one, which can differ in case, blanks
    // or length.
    FillCombo(t, combo, id);
    return id;
}

// Returns the id whose text was used, which may differ from the one asked for, or 0 for no text.
int CPresetManager::GetText(PresetTableId t, int id, std::string& out) const {
    out.clear();
    // Id 0 is a choice of no text, so it must not reach the fallback, which gives an unknown id
    // the most recently used entry.
    if (id == 0) return 0;
    const Table& table = m_tables[t];
    const CPresetItem* item = FindPresetById(table.items, id);
    if (!item && !table.mrList.empty()) item = FindPresetById(table.items, table.mrList.front());
    if (!item) return 0;
    out = item->Name();
    return item->Id();
}

// Per-format forms ----------------------------------------------------------------

BOOL CPresetManager::FillJpegCombo(IPresetCombo* c, int id) {
    return FillCombo(kJpegPresetTable, c, id);
}
BOOL CPresetManager::FillGifCombo(IPresetCombo* c, int id) {
    return FillCombo(kGifPresetTable, c, id);
}
BOOL CPresetManager::FillPngCombo(IPresetCombo* c, int id) {
    return FillCombo(kPngPresetTable, c, id);
}

// The bytes go through a local block, so out may be null when just the id is wanted. Without a
// valid selection the options are those that a block of zeros stands for. The GIF and PNG forms
// work alike.
int CPresetManager::GetSelectedJpeg(IPresetCombo* combo, JpegOptions* out) {
    std::array<BYTE, JpegOptions::kSize> b{};
    const int id = GetSelected(kJpegPresetTable, combo, b.data());
    if (out) *out = JpegOptions::FromBytes(b.data());
    return id;
}
int CPresetManager::GetSelectedGif(IPresetCombo* combo, GifOptions* out) {
    std::array<BYTE, GifOptions::kSize> b{};
    const int id = GetSelected(kGifPresetTable, combo, b.data());
    if (out) *out = GifOptions::FromBytes(b.data());
    return id;
}
int CPresetManager::GetSelectedPng(IPresetCombo* combo, PngOptions* out) {
    std::array<BYTE, PngOptions::kSize> b{};
    const int id = GetSelected(kPngPresetTable, combo, b.data());
    if (out) *out = PngOptions::FromBytes(b.data());
    return id;
}

// The id returned can differ from the one passed in, because GetOptions falls back to the most
// recent preset. Callers that keep the id should store the returned one.
int CPresetManager::GetJpegOptions(int id, JpegOptions* out) {
    std::array<BYTE, JpegOptions::kSize> b{};
    const int used = GetOptions(kJpegPresetTable, id, b.data());
    if (out) *out = JpegOptions::FromBytes(b.data());
    return used;
}
int CPresetManager::GetGifOptions(int id, GifOptions* out) {
    std::array<BYTE, GifOptions::kSize> b{};
    const int used = GetOptions(kGifPresetTable, id, b.data());
    if (out) *out = GifOptions::FromBytes(b.data());
    return used;
}
int CPresetManager::GetPngOptions(int id, PngOptions* out) {
    std::array<BYTE, PngOptions::kSize> b{};
    const int used = GetOptions(kPngPresetTable, id, b.data());
    if (out) *out = PngOptions::FromBytes(b.data());
    return used;
}

// The bytes made by ToBytes live until the whole return expression is done, so the pointer is good
// for the search but must not be kept.
int CPresetManager::FindJpegPreset(const JpegOptions& o) const {
    return FindPresetByOptions(m_tables[kJpegPresetTable].items, o.ToBytes().data(), o.kSize);
}
int CPresetManager::FindGifPreset(const GifOptions& o) const {
    return FindPresetByOptions(m_tables[kGifPresetTable].items, o.ToBytes().data(), o.kSize);
}
int CPresetManager::FindPngPreset(const PngOptions& o) const {
    return FindPresetByOptions(m_tables[kPngPresetTable].items, o.ToBytes().data(), o.kSize);
}

int CPresetManager::SelectJpegPreset(IPresetCombo* c, int id) {
    return Select(kJpegPresetTable, c, id);
}
int CPresetManager::SelectGifPreset(IPresetCombo* c, int id) {
    return Select(kGifPresetTable, c, id);
}
int CPresetManager::SelectPngPreset(IPresetCombo* c, int id) {
    return Select(kPngPresetTable, c, id);
}

// The block size is not passed along: SavePreset takes it from the table's row, which must agree
// with the options type used here.
int CPresetManager::SaveJpegPreset(HWND parent, IPresetCombo* combo, const JpegOptions& o) {
    return SavePreset(kJpegPresetTable, parent, combo, o.ToBytes().data());
}
int CPresetManager::SaveGifPreset(HWND parent, IPresetCombo* combo, const GifOptions& o) {
    return SavePreset(kGifPresetTable, parent, combo, o.ToBytes().data());
}
int CPresetManager::SavePngPreset(HWND parent, IPresetCombo* combo, const PngOptions& o) {
    return SavePreset(kPngPresetTable, parent, combo, o.ToBytes().data());
}

BOOL CPresetManager::GetJpegPresetName(int id, std::string& out) const {
    return GetName(kJpegPresetTable, id, out);
}
BOOL CPresetManager::GetGifPresetName(int id, std::string& out) const {
    return GetName(kGifPresetTable, id, out);
}
BOOL CPresetManager::GetPngPresetName(int id, std::string& out) const {
    return GetName(kPngPresetTable, id, out);
}

BOOL CPresetManager::FillUrlCombo(IPresetCombo* c, int id) {
    return FillCombo(kUrlPresetTable, c, id);
}
BOOL CPresetManager::FillAltCombo(IPresetCombo* c, int id) {
    return FillCombo(kAltPresetTable, c, id);
}
BOOL CPresetManager::FillTargetCombo(IPresetCombo* c, int id) {
    return FillCombo(kTargetPresetTable, c, id);
}

// These return the id to store in place of the text; GetUrlText, GetAltText and GetTargetText turn
// it back into text.
int CPresetManager::CommitUrl(IPresetCombo* c) { return Commit(kUrlPresetTable, c); }
int CPresetManager::CommitAlt(IPresetCombo* c) { return Commit(kAltPresetTable, c); }
int CPresetManager::CommitTarget(IPresetCombo* c) { return Commit(kTargetPresetTable, c); }

int CPresetManager::GetUrlText(int id, std::string& out) const {
    return GetText(kUrlPresetTable, id, out);
}
int CPresetManager::GetAltText(int id, std::string& out) const {
    return GetText(kAltPresetTable, id, out);
}
int CPresetManager::GetTargetText(int id, std::string& out) const {
    return GetText(kTargetPresetTable, id, out);
}

// Slicing, JavaScript and image-map presets ----------------------------------------

namespace {

constexpr UINT kSaveSlicerCaption = 61285;
constexpr UINT kSaveJavaScriptCaption = 61286;
constexpr UINT kSaveImageMapCaption = 61288;
// An image-map preset larger than this is not read back.
constexpr DWORD kMaxImageMapPresetBytes = DWORD(64) << 20;

// The cast is not checked. It holds for the three document tables because LoadDocTable and
// SaveDocPreset put CDocPresetItem objects into them; the option and text tables hold the plain
// base class and must not be passed here.
CDocPresetItem* DocItem(CPresetItem* item) { return static_cast<CDocPresetItem*>(item); }
const CDocPresetItem* DocItem(const CPresetItem* item) {
    return static_cast<const CDocPresetItem*>(item);
}

// A table that holds no documents gives false, which makes SaveDocPreset refuse it before a cast
// can go wrong.
bool ValidFor(PresetTableId t, const DocPresetData& data) {
    switch (t) {
    case kSlicerPresetTable: return IsValidSlicerData(data);
    case kJavaScriptPresetTable: return IsValidJavaScriptData(data);
    case kImageMapPresetTable: return IsValidImageMapData(data);
    default: return false;
    }
}

// The stored line block scaled to the document equals the given one.
bool SameLines(const DocPresetData& stored, const DocPresetData& given,
               const CPresetManager::LineBlockScaler& scale) {
    // Without a given block or a scaler there is nothing to compare, and with a single cell the
    // lines are not compared either. The presets then count as equal in this respect.
    if (given.lineBlock.empty() || !scale || given.cellCount <= 1) return true;
    if (stored.lineBlock.size() != given.lineBlock.size()) return false;
    // Scaling works on a copy, so searching does not alter the stored preset.
    std::vector<BYTE> scaled = stored.lineBlock;
    // A block that cannot be scaled to the document counts as different, which leads to a new
    // preset and not to a wrong match.
    if (!scale(scaled)) return false;
    return scaled == given.lineBlock;
}

// Compares what makes up a preset of the given kind. Counts and plain data are tested before
// SameLines, since that one has to copy and scale a block.
bool Identical(PresetTableId t, const DocPresetData& stored, const DocPresetData& given,
               const CPresetManager::LineBlockScaler& scale) {
    switch (t) {
    case kSlicerPresetTable:
        return stored.cellCount == given.cellCount && stored.cells == given.cells &&
               SameLines(stored, given, scale);
    case kJavaScriptPresetTable:
        return stored.cellCount == given.cellCount && stored.enabled == given.enabled &&
               stored.rolloverCount == given.rolloverCount &&
               stored.rollovers == given.rollovers && stored.cells == given.cells &&
               SameLines(stored, given, scale);
    case kImageMapPresetTable: {
        // The last four bytes are the current area's index.
        const auto& a = stored.mapData;
        const auto& b = given.mapData;
        if (a.size() != b.size()) return false;
        // Two maps of 100 bytes are compared over 96, so moving to another area does not make a
        // map look new. Data shorter than four bytes is compared whole.
        const std::size_t compared = a.size() >= 4 ? a.size() - 4 : a.size();
        return std::equal(a.begin(), a.begin() + std::ptrdiff_t(compared), b.begin());
    }
    default:
        return false;
    }
}

// The records of a subkey's "Slice Option%d" or "RData%d" values; a value
// that cannot be read leaves a zero record.
void ReadRecords(HKEY key, const char* prefix, int count, std::size_t size,
                 std::vector<BYTE>* out) {
    out->assign(std::size_t(count) * size, 0);
    // Record i starts at i * size, so with 40-byte records number 2 starts at byte 80. The fill
    // after a failed read also clears what that read may have left behind.
    for (int i = 0; i < count; ++i)
        if (!ReadBinaryValue(key, NumberedName(prefix, i).c_str(), out->data() + size_t(i) * size,
                             DWORD(size)))
            std::fill_n(out->begin() + std::ptrdiff_t(size_t(i) * size), size, BYTE(0));
}

// The records must hold at least count * size bytes, as the length is not checked here. Writing
// goes on after a failure, and the result tells whether all records were written.
bool WriteRecords(HKEY key, const char* prefix, const std::vector<BYTE>& records, int count,
                  std::size_t size) {
    bool ok = true;
    for (int i = 0; i < count; ++i)
        ok = WriteBinaryValue(key, NumberedName(prefix, i).c_str(),
                              records.data() + size_t(i) * size, DWORD(size)) &&
             ok;
    return ok;
}

// A count value of a subkey; false when the subkey or value is missing.
bool ReadSubkeyCount(HKEY key, const std::string& subkey, const char* name, DWORD* count,
                     HKEY* opened) {
    *opened = nullptr;
    // On success the key is handed over in *opened and stays open even if the count cannot be
    // read. The caller has to close it, which ReadDocPreset does by passing the handle of a
    // ScopedKey.
    if (RegOpenKeyEx(key, subkey.c_str(), opened) != ERROR_SUCCESS) return false;
    return qlm::RegReadDword(*opened, name, count);
}

// Closes the registry key on leaving the scope, which covers the many early returns below. It must
// not be copied, since both copies would close the same handle.
struct ScopedKey {
    HKEY key = nullptr;
    ~ScopedKey() {
        if (key) RegCloseKey(key);
    }
};

// Reads one listed preset of a document table. 1 read, 0 skipped, -1 the
// reading of the table ends.
int ReadDocPreset(PresetTableId t, HKEY key, int id, DocPresetData* data) {
    // For image maps the size is stored in a value of its own. It is checked before the buffer is
    // made: 0 and more than 64 * 1048576 = 67108864 bytes are refused. A failure skips this preset
    // and lets the table go on.
    if (t == kImageMapPresetTable) {
        DWORD size = 0;
        if (!qlm::RegReadDword(key, NumberedName("Size", id).c_str(), &size) || size == 0 ||
            size > kMaxImageMapPresetBytes)
            return 0;
        data->mapData.resize(size);
        return ReadBinaryValue(key, NumberedName("Option", id).c_str(), data->mapData.data(),
                               size)
                   ? 1
                   : 0;
    }
    // A missing line block skips just this preset, while the failures further down end the reading
    // of the table.
    data->lineBlock.resize(kPresetLineBlockBytes);
    if (!ReadBinaryValue(key, NumberedName("Option", id).c_str(), data->lineBlock.data(),
                         DWORD(kPresetLineBlockBytes)))
        return 0;
    const bool script = t == kJavaScriptPresetTable;
    if (script) {
        DWORD current = 0;
        BYTE enabled[4 * kPresetRolloverEvents] = {};
        // The state word is checked before it is stored, and the test for the Enabled value comes
        // last, so data is not touched until all three succeed.
        if (!qlm::RegReadDword(key, NumberedName("Current", id).c_str(), &current) ||
            !IsValidRolloverStateWord(std::int32_t(current)) ||
            !ReadBinaryValue(key, NumberedName("Enabled", id).c_str(), enabled, sizeof enabled))
            return -1;
        data->stateWord = int(current);
        for (int e = 0; e < kPresetRolloverEvents; ++e)
            data->enabled[size_t(e)] = qlm::GetLe32s(enabled + 4 * e);
    }
    // The count must be one the line block can make, so nothing is sized
    // from a damaged value.
    ScopedKey slices;
    DWORD count = 0;
    // The count is unsigned here, so a negative stored value appears as a huge one and fails the
    // upper limit. That limit depends on the line block, which must therefore be read first.
    if (!ReadSubkeyCount(key, NumberedName("Slice", id), "Slice Count", &count, &slices.key) ||
        count == 0 || count > DWORD(MaxCellsOfLineBlock(data->lineBlock)))
        return -1;
    data->cellCount = int(count);
    // Slicing and JavaScript presets use the same value names but records of different lengths.
    const std::size_t recordBytes = script ? kPresetRolloverCellBytes : kPresetSliceRecordBytes;
    ReadRecords(slices.key, "Slice Option", data->cellCount, recordBytes, &data->cells);
    if (script) {
        ScopedKey targets;
        DWORD targetCount = 0;
        if (!ReadSubkeyCount(key, NumberedName("JavaScript Option", id), "Rollover Data Count",
                             &targetCount, &targets.key) ||
            std::int32_t(targetCount) < 0)
            return -1;
        data->rolloverCount = int(targetCount);
        // Checked before the records are sized: one per source cell,
        // target cell and event at most.
        const std::int64_t cells = data->cellCount;
        // Calculated in 64 bits so that the product of the counts cannot wrap. With 3 cells the
        // limit is 3 * 3 = 9 targets for each event, unless the fixed maximum is lower.
        if (std::int64_t(targetCount) >
            std::min<std::int64_t>(kMaxPresetRolloverTargets,
                                   cells * cells * kPresetRolloverEvents))
            return -1;
        ReadRecords(targets.key, "RData", data->rolloverCount, kPresetRolloverTargetBytes,
                    &data->rollovers);
    }
    // The pieces have been read one by one; this checks that they fit together before the preset
    // is accepted.
    return ValidFor(t, *data) ? 1 : -1;
}

} // namespace

// Reads a document table from the registry. FALSE means there is no usable list; the table is then
// empty, as document tables have no defaults.
BOOL CPresetManager::LoadDocTable(PresetTableId t) {
    const PresetTableInfo& info = kTables[t];
    Table& table = m_tables[t];
    table.items.clear();
    table.mrList.clear();

    ScopedKey key;
    key.key = OpenProductKey(info.key, TRUE);
    DWORD count = 0;
    if (!key.key || !qlm::RegReadDword(key.key, "Count", &count) || count == 0) return FALSE;
    // Capped before the list is sized, so a damaged count cannot ask for a huge buffer.
    count = std::min<DWORD>(count, DWORD(info.capacity));
    std::vector<BYTE> list(size_t(count) * 4);
    if (!ReadBinaryValue(key.key, "MRList", list.data(), DWORD(list.size()))) return FALSE;

    for (DWORD i = 0; i < count; ++i) {
        const int id = qlm::GetLe32s(&list[size_t(i) * 4]);
        // Accepts user ids alone and takes a repeated id once, at its more recent place.
        if (!IsUserPresetId(id) || FindPresetById(table.items, id)) continue;
        std::string name;
        if (!ReadStringValue(key.key, NumberedName("Name", id).c_str(), name, kNameBuffer, "") ||
            name.empty())
            continue;
        DocPresetData data;
        const int read = ReadDocPreset(t, key.key, id, &data);
        // Ends the table but keeps the presets already read; the ids after this one are not tried.
        if (read < 0) break;
        if (read == 0) continue;
        auto item = std::make_unique<CDocPresetItem>();
        // The base item gets id and name but no option block, since the document data is kept
        // separately by TakeData. List and items grow only after a complete read, so they stay in
        // step.
        item->Set(id, name.c_str(), nullptr, 0);
        item->TakeData(std::move(data));
        table.mrList.push_back(id);
        table.items.push_back(std::move(item));
    }
    return TRUE;
}

// Stores a document table as one transaction. The values and subkeys written here must match in
// name and size what ReadDocPreset reads.
BOOL CPresetManager::SaveDocTable(PresetTableId t) const {
    const PresetTableInfo& info = kTables[t];
    const Table& table = m_tables[t];
    // As in SaveTable, an empty table leaves the stored presets untouched.
    if (table.items.empty()) return TRUE;
    qlm::RegTransaction transaction(HKEY_CURRENT_USER);
    ScopedKey key;
    key.key = CreateProductKey(info.key, TRUE);
    if (!key.key) return FALSE;
    bool ok = true;
    for (const auto& item : table.items) {
        if (!IsUserPresetId(item->Id()) || item->Name().empty()) continue;
        const int id = item->Id();
        const DocPresetData& data = DocItem(item.get())->Data();
        ok = WriteStringValue(key.key, NumberedName("Name", id).c_str(), item->Name()) && ok;
        if (t == kImageMapPresetTable) {
            // The size is stored beside the data because ReadDocPreset sizes its buffer from it.
            // Image maps have no subkeys, so the rest of the loop is skipped for them.
            ok = qlm::RegWriteDword(key.key, NumberedName("Size", id).c_str(),
                                    DWORD(data.mapData.size())) &&
                 WriteBinaryValue(key.key, NumberedName("Option", id).c_str(),
                                  data.mapData.data(), DWORD(data.mapData.size())) &&
                 ok;
            continue;
        }
        const bool script = t == kJavaScriptPresetTable;
        ok = WriteBinaryValue(key.key, NumberedName("Option", id).c_str(), data.lineBlock.data(),
                              DWORD(data.lineBlock.size())) &&
             ok;
        if (script) {
            // The flags are packed as four bytes each, in event order, the same way ReadDocPreset
            // unpacks them.
            BYTE enabled[4 * kPresetRolloverEvents] = {};
            for (int e = 0; e < kPresetRolloverEvents; ++e)
                qlm::PutLe32(enabled + 4 * e, std::uint32_t(data.enabled[size_t(e)]));
            ok = qlm::RegWriteDword(key.key, NumberedName("Current", id).c_str(),
                                    DWORD(data.stateWord)) &&
                 WriteBinaryValue(key.key, NumberedName("Enabled", id).c_str(), enabled,
                                  sizeof enabled) &&
                 ok;
        }
        // Subkeys are written afresh, so no record of an older, longer
        // preset stays behind.
        struct Sub {
            std::string name;
            const char* countName;
            const char* prefix;
            // Refers to the item's own data instead of copying it; the item outlives this list.
            const std::vector<BYTE>& records;
            int count;
            std::size_t size;
        };
        std::vector<Sub> subs;
        subs.push_back({NumberedName("Slice", id), "Slice Count", "Slice Option", data.cells,
                        data.cellCount,
                        script ? kPresetRolloverCellBytes : kPresetSliceRecordBytes});
        if (script)
            subs.push_back({NumberedName("JavaScript Option", id), "Rollover Data Count", "RData",
                            data.rollovers, data.rolloverCount, kPresetRolloverTargetBytes});
        for (const Sub& sub : subs) {
            // The result is ignored, because a preset saved for the first time has no subkey to
            // delete.
            RegDeleteTree(key.key, sub.name.c_str());
            ScopedKey subKey;
            // A subkey that cannot be created marks the whole save as failed, so nothing is
            // committed, but the loop still goes on.
            if (RegCreateKeyEx(key.key, sub.name.c_str(), &subKey.key) != ERROR_SUCCESS) {
                ok = false;
                continue;
            }
            ok = qlm::RegWriteDword(subKey.key, sub.countName, DWORD(sub.count)) &&
                 WriteRecords(subKey.key, sub.prefix, sub.records, sub.count, sub.size) && ok;
        }
    }
    // Uses the same list layout as SaveTable, four bytes for each id with the most recent first.
    std::vector<BYTE> list(table.mrList.size() * 4);
    for (size_t i = 0; i < table.mrList.size(); ++i)
        qlm::PutLe32(&list[i * 4], std::uint32_t(table.mrList[i]));
    ok = qlm::RegWriteDword(key.key, "Count", DWORD(table.mrList.size())) && ok;
    ok = WriteBinaryValue(key.key, "MRList", list.data(), DWORD(list.size())) && ok;
    // A failed write skips the commit, and the method then reports FALSE.
    return ok && transaction.Commit() ? TRUE : FALSE;
}

// The pointer leads into the table's item. It must not be kept across a save into the same preset,
// a reload or FreeAll. t has to be a document table because of the cast in DocItem.
const DocPresetData* CPresetManager::GetDocPreset(PresetTableId t, int id) const {
    const CPresetItem* item = FindPresetById(m_tables[t].items, id);
    return item ? &DocItem(item)->Data() : nullptr;
}

// Returns 1 or 0 and not the preset's id, unlike GetSelected. *out is null unless the result is 1.
int CPresetManager::GetSelectedDoc(PresetTableId t, IPresetCombo* combo,
                                   const DocPresetData** out) const {
    if (out) *out = nullptr;
    if (!combo) return 0;
    const int selected = combo->GetCurSel();
    if (selected < 0) return 0;
    const DocPresetData* data = GetDocPreset(t, combo->GetItemData(selected));
    if (!data) return 0;
    if (out) *out = data;
    return 1;
}

// Tries the items in table order and returns the first equal one, or 0. The scaler fits a stored
// line block to the document, so a preset saved at another size can still be recognised.
int CPresetManager::FindDocPreset(PresetTableId t, const DocPresetData& data,
                                  const LineBlockScaler& scale) const {
    for (const auto& item : m_tables[t].items)
        if (Identical(t, DocItem(item.get())->Data(), data, scale)) return item->Id();
    return 0;
}

// Does for documents what SavePreset does for options. Returns 0 for data that does not pass its
// check or a full table without a preset to reuse, and 1 otherwise, including when the user
// cancels.
int CPresetManager::SaveDocPreset(PresetTableId t, HWND parent, IPresetCombo* combo,
                                  DocPresetData data, const LineBlockScaler& scale) {
    // Checked before the search and the prompt, so the user is not asked to name something that
    // cannot be kept.
    if (!ValidFor(t, data)) return 0;
    Table& table = m_tables[t];

    // An equal preset is just selected; the given data is dropped and the recent list stays as it
    // is.
    if (const int same = FindDocPreset(t, data, scale)) {
        if (combo) SelectInCombo(combo, same, FindPresetById(table.items, same)->Name());
        return 1;
    }

    const UINT caption = t == kSlicerPresetTable       ? kSaveSlicerCaption
                         : t == kJavaScriptPresetTable ? kSaveJavaScriptCaption
                                                       : kSaveImageMapCaption;
    std::string name;
    int replaceId = -1;
    bool setDefault = false;
    const std::string initial = combo ? DropFirstCharacter(combo->GetHeading()) : std::string();
    // The offer to make the preset a default is switched off, so setDefault stays false and is not
    // looked at afterwards.
    if (!AskPresetName(table.items, parent, initial, &name, &replaceId, &setDefault, caption,
                       false))
        return 1;

    // No test for built-ins is needed as in SavePreset, because document tables hold user ids
    // alone.
    CPresetItem* target = replaceId > 0 ? FindPresetById(table.items, replaceId) : nullptr;
    if (!target) {
        const int freeId = FindFreePresetId(table.items);
        if (table.items.size() < kSavedPresetLimit && IsUserPresetId(freeId)) {
            auto item = std::make_unique<CDocPresetItem>();
            item->Set(freeId, name.c_str(), nullptr, 0);
            target = item.get();
            table.items.push_back(std::move(item));
        } else {
            target = OldestUserPreset(table);
            if (!target) return 0;
            // Gives the oldest preset the new name; its old document data is replaced further
            // down, together with the other cases.
            target->SetName(name);
        }
    }
    // New, replaced and reused presets all get their data here. The data is moved, so it must not
    // be used after this line.
    DocItem(target)->TakeData(std::move(data));
    const int id = target->Id();
    MoveToFront(table, id);

    if (combo) PutFirstInCombo(combo, id, target->Name());
    return 1;
}

BOOL CPresetManager::FillSlicerCombo(IPresetCombo* c, int id) {
    return FillCombo(kSlicerPresetTable, c, id);
}
BOOL CPresetManager::FillJavaScriptCombo(IPresetCombo* c, int id) {
    return FillCombo(kJavaScriptPresetTable, c, id);
}
BOOL CPresetManager::FillImageMapCombo(IPresetCombo* c, int id) {
    return FillCombo(kImageMapPresetTable, c, id);
}

int CPresetManager::GetSelectedSlicer(IPresetCombo* c, const DocPresetData** out) const {
    return GetSelectedDoc(kSlicerPresetTable, c, out);
}
int CPresetManager::GetSelectedJavaScript(IPresetCombo* c, const DocPresetData** out) const {
    return GetSelectedDoc(kJavaScriptPresetTable, c, out);
}
int CPresetManager::GetSelectedImageMap(IPresetCombo* c, const DocPresetData** out) const {
    return GetSelectedDoc(kImageMapPresetTable, c, out);
}

const DocPresetData* CPresetManager::GetSlicerPreset(int id) const {
    return GetDocPreset(kSlicerPresetTable, id);
}
const DocPresetData* CPresetManager::GetJavaScriptPreset(int id) const {
    return GetDocPreset(kJavaScriptPresetTable, id);
}
const DocPresetData* CPresetManager::GetImageMapPreset(int id) const {
    return GetDocPreset(kImageMapPresetTable, id);
}

int CPresetManager::FindSlicerPreset(const DocPresetData& d, const LineBlockScaler& s) const {
    return FindDocPreset(kSlicerPresetTable, d, s);
}
int CPresetManager::FindJavaScriptPreset(const DocPresetData& d,
                                         const LineBlockScaler& s) const {
    return FindDocPreset(kJavaScriptPresetTable, d, s);
}
int CPresetManager::FindImageMapPreset(std::span<const BYTE> map) const {
    // Only the map bytes are filled in, since the image-map comparison looks at nothing else. It
    // needs no scaler either, so a null one is passed.
    DocPresetData data;
    data.mapData.assign(map.begin(), map.end());
    return FindDocPreset(kImageMapPresetTable, data, nullptr);
}

// The data is passed by value and moved on, so a caller that moves it in avoids copying the
// records.
int CPresetManager::SaveSlicerPreset(HWND parent, IPresetCombo* combo, DocPresetData data,
                                     const LineBlockScaler& scale) {
    return SaveDocPreset(kSlicerPresetTable, parent, combo, std::move(data), scale);
}
int CPresetManager::SaveJavaScriptPreset(HWND parent, IPresetCombo* combo, DocPresetData data,
                                         const LineBlockScaler& scale) {
    return SaveDocPreset(kJavaScriptPresetTable, parent, combo, std::move(data), scale);
}
int CPresetManager::SaveImageMapPreset(HWND parent, IPresetCombo* combo, DocPresetData data) {
    return SaveDocPreset(kImageMapPresetTable, parent, combo, std::move(data), nullptr);
}

// Program-wide ------------------------------------------------------------------

CPresetManager* GetPresetManager() { return ProgramPresets; }

// The manager stays the property of the caller and must outlive its use here. Passing null
// detaches it, after which GetDefaultLinkText gives empty texts.
void SetPresetManager(CPresetManager* manager) { ProgramPresets = manager; }

// Looks up the default link text of one kind and writes the id really used back to the settings. A
// stale id is thus replaced by that of the most recent entry, and id 0 stays 0 with an empty text.
// An unknown kind or a missing manager leaves the settings alone.
std::string& GetDefaultLinkText(std::string& out, int kind) {
    out.clear();
    // The order must match the switch below: URL, target and alternative text for cells, then the
    // same three for areas.
    LONG* fields[] = {&PreferSettings.cellUrlId,  &PreferSettings.cellTargetId,
                      &PreferSettings.cellAltId,  &PreferSettings.areaUrlId,
                      &PreferSettings.areaTargetId, &PreferSettings.areaAltId};
    const CPresetManager* presets = ProgramPresets;
    if (kind < 1 || kind > 6 || !presets) return out;
    LONG& field = *fields[kind - 1];
    // For kind 5 the field is number 4, areaTargetId, and (5 - 1) % 3 = 1 picks the target table.
    switch ((kind - 1) % 3) {
    case 0: field = presets->GetUrlText(field, out); break;
    case 1: field = presets->GetTargetText(field, out); break;
    default: field = presets->GetAltText(field, out); break;
    }
    // Limits the text to 255 bytes of its GB18030 form; the stored preset itself is not shortened.
    out = qlm::CutToGb18030Bytes(out, kMaxLinkTextBytes);
    return out;
}
