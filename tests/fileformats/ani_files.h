// Animated cursors and icon files made as bytes for the plug-in's tests.
#pragma once

#include "wintypes.h"

#include <array>
#include <string>
#include <vector>

namespace qlm::test {

using Rgb = std::array<BYTE, 3>;

struct TestIcon {
    int width = 32;
    int height = 32;
    int bits = 8;
    int planes = 1;
    std::vector<Rgb> palette;    // entries of the colour table (padded with black)
    std::vector<BYTE> pixels;    // width x height indexes, top row first (0 when empty)
    std::vector<BYTE> mask;      // width x height, 1 = masked, top row first (0 when empty)
    int entryWidth = -1;         // the directory entry's width and height (-1: the icon's)
    int entryHeight = -1;
};

// One icon file (a directory of one image).
std::string MakeIcon(const TestIcon& icon);
// An icon file with several images.
std::string MakeIconFile(const std::vector<TestIcon>& icons);

struct TestAni {
    std::vector<TestIcon> icons;
    DWORD steps = 0;             // 0: as many as icons
    std::vector<DWORD> seq;      // a "seq " chunk when not empty
    std::vector<DWORD> rate;     // a "rate" chunk when not empty
    DWORD defaultRate = 0;
    DWORD flags = 1;
    DWORD anihSize = 36;
    std::string title;           // "INAM" when not empty (no padding added for odd sizes
    std::string author;          // other than RIFF's own)
};

std::string MakeAni(const TestAni& ani);

// A palette of n entries: i -> (i, 255 - i, i / 2), entry n - 1 white.
std::vector<Rgb> TestPalette(int n);

} // namespace qlm::test
