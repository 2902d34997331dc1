// The GIF path of the optimised writer: frames prepared and reduced to one
// palette, animations shrunk to what changes between frames, and the chunk
// list handed to the GIF library.
#pragma once

#include "qlmgifsa.h"
#include "wintypes.h"
#include "writer_steps.h"

#include <vector>

class CCellOpti;
class CImgCom;
class CQAikImage;

namespace qlm::engine {

struct GifScreenInfo {
    int width = 0;
    int height = 0;
    int entryCount = 0;
    HPALETTE palette = 0;
    COLORREF background = 0xFFFFFF;
    int loopCount = 0; // 0 none, -1 for ever
    int frameCount = 0;
    int loss = 0;
};

// One frame: the chunk record and the indexes it points at (empty once the
// frame is dropped).
struct GifFrameRecord {
    GifImageChunk chunk;
    std::vector<BYTE> pixels;
    const BYTE* mask = nullptr; // the frame's own mask, frame-sized
    bool HasPixels() const { return !pixels.empty(); }
};

// The byte counter of GIF LZW: rows of width bytes, bytesPerRow apart.
struct LzwReader {
    const BYTE* pixels = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    long long count = 0; // out: bytes of the packed code stream
};
int LzwEncode(LzwReader* reader, int rootSize);

int OptimizeGifFrames(const GifScreenInfo& screen, std::vector<GifFrameRecord>& frames);
int BuildGifChunks(const char* path, const GifScreenInfo& screen,
                   std::vector<GifFrameRecord>& frames, const CImgCom* comment);
int WriteGifChunks(const char* path, GifChunkList* list, int loss);
int WriteGifFile(const char* path, CQAikImage* image, CCellOpti* settings,
                 const Backdrop* backdrop);

} // namespace qlm::engine
