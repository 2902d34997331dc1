/*
 * Walks the chunk headers of a PNG from its signature towards IEND and compares each stated length
 * with the bytes left in the file, without reading any chunk data.
 */
#include "chunk_bounds.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace qlm {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::uint32_t Be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           p[3];
}

} // namespace

bool PngChunksFitFile(const std::string& path) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return true; // the reader reports it
    unsigned char signature[8];
    if (std::fread(signature, 1, 8, file.get()) != 8 || std::memcmp(signature, kSignature, 8) != 0)
        return true;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
    const long long size = std::ftell(file.get());
    long long pos = 8;
    // Each chunk: length (4), type (4), data, CRC (4).
    while (size - pos >= 8) {
        unsigned char header[8];
        if (std::fseek(file.get(), long(pos), SEEK_SET) != 0 ||
            std::fread(header, 1, 8, file.get()) != 8)
            return false;
        const std::uint32_t length = Be32(header);
        const bool imageData = std::memcmp(header + 4, "IDAT", 4) == 0;
        // PNG limits a length to 31 bits; this holds for image data too.
        if (length > 0x7FFFFFFFu) return false;
        // The 12 bytes are length, type and CRC. With 67 bytes left a length of 55 just fits and
        // 56 does not. Image data that runs over ends the walk with true, since no chunk can
        // follow it.
        if (std::int64_t(length) + 12 > size - pos) return imageData;
        if (std::memcmp(header + 4, "IEND", 4) == 0) break;
        pos += 12 + std::int64_t(length);
    }
    return true;
}

} // namespace qlm
