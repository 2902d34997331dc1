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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Decodes the first frame of an image into 24-bit rows and an optional mask, then writes it as
// GIF, JPEG or PNG. Options are parsed in full before anything is decoded. The writers borrow the
// rows from the Image, which keeps the loaded picture and its buffer lock for as long as they run.
// GIF, JPEG and palette PNG get partly transparent pixels mixed over white, while the other PNG
// kinds pass the mask on as alpha. The command ends by printing the file's size, or the recorded
// reason for a failure.
struct Image {
    int width = 0, height = 0;
    std::unique_ptr<CQAikImage> loaded; // holds the frame whose rows these are
    HBUF buffer = 0;                    // its 24-bit rows, tight
    // Declared after loaded, so it is destroyed first, while the picture that holds the buffer
    // still exists.
    std::unique_ptr<qlm::BufLock> lock;
    const BYTE* rgb = nullptr;
    const BYTE* mask = nullptr; // 255 opaque; null when the file has none

    // Both factors are widened before multiplying, so a large image does not overflow int.
    std::size_t Pixels() const { return std::size_t(width) * std::size_t(height); }
};

// Decoded through the image model's loader, as the engine reads its
// sources (16-bit samples keep their high byte there); an animation gives
// its first frame on the full canvas. The writers read the loaded frame.
bool Decode(const char* path, Image& image) {
    image.loaded = std::make_unique<CQAikImage>();
    if (image.loaded->Load(path, TRUE, TRUE) <= 0 || image.loaded->GetFrameCount() <= 0)
        return false;
    const ImageFrame* frame = image.loaded->GetFrame(0);
    // A frame that is offset or smaller than the canvas, say 40x30 at 10,5 on 100x80, is replaced
    // by a full-canvas copy, so that its rows cover the whole picture.
    if (frame->left != 0 || frame->top != 0 || frame->width != image.loaded->Width() ||
        frame->height != image.loaded->Height()) {
        std::unique_ptr<CQAikImage> canvas(image.loaded->CloneFullCanvas());
        if (!canvas)
            return false;
        // This destroys the earlier picture, so the frame has to be fetched again from the new
        // one.
        image.loaded = std::move(canvas);
        frame = image.loaded->GetFrame(0);
    }
    int bits = 0;
    // Width and height are taken from the buffer itself. Other depths are refused because the code
    // below counts on three bytes a pixel.
    if (!frame->buffer || !buf32GetWHU(frame->buffer, &image.width, &image.height, &bits) ||
        bits != 24 || image.width <= 0 || image.height <= 0)
        return false;
    image.buffer = frame->buffer;
    // The lock is kept in the image, not in a local, because rgb is used long after this function
    // returns.
    image.lock = std::make_unique<qlm::BufLock>(frame->buffer, kLockRead);
    image.rgb = image.lock->Pixels();
    image.mask = frame->mask;
    return image.rgb != nullptr;
}

// Partly transparent pixels are mixed over white, as the writer mixes them
// over the page's backdrop: into a copy, when there is a mask.
const BYTE* OverWhite(const Image& image, std::vector<BYTE>& copy) {
    // The result points either at the image's own rows or into copy, so the caller must keep both
    // alive while using it.
    if (!image.mask)
        return image.rgb;
    copy.assign(image.rgb, image.rgb + image.Pixels() * 3);
    for (std::size_t i = 0; i < image.Pixels(); ++i) {
        const int a = image.mask[i];
        for (int c = 0; c < 3; ++c) {
            // Adding 127 rounds to the nearest value. A sample of 100 with alpha 128 gives (12800
            // + 32385 + 127) / 255 = 177; alpha 255 keeps the sample and alpha 0 gives 255.
            copy[i * 3 + c] = BYTE((copy[i * 3 + c] * a + 255 * (255 - a) + 127) / 255);
        }
    }
    return copy.data();
}

// True when at least one pixel has a mask of exactly 0. A mask with nothing below, say, 40 gives
// false: those pixels are mixed over white and no mask goes to the reduction.
bool Transparent(const Image& image) {
    return image.mask && std::find(image.mask, image.mask + image.Pixels(), 0) !=
                             image.mask + image.Pixels();
}

// The initial values apply to options that are not given. A format still None after parsing makes
// the command print its usage.
struct Options {
    enum Format { None, Gif, Jpeg, Png } format = None;
    int colours = 256;
    int dither = 100;
    int loss = 0;
    int quality = 75;
    bool progressive = false;
    int subsample = 1;
    // 1 writes palette rows, 2 grey levels and 0 true colour.
    int pngKind = 1;
    bool interlace = false;
};

using qlm::codec_util::Reduced;

// The image's own rows are reduced without a copy when nothing is mixed.
bool Reduce(const Image& image, const Options& o, Reduced& out) {
    CvtReduceRequest request;
    request.colours = o.colours;
    request.dither = o.dither;
    // Passed on so that the reduction can set fully transparent pixels apart; null when there are
    // none.
    const BYTE* mask = Transparent(image) ? image.mask : nullptr;
    if (!image.mask)
        return qlm::codec_util::Reduce(image.buffer, image.width, image.height, mask, request, out);
    // Must outlive the call below, since the mixed rows it is given point into this vector.
    std::vector<BYTE> mixed;
    return qlm::codec_util::Reduce(image.width, image.height, OverWhite(image, mixed), mask,
                                   request, out);
}

// A failed reduction stops here, before the writer is called with the path.
bool WriteGif(const Image& image, const Options& o, const char* path) {
    Reduced r;
    return Reduce(image, o, r) &&
           qlm::codec_util::WriteGif(path, image.width, image.height, r, o.interlace, o.loss);
}

bool WriteJpeg(const Image& image, const Options& o, const char* path) {
    // Declared outside the block because source borrows its handle until JpegSave has run.
    qlm::ScopedBuf mixedBuffer;
    HBUF source = image.buffer;
    // JPEG has no transparency, so a masked image is written from a mixed copy; without a mask the
    // loaded buffer goes to the writer directly.
    if (image.mask) {
        std::vector<BYTE> mixed;
        if (!qlm::codec_util::MakeRgbBuffer(image.width, image.height, OverWhite(image, mixed),
                                            mixedBuffer))
            return false;
        source = mixedBuffer.Get();
    }
    JpegSaveRecord record;
    record.mode = o.progressive ? 0 : 2;
    record.subsampling = o.subsample;
    record.quality = o.quality;
    record.secondQuality = o.quality;
    return JpegSave(path, &record, source) != 0;
}

// The kind decides where the rows come from: reduced indexes, converted grey levels or the loaded
// pixels. After that one row table and one write call serve all three. The record merely points at
// the rows and the transparency value, so they are declared at function level to last until the
// write.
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
    // Left empty for true colour, which is how the code after the branches knows to use the loaded
    // rows.
    std::vector<BYTE> pixels;
    std::vector<BYTE*> rows(std::size_t(image.height));
    // One byte a pixel suits indexes and grey; the true colour branch multiplies it by three.
    std::size_t rowBytes = std::size_t(image.width);
    Reduced r;
    HPALETTE palette = 0;
    PngTransValue trans = 0;
    if (o.pngKind == 1) {
        if (!Reduce(image, o, r))
            return false;
        LOGPALETTE log;
        log.palNumEntries = WORD(r.palette.size());
        log.palPalEntry = r.palette;
        palette = CreatePalette(&log);
        if (!palette)
            return false;
        const std::size_t n = r.palette.size();
        record.colorType = 3;
        // The smallest PNG depth that can hold every index: 5 colours take 4 bits, 17 take 8. The
        // rows handed over still have one index in each byte.
        record.bitDepth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
        record.palette = palette;
        record.paletteEntries = LONG(n);
        // A negative index means that the palette has no transparent entry, and the record's
        // transparency fields are then left alone.
        if (r.transparentIndex >= 0) {
            trans = PngTransValue(r.transparentIndex);
            record.trans = &trans;
            record.transCount = 1;
        }
        pixels = std::move(r.indexes);
    } else if (o.pngKind == 2) {
        // Grey levels, with the mask as the alpha plane.
        qlm::ScopedBuf grey;
        CvtOptions options;
        cvt32GetDefOptions(32, &options);
        HBUF out = 0;
        if (!cvt32BufType(2, 0, kCvtTypeRgb, kCvtTypeGrey, image.buffer, &out, &options, 0, 0, 0,
                          0)) {
            return false;
        }
        // Takes the new buffer over at once, so the early return below need not release it.
        grey.Reset(out);
        pixels.resize(std::size_t(image.width) * std::size_t(image.height));
        if (!buf32GetMem(out, 0, 0, image.width, image.height, pixels.data()))
            return false;
        // PNG colour type 4 is grey with alpha, 0 is plain grey.
        record.colorType = image.mask ? 4 : 0;
        record.bitDepth = 8;
    } else {
        rowBytes *= 3;
        // PNG colour type 6 is true colour with alpha, 2 without.
        record.colorType = image.mask ? 6 : 2;
        record.bitDepth = 8;
    }
    // True colour is written from the image's own rows.
    BYTE* start = pixels.empty() ? const_cast<BYTE*>(image.rgb) : pixels.data();
    // Rows lie without padding: at width 100 in true colour, row 2 starts at byte 600.
    for (int y = 0; y < image.height; ++y)
        rows[std::size_t(y)] = start + std::size_t(y) * rowBytes;
    record.rows = rows.data();
    // A palette image gets no alpha plane: its transparency is the single index set above, and
    // partial alpha was already mixed over white.
    record.alpha = const_cast<BYTE*>(o.pngKind == 1 ? nullptr : image.mask);
    const int result = Png_Write(&record);
    // Deleted after the write, successful or not, because the record uses the handle until then.
    if (palette)
        DeleteObject(palette);
    return result > 0;
}

// Accepts decimal text within low and high, both included, and leaves out unchanged on refusal.
// "12x" fails because parsing stops at the x.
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
        // Kept as a copy because i may move on to the value, and the error below must name the
        // option.
        const std::string a = argv[i];
        // An option that needs a value but stands last fails this test, falls through to the final
        // else and is reported as bad.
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
    // None was refused before decoding, so the default branch is not reached.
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
    // The size is asked for after a successful write only, and a file that cannot be found
    // afterwards counts as a failure too.
    if (!ok || stat(out, &st) != 0) {
        const std::string why = FailureText();
        std::fprintf(stderr, "lmdev code: %s: cannot write%s%s\n", out, why.empty() ? "" : ": ",
                     why.c_str());
        return 1;
    }
    // The type of st_size differs between platforms, so it is cast to match the format.
    std::printf("%s: %lld bytes\n", out, static_cast<long long>(st.st_size));
    return 0;
}

} // namespace lmdev
