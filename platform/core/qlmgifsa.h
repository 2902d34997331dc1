// QLMGifsa: GIF files as lists of chunk records. Reading runs giflib's record
// loop; writing is our own GIF89a container with a lossless and a lossy LZW
// coder. The records carry pointers and live inside one process only, so their
// field order and meaning are fixed but their byte size grows on 64 bits.
#pragma once

#include "wintypes.h"

#include <cstddef>
#include <cstdint>

// Record kinds, the first word of every chunk record.
constexpr int kGifChunkScreen = 1;
constexpr int kGifChunkImage = 2;
constexpr int kGifChunkComment = 4;
constexpr int kGifChunkAppExt = 5;
constexpr int kGifChunkTrailer = 6;

// Logical screen (40 bytes on 32 bits). The colour entries are 4 bytes each:
// red, green, blue, 0.
struct GifScreenChunk {
    int kind = kGifChunkScreen; // +0
    int width = 0;              // +4
    int height = 0;             // +8
    int globalTable = 0;        // +12 1 when the entries below are the global table
    int tableEntries = 0;       // +16 a power of two, 2..256
    BYTE* entries = nullptr;    // +20
    int reserved24 = 0;         // +24
    int reserved28 = 0;         // +28
    int backgroundIndex = 0;    // +32
    int bitsPerColour = 0;      // +36 colour resolution, 1..8
};

// One frame (88 bytes on 32 bits): descriptor, graphic control block and the
// indexes, one byte a pixel, rows bytesPerRow apart, top row first (display
// order also for interlaced frames).
struct GifImageChunk {
    int kind = kGifChunkImage; // +0
    int left = 0;              // +4
    int top = 0;               // +8
    int width = 0;             // +12
    int height = 0;            // +16
    int interlaced = 0;        // +20
    int reserved24 = 0;        // +24
    int flags = 0;             // +28 bit 0: a graphic control block belongs to the frame
    int transparent = 0;       // +32 transparency on
    int userInput = 0;         // +36 the control block's user-input flag, 0 in practice
    int disposal = 0;          // +40 0..3
    int delay = 0;             // +44 hundredths of a second
    int transparentIndex = 0;  // +48
    int entryBytes = 4;        // +52 bytes per colour entry, always 4
    int localTable = 0;        // +56 1 when the entries below are the frame's own table
    int tableEntries = 0;      // +60 a power of two, 2..256
    BYTE* entries = nullptr;   // +64
    BYTE* pixels = nullptr;    // +68
    int codeSize = 0;          // +72 LZW root size 2..8 (raised by the writer when too small)
    int pixelBytes = 1;        // +76 bytes per pixel, always 1
    int bytesPerRow = 0;       // +80 at least width
    int reserved84 = 0;        // +84
};

// Comment extension (12 bytes on 32 bits); length counts the final zero.
struct GifCommentChunk {
    int kind = kGifChunkComment; // +0
    char* text = nullptr;        // +4
    int length = 0;              // +8
};

// Application extension (28 bytes on 32 bits): the 8-byte name and 3-byte
// code, zero-terminated, and the data sub-blocks joined. The loop block is
// "NETSCAPE" "2.0" with 3 data bytes: 1, then the loop count (16 bits, low
// byte first, 0 for ever).
struct GifAppExtChunk {
    int kind = kGifChunkAppExt; // +0
    char name[12] = {};         // +4
    char code[4] = {};          // +16
    BYTE* data = nullptr;       // +20
    int length = 0;             // +24
};

// End of the file (4 bytes).
struct GifTrailerChunk {
    int kind = kGifChunkTrailer; // +0
};

// A list of chunk records. The list owns copies of the records; the areas
// they point at belong to whoever made them (the caller's areas in a caller's
// list, the library's in the list that op 1 of AniGifAction makes).
struct GifChunkList;

// op 1 (list null): a new list with room for n records (it grows when more are
// appended); the result is the list pointer, 0 on failure.
// op 2: frees the list (not the areas its records point at); 1, or 0 for null.
// op 3: appends a copy of n bytes of record (4..256 bytes, a known kind); 1 or 0.
// op 4: the number of records.
// op 5: the record at index n (the list's copy, valid until the list is freed
// or grows), 0 when out of range.
std::intptr_t ChunkAction(GifChunkList* list, int op, int n, const void* record);

// GIF file request (276 bytes on 32 bits).
struct GifFileRequest {
    DWORD reserved0 = 0;            // +0
    DWORD reserved4 = 0;            // +4
    char path[260] = {};            // +8
    GifChunkList* chunks = nullptr; // +268
    int loss = 0;                   // +272 0..100: 0 lossless, more allows larger LZW errors
};

// The per-chunk callback of the read (and, when given, of the write):
// phase 1 hands a record whose area pointers are null so the caller can
// allocate them (image: entries x 4 when localTable, bytesPerRow x height
// pixels with pixelBytes 1 and bytesPerRow >= width; screen: entries x 4;
// comment: length bytes; app block: length bytes or more); the library then
// fills every area the caller set. Phase 3 hands the filled record to store.
// The write calls it with phase 4 and each record written. Return 1 to go
// on, 0 to stop, -1 after a failure.
using GifChunkCallback = int (*)(int phase, void* record, void* user);

// op 1: opens the GIF at path (the request's path when path is null or
// empty) and decodes it into a list of the library's own held in
// request->chunks: 1 for a readable GIF, 0 when the file is missing or not a
// GIF, -1 when it is damaged or too large (frame sides above 32000, frames
// reaching past 32000, more than 512 MiB of pixels). Truncated files keep the
// complete frames; indexes beyond the colour table are padded with black
// entries; LZW root sizes outside 2..8 are damage.
// op 2: frees the library's list of op 1 and clears request->chunks; 1.
// op 3: hands every chunk of the op-1 list to callback: the number of chunks
// handed (>= 0), -1 when the callback failed.
// op 4: writes the caller's list request->chunks to request->path as GIF89a
// (beside the target, then renamed), LZW lossy by request->loss: 1 on
// success, 0 on bad records, -1 when the file cannot be written.
int AniGifAction(GifFileRequest* request, int op, GifChunkCallback callback, void* user);
// The nullptr form keeps AniGifAction(request, 4, nullptr, nullptr) unambiguous.
int AniGifAction(GifFileRequest* request, int op, const char* path, void* user);
int AniGifAction(GifFileRequest* request, int op, std::nullptr_t, void* user);

// While one lives, a lossy write on its thread of the frame whose indexes
// are at pixels (rows bytesPerRow apart) judges every substitution against
// source, the pixels the indexes were reduced from (tight RGB rows of the
// frame's width): the error it adds at a pixel is bounded by the reduction's
// own error there, so a frame that reduced exactly stays exact. Other frames
// keep the plain bound of the loss value.
class GifLossReferenceScope {
public:
    GifLossReferenceScope(const BYTE* pixels, int bytesPerRow, const BYTE* source);
    ~GifLossReferenceScope();
    GifLossReferenceScope(const GifLossReferenceScope&) = delete;
    GifLossReferenceScope& operator=(const GifLossReferenceScope&) = delete;

    const BYTE* const pixels;
    const int bytesPerRow;
    const BYTE* const source;

private:
    const GifLossReferenceScope* m_previous;
};

// While one lives, frames written on its thread get one LZW parse instead of
// the shorter of two (quick trial files whose size only has to be near).
class GifQuickLzwScope {
public:
    GifQuickLzwScope();
    ~GifQuickLzwScope();
    GifQuickLzwScope(const GifQuickLzwScope&) = delete;
    GifQuickLzwScope& operator=(const GifQuickLzwScope&) = delete;

private:
    bool m_previous;
};

// Op 1 of AniGifAction over bytes in memory (the fuzz target and tools use it).
int AniGifOpenMemory(GifFileRequest* request, const BYTE* data, std::size_t size);
