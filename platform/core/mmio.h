// The multimedia file services' RIFF reading: a file opened for reading,
// chunks found by identifier inside their parent, data read in place.
#pragma once

#include "wintypes.h"

#include <memory>

using FOURCC = DWORD;
constexpr FOURCC MakeFourCC(char a, char b, char c, char d) {
    return FOURCC(BYTE(a)) | (FOURCC(BYTE(b)) << 8) | (FOURCC(BYTE(c)) << 16) | (FOURCC(BYTE(d)) << 24);
}

struct MMCKINFO {
    FOURCC ckid = 0;
    DWORD cksize = 0;
    FOURCC fccType = 0;     // form or list type of "RIFF" and "LIST" chunks
    DWORD dwDataOffset = 0; // the chunk's data (for "RIFF" and "LIST" the type comes first)
    DWORD dwFlags = 0;
};

struct MmioFile;
using HMMIO = MmioFile*;

constexpr UINT MMIO_READ = 0x0000;
constexpr UINT MMIO_FINDCHUNK = 0x0010;
constexpr UINT MMIO_FINDRIFF = 0x0020;
constexpr UINT MMIO_FINDLIST = 0x0040;
constexpr UINT MMIOERR_CHUNKNOTFOUND = 265;
constexpr UINT MMIOERR_CANNOTREAD = 260;

// Opens the file for reading (the only mode); null when it cannot be opened.
HMMIO mmioOpenA(const char* path, void* info, UINT flags);
UINT mmioClose(HMMIO file, UINT flags);
// Reads up to count bytes at the current position: the bytes read, -1 on failure.
long mmioRead(HMMIO file, char* buffer, long count);
// Moves to offset (SEEK_SET, SEEK_CUR): the new position, -1 outside the file.
long mmioSeek(HMMIO file, long offset, int origin);
// Finds a chunk from the current position, inside parent when given:
// MMIO_FINDCHUNK by ckid, MMIO_FINDRIFF and MMIO_FINDLIST by fccType, none
// for the next chunk. Leaves the position at the chunk's data (after the
// type of "RIFF" and "LIST"). A chunk whose size runs past its parent or
// the file is not found. 0 or MMIOERR_CHUNKNOTFOUND.
UINT mmioDescend(HMMIO file, MMCKINFO* chunk, const MMCKINFO* parent, UINT flags);
// Moves past the end of the chunk (with its pad byte).
UINT mmioAscend(HMMIO file, MMCKINFO* chunk, UINT flags);

namespace qlm {
struct MmioCloser {
    void operator()(MmioFile* file) const { mmioClose(file, 0); }
};
using MmioHandle = std::unique_ptr<MmioFile, MmioCloser>;
} // namespace qlm
