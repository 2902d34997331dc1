/*
 * Draws an image with its mask over a backdrop or checkerboard, zoomed and in tiles, into a device
 * context. BuildComposite merges a frame list into one work image, or shares the buffers of a lone
 * item that fills it, and keeps a rectangle record for each list index; UpdateItem redoes one item
 * while its rectangle is unchanged. Both Paint methods gather plane pointers and go through
 * PaintTiles, whose callback computes the output pixels. Zoom 1 and up enlarges, while 0 and below
 * reduces by 2 minus the value. CImagePainter::Paint draws nothing until a composite exists.
 */
#include "image_painter.h"

#include "display_queue.h"
#include "frame_list.h"
#include "frame_wnd.h"
#include "message.h"
#include "ui_settings.h"
#include "widget_services.h"
#include "win_app.h"
#include "window_utils.h"
#include "zoom_mapper.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Counts output pixels, after the zoom. It also sizes TileRecord::out, so DrawTile turns larger
// tiles away.
constexpr int kTileSide = 128;
// Large enough for a tile at any phase of the pattern: a start of at most 15 plus a tile offset of
// at most 127 reaches 142.
constexpr int kBoardSide = 178;
constexpr COLORREF kCheckerWhite = RGB(255, 255, 255);
constexpr COLORREF kCheckerGrey = RGB(204, 204, 204);

// The pixels a tile is drawn from; every plane has width x height pixels.
struct Planes {
    int width = 0;
    int height = 0;
    // Borrowed pointers: the locks or blocks behind them must last until the tiles are drawn.
    const BYTE* image = nullptr;
    const BYTE* mask = nullptr;     // null reads 255
    const BYTE* backdrop = nullptr; // null: the checkerboard
};

// A zoomed length: times z, or divided by 2 - z rounded half up.
int ZoomLength(int length, int zoom) {
    if (zoom >= 1)
        return length * zoom;
    // Zoom 0 halves and -1 takes a third. Five pixels at zoom 0 give (10 + 2) / 4 = 3, and ten at
    // zoom -1 give (20 + 3) / 6 = 3.
    const int s = 2 - zoom;
    return (2 * length + s) / (2 * s);
}

// The 16 x 16 checkerboard pattern tiled over 178 x 178 pixels.
qlm::ScopedBuf MakeCheckerboard() {
    // Size and pixel rows are handed to buf32Alloc as one block, so the order of these members
    // matters.
    struct {
        WORD width = 16, height = 16;
        BYTE pixels[16 * 16 * 3];
    } pattern;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Squares of 8 pixels: (0, 0) and (8, 8) are white, (8, 0) and (0, 8) grey.
            const COLORREF c = (x < 8) == (y < 8) ? kCheckerWhite : kCheckerGrey;
            BYTE* p = pattern.pixels + (y * 16 + x) * 3;
            p[0] = GetRValue(c), p[1] = GetGValue(c), p[2] = GetBValue(c);
        }
    qlm::ScopedBuf board;
    buf32Alloc(board.Out(), 24, kBoardSide, kBoardSide, kBufKindPattern, &pattern);
    return board;
}

// One paint call's tiles: the planes, the zoom and the output.
struct TileRecord {
    Planes planes;
    HDC dc = nullptr;
    HWND window = nullptr;
    int originX = 0, originY = 0;
    int zoom = 1;
    BOOL dither = FALSE;
    BOOL second = FALSE;
    const BYTE* board = nullptr; // kBoardSide x kBoardSide, 24-bit
    std::vector<BYTE> out;       // one client tile, 24-bit
};

// Computes one tile pixel by pixel in output space: each output pixel picks a single source pixel,
// without averaging, and blends it over the backdrop or board. Answers 0 only when the tile cannot
// be shown.
int DrawTile(TileRecord& r, const RECT& tile) {
    // The tile relative to the zoomed image's top-left.
    const CRect rel(tile.left - r.originX, tile.top - r.originY, tile.right - r.originX,
                    tile.bottom - r.originY);
    const int w = rel.Width(), h = rel.Height();
    // Protects r.out and the board, which are sized for tiles of at most kTileSide on a side.
    if (w <= 0 || h <= 0 || w > kTileSide || h > kTileSide)
        return 1;
    const Planes& p = r.planes;
    const int s = r.zoom >= 1 ? 0 : 2 - r.zoom;
    // Source index of an output column or row, held inside the planes.
    auto source = [&](int v, int limit) {
        // Output column 4 at zoom -1 reads source column 12, and column 7 at zoom 3 reads column
        // 2.
        const int i = s ? v * s : v / r.zoom;
        return std::clamp(i, 0, limit - 1);
    };
    // The phase is counted from the zoomed image's corner, so the pattern runs on across tile
    // borders: a tile starting at 133 begins at pattern column 5. Adding 16 keeps a negative start
    // in range, as -3 becomes 13.
    const int boardX = ((rel.left % 16) + 16) % 16, boardY = ((rel.top % 16) + 16) % 16;
    for (int v = 0; v < h; ++v) {
        const std::size_t row = std::size_t(source(rel.top + v, p.height)) * std::size_t(p.width);
        const BYTE* boardRow = r.board + std::size_t(boardY + v) * kBoardSide * 3;
        // Rows are packed to this tile's own width, not to kTileSide; the stride given to
        // disp32ShowData below has to agree.
        BYTE* out = r.out.data() + std::size_t(v) * std::size_t(w) * 3;
        for (int u = 0; u < w; ++u, out += 3) {
            const std::size_t at = row + std::size_t(source(rel.left + u, p.width));
            const BYTE* image = p.image + at * 3;
            const BYTE* back = p.backdrop ? p.backdrop + at * 3 : boardRow + (boardX + u) * 3;
            const int m = p.mask ? p.mask[at] : 255;
            // Mask values 255 and 0 copy exactly, since the shift divides by 256 and would darken
            // a full 255. For mask 64, back 200 and image 40 the result is (38200 + 2560) >> 8 =
            // 159.
            for (int c = 0; c < 3; ++c)
                out[c] = m == 255 ? image[c]
                         : m == 0 ? back[c]
                                  : BYTE((back[c] * (255 - m) + image[c] * m) >> 8);
        }
    }
    HDISP show = 0;
    const bool shown = disp32ShowInit(&show, r.dc, 24, tile, 0, r.dither, r.second) &&
                       disp32ShowData(show, r.out.data(), 0, 0, h, w * 3);
    if (show)
        disp32ShowEnd(show);
    // Dropping the window's queue keeps the remaining tiles from being tried after a failure.
    if (!shown) {
        d32DeleteQueue(r.window);
        return 0;
    }
    return 1;
}

int TileCallback(int code, int, RECT* tile, void* data) {
    TileRecord& r = *static_cast<TileRecord*>(data);
    if (code == kQueueStart) {
        DISP32DEVINFO info;
        // Only ever switches dithering on, so a caller's TRUE survives and a FALSE can be
        // overruled by the display class.
        if (disp32GetDevInfo(&info) && info.displayClass <= 3)
            r.dither = TRUE;
        return 1;
    }
    return code == kQueueTile ? DrawTile(r, *tile) : 1;
}

// Draws the part of area that the zoomed planes cover, in tiles.
void PaintTiles(HWND window, HDC dc, const RECT& area, int x, int y, int zoom, BOOL dither,
                BOOL second, const Planes& planes) {
    const CRect zoomed(x, y, x + ZoomLength(planes.width, zoom),
                       y + ZoomLength(planes.height, zoom));
    CRect part;
    if (!part.IntersectRect(zoomed, area))
        return;
    // The queue gets a pointer to this local record, and the record points into the locked board.
    // The tiles therefore have to be drawn before this function returns.
    TileRecord record;
    record.planes = planes;
    record.dc = dc;
    record.window = window;
    record.originX = x, record.originY = y;
    record.zoom = zoom;
    record.dither = dither;
    record.second = second;
    qlm::ScopedBuf board = MakeCheckerboard();
    // Declared after the buffer, so the lock is released before the buffer is freed.
    qlm::BufLock boardPixels(board.Get());
    bool ready = board && boardPixels;
    if (ready) {
        record.board = boardPixels.Pixels();
        // Running out of memory here must not escape into the paint call; it leads to the grey
        // fill below instead.
        try {
            record.out.resize(std::size_t(kTileSide) * kTileSide * 3);
        } catch (const std::bad_alloc&) {
            ready = false;
        }
    }
    const D32QUEUEREQUEST request{1, &TileCallback, &record, kTileSide, kTileSide};
    if (ready && d32AddQueue(window, &part, 0, 0, 1, 0, &request)) {
        d32IsInQueue(window, 1);
        return;
    }
    // Without the buffers the covered part shows light grey.
    if (QPainter* painter = qlm::PainterFromDc(dc))
        painter->fillRect(QRect(part.left, part.top, part.Width(), part.Height()),
                          QColor(192, 192, 192));
}

QWidget* MainWidget() {
    CWinApp* app = CWinApp::Current();
    return app ? app->GetMainWnd() : nullptr;
}

// Copies w x h pixels of bpp bytes (rows srcStride bytes apart; null fills
// 255) to (x, y) of a target of width x height, dropping what falls outside.
void CopyBlock(BYTE* target, int width, int height, int x, int y, const BYTE* source,
               std::size_t srcStride, int w, int h, int bpp) {
    // Clips the block against the target. A block of 10 columns at x = -2 in a target of width 5
    // covers columns 0 to 4 and reads from source column 2.
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int right = std::min(x + w, width), bottom = std::min(y + h, height);
    if (right <= left || bottom <= top)
        return;
    const std::size_t bytes = std::size_t(right - left) * std::size_t(bpp);
    for (int row = top; row < bottom; ++row) {
        // Target rows are packed at the full target width; only the source has a stride of its
        // own.
        BYTE* to = target + (std::size_t(row) * std::size_t(width) + std::size_t(left)) * bpp;
        if (!source) {
            std::memset(to, 255, bytes);
            continue;
        }
        // Subtracting x and y turns target positions back into source positions, which skips what
        // was clipped at the left and top.
        std::memcpy(to, source + std::size_t(row - y) * srcStride + std::size_t(left - x) * bpp,
                    bytes);
    }
}

// A 24-bit view of a frame's pixels: its own buffer, or a converted copy.
struct Frame24 {
    // Owns the converted pixels, if there are any. buffer is then only an alias of it, or else the
    // frame's own handle, so this object must outlive any lock on buffer.
    qlm::ScopedBuf copy;
    HBUF buffer = 0;
    int width = 0, height = 0;

    explicit Frame24(const ImageFrame& frame) {
        int bits = 0;
        // On failure buffer stays 0, which callers test before they use the pixels.
        if (!buf32GetWHU(frame.buffer, &width, &height, &bits))
            return;
        if (bits == 24) {
            buffer = frame.buffer;
        } else {
            copy.Reset(Frame24Copy(frame));
            buffer = copy.Get();
        }
        // The buffer and the frame may disagree about the size, so only the part that both have is
        // offered.
        width = std::min(width, frame.width);
        height = std::min(height, frame.height);
    }
};

} // namespace

CPainterImage::~CPainterImage() {
    // May be a second handle made by ShareOnlyItem on an item's own buffer, or one allocated by
    // BuildComposite; either way this object gives it back.
    if (m_backdrop)
        buf32Free(m_backdrop);
}

CImagePainter::CImagePainter() = default;
CImagePainter::~CImagePainter() = default;

int CImagePainter::BuildComposite(CPainterPane* pane, CFrameList* list, int frame, int width,
                                  int height) {
    // The old composite goes first, so every early return leaves the painter empty and not with
    // stale pixels.
    m_rects.clear();
    m_image.reset();
    const int w = width > 0 ? width : 3, h = height > 0 ? height : 3;
    // Without items the pane draws its empty pattern: no buffers are kept.
    if (!list || list->GetCount() == 0)
        return 0;
    // Tried before any allocation. When it answers false it has changed neither m_image nor
    // m_rects, and the copying path can start from scratch.
    if (ShareOnlyItem(pane, list, frame, w, h))
        return 1;
    auto image = std::make_unique<CPainterImage>();
    bool ok = image->AllocFrames(1, w, h, 24);
    if (ok) {
        ImageFrame& f = *image->GetFrame(0);
        f.mask = static_cast<BYTE*>(std::malloc(std::size_t(w) * std::size_t(h)));
        ok = f.mask && buf32Alloc(&image->m_backdrop, 24, w, h, kBufKindPlain, nullptr);
        // Starts fully opaque; MergeItem later writes each item's own mask into its rectangle.
        if (f.mask)
            std::memset(f.mask, 255, std::size_t(w) * std::size_t(h));
    }
    if (!ok) {
        QWidget* main = MainWidget();
        return ShowMessageBox(main ? qlm::HwndFromWidget(main) : nullptr, 1001, 0, 0, 0, 0, 0,
                              FALSE);
    }
    // Has to be in place before the loop, because MergeItem writes into m_image. Items are merged
    // in list order, so a later one covers an earlier one where they overlap.
    m_image = std::move(image);
    const int count = list ? list->GetCount() : 0;
    for (int i = 0; i < count; ++i) {
        // A null item gets a record too, which keeps the index in m_rects equal to the index in
        // the list. GetPixel and UpdateItem rely on that.
        auto record = std::make_unique<CRectRecord>();
        CFrameItem* item = list->GetItem(i);
        if (item) {
            item->GetSourceRect(&record->rect);
            // An item that could not be merged is marked empty: Paint shows a checker in its place
            // and GetPixel answers -1.
            record->empty = !MergeItem(pane, item, frame, record->rect);
        }
        m_rects.push_back(std::move(record));
    }
    return count;
}

int CImagePainter::UpdateItem(CPainterPane* pane, CFrameList* list, int frame, int width,
                              int height, int item) {
    const int count = list ? list->GetCount() : 0;
    // A lone item is shared again rather than copied into the old pixels.
    if (m_image && count > 1 && int(m_rects.size()) == count && item >= 0 && item < count &&
        list->GetItem(item) && m_rects[std::size_t(item)]) {
        CFrameItem* entry = list->GetItem(item);
        CRectRecord& record = *m_rects[std::size_t(item)];
        CRect rect;
        entry->GetSourceRect(&rect);
        // Only an unmoved item can be redone in place. With another rectangle the pixels at its
        // old position would stay behind, so everything is built again.
        if (rect == record.rect) {
            record.empty = !MergeItem(pane, entry, frame, rect);
            return count;
        }
    }
    return BuildComposite(pane, list, frame, width, height);
}

// One item that fills the work image with 24-bit pixels of the same size is
// shown from its own buffers: the work image and the backdrop are second
// handles on them (no copy), the mask a copy when the frame has one, else none
// (every pixel opaque, so the backdrop is never seen and none is kept).
bool CImagePainter::ShareOnlyItem(CPainterPane* pane, CFrameList* list, int frame, int width,
                                  int height) {
    CFrameItem* item = list && list->GetCount() == 1 ? list->GetItem(0) : nullptr;
    CQAikImage* image = nullptr;
    CQAikImage* piece = nullptr;
    if (!pane || !item || item->IsIncomplete() || !pane->GetFrameImage(item, &image) || !image ||
        frame < 0 || frame >= image->GetFrameCount())
        return false;
    CRect rect;
    item->GetSourceRect(&rect);
    const ImageFrame& f = *image->GetFrame(frame);
    // The item must cover the work image exactly, in position as well as in size, since its buffer
    // takes the place of the composite.
    if (rect != CRect(0, 0, width, height) || f.width != width || f.height != height)
        return false;
    // Built aside and moved into m_image only at the end, so each refusal on the way simply drops
    // it.
    auto work = std::make_unique<CPainterImage>();
    if (!work->SetFromFrameShared(f))
        return false;
    const std::size_t n = std::size_t(width) * std::size_t(height);
    if (image->FrameHasMask(frame)) {
        ImageFrame& shared = *work->GetFrame(0);
        shared.mask = static_cast<BYTE*>(std::malloc(n));
        if (!shared.mask)
            return false;
        std::memcpy(shared.mask, f.mask, n);
        const ImageFrame* back = item->GetSourcePiece(&piece) && piece->GetFrameCount() > 0
                                     ? piece->GetFrame(0)
                                     : nullptr;
        // Painting indexes the backdrop with the work image's width, so its buffer and its frame
        // must both match that size exactly and hold 24-bit pixels. Otherwise the item is copied
        // by BuildComposite.
        int bw = 0, bh = 0, bits = 0;
        if (!back || !buf32GetWHU(back->buffer, &bw, &bh, &bits) || bits != 24 || bw != width ||
            bh != height || back->width != width || back->height != height ||
            !buf32ShareBuf(back->buffer, &work->m_backdrop))
            return false;
    }
    m_image = std::move(work);
    auto record = std::make_unique<CRectRecord>();
    record->rect = rect;
    record->empty = FALSE;
    m_rects.push_back(std::move(record));
    return true;
}

void CImagePainter::Clear() {
    m_rects.clear();
    m_image.reset();
}

BOOL CImagePainter::MergeItem(CPainterPane* pane, CFrameItem* item, int frame, const CRect& rect) {
    // Copies one item into the work image, its backdrop and its mask, all at the item's rectangle.
    // FALSE means that nothing was written.
    CQAikImage* image = nullptr;
    CQAikImage* piece = nullptr;
    // The piece is the backdrop of masked pixels only.
    if (!pane || item->IsIncomplete() || !pane->GetFrameImage(item, &image) || !image ||
        frame < 0 || frame >= image->GetFrameCount() ||
        (image->FrameHasMask(frame) && (!item->GetSourcePiece(&piece) || !piece)))
        return FALSE;
    ImageFrame& work = *m_image->GetFrame(0);
    const ImageFrame& f = *image->GetFrame(frame);
    // Declared ahead of the locks so that a converted copy is still there when they are released.
    Frame24 pixels(f);
    if (!pixels.buffer)
        return FALSE;
    qlm::BufLock source(pixels.buffer, kLockRead);
    qlm::BufLock target(work.buffer);
    if (!source || !target)
        return FALSE;
    // Everything stays inside the item's rectangle and each source's size.
    const int w = std::min<int>(pixels.width, rect.Width());
    const int h = std::min<int>(pixels.height, rect.Height());
    // The stride comes from the buffer's real width, not from pixels.width, which may have been
    // cut down to the frame's width.
    std::size_t stride = 0;
    {
        int bw = 0;
        buf32GetWHU(pixels.buffer, &bw, nullptr, nullptr);
        stride = std::size_t(bw) * 3;
    }
    CopyBlock(target.Pixels(), work.width, work.height, rect.left, rect.top, source.Pixels(),
              stride, w, h, 3);
    // Without a piece the backdrop keeps its old content, which does not show because the mask
    // written below is then 255 throughout.
    if (m_image->m_backdrop && piece && piece->GetFrameCount() > 0) {
        Frame24 back(*piece->GetFrame(0));
        qlm::BufLock backPixels(back.buffer, kLockRead);
        qlm::BufLock backTarget(m_image->m_backdrop);
        if (back.buffer && backPixels && backTarget) {
            int bw = 0;
            buf32GetWHU(back.buffer, &bw, nullptr, nullptr);
            CopyBlock(backTarget.Pixels(), work.width, work.height, rect.left, rect.top,
                      backPixels.Pixels(), std::size_t(bw) * 3, std::min(w, back.width),
                      std::min(h, back.height), 3);
        }
    }
    // Null makes CopyBlock write 255, which also wipes an earlier mask when an item is merged
    // again without one.
    const BYTE* mask = image->FrameHasMask(frame) ? f.mask : nullptr;
    CopyBlock(work.mask, work.width, work.height, rect.left, rect.top, mask, std::size_t(f.width),
              w, h, 1);
    return TRUE;
}

LONG CImagePainter::GetPixel(int item, int x, int y) const {
    // The point is in work image coordinates, not relative to the item; the item's rectangle only
    // decides whether the point belongs to it.
    if (!m_image || item < 0 || item >= int(m_rects.size()) || !m_rects[std::size_t(item)])
        return -1;
    const CRectRecord& record = *m_rects[std::size_t(item)];
    const ImageFrame& work = *m_image->GetFrame(0);
    if (record.empty || !record.rect.PtInRect(POINT{x, y}) || x < 0 || y < 0 || x >= work.width ||
        y >= work.height)
        return -1;
    BUF32INFO info;
    if (!buf32GetInfo(work.buffer, &info) || info.storageKind != kBufStorageMemory ||
        info.bytesPerPixel != 3)
        return -1;
    qlm::BufLock lock(work.buffer, kLockRead);
    if (!lock)
        return -1;
    // The composite's rows are read as packed, with width * 3 bytes each.
    const BYTE* p = lock.Pixels() + (std::size_t(y) * std::size_t(work.width) + std::size_t(x)) * 3;
    return LONG(RGB(p[0], p[1], p[2]));
}

void CImagePainter::Paint(HWND window, HDC dc, const RECT* rect, int x, int y,
                          CZoomMapper* mapper) {
    if (!m_image || !rect || !mapper)
        return;
    const int zoom = mapper->GetZoom();
    ImageFrame& work = *m_image->GetFrame(0);
    // Both locks are held to the end of the function because planes only borrows their pixel
    // pointers.
    qlm::BufLock pixels(work.buffer, kLockRead);
    qlm::BufLock backdrop(m_image->m_backdrop, kLockRead);
    if (!pixels)
        return;
    Planes planes;
    planes.width = work.width;
    planes.height = work.height;
    planes.image = pixels.Pixels();
    planes.mask = work.mask;
    // With the checkerboard option on, backdrop stays null and DrawTile puts the board behind the
    // masked pixels.
    if (!(UiFlags & kUiCheckerboard))
        planes.backdrop = backdrop.Pixels();

    const CRect area(*rect);
    // Gives the part of a record inside the repaint area, in view coordinates. It works on a copy,
    // because ImageToViewRect changes the rectangle it is given.
    auto mapped = [&](const CRectRecord& record, CRect* part) {
        CRect r = record.rect;
        mapper->ImageToViewRect(&r);
        return part->IntersectRect(r, area) != 0;
    };
    // Only empty records that touch the repaint area count, so an empty item scrolled out of view
    // does not force the slower path.
    const bool anyEmpty = std::any_of(m_rects.begin(), m_rects.end(), [&](const auto& record) {
        CRect part;
        return record && record->empty && mapped(*record, &part);
    });
    // The usual case: the whole area is painted from the composite in one run of tiles.
    if (!anyEmpty) {
        PaintTiles(window, dc, area, x, y, zoom, FALSE, FALSE, planes);
        return;
    }
    QWidget* main = MainWidget();
    const BOOL dither = !main || !main->isActiveWindow();
    QPainter* painter = qlm::PainterFromDc(dc);
    // With an empty item in view each record is painted alone, in list order, so a later one
    // covers an earlier one where they overlap.
    for (const auto& record : m_rects) {
        CRect part;
        if (!record || !mapped(*record, &part))
            continue;
        if (!record->empty) {
            PaintTiles(window, dc, part, x, y, zoom, dither, FALSE, planes);
        } else if (painter) {
            // The checker's phase is anchored at image point 0, 0.
            FillChecker(*painter, part.left - x, part.top - y, part.left, part.top, part.right,
                        part.bottom, kCheckerWhite, kCheckerGrey, 8, 8);
        }
    }
}

void PlanePainter::Paint(HWND window, HDC dc, const RECT* rect, CZoomMapper*, int x, int y,
                         int zoom, BOOL dither, BOOL secondFlag) const {
    // The planes are used through the stored pointers without any lock, so their memory has to
    // stay valid for the whole call. The mapper is not used; the zoom comes as an argument.
    if (!IsComplete() || !rect)
        return;
    Planes planes;
    planes.width = m_width;
    planes.height = m_height;
    planes.image = m_image;
    planes.mask = m_mask;
    if (!(UiFlags & kUiCheckerboard))
        planes.backdrop = m_backdrop;
    PaintTiles(window, dc, *rect, x, y, zoom, dither, secondFlag, planes);
}
