// What a file's header tells of the image a load would make, read before
// anything is decoded: the canvas (for GIF the union of the frames at their
// offsets) and the frame count. The loaders refuse sizes beyond the working
// image's limits from it instead of attempting them.
#pragma once

#include <cstdint>

namespace qlm {

struct ImageProbe {
    bool known = false;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t frames = 0;
    std::int64_t pixels = 0; // of every frame together (GIF)
    bool keyed = false;      // a frame has a transparent index (GIF)
    int components = 0;      // colour components (JPEG)
};

enum class ProbeKind { Gif, Png, Jpeg, Other };

// The header of the given kind; known is false when the file is not of that
// kind or its header cannot be read.
ImageProbe ProbeImage(const char* path, ProbeKind kind);

// Largest canvas side of a loaded image.
constexpr int kMaxCanvasSide = 32000;

// Checks a probe against the canvas limit (20100 / 20101 recorded with the
// codes of the checked load) and against the bytes that the load derives:
// frames x canvas area, for per-frame masks and full-canvas copies, may not
// pass half the decode limits' bytes (1001 recorded with module 12301, the
// sub given, step 5). False when refused.
bool ProbeFits(const ImageProbe& probe, int sub);

} // namespace qlm
