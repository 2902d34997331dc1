// Feeds arbitrary bytes to Png_Read and, for what it accepts at 8 and 16
// bits, writes the image back with Png_Write.
#include "fuzz_files.h"
#include "pngfile.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qlm::fuzz::FuzzFiles& paths = qlm::fuzz::SetUpFuzzFiles("png_fuzz", "out.png");
    if (!qlm::fuzz::WriteFuzzInput(paths, data, size))
        return 0;
    PngFileRecord record;
    record.path = paths.input.c_str();
    if (!Png_Read(&record, 0))
        return 0;
    // Touch every delivered byte so the sanitizer sees short rows.
    const int channels = record.colorType == 2 || record.colorType == 6 ? 3 : 1;
    const std::size_t rowBytes = (std::size_t(record.width) * channels * record.bitDepth + 7) / 8;
    volatile BYTE sink = 0;
    for (LONG y = 0; y < record.height; ++y)
        for (std::size_t x = 0; x < rowBytes; ++x)
            sink = sink ^ record.rows[y][x];
    if (record.alpha)
        for (LONG i = 0; i < record.width * record.height; ++i)
            sink = sink ^ record.alpha[i];
    for (LONG i = 0; i < record.textCount; ++i)
        for (const char* c = record.texts[i]; *c; ++c)
            sink = sink ^ BYTE(*c);
    if (record.bitDepth >= 8) {
        // Packed depths need unpacking first; 8 and 16 bits go back as they came.
        PngFileRecord out = record;
        out.path = paths.output.c_str();
        out.compression = 1;
        Png_Write(&out);
    }
    Png_Free(&record);
    return 0;
}
