// Thumbnails of image files: one picture reduced while it is read so that it
// fits 128 x 128, or every frame of an animated file composed on its
// canvas; and the info text of the tool tips.
#pragma once

#include "q32base.h"
#include "wintypes.h"

#include <functional>
#include <string>
#include <vector>

namespace qlm::vo {

constexpr int kThumbnailBox = 128;

// 1 when both sides fit the box, else the larger of the sides' ratios to it,
// each rounded up.
int ReductionFactor(int width, int height);
// ceil(side / factor).
int ReducedSide(int side, int factor);

// A picture for the grid: a buffer with its palette (8-bit buffers), or the
// frames of an animated file (24-bit buffers of the canvas size).
struct Thumbnail {
    HBUF buffer = 0;
    HPALETTE palette = 0;
    bool severalFrames = false; // the file is animated: read its frames instead
    std::vector<HBUF> frames;
    void Free();
};

// Asked at every block of rows; true stops the read.
using AbortCheck = std::function<bool()>;

// Reads the file's picture reduced by its factor into *thumbnail. An
// animated file of several frames only sets severalFrames. False when the
// file gives no picture or the read was stopped (nothing is kept then).
bool ReadImageThumbnail(const std::string& path, const AbortCheck& aborted, Thumbnail* thumbnail);

// The frames of an animated file composed on its canvas as 24-bit buffers.
// False (nothing kept) on any failure.
bool ReadFrames(const std::string& path, const AbortCheck& aborted, std::vector<HBUF>* frames);

// One frame as read: its rectangle on the canvas, pixels (an index a byte,
// or R, G, B), its palette entries and how it is shown and disposed of.
struct ComposeFrame {
    int left = 0, top = 0, width = 0, height = 0;
    int bytesPerPixel = 1;
    std::vector<BYTE> pixels;  // width x height x bytesPerPixel
    std::vector<BYTE> palette; // R, G, B, 0 for each entry
    int transparentIndex = -1;
    int disposal = 0;
};
// Composes every frame on a canvas of R, G, B bytes, background being
// `background` (R, G, B): each frame over what the frames before it leave
// after their disposal.
std::vector<std::vector<BYTE>> ComposeFrames(const std::vector<ComposeFrame>& frames, int width,
                                             int height, const BYTE background[3]);

// The file's image type text, size and the tool tip "type WxH Pixels".
struct InfoText {
    std::string typeText;
    std::string infoText;
    int width = 0;
    int height = 0;
};
bool MakeInfoText(const std::string& path, InfoText* info);

} // namespace qlm::vo
