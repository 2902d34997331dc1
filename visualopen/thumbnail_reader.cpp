#include "thumbnail_reader.h"

#include "gdi_palette.h"
#include "global_memory.h"
#include "q32file.h"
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

struct Description {
    int bits = 0, width = 0, height = 0, frames = 1;
    LONG type = 0;
    HPALETTE palette = 0; // owned by the description
    bool animated = false;
};

bool Describe(HGLOBAL data, Description* d) {
    GlobalLockGuard lock(data);
    if (!lock) return false;
    const BYTE* b = lock.Data();
    d->bits = int(FioGetLong(b, fio::kBits));
    d->width = int(FioGetLong(b, fio::kWidth));
    d->height = int(FioGetLong(b, fio::kHeight));
    d->type = FioGetLong(b, fio::kImageType);
    d->palette = HPALETTE(std::uintptr_t(DWORD(FioGetLong(b, fio::kPalette))));
    d->frames = b[fio::kFrameCount] | b[fio::kFrameCount + 1] << 8;
    d->animated = b[fio::kAnimated] == 1;
    return d->width > 0 && d->height > 0;
}

// The read of one picture into a reduced buffer.
struct ReduceTarget {
    HBUF buffer = 0;
    int factor = 1;
    int bytesPerPixel = 1;
    int width = 0;  // of the thumbnail
    std::vector<BYTE> row;
    const AbortCheck* aborted = nullptr;
};

int ReceiveRows(QfReadRequest* request, int, int y, int width, int rowCount, BYTE** rows, DWORD,
                int, int) {
    auto* t = static_cast<ReduceTarget*>(request->userData);
    if (*t->aborted && (*t->aborted)()) return -1;
    for (int i = 0; i < rowCount; ++i) {
        const int source = y + i;
        if (source % t->factor != 0) continue;
        mem32Reduce(t->row.data(), rows[i], width, t->factor, t->bytesPerPixel, 0);
        buf32MergeMem(t->buffer, 0, source / t->factor, t->row.data(), t->width, 1);
    }
    return 1;
}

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

int ReceiveFrame(int event, void* data, void* user, int) {
    auto* r = static_cast<FrameReader*>(user);
    if (*r->aborted && (*r->aborted)()) return -1;
    if (event == kFioEventFrame) {
        const auto* info = static_cast<const FioFrameInfo*>(data);
        if (info->width <= 0 || info->height <= 0 ||
            std::int64_t(info->width) * info->height > kBufMaxPixels)
            return -1;
        ComposeFrame frame;
        frame.left = info->left;
        frame.top = info->top;
        frame.width = info->width;
        frame.height = info->height;
        frame.bytesPerPixel = info->type == kFioTypeTrueColour ? 3 : 1;
        frame.pixels.assign(std::size_t(frame.width) * frame.height * frame.bytesPerPixel, 0);
        const int entries = std::clamp(int(info->paletteCount), 0, 256);
        frame.palette.assign(info->palette, info->palette + entries * 4);
        frame.transparentIndex = info->transparentIndex;
        frame.disposal = info->disposal;
        r->frames.push_back(std::move(frame));
    } else if (event == kFioEventRow) {
        const auto* row = static_cast<const FioRowRecord*>(data);
        if (r->frames.empty() || row->kind != kFioRowImage) return 1;
        ComposeFrame& frame = r->frames.back();
        const std::size_t rowBytes = std::size_t(frame.width) * frame.bytesPerPixel;
        if (row->y < 0 || row->y >= frame.height || !row->bits || !*row->bits) return 1;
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
            if (frame.bytesPerPixel == 3) {
                std::memcpy(out, p, 3);
                continue;
            }
            if (*p == frame.transparentIndex) continue;
            const std::size_t at = std::size_t(*p) * 4;
            if (at + 2 < palette.size()) std::memcpy(out, palette.data() + at, 3);
            else std::memset(out, 0, 3);
        }
    }
}

void FillRect(std::vector<BYTE>& canvas, int width, int height, const ComposeFrame& frame,
              const BYTE colour[3]) {
    for (int y = std::max(0, frame.top); y < std::min(height, frame.top + frame.height); ++y)
        for (int x = std::max(0, frame.left); x < std::min(width, frame.left + frame.width); ++x)
            std::memcpy(canvas.data() + (std::size_t(y) * width + x) * 3, colour, 3);
}

bool CoversItsRectangle(const ComposeFrame& frame) {
    return frame.disposal == 2 ||
           ((frame.disposal == 0 || frame.disposal == 1) &&
            (frame.transparentIndex < 0 || frame.bytesPerPixel == 3));
}

} // namespace

void Thumbnail::Free() {
    if (buffer) buf32Free(buffer);
    if (palette) DeleteObject(palette);
    for (HBUF frame : frames) buf32Free(frame);
    buffer = 0;
    palette = 0;
    frames.clear();
}

int ReductionFactor(int width, int height) {
    if (width <= kThumbnailBox && height <= kThumbnailBox) return 1;
    return std::max((width + kThumbnailBox - 1) / kThumbnailBox,
                    (height + kThumbnailBox - 1) / kThumbnailBox);
}

int ReducedSide(int side, int factor) { return (side + factor - 1) / factor; }

bool ReadImageThumbnail(const std::string& path, const AbortCheck& aborted, Thumbnail* thumbnail) {
    *thumbnail = Thumbnail();
    FileData data(path);
    Description d;
    if (!data || !Describe(data.get(), &d)) return false;
    if (d.frames > 1 && d.animated) {
        thumbnail->severalFrames = true;
        return true;
    }
    const int bits = d.bits == 8 ? 8 : 24;
    ReduceTarget target;
    target.factor = ReductionFactor(d.width, d.height);
    target.bytesPerPixel = bits / 8;
    target.width = ReducedSide(d.width, target.factor);
    target.row.resize(std::size_t(target.width) * target.bytesPerPixel + 3);
    target.aborted = &aborted;
    if (!buf32Alloc(&target.buffer, bits, target.width, ReducedSide(d.height, target.factor),
                    kBufKindPlain, nullptr))
        return false;
    QfReadRequest request;
    request.kind = 1;
    request.channels = kQfReadColour;
    request.colourRequest = kQfReadColour;
    request.bitsWord = DWORD(bits) << 16;
    request.userData = &target;
    if (qfFileRead(data.get(), &request, ReceiveRows) <= 0) {
        buf32Free(target.buffer);
        return false;
    }
    thumbnail->buffer = target.buffer;
    if (bits == 8 && d.palette) thumbnail->palette = disp32PalDuplicate(d.palette);
    return true;
}

std::vector<std::vector<BYTE>> ComposeFrames(const std::vector<ComposeFrame>& frames, int width,
                                             int height, const BYTE background[3]) {
    std::vector<std::vector<BYTE>> composed;
    const std::vector<BYTE> noPalette;
    const std::size_t pixels = std::size_t(width) * height;
    std::vector<BYTE> canvas(pixels * 3);
    std::vector<bool> covered(pixels);
    for (std::size_t n = 0; n < frames.size(); ++n) {
        for (std::size_t i = 0; i < pixels; ++i) std::memcpy(&canvas[i * 3], background, 3);
        // The earliest frame whose successors, down to n - 1, hide all before it.
        std::size_t start = 0;
        std::fill(covered.begin(), covered.end(), false);
        std::size_t left = pixels;
        for (std::size_t k = n; k-- > 0 && left > 0;) {
            const ComposeFrame& f = frames[k];
            if (!CoversItsRectangle(f)) continue;
            for (int y = std::max(0, f.top); y < std::min(height, f.top + f.height); ++y)
                for (int x = std::max(0, f.left); x < std::min(width, f.left + f.width); ++x) {
                    const std::size_t at = std::size_t(y) * width + x;
                    if (!covered[at]) covered[at] = true, --left;
                }
            if (left == 0) start = k;
        }
        for (std::size_t k = start; k < n; ++k) {
            const ComposeFrame& f = frames[k];
            if (f.disposal == 0 || f.disposal == 1) DrawFrame(canvas, width, height, f, noPalette);
            else if (f.disposal == 2) FillRect(canvas, width, height, f, background);
        }
        DrawFrame(canvas, width, height, frames[n], noPalette);
        composed.push_back(canvas);
    }
    return composed;
}

bool ReadFrames(const std::string& path, const AbortCheck& aborted, std::vector<HBUF>* frames) {
    frames->clear();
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
    const BYTE background[3] = {global.size() >= 3 ? global[0] : BYTE(0),
                                global.size() >= 3 ? global[1] : BYTE(0),
                                global.size() >= 3 ? global[2] : BYTE(0)};
    for (const std::vector<BYTE>& canvas : ComposeFrames(reader.frames, d.width, d.height, background)) {
        HBUF frame = 0;
        if (!buf32Alloc(&frame, 24, d.width, d.height, kBufKindPlain, nullptr) ||
            !buf32MergeMem(frame, 0, 0, canvas.data(), d.width, d.height)) {
            if (frame) buf32Free(frame);
            for (HBUF made : *frames) buf32Free(made);
            frames->clear();
            return false;
        }
        frames->push_back(frame);
    }
    return true;
}

bool MakeInfoText(const std::string& path, InfoText* info) {
    FileData data(path);
    Description d;
    if (!data || !Describe(data.get(), &d)) return false;
    info->typeText = q32FileGetImageTypeString(d.type);
    info->width = d.width;
    info->height = d.height;
    const char* pixels = VisualOpenStrings().Find(103);
    info->infoText = info->typeText + " " + std::to_string(d.width) + "x" +
                     std::to_string(d.height) + " " + (pixels ? pixels : "");
    return true;
}

} // namespace qlm::vo
