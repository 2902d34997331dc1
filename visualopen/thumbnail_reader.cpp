/*
 * Turns an image file into a reduced picture, a series of composed animation frames or a short
 * text of facts. The entry points open a file description and copy its fields out with Describe
 * before reading pixels. Still pictures arrive through ReceiveRows, which stores only reduced
 * rows; a masked one is read a second time for its mask and blended with the background. Animated
 * files are merely flagged by the thumbnail read, and ReadFrames collects their frames through
 * ReceiveFrame and has ComposeFrames layer them. Both receivers return -1 to stop when the abort
 * check says so.
 */
#include "thumbnail_reader.h"

#include "gdi_palette.h"
#include "global_memory.h"
#include "q32file.h"
#include "q32file_plugin.h"
#include "qvofn/strings.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace qlm::vo {

namespace {

// A file description, released with the object.
class FileData {
public:
    explicit FileData(const std::string& path) : m_data(qfFileGetFileData(path.c_str(), 0)) {}
    ~FileData() {
        if (m_data) q32FileFreeFileData(m_data);
    }
    FileData(const FileData&) = delete;
    FileData& operator=(const FileData&) = delete;
    HGLOBAL get() const { return m_data; }
    explicit operator bool() const { return m_data != 0; }

private:
    HGLOBAL m_data;
};

// Image type codes of pictures whose samples need turning: 16 bits a
// sample, or stored inverted.
constexpr LONG kTypeInverted = 1;
constexpr LONG kTypeSixteenBits = 4096;
constexpr LONG kTypeSixteenBitsColour = 8192;
constexpr LONG kTypeSixteenBitsInverted = 16384;
// Fields 5 and 11 of a read request for the inverted types.
constexpr DWORD kQfReadInverted = 15;

// A picture as a description gives it: the image or its stored preview.
struct PictureRecord {
    int bits = 0, width = 0, height = 0;
    LONG type = 0;
    HPALETTE palette = 0; // owned by the description
};

struct Description {
    int bits = 0, width = 0, height = 0, frames = 1;
    LONG type = 0;
    HPALETTE palette = 0; // owned by the description
    bool animated = false;
    bool masked = false; // an alpha channel or a transparent colour
    bool hasPreview = false;
    PictureRecord preview;
};

// The handle is held in a 32-bit field. Going through DWORD keeps a value with the top bit set
// from being sign-extended: 0x80000010 stays as it is in a 64-bit handle.
HPALETTE PaletteAt(const BYTE* b, std::size_t offset) {
    return HPALETTE(std::uintptr_t(DWORD(FioGetLong(b, offset))));
}

// The fields are copied out so the block need not stay locked during the read. The palettes still
// belong to the description, which must outlive their use.
bool Describe(HGLOBAL data, Description* d) {
    GlobalLockGuard lock(data);
    if (!lock) return false;
    const BYTE* b = lock.Data();
    d->bits = int(FioGetLong(b, fio::kBits));
    d->width = int(FioGetLong(b, fio::kWidth));
    d->height = int(FioGetLong(b, fio::kHeight));
    d->type = FioGetLong(b, fio::kImageType);
    d->palette = PaletteAt(b, fio::kPalette);
    // Two bytes, low one first: 2 and 1 make 2 + 256 = 258 frames.
    d->frames = b[fio::kFrameCount] | b[fio::kFrameCount + 1] << 8;
    d->animated = b[fio::kAnimated] == 1;
    d->masked = FioGetLong(b, fio::kMaskPlanes) > 0;
    d->hasPreview = FioGetLong(b, fio::kHasPreview) != 0;
    d->preview.bits = int(FioGetLong(b, fio::kPreviewBits));
    d->preview.width = int(FioGetLong(b, fio::kPreviewWidth));
    d->preview.height = int(FioGetLong(b, fio::kPreviewHeight));
    d->preview.type = FioGetLong(b, fio::kPreviewType);
    d->preview.palette = PaletteAt(b, fio::kPreviewPalette);
    return d->width > 0 && d->height > 0;
}

// How the rows a read delivers become the thumbnail's rows.
struct RowForm {
    int bits = 24;           // bits a pixel of the delivered rows
    bool sixteen = false;    // 16-bit samples: only the high bytes are kept
    bool invert = false;     // every byte is turned (255 - value)
    bool bitsToBytes = false; // 1-bit rows stored at 8 bits
    // Bits a pixel after reduction: 48-bit rows of 16-bit samples are stored at 24, 16-bit ones at
    // 8, and a widened 1-bit row at 8.
    int StoredBits() const { return bitsToBytes ? 8 : sixteen ? bits / 2 : bits; }
};

// The read of one picture into a reduced buffer.
struct ReduceTarget {
    HBUF buffer = 0;
    int factor = 1;
    RowForm form;
    int sourceWidth = 0; // of the picture read
    int width = 0;       // of the thumbnail
    std::vector<BYTE> row;
    const AbortCheck* aborted = nullptr;
};

// Called with a band of rows starting at picture row y; returns 1 to go on.
int ReceiveRows(QfReadRequest* request, int, int y, int width, int rowCount, BYTE** rows, DWORD,
                int, int) {
    auto* t = static_cast<ReduceTarget*>(request->userData);
    // An empty check is tested for first, since calling an empty std::function throws.
    if (*t->aborted && (*t->aborted)()) return -1;
    const RowForm& f = t->form;
    const int storedBits = f.StoredBits();
    // Length of the reduced row, needed for the inversion below. 1-bit rows round up to whole
    // bytes: 10 pixels take 2.
    const int rowBytes = storedBits == 1 ? (t->width + 7) / 8 : t->width * (storedBits / 8);
    width = std::min(width, t->sourceWidth); // a row never runs past the buffer
    for (int i = 0; i < rowCount; ++i) {
        const int source = y + i;
        // Chosen by the row's place in the picture, not in the band, so the band size makes no
        // difference. With factor 3, rows 0, 3 and 6 become 0, 1 and 2.
        if (source % t->factor != 0) continue;
        if (f.bits == 1 && f.bitsToBytes) mem32BitReduceExt(t->row.data(), rows[i], width, t->factor);
        else if (f.bits == 1) mem32BitReduce(t->row.data(), rows[i], width, t->factor);
        else if (f.sixteen) mem32ReduceExt(t->row.data(), rows[i], width, t->factor, storedBits / 8, 2);
        else mem32Reduce(t->row.data(), rows[i], width, t->factor, f.bits / 8, 0);
        if (f.invert) mem32ByteInvert(t->row.data(), rowBytes);
        buf32MergeMem(t->buffer, 0, source / t->factor, t->row.data(), t->width, 1);
    }
    return 1;
}

// The first call, without a destination, only asks for the number of entries. Four bytes an entry,
// the last 0, match the layout DrawFrame indexes; a null palette gives an empty list.
std::vector<BYTE> EntriesOf(HPALETTE palette) {
    const UINT count = palette ? GetPaletteEntries(palette, 0, 0, nullptr) : 0;
    std::vector<PALETTEENTRY> entries(count);
    if (count) GetPaletteEntries(palette, 0, count, entries.data());
    std::vector<BYTE> bytes;
    for (const PALETTEENTRY& e : entries) bytes.insert(bytes.end(), {e.peRed, e.peGreen, e.peBlue, 0});
    return bytes;
}

// The frames as the frame reader delivers them.
struct FrameReader {
    std::vector<ComposeFrame> frames;
    const AbortCheck* aborted = nullptr;
};

// A frame event opens a new frame, and the row events after it fill the last one opened, so the
// order of events matters. Other events are passed over.
int ReceiveFrame(int event, void* data, void* user, int) {
    auto* r = static_cast<FrameReader*>(user);
    if (*r->aborted && (*r->aborted)()) return -1;
    if (event == kFioEventFrame) {
        const auto* info = static_cast<const FioFrameInfo*>(data);
        // The area is computed in 64 bits, as 70000 x 70000 would overflow an int, and tested
        // before memory is taken for it. A bad size stops the whole read.
        if (info->width <= 0 || info->height <= 0 ||
            std::int64_t(info->width) * info->height > kBufMaxPixels)
            return -1;
        ComposeFrame frame;
        frame.left = info->left;
        frame.top = info->top;
        frame.width = info->width;
        frame.height = info->height;
        frame.bytesPerPixel = info->type == kFioTypeTrueColour ? 3 : 1;
        // Zeroed, so pixels of rows that do not come are index 0, or black in true colour.
        frame.pixels.assign(std::size_t(frame.width) * frame.height * frame.bytesPerPixel, 0);
        // Limits the copy to 256 entries, 1024 bytes. A count of 0 leaves the palette empty, which
        // later stands for the file's palette.
        const int entries = std::clamp(int(info->paletteCount), 0, 256);
        frame.palette.assign(info->palette, info->palette + entries * 4);
        frame.transparentIndex = info->transparentIndex;
        frame.disposal = info->disposal;
        // The quotient is in milliseconds: 600 units are 0.1 s and give 100.
        frame.delay = info->delay / 6; // 1/6000 s
        r->frames.push_back(std::move(frame));
    } else if (event == kFioEventRow) {
        const auto* row = static_cast<const FioRowRecord*>(data);
        if (r->frames.empty() || row->kind != kFioRowImage) return 1;
        ComposeFrame& frame = r->frames.back();
        const std::size_t rowBytes = std::size_t(frame.width) * frame.bytesPerPixel;
        // A row outside the frame or without data is skipped and the read goes on.
        if (row->y < 0 || row->y >= frame.height || !row->bits || !*row->bits) return 1;
        // Copies the shorter of the delivered row and the frame's row, so neither is overrun.
        std::memcpy(frame.pixels.data() + std::size_t(row->y) * rowBytes, *row->bits,
                    std::min(rowBytes, std::size_t(std::max(0, int(row->rowBytes)))));
    }
    return 1;
}

// Draws a frame's pixels on the canvas, skipping its transparent ones; the
// part outside the canvas is dropped.
void DrawFrame(std::vector<BYTE>& canvas, int width, int height, const ComposeFrame& frame,
               const std::vector<BYTE>& globalPalette) {
    const std::vector<BYTE>& palette = frame.palette.empty() ? globalPalette : frame.palette;
    for (int y = 0; y < frame.height; ++y) {
        const int cy = frame.top + y;
        if (cy < 0 || cy >= height) continue;
        for (int x = 0; x < frame.width; ++x) {
            const int cx = frame.left + x;
            if (cx < 0 || cx >= width) continue;
            const BYTE* p = frame.pixels.data() +
                            (std::size_t(y) * frame.width + x) * std::size_t(frame.bytesPerPixel);
            BYTE* out = canvas.data() + (std::size_t(cy) * width + cx) * 3;
            // True-colour pixels are copied without looking at the transparent index, which
            // applies only to palette pixels.
            if (frame.bytesPerPixel == 3) {
                std::memcpy(out, p, 3);
                continue;
            }
            if (*p == frame.transparentIndex) continue;
            const std::size_t at = std::size_t(*p) * 4;
            // An index past the palette is drawn black: 16 entries are 64 bytes, and index 16
            // starts at 64.
            if (at + 2 < palette.size()) std::memcpy(out, palette.data() + at, 3);
            else std::memset(out, 0, 3);
        }
    }
}

void FillRect(std::vector<BYTE>& canvas, int width, int height, const ComposeFrame& frame,
              const BYTE colour[3]) {
    // The rectangle is clipped in the loop bounds: left -5 and width 20 on a canvas 10 wide fills
    // columns 0 to 9.
    for (int y = std::max(0, frame.top); y < std::min(height, frame.top + frame.height); ++y)
        for (int x = std::max(0, frame.left); x < std::min(width, frame.left + frame.width); ++x)
            std::memcpy(canvas.data() + (std::size_t(y) * width + x) * 3, colour, 3);
}

// True when nothing drawn earlier still shows inside the frame's rectangle after its turn: it was
// either cleared to the background or painted without gaps. ComposeFrames relies on this to skip
// earlier frames.
bool CoversItsRectangle(const ComposeFrame& frame) {
    return frame.disposal == 2 ||
           ((frame.disposal == 0 || frame.disposal == 1) &&
            (frame.transparentIndex < 0 || frame.bytesPerPixel == 3));
}

} // namespace

// Handles are zeroed and lists emptied, so a second call frees nothing twice.
void Thumbnail::Free() {
    if (buffer) buf32Free(buffer);
    if (palette) DeleteObject(palette);
    for (HBUF frame : frames) buf32Free(frame);
    buffer = 0;
    palette = 0;
    frames.clear();
    delays.clear();
}

// The smallest whole factor that brings both sides into the box. Were the box 100, 250 x 80 would
// need (250 + 99) / 100 = 3.
int ReductionFactor(int width, int height) {
    if (width <= kThumbnailBox && height <= kThumbnailBox) return 1;
    return std::max((width + kThumbnailBox - 1) / kThumbnailBox,
                    (height + kThumbnailBox - 1) / kThumbnailBox);
}

// Rounds up so the last, incomplete step gets a pixel: 10 rows at factor 3 keep rows 0, 3, 6 and
// 9, which is 4.
int ReducedSide(int side, int factor) { return (side + factor - 1) / factor; }

namespace {

// Reads one plane of a width x height picture, reduced by its factor, into
// a new buffer of the thumbnail's size; 0 when the read fails or is stopped.
HBUF ReadReduced(HGLOBAL data, const PictureReader& read, int width, int height, const RowForm& form,
                 QfReadRequest request, const AbortCheck& aborted) {
    ReduceTarget target;
    target.factor = ReductionFactor(width, height);
    target.form = form;
    target.sourceWidth = width;
    target.width = ReducedSide(width, target.factor);
    // Room for 3 bytes a pixel, the widest form ReadDescribedThumbnail lets through, and a few
    // spare.
    target.row.resize(std::size_t(target.width) * 3 + 8);
    target.aborted = &aborted;
    if (!buf32Alloc(&target.buffer, form.StoredBits(), target.width, ReducedSide(height, target.factor),
                    kBufKindPlain, nullptr))
        return 0;
    request.userData = &target;
    // A failed or stopped read may have filled part of the buffer, so it is freed and not
    // returned.
    if (read(data, &request, ReceiveRows) <= 0) {
        buf32Free(target.buffer);
        return 0;
    }
    return target.buffer;
}

// Composes the 24-bit picture over the background through its mask
// (255 opaque).
bool ComposeOverBackground(HBUF picture, HBUF mask, COLORREF background) {
    int width = 0, height = 0;
    buf32GetWHU(picture, &width, &height, nullptr);
    std::vector<BYTE> rgb(std::size_t(width) * height * 3), alpha(std::size_t(width) * height);
    if (!buf32GetMem(picture, 0, 0, width, height, rgb.data()) ||
        !buf32GetMem(mask, 0, 0, width, height, alpha.data()))
        return false;
    const BYTE bg[3] = {GetRValue(background), GetGValue(background), GetBValue(background)};
    for (std::size_t i = 0; i < alpha.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            BYTE& v = rgb[i * 3 + std::size_t(c)];
            // Adding 127 rounds to the nearest value: 200 at alpha 130 over 0 is 26000 / 255 =
            // 101.96 and becomes 102, not 101.
            v = BYTE((v * alpha[i] + bg[c] * (255 - alpha[i]) + 127) / 255);
        }
    return buf32MergeMem(picture, 0, 0, rgb.data(), width, height);
}

} // namespace

// Keeps the proportions and does not enlarge. The longer side becomes the box side; the other is
// scaled in 64 bits, rounded down, and held at 1 or more so a very thin picture does not vanish.
void FitInBox(int width, int height, int* fittedWidth, int* fittedHeight) {
    if (width <= kThumbnailBox && height <= kThumbnailBox) {
        *fittedWidth = width;
        *fittedHeight = height;
    } else if (width >= height) {
        *fittedWidth = kThumbnailBox;
        *fittedHeight = std::max(1, int(std::int64_t(height) * kThumbnailBox / width));
    } else {
        *fittedHeight = kThumbnailBox;
        *fittedWidth = std::max(1, int(std::int64_t(width) * kThumbnailBox / height));
    }
}

bool ReadDescribedThumbnail(HGLOBAL data, const PictureReader& read, const AbortCheck& aborted,
                            Thumbnail* thumbnail, COLORREF background) {
    *thumbnail = Thumbnail();
    Description d;
    if (!data || !Describe(data, &d)) return false;
    // Succeeds without a buffer; the caller has to look at severalFrames and fetch the frames
    // separately.
    if (d.frames > 1 && d.animated) {
        thumbnail->severalFrames = true;
        return true;
    }
    QfReadRequest request;
    PictureRecord picture{d.bits, d.width, d.height, d.type, d.palette};
    // From here on the preview's size, type and palette stand in for the image's own, and a size
    // of -1 x -1 lets the reader scale it.
    if (d.hasPreview) {
        picture = d.preview;
        request.kind = 0;
        request.preview = 1;
        if (picture.width == -1 && picture.height == -1) {
            // The reader makes the preview at the size asked for.
            FitInBox(d.width, d.height, &picture.width, &picture.height);
            request.reserved7[2] = DWORD(picture.width);  // field 9
            request.reserved7[3] = DWORD(picture.height); // field 10
        }
        if (picture.width <= 0 || picture.height <= 0) return false;
    }
    RowForm form;
    form.bits = picture.bits;
    form.sixteen = picture.type == kTypeSixteenBits || picture.type == kTypeSixteenBitsColour ||
                   picture.type == kTypeSixteenBitsInverted;
    form.invert = picture.type == kTypeInverted || picture.type == kTypeSixteenBitsInverted;
    // A 1-bit picture with a palette is widened to 8 bits, because only an 8-bit result is given a
    // palette at the end.
    form.bitsToBytes = picture.bits == 1 && picture.palette;
    // Pictures as the file library describes its own come at 8 or 24 bits,
    // those with a mask composed over the background at 24.
    const bool plain = !d.hasPreview && !form.sixteen && !form.invert && picture.bits != 1;
    const bool masked = plain && d.masked;
    if (plain) {
        // Blending works on three bytes a pixel, so a masked 8-bit picture is asked for at 24
        // bits; unmasked it stays at 8. Other depths, 4 bits for instance, are asked for at 24.
        form.bits = picture.bits == 8 && !masked ? 8 : 24;
        request.bitsWord = DWORD(form.bits) << 16;
    }
    const int stored = form.StoredBits();
    // Depths the row code cannot store are refused: a 4-bit preview, or 64-bit pixels of 16-bit
    // samples, which would be stored at 32.
    if (stored != 1 && stored != 8 && stored != 24) return false;
    request.channels = request.colourRequest = form.invert ? kQfReadInverted : kQfReadColour;
    const HBUF picturePlane = ReadReduced(data, read, picture.width, picture.height, form, request, aborted);
    if (!picturePlane) return false;
    if (masked) {
        // The same picture size gives the same reduction factor, so the mask matches the reduced
        // picture pixel for pixel.
        RowForm maskForm;
        maskForm.bits = 8;
        request.channels = kQfReadMask;
        request.bitsWord = DWORD(8) << 16;
        const HBUF mask = ReadReduced(data, read, picture.width, picture.height, maskForm, request, aborted);
        const bool composed = mask && ComposeOverBackground(picturePlane, mask, background);
        if (mask) buf32Free(mask);
        // A reader without a mask plane leaves the picture as it is.
        if (!composed && aborted && aborted()) {
            buf32Free(picturePlane);
            return false;
        }
    }
    thumbnail->buffer = picturePlane;
    // Duplicated because the original goes with the description; Thumbnail::Free deletes the copy.
    if (stored == 8 && picture.palette) thumbnail->palette = disp32PalDuplicate(picture.palette);
    return true;
}

bool ReadImageThumbnail(const std::string& path, const AbortCheck& aborted, Thumbnail* thumbnail,
                        COLORREF background) {
    *thumbnail = Thumbnail();
    FileData data(path);
    return data && ReadDescribedThumbnail(data.get(), qfFileRead, aborted, thumbnail, background);
}

// Builds a full canvas for each frame by replaying the frames before it as their disposal left
// them. A palette frame with an empty palette would come out black here, so ReadFrames fills those
// in beforehand.
std::vector<std::vector<BYTE>> ComposeFrames(const std::vector<ComposeFrame>& frames, int width,
                                             int height, const BYTE background[3]) {
    std::vector<std::vector<BYTE>> composed;
    const std::vector<BYTE> noPalette;
    const std::size_t pixels = std::size_t(width) * height;
    std::vector<BYTE> canvas(pixels * 3);
    std::vector<bool> covered(pixels);
    for (std::size_t n = 0; n < frames.size(); ++n) {
        // Starts afresh because the canvas still holds the frame before, drawn but not yet
        // disposed of.
        for (std::size_t i = 0; i < pixels; ++i) std::memcpy(&canvas[i * 3], background, 3);
        // The earliest frame whose successors, down to n - 1, hide all before it.
        std::size_t start = 0;
        std::fill(covered.begin(), covered.end(), false);
        std::size_t left = pixels;
        // Walks back from n - 1 until the covering rectangles together fill the canvas. For n = 5,
        // if frame 3 paints it all, start becomes 3 and only frames 3 and 4 are replayed. For n =
        // 0 the loop does not run.
        for (std::size_t k = n; k-- > 0 && left > 0;) {
            const ComposeFrame& f = frames[k];
            if (!CoversItsRectangle(f)) continue;
            for (int y = std::max(0, f.top); y < std::min(height, f.top + f.height); ++y)
                for (int x = std::max(0, f.left); x < std::min(width, f.left + f.width); ++x) {
                    const std::size_t at = std::size_t(y) * width + x;
                    // A pixel is counted only the first time, so overlapping frames do not bring
                    // left to 0 too early.
                    if (!covered[at]) covered[at] = true, --left;
                }
            if (left == 0) start = k;
        }
        for (std::size_t k = start; k < n; ++k) {
            const ComposeFrame& f = frames[k];
            // Frames with another disposal, such as 3, are left out, since their picture is taken
            // away again before the next frame.
            if (f.disposal == 0 || f.disposal == 1) DrawFrame(canvas, width, height, f, noPalette);
            else if (f.disposal == 2) FillRect(canvas, width, height, f, background);
        }
        // Frame n is drawn whatever its own disposal, which takes effect only after it has been
        // shown.
        DrawFrame(canvas, width, height, frames[n], noPalette);
        composed.push_back(canvas);
    }
    return composed;
}

// All or nothing: on success the caller owns the buffers, one for each frame; on failure both
// lists are empty.
bool ReadFrames(const std::string& path, const AbortCheck& aborted, std::vector<HBUF>* frames,
                std::vector<LONG>* delays) {
    frames->clear();
    if (delays) delays->clear();
    FileData data(path);
    Description d;
    if (!data || !Describe(data.get(), &d)) return false;
    FrameReader reader;
    reader.aborted = &aborted;
    if (qfFileReadFrame(data.get(), ReceiveFrame, &reader) <= 0 || reader.frames.empty())
        return false;
    // Frames without a palette of their own use the file's.
    const std::vector<BYTE> global = EntriesOf(d.palette);
    for (ComposeFrame& f : reader.frames)
        if (f.palette.empty()) f.palette = global;
    // The background is the first colour of the file's palette, or black without one.
    const BYTE background[3] = {global.size() >= 3 ? global[0] : BYTE(0),
                                global.size() >= 3 ? global[1] : BYTE(0),
                                global.size() >= 3 ? global[2] : BYTE(0)};
    for (const std::vector<BYTE>& canvas : ComposeFrames(reader.frames, d.width, d.height, background)) {
        HBUF frame = 0;
        if (!buf32Alloc(&frame, 24, d.width, d.height, kBufKindPlain, nullptr) ||
            !buf32MergeMem(frame, 0, 0, canvas.data(), d.width, d.height)) {
            if (frame) buf32Free(frame);
            // Buffers finished before the failure are freed here, as the caller receives an empty
            // list.
            for (HBUF made : *frames) buf32Free(made);
            frames->clear();
            return false;
        }
        frames->push_back(frame);
    }
    if (delays)
        for (const ComposeFrame& f : reader.frames) delays->push_back(f.delay);
    return true;
}

// Reads only the description, no pixels; info is untouched when it returns false.
bool MakeInfoText(const std::string& path, InfoText* info) {
    FileData data(path);
    Description d;
    if (!data || !Describe(data.get(), &d)) return false;
    info->typeText = q32FileGetImageTypeString(d.type);
    info->width = d.width;
    info->height = d.height;
    const char* pixels = VisualOpenStrings().Find(103);
    // The size stands between blanks, as in 640x480; if string 103 is not found, the text ends
    // with the blank.
    info->infoText = info->typeText + " " + std::to_string(d.width) + "x" +
                     std::to_string(d.height) + " " + (pixels ? pixels : "");
    return true;
}

} // namespace qlm::vo
