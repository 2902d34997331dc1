// The outside PNG library: reads a PNG file into rows as the file packs them
// and writes one from rows, a palette, transparency and text, over libpng.
//
// Rows (both directions): tight rows, one after the other, of the colour
// samples only; the alpha of colour types 4 and 6 travels in the separate
// alpha plane. 16-bit samples are two bytes, high byte first.
//  - Png_Read gives rows in the file's packing: at bit depths 1, 2 and 4
//    several pixels a byte, the first pixel in the most significant bits,
//    every row starting on a whole byte.
//  - Png_Write takes one byte a pixel at bit depths 1, 2 and 4 (the rows of
//    an 8-bit buffer; values must fit the depth) and packs them itself.
//
// Transparency list (+32, count at +36): entries of PngTransValue.
//  - grey: the grey level at the file's depth (0..2^depth - 1);
//  - true colour: the samples at bits 0, 8, 16 (0x00BBGGRR, a COLORREF) at
//    depth 8 and at bits 0, 16, 32 (0x0000BBBBGGGGRRRR) at depth 16;
//  - indexed: palette indexes. Png_Read lists the indexes whose alpha is 0 and
//    hands every entry's alpha over at +44 (paletteAlpha, paletteEntries bytes)
//    so that partial alpha is kept. Png_Write makes the listed indexes fully
//    transparent, on top of paletteAlpha when it is given.
// So the first byte in memory of an entry is the grey level or index at
// depths up to 8, and an 8-bit true-colour entry compares whole with a
// 0x00BBGGRR pixel.
//
// Text: keys and texts are UTF-8. Png_Write stores a text as tEXt when it is
// Latin-1 and as iTXt otherwise (compressed when long); keys must be 1..79
// printable Latin-1 characters. Png_Read reads tEXt, zTXt and iTXt in file
// order (tEXt and zTXt are Latin-1 by the PNG standard).
#pragma once

#include "wintypes.h"

#include <cstddef>
#include <cstdint>

using PngTransValue = std::uint64_t;

// The caller's record, zero-filled before the fields are set. It carries
// pointers and lives in one process: fields keep their order, not their
// 32-bit offsets (given for reference).
struct PngFileRecord {
    const char* path = nullptr; // +0
    BYTE colorType = 0;         // +4: 0 grey, 2 RGB, 3 indexed, 4 grey + alpha, 6 RGB + alpha
    BYTE bitDepth = 0;          // +5: 1, 2, 4, 8 or 16 as the colour type allows
    LONG width = 0;             // +8
    LONG height = 0;            // +12
    LONG filter = 0;            // +16: 0 none, 1 Sub, 2 Up, 3 Average, 4 Paeth, 5 all (adaptive;
                                //      none for palette and below-8-bit rows)
    LONG compression = 0;       // +20: zlib level 0..9 (the writer passes 9)
    HPALETTE palette = 0;       // +24: indexed images
    LONG paletteEntries = 0;    // +28: entries in the file, 1..2^depth (write: 0 = all)
    PngTransValue* trans = nullptr; // +32: transparency list
    LONG transCount = 0;            // +36
    COLORREF background = 0;        // +40: passed as 0xFFFFFF; no bKGD is written
    BYTE* paletteAlpha = nullptr;   // +44: alpha of each palette entry, or null
    LONG interlaced = 0;            // +48: Adam7 when nonzero
    LONG textCount = 0;             // +52
    char** keys = nullptr;          // +56
    char** texts = nullptr;         // +60
    BYTE** rows = nullptr;          // +64: height row pointers
    BYTE* alpha = nullptr;          // +68: width x height bytes (types 4 and 6), or null
};

// Reads record->path; flags must be 0. Nonzero on success with every other
// field filled (filter and compression 0, background 0xFFFFFF); 0 when the
// file is not a PNG, is damaged (bad signature, CRC or Adler sum, truncated)
// or exceeds the decode limits, with the outputs left zero. A palette is
// made only for indexed images; to keep it, take its handle and set
// record->palette to 0 before Png_Free. At 16 bits the alpha plane keeps the
// high byte of each alpha sample.
int Png_Read(PngFileRecord* record, int flags);

// Png_Read with the colour rows, and the alpha plane of types 4 and 6, in the
// caller's memory. Once the header is read, rows(record, rowBytes, &alpha,
// user) gets the record with colorType, bitDepth, width and height set and
// the bytes of one row as Png_Read gives them; it returns row 0 of height
// tight rows and, for the alpha types, sets alpha to width x height bytes; or
// it returns null and Png_Read keeps the rows and the alpha itself. The
// caller's memory is written once, never cleared first, and stays the
// caller's: on failure its contents are undefined. Png_Free is still called.
using PngRowsTarget = BYTE* (*)(const PngFileRecord* record, std::size_t rowBytes, BYTE** alpha,
                                void* user);
int Png_ReadInto(PngFileRecord* record, PngRowsTarget rows, void* user);

// Releases what Png_Read allocated for this record (the palette too unless
// the caller took it) and zeroes those fields; FALSE when the record holds
// nothing Png_Read made.
BOOL Png_Free(PngFileRecord* record);

// Writes the record's image to record->path through a file beside it and a
// rename. 1 on success, 0 when the file cannot be written, -1 for a record
// that is not valid (unknown type or depth, missing rows or palette, alpha
// plane not matching the type, a transparency list on an alpha type or of
// more than one entry outside indexed images, values beyond the depth or the
// palette, a bad key). At 16 bits each alpha byte a is written as a x 257.
int Png_Write(const PngFileRecord* record);
