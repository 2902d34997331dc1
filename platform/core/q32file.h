// The outside file library: the file description of an image file, decoding
// its colour and mask planes through a row receiver, and the image open and
// save dialogs (kinds of the prompt service).
//
// GIF, JPEG and PNG are described from their headers; every other format Qt
// reads (BMP, ICO, PBM/PGM/PPM, XPM, TIFF, WebP, TGA ...) through
// QImageReader, whose alpha channel becomes the description's mask plane.
// Decoding always goes through QImageReader and delivers 8-bit or 24-bit rows.
#pragma once

#include "q32base.h"
#include "wintypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Byte offsets of the file description (FioFileData): a movable memory block
// of kFioCommonSize bytes plus the describer's tail, little-endian fields.
namespace fio {
constexpr std::size_t kFormatNumber = 0; // 4: the describer's format number (QfFormat)
constexpr std::size_t kPath = 4;         // 260: full path, GB18030, NUL-terminated
constexpr std::size_t kPathBytes = 260;
constexpr std::size_t kFileSize = 568;   // 4: bytes of the file (capped at 0xFFFFFFFF)
constexpr std::size_t kValid = 572;      // 4: 1 = the description is valid
constexpr std::size_t kCompression = 580;
constexpr std::size_t kLayout = 584;     // 4: 3 = rows arrive in blocks
constexpr std::size_t kBits = 588;       // 4: bits per pixel delivered (8 or 24)
constexpr std::size_t kWidth = 592;
constexpr std::size_t kHeight = 596;
constexpr std::size_t kResolutionX = 600; // 4: pixels per inch x 10000, 0 unknown
constexpr std::size_t kResolutionY = 604;
constexpr std::size_t kImageType = 608;  // 4: kFioTypeTrueColour, kFioTypePalette256 ...
constexpr std::size_t kPalette = 612;    // 4: HPALETTE owned by the block, or 0
constexpr std::size_t kHasPreview = 616;
constexpr std::size_t kPreview = 620;    // 28: bits, width, height, two resolutions, type, palette
constexpr std::size_t kBounds = 664;
constexpr std::size_t kUnitsPerInch = 680;
constexpr std::size_t kKind = 682;       // 2: 0 raster, 2 vector
constexpr std::size_t kTailSize = 684;   // 4: bytes after the common part
constexpr std::size_t kMaskPlanes = 712; // 4: mask planes (0 or 1)
constexpr std::size_t kFrameCount = 722; // 2
constexpr std::size_t kAnimated = 725;   // 1: several frames shown in turn
constexpr std::size_t kPropertyBlock = 726;
constexpr std::size_t kTag = 730;        // 4: the describer's tag
constexpr std::size_t kVersion = 734;    // 2: 400
constexpr std::size_t kCommonSize = 736;
// The tail of q32File's own descriptions.
constexpr std::size_t kTransparentIndex = 736; // 4: transparent palette index, -1 none
constexpr std::size_t kSampleBits = 740;       // 4: bits a sample in the file (1..16)
constexpr std::size_t kFormatName = 744;       // 16: "GIF", "BMP" ..., NUL-terminated
constexpr std::size_t kFormatNameBytes = 16;
constexpr std::size_t kSourcePath = 760;       // 4096: the path as given, NUL-terminated
constexpr std::size_t kSourcePathBytes = 4096;
constexpr std::size_t kOwnTailSize = kSourcePath + kSourcePathBytes - kCommonSize;
constexpr char kOwnTag[4] = {'Q', 'F', '3', '2'};
} // namespace fio

constexpr LONG kFioTypeTrueColour = 2;
constexpr LONG kFioTypePalette256 = 4; // every palette or grey image q32File describes
constexpr LONG kFioTypePalette16 = 8;
constexpr LONG kFioTypeTwoColours = 64;

// Format numbers of q32File's own descriptions.
enum QfFormat : LONG {
    kQfFormatGif = 1,
    kQfFormatJpeg = 2,
    kQfFormatPng = 3,
    kQfFormatOther = 4, // read by Qt; qlm::QfFormatName gives its name
};

// Reads a 32-bit little-endian field of a locked description, and writes one.
LONG FioGetLong(const BYTE* block, std::size_t offset);
void FioSetLong(BYTE* block, std::size_t offset, LONG value);

// The description of the file, or 0 when no reader knows it, it is broken,
// its size is beyond the buffer limits, or the path does not fit the
// description's path field. Read-only access to the file; only the header
// is read for GIF, JPEG and PNG.
HGLOBAL qfFileGetFileData(const char* path, int reserved);
// Releases the description and the palette it owns.
BOOL q32FileFreeFileData(HGLOBAL fileData);

// The read request (13 words as callers fill them, plus two native fields).
struct QfReadRequest {
    DWORD kind = 1;             // word 0: 1 reads the image
    DWORD reserved1[4] = {};    // words 1..4
    DWORD channels = 0;         // word 5: kQfReadColour or kQfReadMask
    DWORD preview = 0;          // word 6
    DWORD reserved7[4] = {};    // words 7..10
    DWORD colourRequest = 0;    // word 11: 7 with a colour read
    DWORD bitsWord = 0;         // word 12: bits per pixel in the upper 16 bits (0: the file's)
    void* userData = nullptr;   // for the receiver
    const BYTE* frameInfo = nullptr; // out: FioFrameInfo (1080 bytes) while the read runs
};
constexpr DWORD kQfReadColour = 7;
constexpr DWORD kQfReadMask = 0x80000000u;

// Receiver flags.
constexpr DWORD kQfRowsData = 1;  // rows are delivered
constexpr DWORD kQfRowsLast = 2;  // the block holds the last row
constexpr DWORD kQfRowsFirst = 4; // the block holds the first row

// Called with (request, x = 0, first row y, width, row count, rows, flags,
// -1, 7). rows points at an array of row pointers, one a row; the rows of a
// call also follow each other directly from rows[0] (so rows[0] may be
// merged as one block of tight rows). Rows arrive top to bottom in blocks;
// a last call with no rows and flags 0 ends the read. A result of 0 or less
// stops the read and becomes qfFileRead's result.
using QfReadReceiver = int (*)(QfReadRequest* request, int x, int y, int width, int rowCount,
                               BYTE** rows, DWORD flags, int reserved1, int reserved2);

// Decodes the described file: colour rows at the requested bits (8: palette
// indexes of the description's palette, or grey levels; 24: R, G, B), or
// for a mask request one byte a pixel (255 opaque). More than 0 on success;
// 0 for a bad description, a file that no longer matches it or a decoding
// failure; a receiver's stop value.
int qfFileRead(HGLOBAL fileData, QfReadRequest* request, QfReadReceiver receiver);

// The image dialog record: 25 fields of 32 bits in the original layout; it
// holds pointers, so on 64-bit builds its size follows the build.
// The options hook of the image dialogs: kQfHookInit asks for the first
// state of the "snap the cell to the image size" box in *checked;
// kQfHookClicked tells a new state at once. Returns nonzero when handled.
constexpr UINT kQfHookInit = 1;
constexpr UINT kQfHookClicked = 2;
using QfImageDialogHook = int (*)(HWND dialog, UINT event, BOOL* checked);

struct QfImageDialogRecord {
    DWORD recordSize = 100;            // 0
    HWND owner = nullptr;              // 4
    const char* filter = nullptr;      // 8: "text\0patterns\0...\0\0" (UTF-8), or null
    DWORD reserved12 = 0;              // 12
    DWORD reserved16 = 0;              // 16
    DWORD reserved20 = 0;              // 20
    char* file = nullptr;              // 24: receives the chosen path (UTF-8)
    DWORD fileSize = 0;                // 28: bytes of file, 260
    const char* initialFolder = nullptr; // 32
    const char* title = nullptr;       // 36: or null
    DWORD flags = 0;                   // 40: OFN_ flags
    DWORD reserved44[4] = {};          // 44..56
    void* instance = nullptr;          // 60: with the options template
    DWORD templateId = 0;              // 64: 266 shows the snap option
    DWORD reserved68 = 0;              // 68
    QfImageDialogHook hook = nullptr;  // 72
    DWORD reserved76[6] = {};          // 76..96
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(QfImageDialogRecord) == 100);
#endif

constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_NONETWORKBUTTON = 0x00020000;
constexpr DWORD OFN_LONGNAMES = 0x00200000;
constexpr DWORD kQfSnapTemplateId = 266;

// The image open and save dialogs through the prompt service. Nonzero when
// the user chose a file, whose full path is then in record->file; 0 on
// cancel, a bad record or a path too long for the file buffer.
BOOL q32FileGetOpenFileName(QfImageDialogRecord* record);
BOOL q32FileGetSaveFileName(QfImageDialogRecord* record);

namespace qlm {
// The short name of a description's format: "GIF", "JPEG", "PNG", or Qt's
// name of another format in upper case ("BMP", "TIFF" ...); "" when unknown.
std::string QfFormatName(HGLOBAL fileData);
} // namespace qlm
