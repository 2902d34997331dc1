// The optimised image writer: one image and a cell's output settings become
// an optimised GIF, PNG or JPEG file. Synchronous; errors are recorded with
// ReportError and shown once by the caller.
#pragma once

#include "wintypes.h"
#include "writer_steps.h"

class CCellOpti;
class CLMEArea;
class CQAikImage;
struct ImageFrame;

namespace qlm::engine {

// Writes the file; 1 on success, 0 after a recorded error. source's first
// frame is the backdrop partly transparent pixels are blended over.
int SaveOptimizedImage(CCellOpti* settings, CLMEArea* area, const RECT* cell, CQAikImage* image,
                       CQAikImage* source, const char* path, int flag);

// Writes a temporary file and reads it back: 1 with a new image (the
// caller's) and the file's size, 0 with null and -1. The file is removed.
int MakeOptimizedPreview(CCellOpti* settings, CLMEArea* area, const RECT* cell, CQAikImage* image,
                         CQAikImage* source, CQAikImage** result, int* size);

// Sets the format and copies the block into the matching option block.
void SetFormatOptions(int format, const void* block, CCellOpti* settings);

int WriteJpegFile(const char* path, const ImageFrame* frame, CCellOpti* settings,
                  const Backdrop* backdrop);
int WritePngFile(const char* path, const ImageFrame* frame, CCellOpti* settings,
                 const Backdrop* backdrop);

// Both JPEG qualities raised by the emphasis level (0..99; others count as
// 50), at most 100.
int EmphasisLevel(int level);
int RaiseQuality(int quality, int level);

// The transparent colour of a true-colour PNG: 0x7D7E7F unless an opaque
// pixel has it, then a colour no opaque pixel has.
COLORREF PickKeyColour(const BYTE* rgb, const BYTE* mask, int width, int height);

// PNG bit depth of an indexed image with this many palette entries.
int IndexedPngDepth(int entries);

// Registers the writer with the image and document layers.
void RegisterOptimizedWriter();

} // namespace qlm::engine
