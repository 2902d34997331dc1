/*
 * Reads PNG files into a PngFileRecord and writes such records back through libpng. Reading checks
 * the chunk lengths, decodes in setjmp phases, splits alpha from colour and parks what it
 * allocated in a PngStore, which a registry finds by the record's row table; Png_Free looks it up
 * there, so rows must still hold the pointer the read gave. Writing first validates and repacks
 * the record into a PngWritePlan and opens the AtomicFileWriter only afterwards. libpng errors
 * leave a phase by longjmp, exceptions are caught in Png_ReadInto and Png_Write, and both come
 * back as return codes.
 */
#include "pngfile.h"

#include "atomic_file_writer.h"
#include "codepage.h"
#include "decode_limits.h"
#include "gdi_palette.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Decompressed text chunks above this are refused by libpng; the same bound
// keeps the number of kept ancillary chunks small.
constexpr png_alloc_size_t kMaxChunkBytes = 8'000'000;
constexpr png_uint_32 kMaxCachedChunks = 1000;
// Texts longer than this are compressed (zTXt, compressed iTXt).
constexpr std::size_t kCompressTextAbove = 1024;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct PngReadDeleter {
    void operator()(png_structp png) const { png_destroy_read_struct(&png, nullptr, nullptr); }
};
struct PngWriteDeleter {
    void operator()(png_structp png) const { png_destroy_write_struct(&png, nullptr); }
};
// Frees an info struct of the png struct it was made for; declare it after
// that struct so it goes first.
struct PngInfoDeleter {
    png_structp png = nullptr;
    void operator()(png_infop info) const { png_destroy_info_struct(png, &info); }
};
using PngReadPtr = std::unique_ptr<png_struct, PngReadDeleter>;
using PngWritePtr = std::unique_ptr<png_struct, PngWriteDeleter>;
using PngInfoPtr = std::unique_ptr<png_info, PngInfoDeleter>;

// libpng reports errors by longjmp to the setjmp of the running phase; the
// phases below hold plain data only, so nothing is skipped that needs a
// destructor.
[[noreturn]] void PngError(png_structp png, png_const_charp) {
    // Must not return to libpng, which cannot go on after an error. The jump lands in the setjmp
    // of the phase function that is running, so calls that can fail on file data belong inside a
    // phase.
    png_longjmp(png, 1);
}
// Drops warnings; without a handler libpng would print them to stderr.
void PngWarning(png_structp, png_const_charp) {}

// Everything Png_Read allocated for one record, found again by its rows.
struct PngStore {
    std::unique_ptr<BYTE[]> pixels; // null when the rows are the caller's
    // Row pointers into pixels or into the caller's block. The address of this table is the
    // registry key, so it must not be resized once the store is registered.
    std::vector<BYTE*> rows;
    std::unique_ptr<BYTE[]> alpha; // likewise
    std::vector<PngTransValue> trans;
    // One alpha per palette entry, whereas trans lists just the fully transparent indexes.
    std::vector<BYTE> paletteAlpha;
    std::vector<std::string> keys, texts;
    // Pointers into keys and texts, which must not change once these are filled.
    std::vector<char*> keyPtrs, textPtrs;
    HPALETTE palette = 0; // deleted with the store unless the caller took it

    PngStore() = default;
    PngStore(const PngStore&) = delete;
    PngStore& operator=(const PngStore&) = delete;
    ~PngStore() {
        if (palette)
            DeleteObject(palette);
    }
};

// Keyed by the address of PngStore::rows, which the record shows as rows. The mutex lets different
// threads read and free records.
struct StoreRegistry {
    std::mutex mutex;
    std::map<BYTE**, std::unique_ptr<PngStore>> stores;
};

StoreRegistry& Registry() {
    // Never destroyed: a record may be freed while statics go away.
    static StoreRegistry* registry = new StoreRegistry;
    return *registry;
}

struct PngHeader {
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0, channels = 0;
    // Bytes per line as libpng delivers it, with packed pixels and interleaved alpha: a 1-bit
    // image 10 pixels wide has 2.
    png_size_t rowBytes = 0;
};

// No conversion is requested, so palette indexes stay indexes, low depths stay packed and 16-bit
// samples stay big-endian.
bool ReadHeaderPhase(png_structp png, png_infop info, PngHeader* header) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    png_get_IHDR(png, info, &header->width, &header->height, &header->depth, &header->colorType,
                 &header->interlace, nullptr, nullptr);
    // Has to come before png_read_update_info, which settles the transformations and the row size
    // read below.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    header->channels = png_get_channels(png, info);
    header->rowBytes = png_get_rowbytes(png, info);
    return true;
}

bool ReadImagePhase(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    // Texts after the image data land in the same info; the end chunk and
    // every CRC on the way are checked.
    png_read_end(png, info);
    return true;
}

// Where the colour samples and the alpha of an alpha type go, one pixel at a
// time, out of the interleaved rows libpng gives.
struct AlphaSplit {
    png_uint_32 width = 0;
    // Bytes per pixel without and with alpha: 6 and 8 for 16-bit RGB with alpha, 1 and 2 for 8-bit
    // grey with alpha.
    std::size_t colourBytes = 0, pixelBytes = 0;
};

void SplitAlphaRow(const AlphaSplit& s, const BYTE* in, BYTE* colour, BYTE* alpha) {
    for (png_uint_32 x = 0; x < s.width; ++x, in += s.pixelBytes, colour += s.colourBytes) {
        std::memcpy(colour, in, s.colourBytes);
        *alpha++ = in[s.colourBytes]; // the high byte at 16 bits
    }
}

// A non-interlaced alpha type, row by row through one interleaved row.
bool ReadSplitRowsPhase(png_structp png, png_infop info, const AlphaSplit* split, BYTE* row,
                        BYTE* const* colourRows, BYTE* alpha, png_uint_32 height) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (png_uint_32 y = 0; y < height; ++y) {
        // The one row buffer is split before the next read overwrites it. A failure partway leaves
        // the earlier lines already written to the destination.
        png_read_row(png, row, nullptr);
        SplitAlphaRow(*split, row, colourRows[y], alpha + std::size_t(y) * split->width);
    }
    png_read_end(png, info);
    return true;
}

// Walks the chunk lengths up to IEND: libpng allocates a chunk's whole
// length before reading it, so a length reaching past the end of the file is
// refused here, before any allocation. Reads the chunk headers alone and
// leaves the stream where it was.
bool ChunkLengthsFit(std::FILE* file) {
    const int fd = fileno(file);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0)
        return false;
    const off_t size = st.st_size;
    // Chunks start after the 8-byte signature, and each takes 12 bytes besides its data: length,
    // type and CRC. An IHDR with 13 data bytes moves pos from 8 to 33.
    off_t pos = 8;
    for (;;) {
        unsigned char header[8];
        // pread leaves the file position alone, so libpng still starts right behind the signature.
        // A file that ends without IEND fails here, as fewer than 12 bytes remain.
        if (size - pos < 12 || pread(fd, header, sizeof header, pos) != ssize_t(sizeof header))
            return false;
        const png_uint_32 length = png_get_uint_32(header);
        // The check above keeps the right side from going negative, and comparing by subtraction
        // avoids adding an unchecked length to pos.
        if (length > PNG_UINT_31_MAX || off_t(length) > size - pos - 12)
            return false;
        pos += 12 + off_t(length);
        if (std::memcmp(header + 4, "IEND", 4) == 0)
            return true;
    }
}

// International text should be UTF-8, and bytes that are not are read as GB18030; the older text
// chunks are Latin-1 by the standard. Text is taken as a C string, so it ends at the first NUL.
std::string TextToUtf8(const png_text& text) {
    std::string bytes = text.text ? text.text : "";
    if (text.compression == PNG_ITXT_COMPRESSION_NONE ||
        text.compression == PNG_ITXT_COMPRESSION_zTXt)
        return qlm::IsValidUtf8(bytes) ? bytes : qlm::Gb18030ToUtf8(bytes);
    return qlm::Latin1ToUtf8(bytes);
}

// Resets the fields used for writing too; the path pointer alone survives, and its string is not
// copied.
void ClearOutputs(PngFileRecord* r) {
    const char* path = r->path;
    *r = PngFileRecord{};
    r->path = path;
}

// Returns false at the first problem and may leave the record half filled, so it relies on
// Png_ReadInto to clear it. The store reaches the registry as the last step; until then its
// unique_ptr releases whatever was allocated.
bool ReadPng(PngFileRecord* record, PngRowsTarget target, void* user) {

    FilePtr file(std::fopen(record->path, "rb"));
    if (!file)
        return false;
    png_byte signature[8];
    if (std::fread(signature, 1, sizeof signature, file.get()) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0)
        return false;
    if (!ChunkLengthsFit(file.get()))
        return false;

    PngReadPtr png(png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning));
    if (!png)
        return false;
    PngInfoPtr info(png_create_info_struct(png.get()), PngInfoDeleter{png.get()});
    if (!info)
        return false;
    const qlm::DecodeLimits limits = qlm::GetDecodeLimits();
    png_init_io(png.get(), file.get());
    // The signature is already consumed; without this libpng would look for it in the first chunk.
    png_set_sig_bytes(png.get(), sizeof signature);
    png_set_user_limits(png.get(), png_uint_32(limits.maxSide), png_uint_32(limits.maxSide));
    png_set_chunk_malloc_max(png.get(), kMaxChunkBytes);
    png_set_chunk_cache_max(png.get(), kMaxCachedChunks);
    // A damaged ancillary chunk is damage too, not something to skip.
    png_set_crc_action(png.get(), PNG_CRC_DEFAULT, PNG_CRC_ERROR_QUIT);

    PngHeader h;
    if (!ReadHeaderPhase(png.get(), info.get(), &h))
        return false;
    const bool hasAlpha =
        h.colorType == PNG_COLOR_TYPE_GRAY_ALPHA || h.colorType == PNG_COLOR_TYPE_RGB_ALPHA;
    const std::size_t sampleBytes = h.depth == 16 ? 2 : 1;
    const std::size_t colourChannels = hasAlpha ? std::size_t(h.channels - 1) : h.channels;
    const std::size_t outRowBytes =
        hasAlpha ? std::size_t(h.width) * colourChannels * sampleBytes : h.rowBytes;
    // Alpha types are read interleaved and then split, so both copies count.
    const std::int64_t heldRowBytes =
        std::int64_t(outRowBytes) + (hasAlpha ? std::int64_t(h.rowBytes + h.width) : 0);
    // For 8-bit RGB with alpha at width 100, a line counts 300 colour bytes, 400 interleaved and
    // 100 alpha, 800 together.
    if (!qlm::FitsDecodeLimits(h.width, h.height, heldRowBytes))
        return false;

    // These four fields are filled before the callback runs, so that it can size its buffers from
    // them.
    record->colorType = BYTE(h.colorType);
    record->bitDepth = BYTE(h.depth);
    record->width = LONG(h.width);
    record->height = LONG(h.height);
    BYTE* callerAlpha = nullptr;
    // The returned block must hold outRowBytes * height bytes, with no gaps between lines. An
    // alpha block, one byte per pixel, is optional and is ignored when no rows come back; a caller
    // giving rows alone gets its alpha from the store.
    BYTE* callerRows = target ? target(record, outRowBytes, &callerAlpha, user) : nullptr;
    if (!callerRows)
        callerAlpha = nullptr;

    // Every buffer below is written whole before it is read: none is cleared
    // (but the last byte of a packed row).
    auto store = std::make_unique<PngStore>();
    std::unique_ptr<BYTE[]> interleaved;
    std::vector<png_bytep> readRows;
    // Adam7 passes revisit lines, so an interlaced image must be held whole before it can be
    // split; otherwise a single interleaved line is enough.
    const bool rowByRow = hasAlpha && h.interlace == PNG_INTERLACE_NONE;
    try {
        if (!callerRows)
            store->pixels = std::make_unique_for_overwrite<BYTE[]>(outRowBytes * h.height);
        if (hasAlpha && !callerAlpha)
            store->alpha = std::make_unique_for_overwrite<BYTE[]>(std::size_t(h.width) * h.height);
        store->rows.resize(h.height);
        if (hasAlpha)
            interleaved =
                std::make_unique_for_overwrite<BYTE[]>(h.rowBytes * (rowByRow ? 1 : h.height));
        if (!rowByRow)
            readRows.resize(h.height);
    } catch (const std::bad_alloc&) {
        return false;
    }
    BYTE* const pixels = callerRows ? callerRows : store->pixels.get();
    BYTE* const alpha = callerAlpha ? callerAlpha : store->alpha.get();
    // Of the 2 bytes for 10 one-bit pixels, the last has 6 spare bits that decoding would
    // otherwise leave undefined.
    for (png_uint_32 y = 0; y < h.height; ++y) {
        store->rows[y] = pixels + y * outRowBytes;
        // libpng keeps the bits past the last pixel of a packed row.
        if (h.depth < 8)
            store->rows[y][outRowBytes - 1] = 0;
    }
    const AlphaSplit split{h.width, colourChannels * sampleBytes,
                           (colourChannels + 1) * sampleBytes};
    if (rowByRow) {
        if (!ReadSplitRowsPhase(png.get(), info.get(), &split, interleaved.get(),
                                store->rows.data(), alpha, h.height))
            return false;
    } else {
        // Without alpha libpng decodes straight into the final rows; with alpha it fills
        // interleaved, which is split once the passes are done.
        for (png_uint_32 y = 0; y < h.height; ++y)
            readRows[y] = hasAlpha ? interleaved.get() + y * h.rowBytes : store->rows[y];
        if (!ReadImagePhase(png.get(), info.get(), readRows.data()))
            return false;
        if (hasAlpha)
            for (png_uint_32 y = 0; y < h.height; ++y)
                SplitAlphaRow(split, readRows[y], store->rows[y],
                              alpha + std::size_t(y) * h.width);
    }
    interleaved.reset();

    if (h.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp plte = nullptr;
        int count = 0;
        if (!png_get_PLTE(png.get(), info.get(), &plte, &count) || count < 1)
            return false;
        LOGPALETTE logical;
        logical.palNumEntries = WORD(count);
        logical.palPalEntry.resize(count);
        for (int i = 0; i < count; ++i)
            logical.palPalEntry[i] = {plte[i].red, plte[i].green, plte[i].blue, 0};
        store->palette = CreatePalette(&logical);
        if (!store->palette)
            return false;
        record->paletteEntries = count;
        // tRNS may be shorter than the palette; entries it does not reach stay opaque.
        store->paletteAlpha.assign(count, 255);
    }

    if (png_get_valid(png.get(), info.get(), PNG_INFO_tRNS)) {
        png_bytep transAlpha = nullptr;
        int transCount = 0;
        png_color_16p key = nullptr;
        png_get_tRNS(png.get(), info.get(), &transAlpha, &transCount, &key);
        if (h.colorType == PNG_COLOR_TYPE_PALETTE) {
            // With four entries and a tRNS of 0, 128 this gives paletteAlpha 0, 128, 255, 255, and
            // trans holds index 0 alone.
            for (int i = 0; i < transCount && i < record->paletteEntries; ++i) {
                store->paletteAlpha[i] = transAlpha[i];
                if (transAlpha[i] == 0)
                    store->trans.push_back(PngTransValue(i));
            }
        } else if (key && h.colorType == PNG_COLOR_TYPE_GRAY) {
            store->trans.push_back(key->gray);
        } else if (key && h.colorType == PNG_COLOR_TYPE_RGB) {
            // Red goes lowest. At 8 bits, red 255, green 128 and blue 0 become 255 + 128 * 256 =
            // 33023; at 16 bits the value spans 48 bits. WritePng unpacks the same layout.
            const int shift = h.depth == 16 ? 16 : 8;
            store->trans.push_back(PngTransValue(key->red) | (PngTransValue(key->green) << shift) |
                                   (PngTransValue(key->blue) << (2 * shift)));
        }
    }

    png_textp texts = nullptr;
    int textCount = 0;
    png_get_text(png.get(), info.get(), &texts, &textCount);
    for (int i = 0; i < textCount; ++i) {
        store->keys.push_back(qlm::Latin1ToUtf8(texts[i].key ? texts[i].key : ""));
        store->texts.push_back(TextToUtf8(texts[i]));
    }
    // A second loop, because growing keys and texts can move short strings and would leave
    // pointers taken earlier dangling.
    for (std::size_t i = 0; i < store->keys.size(); ++i) {
        store->keyPtrs.push_back(store->keys[i].data());
        store->textPtrs.push_back(store->texts[i].data());
    }

    record->background = 0xFFFFFF;
    record->palette = store->palette;
    record->paletteAlpha = store->paletteAlpha.empty() ? nullptr : store->paletteAlpha.data();
    record->trans = store->trans.empty() ? nullptr : store->trans.data();
    record->transCount = LONG(store->trans.size());
    record->interlaced = h.interlace != PNG_INTERLACE_NONE ? 1 : 0;
    record->textCount = textCount;
    record->keys = store->keyPtrs.empty() ? nullptr : store->keyPtrs.data();
    record->texts = store->textPtrs.empty() ? nullptr : store->textPtrs.data();
    record->rows = store->rows.data();
    record->alpha = hasAlpha ? alpha : nullptr;

    // Moving the unique_ptr does not move the store, so the record's pointers remain valid. From
    // here on Png_Free releases it.
    StoreRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    registry.stores[record->rows] = std::move(store);
    return true;
}

} // namespace

// Clears the record first, so a failed call leaves no stale pointers. Earlier results in the same
// record must go through Png_Free before this, as clearing rows loses the key to their store.
int Png_ReadInto(PngFileRecord* record, PngRowsTarget rows, void* user) {
    if (!record)
        return 0;
    ClearOutputs(record);
    if (!record->path)
        return 0;
    bool ok = false;
    // ReadPng builds strings and vectors outside its own try, and the callback may throw; both end
    // here as a plain failure.
    try {
        ok = ReadPng(record, rows, user);
    } catch (...) {
        ok = false;
    }
    if (!ok)
        ClearOutputs(record);
    return ok ? 1 : 0;
}

// Non-zero flags are refused, with the outputs cleared as on other failures.
int Png_Read(PngFileRecord* record, int flags) {
    if (record && flags != 0) {
        ClearOutputs(record);
        return 0;
    }
    return Png_ReadInto(record, nullptr, nullptr);
}

// Gives FALSE for a record that no read registered or that was already freed. Pixel rows supplied
// by the callback are not freed, since the store holds just the pointer table for them.
BOOL Png_Free(PngFileRecord* record) {
    if (!record || !record->rows)
        return FALSE;
    std::unique_ptr<PngStore> store;
    {
        StoreRegistry& registry = Registry();
        std::lock_guard lock(registry.mutex);
        auto it = registry.stores.find(record->rows);
        if (it == registry.stores.end())
            return FALSE;
        // Taken out of the map under the lock and destroyed after it, so two threads freeing the
        // same rows cannot both get the store.
        store = std::move(it->second);
        registry.stores.erase(it);
    }
    // A caller keeps the palette by replacing record->palette, for example with 0, before this
    // call; the store then forgets its handle instead of deleting it.
    if (record->palette != store->palette)
        store->palette = 0; // taken by the caller
    store.reset();
    ClearOutputs(record);
    return TRUE;
}

namespace {

// What the write phase needs, prepared as plain data.
struct PngWritePlan {
    // The pointers in this plan borrow from locals of WritePng, which must outlive WritePhase.
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0, filters = 0, level = 0;
    const png_color* palette = nullptr;
    int paletteCount = 0;
    const png_byte* transAlpha = nullptr;
    int transAlphaCount = 0;
    bool hasKey = false;
    png_color_16 key{};
    png_text* texts = nullptr;
    int textCount = 0;
    png_bytep* rows = nullptr;
};

// Runs inside WritePhase, so a failed Write leaves through png_error and the setjmp there.
void PngWriteData(png_structp png, png_bytep data, png_size_t length) {
    auto* target = static_cast<qlm::AtomicFileWriter*>(png_get_io_ptr(png));
    if (!target->Write(data, length))
        png_error(png, "write failed");
}

// Has to exist although it does nothing: given a null callback, libpng falls back to its stdio
// flush, which would treat the writer as a FILE.
void PngFlush(png_structp) {}

bool WritePhase(png_structp png, png_infop info, const PngWritePlan* plan) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    // IHDR comes first, as libpng checks the palette and transparency against the colour type it
    // sets.
    png_set_IHDR(png, info, plan->width, plan->height, plan->depth, plan->colorType,
                 plan->interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (plan->paletteCount > 0)
        png_set_PLTE(png, info, plan->palette, plan->paletteCount);
    if (plan->transAlphaCount > 0 || plan->hasKey) {
        png_color_16 key = plan->key;
        png_set_tRNS(png, info, const_cast<png_bytep>(plan->transAlpha), plan->transAlphaCount,
                     plan->hasKey ? &key : nullptr);
    }
    if (plan->textCount > 0)
        png_set_text(png, info, plan->texts, plan->textCount);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, plan->filters);
    png_set_compression_level(png, plan->level);
    png_set_compression_mem_level(png, 9);
    // Writes the chunks before the image data, texts included, so png_write_end gets no info to
    // add.
    png_write_info(png, info);
    png_write_image(png, plan->rows);
    png_write_end(png, nullptr);
    return true;
}

// Refuses colour types outside the five of the standard, so the code after this check needs no
// case for unknown ones.
bool DepthAllowed(int type, int depth) {
    switch (type) {
    case PNG_COLOR_TYPE_GRAY:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case PNG_COLOR_TYPE_PALETTE:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

// A PNG keyword: 1..79 printable Latin-1 characters, no leading, trailing or
// double spaces.
bool KeyValid(const std::string& key) {
    if (key.empty() || key.size() > 79 || key.front() == ' ' || key.back() == ' ')
        return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const unsigned c = static_cast<unsigned char>(key[i]);
        // Shuts out control codes, 127 to 159 and the non-breaking space 160.
        if (c < 32 || (c > 126 && c < 161))
            return false;
        // The index i + 1 stays inside the key, because its last character was already found not
        // to be a space.
        if (c == ' ' && key[i + 1] == ' ')
            return false;
    }
    return true;
}

struct PreparedText {
    std::string key, text;
    bool international = false;
};

// Returns 1 on success, -1 when the record itself is unusable and 0 when memory, libpng or the
// output fails. Checks that need pixel values run during packing, still before the target is
// opened.
int WritePng(const PngFileRecord* record) {
    if (!record || !record->path || !*record->path || !record->rows)
        return -1;
    const int type = record->colorType;
    const int depth = record->bitDepth;
    if (!DepthAllowed(type, depth))
        return -1;
    const qlm::DecodeLimits limits = qlm::DefaultDecodeLimits();
    if (record->width < 1 || record->height < 1 || record->width > limits.maxSide ||
        record->height > limits.maxSide)
        return -1;
    if (record->filter < 0 || record->filter > 5)
        return -1;
    if (record->compression < 0 || record->compression > 9)
        return -1;
    const bool hasAlpha = type == PNG_COLOR_TYPE_GRAY_ALPHA || type == PNG_COLOR_TYPE_RGB_ALPHA;
    if (hasAlpha != (record->alpha != nullptr))
        return -1;
    if (record->transCount < 0 || (record->transCount > 0 && !record->trans))
        return -1;
    if (hasAlpha && record->transCount > 0)
        return -1;
    // Outside palettes trans is a single colour key; with a palette it is a list of entry indexes.
    if (type != PNG_COLOR_TYPE_PALETTE && record->transCount > 1)
        return -1;
    if (record->textCount < 0 || (record->textCount > 0 && (!record->keys || !record->texts)))
        return -1;

    const std::size_t width = std::size_t(record->width);
    const std::size_t height = std::size_t(record->height);
    const std::size_t sampleBytes = depth == 16 ? 2 : 1;
    const std::size_t colourChannels =
        (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_RGB_ALPHA) ? 3 : 1;
    const std::size_t inPixelBytes = colourChannels * sampleBytes;
    const std::size_t outPixelBytes = (colourChannels + (hasAlpha ? 1 : 0)) * sampleBytes;
    // Low depths round up to whole bytes: 10 pixels at 1 bit make (10 + 7) / 8 = 2.
    const std::size_t outRowBytes =
        depth < 8 ? (width * std::size_t(depth) + 7) / 8 : width * outPixelBytes;

    PngWritePlan plan;
    plan.width = png_uint_32(width);
    plan.height = png_uint_32(height);
    plan.depth = depth;
    plan.colorType = type;
    plan.interlace = record->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
    static constexpr int kFilters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB,   PNG_FILTER_UP,
                                       PNG_FILTER_AVG,  PNG_FILTER_PAETH, PNG_ALL_FILTERS};
    plan.filters = kFilters[record->filter];
    // Adaptive filtering only pays on continuous-tone rows; on palette indexes
    // and packed low-depth rows it makes files markedly larger.
    if (record->filter == 5 && (type == PNG_COLOR_TYPE_PALETTE || depth < 8))
        plan.filters = PNG_FILTER_NONE;
    plan.level = record->compression;

    // Palette and per-entry alpha.
    std::vector<png_color> palette;
    std::vector<png_byte> transAlpha;
    // Largest value the depth can hold, 15 at 4 bits; a palette lowers it to its last index.
    int maxValue = depth < 16 ? (1 << depth) - 1 : 65535;
    if (type == PNG_COLOR_TYPE_PALETTE) {
        const UINT available = GetPaletteEntries(record->palette, 0, 0, nullptr);
        // A paletteEntries of 0 or less means the whole palette. The count may not exceed what the
        // depth can index, 16 at 4 bits.
        const UINT count = record->paletteEntries > 0 ? UINT(record->paletteEntries) : available;
        if (count < 1 || count > available || count > (1u << depth))
            return -1;
        std::vector<PALETTEENTRY> entries(count);
        GetPaletteEntries(record->palette, 0, count, entries.data());
        for (const PALETTEENTRY& e : entries)
            palette.push_back({e.peRed, e.peGreen, e.peBlue});
        maxValue = int(count) - 1;
        transAlpha.assign(count, 255);
        if (record->paletteAlpha)
            std::memcpy(transAlpha.data(), record->paletteAlpha, count);
        // Applied after paletteAlpha, so an entry named here becomes fully transparent whatever
        // alpha was given for it.
        for (LONG i = 0; i < record->transCount; ++i) {
            if (record->trans[i] >= count)
                return -1;
            transAlpha[record->trans[i]] = 0;
        }
        // tRNS only needs to reach the last entry that is not opaque.
        while (!transAlpha.empty() && transAlpha.back() == 255)
            transAlpha.pop_back();
        // Alphas 0, 255, 128, 255 have been cut to the first three; if the whole palette is
        // opaque, no tRNS is written.
        plan.palette = palette.data();
        plan.paletteCount = int(count);
        plan.transAlpha = transAlpha.empty() ? nullptr : transAlpha.data();
        plan.transAlphaCount = int(transAlpha.size());
    } else if (record->transCount == 1) {
        const PngTransValue v = record->trans[0];
        const int shift = depth == 16 ? 16 : 8;
        const PngTransValue mask = (PngTransValue(1) << shift) - 1;
        plan.hasKey = true;
        if (type == PNG_COLOR_TYPE_GRAY) {
            if (v > PngTransValue(maxValue))
                return -1;
            plan.key.gray = png_uint_16(v);
        } else {
            // A bit above the three samples, from bit 24 up at 8 bits, makes the key invalid.
            if (v >> (3 * shift))
                return -1;
            plan.key.red = png_uint_16(v & mask);
            plan.key.green = png_uint_16((v >> shift) & mask);
            plan.key.blue = png_uint_16((v >> (2 * shift)) & mask);
        }
    }

    // Texts.
    std::vector<PreparedText> prepared(std::size_t(record->textCount));
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        if (!record->keys[i] || !record->texts[i])
            return -1;
        std::optional<std::string> key = qlm::Utf8ToLatin1(record->keys[i]);
        if (!key || !KeyValid(*key))
            return -1;
        prepared[i].key = *key;
        std::string text = record->texts[i];
        if (!qlm::IsValidUtf8(text))
            text = qlm::Gb18030ToUtf8(text);
        // Text that fits Latin-1 goes to the classic chunks; the rest stays UTF-8 and is marked
        // for iTXt.
        if (std::optional<std::string> latin = qlm::Utf8ToLatin1(text)) {
            prepared[i].text = *latin;
        } else {
            prepared[i].text = text;
            prepared[i].international = true;
        }
    }
    std::vector<png_text> texts(prepared.size());
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        const bool compress = prepared[i].text.size() > kCompressTextAbove;
        texts[i] = png_text{};
        texts[i].key = prepared[i].key.data();
        texts[i].text = prepared[i].text.data();
        if (prepared[i].international) {
            texts[i].compression = compress ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE;
            texts[i].itxt_length = prepared[i].text.size();
            texts[i].lang = const_cast<char*>("");
            texts[i].lang_key = const_cast<char*>("");
        } else {
            texts[i].compression = compress ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
            texts[i].text_length = prepared[i].text.size();
        }
    }
    plan.texts = texts.data();
    plan.textCount = int(texts.size());

    // Rows as the file packs them: values checked, low depths packed, alpha
    // interleaved.
    std::vector<BYTE> image;
    std::vector<png_bytep> rows(height);
    try {
        // resize zeroes the buffer, which the OR packing of low depths relies on.
        image.resize(outRowBytes * height);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (std::size_t y = 0; y < height; ++y) {
        const BYTE* in = record->rows[y];
        if (!in)
            return -1;
        BYTE* out = image.data() + y * outRowBytes;
        rows[y] = out;
        if (depth < 8) {
            for (std::size_t x = 0; x < width; ++x) {
                if (in[x] > maxValue)
                    return -1;
                const std::size_t bit = x * std::size_t(depth);
                // Input has one byte per pixel here, and the first pixel goes to the high bits. At
                // depth 2, x = 5 with value 3 gives bit 10: byte 1, shifted left by 8 - 2 - 2 = 4,
                // so 0x30.
                out[bit / 8] |= BYTE(in[x] << (8 - depth - bit % 8));
            }
        } else if (!hasAlpha) {
            if (type == PNG_COLOR_TYPE_PALETTE) {
                // 8 bits can hold indexes the palette lacks: with 5 entries the limit is 4, and a
                // pixel of 5 is refused.
                for (std::size_t x = 0; x < width; ++x)
                    if (in[x] > maxValue)
                        return -1;
            }
            // 16-bit samples are copied as they are, so the caller supplies them big-endian, as
            // PNG stores them.
            std::memcpy(out, in, outRowBytes);
        } else {
            const BYTE* a = record->alpha + y * width;
            for (std::size_t x = 0; x < width; ++x, in += inPixelBytes, out += outPixelBytes) {
                std::memcpy(out, in, inPixelBytes);
                // At 16 bits the alpha byte fills both halves: 255 becomes 65535 and 128 becomes
                // 32896. ReadPng keeps the high byte and so gets the same value back.
                for (std::size_t s = 0; s < sampleBytes; ++s)
                    out[inPixelBytes + s] = a[x];
            }
        }
    }
    plan.rows = rows.data();

    // Opened after the checks and the packing, so a bad record returns before this point. The
    // failure returns below leave without calling Commit.
    qlm::AtomicFileWriter target;
    if (!target.Open(record->path))
        return 0;
    {
        PngWritePtr png(
            png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning));
        if (!png)
            return 0;
        PngInfoPtr info(png_create_info_struct(png.get()), PngInfoDeleter{png.get()});
        if (!info)
            return 0;
        png_set_write_fn(png.get(), &target, PngWriteData, PngFlush);
        if (!WritePhase(png.get(), info.get(), &plan))
            return 0;
    }
    return target.Commit() ? 1 : 0;
}

} // namespace

// Turns exceptions, such as bad_alloc from vectors outside WritePng's own try, into the 0 of a
// failed write.
int Png_Write(const PngFileRecord* record) {
    try {
        return WritePng(record);
    } catch (...) {
        return 0;
    }
}
