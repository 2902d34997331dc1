/*
 * Keeps a bounded history of optimisation results for three formats: 0 for JPEG, 1 for GIF and 2
 * for PNG. MakeResultRecord copies a frame's pixels, mask and settings into a record, and
 * AddHistoryRecord stores it unless IsSameResult finds an equal one, dropping the oldest record at
 * the limit. Comparison works on the raw option bytes, so the offsets declared here must agree
 * with what the option types' ToBytes writes. RecordPalette turns a stored palette block back into
 * a palette, and SaveAsTarget separately completes a file name with the format's extension.
 */
#include "opt_history.h"

#include "aik_image.h"
#include "cell_opti.h"
#include "colour_reduce.h"
#include "message.h"
#include "optimize_result.h"
#include "q32comm.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <cctype>
#include <new>

namespace {

constexpr UINT kMsgCannotAdd = 20023;
constexpr UINT kMsgInternal = 20089;
constexpr UINT kNoMemory = 1001; // common library
constexpr int kModule = 40025;
constexpr int kSubRecord = 110;
constexpr int kStepRecord = 1, kStepPixels = 2, kStepMask = 3;
constexpr int kStepGifPalette = 4, kStepPngPalette = 5, kStepUnknownFormat = 211;
constexpr int kPaletteUserDefined = 3;

// Option bytes of the blocks.
namespace gif {
// The gaps show the wide fields: colours take bytes 6 to 9, web snap 11 to 14 and loss 15 to 18.
// SameGif compares these with a width of 4.
constexpr int kColourType = 0, kSoften = 1, kInterlace = 2, kDither = 3, kPalette = 4,
              kEmphasis = 5, kColours = 6, kMethod = 10, kWebSnap = 11, kLoss = 15, kWhole = 19;
}
namespace png {
// Colours take bytes 8 to 11 and web snap 13 to 16. The numbers differ from the GIF ones, so an
// offset from one format must not be used on the other.
constexpr int kKind = 0, kSoften = 1, kInterlace = 2, kDither = 3, kPalette = 4, kFilter = 6,
              kAlpha = 7, kColours = 8, kMethod = 12, kWebSnap = 13;
}
constexpr int kGreyGif = 2;
constexpr int kPngTrueColour = 0, kPngIndexed = 1, kPngGrey = 2;

void ReportNoMemory(int step) {
    ShowMessageBox(nullptr, kMsgCannotAdd, kNoMemory, 0, kModule, kSubRecord, step, FALSE);
}

// Whether the format's output is indexed and so carries palette edits.
bool KeepsPaletteEdits(const CCellOpti& settings) {
    return settings.format == 1 || (settings.format == 2 && settings.pngOptions.kind != kPngTrueColour);
}

int PaletteKind(const CCellOpti& settings) {
    // Any format but 1 reads the PNG options, so the caller has to rule out JPEG first.
    return settings.format == 1 ? settings.gifOptions.palette : settings.pngOptions.palette;
}

int PaletteCount(const std::vector<BYTE>& block) {
    // The count is stored low byte first: bytes 0 and 1 at positions 2 and 3 give 256. A block too
    // short for its header counts as having no entries.
    return block.size() < 4 ? 0 : block[2] | block[3] << 8;
}

// The 1028-byte block: version, count, 256 entries of red, green, blue, flags.
std::vector<BYTE> PaletteBlock(const LOGPALETTE& palette) {
    std::vector<BYTE> block(COptimizeResult::kPaletteBytes, 0);
    // The smallest of the three limits wins, so a palette that claims more entries than it holds
    // is not read past its end.
    const int count = std::min<int>({palette.palNumEntries, CCellOpti::kMaxPaletteEntries,
                                     int(palette.palPalEntry.size())});
    block[0] = BYTE(palette.palVersion & 0xFF);
    block[1] = BYTE(palette.palVersion >> 8);
    block[2] = BYTE(count & 0xFF);
    block[3] = BYTE(count >> 8);
    for (int i = 0; i < count; ++i) {
        const PALETTEENTRY& e = palette.palPalEntry[std::size_t(i)];
        // Entry i starts after the four header bytes: entry 255 fills bytes 1024 to 1027, the end
        // of the block. Entries beyond the count stay zero.
        BYTE* p = &block[std::size_t(4 + 4 * i)];
        p[0] = e.peRed, p[1] = e.peGreen, p[2] = e.peBlue, p[3] = e.peFlags;
    }
    return block;
}

// Compares width bytes at each listed offset. Each offset plus width must lie within m_options, as
// nothing here checks it.
bool SameBytes(const COptimizeResult& a, const COptimizeResult& b, std::initializer_list<int> at,
               int width = 1) {
    for (int i : at)
        if (std::memcmp(&a.m_options[std::size_t(i)], &b.m_options[std::size_t(i)],
                        std::size_t(width)) != 0)
            return false;
    return true;
}

// A user-defined palette: the same name (whatever the case), count and
// entries. Entries that differ make another result whatever the edits.
bool SameUserPalette(const COptimizeResult& a, const COptimizeResult& b) {
    if (QString::fromStdString(a.m_paletteName)
            .compare(QString::fromStdString(b.m_paletteName), Qt::CaseInsensitive) != 0)
        return false;
    const int count = PaletteCount(a.m_palette);
    if (count != PaletteCount(b.m_palette))
        return false;
    // Only the header and the used entries are compared: 3 entries make 16 bytes. The sizes are
    // tested first so that std::equal stays inside both blocks.
    const std::size_t bytes = std::size_t(4 + 4 * count);
    return a.m_palette.size() >= bytes && b.m_palette.size() >= bytes &&
           std::equal(a.m_palette.begin(), a.m_palette.begin() + std::ptrdiff_t(bytes),
                      b.m_palette.begin());
}

bool SameGif(const COptimizeResult& a, const COptimizeResult& b) {
    using namespace gif;
    if (!SameBytes(a, b, {kColourType, kSoften, kInterlace, kDither, kMethod, kWhole}) ||
        !SameBytes(a, b, {kColours, kLoss}, 4))
        return false;
    // For grey output the palette, emphasis and web snap settings are disregarded, so records that
    // differ only in those count as the same.
    if (a.m_options[kColourType] == kGreyGif)
        return true;
    if (!SameBytes(a, b, {kEmphasis, kPalette}) || !SameBytes(a, b, {kWebSnap}, 4))
        return false;
    // Testing one record is enough, since the palette kinds were just found equal.
    return a.m_options[kPalette] != kPaletteUserDefined || SameUserPalette(a, b);
}

bool SamePng(const COptimizeResult& a, const COptimizeResult& b) {
    using namespace png;
    if (!SameBytes(a, b, {kKind, kSoften, kInterlace, kFilter}))
        return false;
    // Each kind compares only its own options. For example, alpha matters for true colour alone,
    // and two grey records may differ in their palette setting and still match.
    switch (a.m_options[kKind]) {
    case kPngTrueColour:
        return SameBytes(a, b, {kAlpha});
    case kPngGrey:
        return SameBytes(a, b, {kDither, kMethod}) && SameBytes(a, b, {kColours}, 4);
    case kPngIndexed:
        if (!SameBytes(a, b, {kDither, kMethod, kPalette}) ||
            !SameBytes(a, b, {kColours, kWebSnap}, 4))
            return false;
        return a.m_options[kPalette] != kPaletteUserDefined || SameUserPalette(a, b);
    default:
        return true;
    }
}

} // namespace

std::unique_ptr<COptimizeResult> MakeResultRecord(const CCellOpti& settings,
                                                  const ImageFrame& frame, int size) {
    if (settings.format < 0 || settings.format > 2) {
        ShowMessageBox(nullptr, kMsgInternal, 0, 0, kModule, kSubRecord, kStepUnknownFormat, FALSE);
        return nullptr;
    }
    // Moved on before each stage, so the handler at the end can report which one ran out of
    // memory.
    int step = kStepRecord;
    try {
        auto record = std::make_unique<COptimizeResult>();
        record->m_key = size;
        record->m_width = frame.width;
        record->m_height = frame.height;
        record->m_format = settings.format;
        step = kStepPixels;
        // A failed read is raised as bad_alloc to share the one path for reporting and cleaning
        // up.
        if (!qlm::engine::ReadFrame24(frame, &record->m_pixels))
            throw std::bad_alloc();
        step = kStepMask;
        // A frame without a mask leaves m_mask empty.
        if (frame.mask)
            record->m_mask.assign(frame.mask,
                                  frame.mask + std::size_t(frame.width) * std::size_t(frame.height));
        if (settings.format == 0) {
            const auto bytes = settings.jpegOptions.ToBytes();
            std::copy(bytes.begin(), bytes.end(), record->m_options.begin());
        } else if (settings.format == 1) {
            const auto bytes = settings.gifOptions.ToBytes();
            std::copy(bytes.begin(), bytes.end(), record->m_options.begin());
        } else {
            const auto bytes = settings.pngOptions.ToBytes();
            std::copy(bytes.begin(), bytes.end(), record->m_options.begin());
        }
        // JPEG is excluded before PaletteKind is asked, because that would read the PNG options
        // for it.
        if (settings.format != 0 && PaletteKind(settings) == kPaletteUserDefined) {
            step = settings.format == 1 ? kStepGifPalette : kStepPngPalette;
            record->m_paletteName = settings.m_name;
            record->m_palette = PaletteBlock(settings.GetLogPalette());
        }
        if (KeepsPaletteEdits(settings))
            record->m_paletteEdits.Assign(settings.m_palEdits);
        return record;
    } catch (const std::bad_alloc&) {
        ReportNoMemory(step);
        return nullptr;
    }
}

// Only the format, its options and a user-defined palette decide. Size, pixels, mask and palette
// edits are not compared. The formats must match first, because the same option byte means
// different things in each.
bool IsSameResult(const COptimizeResult& a, const COptimizeResult& b) {
    if (a.m_format != b.m_format)
        return false;
    switch (a.m_format) {
    case 0:
        return SameBytes(a, b, {0}, JpegOptions::kSize);
    case 1:
        return SameGif(a, b);
    case 2:
        return SamePng(a, b);
    default:
        return false;
    }
}

// The pointers are borrowed from parts and keep its order, so the first is the oldest. Each is
// valid only while its element stays in parts.
std::vector<COptimizeResult*> HistoryRecords(const std::vector<std::unique_ptr<CObject>>& parts) {
    std::vector<COptimizeResult*> records;
    for (const auto& part : parts)
        if (part && part->IsKindOf(QLM_RUNTIME_CLASS(COptimizeResult)))
            records.push_back(static_cast<COptimizeResult*>(part.get()));
    return records;
}

BOOL AddHistoryRecord(std::vector<std::unique_ptr<CObject>>* parts,
                      std::unique_ptr<COptimizeResult> record) {
    // On every FALSE return the record is destroyed with the parameter, so the caller no longer
    // has it.
    if (!record)
        return FALSE;
    const std::vector<COptimizeResult*> records = HistoryRecords(*parts);
    if (std::any_of(records.begin(), records.end(),
                    [&](const COptimizeResult* r) { return IsSameResult(*r, *record); }))
        return FALSE;
    // The limit counts result records only. Other objects in parts neither count towards it nor
    // get removed.
    if (int(records.size()) >= kMaxResultRecords) {
        // Searched by address because other objects may stand before the oldest record in parts.
        const auto oldest = std::find_if(parts->begin(), parts->end(), [&](const auto& part) {
            return part.get() == records.front();
        });
        parts->erase(oldest);
    }
    parts->push_back(std::move(record));
    return TRUE;
}

// Returns FALSE with out untouched when the block lacks its header.
BOOL RecordPalette(const COptimizeResult& record, LOGPALETTE* out) {
    if (record.m_palette.size() < 4)
        return FALSE;
    const int count = std::min(PaletteCount(record.m_palette), CCellOpti::kMaxPaletteEntries);
    out->palVersion = WORD(record.m_palette[0] | record.m_palette[1] << 8);
    out->palNumEntries = WORD(count);
    out->palPalEntry.clear();
    // Entry i needs bytes up to 7 + 4 * i, so a cut block ends the loop early: 14 bytes with a
    // count of 3 yield 2 entries. The entry number is then set again from what was really read.
    for (int i = 0; i < count && std::size_t(7 + 4 * i) < record.m_palette.size(); ++i) {
        const BYTE* p = &record.m_palette[std::size_t(4 + 4 * i)];
        out->palPalEntry.push_back(PALETTEENTRY{p[0], p[1], p[2], p[3]});
    }
    out->palNumEntries = WORD(out->palPalEntry.size());
    return TRUE;
}

std::string SaveAsTarget(const std::string& chosen, int format) {
    const std::string extension = CCellOpti::FormatExtension(format);
    std::string name;
    qfdSplitPathname(chosen, &name, nullptr);
    // The last dot decides, and only within the name, so dots in folder names do not count. With
    // the extension gif, photo.v2 becomes photo.v2.gif, while photo.GIF is kept as typed because
    // its ending is lowered before comparing.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return chosen + "." + extension;
    std::string own = name.substr(dot + 1);
    std::transform(own.begin(), own.end(), own.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return own == extension ? chosen : chosen + "." + extension;
}
