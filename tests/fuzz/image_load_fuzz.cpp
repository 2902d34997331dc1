// Feeds arbitrary bytes as a file to the document image's checked load:
// every loader in turn (GIF, JPEG, PNG, the multi-frame and other formats of
// q32File, plug-in formats beside the program included). A load that gives 0
// or less keeps no frames; an accepted one has a canvas of 1..32000 a side
// and as many frames as it reports, each with its pixels.
#include "base_image.h"
#include "fuzz_files.h"
#include "message.h"

#include <QtGui/QImageReader>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qlm::fuzz::FuzzFiles& files = qlm::fuzz::SetUpFuzzFiles("image_load_fuzz", "out.bin");
    static const bool quiet = [] {
        MessageBoxesOn = 0;
        QImageReader::setAllocationLimit(16); // MiB: the decode limit, for Qt's own decoders
        return true;
    }();
    (void)quiet;
    if (!qlm::fuzz::WriteFuzzInput(files, data, size)) return 0;
    CLMBaseImage image;
    const int result = image.LoadChecked(files.input.c_str());
    if (result <= 0) {
        if (image.GetFrameCount() != 0) __builtin_trap();
        return 0;
    }
    if (image.GetFrameCount() != result) __builtin_trap();
    if (image.Width() < 1 || image.Width() > 32000 || image.Height() < 1 || image.Height() > 32000)
        __builtin_trap();
    for (int i = 0; i < result; ++i) {
        const ImageFrame* frame = image.GetFrame(i);
        if (!frame || !frame->buffer || frame->width < 1 || frame->height < 1) __builtin_trap();
    }
    return 0;
}
