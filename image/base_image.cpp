/*
 * Keeps a picture's frames at canvas size and derives images and masks from them at the output
 * geometry. LoadChecked and CreateBlank check the canvas and then reset scale and crop, which
 * refills m_masks with one canvas-size mask for each frame. SetScaleCrop changes the geometry
 * alone, so the masks must be brought to the new output size separately, as with CropMasks or
 * ResizeMasks. BuildOutputImage joins the two: pixels go through ApplyGeometry, and a mask of
 * another size makes it return null. MakeOutputMask sends mask bytes through the same
 * ApplyGeometry, so both results line up.
 */
#include "base_image.h"

#include "archive.h"
#include "gdi_palette.h"
#include "image_probe.h"
#include "message.h"
#include "prefer_settings.h"
#include "ui_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

QLM_IMPLEMENT_SERIAL(CLMBaseImage, CQAikImage, 0x28)

namespace {

constexpr int kModule = 5001;

// Converting a double outside the range of int is undefined, so the value is clamped first. The
// fraction is dropped towards zero; callers that want the nearest pixel add 0.5 to their
// non-negative sizes.
int Trunc(double v) { return int(std::clamp(v, -2.0e9, 2.0e9)); }

// Allocates at least one byte, so a null result means failed allocation even for n = 0. The copy
// comes from malloc because CNamedMask::SetBytes releases owned bytes with std::free.
BYTE* CopyBytes(const BYTE* bytes, std::size_t n) {
    auto* out = static_cast<BYTE*>(std::malloc(n ? n : 1));
    if (out && n) std::memcpy(out, bytes, n);
    return out;
}

// A block of the buffer; a block reaching past it (rounding of the scaled
// geometry) is moved inside, and what still lies outside stays 0.
HBUF CutBlock(HBUF source, int x, int y, int w, int h) {
    int sw = 0, sh = 0, bits = 0;
    if (!buf32GetWHU(source, &sw, &sh, &bits) || w <= 0 || h <= 0) return 0;
    // Shifts the block back instead of shrinking it: in a source 100 wide, x = 95 with w = 10
    // becomes x = 90. A block wider than the source starts at 0 and takes the padded path below.
    x = std::clamp(x, 0, std::max(sw - w, 0));
    y = std::clamp(y, 0, std::max(sh - h, 0));
    HBUF out = 0;
    if (x + w <= sw && y + h <= sh) return buf32GetBuf(source, x, y, w, h, &out) ? out : 0;
    if (!buf32Alloc(&out, bits, w, h, kBufKindPlain, nullptr)) return 0;
    if (!buf32MergeBuf(source, x, y, std::min(w, sw - x), std::min(h, sh - y), out, 0, 0)) {
        buf32Free(out);
        return 0;
    }
    return out;
}

HBUF Resample(HBUF source, int w, int h) {
    if (w <= 0 || h <= 0) return 0;
    const int size[2] = {w, h};
    HBUF out = 0;
    return q32BufferResampleEx(size, source, &out, 0, 0, GetResampleMethod()) ? out : 0;
}

} // namespace

// CNamedMask ------------------------------------------------------------------

CNamedMask::~CNamedMask() { SetBytes(nullptr, 0, 0, false); }

// The former block is freed before the new pointer is stored, so never pass in the block this
// object already owns. Owned bytes must come from malloc; with notOwned the caller keeps them
// alive for as long as this object is read.
void CNamedMask::SetBytes(BYTE* bytes, int width, int height, bool notOwned) {
    if (m_bytes && !m_notOwned) std::free(m_bytes);
    m_bytes = bytes;
    m_width = width;
    m_height = height;
    m_notOwned = notOwned ? 1 : 0;
}

// CLMBaseImage ------------------------------------------------------------------

CLMBaseImage::CLMBaseImage() = default;

CLMBaseImage::~CLMBaseImage() {
    m_masks.RemoveAll();
    m_namedMasks.clear();
}

void CLMBaseImage::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        int size[2] = {};
        GetOutputSize(size);
        // The loading branch reads these fields in the same order, so a change here must be made
        // there too. The output size is derived from the other values and is not restored into a
        // member.
        ar << m_scaleX << m_scaleY << m_crop << std::int32_t(size[0]) << std::int32_t(size[1]);
        m_masks.Serialize(ar);
        return;
    }
    double sx = 1.0, sy = 1.0;
    RECT crop{};
    std::int32_t w = 0, h = 0;
    ar >> sx >> sy >> crop >> w >> h;
    // Tested before the first member is assigned, so a bad scale throws with the present geometry
    // and masks still in place. A zero scale would also be a divisor in ApplyGeometry.
    if (!std::isfinite(sx) || !std::isfinite(sy) || sx <= 0 || sy <= 0)
        qlm::ThrowArchiveException();
    m_scaleX = sx;
    m_scaleY = sy;
    m_crop = crop;
    m_masks.RemoveAll();
    m_masks.Serialize(ar);
}

void CLMBaseImage::Clear() {
    m_scaleX = m_scaleY = 1.0;
    m_crop = RECT{};
    m_masks.RemoveAll();
    m_namedMasks.clear();
    m_originalFormat.Reset();
    CQAikImage::Clear();
}

BOOL CLMBaseImage::FrameHasMask(int i) const { return m_masks.HasMask(i); }

BOOL CLMBaseImage::AnyFrameHasMask() const { return m_masks.HasAnyMask(); }

// Tests the canvas members, not parameters; both limits are allowed. The sub value only tells the
// callers apart in the error report.
bool CLMBaseImage::SizeOk(int sub) {
    if (m_canvasWidth < 1 || m_canvasWidth > qlm::kMaxCanvasSide) {
        ReportError(20100, kModule, sub, 10);
        return false;
    }
    if (m_canvasHeight < 1 || m_canvasHeight > qlm::kMaxCanvasSide) {
        ReportError(20101, kModule, sub, 20);
        return false;
    }
    return true;
}

int CLMBaseImage::LoadChecked(const char* path) {
    // Masks and imported masks belong to the canvas being replaced.
    m_originalFormat.Reset();
    m_masks.RemoveAll();
    m_namedMasks.clear();
    const int result = Load(path, TRUE, TRUE);
    // Set before the result is tested, so the preference takes effect after a failed load as well.
    m_comment.SetEnabled((PreferFlags & kPreferSaveComments) ? 1 : 0);
    if (result <= 0) return result;
    // Must come before the switch below: a file with several frames and no recognised format is
    // treated as GIF, and m_originalFormat is then filled by SetGif.
    if (m_frameCount > 1 && m_sourceFormat == kSourceOther) m_sourceFormat = kSourceGif;
    // The size test has to come first, because ResetScaleCrop allocates width x height mask bytes
    // for frames that have a mask.
    if (!SizeOk(1100) || !ResetScaleCrop()) {
        FreeFrames();
        m_masks.RemoveAll();
        return -1;
    }
    switch (m_sourceFormat) {
    case kSourceJpeg: m_originalFormat.SetJpeg(); break;
    case kSourceGif: m_originalFormat.SetGif(); break;
    case kSourcePng: m_originalFormat.SetPng(m_pngKind); break;
    default: break;
    }
    return result;
}

int CLMBaseImage::CreateBlank(int frames, int width, int height, int bits) {
    // The size is checked before anything is allocated.
    if (width < 1 || width > qlm::kMaxCanvasSide) {
        FreeFrames();
        ReportError(20100, kModule, 500, 10);
        return -1;
    }
    if (height < 1 || height > qlm::kMaxCanvasSide) {
        FreeFrames();
        ReportError(20101, kModule, 500, 20);
        return -1;
    }
    if (!AllocFrames(frames, width, height, bits)) {
        FreeFrames();
        return -1;
    }
    // The parameters were checked above; this checks the canvas members, which are what
    // RebuildMasks sizes the masks from.
    if (!SizeOk(500) || !ResetScaleCrop()) {
        FreeFrames();
        m_masks.RemoveAll();
        return -1;
    }
    return 1;
}

// Leaves the masks alone, so until they are resized or cropped to match, BuildOutputImage fails
// for frames whose mask is not empty.
void CLMBaseImage::SetScaleCrop(double scaleX, double scaleY, const RECT& crop) {
    m_scaleX = scaleX;
    m_scaleY = scaleY;
    const CRect r(crop);
    const bool whole = scaleX == 1.0 && scaleY == 1.0 && r.left == 0 && r.top == 0 &&
                       r.right == m_canvasWidth && r.bottom == m_canvasHeight;
    // An all-zero rectangle means no crop, which is what HasCrop tests. On an 800 x 600 canvas at
    // scale 1 the crop 0,0,800,600 is stored as zeros and keeps the unscaled path open, while
    // 0,0,400,300 at scale 0.5 is stored as given.
    m_crop = (r.IsRectEmpty() || whole) ? RECT{} : crop;
}

// The crop is already in output coordinates, so its size is the answer and the scale is not
// applied again. Otherwise sizes round to nearest, 801 at scale 0.5 giving 401; ApplyGeometry
// rounds the same way, and the two must stay equal for masks to fit.
void CLMBaseImage::GetOutputSize(int out[2]) const {
    if (HasCrop()) {
        out[0] = m_crop.right - m_crop.left;
        out[1] = m_crop.bottom - m_crop.top;
        return;
    }
    out[0] = Trunc(m_canvasWidth * m_scaleX + 0.5);
    out[1] = Trunc(m_canvasHeight * m_scaleY + 0.5);
}

BOOL CLMBaseImage::ResetScaleCrop() {
    m_scaleX = m_scaleY = 1.0;
    m_crop = RECT{};
    return RebuildMasks();
}

// Starts again from the frames' own masks, so edits, crops and resizes held in m_masks are lost.
// It is all or nothing: a failure at one frame empties the array.
BOOL CLMBaseImage::RebuildMasks() {
    m_masks.RemoveAll();
    for (int i = 0; i < m_frameCount; ++i) {
        BYTE* bytes = nullptr;
        bool ok = MakeFullCanvasMask(m_canvasWidth, m_canvasHeight, m_frames[i], &bytes) != 0;
        if (ok) {
            std::vector<BYTE> v;
            try {
                // A frame without a mask yields null bytes and still adds an empty entry, which
                // keeps the index in m_masks equal to the frame index.
                if (bytes)
                    v.assign(bytes, bytes + std::size_t(m_canvasWidth) * std::size_t(m_canvasHeight));
            } catch (const std::bad_alloc&) {
                ok = false;
            }
            // Reached after a bad_alloc too, since the exception is caught above; otherwise the
            // bytes from MakeFullCanvasMask would leak.
            std::free(bytes);
            ok = ok && m_masks.AddMask(std::move(v), m_canvasWidth, m_canvasHeight) >= 0;
        }
        if (!ok) {
            m_masks.RemoveAll();
            ReportError(1001, kModule, 200, 10);
            return FALSE;
        }
    }
    return TRUE;
}

// With rebuildFirst the crop applies to fresh canvas-size masks; without it, to the masks as they
// stand, so repeated crops add up.
BOOL CLMBaseImage::CropMasks(const RECT& rect, BOOL rebuildFirst) {
    if (rebuildFirst && !RebuildMasks()) return FALSE;
    return m_masks.CropAll(rect.left, rect.top, rect.right, rect.bottom);
}

BOOL CLMBaseImage::ResizeMasks(int width, int height, BOOL rebuildFirst) {
    if (rebuildFirst && !RebuildMasks()) return FALSE;
    return m_masks.ResizeAll(width, height);
}

// An index out of range is clamped, so -1 reads frame 0, whereas ClearFrameMask and
// CommitFrameMask do nothing for such an index.
BYTE* CLMBaseImage::GetMaskBytes(int frame) const {
    if (m_frameCount <= 0) return nullptr;
    const CMask* m = m_masks.GetAt(std::clamp(frame, 0, m_frameCount - 1));
    return m ? const_cast<CMask*>(m)->CurrentBytes() : nullptr;
}

BYTE* CLMBaseImage::CreateFrameMask(int frame) {
    int size[2] = {};
    GetOutputSize(size);
    return m_masks.CreateMask(frame, m_canvasWidth, m_canvasHeight, size[0], size[1], m_scaleX,
                              m_scaleY, m_crop);
}

void CLMBaseImage::ClearFrameMask(int frame) {
    if (frame >= 0 && frame < m_frameCount) m_masks.ClearMask(frame);
}

BOOL CLMBaseImage::CommitFrameMask(int frame) {
    CMask* m = frame >= 0 && frame < m_frameCount ? m_masks.GetAt(frame) : nullptr;
    return m ? m->CommitCurrent() : FALSE;
}

// The buffer must hold canvas width x height bytes; no length is passed to check this. The mask is
// added only once its copy and name are complete, so a failure leaves the list as it was.
int CLMBaseImage::ImportMask(const BYTE* bytes, const char* name) {
    if (!bytes || m_canvasWidth <= 0 || m_canvasHeight <= 0) {
        ReportError(1001, kModule, 900, 10);
        return 0;
    }
    std::unique_ptr<CNamedMask> mask(new (std::nothrow) CNamedMask);
    if (!mask) {
        ReportError(1001, kModule, 900, 10);
        return 0;
    }
    BYTE* copy = CopyBytes(bytes, std::size_t(m_canvasWidth) * std::size_t(m_canvasHeight));
    if (!copy) {
        ReportError(1001, kModule, 900, 20);
        return 0;
    }
    mask->SetBytes(copy, m_canvasWidth, m_canvasHeight, false);
    try {
        if (name) {
            mask->m_name = name;
        } else {
            const char* base = qlm::LoadOwnString(10058);
            // The number is the list size plus one: with two masks present and no resource string,
            // the new one is called "Import Mask 3".
            mask->m_name = std::string(base ? base : "Import Mask") + " " +
                           std::to_string(m_namedMasks.size() + 1);
        }
        // If growing the vector throws, the pointer has not been moved yet and mask still frees
        // the copied bytes.
        m_namedMasks.push_back(std::move(mask));
    } catch (const std::bad_alloc&) {
        ReportError(1001, kModule, 900, 30);
        return 0;
    }
    return 1;
}

// Counts from 0, unlike MakeOutputMask, where 0 selects the frame's own mask and k selects entry k
// - 1 here.
const CNamedMask* CLMBaseImage::GetNamedMask(int i) const {
    return i >= 0 && i < int(m_namedMasks.size()) ? m_namedMasks[std::size_t(i)].get() : nullptr;
}

// Returns a new buffer that the caller must free, even when nothing changes. The crop lies in
// scaled coordinates, so scaling comes first in effect.
HBUF CLMBaseImage::ApplyGeometry(HBUF canvas) const {
    const bool scaled = m_scaleX != 1.0 || m_scaleY != 1.0;
    if (m_scaleX <= 0 || m_scaleY <= 0) return 0;
    const CRect crop(m_crop);
    if (HasCrop() && scaled) {
        // Only the canvas part under the crop is scaled, with a margin for rounding and for the
        // resampler's neighbouring pixels. For scale 2, crop left 101 and width 50 on a wide
        // canvas, left is 50 - 1 = 49 and width is 25 + 3 = 28.
        const int left = std::max(Trunc(crop.left / m_scaleX) - 1, 0);
        const int top = std::max(Trunc(crop.top / m_scaleY) - 1, 0);
        const int width = std::min(Trunc(crop.Width() / m_scaleX) + 3, m_canvasWidth - left);
        const int height = std::min(Trunc(crop.Height() / m_scaleY) + 3, m_canvasHeight - top);
        qlm::ScopedBuf part(CutBlock(canvas, left, top, width, height));
        if (!part) return 0;
        qlm::ScopedBuf scaledPart(Resample(part.Get(), Trunc(width * m_scaleX + 0.5),
                                           Trunc(height * m_scaleY + 0.5)));
        if (!scaledPart) return 0;
        // The crop origin is made relative to the scaled part. In the example the part is 56 wide
        // and starts at 98 in output coordinates, so the cut is at 101 - 98 = 3 and ends at 53,
        // inside the part.
        return CutBlock(scaledPart.Get(), crop.left - Trunc(left * m_scaleX + 0.5),
                        crop.top - Trunc(top * m_scaleY + 0.5), crop.Width(), crop.Height());
    }
    if (HasCrop()) return CutBlock(canvas, crop.left, crop.top, crop.Width(), crop.Height());
    if (scaled)
        return Resample(canvas, Trunc(m_canvasWidth * m_scaleX + 0.5),
                        Trunc(m_canvasHeight * m_scaleY + 0.5));
    HBUF copy = 0;
    return buf32DupBuf(canvas, &copy) ? copy : 0;
}

// Any negative frame selects all frames, while one past the end gives null. The result borrows
// palettes from this image, so it must not be used after they are freed.
CQAikImage* CLMBaseImage::BuildOutputImage(int frame, bool sharePixels) const {
    if (m_frameCount <= 0 || frame >= m_frameCount) return nullptr;
    const int first = frame < 0 ? 0 : frame;
    const int count = frame < 0 ? m_frameCount : 1;
    std::unique_ptr<CQAikImage> image(new (std::nothrow) CQAikImage);
    if (!image) {
        ReportError(1001, kModule, 300, 10);
        return nullptr;
    }
    // The canvas starts at 0 x 0 and GrowCanvas enlarges it as each finished frame's size becomes
    // known.
    if (!image->AllocFrames(count, 0, 0, 24)) return nullptr;
    image->SetLoopCount(m_loopCount);
    image->SetSourceFormat(m_sourceFormat);
    image->Comment().Assign(m_comment);
    for (int k = 0; k < count; ++k) {
        const int i = first + k;
        const ImageFrame& src = m_frames[i];
        ImageFrame& dst = *image->GetFrame(k);
        dst = src;
        // The struct copy above also copied handles that belong to src. They are cleared before
        // the first early return, or destroying the unfinished image would release this image's
        // pixels and mask.
        dst.buffer = 0;
        dst.maskNotOwned = 0;
        dst.mask = nullptr;
        dst.paletteOwned = 0; // palettes are shared with this image
        const bool covers = src.left == 0 && src.top == 0 && src.width == m_canvasWidth &&
                            src.height == m_canvasHeight;
        // Without scale or crop a 24-bit frame covering the canvas is the output
        // as it stands: shared when asked, its pixels are written through neither.
        const bool plain = m_scaleX == 1.0 && m_scaleY == 1.0 && !HasCrop();
        int bits = 0;
        const bool asIs = sharePixels && plain && covers &&
                          buf32GetWHU(src.buffer, nullptr, nullptr, &bits) && bits == 24;
        qlm::ScopedBuf canvas;
        if (asIs)
            buf32ShareBuf(src.buffer, canvas.Out());
        else
            canvas.Reset(Frame24Copy(src));
        if (!canvas) return nullptr;
        // A frame smaller than the canvas or off its origin is laid on a canvas filled with its
        // transparent colour, because scale and crop are expressed for the whole canvas.
        if (!covers) {
            const COLORREF t = src.transparentColour;
            const BYTE fill[3] = {GetRValue(t), GetGValue(t), GetBValue(t)};
            qlm::ScopedBuf spread;
            if (!buf32Alloc(spread.Out(), 24, m_canvasWidth, m_canvasHeight, kBufKindFilled,
                            fill) ||
                !buf32MergeBuf(canvas.Get(), 0, 0, src.width, src.height, spread.Get(), src.left,
                               src.top))
                return nullptr;
            canvas = std::move(spread);
        }
        // Without scale or crop the canvas made above is already the output.
        qlm::ScopedBuf out(plain ? canvas.Release() : ApplyGeometry(canvas.Get()));
        if (!out) return nullptr;
        // NormalizeBuffer takes the handle by address and may change it, so ownership leaves the
        // wrapper for the call. It is handed back before the result is tested, so that a failure
        // still frees the buffer.
        HBUF h = out.Release();
        const bool normal = NormalizeBuffer(&h);
        out.Reset(h);
        if (!normal) return nullptr;
        int w = 0, hh = 0;
        buf32GetWHU(out.Get(), &w, &hh, nullptr);
        const CMask* mask = m_masks.GetAt(i);
        if (mask && !mask->IsEmpty()) {
            // The mask is copied as it is, never scaled here. After a change of scale from 1 to
            // 0.5 without ResizeMasks, an 800-wide mask meets a 400-wide frame and the build
            // stops.
            if (mask->CurrentWidth() != w || mask->CurrentHeight() != hh) return nullptr;
            dst.mask = CopyBytes(mask->CurrentBytes(), std::size_t(w) * std::size_t(hh));
            if (!dst.mask) return nullptr;
        }
        dst.buffer = out.Release();
        dst.left = dst.top = 0;
        dst.width = w;
        dst.height = hh;
        image->GrowCanvas(w, hh);
    }
    return image.release();
}

CNamedMask* CLMBaseImage::MakeOutputMask(int named, int frame) const {
    // The upper bound is inclusive because named counts from 1: with three named masks, 3 is valid
    // and reads entry 2.
    if (named < 0 || named > int(m_namedMasks.size()) || m_frameCount <= 0) return nullptr;
    std::unique_ptr<CNamedMask> result(new (std::nothrow) CNamedMask);
    if (!result) {
        ReportError(1001, kModule, 600, 10);
        return nullptr;
    }
    const BYTE* source = nullptr;
    BYTE* made = nullptr; // source bytes made for this call
    if (named > 0) {
        const CNamedMask& n = *m_namedMasks[std::size_t(named - 1)];
        // Named masks are canvas-size; one of another size is never read.
        if (n.Bytes() && (n.Width() != m_canvasWidth || n.Height() != m_canvasHeight))
            return nullptr;
        source = n.Bytes();
        result->m_name = n.m_name;
    } else {
        const ImageFrame& f = m_frames[std::clamp(frame, 0, m_frameCount - 1)];
        const bool covers = f.left == 0 && f.top == 0 && f.width == m_canvasWidth &&
                            f.height == m_canvasHeight;
        // A frame's mask has the size of the frame, so it can be used directly only if the frame
        // fills the canvas; otherwise a canvas-size version is made.
        if (covers) {
            source = f.mask;
        } else {
            if (!MakeFullCanvasMask(m_canvasWidth, m_canvasHeight, f, &made)) {
                ReportError(1001, kModule, 600, 10);
                return nullptr;
            }
            source = made;
        }
        const char* name = qlm::LoadOwnString(10016);
        result->m_name = name ? name : "Original Mask";
    }
    // No mask is not a failure: the result carries a name but no bytes, and callers must test
    // Bytes() as well as the pointer.
    if (!source) return result.release();
    const bool scaled = m_scaleX != 1.0 || m_scaleY != 1.0;
    if (!scaled && !HasCrop()) {
        // Bytes made for this call pass to the result. Otherwise the result borrows from the frame
        // or named mask, so it is valid only while this image keeps those bytes.
        if (made)
            result->SetBytes(made, m_canvasWidth, m_canvasHeight, false);
        else
            result->SetBytes(const_cast<BYTE*>(source), m_canvasWidth, m_canvasHeight, true);
        return result.release();
    }
    // Declared only after the branch that gives made away, since freeing it there too would be a
    // double release. From here on it is just input, and freeing null does nothing.
    struct Freer {
        BYTE* p;
        ~Freer() { std::free(p); }
    } freer{made};
    qlm::ScopedBuf plane;
    // The mask becomes an 8-bit buffer so that it takes the same cuts and rounding as the 24-bit
    // pixels.
    if (!buf32Alloc(plane.Out(), 8, m_canvasWidth, m_canvasHeight, kBufKindShortLived, nullptr) ||
        !buf32MergeMem(plane.Get(), 0, 0, source, m_canvasWidth, m_canvasHeight))
        return nullptr;
    qlm::ScopedBuf out(ApplyGeometry(plane.Get()));
    if (!out) return nullptr;
    int w = 0, h = 0;
    buf32GetWHU(out.Get(), &w, &h, nullptr);
    auto* bytes = static_cast<BYTE*>(std::malloc(std::size_t(w) * std::size_t(h)));
    if (!bytes) {
        ReportError(1001, kModule, 600, 20);
        return nullptr;
    }
    if (!buf32GetMem(out.Get(), 0, 0, w, h, bytes)) {
        std::free(bytes);
        return nullptr;
    }
    result->SetBytes(bytes, w, h, false);
    return result.release();
}

BOOL CLMBaseImage::CopyFrom(const CLMBaseImage& other) {
    // Has to precede Clear, which would empty the source when an image is copied to itself.
    if (&other == this) return TRUE;
    Clear();
    if (other.m_frameCount > 0 && !AllocFrames(other.m_frameCount, 0, 0, 24)) return FALSE;
    m_sourceFormat = other.m_sourceFormat;
    m_pngKind = other.m_pngKind;
    m_loopCount = other.m_loopCount;
    m_canvasWidth = other.m_canvasWidth;
    m_canvasHeight = other.m_canvasHeight;
    m_scaleX = other.m_scaleX;
    m_scaleY = other.m_scaleY;
    m_crop = other.m_crop;
    for (int i = 0; i < other.m_frameCount; ++i) {
        const ImageFrame& src = other.m_frames[i];
        ImageFrame& dst = m_frames[i];
        dst = src;
        // Handles copied with the struct still belong to the other image; they are dropped before
        // any return so that the two images never free the same ones.
        dst.buffer = 0;
        dst.mask = nullptr;
        dst.maskNotOwned = 0;
        dst.palette = 0;
        dst.paletteOwned = 0;
        if (src.palette) {
            // Frames may share one palette, and the copy keeps that. If frames 0 and 2 share one,
            // frame 0 owns the new copy and frame 2 points to it with paletteOwned 0, so it is
            // freed once.
            for (int j = 0; j < i && !dst.palette; ++j)
                if (other.m_frames[j].palette == src.palette) dst.palette = m_frames[j].palette;
            if (!dst.palette) {
                dst.palette = CopyPalette(src.palette);
                if (!dst.palette) return FALSE;
                dst.paletteOwned = 1;
            }
        }
        if (src.buffer && (!buf32DupBuf(src.buffer, &dst.buffer) || !NormalizeBuffer(&dst.buffer)))
            return FALSE;
        if (src.mask) {
            // Frame masks are measured by the frame, not by the canvas as the named masks are.
            dst.mask = CopyBytes(src.mask, std::size_t(src.width) * std::size_t(src.height));
            if (!dst.mask) return FALSE;
        }
    }
    try {
        for (const auto& n : other.m_namedMasks) {
            auto copy = std::make_unique<CNamedMask>();
            const std::size_t size = std::size_t(n->Width()) * std::size_t(n->Height());
            BYTE* bytes = n->Bytes() ? CopyBytes(n->Bytes(), size) : nullptr;
            if (n->Bytes() && !bytes) return FALSE;
            // The copy is owned even where the source only borrowed its bytes, so it does not
            // depend on the other image's lifetime.
            copy->SetBytes(bytes, n->Width(), n->Height(), false);
            copy->m_name = n->m_name;
            m_namedMasks.push_back(std::move(copy));
        }
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    m_masks.Assign(other.m_masks);
    m_originalFormat.Assign(other.m_originalFormat);
    m_comment.Assign(other.m_comment);
    return TRUE;
}
