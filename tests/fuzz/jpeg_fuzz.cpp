// Feeds arbitrary bytes to JpegReadFile and writes small results (up to
// 65536 pixels, so the time goes into the reader) back with JpegSave.
#include "fuzz_files.h"
#include "q32base.h"
#include "qlmjpgen.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qlm::fuzz::FuzzFiles& paths = qlm::fuzz::SetUpFuzzFiles("jpeg_fuzz", "out.jpg");
    if (!qlm::fuzz::WriteFuzzInput(paths, data, size))
        return 0;
    HBUF buffer = 0;
    int type = 0;
    char comment[512];
    const int result = JpegReadFile(paths.input.c_str(), &buffer, &type, sizeof comment, comment);
    // This runs before the result is tested, so even a refused file must leave a zero-terminated
    // comment; volatile keeps the reads from being optimised away.
    volatile char sink = 0;
    for (const char* c = comment; *c; ++c)
        sink = sink ^ *c;
    if (result <= 0)
        return 0;
    BUF32INFO info;
    // The width is widened before multiplying, so the product is not limited to the range of int.
    if (!buf32GetInfo(buffer, &info) || std::size_t(info.width) * info.height > 65536) {
        buf32Free(buffer);
        return 0;
    }
    JpegSaveRecord record;
    // The input's length picks mode and subsampling, so a repeated input repeats its save: 10
    // bytes give mode 1 and subsampling 2.
    record.mode = BYTE(size) % 3;
    record.subsampling = BYTE(size >> 2) % 3;
    record.quality = 50;
    record.secondQuality = 40;
    record.commentPresent = 1;
    record.comment = comment;
    JpegSave(paths.output.c_str(), &record, buffer);
    buf32Free(buffer);
    return 0;
}
