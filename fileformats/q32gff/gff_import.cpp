// The graphic-filter bridge: importing a file through its filter, the
// description, rendering the metafile into the host's rows, handing the
// metafile over and the filter's options dialog.
#include "gff.h"

#include "codepage.h"
#include "global_memory.h"
#include "q32base.h"
#include "q32misc.h"
#include "system_palette.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

namespace gff {

namespace {

// Largest width or height in pixels. GetFileData checks the computed size against it, and Render
// checks again because the host may ask for another size.
constexpr int kMaxSide = 32000;

// stat follows symbolic links, so a link to a regular file passes; a folder, a device or a missing
// path gives false.
bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// strnlen stops at the end of the field, so a path that fills it without a closing zero is still
// read within bounds.
std::string PathOf(const BYTE* b) {
    const char* p = reinterpret_cast<const char*>(b + fio::kPath);
    return qlm::Gb18030ToUtf8(std::string_view(p, strnlen(p, fio::kPathBytes)));
}

// State().kept is the metafile of the latest description as long as nobody has taken or deleted
// it. ClearMetafile zeroes it at that moment, so that the handle is not deleted a second time
// here.
void DeleteKept() {
    Module& s = State();
    if (s.kept) DeleteMetaFile(s.kept);
    s.kept = 0;
}

// What the display's depth gives.
struct DisplayType {
    // -1 marks a display depth outside the table; GetFileData tests for it and refuses the file.
    LONG type = -1;
    int bits = 0;     // delivered
    int colours = 0;  // 0 for true colour
};
// Bits delivered differ from the display's depth: a depth of 4 still gives 8 bits a pixel with 16
// colours, and a depth of 16 gives 24 bits with no palette.
DisplayType DisplayTypeOf(int depth) {
    switch (depth) {
    case 1: return {kFioTypeTwoColours, 1, 2};
    case 4: return {kFioTypePalette16, 8, 16};
    case 8: return {kFioTypePalette256, 8, 256};
    case 15: case 16: case 24: case 32: return {kFioTypeTrueColour, 24, 0};
    default: return {};
    }
}

// The filter's import: the metafile and its header, or the answer of a
// failure (0 or -1) in failure.
struct Imported {
    // Non-zero only after a successful import; the receiver of the struct then owns it and must
    // delete it or pass it on.
    HMETAFILE metafile = 0;
    qlm::GffImportHeader header;
    HGLOBAL failure = 0;
};

// Loads the filter module when none is loaded; false (526 reported) on failure.
bool LoadFilter(int slot) {
    Module& s = State();
    if (s.filterModule) return true;
    // Without a thunk the module number is 0 and takes the failure path below. Values under 32 are
    // error codes, as with LoadLibrary in 16-bit Windows. A loaded module stays in State() until
    // qfDetach.
    const UINT module = s.thunk ? s.thunk->LoadFilter(slot, s.filters[std::size_t(slot)].path) : 0;
    if (module < 32) {
        Report(kAreaFilter, 1, 1, kNoFilter);
        return false;
    }
    s.filterModule = module;
    return true;
}

// Steps 4 and 5 of importing: the filter turns the file into a metafile.
Imported ImportFile(int slot, const std::string& path) {
    Imported out;
    Module& s = State();
    if (!LoadFilter(slot)) return out;
    const GraphicFilterRecord& f = s.filters[std::size_t(slot)];
    const UINT instance = s.thunk->InitFilter(slot, s.iniPath, f.path, f.filterData, s.filterModule);
    if (!instance) Report(kAreaFilter, 2, 1, kNoProcedure);
    // The filter gets the file's folder beside the full path: "/a/b.cgm" gives "/a".
    const std::string folder = std::filesystem::path(path).parent_path().string();
    HANDLE32 metafile16 = 0;
    qlm::GffImportHeader header;
    int result = s.thunk->Import(slot, s.filterModule, path, folder, instance, f.filterData,
                                 &metafile16, &header);
    // The filter answers with a 16-bit handle; the rest of the code works with the mapped 32-bit
    // one.
    const HMETAFILE metafile = WOWHandle32(metafile16, WOW_TYPE_HMETAFILE);
    // An import that claims success is turned into a failure when its result can't be used:
    // GetFileData divides by unitsPerInch, and a metafile without bits has nothing to play.
    // Changing result here also sends the metafile to the deletion below.
    if (result == qlm::kGffImportDone &&
        (header.unitsPerInch == 0 || qlm::MetaFileBits(metafile).empty()))
        result = qlm::kGffImportFailed;
    // The instance ends on success and on failure alike, which is why this stands before the first
    // return that follows the import.
    if (instance) s.thunk->EndInstance(slot, instance);
    if (result == qlm::kGffImportDone) {
        out.metafile = metafile;
        out.header = header;
        return out;
    }
    // A filter may leave a metafile behind although it failed. The returned struct doesn't carry
    // it, so it has to be deleted here.
    if (metafile) DeleteMetaFile(metafile);
    // Cancelling and lack of memory set failure to kFioFileDataFailed, which GetFileData hands on
    // as its own result. The default case leaves 0.
    switch (result) {
    case qlm::kGffImportCancelled:
        Report(kAreaFilter, 3, 1, kUserCancel);
        out.failure = kFioFileDataFailed;
        break;
    case qlm::kGffImportNoMemory:
        Report(kAreaFilter, 3, 2, kNoGlobalMemory);
        out.failure = kFioFileDataFailed;
        break;
    default:
        // A result above kGffImportNoMemory serves as the text id itself, so 5301 is reported with
        // the text "Graphic filter error 5301.". Anything lower becomes kIllegalFilter.
        Report(kAreaFilter, 3, 3, result > qlm::kGffImportNoMemory ? UINT(result) : kIllegalFilter);
        break;
    }
    return out;
}

// Record numbers that draw vector graphics.
bool IsVectorRecord(WORD function) {
    // A linear search, so the order of the numbers doesn't matter. Adding one has a visible
    // effect: a metafile containing that record is then sized by the display's resolution in
    // GetFileData instead of one pixel per unit.
    static constexpr WORD kVector[] = {298,  299,  531,  532,  552,  804,  805,  1048, 1049, 1051,
                                       1055, 1065, 1313, 1336, 1564, 1565, 2071, 2074, 2096, 2610};
    return std::find(std::begin(kVector), std::end(kVector), function) != std::end(kVector);
}

bool DrawsVectors(HMETAFILE metafile) {
    bool vector = false;
    qlm::EnumMetaFile(
        metafile,
        [](const qlm::MetaRecord& r, void* user) {
            // Returning 1 goes on to the next record, 0 ends the enumeration; one vector record is
            // enough to decide.
            if (!IsVectorRecord(r.function)) return 1;
            *static_cast<bool*>(user) = true;
            return 0;
        },
        &vector);
    return vector;
}

// The palette of a palette display type: the metafile's palette records
// played, then the system palette's first entries or Q32MISC's.
HPALETTE MakeDisplayPalette(HMETAFILE metafile, int colours) {
    // MetaEnumProc plays only the palette records and stops after the first realize. This has to
    // come before the system palette is read, so that the entries can reflect the metafile's own
    // colours.
    qlm::MetaPlayback playback;
    qlm::EnumMetaFile(metafile, [](const qlm::MetaRecord& r, void* user) { return MetaEnumProc(r, user); },
                      &playback);
    LOGPALETTE lp;
    lp.palPalEntry.resize(std::size_t(colours));
    UINT n = GetSystemPaletteEntries(0, UINT(colours), lp.palPalEntry.data());
    // Zero entries is the answer of a display without a palette. The palette from Q32MISC then
    // stands in; its entries are copied, so its handle is deleted at once.
    if (n == 0) {
        const auto palette = reinterpret_cast<MiscPaletteProc>(q32MiscGetProcByOrdinal(kMiscOrdPalette));
        const HPALETTE misc = palette ? palette(0, 0) : 0;
        if (!misc) return 0;
        n = GetPaletteEntries(misc, 0, UINT(colours), lp.palPalEntry.data());
        DeleteObject(misc);
    }
    if (n == 0) return 0;
    // The count and the vector are cut to what was really delivered: if 16 colours were asked for
    // and 10 came, the palette has 10 entries and no blank ones.
    lp.palNumEntries = WORD(n);
    lp.palPalEntry.resize(n);
    return CreatePalette(&lp);
}

// The description's metafile, 0 when it holds none.
HMETAFILE HeldMetafile(const BYTE* b) {
    // The flag wins over the handle field: -1 means none is held, whatever kMetafile contains. The
    // cast through DWORD keeps a handle with its top bit set from being sign-extended.
    if (FioGetLong(b, kNoMetafile) == -1) return 0;
    return HMETAFILE(DWORD(FioGetLong(b, kMetafile)));
}

// With deleteIt false the handle survives and belongs to the caller. State().kept is cleared in
// both cases, otherwise DeleteKept or qfDetach would later delete a handle that is gone or owned
// by someone else.
void ClearMetafile(BYTE* b, bool deleteIt) {
    const HMETAFILE metafile = HeldMetafile(b);
    if (metafile && deleteIt) DeleteMetaFile(metafile);
    if (metafile && State().kept == metafile) State().kept = 0;
    FioSetLong(b, kMetafile, 0);
    FioSetLong(b, kNoMetafile, -1);
}

// Nearest entry of a palette, remembered per colour.
class NearestIndex {
public:
    explicit NearestIndex(std::vector<PALETTEENTRY> palette) : m_palette(std::move(palette)) {}
    BYTE operator()(QRgb colour) {
        const auto it = m_cache.find(colour);
        if (it != m_cache.end()) return it->second;
        // The start value is above the largest possible distance, 3 * 255 * 255 = 195075, so the
        // first entry is always taken. With black and white, grey 200 is 120000 from black and
        // 9075 from white, giving index 1. On a tie the lower index stays, and an empty palette
        // gives 0.
        int best = 0, bestDistance = 1 << 30;
        for (std::size_t i = 0; i < m_palette.size(); ++i) {
            const int dr = qRed(colour) - m_palette[i].peRed, dg = qGreen(colour) - m_palette[i].peGreen,
                      db = qBlue(colour) - m_palette[i].peBlue;
            const int d = dr * dr + dg * dg + db * db;
            if (d < bestDistance) bestDistance = d, best = int(i);
        }
        m_cache.emplace(colour, BYTE(best));
        return BYTE(best);
    }

private:
    std::vector<PALETTEENTRY> m_palette;
    // Pictures repeat their colours, so the palette is searched once per distinct colour and not
    // once per pixel.
    std::map<QRgb, BYTE> m_cache;
};

// Renders the description's metafile into rows of the host.
int Render(const BYTE* b, HMETAFILE metafile, QfReadRequest* request, QfReadReceiver receiver) {
    int width = FioGetLong(b, fio::kWidth), height = FioGetLong(b, fio::kHeight);
    const LONG askedWidth = LONG(request->reserved1[2]), askedHeight = LONG(request->reserved1[3]);
    // The host's size counts only when both sides are given; 800 by 0 keeps the size from the
    // description.
    if (askedWidth != 0 && askedHeight != 0) width = askedWidth, height = askedHeight;
    const LONG type = FioGetLong(b, fio::kImageType);
    const int bits = FioGetLong(b, fio::kBits);
    // The description comes back from the host, so its numbers are checked again before they size
    // buffers. Other bit counts have no branch in the pixel loop.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        (bits != 1 && bits != 8 && bits != 24)) {
        Report(kAreaRead, 2, 1, kBadParameter);
        return 0;
    }
    // Bytes of a row rounded up to a multiple of four: 101 pixels at 24 bits are 2424 bits, (2424
    // + 31) / 32 = 76, times 4 = 304. The 16-colour type is counted at 4 bits a pixel here, though
    // its rows are delivered with a byte for each.
    const std::size_t rowBytes =
        (std::size_t(width) * std::size_t(type == kFioTypePalette16 ? 4 : bits) + 31) / 32 * 4;
    // A band as tall as memory allows: two thirds of the largest block of
    // up to 120 rows that can be had.
    int rows = 120;
    bool had = false;
    for (;; --rows) {
        const HGLOBAL probe = GlobalAlloc(GHND, rowBytes * std::size_t(rows));
        if (probe) {
            GlobalFree(probe);
            had = true;
            break;
        }
        // Gives up at one row, or when the next smaller block would be under 3072 bytes. With
        // 304-byte rows the last try is 11 rows, since 10 rows are only 3040 bytes.
        if (rows == 1 || rowBytes * std::size_t(rows - 1) < 3072) break;
    }
    if (!had) {
        Report(kAreaRead, 2, 5, kNoGlobalMemory);
        return 0;
    }
    // A full probe of 120 rows gives bands of 80. A lower picture needs only its own height, and a
    // probe of one row, where 1 * 2 / 3 is 0, still gives one row.
    int band = std::min(height, std::max(1, rows * 2 / 3));
    QImage image(width, band, QImage::Format_RGB32);
    // Second try with at most 60000 bytes of rows: at 3000 bytes a row the band shrinks from 80 to
    // 20 rows. A row longer than 60000 bytes still gets a band of one.
    if (image.isNull() && rowBytes * std::size_t(band) > 60000) {
        band = std::max(1, int(60000 / rowBytes));
        image = QImage(width, band, QImage::Format_RGB32);
    }
    if (image.isNull()) {
        Report(kAreaRead, 2, 6, kNoGlobalMemory);
        return 0;
    }
    // rowBytes alone would be too short for the 16-colour type, which is counted at half a byte a
    // pixel but written at a whole one. Three bytes a pixel cover each of the branches below.
    std::vector<BYTE> row(std::max<std::size_t>(rowBytes, std::size_t(width) * 3));
    std::vector<PALETTEENTRY> entries;
    if (const HPALETTE palette = HPALETTE(DWORD(FioGetLong(b, fio::kPalette)))) {
        // The first call, without a buffer, only asks for the number of entries. True-colour
        // descriptions hold no palette, and entries then stays empty.
        entries.resize(GetPaletteEntries(palette, 0, 0, nullptr));
        GetPaletteEntries(palette, 0, UINT(entries.size()), entries.data());
    }
    FioFrameInfo info;
    info.number = 1;
    info.type = type;
    info.width = width;
    info.height = height;
    // The frame's palette takes 256 colours of four bytes each; the fourth byte is not set here.
    info.paletteCount = int(std::min<std::size_t>(entries.size(), 256));
    for (int i = 0; i < info.paletteCount; ++i) {
        info.palette[i * 4] = entries[std::size_t(i)].peRed;
        info.palette[i * 4 + 1] = entries[std::size_t(i)].peGreen;
        info.palette[i * 4 + 2] = entries[std::size_t(i)].peBlue;
    }
    // Points to a local variable, valid only while the rows are being delivered. FileRead sets it
    // back to null once Render has returned.
    request->frameInfo = &info;
    NearestIndex nearest(entries);
    qlm::MetaMapping mapping;
    // The window is the metafile's bounding box and the viewport the whole target picture, so the
    // drawing is stretched to the asked size, not to the size of a band.
    mapping.windowOrg = {FioGetLong(b, kWindowOrg), FioGetLong(b, kWindowOrg + 4)};
    mapping.windowExt = {FioGetLong(b, kWindowExt), FioGetLong(b, kWindowExt + 4)};
    mapping.viewportExt = {width, height};
    for (int top = 0; top < height; top += band) {
        // Resets the image left by the previous band; places the metafile doesn't paint come out
        // white.
        image.fill(Qt::white);
        mapping.viewportOrg = {0, -top};
        {
            // The block ends the painter before the pixels are read, as QPainter must be finished
            // with an image before its contents are used.
            QPainter painter(&image);
            qlm::PlayMetaFile(metafile, painter, mapping);
        }
        for (int y = top; y < std::min(height, top + band); ++y) {
            const auto* px = reinterpret_cast<const QRgb*>(image.constScanLine(y - top));
            // The two-colour branch only sets bits, so bits of the previous row would otherwise
            // remain.
            std::fill(row.begin(), row.end(), BYTE(0));
            for (int x = 0; x < width; ++x) {
                if (type == kFioTypeTrueColour) {
                    row[std::size_t(x) * 3] = BYTE(qRed(px[x]));
                    row[std::size_t(x) * 3 + 1] = BYTE(qGreen(px[x]));
                    row[std::size_t(x) * 3 + 2] = BYTE(qBlue(px[x]));
                } else if (type == kFioTypeTwoColours) {
                    // The leftmost pixel is the highest bit: x = 10 goes to byte 1 with mask 0x80
                    // >> 2 = 0x20. A non-zero palette index sets the bit.
                    if (nearest(px[x])) row[std::size_t(x) / 8] |= BYTE(0x80 >> (x % 8));
                } else {
                    row[std::size_t(x)] = nearest(px[x]);
                }
            }
            // First and last are judged by the picture's rows, not the band's, so a picture of one
            // row carries both flags.
            DWORD flags = kQfRowsData;
            if (y == 0) flags |= kQfRowsFirst;
            if (y == height - 1) flags |= kQfRowsLast;
            BYTE* rowPointer = row.data();
            // Rows go out one at a time from the top. An answer of 0 or less from the host stops
            // the rendering, and -1 tells it from the 0 of an error.
            if (receiver(request, 0, y, width, 1, &rowPointer, flags, -1, 7) <= 0) return -1;
        }
    }
    return 1;
}

} // namespace

HGLOBAL GetFileData(int slot, const char* path) {
    MutexHold hold;
    // Runs before the arguments are checked, so even a refused call drops the metafile of the
    // previous description.
    DeleteKept();
    Module& s = State();
    if (!path || slot < 0 || std::size_t(slot) >= s.filters.size()) return 0;
    const std::string file(path);
    // A path shorter than three characters yields an empty ending and is refused. The comparison
    // ignores case, so "A.CGM" fits a filter registered for "cgm".
    const std::string_view ending = file.size() >= 3 ? std::string_view(file).substr(file.size() - 3) : "";
    if (ending.empty() || !SameNoCase(ending, s.filters[std::size_t(slot)].extension)) return 0;
    const bool isCdr = SameNoCase(ending, Text(127));
    if (!IsFile(file)) return 0;
    const Imported imported = ImportFile(slot, file);
    if (!imported.metafile) return imported.failure;
    const HMETAFILE metafile = imported.metafile;

    // GHND fills the block with zeros, and the code below relies on it: fields it doesn't set,
    // such as the preview ones, read as 0. ScopedGlobal frees the block on each early return; the
    // lock is declared after it and so is undone first.
    qlm::ScopedGlobal block(GlobalAlloc(GHND, kBlockSize));
    qlm::GlobalLockGuard lock(block.Get());
    if (!lock) {
        DeleteMetaFile(metafile);
        Report(kAreaFileData, 1, 6, kNoGlobalMemory);
        return 0;
    }
    BYTE* b = lock.Data();
    FioSetLong(b, kMetafile, LONG(metafile));
    // From here on the metafile is known to the block and to State(), and errors must leave
    // through fail, which clears both and deletes it.
    s.kept = metafile;
    const auto fail = [&](UINT id, int step) {
        ClearMetafile(b, true);
        Report(kAreaFileData, 1, step, id);
        return HGLOBAL(0);
    };

    const bool vector = DrawsVectors(metafile);
    const RECT box = imported.header.bounds;
    // The bounds include their right and bottom edges: 0 to 99 is 100 units. The sum is done in 64
    // bits because the difference of two LONGs can overflow.
    const std::int64_t boxWidth = std::int64_t(box.right) - box.left + 1;
    const std::int64_t boxHeight = std::int64_t(box.bottom) - box.top + 1;
    const int upi = imported.header.unitsPerInch;
    const int ppi = qfDisplayPixelsPerInch();
    std::int64_t width = boxWidth, height = boxHeight;
    if (vector) {
        // Vector drawings are converted to display pixels: 2880 units at 1440 per inch on a
        // 96-pixel display give 192. Bitmaps keep one pixel per unit.
        width = boxWidth * ppi / upi;
        height = boxHeight * ppi / upi;
    }
    // The division can bring a tiny drawing to nothing: 10 units at 1440 per inch and 96 pixels
    // give 0, which is refused like an oversized or inverted box.
    if (boxWidth <= 0 || boxHeight <= 0 || boxWidth > 0x7FFF || boxHeight > 0x7FFF || width < 1 ||
        height < 1 || width > kMaxSide || height > kMaxSide)
        return fail(kUnknownType, 8);
    DISP32DEVINFO device;
    disp32GetDevInfo(&device);
    const DisplayType display = DisplayTypeOf(device.bitsPerPixel);
    const DWORD kind = s.filters[std::size_t(slot)].kind;

    FioSetLong(b, fio::kValid, 1);
    FioSetLong(b, fio::kBits, display.bits);
    FioSetLong(b, fio::kWidth, LONG(width));
    FioSetLong(b, fio::kHeight, LONG(height));
    // Resolution is stored in ten-thousandths of a pixel per inch, 96 becoming 960000. A bitmap
    // has one pixel per unit, so its units per inch are its resolution.
    const LONG resolution = LONG(vector ? ppi : upi) * 10000;
    FioSetLong(b, fio::kResolutionX, resolution);
    FioSetLong(b, fio::kResolutionY, resolution);
    FioSetLong(b, fio::kImageType, display.type);
    FioSetLong(b, fio::kBounds, box.left);
    FioSetLong(b, fio::kBounds + 4, box.top);
    FioSetLong(b, fio::kBounds + 8, box.right);
    FioSetLong(b, fio::kBounds + 12, box.bottom);
    const WORD units = WORD(upi);
    std::memcpy(b + fio::kUnitsPerInch, &units, 2);
    // The kind from the filter list decides; the records found in the metafile count only for a
    // filter listed without one. The size above follows the records in either case.
    const WORD fileKind = kind == kKindVector ? 2 : kind == kKindRaster ? 0 : (vector ? 2 : 0);
    std::memcpy(b + fio::kKind, &fileKind, 2);
    FioSetLong(b, fio::kTailSize, LONG(kTailSize));
    // FileRead and FileReadVector recognise the block by this tag through IsOurs.
    std::memcpy(b + fio::kTag, kTag, 4);
    const WORD version = 400;
    std::memcpy(b + fio::kVersion, &version, 2);
    FioSetLong(b, kSlot, slot);
    FioSetLong(b, kColourCount, display.colours);
    FioSetLong(b, kBitmapOnly, vector ? 0 : 1);
    // Render maps this window onto the target; it must remain the same box that the width and
    // height were computed from.
    FioSetLong(b, kWindowOrg, box.left);
    FioSetLong(b, kWindowOrg + 4, box.top);
    FioSetLong(b, kWindowExt, LONG(boxWidth));
    FioSetLong(b, kWindowExt + 4, LONG(boxHeight));
    FioSetLong(b, kBox, box.left);
    FioSetLong(b, kBox + 4, box.top);
    FioSetLong(b, kBox + 8, box.right);
    FioSetLong(b, kBox + 12, box.bottom);
    // Marks the metafile as held. ClearMetafile sets -1 when it is taken or deleted.
    FioSetLong(b, kNoMetafile, 0);

    CdrPreview preview;
    // The preview is optional: when it can't be read, kHasPreview stays 0 and FileRead renders the
    // metafile instead.
    if (isCdr && ReadCdrPreview(file, &preview)) {
        HPALETTE palette = 0;
        if (!preview.palette.empty()) {
            LOGPALETTE lp;
            lp.palNumEntries = WORD(preview.palette.size());
            lp.palPalEntry = preview.palette;
            palette = CreatePalette(&lp);
        }
        FioSetLong(b, fio::kHasPreview, 1);
        FioSetLong(b, fio::kPreviewBits, preview.bits);
        FioSetLong(b, fio::kPreviewWidth, preview.width);
        FioSetLong(b, fio::kPreviewHeight, preview.height);
        FioSetLong(b, fio::kPreviewResolutionX, resolution);
        FioSetLong(b, fio::kPreviewResolutionY, resolution);
        FioSetLong(b, fio::kPreviewType, preview.type);
        FioSetLong(b, fio::kPreviewPalette, LONG(palette));
    }

    if (display.type < 0) {
        // fail deletes only the metafile, so a preview palette already stored in the block has to
        // be deleted first, while its handle can still be read.
        const HPALETTE previewPalette = HPALETTE(DWORD(FioGetLong(b, fio::kPreviewPalette)));
        if (previewPalette) DeleteObject(previewPalette);
        return fail(kUnknownType, 11);
    }
    if (display.colours > 0) {
        const HPALETTE palette = MakeDisplayPalette(metafile, display.colours);
        if (!palette) {
            const HPALETTE previewPalette = HPALETTE(DWORD(FioGetLong(b, fio::kPreviewPalette)));
            if (previewPalette) DeleteObject(previewPalette);
            return fail(kNoPalette, 11);
        }
        FioSetLong(b, fio::kPalette, LONG(palette));
    }
    // The block now belongs to the caller. The metafile stays registered in State().kept until a
    // read takes it, the next GetFileData replaces it or qfDetach runs.
    return block.Release();
}

int FileRead(const char* path, HGLOBAL fileData, QfReadRequest* request, QfReadReceiver receiver) {
    if (!request || !receiver) return 0;
    MutexHold hold;
    qlm::GlobalLockGuard lock(fileData);
    // Checked before PathOf reads the path from the block; the stricter test for size and tag
    // follows with IsOurs.
    const std::size_t size = GlobalSize(fileData);
    if (!lock || size < fio::kCommonSize) {
        Report(kAreaRead, 1, 1, kBadParameter);
        return 0;
    }
    BYTE* b = lock.Data();
    const std::string file = path && *path ? std::string(path) : PathOf(b);
    if (!IsFile(file)) return 0;
    if (!IsOurs(b, size)) {
        Report(kAreaRead, 1, 2, kBadParameter);
        return 0;
    }
    const HMETAFILE metafile = HeldMetafile(b);
    // No metafile is left when the description has already been read, because both ways of reading
    // take it out.
    if (!metafile) return -1;
    int result = 0;
    if (request->preview == 1 && FioGetLong(b, fio::kHasPreview) == 1) {
        FioFrameInfo info;
        result = ReadCdrRows(file, request, receiver, &info);
        request->frameInfo = nullptr;
    } else {
        // Tells the host that it gets the full picture, even if it asked for a preview that the
        // description doesn't have.
        request->preview = 0;
        result = Render(b, metafile, request, receiver);
        request->frameInfo = nullptr;
    }
    // Done whatever the result, also after the host stopped the rows: a description serves one
    // read, and a second needs a new GetFileData.
    ClearMetafile(b, true);
    return result;
}

// Takes the metafile out of a description if it holds one, otherwise imports the file anew. Gives
// 1 with the handle in out, 0 on an error and -1 when the import was cancelled or ran out of
// memory.
int FileReadVector(int slot, const char* path, HGLOBAL fileData, HMETAFILE* out) {
    if (!out) return 0;
    *out = 0;
    Module& s = State();
    std::string file = path ? path : "";
    {
        qlm::GlobalLockGuard lock(fileData);
        if (lock && IsOurs(lock.Data(), GlobalSize(fileData))) {
            if (file.empty()) file = PathOf(lock.Data());
            if (const HMETAFILE metafile = HeldMetafile(lock.Data())) {
                *out = metafile;
                // The handle now belongs to the caller, so it is removed from the block and from
                // State() without being deleted.
                ClearMetafile(lock.Data(), false);
                return 1;
            }
        }
    }
    // Reached with a foreign or emptied block, or none at all. Only this way needs the slot and a
    // path; the path may have come from the block above.
    if (slot < 0 || std::size_t(slot) >= s.filters.size() || file.empty()) {
        Report(kAreaRead, 3, 1, kBadParameter);
        return 0;
    }
    const Imported imported = ImportFile(slot, file);
    if (!imported.metafile) return imported.failure ? -1 : 0;
    *out = WOWHandle32(imported.metafile, WOW_TYPE_HMETAFILE);
    return 1;
}

int ShowDlgOpenOption(int slot, HWND__* parent) {
    Module& s = State();
    if (slot < 0 || std::size_t(slot) >= s.filters.size()) {
        Report(kAreaFilter, 4, 1, kBadParameter);
        return 0;
    }
    if (!LoadFilter(slot)) return 0;
    const GraphicFilterRecord& f = s.filters[std::size_t(slot)];
    const UINT instance = s.thunk->InitFilter(slot, s.iniPath, f.path, f.filterData, s.filterModule);
    if (!instance) {
        Report(kAreaFilter, 4, 2, kNoProcedure);
        return 0;
    }
    // The answer is non-zero on failure, the reverse of this function's own result. The instance
    // is ended in both cases before returning.
    const int failed = s.thunk->OptionsDialog(slot, s.filterModule, parent, instance);
    if (failed) Report(kAreaFilter, 4, 3, kNoProcedure);
    s.thunk->EndInstance(slot, instance);
    return failed ? 0 : 1;
}

} // namespace gff

// Serves all slots: qfGetProcByOrdinal returns it whatever the slot, since FileRead finds what it
// needs in the description.
int qfGff0FileRead(int, const char* path, HGLOBAL fileData, QfReadRequest* request,
                   QfReadReceiver receiver, int) {
    return gff::FileRead(path, fileData, request, receiver);
}

// Callback for the palette pass of MakeDisplayPalette. Other records are skipped with 1, which
// continues; the first realize is played and then ends the enumeration with 0. Without a playback
// in user nothing is played, but the return values are the same.
int MetaEnumProc(const qlm::MetaRecord& record, void* user) {
    if (record.function != qlm::kMetaCreatePalette && record.function != qlm::kMetaSelectPalette &&
        record.function != qlm::kMetaRealizePalette)
        return 1;
    if (user) static_cast<qlm::MetaPlayback*>(user)->Play(record);
    return record.function == qlm::kMetaRealizePalette ? 0 : 1;
}
