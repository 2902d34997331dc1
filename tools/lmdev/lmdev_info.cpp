// lmdev info FILE: loads the file as the document does (the checked load of
// the working image) and prints what it holds, or the message id of the
// refusal.
#include "lmdev_commands.h"

#include "base_image.h"
#include "gdi_palette.h"
#include "q32comm.h"
#include "q32file.h"

#include <cstdio>
#include <string>

namespace {

void Line(const char* key, const std::string& value) {
    std::printf("%s: %s\n", key, value.c_str());
}

std::string Size(int w, int h) { return std::to_string(w) + " x " + std::to_string(h); }

// The name of the format the file came from.
std::string FormatName(const CQAikImage& image, const char* path) {
    // The image itself knows these three formats; for others the file is opened again through the
    // format plug-ins to ask for a name.
    switch (image.GetSourceFormat()) {
    case kSourceJpeg: return "JPEG";
    case kSourceGif: return "GIF";
    case kSourcePng: return "PNG";
    default: break;
    }
    const HGLOBAL description = qfFileGetFileData(path, 0);
    // The name is held in a string of its own, so the description can be freed before it is
    // returned.
    std::string name = description ? qlm::QfFormatName(description) : "";
    if (description) q32FileFreeFileData(description);
    return name.empty() ? "other" : name;
}

// Zero means no loop and a negative count an endless one; a positive count is printed as it is.
std::string Loop(int n) {
    if (n == 0) return "none";
    if (n < 0) return "forever";
    return std::to_string(n);
}

std::string Original(const COriginalFormat& f) {
    static const char* const kPngKinds[] = {"true colour", "indexed", "grey"};
    switch (f.GetFormat()) {
    case COriginalFormat::kJpeg: return "JPEG";
    case COriginalFormat::kGif: return "GIF";
    case COriginalFormat::kPng: {
        const int k = f.GetPngKind();
        // The range test guards the table of three names; another kind prints as "PNG (?)".
        return std::string("PNG (") + (k >= 0 && k <= 2 ? kPngKinds[k] : "?") + ")";
    }
    default: return "none";
    }
}

} // namespace

namespace lmdev {

int RunInfo(int argc, char** argv) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: lmdev info FILE\n");
        return 2;
    }
    const char* path = argv[0];
    // Without this reset, error.set below could stem from an earlier failure and give this file
    // the wrong message.
    c32ResetDLLErrInfo();
    CLMBaseImage image;
    const int result = image.LoadChecked(path);
    if (result <= 0) {
        const DllErrInfo error = c32GetDLLErrInfo();
        // A load can fail without recording an error; then there is no message id to show and the
        // general line is printed.
        if (error.set) {
            std::printf("refused: message %u (module %d, sub %d, step %d)\n", error.id,
                        error.module, error.sub, error.step);
        } else {
            std::printf("refused: not a readable image\n");
        }
        return 1;
    }
    Line("format", FormatName(image, path));
    Line("size", Size(image.Width(), image.Height()));
    Line("frames", std::to_string(image.GetFrameCount()));
    for (int i = 0; i < image.GetFrameCount(); ++i) {
        const ImageFrame& f = *image.GetFrame(i);
        int w = 0, h = 0, bits = 0;
        // Called for the bit depth; w and h are filled too but not printed, as the frame's own
        // width and height are shown.
        buf32GetWHU(f.buffer, &w, &h, &bits);
        std::string text = Size(f.width, f.height) + " at " + std::to_string(f.left) + "," +
                           std::to_string(f.top) + ", " + std::to_string(bits) + " bits";
        // GetPaletteEntries is asked for 0 entries with no buffer, so that just its return value,
        // the number of entries, is used. "(shared)" marks a palette the frame does not own.
        if (f.palette)
            text += ", palette " + std::to_string(GetPaletteEntries(f.palette, 0, 0, nullptr)) +
                    (f.paletteOwned ? "" : " (shared)");
        // Delay and disposal are left out for a single picture, where no other frame follows.
        if (image.GetFrameCount() > 1)
            text += ", delay " + std::to_string(f.delay) + ", disposal " +
                    std::to_string(f.disposal);
        char colour[16];
        // Pads to at least six digits: 255 prints as 0x0000FF. Even eight digits with "0x" and the
        // terminator need 11 of the 16 bytes.
        std::snprintf(colour, sizeof colour, "0x%06X", unsigned(f.transparentColour));
        text += std::string(", transparent colour ") + colour;
        text += image.FrameHasMask(i) ? ", mask" : ", no mask";
        std::printf("  frame %d: %s\n", i + 1, text.c_str());
    }
    int masks = 0;
    for (int i = 0; i < image.GetFrameCount(); ++i) masks += image.FrameHasMask(i) ? 1 : 0;
    Line("masks", std::to_string(masks));
    Line("loop", Loop(image.GetLoopCount()));
    Line("comment", image.Comment().Text());
    // This is the format record kept in the image, while the "format" line above comes from the
    // source format or the plug-ins, so the two can differ.
    Line("original format", Original(image.OriginalFormat()));
    return 0;
}

} // namespace lmdev
