// Colour reduction of prepared 24-bit pixels to 8-bit indexes with a palette
// and a transparent entry, for one image and for all frames of an animation.
// The quantisers are in the codec layer; this decides what they are asked for.
#pragma once

#include "gdi_palette.h"
#include "q32base.h"
#include "wintypes.h"

#include <vector>

class CPalOP;
struct ImageFrame;

namespace qlm::engine {

// Tight 24-bit rows and the helpers that move them in and out of buffers.
using Pixels = std::vector<BYTE>;
HBUF MakeBuffer(const BYTE* bytes, int bits, int width, int height);
bool ReadBuffer(HBUF buffer, int bytesPerPixel, Pixels* out);
// A frame's pixels as tight 24-bit rows (8-bit frames through their palette,
// or as grey without one), read straight from a 24-bit buffer.
bool ReadFrame24(const ImageFrame& frame, Pixels* out);
std::vector<PALETTEENTRY> ReadPalette(HPALETTE palette);
HPALETTE MakePalette(const std::vector<PALETTEENTRY>& entries);

// The emphasis copies of one image: the rectangle's pixels (tight 24-bit
// rows) and its mask, at left, top in the image.
struct EmphasisData {
    Pixels pixels;
    std::vector<BYTE> mask;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int share = 0; // percent of the colours reserved for the area
};

struct ReduceRequest {
    BYTE* rgb = nullptr; // width x height x 3, blended in place
    int width = 0;
    int height = 0;
    const BYTE* mask = nullptr;     // 255 opaque, 0 transparent, or null
    const BYTE* backdrop = nullptr; // width x height x 3, or null (white)
    EmphasisData* emphasis = nullptr;
    int method = 0;
    int colours = 256;
    int dither = 0;
    int paletteChoice = 0; // 0 optimised, 1 web 216, 2 original, 3 user-defined
    int channel = 0;
    int webSnap = 0;
    HPALETTE userPalette = 0;
    int speed = 0; // the palette search's, 1..10; 0 the method's own
};

struct ReduceResult {
    std::vector<BYTE> indexes; // or grey levels for the grey reduction without palette
    HPALETTE palette = 0;      // owned by the caller
    int transparentIndex = -1; // index, or the grey level for transparency; -1 none
};

int ClampColours(int colours);
// 1 when there is no mask, the size is empty or every byte is 255.
int IsMaskOpaque(const BYTE* mask, int width, int height);
// 1 when some byte is neither 0 nor 255.
int HasPartialMask(const BYTE* mask, int width, int height);
// The colours asked for the emphasis area of one image, and of an animation
// whose count includes the transparent entry.
int EmphasisColours(int colours, int share);
int AnimationEmphasisColours(int count, int share);

// Gives the last entry (the transparent one) a colour no other entry shares
// per channel. Returns the palette to use (a new one when changed; the old
// one is then deleted).
HPALETTE MakeTransparentEntryUnique(HPALETTE palette, int transparentIndex, bool transparent);

// Colour reduction, then the palette rules when there are any. 1 or 0 after
// a recorded error.
int ReduceColours(ReduceRequest& request, CPalOP* rules, ReduceResult* result);
// Grey reduction: with a palette (then the rules) or to plain grey levels.
int ReduceGrey(ReduceRequest& request, bool withPalette, CPalOP* rules, ReduceResult* result);

// One frame of an animation for the common palette: its prepared 24-bit
// pixels are replaced by indexes.
struct CommonFrame {
    Pixels* pixels = nullptr;
    int width = 0;
    int height = 0;
    const BYTE* mask = nullptr;
    int transparent = 0;       // out
    int transparentIndex = -1; // out
    int tableEntries = 0;      // out
};

struct CommonPaletteRequest {
    int method = 0;
    int colours = 256;
    int dither = 0;
    int paletteChoice = 0;
    int channel = 0;
    int webSnap = 0;
    HPALETTE userPalette = 0;
    const EmphasisData* emphasis = nullptr; // over the first frame
};

// The common palette of all frames (colour or grey) with the rules; the
// palette and its entry count are the screen's.
int CommonPaletteColour(const CommonPaletteRequest& request, std::vector<CommonFrame>& frames,
                        CPalOP* rules, HPALETTE* palette, int* count);
int CommonPaletteGrey(const CommonPaletteRequest& request, std::vector<CommonFrame>& frames,
                      CPalOP* rules, HPALETTE* palette, int* count);

} // namespace qlm::engine
