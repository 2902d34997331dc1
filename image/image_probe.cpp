/*
 * Reads just enough of a file to learn its size, so that oversized images can be refused before
 * decoding. ProbeImage picks a reader by the caller's kind: GIF is walked block by block, PNG
 * takes a fixed header, JPEG steps through its segments, and other formats go through Qt. A file
 * that makes no sense to its reader leaves known false, and ProbeFits lets such a probe pass, so
 * it refuses only on sizes really read.
 */
#include "image_probe.h"

#include "chunk_bounds.h"
#include "decode_limits.h"
#include "decoder_messages.h"
#include "message.h"

#include <QtCore/QFile>
#include <QtGui/QImageReader>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace qlm {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

int Byte(std::FILE* f) { return std::fgetc(f); }

bool Read(std::FILE* f, void* out, std::size_t n) { return std::fread(out, 1, n, f) == n; }

// Walks length-prefixed blocks up to the zero-length one. Seeking past the end of a file succeeds,
// so a cut-off block shows only when the next length byte is missing.
bool SkipSubBlocks(std::FILE* f) {
    for (;;) {
        const int n = Byte(f);
        if (n == EOF) return false;
        if (n == 0) return true;
        if (std::fseek(f, n, SEEK_CUR) != 0) return false;
    }
}

// The union of the frames; damage after complete frames ends the walk, as
// the decoder keeps those frames.
ImageProbe ProbeGif(std::FILE* f) {
    ImageProbe p;
    unsigned char head[13];
    if (!Read(f, head, 13) ||
        (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0))
        return p;
    // A colour table holds 3 bytes for each of 2 << n entries: n = 7 gives 256 entries, 768 bytes.
    if ((head[10] & 0x80) && std::fseek(f, 3L * (2L << (head[10] & 7)), SEEK_CUR) != 0) return p;
    p.known = true;
    for (;;) {
        const int b = Byte(f);
        if (b == EOF || b == 0x3B) break;
        if (b == 0x21) {
            const int label = Byte(f);
            if (label == 0xF9) { // graphic control: flags first
                const int n = Byte(f);
                if (n == EOF) break;
                if (n > 0) {
                    const int flags = Byte(f);
                    if (flags == EOF || std::fseek(f, n - 1, SEEK_CUR) != 0) break;
                    p.keyed = p.keyed || (flags & 1);
                }
                // A zero length was itself the terminator, so nothing is left to skip.
                if (n > 0 && !SkipSubBlocks(f)) break;
                continue;
            }
            if (label == EOF || !SkipSubBlocks(f)) break;
            continue;
        }
        if (b != 0x2C) break;
        unsigned char d[9];
        if (!Read(f, d, 9)) break;
        const int left = d[0] | (d[1] << 8), top = d[2] | (d[3] << 8);
        const int w = d[4] | (d[5] << 8), h = d[6] | (d[7] << 8);
        if ((d[8] & 0x80) && std::fseek(f, 3L * (2L << (d[8] & 7)), SEEK_CUR) != 0) break;
        // The LZW code size byte comes before the data. A frame counts only after its data were
        // walked to the end, so a truncated last frame adds nothing.
        if (Byte(f) == EOF || !SkipSubBlocks(f)) break;
        if (w == 0 || h == 0) continue;
        // A frame at left 10 with width 100 needs a canvas 110 wide.
        p.width = std::max<std::int64_t>(p.width, left + w);
        p.height = std::max<std::int64_t>(p.height, top + h);
        p.pixels += std::int64_t(w) * h;
        ++p.frames;
    }
    return p;
}

ImageProbe ProbePng(std::FILE* f) {
    ImageProbe p;
    static const unsigned char kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Signature 8, chunk length 4, type 4, width 4 and height 4 bytes: hence the type at 12, the
    // width at 16 and the height at 20.
    unsigned char head[24];
    if (!Read(f, head, 24) || std::memcmp(head, kSig, 8) != 0 ||
        std::memcmp(head + 12, "IHDR", 4) != 0)
        return p;
    auto be32 = [](const unsigned char* q) {
        return (std::uint32_t(q[0]) << 24) | (std::uint32_t(q[1]) << 16) |
               (std::uint32_t(q[2]) << 8) | q[3];
    };
    p.known = true;
    p.width = be32(head + 16);
    p.height = be32(head + 20);
    p.frames = 1;
    return p;
}

ImageProbe ProbeJpeg(std::FILE* f) {
    ImageProbe p;
    if (Byte(f) != 0xFF || Byte(f) != 0xD8) return p;
    for (;;) {
        int b = Byte(f);
        if (b != 0xFF) return p;
        do b = Byte(f);
        while (b == 0xFF);
        if (b == EOF || b == 0xD9 || b == 0xDA) return p;
        // These markers stand alone, with no length after them.
        if (b == 0x01 || (b >= 0xD0 && b <= 0xD7)) continue;
        unsigned char len[2];
        if (!Read(f, len, 2)) return p;
        const int length = (len[0] << 8) | len[1];
        if (length < 2) return p;
        // The three excluded codes lie within the range but are not frame headers.
        const bool sof = b >= 0xC0 && b <= 0xCF && b != 0xC4 && b != 0xC8 && b != 0xCC;
        if (sof) {
            unsigned char s[5];
            if (length < 7 || !Read(f, s, 5)) return p;
            p.known = true;
            p.height = (s[1] << 8) | s[2];
            p.width = (s[3] << 8) | s[4];
            p.frames = 1;
            const int components = Byte(f);
            p.components = components == EOF ? 0 : components;
            return p;
        }
        // The length counts its own two bytes. Whole segments are skipped, so a thumbnail inside
        // one is not taken for the image.
        if (std::fseek(f, length - 2, SEEK_CUR) != 0) return p;
    }
}

ImageProbe ProbeOther(const char* path) {
    ImageProbe p;
    if (!PngChunksFitFile(path)) return p; // the reader of other formats refuses it
    const qlm::DecoderMessages quiet;
    QImageReader reader(QFile::decodeName(QByteArray(path)));
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) return p;
    // Not every Qt format handler can tell the size without decoding; an invalid size leaves the
    // probe unknown.
    const QSize size = reader.size();
    if (!size.isValid()) return p;
    p.known = true;
    p.width = size.width();
    p.height = size.height();
    p.frames = 1; // the reader of other formats takes the first image only
    return p;
}

} // namespace

ImageProbe ProbeImage(const char* path, ProbeKind kind) {
    if (!path || !*path) return {};
    if (kind == ProbeKind::Other) return ProbeOther(path);
    FilePtr file(std::fopen(path, "rb"));
    if (!file) return {};
    switch (kind) {
    case ProbeKind::Gif: return ProbeGif(file.get());
    case ProbeKind::Png: return ProbePng(file.get());
    case ProbeKind::Jpeg: return ProbeJpeg(file.get());
    default: return {};
    }
}

bool ProbeFits(const ImageProbe& probe, int sub) {
    if (!probe.known) return true;
    if (probe.width > kMaxCanvasSide) {
        ReportError(20100, 5001, 1100, 10);
        return false;
    }
    if (probe.height > kMaxCanvasSide) {
        ReportError(20101, 5001, 1100, 20);
        return false;
    }
    // Each frame becomes a canvas-size 24-bit frame or clone and two mask
    // versions: about five bytes a canvas pixel and frame.
    const std::int64_t derived = probe.frames * probe.width * probe.height;
    // Both sides are at most 32000 by now, which keeps the product far from overflow. 50 frames of
    // 1000 x 1000 count as 50,000,000 against half the limit; a single frame is not held to it.
    if (probe.frames > 1 && derived > GetDecodeLimits().maxBytes / 2) {
        ReportError(1001, 12301, sub, 5);
        return false;
    }
    return true;
}

} // namespace qlm
