/*
 * Keeps an image as a C-allocated array of frame records and does the work on it: allocating and
 * freeing, blending through masks, deriving new images and writing JPEG and GIF. FreeFrames
 * returns the object to empty, and the methods that give the image new content call it first, then
 * fill the array through AllocFrames or adopt one through AttachFrames. Ownership lies in the
 * records: FreeFrame releases what a record marks as its own, so code that copies a record must
 * clear or replace its handles. The SetFromFrame methods make a 24-bit copy or share, blend it if
 * needed, and end in TakeOnlyFrame. The save methods hand over to a registered writer if there is
 * one, else work from 24-bit copies and leave the frames unchanged.
 */
#include "aik_image.h"

#include "gdi_palette.h"
#include "message.h"
#include "qlmcvt.h"
#include "qlmgifsa.h"
#include "qlmjpgen.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

QLM_IMPLEMENT_DYNAMIC(CQAikImage, CObject)

namespace {

constexpr int kModule = 12301;

// Identity of an image for undo items and caches: never a clock, which can
// give two images the same value.
DWORD NextStamp() {
    static std::atomic<DWORD> counter{0};
    DWORD s = ++counter;
    // When the counter wraps from 0xFFFFFFFF to 0, a second step is taken, so 0 is not handed out
    // as a stamp.
    if (s == 0) s = ++counter;
    return s;
}

// The buffer is freed whenever there is one, while the mask and the palette go only if the record
// owns them. Frames may share one palette handle, and then just one of them has paletteOwned set.
void FreeFrame(ImageFrame& f) {
    if (f.buffer) buf32Free(f.buffer);
    if (f.mask && !f.maskNotOwned) std::free(f.mask);
    if (f.palette && f.paletteOwned) DeleteObject(f.palette);
    // Zeroing the record drops the freed handles, so a second call on the same frame does nothing.
    f = ImageFrame{};
}

// The copy comes from malloc because FreeFrame releases masks with std::free. A length of 0 still
// gets a one-byte block, so null means out of memory and nothing else.
BYTE* CopyBytes(const BYTE* bytes, std::size_t n) {
    auto* out = static_cast<BYTE*>(std::malloc(n ? n : 1));
    if (out && n) std::memcpy(out, bytes, n);
    return out;
}

int BitsOf(HBUF buffer) {
    int w = 0, h = 0, bits = 0;
    // An unreadable buffer counts as 0 bits, which matches neither the 8-bit nor the 24-bit case
    // of the callers.
    return buf32GetWHU(buffer, &w, &h, &bits) ? bits : 0;
}

} // namespace

// A 24-bit copy of a frame's pixels (8-bit ones through their palette, or
// as grey without one); 0 on failure.
HBUF Frame24Copy(const ImageFrame& frame) {
    HBUF out = 0;
    const int bits = BitsOf(frame.buffer);
    // A depth other than 24 or 8 takes neither branch and leaves out at 0, which callers see as
    // failure.
    if (bits == 24) {
        if (!buf32DupBuf(frame.buffer, &out)) return 0;
    } else if (bits == 8) {
        const int from = frame.palette ? kCvtTypeIndexed : kCvtTypeGrey;
        if (!cvt32BufType(2, 0, from, kCvtTypeRgb, frame.buffer, &out, nullptr, frame.palette, 0,
                          0, 0))
            return 0;
    }
    return out;
}

// The stamp is taken once for the object. FreeFrames, Clear and the loaders leave it as it is, so
// it tells objects apart, not successive contents of one object.
CQAikImage::CQAikImage() : m_stamp(NextStamp()) {}

CQAikImage::~CQAikImage() { FreeFrames(); }

void CQAikImage::Serialize(CArchive&) {}

// Brings the object back to no frames, an empty canvas and no comment. The source format, PNG kind
// and stamp are kept. It can be called on an empty image, where the loop runs zero times and
// std::free gets null.
void CQAikImage::FreeFrames() {
    for (int i = 0; i < m_frameCount; ++i) FreeFrame(m_frames[i]);
    std::free(m_frames);
    m_frames = nullptr;
    m_frameCount = 0;
    m_loopCount = 0;
    m_canvasWidth = m_canvasHeight = 0;
    m_comment.Clear();
}

void CQAikImage::Clear() {
    // FreeFrames does not touch the PNG kind, so it is reset here.
    m_pngKind = kPngTrueColour;
    FreeFrames();
    m_comment.Clear();
}

// With a width or height of 0 only empty records are made and the caller supplies buffers, sizes
// and canvas; the loaders and TakeOnlyFrame use it this way. Loop count, source format and comment
// are reset, so callers set theirs afterwards.
BOOL CQAikImage::AllocFrames(int count, int width, int height, int bits) {
    FreeFrames();
    if (count <= 0) return FALSE;
    // Zeroed records hold no handles, so FreeFrames can run on an array that is only partly
    // filled.
    m_frames = static_cast<ImageFrame*>(std::calloc(std::size_t(count), sizeof(ImageFrame)));
    if (!m_frames) {
        ReportError(1001, kModule, 500, 10);
        return FALSE;
    }
    m_frameCount = count;
    // Several frames start out looping endlessly (-1), a single one plays once (0).
    m_loopCount = count > 1 ? -1 : 0;
    m_sourceFormat = kSourceOther;
    m_comment.Clear();
    if (width && height) {
        for (int i = 0; i < count; ++i) {
            if (!buf32Alloc(&m_frames[i].buffer, bits, width, height, kBufKindPlain, nullptr)) {
                ReportError(1001, kModule, 500, 10);
                // The frames made so far stay in the object until the next FreeFrames.
                return FALSE;
            }
            m_frames[i].width = width;
            m_frames[i].height = height;
        }
        GrowCanvas(width, height);
    }
    return TRUE;
}

BOOL CQAikImage::AttachFrames(ImageFrame* frames, int count, int loopCount) {
    // The old frames go first, so the array passed in must not be the one this image already
    // holds.
    FreeFrames();
    if (!frames || count <= 0) return FALSE;
    for (int i = 0; i < count; ++i) {
        const ImageFrame& f = frames[i];
        if (f.width <= 0 || f.height <= 0 || !f.buffer) {
            // Earlier rounds may have grown the canvas already, so it is set back to match the
            // empty image.
            m_canvasWidth = m_canvasHeight = 0;
            return FALSE; // the array stays the caller's
        }
        if (count == 1) {
            // A lone frame loses its offset before the canvas is measured: at left 10 with width
            // 50 the canvas becomes 50 wide, not 60. f refers to the same record and sees the
            // change.
            frames[0].left = frames[0].top = 0;
        }
        GrowCanvas(f.left + f.width, f.top + f.height);
    }
    m_frames = frames;
    m_frameCount = count;
    SetLoopCount(loopCount);
    m_sourceFormat = kSourceOther;
    return TRUE;
}

ImageFrame* CQAikImage::GetFrame(int i) {
    if (m_frameCount <= 0) return nullptr;
    // An index outside the range gives the nearest frame: with 3 frames, -1 gives frame 0 and 7
    // gives frame 2. Null comes back only for an image without frames.
    return &m_frames[std::clamp(i, 0, m_frameCount - 1)];
}

const ImageFrame* CQAikImage::GetFrame(int i) const {
    if (m_frameCount <= 0) return nullptr;
    return &m_frames[std::clamp(i, 0, m_frameCount - 1)];
}

// The sizes are written even when the answer is FALSE; they are 0 after FreeFrames.
BOOL CQAikImage::GetSize(int* width, int* height) const {
    if (width) *width = m_canvasWidth;
    if (height) *height = m_canvasHeight;
    return m_frames ? TRUE : FALSE;
}

// The canvas only grows here: 100 x 50 followed by 80 x 60 gives 100 x 60. FreeFrames is what sets
// it back to 0.
void CQAikImage::GrowCanvas(int width, int height) {
    m_canvasWidth = std::max(m_canvasWidth, width);
    m_canvasHeight = std::max(m_canvasHeight, height);
}

// Negative counts become -1, which means endless. The upper limit is what fits the two bytes
// SaveGif writes for the count.
void CQAikImage::SetLoopCount(int n) { m_loopCount = n < 0 ? -1 : std::min(n, 65535); }

// Moves the frame without measuring the canvas again; a caller that needs more room calls
// GrowCanvas.
void CQAikImage::SetFirstFrameOffset(int left, int top) {
    if (m_frameCount <= 0) return;
    m_frames[0].left = left;
    m_frames[0].top = top;
}

// Returns the number of frames dropped, 0 if there were none, or -1 if memory ran out. names, when
// given, runs parallel to the frames and loses the same positions.
int CQAikImage::RemoveEmptyFrames(std::vector<std::string>* names) {
    int empty = 0;
    for (int i = 0; i < m_frameCount; ++i)
        if (m_frames[i].width <= 0 || m_frames[i].height <= 0) ++empty;
    if (empty == 0) return 0;
    const int kept = m_frameCount - empty;
    ImageFrame* array = nullptr;
    if (kept > 0) {
        // The new array is made before anything is changed, so on -1 the image and the names are
        // as they were.
        array = static_cast<ImageFrame*>(std::calloc(std::size_t(kept), sizeof(ImageFrame)));
        if (!array) return -1;
    }
    int n = 0;
    for (int i = 0; i < m_frameCount; ++i) {
        // The record is copied with its handles, so ownership moves to the new array. The old copy
        // is not passed to FreeFrame, which would release the buffer now in use.
        if (m_frames[i].width > 0 && m_frames[i].height > 0) array[n++] = m_frames[i];
    }
    // Going backwards keeps the lower positions in names valid: with frames 1 and 3 empty, erasing
    // name 3 first leaves name 1 in its place.
    for (int i = m_frameCount - 1; i >= 0; --i) {
        if (m_frames[i].width > 0 && m_frames[i].height > 0) continue;
        FreeFrame(m_frames[i]);
        if (names && i < int(names->size())) names->erase(names->begin() + i);
    }
    std::free(m_frames);
    m_frames = array;
    m_frameCount = kept;
    return empty;
}

BOOL CQAikImage::FrameHasMask(int i) const {
    // Unlike GetFrame, an index out of range is not clamped but answers FALSE.
    return i >= 0 && i < m_frameCount && m_frames[i].mask ? TRUE : FALSE;
}

BOOL CQAikImage::AnyFrameHasMask() const {
    for (int i = 0; i < m_frameCount; ++i)
        if (FrameHasMask(i)) return TRUE;
    return FALSE;
}

BOOL MoveFrame(ImageFrame* target, ImageFrame* source) {
    // A target that already has a buffer or mask is refused, because overwriting its record would
    // lose them. Zeroing the source afterwards leaves one owner for the handles.
    if (!target || !source || !source->buffer || target->buffer || target->mask) return FALSE;
    *target = *source;
    *source = ImageFrame{};
    return TRUE;
}

// Free functions -----------------------------------------------------------------

void BlendOverColor(BYTE* target, const BYTE* source, const BYTE* mask, const BYTE* background,
                    COLORREF colour, int width, int height, BOOL flag) {
    if (!target || !source || width <= 0 || height <= 0) return;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    if (!mask) {
        // Without a mask every pixel is opaque and the blend is a plain copy; memmove allows the
        // two blocks to overlap.
        if (target != source) std::memmove(target, source, pixels * 3);
        return;
    }
    const int c[3] = {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
    for (std::size_t i = 0; i < pixels; ++i) {
        const int m = mask[i];
        for (int k = 0; k < 3; ++k) {
            const std::size_t at = i * 3 + std::size_t(k);
            const int s = source[at];
            int v;
            // Full opacity is handled apart because the shift by 8 would darken it: 200 * 255 >> 8
            // is 199, not 200.
            if (m == 255) {
                v = s;
            } else if (!background) {
                // With no background the flat colour takes its place. For m = 128, a source of 200
                // and a colour of 0 this gives 200 * 128 >> 8 = 100.
                v = m == 0 ? c[k] : ((255 - m) * c[k] + s * m) >> 8;
            } else if (m == 0) {
                // For fully transparent pixels flag chooses between the background (nonzero) and
                // the flat colour; partly transparent ones use the background either way.
                v = flag ? background[at] : c[k];
            } else {
                // For m = 128, a background of 255 and a source of 100: (127 * 255 + 100 * 128) >>
                // 8 = 176. The weights add up to 255, so the result fits a byte.
                v = ((255 - m) * background[at] + s * m) >> 8;
            }
            target[at] = BYTE(v);
        }
    }
}

BOOL MakeFullCanvasMask(int canvasWidth, int canvasHeight, const ImageFrame& frame, BYTE** out) {
    *out = nullptr;
    const bool covers = frame.left == 0 && frame.top == 0 && frame.width == canvasWidth &&
                        frame.height == canvasHeight;
    // An opaque frame that fills the canvas needs no mask: the answer is TRUE with *out left null.
    if (covers && !frame.mask) return TRUE;
    if (canvasWidth <= 0 || canvasHeight <= 0) {
        ReportError(1001, 0, 0, 0);
        return FALSE;
    }
    const std::size_t n = std::size_t(canvasWidth) * std::size_t(canvasHeight);
    if (covers) {
        *out = CopyBytes(frame.mask, n);
    } else {
        *out = static_cast<BYTE*>(std::calloc(n, 1));
        if (*out) {
            // The part of the frame that lies on the canvas.
            const int x0 = std::max(frame.left, 0), y0 = std::max(frame.top, 0);
            // x0 to x1 and y0 to y1 are the overlap of frame and canvas. A frame at left -10 with
            // width 50 on a canvas 100 wide gives columns 0 to 40, read from column 10 of the
            // frame's mask.
            const int x1 = std::min(frame.left + frame.width, canvasWidth);
            const int y1 = std::min(frame.top + frame.height, canvasHeight);
            for (int y = y0; y < y1; ++y) {
                BYTE* row = *out + std::size_t(y) * std::size_t(canvasWidth);
                if (frame.mask) {
                    const BYTE* src = frame.mask +
                                      std::size_t(y - frame.top) * std::size_t(frame.width) +
                                      std::size_t(x0 - frame.left);
                    // A frame wholly beside the canvas has x1 below x0; without the test the
                    // negative length would become a huge size_t.
                    if (x1 > x0) std::memcpy(row + x0, src, std::size_t(x1 - x0));
                } else if (x1 > x0) {
                    // A frame without a mask is opaque where it lies, while the rest of the canvas
                    // keeps the 0 from calloc and is transparent.
                    std::memset(row + x0, 255, std::size_t(x1 - x0));
                }
            }
        }
    }
    if (!*out) {
        ReportError(1001, 0, 0, 0);
        return FALSE;
    }
    return TRUE;
}

// This is a check and converts nothing: the handle in *buffer stays the same whatever the answer.
BOOL NormalizeBuffer(HBUF* buffer) {
    if (!buffer || !*buffer) return FALSE;
    BUF32INFO info;
    if (!buf32GetInfo(*buffer, &info)) return FALSE;
    // Every buffer of the library is kept in its one storage; frames need
    // nothing more.
    return info.storageKind == kBufStorageMemory ? TRUE : FALSE;
}

HPALETTE CopyPalette(HPALETTE palette) {
    if (!palette) return 0;
    return disp32PalDuplicate(palette);
}

// Derived images -------------------------------------------------------------------

CQAikImage* CQAikImage::CloneFullCanvas() const {
    // Deleting the half-built clone releases the frames finished so far through its destructor; a
    // null image is fine for delete.
    auto fail = [](CQAikImage* image, int step) -> CQAikImage* {
        delete image;
        ReportError(1001, kModule, 102, step);
        return nullptr;
    };
    CQAikImage* image = new (std::nothrow) CQAikImage;
    // AllocFrames refuses a count of 0, so an image without frames has no clone and gives null.
    if (!image || !image->AllocFrames(m_frameCount, 0, 0, 24)) return fail(image, 10);
    // These are copied after AllocFrames, which resets the loop count, source format and comment.
    image->m_loopCount = m_loopCount;
    image->m_sourceFormat = m_sourceFormat;
    image->m_pngKind = m_pngKind;
    image->m_comment.Assign(m_comment);
    const int cw = m_canvasWidth, ch = m_canvasHeight;
    for (int i = 0; i < m_frameCount; ++i) {
        const ImageFrame& src = m_frames[i];
        ImageFrame& dst = image->m_frames[i];
        dst = src;
        // The copied record still holds this image's handles. They are cleared before anything can
        // fail, or deleting the clone would free what the original still uses.
        dst.buffer = 0;
        dst.maskNotOwned = 0;
        dst.mask = nullptr;
        dst.palette = 0;
        dst.paletteOwned = 0;
        dst.left = dst.top = 0;
        dst.width = cw;
        dst.height = ch;
        if (src.palette) {
            // Frames that share a palette keep sharing one copy.
            for (int j = 0; j < i && !dst.palette; ++j)
                if (m_frames[j].palette == src.palette) dst.palette = image->m_frames[j].palette;
            // Only the frame that made the copy owns it; later frames using the same source
            // palette keep paletteOwned at 0, so it is deleted once.
            if (!dst.palette) {
                dst.palette = CopyPalette(src.palette);
                if (!dst.palette) return fail(image, 40);
                dst.paletteOwned = 1;
            }
        }
        const bool covers = src.left == 0 && src.top == 0 && src.width == cw && src.height == ch;
        if (covers) {
            // A frame that fills the canvas keeps its depth and palette; a smaller one is spread
            // onto a 24-bit canvas below.
            if (!buf32DupBuf(src.buffer, &dst.buffer)) return fail(image, 40);
            if (src.mask) {
                dst.mask = CopyBytes(src.mask, std::size_t(cw) * std::size_t(ch));
                if (!dst.mask) return fail(image, 40);
            }
        } else {
            const COLORREF t = src.transparentColour;
            const BYTE fill[3] = {GetRValue(t), GetGValue(t), GetBValue(t)};
            // The area outside the frame takes the transparent colour, and the mask made below
            // marks it as transparent.
            if (!buf32Alloc(&dst.buffer, 24, cw, ch, kBufKindFilled, fill)) return fail(image, 40);
            qlm::ScopedBuf pixels(Frame24Copy(src));
            if (!pixels || !buf32MergeBuf(pixels.Get(), 0, 0, src.width, src.height, dst.buffer,
                                          src.left, src.top))
                return fail(image, 40);
            // The spread frame is 24-bit: its palette no longer indexes it.
            if (dst.palette && dst.paletteOwned) DeleteObject(dst.palette);
            dst.palette = 0;
            dst.paletteOwned = 0;
            if (!MakeFullCanvasMask(cw, ch, src, &dst.mask)) return fail(image, 40);
        }
        if (!NormalizeBuffer(&dst.buffer)) return fail(image, 40);
        image->GrowCanvas(cw, ch);
    }
    return image;
}

BOOL CQAikImage::SetFromFrameShared(const ImageFrame& frame) {
    // The old frames are freed before frame is read, so frame must not be one of this image's own.
    FreeFrames();
    int w = 0, h = 0;
    if (!frame.buffer || BitsOf(frame.buffer) != 24 || !buf32GetWHU(frame.buffer, &w, &h, nullptr) ||
        w != frame.width || h != frame.height)
        return FALSE;
    qlm::ScopedBuf pixels;
    if (!buf32ShareBuf(frame.buffer, pixels.Out())) return FALSE;
    return TakeOnlyFrame(frame, pixels.Release());
}

BOOL CQAikImage::SetFromFrameBlended(const ImageFrame& frame, const BYTE* background,
                                     const BYTE* mask, int width, int height) {
    FreeFrames();
    if (width <= 0 || height <= 0 || frame.width != width || frame.height != height ||
        !frame.buffer)
        return FALSE;
    qlm::ScopedBuf pixels(Frame24Copy(frame));
    if (!pixels) return FALSE;
    {
        qlm::BufLock lock(pixels.Get(), kLockReadWrite);
        if (!lock) return FALSE;
        // Blends in place. The colour is 0, so with a mask but no background fully transparent
        // pixels turn black; a null mask leaves the pixels as they are.
        BlendOverColor(lock.Pixels(), lock.Pixels(), mask, background, 0, width, height, TRUE);
    }
    return TakeOnlyFrame(frame, pixels.Release());
}

BOOL CQAikImage::TakeOnlyFrame(const ImageFrame& frame, HBUF pixels) {
    // The buffer is owned from the start, so a failing AllocFrames frees it and the caller need
    // not.
    qlm::ScopedBuf owned(pixels);
    if (!AllocFrames(1, 0, 0, 24)) {
        FreeFrames();
        return FALSE;
    }
    ImageFrame& f = m_frames[0];
    // Delay, disposal and offsets come over with the record. The mask and palette still belong to
    // the source frame and are cleared below; the buffer is replaced by the one passed in.
    f = frame;
    f.buffer = owned.Release();
    f.mask = nullptr;
    f.maskNotOwned = 0;
    f.palette = 0; // 24-bit now
    f.paletteOwned = 0;
    m_canvasWidth = frame.width;
    m_canvasHeight = frame.height;
    m_loopCount = 0;
    m_sourceFormat = kSourceOther;
    return TRUE;
}

BOOL CQAikImage::SetFromFrameOver(const ImageFrame& frame, const CQAikImage* other) {
    if (!other || other->m_frameCount == 0)
        return SetFromFrameBlended(frame, nullptr, frame.mask, frame.width, frame.height);
    const ImageFrame& back = other->m_frames[0];
    // The background must hold a 24-bit pixel for every pixel of the frame.
    if (back.width != frame.width || back.height != frame.height || BitsOf(back.buffer) != 24) {
        FreeFrames();
        return FALSE;
    }
    // The lock stays held during the blend because the background is read straight from it. other
    // must be a different image, since SetFromFrameBlended frees this one's frames first.
    qlm::BufLock lock(back.buffer, kLockReadWrite);
    if (!lock) {
        FreeFrames();
        return FALSE;
    }
    return SetFromFrameBlended(frame, lock.Pixels(), frame.mask, frame.width, frame.height);
}

BOOL CQAikImage::SetFromFrameOnGrey(const ImageFrame& frame) {
    // A bad size or lack of memory here leaves the current frames alone; failures inside
    // SetFromFrameBlended leave the image empty.
    if (frame.width <= 0 || frame.height <= 0) return FALSE;
    std::vector<BYTE> grey;
    try {
        grey.assign(std::size_t(frame.width) * std::size_t(frame.height) * 3, 207);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return SetFromFrameBlended(frame, grey.data(), frame.mask, frame.width, frame.height);
}

// Saving ---------------------------------------------------------------------

namespace {
qlm::ImageJpegWriter g_jpegWriter = nullptr;
qlm::ImageGifWriter g_gifWriter = nullptr;
} // namespace

void qlm::SetImageWriters(ImageJpegWriter jpeg, ImageGifWriter gif) {
    g_jpegWriter = jpeg;
    g_gifWriter = gif;
}

// Without the optimisation engine: frame 0 as a progressive 4:1:1 JPEG at
// the quality, luma and chroma alike; a masked frame goes over white.
int CQAikImage::SaveJpeg(const char* path, BYTE quality) {
    // A registered writer takes over the whole call, including the checks of path and frame count
    // below.
    if (g_jpegWriter) return g_jpegWriter(this, path, quality);
    if (!path || !*path || m_frameCount == 0) return 0;
    const ImageFrame& f = m_frames[0];
    qlm::ScopedBuf pixels(Frame24Copy(f));
    if (!pixels) return 0;
    if (f.mask) {
        std::vector<BYTE> white;
        try {
            // JPEG has no transparency, so the masked frame is blended over three bytes of 255 a
            // pixel. This works on the 24-bit copy, and the frame itself keeps its pixels and
            // mask.
            white.assign(std::size_t(f.width) * std::size_t(f.height) * 3, 255);
        } catch (const std::bad_alloc&) {
            ReportError(1001, kModule, 50, 1);
            return 0;
        }
        qlm::BufLock lock(pixels.Get(), kLockReadWrite);
        if (!lock) return 0;
        BlendOverColor(lock.Pixels(), lock.Pixels(), f.mask, white.data(), 0, f.width, f.height,
                       TRUE);
    }
    JpegSaveRecord record;
    record.mode = kJpegModeProgressive;
    record.subsampling = kJpegSubsample411;
    record.quality = quality;
    record.secondQuality = quality;
    if (m_comment.IsEnabled() && !m_comment.Text().empty()) {
        record.commentPresent = 1;
        record.comment = m_comment.Text().c_str();
    }
    return JpegSave(path, &record, pixels.Get()) ? 1 : 0;
}

// Without the optimisation engine: every frame reduced to at most `colours`
// colours (optimised palette, dithered) and written as GIF89a; masked pixels become the
// frame's transparent entry. The background colour fills nothing here:
// transparency stays transparency.
int CQAikImage::SaveGif(const char* path, int colours, COLORREF background) {
    if (g_gifWriter) return g_gifWriter(this, path, colours, background);
    if (!path || !*path || m_frameCount == 0) return 0;
    // Closes the chunk list on every return below, early or not.
    struct ListCloser {
        GifChunkList* list;
        ~ListCloser() {
            if (list) ChunkAction(list, 2, 0, nullptr);
        }
    } closer{reinterpret_cast<GifChunkList*>(ChunkAction(nullptr, 1, m_frameCount + 2, nullptr))};
    if (!closer.list) {
        ReportError(1001, kModule, 50, 1);
        return 0;
    }
    GifScreenChunk screen;
    screen.width = m_canvasWidth;
    screen.height = m_canvasHeight;
    screen.bitsPerColour = 8;
    if (!ChunkAction(closer.list, 3, int(sizeof screen), &screen)) return 0;
    // The loop block holds 1, then the count with its low byte first: 300 gives 1, 0x2C, 0x01.
    // Endless (-1) is written as 0, which LoadGifFile turns back into -1. The bytes are declared
    // outside the block below so that they outlive the chunk pointing to them.
    std::vector<BYTE> loop = {1, BYTE(std::max(m_loopCount, 0) & 0xFF),
                              BYTE((std::max(m_loopCount, 0) >> 8) & 0xFF)};
    if (m_frameCount > 1 && m_loopCount != 0) {
        GifAppExtChunk app;
        std::memcpy(app.name, "NETSCAPE", 8);
        std::memcpy(app.code, "2.0", 3);
        app.data = loop.data();
        app.length = 3;
        if (!ChunkAction(closer.list, 3, int(sizeof app), &app)) return 0;
    }
    // The image chunks point into these tables and pixels, so they are kept for all frames until
    // the file has been written.
    std::vector<std::vector<BYTE>> tables, pixels;
    tables.reserve(std::size_t(m_frameCount));
    pixels.reserve(std::size_t(m_frameCount));
    for (int i = 0; i < m_frameCount; ++i) {
        const ImageFrame& f = m_frames[i];
        qlm::ScopedBuf rgb(Frame24Copy(f)), indexed, mask;
        if (!rgb) return 0;
        CvtReduceRequest request;
        request.paletteMode = kCvtPaletteOriginal;
        request.dither = 100;
        request.colours = std::clamp(colours, 2, 256);
        // The frame's mask is plain bytes, while the reduction takes a buffer handle, so the mask
        // is copied into an 8-bit buffer first.
        if (f.mask) {
            if (!buf32Alloc(mask.Out(), 8, f.width, f.height, kBufKindPlain, nullptr) ||
                !buf32MergeMem(mask.Get(), 0, 0, f.mask, f.width, f.height))
                return 0;
            request.maskCounts = 1;
            request.mask = mask.Get();
        }
        HPALETTE palette = 0;
        if (!cvtGRBToI8(rgb.Get(), indexed.Out(), &request, &palette)) return 0;
        // Reads the entries and deletes the palette at once, so the returns further down cannot
        // leak it.
        const auto entries = [&] {
            std::vector<PALETTEENTRY> e(GetPaletteEntries(palette, 0, 0, nullptr));
            if (!e.empty()) GetPaletteEntries(palette, 0, UINT(e.size()), e.data());
            DeleteObject(palette);
            return e;
        }();
        // A GIF colour table has a power of two of entries: 5 colours give a table of 8, whose
        // last 3 entries stay black.
        int entryCount = 2;
        while (entryCount < int(entries.size())) entryCount *= 2;
        std::vector<BYTE> table(std::size_t(entryCount) * 4, 0);
        for (std::size_t k = 0; k < entries.size(); ++k) {
            table[k * 4] = entries[k].peRed;
            table[k * 4 + 1] = entries[k].peGreen;
            table[k * 4 + 2] = entries[k].peBlue;
        }
        std::vector<BYTE> px(std::size_t(f.width) * std::size_t(f.height));
        if (!buf32GetMem(indexed.Get(), 0, 0, f.width, f.height, px.data())) return 0;
        tables.push_back(std::move(table));
        pixels.push_back(std::move(px));
        GifImageChunk image;
        image.left = f.left;
        image.top = f.top;
        image.width = f.width;
        image.height = f.height;
        // LoadGifFile reads delay, disposal and transparency only when this bit is set.
        image.flags = 1;
        image.delay = f.delay;
        image.disposal = f.disposal;
        // A negative index from the reduction means no transparent entry; the index field is then
        // written as 0.
        image.transparent = request.transparentIndex >= 0 ? 1 : 0;
        image.transparentIndex = std::max(request.transparentIndex, 0);
        image.localTable = 1;
        image.tableEntries = entryCount;
        image.entries = tables.back().data();
        image.pixels = pixels.back().data();
        image.codeSize = 8;
        image.bytesPerRow = f.width;
        if (!ChunkAction(closer.list, 3, int(sizeof image), &image)) return 0;
    }
    std::string comment;
    if (m_comment.IsEnabled() && !m_comment.Text().empty()) {
        comment = m_comment.Text();
        GifCommentChunk chunk;
        chunk.text = comment.data();
        // The length includes the closing zero byte.
        chunk.length = int(comment.size()) + 1;
        if (!ChunkAction(closer.list, 3, int(sizeof chunk), &chunk)) return 0;
    }
    GifTrailerChunk end;
    if (!ChunkAction(closer.list, 3, int(sizeof end), &end)) return 0;
    GifFileRequest request;
    std::snprintf(request.path, sizeof request.path, "%s", path);
    // snprintf cuts a path that is too long, so such a path is refused here, before a file with a
    // shortened name could be written.
    if (std::strlen(path) >= sizeof request.path) return 0;
    request.chunks = closer.list;
    return AniGifAction(&request, 4, nullptr, nullptr) == 1 ? 1 : 0;
}
