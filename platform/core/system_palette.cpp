/*
 * Builds a palette for a colour depth and serves ranges of the one that fits the current display.
 * GetSystemPaletteEntries asks for the display's depth, has SystemPaletteOfDepth build the table
 * anew and copies out the requested part. A process-wide atomic switch makes it report no entries.
 */
#include "system_palette.h"

#include "q32base.h"

#include <algorithm>
#include <atomic>

namespace {
std::atomic<bool> g_unavailable{false};

constexpr BYTE kStatic[20][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
constexpr BYTE kVga[16][3] = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0}, {0, 0, 128},   {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
} // namespace

namespace qlm {

void SetSystemPaletteUnavailable(bool off) { g_unavailable = off; }

std::vector<PALETTEENTRY> SystemPaletteOfDepth(int bits) {
    std::vector<PALETTEENTRY> p;
    if (bits == 1) {
        p = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    } else if (bits > 1 && bits <= 4) {
        for (const auto& c : kVga) p.push_back({c[0], c[1], c[2], 0});
    } else if (bits > 4 && bits <= 8) {
        // The parts add up to 10 + 216 + 20 + 10 = 256 entries.
        for (int i = 0; i < 10; ++i) p.push_back({kStatic[i][0], kStatic[i][1], kStatic[i][2], 0});
        // Blue changes fastest: r = 1, g = 2, b = 3 lands at 10 + 36 + 12 + 3 = 61.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    p.push_back({BYTE(r * 51), BYTE(g * 51), BYTE(b * 51), 0});
        for (int i = 1; i <= 20; ++i) {
            const BYTE v = BYTE(i * 12);
            p.push_back({v, v, v, 0});
        }
        for (int i = 10; i < 20; ++i) p.push_back({kStatic[i][0], kStatic[i][1], kStatic[i][2], 0});
    }
    return p;
}

} // namespace qlm

UINT GetSystemPaletteEntries(UINT start, UINT count, PALETTEENTRY* entries) {
    if (g_unavailable) return 0;
    DISP32DEVINFO info;
    if (!disp32GetDevInfo(&info) || info.bitsPerPixel > 8) return 0;
    const auto palette = qlm::SystemPaletteOfDepth(info.bitsPerPixel);
    if (start >= palette.size()) return 0;
    // The check above keeps the subtraction from wrapping. With 256 entries, start 250 and count
    // 20 give 6.
    const UINT n = std::min<UINT>(count, UINT(palette.size()) - start);
    // A null buffer still yields the number of entries available.
    if (entries) std::copy_n(palette.begin() + start, n, entries);
    return n;
}
