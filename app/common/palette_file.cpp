/*
 * Converts between RIFF palette files and GDI palettes. Reading narrows the byte range step by
 * step: the file size bounds the form, the form bounds the data chunk and the chunk bounds the
 * entries, so a size field in the file can never lead a read past the real end. Writing builds the
 * whole image in memory and hands it to an atomic writer, whose commit is the last step. Failures
 * on either path go to ReportError with a step number and return FALSE.
 */
#include "palette_file.h"

#include "atomic_file_writer.h"
#include "message.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int kModule = 40023;
constexpr int kSubWrite = 101;
constexpr int kSubRead = 102;

constexpr UINT kErrCreate = 4002;
constexpr UINT kErrOpen = 4004;
constexpr UINT kErrShortRead = 4020;
constexpr UINT kErrShortWrite = 4021;
constexpr UINT kErrStructure = 4028;
constexpr UINT kErrPalette = 5600;
constexpr UINT kErrNoPalette = 3200;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Assembling the value byte by byte keeps the file little-endian whatever the byte order of the
// machine.
DWORD Le32(const BYTE* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}
WORD Le16(const BYTE* p) { return WORD(p[0] | p[1] << 8); }
void PutLe32(std::vector<BYTE>& out, DWORD v) {
    for (int i = 0; i < 4; ++i) out.push_back(BYTE(v >> (8 * i)));
}
void PutLe16(std::vector<BYTE>& out, WORD v) {
    out.push_back(BYTE(v));
    out.push_back(BYTE(v >> 8));
}

// Reads exactly size bytes at offset, never past limit.
bool ReadAt(std::FILE* f, std::uint64_t offset, std::uint64_t limit, void* data, size_t size) {
    // The offset is tested first because limit - offset is unsigned and would wrap. With limit 20
    // and offset 12, a read of up to 8 bytes passes.
    if (offset > limit || limit - offset < size) return false;
    if (fseeko(f, off_t(offset), SEEK_SET) != 0) return false;
    return std::fread(data, 1, size, f) == size;
}

// The chunk "data" inside the form [start, end): *dataStart and *dataEnd
// bound its contents, cut to the form. Chunks of odd size are padded.
bool FindDataChunk(std::FILE* f, std::uint64_t start, std::uint64_t end,
                   std::uint64_t* dataStart, std::uint64_t* dataEnd) {
    std::uint64_t pos = start;
    BYTE header[8];
    // Each turn moves pos on by at least the 8 header bytes, so the loop ends once no full header
    // fits before end.
    while (ReadAt(f, pos, end, header, sizeof header)) {
        const std::uint64_t size = Le32(header + 4);
        const std::uint64_t contents = pos + 8;
        if (std::memcmp(header, "data", 4) == 0) {
            *dataStart = contents;
            *dataEnd = std::min(contents + size, end);
            return true;
        }
        // The padding byte is not counted in the chunk's size: a chunk at 12 with size 5 has its
        // contents at 20 and the next header at 26. The 64-bit sum cannot wrap on a 32-bit size.
        pos = contents + size + (size & 1);
    }
    return false;
}

} // namespace

BOOL ReadPaletteFile(const std::string& path, HPALETTE* out) {
    if (out) *out = 0;
    FilePtr file(path.empty() ? nullptr : std::fopen(path.c_str(), "rbe"));
    struct stat st {};
    // Only a regular file has a size that can serve as the limit of all later reads; an empty path
    // ends here too, as a null file.
    if (!file || fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
        ReportError(kErrOpen, kModule, kSubRead, 1);
        return FALSE;
    }
    const std::uint64_t fileSize = std::uint64_t(st.st_size);

    // The form: "RIFF", its size, "PAL ". Its end is cut to the file's.
    BYTE riff[12];
    if (!ReadAt(file.get(), 0, fileSize, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "PAL ", 4) != 0 || Le32(riff + 4) < 4) {
        ReportError(kErrStructure, kModule, kSubRead, 2);
        return FALSE;
    }
    // The size field leaves out the 8 bytes before it ends. 8ull makes the sum 64-bit, so even the
    // largest field cannot wrap to a small end.
    const std::uint64_t formEnd = std::min<std::uint64_t>(8ull + Le32(riff + 4), fileSize);

    std::uint64_t dataStart = 0, dataEnd = 0;
    if (!FindDataChunk(file.get(), 12, formEnd, &dataStart, &dataEnd)) {
        ReportError(kErrStructure, kModule, kSubRead, 3);
        return FALSE;
    }

    BYTE head[8]; // version, count, first entry
    if (!ReadAt(file.get(), dataStart, dataEnd, head, sizeof head)) {
        ReportError(kErrShortRead, kModule, kSubRead, 5);
        return FALSE;
    }
    LOGPALETTE palette;
    palette.palNumEntries = Le16(head + 2);
    // More entries than we take is refused like a short read.
    const UINT count = palette.palNumEntries;
    // Entry 0 is already in head, so only count - 1 entries remain. A count of 0 or above the
    // limit gets an empty buffer here, which avoids wrapping count - 1, and is refused just below.
    std::vector<BYTE> rest(count > 1 && count <= kMaxPaletteFileEntries ? 4 * (count - 1) : 0);
    if (count == 0 || count > kMaxPaletteFileEntries ||
        !ReadAt(file.get(), dataStart + 8, dataEnd, rest.data(), rest.size())) {
        ReportError(kErrShortRead, kModule, kSubRead, 3);
        return FALSE;
    }
    palette.palPalEntry.resize(count);
    // Joins the two buffers: entry 0 is at head + 4, entry 3 at byte 8 of rest.
    const auto entryAt = [&](UINT i) {
        const BYTE* p = i == 0 ? head + 4 : rest.data() + 4 * (i - 1);
        return PALETTEENTRY{p[0], p[1], p[2], p[3]};
    };
    for (UINT i = 0; i < count; ++i) palette.palPalEntry[i] = entryAt(i);
    // The version word in the file is neither checked nor kept; 0x300 is the version that a GDI
    // logical palette carries.
    palette.palVersion = 0x300;

    const HPALETTE created = CreatePalette(&palette);
    if (!created) {
        ReportError(kErrPalette, kModule, kSubRead, 3);
        return FALSE;
    }
    // A caller passing null only learns whether the file loads, so the palette has no owner and is
    // deleted here.
    if (out) *out = created;
    else DeleteObject(created);
    return TRUE;
}

BOOL WritePaletteFile(const std::string& path, const LOGPALETTE* palette) {
    if (!palette) {
        ReportError(kErrNoPalette, kModule, kSubWrite, 0);
        return FALSE;
    }
    qlm::AtomicFileWriter writer;
    if (!writer.Open(path)) {
        ReportError(kErrCreate, kModule, kSubWrite, 1, path);
        return FALSE;
    }
    const UINT count = palette->palNumEntries;
    if (palette->palPalEntry.size() < count) {
        // The palette does not hold what it announces: nothing sound to write.
        ReportError(kErrShortWrite, kModule, kSubWrite, 3);
        return FALSE;
    }
    // Version and count take 4 bytes, each entry 4 more. For 256 entries this is 1028, the RIFF
    // size below is 1040 and the file has 1048 bytes.
    const DWORD dataSize = 4 + 4 * count;
    std::vector<BYTE> bytes;
    bytes.reserve(20 + dataSize);
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    PutLe32(bytes, 4 + 8 + dataSize);
    bytes.insert(bytes.end(), {'P', 'A', 'L', ' ', 'd', 'a', 't', 'a'});
    PutLe32(bytes, dataSize);
    PutLe16(bytes, palette->palVersion);
    PutLe16(bytes, WORD(count));
    for (UINT i = 0; i < count; ++i) {
        const PALETTEENTRY& e = palette->palPalEntry[i];
        bytes.insert(bytes.end(), {e.peRed, e.peGreen, e.peBlue, e.peFlags});
    }
    if (!writer.Write(bytes.data(), bytes.size())) {
        ReportError(kErrShortWrite, kModule, kSubWrite, 3);
        return FALSE;
    }
    // The target is replaced only here, after all bytes were written.
    if (!writer.Commit()) {
        ReportError(kErrCreate, kModule, kSubWrite, 4, path);
        return FALSE;
    }
    return TRUE;
}
