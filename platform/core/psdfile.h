// Reader of layered PSD files (version 1, RGB or greyscale, 8 or 16 bits a
// channel). Every count, length, run and rectangle is checked against what
// remains of the file before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qlm {

struct PsdLayer {
    int number = 0;      // from 1, in file order (bottom first)
    std::string name;    // UTF-8: the Unicode name, else the Pascal name (UTF-8 when valid as such, else GB18030)
    // The layer's rectangle clipped to the document (right and bottom
    // excluded); empty when the layer lies wholly outside.
    int left = 0, top = 0, right = 0, bottom = 0;
    std::vector<std::uint8_t> rgb;  // (right-left) x (bottom-top) RGB triples, top row first
    // Transparency multiplied by the enabled layer mask, one byte a pixel;
    // empty when the layer has neither.
    std::vector<std::uint8_t> mask;
    bool hasMask = false;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

struct PsdDocument {
    int width = 0, height = 0;
    int depth = 0;       // 8 or 16
    int mode = 0;        // 1 greyscale, 3 RGB
    int layerCount = 0;  // layer records announced by the file
    std::vector<PsdLayer> layers;     // filled when layers were asked for and read
    bool layersDamaged = false;       // the layer section could not be read
    std::vector<std::uint8_t> merged; // width x height RGB triples, when asked for
};

enum class PsdResult {
    Ok,
    Unsupported, // a PSD file of a version, mode or depth not read
    Broken,      // not a PSD file, or cut or inconsistent where it matters
};

enum PsdReadParts : unsigned {
    kPsdHeader = 0,      // size, depth, mode and layer count only
    kPsdLayers = 1,
    kPsdMerged = 2,
};

// Reads the file's bytes. Damaged layer data, or layers whose pixels together
// pass the decode limits, set layersDamaged and leave the layers empty, but
// the merged image is still read when its place is known.
PsdResult PsdRead(const std::uint8_t* data, std::size_t size, unsigned parts, PsdDocument& doc);
// Reads the file; for kPsdHeader alone only the header and the section
// lengths before the layer count.
PsdResult PsdReadFile(const char* path, unsigned parts, PsdDocument& doc);

} // namespace qlm
