// The hand-over files of the image plug-ins: the image exchange file (a
// 60-byte header, the pixels, palette, masks with names and slice positions)
// and the list file of the plug-in batch (520-byte records). The plug-ins
// write them and the program reads them (CQSlicerApp::ReadExchangeImage and
// CQSlicerApp::ReadPluginBatchList); lmdev and the tests write them as the
// plug-ins do. Files are written block by block as the data comes.
#pragma once

#include "wintypes.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kHandoverHeaderSize = 60;
inline constexpr int kHandoverMaskNameSize = 128;
inline constexpr int kHandoverPathSize = 260;
inline constexpr int kHandoverListRecordSize = 2 * kHandoverPathSize;

// The header of an exchange file, all fields 32-bit little-endian signed.
struct HandoverImageHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bytesPerPixel = 3;   // 3 RGB, 1 indexed
    std::int32_t paletteCount = 0;    // 0..256; 0 is a grey ramp
    std::int32_t transparent = 0;     // nonzero: transparentValue names a colour
    std::int32_t transparentValue = 0; // index, or 0x00BBGGRR
    std::int32_t maskCount = 0;
    std::int32_t horizontalLines = 0;
    std::int32_t verticalLines = 0;
    std::int32_t pixelOffset = 0;
    std::int32_t paletteOffset = 0;
    std::int32_t maskOffset = 0;
    std::int32_t maskNameOffset = 0;  // 0: the masks have no names
    std::int32_t slicePositionOffset = 0;
    std::int32_t fileSize = 0;

    static HandoverImageHeader FromBytes(const BYTE* bytes);
    void ToBytes(BYTE* out) const;
    // Whether the header describes a file of fileSize bytes that can be read
    // safely: the size field matches, the sizes fit the image buffers, the
    // pixel format is 1 or 3 bytes, at most 256 palette entries and every
    // section that must be whole lies inside the file. The mask section may
    // be short (the masks read so far are kept).
    bool Fits(std::int64_t fileSize) const;
};
static_assert(sizeof(HandoverImageHeader) == kHandoverHeaderSize);

// One entry of the plug-in batch's list file.
struct HandoverListRecord {
    char path[kHandoverPathSize] = {};        // the exchange file, NUL-terminated
    char displayName[kHandoverPathSize] = {}; // shown when the batch asks
};
static_assert(sizeof(HandoverListRecord) == kHandoverListRecordSize);

// A whole exchange file in memory (lmdev and the tests).
struct HandoverImageFile {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 3;
    std::vector<BYTE> pixels;   // height rows of width x bytesPerPixel bytes
    std::vector<BYTE> palette;  // 4 bytes an entry: R, G, B, flags
    bool transparent = false;
    std::int32_t transparentValue = 0;
    std::vector<std::vector<BYTE>> masks; // width x height bytes each
    std::vector<std::string> maskNames;   // UTF-8; empty: no names section
    std::vector<std::int32_t> horizontalLines; // y positions
    std::vector<std::int32_t> verticalLines;   // x positions

    // The header as the plug-ins lay the file out: header, pixels, palette,
    // masks, names, slice positions.
    HandoverImageHeader MakeHeader() const;
    std::vector<BYTE> ToBytes() const;
};

namespace qlm {

// The write call of the hand-over files (the system's write(2) unless a test
// sets another to make writes fail); null restores it.
using HandoverWriteFunction = long (*)(int fd, const void* bytes, unsigned long size);
void SetHandoverWriteFunction(HandoverWriteFunction write);

// Writes one new file of the hand-over place block by block. A file that is
// not closed with Close() is deleted when the writer goes.
class HandoverFileWriter {
public:
    HandoverFileWriter() = default;
    ~HandoverFileWriter();
    HandoverFileWriter(const HandoverFileWriter&) = delete;
    HandoverFileWriter& operator=(const HandoverFileWriter&) = delete;

    // Starts a hidden file of this process in the hand-over folder: 0, or
    // 40006 when none could be made, 40007 when it cannot be opened (nothing
    // is left then). Those left by writers that died are removed here.
    UINT Create(const std::string& ext);
    // False on a failed or short write.
    bool Write(const void* bytes, std::size_t size);
    bool WriteAt(std::int64_t offset, const void* bytes, std::size_t size);
    std::int64_t Position() const { return m_position; }
    // Flushes the whole file to disk and only then gives it its name,
    // "aps<number>.<ext>" (taken exclusively), so no reader ever finds half a
    // file; false, and nothing left, on failure.
    bool Close();
    // Closes and deletes an unfinished file.
    void Discard();
    // The finished file's path once Close has succeeded; "" before.
    const std::string& Path() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_staging;
    std::string m_ext;
    std::string m_path;
    std::int64_t m_position = 0;
};

// Writes the file's blocks into a new file of the hand-over place; its path,
// or "" (nothing left behind).
std::string WriteHandoverImageFile(const HandoverImageFile& file, const std::string& ext);
// Writes bytes into a new file of the hand-over place; its path, or "".
std::string WriteHandoverFile(const std::vector<BYTE>& bytes, const std::string& ext);
// Little-endian 32-bit fields of the records and the plug-ins' blocks.
std::int32_t ReadLe32(const BYTE* p);
void WriteLe32(BYTE* p, std::int32_t value);

// A list file of records for the paths (display name: the file name).
// Paths must be under kHandoverPathSize bytes; "" when one is not.
std::vector<BYTE> MakeHandoverList(const std::vector<std::string>& paths);
// The record of one listed file; false when the path or the name (GB18030
// bytes) does not fit its field.
bool MakeHandoverListRecord(const std::string& path, const std::string& displayName,
                            HandoverListRecord* record);

} // namespace qlm
