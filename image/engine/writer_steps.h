// The steps every format path of the optimised writer shares: the 24-bit
// working copy of a frame, its backdrop, the emphasis copies and softening.
#pragma once

#include "colour_reduce.h"
#include "q32base.h"
#include "wintypes.h"

#include <memory>

#include <vector>

class CCellOpti;
struct ImageFrame;

namespace qlm::engine {

// The first frame of the source image as tight 24-bit rows: what partly
// transparent pixels are blended over.
struct Backdrop {
    const BYTE* pixels = nullptr;
    int width = 0;
    int height = 0;
};

struct PreparedFrame {
    Pixels full; // width x height x 3 (empty when shared)
    // The frame's own 24-bit rows, locked, when no step changes them and the
    // caller only reads: Rgb() then points there instead of at a copy.
    std::shared_ptr<qlm::BufLock> shared;
    BYTE* Rgb() { return shared ? shared->Pixels() : full.data(); }
    std::vector<BYTE> backdrop; // the backdrop under the frame, or empty
    bool hasEmphasis = false;
    EmphasisData emphasis;
    int width = 0;
    int height = 0;
};

// Soften value 0 leaves the pixels alone; others count as 1..10. Images of 3
// or fewer pixels in either direction are left alone. 0 when memory runs out.
int SoftenBuffer(BYTE* rgb, int width, int height, int soften);

// The frame's backdrop: the source pixels under it, white outside them.
std::vector<BYTE> FrameBackdrop(const ImageFrame& frame, const Backdrop* backdrop);

// Checks the arguments (3200, module 41005, sub, step 1 or 2), builds the
// full buffer, the backdrop and, when the settings' emphasis data are valid,
// the emphasis copies, then softens the full buffer. 1, or 0 after a
// recorded error. With shareFrameRows a 24-bit frame with tight rows, no mask,
// softening or emphasis is not copied (shared is set).
// The emphasis copies of the settings over a frame; 0 when they do not apply.
int MakeEmphasis(const CCellOpti& settings, const Pixels& full, int width, int height,
                 const BYTE* frameMask, EmphasisData* out);

int PrepareFrame(const char* path, const ImageFrame* frame, const CCellOpti* settings,
                 const Backdrop* backdrop, int soften, int sub, PreparedFrame* out,
                 bool shareFrameRows = false);

// The reduction request for a prepared frame under a GIF or PNG option block.
template <typename Block>
ReduceRequest MakeReduceRequest(PreparedFrame& prepared, const BYTE* frameMask,
                                const Block& block, HPALETTE userPalette) {
    ReduceRequest req;
    req.rgb = prepared.Rgb();
    req.width = prepared.width;
    req.height = prepared.height;
    req.mask = frameMask;
    req.backdrop = prepared.backdrop.empty() ? nullptr : prepared.backdrop.data();
    req.emphasis = prepared.hasEmphasis ? &prepared.emphasis : nullptr;
    req.method = block.method;
    req.colours = block.Colours();
    req.dither = block.dither;
    req.paletteChoice = block.palette;
    req.channel = block.emphasisChannel;
    req.webSnap = block.WebSnap();
    req.userPalette = userPalette;
    return req;
}

} // namespace qlm::engine
