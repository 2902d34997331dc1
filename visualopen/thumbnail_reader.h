// Thumbnails of image files: one picture reduced while it is read so that it
// fits 128 x 128, or every frame of an animated file composed on its
// canvas; and the info text of the tool tips.
#pragma once

#include "q32base.h"
#include "q32file.h"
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
    std::vector<LONG> delays; // of the frames, in ms
    void Free();
};

// Asked at every block of rows; true stops the read.
using AbortCheck = std::function<bool()>;

// The colour transparent parts of a picture are composed over, unless the
// caller gives its own (the grid's background).
constexpr COLORREF kThumbnailBackground = 0xF0F0F0;

// Reads the file's picture reduced by its factor into *thumbnail; one with
// an alpha channel or a transparent colour comes composed over the
// background as 24 bits. An animated file of several frames only sets
// severalFrames. False when the file gives no picture or the read was
// stopped (nothing is kept then).
bool ReadImageThumbnail(const std::string& path, const AbortCheck& aborted, Thumbnail* thumbnail,
                        COLORREF background = kThumbnailBackground);

// How a described picture is read: the file library's qfFileRead, or a
// test's stand-in.
using PictureReader = std::function<int(HGLOBAL fileData, QfReadRequest* request, QfReadReceiver receiver)>;
// ReadImageThumbnail on a file description: its stored preview when it has
// one (at the size fitted into the box when the preview's size is unset),
// 16-bit samples cut to their high bytes, the inverted types turned back
// and 1-bit pictures with a palette stored at 8 bits.
bool ReadDescribedThumbnail(HGLOBAL fileData, const PictureReader& read, const AbortCheck& aborted,
                            Thumbnail* thumbnail, COLORREF background = kThumbnailBackground);

// The size fitted into the box: kept when within it, else the larger side
// becomes 128 and the other follows (at least 1).
void FitInBox(int width, int height, int* fittedWidth, int* fittedHeight);

// The frames of an animated file composed on its canvas as 24-bit buffers,
// and (when delays is given) each frame's display time in ms. False
// (nothing kept) on any failure.
bool ReadFrames(const std::string& path, const AbortCheck& aborted, std::vector<HBUF>* frames,
                std::vector<LONG>* delays = nullptr);

// One frame as read: its rectangle on the canvas, pixels (an index a byte,
// or R, G, B), its palette entries and how it is shown and disposed of.
struct ComposeFrame {
    int left = 0, top = 0, width = 0, height = 0;
    int bytesPerPixel = 1;
    std::vector<BYTE> pixels;  // width x height x bytesPerPixel
    std::vector<BYTE> palette; // R, G, B, 0 for each entry
    int transparentIndex = -1;
    int disposal = 0;
    LONG delay = 0; // ms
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
