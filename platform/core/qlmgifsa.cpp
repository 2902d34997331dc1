#include "qlmgifsa.h"

#include "atomic_file_writer.h"
#include "decode_limits.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

// The writer's own bound on one frame; readers use the shared decode limits.
constexpr std::size_t kMaxPixelBytes = std::size_t(1) << 30;
constexpr std::size_t kRecordRoom = 128; // every record kind fits
constexpr int kMaxCodes = 4096;

struct RecordCopy {
    std::unique_ptr<std::byte[]> bytes;
    // Areas of a library-made list; a caller's list leaves them empty.
    std::vector<BYTE> table, pixels, data;
};

int KindOf(const void* record) {
    int kind;
    std::memcpy(&kind, record, sizeof kind);
    return kind;
}

bool KnownKind(int kind) {
    return kind == kGifChunkScreen || kind == kGifChunkImage || kind == kGifChunkComment ||
           kind == kGifChunkAppExt || kind == kGifChunkTrailer;
}

int TableBits(int entries) {
    int bits = 1;
    while ((1 << bits) < entries && bits < 8)
        ++bits;
    return bits;
}

// The display row of every row in file order: the four passes of an
// interlaced frame, else top to bottom.
std::vector<int> FileRows(int height, bool interlaced) {
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    std::vector<int> rows;
    rows.reserve(std::size_t(std::max(height, 0)));
    for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass)
        for (int y = interlaced ? kStart[pass] : 0; y < height; y += interlaced ? kStep[pass] : 1)
            rows.push_back(y);
    return rows;
}

} // namespace

struct GifChunkList {
    std::vector<RecordCopy> records;
};

std::intptr_t ChunkAction(GifChunkList* list, int op, int n, const void* record) {
    try {
        switch (op) {
        case 1: {
            if (list || n < 0)
                return 0;
            auto made = std::make_unique<GifChunkList>();
            made->records.reserve(std::size_t(std::min(n, 1 << 16)));
            return reinterpret_cast<std::intptr_t>(made.release());
        }
        case 2:
            if (!list)
                return 0;
            delete list;
            return 1;
        case 3: {
            if (!list || !record || n < int(sizeof(int)) || n > 256)
                return 0;
            if (!KnownKind(KindOf(record)))
                return 0;
            RecordCopy copy;
            const std::size_t room = std::max<std::size_t>(kRecordRoom, std::size_t(n));
            copy.bytes = std::make_unique<std::byte[]>(room); // zero-filled
            std::memcpy(copy.bytes.get(), record, std::size_t(n));
            list->records.push_back(std::move(copy));
            return 1;
        }
        case 4:
            return list ? std::intptr_t(list->records.size()) : 0;
        case 5:
            if (!list || n < 0 || std::size_t(n) >= list->records.size())
                return 0;
            return reinterpret_cast<std::intptr_t>(list->records[std::size_t(n)].bytes.get());
        default:
            return 0;
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Reading: giflib's record loop over the file held in memory.

namespace {

struct MemoryInput {
    const BYTE* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    bool hitEnd = false; // a read asked for bytes past the end: truncation
};

int ReadMemory(GifFileType* gif, GifByteType* out, int length) {
    auto* in = static_cast<MemoryInput*>(gif->UserData);
    if (length <= 0)
        return 0;
    const std::size_t left = in->size - in->pos;
    std::size_t n = std::size_t(length);
    if (n > left) {
        n = left;
        in->hitEnd = true;
    }
    std::memcpy(out, in->data + in->pos, n);
    in->pos += n;
    return int(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

// What the decoder keeps for one chunk before the list is made.
struct Decoded {
    int kind = 0;
    GifImageChunk image;     // kind 2
    GifAppExtChunk app;      // kind 5
    std::vector<BYTE> table; // local table (RGB0), image only
    std::vector<BYTE> pixels;
    std::vector<BYTE> data; // comment text with its zero, app data
    int maxIndex = -1;
};

void PutTable(std::vector<BYTE>& out, const ColorMapObject* map) {
    const int count = std::clamp(map->ColorCount, 0, 256);
    out.assign(std::size_t(count) * 4, 0);
    for (int i = 0; i < count; ++i) {
        out[std::size_t(i) * 4 + 0] = map->Colors[i].Red;
        out[std::size_t(i) * 4 + 1] = map->Colors[i].Green;
        out[std::size_t(i) * 4 + 2] = map->Colors[i].Blue;
    }
}

// Grows a table (RGB0 entries) to the power of two that holds index maxIndex;
// the new entries are black.
void PadTable(std::vector<BYTE>& table, int maxIndex) {
    int entries = int(table.size() / 4);
    int need = std::max({entries, maxIndex + 1, 2});
    int size = 1 << TableBits(need);
    if (size > entries)
        table.resize(std::size_t(size) * 4, 0);
}

bool SkipCode(GifFileType* gif) {
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR)
        return false;
    while (block) {
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR)
            return false;
    }
    return true;
}

enum class Step { Ok, End, Damaged };

class GifDecoder {
public:
    GifDecoder(const BYTE* data, std::size_t size) {
        m_in.data = data;
        m_in.size = size;
    }

    // 1 readable, 0 not a GIF, -1 damaged or too large.
    int Run(GifChunkList& list);

private:
    Step ReadImage(GifFileType* gif);
    Step ReadExtension(GifFileType* gif);
    // A failure of giflib: the end of a truncated file stops the loop and
    // keeps what was complete, anything else is damage.
    Step Failure() const { return m_in.hitEnd ? Step::End : Step::Damaged; }

    MemoryInput m_in;
    std::vector<Decoded> m_chunks;
    GifScreenChunk m_screen;
    std::vector<BYTE> m_global;
    int m_globalMax = -1;
    bool m_pendingControl = false;
    GraphicsControlBlock m_control{};
    std::int64_t m_pixelBytes = 0; // held by all frames so far
};

Step GifDecoder::ReadImage(GifFileType* gif) {
    const std::size_t descStart = m_in.pos;
    if (DGifGetImageDesc(gif) == GIF_ERROR)
        return Failure();
    // giflib has just read the LZW root size as the last byte of the header.
    if (m_in.pos <= descStart)
        return Step::Damaged;
    const int codeSize = m_in.data[m_in.pos - 1];
    if (codeSize < 2 || codeSize > 8)
        return Step::Damaged;

    const GifImageDesc& desc = gif->Image;
    const bool control = m_pendingControl;
    m_pendingControl = false;
    if (desc.Width <= 0 || desc.Height <= 0) {
        // Nothing to show; step over its data.
        return SkipCode(gif) ? Step::Ok : Failure();
    }
    // Frames may reach outside the screen (the canvas grows), but not past
    // the largest side an image may have.
    const qlm::DecodeLimits limits = qlm::GetDecodeLimits();
    if (desc.Left < 0 || desc.Top < 0 || std::int64_t(desc.Left) + desc.Width > limits.maxSide ||
        std::int64_t(desc.Top) + desc.Height > limits.maxSide) {
        return Step::Damaged;
    }
    const std::int64_t pixels = std::int64_t(desc.Width) * desc.Height;
    if (pixels > limits.maxPixels || pixels > limits.maxBytes - m_pixelBytes) {
        return Step::Damaged;
    }

    Decoded chunk;
    chunk.kind = kGifChunkImage;
    GifImageChunk& image = chunk.image;
    image.left = desc.Left;
    image.top = desc.Top;
    image.width = desc.Width;
    image.height = desc.Height;
    image.interlaced = desc.Interlace ? 1 : 0;
    image.codeSize = codeSize;
    image.bytesPerRow = desc.Width;
    if (control) {
        image.flags = 1;
        image.disposal = (m_control.DisposalMode >= 0 && m_control.DisposalMode <= 3)
                             ? m_control.DisposalMode
                             : 0;
        image.userInput = m_control.UserInputFlag ? 1 : 0;
        image.delay = m_control.DelayTime;
        image.transparent = m_control.TransparentColor >= 0 ? 1 : 0;
        image.transparentIndex = std::max(m_control.TransparentColor, 0);
    }
    if (desc.ColorMap) {
        image.localTable = 1;
        PutTable(chunk.table, desc.ColorMap);
    }
    chunk.pixels.assign(std::size_t(pixels), 0);

    // Interlaced frames arrive in four passes; place the rows in display order.
    for (const int y : FileRows(image.height, image.interlaced != 0)) {
        BYTE* row = chunk.pixels.data() + std::size_t(y) * std::size_t(image.width);
        if (DGifGetLine(gif, row, image.width) == GIF_ERROR)
            return Failure();
    }
    m_pixelBytes += pixels;
    chunk.maxIndex = *std::max_element(chunk.pixels.begin(), chunk.pixels.end());
    if (image.transparent)
        chunk.maxIndex = std::max(chunk.maxIndex, image.transparentIndex);
    m_chunks.push_back(std::move(chunk));
    return Step::Ok;
}

Step GifDecoder::ReadExtension(GifFileType* gif) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
        return Failure();
    std::vector<std::vector<BYTE>> blocks;
    while (block) {
        blocks.emplace_back(block + 1, block + 1 + block[0]);
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return Failure();
    }
    if (code == GRAPHICS_EXT_FUNC_CODE) {
        if (!blocks.empty() && blocks[0].size() >= 4) {
            DGifExtensionToGCB(blocks[0].size(), blocks[0].data(), &m_control);
            m_pendingControl = true;
        }
    } else if (code == COMMENT_EXT_FUNC_CODE) {
        Decoded chunk;
        chunk.kind = kGifChunkComment;
        for (const auto& b : blocks)
            chunk.data.insert(chunk.data.end(), b.begin(), b.end());
        chunk.data.push_back(0);
        m_chunks.push_back(std::move(chunk));
    } else if (code == APPLICATION_EXT_FUNC_CODE) {
        if (blocks.empty() || blocks[0].size() != 11)
            return Step::Ok; // not an application block
        Decoded chunk;
        chunk.kind = kGifChunkAppExt;
        std::memcpy(chunk.app.name, blocks[0].data(), 8);
        std::memcpy(chunk.app.code, blocks[0].data() + 8, 3);
        for (std::size_t i = 1; i < blocks.size(); ++i) {
            chunk.data.insert(chunk.data.end(), blocks[i].begin(), blocks[i].end());
        }
        m_chunks.push_back(std::move(chunk));
    }
    // Plain-text extensions have no record; they are stepped over.
    return Step::Ok;
}

int GifDecoder::Run(GifChunkList& list) {
    if (m_in.size < 13 ||
        (std::memcmp(m_in.data, "GIF87a", 6) != 0 && std::memcmp(m_in.data, "GIF89a", 6) != 0)) {
        return 0;
    }
    int error = 0;
    GifPtr gif(DGifOpen(&m_in, ReadMemory, &error));
    if (!gif)
        return error == D_GIF_ERR_NOT_GIF_FILE ? 0 : -1;

    m_screen.width = gif->SWidth;
    m_screen.height = gif->SHeight;
    m_screen.bitsPerColour = std::clamp(int(gif->SColorResolution), 1, 8);
    m_screen.backgroundIndex = gif->SBackGroundColor;
    if (gif->SColorMap) {
        m_screen.globalTable = 1;
        PutTable(m_global, gif->SColorMap);
    }

    bool trailer = false;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
            // A stray byte where the next block should start ends the file as
            // a missing trailer does; the frames before it are complete.
            if (gif->Error == D_GIF_ERR_WRONG_RECORD || m_in.hitEnd)
                break;
            return -1;
        }
        Step step = Step::Ok;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            step = ReadImage(gif.get());
        } else if (type == EXTENSION_RECORD_TYPE) {
            step = ReadExtension(gif.get());
        } else if (type == TERMINATE_RECORD_TYPE) {
            trailer = true;
            break;
        }
        if (step == Step::Damaged)
            return -1;
        if (step == Step::End)
            break;
    }

    // Indexes beyond a table get black entries; a frame with no table at all
    // gets a local one.
    for (Decoded& c : m_chunks) {
        if (c.kind != kGifChunkImage)
            continue;
        if (c.image.localTable) {
            PadTable(c.table, c.maxIndex);
        } else if (m_screen.globalTable) {
            m_globalMax = std::max(m_globalMax, c.maxIndex);
        } else {
            c.image.localTable = 1;
            PadTable(c.table, c.maxIndex);
        }
    }
    if (m_screen.globalTable)
        PadTable(m_global, m_globalMax);

    // The list: the screen first, then the chunks in file order.
    auto add = [&](const void* record, std::size_t size, RecordCopy&& copy) {
        copy.bytes = std::make_unique<std::byte[]>(std::max(kRecordRoom, size));
        std::memcpy(copy.bytes.get(), record, size);
        list.records.push_back(std::move(copy));
    };
    {
        RecordCopy copy;
        copy.table = std::move(m_global);
        m_screen.tableEntries = int(copy.table.size() / 4);
        m_screen.entries = copy.table.empty() ? nullptr : copy.table.data();
        add(&m_screen, sizeof m_screen, std::move(copy));
    }
    for (Decoded& c : m_chunks) {
        RecordCopy copy;
        if (c.kind == kGifChunkImage) {
            copy.table = std::move(c.table);
            copy.pixels = std::move(c.pixels);
            c.image.tableEntries = int(copy.table.size() / 4);
            c.image.entries = copy.table.empty() ? nullptr : copy.table.data();
            c.image.pixels = copy.pixels.data();
            add(&c.image, sizeof c.image, std::move(copy));
        } else if (c.kind == kGifChunkComment) {
            GifCommentChunk comment;
            copy.data = std::move(c.data);
            comment.text = reinterpret_cast<char*>(copy.data.data());
            comment.length = int(copy.data.size());
            add(&comment, sizeof comment, std::move(copy));
        } else if (c.kind == kGifChunkAppExt) {
            copy.data = std::move(c.data);
            c.app.data = copy.data.empty() ? nullptr : copy.data.data();
            c.app.length = int(copy.data.size());
            add(&c.app, sizeof c.app, std::move(copy));
        }
    }
    if (trailer) {
        GifTrailerChunk end;
        add(&end, sizeof end, RecordCopy{});
    }
    return 1;
}

// The whole file when it starts with a GIF signature; any other file is left
// after its first six bytes (the loader tries this reader first).
bool ReadGifFile(const char* path, std::vector<BYTE>& out) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), std::fclose);
    if (!file)
        return false;
    struct stat st {};
    if (fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_size < 13 || std::uint64_t(st.st_size) > (std::uint64_t(1) << 31))
        return false;
    std::setvbuf(file.get(), nullptr, _IONBF, 0); // the signature alone, then the rest at once
    BYTE signature[6];
    if (std::fread(signature, 1, sizeof signature, file.get()) != sizeof signature ||
        (std::memcmp(signature, "GIF87a", 6) != 0 && std::memcmp(signature, "GIF89a", 6) != 0))
        return false;
    out.resize(std::size_t(st.st_size));
    std::memcpy(out.data(), signature, sizeof signature);
    const std::size_t rest = out.size() - sizeof signature;
    return std::fread(out.data() + sizeof signature, 1, rest, file.get()) == rest;
}

// Hands one library record to the caller and fills the areas it prepared.
int DeliverChunk(const RecordCopy& held, GifChunkCallback callback, void* user) {
    std::array<std::byte, kRecordRoom> work{};
    std::memcpy(work.data(), held.bytes.get(), kRecordRoom);
    const int kind = KindOf(work.data());
    // Phase 1 sees no area of ours.
    switch (kind) {
    case kGifChunkScreen:
        reinterpret_cast<GifScreenChunk*>(work.data())->entries = nullptr;
        break;
    case kGifChunkImage: {
        auto* image = reinterpret_cast<GifImageChunk*>(work.data());
        image->entries = nullptr;
        image->pixels = nullptr;
        break;
    }
    case kGifChunkComment:
        reinterpret_cast<GifCommentChunk*>(work.data())->text = nullptr;
        break;
    case kGifChunkAppExt:
        reinterpret_cast<GifAppExtChunk*>(work.data())->data = nullptr;
        break;
    default:
        break;
    }
    int r = callback(1, work.data(), user);
    if (r <= 0)
        return r;

    switch (kind) {
    case kGifChunkScreen: {
        auto* screen = reinterpret_cast<GifScreenChunk*>(work.data());
        if (screen->entries && !held.table.empty()) {
            std::memcpy(screen->entries, held.table.data(), held.table.size());
        }
        break;
    }
    case kGifChunkImage: {
        auto* image = reinterpret_cast<GifImageChunk*>(work.data());
        if (image->entries && !held.table.empty()) {
            std::memcpy(image->entries, held.table.data(), held.table.size());
        }
        if (image->pixels && image->pixelBytes == 1 && image->bytesPerRow >= image->width) {
            for (int y = 0; y < image->height; ++y) {
                std::memcpy(image->pixels + std::size_t(y) * std::size_t(image->bytesPerRow),
                            held.pixels.data() + std::size_t(y) * std::size_t(image->width),
                            std::size_t(image->width));
            }
        }
        break;
    }
    case kGifChunkComment: {
        auto* comment = reinterpret_cast<GifCommentChunk*>(work.data());
        if (comment->text && !held.data.empty()) {
            std::memcpy(comment->text, held.data.data(), held.data.size());
        }
        break;
    }
    case kGifChunkAppExt: {
        auto* app = reinterpret_cast<GifAppExtChunk*>(work.data());
        if (app->data && !held.data.empty()) {
            std::memcpy(app->data, held.data.data(), held.data.size());
        }
        break;
    }
    default:
        break;
    }
    return callback(3, work.data(), user);
}

} // namespace

int AniGifOpenMemory(GifFileRequest* request, const BYTE* data, std::size_t size) {
    if (!request || (!data && size))
        return 0;
    if (request->chunks)
        return -1;
    try {
        auto list = std::make_unique<GifChunkList>();
        GifDecoder decoder(data, size);
        const int r = decoder.Run(*list);
        if (r <= 0)
            return r;
        request->chunks = list.release();
        return 1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// ---------------------------------------------------------------------------
// Writing: the GIF89a container and the LZW coder.

namespace {

// Packs variable-width codes, low bits first.
class CodeWriter {
public:
    explicit CodeWriter(std::vector<BYTE>& out) : m_out(out) {}
    void Put(int code, int width) {
        m_acc |= std::uint32_t(code) << m_bits;
        m_bits += width;
        while (m_bits >= 8) {
            m_out.push_back(BYTE(m_acc & 0xFF));
            m_acc >>= 8;
            m_bits -= 8;
        }
        m_written += width;
    }
    void Flush() {
        if (m_bits > 0)
            m_out.push_back(BYTE(m_acc & 0xFF));
        m_acc = 0;
        m_bits = 0;
    }
    std::size_t BitsWritten() const { return m_written; }

private:
    std::vector<BYTE>& m_out;
    std::uint32_t m_acc = 0;
    int m_bits = 0;
    std::size_t m_written = 0;
};

// The code table as a trie: children of a code are a linked list, found
// quickly through a hash of (prefix, symbol).
class CodeTable {
public:
    void Reset(int firstFree) {
        m_next = firstFree;
        ++m_generation;
        if (m_generation == 0) {
            m_stamp.fill(0);
            m_generation = 1;
        }
        std::fill(m_firstChild.begin(), m_firstChild.end(), -1);
    }
    int Next() const { return m_next; }
    bool Full() const { return m_next >= kMaxCodes; }

    int Find(int prefix, int symbol) const {
        std::uint32_t h = Hash(prefix, symbol);
        for (;;) {
            if (m_stamp[h] != m_generation)
                return -1;
            if (m_key[h] == Key(prefix, symbol))
                return m_code[h];
            h = (h + 1) & (kSlots - 1);
        }
    }
    void Add(int prefix, int symbol) {
        const int code = m_next++;
        std::uint32_t h = Hash(prefix, symbol);
        while (m_stamp[h] == m_generation)
            h = (h + 1) & (kSlots - 1);
        m_stamp[h] = m_generation;
        m_key[h] = Key(prefix, symbol);
        m_code[h] = std::int16_t(code);
        m_symbol[std::size_t(code)] = std::uint8_t(symbol);
        m_sibling[std::size_t(code)] = m_firstChild[std::size_t(prefix)];
        m_firstChild[std::size_t(prefix)] = std::int16_t(code);
    }
    int FirstChild(int code) const { return m_firstChild[std::size_t(code)]; }
    int Sibling(int code) const { return m_sibling[std::size_t(code)]; }
    int Symbol(int code) const { return m_symbol[std::size_t(code)]; }

private:
    static constexpr std::uint32_t kSlots = 1 << 14;
    static std::uint32_t Key(int prefix, int symbol) {
        return (std::uint32_t(prefix) << 8) | std::uint32_t(symbol);
    }
    static std::uint32_t Hash(int prefix, int symbol) {
        return ((std::uint32_t(prefix) << 8 | std::uint32_t(symbol)) * 2654435761u) >> 18;
    }
    int m_next = 0;
    std::uint32_t m_generation = 0;
    std::array<std::uint32_t, kSlots> m_stamp{};
    // Read only where the slot's stamp is this generation's, so never before
    // written: left uninitialised, as clearing them made each new table cost
    // more than a small frame's whole encode.
    std::array<std::uint32_t, kSlots> m_key;
    std::array<std::int16_t, kSlots> m_code;
    std::array<std::int16_t, kMaxCodes> m_firstChild{};
    std::array<std::int16_t, kMaxCodes> m_sibling{};
    std::array<std::uint8_t, kMaxCodes> m_symbol{};
};

// When the table is full the coder may keep using it instead of clearing at
// once; it clears once the recent rate falls behind the rate the table had
// when it filled. patience is that margin (0 clears at once, < 0 never).
// flexible: a shorter string is taken when the string after it then reaches
// farther (one step of look-ahead over the greedy parse).
struct ClearPolicy {
    double patience = 0;
    bool flexible = false;
};

// A frame's indexes in file order, read where they lie.
struct Symbols {
    const BYTE* data = nullptr;
    std::size_t count = 0;
    std::size_t size() const { return count; }
    BYTE operator[](std::size_t i) const { return data[i]; }
};

struct LossyParams {
    bool on = false;
    int threshold16 = 0; // largest accepted error, weighted levels x 16
    // With the pixels the indexes were reduced from (tight RGB rows, the
    // display row of each file-order row at rowStart): a symbol is accepted
    // where its error against them exceeds the reduction's own (ownError,
    // quarter levels, file order) by at most relative32 / 32 of that (or
    // reaches floor16 at most, where that is more), and by threshold16 at
    // most.
    const BYTE* source = nullptr;
    const std::size_t* rowStart = nullptr;
    const BYTE* ownError = nullptr;
    int width = 0;
    int relative32 = 0;
    int floor16 = 0;
    const BYTE* palette = nullptr; // RGB0 entries
    int entries = 0;
    int transparentIndex = -1; // never substituted, never substitutes
    // The weighted distances between the entries (levels x 16; -1: never
    // swap), entries x entries, from PairDistances: shared by the encodes of
    // a frame.
    const std::int16_t* pairs = nullptr;
};

// The pair distances of the lossy parameters' palette.
std::vector<std::int16_t> PairDistances(const LossyParams& lossy) {
    const int n = std::clamp(lossy.entries, 0, 256);
    std::vector<std::int16_t> pairs(std::size_t(n) * std::size_t(n), -1);
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
            if (a == b) {
                pairs[std::size_t(a) * n + std::size_t(b)] = 0;
                continue;
            }
            if (a == lossy.transparentIndex || b == lossy.transparentIndex)
                continue;
            const BYTE* p = lossy.palette + std::size_t(a) * 4;
            const BYTE* q = lossy.palette + std::size_t(b) * 4;
            const int dr = p[0] - q[0], dg = p[1] - q[1], db = p[2] - q[2];
            const int d = int(std::lround(
                16.0 * std::sqrt((3.0 * dr * dr + 4.0 * dg * dg + 2.0 * db * db) / 9.0)));
            if (d <= lossy.threshold16)
                pairs[std::size_t(a) * n + std::size_t(b)] = std::int16_t(d);
        }
    }
    return pairs;
}

// One encode of a frame's indexes (already in file row order).
class LzwEncoder {
public:
    // The table is the encoder's for its life; Encode starts it afresh.
    LzwEncoder(int rootSize, ClearPolicy policy, const LossyParams& lossy, CodeTable& table);

    // Appends the raw code stream (without sub-block framing) to out.
    void Encode(const Symbols& symbols, std::vector<BYTE>& out);

private:
    void Emit(CodeWriter& writer, int code) { writer.Put(code, m_width); }
    void Clear(CodeWriter& writer) {
        Emit(writer, m_clear);
        m_table.Reset(m_clear + 2);
        m_width = m_root + 1;
        m_fullAtBits = 0;
    }
    // The longest string of the table that matches the input from pos within
    // the loss bounds; returns its code and sets end past it.
    int LossyMatch(const Symbols& in, std::size_t pos, std::size_t& end);
    // The greedy parse's string at pos (its codes by length in m_path), or a
    // shorter one of them under the flexible policy.
    int LosslessMatch(const Symbols& in, std::size_t pos, std::size_t& end);
    std::size_t GreedyLength(const Symbols& in, std::size_t pos) const;

    int m_root;
    int m_clear = 0;
    int m_width = 0;
    ClearPolicy m_policy;
    LossyParams m_lossy;
    CodeTable& m_table;
    std::size_t m_fullAtBits = 0;
    std::size_t m_fullAtPos = 0;
    double m_fullRate = 0;
    // The weighted distance between two indexes (-1: never swap; an index
    // past the palette swaps with none).
    int Pair(int a, int b) const {
        if (a == b)
            return 0;
        const int n = std::clamp(m_lossy.entries, 0, 256);
        if (a >= n || b >= n)
            return -1;
        return m_lossy.pairs[std::size_t(a) * std::size_t(n) + std::size_t(b)];
    }

    // The lossy coder's colour error carried along the rows (levels x 16).
    int m_carry[3] = {0, 0, 0};
    std::vector<int> m_path;
};

std::size_t LzwEncoder::GreedyLength(const Symbols& in, std::size_t pos) const {
    if (pos >= in.size())
        return 0;
    int code = in[pos];
    std::size_t end = pos + 1;
    while (end < in.size()) {
        const int next = m_table.Find(code, in[end]);
        if (next < 0)
            break;
        code = next;
        ++end;
    }
    return end - pos;
}

int LzwEncoder::LosslessMatch(const Symbols& in, std::size_t pos, std::size_t& end) {
    m_path.clear();
    int code = in[pos];
    m_path.push_back(code);
    end = pos + 1;
    while (end < in.size()) {
        const int next = m_table.Find(code, in[end]);
        if (next < 0)
            break;
        code = next;
        m_path.push_back(code);
        ++end;
    }
    const std::size_t length = m_path.size();
    if (!m_policy.flexible || length < 2 || end >= in.size())
        return code;
    std::size_t bestK = length;
    std::size_t bestReach = end + GreedyLength(in, end);
    const std::size_t lowest = length > 9 ? length - 8 : 1;
    for (std::size_t k = length - 1; k >= lowest; --k) {
        const std::size_t reach = pos + k + GreedyLength(in, pos + k);
        if (reach > bestReach) {
            bestReach = reach;
            bestK = k;
        }
    }
    end = pos + bestK;
    return m_path[bestK - 1];
}

LzwEncoder::LzwEncoder(int rootSize, ClearPolicy policy, const LossyParams& lossy,
                       CodeTable& table)
    : m_root(rootSize), m_policy(policy), m_lossy(lossy), m_table(table) {}

// A code table of the calling thread for each of a frame's two encodes: the
// generation stamps make starting a used table cheap, where a new one costs
// more than a small frame's whole encode.
CodeTable& ThreadCodeTable(int candidate) {
    thread_local std::unique_ptr<CodeTable> tables[2];
    std::unique_ptr<CodeTable>& table = tables[candidate];
    if (!table)
        table = std::make_unique<CodeTable>();
    return *table;
}

int LzwEncoder::LossyMatch(const Symbols& in, std::size_t pos, std::size_t& end) {
    // Depth-first search over the children whose colours lie within the
    // threshold of the input pixel, as long as the error carried along the
    // row (each swap's error, decaying by a quarter a pixel) stays within it
    // too. The deepest path wins, ties go to the smaller error; the search is
    // bounded so that no table makes it slow.
    struct Step {
        int code;
        int child;
        int carry[3];
        int error;
    };
    // The error a symbol may add at a pixel, levels x 16, or -1 when the
    // symbol is refused there.
    const auto allowance = [this](std::size_t at, int symbol) {
        if (!m_lossy.source)
            return m_lossy.threshold16;
        const int own16 = int(m_lossy.ownError[at]) * 4;
        const int allow16 = std::min(
            std::max(own16 * m_lossy.relative32 / 32, m_lossy.floor16 - own16), m_lossy.threshold16);
        const std::size_t w = std::size_t(m_lossy.width);
        const BYTE* src = m_lossy.source + m_lossy.rowStart[at / w] + (at % w) * 3;
        const BYTE* q = m_lossy.palette + std::size_t(symbol) * 4;
        const long long dr = src[0] - q[0], dg = src[1] - q[1], db = src[2] - q[2];
        const long long reach = own16 + allow16;
        return 256 * (3 * dr * dr + 4 * dg * dg + 2 * db * db) <= 9 * reach * reach ? allow16 : -1;
    };
    auto decay = [](const int c[3], int out[3]) {
        for (int k = 0; k < 3; ++k)
            out[k] = c[k] - c[k] / 4;
    };
    const int root = in[pos];
    int best = root;
    std::size_t bestEnd = pos + 1;
    int bestError = 0;
    int bestCarry[3];
    decay(m_carry, bestCarry);

    std::array<Step, 64> stack;
    int depth = 0;
    stack[0] = {root, m_table.FirstChild(root), {bestCarry[0], bestCarry[1], bestCarry[2]}, 0};
    int budget = 160;
    while (depth >= 0 && budget > 0) {
        Step& f = stack[std::size_t(depth)];
        const std::size_t at = pos + std::size_t(depth) + 1;
        if (f.child < 0 || at >= in.size() || depth + 1 >= int(stack.size())) {
            --depth;
            continue;
        }
        const int child = f.child;
        f.child = m_table.Sibling(child);
        const int symbol = m_table.Symbol(child);
        const int actual = in[at];
        int carry[3];
        decay(f.carry, carry);
        int error = f.error;
        if (symbol != actual) {
            --budget;
            const int d = Pair(actual, symbol);
            if (d < 0)
                continue;
            const int limit16 = allowance(at, symbol);
            if (limit16 < 0)
                continue;
            const BYTE* p = m_lossy.palette + std::size_t(actual) * 4;
            const BYTE* q = m_lossy.palette + std::size_t(symbol) * 4;
            for (int k = 0; k < 3; ++k)
                carry[k] += (int(p[k]) - int(q[k])) * 16;
            const long long w = (3LL * carry[0] * carry[0] + 4LL * carry[1] * carry[1] +
                                 2LL * carry[2] * carry[2]) /
                                9;
            if (w > 1LL * limit16 * limit16)
                continue;
            error += d;
        }
        const std::size_t childEnd = at + 1;
        if (childEnd > bestEnd || (childEnd == bestEnd && error < bestError)) {
            best = child;
            bestEnd = childEnd;
            bestError = error;
            std::memcpy(bestCarry, carry, sizeof carry);
        }
        ++depth;
        stack[std::size_t(depth)] = {
            child, m_table.FirstChild(child), {carry[0], carry[1], carry[2]}, error};
    }
    // Past the search's depth the string goes on with exact matches.
    while (bestEnd < in.size()) {
        const int next = m_table.Find(best, in[bestEnd]);
        if (next < 0)
            break;
        best = next;
        ++bestEnd;
        decay(bestCarry, bestCarry);
    }
    end = bestEnd;
    std::memcpy(m_carry, bestCarry, sizeof m_carry);
    return best;
}

void LzwEncoder::Encode(const Symbols& in, std::vector<BYTE>& out) {
    CodeWriter writer(out);
    m_clear = 1 << m_root;
    const int endCode = m_clear + 1;
    m_width = m_root + 1;
    m_table.Reset(m_clear + 2);
    Emit(writer, m_clear);
    m_fullAtBits = 0;

    std::size_t pos = 0;
    while (pos < in.size()) {
        int code;
        std::size_t end;
        if (m_lossy.on) {
            code = LossyMatch(in, pos, end);
        } else {
            code = LosslessMatch(in, pos, end);
        }
        Emit(writer, code);
        // The decoder adds an entry after every code but the first after a
        // clear and widens once its table reaches the next power of two; it
        // runs one entry behind us, so widen when our count already has.
        if (m_table.Next() >= (1 << m_width) && m_width < 12)
            ++m_width;
        if (end < in.size()) {
            if (!m_table.Full()) {
                m_table.Add(code, in[end]);
                if (m_table.Full()) {
                    if (m_policy.patience == 0) {
                        Clear(writer);
                    } else {
                        m_fullAtBits = writer.BitsWritten();
                        m_fullAtPos = end;
                        m_fullRate = 0;
                    }
                }
            } else if (m_policy.patience > 0) {
                // Deferred clear: watch the rate in windows after the fill.
                const std::size_t span = end - m_fullAtPos;
                if (span >= 4096) {
                    const double rate = double(writer.BitsWritten() - m_fullAtBits) / double(span);
                    if (m_fullRate == 0) {
                        m_fullRate = rate;
                    } else if (rate > m_fullRate * (1.0 + m_policy.patience)) {
                        Clear(writer);
                    }
                    if (m_table.Full()) {
                        m_fullAtBits = writer.BitsWritten();
                        m_fullAtPos = end;
                    }
                }
            }
        }
        pos = end;
    }
    Emit(writer, endCode);
    writer.Flush();
}

void PutWord(std::vector<BYTE>& out, int v) {
    out.push_back(BYTE(v & 0xFF));
    out.push_back(BYTE((v >> 8) & 0xFF));
}

void PutSubBlocks(std::vector<BYTE>& out, const BYTE* data, std::size_t size) {
    while (size > 0) {
        const std::size_t n = std::min<std::size_t>(size, 255);
        out.push_back(BYTE(n));
        out.insert(out.end(), data, data + n);
        data += n;
        size -= n;
    }
    out.push_back(0);
}

void PutTable(std::vector<BYTE>& out, const BYTE* entries, int count, int bits) {
    const int size = 1 << bits;
    for (int i = 0; i < size; ++i) {
        if (entries && i < count) {
            out.insert(out.end(), entries + std::size_t(i) * 4, entries + std::size_t(i) * 4 + 3);
        } else {
            out.insert(out.end(), {0, 0, 0});
        }
    }
}

thread_local bool t_quickLzw = false;
constexpr std::size_t kThreadedLzwPixels = std::size_t(1) << 18;

thread_local const GifLossReferenceScope* t_lossReference = nullptr;

// The error a loss value allows, in weighted colour levels x 16: none at 0,
// growing faster than linearly so the upper half of the scale reaches far;
// every step allows more than the one below.
int LossThreshold16(int loss) {
    loss = std::clamp(loss, 0, 100);
    return int(16.0 * (loss * 0.6 + loss * loss * 0.004) + 0.5); // 0..100 levels
}

// Judged against the reduced pixels, a substitution may add 15/32 of the
// reduction's own error at the pixel per loss step (x 32), and at most the
// plain bound of four times the loss and 4: over dithered photos loss 5 then
// writes about 30 % less at 1.1 to 1.5 dB.
int LossRelative32(int loss) {
    return std::clamp(loss, 0, 100) * 15;
}

// Where the reduction is exact or nearly so, a pixel may still end up (loss +
// 1) / 2 levels from its source, 8 at most (x 16), so that the low steps
// change such images too while they stay near-exact.
int LossFloor16(int loss) {
    return loss > 0 ? std::min(loss + 1, 16) * 8 : 0;
}

int LossThresholdAgainstSource16(int loss) {
    return LossThreshold16(std::min(std::clamp(loss, 0, 100) * 4 + 4, 100));
}

class GifWriter {
public:
    explicit GifWriter(int loss) : m_loss(std::clamp(loss, 0, 100)) {}
    // false on a record that cannot be written.
    bool Build(GifChunkList& list, GifChunkCallback callback, void* user, bool& stopped);
    const std::vector<BYTE>& Bytes() const { return m_out; }

private:
    bool PutScreen(const GifScreenChunk& screen);
    bool PutImage(const GifImageChunk& image);
    void PutComment(const GifCommentChunk& comment);
    bool PutAppExt(const GifAppExtChunk& app);

    int m_loss;
    std::vector<BYTE> m_out;
    const BYTE* m_global = nullptr;
    int m_globalEntries = 0;
};

bool GifWriter::PutScreen(const GifScreenChunk& s) {
    if (s.width < 0 || s.width > 65535 || s.height < 0 || s.height > 65535)
        return false;
    if (s.globalTable && (s.tableEntries < 1 || s.tableEntries > 256 || !s.entries))
        return false;
    const char* stamp = "GIF89a";
    m_out.insert(m_out.end(), stamp, stamp + 6);
    PutWord(m_out, s.width);
    PutWord(m_out, s.height);
    const int bits = s.globalTable ? TableBits(s.tableEntries) : 0;
    const int resolution = std::clamp(s.bitsPerColour > 0 ? s.bitsPerColour : 8, 1, 8);
    BYTE packed = BYTE((resolution - 1) << 4);
    if (s.globalTable)
        packed |= BYTE(0x80 | (bits - 1));
    m_out.push_back(packed);
    m_out.push_back(BYTE(std::clamp(s.backgroundIndex, 0, 255)));
    m_out.push_back(0); // aspect
    if (s.globalTable) {
        PutTable(m_out, s.entries, s.tableEntries, bits);
        m_global = s.entries;
        m_globalEntries = s.tableEntries;
    }
    return true;
}

// A plane of the frame's layout as rows in file order (the four passes when
// interlaced).
std::vector<BYTE> FileOrder(const GifImageChunk& im, const BYTE* plane) {
    std::vector<BYTE> out;
    out.reserve(std::size_t(im.width) * std::size_t(im.height));
    for (const int y : FileRows(im.height, im.interlaced != 0)) {
        const BYTE* row = plane + std::size_t(y) * std::size_t(im.bytesPerRow);
        out.insert(out.end(), row, row + im.width);
    }
    return out;
}

// The byte offset of the display row of every file-order row in tight RGB
// rows of the frame's width.
std::vector<std::size_t> FileRowStarts(const GifImageChunk& im) {
    std::vector<std::size_t> out;
    out.reserve(std::size_t(im.height));
    for (const int y : FileRows(im.height, im.interlaced != 0))
        out.push_back(std::size_t(y) * std::size_t(im.width) * 3);
    return out;
}

// The reduction's error at every pixel in file order, quarter weighted levels.
std::vector<BYTE> OwnError(const Symbols& symbols, const std::vector<std::size_t>& rowStart,
                           const BYTE* source, int width, const BYTE* palette, int entries) {
    std::vector<BYTE> out(symbols.size(), 0);
    const std::size_t w = std::size_t(width);
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        if (symbols[i] >= entries)
            continue;
        const BYTE* src = source + rowStart[i / w] + (i % w) * 3;
        const BYTE* q = palette + std::size_t(symbols[i]) * 4;
        const int dr = src[0] - q[0], dg = src[1] - q[1], db = src[2] - q[2];
        const double d = 4.0 * std::sqrt((3.0 * dr * dr + 4.0 * dg * dg + 2.0 * db * db) / 9.0);
        out[i] = BYTE(std::min(d + 0.5, 255.0));
    }
    return out;
}

struct Candidate {
    ClearPolicy policy;
    const LossyParams* params;
};

bool GifWriter::PutImage(const GifImageChunk& im) {
    if (im.width <= 0 || im.height <= 0 || im.width > 65535 || im.height > 65535)
        return false;
    if (im.left < 0 || im.left > 65535 || im.top < 0 || im.top > 65535)
        return false;
    if (!im.pixels || im.pixelBytes != 1 || im.bytesPerRow < im.width)
        return false;
    if (im.localTable && (im.tableEntries < 1 || im.tableEntries > 256 || !im.entries))
        return false;
    if ((im.flags & 1) && im.transparent &&
        (im.transparentIndex < 0 || im.transparentIndex > 255)) {
        return false;
    }
    if (std::size_t(im.width) * std::size_t(im.height) > kMaxPixelBytes)
        return false;

    // Rows in file order: the frame's own when they already are, else a copy.
    std::vector<BYTE> reordered;
    Symbols symbols{im.pixels, std::size_t(im.width) * std::size_t(im.height)};
    if (im.interlaced || im.bytesPerRow != im.width) {
        reordered = FileOrder(im, im.pixels);
        symbols.data = reordered.data();
    }
    const int maxIndex = *std::max_element(symbols.data, symbols.data + symbols.count);

    if (im.flags & 1) {
        m_out.insert(m_out.end(), {0x21, 0xF9, 0x04});
        BYTE packed = BYTE((std::clamp(im.disposal, 0, 3) & 7) << 2);
        if (im.userInput)
            packed |= 0x02;
        if (im.transparent)
            packed |= 0x01;
        m_out.push_back(packed);
        PutWord(m_out, std::clamp(im.delay, 0, 65535));
        m_out.push_back(im.transparent ? BYTE(im.transparentIndex) : 0);
        m_out.push_back(0);
    }
    m_out.push_back(0x2C);
    PutWord(m_out, im.left);
    PutWord(m_out, im.top);
    PutWord(m_out, im.width);
    PutWord(m_out, im.height);
    BYTE packed = im.interlaced ? 0x40 : 0;
    int tableBits = 0;
    if (im.localTable) {
        tableBits = TableBits(im.tableEntries);
        packed |= BYTE(0x80 | (tableBits - 1));
    }
    m_out.push_back(packed);
    if (im.localTable)
        PutTable(m_out, im.entries, im.tableEntries, tableBits);

    // The root size must hold every index; 2 is GIF's smallest.
    int root = std::clamp(im.codeSize, 2, 8);
    while (root < 8 && maxIndex >= (1 << root))
        ++root;
    m_out.push_back(BYTE(root));

    LossyParams lossy;
    std::vector<BYTE> ownError;
    std::vector<std::size_t> rowStart;
    const BYTE* palette = im.localTable ? im.entries : m_global;
    const int entries = im.localTable ? im.tableEntries : m_globalEntries;
    if (m_loss > 0 && palette && entries > 0) {
        lossy.on = true;
        lossy.threshold16 = LossThreshold16(m_loss);
        lossy.palette = palette;
        lossy.entries = entries;
        const GifLossReferenceScope* ref = t_lossReference;
        if (ref && ref->pixels == im.pixels && ref->bytesPerRow == im.bytesPerRow && ref->source) {
            rowStart = FileRowStarts(im);
            ownError = OwnError(symbols, rowStart, ref->source, im.width, palette, entries);
            lossy.source = ref->source;
            lossy.rowStart = rowStart.data();
            lossy.ownError = ownError.data();
            lossy.width = im.width;
            lossy.relative32 = LossRelative32(m_loss);
            lossy.floor16 = LossFloor16(m_loss);
            lossy.threshold16 = LossThresholdAgainstSource16(m_loss);
        }
        lossy.transparentIndex = ((im.flags & 1) && im.transparent) ? im.transparentIndex : -1;
    }
    const std::vector<std::int16_t> pairs =
        lossy.on ? PairDistances(lossy) : std::vector<std::int16_t>();
    lossy.pairs = pairs.data();
    // Two parses, the shorter stream is kept: over photos and renders the
    // greedy parse with a deferred clear and the flexible one clearing at once
    // come within a third of a percent of many more policies. A lossy parse
    // runs with both clear policies too (clearing at once alone made small
    // losses write more than none). Quick writes take the first only.
    const Candidate candidates[2] = {{{0.02, false}, &lossy}, {{0.0, !lossy.on}, &lossy}};
    const int count = t_quickLzw ? 1 : 2;
    std::vector<BYTE> streams[2];
    const auto encode = [&](int i) {
        LzwEncoder encoder(root, candidates[i].policy, *candidates[i].params, ThreadCodeTable(i));
        encoder.Encode(symbols, streams[i]);
    };
    // Large frames code the second candidate on a thread of its own.
    std::thread second;
    std::exception_ptr failure;
    if (count == 2 && symbols.size() >= kThreadedLzwPixels) {
        try {
            second = std::thread([&] {
                try {
                    encode(1);
                } catch (...) {
                    failure = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // No thread: both run here.
        }
    }
    try {
        encode(0);
    } catch (...) {
        if (second.joinable())
            second.join();
        throw;
    }
    if (second.joinable()) {
        second.join();
        if (failure)
            std::rethrow_exception(failure);
    } else if (count == 2) {
        encode(1);
    }
    const std::vector<BYTE>& best =
        count == 2 && streams[1].size() < streams[0].size() ? streams[1] : streams[0];
    PutSubBlocks(m_out, best.data(), best.size());
    return true;
}

void GifWriter::PutComment(const GifCommentChunk& c) {
    if (!c.text || c.length <= 1)
        return;
    m_out.insert(m_out.end(), {0x21, 0xFE});
    PutSubBlocks(m_out, reinterpret_cast<const BYTE*>(c.text), std::size_t(c.length - 1));
}

bool GifWriter::PutAppExt(const GifAppExtChunk& a) {
    if (a.length < 0 || (a.length > 0 && !a.data))
        return false;
    m_out.insert(m_out.end(), {0x21, 0xFF, 0x0B});
    char ident[11] = {};
    std::memcpy(ident, a.name, strnlen(a.name, 8));
    std::memcpy(ident + 8, a.code, strnlen(a.code, 3));
    m_out.insert(m_out.end(), ident, ident + 11);
    PutSubBlocks(m_out, a.data, std::size_t(a.length));
    return true;
}

bool GifWriter::Build(GifChunkList& list, GifChunkCallback callback, void* user, bool& stopped) {
    stopped = false;
    if (list.records.empty() || KindOf(list.records[0].bytes.get()) != kGifChunkScreen)
        return false;
    for (const RecordCopy& r : list.records) {
        void* record = r.bytes.get();
        bool ok = true;
        bool end = false;
        switch (KindOf(record)) {
        case kGifChunkScreen:
            if (!m_out.empty())
                return false; // a second screen
            ok = PutScreen(*static_cast<GifScreenChunk*>(record));
            break;
        case kGifChunkImage:
            ok = PutImage(*static_cast<GifImageChunk*>(record));
            break;
        case kGifChunkComment:
            PutComment(*static_cast<GifCommentChunk*>(record));
            break;
        case kGifChunkAppExt:
            ok = PutAppExt(*static_cast<GifAppExtChunk*>(record));
            break;
        case kGifChunkTrailer:
            end = true;
            break;
        default:
            ok = false;
            break;
        }
        if (!ok)
            return false;
        if (callback && callback(4, record, user) <= 0) {
            stopped = true;
            return false;
        }
        if (end)
            break;
    }
    m_out.push_back(0x3B);
    return true;
}

bool SaveBeside(const std::string& path, const std::vector<BYTE>& bytes) {
    qlm::AtomicFileWriter file;
    return file.Open(path) && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

int WriteList(GifFileRequest* request, GifChunkCallback callback, void* user) {
    if (!request->chunks)
        return 0;
    const std::size_t pathLength = strnlen(request->path, sizeof request->path);
    if (pathLength == 0 || pathLength == sizeof request->path)
        return 0;
    try {
        GifWriter writer(request->loss);
        bool stopped = false;
        if (!writer.Build(*request->chunks, callback, user, stopped))
            return stopped ? -1 : 0;
        return SaveBeside(std::string(request->path, pathLength), writer.Bytes()) ? 1 : -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int OpenFile(GifFileRequest* request, const char* path) {
    if (!path || !*path) {
        const std::size_t n = strnlen(request->path, sizeof request->path);
        if (n == 0 || n == sizeof request->path)
            return 0;
        return OpenFile(request, std::string(request->path, n).c_str());
    }
    std::vector<BYTE> bytes;
    try {
        if (!ReadGifFile(path, bytes))
            return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return AniGifOpenMemory(request, bytes.data(), bytes.size());
}

int ReadList(GifFileRequest* request, GifChunkCallback callback, void* user) {
    if (!request->chunks || !callback)
        return -1;
    int handed = 0;
    for (const RecordCopy& held : request->chunks->records) {
        const int r = DeliverChunk(held, callback, user);
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        ++handed;
    }
    return handed;
}

} // namespace

GifLossReferenceScope::GifLossReferenceScope(const BYTE* pixels, int bytesPerRow,
                                             const BYTE* source)
    : pixels(pixels), bytesPerRow(bytesPerRow), source(source), m_previous(t_lossReference) {
    t_lossReference = this;
}

GifLossReferenceScope::~GifLossReferenceScope() {
    t_lossReference = m_previous;
}

GifQuickLzwScope::GifQuickLzwScope() : m_previous(t_quickLzw) {
    t_quickLzw = true;
}

GifQuickLzwScope::~GifQuickLzwScope() {
    t_quickLzw = m_previous;
}

int AniGifAction(GifFileRequest* request, int op, GifChunkCallback callback, void* user) {
    if (!request)
        return 0;
    switch (op) {
    case 1:
        return OpenFile(request, nullptr);
    case 2:
        if (request->chunks)
            ChunkAction(request->chunks, 2, 0, nullptr);
        request->chunks = nullptr;
        return 1;
    case 3:
        return ReadList(request, callback, user);
    case 4:
        return WriteList(request, callback, user);
    default:
        return 0;
    }
}

int AniGifAction(GifFileRequest* request, int op, const char* path, void* user) {
    if (!request)
        return 0;
    if (op == 1)
        return OpenFile(request, path);
    return AniGifAction(request, op, GifChunkCallback(nullptr), user);
}

int AniGifAction(GifFileRequest* request, int op, std::nullptr_t, void* user) {
    return AniGifAction(request, op, GifChunkCallback(nullptr), user);
}
