// Q32GFF: the graphic-filter bridge. One read-only format for each graphic
// import filter listed in "quenra32.ini", reached through the 16-bit thunk.
// The exports under their own names, for test hosts; q32File reaches them
// through qfGetProcByOrdinal (format N's ordinals plus 100 x N).
#pragma once

#include "gff_thunk.h"
#include "metafile.h"
#include "q32file_plugin.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#define QFGFF_EXPORT extern "C" __attribute__((visibility("default")))

namespace gff {

constexpr int kSlots = 21;

// One filter of the list (536 bytes).
struct GraphicFilterRecord {
    char name[260] = {};      // the key
    char path[260] = {};      // the filter module (at most 131 characters)
    char extension[4] = {};   // lower case
    DWORD filterData = 0;
    DWORD kind = 2;           // 1 raster, 0 vector, 2 other
    DWORD reserved = 0;
};
static_assert(sizeof(GraphicFilterRecord) == 536);
constexpr DWORD kKindRaster = 1;
constexpr DWORD kKindVector = 0;
constexpr DWORD kKindOther = 2;

// The tail of the description (whole block 794 bytes).
constexpr std::size_t kSlot = 736;
constexpr std::size_t kColourCount = 740;
constexpr std::size_t kBitmapOnly = 744;  // 1: no vector records
constexpr std::size_t kWindowOrg = 748;   // x, y
constexpr std::size_t kWindowExt = 756;   // width, height
constexpr std::size_t kBox = 764;         // left, top, right, bottom
constexpr std::size_t kNoMetafile = 786;  // -1: nothing to show or read
constexpr std::size_t kMetafile = 790;
constexpr std::size_t kBlockSize = 794;
constexpr std::size_t kTailSize = kBlockSize - fio::kCommonSize; // 58
constexpr char kTag[4] = {'G', 'F', 'F', 'F'};

// Error areas.
constexpr int kAreaFormat = 287;
constexpr int kAreaFileData = 288;
constexpr int kAreaRead = 289;
constexpr int kAreaList = 291;
constexpr int kAreaFilter = 292;
// Messages.
constexpr UINT kNoFilter = 526;
constexpr UINT kNoLocalMemory = 527;
constexpr UINT kNoProcedure = 528;
constexpr UINT kIllegalFilter = 529;
constexpr UINT kUserCancel = 530;
constexpr UINT kNoGlobalMemory = 7015;
constexpr UINT kNoText = 7017;
constexpr UINT kNoDialog = 7018;
constexpr UINT kBadParameter = 7019;
constexpr UINT kUnknownType = 7023;
constexpr UINT kTableFull = 7024;
constexpr UINT kNoPalette = 7025;
constexpr int kMaxDialogs = 20;

// Equal but for the case of ASCII letters.
bool SameNoCase(std::string_view a, std::string_view b);

// The bridge's texts ("" for an unknown id).
std::string Text(UINT id);
// Reports the message through Q32MISC's error report.
void Report(int area, int sub, int step, UINT id);

// Reads the filter list of the ini file: duplicates of an extension dropped
// (the last record moved into the place), at most kSlots records.
std::vector<GraphicFilterRecord> ReadFilterList(const std::string& iniPath);
// The ini file: "quenra32.ini" in the machine configuration folder.
std::string IniPath();

// The module's state while it is attached.
struct Module {
    std::unique_ptr<qlm::GffThunk> thunk;
    std::vector<GraphicFilterRecord> filters;
    std::string iniPath;
    UINT filterModule = 0;    // the one 16-bit filter module loaded, 0 none
    HMETAFILE kept = 0;       // the last metafile imported
    std::string text7015;
};
Module& State();

// The thunk this build of the module uses.
std::unique_ptr<qlm::GffThunk> MakeThunk();

// Slot operations behind the exports.
HGLOBAL GetFormatInfo(int slot);
HGLOBAL GetFileData(int slot, const char* path);
int ShowDlgOpenOption(int slot, HWND__* parent);
int FileRead(const char* path, HGLOBAL fileData, QfReadRequest* request, QfReadReceiver receiver);
int FileReadVector(int slot, const char* path, HGLOBAL fileData, HMETAFILE* out);

// Holds the mutex "Q32GFF" for a scope (waits without time-out).
class MutexHold {
public:
    MutexHold();
    ~MutexHold();
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

private:
    bool m_held;
};

// True when the locked block is the bridge's description.
bool IsOurs(const BYTE* block, std::size_t size);

// The stored preview of a CorelDRAW file.
struct CdrPreview {
    int bits = 0;         // delivered (4-bit previews as 8)
    int fileBits = 0;
    int width = 0;
    int height = 0;
    LONG type = -1;
    std::vector<PALETTEENTRY> palette;
};
// Reads the preview's description; false when the file has none.
bool ReadCdrPreview(const std::string& path, CdrPreview* preview);
// Delivers the preview's rows, bottom row first: 1 done, the callback's
// answer when it stops, 0 on failure.
int ReadCdrRows(const std::string& path, QfReadRequest* request, QfReadReceiver receiver,
                FioFrameInfo* info);

} // namespace gff

QFGFF_EXPORT int qfAttach();
QFGFF_EXPORT void qfDetach();
QFGFF_EXPORT void* qfGetProcByOrdinal(int ordinal);
QFGFF_EXPORT int qfDLLGetFileFmtNum();
QFGFF_EXPORT HGLOBAL qfGff0GetFormatInfo();
QFGFF_EXPORT HGLOBAL qfGff0GetFileData(int file, const char* path, int, int);
QFGFF_EXPORT int qfGff0ShowDlgFileData(int, HWND__* parent, HGLOBAL fileData, int, int, int);
QFGFF_EXPORT int qfGff0FileRead(int file, const char* path, HGLOBAL fileData,
                                QfReadRequest* request, QfReadReceiver receiver, int);
QFGFF_EXPORT int qfGff0ShowDlgOpenOption(int, int, HWND__* parent, int, int);
QFGFF_EXPORT int qfGff0FileReadVector(int file, const char* path, HGLOBAL fileData,
                                      HMETAFILE* metafile, int, int, int);
// Records of a metafile walk: plays the palette records on the playback
// user points at (a qlm::MetaPlayback) and stops at the realize record.
QFGFF_EXPORT int MetaEnumProc(const qlm::MetaRecord& record, void* user);
// The file-data dialog's procedure: kGffRunInfoDialog runs dialog 102 for
// the description in lParam; 1 when it ended with OK or Cancel.
constexpr UINT kGffRunInfoDialog = 0x0110;
QFGFF_EXPORT std::intptr_t DlgProcGffInfo(HWND__* window, UINT message, std::uintptr_t wParam,
                                          std::intptr_t lParam);
