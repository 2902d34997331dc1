// CPU time of the worst cases of the mask tracer, the magic wand and the
// polygon region: inputs built to make per-pixel or per-row work explode.
// Each case should take a few hundred milliseconds in an optimised build;
// seconds mean work growing faster than the picture.
//
// usage: worst_case_bench [SIDE]   (default 4000)
#include "mask_outline.h"
#include "q32sel.h"
#include "region.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

namespace {

double ThreadCpuMs(const std::function<void()>& work) {
    timespec a{}, b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    work();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    return (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6;
}

struct Mask {
    LONG width, height;
    std::vector<BYTE> bytes;
    Mask(LONG w, LONG h) : width(w), height(h), bytes(std::size_t(w) * std::size_t(h), 0) {}
    BYTE& At(LONG x, LONG y) { return bytes[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    void Fill(LONG l, LONG t, LONG r, LONG b) {
        for (LONG y = t; y < b; ++y)
            for (LONG x = l; x < r; ++x)
                At(x, y) = 255;
    }
};

int CountRegions(Mask& mask) {
    MaskRegionTracer tracer(mask.bytes.data(), mask.width, mask.height, 0, FALSE);
    MaskOutline out;
    bool failed = false;
    int regions = 0;
    while (tracer.Next(&out, 1.0, &failed))
        ++regions;
    return failed ? -1 : regions;
}

} // namespace

int main(int argc, char** argv) {
    const LONG n = argc > 1 ? std::atol(argv[1]) : 4000;
    if (n < 8) {
        std::fprintf(stderr, "usage: worst_case_bench [SIDE >= 8]\n");
        return 2;
    }
    std::printf("side %ld\n", long(n));

    // A comb: a bar along the top and teeth one pixel wide, one pixel apart.
    Mask comb(n, n);
    comb.Fill(0, 0, n, 2);
    for (LONG x = 0; x < n; x += 2)
        comb.Fill(x, 2, x + 1, n);
    std::printf("mask outline, comb:        %8.1f ms CPU\n", ThreadCpuMs([&] {
                    MaskOutline request;
                    request.mask = comb.bytes.data();
                    request.width = n;
                    request.height = n;
                    TraceMaskOutline(&request, 0, 1.0, FALSE);
                    FillFromFirstSetPixel(comb.bytes.data(), n, n, 0);
                }));

    // A square spiral path one pixel wide with one-pixel gaps.
    Mask spiral(n, n);
    for (LONG l = 0, t = 0, r = n - 1, b = n - 1; l <= r && t <= b;) {
        spiral.Fill(l, t, r + 1, t + 1);
        spiral.Fill(r, t, r + 1, b + 1);
        spiral.Fill(l, b, r + 1, b + 1);
        if (t + 2 <= b)
            spiral.Fill(l, t + 2, l + 1, b + 1);
        l += 2, t += 2, r -= 2, b -= 2;
        if (l <= r)
            spiral.At(l - 1, t) = 255;
    }
    int regions = 0;
    const double spiralMs = ThreadCpuMs([&] { regions = CountRegions(spiral); });
    std::printf("mask regions, spiral:      %8.1f ms CPU (%d region)\n", spiralMs, regions);

    // Many small regions: 2 x 2 blocks on a 4-pixel grid.
    Mask dots(n, n);
    for (LONG y = 0; y < n; y += 4)
        for (LONG x = 0; x < n; x += 4)
            dots.Fill(x, y, x + 2, y + 2);
    const double dotsMs = ThreadCpuMs([&] { regions = CountRegions(dots); });
    std::printf("mask regions, 2x2 dots:    %8.1f ms CPU (%d regions)\n", dotsMs, regions);

    // The magic wand over a comb of the seed colour (24-bit rows).
    const LONG stride = (n * 3 + 3) & ~3L;
    std::vector<BYTE> rows(std::size_t(stride) * std::size_t(n), 60);
    for (LONG y = 1; y < n; ++y)
        for (LONG x = 1; x < n; x += 2)
            for (int c = 0; c < 3; ++c)
                rows[std::size_t(y) * std::size_t(stride) + std::size_t(x) * 3 + std::size_t(c)] = 0;
    Sel32Mask wand;
    std::printf("magic wand, comb:          %8.1f ms CPU\n", ThreadCpuMs([&] {
                    sel32MagicWandMakeMask(rows.data(), n, n, stride, POINT{0, n - 1}, 0, &wand);
                }));

    // A triangle two million rows high, asked about a small window.
    const std::vector<POINT> huge{{-1000000, -1000000}, {1000000, -1000000}, {0, 1000000}};
    const RECT window{0, 0, 100, 100};
    std::printf("clipped polygon region:    %8.1f ms CPU\n", ThreadCpuMs([&] {
                    qlm::Region::FromPolygon(huge, qlm::kFillWinding, &window);
                    qlm::PolygonIntersectsRect(huge, qlm::kFillWinding, window);
                    qlm::PolygonRegionsEqual(huge, qlm::kFillWinding, huge, qlm::kFillAlternate);
                }));
    return 0;
}
