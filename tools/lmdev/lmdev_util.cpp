/*
 * Reads number lists, words failures, finds preset option blocks and prints slice cells.
 * FailureText reads global records, so call it before another operation replaces them.
 * ScopedPresets publishes its own tables through the global preset manager pointer, while
 * FormatPresetBlock looks only in the manager it is given.
 */
#include "lmdev_util.h"

#include "message.h"
#include "q32comm.h"
#include "slicer_doc.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace lmdev {

// For counts {2, 4}, "10,20" passes, while "10,20,30" fails on the count and "10," on the comma
// with nothing after it. Empty text yields no numbers and passes only if 0 is an allowed count.
// After a failure, out may hold the numbers read so far.
bool ParseInts(const char* text, std::initializer_list<std::size_t> counts, std::vector<int>* out) {
    out->clear();
    const char* p = text;
    while (*p) {
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it, so an old error would otherwise
        // reject a good number.
        errno = 0;
        const long v = std::strtol(p, &end, 10);
        if (end == p || errno || v < -kMaxSide || v > kMaxSide)
            return false;
        out->push_back(int(v));
        p = end;
        if (*p == ',' && p[1])
            ++p;
        else if (*p)
            return false;
    }
    return std::find(counts.begin(), counts.end(), out->size()) != counts.end();
}

int Fail(const char* tool, const char* what, const char* value) {
    std::fprintf(stderr, "lmdev %s: %s \"%s\"\n", tool, what, value);
    return 2;
}

std::string FailureText() {
    std::string out = LastMessageText;
    const auto add = [&out](const std::string& part) {
        if (part.empty() || out.find(part) != std::string::npos) return;
        out += out.empty() ? part : ": " + part;
    };
    const DllErrInfo info = c32GetDLLErrInfo();
    // The kept message ends with the cause it showed; the cause goes last.
    const std::string& cause = info.cause;
    // "Save failed No space" with the cause "No space" is cut to "Save failed"; a recorded text
    // "disk" then makes it "Save failed: disk: No space".
    if (!cause.empty() && out.size() >= cause.size() &&
        out.compare(out.size() - cause.size(), cause.size(), cause) == 0) {
        out.erase(out.size() - cause.size());
        while (!out.empty() && out.back() == ' ') out.pop_back();
    }
    if (info.set) add(info.text);
    add(info.cause);
    // With no words at all, the recorded numbers are the only trace of the failure.
    if (out.empty() && info.set)
        out = "message " + std::to_string(info.id) + " (module " + std::to_string(info.module) +
              ", sub " + std::to_string(info.sub) + ", step " + std::to_string(info.step) + ")";
    return out;
}

ScopedPresets::ScopedPresets(Source source) {
    if (source == kStored) m_presets.Load();
    else m_presets.LoadDefaults();
    SetPresetManager(&m_presets);
}

ScopedPresets::~ScopedPresets() {
    // A manager registered later by someone else stays in place.
    if (GetPresetManager() == &m_presets) SetPresetManager(nullptr);
}

bool FormatPresetBlock(const CPresetManager& presets, int format, int id,
                       std::array<BYTE, kMaxOptionSize>* block) {
    static const PresetTableId kTables[] = {kJpegPresetTable, kGifPresetTable, kPngPresetTable};
    static const int kFirst[] = {kFirstJpegBuiltIn, kFirstGifBuiltIn, kFirstPngBuiltIn};
    static const int kLast[] = {kLastJpegBuiltIn, kLastGifBuiltIn, kLastPngBuiltIn};
    if (format < 0 || format > 2) return false;
    // Built-in ids are settled first, so a table entry with such an id is not consulted.
    if (id >= kFirst[format] && id <= kLast[format]) return BuiltInPresetOptions(id, block);
    const PresetTableId table = kTables[format];
    const CPresetItem* item = CPresetManager::FindPresetById(presets.GetTable(table).items, id);
    if (!item) return false;
    // The block has room for the largest format; clearing it keeps old bytes out of the part
    // beyond this format's blockSize.
    block->fill(0);
    item->GetOptions(block->data(), GetPresetTableInfo(table).blockSize);
    return true;
}

void PrintWorkAndCells(const CQSlicerDoc& doc) {
    std::printf("work %dx%d\n", doc.WorkImage().Width(), doc.WorkImage().Height());
    const CSLineMgr* lines = doc.GetLines();
    if (!lines) return;
    for (int row = 0; row < lines->GetRowCount(); ++row) {
        for (int index = 0; index < lines->GetCellCountInRow(row); ++index) {
            RECT r{};
            int rowSpan = 0, colSpan = 0;
            if (!lines->GetCell(row, index, &r, &rowSpan, &colSpan)) continue;
            std::printf("%d,%d,%d,%d %d x %d\n", int(r.left), int(r.top), int(r.right),
                        int(r.bottom), rowSpan, colSpan);
        }
    }
}

} // namespace lmdev
