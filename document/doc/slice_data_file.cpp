/*
 * Reads and writes the slice and rollover data files through a byte vector that holds the whole
 * file. A file is a magic, a line block, a body of values and records, and a four-byte trailer
 * with the line block's length; a file of lines only has no body, and its trailer is a sum.
 * Reading goes from ReadWholeFile through ParseReported to a parser that checks the head, walks
 * the body with a Cursor and fills the caller's contents only on success. Writing appends the
 * parts in the order the parsers read them.
 */
#include "slice_data_file.h"

#include "atomic_file_writer.h"
#include "codepage.h"
#include "files.h"
#include "message.h"
#include "slice_line_mgr.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

static_assert(std::endian::native == std::endian::little,
              "the data-file records are stored in memory order");

namespace qlm {

namespace {

constexpr int kModule = 24001;
constexpr int kSubWriteSlice = 100;
constexpr int kSubWriteRollover = 101;
constexpr int kSubReadSlice = 103;
constexpr int kSubReadRollover = 104;
constexpr UINT kErrCreate = 4002;
constexpr UINT kErrOpen = 4004;
constexpr UINT kErrShort = 4021;
constexpr UINT kErrNotSliceFile = 20015;
constexpr UINT kErrNotRolloverFile = 20110;
// No real table comes near this; larger files are not data files.
constexpr std::uintmax_t kMaxFileBytes = 256u << 20;

constexpr std::size_t kJpegBlockBytes = 6;
constexpr std::size_t kGifBlockBytes = 20;
constexpr std::size_t kPngBlockBytes = 17;
constexpr std::size_t kPaletteByte = 4;

// A failure while reading: the text id and the step of the failed part.
struct ReadError {
    // Left at 0 when the failing part has no text of its own; ParseHead then fills in the
    // caller's.
    UINT id = 0;
    int step = 0;
};

// Reads the parts of a file in order, each checked against what remains.
class Cursor {
public:
    // The end must not lie before the start position, or the unsigned difference in Remaining()
    // would wrap; ParseHead sees to that. The bytes are held by reference and must outlive the
    // cursor.
    explicit Cursor(const std::vector<BYTE>& bytes, std::size_t end)
        : m_bytes(bytes), m_end(end) {}
    std::size_t Remaining() const { return m_end - m_at; }
    std::size_t Position() const { return m_at; }
    bool Int(std::int32_t* out) {
        if (Remaining() < 4) return false;
        std::memcpy(out, m_bytes.data() + m_at, 4);
        m_at += 4;
        return true;
    }
    // On failure the position stays where it was, which ReadRecordBlock uses to find the cause.
    bool Bytes(void* out, std::size_t size) {
        if (Remaining() < size) return false;
        // An empty record list has no storage to copy into.
        if (size == 0) return true;
        std::memcpy(out, m_bytes.data() + m_at, size);
        m_at += size;
        return true;
    }
    bool Skip(std::size_t size) {
        if (Remaining() < size) return false;
        m_at += size;
        return true;
    }

private:
    const std::vector<BYTE>& m_bytes;
    std::size_t m_end;
    std::size_t m_at = 6;
};

// Copies the bytes because a value in the file need not lie on a four-byte boundary.
std::int32_t IntAt(const std::vector<BYTE>& bytes, std::size_t at) {
    std::int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// The line block after the magic: its length, checked against the bytes
// before the trailer. 0 with the error when it does not fit.
std::size_t LineBlockLength(const std::vector<BYTE>& bytes, std::size_t end, ReadError* error) {
    Cursor cursor(bytes, end);
    std::int32_t value = 0;
    // Both leading values are only stepped over here; the checks concern the two counted lists
    // after them.
    if (!cursor.Int(&value) || !cursor.Int(&value)) {
        *error = {kErrShort, 9};
        return 0;
    }
    for (int list = 0; list < 2; ++list) {
        std::int32_t count = 0;
        if (!cursor.Int(&count)) {
            *error = {kErrShort, 9};
            return 0;
        }
        // Multiplying in 64 bits keeps a huge count from wrapping to a small size. A count of 5
        // needs 60 bytes, so with 40 left the file is too short.
        if (count < 0 || std::uint64_t(count) * 12 > cursor.Remaining()) {
            *error = {count < 0 ? 0u : kErrShort, 9};
            return 0;
        }
        cursor.Skip(std::size_t(count) * 12);
    }
    // Two values and two counts make at least 16 bytes, so a good block never has the length 0
    // that signals failure; with 3 entries in both lists together it is 16 + 36 = 52.
    return cursor.Position() - kDataFileMagicBytes;
}

// Adds the block up as unsigned four-byte values, so an overflow wraps the same way when writing
// and when reading. The length must be a multiple of four, which 16 plus 12 per entry gives.
std::uint32_t LineBlockSum(const std::vector<BYTE>& bytes, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at < length; at += 4)
        sum += std::uint32_t(IntAt(bytes, kDataFileMagicBytes + at));
    return sum;
}

// Reads whole records of a length that must be a multiple of the record size.
template <typename Record>
bool ReadRecords(Cursor& cursor, std::int32_t length, std::vector<Record>* out) {
    if (length < 0 || std::size_t(length) % sizeof(Record) != 0) return false;
    // The length is checked against the file before anything is allocated.
    if (std::size_t(length) > cursor.Remaining()) return false;
    out->resize(std::size_t(length) / sizeof(Record));
    return cursor.Bytes(out->data(), std::size_t(length));
}

// What both files start with: the magic (current or older), the trailer and
// the line block that must fit before it.
struct FileHead {
    bool current = false;
    std::size_t end = 0; // where the trailer starts
    std::uint32_t trailer = 0;
    std::size_t lineBytes = 0;
};

// The caller must pass at least kDataFileMagicBytes bytes, since the magic is compared before the
// size is looked at.
bool ParseHead(const std::vector<BYTE>& bytes, const char* magic, const char* oldMagic,
               UINT notThisFile, FileHead* head, ReadError* error) {
    head->current = std::memcmp(bytes.data(), magic, kDataFileMagicBytes) == 0;
    if (!head->current && std::memcmp(bytes.data(), oldMagic, kDataFileMagicBytes) != 0) {
        *error = {notThisFile, 3};
        return false;
    }
    // Room for the trailer keeps end from lying before the first byte after the magic.
    if (bytes.size() < kDataFileMagicBytes + 4) {
        *error = {kErrShort, 6};
        return false;
    }
    head->end = bytes.size() - 4;
    head->trailer = std::uint32_t(IntAt(bytes, head->end));
    head->lineBytes = LineBlockLength(bytes, head->end, error);
    if (!head->lineBytes) {
        // A negative count left no id, so it is reported as a file of the wrong kind.
        if (!error->id) error->id = notThisFile;
        return false;
    }
    return true;
}

std::vector<BYTE> LineBlockOf(const std::vector<BYTE>& bytes, const FileHead& head) {
    return std::vector<BYTE>(
        bytes.begin() + kDataFileMagicBytes,
        bytes.begin() + std::ptrdiff_t(kDataFileMagicBytes + head.lineBytes));
}

// A cursor on what follows the line block, up to the trailer.
Cursor BodyOf(const std::vector<BYTE>& bytes, const FileHead& head) {
    Cursor cursor(bytes, head.end);
    // Cannot fail, as LineBlockLength has already measured the block against the same end.
    cursor.Skip(head.lineBytes);
    return cursor;
}

// A length and the records it covers; the steps name the two reads.
template <typename Record>
bool ReadRecordBlock(Cursor& cursor, std::vector<Record>* out, UINT notThisFile, int lengthStep,
                     int recordStep, ReadError* error) {
    std::int32_t length = 0;
    if (!cursor.Int(&length)) {
        *error = {kErrShort, lengthStep};
        return false;
    }
    if (!ReadRecords(cursor, length, out)) {
        // ReadRecords leaves the cursor in place when it refuses a length, so Remaining() still
        // tells the causes apart: with 60 bytes left, a length of 100 means a short file, while a
        // negative one or one that splits a record means a wrong file.
        const bool shortRead = length >= 0 && std::size_t(length) > cursor.Remaining();
        *error = {shortRead ? kErrShort : notThisFile, recordStep};
        return false;
    }
    return true;
}

bool ParseSlice(const std::vector<BYTE>& bytes, SliceFileContents* out, ReadError* error) {
    FileHead head;
    if (!ParseHead(bytes, kSliceFileMagic, kLinesFileMagic, kErrNotSliceFile, &head, error))
        return false;
    SliceFileContents contents;
    contents.current = head.current;
    contents.lineBlock = LineBlockOf(bytes, head);
    Cursor cursor = BodyOf(bytes, head);
    // The older magic marks two layouts, and only the bytes after the line block tell them apart:
    // none means lines only, otherwise old records follow.
    if (!head.current && cursor.Remaining() == 0) {
        // Lines only: the trailer is the sum of the values written.
        if (head.trailer != LineBlockSum(bytes, head.lineBytes)) {
            *error = {kErrNotSliceFile, 6};
            return false;
        }
        contents.linesOnly = true;
        *out = std::move(contents);
        return true;
    }
    // With records the trailer repeats the line block's length, for example 52 for three entries.
    if (head.trailer != head.lineBytes) {
        *error = {kErrNotSliceFile, 6};
        return false;
    }
    const bool read =
        head.current
            ? ReadRecordBlock(cursor, &contents.records, kErrNotSliceFile, 16, 16, error)
            : ReadRecordBlock(cursor, &contents.oldRecords, kErrNotSliceFile, 16, 16, error);
    if (!read) return false;
    // Bytes left between the last record and the trailer mean that the layout is not the expected
    // one.
    if (cursor.Remaining() != 0) {
        *error = {kErrNotSliceFile, 16};
        return false;
    }
    *out = std::move(contents);
    return true;
}

bool ParseRollover(const std::vector<BYTE>& bytes, RolloverFileContents* out,
                   ReadError* error) {
    FileHead head;
    if (!ParseHead(bytes, kRolloverFileMagic, kOldRolloverFileMagic, kErrNotRolloverFile, &head,
                   error))
        return false;
    if (head.trailer != head.lineBytes) {
        *error = {kErrNotRolloverFile, 6};
        return false;
    }
    const bool current = head.current;
    RolloverFileContents contents;
    contents.current = current;
    contents.lineBlock = LineBlockOf(bytes, head);
    Cursor cursor = BodyOf(bytes, head);
    if (!cursor.Int(&contents.selector)) {
        *error = {kErrShort, 16};
        return false;
    }
    // The older layout has three enables and no target records; the fourth enable then keeps the
    // value that contents started with.
    const int enableCount = current ? 4 : 3;
    for (int i = 0; i < enableCount; ++i)
        if (!cursor.Int(&contents.enables[std::size_t(i)])) {
            *error = {kErrShort, 17};
            return false;
        }
    const bool read =
        current ? ReadRecordBlock(cursor, &contents.records, kErrNotRolloverFile, 18, 19, error)
                : ReadRecordBlock(cursor, &contents.oldRecords, kErrNotRolloverFile, 18, 19,
                                  error);
    if (!read) return false;
    if (current &&
        !ReadRecordBlock(cursor, &contents.targets, kErrNotRolloverFile, 20, 21, error))
        return false;
    if (cursor.Remaining() != 0) {
        *error = {kErrNotRolloverFile, 21};
        return false;
    }
    *out = std::move(contents);
    return true;
}

// Runs a parser on a whole file; a failure is recorded under the sub.
template <typename Contents>
bool ParseReported(bool (*parse)(const std::vector<BYTE>&, Contents*, ReadError*),
                   const std::vector<BYTE>& bytes, Contents* out, int sub) {
    if (bytes.size() < kDataFileMagicBytes) {
        ReportError(kErrShort, kModule, sub, 2);
        return false;
    }
    ReadError error;
    if (parse(bytes, out, &error)) return true;
    ReportError(error.id, kModule, sub, error.step);
    return false;
}

// The whole file, or false with the failure recorded.
bool ReadWholeFile(const std::string& path, int sub, UINT notDataFile,
                   std::vector<BYTE>* out) {
    std::error_code ec;
    std::ifstream in;
    // Testing for a regular file first matters because on some systems a stream can open a
    // directory and fail only when it is read.
    if (std::filesystem::is_regular_file(path, ec)) in.open(path, std::ios::binary);
    if (!in.is_open()) {
        ReportError(kErrOpen, kModule, sub, 1);
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) {
        ReportError(kErrShort, kModule, sub, 4);
        return false;
    }
    // Tested before the vector is sized, so an oversized file costs no memory.
    if (std::uintmax_t(size) > kMaxFileBytes) {
        ReportError(notDataFile, kModule, sub, 4);
        return false;
    }
    if (size < std::streamoff(kDataFileMagicBytes)) {
        ReportError(kErrShort, kModule, sub, 2);
        return false;
    }
    try {
        out->resize(std::size_t(size));
    } catch (const std::bad_alloc&) {
        ReportError(1001, kModule, sub, 8);
        return false;
    }
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(out->data()), size)) {
        ReportError(kErrShort, kModule, sub, 9);
        return false;
    }
    return true;
}

void AppendInt(std::vector<BYTE>& out, std::int32_t value) {
    const BYTE* p = reinterpret_cast<const BYTE*>(&value);
    out.insert(out.end(), p, p + 4);
}

template <typename Record> void AppendRecords(std::vector<BYTE>& out, const std::vector<Record>& r) {
    // The length counts bytes, not records, as ReadRecordBlock expects; an empty list writes just
    // a 0.
    AppendInt(out, std::int32_t(r.size() * sizeof(Record)));
    const BYTE* p = reinterpret_cast<const BYTE*>(r.data());
    out.insert(out.end(), p, p + r.size() * sizeof(Record));
}

// Magic and line block; the block's length.
std::size_t AppendHead(std::vector<BYTE>& out, const char* magic, const CSLineMgr& lines) {
    out.insert(out.end(), magic, magic + kDataFileMagicBytes);
    // The block has room for four segments fewer than the manager holds: lists of 4 and 3 give 3
    // entries. The lists must hold at least four together, as the difference is unsigned.
    const std::size_t segments =
        lines.GetSegments(TRUE).size() + lines.GetSegments(FALSE).size() - 4;
    std::vector<BYTE> block(SliceLineBlockSize(segments));
    lines.ExportValues(block);
    out.insert(out.end(), block.begin(), block.end());
    return block.size();
}

bool WriteFile(const std::string& path, const std::vector<BYTE>& bytes, int sub, int lastStep) {
    AtomicFileWriter writer;
    if (!writer.Open(path)) {
        ReportError(kErrCreate, kModule, sub, 1, path.c_str());
        return false;
    }
    if (!writer.Write(bytes.data(), bytes.size()) || !writer.Commit()) {
        ReportError(kErrShort, kModule, sub, lastStep);
        return false;
    }
    return true;
}

} // namespace

// The text ends at the first zero or, in a full field without one, at the end of the field.
std::string RecordText(const char* field, std::size_t size) {
    const std::size_t length = std::find(field, field + size, '\0') - field;
    return Gb18030ToUtf8(std::string_view(field, length));
}

void SetRecordText(char* field, std::size_t size, std::string_view utf8) {
    // Clearing the whole field first keeps the tail of a longer earlier text out of the record and
    // supplies the final zero.
    std::memset(field, 0, size);
    if (size == 0) return;
    // One byte is kept for the zero, so a field of 8 takes at most 7 bytes. The limit is applied
    // to the text before conversion, and the min below only guards the copy.
    const std::string gb = Utf8ToGb18030(CutToGb18030Bytes(utf8, size - 1));
    std::memcpy(field, gb.data(), std::min(gb.size(), size - 1));
}

// Uses the same limit as SetRecordText: four characters of two bytes each do not fit a field of 8,
// which has room for 7.
bool FitsRecordText(std::size_t size, std::string_view utf8) {
    return size > 0 && Gb18030Length(utf8) <= size - 1;
}

void NormaliseRecordOptions(BYTE format, BYTE* options) {
    if ((format == 1 || format == 2) && options[kPaletteByte] == 3) options[kPaletteByte] = 0;
    // Clears the unused tail: 14 bytes for format 0, none for format 1 and 3 for format 2. Higher
    // formats keep their bytes. The options must be 20 bytes long.
    const std::size_t used = format == 0 ? kJpegBlockBytes
                             : format == 1 ? kGifBlockBytes
                                           : kPngBlockBytes;
    if (format <= 2) std::memset(options + used, 0, 20 - used);
}

SliceCellRecord FromOldRecord(const OldSliceCellRecord& old) {
    // Fields that are not copied below, such as kind and the two paths, keep the values a new
    // SliceCellRecord starts with.
    SliceCellRecord record;
    record.format = old.format;
    switch (old.format) {
    case 0:
        std::memcpy(record.options, old.options, 5);
        // Format 0 uses one byte more in the new layout: bytes 4 and 5 both get the old byte 4.
        record.options[5] = old.options[4];
        break;
    case 1:
        std::memcpy(record.options, old.options, 11);
        break;
    default:
        std::memcpy(record.options, old.options, 12);
        break;
    }
    std::memcpy(record.url, old.url, sizeof(record.url));
    std::memcpy(record.target, old.target, sizeof(record.target));
    std::memcpy(record.alt, old.alt, sizeof(record.alt));
    return record;
}

// SetCellPart is the reverse. A field added to both record types must be copied in both functions,
// or it is lost on the way through a SliceCellRecord.
SliceCellRecord CellPartOf(const RolloverCellRecord& r) {
    SliceCellRecord cell;
    cell.format = r.format;
    std::memcpy(cell.options, r.options, sizeof(cell.options));
    std::memcpy(cell.url, r.url, sizeof(cell.url));
    std::memcpy(cell.target, r.target, sizeof(cell.target));
    std::memcpy(cell.alt, r.alt, sizeof(cell.alt));
    cell.kind = r.kind;
    std::memcpy(cell.externalPath, r.externalPath, sizeof(cell.externalPath));
    std::memcpy(cell.backgroundPath, r.backgroundPath, sizeof(cell.backgroundPath));
    cell.backgroundKind = r.backgroundKind;
    cell.backgroundColor = r.backgroundColor;
    return cell;
}

// Overwrites the cell fields only; the rest of the rollover record stays as it was.
void SetCellPart(RolloverCellRecord* r, const SliceCellRecord& cell) {
    r->format = cell.format;
    std::memcpy(r->options, cell.options, sizeof(r->options));
    std::memcpy(r->url, cell.url, sizeof(r->url));
    std::memcpy(r->target, cell.target, sizeof(r->target));
    std::memcpy(r->alt, cell.alt, sizeof(r->alt));
    r->kind = cell.kind;
    std::memcpy(r->externalPath, cell.externalPath, sizeof(r->externalPath));
    std::memcpy(r->backgroundPath, cell.backgroundPath, sizeof(r->backgroundPath));
    r->backgroundKind = cell.backgroundKind;
    r->backgroundColor = cell.backgroundColor;
}

std::string FindStoredFile(const std::string& path, const std::string& fallbackFolder,
                           bool* triedFolder) {
    if (triedFolder) *triedFolder = false;
    if (path.empty()) return {};
    if (FileExists(path)) return path;
    if (fallbackFolder.empty()) return {};
    // Set before the name is checked, so it is true even when the folder turns out not to have the
    // file.
    if (triedFolder) *triedFolder = true;
    // Cuts at either separator, so C:\pics\a.gif gives a.gif. D:a.gif has none, stays whole and is
    // refused below for its colon.
    const std::size_t cut = path.find_last_of("\\/");
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    // Only a plain name may be joined to the folder.
    if (name.empty() || name == "." || name == ".." || name.find(':') != std::string::npos)
        return {};
    const std::string candidate = MakePath(fallbackFolder, name);
    return FileExists(candidate) ? candidate : std::string();
}

bool ParseSliceFile(const std::vector<BYTE>& bytes, SliceFileContents* out) {
    return ParseReported(&ParseSlice, bytes, out, kSubReadSlice);
}

bool ParseRolloverFile(const std::vector<BYTE>& bytes, RolloverFileContents* out) {
    return ParseReported(&ParseRollover, bytes, out, kSubReadRollover);
}

bool ReadSliceFile(const std::string& path, SliceFileContents* out) {
    std::vector<BYTE> bytes;
    return ReadWholeFile(path, kSubReadSlice, kErrNotSliceFile, &bytes) &&
           ParseSliceFile(bytes, out);
}

bool ReadRolloverFile(const std::string& path, RolloverFileContents* out) {
    std::vector<BYTE> bytes;
    return ReadWholeFile(path, kSubReadRollover, kErrNotRolloverFile, &bytes) &&
           ParseRolloverFile(bytes, out);
}

std::vector<BYTE> BuildSliceFileBytes(const CSLineMgr& lines,
                                      const std::vector<SliceCellRecord>* records) {
    std::vector<BYTE> out;
    // A null records pointer selects the file of lines only; an empty vector still makes a file
    // with records, whose length is 0.
    const std::size_t lineBytes =
        AppendHead(out, records ? kSliceFileMagic : kLinesFileMagic, lines);
    if (records) {
        AppendRecords(out, *records);
        AppendInt(out, std::int32_t(lineBytes));
    } else {
        std::vector<BYTE> whole(out);
        // The cast keeps the bits of the unsigned sum, and ParseHead turns them back into the same
        // unsigned value for the comparison.
        AppendInt(out, std::int32_t(LineBlockSum(whole, lineBytes)));
    }
    return out;
}

bool WriteSliceFile(const std::string& path, const CSLineMgr& lines,
                    const std::vector<SliceCellRecord>* records) {
    return WriteFile(path, BuildSliceFileBytes(lines, records), kSubWriteSlice, records ? 11 : 9);
}

bool WriteRolloverFile(const std::string& path, const CSLineMgr& lines,
                       const std::vector<RolloverCellRecord>& records, std::int32_t selector,
                       const std::array<std::int32_t, 4>& enables,
                       const std::vector<RolloverTargetRecord>& targets) {
    // The parts must follow the order ParseRollover reads under the current magic: selector, four
    // enables, records, targets, trailer.
    std::vector<BYTE> out;
    const std::size_t lineBytes = AppendHead(out, kRolloverFileMagic, lines);
    AppendInt(out, selector);
    for (std::int32_t enable : enables) AppendInt(out, enable);
    AppendRecords(out, records);
    AppendRecords(out, targets);
    AppendInt(out, std::int32_t(lineBytes));
    return WriteFile(path, out, kSubWriteRollover, 15);
}

} // namespace qlm
