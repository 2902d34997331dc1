// Feeds arbitrary bytes to JpegReadFile and writes what it accepts back with
// JpegSave.
#include "decode_limits.h"
#include "q32base.h"
#include "qlmjpgen.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

struct Paths {
    int fd = -1;
    std::string input;
    std::string output;
};

const Paths& Setup() {
    static const Paths paths = [] {
        // Small limits keep every input inside the fuzzer's memory budget.
        qlm::SetDecodeLimits({4096, 4 << 20, 48 << 20});
        Paths p;
        p.fd = memfd_create("jpeg_fuzz", MFD_CLOEXEC);
        if (p.fd < 0)
            std::abort();
        p.input = "/proc/self/fd/" + std::to_string(p.fd);
        char folder[] = "/tmp/jpeg_fuzz_XXXXXX";
        if (!mkdtemp(folder))
            std::abort();
        p.output = std::string(folder) + "/out.jpg";
        return p;
    }();
    return paths;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Paths& paths = Setup();
    if (ftruncate(paths.fd, 0) != 0 || pwrite(paths.fd, data, size, 0) != ssize_t(size))
        return 0;
    HBUF buffer = 0;
    int type = 0;
    char comment[512];
    const int result = JpegReadFile(paths.input.c_str(), &buffer, &type, sizeof comment, comment);
    volatile char sink = 0;
    for (const char* c = comment; *c; ++c)
        sink = sink ^ *c;
    if (result <= 0)
        return 0;
    JpegSaveRecord record;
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
