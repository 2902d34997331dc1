// lmdev info FILE: what the codec layer reads from an image file.
#include "lmdev_commands.h"

#include "gdi_palette.h"
#include "global_memory.h"
#include "pngfile.h"
#include "q32base.h"
#include "q32file.h"
#include "qlmgifsa.h"
#include "qlmjpgen.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One printed line per fact, "key: value".
void Line(const char* key, const std::string& value) {
    std::printf("%s: %s\n", key, value.c_str());
}

std::string Size(int w, int h) { return std::to_string(w) + " x " + std::to_string(h); }

const char* Disposal(int d) {
    switch (d) {
    case 0: return "none";
    case 1: return "keep";
    case 2: return "background";
    case 3: return "previous";
    default: return "unknown";
    }
}

// Frames, palettes, transparency, loop and comments through the GIF library.
bool InfoGif(const char* path) {
    GifFileRequest request;
    if (AniGifAction(&request, 1, path, nullptr) != 1) return false;
    const auto count = int(ChunkAction(request.chunks, 4, 0, nullptr));
    std::vector<std::string> frames, comments;
    std::string loop = "none";
    int width = 0, height = 0, globalEntries = 0;
    bool transparency = false;
    for (int i = 0; i < count; ++i) {
        const auto* kind = reinterpret_cast<const int*>(ChunkAction(request.chunks, 5, i, nullptr));
        if (!kind) continue;
        if (*kind == kGifChunkScreen) {
            const auto* s = reinterpret_cast<const GifScreenChunk*>(kind);
            width = s->width;
            height = s->height;
            globalEntries = s->globalTable ? s->tableEntries : 0;
        } else if (*kind == kGifChunkImage) {
            const auto* f = reinterpret_cast<const GifImageChunk*>(kind);
            std::string text = Size(f->width, f->height) + " at " + std::to_string(f->left) +
                               "," + std::to_string(f->top) + ", delay " +
                               std::to_string(f->delay * 10) + " ms, disposal " +
                               std::to_string(f->disposal) + " (" + Disposal(f->disposal) + ")";
            if (f->transparent) {
                text += ", transparent index " + std::to_string(f->transparentIndex);
                transparency = true;
            }
            if (f->localTable) text += ", local palette " + std::to_string(f->tableEntries);
            if (f->interlaced) text += ", interlaced";
            frames.push_back(text);
        } else if (*kind == kGifChunkComment) {
            const auto* c = reinterpret_cast<const GifCommentChunk*>(kind);
            if (c->text) comments.emplace_back(c->text, strnlen(c->text, std::size_t(c->length)));
        } else if (*kind == kGifChunkAppExt) {
            const auto* a = reinterpret_cast<const GifAppExtChunk*>(kind);
            if (!std::strcmp(a->name, "NETSCAPE") && !std::strcmp(a->code, "2.0") &&
                a->length >= 3 && a->data) {
                const int n = a->data[1] | (a->data[2] << 8);
                loop = n == 0 ? "forever" : std::to_string(n);
            }
        }
    }
    AniGifAction(&request, 2, nullptr, nullptr);
    Line("format", "GIF");
    Line("size", Size(width, height));
    Line("bits", "8");
    Line("palette", globalEntries ? std::to_string(globalEntries) : "none (local only)");
    Line("transparency", transparency ? "index" : "none");
    Line("loop", loop);
    Line("frames", std::to_string(frames.size()));
    for (std::size_t i = 0; i < frames.size(); ++i)
        std::printf("  frame %zu: %s\n", i + 1, frames[i].c_str());
    for (const std::string& c : comments) Line("comment", c);
    return true;
}

bool InfoPng(const char* path) {
    PngFileRecord record;
    record.path = path;
    if (!Png_Read(&record, 0)) return false;
    static const char* const kTypes[] = {"grey", "?", "RGB", "indexed", "grey + alpha", "?",
                                         "RGB + alpha"};
    const int type = record.colorType;
    const int channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
    Line("format", "PNG");
    Line("size", Size(record.width, record.height));
    Line("bits", std::to_string(channels * record.bitDepth) + " (" +
                     (type <= 6 ? kTypes[type] : "?") + ", " + std::to_string(record.bitDepth) +
                     " a sample)");
    Line("palette", record.palette ? std::to_string(record.paletteEntries) : "none");
    std::string transparency = "none";
    if (record.alpha)
        transparency = "alpha channel";
    else if (record.transCount > 0)
        transparency = std::to_string(record.transCount) +
                       (type == 3 ? " transparent index(es)" : " colour key");
    if (type == 3 && record.paletteAlpha) {
        int partial = 0;
        for (LONG i = 0; i < record.paletteEntries; ++i)
            partial += record.paletteAlpha[i] != 0 && record.paletteAlpha[i] != 255;
        if (partial) transparency += ", " + std::to_string(partial) + " partly transparent entries";
    }
    Line("transparency", transparency);
    Line("interlaced", record.interlaced ? "yes" : "no");
    Line("frames", "1");
    for (LONG i = 0; i < record.textCount; ++i) {
        const std::string key = record.keys[i] ? record.keys[i] : "";
        const std::string text = record.texts[i] ? record.texts[i] : "";
        if (key == "Comment")
            Line("comment", text);
        else
            std::printf("text: %s = %s\n", key.c_str(), text.c_str());
    }
    Png_Free(&record);
    return true;
}

bool InfoJpeg(const char* path) {
    HBUF buffer = 0;
    int type = 0;
    std::vector<char> comment(65536, '\0');
    const int result = JpegReadFile(path, &buffer, &type, int(comment.size()), comment.data());
    qlm::ScopedBuf owned(buffer);
    if (result <= 0) return false;
    int w = 0, h = 0, bits = 0;
    buf32GetWHU(buffer, &w, &h, &bits);
    Line("format", "JPEG");
    Line("size", Size(w, h));
    Line("bits", std::to_string(bits) + (type == kJpegTypeGrey ? " (grey)" : " (colour)"));
    Line("palette", "none");
    Line("transparency", "none");
    Line("frames", "1");
    if (comment[0]) Line("comment", comment.data());
    return true;
}

// Every other format: the file library's description.
bool InfoOther(const char* path) {
    const HGLOBAL description = qfFileGetFileData(path, 0);
    if (!description) return false;
    const std::string name = qlm::QfFormatName(description);
    {
        qlm::GlobalLockGuard lock(description);
        const BYTE* b = lock.Data();
        WORD frames = 0;
        std::memcpy(&frames, b + fio::kFrameCount, 2);
        const auto palette = HPALETTE(FioGetLong(b, fio::kPalette));
        const LONG transparent = FioGetLong(b, fio::kTransparentIndex);
        Line("format", name);
        Line("size", Size(FioGetLong(b, fio::kWidth), FioGetLong(b, fio::kHeight)));
        Line("bits", std::to_string(FioGetLong(b, fio::kBits)) + " (" +
                         std::to_string(FioGetLong(b, fio::kSampleBits)) +
                         " a sample in the file)");
        Line("palette",
             palette ? std::to_string(GetPaletteEntries(palette, 0, 0, nullptr)) : "none");
        std::string transparency = FioGetLong(b, fio::kMaskPlanes) > 0 ? "mask plane" : "none";
        if (transparent >= 0) transparency += ", index " + std::to_string(transparent);
        Line("transparency", transparency);
        Line("frames", std::to_string(frames) + (b[fio::kAnimated] ? " (animated)" : ""));
    }
    q32FileFreeFileData(description);
    return true;
}

} // namespace

namespace lmdev {

int RunInfo(int argc, char** argv) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: lmdev info FILE\n");
        return 2;
    }
    const char* path = argv[0];
    // The format the file library recognises picks the reader.
    const HGLOBAL description = qfFileGetFileData(path, 0);
    LONG format = 0;
    if (description) {
        qlm::GlobalLockGuard lock(description);
        format = lock ? FioGetLong(lock.Data(), fio::kFormatNumber) : 0;
    }
    if (description) q32FileFreeFileData(description);
    bool ok = false;
    switch (format) {
    case kQfFormatGif: ok = InfoGif(path); break;
    case kQfFormatPng: ok = InfoPng(path); break;
    case kQfFormatJpeg: ok = InfoJpeg(path); break;
    case kQfFormatOther: ok = InfoOther(path); break;
    default: break;
    }
    if (!ok) {
        std::fprintf(stderr, "lmdev info: %s: not a readable image\n", path);
        return 1;
    }
    return 0;
}

} // namespace lmdev
