// QlmCvt: buffer type conversions, colour reduction and palettes over
// libimagequant. Buffers are q32Base handles; palettes are HPALETTE handles.
// Every call returns nonzero on success and 0 on failure (outputs then stay
// null); it never keeps a handle the caller passed in.
//
// Buffer types travel as numbers: 2 is 24-bit RGB, 4 is 8-bit indexed with a
// palette (8 is taken as 4), 32 is 8-bit grey, 1 is 1-bit (rows of
// (width + 7) / 8 bytes, highest bit first, a set bit white).
//
// Reductions (cvtGRBToI8, cvtGetGRBOptPal, cvt32BeginGlobalPal):
// - method 0, "median cut": libimagequant's median cut refined at its standard
//   speed, with its perceptual weighting: detail in noisy areas counts less,
//   so smooth gradients keep more colours (pngquant's defaults);
// - method 1, "minimum difference": every pixel counts the same and the
//   search runs longer, so the palette minimises the plain mean squared
//   difference; noisy areas keep more colours, gradients fewer.
// - dither: 0..100, the strength of libimagequant's selective Floyd-Steinberg
//   dithering (it only dithers where the colours need it).
// - the emphasis channel is accepted but not weighted separately:
//   libimagequant's own weighting, green heaviest, applies to every value.
// - an image whose own colours fit the count keeps them exactly (palette
//   modes 1 and 28), so flat graphics are never dithered or moved.
// - with the mask counting, the transparent entry is always the last one:
//   count = transparent index + 1, also when no pixel is fully transparent.
#pragma once

#include "gdi_palette.h"
#include "q32base.h"
#include "wintypes.h"

#include <cstddef>
#include <vector>

constexpr int kCvtTypeRgb = 2;
constexpr int kCvtTypeIndexed = 4;
constexpr int kCvtTypeIndexed2 = 8;
constexpr int kCvtTypeGrey = 32;
constexpr int kCvtTypeMono = 1;

// The options of a conversion (cvt32GetDefOptions fills them).
struct CvtOptions {
    DWORD size = sizeof(CvtOptions); // +0
    DWORD kind = 0;                  // +4 the kind asked for
    DWORD redWeight = 299;           // +8 grey weights in thousandths, summing to 1000
    DWORD greenWeight = 587;         // +12
    DWORD blueWeight = 114;          // +16
    DWORD reserved[3] = {};          // +20
};
static_assert(sizeof(CvtOptions) == 32);

// Kinds 9 and 32 (the grey conversions) and every other kind give the ITU-R
// BT.601 luma weights.
BOOL cvt32GetDefOptions(int kind, CvtOptions* options);

// A new buffer of type to from source of type from: 2 to 32 (options' weights,
// defaults when null), 4 to 32 and 4 to 2 (palette; indexes past its end are
// black, and no palette reads indexes as grey levels), 32 to 2, and a copy
// when from equals to. reserved1 is 2, the others 0. The caller frees both.
BOOL cvt32BufType(int reserved1, int reserved2, int from, int to, HBUF source, HBUF* target,
                  const CvtOptions* options, HPALETTE palette, int reserved3, int reserved4,
                  int reserved5);

// The options of the 8-bit to 1-bit conversion: seven 32-bit values. size is
// 28; method 1 is an ordered (pattern) dither, 2 an error diffusion, both
// around mid-grey; the other five values are accepted and change nothing.
struct CvtMonoOptions {
    DWORD size = 28;
    DWORD method = 2;
    DWORD values[5] = {530, 450, 72, 300, 72};
};
static_assert(sizeof(CvtMonoOptions) == 28);

// 32 (an 8-bit grey buffer) to 1 with those options; the other pairs as above.
BOOL cvt32BufType(int reserved1, int reserved2, int from, int to, HBUF source, HBUF* target,
                  const CvtMonoOptions& options, HPALETTE palette, int reserved3, int reserved4,
                  int reserved5);

// A packed device-independent bitmap (BITMAPINFOHEADER or a V4/V5 header,
// colour table, bottom-up or top-down rows of 1, 4, 8, 16, 24 or 32 bits,
// BI_RGB or BI_BITFIELDS) held in a global memory block, made into a buffer:
// 24-bit type 2 (palette 0) or, for up to 8 bits, type 4 with its palette.
// The caller frees the buffer and the palette.
BOOL cvt32DIBToBuf(HGLOBAL dib, HBUF* buffer, HPALETTE* palette, int* type, int reserved);
// The same over bytes in memory.
BOOL CvtDibBytesToBuf(const BYTE* dib, std::size_t size, HBUF* buffer, HPALETTE* palette,
                      int* type);

// cvt32CreatePalette(216, 0, 1, 1): the 216 web colours, red slowest and blue
// fastest, each channel 0, 51, ..., 255. Other colour counts give 0.
HPALETTE cvt32CreatePalette(int colours, int reserved1, int reserved2, int reserved3);

// Palette modes of a reduction request.
constexpr int kCvtPaletteWeb = 0;       // the 216 web colours (fewer when colours asks)
constexpr int kCvtPaletteOptimal = 1;   // an optimal palette; +20, when set, holds
                                        // fixed colours (locked entries) kept exactly
constexpr int kCvtPaletteFixed = 2;     // the palette at +20 (its most used entries
                                        // when it holds more than colours allow)
constexpr int kCvtPaletteOriginal = 28; // the image's own colours when they fit, else optimal

// The reduction request, 52 bytes, numbers and handles only.
struct CvtReduceRequest {
    DWORD size = sizeof(CvtReduceRequest);   // +0 52
    int paletteMode = kCvtPaletteOptimal;    // +4
    int dither = 0;                          // +8 0..100
    int reserved12 = 0;                      // +12
    int colours = 256;                       // +16 2..256 (clamped), the transparent entry included
    HPALETTE palette = 0;                    // +20
    int maskCounts = 0;                      // +24 1: pixels whose mask byte is 0 are transparent
    int transparentIndex = -1;               // +28 out: the transparent entry, -1 for none
    COLORREF transparentColour = 0x00FFFFFF; // +32 the colour given to the transparent entry
    HBUF mask = 0;   // +36 8-bit, the image's size (0 transparent, 255 opaque)
    int channel = 0; // +40 emphasis channel 0..3
    int method = 0;  // +44 0 median cut, 1 minimum difference
    int webSnap = 0; // +48 0..100, palette colours snap to web colours
                     // within this share of the largest distance
};
static_assert(sizeof(CvtReduceRequest) == 52);

// Reduces a 24-bit buffer to a new 8-bit buffer of indexes and a new palette
// of at most request->colours entries; sets request->transparentIndex.
BOOL cvtGRBToI8(HBUF rgb, HBUF* indexed, CvtReduceRequest* request, HPALETTE* palette);
// cvtGRBToI8 over tight RGB rows in memory (read, not copied); the indexes
// come back as tight rows. speed (1..10, 0 the method's own) trades the
// palette search's effort for time.
BOOL cvtGRBToI8Rows(const BYTE* rgb, int width, int height, std::vector<BYTE>* indexes,
                    CvtReduceRequest* request, HPALETTE* palette, int speed = 0);
// The palette cvtGRBToI8 would make, without mapping the image. With the mask
// counting, pixels of mask byte 0 take no part and the last entry is the
// transparent entry.
BOOL cvtGetGRBOptPal(HBUF rgb, CvtReduceRequest* request, HPALETTE* palette);
// Maps a 24-bit buffer onto the palette at +20 as it stands (dithered as
// +8 says). With the mask counting, the palette's last entry is taken as the
// transparent entry: pixels of mask byte 0 get it, the others never do.
BOOL cvtRGBToOptPal(HBUF rgb, HBUF* indexed, CvtReduceRequest* request);

// One palette of as many entries as whole has, made of every colour of
// emphasis first, then the colours of whole that lie farthest from those
// already taken. With maskFlag the last entries of both are transparent
// entries: they take no part and the result ends with whole's.
BOOL cvtPaletteMerge(HPALETTE* merged, HPALETTE whole, HPALETTE emphasis, int maskFlag);

// A palette shared by several frames. The supplier hands one frame a call
// (24-bit pixels, rows of width x 3 bytes; a selection plane of width x
// height bytes or null: 0 leaves the pixel out, other values weigh it) and
// returns 1, then 0 after the last frame. colours is 1..256 (2 at least is
// made); fixed, when set, is the palette to use (its most used entries when
// it holds more); original keeps the frames' own colours when they fit.
struct CvtGlobalPal;
using HCVTGLOBAL = CvtGlobalPal*;
using CvtFrameSupplier = int (*)(BYTE** pixels, BYTE** plane, int* width, int* height, void* user);
BOOL cvt32BeginGlobalPal(int method, int colours, HPALETTE fixed, int original, int webSnap,
                         CvtFrameSupplier supplier, void* user, HPALETTE* palette,
                         HCVTGLOBAL* context);
// The context maps onto palette (copied) from now on.
BOOL cvtSetGlobalPal(HCVTGLOBAL context, HPALETTE palette);
// Maps one frame onto the context's palette: a new 8-bit buffer of indexes.
BOOL cvt32ToI8GlobalPal(const BYTE* pixels, int width, int height, HBUF* indexed, int dither,
                        int channel, HCVTGLOBAL context);
// Ends a context (null is accepted).
BOOL cvt32EndGlobalPal(HCVTGLOBAL context);

// The colour snapped to the nearest web-safe colour when it lies within
// amount percent (0..100) of the largest possible distance to one; 100
// always snaps. Returns 1 when *out differs from colour.
BOOL WebSnap(COLORREF colour, COLORREF* out, double amount);
