/*
 * Checks image buffer, pixel row, resampling, colour and display calls against small inputs whose
 * results can be worked out by hand. Buffers come from Alloc or MakeImage as owning ScopedBuf
 * objects, the calls under test work on their handles, and Bytes or a line read brings the pixels
 * back for comparison. Several tests count live image buffers in the shared handle table before
 * and after their work, so an unreleased handle shows up as a difference. Refused calls are
 * checked for their result and often for a zeroed output handle too.
 */
#include "gdi_palette.h"
#include "handle_table.h"
#include "q32base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using qlm::HandleKind;
using qlm::HandleTable;
using qlm::ScopedBuf;

// Only the difference between two counts means anything, so a test closes the scope of its buffers
// before it counts again, or adds the ones it still holds.
std::size_t LiveBuffers() { return HandleTable::Instance().Count(HandleKind::ImageBuffer); }

// Uses EXPECT because a fatal ASSERT needs a function returning void. A failed allocation is
// therefore recorded with its depth and size, and the calling test carries on with whatever b
// holds.
ScopedBuf Alloc(int bits, int w, int h, int kind = kBufKindPlain, const void* fill = nullptr) {
    ScopedBuf b;
    EXPECT_TRUE(buf32Alloc(b.Out(), bits, w, h, kind, fill)) << bits << " " << w << "x" << h;
    return b;
}

// Copies rowBytes * height bytes, so the pad bits at the end of 1-bit rows are included. If the
// lock fails the result keeps its size but is all zeros. Passing the handle of a temporary
// ScopedBuf works because the temporary lives until the end of the full expression.
std::vector<BYTE> Bytes(HBUF b) {
    BUF32INFO info;
    EXPECT_TRUE(buf32GetInfo(b, &info));
    std::vector<BYTE> out(std::size_t(info.rowBytes) * info.height);
    qlm::BufLock lock(b, kLockRead);
    if (lock) std::memcpy(out.data(), lock.Pixels(), out.size());
    return out;
}

// A deterministic pattern of n bytes.
std::vector<BYTE> Pattern(std::size_t n, int seed = 1) {
    std::vector<BYTE> v(n);
    // The multiplier alone would repeat every 256 bytes; the i >> 5 term breaks that. With seed 1,
    // byte 0 is 11 while byte 256 is 11 + 8 = 19, so data shifted by 256 bytes does not compare
    // equal.
    for (std::size_t i = 0; i < n; ++i) v[i] = BYTE((i * 37 + seed * 11 + (i >> 5)) & 0xFF);
    return v;
}

TEST(Q32BaseBuffers, AllocReportsTheInfoWordsAndStartsZeroed) {
    const std::size_t before = LiveBuffers();
    struct Case {
        int bits, width, bpp, rowBytes;
    };
    // Rows are rounded up to whole bytes and no further: 9 one-bit pixels need 2 bytes, 33 need 5,
    // and 15 pixels of 24 bits take exactly 45. One-bit buffers still report 1 byte per pixel.
    for (const Case c : {Case{1, 1, 1, 1}, Case{1, 7, 1, 1}, Case{1, 8, 1, 1}, Case{1, 9, 1, 2},
                         Case{1, 33, 1, 5}, Case{8, 9, 1, 9}, Case{24, 15, 3, 45}}) {
        ScopedBuf b = Alloc(c.bits, c.width, 3);
        BUF32INFO info;
        // Fatal, because info has no initial values and the checks below would read it after a
        // failure.
        ASSERT_TRUE(buf32GetInfo(b.Get(), &info));
        EXPECT_EQ(info.storageKind, kBufStorageMemory);
        EXPECT_EQ(int(info.bitsPerPixel), c.bits);
        EXPECT_EQ(int(info.bytesPerPixel), c.bpp);
        EXPECT_EQ(int(info.width), c.width);
        EXPECT_EQ(info.height, 3u);
        EXPECT_EQ(int(info.rowBytes), c.rowBytes);
        for (BYTE v : Bytes(b.Get())) ASSERT_EQ(v, 0);
        int w = 0, h = 0, third = 0;
        ASSERT_TRUE(buf32GetWHU(b.Get(), &w, &h, &third));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(third, c.bits);
        // The third output is optional; width and height are still delivered without it.
        EXPECT_TRUE(buf32GetWHU(b.Get(), &w, &h, nullptr));
    }
    EXPECT_EQ(LiveBuffers(), before);
}

TEST(Q32BaseBuffers, KindOneFillsAndKind128TilesThePattern) {
    const BYTE rgb[3] = {10, 20, 30};
    EXPECT_EQ(Bytes(Alloc(24, 2, 2, kBufKindFilled, rgb).Get()),
              (std::vector<BYTE>{10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30}));
    // An 8-bit buffer takes only the first fill byte, here 10, and ignores the other two.
    EXPECT_EQ(Bytes(Alloc(8, 3, 1, kBufKindFilled, rgb).Get()), (std::vector<BYTE>{10, 10, 10}));
    const BYTE zero[3] = {0, 0, 0};
    EXPECT_EQ(Bytes(Alloc(8, 2, 1, kBufKindFilled, zero).Get()), (std::vector<BYTE>{0, 0}));
    // Ten pixels occupy two bytes, and both come back as 0xFF, so the fill also sets the 6 bits
    // behind the last pixel.
    EXPECT_EQ(Bytes(Alloc(1, 10, 1, kBufKindFilled, rgb).Get()), (std::vector<BYTE>{0xFF, 0xFF}));

    // A 2 x 2 pattern of 8-bit values 1 2 / 3 4 tiled over 5 x 3.
    const BYTE pattern[] = {2, 0, 2, 0, 1, 2, 3, 4};
    // The pattern starts with its width and height as two 16-bit words, low byte first, followed
    // by its rows. Pixel (x, y) takes value (x % 2, y % 2): at (4, 1) that is column 0 of row 1,
    // which is 3.
    EXPECT_EQ(Bytes(Alloc(8, 5, 3, kBufKindPattern, pattern).Get()),
              (std::vector<BYTE>{1, 2, 1, 2, 1, 3, 4, 3, 4, 3, 1, 2, 1, 2, 1}));
    // 1-bit: a 3-pixel row 101 repeated across 8 pixels.
    const BYTE bitPattern[] = {3, 0, 1, 0, 0xA0};
    // The top three bits of 0xA0 are 101. Repeated over 8 pixels they give 1011 0110, which is
    // 0xB6; the five bits behind them in the pattern byte must not leak in.
    EXPECT_EQ(Bytes(Alloc(1, 8, 1, kBufKindPattern, bitPattern).Get()),
              (std::vector<BYTE>{0xB6}));
}

TEST(Q32BaseBuffers, RefusesBadArgumentsAndAbsurdSizesBeforeAllocating) {
    const std::size_t before = LiveBuffers();
    // A non-zero start makes it visible that a refused call stores 0 in the output handle.
    HBUF h = 123;
    const BYTE emptyPattern[4] = {}; // 0 x 0

    struct Case {
        int bits, w, h, kind;
        const void* fill;
    };
    // Each case breaks one rule: depth, zero or negative size, a side above 32000, an unknown
    // kind, or a missing or empty fill. The 20000 x 20000 case has legal sides but would need
    // 20000 * 3 * 20000 = 1.2 billion bytes, so the total must be limited as well as the sides.
    for (const Case c : {Case{16, 4, 4, 2, nullptr}, Case{8, 0, 4, 2, nullptr},
                         Case{8, 4, -1, 2, nullptr}, Case{8, 32001, 1, 2, nullptr},
                         Case{24, 20000, 20000, 2, nullptr}, Case{8, 4, 4, 3, nullptr},
                         Case{8, 4, 4, kBufKindFilled, nullptr},
                         Case{8, 4, 4, kBufKindPattern, nullptr},
                         Case{8, 4, 4, kBufKindPattern, emptyPattern}}) {
        EXPECT_FALSE(buf32Alloc(&h, c.bits, c.w, c.h, c.kind, c.fill)) << c.bits << " " << c.w;
        EXPECT_EQ(h, 0u);
    }
    EXPECT_FALSE(buf32Alloc(nullptr, 8, 4, 4, 2, nullptr));
    // The largest legal width. This buffer is still alive at the end, which is why the final count
    // expects one more than before.
    ScopedBuf edge = Alloc(8, 32000, 1);
    EXPECT_TRUE(edge);
    EXPECT_FALSE(buf32Free(0));
    EXPECT_EQ(LiveBuffers(), before + 1);
}

TEST(Q32BaseBuffers, EveryLockModeGivesInPlaceReadWriteAccessAndLocksNest) {
    ScopedBuf b = Alloc(24, 4, 2);
    void* first = nullptr;
    // No unlock happens inside the loop, so all four locks are held together and must be released
    // by the four unlocks that follow. A fifth unlock has nothing left to release and fails.
    for (int mode : {kLockRead, kLockReadWrite, kLockWriteWhole, kLockBlendTarget}) {
        void* p = nullptr;
        ASSERT_TRUE(buf32Lock(b.Get(), mode, &p)) << mode;
        if (!first) first = p;
        EXPECT_EQ(p, first);
        // The mode number serves as the byte offset, so the writes do not overlap: mode 1 stores
        // 10 at byte 1 and mode 4 stores 40 at byte 4. The read mode gives a writable pointer too.
        static_cast<BYTE*>(p)[mode] = BYTE(mode * 10);
    }
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(buf32Unlock(b.Get()));
    EXPECT_FALSE(buf32Unlock(b.Get()));
    BYTE row[12];
    ASSERT_TRUE(buf32Line(b.Get(), 0, kLineOut, row));
    EXPECT_EQ(row[1], 10);
    EXPECT_EQ(row[4], 40);
    void* p = nullptr;
    // Modes 0 and 5 lie just outside the accepted range, and a refused lock leaves the null in p
    // alone.
    EXPECT_FALSE(buf32Lock(b.Get(), 0, &p));
    EXPECT_FALSE(buf32Lock(b.Get(), 5, &p));
    EXPECT_EQ(p, nullptr);
    EXPECT_FALSE(buf32Lock(0, kLockRead, &p));
}

TEST(Q32BaseBuffers, MergeAndGetMemRoundTripAtEveryBitOffset) {
    // Blocks placed at x crossing byte boundaries of 1-bit rows, and at 8 and 24 bits.
    for (int bits : {1, 8, 24}) {
        for (int x : {0, 1, 7, 8, 9}) {
            for (int w : {1, 7, 8, 9, 15}) {
                // The block covers rows 1 to 3 and ends at x = 9 + 15 = 24 at most, inside the 40
                // columns. No clipping takes place, so the whole block must come back.
                ScopedBuf b = Alloc(bits, 40, 5);
                const std::size_t rowBytes = Buf32RowBytes(bits, w);
                std::vector<BYTE> block = Pattern(rowBytes * 3, x + w);
                // The mask keeps the used high bits of each row's last byte. Width 7 shifts by 1
                // and keeps 0xFE, width 9 shifts by 7 and keeps 0x80, and width 8 shifts by (8 -
                // 0) % 8 = 0, so a full byte is kept whole.
                if (bits == 1) // pad bits of each row are not part of the block
                    for (std::size_t r = 0; r < 3; ++r)
                        block[r * rowBytes + rowBytes - 1] &= BYTE(0xFF << ((8 - w % 8) % 8));
                ASSERT_TRUE(buf32MergeMem(b.Get(), x, 1, block.data(), w, 3));
                // Prefilled with 0xEE so that a byte the read skips does not pass as a zero pixel.
                // Comparing whole bytes also requires the read to deliver clear pad bits.
                std::vector<BYTE> back(block.size(), 0xEE);
                ASSERT_TRUE(buf32GetMem(b.Get(), x, 1, w, 3, back.data()));
                EXPECT_EQ(back, block) << bits << " bits, x " << x << ", w " << w;
                // Nothing outside the block changed.
                std::vector<BYTE> row0(Buf32RowBytes(bits, 40), 0xEE);
                ASSERT_TRUE(buf32Line(b.Get(), 0, kLineOut, row0.data()));
                for (BYTE v : row0) ASSERT_EQ(v, 0);
            }
        }
    }
}

TEST(Q32BaseBuffers, MergeClipsToTheBufferAndGetMemMustLieInside) {
    ScopedBuf b = Alloc(8, 4, 4);
    const std::vector<BYTE> block = Pattern(9);
    // Columns 1 and 2 of the block land at x 0 and 1, and its rows 0 and 1 at y 2 and 3. With 4
    // bytes per row that puts block[1] at byte 2 * 4 = 8 and block[4] at byte 12.
    ASSERT_TRUE(buf32MergeMem(b.Get(), -1, 2, block.data(), 3, 3)); // left and bottom cut
    const std::vector<BYTE> all = Bytes(b.Get());
    EXPECT_EQ(std::vector<BYTE>(all.begin() + 8, all.begin() + 10),
              (std::vector<BYTE>{block[1], block[2]}));
    EXPECT_EQ(std::vector<BYTE>(all.begin() + 12, all.begin() + 14),
              (std::vector<BYTE>{block[4], block[5]}));
    // Merges that touch no pixel fail instead of succeeding as empty ones: x = 4 starts behind the
    // last column, and -3 + 3 = 0 ends before the first. At 0x7FFFFFFF the sum x + width no longer
    // fits in an int, and the block must still count as outside.
    EXPECT_FALSE(buf32MergeMem(b.Get(), 4, 0, block.data(), 3, 3));
    EXPECT_FALSE(buf32MergeMem(b.Get(), -3, 0, block.data(), 3, 3));
    EXPECT_FALSE(buf32MergeMem(b.Get(), 0x7FFFFFFF, 0, block.data(), 3, 3));
    BYTE out[16];
    // Reading does not clip as merging does: 2 + 3 = 5 exceeds the width of 4, so nothing is
    // delivered.
    EXPECT_FALSE(buf32GetMem(b.Get(), 2, 2, 3, 1, out));
    EXPECT_FALSE(buf32GetMem(b.Get(), -1, 0, 1, 1, out));
    EXPECT_FALSE(buf32GetMem(b.Get(), 0, 0, 0, 1, out));
    EXPECT_FALSE(buf32Line(b.Get(), 4, kLineOut, out));
    EXPECT_FALSE(buf32Line(b.Get(), 0, 3, out));
}

TEST(Q32BaseBuffers, CopiesBetweenBuffers) {
    const std::size_t before = LiveBuffers();
    {
        ScopedBuf src = Alloc(24, 6, 4);
        const std::vector<BYTE> pixels = Pattern(6 * 4 * 3);
        ASSERT_TRUE(buf32MergeMem(src.Get(), 0, 0, pixels.data(), 6, 4));

        ScopedBuf dup;
        ASSERT_TRUE(buf32DupBuf(src.Get(), dup.Out()));
        EXPECT_EQ(Bytes(dup.Get()), pixels);

        ScopedBuf part;
        ASSERT_TRUE(buf32GetBuf(src.Get(), 1, 2, 3, 2, part.Out()));
        std::vector<BYTE> expected(3 * 2 * 3);
        ASSERT_TRUE(buf32GetMem(src.Get(), 1, 2, 3, 2, expected.data()));
        EXPECT_EQ(Bytes(part.Get()), expected);
        HBUF none = 7;
        // Columns 4 to 6 are asked of a buffer 6 wide. The preset 7 in the output shows that the
        // failure overwrites it with 0.
        EXPECT_FALSE(buf32GetBuf(src.Get(), 4, 0, 3, 1, &none));
        EXPECT_EQ(none, 0u);

        // Merge a block into another buffer, clipped on the right.
        ScopedBuf target = Alloc(24, 4, 4);
        // The target is 4 wide, so from x = 2 only two of the three source columns fit. The
        // comparison therefore reads 2 x 2 pixels on both sides.
        ASSERT_TRUE(buf32MergeBuf(src.Get(), 1, 2, 3, 2, target.Get(), 2, 0));
        std::vector<BYTE> got(2 * 2 * 3), want(2 * 2 * 3);
        ASSERT_TRUE(buf32GetMem(target.Get(), 2, 0, 2, 2, got.data()));
        ASSERT_TRUE(buf32GetMem(src.Get(), 1, 2, 2, 2, want.data()));
        EXPECT_EQ(got, want);
        ScopedBuf grey = Alloc(8, 4, 4);
        // Merging does not convert between depths: 24-bit pixels are refused by an 8-bit target.
        EXPECT_FALSE(buf32MergeBuf(src.Get(), 0, 0, 2, 2, grey.Get(), 0, 0));

        // Overlapping merge within one buffer moves rows as a copy would.
        ASSERT_TRUE(buf32MergeBuf(src.Get(), 0, 0, 6, 3, src.Get(), 0, 1));
        const std::vector<BYTE> moved = Bytes(src.Get());
        // Rows 0 to 2 move down by one row of 6 * 3 = 18 bytes. A plain top-down copy would
        // overwrite row 1 before reading it and repeat row 0; the 54 bytes from offset 18 must be
        // the three original rows.
        EXPECT_EQ(std::vector<BYTE>(moved.begin() + 18, moved.end()),
                  std::vector<BYTE>(pixels.begin(), pixels.begin() + 54));
    }
    EXPECT_EQ(LiveBuffers(), before);
}

// Large buffers reuse freed storage: what a new one shows must not depend on
// what an earlier one held, across the sizes around the reuse threshold.
TEST(Q32BaseBuffers, ReusedStorageStartsZeroedOrFilledAndCopiesWhole) {
    // In bytes, the first three sizes are 1,050,000, then 1,048,576, which is exactly 1 MiB, then
    // 1,048,575, one byte less. The 1-bit case has 501 bytes per row with 7 unused bits, and the
    // last needs just 27 bytes.
    const struct {
        int bits, w, h;
    } sizes[] = {{24, 700, 500}, {8, 1024, 1024}, {8, 1025, 1023}, {1, 4001, 3000}, {24, 1, 9}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.bits << " " << s.w << "x" << s.h);
        // The second round allocates after the first has released its storage at the same size, so
        // leftovers have a chance to appear.
        for (int round = 0; round < 2; ++round) {
            ScopedBuf dirty = Alloc(s.bits, s.w, s.h);
            {
                qlm::BufLock lock(dirty.Get(), kLockWriteWhole);
                ASSERT_TRUE(lock);
                std::memset(lock.Pixels(), 0xA5, Buf32RowBytes(s.bits, s.w) * std::size_t(s.h));
            }
            const std::vector<BYTE> held = Bytes(dirty.Get());
            ScopedBuf part;
            ASSERT_TRUE(buf32GetBuf(dirty.Get(), 0, 0, s.w, s.h, part.Out()));
            // The 0xA5 fill also set pad bits in the 1-bit rows. They are not pixels, so a region
            // copy is not required to keep them, while the whole-buffer duplicate is compared at
            // every depth.
            if (s.bits != 1) {
                EXPECT_EQ(Bytes(part.Get()), held);
            }
            ScopedBuf dup;
            ASSERT_TRUE(buf32DupBuf(dirty.Get(), dup.Out()));
            EXPECT_EQ(Bytes(dup.Get()), held);
            // All three dirty buffers must be released before the next allocation; otherwise their
            // storage could not be handed out again and the zero check would prove nothing about
            // reuse.
            dirty.Reset();
            part.Reset();
            dup.Reset();
            const std::vector<BYTE> zero = Bytes(Alloc(s.bits, s.w, s.h).Get());
            EXPECT_TRUE(std::all_of(zero.begin(), zero.end(), [](BYTE b) { return b == 0; }));
            const BYTE rgb[3] = {1, 2, 3};
            const std::vector<BYTE> filled = Bytes(Alloc(s.bits, s.w, s.h, kBufKindFilled, rgb).Get());
            const std::size_t row = Buf32RowBytes(s.bits, s.w);
            // The very last byte shows that the fill reached the end: the third component for 24
            // bits, the first for 8 bits, and set bits for 1 bit.
            EXPECT_EQ(filled[row * std::size_t(s.h) - 1], s.bits == 24 ? 3 : s.bits == 8 ? 1 : 0xFF);
        }
    }
}

TEST(Q32BaseBuffers, SharedHandlesShowOnePixelStoreThatOutlivesEither) {
    const std::size_t before = LiveBuffers();
    {
        ScopedBuf first = Alloc(24, 600, 600);
        ScopedBuf second;
        ASSERT_TRUE(buf32ShareBuf(first.Get(), second.Out()));
        // Sharing hands out a second handle, and each handle has its own ScopedBuf to release it.
        EXPECT_NE(second.Get(), first.Get());
        const std::vector<BYTE> pixels = Pattern(4 * 3 * 3);
        ASSERT_TRUE(buf32MergeMem(first.Get(), 10, 20, pixels.data(), 4, 3));
        std::vector<BYTE> seen(pixels.size());
        ASSERT_TRUE(buf32GetMem(second.Get(), 10, 20, 4, 3, seen.data()));
        EXPECT_EQ(seen, pixels);
        // Releases the handle the pixels were written through. The second read must still succeed,
        // so the store has to live until its last handle goes.
        first.Reset();
        ASSERT_TRUE(buf32GetMem(second.Get(), 10, 20, 4, 3, seen.data()));
        EXPECT_EQ(seen, pixels);
        HBUF none = 7;
        EXPECT_FALSE(buf32ShareBuf(0, &none));
        EXPECT_EQ(none, 0u);
    }
    EXPECT_EQ(LiveBuffers(), before);
}

TEST(Q32BaseBuffers, PointAddressAndCells) {
    ScopedBuf b = Alloc(24, 5, 3);
    // Row 1 starts at byte 15 and pixel 2 at byte 6 within it, so p points 21 bytes into the
    // buffer.
    BYTE* p = buf32PointAddr(b.Get(), 2, 1);
    ASSERT_NE(p, nullptr);
    p[0] = 99;
    BYTE row[15];
    ASSERT_TRUE(buf32Line(b.Get(), 1, kLineOut, row));
    EXPECT_EQ(row[6], 99);
    EXPECT_EQ(buf32PointAddr(b.Get(), 5, 0), nullptr);
    EXPECT_EQ(buf32PointAddr(b.Get(), 0, -1), nullptr);

    ScopedBuf bits = Alloc(1, 20, 2);
    // For 1-bit pixels the address is that of the byte holding the pixel. Rows of 20 pixels take 3
    // bytes and pixel 9 sits in byte 1 of its row, so the distance is 4.
    EXPECT_EQ(buf32PointAddr(bits.Get(), 9, 1) - buf32PointAddr(bits.Get(), 0, 0), 3 + 1);

    RECT cell{};
    void* pixels = nullptr;
    // A plain buffer acts as a single cell, number 0, that covers the whole image; cell 1 does not
    // exist.
    ASSERT_TRUE(buf32CellLock(b.Get(), 0, &cell, &pixels));
    EXPECT_EQ(cell, (RECT{0, 0, 5, 3}));
    EXPECT_EQ(static_cast<BYTE*>(pixels) + 15 + 6, p);
    EXPECT_TRUE(buf32CellUnlock(b.Get(), 0));
    EXPECT_FALSE(buf32CellLock(b.Get(), 1, &cell, &pixels));
}

TEST(Q32BaseRows, ReduceEnlargeFillAndBitRows) {
    const BYTE rgb[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    BYTE out[32] = {};
    ASSERT_TRUE(mem32Reduce(out, rgb, 5, 2, 3, 0)); // pixels 0, 2 and 4
    EXPECT_EQ(std::vector<BYTE>(out, out + 9), (std::vector<BYTE>{1, 2, 3, 7, 8, 9, 13, 14, 15}));
    // Relies on what the previous call left in out. Two pixels fill bytes 0 to 5, so byte 6 must
    // still hold the earlier 13.
    ASSERT_TRUE(mem32Reduce(out, rgb, 4, 2, 3, 0)); // pixels 0 and 2, nothing more
    EXPECT_EQ(out[6], 13);
    ASSERT_TRUE(mem32Enlarge(out, rgb, 2, 3, 3, 0));
    EXPECT_EQ(std::vector<BYTE>(out, out + 18),
              (std::vector<BYTE>{1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6, 4, 5, 6}));
    const BYTE grey[] = {10, 20, 30};
    ASSERT_TRUE(mem32Enlarge(out, grey, 3, 2, 1, 0));
    EXPECT_EQ(std::vector<BYTE>(out, out + 6), (std::vector<BYTE>{10, 10, 20, 20, 30, 30}));
    EXPECT_FALSE(mem32Reduce(out, grey, 3, 0, 1, 0));

    const COLORREF colour = RGB(1, 2, 3);
    ASSERT_TRUE(mem32Fill(out, &colour, 3, 2));
    EXPECT_EQ(std::vector<BYTE>(out, out + 6), (std::vector<BYTE>{1, 2, 3, 1, 2, 3}));

    const BYTE bitsRow[] = {0xB4, 0x80}; // 1011 0100 1
    // Expands bits from the highest down to one byte each, with values 0 and 1 rather than 0 and
    // 255.
    ASSERT_TRUE(mem32BitToByteExt(out, bitsRow, 9));
    EXPECT_EQ(std::vector<BYTE>(out, out + 9), (std::vector<BYTE>{1, 0, 1, 1, 0, 1, 0, 0, 1}));
    ASSERT_TRUE(mem32BitReduceExt(out, bitsRow, 9, 2)); // pixels 0 2 4 6 8
    EXPECT_EQ(std::vector<BYTE>(out, out + 5), (std::vector<BYTE>{1, 1, 0, 0, 1}));
    // The same selection as above, but packed again: 1 1 0 0 1 followed by clear bits is 1100
    // 1000, or 0xC8.
    ASSERT_TRUE(mem32BitReduce(out, bitsRow, 9, 2));
    EXPECT_EQ(out[0], 0xC8);

    BYTE inv[] = {0, 1, 255};
    ASSERT_TRUE(mem32ByteInvert(inv, 3));
    EXPECT_EQ(std::vector<BYTE>(inv, inv + 3), (std::vector<BYTE>{255, 254, 0}));

    // 16-bit grey samples, high byte first: keep the high byte of every second pixel.
    const BYTE wide[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    // Samples are 2 bytes apart and 1 byte of each is kept. With a factor of 2, samples 0 and 2
    // are taken from bytes 0 and 4.
    ASSERT_TRUE(mem32ReduceExt(out, wide, 4, 2, 1, 2));
    EXPECT_EQ(std::vector<BYTE>(out, out + 2), (std::vector<BYTE>{0x12, 0x9A}));

    const BYTE image[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}; // 4 x 3
    // The block starts at 1 * 4 + 1 = 5, which holds 6, and its second row starts 4 bytes later at
    // 10. Starting at x = 3 with width 2 would run past the row and is refused.
    ASSERT_TRUE(mem32GetMem(image, 1, 1, 2, 2, 1, 4, out));
    EXPECT_EQ(std::vector<BYTE>(out, out + 4), (std::vector<BYTE>{6, 7, 10, 11}));
    EXPECT_FALSE(mem32GetMem(image, 3, 0, 2, 1, 1, 4, out));
}

// Fills a buffer with a function of (x, y, channel).
template <typename F> ScopedBuf MakeImage(int bits, int w, int h, F f) {
    ScopedBuf b = Alloc(bits, w, h);
    // Works for 8 and 24 bits only; for 1 bit the division gives 0 and no pixels would be
    // produced.
    const int bpp = bits / 8;
    std::vector<BYTE> px(std::size_t(w) * h * bpp);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < bpp; ++c) px[(std::size_t(y) * w + x) * bpp + c] = f(x, y, c);
    EXPECT_TRUE(buf32MergeMem(b.Get(), 0, 0, px.data(), w, h));
    return b;
}

TEST(Q32BaseResample, MethodsKeepFlatAreasAndAverageWhenShrinking) {
    for (int method : {kResampleNearest, kResampleBilinear, kResampleBicubic}) {
        // A flat colour stays exactly that colour at any scale.
        ScopedBuf flat = MakeImage(24, 7, 5, [](int, int, int c) { return BYTE(40 + c * 50); });
        // One size shrinks the 7 x 5 source and the other enlarges it. The channels hold 40, 90
        // and 140, so swapped channels would be noticed as well.
        for (const std::array<int, 2> size : {std::array{3, 2}, std::array{20, 11}}) {
            ScopedBuf t = Alloc(24, size[0], size[1]);
            // A non-zero handle makes the call draw into that buffer and leave the handle
            // unchanged. With 0 the call creates the target, and the caller must release it.
            HBUF target = t.Get();
            ASSERT_TRUE(q32BufferResampleEx(size.data(), flat.Get(), &target, 0, 0, method));
            EXPECT_EQ(target, t.Get());
            const std::vector<BYTE> px = Bytes(t.Get());
            for (std::size_t i = 0; i < px.size(); ++i)
                ASSERT_EQ(px[i], 40 + (i % 3) * 50) << "method " << method;
        }
    }
    // A one-pixel checkerboard halved: the filters average it to mid grey,
    // nearest keeps one of the two values.
    ScopedBuf board = MakeImage(8, 16, 16, [](int x, int y, int) {
        return BYTE((x + y) % 2 ? 255 : 0);
    });
    const int half[2] = {8, 8};
    for (int method : {kResampleBilinear, kResampleBicubic}) {
        HBUF made = 0;
        ASSERT_TRUE(q32BufferResampleEx(half, board.Get(), &made, 0, 0, method));
        ScopedBuf owned(made);
        // The exact mean of 0 and 255 is 127.5. The tolerance admits 112 to 144, which leaves room
        // for rounding and for edge pixels with fewer neighbours.
        for (BYTE v : Bytes(made)) EXPECT_NEAR(v, 128, 16) << "method " << method;
    }
    HBUF nearest = 0;
    ASSERT_TRUE(q32BufferResampleEx(half, board.Get(), &nearest, 0, 0, kResampleNearest));
    ScopedBuf ownedNearest(nearest);
    for (BYTE v : Bytes(nearest)) EXPECT_TRUE(v == 0 || v == 255);
}

TEST(Q32BaseResample, MakesTheEightBitTargetAndRefusesMismatches) {
    const std::size_t before = LiveBuffers();
    {
        // A horizontal ramp doubled: values stay ordered, ends stay near the ends.
        ScopedBuf mask = MakeImage(8, 8, 2, [](int x, int, int) { return BYTE(x * 32); });
        const int size[2] = {16, 4};
        HBUF made = 0;
        ASSERT_TRUE(q32BufferResampleEx(size, mask.Get(), &made, 0, 0, kResampleBicubic));
        ScopedBuf owned(made);
        BUF32INFO info;
        ASSERT_TRUE(buf32GetInfo(made, &info));
        EXPECT_EQ(info.bitsPerPixel, 8u);
        EXPECT_EQ(info.width, 16u);
        EXPECT_EQ(info.height, 4u);
        std::vector<BYTE> row(16);
        ASSERT_TRUE(buf32Line(made, 2, kLineOut, row.data()));
        // Steps back of up to 2 are tolerated for filter rounding. The source runs from 0 to 7 *
        // 32 = 224, so the limits of 8 and 216 leave each end 8 levels of play.
        for (int x = 1; x < 16; ++x) EXPECT_GE(row[x] + 2, row[x - 1]);
        EXPECT_LE(row[0], 8);
        EXPECT_GE(row[15], 216);
        // The size may be given as a SIZE as well as two ints, width first in both.
        const SIZE asSize{16, 4};
        HBUF viaSize = 0;
        ASSERT_TRUE(q32BufferResampleEx(&asSize, mask.Get(), &viaSize, 0, 0, kResampleNearest));
        buf32Free(viaSize);

        ScopedBuf wrong = Alloc(8, 15, 4);
        // A supplied target must match exactly: neither a width of 15 instead of 16 nor a 24-bit
        // target for an 8-bit source is adjusted.
        HBUF wrongTarget = wrong.Get();
        EXPECT_FALSE(q32BufferResampleEx(size, mask.Get(), &wrongTarget, 0, 0, 1));
        ScopedBuf colour = Alloc(24, 16, 4);
        HBUF colourTarget = colour.Get();
        EXPECT_FALSE(q32BufferResampleEx(size, mask.Get(), &colourTarget, 0, 0, 1));
        HBUF none = 0;
        EXPECT_FALSE(q32BufferResampleEx(size, mask.Get(), &none, 0, 0, 3));
        const int huge[2] = {32001, 2};
        EXPECT_FALSE(q32BufferResampleEx(huge, mask.Get(), &none, 0, 0, 1));
        EXPECT_EQ(none, 0u);
    }
    EXPECT_EQ(LiveBuffers(), before);
}

TEST(Q32BaseColour, RgbToHsvAndBack) {
    struct Case {
        LONG r, g, b, h, s, v;
    };
    // Hue is in degrees, saturation and value run to 255. For (0, 0, 128) the value is the
    // maximum, 128, and the saturation is 255 * 128 / 128 = 255. Greys have no hue and get a
    // marker, which the way back must accept.
    for (const Case c : {Case{255, 0, 0, 0, 255, 255}, Case{0, 255, 0, 120, 255, 255},
                         Case{0, 0, 128, 240, 255, 128}, Case{255, 255, 0, 60, 255, 255},
                         Case{100, 100, 100, kHueUndefined, 0, 100},
                         Case{0, 0, 0, kHueUndefined, 0, 0}}) {
        const LONG rgb[3] = {c.r, c.g, c.b};
        LONG hsv[3] = {};
        ASSERT_TRUE(i32ColorspaceConvert(rgb, hsv, kColorspaceRgb, kColorspaceHsv));
        EXPECT_EQ(hsv[0], c.h);
        EXPECT_EQ(hsv[1], c.s);
        EXPECT_EQ(hsv[2], c.v);
        LONG back[3] = {};
        ASSERT_TRUE(i32ColorspaceConvert(hsv, back, kColorspaceHsv, kColorspaceRgb));
        EXPECT_EQ(back[0], c.r);
        EXPECT_EQ(back[1], c.g);
        EXPECT_EQ(back[2], c.b);
    }
    const LONG any[3] = {};
    LONG out[3];
    EXPECT_FALSE(i32ColorspaceConvert(any, out, 1, 9));
}

TEST(Q32BaseDisplay, DeviceClassPaletteCopyAndVirtualMemorySettings) {
    DISP32DEVINFO info;
    qlm::SetDisplayDepthOverride(8);
    ASSERT_TRUE(disp32GetDevInfo(&info));
    EXPECT_EQ(info.displayClass, 3);
    qlm::SetDisplayDepthOverride(32);
    ASSERT_TRUE(disp32GetDevInfo(&info));
    EXPECT_EQ(info.displayClass, 5);
    // Emulation makes a 32-bit display report class 3, the same as a real 8-bit one.
    ASSERT_TRUE(disp32SetDevType(kDevTypeEmulate256));
    ASSERT_TRUE(disp32GetDevInfo(&info));
    EXPECT_EQ(info.displayClass, 3);
    ASSERT_TRUE(disp32SetDevType(kDevTypeNormal));
    EXPECT_FALSE(disp32SetDevType(7));
    qlm::SetDisplayDepthOverride(0);

    LOGPALETTE lp;
    lp.palNumEntries = 3;
    lp.palPalEntry = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    const HPALETTE original = CreatePalette(&lp);
    const HPALETTE copy = disp32PalDuplicate(original);
    ASSERT_NE(copy, 0u);
    EXPECT_NE(copy, original);
    // The original goes before the copy is read, so the copy must own its entries. Duplicating the
    // deleted handle later gives 0.
    DeleteObject(original);
    PALETTEENTRY entries[3];
    ASSERT_EQ(GetPaletteEntries(copy, 0, 3, entries), 3u);
    EXPECT_EQ(entries[2].peBlue, 9);
    DeleteObject(copy);
    EXPECT_EQ(disp32PalDuplicate(original), 0u);

    LONG saved[4];
    char folder[MAX_PATH];
    // A first argument of 0 reads the settings and 1 writes them. They outlast the call, so the
    // current ones are kept here and written back at the end.
    ASSERT_TRUE(buf32VMData(0, &saved[0], &saved[1], folder, &saved[2], &saved[3]));
    LONG mine[4] = {-1, -1, 1, 1};
    char myFolder[MAX_PATH] = "/tmp/vm";
    ASSERT_TRUE(buf32VMData(1, &mine[0], &mine[1], myFolder, &mine[2], &mine[3]));
    LONG now[4];
    char nowFolder[MAX_PATH];
    ASSERT_TRUE(buf32VMData(0, &now[0], &now[1], nowFolder, &now[2], &now[3]));
    EXPECT_STREQ(nowFolder, "/tmp/vm");
    ASSERT_TRUE(buf32VMData(1, &saved[0], &saved[1], folder, &saved[2], &saved[3]));
}

} // namespace
