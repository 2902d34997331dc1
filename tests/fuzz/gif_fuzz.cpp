// Feeds arbitrary bytes to the GIF reader (AniGifAction ops 1, 3 and 2 over
// memory), collects the chunks as the image loader does, and writes small
// results back through the lossless and a lossy coder; the lossless file must
// read back with the same frames.
#include "fuzz_files.h"
#include "qlmgifsa.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Reads a GIF from memory into a chunk list and, when the result is small, writes it out twice and
// reads each file back to compare. Collect runs as the reader's callback: it first supplies memory
// for a chunk, then appends the filled record to the list. Collected owns that memory, so it must
// outlive the use of its list.
struct Collected {
    GifChunkList* list = nullptr;
    std::vector<std::unique_ptr<BYTE[]>> areas;
    std::vector<std::vector<BYTE>> frames; // pixels of each image chunk
    std::size_t pixels = 0;
};

// The extra zeroed byte gives a zero-length request a block of its own and leaves comment text
// terminated. Growing the vector moves only the pointers, so addresses already stored in records
// stay valid.
BYTE* Area(Collected& c, std::size_t n) {
    c.areas.emplace_back(new BYTE[n + 1]());
    return c.areas.back().get();
}

int Collect(int phase, void* record, void* user) {
    auto& c = *static_cast<Collected*>(user);
    int kind;
    // The kind is the leading int of the record, read before the record's type is known.
    std::memcpy(&kind, record, sizeof kind);
    if (phase == 1) {
        switch (kind) {
        case kGifChunkScreen: {
            auto* s = static_cast<GifScreenChunk*>(record);
            if (s->globalTable)
                s->entries = Area(c, std::size_t(s->tableEntries) * 4);
            break;
        }
        case kGifChunkImage: {
            auto* im = static_cast<GifImageChunk*>(record);
            if (im->localTable)
                im->entries = Area(c, std::size_t(im->tableEntries) * 4);
            im->pixelBytes = 1;
            im->bytesPerRow = im->width;
            // Widening each side before multiplying keeps the product out of int arithmetic.
            im->pixels = Area(c, std::size_t(im->width) * std::size_t(im->height));
            break;
        }
        case kGifChunkComment: {
            auto* t = static_cast<GifCommentChunk*>(record);
            t->text = reinterpret_cast<char*>(Area(c, std::size_t(t->length)));
            break;
        }
        case kGifChunkAppExt: {
            auto* a = static_cast<GifAppExtChunk*>(record);
            a->data = Area(c, std::size_t(a->length));
            break;
        }
        default:
            break;
        }
        return 1;
    }
    // The trailer's size stands for any kind not matched below.
    std::size_t size = sizeof(GifTrailerChunk);
    if (kind == kGifChunkScreen)
        size = sizeof(GifScreenChunk);
    if (kind == kGifChunkImage) {
        size = sizeof(GifImageChunk);
        const auto* im = static_cast<GifImageChunk*>(record);
        const std::size_t n = std::size_t(im->width) * std::size_t(im->height);
        // Keeps a separate copy of the pixels for the comparison after the round trip.
        c.frames.emplace_back(im->pixels, im->pixels + n);
        c.pixels += n;
    }
    if (kind == kGifChunkComment)
        size = sizeof(GifCommentChunk);
    if (kind == kGifChunkAppExt)
        size = sizeof(GifAppExtChunk);
    return ChunkAction(c.list, 3, int(size), record) ? 1 : -1;
}

// Reads bytes into c; the op-1 result.
int ReadAll(const BYTE* data, std::size_t size, Collected& c) {
    GifFileRequest req;
    const int opened = AniGifOpenMemory(&req, data, size);
    // On this path the list stays null, so the caller has nothing to release.
    if (opened < 1)
        return opened;
    // Op 4 counts the chunks the request found, and op 1 makes the new list for that number. It
    // has to exist before op 3 runs, because Collect appends to it.
    c.list = reinterpret_cast<GifChunkList*>(
        ChunkAction(nullptr, 1, int(ChunkAction(req.chunks, 4, 0, nullptr)), nullptr));
    if (!c.list || AniGifAction(&req, 3, Collect, &c) < 0)
        std::abort();
    AniGifAction(&req, 2, nullptr, nullptr);
    return opened;
}

// A file that cannot be opened gives an empty vector.
std::vector<BYTE> Slurp(const std::string& path) {
    std::vector<BYTE> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        BYTE buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}

const std::string& OutputPath() {
    static const std::string path = [] {
        // Runs once, before the first read, since the target asks for the path first.
        qlm::fuzz::SetFuzzDecodeLimits();
        return qlm::fuzz::MakeFuzzFolder("gif_fuzz") + "/out.gif";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& out = OutputPath();
    Collected c;
    if (ReadAll(data, size, c) < 1)
        return 0;
    // Writing costs a file each time: only for small results.
    if (c.pixels <= 65536 && ChunkAction(c.list, 4, 0, nullptr) > 0) {
        // One lossless pass, then one whose loss is the last input byte modulo 101, so 0 to 100: a
        // byte of 250 gives 48.
        for (int loss : {0, size ? int(data[size - 1] % 101) : 30}) {
            GifFileRequest req;
            std::strncpy(req.path, out.c_str(), sizeof req.path - 1);
            req.chunks = c.list;
            req.loss = loss;
            // Whatever the reader makes, the writer takes.
            if (AniGifAction(&req, 4, nullptr, nullptr) != 1)
                std::abort();
            const std::vector<BYTE> written = Slurp(out);
            Collected back;
            // Stricter than for the fuzzed input, where any result of 1 or more is accepted.
            if (ReadAll(written.data(), written.size(), back) != 1)
                std::abort();
            if (back.frames.size() != c.frames.size())
                std::abort();
            // Loss may change pixels but not the number of frames, so pixels are compared only at
            // loss 0.
            if (loss == 0 && back.frames != c.frames)
                std::abort();
            ChunkAction(back.list, 2, 0, nullptr);
        }
    }
    // Releases the list while c still holds the areas its records point to.
    ChunkAction(c.list, 2, 0, nullptr);
    return 0;
}
