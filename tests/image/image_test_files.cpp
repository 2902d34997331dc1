/*
 * Turns a recorded list of GIF parts into a file through the library's own chunk calls. Loop,
 * Comment and Frame just append an item and return the builder for chaining; nothing is encoded
 * until Write replays the items between a screen chunk and a trailer. WriteAnimatedGif is a
 * ready-made sequence on top of this.
 */
#include "image_test_files.h"

#include "qlmgifsa.h"

#include <cstdio>
#include <cstring>
#include <deque>

namespace qlm::test {

namespace {

// Lays colours out as four bytes each, the last one zero, and pads with black to a power of two,
// the sizes a GIF table can have. Three colours give 4 entries and 16 bytes; an empty list gives
// 2.
std::vector<BYTE> Table(const std::vector<COLORREF>& colours, int* entries) {
    int n = 2;
    while (n < int(colours.size())) n *= 2;
    std::vector<BYTE> t(std::size_t(n) * 4, 0);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        t[i * 4] = GetRValue(colours[i]);
        t[i * 4 + 1] = GetGValue(colours[i]);
        t[i * 4 + 2] = GetBValue(colours[i]);
    }
    *entries = n;
    return t;
}

} // namespace

GifBuilder::GifBuilder(int width, int height, std::vector<COLORREF> global)
    : m_width(width), m_height(height), m_global(std::move(global)) {}

GifBuilder& GifBuilder::Loop(int count) {
    m_items.push_back({kGifChunkAppExt, {}, {}, count});
    return *this;
}

GifBuilder& GifBuilder::Comment(const std::string& bytes) {
    m_items.push_back({kGifChunkComment, {}, bytes, 0});
    return *this;
}

// The frame is copied, so the caller may change and reuse its own.
GifBuilder& GifBuilder::Frame(const GifFrameSpec& frame) {
    m_items.push_back({kGifChunkImage, frame, {}, 0});
    return *this;
}

bool GifBuilder::Write(const std::string& path) const {
    auto* list = reinterpret_cast<GifChunkList*>(ChunkAction(nullptr, 1, 8, nullptr));
    if (!list) return false;
    // Chunks hold raw pointers into these buffers, so they must stay in place and live until the
    // file is written. Growing a deque at its end does not move its elements.
    std::deque<std::vector<BYTE>> areas; // stable addresses
    GifScreenChunk screen;
    screen.width = m_width;
    screen.height = m_height;
    screen.bitsPerColour = 8;
    if (!m_global.empty()) {
        screen.globalTable = 1;
        areas.push_back(Table(m_global, &screen.tableEntries));
        screen.entries = areas.back().data();
    }
    // After a failure the later adds are skipped, but control still reaches the release of the
    // list below.
    bool ok = ChunkAction(list, 3, int(sizeof screen), &screen) != 0;
    for (const Item& item : m_items) {
        if (item.kind == kGifChunkAppExt) {
            GifAppExtChunk app;
            std::memcpy(app.name, "NETSCAPE", 8);
            std::memcpy(app.code, "2.0", 3);
            // Sub-block id 1, then the count with its low byte first: 3 becomes 01 03 00, and 300
            // becomes 01 2C 01.
            areas.push_back({1, BYTE(item.loop & 0xFF), BYTE(item.loop >> 8)});
            app.data = areas.back().data();
            app.length = 3;
            ok = ok && ChunkAction(list, 3, int(sizeof app), &app);
        } else if (item.kind == kGifChunkComment) {
            areas.emplace_back(item.text.begin(), item.text.end());
            // The added zero is part of the length, so 12 bytes of text go in as 13.
            areas.back().push_back(0);
            GifCommentChunk c;
            c.text = reinterpret_cast<char*>(areas.back().data());
            c.length = int(areas.back().size());
            ok = ok && ChunkAction(list, 3, int(sizeof c), &c);
        } else {
            const GifFrameSpec& f = item.frame;
            GifImageChunk im;
            im.left = f.left;
            im.top = f.top;
            im.width = f.width;
            im.height = f.height;
            im.flags = f.control ? 1 : 0;
            // Index 0 is a valid transparent index, so "none" is a negative value.
            im.transparent = f.transparentIndex >= 0 ? 1 : 0;
            im.transparentIndex = f.transparentIndex >= 0 ? f.transparentIndex : 0;
            im.delay = f.delay;
            im.disposal = f.disposal;
            if (!f.colours.empty()) {
                im.localTable = 1;
                areas.push_back(Table(f.colours, &im.tableEntries));
                im.entries = areas.back().data();
            }
            areas.push_back(f.pixels);
            // Short pixel data is filled up with index 0 and long data is cut, so the buffer
            // matches the frame's size.
            areas.back().resize(std::size_t(f.width) * std::size_t(f.height));
            im.pixels = areas.back().data();
            // Eight bits whatever the table's size, so any byte can be a pixel.
            im.codeSize = 8;
            im.bytesPerRow = f.width;
            ok = ok && ChunkAction(list, 3, int(sizeof im), &im);
        }
    }
    GifTrailerChunk end;
    ok = ok && ChunkAction(list, 3, int(sizeof end), &end);
    GifFileRequest request;
    std::snprintf(request.path, sizeof request.path, "%s", path.c_str());
    request.chunks = list;
    ok = ok && AniGifAction(&request, 4, nullptr, nullptr) == 1;
    ChunkAction(list, 2, 0, nullptr);
    return ok;
}

bool WriteAnimatedGif(const std::string& path, int count, int w, int h) {
    // Frame i starts at (i, i), so the last ends at count - 1 + w and fits: three 4 x 4 frames
    // need 6 and get 7.
    GifBuilder gif(w + count, h + count, {RGB(255, 0, 255), RGB(10, 20, 30), RGB(200, 100, 50)});
    gif.Loop(0);
    for (int i = 0; i < count; ++i) {
        GifFrameSpec f;
        f.left = i;
        f.top = i;
        f.width = w;
        f.height = h;
        f.pixels.assign(std::size_t(w) * std::size_t(h), BYTE(1 + i % 2));
        // Uses the transparent index once, so that the frame needs a mask. w and h must not be
        // zero.
        f.pixels[0] = 0;
        f.transparentIndex = 0;
        f.delay = 10 * (i + 1);
        gif.Frame(f);
    }
    return gif.Write(path);
}

} // namespace qlm::test
