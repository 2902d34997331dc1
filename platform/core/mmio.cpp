/*
 * Reads RIFF chunks from a regular file, keeping its own position in MmioFile instead of using the
 * descriptor's offset. mmioDescend scans forward from that position and leaves it at the data of
 * the chunk it finds; mmioRead moves it on, and mmioAscend sets it behind the chunk, ready for the
 * next sibling. The file size is taken once at opening and bounds reads, seeks and scans.
 */
#include "mmio.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

struct MmioFile {
    int fd = -1;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
};

namespace {
constexpr FOURCC kRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr FOURCC kList = MakeFourCC('L', 'I', 'S', 'T');

bool ReadAt(MmioFile* f, std::uint64_t at, BYTE* out, std::size_t n) {
    // Compared in two steps so that `at + n` is never formed and cannot overflow.
    if (at > f->size || n > f->size - at) return false;
    while (n > 0) {
        const ssize_t got = ::pread(f->fd, out, n, off_t(at));
        // pread may deliver less than asked, hence the loop; 0 means the file ended early and
        // counts as failure.
        if (got <= 0) return false;
        out += got;
        n -= std::size_t(got);
        at += std::uint64_t(got);
    }
    return true;
}

DWORD Le32(const BYTE* p) {
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}
} // namespace

HMMIO mmioOpenA(const char* path, void*, UINT flags) {
    if (!path || flags != MMIO_READ) return nullptr;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    auto* file = new MmioFile;
    file->fd = fd;
    file->size = std::uint64_t(st.st_size);
    return file;
}

UINT mmioClose(HMMIO file, UINT) {
    if (!file) return 0;
    ::close(file->fd);
    delete file;
    return 0;
}

long mmioRead(HMMIO file, char* buffer, long count) {
    if (!file || !buffer || count < 0) return -1;
    // Cut to what is left of the file, so a read at the end returns 0. Chunk ends are not
    // considered: the caller must limit count to cksize.
    const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(count),
                                                    file->size - std::min(file->position, file->size));
    if (!ReadAt(file, file->position, reinterpret_cast<BYTE*>(buffer), std::size_t(n))) return -1;
    file->position += n;
    return long(n);
}

long mmioSeek(HMMIO file, long offset, int origin) {
    if (!file) return -1;
    const std::int64_t base = origin == SEEK_CUR ? std::int64_t(file->position) : 0;
    const std::int64_t to = base + offset;
    // The end of the file itself is a valid position.
    if ((origin != SEEK_SET && origin != SEEK_CUR) || to < 0 || std::uint64_t(to) > file->size)
        return -1;
    file->position = std::uint64_t(to);
    return long(to);
}

UINT mmioDescend(HMMIO file, MMCKINFO* chunk, const MMCKINFO* parent, UINT flags) {
    if (!file || !chunk) return MMIOERR_CHUNKNOTFOUND;
    std::uint64_t end = file->size;
    if (parent) end = std::min<std::uint64_t>(end, std::uint64_t(parent->dwDataOffset) + parent->cksize);
    // The chunk is both search key and result; it is written only on a match.
    const FOURCC wantId = chunk->ckid, wantType = chunk->fccType;
    std::uint64_t at = file->position;
    while (at + 8 <= end) {
        BYTE head[12];
        if (!ReadAt(file, at, head, 8)) return MMIOERR_CHUNKNOTFOUND;
        const FOURCC id = Le32(head);
        const std::uint64_t size = Le32(head + 4);
        // The size excludes the 8-byte head.
        if (size > end - at - 8) return MMIOERR_CHUNKNOTFOUND;
        const bool container = id == kRiff || id == kList;
        FOURCC type = 0;
        if (container) {
            if (size < 4 || !ReadAt(file, at + 8, head + 8, 4)) return MMIOERR_CHUNKNOTFOUND;
            type = Le32(head + 8);
        }
        bool match = true;
        if (flags & MMIO_FINDCHUNK) match = id == wantId;
        else if (flags & MMIO_FINDRIFF) match = id == kRiff && type == wantType;
        else if (flags & MMIO_FINDLIST) match = id == kList && type == wantType;
        if (match) {
            chunk->ckid = id;
            chunk->cksize = DWORD(size);
            chunk->fccType = type;
            chunk->dwDataOffset = DWORD(at + 8);
            chunk->dwFlags = 0;
            // For a "RIFF" chunk at 0, dwDataOffset is 8 but the position becomes 12, behind the
            // type.
            file->position = at + 8 + (container ? 4 : 0);
            return 0;
        }
        // Chunks start at even distances: one at 12 with size 5 is followed by the next at 26.
        at += 8 + size + (size & 1);
    }
    return MMIOERR_CHUNKNOTFOUND;
}

UINT mmioAscend(HMMIO file, MMCKINFO* chunk, UINT) {
    if (!file || !chunk) return MMIOERR_CANNOTREAD;
    const std::uint64_t end = std::uint64_t(chunk->dwDataOffset) + chunk->cksize + (chunk->cksize & 1);
    // Cut to the file size, as the last pad byte may be absent.
    file->position = std::min(end, file->size);
    return 0;
}
