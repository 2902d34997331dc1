/*
 * Grows a selection from a seed pixel over its 4-connected neighbours of similar colour, one
 * horizontal run at a time. A stack holds start points still to be looked at, and a bit set
 * records the pixels taken, which keeps the fill from selecting a run twice. When the stack is
 * empty, the bits inside the runs' bounding box are written out as the byte mask.
 */
#include "q32sel.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

BOOL sel32MagicWandMakeMask(const BYTE* pixels, LONG width, LONG height, LONG stride, POINT seed,
                            int tolerance, Sel32Mask* out) {
    if (!out)
        return FALSE;
    *out = Sel32Mask{};
    // The 64-bit product keeps 3 * width from overflowing; the stride may be larger than a row but
    // not smaller.
    if (!pixels || width <= 0 || height <= 0 || std::int64_t(stride) < 3 * std::int64_t(width))
        return FALSE;
    if (seed.x < 0 || seed.y < 0 || seed.x >= width || seed.y >= height)
        return FALSE;
    tolerance = std::clamp(tolerance, 0, 255);
    const BYTE* seedPixel =
        pixels + std::size_t(seed.y) * std::size_t(stride) + 3 * std::size_t(seed.x);
    const int r0 = seedPixel[0], g0 = seedPixel[1], b0 = seedPixel[2];

    try {
        // One bit a pixel for what is taken, so a picture of any size costs an
        // eighth of its pixel count; the bits over the selection's box make
        // the mask at the end.
        const std::size_t count = std::size_t(width) * std::size_t(height);
        std::vector<std::uint64_t> taken((count + 63) / 64, 0);
        auto isTaken = [&](LONG x, LONG y) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            return (taken[i >> 6] >> (i & 63)) & 1;
        };
        auto take = [&](LONG x, LONG y) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            taken[i >> 6] |= std::uint64_t(1) << (i & 63);
        };
        auto matches = [&](LONG x, LONG y) {
            // A taken pixel no longer matches; without this the fill would push neighbouring rows
            // back and forth for ever.
            if (isTaken(x, y))
                return false;
            const BYTE* p = pixels + std::size_t(y) * std::size_t(stride) + 3 * std::size_t(x);
            return std::abs(p[0] - r0) <= tolerance && std::abs(p[1] - g0) <= tolerance &&
                   std::abs(p[2] - b0) <= tolerance;
        };

        std::vector<POINT> stack{seed};
        RECT box{seed.x, seed.y, seed.x, seed.y}; // inclusive while collecting
        while (!stack.empty()) {
            const POINT s = stack.back();
            stack.pop_back();
            // The point may have been taken by another run since it was pushed.
            if (!matches(s.x, s.y))
                continue;
            LONG l = s.x, r = s.x;
            while (l > 0 && matches(l - 1, s.y))
                --l;
            while (r + 1 < width && matches(r + 1, s.y))
                ++r;
            for (LONG x = l; x <= r; ++x)
                take(x, s.y);
            box.left = std::min(box.left, l);
            box.right = std::max(box.right, r);
            box.top = std::min(box.top, s.y);
            box.bottom = std::max(box.bottom, s.y);
            for (LONG ny : {s.y - 1, s.y + 1}) {
                if (ny < 0 || ny >= height)
                    continue;
                // One start point per matching stretch is enough, as the run grows both ways from
                // it once popped.
                bool inRun = false;
                for (LONG x = l; x <= r; ++x) {
                    const bool m = matches(x, ny);
                    if (m && !inRun)
                        stack.push_back({x, ny});
                    inRun = m;
                }
            }
        }

        Sel32Mask result;
        // The inclusive box turns into an excluding rectangle: columns 3 to 5 become left 3, right
        // 6, width 3. The seed matches itself at any tolerance, so the box holds at least one
        // pixel.
        result.rect = {box.left, box.top, box.right + 1, box.bottom + 1};
        const std::size_t boxWidth = std::size_t(box.right - box.left + 1);
        result.bits.assign(boxWidth * std::size_t(box.bottom - box.top + 1), 0);
        BYTE* dst = result.bits.data();
        for (LONG y = box.top; y <= box.bottom; ++y)
            for (LONG x = box.left; x <= box.right; ++x)
                *dst++ = isTaken(x, y) ? 255 : 0;
        *out = std::move(result);
        return TRUE;
    } catch (const std::bad_alloc&) {
        *out = Sel32Mask{};
        return FALSE;
    }
}
