// The option blocks of the three output formats, the preset identifiers and
// the built-in presets. The blocks are packed and their multi-byte fields are
// little-endian 32-bit integers at odd offsets; they are stored byte for byte
// in the registry, the cell data files and the document.
#pragma once

#include "wintypes.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Every field is a byte (32-bit fields as four little-endian bytes with
// accessors), so the blocks have their stored size and layout in memory on
// every build, with no padding and no misaligned members.
struct JpegOptions {
    BYTE colour;        // 0  0 true colour, 2 greyscale
    BYTE soften;        // 1  0..10
    BYTE subsampling;   // 2  0 none, 1 YUV 4:1:1, 2 YUV 4:2:2
    BYTE mode;          // 3  0 progressive, 1 standard, 2 standard optimised
    BYTE quality;       // 4  0..100
    BYTE secondQuality; // 5  0..100

    static constexpr int kSize = 6;
    std::array<BYTE, kSize> ToBytes() const;
    static JpegOptions FromBytes(const BYTE* bytes);
};

struct GifOptions {
    BYTE colourType;       //  0  1 indexed, 2 greyscale
    BYTE soften;           //  1  0..10
    BYTE interlace;        //  2  0 or 1
    BYTE dither;           //  3  0..100
    BYTE palette;          //  4  0 optimised, 1 web 216, 2 original, 3 user-defined
    BYTE emphasisChannel;  //  5  0 average, 1 red, 2 green, 3 blue
    BYTE colours[4];       //  6  2..256
    BYTE method;           // 10  0 median cut, 1 minimum difference
    BYTE webSnap[4];       // 11  0..100
    BYTE loss[4];          // 15  0..100
    BYTE frameOptimizeOff; // 19  nonzero: write every frame whole

    std::int32_t Colours() const;
    void SetColours(std::int32_t value);
    std::int32_t WebSnap() const;
    void SetWebSnap(std::int32_t value);
    std::int32_t Loss() const;
    void SetLoss(std::int32_t value);

    static constexpr int kSize = 20;
    std::array<BYTE, kSize> ToBytes() const;
    static GifOptions FromBytes(const BYTE* bytes);
};

struct PngOptions {
    BYTE kind;            //  0  0 true colour, 1 indexed, 2 greyscale
    BYTE soften;          //  1  0..10
    BYTE interlace;       //  2  0 or 1
    BYTE dither;          //  3  0..100
    BYTE palette;         //  4  as GifOptions
    BYTE emphasisChannel; //  5  as GifOptions
    BYTE filter;          //  6  0 none, 1 Sub, 2 Up, 3 Average, 4 Paeth, 5 all
    BYTE alpha;           //  7  0 or 1
    BYTE colours[4];      //  8  2..256
    BYTE method;          // 12  as GifOptions
    BYTE webSnap[4];      // 13  0..100

    std::int32_t Colours() const;
    void SetColours(std::int32_t value);
    std::int32_t WebSnap() const;
    void SetWebSnap(std::int32_t value);

    static constexpr int kSize = 17;
    std::array<BYTE, kSize> ToBytes() const;
    static PngOptions FromBytes(const BYTE* bytes);
};

static_assert(sizeof(JpegOptions) == JpegOptions::kSize && alignof(JpegOptions) == 1);
static_assert(sizeof(GifOptions) == GifOptions::kSize && alignof(GifOptions) == 1);
static_assert(sizeof(PngOptions) == PngOptions::kSize && alignof(PngOptions) == 1);
static_assert(offsetof(GifOptions, colours) == 6 && offsetof(GifOptions, method) == 10 &&
              offsetof(GifOptions, webSnap) == 11 && offsetof(GifOptions, loss) == 15 &&
              offsetof(GifOptions, frameOptimizeOff) == 19);
static_assert(offsetof(PngOptions, colours) == 8 && offsetof(PngOptions, method) == 12 &&
              offsetof(PngOptions, webSnap) == 13);

bool operator==(const JpegOptions& a, const JpegOptions& b);
bool operator==(const GifOptions& a, const GifOptions& b);
bool operator==(const PngOptions& a, const PngOptions& b);

// The largest block; a preset keeps its block in a buffer of this size.
inline constexpr int kMaxOptionSize = 20;

// Preset identifiers.
inline constexpr int kFirstJpegBuiltIn = 9301, kLastJpegBuiltIn = 9304;
inline constexpr int kFirstGifBuiltIn = 9311, kLastGifBuiltIn = 9316;
inline constexpr int kFirstPngBuiltIn = 9321, kLastPngBuiltIn = 9327;
inline constexpr int kFirstUrlBuiltIn = 9351, kLastUrlBuiltIn = 9352;
inline constexpr int kFirstAltBuiltIn = 9361, kLastAltBuiltIn = 9362;
inline constexpr int kFirstTargetBuiltIn = 9371, kLastTargetBuiltIn = 9374;
inline constexpr int kFirstUserPreset = 9471, kLastUserPreset = 9520;
inline constexpr int kUserPresetCount = kLastUserPreset - kFirstUserPreset + 1;

// Every built-in range, including the nameless ids of the slicing,
// JavaScript and image-map tables (9381..9382, 9391..9392, 9401..9402).
bool IsBuiltInPresetId(int id);
bool IsUserPresetId(int id);

// The name of a built-in preset (UTF-8), or null for an id that has none.
const char* BuiltInPresetName(int id);
// The options of a built-in JPEG, GIF or PNG preset as stored bytes (6, 20
// or 17 of them used); false for any other id.
bool BuiltInPresetOptions(int id, std::array<BYTE, kMaxOptionSize>* out);
