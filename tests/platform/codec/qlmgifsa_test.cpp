// GIF chunk lists through QLMGifsa: round trips, the lossy coder and damaged files.
#include "decode_limits.h"
#include "handle_table.h"
#include "q32base.h"
#include "qlmcvt.h"
#include "qlmgifsa.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Counts handles of all kinds, since no kind is passed. The damage test takes the number before
// and after reading its fixtures, and a difference means that a reader kept a handle.
std::size_t HandleCount() {
    return qlm::HandleTable::Instance().Count();
}

// A frame as the tests build and compare it.
struct Frame {
    // The entries and pixels pointers inside rec do not own anything. Write replaces them in its
    // copy with pointers to the two vectors below, and comparisons use the vectors.
    GifImageChunk rec;
    // Four bytes per entry with the fourth zero. An empty table makes Write pass a null pointer,
    // and the frame then relies on the global table.
    std::vector<BYTE> table;  // local table, RGB0
    std::vector<BYTE> pixels; // width x height
};

// Both the input of Write and what Collect fills in, so a test can compare the two field by field.
struct GifFile {
    GifScreenChunk screen;
    std::vector<BYTE> global;
    std::vector<Frame> frames;
    std::string comment;
    // Stored as 16 bits in the file, so a value to be written has to lie in 0 to 65535.
    int loopCount = -1; // -1: no loop block
    bool trailer = false;
};

// Adds a zero after each third value to give the four-byte entries the codec works with: {10, 20,
// 30, 40, 50, 60} becomes 10 20 30 0 40 50 60 0. The number of values has to be a multiple of
// three, or the last entry stays short.
std::vector<BYTE> Table(std::initializer_list<int> rgb) {
    std::vector<BYTE> t;
    int i = 0;
    for (int v : rgb) {
        t.push_back(BYTE(v));
        if (++i % 3 == 0)
            t.push_back(0);
    }
    return t;
}

// Writes the file through op 4; the chunk records point at f's vectors.
int Write(GifFile& f, const std::string& path, int loss = 0) {
    GifFileRequest req;
    // Copies at most one byte less than the field holds, so the last byte keeps the value that the
    // request was initialised with.
    std::strncpy(req.path, path.c_str(), sizeof req.path - 1);
    req.loss = loss;
    // ChunkAction serves several operations through one return type, hence the cast. In this
    // function op 1 makes the list, op 3 appends a record and op 2 releases the list.
    auto* list = reinterpret_cast<GifChunkList*>(ChunkAction(nullptr, 1, 4, nullptr));
    if (!list)
        return -100;
    // Works on a copy, because the entries pointer has to be set for this write while the caller's
    // record stays as it is for later comparison.
    GifScreenChunk screen = f.screen;
    screen.entries = f.global.empty() ? nullptr : f.global.data();
    ChunkAction(list, 3, sizeof screen, &screen);
    // Declared outside the if block because app.data points into it and the bytes have to live
    // until op 4 has written the file.
    std::vector<BYTE> loop;
    if (f.loopCount >= 0) {
        // The loop block holds an identifier byte of 1 and the count with its low byte first: 3
        // gives 1, 3, 0 and 300 gives 1, 44, 1.
        loop = {1, BYTE(f.loopCount & 0xFF), BYTE(f.loopCount >> 8)};
        GifAppExtChunk app;
        // GIF fixes the application name at eight characters and its code at three, so the
        // terminating zeros are not copied.
        std::memcpy(app.name, "NETSCAPE", 8);
        std::memcpy(app.code, "2.0", 3);
        app.data = loop.data();
        app.length = 3;
        ChunkAction(list, 3, sizeof app, &app);
    }
    for (Frame& fr : f.frames) {
        GifImageChunk im = fr.rec;
        im.entries = fr.table.empty() ? nullptr : fr.table.data();
        im.pixels = fr.pixels.data();
        // The pixels are one index per byte without padding between rows, so the row stride equals
        // the width.
        im.bytesPerRow = im.width;
        ChunkAction(list, 3, sizeof im, &im);
    }
    // Like the loop bytes, this copy stands outside the if block so that c.text stays valid until
    // the file is written.
    std::string text = f.comment;
    if (!text.empty()) {
        GifCommentChunk c;
        c.text = text.data();
        // The length counts the terminating zero: a comment of five letters is passed as 6.
        c.length = int(text.size()) + 1;
        ChunkAction(list, 3, sizeof c, &c);
    }
    // The trailer goes last. The records are appended in the order in which the blocks are to
    // stand in the file, beginning with the screen.
    GifTrailerChunk end;
    ChunkAction(list, 3, sizeof end, &end);
    req.chunks = list;
    // The result is kept until the list has been released. The tests expect 1 for a written file,
    // 0 for refused input and -1 when the target folder does not exist.
    const int r = AniGifAction(&req, 4, nullptr, nullptr);
    ChunkAction(list, 2, 0, nullptr);
    return r;
}

// The reading side as the image loader does it: areas allocated in phase 1,
// records kept in phase 3.
struct ReadState {
    GifFile file;
    // Owns the memory handed out in phase 1. When the outer vector grows, the inner vectors are
    // moved and keep their heap blocks, so pointers already given to the codec stay valid.
    std::vector<std::vector<BYTE>> areas;
};

// Called by op 3 with a record and a phase. In phase 1 the sizes are known and the callback
// supplies the destination memory. In the other phase handled here the record is complete and is
// copied into st->file. It returns 1 on each path.
int Collect(int phase, void* record, void* user) {
    auto* st = static_cast<ReadState*>(user);
    int kind;
    // Each chunk record begins with its kind as an int, so the kind can be read before the pointer
    // is cast to the matching type.
    std::memcpy(&kind, record, sizeof kind);
    // The fill value 0xEE differs from zero, so table or pixel bytes that the decoder leaves
    // unwritten show up in the comparisons.
    auto area = [&](std::size_t n) {
        st->areas.emplace_back(n, 0xEE);
        return st->areas.back().data();
    };
    if (phase == 1) {
        if (kind == kGifChunkScreen) {
            auto* s = static_cast<GifScreenChunk*>(record);
            if (s->globalTable)
                s->entries = area(std::size_t(s->tableEntries) * 4);
        } else if (kind == kGifChunkImage) {
            auto* im = static_cast<GifImageChunk*>(record);
            if (im->localTable)
                im->entries = area(std::size_t(im->tableEntries) * 4);
            // Asks for one index byte per pixel and unpadded rows, which makes width x height the
            // exact size of the area.
            im->pixelBytes = 1;
            im->bytesPerRow = im->width;
            im->pixels = area(std::size_t(im->width) * std::size_t(im->height));
        } else if (kind == kGifChunkComment) {
            // The area is one byte longer than the text to leave room for a terminator, since the
            // later phase reads it as a C string.
            auto* c = static_cast<GifCommentChunk*>(record);
            c->text = reinterpret_cast<char*>(area(std::size_t(c->length) + 1));
        } else if (kind == kGifChunkAppExt) {
            auto* a = static_cast<GifAppExtChunk*>(record);
            // Only a loop block with its three data bytes gets memory. For other application
            // blocks the data pointer is left alone, and the later phase looks at the loop count
            // only when the pointer is set.
            if (!std::strcmp(a->name, "NETSCAPE") && !std::strcmp(a->code, "2.0") &&
                a->length == 3) {
                a->data = area(4);
            }
        }
        return 1;
    }
    if (kind == kGifChunkScreen) {
        auto* s = static_cast<GifScreenChunk*>(record);
        // The copied record still points into st->areas, so its entries pointer is good only as
        // long as the ReadState lives.
        st->file.screen = *s;
        if (s->entries)
            st->file.global.assign(s->entries, s->entries + s->tableEntries * 4);
    } else if (kind == kGifChunkImage) {
        auto* im = static_cast<GifImageChunk*>(record);
        Frame fr;
        fr.rec = *im;
        if (im->entries)
            fr.table.assign(im->entries, im->entries + im->tableEntries * 4);
        fr.pixels.assign(im->pixels, im->pixels + std::size_t(im->width) * im->height);
        st->file.frames.push_back(std::move(fr));
    } else if (kind == kGifChunkComment) {
        st->file.comment = static_cast<GifCommentChunk*>(record)->text;
    } else if (kind == kGifChunkAppExt) {
        // Undoes the layout used by Write: byte 0 is the identifier and is skipped, bytes 1 and 2
        // are the count, so 1, 3, 0 reads as 3.
        auto* a = static_cast<GifAppExtChunk*>(record);
        if (a->data)
            st->file.loopCount = a->data[1] | a->data[2] << 8;
    } else if (kind == kGifChunkTrailer) {
        st->file.trailer = true;
    }
    return 1;
}

// op 1 and op 3; the op-1 result.
int Read(const std::string& path, ReadState& st) {
    GifFileRequest req;
    const int opened = AniGifAction(&req, 1, path.c_str(), nullptr);
    // Results 0 (not a GIF) and -1 (broken) leave st untouched, which is why the damage test
    // expects no frames for such files.
    if (opened < 1)
        return opened;
    EXPECT_GT(ChunkAction(req.chunks, 4, 0, nullptr), 0);
    EXPECT_GE(AniGifAction(&req, 3, Collect, &st), 0);
    // Closing has to reset the list pointer as well, so that the request does not keep a stale
    // one. The collected data outlives this call because it lies in st.
    AniGifAction(&req, 2, nullptr, nullptr);
    EXPECT_EQ(req.chunks, nullptr);
    return opened;
}

// Takes the same path as Read, but opens from bytes in memory. The vector has to stay alive during
// the call, which a temporary passed as argument does.
int ReadBytes(const std::vector<BYTE>& bytes, ReadState& st) {
    GifFileRequest req;
    const int opened = AniGifOpenMemory(&req, bytes.data(), bytes.size());
    if (opened < 1)
        return opened;
    EXPECT_GE(AniGifAction(&req, 3, Collect, &st), 0);
    AniGifAction(&req, 2, nullptr, nullptr);
    return opened;
}

// A file that cannot be opened gives an empty vector rather than an error.
std::vector<BYTE> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Builds the same frame for the same seed, as the output of mt19937 is fixed by the standard. The
// local table stays empty, so a caller who wants one sets localTable, tableEntries and table.
Frame MakeFrame(int left, int top, int w, int h, int colours, unsigned seed) {
    Frame fr;
    fr.rec.left = left;
    fr.rec.top = top;
    fr.rec.width = w;
    fr.rec.height = h;
    std::mt19937 rng(seed);
    fr.pixels.resize(std::size_t(w) * h);
    // Runs of colours so LZW strings grow, with noise so the table fills.
    for (std::size_t i = 0; i < fr.pixels.size(); ++i) {
        // Groups of three pixels share a base value, and the noise adds 0 or 1 before the modulo.
        // With 4 colours, pixels 9 to 11 have base 3 and become 3 or 0. Results stay below
        // colours, so a table of that many entries covers them.
        fr.pixels[i] = BYTE((i / 3 + rng() % 2) % std::size_t(colours));
    }
    return fr;
}

class GifTest : public ::testing::Test {
protected:
    std::string Path(const char* name) { return m_env.WorkDir() + "/" + name; }
    qlm::test::ScopedTestEnv m_env;
};

TEST_F(GifTest, AnimationRoundTripKeepsEveryField) {
    GifFile f;
    f.screen.width = 40;
    f.screen.height = 30;
    f.screen.globalTable = 1;
    f.screen.tableEntries = 4;
    f.screen.bitsPerColour = 8;
    f.screen.backgroundIndex = 3;
    f.global = Table({0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255});
    f.loopCount = 3;
    // The last three bytes are one UTF-8 character, so the comparison also covers bytes above
    // 0x7F.
    f.comment = "made by a test \xe4\xb8\xad";

    // This frame has no local table. Its four colours match the four entries of the global one.
    Frame a = MakeFrame(0, 0, 40, 30, 4, 1);
    a.rec.flags = 1;
    a.rec.delay = 12;
    Frame b = MakeFrame(5, 7, 20, 10, 16, 2); // local table, transparency
    b.rec.localTable = 1;
    b.rec.tableEntries = 16;
    // Red and green run in opposite directions, so the 16 entries differ. The fourth byte is zero
    // because the tables are later compared whole.
    for (int i = 0; i < 16; ++i)
        b.table.insert(b.table.end(), {BYTE(i * 16), BYTE(255 - i), 7, 0});
    b.rec.flags = 1;
    b.rec.transparent = 1;
    // The last entry of the 16, an index that occurs among the pixels of this frame.
    b.rec.transparentIndex = 15;
    b.rec.disposal = 2;
    b.rec.delay = 250;
    // Thirteen rows split unevenly over the four interlace passes: rows 0 and 8, then 4 and 12,
    // then 2, 6 and 10, then the six odd rows. The pixels have to come back in top-to-bottom
    // order.
    Frame c = MakeFrame(30, 20, 13, 13, 2, 3); // interlaced, odd height, two colours
    c.rec.interlaced = 1;
    c.rec.localTable = 1;
    c.rec.tableEntries = 2;
    c.table = Table({10, 20, 30, 40, 50, 60});
    c.rec.flags = 1;
    c.rec.disposal = 3;
    f.frames = {a, b, c};

    ASSERT_EQ(Write(f, Path("anim.gif")), 1);
    ReadState st;
    ASSERT_EQ(Read(Path("anim.gif"), st), 1);
    ReadState fromMemory;
    ASSERT_EQ(ReadBytes(FileBytes(Path("anim.gif")), fromMemory), 1);
    ASSERT_EQ(fromMemory.file.frames.size(), 3u);
    // Frame 2 is the interlaced one, so the memory path is checked on the frame whose rows are
    // stored out of order.
    EXPECT_EQ(fromMemory.file.frames[2].pixels, f.frames[2].pixels);
    const GifFile& g = st.file;
    EXPECT_EQ(g.screen.width, 40);
    EXPECT_EQ(g.screen.height, 30);
    EXPECT_EQ(g.screen.backgroundIndex, 3);
    // Holds byte for byte because four entries are already a power of two, so the writer has
    // nothing to pad.
    EXPECT_EQ(g.global, f.global);
    EXPECT_EQ(g.loopCount, 3);
    EXPECT_EQ(g.comment, f.comment);
    EXPECT_TRUE(g.trailer);
    ASSERT_EQ(g.frames.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const GifImageChunk& w = f.frames[i].rec;
        const GifImageChunk& r = g.frames[i].rec;
        EXPECT_EQ(r.left, w.left);
        EXPECT_EQ(r.top, w.top);
        EXPECT_EQ(r.width, w.width);
        EXPECT_EQ(r.height, w.height);
        EXPECT_EQ(r.interlaced, w.interlaced);
        EXPECT_EQ(r.flags & 1, w.flags & 1);
        EXPECT_EQ(r.transparent, w.transparent);
        // Without transparency the index has no meaning, so it is compared only for the frame that
        // uses it.
        if (w.transparent) {
            EXPECT_EQ(r.transparentIndex, w.transparentIndex);
        }
        EXPECT_EQ(r.disposal, w.disposal);
        EXPECT_EQ(r.delay, w.delay);
        EXPECT_EQ(r.localTable, w.localTable);
        EXPECT_EQ(g.frames[i].table, f.frames[i].table);
        EXPECT_EQ(g.frames[i].pixels, f.frames[i].pixels);
        EXPECT_EQ(r.entryBytes, 4);
    }
}

// Sizes around byte and code-width boundaries, up to frames that fill the
// 4096-entry table many times over.
TEST_F(GifTest, LzwRoundTripsAcrossSizesAndColourCounts) {
    struct Case {
        int w, h, colours;
    };
    const Case cases[] = {{1, 1, 2},       {1, 9, 3},      {7, 1, 4},
                          {9, 8, 5},       {33, 15, 17},   {255, 3, 200},
                          {300, 300, 256}, {640, 200, 64}, {500, 400, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " " << k.colours);
        GifFile f;
        f.screen.width = k.w;
        f.screen.height = k.h;
        f.screen.globalTable = 1;
        f.screen.tableEntries = k.colours;
        for (int i = 0; i < k.colours; ++i)
            f.global.insert(f.global.end(), {BYTE(i), 0, 0, 0});
        Frame fr = MakeFrame(0, 0, k.w, k.h, k.colours, unsigned(k.w * 31 + k.h));
        // Replaces the patterned pixels by noise before fr is copied into the file. Random values
        // rarely form long strings, so 90000 pixels use up the code table again and again.
        if (k.w == 300) { // noise: the table fills and clears often
            std::mt19937 rng(5);
            for (BYTE& p : fr.pixels)
                p = BYTE(rng() % 256);
        }
        f.frames = {fr};
        ASSERT_EQ(Write(f, Path("lzw.gif")), 1);
        ReadState st;
        ASSERT_EQ(Read(Path("lzw.gif"), st), 1);
        ASSERT_EQ(st.file.frames.size(), 1u);
        EXPECT_EQ(st.file.frames[0].pixels, fr.pixels);
        // The global table is written at its power-of-two size.
        EXPECT_EQ(st.file.screen.tableEntries & (st.file.screen.tableEntries - 1), 0);
    }
}

// A photograph-like image: smooth shading, edges and grain.
std::vector<BYTE> Photo(int w, int h) {
    std::vector<BYTE> rgb(std::size_t(w) * h * 3);
    // The generator is fixed by its seed, but the standard leaves the algorithm of
    // normal_distribution open, so the grain can differ between standard libraries. Tests on this
    // image therefore use bounds, not exact sizes.
    std::mt19937 rng(11);
    std::normal_distribution<double> grain(0, 6);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double cx = x - w * 0.6, cy = y - h * 0.4;
            const double r = std::sqrt(cx * cx + cy * cy);
            double v[3] = {120 + 90 * std::sin(x * 0.03) * std::cos(y * 0.02),
                           100 + 80 * std::cos(r * 0.05), 60 + 150.0 * y / h};
            // Adds 60 to the first channel inside a disc, which gives the smooth shading a hard
            // edge. At 320 x 240 the centre is (192, 96) and the radius 60.
            if (r < h * 0.25)
                v[0] += 60;
            for (int c = 0; c < 3; ++c) {
                rgb[(std::size_t(y) * w + x) * 3 + c] =
                    BYTE(std::clamp(v[c] + grain(rng), 0.0, 255.0));
            }
        }
    }
    return rgb;
}

// Expects b to be at least as long as a, and a not to be empty. Equal images return 99 instead of
// dividing by zero. If each byte is off by 10, the mean square error is 100 and the result about
// 28.1 dB.
double Psnr(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
    double se = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    const double mse = se / double(a.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A photograph reduced to 256 dithered colours, as one GIF frame.
struct ReducedPhoto {
    int w = 320, h = 240;
    std::vector<BYTE> src;
    // Entry i here and entry i of file.global hold the same colour. ToRgb relies on this to show
    // what the written file looks like.
    std::vector<PALETTEENTRY> entries;
    GifFile file;

    // Returns void because the ASSERT macros need it. They leave only this function, so callers
    // wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    void Make() {
        src = Photo(w, h);
        HBUF rgb = 0;
        ASSERT_TRUE(buf32Alloc(&rgb, 24, w, h, kBufKindPlain, nullptr));
        qlm::ScopedBuf ownRgb(rgb);
        ASSERT_TRUE(buf32MergeMem(rgb, 0, 0, src.data(), w, h));
        CvtReduceRequest req;
        req.colours = 256;
        req.dither = 100;
        HBUF idx = 0;
        HPALETTE pal = 0;
        ASSERT_TRUE(cvtGRBToI8(rgb, &idx, &req, &pal));
        qlm::ScopedBuf ownIdx(idx);
        // With a null buffer GetPaletteEntries returns the number of entries. The second call
        // copies them, and only then may the palette be deleted.
        entries.resize(GetPaletteEntries(pal, 0, 0, nullptr));
        GetPaletteEntries(pal, 0, UINT(entries.size()), entries.data());
        DeleteObject(pal);
        file.screen.width = w;
        file.screen.height = h;
        file.screen.globalTable = 1;
        file.screen.tableEntries = int(entries.size());
        for (const PALETTEENTRY& e : entries)
            file.global.insert(file.global.end(), {e.peRed, e.peGreen, e.peBlue, 0});
        Frame fr;
        fr.rec.width = w;
        fr.rec.height = h;
        fr.pixels.resize(std::size_t(w) * h);
        ASSERT_TRUE(buf32GetMem(idx, 0, 0, w, h, fr.pixels.data()));
        file.frames = {fr};
    }
    // The photo in 256 greys, one entry per level: it reduces exactly.
    void MakeGrey() {
        // Make runs first because the photo it leaves in src is what the grey levels below are
        // computed from.
        Make();
        entries.assign(256, PALETTEENTRY{});
        file.global.clear();
        for (int i = 0; i < 256; ++i) {
            // Index and grey level are the same number, so a difference between two indexes is
            // also the difference in brightness.
            entries[std::size_t(i)] = {BYTE(i), BYTE(i), BYTE(i), 0};
            file.global.insert(file.global.end(), {BYTE(i), BYTE(i), BYTE(i), 0});
        }
        file.screen.tableEntries = 256;
        // Weights green twice: (100, 150, 200) gives (100 + 300 + 200) / 4 = 150. The weights sum
        // to 4, so the result stays within 0 to 255.
        for (std::size_t i = 0; i < file.frames[0].pixels.size(); ++i)
            file.frames[0].pixels[i] = BYTE((src[i * 3] + 2 * src[i * 3 + 1] + src[i * 3 + 2]) / 4);
        // The grey picture becomes its own source, so the reduction error is zero at each pixel.
        // This has to follow the loops above, which read the old src and fill the entries used by
        // ToRgb.
        src = ToRgb(file.frames[0].pixels);
    }
    std::vector<BYTE> ToRgb(const std::vector<BYTE>& indexes) const {
        std::vector<BYTE> out;
        for (BYTE i : indexes)
            out.insert(out.end(), {entries[i].peRed, entries[i].peGreen, entries[i].peBlue});
        return out;
    }
};

// Lossy LZW: loss 0 is exact; more loss gives a smaller file. The floors on
// this photograph (lossless: about 31.4 dB against the source): loss 20 keeps
// within 2 dB of the lossless file and above 28 dB, loss 40 above 26 dB.
TEST_F(GifTest, LossyCoderShrinksPhotoAboveFloor) {
    ReducedPhoto photo;
    ASSERT_NO_FATAL_FAILURE(photo.Make());
    GifFile& f = photo.file;
    const Frame& fr = f.frames[0];
    const std::vector<BYTE>& src = photo.src;

    // Hands the pixels back through a parameter, because a lambda that uses ASSERT cannot return a
    // value.
    auto decode = [&](const std::string& path, std::vector<BYTE>& indexes) {
        ReadState st;
        ASSERT_EQ(Read(path, st), 1);
        ASSERT_EQ(st.file.frames.size(), 1u);
        indexes = st.file.frames[0].pixels;
    };
    auto toRgb = [&](const std::vector<BYTE>& indexes) { return photo.ToRgb(indexes); };

    ASSERT_EQ(Write(f, Path("loss0.gif"), 0), 1);
    std::vector<BYTE> back;
    decode(Path("loss0.gif"), back);
    EXPECT_EQ(back, fr.pixels);
    const auto size0 = FileBytes(Path("loss0.gif")).size();
    const double psnr0 = Psnr(src, toRgb(back));

    struct Step {
        int loss;
        double floor;
    };
    std::size_t previous = size0;
    // With a lossless result of 31.4 dB the floor for loss 20 is max(28.0, 29.4) = 29.4 dB.
    for (const Step step : {Step{20, std::max(28.0, psnr0 - 2.0)}, Step{40, 26.0}}) {
        SCOPED_TRACE(step.loss);
        ASSERT_EQ(Write(f, Path("lossy.gif"), step.loss), 1);
        decode(Path("lossy.gif"), back);
        const auto size = FileBytes(Path("lossy.gif")).size();
        // Each step is measured against the one before it, so loss 40 has to save a tenth on top
        // of what loss 20 saved. Multiplying before dividing keeps the integer bound precise.
        EXPECT_LT(size, previous * 9 / 10);
        EXPECT_GT(Psnr(src, toRgb(back)), step.floor);
        previous = size;
    }
}

// With the reduction's error at hand every loss step writes another file,
// also for an image that reduced exactly (no error anywhere): that one stays
// within (loss + 1) / 2 weighted levels of its source; quick writes decode to
// the same pixels.
TEST_F(GifTest, LossFollowsTheReductionErrorAndQuickWritesAreExact) {
    ReducedPhoto photo;
    ASSERT_NO_FATAL_FAILURE(photo.Make());
    // A reference, so fr.pixels.data() given to the loss reference below is the same address that
    // Write puts into the image record.
    Frame& fr = photo.file.frames[0];
    // What the indexes show: a source that reduced exactly.
    const std::vector<BYTE> exact = photo.ToRgb(fr.pixels);
    auto decoded = [&](const std::string& path) {
        ReadState st;
        EXPECT_EQ(Read(path, st), 1);
        return st.file.frames.empty() ? std::vector<BYTE>() : st.file.frames[0].pixels;
    };
    // The largest weighted colour distance between two index images, in levels.
    auto farthest = [&](const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
        double most = 0;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
            const PALETTEENTRY& p = photo.entries[a[i]];
            const PALETTEENTRY& q = photo.entries[b[i]];
            const int dr = p.peRed - q.peRed, dg = p.peGreen - q.peGreen,
                      db = p.peBlue - q.peBlue;
            // The weights 3, 4 and 2 sum to 9, so a difference of 2 in all three channels gives
            // sqrt(36 / 9) = 2 levels.
            most = std::max(most, std::sqrt((3.0 * dr * dr + 4.0 * dg * dg + 2.0 * db * db) / 9));
        }
        return most;
    };
    std::vector<std::size_t> sizes;
    for (int loss = 0; loss <= 5; ++loss) {
        SCOPED_TRACE(loss);
        {
            // The inner braces limit the reference to a single write. It would otherwise still be
            // in force when the next one is set up.
            GifLossReferenceScope reference(fr.pixels.data(), fr.rec.width, photo.src.data());
            ASSERT_EQ(Write(photo.file, Path("ref.gif"), loss), 1);
        }
        sizes.push_back(FileBytes(Path("ref.gif")).size());
        // Loss 1 is not compared with loss 0 here. After the loop it is allowed to be up to half a
        // percent larger.
        if (loss > 1) {
            EXPECT_LT(sizes[std::size_t(loss)], sizes[std::size_t(loss) - 1]);
        }
        {
            GifLossReferenceScope reference(fr.pixels.data(), fr.rec.width, exact.data());
            ASSERT_EQ(Write(photo.file, Path("exact.gif"), loss), 1);
        }
        const std::vector<BYTE> back = decoded(Path("exact.gif"));
        ASSERT_EQ(back.size(), fr.pixels.size());
        if (loss == 0) {
            EXPECT_EQ(back, fr.pixels);
        } else {
            // The bound is 1 level at loss 1, 1.5 at loss 2 and 3 at loss 5. The extra 0.01
            // absorbs floating-point rounding.
            EXPECT_LE(farthest(back, fr.pixels), (loss + 1) / 2.0 + 0.01);
        }
    }
    // The lossy parse is about as good a parse as the lossless one.
    EXPECT_LE(sizes[1], sizes[0] * 201 / 200);
    EXPECT_LT(sizes[5], sizes[0] * 9 / 10);
    EXPECT_EQ(decoded(Path("ref.gif")).size(), fr.pixels.size());
    {
        GifQuickLzwScope quick;
        ASSERT_EQ(Write(photo.file, Path("quick.gif"), 0), 1);
    }
    EXPECT_EQ(decoded(Path("quick.gif")), fr.pixels);
    // The quick coder may give up compression but not pixels, so its file is allowed to be as
    // large as the normal one or larger.
    EXPECT_GE(FileBytes(Path("quick.gif")).size(), sizes[0]);
}

// An image that reduced exactly to a dense palette: every loss step writes a
// smaller file, each pixel staying within (loss + 1) / 2 levels.
TEST_F(GifTest, EveryLossStepChangesAnExactlyReducedImage) {
    ReducedPhoto grey;
    ASSERT_NO_FATAL_FAILURE(grey.MakeGrey());
    const Frame& fr = grey.file.frames[0];
    std::vector<std::size_t> sizes;
    for (int loss = 0; loss <= 5; ++loss) {
        SCOPED_TRACE(loss);
        {
            GifLossReferenceScope reference(fr.pixels.data(), fr.rec.width, grey.src.data());
            ASSERT_EQ(Write(grey.file, Path("grey.gif"), loss), 1);
        }
        sizes.push_back(FileBytes(Path("grey.gif")).size());
        ReadState st;
        ASSERT_EQ(Read(Path("grey.gif"), st), 1);
        ASSERT_EQ(st.file.frames.size(), 1u);
        const std::vector<BYTE>& back = st.file.frames[0].pixels;
        ASSERT_EQ(back.size(), fr.pixels.size());
        int most = 0;
        for (std::size_t i = 0; i < back.size(); ++i)
            most = std::max(most, std::abs(int(back[i]) - int(fr.pixels[i])));
        // Integer division makes the bounds 0, 1, 1, 2, 2, 3 for loss 0 to 5, so loss 0 has to be
        // exact.
        EXPECT_LE(most, (loss + 1) / 2);
        // Stricter than the test on the colour photo: here loss 1 also has to beat the lossless
        // file.
        if (loss > 0) {
            EXPECT_LT(sizes[std::size_t(loss)], sizes[std::size_t(loss) - 1]);
        }
    }
}

// The fixtures of tests/data/broken and tests/data/recoverable (made by
// make_gif.py), and every other reader's fixture, which is not a GIF. A GIF
// keeps frames exactly when it is one of the recoverable files.
TEST_F(GifTest, BrokenAndOddFilesAreJudgedByTheRules) {
    // The value that opening returns and the number of frames collected afterwards. A file can
    // open with 1 and still yield no frame, as gif_empty_frame.gif does.
    struct Expect {
        int result;
        std::size_t frames;
    };
    const std::map<std::string, Expect> gif = {
        {"gif_lzw_root_0.gif", {-1, 0}},          {"gif_lzw_root_1.gif", {-1, 0}},
        {"gif_lzw_root_9.gif", {-1, 0}},          {"gif_lzw_ends_early.gif", {-1, 0}},
        {"gif_cut_in_global_table.gif", {-1, 0}}, {"gif_frame_past_32000.gif", {-1, 0}},
        {"gif_frame_30000_square.gif", {-1, 0}},  {"gif_version_88a.gif", {0, 0}},
        {"gif_no_trailer.gif", {1, 1}},           {"gif_two_frames_no_trailer.gif", {1, 2}},
        {"gif_cut_in_second_frame.gif", {1, 1}},  {"gif_stray_byte_after_frame.gif", {1, 1}},
        {"gif_index_beyond_table.gif", {1, 1}},   {"gif_frame_outside_screen.gif", {1, 1}},
        {"gif_empty_frame.gif", {1, 0}},
    };
    const std::size_t palettes = HandleCount();
    std::size_t seen = 0;
    for (const bool recoverable : {false, true}) {
        const std::filesystem::path dir =
            std::filesystem::path(QLM_TEST_DATA) / (recoverable ? "recoverable" : "broken");
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (name == "README" || entry.path().extension() == ".py")
                continue;
            SCOPED_TRACE(entry.path().string());
            ReadState st;
            const int r = Read(entry.path().string(), st);
            const auto it = gif.find(name);
            // A fixture without an entry in the map belongs to another format and has to be turned
            // down as not a GIF.
            if (it == gif.end()) {
                EXPECT_EQ(r, 0);
                continue;
            }
            ++seen;
            EXPECT_EQ(r, it->second.result);
            EXPECT_EQ(st.file.frames.size(), it->second.frames);
            // Ties the folder to the outcome: a file with at least one frame has to lie in
            // recoverable, one without any in broken.
            EXPECT_EQ(it->second.frames > 0, recoverable);
            for (const Frame& f : st.file.frames)
                EXPECT_EQ(f.pixels.size(), std::size_t(f.rec.width) * f.rec.height);
        }
    }
    // Shows that each name in the map was found on disk, so a missing fixture cannot pass
    // unnoticed.
    EXPECT_EQ(seen, gif.size());
    EXPECT_EQ(HandleCount(), palettes);

    // Indexes past the table: the table grows with black entries.
    ReadState padded;
    ASSERT_EQ(Read(QLM_TEST_DATA "/recoverable/gif_index_beyond_table.gif", padded), 1);
    ASSERT_EQ(padded.file.frames.size(), 1u);
    EXPECT_EQ(padded.file.frames[0].pixels, (std::vector<BYTE>{3, 0, 3, 0}));
    ASSERT_EQ(padded.file.screen.tableEntries, 4);
    // Skips the first two entries of four bytes each. The remaining eight bytes are entries 2 and
    // 3, which have to be black.
    EXPECT_EQ(std::vector<BYTE>(padded.file.global.begin() + 8, padded.file.global.end()),
              std::vector<BYTE>(8, 0));
    ReadState outside;
    ASSERT_EQ(Read(QLM_TEST_DATA "/recoverable/gif_frame_outside_screen.gif", outside), 1);
    // The frame keeps its position of 100 although the screen is 2 wide, so the reader does not
    // move or clip it.
    EXPECT_EQ(outside.file.frames[0].rec.left, 100);
    EXPECT_EQ(outside.file.screen.width, 2);
    // A missing file is not a GIF.
    EXPECT_EQ(Read(Path("missing.gif"), padded), 0);
}

TEST_F(GifTest, WriterRefusesBadRecordsAndKeepsTheOldFile) {
    GifFile f;
    f.screen.width = 4;
    f.screen.height = 4;
    Frame fr = MakeFrame(0, 0, 4, 4, 2, 9);
    fr.rec.localTable = 1;
    fr.rec.tableEntries = 2;
    fr.table = Table({0, 0, 0, 255, 255, 255});
    f.frames = {fr};
    ASSERT_EQ(Write(f, Path("keep.gif")), 1);
    const auto good = FileBytes(Path("keep.gif"));

    f.frames[0].rec.transparent = 1;
    f.frames[0].rec.flags = 1;
    // 300 does not fit the single byte that GIF has for this index. The writer has to refuse
    // before it touches the existing file, whose bytes are compared below.
    f.frames[0].rec.transparentIndex = 300;
    EXPECT_EQ(Write(f, Path("keep.gif")), 0);
    EXPECT_EQ(FileBytes(Path("keep.gif")), good);

    GifFileRequest req; // no list
    std::strcpy(req.path, Path("x.gif").c_str());
    EXPECT_EQ(AniGifAction(&req, 4, nullptr, nullptr), 0);
    // A folder that does not exist.
    f.frames[0].rec.transparentIndex = 1;
    // The index is valid again, so -1 can only come from the missing folder. This sets it apart
    // from the 0 for refused records.
    EXPECT_EQ(Write(f, Path("no/such/dir.gif")), -1);
}

} // namespace
