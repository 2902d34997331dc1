// The interface of file-format plug-in modules: shared libraries "*.fio" in
// the program's folder that q32File loads in name order, once. Each exports
//   int  qfAttach()               0: the module is not used
//   void qfDetach()               at exit, before the unload
//   void* qfGetProcByOrdinal(int) the function of an ordinal below, or null
// and the functions under their own names for test hosts. A module that
// offers several formats numbers them from 0; format N's functions carry the
// ordinal plus 100 x N, the ordinals below 10 are shared.
#pragma once

#include "q32file.h"

#include <cstdint>

struct HWND__;

// Ordinals.
constexpr int kFioOrdFormatCount = 2;
constexpr int kFioOrdAction = 10;
constexpr int kFioOrdGetFormatInfo = 11;
constexpr int kFioOrdGetFileData = 12;
constexpr int kFioOrdShowDlgFileData = 14;
constexpr int kFioOrdShowDlgSaveOption = 15;
constexpr int kFioOrdFileRead = 16;
constexpr int kFioOrdFileWrite = 17;
constexpr int kFioOrdShowDlgOpenOption = 18;
constexpr int kFioOrdFileReadVector = 19;
constexpr int kFioOrdGetProperty = 23;
constexpr int kFioOrdSetProperty = 24;
constexpr int kFioOrdShowProperty = 25;
constexpr int kFioOrdViewIconProc = 100;
constexpr int kFioOrdinalStride = 100;
constexpr int FioOrdinal(int ordinal, int format) {
    return ordinal < 10 ? ordinal : ordinal + kFioOrdinalStride * format;
}

// FioAction's frame-reading action.
constexpr int kFioActionFrames = 26;

// GetFileData's answer for a read or memory failure (0: not this format).
constexpr HGLOBAL kFioFileDataFailed = HGLOBAL(0xFFFFFFFFu);

// FioFileData fields of the plug-ins' common part not in fio::.
namespace fio {
constexpr std::size_t kPluginWord560 = 560; // 2
constexpr std::size_t kPluginWord562 = 562; // 2
constexpr std::size_t kPluginMinus1 = 692;  // 4
constexpr std::size_t kPreviewBits = kPreview + 0;
constexpr std::size_t kPreviewWidth = kPreview + 4;
constexpr std::size_t kPreviewHeight = kPreview + 8;
constexpr std::size_t kPreviewResolutionX = kPreview + 12;
constexpr std::size_t kPreviewResolutionY = kPreview + 16;
constexpr std::size_t kPreviewType = kPreview + 20;
constexpr std::size_t kPreviewPalette = kPreview + 24;
} // namespace fio

// The line callback of writing: (request, x = 0, y from the top, width, 1,
// flags, -1, 7) -> the address of a variable holding the row's pixels, null
// on failure, kFioWriteStop to stop.
using FioWriteReceiver = BYTE** (*)(QfReadRequest* request, int x, int y, int width,
                                    int rowCount, DWORD flags, int reserved1, int reserved2);
inline BYTE** FioWriteStop() { return reinterpret_cast<BYTE**>(std::intptr_t(-1)); }

// The property block of qfeGetProperty: a movable block holding this native
// record. Each entry's text lives in a block of its own (textBlock, locked
// for the entry's life); q32FileFreeFileData frees them with the block.
struct FioPropertyEntry {
    WORD one = 1;
    WORD id = 0;          // 100 author, 103 title
    BYTE reserved[64] = {};
    DWORD length = 0;     // bytes of the text with its NUL
    char* text = nullptr;
    DWORD entrySize = 80;
    HGLOBAL textBlock = 0;
};
struct FioPropertyBlock {
    DWORD headerSize = 88;
    DWORD count = 2;
    DWORD entrySize = 80;
    FioPropertyEntry entries[3];
};

// One extra page of a property sheet: a QWidget and its tab title.
struct FioPropertyPage {
    void* widget = nullptr;
    const char* title = nullptr;
};

using FioAttachProc = int (*)();
using FioDetachProc = void (*)();
using FioGetProcByOrdinalProc = void* (*)(int ordinal);
using FioFormatCountProc = int (*)();
using FioActionProc = int (*)(HGLOBAL fileData, int action, FioFrameCallback callback, void* user,
                              int frame);
using FioGetFormatInfoProc = HGLOBAL (*)();
using FioGetFileDataProc = HGLOBAL (*)(int file, const char* path, int, int);
using FioShowDlgFileDataProc = int (*)(int, HWND__* parent, HGLOBAL fileData, int, int, int);
using FioShowDlgSaveOptionProc = int (*)(int, int, int, int, int);
using FioFileReadProc = int (*)(int file, const char* path, HGLOBAL fileData,
                                QfReadRequest* request, QfReadReceiver receiver, int);
using FioFileWriteProc = int (*)(int file, HGLOBAL fileData, QfReadRequest* request,
                                 FioWriteReceiver receiver);
using FioGetPropertyProc = int (*)(HGLOBAL fileData, HGLOBAL* block);
using FioSetPropertyProc = int (*)(HGLOBAL fileData, HGLOBAL block);
using FioShowPropertyProc = int (*)(HWND__* parent, HGLOBAL fileData, int pageCount,
                                    const FioPropertyPage* pages, int);

// The display's pixels per inch (96 without a screen).
int qfDisplayPixelsPerInch();
