// Feeds arbitrary bytes to the layered-file reader, layers and merged image.
#include "fuzz_files.h"
#include "psdfile.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool limited = [] {
        // Small limits keep every input inside the fuzzer's memory budget.
        qlm::fuzz::SetFuzzDecodeLimits();
        return true;
    }();
    (void)limited;
    qlm::PsdDocument doc;
    if (qlm::PsdRead(data, size, qlm::kPsdLayers | qlm::kPsdMerged, doc) != qlm::PsdResult::Ok)
        return 0;
    // Touch every delivered byte so the sanitizer sees short planes.
    volatile std::uint8_t sink = 0;
    for (const qlm::PsdLayer& layer : doc.layers) {
        for (std::uint8_t b : layer.rgb)
            sink = sink ^ b;
        for (std::uint8_t b : layer.mask)
            sink = sink ^ b;
        for (char c : layer.name)
            sink = sink ^ std::uint8_t(c);
    }
    for (std::uint8_t b : doc.merged)
        sink = sink ^ b;
    return 0;
}
