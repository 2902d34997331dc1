// The outside JPEG library: reads a JPEG file into an image buffer and writes
// one from a buffer, over libjpeg-turbo.
//
// Comments: JpegSave writes the text as given (UTF-8) in one COM marker;
// JpegReadFile gives the first COM marker as UTF-8 when it is valid UTF-8,
// else decoded as GB18030.
#pragma once

#include "q32base.h"
#include "wintypes.h"

#include <cstddef>

// Buffer types that JpegReadFile reports (the numbers of the codec layer).
constexpr int kJpegTypeRgb = 2;   // 24-bit R, G, B
constexpr int kJpegTypeGrey = 32; // 8-bit grey

// JpegReadFile results.
constexpr int kJpegReadOk = 1;
constexpr int kJpegReadNotJpeg = 0;  // no JPEG start marker
constexpr int kJpegReadBadArgs = -1; // null outputs or path, comment size below 1
constexpr int kJpegReadNoFile = -2;  // the file cannot be opened
constexpr int kJpegReadBroken = -4;  // damaged, truncated, too large or out of memory

// Reads the file into a new kind-2 buffer: 24-bit for colour JPEGs (YCbCr,
// RGB, and CMYK or YCCK converted to RGB), 8-bit for grey ones, with *type
// kJpegTypeRgb or kJpegTypeGrey. The comment (cut on a character boundary to
// commentSize - 1 bytes and terminated; "" when there is none) is filled as
// soon as the header is read, so also when decoding then fails. A file that
// ends before its end marker is broken. On failure *buffer is 0.
int JpegReadFile(const char* path, HBUF* buffer, int* type, int commentSize, char* comment);

// Modes and subsamplings of JpegSaveRecord.
constexpr LONG kJpegModeProgressive = 0;
constexpr LONG kJpegModeStandard = 1;          // baseline, standard Huffman tables
constexpr LONG kJpegModeStandardOptimised = 2; // baseline, Huffman tables fitted to the image
constexpr LONG kJpegSubsampleNone = 0;         // 4:4:4
constexpr LONG kJpegSubsample411 = 1;          // "4:1:1": chroma halved both ways (2x2)
constexpr LONG kJpegSubsample422 = 2;          // "4:2:2": chroma halved across (2x1)

// The caller's record, zero-filled before the fields are set. Holds a
// pointer, so only its number fields keep their 32-bit offsets.
struct JpegSaveRecord {
    LONG mode = 0;                 // +0
    LONG subsampling = 0;          // +4
    LONG reserved[4] = {};         // +8..+23
    LONG quality = 0;              // +24: 0..100, luma (and grey)
    LONG secondQuality = 0;        // +28: 0..100, chroma
    LONG commentPresent = 0;       // +32
    const char* comment = nullptr; // +36: UTF-8; at most 65533 bytes are kept
};
static_assert(offsetof(JpegSaveRecord, quality) == 24);
static_assert(offsetof(JpegSaveRecord, commentPresent) == 32);

// Writes the 24-bit (colour) or 8-bit (grey) buffer as a JFIF file through a
// file beside the path and a rename. Each quality scales the standard tables
// (luma, chroma) the usual way; a quality of 0 counts as 1. Nonzero on
// success.
BOOL JpegSave(const char* path, const JpegSaveRecord* record, HBUF buffer);
