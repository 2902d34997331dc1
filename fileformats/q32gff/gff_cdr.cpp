// The preview bitmap stored in CorelDRAW files: RIFF form "CDR " (bitmap
// header at byte 14 of "imhd" in the "page" list) or "CDR4" (at byte 4 of
// "DISP"). The chunk is read whole and checked before any row is used.
#include "gff.h"

#include "dib.h"
#include "global_memory.h"
#include "mmio.h"
#include "q32misc.h"

#include <cstdio>
#include <cstring>

namespace gff {

namespace {

constexpr FOURCC kCdr = MakeFourCC('C', 'D', 'R', ' ');
constexpr FOURCC kCdr4 = MakeFourCC('C', 'D', 'R', '4');

// The bytes of the preview's bitmap (header, colour table, rows) and the
// offset of its header inside them.
struct PreviewChunk {
    std::vector<BYTE> bytes;
    std::size_t header = 0;
};

// Starts each search at the parent's first subchunk, 4 bytes past its form or list type, so the
// result does not depend on where the last call left the file. A list is matched by its type, a
// plain chunk by its id.
bool FindChunk(HMMIO file, const MMCKINFO& parent, FOURCC id, UINT flags, MMCKINFO* out) {
    if (mmioSeek(file, long(parent.dwDataOffset + 4), SEEK_SET) < 0) return false;
    *out = MMCKINFO{};
    if (flags == MMIO_FINDCHUNK) out->ckid = id;
    else out->fccType = id;
    return mmioDescend(file, out, &parent, flags) == 0;
}

bool ReadPreviewChunk(const std::string& path, PreviewChunk* chunk) {
    const qlm::MmioHandle file(mmioOpenA(path.c_str(), nullptr, MMIO_READ));
    if (!file) return false;
    MMCKINFO riff;
    // With no parent and no search flag this takes whatever chunk comes first, so its id has to be
    // checked here.
    if (mmioDescend(file.get(), &riff, nullptr, 0) != 0 || riff.ckid != MakeFourCC('R', 'I', 'F', 'F'))
        return false;
    MMCKINFO data;
    if (riff.fccType == kCdr) {
        MMCKINFO page;
        if (!FindChunk(file.get(), riff, MakeFourCC('p', 'a', 'g', 'e'), MMIO_FINDLIST, &page)) return false;
        if (!FindChunk(file.get(), page, MakeFourCC('i', 'm', 'h', 'd'), MMIO_FINDCHUNK, &data))
            return false;
        chunk->header = 14;
    } else if (riff.fccType == kCdr4) {
        if (!FindChunk(file.get(), riff, MakeFourCC('D', 'I', 'S', 'P'), MMIO_FINDCHUNK, &data))
            return false;
        chunk->header = 4;
    } else {
        return false;
    }
    // The size comes from the file. It must exceed the offset plus a 40-byte bitmap header, so at
    // least 55 bytes for "CDR ", and the upper limit is checked before memory is taken for it.
    if (data.cksize <= chunk->header + 40 || data.cksize > kGlobalMaxBytes) return false;
    chunk->bytes.resize(data.cksize);
    if (mmioSeek(file.get(), long(data.dwDataOffset), SEEK_SET) < 0) return false;
    // A short read counts as failure, so a truncated file does not pass with zeros in place of its
    // missing bytes.
    return mmioRead(file.get(), reinterpret_cast<char*>(chunk->bytes.data()), long(data.cksize)) ==
           long(data.cksize);
}

// -1 marks a depth the bridge does not deliver; both readers below turn it into a failure.
LONG TypeOfBits(int bits) {
    switch (bits) {
    case 1: return kFioTypeTwoColours;
    case 4: return kFioTypePalette16;
    case 8: return kFioTypePalette256;
    case 16: return 16;
    case 24: return kFioTypeTrueColour;
    default: return -1;
    }
}

} // namespace

bool ReadCdrPreview(const std::string& path, CdrPreview* preview) {
    PreviewChunk chunk;
    if (!ReadPreviewChunk(path, &chunk)) return false;
    qlm::DibView dib;
    if (!qlm::ParseDib(chunk.bytes.data() + chunk.header, chunk.bytes.size() - chunk.header, &dib))
        return false;
    const LONG type = TypeOfBits(dib.bitCount);
    if (type < 0) return false;
    *preview = CdrPreview{};
    preview->fileBits = dib.bitCount;
    // ReadCdrRows unpacks 4-bit rows to one byte per pixel, so callers must size their rows by
    // bits. fileBits and type still describe the 16-colour original.
    preview->bits = dib.bitCount == 4 ? 8 : dib.bitCount;
    preview->width = dib.width;
    preview->height = dib.height;
    preview->type = type;
    if (dib.bitCount <= 8) {
        for (int i = 0; i < dib.colours; ++i) {
            // Table entries are stored blue, green, red, while PALETTEENTRY starts with red.
            const BYTE* e = dib.table + std::size_t(i) * 4;
            preview->palette.push_back({e[2], e[1], e[0], 0});
        }
    }
    return true;
}

// Reads the file afresh and needs no earlier ReadCdrPreview call. request->frameInfo is left
// pointing at the caller's info, which must live as long as the request uses it.
int ReadCdrRows(const std::string& path, QfReadRequest* request, QfReadReceiver receiver,
                FioFrameInfo* info) {
    PreviewChunk chunk;
    qlm::DibView dib;
    if (!ReadPreviewChunk(path, &chunk) ||
        !qlm::ParseDib(chunk.bytes.data() + chunk.header, chunk.bytes.size() - chunk.header, &dib) ||
        TypeOfBits(dib.bitCount) < 0) {
        Report(kAreaRead, 4, 1, kUnknownType);
        return 0;
    }
    *info = FioFrameInfo{};
    info->number = 1;
    info->type = TypeOfBits(dib.bitCount);
    info->width = dib.width;
    info->height = dib.height;
    if (dib.bitCount <= 8) {
        info->paletteCount = std::min(dib.colours, 256);
        for (int i = 0; i < info->paletteCount; ++i) {
            const BYTE* e = dib.table + std::size_t(i) * 4;
            info->palette[i * 4] = e[2];
            info->palette[i * 4 + 1] = e[1];
            info->palette[i * 4 + 2] = e[0];
        }
    }
    request->frameInfo = info;
    const auto copy = reinterpret_cast<MiscCopyRowProc>(q32MiscGetProcByOrdinal(kMiscOrdCopyRow));
    std::vector<BYTE> stored(dib.rowBytes);
    // Unpacked 4-bit rows can be longer than stored ones: 5 pixels take 4 stored bytes but 5 here.
    std::vector<BYTE> row(std::max<std::size_t>(dib.rowBytes, std::size_t(dib.width)));
    for (int i = 0; i < dib.height; ++i) {
        // Bottom row first, each with its y from the top.
        const int y = dib.height - 1 - i;
        // A bottom-up bitmap stores its lowest row first. With height 10, i = 0 delivers y = 9,
        // which is stored row 0, or row 9 when the bitmap is top-down.
        const std::size_t index = std::size_t(dib.topDown ? y : i);
        copy(stored.data(), dib.bits + dib.rowBytes * index, DWORD(dib.rowBytes));
        if (dib.bitCount == 24) {
            for (int x = 0; x < dib.width; ++x) {
                row[std::size_t(x) * 3] = stored[std::size_t(x) * 3 + 2];
                row[std::size_t(x) * 3 + 1] = stored[std::size_t(x) * 3 + 1];
                row[std::size_t(x) * 3 + 2] = stored[std::size_t(x) * 3];
            }
        } else if (dib.bitCount == 4) {
            // The left pixel is in the high half of the byte: 0x53 gives 5, then 3.
            for (int x = 0; x < dib.width; ++x)
                row[std::size_t(x)] = BYTE(x % 2 ? stored[std::size_t(x) / 2] & 0x0F : stored[std::size_t(x) / 2] >> 4);
        } else {
            std::memcpy(row.data(), stored.data(), stored.size());
        }
        DWORD flags = kQfRowsData;
        // A picture of one row gets both flags in its single call.
        if (i == 0) flags |= kQfRowsFirst;
        if (i == dib.height - 1) flags |= kQfRowsLast;
        // Set again for each row, because the receiver gets the pointer's address and could change
        // it.
        BYTE* pointer = row.data();
        const int answer = receiver(request, 0, y, dib.width, 1, &pointer, flags, -1, 7);
        if (answer <= 0) return answer;
    }
    return 1;
}

} // namespace gff
