// Small image files made on the spot for the image model's tests.
#pragma once

#include "wintypes.h"

#include <string>
#include <vector>

namespace qlm::test {

struct GifFrameSpec {
    int left = 0;
    int top = 0;
    int width = 1;
    int height = 1;
    std::vector<BYTE> pixels;      // width x height indexes
    std::vector<COLORREF> colours; // a local table when not empty
    bool control = true;           // a graphic control block
    int transparentIndex = -1;
    int delay = 0;
    int disposal = 0;
};

// Builds a GIF of chunks in the order they are added, then writes it.
class GifBuilder {
public:
    GifBuilder(int width, int height, std::vector<COLORREF> global);
    GifBuilder& Loop(int count);
    GifBuilder& Comment(const std::string& bytes);
    GifBuilder& Frame(const GifFrameSpec& frame);
    bool Write(const std::string& path) const;

private:
    struct Item {
        int kind;
        GifFrameSpec frame;
        std::string text;
        int loop = 0;
    };
    int m_width, m_height;
    std::vector<COLORREF> m_global;
    std::vector<Item> m_items;
};

// A GIF of `count` frames of w x h at (i, i), each with its own index
// pattern; frame i has transparent index 0 used in its first pixel.
bool WriteAnimatedGif(const std::string& path, int count, int w, int h);

} // namespace qlm::test
