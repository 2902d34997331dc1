// The output format, preset ids and option blocks of a cell's output
// settings: the part that the original-format record changes. The cell
// settings (CCellOpti) derive from it, so they are passed where it is asked.
#pragma once

#include "option_blocks.h"

struct OutputFormatSettings {
    int format = 0; // 0 JPEG, 1 GIF, 2 PNG
    int jpegPresetId = 0;
    JpegOptions jpegOptions{};
    int gifPresetId = 0;
    GifOptions gifOptions{};
    int pngPresetId = 0;
    PngOptions pngOptions{};
};
