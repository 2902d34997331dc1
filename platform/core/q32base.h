// The outside buffer and display library: image buffers, memory rows,
// resampling, colour-space conversion and the tiled display calls.
//
// Buffers are ids of the handle table (HandleKind::ImageBuffer). Every buffer
// keeps its rows in one contiguous block: 24-bit rows hold R, G, B bytes,
// 8-bit rows a byte a pixel, 1-bit rows eight pixels a byte, highest bit
// first, (width + 7) / 8 bytes a row. Rows follow each other with no padding.
// Calls return nonzero on success and 0 on failure; a failed call leaves its
// outputs null or untouched.
//
// The painting calls (disp32ShowInit/ShowData/ShowEnd, d32AddQueue and the
// rest of the queue) are implemented by the widgets target
// (qlmplatform_widgets); link it to call them. The device settings
// (disp32SetDevType, disp32NewScreenGamma, disp32BeHiColorDither,
// disp32GetDevInfo) and disp32PalDuplicate live in the core.
#pragma once

#include "geometry.h"
#include "wintypes.h"

#include <cstddef>
#include <cstdint>

// A buffer handle.
using HBUF = HANDLE32;

// A device context: what the display calls paint on. The widgets target makes
// one for a QPainter (display_queue.h); the core never looks inside.
struct HDC__;
using HDC = HDC__*;

// Buffer limits. Every allocation and every reader checks them before
// allocating, so a hostile size is refused rather than attempted.
constexpr int kBufMaxSide = 32000;
constexpr std::int64_t kBufMaxPixels = std::int64_t(1) << 28; // 268 million

// buf32Alloc kinds. Every kind gives the same contiguous read-write storage.
constexpr int kBufKindShortLived = 0; // 8-bit scratch (masks resampled at once); zeroed
constexpr int kBufKindFilled = 1;     // filled with the fill colour {R, G, B}
constexpr int kBufKindPlain = 2;      // zeroed; image frames
constexpr int kBufKindPattern = 128;  // tiled with the pattern {WORD w, WORD h, rows}

// The storage kind buf32GetInfo reports in word 0 for every buffer: the
// library's memory storage.
constexpr DWORD kBufStorageMemory = 2;

// buf32Lock modes. All of them give in-place read-write access to the rows,
// so callers of either convention (1 read, 2 write rows / read-write, 3 read
// and write / write whole, 4 blend target) work.
constexpr int kLockRead = 1;
constexpr int kLockReadWrite = 2;
constexpr int kLockWriteWhole = 3;
constexpr int kLockBlendTarget = 4;

// buf32Line directions.
constexpr int kLineOut = 1; // copy the row out of the buffer
constexpr int kLineIn = 2;  // write the row into the buffer

// The record of buf32GetInfo: 32-bit words.
struct BUF32INFO {
    DWORD storageKind = 0;   // 0: kBufStorageMemory
    DWORD reserved = 0;      // 1
    DWORD bitsPerPixel = 0;  // 2: 1, 8 or 24
    DWORD bytesPerPixel = 0; // 3: 1 or 3; 1 for 1-bit buffers (rows are shorter, see 6)
    DWORD width = 0;         // 4
    DWORD height = 0;        // 5
    DWORD rowBytes = 0;      // 6: bytes of one row
    DWORD cellCount = 0;     // 7: storage cells for buf32CellLock (always 1)
};
static_assert(sizeof(BUF32INFO) == 32);

// Bytes of one row of width pixels at bits 1, 8 or 24; 0 for other bits.
std::size_t Buf32RowBytes(int bits, int width);

namespace qlm {
// Sets the C library's heap thresholds so that freed working memory is kept
// for reuse; programs call it once at start, before any image work.
void SetUpProcessMemory();
} // namespace qlm

// A new buffer of bits 1, 8 or 24 and width x height (each 1..kBufMaxSide,
// product at most kBufMaxPixels). fill: kind 1 the colour {R, G, B} (8-bit
// takes R, 1-bit sets all bits when R is nonzero); kind 128 the pattern
// {WORD width, WORD height, tight rows of the buffer's bits}; else ignored.
BOOL buf32Alloc(HBUF* handle, int bits, int width, int height, int kind, const void* fill);
// Releases the buffer, locked or not; 0 for an unknown handle.
BOOL buf32Free(HBUF handle);

BOOL buf32GetInfo(HBUF handle, BUF32INFO* info);
// Width, height and (when third is not null) bits per pixel.
BOOL buf32GetWHU(HBUF handle, int* width, int* height, int* third);

// The address of row 0 in *pixels; every mode gives read-write access. Locks
// nest; each lock is matched by one buf32Unlock (0 when not locked).
BOOL buf32Lock(HBUF handle, int mode, void** pixels);
BOOL buf32Unlock(HBUF handle);

// Copies a block of tight rows (w x h, rows as the buffer's bits; 1-bit
// rows start at bit 7 of their first byte) into the buffer at (x, y). The
// part outside the buffer is dropped; 0 when nothing of it lands inside.
BOOL buf32MergeMem(HBUF handle, int x, int y, const void* bytes, int w, int h);
// Copies the block at (x, y) of w x h out as tight rows; the block must lie
// inside the buffer.
BOOL buf32GetMem(HBUF handle, int x, int y, int w, int h, void* bytes);
// Row transfer of one whole row: direction kLineOut copies it to bytes,
// kLineIn writes bytes into the row.
BOOL buf32Line(HBUF handle, int row, int direction, void* bytes);
// Copies the block (sx, sy, w, h) of source, which must lie inside it, into
// target at (tx, ty), clipped to target; both of the same bits.
BOOL buf32MergeBuf(HBUF source, int sx, int sy, int w, int h, HBUF target, int tx, int ty);
// A new kind-2 buffer holding the block (x, y, w, h) of source (inside it).
BOOL buf32GetBuf(HBUF source, int x, int y, int w, int h, HBUF* target);
// A new buffer of the same size, bits and pixels.
BOOL buf32DupBuf(HBUF source, HBUF* target);
// A second handle on the pixels of source: writes through either show
// through both, and the pixels live until both handles are freed. For views
// that are never written, or copied (buf32DupBuf) before they are.
BOOL buf32ShareBuf(HBUF source, HBUF* target);
// Storage cell i: its rectangle in buffer coordinates and the address of its
// first pixel (rows of the buffer's row length). Only cell 0 exists; it
// spans the buffer. Lock and unlock nest like buf32Lock.
BOOL buf32CellLock(HBUF handle, int i, RECT* rect, void** pixels);
BOOL buf32CellUnlock(HBUF handle, int i);
// Address of pixel (x, y) (for 1-bit buffers the byte holding it); null
// outside the buffer. Valid until the buffer is freed.
BYTE* buf32PointAddr(HBUF handle, int x, int y);

// Virtual-memory settings: mode 0 reads the four values and the folder
// (MAX_PATH bytes) into the outputs; mode 1 stores them from the same
// arguments. Kept only: every buffer lives in memory.
BOOL buf32VMData(int mode, LONG* value1, LONG* value2, char* folder, LONG* value3,
                 LONG* value4);

// Memory rows. Counts are pixels; bytesPerPixel 1 or 3 (up to 8 accepted).

// Cuts the block (x, y, w, h) out of an image of rows rowLength bytes long at
// bytesPerPixel into tight rows at output. No bounds are known: the caller
// keeps the block inside the image.
BOOL mem32GetMem(const BYTE* bytes, int x, int y, int w, int h, int bytesPerPixel,
                 int rowLength, BYTE* output);
// (count + factor - 1) / factor pixels out (rounded up, so the last partial
// step keeps a pixel): pixel i of the output is pixel i x factor of the row
// (sampled, never averaged, so palette indexes and mask values stay).
BOOL mem32Reduce(BYTE* output, const BYTE* row, int count, int factor, int bytesPerPixel,
                 int reserved);
// count x factor pixels out: each pixel of the row repeated factor times.
BOOL mem32Enlarge(BYTE* output, const BYTE* row, int count, int factor, int bytesPerPixel,
                  int reserved);
// count pixels of bytesPerPixel bytes each set to colour's first bytes (a
// COLORREF's bytes in memory are R, G, B).
BOOL mem32Fill(BYTE* target, const void* colour, int bytesPerPixel, int count);
// A 1-bit row of count pixels to a 1-bit row of every factor-th pixel
// (rounded up as mem32Reduce).
BOOL mem32BitReduce(BYTE* output, const BYTE* row, int count, int factor);
// The same, expanded to one byte (0 or 1) a pixel.
BOOL mem32BitReduceExt(BYTE* output, const BYTE* row, int count, int factor);
// A 1-bit row of count pixels to one byte (0 or 1) a pixel.
BOOL mem32BitToByteExt(BYTE* output, const BYTE* row, int count);
// 255 - value for count bytes, in place.
BOOL mem32ByteInvert(BYTE* bytes, int count);
// Pixels of samplesPerPixel samples out, as many and sampled like
// mem32Reduce; with sampleBytes 2 the samples are 16-bit, high byte first,
// and only the high byte is kept (one byte a sample out).
BOOL mem32ReduceExt(BYTE* output, const BYTE* row, int count, int factor, int samplesPerPixel,
                    int sampleBytes);

// Resampling methods.
constexpr int kResampleNearest = 1;  // nearest pixel
constexpr int kResampleBilinear = 2; // triangle filter, widened when shrinking
constexpr int kResampleBicubic = 4;  // Catmull-Rom, widened when shrinking

// Resamples source to size[0] x size[1]. With *target a buffer of that size
// and the same bits it is filled; with *target 0 a new kind-2 buffer of the
// source's bits is made and left in *target (the caller frees it). 8 and 24
// bits; 8-bit values are resampled as grey levels.
BOOL q32BufferResampleEx(const int* size, HBUF source, HBUF* target, int reserved1,
                         int reserved2, int method);
inline BOOL q32BufferResampleEx(const SIZE* size, HBUF source, HBUF* target, int reserved1,
                                int reserved2, int method) {
    const int wh[2] = {size ? int(size->cx) : 0, size ? int(size->cy) : 0};
    return q32BufferResampleEx(wh, source, target, reserved1, reserved2, method);
}

// Colour spaces of i32ColorspaceConvert: three 32-bit values each.
constexpr int kColorspaceRgb = 1; // red, green, blue 0..255
constexpr int kColorspaceHsv = 2; // hue 0..359 (kHueUndefined for greys), saturation, value 0..255
constexpr LONG kHueUndefined = 0x7FFF;
BOOL i32ColorspaceConvert(const LONG* colour, LONG* out, int fromSpace, int toSpace);

// Display device information.
struct DISP32DEVINFO {
    LONG displayClass = 0; // 0: 1 two colours, 2 sixteen, 3 256, 4 high colour, 5 true colour
    LONG bitsPerPixel = 0; // 4
    LONG width = 0;        // 8: of the primary screen, 0 when unknown
    LONG height = 0;       // 12
    LONG reserved[4] = {};
};
static_assert(sizeof(DISP32DEVINFO) == 32);

constexpr int kDevTypeEmulate256 = 3;
constexpr int kDevTypeNormal = 4;
constexpr int kScreenGammaNormal = 180;
constexpr int kScreenGammaEmulated = 170;

// The primary screen's class; while 256 colours are emulated the class is at
// most 3.
BOOL disp32GetDevInfo(DISP32DEVINFO* info);
// 3 emulates a 256-colour display in later output, 4 is normal.
BOOL disp32SetDevType(int type);
// Gamma of later output per channel, in hundredths: 180 normal (no change),
// other values raise each channel to the power gamma / 180.
BOOL disp32NewScreenGamma(int red, int green, int blue);
// Dithering of output on a high-colour (class 4) display.
BOOL disp32BeHiColorDither(BOOL on);
// A copy of the palette that the caller owns (DeleteObject); 0 on failure.
HPALETTE disp32PalDuplicate(HPALETTE palette);

namespace qlm {
// The screen depth disp32GetDevInfo reports: bits 1, 4, 8, 16, 24 or 32; 0
// asks the screen again (24 when there is none). For tests.
void SetDisplayDepthOverride(int bits);
// The output settings the painting half reads.
struct DisplaySettings {
    int devType = kDevTypeNormal;
    int gamma[3] = {kScreenGammaNormal, kScreenGammaNormal, kScreenGammaNormal};
    bool hiColorDither = false;
};
DisplaySettings GetDisplaySettings();
} // namespace qlm

// A handle of one display output.
using HDISP = HANDLE32;

// Starts output of rows at bits 8 or 24 (8 with a palette of up to 256
// entries, else grey) into rect of the device context. dither: dither when
// the output has fewer colours than the rows; the second flag asks for it on
// 8-bit rows with a palette as well.
BOOL disp32ShowInit(HDISP* handle, HDC dc, int bits, RECT rect, HPALETTE palette, BOOL dither,
                    BOOL secondDither);
// Paints rowCount rows (bytesPerRow apart) below the rows shown so far; rows
// past the rectangle are dropped.
BOOL disp32ShowData(HDISP handle, const void* rows, int reserved1, int reserved2, int rowCount,
                    int bytesPerRow);
BOOL disp32ShowEnd(HDISP handle);

// Tile callback codes and the queue request.
constexpr int kQueueStart = 16; // once, before the first tile
constexpr int kQueueTile = 32;  // once per tile, with the tile rectangle
// Returns 0 to stop the queue of the window; other codes get 1.
using D32TILECALLBACK = int (*)(int code, int reserved, RECT* tile, void* userData);
struct D32QUEUEREQUEST {
    int mode = 1; // 1: tiles through the callback
    D32TILECALLBACK callback = nullptr;
    void* userData = nullptr;
    int tileWidth = 128;
    int tileHeight = 128;
};

// Queues rect of the window in tiles (row by row, left to right, clipped to
// rect). Refused for a null window or callback, an empty rectangle or tile.
BOOL d32AddQueue(HWND window, const RECT* rect, int reserved1, int reserved2, int reserved3,
                 int reserved4, const D32QUEUEREQUEST* request);
// With 1: runs the window's queued tiles now and returns 0 when done (drawing
// is complete). With 0: nonzero while tiles of the window are queued; nothing
// is drawn (a callback whose window is gone uses it before answering).
BOOL d32IsInQueue(HWND window, int run);
// Drops the window's queued tiles (also from inside its callback).
BOOL d32DeleteQueue(HWND window);

namespace qlm {

// Owns a buffer handle: freed on every path.
class ScopedBuf {
public:
    ScopedBuf() = default;
    explicit ScopedBuf(HBUF handle) : m_handle(handle) {}
    ~ScopedBuf() { Reset(); }
    ScopedBuf(ScopedBuf&& other) noexcept : m_handle(other.Release()) {}
    ScopedBuf& operator=(ScopedBuf&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    ScopedBuf(const ScopedBuf&) = delete;
    ScopedBuf& operator=(const ScopedBuf&) = delete;

    HBUF Get() const { return m_handle; }
    HBUF* Out() { Reset(); return &m_handle; } // for buf32Alloc and friends
    HBUF Release() { HBUF h = m_handle; m_handle = 0; return h; }
    void Reset(HBUF handle = 0) {
        if (m_handle) buf32Free(m_handle);
        m_handle = handle;
    }
    explicit operator bool() const { return m_handle != 0; }

private:
    HBUF m_handle = 0;
};

// Holds a lock of a buffer for a scope.
class BufLock {
public:
    explicit BufLock(HBUF handle, int mode = kLockReadWrite) : m_handle(handle) {
        void* p = nullptr;
        if (buf32Lock(handle, mode, &p)) m_pixels = static_cast<BYTE*>(p);
    }
    ~BufLock() { if (m_pixels) buf32Unlock(m_handle); }
    BufLock(const BufLock&) = delete;
    BufLock& operator=(const BufLock&) = delete;

    BYTE* Pixels() const { return m_pixels; } // null when the lock failed
    explicit operator bool() const { return m_pixels != nullptr; }

private:
    HBUF m_handle;
    BYTE* m_pixels = nullptr;
};

} // namespace qlm
