/*
 * Turns images into GIF files: pixels are reduced to palette indexes, later frames are trimmed to
 * what changes, and the result is gathered in a chunk list that is handed to the file writer.
 * WriteGifFile is the way in; a single frame gets a reduction of its own, while several frames
 * share one palette. Trimming compares indexes, so it must come after the reduction and before
 * BuildGifChunks, where both routes end. The LZW coder here only measures: it counts the bytes
 * that candidate pixels would take and so helps trimming choose the smaller one.
 */
#include "gif_encode.h"

#include "aik_image.h"
#include "cell_opti.h"
#include "img_com.h"
#include "message.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace qlm::engine {

// Counts compressed bytes without producing any. The result goes to reader->count, leaving out the
// end code and the sub-block lengths, so it serves for comparison and not as a file size. Returns
// 0 for a root size outside 1 to 8 or when memory runs out, and count is then not set.
int LzwEncode(LzwReader* reader, int rootSize) {
    if (!reader || rootSize < 1 || rootSize > 8)
        return 0;
    // GIF codes have at most 12 bits, hence 4096 codes.
    constexpr int kTableSize = 4096;
    constexpr int kChains = 8192;
    struct Entry {
        int prefix;
        int code;
        int link;
        BYTE symbol;
    };
    std::unique_ptr<Entry[]> table(new (std::nothrow) Entry[kTableSize]);
    std::unique_ptr<int[]> heads(new (std::nothrow) int[kChains]);
    if (!table || !heads)
        return 0;
    // For a root size of 8 the clear code is 256, the end code 257 and the first new string 258,
    // with codes starting at 9 bits.
    const int clear = 1 << rootSize;
    int width = rootSize + 1;
    int next = clear + 2;
    int used = 0;
    long long bits = 0;
    std::fill(heads.get(), heads.get() + kChains, -1);
    // Only the chain heads need clearing. Old table entries can no longer be reached and are
    // overwritten as used starts again from 0.
    auto reset = [&] {
        std::fill(heads.get(), heads.get() + kChains, -1);
        used = 0;
        width = rootSize + 1;
        next = clear + 2;
    };
    bits += width; // the clear code first
    int prefix = -1;
    for (int y = 0; y < reader->height; ++y) {
        const BYTE* row = reader->pixels + std::size_t(y) * std::size_t(reader->bytesPerRow);
        for (int x = 0; x < reader->width; ++x) {
            const BYTE symbol = row[x];
            // The very first pixel only opens a string. The prefix is carried over row ends, so
            // strings run on from one row to the next.
            if (prefix < 0) {
                prefix = symbol;
                continue;
            }
            // Symbol 3 after prefix 40 gives 96 + 8 = chain 104. Prefix 72 has the same low five
            // bits and lands there too, so the walk compares both prefix and symbol.
            const int chain = ((symbol << 5) | (prefix & 31)) & (kChains - 1);
            int found = -1;
            for (int e = heads[std::size_t(chain)]; e >= 0; e = table[std::size_t(e)].link)
                if (table[std::size_t(e)].prefix == prefix &&
                    table[std::size_t(e)].symbol == symbol) {
                    found = table[std::size_t(e)].code;
                    break;
                }
            if (found >= 0) {
                prefix = found;
                continue;
            }
            bits += width; // the prefix
            // All 4096 codes are in use. The clear code is counted at the old width, so this must
            // precede the reset. The string just met is not stored, and coding resumes from its
            // last symbol.
            if (next >= kTableSize) {
                bits += width; // the clear code
                reset();
            } else {
                // The width grows when the code about to be stored no longer fits: at 9 bits, code
                // 511 fits and code 512 moves the width to 10. Codes stop at 4095, so the width
                // never passes 12.
                if (next > (1 << width) - 1)
                    ++width;
                Entry& e = table[std::size_t(used)];
                e.prefix = prefix;
                e.symbol = symbol;
                e.code = next++;
                e.link = heads[std::size_t(chain)];
                heads[std::size_t(chain)] = used++;
            }
            prefix = symbol;
        }
    }
    // The last open string still needs its code. Without any pixels only the clear code is
    // counted, which at root size 8 is 9 bits, or 2 bytes.
    if (prefix >= 0)
        bits += width;
    reader->count = (bits + 7) / 8;
    return 1;
}

namespace {

// The right and bottom edges are outside: left 10 with width 5 covers columns 10 to 14.
bool Covers(const GifImageChunk& c, int x, int y) {
    return x >= c.left && y >= c.top && x < c.left + c.width && y < c.top + c.height;
}

// Rectangles that merely touch along an edge share no pixel and do not meet.
bool Meets(const GifImageChunk& a, const GifImageChunk& b) {
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

// Measures with root size 8 because any byte may occur as an index. The count means something only
// when ok comes back true.
long long CountCandidate(const std::vector<BYTE>& pixels, int width, int height, bool* ok) {
    LzwReader r;
    r.pixels = pixels.data();
    r.width = width;
    r.height = height;
    r.bytesPerRow = width;
    *ok = LzwEncode(&r, 8) != 0;
    return r.count;
}

} // namespace

// Each frame after the first is compared with what earlier frames leave on screen, cut down to the
// box of pixels it must draw, and perhaps given transparent pixels. Frames are handled in order,
// so the earlier ones are already trimmed when they are looked at. All frames must use the same
// palette, since equal indexes are taken as equal colours.
int OptimizeGifFrames(const GifScreenInfo& screen, std::vector<GifFrameRecord>& frames) {
    for (std::size_t f = 1; f < frames.size(); ++f) {
        GifFrameRecord& frame = frames[f];
        if (!frame.HasPixels())
            continue;
        GifImageChunk& c = frame.chunk;
        const int w = c.width, h = c.height;
        // One byte per pixel, nonzero meaning it must be drawn. The frame's mask is copied in as
        // it is, so it needs width times height bytes without row padding; its zero pixels start
        // out as not needed.
        std::vector<BYTE> plane(std::size_t(w) * std::size_t(h), 255);
        if (c.transparent && frame.mask)
            std::memcpy(plane.data(), frame.mask, plane.size());
        std::vector<const GifFrameRecord*> earlier;
        // Collected from the latest backwards, so the first one found to cover a pixel is the
        // topmost. A frame with disposal 3 is undone after it is shown and leaves nothing to
        // compare with.
        for (std::size_t k = f; k-- > 0;) {
            const GifFrameRecord& e = frames[k];
            if (e.HasPixels() && e.chunk.disposal != 3 && Meets(e.chunk, c))
                earlier.push_back(&e);
        }
        bool anyUnchanged = false;
        if (!earlier.empty()) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    BYTE& p = plane[std::size_t(y) * std::size_t(w) + std::size_t(x)];
                    if (!p)
                        continue;
                    const BYTE t =
                        frame.pixels[std::size_t(y) * std::size_t(c.bytesPerRow) + std::size_t(x)];
                    const int cx = c.left + x, cy = c.top + y;
                    for (const GifFrameRecord* e : earlier) {
                        const GifImageChunk& ec = e->chunk;
                        if (!Covers(ec, cx, cy))
                            continue;
                        if (ec.disposal == 2)
                            break; // cleared: needed
                        const BYTE s =
                            e->pixels[std::size_t(cy - ec.top) * std::size_t(ec.bytesPerRow) +
                                      std::size_t(cx - ec.left)];
                        // A transparent pixel shows what lies below it, so the search goes on to
                        // an older frame. This also sees through pixels that an earlier round made
                        // transparent.
                        if (ec.transparent && s == ec.transparentIndex)
                            continue;
                        // Only the topmost visible pixel decides. If it differs, the loop ends
                        // too, and the pixel stays marked as needed, as does one that no earlier
                        // frame covers.
                        if (s == t) {
                            p = 0;
                            anyUnchanged = true;
                        }
                        break;
                    }
                }
        }
        // The box starts inside out, so a bottom still at -1 afterwards means that no pixel has to
        // be drawn.
        int top = h, bottom = -1, left = w, right = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (plane[std::size_t(y) * std::size_t(w) + std::size_t(x)]) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        if (bottom < 0) {
            // Nothing changes: the frame's time goes to the latest frame still shown.
            for (std::size_t k = f; k-- > 0;)
                if (frames[k].HasPixels()) {
                    // GIF stores the delay in 16 bits, hence the limit: 65000 + 1000 becomes
                    // 65535.
                    frames[k].chunk.delay = std::min(frames[k].chunk.delay + c.delay, 65535);
                    break;
                }
            // A frame without pixels is passed over when the chunks are built, but its record
            // stays, so indexes into frames do not shift.
            frame.pixels.clear();
            frame.pixels.shrink_to_fit();
            continue;
        }
        const int bw = right - left + 1, bh = bottom - top + 1;
        // The frame already fills its box and repeats nothing, so trimming would gain nothing.
        if (bw == w && bh == h && !anyUnchanged)
            continue;
        // A frame that had no transparency takes the last palette entry for it, 63 in a palette of
        // 64. Real pixels must not use that entry, or they would vanish.
        if (!c.transparent) {
            c.transparent = 1;
            c.transparentIndex = screen.entryCount - 1;
        }
        // Two versions of the box: a makes pixels that need no drawing transparent, b keeps the
        // frame's own indexes. Long transparent runs often pack well, but they can also break up a
        // pattern, so both are measured.
        std::vector<BYTE> a(std::size_t(bw) * std::size_t(bh)), b(a.size());
        for (int y = 0; y < bh; ++y)
            for (int x = 0; x < bw; ++x) {
                const std::size_t from =
                    std::size_t(top + y) * std::size_t(c.bytesPerRow) + std::size_t(left + x);
                const std::size_t to = std::size_t(y) * std::size_t(bw) + std::size_t(x);
                b[to] = frame.pixels[from];
                a[to] = plane[std::size_t(top + y) * std::size_t(w) + std::size_t(left + x)]
                            ? frame.pixels[from]
                            : BYTE(c.transparentIndex);
            }
        bool okA = false, okB = false;
        const long long countA = CountCandidate(a, bw, bh, &okA);
        const long long countB = CountCandidate(b, bw, bh, &okB);
        // b must be strictly smaller to win. A tie or a failed count falls back to a.
        frame.pixels = (okA && okB && countB < countA) ? std::move(b) : std::move(a);
        // The box was measured inside the frame, so its corner is added to the frame's place: a
        // frame at 20 with a box starting at 5 moves to 25. Rows of the new pixels have no
        // padding.
        c.left += left;
        c.top += top;
        c.width = bw;
        c.height = bh;
        c.bytesPerRow = bw;
        // The mask still has the untrimmed size and no longer fits; transparency is now carried by
        // the index alone.
        frame.mask = nullptr;
    }
    return 1;
}

int WriteGifChunks(const char* path, GifChunkList* list, int loss) {
    GifFileRequest request;
    std::snprintf(request.path, sizeof request.path, "%s", path);
    request.chunks = list;
    request.loss = loss;
    return AniGifAction(&request, 4, nullptr, nullptr) > 0 ? 1 : 0;
}

// Builds the chunks in file order: screen, loop extension, images, comment, trailer. The chunks
// point at buffers owned by this function or by frames, so these must stay unchanged until the
// write at the end. Frames without pixels are left out.
int BuildGifChunks(const char* path, const GifScreenInfo& screen,
                   std::vector<GifFrameRecord>& frames, const CImgCom* comment) {
    const std::vector<PALETTEENTRY> palette = ReadPalette(screen.palette);
    if (!path || !*path || palette.empty()) {
        ReportError(3200, 41002, 103, 1);
        return 0;
    }
    const auto withPixels =
        std::count_if(frames.begin(), frames.end(), [](const auto& f) { return f.HasPixels(); });
    if (!withPixels) {
        ReportError(20019, 41002, 103, 2);
        return 0;
    }
    // The guard gives the list back on every return path. The four places beyond the frames are
    // for the screen, loop, comment and trailer chunks: three frames ask for 7.
    struct ListGuard {
        GifChunkList* list;
        ~ListGuard() {
            if (list)
                ChunkAction(list, 2, 0, nullptr);
        }
    } guard{reinterpret_cast<GifChunkList*>(ChunkAction(nullptr, 1, int(withPixels) + 4, nullptr))};
    if (!guard.list) {
        ReportError(1001, 41002, 103, 3);
        return 0;
    }
    // A GIF colour table has a power of two entries: 100 colours need 128 entries and 7 bits. The
    // entries left over stay black.
    int tableSize = 2, bits = 1;
    while (tableSize < int(palette.size())) {
        tableSize *= 2;
        ++bits;
    }
    std::vector<BYTE> entries(std::size_t(tableSize) * 4, 0);
    // The background becomes the entry nearest to white by squared distance; among equals the
    // lowest index wins. The start value lies above the largest possible distance, 195075.
    int background = 0, bestDistance = 1 << 30;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        entries[i * 4] = palette[i].peRed;
        entries[i * 4 + 1] = palette[i].peGreen;
        entries[i * 4 + 2] = palette[i].peBlue;
        const int dr = 255 - palette[i].peRed, dg = 255 - palette[i].peGreen,
                  db = 255 - palette[i].peBlue;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            background = int(i);
        }
    }
    GifScreenChunk sc;
    sc.width = screen.width;
    sc.height = screen.height;
    sc.globalTable = 1;
    sc.tableEntries = tableSize;
    sc.entries = entries.data();
    sc.backgroundIndex = background;
    sc.bitsPerColour = bits;
    if (!ChunkAction(guard.list, 3, sizeof sc, &sc)) {
        ReportError(1001, 41002, 103, 4);
        return 0;
    }
    // The loop count is stored low byte first: 300 gives 44 and 1. A negative count is written as
    // 0, which means endless. A count of 0 or a single frame gets no extension, so the file plays
    // once.
    BYTE loopData[3] = {1, 0, 0};
    if (screen.loopCount != 0 && screen.frameCount > 1) {
        const int loops = screen.loopCount < 0 ? 0 : std::min(screen.loopCount, 65535);
        loopData[1] = BYTE(loops & 0xFF);
        loopData[2] = BYTE(loops >> 8);
        GifAppExtChunk ext;
        std::memcpy(ext.name, "NETSCAPE", 8);
        std::memcpy(ext.code, "2.0", 3);
        ext.data = loopData;
        ext.length = 3;
        if (!ChunkAction(guard.list, 3, sizeof ext, &ext)) {
            ReportError(1001, 41002, 103, 5);
            return 0;
        }
    }
    for (GifFrameRecord& f : frames) {
        if (!f.HasPixels())
            continue;
        // A copy is filled in, so the frame's record keeps its own chunk. No local table is set:
        // the indexes refer to the global one.
        GifImageChunk c = f.chunk;
        c.kind = kGifChunkImage;
        c.pixels = f.pixels.data();
        c.localTable = 0;
        c.tableEntries = tableSize;
        c.entries = nullptr;
        // A 2-entry table stays 1 bit, but LZW needs a root size of 2.
        c.codeSize = std::max(bits, 2);
        if (!ChunkAction(guard.list, 3, sizeof c, &c)) {
            ReportError(1001, 41002, 103, 6);
            return 0;
        }
    }
    // Declared outside the block so that the comment's bytes last until the file is written. The
    // length includes the closing zero.
    std::string text;
    if (comment && comment->IsEnabled() && !comment->Text().empty()) {
        text = comment->Text();
        GifCommentChunk cc;
        cc.text = text.data();
        cc.length = int(text.size()) + 1;
        if (!ChunkAction(guard.list, 3, sizeof cc, &cc)) {
            ReportError(1001, 41002, 103, 7);
            return 0;
        }
    }
    GifTrailerChunk trailer;
    if (!ChunkAction(guard.list, 3, sizeof trailer, &trailer)) {
        ReportError(1001, 41002, 103, 8);
        return 0;
    }
    return WriteGifChunks(path, guard.list, screen.loss);
}

namespace {

// Frees the reduction's palette when the writer returns. A reduction may hand back the settings'
// palette itself, and keep is how that case is recognised.
struct PaletteOwner {
    HPALETTE handle = 0;
    HPALETTE keep = 0; // the settings' own palette is never deleted
    ~PaletteOwner() {
        if (handle && handle != keep)
            DeleteObject(handle);
    }
};

// Prepares and reduces the one frame, then wraps it as a single record for BuildGifChunks.
// Disposal and delay are taken over only when the reduction produced a transparent index.
int WriteSingleGif(const char* path, CQAikImage* image, CCellOpti* settings,
                   const Backdrop* backdrop) {
    const ImageFrame* frame = image->GetFrame(0);
    const GifOptions block = settings->gifOptions;
    PreparedFrame prepared;
    if (!PrepareFrame(path, frame, settings, backdrop, block.soften, 103, &prepared, true))
        return 0;
    ReduceRequest req =
        MakeReduceRequest(prepared, frame->mask, block, settings->GetPaletteHandle());
    ReduceResult reduced;
    const int ok = block.colourType == 2 ? ReduceGrey(req, true, &settings->m_palEdits, &reduced)
                                         : ReduceColours(req, &settings->m_palEdits, &reduced);
    if (!ok)
        return 0;
    PaletteOwner palette{reduced.palette, settings->GetPaletteHandle()};
    GifScreenInfo screen;
    screen.width = prepared.width;
    screen.height = prepared.height;
    // With a null buffer GetPaletteEntries returns the number of entries.
    screen.entryCount = int(GetPaletteEntries(palette.handle, 0, 0, nullptr));
    if (screen.entryCount <= 0) {
        ReportError(5601, 41005, 103, 3);
        return 0;
    }
    screen.palette = palette.handle;
    screen.frameCount = 1;
    screen.loss = block.Loss();
    std::vector<GifFrameRecord> frames(1);
    GifImageChunk& c = frames[0].chunk;
    c.width = prepared.width;
    c.height = prepared.height;
    c.interlaced = block.interlace ? 1 : 0;
    c.entryBytes = 4;
    c.pixelBytes = 1;
    c.bytesPerRow = prepared.width;
    if (reduced.transparentIndex >= 0) {
        c.flags = 1;
        c.disposal = frame->disposal;
        c.delay = frame->delay;
        c.transparentIndex = reduced.transparentIndex;
        c.transparent = 1;
    }
    frames[0].pixels = std::move(reduced.indexes);
    if (screen.loss <= 0)
        return BuildGifChunks(path, screen, frames, &settings->m_comment);
    // The lossy coder weighs its errors against the pixels that were reduced.
    GifLossReferenceScope reference(frames[0].pixels.data(), c.bytesPerRow, prepared.Rgb());
    // The reference points into frames[0].pixels and must stay in scope during this call, so the
    // pixels may not be moved or resized before it ends.
    return BuildGifChunks(path, screen, frames, &settings->m_comment);
}

} // namespace

// Several frames are first all read, softened and blended, because the common palette has to see
// every frame before any of them can be reduced.
int WriteGifFile(const char* path, CQAikImage* image, CCellOpti* settings,
                 const Backdrop* backdrop) {
    if (!path || !*path || !image || !settings || image->GetFrameCount() < 1) {
        ReportError(3200, 41005, 104, 1);
        return 0;
    }
    if (image->GetFrameCount() == 1)
        return WriteSingleGif(path, image, settings, backdrop);
    const GifOptions block = settings->gifOptions;
    GifScreenInfo screen;
    screen.width = image->Width();
    screen.height = image->Height();
    screen.loopCount = image->GetLoopCount();
    screen.frameCount = image->GetFrameCount();
    screen.loss = block.Loss();
    std::vector<GifFrameRecord> records(std::size_t(screen.frameCount));
    // Sized once up front: common keeps pointers to these elements, and a later resize would leave
    // them dangling.
    std::vector<Pixels> prepared(records.size());
    std::vector<CommonFrame> common(records.size());
    for (int i = 0; i < screen.frameCount; ++i) {
        const ImageFrame* frame = image->GetFrame(i);
        if (!frame || !frame->buffer) {
            ReportError(3200, 41005, 104, 1);
            return 0;
        }
        if (frame->mask && !backdrop) {
            ReportError(3200, 41005, 104, 2);
            return 0;
        }
        if (!ReadFrame24(*frame, &prepared[std::size_t(i)])) {
            ReportError(1001, 41005, 104, 4);
            return 0;
        }
        Pixels& px = prepared[std::size_t(i)];
        // Softening works on the frame's own pixels, so it has to run before the backdrop is mixed
        // in.
        if (!SoftenBuffer(px.data(), frame->width, frame->height, block.soften)) {
            ReportError(1001, 41005, 104, 5);
            return 0;
        }
        if (frame->mask) {
            const std::vector<BYTE> back = FrameBackdrop(*frame, backdrop);
            BlendOverColor(px.data(), px.data(), frame->mask, back.data(), 0xFFFFFF, frame->width,
                           frame->height, TRUE);
        }
        GifImageChunk& c = records[std::size_t(i)].chunk;
        c.left = frame->left;
        c.top = frame->top;
        c.width = frame->width;
        c.height = frame->height;
        c.interlaced = block.interlace ? 1 : 0;
        c.flags = 1;
        c.userInput = 0;
        c.disposal = frame->disposal;
        c.delay = frame->delay;
        c.transparentIndex = 0;
        c.transparent = frame->mask ? 1 : 0;
        c.entryBytes = 4;
        c.pixelBytes = 1;
        c.codeSize = 0;
        c.bytesPerRow = frame->width;
        records[std::size_t(i)].mask = frame->mask;
        CommonFrame& cf = common[std::size_t(i)];
        cf.pixels = &px;
        cf.width = frame->width;
        cf.height = frame->height;
        cf.mask = frame->mask;
    }
    CommonPaletteRequest req;
    req.method = block.method;
    req.colours = block.Colours();
    req.dither = block.dither;
    req.paletteChoice = block.palette;
    req.channel = block.emphasisChannel;
    req.webSnap = block.WebSnap();
    req.userPalette = settings->GetPaletteHandle();
    // req only points at emphasis, which therefore lives beside it until the reduction is done. It
    // is made from the first frame alone.
    EmphasisData emphasis;
    if (MakeEmphasis(*settings, prepared[0], common[0].width, common[0].height, common[0].mask,
                     &emphasis))
        req.emphasis = &emphasis;
    PaletteOwner palette;
    // Set before the reduction fills handle, so that the settings' palette is spared on an early
    // return as well.
    palette.keep = settings->GetPaletteHandle();
    const int ok = block.colourType == 2 ? CommonPaletteGrey(req, common, &settings->m_palEdits,
                                                             &palette.handle, &screen.entryCount)
                                         : CommonPaletteColour(req, common, &settings->m_palEdits,
                                                               &palette.handle, &screen.entryCount);
    if (!ok)
        return 0;
    screen.palette = palette.handle;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // By now the reduction has replaced the colours in prepared with one-byte indexes, which
        // is what the records take over.
        records[i].pixels = std::move(prepared[i]);
        records[i].chunk.transparent = common[i].transparent;
        // A frame without a transparent index reports a negative one. It becomes 0 and is not
        // used, since the transparent flag decides.
        records[i].chunk.transparentIndex = std::max(common[i].transparentIndex, 0);
    }
    // Needs the palette's entry count from the reduction, because a trimmed frame may take the
    // last entry as its transparent index.
    if (block.frameOptimizeOff == 0 && !OptimizeGifFrames(screen, records))
        return 0;
    return BuildGifChunks(path, screen, records, &settings->m_comment);
}

} // namespace qlm::engine
