// lmdev size-search IN --format jpeg|gif --target BYTES
// Searches the JPEG quality or GIF colour count whose optimised file is the
// largest at or below the target and prints the value, its size and the
// trials made.
#include "lmdev_commands.h"
#include "lmdev_util.h"

#include "aik_image.h"
#include "cell_opti.h"
#include "prefer_settings.h"
#include "size_search.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Refuse(const char* why) {
    std::fprintf(stderr, "lmdev size-search: %s\n", why);
    std::fprintf(stderr, "usage: lmdev size-search IN --format jpeg|gif --target BYTES\n");
    return 2;
}

} // namespace

namespace lmdev {

int RunSizeSearch(int argc, char** argv) {
    if (argc != 5)
        return Refuse("wrong arguments");
    int format = -1;
    long long target = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--format")) {
            format = !std::strcmp(argv[i + 1], "jpeg")  ? 0
                     : !std::strcmp(argv[i + 1], "gif") ? 1
                                                        : -2;
        } else if (!std::strcmp(argv[i], "--target")) {
            char* end = nullptr;
            target = std::strtoll(argv[i + 1], &end, 10);
            if (!end || end == argv[i + 1] || *end || target <= 0)
                return Refuse("the target is a positive number of bytes");
        } else {
            return Refuse("unknown option");
        }
    }
    if (format < 0)
        return Refuse("the format is jpeg or gif");
    if (target <= 0)
        return Refuse("--target is required");
    CQAikImage image;
    if (image.Load(argv[0], TRUE, TRUE) <= 0) {
        std::fprintf(stderr, "lmdev size-search: cannot read %s\n", argv[0]);
        return 1;
    }
    // The search starts from the format's default preset.
    LoadPreferSettings();
    ScopedPresets presets(ScopedPresets::kStored);
    CCellOpti settings;
    settings.SetDefaults();
    settings.format = format;
    qlm::engine::CSizeSearch search;
    if (!search.Init(&settings, nullptr, nullptr, &image, &image, nullptr)) {
        std::fprintf(stderr, "lmdev size-search: cannot make a trial file: %s\n",
                     FailureText().c_str());
        return 1;
    }
    search.SetTarget(target);
    if (!qlm::engine::OptimizeToSize(&search)) {
        std::fprintf(stderr, "lmdev size-search: a trial failed: %s\n", FailureText().c_str());
        return 1;
    }
    std::printf("value=%d size=%lld trials=%d\n", search.BestValue(), search.BestSize(),
                search.Trials());
    return 0;
}

} // namespace lmdev
