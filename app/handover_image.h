// The hand-over files of the image plug-ins: the image exchange file (a
// 60-byte header, the pixels, palette, masks with names and slice positions)
// and the list file of the plug-in batch (520-byte records). Both are read
// into the application by CQSlicerApp::ReadExchangeImage and
// CQSlicerApp::ReadPluginBatchList; the writers serve lmdev and the tests as
// the plug-ins' own.
#pragma once

#include "wintypes.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kHandoverHeaderSize = 60;
inline constexpr int kHandoverMaskNameSize = 128;
inline constexpr int kHandoverPathSize = 260;
inline constexpr int kHandoverListRecordSize = 2 * kHandoverPathSize;

// The header of an exchange file, all fields 32-bit little-endian signed.
struct HandoverImageHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bytesPerPixel = 3;   // 3 RGB, 1 indexed
    std::int32_t paletteCount = 0;    // 0..256; 0 is a grey ramp
    std::int32_t transparent = 0;     // nonzero: transparentValue names a colour
    std::int32_t transparentValue = 0; // index, or 0x00BBGGRR
    std::int32_t maskCount = 0;
    std::int32_t horizontalLines = 0;
    std::int32_t verticalLines = 0;
    std::int32_t pixelOffset = 0;
    std::int32_t paletteOffset = 0;
    std::int32_t maskOffset = 0;
    std::int32_t maskNameOffset = 0;  // 0: the masks have no names
    std::int32_t slicePositionOffset = 0;
    std::int32_t fileSize = 0;

    static HandoverImageHeader FromBytes(const BYTE* bytes);
    void ToBytes(BYTE* out) const;
    // Whether the header describes a file of fileSize bytes that can be read
    // safely: the size field matches, the sizes fit the image buffers, the
    // pixel format is 1 or 3 bytes, at most 256 palette entries and every
    // section that must be whole lies inside the file. The mask section may
    // be short (the masks read so far are kept).
    bool Fits(std::int64_t fileSize) const;
};
static_assert(sizeof(HandoverImageHeader) == kHandoverHeaderSize);

// One entry of the plug-in batch's list file.
struct HandoverListRecord {
    char path[kHandoverPathSize] = {};        // the exchange file, NUL-terminated
    char displayName[kHandoverPathSize] = {}; // shown when the batch asks
};
static_assert(sizeof(HandoverListRecord) == kHandoverListRecordSize);

// What a plug-in hands over, for the writer.
struct HandoverImageFile {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 3;
    std::vector<BYTE> pixels;   // height rows of width x bytesPerPixel bytes
    std::vector<BYTE> palette;  // 4 bytes an entry: R, G, B, flags
    bool transparent = false;
    std::int32_t transparentValue = 0;
    std::vector<std::vector<BYTE>> masks; // width x height bytes each
    std::vector<std::string> maskNames;   // UTF-8; empty: no names section
    std::vector<std::int32_t> horizontalLines; // y positions
    std::vector<std::int32_t> verticalLines;   // x positions

    // The header as the plug-ins lay the file out: header, pixels, palette,
    // masks, names, slice positions.
    HandoverImageHeader MakeHeader() const;
    std::vector<BYTE> ToBytes() const;
};

namespace qlm {

// Writes bytes into a new file of the hand-over place; its path, or "".
std::string WriteHandoverFile(const std::vector<BYTE>& bytes, const std::string& ext);
// A list file of records for the paths (display name: the file name).
// Paths must be under kHandoverPathSize bytes; "" when one is not.
std::vector<BYTE> MakeHandoverList(const std::vector<std::string>& paths);

} // namespace qlm
