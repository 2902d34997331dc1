/*
 * Holds a cell's output settings: the format (0 JPEG, 1 GIF, 2 PNG), an option block and preset id
 * for each format, a palette with its system handle, palette edits, a comment and the emphasis
 * mask. The three option blocks exist side by side, and the format picks the one that summaries
 * and preset lookups use. Whenever the palette entries change, the handle is rebuilt from them.
 * Preset data comes from the preset manager, and the code also works when there is none. Snapshots
 * leave out the mask, which SetMaskRegion renders from an area.
 */
#include "cell_opti.h"

#include "archive.h"
#include "codepage.h"
#include "emphasis_area.h"
#include "files.h"
#include "message.h"
#include "prefer_settings.h"
#include "preset_manager.h"

#include <cstdio>
#include <new>

QLM_IMPLEMENT_SERIAL(CCellOpti, CObject, 40)

namespace {

// String-table lists of the summaries.
constexpr UINT kJpegLetters = 61272; // "Q@C@"
constexpr UINT kSubsampling = 61273;
constexpr UINT kJpegModes = 61274;
constexpr UINT kColourKinds = 61275; // true colour, indexed, grey
constexpr UINT kPaletteKinds = 61276;
constexpr UINT kChannels = 61277;
constexpr UINT kMethods = 61278;
constexpr UINT kDitherLetter = 61279;
constexpr UINT kPngFilters = 61280;

// A missing list or a negative index gives no item rather than an empty one, so AppendItem then
// adds neither a word nor its leading space.
std::optional<std::string> Item(UINT listId, int index) {
    const char* list = qlm::LoadOwnString(listId);
    if (!list || index < 0)
        return std::nullopt;
    return GetListItem(list, index, '@');
}

// Appends " item" when the index is within 0..last and the list has it.
void AppendItem(std::string* out, UINT listId, int index, int last) {
    if (index > last)
        return;
    if (auto item = Item(listId, index))
        *out += " " + *item;
}

std::string Number(int value, BOOL marked) {
    return (marked ? "*" : "") + std::to_string(value);
}

// The indexed part shared by GIF and indexed or grey PNG.
void IndexedSummary(std::string* out, int kind, int colours, int palette, int channel, int method,
                    int dither, BOOL marked) {
    *out = Number(colours, marked);
    // Palette kind and channel are named for kind 1 only, while kind 2 adds the grey entry of the
    // colour list instead.
    if (kind == 1)
        AppendItem(out, kPaletteKinds, palette, 3);
    if (kind == 2)
        AppendItem(out, kColourKinds, 2, 2);
    AppendItem(out, kMethods, method, 1);
    if (kind == 1)
        AppendItem(out, kChannels, channel, 3);
    // The dither number is written even when the string table has no letter for it.
    const char* letter = qlm::LoadOwnString(kDitherLetter);
    *out += " " + std::string(letter ? letter : "") + std::to_string(dither);
}

} // namespace

// The mark goes between the letter and the first quality. Quality 80 and second quality 50 with
// the mark begin as "Q*80 C50", followed by the subsampling and mode items that are in range.
void JpegOptionSummary(std::string* out, const JpegOptions& block, BOOL marked) {
    *out = Item(kJpegLetters, 0).value_or("") + Number(block.quality, marked);
    *out += " " + Item(kJpegLetters, 1).value_or("") + std::to_string(block.secondQuality);
    AppendItem(out, kSubsampling, block.subsampling, 2);
    AppendItem(out, kJpegModes, block.mode, 2);
    if (block.colour == 2)
        AppendItem(out, kColourKinds, 2, 2);
}

void GifOptionSummary(std::string* out, const GifOptions& block, BOOL marked) {
    IndexedSummary(out, block.colourType, block.Colours(), block.palette, block.emphasisChannel,
                   block.method, block.dither, marked);
}

// Kind 0 has no colour count to show, so the true colour name takes its place and carries the
// mark. The filter is appended for every kind.
void PngOptionSummary(std::string* out, const PngOptions& block, BOOL marked) {
    if (block.kind != 0) {
        IndexedSummary(out, block.kind, block.Colours(), block.palette, block.emphasisChannel,
                       block.method, block.dither, marked);
    } else {
        *out = (marked ? "*" : "") + Item(kColourKinds, 0).value_or("");
    }
    AppendItem(out, kPngFilters, block.filter, 5);
}

CCellOpti::CCellOpti() = default;

CCellOpti::~CCellOpti() {
    FreeMask();
    if (m_palette)
        DeleteObject(m_palette);
}

// Clearing alone would keep the buffer's capacity; shrink_to_fit asks for the memory back.
void CCellOpti::FreeMask() {
    m_mask.clear();
    m_mask.shrink_to_fit();
    m_maskValid = FALSE;
}

// Has to follow each change of m_logPalette, or the handle would still describe the old entries.
// The old handle is deleted first, and an empty palette gives 0 instead of a handle.
void CCellOpti::RebuildPaletteHandle() {
    if (m_palette)
        DeleteObject(m_palette);
    m_palette = m_logPalette.palNumEntries ? CreatePalette(&m_logPalette) : 0;
}

BOOL CCellOpti::SetPalette(const PALETTEENTRY* entries, int count) {
    // Tested before any change, so a refused call keeps the old palette. A count of 0 with null
    // entries is accepted and empties it.
    if (count < 0 || count > kMaxPaletteEntries || (count && !entries))
        return FALSE;
    // 0x300 is the version number Windows expects in a LOGPALETTE.
    m_logPalette.palVersion = 0x300;
    m_logPalette.palPalEntry.assign(entries, entries + count);
    m_logPalette.palNumEntries = WORD(count);
    RebuildPaletteHandle();
    return TRUE;
}

// Corrects the value in place and reports nothing: 7 or -1 becomes 0, while 0 to 2 stay.
void CCellOpti::IsFormatValid(int* format) {
    if (*format < 0 || *format > 2)
        *format = 0;
}

const char* CCellOpti::FormatExtension(int format) {
    switch (format) {
    case 0:
        return "jpg";
    case 1:
        return "gif";
    case 2:
        return "png";
    default:
        return nullptr;
    }
}

// Works in both directions: the settings take the preferences, and the corrected format and the
// preset ids the manager returns are written back to them. Without a manager the option blocks and
// preset ids stay as they were.
void CCellOpti::SetDefaults() {
    int defaultFormat = int(PreferSettings.defaultFormat);
    IsFormatValid(&defaultFormat);
    PreferSettings.defaultFormat = defaultFormat;
    format = defaultFormat;
    if (CPresetManager* presets = GetPresetManager()) {
        jpegPresetId = presets->GetJpegOptions(int(PreferSettings.defaultJpegPreset), &jpegOptions);
        PreferSettings.defaultJpegPreset = jpegPresetId;
        gifPresetId = presets->GetGifOptions(int(PreferSettings.defaultGifPreset), &gifOptions);
        PreferSettings.defaultGifPreset = gifPresetId;
        pngPresetId = presets->GetPngOptions(int(PreferSettings.defaultPngPreset), &pngOptions);
        PreferSettings.defaultPngPreset = pngPresetId;
    }
    m_comment.Clear();
    m_palEdits.RemoveAll();
}

// The palette is copied as entries and given a handle of its own, because each object deletes its
// handle on destruction and a shared one would be deleted twice. The mask is not copied.
void CCellOpti::CopyFrom(const CCellOpti* src) {
    if (!src || src == this)
        return;
    format = src->format;
    m_name = src->m_name;
    m_palEdits.Assign(src->m_palEdits);
    m_logPalette = src->m_logPalette;
    RebuildPaletteHandle();
    jpegPresetId = src->jpegPresetId;
    gifPresetId = src->gifPresetId;
    pngPresetId = src->pngPresetId;
    jpegOptions = src->jpegOptions;
    gifOptions = src->gifOptions;
    pngOptions = src->pngOptions;
}

// The old mask goes first, so a call that yields no mask leaves none behind. A null area or cell
// returns 1 and leaves the stored levels and bounds alone.
int CCellOpti::SetMaskRegion(const CLMEArea* area, const RECT* cell) {
    FreeMask();
    if (!area || !cell)
        return 1;
    RECT bounds{};
    std::vector<BYTE> mask;
    int level1 = 0, level2 = 0;
    const BOOL result = area->RenderMask(cell, &bounds, &mask, &level1, &level2);
    m_level1 = level1;
    m_level2 = level2;
    // Stored as left, top, width and height: a rectangle from (10, 20) to (110, 70) becomes 10,
    // 20, 100, 50. This happens even when no mask results, so m_maskValid tells whether there is
    // one.
    m_maskBounds[0] = bounds.left;
    m_maskBounds[1] = bounds.top;
    m_maskBounds[2] = bounds.right - bounds.left;
    m_maskBounds[3] = bounds.bottom - bounds.top;
    if (result && !mask.empty()) {
        m_mask = std::move(mask);
        m_maskValid = TRUE;
    }
    return result;
}

void CCellOpti::GetSummary(std::string* out, BOOL marked) const {
    if (format == 1)
        GifOptionSummary(out, gifOptions, marked);
    else if (format == 2)
        PngOptionSummary(out, pngOptions, marked);
    else
        JpegOptionSummary(out, jpegOptions, marked);
}

// Looks for a preset that matches the current options instead of using the stored preset id. An id
// of 0 means no match; the unmarked summary then stands in for the name and the result is FALSE.
BOOL CCellOpti::GetPresetName(std::string* out) const {
    if (const CPresetManager* presets = GetPresetManager()) {
        std::string name;
        BOOL found = FALSE;
        if (format == 1) {
            const int id = presets->FindGifPreset(gifOptions);
            found = id && presets->GetGifPresetName(id, name);
        } else if (format == 2) {
            const int id = presets->FindPngPreset(pngOptions);
            found = id && presets->GetPngPresetName(id, name);
        } else {
            const int id = presets->FindJpegPreset(jpegOptions);
            found = id && presets->GetJpegPresetName(id, name);
        }
        if (found) {
            *out = name;
            return TRUE;
        }
    }
    GetSummary(out, FALSE);
    return FALSE;
}

// Only the id of the current format is brought up to date; it becomes 0 when no preset matches or
// there is no manager.
void CCellOpti::RefreshPresetIndex() {
    const CPresetManager* presets = GetPresetManager();
    if (format == 1)
        gifPresetId = presets ? presets->FindGifPreset(gifOptions) : 0;
    else if (format == 2)
        pngPresetId = presets ? presets->FindPngPreset(pngOptions) : 0;
    else
        jpegPresetId = presets ? presets->FindJpegPreset(jpegOptions) : 0;
}

// The option blocks are stored as raw bytes, so their memory layout is part of the snapshot form,
// and both halves must keep the same order of fields.
void CCellOpti::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << std::int32_t(format) << std::int32_t(jpegPresetId);
        ar.Write(&jpegOptions, JpegOptions::kSize);
        ar << std::int32_t(gifPresetId);
        ar.Write(&gifOptions, GifOptions::kSize);
        ar << std::int32_t(pngPresetId);
        ar.Write(&pngOptions, PngOptions::kSize);
        // Cut to the limit that loading checks, so a long name is shortened here instead of making
        // the snapshot unreadable.
        const std::string name = qlm::Utf8ToGb18030(qlm::CutToGb18030Bytes(m_name, kMaxNameBytes));
        ar << std::uint32_t(name.size());
        ar.Write(name.data(), name.size());
        ar << WORD(m_logPalette.palNumEntries);
        for (int i = 0; i < m_logPalette.palNumEntries; ++i) {
            const PALETTEENTRY& e = m_logPalette.palPalEntry[std::size_t(i)];
            ar << e.peRed << e.peGreen << e.peBlue << e.peFlags;
        }
        m_comment.Serialize(ar);
        m_palEdits.Serialize(ar);
        return;
    }

    std::int32_t fmt = 0, jpegId = 0, gifId = 0, pngId = 0;
    JpegOptions jpeg{};
    GifOptions gif{};
    PngOptions png{};
    ar >> fmt >> jpegId;
    ar.Read(&jpeg, JpegOptions::kSize);
    ar >> gifId;
    ar.Read(&gif, GifOptions::kSize);
    ar >> pngId;
    ar.Read(&png, PngOptions::kSize);
    if (fmt < 0 || fmt > 2)
        qlm::ThrowArchiveException();
    std::uint32_t nameLength = 0;
    ar >> nameLength;
    // The length is checked before the string is allocated, so a damaged value cannot ask for a
    // huge buffer.
    if (nameLength > std::uint32_t(kMaxNameBytes))
        qlm::ThrowArchiveException();
    std::string name(nameLength, '\0');
    ar.Read(name.data(), nameLength);
    WORD count = 0;
    ar >> count;
    if (count > kMaxPaletteEntries)
        qlm::ThrowArchiveException();
    // An entry is four single bytes, so a count of 16 needs 64 bytes still to come before the list
    // is sized.
    ar.EnsureAvailable(count, 4);
    LOGPALETTE palette;
    palette.palPalEntry.resize(count);
    for (PALETTEENTRY& e : palette.palPalEntry)
        ar >> e.peRed >> e.peGreen >> e.peBlue >> e.peFlags;
    palette.palNumEntries = count;
    CImgCom comment;
    comment.Serialize(ar);
    CPalOP edits;
    edits.Serialize(ar);

    // Everything was read into locals up to here, so an archive exception above leaves the object
    // as it was.
    format = fmt;
    jpegPresetId = jpegId;
    gifPresetId = gifId;
    pngPresetId = pngId;
    jpegOptions = jpeg;
    gifOptions = gif;
    pngOptions = png;
    m_name = qlm::Gb18030ToUtf8(name);
    m_logPalette = std::move(palette);
    // Handles are not stored, so a new one is made from the loaded entries.
    RebuildPaletteHandle();
    m_comment = comment;
    m_palEdits.Assign(edits);
}
