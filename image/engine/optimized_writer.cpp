/*
 * Writes an image as JPEG, GIF or PNG with a cell's settings, and makes previews by writing a
 * temporary file and loading it back. Preview, plain saves and the cell writer all meet in
 * SaveOptimizedImage, which sets the mask region, reads a backdrop for masked frames and picks the
 * writer by format. The JPEG and PNG writers have PrepareFrame set up the frame, then blend or
 * reduce it and fill the codec's record; GIF goes to WriteGifFile. The settings object is shared
 * along this path and may be changed by it. Failure is returned as 0, success as 1.
 */
#include "optimized_writer.h"
#include "handle_guards.h"

#include "aik_image.h"
#include "cell_image_source.h"
#include "cell_opti.h"
#include "emphasis_area.h"
#include "gif_encode.h"
#include "message.h"
#include "pngfile.h"
#include "qlmcvt.h"
#include "qlmjpgen.h"
#include "temp_files.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace qlm::engine {
namespace {

// libimagequant's speed for the palette of an indexed PNG (method 0).
constexpr int kIndexedPngSpeed = 4;

// The comment the settings carry, when it is on and not empty.
const char* CommentText(const CCellOpti& settings) {
    const CImgCom& c = settings.m_comment;
    return c.IsEnabled() && !c.Text().empty() ? c.Text().c_str() : nullptr;
}

int SaveJpegHandle(const char* path, const JpegOptions& block, const CCellOpti& settings,
                   HBUF buffer) {
    JpegSaveRecord record;
    record.mode = block.mode;
    record.subsampling = block.subsampling;
    record.quality = block.quality;
    record.secondQuality = block.secondQuality;
    if (const char* text = CommentText(settings)) {
        record.commentPresent = 1;
        record.comment = text;
    }
    if (!JpegSave(path, &record, buffer)) {
        ReportError(20016, 41002, 101, 2);
        return 0;
    }
    return 1;
}

int SaveJpegBuffer(const char* path, const JpegOptions& block, const CCellOpti& settings,
                   const BYTE* pixels, int bytesPerPixel, int width, int height) {
    if (!path || !*path || !pixels) {
        ReportError(3200, 41002, 101, 1);
        return 0;
    }
    // One byte per pixel gives an 8-bit buffer, three a 24-bit one. The guard frees it on return,
    // after JpegSave has finished with it.
    BufGuard buffer{MakeBuffer(pixels, bytesPerPixel * 8, width, height)};
    if (!buffer.handle) {
        ReportError(3200, 41002, 101, 1);
        return 0;
    }
    return SaveJpegHandle(path, block, settings, buffer.handle);
}

// A 24-bit frame that no step changes (no mask, softening, grey or emphasis)
// is coded straight from its own buffer.
bool JpegFromFrameBuffer(const char* path, const ImageFrame* frame, const CCellOpti* settings,
                         const JpegOptions& block) {
    int width = 0, height = 0, bits = 0;
    // The order matters: pointers are tested before they are used, and the buffer's own size and
    // depth are read last. False is no error; it sends the frame through PrepareFrame, which also
    // receives the null arguments.
    return path && *path && frame && frame->buffer && settings && !frame->mask &&
           block.soften == 0 && block.colour != 2 && !settings->IsMaskValid() &&
           buf32GetWHU(frame->buffer, &width, &height, &bits) && bits == 24 &&
           width == frame->width && height == frame->height;
}

// 24-bit rows to 8-bit grey through the codec layer's weights.
bool ToGrey(const Pixels& rgb, int width, int height, Pixels* grey) {
    BufGuard src{MakeBuffer(rgb.data(), 24, width, height)};
    // The conversion fills this handle itself, and the guard frees it even when reading the rows
    // back fails.
    BufGuard dst;
    return src.handle &&
           cvt32BufType(2, 0, kCvtTypeRgb, kCvtTypeGrey, src.handle, &dst.handle, nullptr, 0, 0, 0,
                        0) &&
           ReadBuffer(dst.handle, 1, grey);
}

// Rebuilds the settings' palette handle from its entries; false when there is
// no usable palette.
bool RebuildUserPalette(CCellOpti* settings) {
    const LOGPALETTE& log = settings->GetLogPalette();
    // The entry count is capped at the array's size, so a larger palNumEntries cannot read past
    // the end.
    std::vector<PALETTEENTRY> entries(
        log.palPalEntry.begin(),
        log.palPalEntry.begin() +
            std::min<std::ptrdiff_t>(log.palNumEntries, std::ptrdiff_t(log.palPalEntry.size())));
    return settings->SetPalette(entries.data(), int(entries.size())) &&
           settings->GetPaletteHandle() != 0;
}

} // namespace

// Levels 0 to 99 pass unchanged; -1 and 100 both become 50.
int EmphasisLevel(int level) {
    return level < 0 || level > 99 ? 50 : level;
}

// Quality 60 with level 30 gives 90; quality 75 with level 50 would be 125 and stops at 100.
int RaiseQuality(int quality, int level) {
    return std::min(quality + EmphasisLevel(level), 100);
}

COLORREF PickKeyColour(const BYTE* rgb, const BYTE* mask, int width, int height) {
    constexpr COLORREF kKey = 0x7D7E7F;
    const std::size_t n = std::size_t(width) * std::size_t(height);
    // One bit for each 24-bit colour takes 2 MB, too much to place on the stack. Pixels with mask
    // 0 are not counted as used; a null mask counts them all.
    auto used = std::make_unique<std::bitset<1 << 24>>();
    for (std::size_t i = 0; i < n; ++i)
        if (!mask || mask[i])
            used->set(std::size_t(RGB(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2])));
    // The search goes up from the preferred key and wraps to 0 at the top. If 0x7D7E7F is used and
    // 0x7D7E80 is free, the latter is returned.
    for (COLORREF c = kKey; c < (1u << 24); ++c)
        if (!used->test(c))
            return c;
    for (COLORREF c = 0; c < kKey; ++c)
        if (!used->test(c))
            return c;
    return kKey; // every colour occurs: cannot happen below 2^24 pixels
}

// Two bits is the smallest depth returned, even for two entries; 5 entries need 4 bits and 17 need
// 8.
int IndexedPngDepth(int entries) {
    return entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
}

void SetFormatOptions(int format, const void* block, CCellOpti* settings) {
    if (!settings)
        return;
    // The format changes even when the block is null, and the stored options then stay as they
    // were. A block for a format other than 1 or 2 is read as JPEG options, so it must have that
    // layout.
    settings->format = format;
    const BYTE* bytes = static_cast<const BYTE*>(block);
    if (format == 1) {
        if (bytes)
            settings->gifOptions = GifOptions::FromBytes(bytes);
    } else if (format == 2) {
        if (bytes)
            settings->pngOptions = PngOptions::FromBytes(bytes);
    } else if (bytes) {
        settings->jpegOptions = JpegOptions::FromBytes(bytes);
    }
}

int WriteJpegFile(const char* path, const ImageFrame* frame, CCellOpti* settings,
                  const Backdrop* backdrop) {
    const JpegOptions block = settings ? settings->jpegOptions : JpegOptions{};
    if (JpegFromFrameBuffer(path, frame, settings, block))
        return SaveJpegHandle(path, block, *settings, frame->buffer);
    // Both frame and settings are dereferenced after this call, so the code relies on PrepareFrame
    // failing when either is null.
    PreparedFrame p;
    if (!PrepareFrame(path, frame, settings, backdrop, block.soften, 101, &p))
        return 0;
    const int w = p.width, h = p.height;
    // JPEG stores no transparency, so masked pixels have to be merged with the backdrop, in place,
    // before coding.
    if (frame->mask)
        BlendOverColor(p.full.data(), p.full.data(), frame->mask, p.backdrop.data(), 0xFFFFFF, w, h,
                       TRUE);
    const bool grey = block.colour == 2;
    Pixels out;
    if (grey && !ToGrey(p.full, w, h, &out)) {
        ReportError(1001, 41005, 101, 11);
        return 0;
    }
    const int bpp = grey ? 1 : 3;
    if (!SaveJpegBuffer(path, block, *settings, grey ? out.data() : p.full.data(), bpp, w, h))
        return 0;
    if (!p.hasEmphasis)
        return 1;

    // The area is written again at the raised quality over the first pass,
    // so the rest of the image keeps its own compression.
    BufGuard back;
    int type = 0;
    char comment[4] = {};
    // Reads the first pass back as decoded pixels, replacing what out held. The size check
    // protects the copy loop below, which indexes out by the frame's width and height.
    if (JpegReadFile(path, &back.handle, &type, int(sizeof comment), comment) != kJpegReadOk ||
        !ReadBuffer(back.handle, bpp, &out) ||
        out.size() != std::size_t(w) * std::size_t(h) * bpp) {
        ReportError(1001, 41005, 101, 3);
        return 0;
    }
    EmphasisData& em = p.emphasis;
    if (frame->mask) {
        // Blended row by row because the two row lengths differ: the area's rows are em.width
        // pixels long, the backdrop's w. With w 100, top 10, left 5 and y 2, the backdrop row
        // starts at pixel 1205, byte 3615.
        for (int y = 0; y < em.height; ++y) {
            BYTE* row = em.pixels.data() + std::size_t(y) * std::size_t(em.width) * 3;
            const BYTE* backRow =
                p.backdrop.data() +
                (std::size_t(em.top + y) * std::size_t(w) + std::size_t(em.left)) * 3;
            BlendOverColor(row, row, em.mask.data() + std::size_t(y) * std::size_t(em.width),
                           backRow, 0xFFFFFF, em.width, 1, TRUE);
        }
    }
    Pixels emPixels;
    if (grey) {
        // The area passes through the same grey conversion as the whole frame, so its pixels match
        // the decoded rows in size and weighting.
        if (!ToGrey(em.pixels, em.width, em.height, &emPixels)) {
            ReportError(1001, 41005, 201, 2);
            return 0;
        }
    } else {
        emPixels = em.pixels;
    }
    for (int y = 0; y < em.height; ++y)
        for (int x = 0; x < em.width; ++x) {
            const std::size_t e = std::size_t(y) * std::size_t(em.width) + std::size_t(x);
            // Pixels outside the area's mask keep their first-pass values. The rectangle must lie
            // inside the frame, as the offsets are not checked here.
            if (!em.mask[e])
                continue;
            const std::size_t at =
                std::size_t(em.top + y) * std::size_t(w) + std::size_t(em.left + x);
            std::memcpy(out.data() + at * std::size_t(bpp), emPixels.data() + e * std::size_t(bpp),
                        std::size_t(bpp));
        }
    // The raise works on a copy of the options, so the settings keep their own qualities. The
    // second save codes the whole patched image to the same path.
    JpegOptions raised = block;
    // A level outside 0..99 is stored back as 50.
    const int level = EmphasisLevel(settings->GetLevel1());
    settings->SetLevel1(level);
    raised.quality = BYTE(RaiseQuality(block.quality, level));
    raised.secondQuality = BYTE(RaiseQuality(block.secondQuality, level));
    return SaveJpegBuffer(path, raised, *settings, out.data(), bpp, w, h);
}

int WritePngFile(const char* path, const ImageFrame* frame, CCellOpti* settings,
                 const Backdrop* backdrop) {
    const PngOptions block = settings ? settings->pngOptions : PngOptions{};
    PreparedFrame p;
    if (!PrepareFrame(path, frame, settings, backdrop, block.soften, 102, &p, true))
        return 0;
    const int w = p.width, h = p.height;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    PngFileRecord record;
    record.path = path;
    record.width = w;
    record.height = h;
    record.filter = block.filter;
    record.compression = 9;
    record.interlaced = block.interlace ? 1 : 0;
    record.background = 0xFFFFFF;
    PngTransValue trans = 0;
    bool transparent = false;
    Pixels samples;
    std::vector<BYTE> alpha;
    HPALETTE ownedPalette = 0;
    // The guard holds the handle's address, not its value, because the palette is made later, in
    // the indexed case. It deletes the palette when the function ends, after Png_Write has used it
    // through record.palette.
    struct PaletteGuard {
        HPALETTE* handle;
        ~PaletteGuard() {
            if (*handle)
                DeleteObject(*handle);
        }
    } paletteGuard{&ownedPalette};
    // Besides answering whether an alpha plane applies, this fills alpha, and the code after the
    // switch tests alpha.empty(). It must therefore run before the colour type is set.
    auto alphaPlane = [&]() -> bool {
        if (!block.alpha || !frame->mask)
            return false;
        alpha.assign(frame->mask, frame->mask + n);
        return true;
    };
    ReduceRequest req = MakeReduceRequest(p, frame->mask, block, settings->GetPaletteHandle());
    switch (block.kind) {
    case 2: {
        ReduceResult r;
        if (!ReduceGrey(req, false, nullptr, &r))
            return 0;
        samples = std::move(r.indexes);
        // A negative index means no transparent entry. It is raised to 0 for the unsigned value,
        // and the flag decides whether that value is used.
        transparent = r.transparentIndex >= 0;
        trans = PngTransValue(std::max(r.transparentIndex, 0));
        record.colorType = alphaPlane() ? 4 : 0;
        record.bitDepth = 8;
        break;
    }
    case 1: {
        ReduceResult r;
        if (req.method == 0)
            req.speed = kIndexedPngSpeed;
        if (!ReduceColours(req, &settings->m_palEdits, &r))
            return 0;
        // Ownership moves here at once, so the error return below deletes the palette too.
        ownedPalette = r.palette;
        samples = std::move(r.indexes);
        // With no output array GetPaletteEntries returns the number of entries.
        const int entries = int(GetPaletteEntries(ownedPalette, 0, 0, nullptr));
        if (entries <= 0) {
            ReportError(3200, 41002, 102, 3);
            return 0;
        }
        transparent = r.transparentIndex >= 0;
        trans = PngTransValue(std::max(r.transparentIndex, 0));
        record.colorType = 3;
        // Twelve entries give a depth of 4, yet the rows still hold one byte per index.
        record.bitDepth = BYTE(IndexedPngDepth(entries));
        record.palette = ownedPalette;
        record.paletteEntries = entries;
        break;
    }
    case 0: {
        // Shared rows are not copied: samples stays empty and the row pointers come from p.Rgb().
        // The blend below writes into samples, so it relies on such a frame not being shared.
        if (!p.shared)
            samples = std::move(p.full);
        if (!alphaPlane() && frame->mask) {
            // Opaque pixels keep their colour, transparent ones take a key
            // colour no opaque pixel has, partly transparent ones are blended.
            BlendOverColor(samples.data(), samples.data(), frame->mask, p.backdrop.data(), 0xFFFFFF,
                           w, h, TRUE);
            // The key is picked after blending, since partly transparent pixels have new colours
            // by then and the key must differ from those as well.
            const COLORREF key = PickKeyColour(samples.data(), frame->mask, w, h);
            for (std::size_t i = 0; i < n; ++i)
                if (!frame->mask[i]) {
                    samples[i * 3] = GetRValue(key);
                    samples[i * 3 + 1] = GetGValue(key);
                    samples[i * 3 + 2] = GetBValue(key);
                }
            transparent = true;
            trans = key;
        }
        record.colorType = alpha.empty() ? 2 : 6;
        record.bitDepth = 8;
        break;
    }
    default:
        ReportError(3200, 41002, 102, 4);
        return 0;
    }
    // Alpha travels in its own plane and is not counted: type 6 has three bytes per pixel here and
    // type 4 has one. At width 100 with three bytes, row 2 starts at byte 600.
    const int bpp = record.colorType == 2 || record.colorType == 6 ? 3 : 1;
    BYTE* const start = samples.empty() ? p.Rgb() : samples.data(); // shared true colour rows
    std::vector<BYTE*> rows(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        rows[std::size_t(y)] = start + std::size_t(y) * std::size_t(w) * std::size_t(bpp);
    record.rows = rows.data();
    if (!alpha.empty())
        record.alpha = alpha.data();
    // PNG does not allow a transparent colour entry in types 4 and 6, so it is set only when there
    // is no alpha plane.
    if (transparent && alpha.empty()) {
        record.trans = &trans;
        record.transCount = 1;
    }
    // The record takes pointers to writable characters, so key and comment are held in local
    // strings that must live until Png_Write returns.
    std::string key = "Comment";
    std::string text;
    char* keys[1] = {key.data()};
    char* texts[1] = {nullptr};
    if (const char* c = CommentText(*settings)) {
        text = c;
        texts[0] = text.data();
        record.textCount = 1;
        record.keys = keys;
        record.texts = texts;
    }
    if (Png_Write(&record) <= 0) {
        ReportError(20018, 41002, 102, 5);
        return 0;
    }
    return 1;
}

int SaveOptimizedImage(CCellOpti* settings, CLMEArea* area, const RECT* cell, CQAikImage* image,
                       CQAikImage* source, const char* path, int /*flag*/) {
    if (!settings || !image) {
        ReportError(3200, 41005, 101, 1);
        return 0;
    }
    // Has to run before a writer is chosen, because JpegFromFrameBuffer asks the settings whether
    // their mask is valid.
    settings->SetMaskRegion(area, cell);
    // The backdrop: the source's first frame as 24-bit rows; only frames
    // with a mask are blended over it.
    bool masked = false;
    for (int i = 0; i < image->GetFrameCount() && !masked; ++i)
        masked = image->GetFrame(i) && image->GetFrame(i)->mask;
    Pixels backdropPixels;
    Backdrop backdrop;
    const Backdrop* backdropPtr = nullptr;
    // The source is left unread when no frame has a mask. When one has, an unreadable source fails
    // the save, while a missing one passes a null backdrop on.
    if (masked && source && source->GetFrameCount() > 0) {
        const ImageFrame* f = source->GetFrame(0);
        if (!f || !ReadFrame24(*f, &backdropPixels)) {
            ReportError(1001, 0, 0, 0);
            return 0;
        }
        // The backdrop points into backdropPixels, which is declared at function level so that it
        // outlives the writer's call.
        backdrop.pixels = backdropPixels.data();
        backdrop.width = f->width;
        backdrop.height = f->height;
        backdropPtr = &backdrop;
    }
    switch (settings->format) {
    case 1:
        // Palette choice 3 needs a live handle built from the settings' entries. If that fails the
        // choice falls back to 0, and the change stays in the caller's settings.
        if (settings->gifOptions.palette == 3 && !RebuildUserPalette(settings))
            settings->gifOptions.palette = 0;
        return WriteGifFile(path, image, settings, backdropPtr);
    case 2:
        if (settings->pngOptions.palette == 3) {
            // The test of kind comes first, so the palette is not rebuilt for a PNG that is not
            // indexed.
            if (settings->pngOptions.kind != 1 || !RebuildUserPalette(settings))
                settings->pngOptions.palette = 0;
        }
        // PNG and JPEG take the first frame alone, while GIF is given the whole image.
        return WritePngFile(path, image->GetFrame(0), settings, backdropPtr);
    case 0:
        return WriteJpegFile(path, image->GetFrame(0), settings, backdropPtr);
    default:
        ReportError(20114, 0, 0, 0);
        return 0;
    }
}

int MakeOptimizedPreview(CCellOpti* settings, CLMEArea* area, const RECT* cell, CQAikImage* image,
                         CQAikImage* source, CQAikImage** result, int* size) {
    // The outputs get their failure values before anything can go wrong: null and -1. On success
    // the caller owns the image in *result.
    if (result)
        *result = nullptr;
    if (size)
        *size = -1;
    if (!settings || !result || !size)
        return 0;
    // An unknown format still gets a file name, ending in tmp, and is then refused by
    // SaveOptimizedImage.
    const char* ext = CCellOpti::FormatExtension(settings->format);
    const std::string path = CreateTempFileExclusive(ProcessTempDir(), ext ? ext : "tmp");
    if (path.empty()) {
        ReportError(1001, 41005, 105, 1);
        return 0;
    }
    // Removes the temporary file on every return from here on, failed saves included. The
    // error-code form of remove reports a failure without throwing, which a destructor must not
    // do.
    struct Remover {
        const std::string& path;
        ~Remover() {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    } remover{path};
    if (!SaveOptimizedImage(settings, area, cell, image, source, path.c_str(), 1))
        return 0;
    auto preview = std::make_unique<CQAikImage>();
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    if (ec)
        return 0;
    int loaded = 0;
    if (settings->format == 1) {
        loaded = preview->LoadGif(path.c_str(), TRUE, FALSE);
        // Animation frames may hold just the part that changed, so more than one frame is expanded
        // to full canvases. A single frame is kept as loaded.
        if (loaded > 1) {
            std::unique_ptr<CQAikImage> full(preview->CloneFullCanvas());
            if (!full)
                return 0;
            preview = std::move(full);
        }
    } else if (settings->format == 2) {
        loaded = preview->LoadPng(path.c_str(), TRUE, FALSE);
    } else {
        loaded = preview->LoadJpeg(path.c_str(), TRUE, FALSE);
    }
    // The outputs are set only once loading has worked, so the caller never sees a size without an
    // image. Sizes above INT32_MAX are capped to fit the int.
    if (loaded <= 0)
        return 0;
    *size = int(std::min<std::uintmax_t>(bytes, std::uintmax_t(INT32_MAX)));
    *result = preview.release();
    return 1;
}

} // namespace qlm::engine

namespace qlm::engine {
namespace {

// A canvas of one colour: what masked pixels of a plain image save go over.
std::unique_ptr<CQAikImage> FilledCanvas(int width, int height, COLORREF colour) {
    auto canvas = std::make_unique<CQAikImage>();
    if (!canvas->AllocFrames(1, width, height, 24))
        return nullptr;
    const BYTE rgb[3] = {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
    // One row is built once and written to each line. A failed write gives null, and the
    // unique_ptr frees the canvas.
    std::vector<BYTE> row(std::size_t(width) * 3);
    for (int x = 0; x < width; ++x)
        std::memcpy(row.data() + std::size_t(x) * 3, rgb, 3);
    for (int y = 0; y < height; ++y)
        if (!buf32Line(canvas->GetFrame(0)->buffer, y, kLineIn, row.data()))
            return nullptr;
    return canvas;
}

int ImageSaveJpeg(CQAikImage* image, const char* path, BYTE quality) {
    if (!image || image->GetFrameCount() <= 0)
        return 0;
    CCellOpti settings;
    // Colour, no softening, 4:1:1, progressive; both qualities as given.
    settings.format = 0;
    settings.jpegOptions = JpegOptions{0, 0, 1, 0, quality, quality};
    std::unique_ptr<CQAikImage> backdrop;
    // Frame 0 alone is asked, because it is the one frame a JPEG save writes. Its masked pixels go
    // over white.
    if (image->FrameHasMask(0)) {
        backdrop = FilledCanvas(image->Width(), image->Height(), 0xFFFFFF);
        if (!backdrop) {
            ReportError(1001, 12301, 50, 1);
            return 0;
        }
    }
    return SaveOptimizedImage(&settings, nullptr, nullptr, image, backdrop.get(), path, 1);
}

int ImageSaveGif(CQAikImage* image, const char* path, int colours, COLORREF background) {
    if (!image || image->GetFrameCount() <= 0)
        return 0;
    CCellOpti settings;
    settings.format = 1;
    // Bytes not listed are zero. By the layout FormatOptionSummary reads, this means indexed
    // colour with dithering on, method 0, no web snap and no loss.
    const BYTE bytes[GifOptions::kSize] = {1, 0, 0, 1, 0, 2};
    settings.gifOptions = GifOptions::FromBytes(bytes);
    // Comes after FromBytes, which replaces the whole option block and would wipe a count set
    // earlier.
    settings.gifOptions.SetColours(colours);
    std::unique_ptr<CQAikImage> backdrop;
    // Every frame counts here, unlike in the JPEG save, because the GIF writer receives the whole
    // image.
    if (image->AnyFrameHasMask()) {
        backdrop = FilledCanvas(image->Width(), image->Height(), background);
        if (!backdrop) {
            ReportError(1001, 12301, 50, 1);
            return 0;
        }
    }
    return SaveOptimizedImage(&settings, nullptr, nullptr, image, backdrop.get(), path, 1);
}

// The cell-source seam hands const objects; the writer works on copies so
// nothing of the caller's changes.
BOOL CellSourceWriter(const CCellOpti& settings, const CLMEArea& area, const RECT& rect,
                      const CQAikImage& picture, const CQAikImage* background, const char* path,
                      int flag) {
    CCellOpti copy;
    copy.CopyFrom(&settings);
    copy.m_comment = settings.m_comment;
    CLMEArea areaCopy;
    areaCopy.Assign(area);
    // Settings and area are copies, since the save changes the settings. Picture and background
    // are passed uncopied through the casts, so the writers must leave them as they are.
    return SaveOptimizedImage(&copy, &areaCopy, &rect, const_cast<CQAikImage*>(&picture),
                              const_cast<CQAikImage*>(background), path, flag)
               ? TRUE
               : FALSE;
}

} // namespace

void RegisterOptimizedWriter() {
    // Hands over plain function pointers with no state behind them, so calling this again installs
    // the same three writers.
    qlm::SetImageWriters(&ImageSaveJpeg, &ImageSaveGif);
    qlm::SetOptimizedImageWriter(&CellSourceWriter);
}

} // namespace qlm::engine
