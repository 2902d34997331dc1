// load_bench: the program's load of a PNG or JPEG photo (`lmdev info`, which
// loads the file as the document does) beside the bare library decode of the
// same file (ref_decode), interleaved run by run. Not run by CI.
//
//   load_bench [--runs N] [--lmdev PATH] PHOTO...
//
// Per photo, the medians of CPU (user + system of the child), wall time and
// peak resident size; the baseline is `lmdev info` and ref_decode of a 1 x 1
// PNG, taken in the same runs. Ratios: the load's CPU above its baseline to
// the decode's CPU, and the load's peak above its baseline to the decoded
// image (width x height x 3).
#include "bench_child.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using bench::Median;
using bench::Run;
using bench::Times;

namespace {

// A 1 x 1 grey PNG.
const unsigned char kTinyPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x3A,
    0x7E, 0x9B, 0x55, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x60,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x48, 0xAF, 0xA4, 0x71, 0x00, 0x00, 0x00, 0x00, 0x49,
    0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

struct Series {
    std::vector<double> cpu, wall, rss;
    void Add(const Times& t) {
        cpu.push_back(t.cpu);
        wall.push_back(t.wall);
        rss.push_back(double(t.maxRssKb) / 1024.0);
    }
};

} // namespace

int main(int argc, char** argv) {
    const bench::PhotoArgs args = bench::ParsePhotoArgs(argc, argv, "load_bench");
    const std::string& lmdev = args.lmdev;
    const std::string root = bench::ScratchFolder("load_bench");
    const std::string tiny = root + "/tiny.png", size = root + "/size.txt";
    std::ofstream(tiny, std::ios::binary).write(reinterpret_cast<const char*>(kTinyPng),
                                                sizeof kTinyPng);
    const std::string ref = bench::Folder(argv[0]) + "/ref_decode";

    std::printf("%-24s %11s %17s %17s %15s %7s %7s %8s\n", "photo", "size", "decode cpu/wall",
                "load cpu/wall", "base cpu/rss", "cpu x", "cpu+ x", "mem x");
    for (const std::string& photo : args.photos) {
        unsigned w = 0, h = 0;
        const bool decoded = Run({ref, photo}, size).ok && (std::ifstream(size) >> w >> h);
        if (!decoded) {
            std::fprintf(stderr, "ref_decode cannot read %s\n", photo.c_str());
            continue;
        }
        Series decode, load, base, refBase;
        for (int r = 0; r < args.runs; ++r) {
            const Times a = Run({ref, photo}), b = Run({lmdev, "info", photo}),
                        c = Run({lmdev, "info", tiny}), d = Run({ref, tiny});
            if (!a.ok || !b.ok || !c.ok || !d.ok) {
                std::fprintf(stderr, "a run failed on %s\n", photo.c_str());
                return 1;
            }
            decode.Add(a);
            load.Add(b);
            base.Add(c);
            refBase.Add(d);
        }
        const double dc = Median(decode.cpu), lc = Median(load.cpu), bc = Median(base.cpu);
        const double imageMb = double(w) * h * 3 / (1024.0 * 1024.0);
        std::string name = photo.substr(photo.rfind('/') + 1).substr(0, 24);
        std::printf("%-24s %5ux%-5u %8.3f/%-8.3f %8.3f/%-8.3f %7.3f/%-5.0fMB %7.2f %7.2f %8.2f\n",
                    name.c_str(), w, h, dc, Median(decode.wall), lc, Median(load.wall), bc,
                    Median(base.rss), dc > 0 ? lc / dc : 0, dc > 0 ? (lc - bc) / dc : 0,
                    (Median(load.rss) - Median(base.rss)) / imageMb);
    }
    std::system(("rm -rf '" + root + "'").c_str());
    return 0;
}
