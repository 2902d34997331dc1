// The graphic-filter bridge: attach and detach, the texts and error reports,
// the filter list, the format descriptions and the exports of the 21 slots.
#include "gff.h"

#include "codepage.h"
#include "global_memory.h"
#include "module.h"
#include "named_mutex.h"
#include "private_profile.h"
#include "q32misc.h"
#include "registry.h"
#include "string_table.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

namespace gff {

namespace {

// New entries must go in at their place by number; the assertion below stops the build otherwise.
// The entries with %d or %s are format patterns whose placeholders must be kept.
constexpr qlm::StringEntry kEntries[] = {
    {100, "Yes"},
    {101, "No"},
    {102, "Raster bitmap"},
    {103, "Vector graphics"},
    {108, "None"},
    {109, "RLE compression"},
    {110, "%d Pixels/Inch"},
    {111, "%d Pixels/Cm"},
    {112, "%sK Bytes"},
    {113, "%d Pixels"},
    {114, "%s Bytes"},
    {124, "quenra32.ini"},
    {125, "Graphic Filters"},
    {127, "CDR"},
    {526, " Unable to load filter."},
    {527, "Insufficient local memory to get profile string."},
    {528, " Unable to get the filter procedure address."},
    {529, "Illegal filter."},
    {530, "Operation terminated by user."},
    {7015, "Insufficient global memory."},
    {7017, "Unable to load the message text."},
    {7018, " Unable to create the dialog box."},
    {7019, "Invalid parameter."},
    {7023, "Unknown file type or file with unsupported characteristics."},
    {7024, "Table for multiple entry dialogs is full."},
    {7025, "Cannot create the palette."},
};
static_assert(qlm::IdsAscend(kEntries), "string ids must ascend");
constexpr qlm::StringTable kTable(kEntries, sizeof kEntries / sizeof kEntries[0]);

// The filters' own error texts.
constexpr UINT kFilterErrorFirst = 5301;
// Both ends belong to the range. Text builds these messages from the number, so they have no
// entries in the table.
constexpr UINT kFilterErrorLast = 5383;

// Limits in characters, not bytes; Cut applies them together with the byte size of the target
// field.
constexpr std::size_t kValueChars = 131;
constexpr std::size_t kNameChars = 259;

// Null before qfAttach and after qfDetach; a MutexHold made then simply holds nothing.
std::unique_ptr<qlm::NamedMutex> g_mutex;

// The text cut to at most chars characters and bytes - 1 bytes, never
// inside a character.
std::string Cut(const std::string& text, std::size_t chars, std::size_t bytes) {
    std::size_t at = 0, count = 0;
    while (at < text.size() && count < chars) {
        std::size_t length = 1;
        qlm::DecodeUtf8At(text, at, &length);
        // A length of zero would leave the loop standing on the same byte, so it counts as one.
        if (length == 0) length = 1;
        // One byte is left for the closing zero. With bytes = 3, "aé" is cut to "a", because é
        // needs two bytes and 1 + 2 exceeds 2.
        if (at + length > bytes - 1) break;
        at += length;
        ++count;
    }
    return text.substr(0, at);
}

// The record of one key; false when its value names no three-letter extension.
bool MakeRecord(const std::string& key, const std::string& rawValue, GraphicFilterRecord* r) {
    // Four bytes a character is the most UTF-8 needs, so here the character limit is the one that
    // cuts. The cut comes before parsing: a comma beyond it isn't seen, and the key is dropped.
    const std::string value = Cut(rawValue, kValueChars, kValueChars * 4 + 1);
    // The value is the filter's path, a comma, the extension and an optional kind letter at the
    // very end: "a.flt,CGMV" gives the path "a.flt", the extension "cgm" and the vector kind.
    const std::size_t comma = value.find(',');
    if (comma == std::string::npos || value.size() - comma - 1 < 3) return false;
    *r = GraphicFilterRecord{};
    const std::string name = Cut(key, kNameChars, sizeof r->name);
    // Copied without a closing zero: the record was just cleared, and Cut leaves at least one byte
    // of the field free.
    std::memcpy(r->name, name.data(), name.size());
    const std::string path = Cut(value.substr(0, comma), kValueChars, sizeof r->path);
    std::memcpy(r->path, path.data(), path.size());
    for (int i = 0; i < 3; ++i) {
        const char c = value[comma + 1 + std::size_t(i)];
        r->extension[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    r->kind = kKindOther;
    // The last letter is a kind only if something follows the three of the extension; otherwise an
    // extension ending in r, such as "pcr", would be taken for a raster mark.
    if (value.size() - comma - 1 > 3) {
        const char last = value.back();
        if (last == 'R' || last == 'r') r->kind = kKindRaster;
        else if (last == 'V' || last == 'v') r->kind = kKindVector;
    }
    return true;
}

} // namespace

bool SameNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first, since equal would otherwise read past the end of a shorter b.
    // tolower needs the cast because a negative char is outside its range.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// An id that is neither in the table nor a filter error gives an empty string, which Report takes
// as a missing text.
std::string Text(UINT id) {
    if (const char* text = kTable.Find(id)) return text;
    if (id >= kFilterErrorFirst && id <= kFilterErrorLast)
        return "Graphic filter error " + std::to_string(id) + ".";
    return "";
}

void Report(int area, int sub, int step, UINT id) {
    const auto report = reinterpret_cast<MiscErrorReportProc>(q32MiscGetProcByOrdinal(kMiscOrdErrorReport));
    // Q32MISC shows the message; without its procedure the error is dropped silently, and callers
    // rely on their return value alone.
    if (!report) return;
    // The memory message uses the copy made by qfAttach when there is one, instead of building the
    // text at the moment memory has run out.
    std::string text = id == kNoGlobalMemory && !State().text7015.empty() ? State().text7015 : Text(id);
    if (text.empty()) {
        // An id without a text is replaced by a report of its own, under the format area, saying
        // that the text couldn't be loaded.
        report(kAreaFormat, 5, 1, kNoText, Text(kNoText).c_str());
        return;
    }
    report(area, sub, step, id, qlm::Utf8ToGb18030(text).c_str());
}

std::string IniPath() {
    std::string folder = qlm::RegistryFolder(0);
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder + Text(124);
}

// A record's position in the result is its slot number, so the order made here decides which
// exports serve which filter. Of several keys with the same extension, the one examined first
// wins.
std::vector<GraphicFilterRecord> ReadFilterList(const std::string& iniPath) {
    auto keys = qlm::GetProfileSection(Text(125), iniPath);
    std::vector<GraphicFilterRecord> records;
    std::size_t count = keys.size();
    std::size_t i = 0;
    while (i < count) {
        GraphicFilterRecord r;
        bool keep = MakeRecord(keys[i].first, keys[i].second, &r);
        for (std::size_t j = 0; keep && j < records.size(); ++j)
            if (SameNoCase(records[j].extension, r.extension)) keep = false;
        if (!keep) {
            // The last key takes this one's place.
            keys[i] = keys[count - 1];
            // i stays put, so the key moved here is examined next. Keys A, B, C, D with B rejected
            // give the slots A, D, C. Rejecting the last key just shortens the list and ends the
            // loop.
            --count;
            continue;
        }
        records.push_back(r);
        ++i;
    }
    // Exports exist for kSlots slots only; filters beyond that couldn't be reached.
    if (records.size() > std::size_t(kSlots)) records.resize(kSlots);
    return records;
}

// Created on first use and shared by the import code and the exports.
Module& State() {
    static Module module;
    return module;
}

bool IsOurs(const BYTE* block, std::size_t size) {
    // The size is tested before the tag, so a short block isn't read beyond its end.
    return block && size >= kBlockSize && std::memcmp(block + fio::kTag, kTag, 4) == 0;
}

// Holds the mutex "Q32GFF" for a scope.
MutexHold::MutexHold() : m_held(g_mutex && g_mutex->Wait()) {}
MutexHold::~MutexHold() {
    // Only a wait that succeeded is released; the scope runs on without the mutex when it did not.
    if (m_held) g_mutex->Release();
}

// Describes one filter to the host in a new block, which the caller then owns; 0 after a reported
// error.
HGLOBAL GetFormatInfo(int slot) {
    MutexHold hold;
    const auto& filters = State().filters;
    if (slot < 0 || std::size_t(slot) >= filters.size()) {
        Report(kAreaFormat, 1, 1, kBadParameter);
        return 0;
    }
    const GraphicFilterRecord& f = filters[std::size_t(slot)];
    const HGLOBAL block = GlobalAlloc(GHND, fioinfo::kSize);
    // A failed allocation shows up here as a lock that doesn't hold, so one test covers both.
    qlm::GlobalLockGuard lock(block);
    if (!lock) {
        Report(kAreaFormat, 1, 2, kNoGlobalMemory);
        return 0;
    }
    BYTE* b = lock.Data();
    const WORD type = f.kind == kKindVector ? 0x8080 : f.kind == kKindRaster ? 0x802F : 0x80AF;
    // Written byte by byte, low byte first, which keeps the layout independent of the machine's
    // byte order: 0x802F becomes 0x2F, 0x80.
    b[fioinfo::kTypeWord] = BYTE(type);
    b[fioinfo::kTypeWord + 1] = BYTE(type >> 8);
    FioSetLong(b, 24, -1);
    std::memcpy(b + fioinfo::kExtension, f.extension, 3);
    // The field is measured in GB18030 bytes, so the cut is made by that encoding's length. The
    // last byte stays free and is already zero from GHND.
    const std::string name = qlm::CutToGb18030Bytes(f.name, fioinfo::kDescriptionBytes - 1);
    const std::string gb = qlm::Utf8ToGb18030(name);
    std::memcpy(b + fioinfo::kDescription, gb.data(), std::min(gb.size(), fioinfo::kDescriptionBytes - 1));
    FioSetLong(b, 80, 1);
    return block;
}

} // namespace gff

using namespace gff;

// Returns 1 when the bridge is ready. A failing step undoes the ones before it, so after 0 neither
// thunk nor mutex remains.
int qfAttach() {
    Module& s = State();
    s.thunk = MakeThunk();
    // The thunk gets the bare file name of the module containing this function, without its
    // folder.
    const std::string file =
        std::filesystem::path(qlm::GetModuleFileName(qlm::GetModuleHandleOf(reinterpret_cast<const void*>(&qfAttach))))
            .filename()
            .string();
    if (!s.thunk || !s.thunk->Connect(file)) {
        s.thunk.reset();
        return 0;
    }
    g_mutex = qlm::NamedMutex::Create("Q32GFF", false);
    if (!g_mutex) {
        // Connect has succeeded by now, so the thunk must be disconnected before it is dropped; in
        // the failure above there was no connection to end.
        s.thunk->Disconnect();
        s.thunk.reset();
        return 0;
    }
    s.text7015 = Text(kNoGlobalMemory);
    // Must precede the next line, which reads from it. The path is kept because InitFilter is
    // given it at each import and options dialog.
    s.iniPath = IniPath();
    s.filters = ReadFilterList(s.iniPath);
    return 1;
}

void qfDetach() {
    Module& s = State();
    if (s.kept) DeleteMetaFile(s.kept);
    s.kept = 0;
    s.filters.clear();
    if (s.thunk) {
        // The filter is freed through the thunk, so this has to happen before Disconnect.
        if (s.filterModule) s.thunk->FreeFilter(0, s.filterModule);
        s.thunk->Disconnect();
    }
    s.filterModule = 0;
    s.thunk.reset();
    // Last, after the shared state it guards has been emptied.
    g_mutex.reset();
}

// Slots from this number up are exported too, but they refuse calls through their range checks.
int qfDLLGetFileFmtNum() { return int(State().filters.size()); }

// The exports of the slots ----------------------------------------------------------

#define QFGFF_SLOT(n)                                                                              \
    QFGFF_EXPORT HGLOBAL qfGff##n##GetFormatInfo() { return GetFormatInfo(n); }                     \
    QFGFF_EXPORT HGLOBAL qfGff##n##GetFileData(int, const char* path, int, int) {                  \
        return GetFileData(n, path);                                                               \
    }                                                                                              \
    QFGFF_EXPORT int qfGff##n##ShowDlgOpenOption(int, int, HWND__* parent, int, int) {             \
        return ShowDlgOpenOption(n, parent);                                                       \
    }                                                                                              \
    QFGFF_EXPORT int qfGff##n##FileReadVector(int, const char* path, HGLOBAL fileData,             \
                                              HMETAFILE* metafile, int, int, int) {                \
        return FileReadVector(n, path, fileData, metafile);                                        \
    }

// Each line makes four exports. The number is pasted into their names, so it must be a plain
// literal. A further slot also needs a row in kSlotProcs and a larger kSlots.
QFGFF_SLOT(0)
QFGFF_SLOT(1)
QFGFF_SLOT(2)
QFGFF_SLOT(3)
QFGFF_SLOT(4)
QFGFF_SLOT(5)
QFGFF_SLOT(6)
QFGFF_SLOT(7)
QFGFF_SLOT(8)
QFGFF_SLOT(9)
QFGFF_SLOT(10)
QFGFF_SLOT(11)
QFGFF_SLOT(12)
QFGFF_SLOT(13)
QFGFF_SLOT(14)
QFGFF_SLOT(15)
QFGFF_SLOT(16)
QFGFF_SLOT(17)
QFGFF_SLOT(18)
QFGFF_SLOT(19)
QFGFF_SLOT(20)

#define QFGFF_SLOT_PROCS(n)                                                                        \
    {reinterpret_cast<void*>(&qfGff##n##GetFormatInfo), reinterpret_cast<void*>(&qfGff##n##GetFileData), \
     reinterpret_cast<void*>(&qfGff##n##ShowDlgOpenOption),                                        \
     reinterpret_cast<void*>(&qfGff##n##FileReadVector)}

namespace {
// The addresses are untyped because the four procedures have different signatures; the caller must
// cast each back to its own type.
struct SlotProcs {
    void* formatInfo;
    void* fileData;
    void* openOption;
    void* readVector;
};
// Indexed by slot, so the rows must stay in ascending order without gaps.
const SlotProcs kSlotProcs[kSlots] = {
    QFGFF_SLOT_PROCS(0),  QFGFF_SLOT_PROCS(1),  QFGFF_SLOT_PROCS(2),  QFGFF_SLOT_PROCS(3),
    QFGFF_SLOT_PROCS(4),  QFGFF_SLOT_PROCS(5),  QFGFF_SLOT_PROCS(6),  QFGFF_SLOT_PROCS(7),
    QFGFF_SLOT_PROCS(8),  QFGFF_SLOT_PROCS(9),  QFGFF_SLOT_PROCS(10), QFGFF_SLOT_PROCS(11),
    QFGFF_SLOT_PROCS(12), QFGFF_SLOT_PROCS(13), QFGFF_SLOT_PROCS(14), QFGFF_SLOT_PROCS(15),
    QFGFF_SLOT_PROCS(16), QFGFF_SLOT_PROCS(17), QFGFF_SLOT_PROCS(18), QFGFF_SLOT_PROCS(19),
    QFGFF_SLOT_PROCS(20)};
} // namespace

// Finds an export by number: a few fixed ones first, then the numbers that combine a slot and a
// procedure. Returns null for a number with no procedure.
void* qfGetProcByOrdinal(int ordinal) {
    switch (ordinal) {
    case kFioOrdFormatCount: return reinterpret_cast<void*>(&qfDLLGetFileFmtNum);
    case 4: return reinterpret_cast<void*>(&DlgProcGffInfo);
    case 6: return reinterpret_cast<void*>(&MetaEnumProc);
    default: break;
    }
    // Low numbers not matched above end here, before they could be split as belonging to slot 0;
    // so do negative ones, which must not reach the table index.
    if (ordinal < 10) return nullptr;
    // The quotient is the slot and the remainder selects the procedure, so the same procedure of
    // the next slot lies one stride higher.
    const int slot = ordinal / kFioOrdinalStride, base = ordinal % kFioOrdinalStride;
    if (slot >= kSlots) return nullptr;
    const SlotProcs& p = kSlotProcs[slot];
    switch (base) {
    case kFioOrdGetFormatInfo: return p.formatInfo;
    case kFioOrdGetFileData: return p.fileData;
    // This and the next entry are shared by the slots; the other four are taken from the slot's
    // own row.
    case kFioOrdShowDlgFileData: return reinterpret_cast<void*>(&qfGff0ShowDlgFileData);
    case kFioOrdFileRead: return reinterpret_cast<void*>(&qfGff0FileRead);
    case kFioOrdShowDlgOpenOption: return p.openOption;
    case kFioOrdFileReadVector: return p.readVector;
    default: return nullptr;
    }
}
