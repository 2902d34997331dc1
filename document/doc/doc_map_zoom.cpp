// Image-map areas traced from masks (a wand selection, the transparency of
// the frame and the cells, another image file) and the two zoom levels.
#include "slicer_doc.h"

#include "mask_areas.h"
#include "message.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int kModule = 3002;
constexpr UINT kNoMemory = 20006;
constexpr UINT kNoAreas = 20057;

constexpr int kZoomMin = -6;
constexpr int kZoomMax = 8;
// The test is `>=`, so a side of 31999 passes and one of 32000 is already too large.
constexpr int kZoomedLimit = 32000; // a zoomed side must stay below this

// Copies the top-left w x h block of a mask of maskWidth x maskHeight
// bytes into `out` (w bytes a row); what the mask does not cover stays.
void CopyMaskBlock(const BYTE* mask, int maskWidth, int maskHeight, BYTE* out, int w, int h) {
    // Source and target have their own row lengths. With maskWidth 120 and w 100, row 2 is read
    // from offset 240 and written to offset 200, 100 bytes long.
    const int rows = std::min(h, maskHeight);
    const int columns = std::min(w, maskWidth);
    // The test on `columns` keeps a negative width from reaching memcpy as a huge size_t.
    for (int y = 0; y < rows && columns > 0; ++y)
        std::memcpy(out + std::size_t(y) * w, mask + std::size_t(y) * maskWidth,
                    std::size_t(columns));
}

// Turns bad_alloc into false, so callers can answer with a message for sizes taken from an image.
bool AllocBytes(std::vector<BYTE>* out, std::size_t n, BYTE value) {
    try {
        out->assign(n, value);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

// Returns -1 without a mask and 0 when the buffer isn't 8 bits deep or can't be locked; otherwise
// the result of AddMaskAreas. Callers here treat 0 as "no areas" and show a message, while a
// negative result fails silently.
int CQSlicerDoc::AddMapArea(HBUF mask, int x, int y, BOOL invert, BOOL firstOnly) {
    if (!mask)
        return -1;
    int width = 0;
    int height = 0;
    int bits = 0;
    void* pixels = nullptr;
    if (!buf32GetWHU(mask, &width, &height, &bits) || bits != 8 ||
        !buf32Lock(mask, kLockReadWrite, &pixels) || !pixels)
        return 0;
    const int result = AddMaskAreas(&m_imageMap, static_cast<BYTE*>(pixels), width, height, x, y,
                                    invert, firstOnly);
    buf32Unlock(mask);
    return result;
}

// Wraps plain bytes in an 8-bit buffer so that AddMapArea can trace them. The rectangle gives the
// mask's size and, by its top left corner, the offset of the areas; a rectangle without width or
// height gives -1.
int CQSlicerDoc::AddMapAreasFromBytes(const BYTE* mask, const RECT* rect) {
    if (!mask || !rect)
        return -1;
    const int w = rect->right - rect->left;
    const int h = rect->bottom - rect->top;
    if (w < 1 || h < 1)
        return -1;
    qlm::ScopedBuf buffer;
    if (!buf32Alloc(buffer.Out(), 8, w, h, kBufKindPlain, nullptr) ||
        !buf32MergeMem(buffer.Get(), 0, 0, mask, w, h))
        return 0;
    return AddMapArea(buffer.Get(), rect->left, rect->top, FALSE, FALSE);
}

BOOL CQSlicerDoc::AddMapAreasFromTransparency() {
    constexpr int kSub = 600;
    int size[2] = {};
    // As soon as any frame has a mask, the output size sets the canvas; otherwise the work image's
    // size does, which is 0 x 0 in modes GetImageSize refuses and ends the call below.
    if (m_docImage.AnyFrameHasMask()) {
        m_docImage.GetOutputSize(size);
    } else {
        SIZE image{};
        GetImageSize(&image);
        size[0] = image.cx;
        size[1] = image.cy;
    }
    const int w = size[0];
    const int h = size[1];
    if (w <= 0 || h <= 0)
        return FALSE;

    std::vector<BYTE> mask;
    // Starts fully opaque (255), so whatever no frame mask or cell covers counts as inside.
    if (!AllocBytes(&mask, std::size_t(w) * std::size_t(h), 255)) {
        ShowMessageBox(nullptr, kNoMemory, 0, 0, kModule, kSub, 10, TRUE);
        return FALSE;
    }
    // A negative current frame falls back to the first one.
    const int frame = std::max(m_currentFrame, 0);
    if (m_docImage.FrameHasMask(frame)) {
        const CMask* frameMask = m_docImage.Masks().GetAt(frame);
        if (frameMask && frameMask->CurrentBytes())
            CopyMaskBlock(frameMask->CurrentBytes(), frameMask->CurrentWidth(),
                          frameMask->CurrentHeight(), mask.data(), w, h);
    }

    const CRect whole(0, 0, w, h);
    // Cells are painted over the frame's mask in list order, so where two overlap the later one
    // wins. Kinds other than the two handled here leave the mask as it is.
    for (const auto& cell : m_cells) {
        CRect rect(cell->GetRect());
        // A rectangle with swapped edges would otherwise give an empty intersection and the cell
        // would be skipped.
        rect.NormalizeRect();
        CRect part;
        if (!part.IntersectRect(rect, whole))
            continue;
        // A cell without an image is a hole: its clipped part becomes 0, outside any area.
        if (cell->GetKind() == kCellNoImage) {
            for (LONG y = part.top; y < part.bottom; ++y)
                std::memset(&mask[std::size_t(y) * w + part.left], 0,
                            std::size_t(part.right - part.left));
            continue;
        }
        if (cell->GetKind() != kCellExternalImage)
            continue;
        // The external image's own mask at the cell's size, else opaque.
        std::unique_ptr<CQAikImage> picture;
        // `picture` owns the image and `f` below points into it, so it has to live until the
        // cell's pixels are written.
        if (CCellImageSource* source = cell->GetExternalSource())
            picture.reset(source->GetFrameImage(0));
        const ImageFrame* f = nullptr;
        if (picture && picture->GetFrameCount() > 0)
            f = picture->GetFrame(std::max(cell->GetExternalSource()->GetCurrentFrame(), 0));
        for (LONG y = part.top; y < part.bottom; ++y) {
            BYTE* row = &mask[std::size_t(y) * w];
            for (LONG x = part.left; x < part.right; ++x) {
                // Goes from canvas to frame coordinates by the unclipped cell corner, so a cell
                // that starts left of the image still reads the right columns. With rect.left 50,
                // f->left 5 and x 60, fx is 5.
                const LONG fx = x - rect.left - (f ? f->left : 0);
                const LONG fy = y - rect.top - (f ? f->top : 0);
                const bool inside = f && f->mask && fx >= 0 && fy >= 0 && fx < f->width &&
                                    fy < f->height;
                // Pixels beyond the frame, or a frame without a mask, count as opaque.
                row[x] = inside ? f->mask[std::size_t(fy) * f->width + fx] : 255;
            }
        }
    }

    const RECT area{0, 0, w, h};
    const int result = AddMapAreasFromBytes(mask.data(), &area);
    if (result == 0) {
        ShowMessageBox(nullptr, kNoAreas, 0, 0, kModule, kSub, 10, TRUE);
        return FALSE;
    }
    return result > 0 ? TRUE : FALSE;
}

BOOL CQSlicerDoc::AddMapAreasFromMaskFile(const char* path) {
    constexpr int kSub = 700;
    CLMBaseImage file;
    // Names the stage that failed and goes into the message; 0 means no message is due.
    int step = 0;
    BOOL result = FALSE;
    SIZE work{};
    if (!path || !*path || file.LoadChecked(path) <= 0 || file.GetFrameCount() <= 0) {
        step = 10;
    } else if (!GetImageSize(&work) || work.cx <= 0 || work.cy <= 0) {
        step = 20;
    } else {
        // The file's pixels map one to one onto the work image: a larger
        // file is cut, a smaller one covers its own size from the corner.
        const int w = std::min(file.Width(), int(work.cx));
        const int h = std::min(file.Height(), int(work.cy));
        const RECT area{0, 0, w, h};
        std::vector<BYTE> mask;
        const CMask* fileMask = file.FrameHasMask(0) ? file.Masks().GetAt(0) : nullptr;
        if (fileMask && fileMask->CurrentBytes()) {
            // Filled with 0, unlike the transparency mask: what the file's mask doesn't cover
            // stays outside.
            if (!AllocBytes(&mask, std::size_t(w) * std::size_t(h), 0)) {
                step = 30;
            } else {
                CopyMaskBlock(fileMask->CurrentBytes(), fileMask->CurrentWidth(),
                              fileMask->CurrentHeight(), mask.data(), w, h);
                const int added = AddMapAreasFromBytes(mask.data(), &area);
                if (added == 0)
                    step = 40;
                result = added > 0 ? TRUE : FALSE;
            }
        } else {
            // Brightness: every pixel that is not black is inside.
            const ImageFrame& frame = *file.GetFrame(0);
            qlm::ScopedBuf rgb(Frame24Copy(frame));
            void* pixels = nullptr;
            if (!AllocBytes(&mask, std::size_t(w) * std::size_t(h), 0)) {
                step = 50;
            } else if (!rgb || !buf32Lock(rgb.Get(), kLockRead, &pixels) || !pixels) {
                step = 70;
            } else {
                const auto* bytes = static_cast<const BYTE*>(pixels);
                // Rows are stepped by the buffer's own row length, which need not be width times
                // 3.
                const std::size_t rowBytes = Buf32RowBytes(24, frame.width);
                // Clips the frame to the area. With frame.top -4, height 100 and h 80, rows 0 to
                // 79 are filled and the first is read from frame row 4. Pixels the frame misses
                // keep 0.
                const int top = std::max(frame.top, 0);
                const int left = std::max(frame.left, 0);
                const int bottom = std::min(frame.top + frame.height, h);
                const int right = std::min(frame.left + frame.width, w);
                for (int y = top; y < bottom; ++y) {
                    const BYTE* from = bytes + std::size_t(y - frame.top) * rowBytes;
                    BYTE* to = &mask[std::size_t(y) * w];
                    for (int x = left; x < right; ++x) {
                        const BYTE* p = from + std::size_t(x - frame.left) * 3;
                        to[x] = (p[0] | p[1] | p[2]) ? 255 : 0;
                    }
                }
                buf32Unlock(rgb.Get());
                const int added = AddMapAreasFromBytes(mask.data(), &area);
                if (added == 0)
                    step = 80;
                result = added > 0 ? TRUE : FALSE;
            }
        }
    }
    file.Clear();
    if (step) {
        ShowMessageBox(nullptr, kNoAreas, 0, 0, kModule, kSub, step, TRUE);
        return FALSE;
    }
    return result;
}

BOOL CQSlicerDoc::GetImageSize(SIZE* out) const {
    *out = SIZE{0, 0};
    // Relies on the order of the mode constants. Within the range the answer is TRUE even without
    // an image, with a size of 0 x 0, so callers must check the size too.
    if (m_workMode < kWorkModeSlicer || m_workMode > kWorkModeOptimizer)
        return FALSE;
    int width = 0;
    int height = 0;
    if (m_workImage.GetSize(&width, &height)) {
        out->cx = width;
        out->cy = height;
    }
    return TRUE;
}

BOOL CQSlicerDoc::GetViewImageSize(SIZE* out) const {
    *out = SIZE{0, 0};
    POINT point{};
    // The optimizer measures its map pane; the other modes scale the image size through ZoomPoint.
    if (m_workMode == kWorkModeOptimizer) {
        if (!qlm::DocHost().MapPanePoint(&point) || point.x <= 0 || point.y <= 0)
            return FALSE;
    } else {
        SIZE image{};
        // Without an image there is nothing to fit, and no level would do.
        if (!GetImageSize(&image) || image.cx <= 0 || image.cy <= 0)
            return FALSE;
        point = POINT{image.cx, image.cy};
        qlm::DocHost().ZoomPoint(*this, &point);
    }
    out->cx = point.x;
    out->cy = point.y;
    return TRUE;
}

// The optimizer keeps a level of its own, so zooming there leaves the other modes' level alone.
int* CQSlicerDoc::GetZoomPtr() {
    return m_workMode == kWorkModeOptimizer ? &m_optimizerZoom : &m_slicerZoom;
}

// Returns TRUE only if the stored level really changed. A level out of range is clamped, then
// moved one step at a time until the view fits. If 12 is asked, it becomes 8; should 8 give a side
// of 40000 and 7 one of 20000, it ends at 7 with a beep.
BOOL CQSlicerDoc::SetZoom(int level, BOOL beep) {
    bool adjusted = false;
    if (level < kZoomMin || level > kZoomMax) {
        level = std::clamp(level, kZoomMin, kZoomMax);
        adjusted = true;
    }
    if (m_workMode == kWorkModePreview || m_workMode == kWorkModeNoImage)
        return FALSE;
    int* zoom = GetZoomPtr();
    const int old = *zoom;
    *zoom = level;
    SIZE size{};
    // GetViewImageSize takes no level, so each candidate has to be stored before it is measured.
    while (GetViewImageSize(&size)) {
        int step = 0;
        if (size.cx >= kZoomedLimit || size.cy >= kZoomedLimit)
            step = -1;
        else if (size.cx < 1 || size.cy < 1)
            step = 1;
        // A view no level can fit stops at the end of the range.
        if (step == 0 || *zoom + step < kZoomMin || *zoom + step > kZoomMax) {
            if ((adjusted || step != 0) && beep)
                qlm::DocHost().Beep();
            return *zoom != old ? TRUE : FALSE;
        }
        *zoom += step;
        adjusted = true;
    }
    if (beep)
        qlm::DocHost().Beep();
    return FALSE;
}

BOOL CQSlicerDoc::ZoomIn() {
    if (m_workMode < kWorkModeSlicer || m_workMode > kWorkModeOptimizer)
        return FALSE;
    // At the top level, 8, this asks for 9, which is clamped back to 8: a beep and FALSE.
    return SetZoom(*GetZoomPtr() + 1, TRUE);
}

BOOL CQSlicerDoc::ZoomOut() {
    if (m_workMode < kWorkModeSlicer || m_workMode > kWorkModeOptimizer)
        return FALSE;
    return SetZoom(*GetZoomPtr() - 1, TRUE);
}

// Tries the level silently and then puts the old one back, which is why the method can't be const.
// SetZoom may settle elsewhere, so the level reached is compared: asking for 9 ends at 8 and gives
// FALSE. The level already set gives FALSE too, as nothing changes.
BOOL CQSlicerDoc::CanZoomTo(int level) {
    if (m_workMode == kWorkModePreview || m_workMode == kWorkModeNoImage)
        return FALSE;
    int* zoom = GetZoomPtr();
    const int old = *zoom;
    const BOOL changed = SetZoom(level, FALSE);
    const bool reached = changed && *zoom == level;
    *zoom = old;
    return reached ? TRUE : FALSE;
}
