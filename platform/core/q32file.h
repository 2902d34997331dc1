// The outside file library: the file description of an image file, decoding
// its colour and mask planes through a row receiver, and the image open and
// save dialogs (kinds of the prompt service).
//
// GIF, JPEG and PNG are described from their headers, layered PSD files by
// our own reader (the merged image, the layers as frames); every other format Qt
// reads (BMP, ICO, PBM/PGM/PPM, XPM, TIFF, WebP, TGA ...) through
// QImageReader, whose alpha channel becomes the description's mask plane.
// Decoding always goes through QImageReader and delivers 8-bit or 24-bit rows.
#pragma once

#include "q32base.h"
#include "wintypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
    kQfFormatOther = 4, // the first format read by Qt: each has its number in the catalogue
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

// One frame of an image as q32File or a plug-in describes it. It travels as
// a pointer inside one process: the fields keep their order and meaning.
struct FioFrameInfo {
    DWORD size = 1080;           // 1080
    LONG number = 0;             // frame number, from 1
    LONG type = 0;               // image type code (kFioType...)
    LONG left = 0;               // place on the canvas (0 from plug-ins)
    LONG top = 0;
    LONG width = 0;
    LONG height = 0;
    LONG paletteCount = 0;       // 256, 16, 2 (0: none of its own)
    BYTE palette[1024] = {};     // red, green, blue, 0
    LONG delay = 0;              // display time in 1/6000 s
    LONG reserved = 0;
    void* layer = nullptr;       // FioLayerRecord of a layered file, or null
    LONG hasMask = 0;            // the layer carries mask rows
    LONG transparentIndex = -1;  // -1: none
    LONG disposal = 0;           // GIF disposal method 0..3
};

// The layer record a layered file's frame points at; valid during the
// frame's events.
struct FioLayerRecord {
    DWORD size = sizeof(FioLayerRecord);
    LONG number = 0;             // from 1, bottom layer first
    LONG left = 0;               // the layer's rectangle clipped to the document
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
    LONG reserved = 0;
    const char* name = nullptr;  // UTF-8, never null
};

// The row record of the frame callback's event 2.
constexpr LONG kFioRowImage = 7; // kind of an image row; other kinds are mask rows
constexpr LONG kFioRowMask = 8;  // one byte a pixel, 255 opaque
struct FioRowRecord {
    DWORD size = 36;
    LONG x = 0;
    LONG y = 0;        // destination row, counted from the top of the frame
    LONG width = 0;
    LONG rows = 1;
    LONG one = 1;
    LONG rowBytes = 0; // bytes of the row
    BYTE** bits = nullptr;
    LONG kind = kFioRowImage;
};

// Events of the frame callback: (event, data, user value, 0) -> 1 goes on.
constexpr int kFioEventFrame = 1; // data: FioFrameInfo*
constexpr int kFioEventRow = 2;   // data: FioRowRecord*
constexpr int kFioEventEnd = 3;   // data: null
using FioFrameCallback = int (*)(int event, void* data, void* user, int reserved);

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
    // Field 11 of the request as the plug-ins see it: the frame the read
    // delivers (valid while it runs), or the frame a writer asks for.
    FioFrameInfo* frameInfo = nullptr;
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

// The format catalogue ---------------------------------------------------------
// Formats are numbered from 1: q32File's own (GIF, JPEG, PNG, then one per
// further format Qt reads, then PSD), then those of each plug-in module in
// module order.

// FioFormatInfo: a movable block of 112 bytes.
namespace fioinfo {
constexpr std::size_t kSize = 112;
constexpr std::size_t kTypeWord = 0;    // 2: capability bits
constexpr std::size_t kExtension = 28;  // 4: up to three letters, NUL-terminated
constexpr std::size_t kDescription = 32; // 48: NUL-terminated, GB18030
constexpr std::size_t kDescriptionBytes = 48;
} // namespace fioinfo

// Capability bits of q32File's own formats (plug-ins give their own words).
constexpr WORD kQfCapRead = 0x0001;
constexpr WORD kQfCapDescribe = 0x0002;
constexpr WORD kQfCapFrames = 0x0004; // several frames through qfFileReadFrame

// The number of formats.
int qfFileGetFileFmtNum();
// A new FioFormatInfo block of the format (from 1), or 0.
HGLOBAL qfFileGetFormatInfo(int format);

// The filter list: FilterAction(list, operation, argument).
constexpr int kFilterCreate = 1;  // argument 0x20000000; list 0 -> a new list handle, 0 on failure
constexpr int kFilterFree = 2;    // frees the list; 1
constexpr int kFilterCount = 4;   // number of filters
constexpr int kFilterPattern = 6; // index -> "*.GIF;*.JPG;..." (const char*), 0 out of range
constexpr int kFilterDisplay = 7; // index -> the text shown (const char*, UTF-8)
// Index 0 is the filter of all images; then one per format. The texts stay
// valid until the list is freed.
std::intptr_t FilterAction(std::intptr_t list, int operation, std::intptr_t argument);

// Delivers the frames of a described file (frame -1: all, else one from 1)
// through the callback: event 1 with the frame, event 2 per row (8-bit
// indexes, or 24-bit R, G, B for true colour; a layer's mask rows follow its
// image rows), event 3. A layered file's frames are its layers. More than 0 when
// every frame asked for was delivered, 0 on failure, else a callback's stop
// value.
int qfFileReadFrame(HGLOBAL fileData, FioFrameCallback callback, void* user, int frame = -1);

// The text of an image type code ("256 色" ...), "" for an unknown code.
std::string q32FileGetImageTypeString(LONG type);

// Writes a palette image through the FileWrite of a format. The host's
// frames are width x height palette rows (one index a pixel, top row first)
// with their FioFrameInfo (palette and delay); type is the image type code
// (kFioTypePalette256, kFioTypePalette16 or kFioTypeTwoColours). The file is
// written beside path and renamed on success; a failure leaves no file and
// the cause in the error information. 1 written, else 0 or the format's
// failure value.
struct QfWriteFrame {
    FioFrameInfo info;
    std::vector<BYTE> pixels; // width x height
};
int qfFileWriteFrames(const char* path, int format, LONG type, int width, int height,
                      const std::vector<QfWriteFrame>& frames);

// The module of a format: "q32File" or the plug-in's file name without
// ".fio"; "" for an unknown number.
std::string qfFileGetFormatModule(int format);

// The folder plug-in modules are loaded from instead of the program's own;
// only before the first catalogue or file call of the process (test hosts).
void qfFileSetModuleFolder(const std::string& folder);

namespace qlm {
// The short name of a description's format: "GIF", "JPEG", "PNG", or Qt's
// name of another format in upper case ("BMP", "TIFF" ...), a plug-in
// format's catalogued extension ("ANI"); "" when unknown.
std::string QfFormatName(HGLOBAL fileData);
} // namespace qlm
