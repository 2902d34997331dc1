// The loaders of CQAikImage: GIF, JPEG, PNG, layered files and every other
// format of the file library.
#include "aik_image.h"

#include "buf_for_write.h"
#include "codepage.h"
#include "decode_limits.h"
#include "files.h"
#include "gdi_palette.h"
#include "global_memory.h"
#include "image_probe.h"
#include "message.h"
#include "pngfile.h"
#include "q32file.h"
#include "qlmcvt.h"
#include "qlmgifsa.h"
#include "qlmjpgen.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int kModule = 12301;
constexpr int kSubGif = 100;
constexpr int kSubJpeg = 200;
constexpr int kSubPng = 201;
constexpr int kSubOther = 300;

// The loaders that call this require an empty image, because they fill m_frames without freeing
// what was there. The entry points call FreeFrames first for that reason.
bool Usable(const char* path, int frames) {
    return path && *path && frames == 0 && FileExists(path);
}

// Owns a palette handle until released.
class ScopedPalette {
public:
    ScopedPalette() = default;
    explicit ScopedPalette(HPALETTE p) : m_p(p) {}
    ~ScopedPalette() { Reset(); }
    ScopedPalette(const ScopedPalette&) = delete;
    ScopedPalette& operator=(const ScopedPalette&) = delete;
    HPALETTE Get() const { return m_p; }
    HPALETTE Release() { HPALETTE p = m_p; m_p = 0; return p; }
    // Deletes the palette held so far, so it must not be given the handle it already holds.
    void Reset(HPALETTE p = 0) {
        if (m_p) DeleteObject(m_p);
        m_p = p;
    }

private:
    HPALETTE m_p = 0;
};

// A palette of at least minEntries entries from 4-byte R, G, B, 0 entries;
// the entries past the table are zero.
HPALETTE PaletteFrom4(const BYTE* entries, int count, int minEntries) {
    LOGPALETTE lp;
    // The size is the larger of the table and what the pixels can address, kept within 2 to 256. A
    // table of 4 entries with minEntries 8 gives 8 entries, the last 4 black. A null table gives
    // an all-black palette.
    const int n = std::clamp(std::max(count, minEntries), 2, 256);
    lp.palNumEntries = WORD(n);
    lp.palPalEntry.assign(std::size_t(n), PALETTEENTRY{});
    for (int i = 0; i < std::min(count, n) && entries; ++i)
        lp.palPalEntry[std::size_t(i)] = {entries[i * 4], entries[i * 4 + 1], entries[i * 4 + 2], 0};
    return CreatePalette(&lp);
}

std::vector<PALETTEENTRY> EntriesOf(HPALETTE palette) {
    // The first call passes no array and only asks for the number of entries; the second fills the
    // vector.
    std::vector<PALETTEENTRY> e(GetPaletteEntries(palette, 0, 0, nullptr));
    if (!e.empty()) GetPaletteEntries(palette, 0, UINT(e.size()), e.data());
    return e;
}

// The first colour from 0x010102 upward that no entry has; 0x010101 for an
// empty palette.
COLORREF FreeColour(const std::vector<PALETTEENTRY>& entries) {
    if (entries.empty()) return 0x010101;
    std::vector<COLORREF> used;
    used.reserve(entries.size());
    for (const auto& e : entries) used.push_back(RGB(e.peRed, e.peGreen, e.peBlue));
    // Sorted for the binary search below. With 0x010102 and 0x010103 in use the answer is
    // 0x010104; each step passes one used colour, so the search ends.
    std::sort(used.begin(), used.end());
    COLORREF c = 0x010102;
    while (std::binary_search(used.begin(), used.end(), c)) ++c;
    return c;
}

// Comments are UTF-8 when valid, else GB18030.
std::string CommentText(std::string bytes) {
    if (qlm::IsValidUtf8(bytes)) return bytes;
    return qlm::Gb18030ToUtf8(bytes);
}

// The colour of every index, as the codec layer converts them: the palette
// padded with black, or grey levels when there is no palette.
using IndexColours = std::array<BYTE, 256 * 3>;
IndexColours ColoursOf(HPALETTE palette) {
    // The array starts as zeros, so indexes past the end of a short palette come out black: with
    // 16 entries, index 20 gives 0, 0, 0. Each byte value has a colour, and callers can look up
    // pixels without a range test.
    IndexColours c{};
    const std::vector<PALETTEENTRY> entries = palette ? EntriesOf(palette) : std::vector<PALETTEENTRY>{};
    for (std::size_t i = 0; i < 256; ++i) {
        if (entries.empty()) {
            c[i * 3] = c[i * 3 + 1] = c[i * 3 + 2] = BYTE(i);
        } else if (i < entries.size()) {
            c[i * 3] = entries[i].peRed;
            c[i * 3 + 1] = entries[i].peGreen;
            c[i * 3 + 2] = entries[i].peBlue;
        }
    }
    return c;
}

// Spreads width x height indexes held tight at the start of base to 24-bit
// rows of the same block, from the last pixel back, so that no index is
// overwritten before it is read.
void SpreadIndexesInPlace(BYTE* base, int width, int height, const IndexColours& colours) {
    const std::size_t w = std::size_t(width);
    // Pixel p is read at byte p and written at bytes 3p to 3p + 2, so going down never touches an
    // index still to be read. For two pixels, index 1 is spread to bytes 3 to 5, then index 0 to
    // bytes 0 to 2. The block must hold width x height x 3 bytes.
    for (std::size_t y = std::size_t(height); y-- > 0;) {
        const BYTE* in = base + y * w;
        BYTE* out = base + y * w * 3;
        for (std::size_t x = w; x-- > 0;) {
            const BYTE* c = colours.data() + std::size_t(in[x]) * 3;
            BYTE* d = out + x * 3;
            const BYTE r = c[0], g = c[1], b = c[2];
            d[0] = r;
            d[1] = g;
            d[2] = b;
        }
    }
}

// Converts an 8-bit buffer to 24 bits in place of the handle; the two
// buffers are all it holds (the codec layer's conversion also copies both).
bool ConvertTo24(HBUF* buffer, int fromKind, HPALETTE palette) {
    // On success the old buffer is freed and the handle replaced; on failure *buffer is untouched
    // and still the caller's. Callers therefore put the handle back into their ScopedBuf in both
    // cases.
    int w = 0, h = 0, bits = 0;
    if (!buf32GetWHU(*buffer, &w, &h, &bits)) return false;
    // Depths other than 8 bits go through the codec library, which makes the new buffer itself.
    if (bits != 8) {
        HBUF out = 0;
        if (!cvt32BufType(2, 0, fromKind, kCvtTypeRgb, *buffer, &out, nullptr, palette, 0, 0, 0))
            return false;
        buf32Free(*buffer);
        *buffer = out;
        return true;
    }
    // The palette counts only for indexed pixels; for any other kind the bytes are taken as grey
    // levels.
    const IndexColours colours = ColoursOf(fromKind == kCvtTypeIndexed ? palette : 0);
    qlm::ScopedBuf out;
    if (!qlm::Buf32AllocForWrite(out.Out(), 24, w, h)) return false;
    {
        const qlm::BufLock from(*buffer, kLockRead);
        const qlm::BufLock to(out.Get(), kLockWriteWhole);
        if (!from || !to) return false;
        const std::size_t n = std::size_t(w) * std::size_t(h);
        const BYTE* in = from.Pixels();
        BYTE* d = to.Pixels();
        // Both buffers are walked as one run of w x h pixels, so this relies on rows that follow
        // each other without padding.
        for (std::size_t i = 0; i < n; ++i, d += 3) std::memcpy(d, colours.data() + in[i] * 3, 3);
    }
    buf32Free(*buffer);
    *buffer = out.Release();
    return true;
}

// GIF ------------------------------------------------------------------------

// The records of the file in order, with the areas the library filled.
struct GifRecord {
    int kind = 0;
    GifScreenChunk screen;
    GifImageChunk image;
    GifAppExtChunk app;
    std::vector<BYTE> table;
    std::vector<BYTE> pixels;
    // With spread: the indexes, tight at the start of the 24-bit frame
    // buffer they are spread to.
    qlm::ScopedBuf frame;
    BYTE* framePixels = nullptr;
    std::vector<BYTE> data; // comment text or application data

    // Gives the indexes wherever they were read to. For a spread frame they are there only until
    // SpreadIndexesInPlace overwrites them with colours.
    const BYTE* Indexes() const { return frame ? framePixels : pixels.data(); }
};

struct GifReader {
    std::vector<GifRecord> records;
    bool spread = false; // frames become 24-bit in the buffer the indexes come into
    bool failed = false;
};

// The library calls this around each record. In phase 1 it supplies the memory for table, pixels
// or text, and in phase 3 it keeps the filled record. 1 goes on, -1 stops the read.
int GifFilter(int phase, void* record, void* user) {
    auto* reader = static_cast<GifReader*>(user);
    // A record is looked at through its leading int, which gives its kind, before it is cast to
    // the chunk type.
    const int kind = *static_cast<int*>(record);
    try {
        if (phase == 1) {
            GifRecord r;
            r.kind = kind;
            switch (kind) {
            case kGifChunkScreen: {
                auto* s = static_cast<GifScreenChunk*>(record);
                if (s->globalTable && s->tableEntries > 0) {
                    // Four bytes an entry, the layout PaletteFrom4 reads.
                    r.table.assign(std::size_t(s->tableEntries) * 4, 0);
                    s->entries = r.table.data();
                }
                break;
            }
            case kGifChunkImage: {
                auto* im = static_cast<GifImageChunk*>(record);
                if (im->localTable && im->tableEntries > 0) {
                    r.table.assign(std::size_t(im->tableEntries) * 4, 0);
                    im->entries = r.table.data();
                }
                // Asks for one byte a pixel in rows without padding, the layout that the mask, the
                // spreading and the merge into an 8-bit buffer count on.
                im->pixelBytes = 1;
                im->bytesPerRow = im->width;
                if (reader->spread) {
                    // The buffer has room for three bytes a pixel and the indexes fill its first
                    // third, so no second block is needed for them. Failures are thrown to reach
                    // the one handler at the end.
                    if (!qlm::Buf32AllocForWrite(r.frame.Out(), 24, im->width, im->height))
                        throw std::bad_alloc();
                    const qlm::BufLock lock(r.frame.Get(), kLockWriteWhole);
                    if (!lock) throw std::bad_alloc();
                    r.framePixels = lock.Pixels(); // the storage stays where it is
                } else {
                    r.pixels.assign(std::size_t(im->width) * std::size_t(im->height), 0);
                }
                im->pixels = r.frame ? r.framePixels : r.pixels.data();
                break;
            }
            case kGifChunkComment: {
                auto* c = static_cast<GifCommentChunk*>(record);
                // One byte more than the length, set to 0, so the text is ended even if the file
                // does not end it. A negative length counts as 0.
                r.data.assign(std::size_t(std::max(c->length, 0)) + 1, 0);
                c->text = reinterpret_cast<char*>(r.data.data());
                break;
            }
            case kGifChunkAppExt: {
                auto* a = static_cast<GifAppExtChunk*>(record);
                // Only the NETSCAPE 2.0 block of three bytes gets memory. Another application
                // block goes without an area from here, and phase 3 drops records whose data
                // pointer is null.
                if (std::strcmp(a->name, "NETSCAPE") == 0 && std::strcmp(a->code, "2.0") == 0 &&
                    a->length == 3) {
                    r.data.assign(4, 0);
                    a->data = r.data.data();
                }
                break;
            }
            default:
                return 1;
            }
            // Moving a vector keeps its heap block, so the pointers just handed to the library
            // stay valid while the record enters the list and when the list grows.
            reader->records.push_back(std::move(r));
            return 1;
        }
        // Phase 3 belongs to the record added last, and the kind is compared because kinds that
        // phase 1 skips have no record here. A comment needs nothing more, as its text went
        // straight into r.data.
        if (phase == 3 && !reader->records.empty() && reader->records.back().kind == kind) {
            GifRecord& r = reader->records.back();
            switch (kind) {
            case kGifChunkScreen: r.screen = *static_cast<GifScreenChunk*>(record); break;
            case kGifChunkImage: r.image = *static_cast<GifImageChunk*>(record); break;
            case kGifChunkAppExt:
                r.app = *static_cast<GifAppExtChunk*>(record);
                if (!r.app.data) reader->records.pop_back(); // not the loop block
                break;
            default: break;
            }
        }
        return 1;
    } catch (const std::bad_alloc&) {
        // The exception must not pass through the library that made the call, so it becomes a flag
        // and a stop code that LoadGifFile checks.
        reader->failed = true;
        return -1;
    }
}

struct GifRequestCloser {
    GifFileRequest* request;
    ~GifRequestCloser() {
        // Closes the open request on the early returns; it is skipped when no chunks were read or
        // they are gone already.
        if (request->chunks) AniGifAction(request, 2, nullptr, nullptr);
    }
};

// The comment as the file gives it: until a marked comment has been seen, a
// text holding byte 1 is cut there, and it is marked when "QLMPCMT" follows.
void TakeGifComment(const GifRecord& r, bool& marked, CImgCom& comment) {
    // strnlen keeps the read inside the data even if no zero byte is found.
    std::string text(reinterpret_cast<const char*>(r.data.data()),
                     strnlen(reinterpret_cast<const char*>(r.data.data()), r.data.size()));
    if (!marked) {
        const std::size_t cut = text.find('\x01');
        if (cut != std::string::npos) {
            // For a text of "Hello", byte 1 and "QLMPCMT", the comment is "Hello" and marked
            // becomes true; later comments are then taken whole, even with a byte 1 in them.
            marked = text.compare(cut + 1, std::string::npos, "QLMPCMT") == 0;
            text.resize(cut);
        }
    }
    comment.SetTextString(CommentText(std::move(text)));
}

// The number of colours a code size can address: 3 gives 8, and sizes outside 1 to 8 are clamped,
// so 12 gives 256.
int CodeReach(int codeSize) { return 1 << std::clamp(codeSize, 1, 8); }

} // namespace

int CQAikImage::LoadGifFile(const char* path, BOOL convert, BOOL normalise) {
    if (!Usable(path, m_frameCount)) return 0;
    const qlm::ImageProbe probe = qlm::ProbeImage(path, qlm::ProbeKind::Gif);
    if (!qlm::ProbeFits(probe, kSubGif)) return -1;
    // Held at once: the reader's indexes of every frame, the 24-bit frames
    // and, for a keyed frame, its mask and the work image's copy of it.
    const std::int64_t held = probe.pixels * (probe.keyed ? 6 : 4);
    // Four bytes a pixel are one index and three colour bytes; a keyed file adds two mask bytes.
    // Ten million pixels thus count as 40 or 60 million bytes. The test comes before the file is
    // opened for reading, so nothing has been allocated yet.
    if (convert && held > qlm::GetDecodeLimits().maxBytes) {
        ReportError(4005, kModule, kSubGif, 1);
        return -1;
    }
    GifFileRequest request;
    GifRequestCloser closer{&request};
    const int opened = AniGifAction(&request, 1, path, nullptr);
    if (opened <= 0) {
        ReportError(4005, kModule, kSubGif, 1);
        // 0 lets Load try the next loader, while a negative answer ends the search.
        return opened < 0 ? -1 : 0;
    }
    GifReader reader;
    reader.spread = convert;
    if (AniGifAction(&request, 3, GifFilter, &reader) < 0 || reader.failed) {
        ReportError(1001, kModule, 50, 10);
        return -1;
    }
    // The records hold their own tables, pixels and text, so the request is closed before the
    // frames are built.
    AniGifAction(&request, 2, nullptr, nullptr);

    int images = 0, globalReach = 2;
    for (const GifRecord& r : reader.records) {
        if (r.kind != kGifChunkImage) continue;
        ++images;
        // The global palette must cover the largest code of the frames that use it. With 4 global
        // entries and such a frame at code size 3, the palette is padded to 8.
        if (!r.image.localTable) globalReach = std::max(globalReach, CodeReach(r.image.codeSize));
    }
    if (images == 0) {
        ReportError(4005, kModule, kSubGif, 2);
        return 0;
    }
    auto* frames = static_cast<ImageFrame*>(std::calloc(std::size_t(images), sizeof(ImageFrame)));
    if (!frames) {
        ReportError(1001, kModule, kSubGif, 10);
        return -1;
    }
    // The array is attached before it is filled, so that fail can release a half-built image
    // through FreeFrames. The zeroed records make that possible at any point.
    m_frames = frames;
    m_frameCount = images;
    m_canvasWidth = m_canvasHeight = 0;
    auto fail = [this](int step) {
        ReportError(1001, kModule, kSubGif, step);
        FreeFrames();
        return -1;
    };

    ScopedPalette global;     // until a frame owns it
    HPALETTE globalHandle = 0; // also after a frame owns it
    bool globalOwned = false;
    bool marked = false;
    int n = 0;
    // The records are taken in file order. The screen record comes first in a GIF, so the global
    // palette is known before an image needs it.
    for (GifRecord& r : reader.records) {
        if (r.kind == kGifChunkScreen) {
            if (r.screen.globalTable && !r.table.empty()) {
                global.Reset(PaletteFrom4(r.table.data(), r.screen.tableEntries, globalReach));
                if (!global.Get()) return fail(20);
                globalHandle = global.Get();
            }
        } else if (r.kind == kGifChunkAppExt) {
            // The data is the id byte, then the count with its low byte first: 1, 0x2C, 0x01 means
            // 300. A count of 0 means endless and is kept as -1.
            const int count = r.data[1] | (r.data[2] << 8);
            SetLoopCount(count == 0 ? -1 : count);
        } else if (r.kind == kGifChunkComment) {
            TakeGifComment(r, marked, m_comment);
        } else if (r.kind == kGifChunkImage) {
            const GifImageChunk& im = r.image;
            ImageFrame& f = m_frames[n++];
            HPALETTE palette = 0;
            if (im.localTable && !r.table.empty()) {
                // If this palette cannot be made, the frame falls back to the global one below.
                palette = PaletteFrom4(r.table.data(), im.tableEntries, CodeReach(im.codeSize));
                if (palette) f.paletteOwned = 1;
            }
            if (!palette && globalHandle) {
                palette = globalHandle;
                // The first frame that uses the global palette becomes its owner, and later ones
                // share the handle with paletteOwned at 0, so FreeFrames deletes it once. If no
                // frame uses it, global deletes it at the end.
                if (!globalOwned) {
                    global.Release();
                    globalOwned = true;
                    f.paletteOwned = 1;
                }
            }
            f.palette = palette;
            const auto entries = EntriesOf(palette);
            const std::size_t pixels = std::size_t(im.width) * std::size_t(im.height);
            // Transparency counts only with the control data present and an index inside the
            // palette; otherwise the frame gets a colour that its palette does not use.
            const bool keyed = (im.flags & 1) && im.transparent &&
                               im.transparentIndex < int(entries.size());
            if (keyed) {
                const PALETTEENTRY& e = entries[std::size_t(im.transparentIndex)];
                f.transparentColour = RGB(e.peRed, e.peGreen, e.peBlue);
                const BYTE index = BYTE(im.transparentIndex);
                const BYTE* indexes = r.Indexes();
                // A transparent index that no pixel uses gives no mask, and the frame is treated
                // as opaque.
                if (std::find(indexes, indexes + pixels, index) != indexes + pixels) {
                    f.mask = static_cast<BYTE*>(std::malloc(pixels));
                    if (!f.mask) return fail(30);
                    for (std::size_t i = 0; i < pixels; ++i)
                        f.mask[i] = indexes[i] == index ? 0 : 255;
                }
            } else {
                f.transparentColour = FreeColour(entries);
            }
            // This has to follow the mask: spreading overwrites the indexes in the frame buffer
            // from which the mask was made.
            if (r.frame) {
                SpreadIndexesInPlace(r.framePixels, im.width, im.height, ColoursOf(palette));
                f.buffer = r.frame.Release();
            } else {
                if (!buf32Alloc(&f.buffer, 8, im.width, im.height, kBufKindPlain, nullptr) ||
                    !buf32MergeMem(f.buffer, 0, 0, r.pixels.data(), im.width, im.height))
                    return fail(40);
                // Swapping with an empty vector gives the memory back at once, where clear would
                // keep it until all records are gone.
                std::vector<BYTE>().swap(r.pixels);
            }
            if (normalise && !NormalizeBuffer(&f.buffer)) return fail(60);
            f.width = im.width;
            f.height = im.height;
            f.left = im.left;
            f.top = im.top;
            f.interlaced = im.interlaced;
            // Without control data the delay and disposal stay 0 from calloc.
            if (im.flags & 1) {
                f.delay = im.delay;
                f.disposal = im.disposal;
            }
            GrowCanvas(im.left + im.width, im.top + im.height);
        }
    }
    m_sourceFormat = kSourceGif;
    return m_frameCount;
}

// JPEG -----------------------------------------------------------------------

int CQAikImage::LoadJpegFile(const char* path, BOOL convert, BOOL normalise) {
    if (!Usable(path, m_frameCount)) return 0;
    const qlm::ImageProbe probe = qlm::ProbeImage(path, qlm::ProbeKind::Jpeg);
    if (!qlm::ProbeFits(probe, kSubJpeg)) return -1;
    // Grey rows are spread to 24 bits: both buffers are held at once.
    if (convert && probe.components == 1 &&
        probe.width * probe.height * 4 > qlm::GetDecodeLimits().maxBytes) {
        // The factor 4 is one grey byte plus three colour bytes a pixel: 1000 x 1000 grey pixels
        // count as 4,000,000 bytes.
        ReportError(4005, kModule, kSubJpeg, 1);
        return -1;
    }
    HBUF raw = 0;
    int type = 0;
    char comment[512] = {};
    const int result = JpegReadFile(path, &raw, &type, int(sizeof comment), comment);
    // The buffer is owned before the result is examined, so one delivered along with an error is
    // freed too.
    qlm::ScopedBuf buffer(raw);
    m_comment.SetText(comment);
    // A broken JPEG ends the search with -1, while a file that is no JPEG gives 0 below and goes
    // on to the next loader.
    if (result == kJpegReadBroken) {
        ReportError(4005, kModule, kSubJpeg, 1);
        return -1;
    }
    if (result <= 0 || !buffer) return 0;
    if (convert && type != kJpegTypeRgb) {
        // The handle leaves the ScopedBuf because ConvertTo24 may free and replace it. Reset then
        // takes back whichever handle is valid, the new one or, on failure, the old one.
        HBUF h = buffer.Release();
        const bool ok = ConvertTo24(&h, kCvtTypeGrey, 0);
        buffer.Reset(h);
        if (!ok) {
            ReportError(1001, kModule, kSubJpeg, 10);
            return -1;
        }
    }
    if (normalise) {
        HBUF h = buffer.Release();
        const bool ok = NormalizeBuffer(&h);
        buffer.Reset(h);
        if (!ok) {
            ReportError(1001, kModule, kSubJpeg, 20);
            return -1;
        }
    }
    const HBUF h = buffer.Get();
    // The size is read from the decoded buffer, not from the probe.
    int w = 0, hgt = 0;
    buf32GetWHU(h, &w, &hgt, nullptr);
    // The frame is made only once the pixels are ready. If this fails, the ScopedBuf still owns
    // them and frees them.
    if (!AllocFrames(1, 0, 0, 24)) return -1;
    m_comment.SetText(comment); // AllocFrames cleared it
    m_frames[0].buffer = buffer.Release();
    m_frames[0].width = w;
    m_frames[0].height = hgt;
    m_canvasWidth = w;
    m_canvasHeight = hgt;
    m_loopCount = 0;
    m_sourceFormat = kSourceJpeg;
    return 1;
}

// PNG ------------------------------------------------------------------------

namespace {

struct PngRecordCloser {
    PngFileRecord* record;
    // Covers the early returns between reading the file and the explicit Png_Free in LoadPngFile.
    ~PngRecordCloser() { Png_Free(record); }
};

} // namespace

BOOL UnpackPixels(int bitDepth, const BYTE* data, int width, int height, BYTE* out) {
    if (!data || !out || width <= 0 || height <= 0) return FALSE;
    if (bitDepth == 16) {
        const std::size_t n = std::size_t(width) * std::size_t(height);
        // Keeps the first byte of each pair, the high one in PNG's order: 0x12 0x34 becomes 0x12.
        for (std::size_t i = 0; i < n; ++i) out[i] = data[i * 2];
        return TRUE;
    }
    if (bitDepth != 1 && bitDepth != 2 && bitDepth != 4) return FALSE;
    // Rows are rounded up to whole bytes: 10 pixels of 1 bit take 2 bytes.
    const std::size_t rowBytes = (std::size_t(width) * std::size_t(bitDepth) + 7) / 8;
    const int perByte = 8 / bitDepth;
    const BYTE valueMask = BYTE((1 << bitDepth) - 1);
    for (int y = 0; y < height; ++y) {
        const BYTE* row = data + std::size_t(y) * rowBytes;
        BYTE* dst = out + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x) {
            // The leftmost pixel sits in the highest bits. At 2 bits, byte 0xB4 gives 2 for x = 0
            // (shift 6) and 3 for x = 1 (shift 4).
            const int shift = 8 - bitDepth * (x % perByte + 1);
            dst[x] = BYTE((row[x / perByte] >> shift) & valueMask);
        }
    }
    return TRUE;
}

namespace {

struct FreeDeleter {
    // The block ends up as a frame's mask, which FreeFrame releases with std::free, so it has to
    // come from malloc and not from new.
    void operator()(BYTE* p) const { std::free(p); }
};
using MallocBytes = std::unique_ptr<BYTE, FreeDeleter>;

// 8-bit rows are decoded straight into the frame's buffer, and the alpha of
// the alpha types into what becomes the frame's mask; other depths come from
// Png_Read's own rows and are converted.
struct PngFrameTarget {
    qlm::ScopedBuf buffer;
    MallocBytes alpha;
};

BYTE* PngRowsIntoFrame(const PngFileRecord* r, std::size_t rowBytes, BYTE** alpha, void* user) {
    auto* t = static_cast<PngFrameTarget*>(user);
    // Null tells the reader to use rows of its own, which LoadPngFile then converts.
    if (r->bitDepth != 8) return nullptr;
    const bool colour = r->colorType == 2 || r->colorType == 6;
    const int bits = colour ? 24 : 8;
    // The decoder writes its rows straight into the buffer, so this is possible only if both have
    // the same number of bytes a row.
    if (rowBytes != Buf32RowBytes(bits, r->width) ||
        !qlm::Buf32AllocForWrite(t->buffer.Out(), bits, r->width, r->height))
        return nullptr;
    if (r->colorType == 4 || r->colorType == 6) {
        t->alpha.reset(
            static_cast<BYTE*>(std::malloc(std::size_t(r->width) * std::size_t(r->height))));
        if (!t->alpha) {
            // An empty target.buffer is how LoadPngFile knows that the rows are not the frame's,
            // so the buffer must not stay behind when this path is given up.
            t->buffer.Reset();
            return nullptr;
        }
        *alpha = t->alpha.get();
    }
    const qlm::BufLock lock(t->buffer.Get(), kLockWriteWhole);
    if (!lock) {
        t->buffer.Reset();
        t->alpha.reset();
    }
    return lock.Pixels(); // the buffer's storage stays where it is
}

} // namespace

int CQAikImage::LoadPngFile(const char* path, BOOL convert, BOOL normalise) {
    // A missing path, a missing file or an image that still has frames is an error here, where the
    // GIF and JPEG loaders answer 0. In Load this ends the search.
    if (!path || !*path || m_frameCount != 0) return -1;
    if (!FileExists(path)) {
        ReportError(3200, kModule, kSubPng, 1);
        return -1;
    }
    if (!qlm::ProbeFits(qlm::ProbeImage(path, qlm::ProbeKind::Png), kSubPng)) return -1;
    PngFileRecord record;
    record.path = path;
    PngFrameTarget target;
    // 0 lets Load go on to the next loader.
    if (!Png_ReadInto(&record, PngRowsIntoFrame, &target)) return 0;
    PngRecordCloser closer{&record};
    auto fail = [this](int step) {
        ReportError(1001, kModule, kSubPng, step);
        FreeFrames();
        return -1;
    };
    const int type = record.colorType, depth = record.bitDepth;
    const int w = record.width, h = record.height;
    if (w <= 0 || h <= 0 || !record.rows) return fail(5);
    const std::size_t pixels = std::size_t(w) * std::size_t(h);
    // Decides the path for the rest of the method: direct pixels are already in their final
    // buffer, others pass through pix and are merged into a new buffer later.
    const bool direct = bool(target.buffer); // the rows are the buffer's

    std::string comment;
    // The first text with the key "Comment" is taken, even if it is empty; further ones are
    // ignored.
    for (LONG i = 0; i < record.textCount; ++i) {
        if (record.keys[i] && std::strcmp(record.keys[i], "Comment") == 0) {
            comment = record.texts[i] ? record.texts[i] : "";
            break;
        }
    }
    const bool colour = type == 2 || type == 6;
    const int kind = colour ? kPngTrueColour : type == 3 ? kPngIndexed : kPngGrey;
    // The converted samples when the rows are not the buffer's: 8 bits, one
    // or three a pixel.
    std::unique_ptr<BYTE[]> pix;
    MallocBytes mask;
    try {
        if (!direct) {
            // The block is not cleared first, because the loops below write every byte of it.
            pix = std::make_unique_for_overwrite<BYTE[]>(pixels * (colour ? 3 : 1));
            if (colour) {
                const int step = depth == 16 ? 2 : 1;
                for (int y = 0; y < h; ++y) {
                    const BYTE* row = record.rows[y];
                    BYTE* dst = pix.get() + std::size_t(y) * std::size_t(w) * 3;
                    // For 16 bits a sample the step of 2 picks the high byte of each: sample 4
                    // comes from byte 8 of the row.
                    for (int i = 0; i < w * 3; ++i) dst[i] = row[std::size_t(i) * std::size_t(step)];
                }
            } else if (depth == 8) {
                for (int y = 0; y < h; ++y)
                    std::memcpy(pix.get() + std::size_t(y) * std::size_t(w), record.rows[y],
                                std::size_t(w));
            } else {
                // The rows are reached through separate pointers, so they are unpacked one at a
                // time with a height of 1.
                for (int y = 0; y < h; ++y)
                    if (!UnpackPixels(depth, record.rows[y], w, 1,
                                      pix.get() + std::size_t(y) * std::size_t(w)))
                        return fail(10);
            }
        }
        // One index or grey level a pixel (types 0 and 3, before the grey
        // levels below 8 bits are spread).
        auto indexRow = [&](int y) -> const BYTE* {
            return direct ? record.rows[y] : pix.get() + std::size_t(y) * std::size_t(w);
        };
        auto newMask = [&] {
            mask.reset(static_cast<BYTE*>(std::malloc(pixels)));
            // Thrown so that lack of memory here and in the vectors ends in the same handler,
            // fail(20).
            if (!mask) throw std::bad_alloc();
            return mask.get();
        };

        // Transparency: the alpha plane, else the transparency list.
        if ((type == 4 || type == 6) && record.alpha) {
            // A plane decoded into malloc memory is moved without copying; one held by the record
            // is copied, because the record frees its own.
            if (target.alpha)
                mask = std::move(target.alpha);
            else
                std::memcpy(newMask(), record.alpha, pixels);
        } else if (type == 3 && (record.paletteAlpha || record.transCount > 0)) {
            // Partly transparent entries keep their alpha.
            std::vector<BYTE> alpha(256, 255);
            // The alpha table covers every byte value and starts opaque. The file's palette alpha
            // fills its entries; without it, the listed indexes become fully transparent.
            if (record.paletteAlpha) {
                for (LONG i = 0; i < std::min<LONG>(record.paletteEntries, 256); ++i)
                    alpha[std::size_t(i)] = record.paletteAlpha[i];
            } else {
                for (LONG i = 0; i < record.transCount; ++i)
                    alpha[std::size_t(record.trans[i] & 0xFF)] = 0;
            }
            BYTE* m = newMask();
            for (int y = 0; y < h; ++y) {
                const BYTE* index = indexRow(y);
                for (int x = 0; x < w; ++x) *m++ = alpha[index[x]];
            }
        } else if ((type == 0 || type == 2) && record.transCount > 0 && record.trans) {
            BYTE* m = newMask();
            for (int y = 0; y < h; ++y) {
                // The key is compared with the samples as the file has them, because pix holds
                // only the high byte of 16-bit samples and would match colours that merely look
                // alike.
                const BYTE* row = record.rows[y];
                for (int x = 0; x < w; ++x, ++m) {
                    *m = 255;
                    PngTransValue v = 0;
                    if (type == 2 && depth == 16) {
                        const BYTE* p = row + std::size_t(x) * 6;
                        // Packs the three 16-bit samples into one value: red in bits 0 to 15,
                        // green in 16 to 31, blue in 32 to 47.
                        v = PngTransValue((p[0] << 8) | p[1]) |
                            (PngTransValue((p[2] << 8) | p[3]) << 16) |
                            (PngTransValue((p[4] << 8) | p[5]) << 32);
                    } else if (type == 2) {
                        const BYTE* p = row + std::size_t(x) * 3;
                        // Here the samples have 8 bits, and red takes the lowest byte.
                        v = RGB(p[0], p[1], p[2]);
                    } else if (depth == 16) {
                        v = PngTransValue((row[x * 2] << 8) | row[x * 2 + 1]);
                    } else {
                        // Below 8 bits this is the unpacked level, not yet stretched to 255, which
                        // is why the stretching has to come after the key test.
                        v = indexRow(y)[x];
                    }
                    for (LONG t = 0; t < record.transCount; ++t) {
                        // For grey of up to 8 bits only the low byte of the listed value takes
                        // part in the comparison.
                        const PngTransValue key =
                            (type == 0 && depth <= 8) ? (record.trans[t] & 0xFF) : record.trans[t];
                        if (key == v) {
                            *m = 0;
                            break;
                        }
                    }
                }
            }
        }
        // A mask that is opaque everywhere is dropped, so FrameHasMask answers FALSE and SaveJpeg
        // does not blend for nothing.
        if (mask && std::all_of(mask.get(), mask.get() + pixels, [](BYTE b) { return b == 255; }))
            mask.reset();
        // Grey levels below 8 bits span the whole range, as the file means them.
        if (type == 0 && depth < 8) {
            // At 2 bits top is 3, and the levels 0, 1, 2, 3 become 0, 85, 170, 255. Depths below 8
            // are never decoded directly, so pix is present here.
            const int top = (1 << depth) - 1;
            for (std::size_t i = 0; i < pixels; ++i) pix[i] = BYTE(pix[i] * 255 / top);
        }
    } catch (const std::bad_alloc&) {
        return fail(20);
    }

    ScopedPalette palette(type == 3 ? record.palette : 0);
    if (type == 3) record.palette = 0; // ours now
    // In the direct case this is the finished frame buffer; otherwise it is empty and the next
    // step fills a new one from pix.
    qlm::ScopedBuf buffer(target.buffer.Release());
    if (!direct && (!qlm::Buf32AllocForWrite(buffer.Out(), colour ? 24 : 8, w, h) ||
                    !buf32MergeMem(buffer.Get(), 0, 0, pix.get(), w, h)))
        return fail(30);
    pix.reset();
    Png_Free(&record); // the rows, when Png_Read held them
    // The palette stays with the frame after conversion. Frame24Copy goes by the depth of the
    // buffer, so it does not apply the palette a second time.
    if (!colour && convert) {
        HBUF b = buffer.Release();
        const bool ok = ConvertTo24(&b, palette.Get() ? kCvtTypeIndexed : kCvtTypeGrey,
                                    palette.Get());
        buffer.Reset(b);
        if (!ok) return fail(40);
    }
    if (normalise) {
        HBUF b = buffer.Release();
        const bool ok = NormalizeBuffer(&b);
        buffer.Reset(b);
        if (!ok) return fail(50);
    }
    // Up to here buffer, mask and palette have owners of their own, which free them if the frame
    // cannot be made.
    if (!AllocFrames(1, 0, 0, 24)) return -1;
    ImageFrame& f = m_frames[0];
    f.width = w;
    f.height = h;
    f.buffer = buffer.Release();
    // The frame takes the mask over; maskNotOwned is 0 from calloc, so FreeFrame will release it.
    f.mask = mask.release();
    f.palette = palette.Release();
    f.paletteOwned = f.palette ? 1 : 0;
    m_canvasWidth = w;
    m_canvasHeight = h;
    m_loopCount = 0;
    m_pngKind = kind;
    m_sourceFormat = kSourcePng;
    // Set last because AllocFrames clears the comment.
    m_comment.SetTextString(comment);
    return 1;
}

// Layered files ---------------------------------------------------------------

namespace {
std::atomic<qlm::LayeredImport> g_layeredImport{nullptr};
} // namespace

void qlm::SetLayeredImport(LayeredImport import) { g_layeredImport.store(import); }

int CQAikImage::LoadMultiFrame(const char* path) {
    // The pointer is loaded once, so the test and the call use the same import even if another
    // thread changes the registration in between.
    const qlm::LayeredImport import = g_layeredImport.load();
    if (!import || !path || !*path) return 0;
    return import(this, path);
}

// Other formats --------------------------------------------------------------

namespace {

// Where one read of a file's rows goes: into bytes when that is set, else into buffer. blocks says
// that rows arrive several at a time; it is known from the layout beforehand or learned from the
// first call.
struct PlaneTarget {
    HBUF buffer = 0;           // colour rows
    std::vector<BYTE>* bytes;  // or mask rows
    int rowBytes = 0;
    int height = 0;
    bool blocks = false;
    bool first = true;
    bool maskRead = false;
};

int PlaneReceiver(QfReadRequest* request, int, int y, int width, int rowCount, BYTE** rows,
                  DWORD flags, int, int) {
    // rows[0] points at rowCount rows that follow each other. 1 accepts the call, 0 refuses it.
    auto* t = static_cast<PlaneTarget*>(request->userData);
    if (rowCount <= 0 || !rows || !rows[0]) return 1; // the end of the read
    // While reading a mask, calls not flagged as carrying data are passed over.
    if (t->maskRead && !(flags & kQfRowsData)) return 1;
    // The memcpy below does not check its target, so rows outside the image are refused first:
    // with height 100, 8 rows from y = 96 would end at 104.
    if (y < 0 || y + rowCount > t->height) return 0;
    if (t->first) {
        t->first = false;
        t->blocks = t->blocks || rowCount > 1;
    }
    if (t->bytes) {
        std::memcpy(t->bytes->data() + std::size_t(y) * std::size_t(t->rowBytes), rows[0],
                    std::size_t(t->rowBytes) * std::size_t(rowCount));
        return 1;
    }
    // Single rows go in with buf32Line. Once blocks is set, even a last block of just one row
    // takes the merge below.
    if (rowCount == 1 && !t->blocks) return buf32Line(t->buffer, y, kLineIn, rows[0]) ? 1 : 0;
    return buf32MergeMem(t->buffer, 0, y, rows[0], width, rowCount) ? 1 : 0;
}

} // namespace

// Answers 1 with a new buffer that the caller frees, or 0 with nothing left allocated.
int CQAikImage::ReadImagePlane(HGLOBAL description, HBUF* buffer) {
    qlm::GlobalLockGuard lock(description);
    if (!lock) return 0;
    const int bits = FioGetLong(lock.Data(), fio::kBits);
    const int w = FioGetLong(lock.Data(), fio::kWidth), h = FioGetLong(lock.Data(), fio::kHeight);
    PlaneTarget target;
    target.height = h;
    // Layout 3 means blocks from the start, so the first call need not decide it.
    target.blocks = FioGetLong(lock.Data(), fio::kLayout) == 3;
    if (!buf32Alloc(&target.buffer, bits, w, h, kBufKindPlain, nullptr)) return 0;
    QfReadRequest request;
    request.kind = 1;
    request.channels = kQfReadColour;
    request.colourRequest = 7;
    // The depth goes into the upper 16 bits: 24 becomes 0x180000.
    request.bitsWord = DWORD(bits) << 16;
    request.userData = &target;
    // bytes has no default value, and PlaneReceiver chooses its path by it, so it must be set
    // before the read starts.
    target.bytes = nullptr;
    if (qfFileRead(description, &request, PlaneReceiver) <= 0) {
        // PlaneTarget holds a plain handle without a destructor, so a failed read has to free it
        // here.
        buf32Free(target.buffer);
        return 0;
    }
    *buffer = target.buffer;
    return 1;
}

BOOL ReadOtherFormatMask(HGLOBAL description, HBUF* buffer) {
    *buffer = 0;
    qlm::GlobalLockGuard lock(description);
    if (!lock) return FALSE;
    const BYTE* b = lock.Data();
    if (FioGetLong(b, fio::kValid) == 0) {
        ReportError(3200, 18114, 18, 1);
        return FALSE;
    }
    const int w = FioGetLong(b, fio::kWidth), h = FioGetLong(b, fio::kHeight);
    // Files with 48 bits a pixel deliver the mask with two bytes a pixel, which doubles both the
    // plane and its row length.
    const bool wide = FioGetLong(b, fio::kBits) == 48;
    const LONG kind = FioGetLong(b, fio::kImageType);
    if (w <= 0 || h <= 0) return FALSE;
    std::vector<BYTE> plane;
    try {
        plane.assign(std::size_t(w) * std::size_t(h) * (wide ? 2 : 1), 0);
    } catch (const std::bad_alloc&) {
        ReportError(1001, 18114, 18, 2);
        return FALSE;
    }
    PlaneTarget target;
    target.bytes = &plane;
    target.rowBytes = w * (wide ? 2 : 1);
    target.height = h;
    target.maskRead = true;
    target.blocks = FioGetLong(b, fio::kLayout) == 3;
    QfReadRequest request;
    request.kind = 1;
    request.channels = kQfReadMask;
    request.userData = &target;
    if (qfFileRead(description, &request, PlaneReceiver) <= 0) {
        // The path field has a fixed size and may lack a closing zero, so its length is bounded.
        // Its GB18030 text is turned into UTF-8 for the message.
        const char* name = reinterpret_cast<const char*>(b + fio::kPath);
        ReportError(4004, 18114, 18, 3,
                    GetFileNamePart(qlm::Gb18030ToUtf8(
                        std::string_view(name, strnlen(name, fio::kPathBytes)))));
        return FALSE;
    }
    if (wide) {
        // Keeps the second byte of each pair: 0x34 0x12 becomes 0x12. Working in place is possible
        // because byte i * 2 + 1 lies ahead of the byte being written.
        for (std::size_t i = 0; i < std::size_t(w) * std::size_t(h); ++i) plane[i] = plane[i * 2 + 1];
        plane.resize(std::size_t(w) * std::size_t(h));
    }
    // For palette images the mask is made two-valued: 127 becomes 0 and 128 becomes 255.
    if (kind == kFioTypePalette256 || kind == kFioTypePalette16)
        for (BYTE& v : plane) v = v >= 128 ? 255 : 0;
    if (!buf32Alloc(buffer, 8, w, h, kBufKindPlain, nullptr)) return FALSE;
    if (!buf32MergeMem(*buffer, 0, 0, plane.data(), w, h)) {
        buf32Free(*buffer);
        *buffer = 0;
        return FALSE;
    }
    return TRUE;
}

int CQAikImage::LoadOtherFile(const char* path, BOOL convert, BOOL normalise) {
    if (!Usable(path, m_frameCount)) return 0;
    if (!qlm::ProbeFits(qlm::ProbeImage(path, qlm::ProbeKind::Other), kSubOther)) return -1;
    qlm::ScopedGlobal description(qfFileGetFileData(path, 0));
    if (!description.Get()) return 0;
    // The description has its own release function. d.Release() takes the handle out of the
    // ScopedGlobal so that it is not freed a second time; release is declared after description
    // and therefore runs first.
    struct Release {
        qlm::ScopedGlobal& d;
        ~Release() { q32FileFreeFileData(d.Release()); }
    } release{description};

    LONG kind = 0, maskPlanes = 0;
    HPALETTE described = 0;
    {
        qlm::GlobalLockGuard lock(description.Get());
        if (!lock) return 0;
        BYTE* b = lock.Data();
        kind = FioGetLong(b, fio::kImageType);
        // A 24-bit file counts as true colour whatever type it names. The type is also written
        // back into the description, which is used again for the reads below.
        if (FioGetLong(b, fio::kBits) == 24 && kind != kFioTypeTrueColour) {
            kind = kFioTypeTrueColour;
            FioSetLong(b, fio::kImageType, kind);
        }
        maskPlanes = FioGetLong(b, fio::kMaskPlanes);
        described = HPALETTE(FioGetLong(b, fio::kPalette));
    }
    // These two types are not loaded; the answer is 0, not a negative error.
    if (kind == 128 || kind == 2048) {
        ReportError(4005, kModule, kSubOther, 11);
        return 0;
    }
    HBUF raw = 0;
    if (!ReadImagePlane(description.Get(), &raw)) {
        ReportError(4005, kModule, kSubOther, 11);
        return 0;
    }
    qlm::ScopedBuf buffer(raw);
    // The palette in the description goes away with it when this method returns, so the frame gets
    // a duplicate of its own.
    ScopedPalette palette(described ? disp32PalDuplicate(described) : 0);
    qlm::ScopedBuf maskPlane;
    if (maskPlanes > 0) {
        HBUF m = 0;
        // A file that announces a mask which cannot be read is not loaded at all, rather than
        // shown without it.
        if (!ReadOtherFormatMask(description.Get(), &m)) {
            ReportError(4005, kModule, kSubOther, 11);
            return 0;
        }
        maskPlane.Reset(m);
    }
    if (convert && kind != kFioTypeTrueColour) {
        HBUF b = buffer.Release();
        const bool ok = ConvertTo24(&b, palette.Get() ? kCvtTypeIndexed : kCvtTypeGrey,
                                    palette.Get());
        buffer.Reset(b);
        if (!ok) {
            ReportError(1001, kModule, kSubOther, 20);
            return -1;
        }
    }
    if (normalise) {
        HBUF b = buffer.Release();
        const bool ok = NormalizeBuffer(&b);
        buffer.Reset(b);
        if (!ok) {
            ReportError(1001, kModule, kSubOther, 30);
            // Both -1 and -2 are negative, and Load treats them alike.
            return -2;
        }
    }
    int w = 0, h = 0;
    buf32GetWHU(buffer.Get(), &w, &h, nullptr);
    // A palette of fewer than two entries is extended to two, the added ones black. The entries
    // are copied out before Reset deletes the old palette.
    if (palette.Get() && GetPaletteEntries(palette.Get(), 0, 0, nullptr) < 2) {
        auto entries = EntriesOf(palette.Get());
        entries.resize(2);
        LOGPALETTE lp;
        lp.palNumEntries = 2;
        lp.palPalEntry = entries;
        palette.Reset(CreatePalette(&lp));
    }
    BYTE* mask = nullptr;
    if (maskPlane) {
        const std::size_t n = std::size_t(w) * std::size_t(h);
        // The mask moves from a buffer into malloc memory, because frames hold masks as plain
        // bytes and FreeFrame releases them with std::free.
        mask = static_cast<BYTE*>(std::malloc(n));
        if (!mask || !buf32GetMem(maskPlane.Get(), 0, 0, w, h, mask)) {
            std::free(mask);
            ReportError(1001, kModule, kSubOther, 40);
            return -1;
        }
        // A plane that is opaque everywhere is no mask.
        if (std::all_of(mask, mask + n, [](BYTE v) { return v == 255; })) {
            std::free(mask);
            mask = nullptr;
        }
    }
    if (!AllocFrames(1, 0, 0, 24)) {
        // mask is a bare pointer until the frame has it, so it is freed by hand here; the buffer
        // and palette are freed by their owners.
        std::free(mask);
        return -1;
    }
    ImageFrame& f = m_frames[0];
    f.width = w;
    f.height = h;
    f.buffer = buffer.Release();
    f.mask = mask;
    f.palette = palette.Release();
    f.paletteOwned = f.palette ? 1 : 0;
    m_canvasWidth = w;
    m_canvasHeight = h;
    m_loopCount = 0;
    m_sourceFormat = kSourceOther;
    return 1;
}

// Entry points ---------------------------------------------------------------

int CQAikImage::Load(const char* path, BOOL convert, BOOL normalise) {
    // Has to come first, because the loaders refuse an image that still has frames.
    FreeFrames();
    int r = LoadGifFile(path, convert, normalise);
    // Only 0 passes the file on; a positive count or a negative error ends the search. A broken
    // GIF with -1 is thus not tried as anything else. Layered files come before the other formats,
    // which would take just the merged image.
    if (r == 0) r = LoadJpegFile(path, convert, normalise);
    if (r == 0) r = LoadPngFile(path, convert, normalise);
    if (r == 0) r = LoadMultiFrame(path);
    if (r == 0) r = LoadOtherFile(path, convert, normalise);
    // Leaves the image empty after a failure, whatever a loader had filled in by then.
    if (r <= 0) FreeFrames();
    return r;
}

// Tries this one format without going on to others, so 0 is the final answer for a file that is
// not a JPEG. LoadGif, LoadPng and LoadOther work the same way.
int CQAikImage::LoadJpeg(const char* path, BOOL convert, BOOL normalise) {
    FreeFrames();
    return LoadJpegFile(path, convert, normalise);
}

int CQAikImage::LoadGif(const char* path, BOOL convert, BOOL normalise) {
    FreeFrames();
    return LoadGifFile(path, convert, normalise);
}

// A file that does not exist gives -1 here, where LoadJpeg, LoadGif and LoadOther give 0.
int CQAikImage::LoadPng(const char* path, BOOL convert, BOOL normalise) {
    FreeFrames();
    return LoadPngFile(path, convert, normalise);
}

int CQAikImage::LoadOther(const char* path, BOOL convert, BOOL normalise) {
    FreeFrames();
    return LoadOtherFile(path, convert, normalise);
}
