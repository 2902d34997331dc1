// A writer of small layered PSD files for the tests: layers of one colour
// with raw, PackBits or zlib channels, transparency, layer masks and names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qlm::test {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, std::uint32_t v);
void Put32(Bytes& b, std::uint32_t v);

struct TestLayer {
    int left = 0, top = 0, width = 0, height = 0;
    std::string pascalName;   // bytes as stored
    std::u16string unicodeName;
    int compression = 0;
    std::uint8_t r = 0, g = 0, b = 0;  // every pixel's colour (grey uses r)
    bool alpha = false;                // a transparency channel: column x gets 10 * x
    bool layerMask = false;            // an enabled mask over the left half (255), 0 elsewhere
    bool maskDisabled = false;
};

TestLayer MakeLayer(int left, int top, int width, int height, std::string name, std::uint8_t r = 0,
                    std::uint8_t g = 0, std::uint8_t b = 0);

// A whole file: the merged image is the given colour everywhere.
Bytes WritePsd(int width, int height, int depth, int mode, const std::vector<TestLayer>& layers,
               std::uint8_t mergedValue = 77);

} // namespace qlm::test
