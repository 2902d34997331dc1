// Feeds arbitrary bytes to the file description and both read requests of
// the other-format path (and the GIF, JPEG and PNG header describers).
#include "fuzz_files.h"
#include "q32file.h"

#include <QtGui/QImageReader>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

int Receiver(QfReadRequest*, int, int, int width, int rowCount, BYTE** rows, DWORD flags, int,
             int) {
    // Touch every delivered byte so the sanitizer sees short rows.
    if (flags & kQfRowsData) {
        volatile BYTE sink = 0;
        for (int i = 0; i < rowCount; ++i)
            for (int x = 0; x < width; ++x) sink = sink ^ rows[i][x];
    }
    return 1;
}

std::string TempPath() {
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/q32file_fuzz_XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) std::abort();
    close(fd);
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = [] {
        // Small limits keep every input inside the fuzzer's memory budget.
        qlm::fuzz::SetFuzzDecodeLimits();
        qlm::fuzz::KeepPlugInsLoaded();
        QImageReader::setAllocationLimit(16); // MiB: the decode limit, for Qt's own decoders
        return TempPath();
    }();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return 0;
    const HGLOBAL description = qfFileGetFileData(path.c_str(), 0);
    if (!description) return 0;
    QfReadRequest colour;
    colour.channels = kQfReadColour;
    colour.colourRequest = 7;
    qfFileRead(description, &colour, Receiver);
    QfReadRequest colour24 = colour;
    colour24.bitsWord = 24u << 16;
    qfFileRead(description, &colour24, Receiver);
    QfReadRequest mask;
    mask.channels = kQfReadMask;
    qfFileRead(description, &mask, Receiver);
    q32FileFreeFileData(description);
    return 0;
}
