// The slice-table (.qvs) and rollover (.qvj) data files: their byte-exact
// records and the readers and writers of the whole files.
//
// Both files start with a 6-byte magic followed by the slice-line block of
// the lines (width, height, vertical count and triples, horizontal count and
// triples, int32 little-endian each) in the size they were made on.
//   .qvs "{->*<~": lines, L, L bytes of SliceCellRecords, trailer = line bytes
//   .qvs "}-<*>~": lines, trailer = 32-bit sum of every int32 of the lines;
//                  files of an older version: lines, L, OldSliceCellRecords,
//                  trailer = line bytes
//   .qvj "*<~{_>": lines, selector, 4 enables, L1, RolloverCellRecords, L2,
//                  RolloverTargetRecords, trailer = line bytes
//   .qvj "*>~}-<" (older, read only): lines, selector, 3 enables, L1,
//                  OldRolloverCellRecords, trailer = line bytes
// Text fields are GB18030, zero-terminated inside the field, the rest zero.
//
// A file is read and checked whole: every count and length against what
// remains. Failures are recorded with ReportError (module 24001; sub 100
// and 101 writing, 103 and 104 reading) and give false.
#pragma once

#include "wintypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CSLineMgr;

inline constexpr char kSliceFileMagic[] = "{->*<~";
inline constexpr char kLinesFileMagic[] = "}-<*>~";
inline constexpr char kRolloverFileMagic[] = "*<~{_>";
inline constexpr char kOldRolloverFileMagic[] = "*>~}-<";
inline constexpr std::size_t kDataFileMagicBytes = 6;

inline constexpr std::size_t kRecordTextBytes = 256;
inline constexpr std::size_t kRecordPathBytes = 260;

#pragma pack(push, 1)

// One cell of a slice table: output settings, link, kind and background.
struct SliceCellRecord {
    BYTE format = 0;                  // 0 JPEG, 1 GIF, 2 PNG
    BYTE options[20] = {};            // the format's option block, the rest zero
    char url[kRecordTextBytes] = {};
    char target[kRecordTextBytes] = {};
    char alt[kRecordTextBytes] = {};
    BYTE kind = 0;                    // 0 document image, 1 external image, 2 none
    char externalPath[kRecordPathBytes] = {};
    char backgroundPath[kRecordPathBytes] = {};
    BYTE backgroundKind = 0;          // 0 none, 1 colour, 2 image file
    std::uint32_t backgroundColor = 0; // 0x00BBGGRR
};

// The cell record of an older version: output settings and link only.
struct OldSliceCellRecord {
    BYTE format = 0;
    BYTE options[12] = {};
    char url[kRecordTextBytes] = {};
    char target[kRecordTextBytes] = {};
    char alt[kRecordTextBytes] = {};
};

struct RolloverEventBlock {
    char statePath[kRecordPathBytes] = {};
    std::int32_t soundFlag = 0;
    char soundPath[kRecordPathBytes] = {};
};

struct RolloverCellRecord {
    BYTE format = 0;
    BYTE options[20] = {};
    char url[kRecordTextBytes] = {};
    char target[kRecordTextBytes] = {};
    char alt[kRecordTextBytes] = {};
    RolloverEventBlock events[4];
    BYTE kind = 0;
    char externalPath[kRecordPathBytes] = {};
    char backgroundPath[kRecordPathBytes] = {};
    BYTE backgroundKind = 0;
    std::uint32_t backgroundColor = 0;
};

struct RolloverTargetRecord {
    std::int32_t source = 0;
    std::int32_t target = 0;
    std::int32_t event = 0;
    char imagePath[kRecordPathBytes] = {};
};

struct OldRolloverEventBlock {
    BYTE unused[8] = {};
    char targetImagePath[kRecordPathBytes] = {};
    char statePath[kRecordPathBytes] = {};
    char unusedText[kRecordPathBytes] = {};
    std::int32_t target = 0;
};

struct OldRolloverCellRecord {
    OldSliceCellRecord cell;
    OldRolloverEventBlock events[3];
};

#pragma pack(pop)

static_assert(sizeof(SliceCellRecord) == 1315);
static_assert(sizeof(OldSliceCellRecord) == 781);
static_assert(sizeof(RolloverEventBlock) == 524);
static_assert(sizeof(RolloverCellRecord) == 3411);
static_assert(sizeof(RolloverTargetRecord) == 272);
static_assert(sizeof(OldRolloverEventBlock) == 792);
static_assert(sizeof(OldRolloverCellRecord) == 3157);

namespace qlm {

// The UTF-8 text of a field (up to its first zero byte, or the whole field).
std::string RecordText(const char* field, std::size_t size);
template <std::size_t N> std::string RecordText(const char (&field)[N]) {
    return RecordText(field, N);
}
// Stores the text in GB18030, cut on a character boundary to leave the
// terminator; the rest of the field becomes zero.
void SetRecordText(char* field, std::size_t size, std::string_view utf8);
template <std::size_t N> void SetRecordText(char (&field)[N], std::string_view utf8) {
    SetRecordText(field, N, utf8);
}
// Whether the text's GB18030 form fits a field with its terminator.
bool FitsRecordText(std::size_t size, std::string_view utf8);

// The record's option block as the cell keeps it: the bytes of the format's
// block (6, 20 or 17), with a GIF or PNG palette byte of 3 made 0.
void NormaliseRecordOptions(BYTE format, BYTE* options);

// An older record's output settings and link in the current record's form
// (kind, paths and background stay 0).
SliceCellRecord FromOldRecord(const OldSliceCellRecord& old);

// The cell part of a rollover record as a slice-table record, and back.
SliceCellRecord CellPartOf(const RolloverCellRecord& record);
void SetCellPart(RolloverCellRecord* record, const SliceCellRecord& cell);

// The file a stored path names, read as an image or sound: the path itself
// when it exists, else the fallback folder + the name after the last "\" or
// "/" when that is a plain name and exists there; "" when neither.
// triedFolder (may be null) tells whether the fallback folder was looked in.
std::string FindStoredFile(const std::string& path, const std::string& fallbackFolder,
                           bool* triedFolder = nullptr);

// The parts of a slice-table file.
struct SliceFileContents {
    std::vector<BYTE> lineBlock;             // the SliceLineBlock, as stored
    bool current = false;                    // magic "{->*<~"
    bool linesOnly = false;                  // no cell data
    std::vector<SliceCellRecord> records;    // current form
    std::vector<OldSliceCellRecord> oldRecords; // "}-<*>~" with cell data
};

// The parts of a rollover data file.
struct RolloverFileContents {
    std::vector<BYTE> lineBlock;
    bool current = false; // magic "*<~{_>"
    std::int32_t selector = 0;
    std::array<std::int32_t, 4> enables{}; // the older form fills three
    std::vector<RolloverCellRecord> records;
    std::vector<OldRolloverCellRecord> oldRecords;
    std::vector<RolloverTargetRecord> targets;
};

// The structure of a file in memory (exposed for tests and the driver).
bool ParseSliceFile(const std::vector<BYTE>& bytes, SliceFileContents* out);
bool ParseRolloverFile(const std::vector<BYTE>& bytes, RolloverFileContents* out);

bool ReadSliceFile(const std::string& path, SliceFileContents* out);
bool ReadRolloverFile(const std::string& path, RolloverFileContents* out);

// The lines are written as the interior segments of the manager, vertical
// list first. Null records: the lines-only form.
bool WriteSliceFile(const std::string& path, const CSLineMgr& lines,
                    const std::vector<SliceCellRecord>* records);
bool WriteRolloverFile(const std::string& path, const CSLineMgr& lines,
                       const std::vector<RolloverCellRecord>& records, std::int32_t selector,
                       const std::array<std::int32_t, 4>& enables,
                       const std::vector<RolloverTargetRecord>& targets);

// The bytes the writers put in a file (what WriteSliceFile writes).
std::vector<BYTE> BuildSliceFileBytes(const CSLineMgr& lines,
                                      const std::vector<SliceCellRecord>* records);

} // namespace qlm
