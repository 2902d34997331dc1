/*
 * Builds exchange and list files and puts them into the hand-over folder under a visible name only
 * once they are complete. HandoverFileWriter appends blocks to a hidden staging file; Close syncs
 * it, links it under its final name and drops the hidden one. MakeHeader derives the section
 * offsets from the vector sizes and EmitBody sends the sections in the same order, to memory or to
 * a writer, so the two must be changed together. Fits checks a header against the real file size
 * before its offsets are used. All writers of the process share the write function in g_write.
 */
#include "handover_file.h"

#include "codepage.h"
#include "decode_limits.h"
#include "fault_plan.h"
#include "q32base.h"
#include "q32comm.h"
#include "temp_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace {

// A section of length bytes at offset lies inside the file.
bool Inside(std::int64_t offset, std::int64_t length, std::int64_t fileSize) {
    // Comparing with fileSize - offset avoids the overflow that offset + length could have. In a
    // file of 100 bytes, offset 60 takes a length of 40 but not 41; offset 100 takes only length
    // 0.
    return offset >= 0 && length >= 0 && offset <= fileSize && length <= fileSize - offset;
}

// An unfinished file: ".aps<pid>-<number>.<ext>", hidden from the readers.
constexpr std::string_view kStagingPrefix = ".aps";

// Removes the unfinished files of writers that are gone.
void RemoveDeadStagingFiles(const std::string& place) {
    DIR* dir = opendir(place.c_str());
    if (!dir) return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind(kStagingPrefix, 0) != 0) continue;
        const std::size_t dash = name.find('-');
        // The prefix holds no dash, so the count cannot go below zero. Without any dash the count
        // is huge and substr takes the rest of the name; the test below then rejects it.
        const std::string digits = name.substr(kStagingPrefix.size(), dash - kStagingPrefix.size());
        if (dash == std::string::npos || digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // At most nine digits get here, so the value stays below 1,000,000,000 and fits both long
        // and a 32-bit pid_t.
        const pid_t pid = pid_t(std::stol(digits));
        // Signal 0 sends nothing and only asks whether the process exists. Just ESRCH proves it
        // gone; a process of another user gives EPERM, and its file stays.
        if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH)
            unlinkat(dirfd(dir), name.c_str(), 0);
    }
    closedir(dir);
}

// Links the finished file under the first free "aps<number>.<ext>" beside
// it; its path, or "".
std::string PublishUnderFreeName(const std::string& staging, const std::string& ext) {
    const std::string folder = staging.substr(0, staging.rfind('/'));
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The clock only picks a starting number that is unlikely to be taken; uniqueness comes from
    // link below.
    const auto tick = static_cast<unsigned long>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
    for (unsigned long i = 0; i < 150; ++i) {
        char number[16];
        // The value is kept below 1,000,000 and printed in hexadecimal with six places: 255
        // becomes "0000ff." and, with the extension "tmp", the file is "aps0000ff.tmp".
        std::snprintf(number, sizeof number, "%06lx.", (tick + i) % 1000000);
        const std::string path = folder + "/aps" + number + ext;
        if (const int refused = qlm::FaultCheck(qlm::FaultOp::kRename, staging.c_str())) {
            errno = refused;
            return "";
        }
        // link fails with EEXIST where rename would replace the existing file, so two writers
        // cannot take the same name. A taken name moves on to the next number, up to 150 times;
        // another error ends the search.
        if (link(staging.c_str(), path.c_str()) == 0) return path;
        if (errno != EEXIST) return "";
    }
    return "";
}

long SystemWrite(int fd, const void* bytes, unsigned long size) {
    return long(write(fd, bytes, size));
}

qlm::HandoverWriteFunction g_write = &SystemWrite;

} // namespace

// Header ---------------------------------------------------------------------------

HandoverImageHeader HandoverImageHeader::FromBytes(const BYTE* bytes) {
    HandoverImageHeader h;
    // The order of this list is the layout of the file: field i is read from byte 4 * i. ToBytes
    // must keep the same order.
    std::int32_t* fields[] = {&h.width,           &h.height,          &h.bytesPerPixel,
                              &h.paletteCount,    &h.transparent,     &h.transparentValue,
                              &h.maskCount,       &h.horizontalLines, &h.verticalLines,
                              &h.pixelOffset,     &h.paletteOffset,   &h.maskOffset,
                              &h.maskNameOffset,  &h.slicePositionOffset, &h.fileSize};
    for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = qlm::ReadLe32(bytes + 4 * i);
    return h;
}

void HandoverImageHeader::ToBytes(BYTE* out) const {
    // Same order as in FromBytes. The fifteenth field, fileSize, lands at byte 56 and ends the
    // 60-byte header.
    const std::int32_t fields[] = {width,           height,          bytesPerPixel,
                                   paletteCount,    transparent,     transparentValue,
                                   maskCount,       horizontalLines, verticalLines,
                                   pixelOffset,     paletteOffset,   maskOffset,
                                   maskNameOffset,  slicePositionOffset, fileSize};
    for (std::size_t i = 0; i < std::size(fields); ++i) qlm::WriteLe32(out + 4 * i, fields[i]);
}

bool HandoverImageHeader::Fits(std::int64_t size) const {
    if (std::int64_t(fileSize) != size) return false;
    if (width <= 0 || height <= 0 || width > kBufMaxSide || height > kBufMaxSide) return false;
    // The multiplication is done in 64 bits, after both sides are known to be positive and within
    // the side limit.
    const std::int64_t pixelCount = std::int64_t(width) * height;
    if (pixelCount > kBufMaxPixels || !qlm::FitsDecodeLimits(width, height, std::int64_t(width) * 3))
        return false;
    if (bytesPerPixel != 1 && bytesPerPixel != 3) return false;
    if (paletteCount < 0 || paletteCount > 256) return false;
    if (maskCount < 0 || horizontalLines < 0 || verticalLines < 0) return false;
    if (!Inside(pixelOffset, pixelCount * bytesPerPixel, size)) return false;
    // The palette range is checked only for indexed images, so a reader must not rely on the
    // palette offset of an RGB file.
    if (bytesPerPixel == 1 && paletteCount > 0 &&
        !Inside(paletteOffset, std::int64_t(paletteCount) * 4, size))
        return false;
    if (maskCount > 0) {
        // Length 0 checks only that the section starts within the file; how much of the masks is
        // there is left to the reader.
        if (!Inside(maskOffset, 0, size)) return false;
        if (maskNameOffset != 0 && !Inside(maskNameOffset, 0, size)) return false;
    }
    // Added in 64 bits, as two large 32-bit counts could overflow.
    const std::int64_t lineCount = std::int64_t(horizontalLines) + verticalLines;
    if (lineCount > 0 && !Inside(slicePositionOffset, lineCount * 4, size)) return false;
    return true;
}

// Whole files ------------------------------------------------------------------------

HandoverImageHeader HandoverImageFile::MakeHeader() const {
    HandoverImageHeader h;
    h.width = width;
    h.height = height;
    h.bytesPerPixel = bytesPerPixel;
    h.paletteCount = std::int32_t(palette.size() / 4);
    h.transparent = transparent ? 1 : 0;
    h.transparentValue = transparentValue;
    h.maskCount = std::int32_t(masks.size());
    h.horizontalLines = std::int32_t(horizontalLines.size());
    h.verticalLines = std::int32_t(verticalLines.size());
    // Runs through the file and stands at the start of the next section. A 10 x 10 RGB image with
    // one named mask, two lines and no palette has pixels at 60, the mask at 360, its name at 460,
    // lines at 588 and a size of 596. Absent optional sections get offset 0.
    std::int64_t at = kHandoverHeaderSize;
    h.pixelOffset = std::int32_t(at);
    at += std::int64_t(pixels.size());
    h.paletteOffset = palette.empty() ? 0 : std::int32_t(at);
    at += std::int64_t(palette.size());
    h.maskOffset = masks.empty() ? 0 : std::int32_t(at);
    for (const auto& m : masks) at += std::int64_t(m.size());
    h.maskNameOffset = maskNames.empty() ? 0 : std::int32_t(at);
    at += std::int64_t(maskNames.size()) * kHandoverMaskNameSize;
    const bool lines = !horizontalLines.empty() || !verticalLines.empty();
    h.slicePositionOffset = lines ? std::int32_t(at) : 0;
    at += 4 * std::int64_t(horizontalLines.size() + verticalLines.size());
    h.fileSize = std::int32_t(at);
    return h;
}

namespace {

// Sends the blocks of the file after the header to sink, in file order.
template <typename Sink> bool EmitBody(const HandoverImageFile& file, Sink&& sink) {
    if (!sink(file.pixels.data(), file.pixels.size())) return false;
    if (!sink(file.palette.data(), file.palette.size())) return false;
    for (const auto& m : file.masks)
        if (!sink(m.data(), m.size())) return false;
    for (const std::string& name : file.maskNames) {
        // Starts as zeros, so a short name is padded and the last byte remains the terminating
        // NUL.
        BYTE field[kHandoverMaskNameSize] = {};
        // The cut to 127 GB18030 bytes comes before the conversion, so the name is shortened as
        // text and not in the middle of a converted character.
        const std::string stored =
            qlm::Utf8ToGb18030(qlm::CutToGb18030Bytes(name, kHandoverMaskNameSize - 1));
        std::memcpy(field, stored.data(), std::min(stored.size(), sizeof field - 1));
        if (!sink(field, sizeof field)) return false;
    }
    // Horizontal positions come first, then vertical ones. They share one offset, so a reader
    // tells them apart by the two counts in the header.
    for (const auto* list : {&file.horizontalLines, &file.verticalLines})
        for (std::int32_t pos : *list) {
            BYTE word[4];
            qlm::WriteLe32(word, pos);
            if (!sink(word, 4)) return false;
        }
    return true;
}

} // namespace

std::vector<BYTE> HandoverImageFile::ToBytes() const {
    // The header's 60 bytes are reserved and filled first, so the body can simply be appended
    // behind them.
    std::vector<BYTE> out(kHandoverHeaderSize);
    MakeHeader().ToBytes(out.data());
    EmitBody(*this, [&out](const void* bytes, std::size_t size) {
        const auto* p = static_cast<const BYTE*>(bytes);
        out.insert(out.end(), p, p + size);
        return true;
    });
    return out;
}

namespace qlm {

std::int32_t ReadLe32(const BYTE* p) {
    // Each byte is widened to unsigned before the shift, so a high bit does not disturb the
    // result. Bytes 78 56 34 12 give 0x12345678, and four FF bytes give -1.
    return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                        std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
}

void WriteLe32(BYTE* p, std::int32_t value) {
    const auto v = std::uint32_t(value);
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
    p[3] = BYTE(v >> 24);
}

void SetHandoverWriteFunction(HandoverWriteFunction write) {
    // Write looks the function up for each block, so a change also reaches writers that are
    // already open.
    g_write = write ? write : &SystemWrite;
}

// Writer -----------------------------------------------------------------------------

HandoverFileWriter::~HandoverFileWriter() { Discard(); }

UINT HandoverFileWriter::Create(const std::string& ext) {
    // A writer can be used again: an unfinished file is deleted, while one already published stays
    // on disk and only its path is forgotten.
    Discard();
    m_path.clear();
    const std::string place = HandoverTempDir();
    if (place.empty()) return 40006;
    RemoveDeadStagingFiles(place);
    // The process id in the name lets the clean-up of other writers see that this file's owner is
    // still alive.
    const std::string staging = CreateTempFileExclusive(
        place, ext, std::string(kStagingPrefix) + std::to_string(getpid()) + "-");
    if (staging.empty()) return 40006;
    // The name is opened a second time after its creation. O_NOFOLLOW makes that fail if it has
    // become a symbolic link, and O_CLOEXEC keeps the descriptor out of programs started
    // meanwhile.
    m_fd = FaultCheck(FaultOp::kOpen, staging.c_str()) == 0
               ? open(staging.c_str(), O_RDWR | O_TRUNC | O_NOFOLLOW | O_CLOEXEC)
               : -1;
    if (m_fd < 0) {
        unlink(staging.c_str());
        return 40007;
    }
    m_staging = staging;
    m_ext = ext.empty() ? "tmp" : ext;
    m_position = 0;
    return 0;
}

bool HandoverFileWriter::Write(const void* bytes, std::size_t size) {
    if (m_fd < 0) return false;
    const auto* p = static_cast<const BYTE*>(bytes);
    // A single call may take only part of the block, so the rest is sent again from where it
    // stopped. A size of 0 succeeds without any call.
    while (size > 0) {
        if (const int refused = FaultCheck(FaultOp::kWrite, m_staging.c_str())) {
            errno = refused;
            return false;
        }
        const long n = g_write(m_fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes written counts as failure too; otherwise the loop would make no progress and
        // not end.
        if (n <= 0) return false;
        p += n;
        size -= std::size_t(n);
        m_position += n;
    }
    return true;
}

bool HandoverFileWriter::WriteAt(std::int64_t offset, const void* bytes, std::size_t size) {
    if (m_fd < 0 || lseek(m_fd, off_t(offset), SEEK_SET) < 0) return false;
    // Later Write calls go on from the end of this block, and Position follows them.
    m_position = offset;
    return Write(bytes, size);
}

bool HandoverFileWriter::Close() {
    if (m_fd < 0) return false;
    // The data must be on disk before the link below makes the file visible.
    bool ok = FaultCheck(FaultOp::kSync, m_staging.c_str()) == 0 && fsync(m_fd) == 0;
    ok = FaultCheck(FaultOp::kFlush, m_staging.c_str()) == 0 && ok;
    // ok stands last so that close runs even when an earlier step failed; put first, it would skip
    // the call and leak the descriptor.
    ok = close(m_fd) == 0 && ok;
    m_fd = -1;
    if (ok) m_path = PublishUnderFreeName(m_staging, m_ext);
    // Needed after success as well: the linked file has two names by then, and removing the hidden
    // one leaves the data under the visible one.
    unlink(m_staging.c_str());
    m_staging.clear();
    return !m_path.empty();
}

void HandoverFileWriter::Discard() {
    // After Close there is neither a descriptor nor a staging name, so the destructor leaves a
    // published file alone.
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    // Only a file this writer created (the name came from the exclusive create).
    if (!m_staging.empty()) unlink(m_staging.c_str());
    m_staging.clear();
}

// Whole files ------------------------------------------------------------------------

std::string WriteHandoverImageFile(const HandoverImageFile& file, const std::string& ext) {
    HandoverFileWriter writer;
    // On this and the other early returns the writer's destructor deletes the unfinished file.
    if (writer.Create(ext) != 0) return "";
    BYTE header[kHandoverHeaderSize];
    file.MakeHeader().ToBytes(header);
    if (!writer.Write(header, sizeof header)) return "";
    if (!EmitBody(file, [&writer](const void* b, std::size_t n) { return writer.Write(b, n); }))
        return "";
    return writer.Close() ? writer.Path() : "";
}

std::string WriteHandoverFile(const std::vector<BYTE>& bytes, const std::string& ext) {
    HandoverFileWriter writer;
    if (writer.Create(ext) != 0 || !writer.Write(bytes.data(), bytes.size())) return "";
    return writer.Close() ? writer.Path() : "";
}

bool MakeHandoverListRecord(const std::string& path, const std::string& displayName,
                            HandoverListRecord* record) {
    *record = HandoverListRecord();
    // Equality is refused too, which leaves room for the NUL: 259 bytes fit a field, 260 do not.
    if (path.size() >= sizeof record->path || displayName.size() >= sizeof record->displayName)
        return false;
    std::memcpy(record->path, path.data(), path.size());
    std::memcpy(record->displayName, displayName.data(), displayName.size());
    return true;
}

std::vector<BYTE> MakeHandoverList(const std::vector<std::string>& paths) {
    std::vector<BYTE> out;
    for (const std::string& path : paths) {
        std::string name;
        qfdSplitPathname(path, &name, nullptr);
        // Only the display name is cut to fit. A path that is too long is not shortened, as it
        // would then name another file.
        const std::string stored =
            Utf8ToGb18030(CutToGb18030Bytes(name, kHandoverPathSize - 1));
        HandoverListRecord record;
        // One path that does not fit empties the whole result instead of yielding a partial list.
        if (!MakeHandoverListRecord(path, stored, &record)) return {};
        const auto* bytes = reinterpret_cast<const BYTE*>(&record);
        out.insert(out.end(), bytes, bytes + sizeof record);
    }
    return out;
}

} // namespace qlm
