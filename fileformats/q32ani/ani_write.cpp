// Animated cursors: writing from a palette image, the property block, and
// the ordinal table.
#include "ani.h"

#include "fault_plan.h"
#include "gdi_palette.h"
#include "global_memory.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace ani;

// sizeof counts the terminating zero, so 18 bytes for 17 characters go into the file and the
// property block. The text must fit in kTextBytes.
constexpr char kAuthorNotice[] = "Quenra Lumivo Pro";
constexpr int kIconSide = 32;

// Low byte first whatever the machine's byte order, as RIFF needs: 0x01020304 becomes 04 03 02 01.
void Put32(std::vector<BYTE>& out, DWORD v) {
    for (int i = 0; i < 4; ++i) out.push_back(BYTE(v >> (8 * i)));
}
void Put16(std::vector<BYTE>& out, WORD v) {
    out.push_back(BYTE(v));
    out.push_back(BYTE(v >> 8));
}
void PutId(std::vector<BYTE>& out, const char* id) { out.insert(out.end(), id, id + 4); }

// Sequential writes with the position known, and patches behind it.
class Writer {
public:
    // Output goes to m_pos, not to the descriptor's own offset, so it starts at byte 0 of the
    // file. The descriptor stays the caller's to close.
    explicit Writer(int fd) : m_fd(fd) {}
    bool Write(const std::vector<BYTE>& bytes) {
        const BYTE* p = bytes.data();
        std::size_t n = bytes.size();
        while (n > 0) {
            if (qlm::FaultCheck(qlm::FaultOp::kWrite, "ani") != 0) return false;
            const ssize_t done = ::pwrite(m_fd, p, n, off_t(m_pos));
            // An interrupted call is repeated and a short write goes on from where it stopped.
            // Zero bytes written counts as a failure, or the loop could spin.
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) return false;
            p += done;
            n -= std::size_t(done);
            m_pos += std::uint64_t(done);
        }
        return true;
    }
    // Leaves m_pos alone, so Pos() still gives the end of the sequential output after a patch.
    bool Patch(std::uint64_t at, DWORD value) {
        BYTE b[4];
        for (int i = 0; i < 4; ++i) b[i] = BYTE(value >> (8 * i));
        if (qlm::FaultCheck(qlm::FaultOp::kWrite, "ani") != 0) return false;
        return ::pwrite(m_fd, b, 4, off_t(at)) == 4;
    }
    std::uint64_t Pos() const { return m_pos; }

private:
    int m_fd;
    std::uint64_t m_pos = 0;
};

// bits == 0 marks a type that cannot be written. rowBytes holds 32 pixels and is a multiple of 4
// at every depth, so rows need no padding.
struct Depth {
    int bits = 0;
    int entries = 0;
    int rowBytes = 0;
};

Depth DepthOfType(LONG type) {
    switch (type) {
    case kFioTypePalette256: return {8, 256, 32};
    case kFioTypePalette16: return {4, 16, 16};
    case kFioTypeTwoColours: return {1, 2, 4};
    default: return {};
    }
}

// Header, colour table, colour rows, then a mask of 32 rows of 4 bytes. At 8 bits: 40 + 1024 +
// 1024 + 128 = 2216.
int ImageBytes(const Depth& d) { return 40 + d.entries * 4 + d.rowBytes * kIconSide + 128; }

// Writes one frame's "icon" chunk: 1, or 0 / -1 (the host's stop), with the
// failure recorded.
int WriteFrame(Writer& out, const Depth& depth, int width, int height, HPALETTE filePalette,
               QfReadRequest* request, FioWriteReceiver receiver) {
    const int imageBytes = ImageBytes(depth);
    std::vector<BYTE> head;
    PutId(head, "icon");
    // The 22 bytes are a 6-byte directory and its one 16-byte entry. The sizes 326, 766 and 2238
    // are all even, so no pad byte follows the chunk.
    Put32(head, DWORD(imageBytes + 22));
    Put16(head, 0);
    // Type 2 means a cursor, which makes the two zero words of the entry the hotspot: the top left
    // corner.
    Put16(head, 2);
    Put16(head, 1);
    head.push_back(kIconSide);
    head.push_back(kIconSide);
    head.push_back(0);
    head.push_back(0);
    Put16(head, 0);
    Put16(head, 0);
    Put32(head, DWORD(imageBytes));
    Put32(head, 22);
    Put32(head, 40);
    Put32(head, kIconSide);
    Put32(head, kIconSide * 2);
    Put16(head, 1);
    Put16(head, WORD(depth.bits));
    Put32(head, 0);
    Put32(head, DWORD(depth.rowBytes * kIconSide + 128));
    // The zero colour count among these means a full table for the depth, so the table below has
    // depth.entries entries even when fewer colours are known.
    for (int i = 0; i < 4; ++i) Put32(head, 0);
    if (!out.Write(head)) {
        Fail(kCannotWrite, kAreaWrite, 4, 1);
        return 0;
    }
    // The bottom row first: it also brings the frame's information.
    DWORD firstFlag = kQfRowsFirst;
    BYTE** row = receiver(request, 0, height - 1, width, 1, kQfRowsData | firstFlag, -1, 7);
    if (!row || row == FioWriteStop()) return row ? -1 : 0;
    firstFlag = 0;
    // The row that is now held. The loop below asks the receiver again only when it needs a
    // different one.
    int sourceRow = height - 1;

    std::vector<BYTE> table;
    if (depth.bits == 1) {
        table = {0, 0, 0, 0, 255, 255, 255, 0};
    } else {
        table.assign(std::size_t(depth.entries) * 4, 0);
        const FioFrameInfo* info = request->frameInfo;
        if (info && info->paletteCount > 0) {
            // The smaller count keeps both arrays in bounds, and entries past it stay black. The
            // palette is in RGB order and the file's table in BGR, hence the swap.
            const int n = std::min(info->paletteCount, depth.entries);
            for (int i = 0; i < n; ++i) {
                table[std::size_t(i) * 4] = info->palette[i * 4 + 2];
                table[std::size_t(i) * 4 + 1] = info->palette[i * 4 + 1];
                table[std::size_t(i) * 4 + 2] = info->palette[i * 4];
            }
        } else {
            std::vector<PALETTEENTRY> entries(std::size_t(depth.entries));
            const UINT n = filePalette ? GetPaletteEntries(filePalette, 0, UINT(depth.entries),
                                                           entries.data())
                                       : 0;
            if (n == 0) {
                Fail(kCannotWrite, kAreaWrite, 4, 3);
                return 0;
            }
            for (UINT i = 0; i < n; ++i) {
                table[i * 4] = entries[i].peBlue;
                table[i * 4 + 1] = entries[i].peGreen;
                table[i * 4 + 2] = entries[i].peRed;
            }
        }
    }
    if (!out.Write(table)) {
        Fail(kCannotWrite, kAreaWrite, 4, 3);
        return 0;
    }
    std::vector<BYTE> line(std::size_t(depth.rowBytes));
    for (int h = 0; h < kIconSide; ++h) {
        int want = -1;
        // Tall pictures shrink by picking rows: with height 48, h = 0, 1, 2 take rows 47, 46, 44.
        // Others keep their size at the top: with height 20 the 12 lowest output rows stay empty,
        // h = 12 takes row 19 and h = 31 row 0.
        if (height > kIconSide) want = height - 1 - h * height / kIconSide;
        else if (h >= kIconSide - height) want = kIconSide - 1 - h;
        std::array<BYTE, kIconSide> pixels{};
        if (want >= 0) {
            if (want != sourceRow) {
                DWORD flags = kQfRowsData | firstFlag;
                if (h == kIconSide - 1) flags |= kQfRowsLast;
                row = receiver(request, 0, want, width, 1, flags, -1, 7);
                if (!row || row == FioWriteStop()) return row ? -1 : 0;
                firstFlag = 0;
                sourceRow = want;
            }
            const BYTE* src = *row;
            if (!src) return 0;
            for (int i = 0; i < kIconSide; ++i) {
                // The source has one byte per pixel. Width 64 takes columns 0, 2, 4 and so on; a
                // narrow picture is filled up on the right with index 0.
                if (width > kIconSide) pixels[std::size_t(i)] = src[i * width / kIconSide];
                else if (i < width) pixels[std::size_t(i)] = src[i];
            }
        }
        // The 4-bit and 1-bit cases OR into the line, so the previous row must be cleared first.
        std::fill(line.begin(), line.end(), 0);
        for (int i = 0; i < kIconSide; ++i) {
            const BYTE v = pixels[std::size_t(i)];
            // The left pixel takes the high bits. At 4 bits, pixels 5 and 3 make 0x53; at 1 bit,
            // pixel 10 is bit 0x20 of byte 1.
            if (depth.bits == 8) line[std::size_t(i)] = v;
            else if (depth.bits == 4) line[std::size_t(i) / 2] |= BYTE((v & 0x0F) << (i % 2 ? 0 : 4));
            else if (v & 1) line[std::size_t(i) / 8] |= BYTE(0x80 >> (i % 8));
        }
        if (!out.Write(line)) {
            Fail(kCannotWrite, kAreaWrite, 4, 4);
            return 0;
        }
    }
    // A zero mask bit shows the colour pixel, so the whole square is opaque, the filled-up part
    // included.
    if (!out.Write(std::vector<BYTE>(128, 0))) {
        Fail(kCannotWrite, kAreaWrite, 4, 5);
        return 0;
    }
    return 1;
}

} // namespace

int qfAniShowDlgSaveOption(int, int, int, int, int) { return 1; }

// Builds everything before the first frame in memory and writes it with placeholder sizes and
// rates, then appends the frames and patches the real values in. Returns 1, 0 on failure or -1
// when the host stops; kValid is set here only after the last patch.
int qfAniFileWrite(int fd, HGLOBAL fileData, QfReadRequest* request, FioWriteReceiver receiver) {
    if (!request || !receiver) return 0;
    bool grown = false;
    {
        // This lock has to end before GlobalReAlloc, which may move the block. The data pointer is
        // therefore taken from the second lock below.
        qlm::GlobalLockGuard lock(fileData);
        if (!lock) {
            Fail(kNotOurs, kAreaWrite, 2, 1);
            return 0;
        }
        grown = !IsOurs(lock.Data(), GlobalSize(fileData));
    }
    if (grown) {
        if (!GlobalReAlloc(fileData, kBlockSize, GMEM_MOVEABLE | GMEM_ZEROINIT)) {
            Fail(kNoMemory, kAreaWrite, 2, 1);
            return 0;
        }
    }
    qlm::GlobalLockGuard lock(fileData);
    BYTE* b = lock.Data();
    if (grown) FioSetLong(b, fio::kTailSize, LONG(kTailSize));
    const Depth depth = DepthOfType(FioGetLong(b, fio::kImageType));
    if (depth.bits == 0) {
        Fail(kBadType, kAreaWrite, 2, 2);
        return 0;
    }
    const int frames = b[fio::kFrameCount] | (b[fio::kFrameCount + 1] << 8);
    const int width = FioGetLong(b, fio::kWidth), height = FioGetLong(b, fio::kHeight);
    if (frames <= 0 || width <= 0 || height <= 0) {
        Fail(kBadType, kAreaWrite, 2, 2);
        return 0;
    }
    const HPALETTE palette = HPALETTE(FioGetLong(b, fio::kPalette));
    Writer out(fd);
    const auto failed = [](int step) {
        Fail(kCannotWrite, kAreaWrite, 2, step);
        return 0;
    };

    std::vector<BYTE> head;
    PutId(head, "RIFF");
    Put32(head, 0);
    PutId(head, "ACON");
    const DWORD authorSize = sizeof kAuthorNotice;
    // RIFF chunks begin at even offsets. A pad byte would count in the LIST size but not in the
    // IART size; with 18 bytes none is needed and LIST gets 4 + 8 + 18 = 30.
    const DWORD authorPadded = authorSize + (authorSize & 1);
    PutId(head, "LIST");
    Put32(head, 4 + 8 + authorPadded);
    PutId(head, "INFO");
    PutId(head, "IART");
    Put32(head, authorSize);
    head.insert(head.end(), kAuthorNotice, kAuthorNotice + authorSize);
    if (authorSize & 1) head.push_back(0);
    PutId(head, "anih");
    Put32(head, 36);
    const std::size_t anih = head.size();
    // The frame count stands for both pictures and steps, which are equal because no sequence
    // chunk is written. The 1 is the default rate.
    for (DWORD v : {36u, DWORD(frames), DWORD(frames), 0u, 0u, 0u, 0u, 1u, kFlagIcons}) Put32(head, v);
    std::memcpy(b + kHeader, head.data() + anih, 36);
    std::memset(b + kAuthor, 0, kTextBytes);
    std::memcpy(b + kAuthor, kAuthorNotice, authorSize);
    // head begins at file offset 0, so its size is a file offset: 12 + 38 + 44 = 94 here. With 3
    // frames listAt becomes 114 and framAt 126.
    const std::uint64_t rateAt = head.size();
    PutId(head, "rate");
    Put32(head, DWORD(frames) * 4);
    // Placeholders, because a frame's delay is read only after the receiver has delivered its
    // rows.
    for (int i = 0; i < frames; ++i) Put32(head, 1);
    const std::uint64_t listAt = head.size();
    PutId(head, "LIST");
    Put32(head, 0);
    PutId(head, "fram");
    const std::uint64_t framAt = head.size();
    if (!out.Write(head)) return failed(2);
    FioSetLong(b, kRateOffset, LONG(rateAt));
    FioSetLong(b, kSeqOffset, 0);
    FioSetLong(b, kFramesOffset, LONG(framAt));

    for (int i = 0; i < frames; ++i) {
        request->preview = DWORD(i);
        const int result = WriteFrame(out, depth, width, height, palette, request, receiver);
        if (result != 1) return result;
        const LONG delay = request->frameInfo ? request->frameInfo->delay : 0;
        // Whole hundreds of the delay, at least 1: 1000 gives 10, while 50 and negative values
        // give 1.
        const DWORD rate = std::max<DWORD>(1, DWORD(std::max(delay, 0) / 100));
        if (!out.Patch(rateAt + 8 + 4 * std::uint64_t(i), rate)) return failed(3);
    }
    // Neither size counts its own 8 bytes of id and size. With one 8-bit frame the list starts at
    // 106 and the file ends at 2364, so they are 2356 and 2250.
    if (!out.Patch(4, DWORD(out.Pos() - 8)) || !out.Patch(listAt + 4, DWORD(out.Pos() - listAt - 8)))
        return failed(4);

    FioSetLong(b, fio::kValid, 1);
    FioSetLong(b, fio::kLayout, 1);
    FioSetLong(b, fio::kHasPreview, 0);
    b[fio::kKind] = 0;
    b[fio::kKind + 1] = 0;
    // Tag and version come last, so a write that returns early leaves a newly grown block without
    // them.
    if (grown) {
        std::memcpy(b + fio::kTag, kTag, 4);
        const WORD version = 400;
        std::memcpy(b + fio::kVersion, &version, 2);
    }
    return 1;
}

// Properties ---------------------------------------------------------------------

namespace {

// A text of the description in a block of its own, locked for the entry's life.
bool FillEntry(FioPropertyEntry& entry, WORD id, const BYTE* text) {
    // The search is bounded, so the text may lack a terminator; the zeroed block supplies one, and
    // length counts it. textBlock is set before the lock is checked, so the caller can free it
    // after a failure.
    const std::size_t n = strnlen(reinterpret_cast<const char*>(text), kTextBytes - 1);
    entry.id = id;
    entry.textBlock = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, n + 1);
    entry.text = static_cast<char*>(GlobalLock(entry.textBlock));
    if (!entry.text) return false;
    std::memcpy(entry.text, text, n);
    entry.length = DWORD(n + 1);
    return true;
}

} // namespace

// The property block is built on the first call and its handle kept in the description, so later
// calls return the same block. The caller gets a shared handle, not a copy, and *out stays 0 on
// failure.
int qfeGetProperty(HGLOBAL fileData, HGLOBAL* out) {
    if (!out) return 0;
    *out = 0;
    qlm::GlobalLockGuard lock(fileData);
    if (!IsOurs(lock.Data(), GlobalSize(fileData))) return 0;
    BYTE* b = lock.Data();
    HGLOBAL block = HGLOBAL(FioGetLong(b, fio::kPropertyBlock));
    if (!block) {
        block = GlobalAlloc(GHND, sizeof(FioPropertyBlock));
        qlm::GlobalLockGuard p(block);
        if (!p) {
            Fail(kNoMemory, kAreaFileData, 3, 1);
            return 0;
        }
        auto* record = new (p.Data()) FioPropertyBlock;
        if (!FillEntry(record->entries[0], 100, b + kAuthor) ||
            !FillEntry(record->entries[1], 103, b + kTitle)) {
            for (const auto& e : record->entries)
                if (e.textBlock) GlobalFree(e.textBlock);
            GlobalFree(block);
            Fail(kNoMemory, kAreaFileData, 3, 2);
            return 0;
        }
        FioSetLong(b, fio::kPropertyBlock, LONG(block));
    }
    *out = block;
    return 1;
}

int qfeSetProperty(HGLOBAL, HGLOBAL) { return 0; }

// The ordinal table ------------------------------------------------------------------

void* qfGetProcByOrdinal(int ordinal) {
    // The signature is lost in void*, so the caller must cast back to the exact type for that
    // ordinal. Unknown ordinals give null.
    switch (ordinal) {
    case kFioOrdFormatCount: return reinterpret_cast<void*>(&qfDLLGetFileFmtNum);
    case kFioOrdAction: return reinterpret_cast<void*>(&qfAniFioAction);
    case kFioOrdGetFormatInfo: return reinterpret_cast<void*>(&qfAniGetFormatInfo);
    case kFioOrdGetFileData: return reinterpret_cast<void*>(&qfAniGetFileData);
    case kFioOrdShowDlgFileData: return reinterpret_cast<void*>(&qfAniShowDlgFileData);
    case kFioOrdShowDlgSaveOption: return reinterpret_cast<void*>(&qfAniShowDlgSaveOption);
    case kFioOrdFileRead: return reinterpret_cast<void*>(&qfAniFileRead);
    case kFioOrdFileWrite: return reinterpret_cast<void*>(&qfAniFileWrite);
    case kFioOrdGetProperty: return reinterpret_cast<void*>(&qfeGetProperty);
    case kFioOrdSetProperty: return reinterpret_cast<void*>(&qfeSetProperty);
    case kFioOrdShowProperty: return reinterpret_cast<void*>(&qfeShowProperty);
    case kFioOrdViewIconProc: return reinterpret_cast<void*>(&ViewIconProc);
    default: return nullptr;
    }
}
