// lmdev code: decodes an image through the image model's loader and writes
// it as GIF, JPEG or PNG through the codec layer, printing the size of the
// file written.
#include "lmdev_commands.h"
#include "lmdev_util.h"

#include "aik_image.h"
#include "codec_util.h"
#include "gdi_palette.h"
#include "pngfile.h"
#include "q32base.h"
#include "q32comm.h"
#include "qlmcvt.h"
#include "qlmjpgen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<BYTE> rgb;  // tight rows
    std::vector<BYTE> mask; // 255 opaque; empty when the file has none
};

// Decoded through the image model's loader, as the engine reads its
// sources (16-bit samples keep their high byte there); an animation gives
// its first frame on the full canvas.
bool Decode(const char* path, Image& image) {
    CQAikImage loaded;
    if (loaded.Load(path, TRUE, TRUE) <= 0 || loaded.GetFrameCount() <= 0)
        return false;
    std::unique_ptr<CQAikImage> canvas;
    const ImageFrame* frame = loaded.GetFrame(0);
    if (frame->left != 0 || frame->top != 0 || frame->width != loaded.Width() ||
        frame->height != loaded.Height()) {
        canvas.reset(loaded.CloneFullCanvas());
        if (!canvas)
            return false;
        frame = canvas->GetFrame(0);
    }
    int bits = 0;
    if (!frame->buffer || !buf32GetWHU(frame->buffer, &image.width, &image.height, &bits) ||
        bits != 24 || image.width <= 0 || image.height <= 0)
        return false;
    const std::size_t n = std::size_t(image.width) * std::size_t(image.height);
    image.rgb.assign(n * 3, 0);
    if (!buf32GetMem(frame->buffer, 0, 0, image.width, image.height, image.rgb.data()))
        return false;
    if (frame->mask)
        image.mask.assign(frame->mask, frame->mask + n);
    return true;
}

// Partly transparent pixels are mixed over white, as the writer mixes them
// over the page's backdrop.
std::vector<BYTE> OverWhite(const Image& image) {
    std::vector<BYTE> out = image.rgb;
    if (image.mask.empty())
        return out;
    for (std::size_t i = 0; i < image.mask.size(); ++i) {
        const int a = image.mask[i];
        for (int c = 0; c < 3; ++c) {
            out[i * 3 + c] = BYTE((out[i * 3 + c] * a + 255 * (255 - a) + 127) / 255);
        }
    }
    return out;
}

bool Transparent(const Image& image) {
    for (BYTE m : image.mask) {
        if (m == 0)
            return true;
    }
    return false;
}

struct Options {
    enum Format { None, Gif, Jpeg, Png } format = None;
    int colours = 256;
    int dither = 100;
    int loss = 0;
    int quality = 75;
    bool progressive = false;
    int subsample = 1;
    int pngKind = 1;
    bool interlace = false;
};

using qlm::codec_util::Reduced;

bool Reduce(const Image& image, const std::vector<BYTE>& rgb, const Options& o, Reduced& out) {
    CvtReduceRequest request;
    request.colours = o.colours;
    request.dither = o.dither;
    const BYTE* mask = Transparent(image) ? image.mask.data() : nullptr;
    return qlm::codec_util::Reduce(image.width, image.height, rgb.data(), mask, request, out);
}

bool WriteGif(const Image& image, const Options& o, const char* path) {
    Reduced r;
    return Reduce(image, OverWhite(image), o, r) &&
           qlm::codec_util::WriteGif(path, image.width, image.height, r, o.interlace, o.loss);
}

bool WriteJpeg(const Image& image, const Options& o, const char* path) {
    const std::vector<BYTE> rgb = OverWhite(image);
    qlm::ScopedBuf source;
    if (!qlm::codec_util::MakeRgbBuffer(image.width, image.height, rgb.data(), source))
        return false;
    JpegSaveRecord record;
    record.mode = o.progressive ? 0 : 2;
    record.subsampling = o.subsample;
    record.quality = o.quality;
    record.secondQuality = o.quality;
    return JpegSave(path, &record, source.Get()) != 0;
}

bool WritePng(const Image& image, const Options& o, const char* path) {
    PngFileRecord record;
    record.path = path;
    record.width = image.width;
    record.height = image.height;
    // Adaptive filtering for true colour and grey; none for palette rows,
    // where filters only add entropy.
    record.filter = o.pngKind == 1 ? 0 : 5;
    record.compression = 9;
    record.background = 0xFFFFFF;
    record.interlaced = o.interlace ? 1 : 0;
    std::vector<BYTE> pixels;
    std::vector<BYTE*> rows(std::size_t(image.height));
    std::size_t rowBytes = std::size_t(image.width);
    Reduced r;
    HPALETTE palette = 0;
    PngTransValue trans = 0;
    std::vector<BYTE> alpha;
    if (o.pngKind == 1) {
        if (!Reduce(image, OverWhite(image), o, r))
            return false;
        LOGPALETTE log;
        log.palNumEntries = WORD(r.palette.size());
        log.palPalEntry = r.palette;
        palette = CreatePalette(&log);
        if (!palette)
            return false;
        const std::size_t n = r.palette.size();
        record.colorType = 3;
        record.bitDepth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
        record.palette = palette;
        record.paletteEntries = LONG(n);
        if (r.transparentIndex >= 0) {
            trans = PngTransValue(r.transparentIndex);
            record.trans = &trans;
            record.transCount = 1;
        }
        pixels = std::move(r.indexes);
    } else if (o.pngKind == 2) {
        // Grey levels, with the mask as the alpha plane.
        qlm::ScopedBuf source, grey;
        if (!qlm::codec_util::MakeRgbBuffer(image.width, image.height, image.rgb.data(), source))
            return false;
        CvtOptions options;
        cvt32GetDefOptions(32, &options);
        HBUF out = 0;
        if (!cvt32BufType(2, 0, kCvtTypeRgb, kCvtTypeGrey, source.Get(), &out, &options, 0, 0, 0,
                          0)) {
            return false;
        }
        grey.Reset(out);
        pixels.resize(std::size_t(image.width) * std::size_t(image.height));
        if (!buf32GetMem(out, 0, 0, image.width, image.height, pixels.data()))
            return false;
        record.colorType = image.mask.empty() ? 0 : 4;
        record.bitDepth = 8;
        if (!image.mask.empty())
            alpha = image.mask;
    } else {
        pixels = image.rgb;
        rowBytes *= 3;
        record.colorType = image.mask.empty() ? 2 : 6;
        record.bitDepth = 8;
        if (!image.mask.empty())
            alpha = image.mask;
    }
    for (int y = 0; y < image.height; ++y)
        rows[std::size_t(y)] = pixels.data() + std::size_t(y) * rowBytes;
    record.rows = rows.data();
    record.alpha = alpha.empty() ? nullptr : alpha.data();
    const int result = Png_Write(&record);
    if (palette)
        DeleteObject(palette);
    return result > 0;
}

bool Number(const char* text, int low, int high, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end || v < low || v > high)
        return false;
    out = int(v);
    return true;
}

int Usage() {
    std::fprintf(stderr, "usage: lmdev code IN OUT --gif|--jpeg|--png [--colors N] [--dither D] "
                         "[--loss L] [--quality Q] [--progressive] [--subsample S] [--png-kind K] "
                         "[--interlace]\n");
    return 2;
}

} // namespace

namespace lmdev {

int RunCode(int argc, char** argv) {
    if (argc < 3)
        return Usage();
    const char* in = argv[0];
    const char* out = argv[1];
    Options o;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        bool ok = true;
        if (a == "--gif")
            o.format = Options::Gif;
        else if (a == "--jpeg")
            o.format = Options::Jpeg;
        else if (a == "--png")
            o.format = Options::Png;
        else if (a == "--progressive")
            o.progressive = true;
        else if (a == "--interlace")
            o.interlace = true;
        else if (a == "--colors" && more)
            ok = Number(argv[++i], 2, 256, o.colours);
        else if (a == "--dither" && more)
            ok = Number(argv[++i], 0, 100, o.dither);
        else if (a == "--loss" && more)
            ok = Number(argv[++i], 0, 100, o.loss);
        else if (a == "--quality" && more)
            ok = Number(argv[++i], 0, 100, o.quality);
        else if (a == "--subsample" && more)
            ok = Number(argv[++i], 0, 2, o.subsample);
        else if (a == "--png-kind" && more)
            ok = Number(argv[++i], 0, 2, o.pngKind);
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "lmdev code: bad option \"%s\"\n", a.c_str());
            return Usage();
        }
    }
    if (o.format == Options::None)
        return Usage();
    Image image;
    if (!Decode(in, image)) {
        std::fprintf(stderr, "lmdev code: %s: not a readable image\n", in);
        return 1;
    }
    bool ok = false;
    // The failure printed carries only what this write recorded.
    c32ResetDLLErrInfo();
    switch (o.format) {
    case Options::Gif:
        ok = WriteGif(image, o, out);
        break;
    case Options::Jpeg:
        ok = WriteJpeg(image, o, out);
        break;
    case Options::Png:
        ok = WritePng(image, o, out);
        break;
    default:
        break;
    }
    struct stat st {};
    if (!ok || stat(out, &st) != 0) {
        const std::string why = FailureText();
        std::fprintf(stderr, "lmdev code: %s: cannot write%s%s\n", out, why.empty() ? "" : ": ",
                     why.c_str());
        return 1;
    }
    std::printf("%s: %lld bytes\n", out, static_cast<long long>(st.st_size));
    return 0;
}

} // namespace lmdev
