// Q32ANI: the animated-cursor format plug-in ("ANI", RIFF form "ACON").
// The exports under their own names, for test hosts; q32File reaches them
// through qfGetProcByOrdinal.
#pragma once

#include "geometry.h"
#include "q32file_plugin.h"

#include <cstddef>
#include <cstdint>

#define QFANI_EXPORT extern "C" __attribute__((visibility("default")))

// The tail of the animated-cursor description (whole block 1304 bytes).
namespace ani {
constexpr std::size_t kTitle = 736;    // 260: from "INAM"
constexpr std::size_t kAuthor = 996;   // 260: from "IART"
constexpr std::size_t kTextBytes = 260;
constexpr std::size_t kHeader = 1256;  // 36: the "anih" header
constexpr std::size_t kIconCount = 1260;
constexpr std::size_t kStepCount = 1264;
constexpr std::size_t kDefaultRate = 1284;
constexpr std::size_t kFlags = 1288;
constexpr std::size_t kRateOffset = 1292;
constexpr std::size_t kSeqOffset = 1296;
constexpr std::size_t kFramesOffset = 1300;
constexpr std::size_t kBlockSize = 1304;
constexpr std::size_t kTailSize = kBlockSize - fio::kCommonSize; // 568
constexpr char kTag[4] = {'A', 'N', 'I', 'F'};
constexpr DWORD kFlagIcons = 1;
constexpr DWORD kFlagSequence = 2;
constexpr int kMaxSide = 32000;

// Error areas and codes.
constexpr int kAreaAction = 560;
constexpr int kAreaFormatInfo = 730;
constexpr int kAreaFileData = 731;
constexpr int kAreaRead = 732;
constexpr int kAreaWrite = 733;
constexpr UINT kNoMemory = 1004;
constexpr UINT kInvalid = 4005;
constexpr UINT kBadType = 4019;
constexpr UINT kCannotRead = 4020;
constexpr UINT kCannotWrite = 4021;
constexpr UINT kNotOurs = 4026;
constexpr UINT kCannotOpen = 7021;

// Records the failure with the thread's error information.
void Fail(UINT code, int area, int sub, int step);
// True when the locked block is at least the animated-cursor description.
bool IsOurs(const BYTE* block, std::size_t size);
// The plug-in's own texts.
const char* Text(UINT id);
} // namespace ani

QFANI_EXPORT int qfAttach();
QFANI_EXPORT void qfDetach();
QFANI_EXPORT void* qfGetProcByOrdinal(int ordinal);
QFANI_EXPORT int qfDLLGetFileFmtNum();
QFANI_EXPORT int qfAniFioAction(HGLOBAL fileData, int action, FioFrameCallback callback,
                                void* user, int frame);
QFANI_EXPORT HGLOBAL qfAniGetFormatInfo();
QFANI_EXPORT HGLOBAL qfAniGetFileData(int file, const char* path, int, int);
QFANI_EXPORT int qfAniShowDlgFileData(int, HWND__* parent, HGLOBAL fileData, int, int, int);
QFANI_EXPORT int qfAniShowDlgSaveOption(int, int, int, int, int);
QFANI_EXPORT int qfAniFileRead(int file, const char* path, HGLOBAL fileData,
                               QfReadRequest* request, QfReadReceiver receiver, int);
QFANI_EXPORT int qfAniFileWrite(int file, HGLOBAL fileData, QfReadRequest* request,
                                FioWriteReceiver receiver);
QFANI_EXPORT int qfeGetProperty(HGLOBAL fileData, HGLOBAL* block);
QFANI_EXPORT int qfeSetProperty(HGLOBAL fileData, HGLOBAL block);
QFANI_EXPORT int qfeShowProperty(HWND__* parent, HGLOBAL fileData, int pageCount,
                                 const FioPropertyPage* pages, int);

// The icon chooser's record (dialog 210 "Select Icon"): the host fills it.
struct AniIconChooserRecord {
    int iconFile = -1;        // the open icon file (read-only descriptor)
    int count = 0;            // icons in the file
    int chosen = 0;           // the chosen index: in, and out on OK
    int firstVisible = 0;
    int lastVisible = 0;
    int current = 0;
    POINT origin{};            // drawing origin of the row
    RECT* rects = nullptr;     // one per icon, filled by the chooser
    const char* fileName = nullptr;
    const char* iniPath = nullptr;
};

// ViewIconProc's message that runs the chooser modally: lParam points at the
// record; 1 for OK, 0 for Cancel.
constexpr UINT kAniRunIconChooser = 0x0110;
QFANI_EXPORT std::intptr_t ViewIconProc(HWND__* window, UINT message, std::uintptr_t wParam,
                                        std::intptr_t lParam);
