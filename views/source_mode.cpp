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
    out->assign(std::size_t(frame.width) * std::size_t(frame.height) * 3, 0);
    return buf32GetMem(rgb.Get(), 0, 0, frame.width, frame.height, out->data()) != 0;
}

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
    return image != m_source;
}

LONG CSourceOptMode::GetPixelColour(const POINT& p) const {
    if (m_pixels.empty() || p.x < 0 || p.y < 0 || p.x >= m_width || p.y >= m_height)
        return -1;
    const BYTE* px = &m_pixels[(std::size_t(p.y) * std::size_t(m_width) + std::size_t(p.x)) * 3];
    return LONG(RGB(px[0], px[1], px[2]));
}

bool InImageClientRect(const CImagePane& pane, const QPoint& point) {
    RECT r;
    pane.GetImageClientRect(&r);
    return point.x() >= r.left && point.x() < r.right && point.y() >= r.top && point.y() < r.bottom;
}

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
    m_pixels.clear();
    m_pixels.shrink_to_fit();
    m_backdrop.clear();
    m_backdrop.shrink_to_fit();
}

bool CSourceOptMode::LoadSource(int module, bool checkSize, CLMEArea** area) {
    ReleaseSource();
    IOptimizerNavigator* navigator = m_pane ? m_pane->GetNavigator() : nullptr;
    CLMBaseImage* source = nullptr;
    if (!navigator || !navigator->GetSourceImageAndSettings(&source, area) || !source || !*area ||
        source->GetFrameCount() <= 0)
        return false;
    CQAikImage* display = navigator->GetDisplayImage();
    if (!display || !display->GetFrame(0))
        return false;
    WaitCursor wait;
    const int frame = std::clamp(navigator->GetSelectedFrame(), 0, source->GetFrameCount() - 1);
    std::unique_ptr<CQAikImage> working(source->BuildOutputImage(frame));
    if (!working) {
        ReportError(kNoMemory, module, kSubEnter, 1);
        return false;
    }
    const ImageFrame* f = working->GetFrame(0);
    if (!f || f->width <= 0 || f->height <= 0) {
        ReportError(kUnknown, module, kSubEnter, 2);
        return false;
    }
    if (checkSize && (f->width < kMinSide || f->height < kMinSide)) {
        ReportError(kTooSmall, module, kSubEnter, 3);
        return false;
    }
    const int w = f->width, h = f->height;
    std::vector<BYTE> back;
    try {
        if (!ReadFrameRgb(*f, &m_pixels)) {
            ReportError(kNoMemory, module, kSubEnter, 4);
            return false;
        }
        // The backdrop is the bar's picture over the same area; what it
        // does not cover stays white.
        m_backdrop.assign(std::size_t(w) * std::size_t(h) * 3, kWhite);
        const ImageFrame& shown = *display->GetFrame(0);
        if (!ReadFrameRgb(shown, &back)) {
            ReportError(kNoMemory, module, kSubEnter, 4);
            m_pixels.clear();
            return false;
        }
        const int cw = std::min(w, shown.width), ch = std::min(h, shown.height);
        for (int y = 0; y < ch; ++y)
            std::memcpy(&m_backdrop[std::size_t(y) * std::size_t(w) * 3],
                        &back[std::size_t(y) * std::size_t(shown.width) * 3], std::size_t(cw) * 3);
    } catch (const std::bad_alloc&) {
        ReportError(kNoMemory, module, kSubEnter, 4);
        ReleaseSource();
        return false;
    }
    m_source = source;
    m_frame = frame;
    m_width = w;
    m_height = h;
    return true;
}

void CSourceOptMode::RecordUndo(int action) {
    if (CQSlicerDoc* doc = Document())
        doc->RecordUndo(action, m_source);
}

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
    const int tw = fit ? width : std::min(width, f.width);
    const int th = fit ? height : std::min(height, f.height);
    if (tw <= 0 || th <= 0 || f.width <= 0 || f.height <= 0)
        return 2;
    try {
        out->assign(std::size_t(tw) * std::size_t(th), 0);
        const bool same = tw == f.width && th == f.height;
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
            qlm::ScopedBuf resampled;
            HBUF pixels = rgb.Get();
            if (!same) {
                const SIZE size{tw, th};
                if (!q32BufferResampleEx(&size, pixels, resampled.Out(), 0, 0, GetResampleMethod()))
                    return 4;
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
    return 0;
}
