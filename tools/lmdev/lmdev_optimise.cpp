// lmdev optimise IN OUT --format gif|jpeg|png [FIELD VALUE]... [--preset ID]
//   [--emphasis SHAPE,LEVEL1,LEVEL2] [--lock 0x00BBGGRR]...
// Writes IN through the optimised writer and prints the file's size and its
// download time at the default line speed. SHAPE is rect:L:T:R:B or
// oval:L:T:R:B in the image's pixels.
#include "lmdev_commands.h"
#include "lmdev_util.h"

#include "aik_image.h"
#include "cell_opti.h"
#include "display_text.h"
#include "emphasis_area.h"
#include "optimized_writer.h"
#include "prefer_settings.h"
#include "q32comm.h"
#include "shape_oval.h"
#include "shape_rect.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Used both to fetch the rate and to format the time, so the two stay in step when it changes.
constexpr int kDefaultLineSpeedIndex = 3;

// Returns 2, so a caller can refuse a bad argument in one statement; failures to read or write the
// files return 1 instead.
int Refuse(const char* why) {
    std::fprintf(stderr, "lmdev optimise: %s\n", why);
    std::fprintf(stderr,
                 "usage: lmdev optimise IN OUT --format gif|jpeg|png [--FIELD N]... "
                 "[--preset ID] [--emphasis SHAPE,LEVEL1,LEVEL2] [--lock 0x00BBGGRR]...\n"
                 "  jpeg fields: colour soften subsampling mode quality quality2\n"
                 "  gif fields: colour-type soften interlace dither palette channel colours "
                 "method websnap loss frame-opt-off\n"
                 "  png fields: kind soften interlace dither palette channel filter alpha "
                 "colours method websnap\n");
    return 2;
}

// Base 0 lets strtol take decimal, 0x hex and octal with a leading 0, so "010" is 8. Empty text
// and trailing characters fail. A number too large for long comes back clamped, and the callers'
// range checks then reject it.
bool ParseInt(const char* text, long* out) {
    char* end = nullptr;
    *out = std::strtol(text, &end, 0);
    return end && end != text && *end == '\0';
}

// The fields the GIF and PNG blocks share (palette formats).
template <typename Block, typename SetByte>
bool SetPaletteField(Block& o, const std::string& name, long v, SetByte byte) {
    // byte is the closure made in SetField and already carries the value; v is passed as well for
    // the two fields that go through setters.
    if (name == "soften")
        return byte(&o.soften, 0, 10);
    if (name == "interlace")
        return byte(&o.interlace, 0, 1);
    if (name == "dither")
        return byte(&o.dither, 0, 100);
    if (name == "palette")
        return byte(&o.palette, 0, 3);
    if (name == "channel")
        return byte(&o.emphasisChannel, 0, 3);
    if (name == "method")
        return byte(&o.method, 0, 1);
    // 256 would become 0 in a BYTE, so the count goes through a setter instead of byte. A value
    // outside the range fails the condition and falls through to the final false.
    if (name == "colours" && v >= 2 && v <= 256)
        return o.SetColours(int(v)), true;
    if (name == "websnap" && v >= 0 && v <= 100)
        return o.SetWebSnap(int(v)), true;
    return false;
}

// Sets one option-block field of the format; false for an unknown name or a
// value outside its range.
bool SetField(CCellOpti& s, const std::string& name, long v) {
    // The range is checked before the cast, so 300 is refused instead of being stored as 44, and a
    // refused value leaves the field as it was.
    auto byte = [&](BYTE* field, long lo, long hi) {
        if (v < lo || v > hi)
            return false;
        *field = BYTE(v);
        return true;
    };
    // 0 is JPEG, 1 is GIF and anything else is taken as PNG; RunOptimise settles the format before
    // any field gets here.
    if (s.format == 0) {
        JpegOptions& o = s.jpegOptions;
        if (name == "colour")
            return byte(&o.colour, 0, 2);
        if (name == "soften")
            return byte(&o.soften, 0, 10);
        if (name == "subsampling")
            return byte(&o.subsampling, 0, 2);
        if (name == "mode")
            return byte(&o.mode, 0, 2);
        if (name == "quality")
            return byte(&o.quality, 0, 100);
        if (name == "quality2")
            return byte(&o.secondQuality, 0, 100);
        return false;
    }
    if (s.format == 1) {
        GifOptions& o = s.gifOptions;
        if (name == "colour-type")
            return byte(&o.colourType, 1, 2);
        if (name == "frame-opt-off")
            return byte(&o.frameOptimizeOff, 0, 1);
        if (name == "loss" && v >= 0 && v <= 100)
            return o.SetLoss(int(v)), true;
        return SetPaletteField(o, name, v, byte);
    }
    PngOptions& o = s.pngOptions;
    if (name == "kind")
        return byte(&o.kind, 0, 2);
    if (name == "filter")
        return byte(&o.filter, 0, 5);
    if (name == "alpha")
        return byte(&o.alpha, 0, 1);
    return SetPaletteField(o, name, v, byte);
}

// rect:L:T:R:B,LEVEL1,LEVEL2 or oval:...
bool AddEmphasis(CLMEArea& area, const char* text) {
    // Seven letters and the terminator, matching the %7 in the scan.
    char kind[8] = {};
    int l = 0, t = 0, r = 0, b = 0, level1 = 0, level2 = 0;
    char tail = 0;
    // Exactly seven conversions must succeed. The final %c catches anything after the second
    // level: "rect:0:0:10:20,1,2" gives 7, while the same text with an "x" appended gives 8 and is
    // refused. Empty and reversed rectangles are refused too.
    if (std::sscanf(text, "%7[a-z]:%d:%d:%d:%d,%d,%d%c", kind, &l, &t, &r, &b, &level1, &level2,
                    &tail) != 7 ||
        r <= l || b <= t)
        return false;
    const RECT rect{l, t, r, b};
    // Stays 0 for a kind that is neither rect nor oval, so an unknown word is refused by the same
    // test as a shape that was not added.
    int added = 0;
    if (!std::strcmp(kind, "rect")) {
        CQRect shape(&rect, 0, nullptr, 0, 1, 0, 0, 0, 0);
        added = area.AddShape(&shape);
    } else if (!std::strcmp(kind, "oval")) {
        CQOval shape(&rect, 0, nullptr, 0, 1, 0, 0, 0, 0);
        added = area.AddShape(&shape);
    }
    if (added != 1)
        return false;
    area.SetLevels(level1, level2);
    return true;
}

} // namespace

namespace lmdev {

int RunOptimise(int argc, char** argv) {
    // Four words are the least that can succeed: the two paths, --format and its value.
    if (argc < 4)
        return Refuse("missing arguments");
    const char* in = argv[0];
    const char* out = argv[1];
    // The program's preferences and presets give the default blocks; the
    // options below change them.
    LoadPreferSettings();
    ScopedPresets presets(ScopedPresets::kStored);
    CCellOpti settings;
    settings.SetDefaults();
    CLMEArea area;
    bool haveFormat = false, haveEmphasis = false;
    // The format first: the fields belong to its block.
    for (int i = 2; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--format")) {
            const std::string f = argv[i + 1];
            // The numbers are those SetField branches on, and -1 marks an unknown name. If
            // --format is repeated, the last one counts.
            settings.format = f == "jpeg" ? 0 : f == "gif" ? 1 : f == "png" ? 2 : -1;
            if (settings.format < 0)
                return Refuse("the format is gif, jpeg or png");
            haveFormat = true;
        }
    if (!haveFormat)
        return Refuse("--format is required");
    // Options take effect from left to right, so where two of them set the same thing the later
    // one decides.
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        // rfind with position 0 tests only the start of the word. Every option here takes a value,
        // so one at the very end is refused as well.
        if (option.rfind("--", 0) != 0 || i + 1 >= argc)
            return Refuse(("bad option " + option).c_str());
        const char* value = argv[++i];
        long n = 0;
        // Settled by the first pass; its value has already been stepped over.
        if (option == "--format")
            continue;
        if (option == "--preset") {
            std::array<BYTE, kMaxOptionSize> bytes{};
            if (!ParseInt(value, &n) || n < 0 || n > 0xFFFF)
                return Refuse("unknown preset");
            // The block must belong to the chosen format. BuiltInPresetOptions is called only to
            // pick the message: a number it knows exists under another format.
            if (!FormatPresetBlock(presets.Get(), settings.format, int(n), &bytes))
                return Refuse(BuiltInPresetOptions(int(n), &bytes)
                                ? "the preset is of another format"
                                : "no such preset of the format (see lmdev presets list)");
            qlm::engine::SetFormatOptions(settings.format, bytes.data(), &settings);
        } else if (option == "--emphasis") {
            // One emphasis per run: a second is refused before AddEmphasis can change the area.
            if (haveEmphasis || !AddEmphasis(area, value))
                return Refuse("bad --emphasis");
            haveEmphasis = true;
        } else if (option == "--lock") {
            // A COLORREF keeps red in the lowest byte and its top byte zero, so 0x0000FF locks
            // pure red and 0xFFFFFF is the largest colour.
            if (!ParseInt(value, &n) || n < 0 || n > 0xFFFFFF)
                return Refuse("bad --lock colour");
            settings.m_palEdits.AddColor(COLORREF(n), 0, 0);
        } else if (!ParseInt(value, &n) || !SetField(settings, option.substr(2), n)) {
            // Reached for a value that is not a number, a value out of range and a name the format
            // lacks, such as --dither with jpeg.
            return Refuse(("bad field " + option).c_str());
        }
    }
    CQAikImage image;
    // Loading waits until all options have been accepted, so a bad one is refused before any file
    // is touched.
    if (image.Load(in, TRUE, TRUE) <= 0) {
        std::fprintf(stderr, "lmdev optimise: cannot read %s\n", in);
        return 1;
    }
    // The emphasis shape is in the image's pixels, so the cell handed over with it is the whole
    // image, starting at 0,0.
    const RECT cell{0, 0, image.Width(), image.Height()};
    c32ResetDLLErrInfo();
    if (!qlm::engine::SaveOptimizedImage(&settings, haveEmphasis ? &area : nullptr,
                                         haveEmphasis ? &cell : nullptr, &image, &image, out, 1)) {
        std::fprintf(stderr, "lmdev optimise: write failed: %s\n", FailureText().c_str());
        return 1;
    }
    // With an error_code, file_size reports a failure through ec instead of throwing.
    std::error_code ec;
    const auto size = std::filesystem::file_size(out, ec);
    if (ec) {
        std::fprintf(stderr, "lmdev optimise: cannot read the size of %s\n", out);
        return 1;
    }
    const unsigned rate = GetLineSpeed(kDefaultLineSpeedIndex);
    // Bits divided by the rate, rounded up: 126 bytes at a rate of 1000 give (1008 + 999) / 1000 =
    // 2 seconds. An empty file gives 0. The 8ull keeps the product in 64 bits.
    const DWORD seconds = DWORD((8ull * size + rate - 1) / rate);
    std::printf("size=%llu time=%s\n", static_cast<unsigned long long>(size),
                FormatSizeOrTime(seconds, kFormatDownloadTime, kDefaultLineSpeedIndex).c_str());
    return 0;
}

} // namespace lmdev
