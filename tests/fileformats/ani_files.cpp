/*
 * Builds icon files and RIFF animated cursors as byte strings from plain descriptions. MakeAni
 * gets each frame from MakeIcon, a one-image call of MakeIconFile, which takes the bitmap bytes
 * from IconImage; Put16, Put32 and Chunk append little-endian numbers and padded chunks to the
 * string being built. Inner parts are finished before outer ones, because sizes and offsets are
 * taken from finished strings. Header values are written as described even where they disagree
 * with the icons, which lets a test make a damaged file on purpose.
 */
#include "ani_files.h"

namespace qlm::test {

namespace {

void Put32(std::string& s, DWORD v) {
    for (int i = 0; i < 4; ++i) s += char(BYTE(v >> (8 * i)));
}
void Put16(std::string& s, WORD v) {
    s += char(BYTE(v));
    s += char(BYTE(v >> 8));
}

// The size field leaves out the padding byte: three bytes of data give size 3 but take 12 bytes in
// the file. Four characters of id are read, so a shorter name needs its space, as in "seq ".
void Chunk(std::string& out, const char* id, const std::string& data) {
    out += std::string(id, 4);
    Put32(out, DWORD(data.size()));
    out += data;
    if (data.size() & 1) out += '\0';
}

// The bitmap header, colour table, image rows and mask rows of an icon.
std::string IconImage(const TestIcon& icon) {
    std::string s;
    const int w = icon.width, h = icon.height;
    Put32(s, 40);
    Put32(s, DWORD(w));
    // An icon's header counts the image rows and the mask rows together, so a height of 32 is
    // stored as 64.
    Put32(s, DWORD(h * 2));
    Put16(s, WORD(icon.planes));
    Put16(s, WORD(icon.bits));
    for (int i = 0; i < 6; ++i) Put32(s, 0);
    const int entries = icon.bits <= 8 ? 1 << icon.bits : 0;
    for (int i = 0; i < entries; ++i) {
        const Rgb c = std::size_t(i) < icon.palette.size() ? icon.palette[std::size_t(i)] : Rgb{};
        // The colour table stores blue, green, red and a zero byte, while Rgb holds red first.
        s += char(c[2]);
        s += char(c[1]);
        s += char(c[0]);
        s += '\0';
    }
    // An empty vector reads as 0 everywhere; a filled one must hold width x height values, as the
    // index is not checked.
    const auto at = [&](const std::vector<BYTE>& v, int x, int y) -> BYTE {
        return v.empty() ? 0 : v[std::size_t(y) * std::size_t(w) + std::size_t(x)];
    };
    // Rows are padded to four bytes: a width of 30 takes 32 bytes at 8 bits, 16 at 4 bits and 4 at
    // 1 bit.
    const int imageRow = icon.bits == 8   ? (w + 3) / 4 * 4
                         : icon.bits == 4 ? ((w + 1) / 2 + 3) / 4 * 4
                                          : (w + 31) / 32 * 4;
    const int maskRow = (w + 31) / 32 * 4;
    for (int y = h - 1; y >= 0; --y) {
        std::string row(std::size_t(imageRow), '\0');
        for (int x = 0; x < w; ++x) {
            const BYTE v = at(icon.pixels, x, y);
            if (icon.bits == 8) row[std::size_t(x)] = char(v);
            else if (icon.bits == 4) row[std::size_t(x) / 2] |= char((v & 15) << (x % 2 ? 0 : 4));
            else if (v & 1) row[std::size_t(x) / 8] |= char(0x80 >> (x % 8));
        }
        s += row;
    }
    for (int y = h - 1; y >= 0; --y) {
        std::string row(std::size_t(maskRow), '\0');
        for (int x = 0; x < w; ++x)
            if (at(icon.mask, x, y)) row[std::size_t(x) / 8] |= char(0x80 >> (x % 8));
        s += row;
    }
    return s;
}

} // namespace

std::string MakeIconFile(const std::vector<TestIcon>& icons) {
    std::string s;
    Put16(s, 0);
    Put16(s, 1);
    Put16(s, WORD(icons.size()));
    std::vector<std::string> images;
    // Images start after the 6-byte header and 16 bytes per entry, so with two icons the first is
    // at 38.
    DWORD offset = DWORD(6 + 16 * icons.size());
    for (const TestIcon& icon : icons) {
        images.push_back(IconImage(icon));
        const int ew = icon.entryWidth >= 0 ? icon.entryWidth : icon.width;
        const int eh = icon.entryHeight >= 0 ? icon.entryHeight : icon.height;
        s += char(BYTE(ew));
        s += char(BYTE(eh));
        s += char(0);
        s += char(0);
        Put16(s, 1);
        Put16(s, WORD(icon.bits));
        Put32(s, DWORD(images.back().size()));
        Put32(s, offset);
        offset += DWORD(images.back().size());
    }
    for (const std::string& image : images) s += image;
    return s;
}

std::string MakeIcon(const TestIcon& icon) { return MakeIconFile({icon}); }

std::string MakeAni(const TestAni& ani) {
    std::string body = "ACON";
    if (!ani.title.empty() || !ani.author.empty()) {
        std::string info = "INFO";
        if (!ani.title.empty()) Chunk(info, "INAM", ani.title);
        if (!ani.author.empty()) Chunk(info, "IART", ani.author);
        Chunk(body, "LIST", info);
    }
    std::string anih;
    const DWORD steps = ani.steps ? ani.steps : DWORD(ani.icons.size());
    const TestIcon first = ani.icons.empty() ? TestIcon{} : ani.icons.front();
    for (DWORD v : {DWORD(36), DWORD(ani.icons.size()), steps, DWORD(first.width),
                    DWORD(first.height), DWORD(first.bits), DWORD(1), ani.defaultRate, ani.flags})
        Put32(anih, v);
    // Nine numbers make 36 bytes. A size of 32 cuts off the flags, a larger one adds zeros, and
    // the first number says 36 either way.
    anih.resize(ani.anihSize, '\0');
    Chunk(body, "anih", anih);
    if (!ani.rate.empty()) {
        std::string rate;
        for (DWORD r : ani.rate) Put32(rate, r);
        Chunk(body, "rate", rate);
    }
    if (!ani.seq.empty()) {
        std::string seq;
        for (DWORD r : ani.seq) Put32(seq, r);
        Chunk(body, "seq ", seq);
    }
    std::string fram = "fram";
    for (const TestIcon& icon : ani.icons) Chunk(fram, "icon", MakeIcon(icon));
    Chunk(body, "LIST", fram);
    std::string out = "RIFF";
    // Counts "ACON" and the chunks, but not "RIFF" and this size field.
    Put32(out, DWORD(body.size()));
    return out + body;
}

std::vector<Rgb> TestPalette(int n) {
    std::vector<Rgb> p;
    for (int i = 0; i < n; ++i) p.push_back({BYTE(i), BYTE(255 - i), BYTE(i / 2)});
    p.back() = {255, 255, 255};
    return p;
}

} // namespace qlm::test
