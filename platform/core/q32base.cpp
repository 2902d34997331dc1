/*
 * Keeps images of 1, 8 or 24 bits a pixel behind handles, copies, clips and resamples their
 * pixels, and converts colours. A buffer call looks its handle up with FindBuffer, checks its
 * arguments, then moves rows with CopyPixels or plain memory copies. New pixels come from
 * MakeBuffer, which takes large blocks from a process-wide store and small ones from the C heap;
 * AddBuffer then registers them. The mem32 functions work on the caller's own memory and know no
 * handles. The virtual-memory values and the display settings sit in two static records, each
 * behind its own mutex.
 */
#include "q32base.h"
#include "buf_for_write.h"

#include "gdi_palette.h"
#include "handle_table.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtCore/QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <malloc.h>
#include <sys/mman.h>
#include <vector>

namespace {

// Storage of large buffers. Whole images and cells come and go many times
// in one run (copies for the work image, per-cell pieces): freed blocks are
// kept in the process and handed out again instead of mapping fresh pages,
// which would fault in one page at a time. Fresh blocks ask for huge pages.
class BlockStore {
public:
    // MakeBuffer compares the whole buffer size with this limit; smaller buffers stay with malloc
    // and calloc. The destructor later tells the two origins apart by capacity alone, not by size.
    static constexpr std::size_t kLargeBytes = std::size_t(1) << 20;
    // Together with kKeptBlocks this bounds the idle memory: Give keeps a block only while fewer
    // than 16 are kept and the total stays within 512 MB. Blocks in use are not counted.
    static constexpr std::size_t kKeptBytes = std::size_t(512) << 20;
    static constexpr std::size_t kKeptBlocks = 16;

    static BlockStore& Instance() {
        static BlockStore* store = new BlockStore; // outlives every buffer
        return *store;
    }

    // A block of at least bytes, zeroed when asked; its capacity in *capacity.
    BYTE* Take(std::size_t bytes, bool zeroed, std::size_t* capacity) {
        {
            std::lock_guard lock(m_mutex);
            // The smallest kept block that fits without wasting more than half.
            auto best = m_kept.end();
            // A request for 4 MB takes a kept block of 4 to 6 MB, the smallest if several qualify;
            // an 8 MB block is left for a larger request. The capacity reported is the block's
            // own, not the request, because Give must later account for all of it.
            for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
                if (it->bytes >= bytes && it->bytes <= bytes + bytes / 2 &&
                    (best == m_kept.end() || it->bytes < best->bytes))
                    best = it;
            if (best != m_kept.end()) {
                BYTE* block = best->block;
                *capacity = best->bytes;
                m_keptBytes -= best->bytes;
                m_kept.erase(best);
                // A reused block still holds the pixels of its former owner, so a caller that
                // passes zeroed as false must overwrite every row. Only the requested bytes are
                // cleared; no row reaches the tail behind them.
                if (zeroed) std::memset(block, 0, bytes);
                return block;
            }
        }
        // Rounds up to whole pages: 1048577 bytes become 257 pages, 1052672 bytes. The rounded
        // length is what goes into the capacity, so munmap later gets the full length that was
        // mapped.
        const std::size_t rounded = (bytes + kPage - 1) / kPage * kPage;
        void* block = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                           -1, 0);
        if (block == MAP_FAILED) return nullptr;
        // The aligned 2 MB stretches inside take huge pages: far fewer faults.
        madvise(block, rounded, MADV_HUGEPAGE); // advice only: no error matters
        *capacity = rounded;
        return static_cast<BYTE*>(block); // fresh mappings read as zero
    }

    // Ends the caller's ownership: the block may go to another buffer at once or be unmapped. The
    // capacity must be the value Take reported. Unmapping happens after the mutex is released, so
    // other threads need not wait for it.
    void Give(BYTE* block, std::size_t capacity) {
        {
            std::lock_guard lock(m_mutex);
            if (m_kept.size() < kKeptBlocks && m_keptBytes + capacity <= kKeptBytes) {
                m_kept.push_back(Kept{block, capacity});
                m_keptBytes += capacity;
                return;
            }
        }
        munmap(block, capacity);
    }

private:
    static constexpr std::size_t kPage = 4096;
    struct Kept {
        BYTE* block;
        std::size_t bytes;
    };
    std::mutex m_mutex;
    std::vector<Kept> m_kept;
    std::size_t m_keptBytes = 0;
};

// Owns one block of pixels and is shared through shared_ptr, so several handles can lead to it.
// Copying is deleted because two copies would release the same block twice.
struct ImageBuffer {
    int bits = 0;
    int width = 0;
    int height = 0;
    std::size_t rowBytes = 0;
    BYTE* data = nullptr;
    std::size_t capacity = 0; // nonzero: a block of the store
    // A plain count: nothing waits on it, and no pixel access is refused because of it. It is
    // atomic because buf32Lock and buf32Unlock change it without a mutex.
    std::atomic<int> locks{0};

    ImageBuffer() = default;
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;
    ~ImageBuffer() {
        // Capacity becomes nonzero only when Take succeeds, so a buffer whose allocation failed
        // ends in free with a null pointer, which does nothing.
        if (capacity)
            BlockStore::Instance().Give(data, capacity);
        else
            std::free(data);
    }

    BYTE* Row(int y) const { return data + std::size_t(y) * rowBytes; }
    // Gives 1 for 1-bit buffers too, where a byte really holds eight pixels. Offsets inside a row
    // must not be computed from it for such buffers; the resamplers may use it because 1-bit
    // sources are refused earlier.
    int BytesPerPixel() const { return bits == 24 ? 3 : 1; }
};

// The returned pointer keeps the pixels alive until the calling function ends, even if the handle
// is freed meanwhile. Addresses given out by buf32Lock or buf32PointAddr carry no such reference.
std::shared_ptr<ImageBuffer> FindBuffer(HBUF handle) {
    if (!handle) return nullptr;
    return qlm::HandleTable::Instance().Get<ImageBuffer>(handle, qlm::HandleKind::ImageBuffer);
}

bool ValidBits(int bits) { return bits == 1 || bits == 8 || bits == 24; }

// The side limits alone are not enough: 32000 x 32000 passes them but has 1,024,000,000 pixels and
// is refused, while 16384 x 16384 meets the limit of 268,435,456 exactly and is accepted.
bool ValidSize(int width, int height) {
    return width >= 1 && height >= 1 && width <= kBufMaxSide && height <= kBufMaxSide &&
           std::int64_t(width) * height <= kBufMaxPixels;
}

// A new buffer, zeroed unless the caller overwrites every row at once; null
// when the size is refused or memory is short.
std::shared_ptr<ImageBuffer> MakeBuffer(int bits, int width, int height, bool zeroed = true) {
    // This check has to come first: Buf32RowBytes answers 0 for unsupported bits, and the size
    // limits keep the byte count computed below from overflowing.
    if (!ValidBits(bits) || !ValidSize(width, height)) return nullptr;
    auto buffer = std::make_shared<ImageBuffer>();
    buffer->bits = bits;
    buffer->width = width;
    buffer->height = height;
    buffer->rowBytes = Buf32RowBytes(bits, width);
    const std::size_t bytes = buffer->rowBytes * std::size_t(height);
    if (bytes >= BlockStore::kLargeBytes)
        buffer->data = BlockStore::Instance().Take(bytes, zeroed, &buffer->capacity);
    else
        buffer->data = static_cast<BYTE*>(zeroed ? std::calloc(buffer->rowBytes, std::size_t(height))
                                                 : std::malloc(bytes));
    if (!buffer->data) return nullptr;
    return buffer;
}

HBUF AddBuffer(std::shared_ptr<ImageBuffer> buffer) {
    return qlm::HandleTable::Instance().Add(qlm::HandleKind::ImageBuffer, std::move(buffer));
}

// The highest bit is the leftmost pixel: pixel 10 lies in byte 1, shifted down by 5, which is the
// bit with mask 0x20. SetBit uses the same order.
bool GetBit(const BYTE* row, std::int64_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// Changes one bit and keeps the other seven of its byte, so a copy that ends inside a byte leaves
// the neighbouring pixels as they were.
void SetBit(BYTE* row, std::int64_t x, bool on) {
    const BYTE mask = BYTE(0x80 >> (x & 7));
    if (on)
        row[x >> 3] |= mask;
    else
        row[x >> 3] &= BYTE(~mask);
}

// Copies w pixels from bit or byte position sx of src to dx of dst.
void CopyPixels(int bits, const BYTE* src, std::int64_t sx, BYTE* dst, std::int64_t dx,
                std::int64_t w) {
    if (bits == 1) {
        // With both positions on a byte boundary whole bytes can be copied. For 19 pixels memcpy
        // moves 2 bytes and the loop sets pixels 16 to 18 one by one, so the last 5 bits of the
        // target byte survive.
        if ((sx & 7) == 0 && (dx & 7) == 0) {
            std::memcpy(dst + dx / 8, src + sx / 8, std::size_t(w / 8));
            for (std::int64_t i = w & ~std::int64_t(7); i < w; ++i)
                SetBit(dst, dx + i, GetBit(src, sx + i));
            return;
        }
        for (std::int64_t i = 0; i < w; ++i) SetBit(dst, dx + i, GetBit(src, sx + i));
        return;
    }
    const int bpp = bits / 8;
    // Byte pixels may overlap within a row, since memmove allows it. The 1-bit paths above do not,
    // so a caller copying inside one buffer has to go through a separate row.
    std::memmove(dst + dx * bpp, src + sx * bpp, std::size_t(w * bpp));
}

// Result of Clip along one axis. A count of 0 means that nothing lands in the buffer, and the
// other two fields are then 0 as well.
struct Span {
    std::int64_t src = 0; // first pixel taken from the block
    std::int64_t dst = 0; // where it lands in the buffer
    std::int64_t count = 0;
};

// The part of a block of length n placed at pos that lies within 0..limit.
Span Clip(std::int64_t pos, std::int64_t n, std::int64_t limit) {
    Span s;
    // A block of 10 placed at -3 in a buffer of 5 gives begin 0 and end 5, so src is 3, dst 0 and
    // count 5. The 64-bit arithmetic keeps pos + n from overflowing for int arguments.
    const std::int64_t begin = std::max<std::int64_t>(pos, 0);
    const std::int64_t end = std::min<std::int64_t>(pos + n, limit);
    if (end <= begin) return s;
    s.src = begin - pos;
    s.dst = begin;
    s.count = end - begin;
    return s;
}

// The strict counterpart of Clip: a block that sticks out by one pixel is refused, not cut. The
// sums are made in 64 bits so that a huge w or h cannot wrap round and pass.
bool Inside(const ImageBuffer& b, int x, int y, int w, int h) {
    return w > 0 && h > 0 && x >= 0 && y >= 0 && std::int64_t(x) + w <= b.width &&
           std::int64_t(y) + h <= b.height;
}

void FillPattern(ImageBuffer& b, const BYTE* pattern) {
    // The two sizes are copied out with memcpy because the pattern pointer need not be aligned for
    // a WORD. Both must be nonzero, which buf32Alloc checks: a zero height would divide by zero
    // and a zero width would never advance the loop.
    WORD pw = 0, ph = 0;
    std::memcpy(&pw, pattern, 2);
    std::memcpy(&ph, pattern + 2, 2);
    const BYTE* pixels = pattern + 4;
    const std::size_t patternRow = Buf32RowBytes(b.bits, pw);
    for (int y = 0; y < b.height; ++y) {
        const BYTE* src = pixels + std::size_t(y % ph) * patternRow;
        BYTE* dst = b.Row(y);
        // The last tile is cut at the right edge: a pattern 3 wide in a buffer 8 wide is placed at
        // 0, 3 and 6, the last time with 2 pixels.
        for (int x = 0; x < b.width; x += pw)
            CopyPixels(b.bits, src, 0, dst, x, std::min<int>(pw, b.width - x));
    }
}

void FillColour(ImageBuffer& b, const BYTE* rgb) {
    if (b.bits == 24) {
        BYTE* row0 = b.Row(0);
        for (int x = 0; x < b.width; ++x) std::memcpy(row0 + x * 3, rgb, 3);
    } else {
        // One byte value can fill the whole row here. At 1 bit that includes the unused bits at
        // the end of the row, which become 1 along with the pixels.
        const BYTE value = b.bits == 8 ? rgb[0] : (rgb[0] ? 0xFF : 0x00);
        std::memset(b.Row(0), value, b.rowBytes);
    }
    // Row 0 is finished at this point and serves as the source for the others. Each row is written
    // in full, which is what lets buf32Alloc ask for this buffer without zeroing.
    for (int y = 1; y < b.height; ++y) std::memcpy(b.Row(y), b.Row(0), b.rowBytes);
}

} // namespace

namespace qlm {

void SetUpProcessMemory() {
    // Working copies of cells and rows (up to tens of megabytes) stay in the
    // heap when freed and are reused, instead of being mapped and faulted in
    // afresh each time; the heap is not trimmed back between cells.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // These limits affect only what goes through malloc. Pixel blocks of 1 MB and more come from
    // BlockStore, which maps its memory itself and has its own limits on what it keeps.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
}

} // namespace qlm

// Rows are tight: 10 pixels take 2 bytes at 1 bit, 10 at 8 bits and 30 at 24 bits. Callers' blocks
// are measured with the same function, so buffer rows and outside rows follow one layout.
std::size_t Buf32RowBytes(int bits, int width) {
    if (width < 0) return 0;
    switch (bits) {
    case 1: return (std::size_t(width) + 7) / 8;
    case 8: return std::size_t(width);
    case 24: return std::size_t(width) * 3;
    default: return 0;
    }
}

BOOL buf32Alloc(HBUF* handle, int bits, int width, int height, int kind, const void* fill) {
    if (!handle) return FALSE;
    *handle = 0;
    const auto* fillBytes = static_cast<const BYTE*>(fill);
    // The kind and its fill data are checked before anything is allocated. FillPattern relies on
    // the nonzero sizes established here; the length of the pattern rows cannot be checked and is
    // up to the caller.
    if (kind == kBufKindPattern) {
        if (!fillBytes) return FALSE;
        WORD pw = 0, ph = 0;
        std::memcpy(&pw, fillBytes, 2);
        std::memcpy(&ph, fillBytes + 2, 2);
        if (pw == 0 || ph == 0) return FALSE;
    } else if (kind == kBufKindFilled) {
        if (!fillBytes) return FALSE;
    } else if (kind != kBufKindShortLived && kind != kBufKindPlain) {
        return FALSE;
    }
    // A filled buffer has every byte written at once.
    auto buffer = MakeBuffer(bits, width, height, kind != kBufKindFilled);
    if (!buffer) return FALSE;
    if (kind == kBufKindPattern) FillPattern(*buffer, fillBytes);
    if (kind == kBufKindFilled) FillColour(*buffer, fillBytes);
    *handle = AddBuffer(std::move(buffer));
    return *handle ? TRUE : FALSE;
}

// Like buf32Alloc without a fill, but the pixels start undefined and may show the contents of an
// earlier buffer. The caller has to write every row before reading any.
BOOL qlm::Buf32AllocForWrite(HBUF* handle, int bits, int width, int height) {
    if (!handle) return FALSE;
    *handle = 0;
    auto buffer = MakeBuffer(bits, width, height, false);
    if (!buffer) return FALSE;
    *handle = AddBuffer(std::move(buffer));
    return *handle ? TRUE : FALSE;
}

BOOL buf32Free(HBUF handle) {
    return qlm::HandleTable::Instance().Free(handle, qlm::HandleKind::ImageBuffer) ? TRUE : FALSE;
}

BOOL buf32GetInfo(HBUF handle, BUF32INFO* info) {
    const auto b = FindBuffer(handle);
    if (!b || !info) return FALSE;
    *info = BUF32INFO{};
    info->storageKind = kBufStorageMemory;
    info->bitsPerPixel = DWORD(b->bits);
    info->bytesPerPixel = DWORD(b->BytesPerPixel());
    info->width = DWORD(b->width);
    info->height = DWORD(b->height);
    info->rowBytes = DWORD(b->rowBytes);
    info->cellCount = 1;
    return TRUE;
}

BOOL buf32GetWHU(HBUF handle, int* width, int* height, int* third) {
    const auto b = FindBuffer(handle);
    if (!b) return FALSE;
    if (width) *width = b->width;
    if (height) *height = b->height;
    if (third) *third = b->bits;
    return TRUE;
}

BOOL buf32Lock(HBUF handle, int mode, void** pixels) {
    if (pixels) *pixels = nullptr;
    const auto b = FindBuffer(handle);
    // The mode is only checked for its range; it is not stored and gives the same access in each
    // case. A refused call leaves the count alone, so it must not be followed by an unlock.
    if (!b || !pixels || mode < kLockRead || mode > kLockBlendTarget) return FALSE;
    ++b->locks;
    *pixels = b->data;
    return TRUE;
}

BOOL buf32Unlock(HBUF handle) {
    const auto b = FindBuffer(handle);
    if (!b) return FALSE;
    // Subtracts one only if the count is still the value tested, so two threads unlocking at once
    // cannot take it below 0. When the exchange fails it reloads locks, and the test for 0 runs
    // again.
    int locks = b->locks.load();
    do {
        if (locks <= 0) return FALSE;
    } while (!b->locks.compare_exchange_weak(locks, locks - 1));
    return TRUE;
}

BOOL buf32MergeMem(HBUF handle, int x, int y, const void* bytes, int w, int h) {
    const auto b = FindBuffer(handle);
    if (!b || !bytes || w <= 0 || h <= 0) return FALSE;
    const Span sx = Clip(x, w, b->width);
    const Span sy = Clip(y, h, b->height);
    if (!sx.count || !sy.count) return FALSE;
    // The row length comes from the full width w, not the clipped one, because the caller's rows
    // keep their length. For a 1-bit block 10 wide at x -3, rows are 2 bytes apart and reading
    // starts at pixel 3.
    const std::size_t srcRow = Buf32RowBytes(b->bits, w);
    const auto* src = static_cast<const BYTE*>(bytes);
    for (std::int64_t r = 0; r < sy.count; ++r)
        CopyPixels(b->bits, src + std::size_t(sy.src + r) * srcRow, sx.src,
                   b->Row(int(sy.dst + r)), sx.dst, sx.count);
    return TRUE;
}

BOOL buf32GetMem(HBUF handle, int x, int y, int w, int h, void* bytes) {
    const auto b = FindBuffer(handle);
    // Unlike buf32MergeMem this does not clip, so on success each byte of the caller's h tight
    // rows is written and no part is left undefined.
    if (!b || !bytes || !Inside(*b, x, y, w, h)) return FALSE;
    const std::size_t dstRow = Buf32RowBytes(b->bits, w);
    auto* dst = static_cast<BYTE*>(bytes);
    for (int r = 0; r < h; ++r) {
        BYTE* out = dst + std::size_t(r) * dstRow;
        if (b->bits == 1) std::memset(out, 0, dstRow); // pad bits of the last byte
        CopyPixels(b->bits, b->Row(y + r), x, out, 0, w);
    }
    return TRUE;
}

BOOL buf32Line(HBUF handle, int row, int direction, void* bytes) {
    const auto b = FindBuffer(handle);
    if (!b || !bytes || row < 0 || row >= b->height) return FALSE;
    // The raw row is moved, rowBytes long; for 1-bit buffers that includes the unused bits at the
    // end of the last byte.
    if (direction == kLineOut)
        std::memcpy(bytes, b->Row(row), b->rowBytes);
    else if (direction == kLineIn)
        std::memcpy(b->Row(row), bytes, b->rowBytes);
    else
        return FALSE;
    return TRUE;
}

BOOL buf32MergeBuf(HBUF source, int sx, int sy, int w, int h, HBUF target, int tx, int ty) {
    const auto s = FindBuffer(source);
    const auto t = FindBuffer(target);
    if (!s || !t || s->bits != t->bits || !Inside(*s, sx, sy, w, h)) return FALSE;
    const Span cx = Clip(tx, w, t->width);
    const Span cy = Clip(ty, h, t->height);
    if (!cx.count || !cy.count) return FALSE;
    // A buffer merged into itself may overlap: copy through a row in between.
    std::vector<BYTE> row(s->rowBytes);
    // Compares the buffers, not the handles, so two handles made by buf32ShareBuf also count as
    // the same buffer and get the overlap handling.
    const bool same = s == t;
    auto rowAt = [&](std::int64_t r) {
        return cy.dst > sy + cy.src ? cy.count - 1 - r : r; // downwards overlap: bottom first
    };
    for (std::int64_t i = 0; i < cy.count; ++i) {
        // Moving 5 rows from row 0 to row 2 has to run 4, 3, 2, 1, 0: starting at the top would
        // overwrite row 2 before it was read. Moving upwards needs the opposite order.
        const std::int64_t r = same ? rowAt(i) : i;
        const BYTE* from = s->Row(int(sy + cy.src + r));
        if (same) {
            // The whole row is saved, not just the block, so the source positions used below stay
            // the same. It is needed when source and target are the same row, where CopyPixels
            // would read 1-bit pixels it had already changed.
            std::memcpy(row.data(), from, s->rowBytes);
            from = row.data();
        }
        CopyPixels(s->bits, from, sx + cx.src, t->Row(int(cy.dst + r)), cx.dst, cx.count);
    }
    return TRUE;
}

BOOL buf32GetBuf(HBUF source, int x, int y, int w, int h, HBUF* target) {
    if (!target) return FALSE;
    *target = 0;
    const auto s = FindBuffer(source);
    if (!s || !Inside(*s, x, y, w, h)) return FALSE;
    auto t = MakeBuffer(s->bits, w, h, s->bits != 1);
    if (!t) return FALSE;
    for (int r = 0; r < h; ++r) CopyPixels(s->bits, s->Row(y + r), x, t->Row(r), 0, w);
    *target = AddBuffer(std::move(t));
    return *target ? TRUE : FALSE;
}

BOOL buf32DupBuf(HBUF source, HBUF* target) {
    if (!target) return FALSE;
    *target = 0;
    const auto s = FindBuffer(source);
    if (!s) return FALSE;
    auto t = MakeBuffer(s->bits, s->width, s->height, false);
    if (!t) return FALSE;
    // Rows follow each other without gaps, so one copy moves the whole image, unused bits
    // included. This fills the block that was requested without zeroing.
    std::memcpy(t->data, s->data, s->rowBytes * std::size_t(s->height));
    *target = AddBuffer(std::move(t));
    return *target ? TRUE : FALSE;
}

BOOL buf32ShareBuf(HBUF source, HBUF* target) {
    if (!target) return FALSE;
    *target = 0;
    // The second handle refers to the same ImageBuffer, so the lock count is shared along with the
    // pixels: a lock taken through one handle can be released through the other.
    auto s = FindBuffer(source);
    if (!s) return FALSE;
    *target = AddBuffer(std::move(s));
    return *target ? TRUE : FALSE;
}

BOOL buf32CellLock(HBUF handle, int i, RECT* rect, void** pixels) {
    if (i != 0) return FALSE;
    void* p = nullptr;
    // The lock is taken even when the caller passes no pixels pointer, so each successful call
    // still needs its buf32CellUnlock.
    if (!buf32Lock(handle, kLockReadWrite, &p)) return FALSE;
    int w = 0, h = 0;
    buf32GetWHU(handle, &w, &h, nullptr);
    if (rect) *rect = RECT{0, 0, w, h};
    if (pixels) *pixels = p;
    return TRUE;
}

BOOL buf32CellUnlock(HBUF handle, int i) {
    if (i != 0) return FALSE;
    return buf32Unlock(handle);
}

BYTE* buf32PointAddr(HBUF handle, int x, int y) {
    const auto b = FindBuffer(handle);
    if (!b || x < 0 || y < 0 || x >= b->width || y >= b->height) return nullptr;
    // For 1-bit buffers the caller must still pick the bit: x 10 gives byte 1 of the row, and the
    // pixel is the bit with mask 0x20.
    const std::size_t offset = b->bits == 1 ? std::size_t(x) / 8 : std::size_t(x) * (b->bits / 8);
    return b->Row(y) + offset;
}

namespace {
struct VmSettings {
    std::mutex mutex;
    LONG values[4] = {-1, -1, 1, 1};
    char folder[MAX_PATH] = {};
};
VmSettings& Vm() {
    static VmSettings settings;
    return settings;
}
} // namespace

BOOL buf32VMData(int mode, LONG* value1, LONG* value2, char* folder, LONG* value3,
                 LONG* value4) {
    // Null pointers are skipped in both modes, so a caller can read or change a single value. The
    // mutex is held over the whole exchange, so a reader does not see half of another thread's
    // update.
    LONG* values[4] = {value1, value2, value3, value4};
    VmSettings& vm = Vm();
    std::lock_guard lock(vm.mutex);
    if (mode == 0) {
        for (int i = 0; i < 4; ++i)
            if (values[i]) *values[i] = vm.values[i];
        if (folder) std::memcpy(folder, vm.folder, MAX_PATH);
        return TRUE;
    }
    if (mode != 1) return FALSE;
    for (int i = 0; i < 4; ++i)
        if (values[i]) vm.values[i] = *values[i];
    if (folder) {
        // Copies MAX_PATH bytes whatever the length of the text, so the caller's array must be
        // that large. The last byte is then forced to 0 to keep the stored folder terminated.
        std::memcpy(vm.folder, folder, MAX_PATH);
        vm.folder[MAX_PATH - 1] = 0;
    }
    return TRUE;
}

// Memory rows --------------------------------------------------------------

namespace {
// Rounds up: 10 pixels at factor 4 give 3, taken from positions 0, 4 and 8. The sum is made in 64
// bits because count + factor may exceed an int.
int ReducedCount(int count, int factor) { return int((std::int64_t(count) + factor - 1) / factor); }

// Shared check of the row functions. A count of 0 is accepted, so such a call succeeds and writes
// nothing, but both pointers must still be non-null.
bool RowArgs(const void* a, const void* b, int count, int factor, int bytesPerPixel) {
    return a && b && count >= 0 && factor >= 1 && bytesPerPixel >= 1 && bytesPerPixel <= 8;
}
} // namespace

BOOL mem32GetMem(const BYTE* bytes, int x, int y, int w, int h, int bytesPerPixel,
                 int rowLength, BYTE* output) {
    // The right end of the block is checked against the row length in 64 bits. The number of rows
    // in the image is not known here, so y and h are only tested for being negative.
    if (!bytes || !output || x < 0 || y < 0 || w < 0 || h < 0 || bytesPerPixel < 1 ||
        bytesPerPixel > 8 || std::int64_t(x + std::int64_t(w)) * bytesPerPixel > rowLength)
        return FALSE;
    const std::size_t n = std::size_t(w) * bytesPerPixel;
    for (int r = 0; r < h; ++r)
        std::memcpy(output + std::size_t(r) * n,
                    bytes + std::size_t(y + r) * std::size_t(rowLength) +
                        std::size_t(x) * bytesPerPixel,
                    n);
    return TRUE;
}

BOOL mem32Reduce(BYTE* output, const BYTE* row, int count, int factor, int bytesPerPixel,
                 int) {
    if (!RowArgs(output, row, count, factor, bytesPerPixel)) return FALSE;
    const int n = ReducedCount(count, factor);
    for (int i = 0; i < n; ++i)
        std::memcpy(output + std::size_t(i) * bytesPerPixel,
                    row + std::size_t(i) * factor * bytesPerPixel, std::size_t(bytesPerPixel));
    return TRUE;
}

BOOL mem32Enlarge(BYTE* output, const BYTE* row, int count, int factor, int bytesPerPixel,
                  int) {
    if (!RowArgs(output, row, count, factor, bytesPerPixel)) return FALSE;
    BYTE* out = output;
    for (int i = 0; i < count; ++i) {
        const BYTE* px = row + std::size_t(i) * bytesPerPixel;
        // Single-byte pixels can be repeated with one memset. Either way the output must have room
        // for count x factor pixels, which is not checked.
        if (bytesPerPixel == 1) {
            std::memset(out, *px, std::size_t(factor));
            out += factor;
        } else {
            for (int k = 0; k < factor; ++k, out += bytesPerPixel)
                std::memcpy(out, px, std::size_t(bytesPerPixel));
        }
    }
    return TRUE;
}

BOOL mem32Fill(BYTE* target, const void* colour, int bytesPerPixel, int count) {
    if (!RowArgs(target, colour, count, 1, bytesPerPixel)) return FALSE;
    for (int i = 0; i < count; ++i)
        std::memcpy(target + std::size_t(i) * bytesPerPixel, colour, std::size_t(bytesPerPixel));
    return TRUE;
}

BOOL mem32BitReduce(BYTE* output, const BYTE* row, int count, int factor) {
    if (!RowArgs(output, row, count, factor, 1)) return FALSE;
    const int n = ReducedCount(count, factor);
    // The output is cleared before the row is read, so the two must not overlap. Clearing also
    // leaves the unused bits of the last output byte at 0.
    std::memset(output, 0, (std::size_t(n) + 7) / 8);
    for (int i = 0; i < n; ++i) SetBit(output, i, GetBit(row, std::int64_t(i) * factor));
    return TRUE;
}

BOOL mem32BitReduceExt(BYTE* output, const BYTE* row, int count, int factor) {
    if (!RowArgs(output, row, count, factor, 1)) return FALSE;
    const int n = ReducedCount(count, factor);
    for (int i = 0; i < n; ++i) output[i] = GetBit(row, std::int64_t(i) * factor);
    return TRUE;
}

BOOL mem32BitToByteExt(BYTE* output, const BYTE* row, int count) {
    return mem32BitReduceExt(output, row, count, 1);
}

BOOL mem32ByteInvert(BYTE* bytes, int count) {
    if (!bytes || count < 0) return FALSE;
    for (int i = 0; i < count; ++i) bytes[i] = BYTE(255 - bytes[i]);
    return TRUE;
}

BOOL mem32ReduceExt(BYTE* output, const BYTE* row, int count, int factor, int samplesPerPixel,
                    int sampleBytes) {
    if (!RowArgs(output, row, count, factor, samplesPerPixel) ||
        (sampleBytes != 1 && sampleBytes != 2))
        return FALSE;
    const int n = ReducedCount(count, factor);
    const std::size_t inPixel = std::size_t(samplesPerPixel) * sampleBytes;
    for (int i = 0; i < n; ++i) {
        // Steps over factor whole pixels. With three 16-bit samples and factor 2, output pixel 1
        // starts at byte 12 of the row, and the loop takes bytes 12, 14 and 16, the first byte of
        // each sample.
        const BYTE* px = row + std::size_t(i) * factor * inPixel;
        for (int s = 0; s < samplesPerPixel; ++s)
            output[std::size_t(i) * samplesPerPixel + s] = px[std::size_t(s) * sampleBytes];
    }
    return TRUE;
}

// Resampling ---------------------------------------------------------------

namespace {

// The weights of all output pixels along one axis, stored end to end: pixel i uses count[i]
// weights from offset[i] on, applied to the source pixels from first[i]. Built once per axis and
// reused for each row or column.
struct Taps {
    std::vector<int> first;     // first source index of each output pixel
    std::vector<int> count;     // number of taps
    std::vector<float> weights; // count[i] weights per output pixel, from offset[i]
    std::vector<std::size_t> offset;
};

double Kernel(int method, double x) {
    x = std::fabs(x);
    if (method == kResampleBilinear) return x < 1.0 ? 1.0 - x : 0.0;
    // Catmull-Rom: sharp without the ringing of wider windows.
    if (x < 1.0) return 1.5 * x * x * x - 2.5 * x * x + 1.0;
    // The outer part is negative: at distance 1.5 it gives -0.0625. Bicubic results can therefore
    // leave the range 0..255, which is why ToByte clamps.
    if (x < 2.0) return -0.5 * x * x * x + 2.5 * x * x - 4.0 * x + 2.0;
    return 0.0;
}

// Filter taps from n source pixels to m output pixels. When shrinking the
// kernel is widened by the scale so every source pixel contributes (no
// aliasing); edges repeat the border pixel.
Taps MakeTaps(int method, int n, int m) {
    Taps taps;
    taps.first.resize(std::size_t(m));
    taps.count.resize(std::size_t(m));
    taps.offset.resize(std::size_t(m));
    // Source pixels per output pixel. Above 1 the kernel is stretched by this factor; when
    // enlarging it keeps its natural width, since a narrower one could miss source pixels
    // altogether.
    const double scale = double(n) / m;
    const double widen = std::max(1.0, scale);
    const double radius = (method == kResampleBilinear ? 1.0 : 2.0) * widen;
    for (int i = 0; i < m; ++i) {
        // Pixel centres lie at half positions. Bilinear from 4 to 2 pixels: output 0 has centre
        // 1.0 and radius 2, so j runs from -1 to 3 with kernel values 0.25, 0.75, 0.75, 0.25 and
        // 0, which add up to 2.
        const double centre = (i + 0.5) * scale;
        int lo = int(std::floor(centre - radius));
        int hi = int(std::ceil(centre + radius));
        lo = std::max(lo, -1 - int(radius)); // bounded for tiny sources
        std::vector<double> w;
        double sum = 0;
        for (int j = lo; j <= hi; ++j) {
            const double k = Kernel(method, (j + 0.5 - centre) / widen);
            w.push_back(k);
            sum += k;
        }
        // Fold taps outside the source onto the border pixel.
        std::vector<float> folded;
        int first = std::clamp(lo, 0, n - 1);
        int last = std::clamp(hi, 0, n - 1);
        folded.assign(std::size_t(last - first + 1), 0.0f);
        // Dividing by the sum makes the weights add up to 1, so an even area keeps its value. In
        // the 4 to 2 case j -1 falls onto pixel 0, giving weights 0.5, 0.375, 0.125 and 0.
        for (int j = lo; j <= hi; ++j)
            folded[std::size_t(std::clamp(j, 0, n - 1) - first)] +=
                float(w[std::size_t(j - lo)] / (sum == 0 ? 1 : sum));
        taps.first[std::size_t(i)] = first;
        taps.count[std::size_t(i)] = int(folded.size());
        taps.offset[std::size_t(i)] = taps.weights.size();
        taps.weights.insert(taps.weights.end(), folded.begin(), folded.end());
    }
    return taps;
}

BYTE ToByte(float v) { return BYTE(std::clamp(std::lround(v), 0L, 255L)); }

void ResampleNearest(const ImageBuffer& s, ImageBuffer& t) {
    const int bpp = s.BytesPerPixel();
    // Source columns are the same for each row, so they are worked out once. From 4 to 2 pixels, x
    // 0 and 1 take columns 1 and 3; min guards the last column against rounding up.
    std::vector<int> xs(std::size_t(t.width));
    for (int x = 0; x < t.width; ++x)
        xs[std::size_t(x)] = std::min(int((x + 0.5) * s.width / t.width), s.width - 1);
    for (int y = 0; y < t.height; ++y) {
        const BYTE* src = s.Row(std::min(int((y + 0.5) * s.height / t.height), s.height - 1));
        BYTE* dst = t.Row(y);
        for (int x = 0; x < t.width; ++x)
            std::memcpy(dst + std::size_t(x) * bpp, src + std::size_t(xs[std::size_t(x)]) * bpp,
                        std::size_t(bpp));
    }
}

void ResampleFiltered(int method, const ImageBuffer& s, ImageBuffer& t) {
    const int bpp = s.BytesPerPixel();
    const Taps hx = MakeTaps(method, s.width, t.width);
    const Taps vy = MakeTaps(method, s.height, t.height);
    // Holds one output row at the full source width, as floats, so nothing is rounded or clamped
    // between the two passes.
    std::vector<float> column(std::size_t(s.width) * bpp);
    for (int y = 0; y < t.height; ++y) {
        // Vertical pass into one float row, then the horizontal pass out.
        std::fill(column.begin(), column.end(), 0.0f);
        const std::size_t vo = vy.offset[std::size_t(y)];
        for (int k = 0; k < vy.count[std::size_t(y)]; ++k) {
            const float w = vy.weights[vo + std::size_t(k)];
            const BYTE* src = s.Row(vy.first[std::size_t(y)] + k);
            for (std::size_t i = 0; i < column.size(); ++i) column[i] += w * src[i];
        }
        BYTE* dst = t.Row(y);
        for (int x = 0; x < t.width; ++x) {
            const std::size_t ho = hx.offset[std::size_t(x)];
            const float* base = column.data() + std::size_t(hx.first[std::size_t(x)]) * bpp;
            // Three sums are enough because the pixels reaching this point have 1 or 3 bytes.
            float acc[3] = {0, 0, 0};
            for (int k = 0; k < hx.count[std::size_t(x)]; ++k) {
                const float w = hx.weights[ho + std::size_t(k)];
                for (int c = 0; c < bpp; ++c) acc[c] += w * base[std::size_t(k) * bpp + c];
            }
            for (int c = 0; c < bpp; ++c) dst[std::size_t(x) * bpp + c] = ToByte(acc[c]);
        }
    }
}

} // namespace

BOOL q32BufferResampleEx(const int* size, HBUF source, HBUF* target, int, int, int method) {
    if (!size || !target) return FALSE;
    if (method != kResampleNearest && method != kResampleBilinear && method != kResampleBicubic)
        return FALSE;
    const auto s = FindBuffer(source);
    if (!s || s->bits == 1) return FALSE;
    const int w = size[0], h = size[1];
    std::shared_ptr<ImageBuffer> t;
    std::shared_ptr<ImageBuffer> made;
    if (*target) {
        t = FindBuffer(*target);
        // A given target must match exactly and must be a different buffer: the filters read
        // source rows again after writing output rows. Comparing the buffers also refuses a second
        // handle made by buf32ShareBuf.
        if (!t || t->bits != s->bits || t->width != w || t->height != h || t == s) return FALSE;
    } else {
        // MakeBuffer refuses sizes below 1 or above the limits, so size needs no check of its own.
        // The new buffer gets its handle only after resampling.
        made = MakeBuffer(s->bits, w, h);
        if (!made) return FALSE;
        t = made;
    }
    if (method == kResampleNearest)
        ResampleNearest(*s, *t);
    else
        ResampleFiltered(method, *s, *t);
    if (made) {
        *target = AddBuffer(std::move(made));
        if (!*target) return FALSE;
    }
    return TRUE;
}

// Colour spaces ------------------------------------------------------------

BOOL i32ColorspaceConvert(const LONG* colour, LONG* out, int fromSpace, int toSpace) {
    if (!colour || !out) return FALSE;
    if (fromSpace == toSpace && (fromSpace == kColorspaceRgb || fromSpace == kColorspaceHsv)) {
        std::copy_n(colour, 3, out);
        return TRUE;
    }
    if (fromSpace == kColorspaceRgb && toSpace == kColorspaceHsv) {
        // The inputs are clamped and held in locals before out is written, so colour and out may
        // be the same array in this direction; the same holds for the way back.
        const LONG r = std::clamp<LONG>(colour[0], 0, 255);
        const LONG g = std::clamp<LONG>(colour[1], 0, 255);
        const LONG b = std::clamp<LONG>(colour[2], 0, 255);
        const LONG mx = std::max({r, g, b});
        const LONG mn = std::min({r, g, b});
        const LONG delta = mx - mn;
        out[2] = mx;
        out[1] = mx == 0 ? 0 : LONG(std::lround(delta * 255.0 / mx));
        if (delta == 0) {
            out[0] = kHueUndefined;
            return TRUE;
        }
        double h;
        if (mx == r)
            h = double(g - b) / delta;
        else if (mx == g)
            h = 2.0 + double(b - r) / delta;
        else
            h = 4.0 + double(r - g) / delta;
        LONG hue = LONG(std::lround(h * 60.0));
        // With red as the largest channel the hue can come out negative: red 255, green 0, blue
        // 128 gives -30, which becomes 330.
        if (hue < 0) hue += 360;
        out[0] = hue % 360;
        return TRUE;
    }
    if (fromSpace == kColorspaceHsv && toSpace == kColorspaceRgb) {
        const double v = std::clamp<LONG>(colour[2], 0, 255);
        const double sat = std::clamp<LONG>(colour[1], 0, 255) / 255.0;
        // The marker for greys must be caught before the modulo below, which would turn 0x7FFF
        // into hue 7. The saturation is ignored in that case and the result is a grey of the given
        // value.
        if (colour[0] == kHueUndefined || sat == 0) {
            out[0] = out[1] = out[2] = LONG(std::lround(v));
            return TRUE;
        }
        // The double modulo brings negative hues into range as well: -30 becomes 330.
        const double h = double(((colour[0] % 360) + 360) % 360) / 60.0;
        const int sector = int(h);
        const double f = h - sector;
        // For hue 90, saturation 255 and value 200 the sector is 1 and f is 0.5, so p is 0 and q
        // is 100; case 1 then yields 100, 200, 0.
        const double p = v * (1 - sat), q = v * (1 - sat * f), t = v * (1 - sat * (1 - f));
        double rgb[3];
        switch (sector) {
        case 0: rgb[0] = v, rgb[1] = t, rgb[2] = p; break;
        case 1: rgb[0] = q, rgb[1] = v, rgb[2] = p; break;
        case 2: rgb[0] = p, rgb[1] = v, rgb[2] = t; break;
        case 3: rgb[0] = p, rgb[1] = q, rgb[2] = v; break;
        case 4: rgb[0] = t, rgb[1] = p, rgb[2] = v; break;
        default: rgb[0] = v, rgb[1] = p, rgb[2] = q; break;
        }
        for (int i = 0; i < 3; ++i) out[i] = LONG(std::lround(rgb[i]));
        return TRUE;
    }
    return FALSE;
}

// Display device -----------------------------------------------------------

namespace {
// One static record behind one mutex, written by the setters and read by disp32GetDevInfo and
// GetDisplaySettings.
struct DisplayState {
    std::mutex mutex;
    qlm::DisplaySettings settings;
    int depthOverride = 0;
};
DisplayState& DisplayStore() {
    static DisplayState state;
    return state;
}

int ClassOfDepth(int bits) {
    if (bits <= 1) return 1;
    if (bits <= 4) return 2;
    if (bits <= 8) return 3;
    if (bits <= 16) return 4;
    return 5;
}
} // namespace

namespace qlm {

void SetDisplayDepthOverride(int bits) {
    std::lock_guard lock(DisplayStore().mutex);
    DisplayStore().depthOverride = std::max(bits, 0);
}

DisplaySettings GetDisplaySettings() {
    std::lock_guard lock(DisplayStore().mutex);
    // Returns a copy made under the mutex, so the caller has one consistent set that later setter
    // calls do not change.
    return DisplayStore().settings;
}

} // namespace qlm

BOOL disp32GetDevInfo(DISP32DEVINFO* info) {
    if (!info) return FALSE;
    *info = DISP32DEVINFO{};
    int depth = 0;
    int devType = kDevTypeNormal;
    {
        // The lock covers only the copying of the two values and is released before the screen is
        // asked.
        std::lock_guard lock(DisplayStore().mutex);
        depth = DisplayStore().depthOverride;
        devType = DisplayStore().settings.devType;
    }
    // Screens are asked only where a GUI application runs on this thread.
    const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    const QScreen* screen = app && app->thread() == QThread::currentThread()
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    // An override of 0 means none. Without a usable screen the depth falls back to 24, which is
    // class 5, and width and height stay 0.
    if (depth == 0) depth = screen ? screen->depth() : 24;
    if (screen) {
        info->width = screen->size().width();
        info->height = screen->size().height();
    }
    info->bitsPerPixel = depth;
    info->displayClass = ClassOfDepth(depth);
    // Only the class is lowered: a 24-bit screen reports class 3 but still 24 bits a pixel, and a
    // class already below 3 is kept.
    if (devType == kDevTypeEmulate256) info->displayClass = std::min<LONG>(info->displayClass, 3);
    return TRUE;
}

BOOL disp32SetDevType(int type) {
    if (type != kDevTypeEmulate256 && type != kDevTypeNormal) return FALSE;
    std::lock_guard lock(DisplayStore().mutex);
    DisplayStore().settings.devType = type;
    return TRUE;
}

BOOL disp32NewScreenGamma(int red, int green, int blue) {
    const int g[3] = {red, green, blue};
    // All three values are tested before any is stored, so a refused call leaves the former gamma
    // complete.
    for (int v : g)
        if (v < 10 || v > 1000) return FALSE;
    std::lock_guard lock(DisplayStore().mutex);
    std::copy_n(g, 3, DisplayStore().settings.gamma);
    return TRUE;
}

BOOL disp32BeHiColorDither(BOOL on) {
    std::lock_guard lock(DisplayStore().mutex);
    DisplayStore().settings.hiColorDither = on != 0;
    return TRUE;
}

HPALETTE disp32PalDuplicate(HPALETTE palette) {
    const UINT n = GetPaletteEntries(palette, 0, 0, nullptr);
    if (n == 0) return 0;
    LOGPALETTE copy;
    // The entry count is a WORD, so the number is capped at 65535 before it sizes the array. If
    // the second query returns a different count, no palette is made.
    copy.palNumEntries = WORD(std::min<UINT>(n, 0xFFFF));
    copy.palPalEntry.resize(copy.palNumEntries);
    if (GetPaletteEntries(palette, 0, copy.palNumEntries, copy.palPalEntry.data()) !=
        copy.palNumEntries)
        return 0;
    return CreatePalette(&copy);
}
