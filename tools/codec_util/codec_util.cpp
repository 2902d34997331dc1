/*
 * Turns tight RGB rows into a palette image and writes that as a GIF. The rows go into a 24-bit
 * buffer, the conversion yields an index buffer and a palette, and both are copied into a Reduced.
 * WriteGif works from that copy alone, so one reduction can be written with several loss or
 * interlace settings. Failure comes back as a plain false.
 */
#include "codec_util.h"

#include "qlmgifsa.h"

#include <cstring>

namespace qlm::codec_util {

bool MakeRgbBuffer(int width, int height, const BYTE* rgb, ScopedBuf& out) {
    return buf32Alloc(out.Out(), 24, width, height, kBufKindPlain, nullptr) &&
           buf32MergeMem(out.Get(), 0, 0, rgb, width, height);
}

bool Reduce(int width, int height, const BYTE* rgb, const BYTE* mask, CvtReduceRequest& request,
            Reduced& out) {
    ScopedBuf source;
    return MakeRgbBuffer(width, height, rgb, source) &&
           Reduce(source.Get(), width, height, mask, request, out);
}

bool Reduce(HBUF source, int width, int height, const BYTE* mask, CvtReduceRequest& request,
            Reduced& out) {
    ScopedBuf maskBuf;
    // Without a mask the request keeps the mask fields its caller gave it.
    if (mask) {
        if (!buf32Alloc(maskBuf.Out(), 8, width, height, kBufKindPlain, nullptr) ||
            !buf32MergeMem(maskBuf.Get(), 0, 0, mask, width, height)) {
            return false;
        }
        request.maskCounts = 1;
        request.mask = maskBuf.Get();
    }
    HBUF indexed = 0;
    HPALETTE palette = 0;
    if (!cvtGRBToI8(source, &indexed, &request, &palette))
        return false;
    ScopedBuf ownIndexed(indexed);
    // The call without an array only returns the entry count, which sizes the vector for the
    // second.
    out.palette.resize(GetPaletteEntries(palette, 0, 0, nullptr));
    GetPaletteEntries(palette, 0, UINT(out.palette.size()), out.palette.data());
    DeleteObject(palette);
    out.transparentIndex = request.transparentIndex;
    out.indexes.resize(std::size_t(width) * std::size_t(height));
    return buf32GetMem(indexed, 0, 0, width, height, out.indexes.data()) != 0;
}

bool WriteGif(const char* path, int width, int height, const Reduced& r, bool interlace, int loss) {
    // Four bytes an entry, the last 0, so 256 colours take 1024 bytes.
    std::vector<BYTE> table;
    for (const PALETTEENTRY& e : r.palette)
        table.insert(table.end(), {e.peRed, e.peGreen, e.peBlue, 0});
    GifScreenChunk screen;
    screen.width = width;
    screen.height = height;
    screen.globalTable = 1;
    screen.tableEntries = int(r.palette.size());
    screen.entries = table.data();
    screen.bitsPerColour = 8;
    GifImageChunk frame;
    frame.width = width;
    frame.height = height;
    frame.interlaced = interlace ? 1 : 0;
    frame.pixels = const_cast<BYTE*>(r.indexes.data());
    frame.bytesPerRow = width;
    // Index 0 can be the transparent one; -1 means none.
    if (r.transparentIndex >= 0) {
        frame.flags = 1;
        frame.transparent = 1;
        frame.transparentIndex = r.transparentIndex;
    }
    GifTrailerChunk end;
    auto* list = reinterpret_cast<GifChunkList*>(ChunkAction(nullptr, 1, 3, nullptr));
    if (!list)
        return false;
    bool ok = ChunkAction(list, 3, sizeof screen, &screen) &&
              ChunkAction(list, 3, sizeof frame, &frame) && ChunkAction(list, 3, sizeof end, &end);
    GifFileRequest request;
    std::strncpy(request.path, path, sizeof request.path - 1);
    request.chunks = list;
    request.loss = loss;
    // strncpy cuts a long path short, so the length test comes first and keeps a truncated name
    // from being written.
    ok = ok && std::strlen(path) < sizeof request.path &&
         AniGifAction(&request, 4, nullptr, nullptr) > 0;
    // Reached after a failed step too, since those only clear ok.
    ChunkAction(list, 2, 0, nullptr);
    return ok;
}

} // namespace qlm::codec_util
