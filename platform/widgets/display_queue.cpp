/*
 * Paints pixel rows and tiles through QPainter behind handle-based calls. A PainterDc registers
 * itself while it lives, and disp32ShowInit ties an output to such a device context;
 * disp32ShowData then converts successive bands of rows to the emulated device's colours and draws
 * them until disp32ShowEnd drops the output. Separately, d32AddQueue stores tiled requests per
 * window, and d32IsInQueue runs their callbacks. The registries are function-local statics without
 * locks, so all calls belong on one thread.
 */
#include "display_queue.h"

#include "gdi_palette.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace qlm {

namespace {

// A device context handle is only the address of its PainterDc. This set tells whether that
// address still belongs to a living object before anyone dereferences it.
std::set<const PainterDc*>& LiveDcs() {
    static std::set<const PainterDc*> dcs;
    return dcs;
}

std::map<HWND, HDC>& WindowDcs() {
    static std::map<HWND, HDC> dcs;
    return dcs;
}

} // namespace

// A second PainterDc for the same window takes over its entry and remembers the handle it
// replaced. Putting that handle back relies on nested objects ending in reverse order of creation.
PainterDc::PainterDc(QPainter& painter, HWND window) : m_painter(painter), m_window(window) {
    LiveDcs().insert(this);
    if (m_window) {
        auto& dcs = WindowDcs();
        const auto it = dcs.find(m_window);
        m_previous = it == dcs.end() ? nullptr : it->second;
        dcs[m_window] = Handle();
    }
}

PainterDc::~PainterDc() {
    LiveDcs().erase(this);
    if (m_window) {
        if (m_previous)
            WindowDcs()[m_window] = m_previous;
        else
            WindowDcs().erase(m_window);
    }
}

HDC PainterDc::Handle() const { return reinterpret_cast<HDC>(const_cast<PainterDc*>(this)); }

// The cast pointer is only compared with the registered addresses until it is found there, so a
// handle whose painter has ended yields null instead of a read of freed memory.
QPainter* PainterFromDc(HDC dc) {
    const auto* object = reinterpret_cast<const PainterDc*>(dc);
    if (!dc || !LiveDcs().count(object)) return nullptr;
    return &object->Painter();
}

HDC GetWindowDc(HWND window) {
    const auto it = WindowDcs().find(window);
    return it == WindowDcs().end() ? nullptr : it->second;
}

} // namespace qlm

// Display output -------------------------------------------------------------

namespace {

// What one output keeps between init and end. An empty palette means that 8-bit pixels are grey
// levels, and shown counts the rows already painted, which is where the next band starts.
struct DisplayOutput {
    HDC dc = nullptr;
    int bits = 0;
    RECT rect{};
    std::vector<PALETTEENTRY> palette;
    bool dither = false;
    int displayClass = 5;
    bool hiColorDither = false;
    std::array<std::array<BYTE, 256>, 3> gamma{};
    bool gammaIdentity = true;
    int shown = 0;
};

std::map<HDISP, std::unique_ptr<DisplayOutput>>& Outputs() {
    static std::map<HDISP, std::unique_ptr<DisplayOutput>> outputs;
    return outputs;
}

// Skips 0, which callers get as the failed handle, and any id still in use once the counter has
// wrapped.
HDISP NextOutputId() {
    static HDISP last = 0;
    do ++last;
    while (last == 0 || Outputs().count(last));
    return last;
}

constexpr int kBayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// One channel to `levels` evenly spaced levels, with an ordered-dither
// threshold t in 0..15 (7.5 is no dither).
BYTE Quantise(int value, int levels, double t) {
    // With 6 levels the step is 51. Value 100 undithered gives 100 / 51 = 1.96, so level 2 and
    // result 102; with t = 0 it is first lowered by 23.9 to 76.1, which gives level 1 and result
    // 51.
    const double step = 255.0 / (levels - 1);
    const double biased = value + (t - 7.5) / 16.0 * step;
    const long level = std::clamp(std::lround(biased / step), 0L, long(levels - 1));
    return BYTE(std::lround(level * step));
}

// Pixels as the display shows them: gamma of the emulated screen, then the
// colours of the emulated or real device.
void ToDevice(const DisplayOutput& out, QImage& image, int top) {
    // Classes up to 3 are reduced to 6 levels a channel, class 4 to 32, 64 and 32 levels; higher
    // classes get the gamma only, and nothing at all when that is the identity.
    const bool fewColours = out.displayClass <= 3;
    const bool highColour = out.displayClass == 4;
    if (out.gammaIdentity && !fewColours && !highColour) return;
    for (int y = 0; y < image.height(); ++y) {
        BYTE* row = image.scanLine(y);
        // The dither pattern is anchored to the device context's coordinates, not to the band, so
        // bands painted by separate calls join without a seam.
        const int dy = (top + y) & 3;
        for (int x = 0; x < image.width(); ++x) {
            BYTE* px = row + x * 3;
            // Gamma has to come before the reduction; applied afterwards it would move the colours
            // off the device's levels.
            for (int c = 0; c < 3; ++c) px[c] = out.gamma[std::size_t(c)][px[c]];
            const double t = out.dither ? kBayer4[dy][(out.rect.left + x) & 3] : 7.5;
            if (fewColours) {
                for (int c = 0; c < 3; ++c) px[c] = Quantise(px[c], 6, t);
            } else if (highColour) {
                const double ht = out.hiColorDither && out.dither ? t : 7.5;
                px[0] = Quantise(px[0], 32, ht);
                px[1] = Quantise(px[1], 64, ht);
                px[2] = Quantise(px[2], 32, ht);
            }
        }
    }
}

DisplayOutput* FindOutput(HDISP handle) {
    const auto it = Outputs().find(handle);
    return it == Outputs().end() ? nullptr : it->second.get();
}

} // namespace

BOOL disp32ShowInit(HDISP* handle, HDC dc, int bits, RECT rect, HPALETTE palette, BOOL dither,
                    BOOL secondDither) {
    // The handle is cleared before the other checks, so each later failure leaves 0 in it.
    if (!handle) return FALSE;
    *handle = 0;
    const CRect r(rect);
    if (!qlm::PainterFromDc(dc) || (bits != 8 && bits != 24) || r.IsRectEmpty() ||
        r.Width() > kBufMaxSide || r.Height() > kBufMaxSide)
        return FALSE;
    auto out = std::make_unique<DisplayOutput>();
    out->dc = dc;
    out->bits = bits;
    out->rect = rect;
    if (bits == 8 && palette) {
        // The call without a buffer asks for the number of entries. An 8-bit pixel cannot index
        // past 255, hence the limit of 256.
        out->palette.resize(std::min<UINT>(GetPaletteEntries(palette, 0, 0, nullptr), 256));
        if (out->palette.empty()) return FALSE;
        GetPaletteEntries(palette, 0, UINT(out->palette.size()), out->palette.data());
    }
    // The dither flag is enough for 24-bit data and for 8-bit grey; 8-bit data with a palette
    // needs secondDither as well.
    out->dither = dither && (bits == 24 || secondDither || out->palette.empty());
    DISP32DEVINFO info;
    disp32GetDevInfo(&info);
    out->displayClass = info.displayClass;
    const qlm::DisplaySettings settings = qlm::GetDisplaySettings();
    out->hiColorDither = settings.hiColorDither;
    for (int c = 0; c < 3; ++c) {
        // Builds a lookup table per channel. A setting of twice kScreenGammaNormal gives exponent
        // 2, which maps 128 to 64; 0 and 255 stay put for any positive exponent.
        const double exponent = settings.gamma[c] / double(kScreenGammaNormal);
        out->gammaIdentity = out->gammaIdentity && settings.gamma[c] == kScreenGammaNormal;
        for (int v = 0; v < 256; ++v)
            out->gamma[std::size_t(c)][std::size_t(v)] =
                BYTE(std::lround(255.0 * std::pow(v / 255.0, exponent)));
    }
    const HDISP id = NextOutputId();
    Outputs()[id] = std::move(out);
    *handle = id;
    return TRUE;
}

// Paints the next rows below those already shown, so bands must arrive from top to bottom. Rows
// past the rectangle are dropped and still count as success: with height 100 and 96 rows shown, a
// band of 8 paints 4.
BOOL disp32ShowData(HDISP handle, const void* rows, int, int, int rowCount, int bytesPerRow) {
    DisplayOutput* out = FindOutput(handle);
    // The painter is looked up on every call because the PainterDc may have ended since the output
    // was set up.
    QPainter* painter = out ? qlm::PainterFromDc(out->dc) : nullptr;
    if (!painter || !rows || rowCount < 0) return FALSE;
    const int width = out->rect.right - out->rect.left;
    const int height = out->rect.bottom - out->rect.top;
    if (bytesPerRow < width * (out->bits / 8)) return FALSE;
    const int n = std::min(rowCount, height - out->shown);
    if (n <= 0) return TRUE;
    QImage image(width, n, QImage::Format_RGB888);
    if (image.isNull()) return FALSE;
    const auto* src = static_cast<const BYTE*>(rows);
    // Rows are copied one at a time because the source stride and QImage's own row padding can
    // differ.
    for (int y = 0; y < n; ++y) {
        const BYTE* in = src + std::size_t(y) * std::size_t(bytesPerRow);
        BYTE* row = image.scanLine(y);
        if (out->bits == 24) {
            std::copy_n(in, std::size_t(width) * 3, row);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            BYTE* px = row + x * 3;
            if (out->palette.empty()) {
                px[0] = px[1] = px[2] = in[x];
            } else if (in[x] < out->palette.size()) {
                const PALETTEENTRY& e = out->palette[in[x]];
                px[0] = e.peRed, px[1] = e.peGreen, px[2] = e.peBlue;
            } else {
                px[0] = px[1] = px[2] = 0; // beyond the table: a zero entry
            }
        }
    }
    ToDevice(*out, image, out->rect.top + out->shown);
    painter->drawImage(QPoint(out->rect.left, out->rect.top + out->shown), image);
    out->shown += n;
    return TRUE;
}

BOOL disp32ShowEnd(HDISP handle) { return Outputs().erase(handle) ? TRUE : FALSE; }

// Display queue ----------------------------------------------------------------

namespace {

// Entries are shared so that Run can go on using one after a callback has removed it from the
// queue; dropped tells Run that this has happened.
struct QueueEntry {
    HWND window = nullptr;
    RECT rect{};
    D32QUEUEREQUEST request;
    bool started = false;
    bool dropped = false;
    LONG nextX = 0; // top-left of the next tile
    LONG nextY = 0;
};

std::vector<std::shared_ptr<QueueEntry>>& Queue() {
    static std::vector<std::shared_ptr<QueueEntry>> queue;
    return queue;
}

// The argument must not refer to an element of the queue itself, since std::remove shifts the
// elements while comparing against it. Callers pass a pointer of their own or one from a copied
// list.
void Forget(const std::shared_ptr<QueueEntry>& entry) {
    entry->dropped = true;
    auto& q = Queue();
    q.erase(std::remove(q.begin(), q.end(), entry), q.end());
}

std::shared_ptr<QueueEntry> FirstOf(HWND window) {
    for (const auto& e : Queue())
        if (e->window == window) return e;
    return nullptr;
}

// Runs the entry's tiles until they are done, the callback answers 0 or
// the entry is deleted from inside the callback.
void Run(const std::shared_ptr<QueueEntry>& e) {
    D32QUEUEREQUEST& r = e->request;
    if (!e->started) {
        // Set before the callback, so a nested run of the same entry does not announce the start
        // again. An answer of 0 here drops this entry only, while 0 for a tile drops all of the
        // window's entries.
        e->started = true;
        RECT whole = e->rect;
        if (r.callback(kQueueStart, 0, &whole, r.userData) == 0) {
            Forget(e);
            return;
        }
    }
    while (!e->dropped && e->nextY < e->rect.bottom) {
        RECT tile{e->nextX, e->nextY, std::min(e->nextX + r.tileWidth, e->rect.right),
                  std::min(e->nextY + r.tileHeight, e->rect.bottom)};
        // The position moves on before the callback, so a nested run continues with the next tile.
        // A 100 by 50 area with 64 by 32 tiles runs left to right, then down: widths 64 and 36,
        // heights 32 and 18.
        e->nextX += r.tileWidth;
        if (e->nextX >= e->rect.right) {
            e->nextX = e->rect.left;
            e->nextY += r.tileHeight;
        }
        if (r.callback(kQueueTile, 0, &tile, r.userData) == 0) {
            // 0 stops the window's queue.
            for (const auto& other : std::vector(Queue()))
                if (other->window == e->window) Forget(other);
            return;
        }
    }
    if (!e->dropped) Forget(e);
}

} // namespace

namespace {
bool g_queueRefused = false;
}

void qlm::SetDisplayQueueRefused(bool refused) { g_queueRefused = refused; }

// Accepts mode 1 only and ignores the four unnamed numbers. Rectangle and request are copied, but
// whatever userData points to must last until the entry has run or been deleted.
BOOL d32AddQueue(HWND window, const RECT* rect, int, int, int, int,
                 const D32QUEUEREQUEST* request) {
    if (g_queueRefused || !window || !rect || !request || !request->callback || request->mode != 1 ||
        request->tileWidth <= 0 || request->tileHeight <= 0 || CRect(*rect).IsRectEmpty())
        return FALSE;
    auto entry = std::make_shared<QueueEntry>();
    entry->window = window;
    entry->rect = *rect;
    entry->request = *request;
    entry->nextX = rect->left;
    entry->nextY = rect->top;
    Queue().push_back(std::move(entry));
    return TRUE;
}

// With run 0 this only asks whether something is waiting. Otherwise it empties the window's queue
// before returning, so the answer is then FALSE.
BOOL d32IsInQueue(HWND window, int run) {
    if (!run) return FirstOf(window) ? TRUE : FALSE;
    // A callback may queue more for its window; those run in this call too.
    while (auto e = FirstOf(window)) Run(e);
    return FALSE;
}

BOOL d32DeleteQueue(HWND window) {
    bool any = false;
    // Walks a copy because Forget edits the queue. Called from a callback, this also ends the
    // running entry after the current tile.
    for (const auto& e : std::vector(Queue()))
        if (e->window == window) Forget(e), any = true;
    return any ? TRUE : FALSE;
}
