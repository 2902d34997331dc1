// The batch and web-page batch blocks: a binary block, a flag word and a few
// strings each. The settings store keeps one copy of each in "UI Settings";
// a batch start writes the same values into a new hand-over record for the
// second copy of the program.
#pragma once

#include "handover_record.h"
#include "registry.h"
#include "wintypes.h"

#include <string>

// "Batch Data": eight signed 32-bit fields, little-endian.
struct BatchSettings {
    LONG jpegPreset;   //  0
    LONG gifPreset;    //  4
    LONG pngPreset;    //  8
    LONG sliceRows;    // 12  even slicing
    LONG sliceColumns; // 16
    LONG resizeWidth;  // 20  percent or pixels (bit 9)
    LONG resizeHeight; // 24
    LONG fileCount;    // 28  files listed in "Source files"
};
static_assert(sizeof(BatchSettings) == 32, "Batch Data has eight 32-bit fields");

// "URL Batch Data": three signed 32-bit fields, little-endian.
struct UrlBatchSettings {
    LONG jpegPreset;
    LONG gifPreset;
    LONG pngPreset;
};
static_assert(sizeof(UrlBatchSettings) == 12, "URL Batch Data has three 32-bit fields");

using BatchFlag = DWORD;
using UrlBatchFlag = DWORD;

inline constexpr DWORD kBatchDataSize = 32;
inline constexpr DWORD kUrlBatchDataSize = 12;

// Bits of BatchFlag.
inline constexpr DWORD kBatchFormatMask = 0x3;      // 0 JPEG, 1 GIF, 2 PNG
inline constexpr DWORD kBatchSlice = 0x4;
inline constexpr DWORD kBatchSliceHowMask = 0x18;   // 0 evenly, 1 from a file, 2 preset
inline constexpr int kBatchSliceHowShift = 3;
inline constexpr DWORD kBatchNotAllCellSettings = 0x20;
inline constexpr DWORD kBatchDetectSettings = 0x40;
inline constexpr DWORD kBatchResize = 0x80;
inline constexpr DWORD kBatchKeepAspect = 0x100;
inline constexpr DWORD kBatchResizePixels = 0x200;
inline constexpr DWORD kBatchResampleMask = 0xC00;
inline constexpr int kBatchResampleShift = 10;
inline constexpr DWORD kBatchFileList = 0x1000;
inline constexpr DWORD kBatchSubfolders = 0x2000;
inline constexpr DWORD kBatchPatternOnly = 0x4000;
inline constexpr DWORD kBatchAutomatic = 0x8000;
inline constexpr DWORD kBatchSaveFolder = 0x10000;
inline constexpr DWORD kBatchRebuildFolders = 0x20000;
inline constexpr DWORD kBatchImagesSubfolder = 0x40000;
inline constexpr DWORD kBatchNoHtmlUnsliced = 0x80000;
inline constexpr DWORD kBatchPrefix = 0x100000;
inline constexpr DWORD kBatchSuffix = 0x200000;

// Bits of UrlBatchFlag.
inline constexpr DWORD kUrlBatchFormatMask = 0x3;
inline constexpr DWORD kUrlBatchDetectSettings = 0x4;
inline constexpr DWORD kUrlBatchAutomatic = 0x8;
inline constexpr DWORD kUrlBatchSaveFolder = 0x10;
inline constexpr DWORD kUrlBatchPrefix = 0x20;
inline constexpr DWORD kUrlBatchSuffix = 0x40;
inline constexpr DWORD kUrlBatchLocalPage = 0x80;
inline constexpr DWORD kUrlBatchSourceMask = 0x300; // 0 HTTP, 1 FTP, 2 local
inline constexpr int kUrlBatchSourceShift = 8;

// One batch's values: the block, the flag word and the strings.
struct BatchValues {
    BatchSettings data{};
    BatchFlag flag = 0;
    std::string sliceFile;     // "Slice file"
    std::string sourceFolder;  // "Source folder"
    std::string searchPattern; // "Search Pattern", type names joined by "|"
    std::string sourceFiles;   // "Source files", full paths each followed by "|"
    std::string batchSave;     // "Batch save"
    std::string prefix;        // "Prefix"
    std::string suffix;        // "Suffix"
};

struct UrlBatchValues {
    UrlBatchSettings data{};
    UrlBatchFlag flag = 0;
    std::string sourceFiles; // "Url Source files"
    std::string batchSave;   // "URL Batch save"
    std::string prefix;      // "Url Prefix"
    std::string suffix;      // "Url Suffix"
    // Handed over only, never kept in the settings.
    std::string address;     // "URL Addr"
    std::string userName;    // "URL Username"
    std::string password;    // "URL Password", handed over protected
};

// The settings store's copies, edited in place by the batch set-up dialogs.
extern BatchValues BatchStore;
extern UrlBatchValues UrlBatchStore;

void SetDefaultBatchSettings();
void SetDefaultBatchFlag();
void SetDefaultUrlBatchSettings();
void SetDefaultUrlBatchFlag();
// A batch run's output format (from its flag word) and presets become the
// default output settings of the preferences.
void CopyBatchDefaultsToPreferences(DWORD flag, LONG jpeg, LONG gif, LONG png);

// Writes the store's batch values into an open key: the settings form
// (forHandover FALSE) writes every string and ignores their failures; the
// hand-over form writes only the strings the flags need and stops at the
// first failure. FALSE for a null key or a failed write.
BOOL WriteBatchSettings(HKEY key, BOOL forHandover);
// The same for the web-page batch; the hand-over form writes the password
// protected for the current user, never in the clear.
BOOL WriteUrlBatchSettings(HKEY key, BOOL forHandover);

namespace qlm {

// Creates a new record "IPC\nnnnnn" under the current user's product key and
// writes the batch values into it in their hand-over form, in one
// transaction: a reader never sees half of it and a failure leaves no key.
// Returns the six digits, or "" when a write failed or 100 drawn numbers
// were all taken. draw null: random numbers.
std::string WriteBatchHandover(HandoverDraw draw = nullptr);
std::string WriteUrlBatchHandover(HandoverDraw draw = nullptr);

// The registry path below the product key of a hand-over record.
std::string HandoverKeyName(const std::string& digits);

void PackBatchSettings(const BatchSettings& data, BYTE* bytes);
void UnpackBatchSettings(const BYTE* bytes, BatchSettings* data);
void PackUrlBatchSettings(const UrlBatchSettings& data, BYTE* bytes);
void UnpackUrlBatchSettings(const BYTE* bytes, UrlBatchSettings* data);

// Reads the four blocks and flags from an open key, each keeping its
// defaults when missing or malformed.
void ReadBatchBlocks(HKEY key);

} // namespace qlm
