// CQAikImage::Draw and CQAikImage::DrawFramePreview: the frame goes to the
// window's tiled display queue; each tile's rows are sampled from the frame
// at the zoom and handed to the display output.
#include "aik_image.h"

#include "display_queue.h"
#include "widget_services.h"

#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// What the tile receiver needs while the queue runs.
struct DrawJob {
    HDC dc = nullptr;
    const ImageFrame* frame = nullptr;
    const BYTE* pixels = nullptr;
    int bits = 0;
    int x = 0; // the frame's top-left in the window
    int y = 0;
    int magnify = 1; // z >= 1
    int shrink = 1;  // f >= 1
    BOOL lowColour = FALSE;
    int passThrough = 0;
    std::vector<BYTE> rows; // scratch rows of one tile
};

// The source coordinate of a window coordinate along one axis.
int SourceOf(int window, int origin, const DrawJob& job, int limit) {
    const int offset = window - origin;
    const int s = job.magnify > 1 ? offset / job.magnify : offset * job.shrink;
    return std::clamp(s, 0, limit - 1);
}

int TileReceiver(int code, int, RECT* tile, void* user) {
    auto* job = static_cast<DrawJob*>(user);
    if (code == kQueueStart) {
        DISP32DEVINFO info;
        if (disp32GetDevInfo(&info) && info.displayClass <= 3) job->lowColour = TRUE;
        return 1;
    }
    if (code != kQueueTile || !tile) return 1;
    const int w = tile->right - tile->left, h = tile->bottom - tile->top;
    if (w <= 0 || h <= 0) return 1;
    const int bpp = job->bits / 8;
    const ImageFrame& f = *job->frame;
    const std::size_t rowBytes = std::size_t(w) * std::size_t(bpp);
    try {
        job->rows.resize(rowBytes * std::size_t(h));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (int ty = 0; ty < h; ++ty) {
        const int sy = SourceOf(tile->top + ty, job->y, *job, f.height);
        const BYTE* src = job->pixels + std::size_t(sy) * std::size_t(f.width) * std::size_t(bpp);
        BYTE* dst = job->rows.data() + std::size_t(ty) * rowBytes;
        for (int tx = 0; tx < w; ++tx) {
            const int sx = SourceOf(tile->left + tx, job->x, *job, f.width);
            std::copy_n(src + std::size_t(sx) * std::size_t(bpp), bpp,
                        dst + std::size_t(tx) * std::size_t(bpp));
        }
    }
    HDISP out = 0;
    const HPALETTE palette = job->bits == 8 ? f.palette : 0;
    if (!disp32ShowInit(&out, job->dc, job->bits, *tile, palette, job->lowColour,
                        job->passThrough))
        return 0;
    const bool shown = disp32ShowData(out, job->rows.data(), 0, 0, h, int(rowBytes)) != 0;
    disp32ShowEnd(out);
    return shown ? 1 : 0;
}

void FillGrey(HDC dc, const RECT& r) {
    if (QPainter* painter = qlm::PainterFromDc(dc))
        painter->fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top),
                          QColor(192, 192, 192));
}

} // namespace

void CQAikImage::Draw(HWND window, HDC dc, const RECT* clip, int x, int y, int zoom,
                      int passThrough1, int) const {
    if (m_frameCount <= 0 || !m_frames) return;
    const ImageFrame& f = m_frames[0];
    DrawJob job;
    job.dc = dc;
    job.frame = &f;
    job.x = x;
    job.y = y;
    job.passThrough = passThrough1;
    int w = f.width, h = f.height;
    if (zoom >= 1) {
        job.magnify = zoom;
        w *= zoom;
        h *= zoom;
    } else {
        job.shrink = 2 - zoom;
        w = (2 * w + job.shrink) / (2 * job.shrink);
        h = (2 * h + job.shrink) / (2 * job.shrink);
    }
    CRect target(x, y, x + w, y + h);
    if (clip) {
        CRect c(*clip);
        target = CRect(std::max(target.left, c.left), std::max(target.top, c.top),
                       std::min(target.right, c.right), std::min(target.bottom, c.bottom));
    }
    if (target.IsRectEmpty()) return;
    int bw = 0, bh = 0, bits = 0;
    qlm::BufLock lock(f.buffer, kLockRead);
    if (!lock || !buf32GetWHU(f.buffer, &bw, &bh, &bits) || bw != f.width || bh != f.height ||
        (bits != 8 && bits != 24)) {
        FillGrey(dc, target);
        return;
    }
    job.pixels = lock.Pixels();
    job.bits = bits;
    D32QUEUEREQUEST request;
    request.callback = TileReceiver;
    request.userData = &job;
    if (!d32AddQueue(window, &target, 0, 0, 1, 0, &request)) {
        FillGrey(dc, target);
        return;
    }
    // The job lives on this stack: the queue must be done before it goes.
    d32IsInQueue(window, 1);
}

void CQAikImage::DrawFramePreview(HWND window, int frame) const {
    QWidget* widget = qlm::WidgetFromHwnd(window);
    if (!widget || m_frameCount <= 0) return;
    const int cw = widget->width(), ch = widget->height();
    // An empty window can show nothing (and no factor would ever fit).
    if (cw <= 0 || ch <= 0 || m_canvasWidth <= 0 || m_canvasHeight <= 0) return;
    const HDC dc = qlm::GetWindowDc(window);
    if (!dc) {
        // Qt paints only inside the paint event: ask for one, which draws.
        widget->update();
        return;
    }
    const ImageFrame& f = m_frames[frame >= m_frameCount || frame < 0 ? 0 : frame];
    CQAikImage grey;
    if (!grey.SetFromFrameOnGrey(f)) return;
    if (QPainter* painter = qlm::PainterFromDc(dc))
        painter->fillRect(QRect(0, 0, cw, ch), widget->palette().window());
    int e = std::max({1, (m_canvasWidth + cw - 1) / cw, (m_canvasHeight + ch - 1) / ch});
    const int x = cw / 2 - (m_canvasWidth / 2 - f.left) / e;
    const int y = ch / 2 - (m_canvasHeight / 2 - f.top) / e;
    const RECT client{0, 0, cw, ch};
    grey.Draw(window, dc, &client, x, y, 2 - e, 0, 0);
}
