// codec_bench: sizes, PSNR and times of our GIF (256 colours), PNG-8 and
// JPEG (quality 75) against the usual tools, over images the benchmark makes
// and every image in the folders given. Not a test: it prints a table.
//
//   codec_bench [--keep DIR] [--engine] [--method 0|1] [--dither D] [--loss L] [--colors N]
//               [DIR ...]
//
// Ours: colours N (default 256), palette mode 1, dither D (default 100),
// method 0, GIF loss L (default 0); PNG-8 and GIF share the reduction.
// --engine writes ours through the optimised image writer instead, with the
// same options (emphasis off, soften 0): what a cell's output file gets.
// --size-search P runs only the size search instead: per image, JPEG and GIF
// with a target of P percent of the file at the search's start value; it
// prints the value found, the trials and the distance to the target.
//
// The tools are used when installed: pngquant (PNG-8), ImageMagick's convert
// -colors 256 then gifsicle -O3 (GIF), cjpeg -optimize (JPEG). Every output
// is decoded by Qt's readers and compared over white with the source.
// convert gets what our GIF coder gets: partial alpha blended over white, only
// fully transparent pixels left transparent; GIF holds no partial alpha, and
// fed the raw source it would keep the unblended colours of soft edges.
#include "aik_image.h"
#include "cell_opti.h"
#include "codec_util.h"
#include "optimized_writer.h"
#include "pngfile.h"
#include "prefer_settings.h"
#include "preset_manager.h"
#include "q32base.h"
#include "qlmcvt.h"
#include "qlmjpgen.h"
#include "size_search.h"
#include "temp_files.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QRadialGradient>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Measures size, PSNR and time of several image coders over a list of pictures. main gathers the
// sources, drawn in code or read from folders, and Prepare turns each into RGB over white plus an
// optional mask, the one form that every coder of ours takes. GIF and PNG-8 are written from one
// shared colour reduction, JPEG straight from the RGB. Judge decodes each written file and
// compares it with the same white-blended pixels, and Print puts ours and the tool's result on one
// row. The size search is a separate path that replaces this table.
struct Source {
    std::string name;
    QImage image; // ARGB32 (not premultiplied)
};

// Starts out as a failure: ok becomes true in Judge once the file has been decoded, so a coder
// that did not run or wrote an unreadable file needs no extra handling before Print.
struct Result {
    bool ok = false;
    qint64 bytes = 0;
    double psnr = 0;
    double ms = 0;
};

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// RGB over white: what a page shows.
std::vector<BYTE> OverWhite(const QImage& image) {
    // The blend below multiplies by alpha itself, so it needs colours that are not premultiplied;
    // on premultiplied pixels alpha would count twice.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    std::vector<BYTE> out(std::size_t(argb.width()) * argb.height() * 3);
    std::size_t k = 0;
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            const int a = qAlpha(row[x]);
            for (int c : {qRed(row[x]), qGreen(row[x]), qBlue(row[x])}) {
                // Adding 127 before the division rounds to nearest. For c = 10 and a = 200 the sum
                // is 2000 + 14025 = 16025, or 62.84 in 255ths, and gives 63 where plain division
                // would give 62. Alpha 0 gives 255, white.
                out[k++] = BYTE((c * a + 255 * (255 - a) + 127) / 255);
            }
        }
    }
    return out;
}

double Psnr(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
    // A decoded picture with another pixel count scores 0 dB instead of being read past its end;
    // the check also keeps the mean below from dividing by zero.
    if (a.size() != b.size() || a.empty())
        return 0;
    double se = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        se += d * d;
    }
    const double mse = se / double(a.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The caller works out ms as an argument, before this body runs, so the time of decoding and
// comparing is not part of the coder's time.
Result Judge(const QString& path, const std::vector<BYTE>& reference, double ms) {
    Result r;
    QImageReader reader(path);
    // Pixels must stay in their stored order: a picture turned by its orientation tag would no
    // longer line up with the reference.
    reader.setAutoTransform(false);
    const QImage decoded = reader.read();
    if (decoded.isNull())
        return r;
    r.ok = true;
    r.bytes = QFileInfo(path).size();
    r.psnr = Psnr(reference, OverWhite(decoded));
    r.ms = ms;
    return r;
}

// ----- Images the benchmark makes -------------------------------------------

QImage Photo(int w, int h, unsigned seed, double grain) {
    QImage img(w, h, QImage::Format_ARGB32);
    // The seed is fixed by the caller, so a run draws the same picture as the one before and its
    // figures can be compared.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, grain);
    std::uniform_real_distribution<double> u(0, 1);
    // A few soft blobs over a sky-to-ground shading, with film grain.
    struct Blob {
        double x, y, r, c[3];
    };
    std::vector<Blob> blobs;
    for (int i = 0; i < 9; ++i) {
        // The draws stand in a braced list, which is evaluated left to right; as plain function
        // arguments their order, and so the picture, could change with the compiler. The radius is
        // 8 to 28 percent of the width.
        blobs.push_back({u(rng) * w,
                         u(rng) * h,
                         (0.08 + 0.2 * u(rng)) * w,
                         {u(rng) * 255, u(rng) * 255, u(rng) * 255}});
    }
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double t = double(y) / h;
            // From top to bottom red rises from 90 to 200 and blue falls from 220 to 70, while
            // green swings by 60 around 140 across the width.
            double c[3] = {90 + 110 * t, 140 + 60 * std::sin(x * 0.01), 220 - 150 * t};
            for (const Blob& b : blobs) {
                // d is the distance in blob radii. The weight is 1 at the centre and exp(-2),
                // about 0.14, at one radius, so blobs have no hard edge, and later ones cover
                // earlier ones.
                const double d = std::hypot(x - b.x, y - b.y) / b.r;
                const double wgt = std::exp(-d * d * 2);
                for (int k = 0; k < 3; ++k)
                    c[k] = c[k] * (1 - wgt) + b.c[k] * wgt;
            }
            // Fine texture, as foliage or fabric gives.
            const double tex =
                12 * std::sin(x * 0.37 + std::sin(y * 0.21) * 3) * std::cos(y * 0.29 + x * 0.05);
            int v[3];
            // Noise is drawn anew for each channel, which makes the grain coloured. Shading,
            // texture and noise together can leave the byte range, hence the clamp before packing.
            for (int k = 0; k < 3; ++k)
                v[k] = std::clamp(int(c[k] + tex + noise(rng)), 0, 255);
            row[x] = qRgb(v[0], v[1], v[2]);
        }
    }
    return img;
}

QImage Gradient(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    QPainter p(&img);
    // The gradient runs corner to corner and its fill covers the whole picture with opaque colour.
    // It has to come first, since a new QImage holds undefined pixels.
    QLinearGradient lin(0, 0, w, h);
    lin.setColorAt(0, QColor(20, 30, 120));
    lin.setColorAt(0.5, QColor(200, 60, 150));
    lin.setColorAt(1, QColor(250, 220, 120));
    p.fillRect(img.rect(), lin);
    // The highlight ends in alpha 0 at its radius, and the gradient keeps that last colour beyond
    // it, so the second full fill leaves the rest of the picture as it was.
    QRadialGradient rad(w * 0.7, h * 0.3, h * 0.4);
    rad.setColorAt(0, QColor(255, 255, 255, 200));
    rad.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(img.rect(), rad);
    return img;
}

// Large flat areas with antialiased text and edges: few main colours, but many in-between shades
// for the palette to hold.
QImage FlatText(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(QColor(245, 245, 240));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(0, 0, w, 60, QColor(30, 80, 160));
    p.setPen(Qt::white);
    QFont title("DejaVu Sans", 26, QFont::Bold);
    p.setFont(title);
    p.drawText(20, 42, "Spring Sale - 30% off");
    p.setPen(QColor(40, 40, 40));
    p.setFont(QFont("DejaVu Serif", 13));
    for (int i = 0; i < 9; ++i) {
        p.drawText(24, 100 + i * 26,
                   "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.");
    }
    p.setBrush(QColor(220, 60, 40));
    p.setPen(Qt::NoPen);
    // The label below is centred in this same rectangle; change both together.
    p.drawRoundedRect(w - 200, h - 80, 170, 50, 12, 12);
    p.setPen(Qt::white);
    p.setFont(QFont("DejaVu Sans", 16, QFont::Bold));
    p.drawText(QRect(w - 200, h - 80, 170, 50), Qt::AlignCenter, "Buy now");
    return img;
}

QImage Chart(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colours[] = {QColor(66, 133, 244), QColor(219, 68, 55), QColor(244, 180, 0),
                              QColor(15, 157, 88)};
    p.setPen(QColor(200, 200, 200));
    for (int y = 40; y < h - 40; y += 40)
        p.drawLine(50, y, w - 20, y);
    for (int i = 0; i < 12; ++i) {
        // The remainder spreads the heights without a random source and keeps bars below the top.
        // With h = 400 it is at most 279, so a bar is at most 319 high and starts at y = 41 or
        // lower. The height must stay above 120.
        const int bh = 40 + (i * 37) % (h - 120);
        // For w = 640 a slot is 550 / 12 = 45 pixels wide, of which the bar takes 37 and the gap
        // 8. The labels further down use the same slot width to sit under their bars.
        p.fillRect(60 + i * ((w - 90) / 12), h - 40 - bh, (w - 90) / 12 - 8, bh, colours[i % 4]);
    }
    QPainterPath line;
    // The loop's first point has the same x = 60, so the curve opens with a short vertical stroke
    // from here.
    line.moveTo(60, h - 80);
    for (int x = 60; x < w - 30; x += 10)
        line.lineTo(x, h / 2 + 80 * std::sin(x * 0.02));
    p.setPen(QPen(QColor(30, 30, 30), 3));
    p.drawPath(line);
    p.setFont(QFont("DejaVu Sans", 11));
    for (int i = 0; i < 12; ++i)
        p.drawText(60 + i * ((w - 90) / 12), h - 20, QString("Q%1").arg(i + 1));
    return img;
}

QImage AlphaLogo(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    // The clear is needed before painting over undefined pixels, and it leaves everything outside
    // the disc at alpha 0. The antialiased rim gets partial alpha, so this is the one made picture
    // for which Prepare keeps a mask.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(w / 2.0, h / 2.0, h * 0.45);
    g.setColorAt(0, QColor(255, 200, 60));
    g.setColorAt(1, QColor(230, 90, 20));
    p.setBrush(g);
    p.setPen(QPen(QColor(120, 40, 10), 4));
    p.drawEllipse(QPointF(w / 2.0, h / 2.0), h * 0.42, h * 0.42);
    p.setPen(Qt::white);
    p.setFont(QFont("DejaVu Sans", int(h * 0.12), QFont::Bold));
    p.drawText(img.rect(), Qt::AlignCenter, "LOGO");
    return img;
}

QImage Screenshot(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    QPainter p(&img);
    QLinearGradient bar(0, 0, 0, 32);
    bar.setColorAt(0, QColor(230, 230, 235));
    bar.setColorAt(1, QColor(200, 200, 210));
    // This and the next two rectangles tile the picture without a gap; a part left out would show
    // undefined pixels.
    p.fillRect(0, 0, w, 32, bar);
    p.fillRect(0, 32, 180, h - 32, QColor(50, 55, 65));
    p.fillRect(180, 32, w - 180, h - 32, Qt::white);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(QFont("DejaVu Sans", 10));
    p.setPen(QColor(220, 220, 220));
    for (int i = 0; i < 14; ++i)
        p.drawText(16, 60 + i * 24, QString("Folder %1").arg(i));
    p.setPen(QColor(30, 30, 30));
    for (int i = 0; i < 16; ++i) {
        if (i % 2)
            p.fillRect(180, 40 + i * 22, w - 180, 22, QColor(240, 244, 250));
        p.drawText(196, 56 + i * 22,
                   QString("document-%1.txt      %2 KB      2024-05-%3")
                       .arg(i)
                       .arg(i * 37 + 3)
                       .arg(10 + i));
    }
    return img;
}

QImage Clouds(int w, int h, unsigned seed) {
    // Value noise summed over octaves: sky with clouds.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    // 256 cells need 257 lattice points per side, so that the last cell also has a right and a
    // lower neighbour.
    const int g = 257;
    std::vector<double> lattice(std::size_t(g) * g);
    for (double& v : lattice)
        v = u(rng);
    auto at = [&](double x, double y) {
        // Wrapping at 256 keeps xi + 1 and yi + 1 at 256 or less, inside the lattice. The finest
        // octave at x = 639 asks for 319.5, which lands in cell 63. Coordinates must not be
        // negative, as the remainder would be too.
        const int xi = int(x) % (g - 1), yi = int(y) % (g - 1);
        const double fx = x - std::floor(x), fy = y - std::floor(y);
        // The cubic weight has slope 0 at both ends, so neighbouring cells meet without a visible
        // crease; a fraction of 0.25 becomes 0.156.
        const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        const double a = lattice[std::size_t(yi) * g + xi],
                     b = lattice[std::size_t(yi) * g + xi + 1];
        const double c = lattice[std::size_t(yi + 1) * g + xi],
                     d = lattice[std::size_t(yi + 1) * g + xi + 1];
        return (a * (1 - sx) + b * sx) * (1 - sy) + (c * (1 - sx) + d * sx) * sy;
    };
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Each octave halves the strength and doubles the frequency, from 64 pixels per cell
            // down to 2. The six strengths add up to 63/64, so n stays below 1.
            double n = 0, amp = 0.5, f = 1.0 / 64;
            for (int o = 0; o < 6; ++o, amp *= 0.5, f *= 2)
                n += amp * at(x * f, y * f);
            // Noise up to 0.45 is clear sky and from 0.85 full cloud; 0.65 gives an even mix of
            // the two colours.
            const double cloud = std::clamp((n - 0.45) * 2.5, 0.0, 1.0);
            const double t = double(y) / h;
            const int r = int((40 + 80 * t) * (1 - cloud) + 250 * cloud);
            const int gg = int((110 + 70 * t) * (1 - cloud) + 250 * cloud);
            const int b = int((200 + 40 * t) * (1 - cloud) + 255 * cloud);
            row[x] = qRgb(std::min(r, 255), std::min(gg, 255), std::min(b, 255));
        }
    }
    return img;
}

std::vector<Source> MadeImages() {
    // The names become the stems of the files written in the work folder, so they must differ from
    // each other and suit a file name.
    return {
        {"gen-photo-grain", Photo(640, 480, 7, 5.0)}, {"gen-photo-smooth", Photo(800, 533, 8, 1.5)},
        {"gen-clouds", Clouds(640, 400, 3)},          {"gen-gradient", Gradient(640, 400)},
        {"gen-flat-text", FlatText(600, 360)},        {"gen-chart", Chart(640, 400)},
        {"gen-screenshot", Screenshot(720, 420)},     {"gen-alpha-logo", AlphaLogo(320, 320)},
    };
}

// ----- Our coders -----------------------------------------------------------

struct Prepared {
    std::vector<BYTE> rgb;  // over white
    std::vector<BYTE> mask; // 0 transparent, else opaque; empty when opaque
    int w = 0, h = 0;
};

Prepared Prepare(const QImage& image) {
    Prepared p;
    p.w = image.width();
    p.h = image.height();
    p.rgb = OverWhite(image);
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    bool any = false;
    std::vector<BYTE> mask(std::size_t(p.w) * p.h);
    for (int y = 0; y < p.h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < p.w; ++x) {
            const int a = qAlpha(row[x]);
            // The alpha value itself is stored, not just 0 or 255. Readers must test for zero: a
            // soft edge with alpha 40 counts as opaque, because its colour is already blended over
            // white.
            mask[std::size_t(y) * p.w + x] = BYTE(a);
            any = any || a != 255;
        }
    }
    // One pixel with partial alpha is enough to keep the mask, even if none is fully transparent.
    // An empty mask tells the coders that the picture is opaque.
    if (any)
        p.mask = std::move(mask);
    return p;
}

using qlm::codec_util::Reduced;

bool Reduce(const Prepared& p, int method, int dither, int colours, Reduced& out) {
    CvtReduceRequest req;
    req.paletteMode = kCvtPaletteOptimal;
    req.colours = colours;
    req.dither = dither;
    req.method = method;
    // A null mask stands for an opaque picture, since an empty vector has no pixels to point at.
    const BYTE* mask = p.mask.empty() ? nullptr : p.mask.data();
    return qlm::codec_util::Reduce(p.w, p.h, p.rgb.data(), mask, req, out);
}

// The loss is applied here and not in Reduce, so the PNG-8 written from the same reduction is not
// touched by it.
bool WriteGif(const Prepared& p, const Reduced& r, int loss, const std::string& path) {
    return qlm::codec_util::WriteGif(path.c_str(), p.w, p.h, r, false, loss);
}

bool WritePng8(const Prepared& p, const Reduced& r, const std::string& path) {
    LOGPALETTE log;
    log.palNumEntries = WORD(r.palette.size());
    log.palPalEntry = r.palette;
    const HPALETTE pal = CreatePalette(&log);
    // Row pointers into the index array, one byte per pixel. The cast is there because the record
    // takes non-const rows; r must outlive the write.
    std::vector<BYTE*> rows(std::size_t(p.h));
    for (int y = 0; y < p.h; ++y)
        rows[std::size_t(y)] = const_cast<BYTE*>(&r.indexes[std::size_t(y) * p.w]);
    const std::size_t n = r.palette.size();
    // The record keeps the address of this variable, so it has to live until Png_Write returns.
    // With no transparent colour the index is negative and the value is not handed over.
    PngTransValue trans = PngTransValue(r.transparentIndex);
    PngFileRecord rec;
    rec.path = path.c_str();
    rec.colorType = 3;
    // Picks the smallest PNG depth that can hold the highest index: 4 entries fit in 2 bits, 5
    // need 4 bits, and 17 need the full 8.
    rec.bitDepth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
    rec.width = p.w;
    rec.height = p.h;
    rec.filter = 0;
    rec.compression = 9;
    rec.palette = pal;
    rec.paletteEntries = LONG(n);
    if (r.transparentIndex >= 0) {
        rec.trans = &trans;
        rec.transCount = 1;
    }
    rec.background = 0xFFFFFF;
    rec.rows = rows.data();
    const int ok = Png_Write(&rec);
    // The palette handle is released here whether or not the write worked, so the result is stored
    // first.
    DeleteObject(pal);
    return ok > 0;
}

bool WriteJpeg(const Prepared& p, const std::string& path) {
    qlm::ScopedBuf rgb;
    // The mask is not used: JPEG has no transparency, and the pixels are already blended over
    // white. The buffer belongs to the scoped holder and goes with it on each return.
    if (!qlm::codec_util::MakeRgbBuffer(p.w, p.h, p.rgb.data(), rgb))
        return false;
    JpegSaveRecord rec;
    rec.mode = 2; // standard, optimised Huffman tables
    rec.subsampling = kJpegSubsample411;
    rec.quality = 75;
    rec.secondQuality = 75;
    return JpegSave(path.c_str(), &rec, rgb.Get()) != 0;
}

// ----- Our coders through the optimised image writer ---------------------------

struct EngineOptions {
    // main fills this struct by position, as method, dither, colours, loss. All four are int, so a
    // changed field order would still compile and silently swap the options.
    int method = 0;
    int dither = 100;
    int colours = 256;
    int loss = 0;
};

// The source as the writer gets it: RGB over white, transparent only where
// alpha is 0 (what the GIF path above is given).
bool MakeEngineImage(const Prepared& p, CQAikImage& image) {
    // The frame is allocated before its buffer and mask are filled. An opaque picture gets no mask
    // here, just as Prepare leaves its own empty.
    if (!image.AllocFrames(1, p.w, p.h, 24))
        return false;
    ImageFrame& f = *image.GetFrame(0);
    if (!buf32MergeMem(f.buffer, 0, 0, p.rgb.data(), p.w, p.h))
        return false;
    if (!p.mask.empty()) {
        f.mask = static_cast<BYTE*>(std::malloc(p.mask.size()));
        if (!f.mask)
            return false;
        for (std::size_t i = 0; i < p.mask.size(); ++i)
            f.mask[i] = p.mask[i] == 0 ? 0 : 255;
    }
    return true;
}

bool WriteEngine(CQAikImage& image, int format, const EngineOptions& o, const std::string& path) {
    CCellOpti settings;
    // The options of all three formats are filled in on each call, and format selects the one to
    // write: main passes 0 for JPEG, 1 for GIF and 2 for PNG. Values are set outright, so the
    // presets do not decide what is compared.
    settings.format = format;
    JpegOptions& jpeg = settings.jpegOptions;
    jpeg.colour = 0;
    jpeg.soften = 0;
    jpeg.subsampling = 1;
    jpeg.mode = 2;
    jpeg.quality = 75;
    jpeg.secondQuality = 75;
    GifOptions& gif = settings.gifOptions;
    gif.colourType = 1;
    gif.soften = 0;
    gif.interlace = 0;
    gif.dither = BYTE(o.dither);
    gif.palette = 0;
    gif.emphasisChannel = 0;
    gif.SetColours(o.colours);
    gif.method = BYTE(o.method);
    gif.SetWebSnap(0);
    gif.SetLoss(o.loss);
    gif.frameOptimizeOff = 0;
    PngOptions& png = settings.pngOptions;
    png.kind = 1;
    png.soften = 0;
    png.interlace = 0;
    png.dither = BYTE(o.dither);
    png.palette = 0;
    png.emphasisChannel = 0;
    png.filter = 0;
    png.alpha = 0;
    png.SetColours(o.colours);
    png.method = BYTE(o.method);
    png.SetWebSnap(0);
    return qlm::engine::SaveOptimizedImage(&settings, nullptr, nullptr, &image, &image,
                                           path.c_str(), 1) == 1;
}

// ----- The tools --------------------------------------------------------------

bool Have(const char* tool) {
    return !QStandardPaths::findExecutable(tool).isEmpty();
}

bool Run(const QString& program, const QStringList& args, const QString& stdoutFile = {}) {
    QProcess proc;
    if (!stdoutFile.isEmpty())
        proc.setStandardOutputFile(stdoutFile);
    // Arguments go to the program as a list without a shell, so spaces in a path need no quoting.
    proc.start(program, args);
    // Waits up to ten minutes. A program that did not start or ran out of time gives false here,
    // before the exit state is looked at; a crash and a nonzero exit code count as failure too.
    return proc.waitForFinished(600000) && proc.exitStatus() == QProcess::NormalExit &&
           proc.exitCode() == 0;
}

void Print(const char* image, const char* format, const Result& ours, const Result& tool,
           const char* toolName) {
    std::printf("%-26s %-7s", image, format);
    if (ours.ok)
        std::printf(" %9lld %7.2f %8.1f", ours.bytes, ours.psnr, ours.ms);
    else
        std::printf(" %9s %7s %8s", "fail", "-", "-");
    if (tool.ok) {
        // The last figures compare ours with the tool: 30000 bytes against 40000 print as 75.0%,
        // and a positive PSNR difference means ours is closer to the source.
        std::printf(" | %9lld %7.2f %8.1f | %6.1f%% %+6.2f  %s\n", tool.bytes, tool.psnr, tool.ms,
                    100.0 * double(ours.bytes) / double(tool.bytes), ours.psnr - tool.psnr,
                    toolName);
    } else {
        std::printf(" | %9s %7s %8s |\n", "-", "-", "-");
    }
}

// The size-search table: the trials a search needs and how close it gets.
void RunSizeSearches(const std::vector<Source>& sources, int percent) {
    // The searches start from the default presets, as a first start has them.
    SetDefaultPreferSettings();
    // The manager lives on this stack frame but is registered for the engine to use, so it must be
    // unregistered before the function ends.
    CPresetManager presets;
    presets.LoadDefaults();
    SetPresetManager(&presets);
    std::printf("%-26s %-5s %9s %6s %9s %6s %8s %8s\n", "image", "fmt", "target", "value",
                "size", "trials", "off %", "ms");
    for (const Source& s : sources) {
        const Prepared p = Prepare(s.image);
        CQAikImage image;
        if (!MakeEngineImage(p, image)) {
            std::printf("%-26s cannot be prepared for the writer\n", s.name.c_str());
            continue;
        }
        for (int format : {0, 1}) {
            CCellOpti settings;
            settings.SetDefaults();
            settings.format = format;
            int lower = 0, start = 0, upper = 0;
            // Only the start value is used here; it sets the file size from which the target is
            // taken.
            qlm::engine::SizeSearchBounds(format, &lower, &start, &upper);
            // The file at the start value gives the scale of the target.
            long long startSize = -1;
            {
                // The trial value goes into a copy, so that the search below begins with the
                // unchanged default settings.
                CCellOpti copy;
                copy.CopyFrom(&settings);
                // The value searched is the quality for JPEG and the number of colours for GIF.
                if (format == 0)
                    copy.jpegOptions.quality = copy.jpegOptions.secondQuality = BYTE(start);
                else
                    copy.gifOptions.SetColours(start);
                // The file is created at once under a name of its own. An empty path means it
                // could not be made; then startSize stays -1 and the format is reported and
                // skipped.
                const std::string path =
                    qlm::CreateTempFileExclusive(qlm::ProcessTempDir(), settings.GetExtension());
                if (!path.empty() && qlm::engine::SaveOptimizedImage(&copy, nullptr, nullptr, &image, &image,
                                                    path.c_str(), 1) == 1)
                    startSize = QFileInfo(QString::fromStdString(path)).size();
                // The file goes whether or not the save worked, and its size has to be read before
                // this point.
                std::remove(path.c_str());
            }
            if (startSize <= 0) {
                std::printf("%-26s %-5s cannot be written\n", s.name.c_str(),
                            format ? "gif" : "jpeg");
                continue;
            }
            // At 60 percent a start file of 50000 bytes gives a target of 30000. The lower limit
            // of 1 matters for tiny results, because the target is a divisor in the printed
            // distance.
            const long long target = std::max(1LL, startSize * percent / 100);
            qlm::engine::CSizeSearch search;
            const auto begin = Clock::now();
            // The order is Init, target, search. A failed Init is noticed just after the target is
            // set, and the short-circuit then keeps the search from running. The time printed
            // covers all three.
            const bool ok = search.Init(&settings, nullptr, nullptr, &image, &image, nullptr);
            search.SetTarget(target);
            if (!ok || !qlm::engine::OptimizeToSize(&search)) {
                std::printf("%-26s %-5s search failed\n", s.name.c_str(), format ? "gif" : "jpeg");
                continue;
            }
            // The distance is signed: a best size of 29400 for a target of 30000 prints -2.0%, a
            // file smaller than asked.
            std::printf("%-26s %-5s %9lld %6d %9lld %6d %+7.1f%% %8.1f\n", s.name.c_str(),
                        format ? "gif" : "jpeg", target, search.BestValue(), search.BestSize(),
                        search.Trials(), 100.0 * double(search.BestSize() - target) / double(target),
                        Ms(begin));
        }
    }
    // Takes back the pointer to the local manager before it is destroyed; the early exits above
    // only continue the loops, so they all come through here.
    SetPresetManager(nullptr);
}

} // namespace

int main(int argc, char** argv) {
    // Has to be set before the application object, which reads it to choose its platform.
    // Offscreen lets the benchmark run without a display, and a value from the user is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    QString keep;
    bool engine = false;
    int sizeSearch = 0;
    int method = 0;
    int loss = 0;
    int dither = 100;
    int colours = 256;
    // Drawing text needs the application object's fonts, so this cannot move above it.
    std::vector<Source> sources = MadeImages();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Each option with a value checks that one follows. As the last argument it falls through
        // to the final branch and is taken for a folder name.
        if (a == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else if (a == "--engine") {
            engine = true;
        } else if (a == "--size-search" && i + 1 < argc) {
            // Zero means no size search, so the clamp to at least 1 also makes sure that the
            // option switches it on, even when the text is not a number.
            sizeSearch = std::clamp(std::atoi(argv[++i]), 1, 1000);
        } else if (a == "--method" && i + 1 < argc) {
            method = std::atoi(argv[++i]);
        } else if (a == "--dither" && i + 1 < argc) {
            dither = std::atoi(argv[++i]);
        } else if (a == "--colors" && i + 1 < argc) {
            colours = std::clamp(std::atoi(argv[++i]), 2, 256);
        } else if (a == "--loss" && i + 1 < argc) {
            loss = std::atoi(argv[++i]);
        } else {
            // Reads the files of this one folder, sorted by name so that rows keep their order
            // between runs; subfolders are not entered, and files Qt cannot read are passed over.
            const QDir dir(QString::fromStdString(a));
            const QStringList files = dir.entryList(QDir::Files, QDir::Name);
            for (const QString& f : files) {
                QImageReader reader(dir.filePath(f));
                QImage img = reader.read();
                if (img.isNull())
                    continue;
                sources.push_back({QFileInfo(f).completeBaseName().toStdString(),
                                   img.convertToFormat(QImage::Format_ARGB32)});
            }
        }
    }
    // The folder is deleted with this object at the end of main, so it must be declared here,
    // outside the loop. --keep puts the files elsewhere, where they stay.
    QTemporaryDir temp;
    const QString work = keep.isEmpty() ? temp.path() : keep;
    QDir().mkpath(work);
    // The writer reads preferences and makes temporary files: keep both in
    // the work folder, away from the user's own.
    if (engine || sizeSearch) {
        // The folder takes the variable's name in lower case, such as qlm_temp_dir. Values already
        // in the environment win. This must be done before the first call into the writer.
        for (const char* name : {"QLM_REGISTRY_DIR", "QLM_TEMP_DIR"}) {
            const QString dir = work + "/" + QString(name).toLower();
            QDir().mkpath(dir);
            if (!std::getenv(name))
                setenv(name, QFile::encodeName(dir).constData(), 1);
        }
        if (sizeSearch) {
            RunSizeSearches(sources, sizeSearch);
            return 0;
        }
        std::printf("ours: the optimised image writer\n");
    }
    const EngineOptions engineOptions{method, dither, colours, loss};
    const bool pngquant = Have("pngquant");
    // Both programs are needed, since the GIF that convert makes is the input of gifsicle.
    const bool magick = Have("convert") && Have("gifsicle");
    const bool cjpeg = Have("cjpeg");

    std::printf("%-26s %-7s %9s %7s %8s | %9s %7s %8s | %7s %6s\n", "image", "format", "ours B",
                "PSNR", "ms", "tool B", "PSNR", "ms", "size", "dPSNR");
    for (const Source& s : sources) {
        const Prepared p = Prepare(s.image);
        // Ours and the tools are judged against these same pixels, whichever input file a tool was
        // given.
        const std::vector<BYTE> reference = p.rgb;
        const QString base = work + "/" + QString::fromStdString(s.name);
        const QString src = base + "-src.png";
        s.image.save(src);
        const QString ppm = base + "-src.ppm";
        // The image wraps p.rgb without copying it. The explicit stride is needed because the rows
        // are packed, while QImage would otherwise expect them padded to 4 bytes: 15 against 16
        // for a width of 5.
        QImage(p.rgb.data(), p.w, p.h, p.w * 3, QImage::Format_RGB888).save(ppm);
        QString gifSource = src;
        // An opaque picture needs no separate input, and convert then reads the same file as
        // pngquant.
        if (!p.mask.empty()) {
            gifSource = base + "-gifsrc.png";
            QImage prepared(p.w, p.h, QImage::Format_ARGB32);
            for (int y = 0; y < p.h; ++y) {
                QRgb* row = reinterpret_cast<QRgb*>(prepared.scanLine(y));
                for (int x = 0; x < p.w; ++x) {
                    const std::size_t i = std::size_t(y) * p.w + x;
                    row[x] = qRgba(p.rgb[i * 3], p.rgb[i * 3 + 1], p.rgb[i * 3 + 2],
                                   p.mask[i] == 0 ? 0 : 255);
                }
            }
            prepared.save(gifSource);
        }

        // Built once per picture, before any timer starts, so filling it is not counted in the
        // times of ours.
        CQAikImage engineImage;
        if (engine && !MakeEngineImage(p, engineImage)) {
            std::printf("%-26s cannot be prepared for the writer\n", s.name.c_str());
            continue;
        }
        // Chooses between the two ways to write ours. The format number matters just to the
        // engine; the callable passed as plain runs only without it.
        auto writeOurs = [&](int format, const QString& path, auto plain) {
            return engine ? WriteEngine(engineImage, format, engineOptions, path.toStdString())
                          : plain();
        };

        // GIF, 256 colours.
        Result ours, tool;
        auto start = Clock::now();
        Reduced reduced;
        // The engine does its own reduction, so this step is skipped and reduced stays empty; the
        // callables that read it are not run in that case.
        const bool reducedOk = engine || Reduce(p, method, dither, colours, reduced);
        // Kept apart because PNG-8 reuses the reduction. The GIF time already contains it, as its
        // timer starts before Reduce; PNG-8 adds it, so 40 ms of reducing and 15 ms of writing
        // count as 55.
        const double reduceMs = engine ? 0.0 : Ms(start);
        if (reducedOk && writeOurs(1, base + "-ours.gif", [&] {
                return WriteGif(p, reduced, loss, (base + "-ours.gif").toStdString());
            })) {
            ours = Judge(base + "-ours.gif", reference, Ms(start));
        }
        if (magick) {
            start = Clock::now();
            // The tool's time includes starting both processes and their file reads and writes,
            // which ours does not pay for in the same way.
            if (Run("convert", {gifSource, "-colors", "256", base + "-im.gif"}) &&
                Run("gifsicle", {"-O3", base + "-im.gif", "-o", base + "-tool.gif"})) {
                tool = Judge(base + "-tool.gif", reference, Ms(start));
            }
        }
        Print(s.name.c_str(), "GIF", ours, tool, "convert+gifsicle");

        // PNG-8 from the same reduction.
        ours = tool = {};
        start = Clock::now();
        if (reducedOk && writeOurs(2, base + "-ours.png", [&] {
                return WritePng8(p, reduced, (base + "-ours.png").toStdString());
            })) {
            ours = Judge(base + "-ours.png", reference, Ms(start) + reduceMs);
        }
        if (pngquant) {
            start = Clock::now();
            // --force lets it replace the output of an earlier run in a kept folder, and -- ends
            // the options, so a path cannot be taken for one.
            if (Run("pngquant", {"--force", "--output", base + "-tool.png", "--", src})) {
                tool = Judge(base + "-tool.png", reference, Ms(start));
            }
        }
        Print(s.name.c_str(), "PNG-8", ours, tool, "pngquant");

        // JPEG quality 75.
        ours = tool = {};
        start = Clock::now();
        // Does not depend on reducedOk: JPEG needs no palette, so it is still measured when the
        // reduction fails.
        if (writeOurs(0, base + "-ours.jpg",
                      [&] { return WriteJpeg(p, (base + "-ours.jpg").toStdString()); })) {
            ours = Judge(base + "-ours.jpg", reference, Ms(start));
        }
        if (cjpeg) {
            start = Clock::now();
            // cjpeg writes the picture to its standard output, which Run sends to the file.
            if (Run("cjpeg", {"-quality", "75", "-optimize", ppm}, base + "-tool.jpg")) {
                tool = Judge(base + "-tool.jpg", reference, Ms(start));
            }
        }
        Print(s.name.c_str(), "JPEG75", ours, tool, "cjpeg -optimize");
        // Shows the finished rows at once, also when the output goes to a file or pipe, while the
        // next picture is still being worked on.
        std::fflush(stdout);
    }
    return 0;
}
