/*
 * Loads one output-size frame of the navigator's current image and keeps the part the entry shows
 * as packed 24-bit rows, beside a matching cut of the picture the bar displays. LoadSource fills
 * this state and ReleaseSource empties it; the crop, paste and pixel lookups rely on the part and
 * the sizes it stored, so they have meaning only after a successful load. IsStale compares the
 * stored state with the navigator to tell when a new load is due. A separate loader turns a
 * picture file into an 8-bit mask, and an offset mapper shifts coordinates between the source
 * frame and a pane showing only the part.
 */
#include "source_mode.h"

#include "aik_image.h"
#include "base_image.h"
#include "dlg_optimizer.h"
#include "image_pane.h"
#include "message.h"
#include "pane_tool.h"
#include "q32base.h"
#include "qlmcvt.h"
#include "slicer_doc.h"
#include "ui_settings.h"
#include "undo_manager.h"
#include "wait_cursor.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr UINT kNoMemory = 1001;
constexpr UINT kUnknown = 20026;
constexpr UINT kTooSmall = 20102;
constexpr int kMinSide = 6;
constexpr int kSubEnter = 100;
constexpr BYTE kWhite = 255;

// The frame's pixels as packed 24-bit rows.
bool ReadFrameRgb(const ImageFrame& frame, std::vector<BYTE>* out) {
    qlm::ScopedBuf rgb(Frame24Copy(frame));
    if (!rgb)
        return false;
    // Resizing to this frame on every call lets a caller reuse one vector for frames of different
    // sizes.
    out->assign(std::size_t(frame.width) * std::size_t(frame.height) * 3, 0);
    return buf32GetMem(rgb.Get(), 0, 0, frame.width, frame.height, out->data()) != 0;
}

// Release hands the handle to the caller, who must free it; on failure the scoped buffer frees
// what was allocated and the result is 0.
HBUF MakePlane(const BYTE* bytes, int width, int height) {
    qlm::ScopedBuf buffer;
    if (!buf32Alloc(buffer.Out(), 8, width, height, kBufKindPlain, nullptr) ||
        !buf32MergeMem(buffer.Get(), 0, 0, bytes, width, height))
        return 0;
    return buffer.Release();
}

} // namespace

CQSlicerDoc* CSourceOptMode::Document() const { return m_pane ? m_pane->PaneDocument() : nullptr; }

BOOL CSourceOptMode::IsStale() const {
    IOptimizerNavigator* navigator = m_pane ? m_pane->GetNavigator() : nullptr;
    CLMBaseImage* image = nullptr;
    CLMEArea* area = nullptr;
    if (!navigator || !navigator->GetSourceImageAndSettings(&image, &area))
        image = nullptr;
    if (image != m_source)
        return TRUE;
    RECT part{};
    // Without a part the entry shows its whole frame, so data loaded from a part is out of date.
    // With 100, 50 to 300, 200 loaded from an 800 x 600 frame, the left edge of 100 already makes
    // it stale.
    if (!navigator->GetSourcePart(&part))
        return m_part.left != 0 || m_part.top != 0 || m_width != m_sourceWidth ||
               m_height != m_sourceHeight;
    return part.left != m_part.left || part.top != m_part.top || part.right != m_part.right ||
           part.bottom != m_part.bottom;
}

// Pixels are three bytes each in rows without padding: at width 10, point (3, 2) starts at byte (2
// * 10 + 3) * 3 = 69. RGB never sets the top byte, so -1 cannot be mistaken for a colour.
LONG CSourceOptMode::GetPixelColour(const POINT& p) const {
    if (m_pixels.empty() || p.x < 0 || p.y < 0 || p.x >= m_width || p.y >= m_height)
        return -1;
    const BYTE* px = &m_pixels[(std::size_t(p.y) * std::size_t(m_width) + std::size_t(p.x)) * 3];
    return LONG(RGB(px[0], px[1], px[2]));
}

// The right and bottom edges are exclusive, so a point exactly on them counts as outside.
bool InImageClientRect(const CImagePane& pane, const QPoint& point) {
    RECT r;
    pane.GetImageClientRect(&r);
    return point.x() >= r.left && point.x() < r.right && point.y() >= r.top && point.y() < r.bottom;
}

// LoadSource sets m_source as its last step, so a load that failed midway never reports ready.
BOOL CSourceOptMode::IsReady() const {
    return m_source && !m_pixels.empty() && !m_backdrop.empty();
}

void CSourceOptMode::ReleaseSource() {
    // The panes stop showing the data before it goes.
    if (m_source)
        for (int i = 0; i < GetToolCount(); ++i)
            if (CImagePane* pane = GetTool(i)->GetPane())
                pane->SetImage(0, 0, nullptr, nullptr, nullptr);
    m_source = nullptr;
    m_frame = 0;
    m_width = m_height = 0;
    m_sourceWidth = m_sourceHeight = 0;
    m_part = RECT{};
    m_pixels.clear();
    // Clearing alone keeps the capacity; shrinking asks for the memory of a large image to be
    // given back.
    m_pixels.shrink_to_fit();
    m_backdrop.clear();
    m_backdrop.shrink_to_fit();
}

bool CSourceOptMode::LoadSource(int module, bool checkSize, CLMEArea** area) {
    ReleaseSource();
    IOptimizerNavigator* navigator = m_pane ? m_pane->GetNavigator() : nullptr;
    CLMBaseImage* source = nullptr;
    // A missing source is no error to the user, so this exit reports nothing. The frame count must
    // be above zero for the clamp of the selected frame below.
    if (!navigator || !navigator->GetSourceImageAndSettings(&source, area) || !source || !*area ||
        source->GetFrameCount() <= 0)
        return false;
    CQAikImage* display = navigator->GetDisplayImage();
    if (!display || !display->GetFrame(0))
        return false;
    WaitCursor wait;
    // A selection past the end falls back to the last frame: 5 with three frames gives 2.
    const int frame = std::clamp(navigator->GetSelectedFrame(), 0, source->GetFrameCount() - 1);
    std::unique_ptr<CQAikImage> working(source->BuildOutputImage(frame));
    if (!working) {
        ReportError(kNoMemory, module, kSubEnter, 1);
        return false;
    }
    // The frame belongs to the working image, which must stay alive until its pixels have been
    // copied.
    const ImageFrame* f = working->GetFrame(0);
    if (!f || f->width <= 0 || f->height <= 0) {
        ReportError(kUnknown, module, kSubEnter, 2);
        return false;
    }
    // A cell cut from a whole-page image shows its own part of it.
    RECT part{0, 0, f->width, f->height};
    RECT cell{};
    // The cell is cut to the frame: one from 700 to 900 in a frame 800 wide keeps 700 to 800. A
    // cell wholly outside ends up empty and is refused.
    if (navigator->GetSourcePart(&cell)) {
        part = RECT{std::clamp<LONG>(cell.left, 0, f->width), std::clamp<LONG>(cell.top, 0, f->height),
                    std::clamp<LONG>(cell.right, 0, f->width),
                    std::clamp<LONG>(cell.bottom, 0, f->height)};
        if (part.right - part.left <= 0 || part.bottom - part.top <= 0) {
            ReportError(kUnknown, module, kSubEnter, 2);
            return false;
        }
    }
    const int w = part.right - part.left, h = part.bottom - part.top;
    if (checkSize && (w < kMinSide || h < kMinSide)) {
        ReportError(kTooSmall, module, kSubEnter, 3);
        return false;
    }
    // These fields come before the copying because CropPart reads them; the failure paths below
    // therefore call ReleaseSource to undo them.
    m_part = part;
    m_sourceWidth = f->width;
    m_sourceHeight = f->height;
    m_width = w;
    m_height = h;
    try {
        std::vector<BYTE> whole;
        if (!ReadFrameRgb(*f, &whole)) {
            ReportError(kNoMemory, module, kSubEnter, 4);
            ReleaseSource();
            return false;
        }
        // The crop must be taken now, since the same vector is overwritten with the bar's picture
        // next.
        CropPart(whole.data(), 3, &m_pixels);
        // The backdrop is the bar's picture over the same area; what it
        // does not cover stays white.
        m_backdrop.assign(std::size_t(w) * std::size_t(h) * 3, kWhite);
        const ImageFrame& shown = *display->GetFrame(0);
        if (!ReadFrameRgb(shown, &whole)) {
            ReportError(kNoMemory, module, kSubEnter, 4);
            ReleaseSource();
            return false;
        }
        // The bar's picture is the whole page for a cut cell, else the entry's own.
        const int sx = shown.width >= m_sourceWidth ? part.left : 0;
        const int sy = shown.height >= m_sourceHeight ? part.top : 0;
        // A picture smaller than the source is read from its own corner. If it is 150 wide and the
        // part 200, 150 columns are copied and the last 50 stay white.
        const int cw = std::clamp(shown.width - sx, 0, w), ch = std::clamp(shown.height - sy, 0, h);
        for (int y = 0; y < ch; ++y)
            std::memcpy(&m_backdrop[std::size_t(y) * std::size_t(w) * 3],
                        &whole[(std::size_t(y + sy) * std::size_t(shown.width) + std::size_t(sx)) * 3],
                        std::size_t(cw) * 3);
    } catch (const std::bad_alloc&) {
        ReportError(kNoMemory, module, kSubEnter, 4);
        ReleaseSource();
        return false;
    }
    m_source = source;
    m_frame = frame;
    return true;
}

// Comparing sizes is enough: the part lies inside the frame, so one of full size must start at 0,
// 0.
bool CSourceOptMode::IsCut() const {
    return m_width != m_sourceWidth || m_height != m_sourceHeight;
}

// The source stride is the whole frame's width, the output stride the part's. With the part at
// 100, 50 in a frame 800 wide and 3 channels, the first row starts at byte (50 * 800 + 100) * 3 =
// 120300.
void CSourceOptMode::CropPart(const BYTE* whole, int channels, std::vector<BYTE>* out) const {
    const std::size_t row = std::size_t(m_width) * std::size_t(channels);
    out->resize(row * std::size_t(m_height));
    for (int y = 0; y < m_height; ++y)
        std::memcpy(out->data() + std::size_t(y) * row,
                    whole + ((std::size_t(y) + std::size_t(m_part.top)) * std::size_t(m_sourceWidth) +
                             std::size_t(m_part.left)) * std::size_t(channels),
                    row);
}

// Bytes of the whole buffer outside the part are left as they were. Both buffers must have the
// sizes CropPart works with, for the same channel count.
void CSourceOptMode::PastePart(const BYTE* part, int channels, BYTE* whole) const {
    const std::size_t row = std::size_t(m_width) * std::size_t(channels);
    for (int y = 0; y < m_height; ++y)
        std::memcpy(whole + ((std::size_t(y) + std::size_t(m_part.top)) * std::size_t(m_sourceWidth) +
                             std::size_t(m_part.left)) * std::size_t(channels),
                    part + std::size_t(y) * row, row);
}

void CSourceOptMode::RecordUndo(int action) {
    if (CQSlicerDoc* doc = Document())
        doc->RecordUndo(action, m_source);
}

// No action is named here, so this must follow its RecordUndo before anything else is recorded.
void CSourceOptMode::DiscardUndo() {
    if (CQSlicerDoc* doc = Document())
        doc->UndoManager().DiscardLast();
}

void CSourceOptMode::SetModified() {
    if (CQSlicerDoc* doc = Document())
        doc->SetModifiedFlag(TRUE);
}

void CSourceOptMode::RepaintToolPanes() {
    for (int i = 0; i < GetToolCount(); ++i)
        if (CImagePane* pane = GetTool(i)->GetPane())
            pane->update();
}

int LoadFileMask(const char* path, int width, int height, bool fit, std::vector<BYTE>* out,
                 int* outWidth, int* outHeight) {
    CQAikImage image;
    if (!path || image.Load(path, TRUE, TRUE) <= 0 || !image.GetFrame(0))
        return 1;
    const ImageFrame& f = *image.GetFrame(0);
    // Without fit each axis is limited separately: a 60 x 200 file against 100 x 80 gives 60 x 80,
    // so proportions may change when pixels are resampled.
    const int tw = fit ? width : std::min(width, f.width);
    const int th = fit ? height : std::min(height, f.height);
    if (tw <= 0 || th <= 0 || f.width <= 0 || f.height <= 0)
        return 2;
    try {
        out->assign(std::size_t(tw) * std::size_t(th), 0);
        const bool same = tw == f.width && th == f.height;
        // No scaling is needed here: the target is no larger than the file's mask, so each row is
        // the start of a mask row.
        if (f.mask && (!fit || same)) {
            for (int y = 0; y < th; ++y)
                std::memcpy(out->data() + std::size_t(y) * std::size_t(tw),
                            f.mask + std::size_t(y) * std::size_t(f.width), std::size_t(tw));
        } else if (f.mask) {
            qlm::ScopedBuf plane(MakePlane(f.mask, f.width, f.height));
            if (!plane)
                return 3;
            qlm::ScopedBuf resampled;
            const SIZE size{tw, th};
            if (!q32BufferResampleEx(&size, plane.Get(), resampled.Out(), 0, 0,
                                     GetResampleMethod()) ||
                !buf32GetMem(resampled.Get(), 0, 0, tw, th, out->data()))
                return 4;
        } else {
            qlm::ScopedBuf rgb(Frame24Copy(f));
            if (!rgb)
                return 2;
            // Declared outside the branch because pixels may borrow its handle until the grey
            // conversion is done.
            qlm::ScopedBuf resampled;
            HBUF pixels = rgb.Get();
            if (!same) {
                const SIZE size{tw, th};
                if (!q32BufferResampleEx(&size, pixels, resampled.Out(), 0, 0, GetResampleMethod()))
                    return 4;
                // NormalizeBuffer takes the handle by address and can replace it, so ownership is
                // given up first and whatever comes back is taken again, before the result is
                // tested.
                HBUF normal = resampled.Release();
                const BOOL normalised = NormalizeBuffer(&normal);
                resampled.Reset(normal);
                if (!normalised)
                    return 4;
                pixels = resampled.Get();
            }
            CvtOptions options;
            cvt32GetDefOptions(9, &options);
            qlm::ScopedBuf grey;
            if (!cvt32BufType(2, 0, kCvtTypeRgb, kCvtTypeGrey, pixels, grey.Out(), &options, 0, 0,
                              0, 0) ||
                !buf32GetMem(grey.Get(), 0, 0, tw, th, out->data()))
                return 5;
        }
    } catch (const std::bad_alloc&) {
        return 2;
    }
    *outWidth = tw;
    *outHeight = th;
    // The output size is written only on success; after a failure the vector may already have been
    // resized, so its contents must not be used.
    return 0;
}

// The origin is in image pixels, so it is subtracted before the pane applies its zoom: with origin
// 100, 50, point (130, 70) reaches the pane as (30, 20).
void COffsetZoomMapper::ImageToViewRect(RECT* rect) const {
    *rect = RECT{rect->left - m_origin.x, rect->top - m_origin.y, rect->right - m_origin.x,
                 rect->bottom - m_origin.y};
    m_pane.ImageToViewRect(rect);
}

void COffsetZoomMapper::ImageToViewPoint(POINT* point) const {
    *point = POINT{point->x - m_origin.x, point->y - m_origin.y};
    m_pane.ImageToViewPoint(point);
}

// The inverse runs in the opposite order: the zoom is undone first, then the origin is added in
// image pixels.
void COffsetZoomMapper::ViewToImageRect(RECT* rect) const {
    m_pane.ViewToImageRect(rect);
    *rect = RECT{rect->left + m_origin.x, rect->top + m_origin.y, rect->right + m_origin.x,
                 rect->bottom + m_origin.y};
}

void COffsetZoomMapper::ViewToImagePoint(POINT* point) const {
    m_pane.ViewToImagePoint(point);
    *point = POINT{point->x + m_origin.x, point->y + m_origin.y};
}
