// The image-map stream: the 32-bit mark 9320 followed by the archive of a
// CQImageMap. It is the whole of an image-map data file (.qvm) and the block
// an image-map preset keeps, and reads what files of the original platform
// hold byte for byte.
#pragma once

#include "archive.h"
#include "image_map.h"

#include <span>
#include <vector>

inline constexpr DWORD kImageMapFileMark = 9320;

enum class ImageMapStreamResult {
    kOk,
    kBadMark,       // not an image-map stream
    kBadStream,     // the archive refused it (truncated, malformed, hostile)
    kNothingInside, // no area meets the image
};

// Writes the mark and the map; FALSE when the archive refuses (an area
// without a shape, say).
BOOL WriteImageMapArchive(CArchive& ar, CQImageMap& map);
// Reads the mark and a map into *out (replaced only when the whole stream
// was read); the archive's failure cause is handed out for the message.
ImageMapStreamResult ReadImageMapArchive(CArchive& ar, CQImageMap* out,
                                         CArchiveException::Cause* cause = nullptr);
// An import into an image of the given size: the stream is read, its areas
// clipped to (0, 0, width, height) (areas outside are dropped, the others
// kept whole), and *out becomes a copy of what remains. *out is unchanged
// unless the result is kOk.
ImageMapStreamResult ImportImageMapStream(std::span<const BYTE> bytes, LONG width, LONG height,
                                          CQImageMap* out,
                                          CArchiveException::Cause* cause = nullptr);
// The stream as a block for a preset; empty when the map has no areas or
// cannot be written.
std::vector<BYTE> ImageMapToBlock(CQImageMap& map);
