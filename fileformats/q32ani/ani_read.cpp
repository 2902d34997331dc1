// Animated cursors: the module's attach, its ordinal table, the format
// description, and reading (the file description, the first frame, the
// frames one by one). Every size, seek and read is checked against the
// file's size before it is used.
#include "ani.h"

#include "codepage.h"
#include "gdi_palette.h"
#include "global_memory.h"
#include "q32comm.h"
#include "string_table.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace ani {

namespace {

// Entries must stay in ascending id order, or the assertion below stops the build. Texts are UTF-8
// here; qfAniGetFormatInfo converts the description to GB18030 when it fills its block.
constexpr qlm::StringEntry kEntries[] = {
    {101, "ANI"},
    {103, "Animation Cursor"},
    {210, "Select Icon"},
    {258, "常规"},
    {259, "属性"},
};
static_assert(qlm::IdsAscend(kEntries), "string ids must ascend");
constexpr qlm::StringTable kTable(kEntries, sizeof kEntries / sizeof kEntries[0]);

// The chunk identifiers, filled at attach.
enum ChunkId { kRiff, kAcon, kList, kInfo, kInam, kIart, kAnih, kRate, kSeq, kFram, kIcon, kIds };
// All zero until qfAttach has run, so no chunk can be recognised before that call.
DWORD g_ids[kIds] = {};
char g_extension[4] = {};

// Builds the value byte by byte, so alignment does not matter. Identifiers go through the same
// function as sizes: "RIFF" becomes 0x46464952 both in g_ids and when read from a file.
DWORD Le32(const BYTE* p) {
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}
WORD Le16(const BYTE* p) { return WORD(p[0] | (p[1] << 8)); }

// Positioned reads of the open file; the first block is kept.
class AniFile {
public:
    // A bad descriptor or a failed fstat leaves the size at 0, so Inside then refuses any range
    // that is not empty. The descriptor stays the caller's and is not closed here.
    explicit AniFile(int fd) : m_fd(fd) {
        struct stat st {};
        if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0) m_size = std::uint64_t(st.st_size);
    }
    std::uint64_t Size() const { return m_size; }
    // Compares by subtraction, because offset + n could wrap. With a size of 100, offset 96 and n
    // 8 the test is 8 <= 4, which fails.
    bool Inside(std::uint64_t offset, std::uint64_t n) const {
        return offset <= m_size && n <= m_size - offset;
    }
    // False on a failed or short read; callers check Inside first.
    bool Read(std::uint64_t offset, void* out, std::size_t n) {
        if (n == 0) return true; // an empty file has no head to copy from
        // The kept block serves a request only when it holds the whole range; a range that runs
        // past it is read from the file in full.
        if (offset + n <= m_head.size()) {
            std::memcpy(out, m_head.data() + offset, n);
            return true;
        }
        auto* p = static_cast<BYTE*>(out);
        // pread may deliver less than was asked for, so the loop goes on until n is used up. An
        // answer of 0 means the end of the file and counts as a failure, like an error.
        while (n > 0) {
            const ssize_t got = ::pread(m_fd, p, n, off_t(offset));
            if (got <= 0) return false;
            p += got;
            n -= std::size_t(got);
            offset += std::uint64_t(got);
        }
        return true;
    }
    // Reads the first 1024 bytes (fewer for a shorter file).
    bool ReadHead() {
        // Filled in a local vector and moved only on success. m_head is still empty during this
        // Read, so the bytes come from the file and not from the block being built.
        std::vector<BYTE> head(std::size_t(std::min<std::uint64_t>(m_size, 1024)));
        if (!Read(0, head.data(), head.size())) return false;
        m_head = std::move(head);
        return true;
    }

private:
    int m_fd;
    std::uint64_t m_size = 0;
    std::vector<BYTE> m_head;
};

// A type of -1 marks a depth that is not supported; qfAniGetFileData tests for it.
struct TypeInfo {
    LONG type = -1;
    int bits = 0;          // delivered
    int entries = 0;
};

// Pixels of 4 bits are delivered as 8, one index per byte, but keep a palette of 16 entries. So
// bits is the depth handed out and not the depth stored in the file.
TypeInfo TypeOfBitCount(int bitCount) {
    switch (bitCount) {
    case 8: return {kFioTypePalette256, 8, 256};
    case 4: return {kFioTypePalette16, 8, 16};
    case 1: return {kFioTypeTwoColours, 1, 2};
    default: return {};
    }
}

// The way back from the delivered type to the stored depth. It is needed because 4 and 8 bit icons
// are both delivered with 8 bits.
int BitCountOfType(LONG type) {
    switch (type) {
    case kFioTypePalette256: return 8;
    case kFioTypePalette16: return 4;
    case kFioTypeTwoColours: return 1;
    default: return 0;
    }
}

// Stored rows are padded to a multiple of 4 bytes. A width of 33 takes 36 bytes at 8 bits, 20 at 4
// bits (17 rounded up) and 8 at 1 bit.
std::uint64_t ImageRowBytes(int bitCount, std::uint64_t width) {
    switch (bitCount) {
    case 8: return (width + 3) / 4 * 4;
    case 4: return ((width + 1) / 2 + 3) / 4 * 4;
    default: return (width + 31) / 32 * 4;
    }
}
std::uint64_t MaskRowBytes(std::uint64_t width) { return (width + 31) / 32 * 4; }

// What an icon's headers say.
struct IconHead {
    int width = 0;
    int height = 0;
    int bitCount = 0;
    int planes = 0;
    std::uint64_t table = 0;   // file offset of the colour table
};

// Reads the directory, the first entry and the bitmap header of the icon
// whose data starts at start and has size bytes. 0 or an error code.
UINT ReadIconHead(AniFile& file, std::uint64_t start, std::uint64_t size, IconHead& head) {
    // 6 bytes of directory header and the first entry of 16 bytes. Only this first image of an
    // icon is used.
    BYTE dir[22];
    if (size < 22) return kInvalid;
    if (!file.Read(start, dir, 22)) return kCannotRead;
    if (Le16(dir) != 0) return kInvalid;
    const BYTE* entry = dir + 6;
    const std::uint64_t offset = Le32(entry + 12);
    // The offset counts from the start of the icon's data. Testing it against size first keeps the
    // subtraction from wrapping.
    if (offset > size || size - offset < 40) return kInvalid;
    BYTE bmp[40];
    if (!file.Read(start + offset, bmp, 40)) return kCannotRead;
    if (Le32(bmp) != 40) return kInvalid;
    const LONG bmpWidth = LONG(Le32(bmp + 4)), bmpHeight = LONG(Le32(bmp + 8));
    // The entry has one byte for each side, and a 0 there means that the side must come from the
    // bitmap header.
    head.width = entry[0] ? entry[0] : bmpWidth;
    // The bitmap's height counts the image and the mask together, so a header height of 64 stands
    // for an icon 32 rows high.
    head.height = entry[1] ? entry[1] : bmpHeight / 2;
    head.planes = Le16(bmp + 12);
    head.bitCount = Le16(bmp + 14);
    head.table = start + offset + 40;
    // Later size arithmetic and buffers build on these bounds. A negative side taken from the
    // bitmap header is caught here as well.
    if (head.width <= 0 || head.height <= 0 || head.width > kMaxSide || head.height > kMaxSide)
        return kInvalid;
    return 0;
}

// The palette of a colour table (blue, green, red, reserved entries).
std::vector<PALETTEENTRY> PaletteOf(const std::vector<BYTE>& table) {
    std::vector<PALETTEENTRY> p(table.size() / 4);
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = {table[i * 4 + 2], table[i * 4 + 1], table[i * 4], 0};
    return p;
}

// The caller owns the handle and must test it for 0. The entry count has to fit a WORD; the tables
// passed in have at most 256 entries.
HPALETTE MakePalette(const std::vector<PALETTEENTRY>& entries) {
    LOGPALETTE lp;
    lp.palNumEntries = WORD(entries.size());
    lp.palPalEntry = entries;
    return CreatePalette(&lp);
}

// The description as the readers need it.
struct Described {
    // A copy of the block's values, so it stays usable after the block is unlocked. The three
    // offsets at the end are file positions, and 0 in rate or seq means that the chunk is absent.
    int width = 0;
    int height = 0;
    LONG type = 0;
    int frames = 0;         // steps to play (offset 722)
    DWORD icons = 0;        // the "anih" frame count
    DWORD steps = 0;
    DWORD defaultRate = 0;
    DWORD flags = 0;
    std::uint64_t rate = 0, seq = 0, fram = 0;
};

std::optional<Described> ReadDescribed(const BYTE* b, std::size_t size) {
    // This test covers a null block and one that is too short, so it must come before any of the
    // reads at fixed offsets.
    if (!IsOurs(b, size)) return std::nullopt;
    Described d;
    d.width = FioGetLong(b, fio::kWidth);
    d.height = FioGetLong(b, fio::kHeight);
    d.type = FioGetLong(b, fio::kImageType);
    d.frames = Le16(b + fio::kFrameCount);
    d.icons = Le32(b + kIconCount);
    d.steps = Le32(b + kStepCount);
    d.defaultRate = Le32(b + kDefaultRate);
    d.flags = Le32(b + kFlags);
    d.rate = Le32(b + kRateOffset);
    d.seq = Le32(b + kSeqOffset);
    d.fram = Le32(b + kFramesOffset);
    return d;
}

std::string PathOf(const BYTE* b) {
    // The path may fill its field without a closing zero, hence the bounded length. The block
    // holds GB18030, while the result is UTF-8 and is passed to open().
    const char* p = reinterpret_cast<const char*>(b + fio::kPath);
    return qlm::Gb18030ToUtf8(std::string_view(p, strnlen(p, fio::kPathBytes)));
}

// Steps, their rates and their icons.
class Player {
public:
    // Keeps references only, so the file and the description must outlive the player.
    Player(AniFile& file, const Described& d) : m_file(file), m_d(d) {}

    // Loads the "rate" and "seq " tables: 0 or an error code.
    UINT Load() {
        // Both offsets point at the chunk's header, and the 8 skips its identifier and size. An
        // absent chunk leaves its table empty, which Delay and IconOf answer with the default rate
        // and the plain step order.
        for (auto [offset, table] : {std::pair{m_d.rate, &m_rates}, std::pair{m_d.seq, &m_seq}}) {
            if (!offset) continue;
            const std::uint64_t bytes = std::uint64_t(m_d.steps) * 4;
            // Must precede the allocation: a huge step count then ends as kInvalid instead of
            // asking for gigabytes. The product is formed in 64 bits so that it cannot wrap.
            if (!m_file.Inside(offset + 8, bytes)) return kInvalid;
            std::vector<BYTE> raw(bytes);
            if (!m_file.Read(offset + 8, raw.data(), raw.size())) return kCannotRead;
            table->resize(m_d.steps);
            for (std::size_t i = 0; i < table->size(); ++i) (*table)[i] = Le32(raw.data() + i * 4);
        }
        return 0;
    }

    // The delay of a step (from 0) in 1/6000 s.
    LONG Delay(std::size_t step) const {
        // Rates are in 1/60 s, so a rate of 10 becomes 1000. A zero counts as 1, and the limit of
        // 21474836 keeps the product, at most 2147483600, within a LONG.
        DWORD rate = step < m_rates.size() ? m_rates[step] : m_d.defaultRate;
        if (rate == 0) rate = 1;
        return LONG(std::min<DWORD>(rate, 0x7FFFFFFF / 100) * 100);
    }

    // The icon a step shows: its index, or nothing when "seq " names an
    // icon that does not exist.
    std::optional<DWORD> IconOf(std::size_t step) const {
        // With the sequence 0, 1, 0 the third step (step 2) shows icon 0 again. Without the flag,
        // step and icon index are the same.
        const DWORD index = (m_d.flags & kFlagSequence) && step < m_seq.size() ? m_seq[step]
                                                                              : DWORD(step);
        if (index >= m_d.icons) return std::nullopt;
        return index;
    }

    // The data start and size of icon chunk n: 0 or an error code.
    UINT Icon(DWORD n, std::uint64_t& start, std::uint64_t& size) {
        // Icon chunks can only be found by walking from one to the next, so positions are kept and
        // the list grows just as far as n. Data at 100 with 767 bytes puts the next header at 868,
        // because an odd size is followed by a pad byte. Each turn advances by at least 8 bytes,
        // so the file's size bounds the walk.
        while (m_icons.size() <= n) {
            const std::uint64_t at = m_icons.empty() ? m_d.fram : m_icons.back().first +
                                                                    m_icons.back().second +
                                                                    (m_icons.back().second & 1);
            if (!m_file.Inside(at, 8)) return kInvalid;
            BYTE head[8];
            if (!m_file.Read(at, head, 8)) return kCannotRead;
            const std::uint64_t chunk = Le32(head + 4);
            if (Le32(head) != g_ids[kIcon] || !m_file.Inside(at + 8, chunk)) return kInvalid;
            m_icons.emplace_back(at + 8, chunk);
        }
        start = m_icons[n].first;
        size = m_icons[n].second;
        return 0;
    }

private:
    AniFile& m_file;
    const Described& m_d;
    std::vector<DWORD> m_rates;
    std::vector<DWORD> m_seq;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_icons;
};

// Decodes one icon and hands its rows on, bottom row first. The sink is
// called with (y, row, flags) and answers 1 to go on; any other answer
// stops the decoding and is left in answer.
template <typename Sink>
UINT DecodeIcon(AniFile& file, std::uint64_t start, std::uint64_t size, int width, int height,
                LONG type, FioFrameInfo& info, Sink&& sink, int& answer) {
    // Set before anything can fail. Callers look at the returned code first and use answer only
    // when that is 0.
    answer = 1;
    IconHead head;
    if (const UINT code = ReadIconHead(file, start, size, head)) return code;
    // All frames must have the size in the description, as the receivers were promised one size.
    if (head.width != width || head.height != height) return kInvalid;
    const TypeInfo t = TypeOfBitCount(BitCountOfType(type));
    // Delivered rows carry no padding: 33 pixels take 33 bytes with 8 bits and 5 bytes with 1 bit.
    const std::size_t outBytes = t.bits == 8 ? std::size_t(width) : (std::size_t(width) + 7) / 8;
    std::vector<BYTE> out(outBytes);
    info.paletteCount = t.entries;
    std::memset(info.palette, 0, sizeof info.palette);
    // i counts rows in the order of delivery, so the first flag goes with the bottom row. An icon
    // one row high gets both flags at once.
    const auto flagsOf = [&](int i) {
        DWORD f = kQfRowsData;
        if (i == 0) f |= kQfRowsFirst;
        if (i == height - 1) f |= kQfRowsLast;
        return f;
    };
    // The rows sent here are all index 0 and the palette stays cleared. The frame still has its
    // full number of rows, so a receiver needs no special case.
    if (head.bitCount != BitCountOfType(type) || head.planes != 1) {
        // A frame of another depth than the first arrives blank.
        for (int i = 0; i < height; ++i) {
            answer = sink(height - 1 - i, out.data(), flagsOf(i));
            if (answer != 1) return 0;
        }
        return 0;
    }
    const std::uint64_t end = start + size;
    const std::uint64_t tableBytes = std::uint64_t(t.entries) * 4;
    const std::uint64_t imageRow = ImageRowBytes(head.bitCount, std::uint64_t(width));
    const std::uint64_t maskRow = MaskRowBytes(std::uint64_t(width));
    // The colour table, all image rows and all mask rows must lie within this icon's chunk, not
    // merely within the file. A 4 bit icon of 32 by 32 needs 64 + (16 + 4) * 32 = 704 bytes.
    const std::uint64_t need = tableBytes + (imageRow + maskRow) * std::uint64_t(height);
    if (head.table > end || need > end - head.table) return kInvalid;
    std::vector<BYTE> table(tableBytes);
    if (!file.Read(head.table, table.data(), table.size())) return kCannotRead;
    // Index of the last pure white entry (three times 255 is 765), or -1 when the palette has
    // none. Masked pixels are painted with it further down.
    int white = -1;
    for (int i = 0; i < t.entries; ++i) {
        const BYTE* e = table.data() + i * 4;
        // The file stores blue first, while info.palette wants red first. It must be filled before
        // the first sink call, since the receivers look at info from there.
        info.palette[i * 4] = e[2];
        info.palette[i * 4 + 1] = e[1];
        info.palette[i * 4 + 2] = e[0];
        if (e[0] + e[1] + e[2] == 765) white = i;
    }
    const std::uint64_t image = head.table + tableBytes;
    const std::uint64_t maskAt = image + imageRow * std::uint64_t(height);
    // The mask lies behind the whole image, so it is read in one piece beforehand; the image rows
    // are then read one at a time beside it.
    std::vector<BYTE> mask(maskRow * std::uint64_t(height));
    if (!file.Read(maskAt, mask.data(), mask.size())) return kCannotRead;
    std::vector<BYTE> row(imageRow);
    for (int i = 0; i < height; ++i) {
        if (!file.Read(image + imageRow * std::uint64_t(i), row.data(), row.size()))
            return kCannotRead;
        const BYTE* m = mask.data() + maskRow * std::size_t(i);
        // The leftmost pixel is the highest bit: x = 10 looks at bit 5 of byte 1.
        const auto masked = [&](int x) { return (m[x / 8] >> (7 - x % 8)) & 1; };
        if (head.bitCount == 1) {
            // Handles eight pixels at once by setting the bits of masked ones: image 0x0F with
            // mask 0x81 gives 0x8F.
            for (std::size_t x = 0; x < outBytes; ++x) out[x] = BYTE(row[x] | m[x]);
        } else {
            for (int x = 0; x < width; ++x) {
                // Two 4 bit pixels share a byte, the left one in the upper half: 0x5A yields 5 and
                // then 10.
                BYTE v = head.bitCount == 8 ? row[std::size_t(x)]
                                            : BYTE(x % 2 ? row[std::size_t(x) / 2] & 0x0F
                                                         : row[std::size_t(x) / 2] >> 4);
                // Without a white entry a masked pixel keeps its own index.
                if (white >= 0 && masked(x)) v = BYTE(white);
                out[std::size_t(x)] = v;
            }
        }
        // The file stores the bottom row first, so with 32 rows y runs from 31 down to 0. The out
        // buffer is reused for the next row.
        answer = sink(height - 1 - i, out.data(), flagsOf(i));
        if (answer != 1) return 0;
    }
    return 0;
}

} // namespace

void Fail(UINT code, int area, int sub, int step) {
    c32SetDLLErrInfo(nullptr, code, 0, area, sub, step);
}

// Accepts larger blocks too, because GlobalSize may report more than was asked for. The tag is
// what qfAniGetFileData writes once the block is complete.
bool IsOurs(const BYTE* block, std::size_t size) {
    return block && size >= kBlockSize && std::memcmp(block + fio::kTag, kTag, 4) == 0;
}

// An unknown id gives an empty text and not null, so callers can copy the result without a test.
const char* Text(UINT id) {
    const char* text = kTable.Find(id);
    return text ? text : "";
}

} // namespace ani

using namespace ani;

// Must run before any reading, as every chunk comparison uses g_ids. Copying 3 characters leaves
// the fourth byte of g_extension as the closing zero.
int qfAttach() {
    static const char* const kNames[kIds] = {"RIFF", "ACON", "LIST", "INFO", "INAM", "IART",
                                             "anih", "rate", "seq ", "fram", "icon"};
    for (int i = 0; i < kIds; ++i) g_ids[i] = Le32(reinterpret_cast<const BYTE*>(kNames[i]));
    std::strncpy(g_extension, Text(101), 3);
    return 1;
}

// Attach only fills static arrays, so there is nothing to release.
void qfDetach() {}

int qfDLLGetFileFmtNum() { return 1; }

HGLOBAL qfAniGetFormatInfo() {
    // GHND clears the memory, so fields that are not written stay 0 and the copied texts are
    // zero-terminated. The caller receives the handle and owns it.
    const HGLOBAL block = GlobalAlloc(GHND, fioinfo::kSize);
    qlm::GlobalLockGuard lock(block);
    if (!lock) {
        Fail(kNoMemory, kAreaFormatInfo, 1, 1);
        return 0;
    }
    BYTE* b = lock.Data();
    b[0] = 0x07;
    b[1] = 0x06;
    std::memcpy(b + fioinfo::kExtension, g_extension, 3);
    const std::string desc = qlm::Utf8ToGb18030(Text(103));
    std::memcpy(b + fioinfo::kDescription, desc.data(),
                std::min(desc.size(), fioinfo::kDescriptionBytes - 1));
    return block;
}

// Walks the chunks up to the frame list, then takes size, type and palette from the first icon.
// Refused content gives 0, while a failed read or lack of memory gives kFioFileDataFailed; both
// leave an error record.
HGLOBAL qfAniGetFileData(int fd, const char*, int, int) {
    AniFile file(fd);
    if (!file.ReadHead()) {
        Fail(kCannotRead, kAreaFileData, 1, 1);
        return kFioFileDataFailed;
    }
    BYTE riff[12];
    if (!file.Inside(0, 12) || !file.Read(0, riff, 12) || Le32(riff) != g_ids[kRiff] ||
        Le32(riff + 8) != g_ids[kAcon]) {
        Fail(kInvalid, kAreaFileData, 1, 2);
        return 0;
    }
    // Frees the block on every early return until Release. The lock is declared after it and is
    // therefore undone first.
    qlm::ScopedGlobal block(GlobalAlloc(GHND, kBlockSize));
    qlm::GlobalLockGuard lock(block.Get());
    if (!lock) {
        Fail(kNoMemory, kAreaFileData, 1, 3);
        return kFioFileDataFailed;
    }
    BYTE* b = lock.Data();
    const auto invalid = [](int step) {
        Fail(kInvalid, kAreaFileData, 1, step);
        return HGLOBAL(0);
    };
    const auto unreadable = [](int step) {
        Fail(kCannotRead, kAreaFileData, 1, step);
        return kFioFileDataFailed;
    };
    bool haveHeader = false;
    std::uint64_t pos = 12, fram = 0;
    DWORD steps = 0;
    // Ends at the "fram" list, so chunks behind that list are not looked at. Each turn moves pos
    // forward, and a file without the list ends in invalid(4) once no header fits.
    while (!fram) {
        if (!file.Inside(pos, 8)) return invalid(4);
        BYTE head[12];
        if (!file.Read(pos, head, 8)) return unreadable(4);
        const DWORD id = Le32(head);
        const std::uint64_t size = Le32(head + 4);
        if (id == g_ids[kList]) {
            if (size < 4 || !file.Inside(pos + 8, size)) return invalid(4);
            if (!file.Read(pos + 8, head + 8, 4)) return unreadable(4);
            const DWORD type = Le32(head + 8);
            // Skips identifier, size and list type, so fram is the position of the first icon
            // chunk's header, where Player::Icon starts.
            if (type == g_ids[kFram]) fram = pos + 12;
            else if (type == g_ids[kInfo]) pos += 12;
            else pos += 8 + size + (size & 1);
            continue;
        }
        if (!file.Inside(pos + 8, size)) return invalid(4);
        if (id == g_ids[kInam] || id == g_ids[kIart]) {
            // Longer texts are cut, and the last byte of the field remains 0 from the cleared
            // block.
            const std::size_t n = std::size_t(std::min<std::uint64_t>(size, kTextBytes - 1));
            if (!file.Read(pos + 8, b + (id == g_ids[kInam] ? kTitle : kAuthor), n))
                return unreadable(4);
        } else if (id == g_ids[kAnih]) {
            if (size != 36) return invalid(4);
            if (!file.Read(pos + 8, b + kHeader, 36)) return unreadable(4);
            if (Le32(b + kHeader) != 36) return invalid(4);
            haveHeader = true;
            steps = Le32(b + kStepCount);
            b[fio::kAnimated] = 1;
        } else if (id == g_ids[kRate] || id == g_ids[kSeq]) {
            // Both tables hold one DWORD per step, so "anih" must have come before them. What is
            // stored is the position of the chunk's header; Player::Load adds the 8 bytes.
            if (!haveHeader || size != std::uint64_t(steps) * 4) return invalid(4);
            FioSetLong(b, id == g_ids[kRate] ? kRateOffset : kSeqOffset, LONG(pos));
        } else if (id == g_ids[kIcon]) {
            return invalid(4);
        }
        // Chunks start at even distances: a size of 5 moves on by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }
    FioSetLong(b, kFramesOffset, LONG(fram));
    if (!haveHeader) return invalid(6);
    DWORD flags = Le32(b + kFlags);
    // A "seq " chunk counts even if the header lacks the flag, but a flag without the chunk is
    // refused. The flag must be settled before the frame count below, which depends on it.
    if (Le32(b + kSeqOffset)) flags |= kFlagSequence;
    if ((flags & kFlagSequence) && !Le32(b + kSeqOffset)) return invalid(6);
    FioSetLong(b, kFlags, LONG(flags));
    if (!Le32(b + kRateOffset) && Le32(b + kDefaultRate) == 0) FioSetLong(b, kDefaultRate, 1);
    const DWORD frames = (flags & kFlagSequence) ? steps : Le32(b + kIconCount);
    // The field is a WORD. A count of 70000 becomes 65535; a plain cast would give 4464.
    const WORD frameCount = WORD(std::min<DWORD>(frames, 0xFFFF));
    std::memcpy(b + fio::kFrameCount, &frameCount, 2);

    // The first frame gives size, type and palette.
    if (!file.Inside(fram, 8)) return invalid(7);
    BYTE icon[8];
    if (!file.Read(fram, icon, 8)) return unreadable(7);
    const std::uint64_t iconSize = Le32(icon + 4);
    if (Le32(icon) != g_ids[kIcon] || !file.Inside(fram + 8, iconSize)) return invalid(7);
    IconHead head;
    if (const UINT code = ReadIconHead(file, fram + 8, iconSize, head)) {
        if (code == kCannotRead) return unreadable(7);
        return invalid(7);
    }
    if (head.planes != 1) return invalid(7);
    const TypeInfo t = TypeOfBitCount(head.bitCount);
    if (t.type < 0) {
        Fail(kBadType, kAreaFileData, 1, 7);
        return 0;
    }
    const std::uint64_t tableBytes = std::uint64_t(t.entries) * 4;
    // Only the colour table must fit here. Whether the pixel rows fit is tested in DecodeIcon,
    // when the icon is read.
    if (head.table > fram + 8 + iconSize || tableBytes > fram + 8 + iconSize - head.table)
        return invalid(7);
    std::vector<BYTE> table(tableBytes);
    if (!file.Read(head.table, table.data(), table.size())) return unreadable(7);
    const auto entries = PaletteOf(table);
    // The block gets two separate handles with equal entries. If only one could be made it is
    // deleted here; after this test nothing returns early, so both pass on with the block.
    const HPALETTE palette = MakePalette(entries), preview = MakePalette(entries);
    if (!palette || !preview) {
        if (palette) DeleteObject(palette);
        if (preview) DeleteObject(preview);
        Fail(kNoMemory, kAreaFileData, 1, 8);
        return kFioFileDataFailed;
    }
    const WORD one = 1, version = 400;
    std::memcpy(b + fio::kPluginWord560, &one, 2);
    std::memcpy(b + fio::kPluginWord562, &one, 2);
    FioSetLong(b, fio::kValid, 1);
    FioSetLong(b, fio::kLayout, 1);
    const LONG ppi = LONG(qfDisplayPixelsPerInch()) * 10000;
    // The main image and the preview have the same run of six fields, and both describe the first
    // icon. Resolution is stored times 10000, so 96 becomes 960000.
    for (std::size_t base : {fio::kBits, fio::kPreviewBits}) {
        FioSetLong(b, base, t.bits);
        FioSetLong(b, base + 4, head.width);
        FioSetLong(b, base + 8, head.height);
        FioSetLong(b, base + 12, ppi);
        FioSetLong(b, base + 16, ppi);
        FioSetLong(b, base + 20, t.type);
    }
    FioSetLong(b, fio::kPalette, LONG(palette));
    FioSetLong(b, fio::kPreviewPalette, LONG(preview));
    FioSetLong(b, fio::kHasPreview, 1);
    FioSetLong(b, fio::kTailSize, LONG(kTailSize));
    FioSetLong(b, fio::kPluginMinus1, -1);
    std::memcpy(b + fio::kTag, kTag, 4);
    std::memcpy(b + fio::kVersion, &version, 2);
    return block.Release();
}

// Delivers one picture, the preview or the first step, and returns the receiver's last answer, 1
// when all rows went through. Errors return 0 and are recorded; a missing request or receiver
// returns 0 without a record.
int qfAniFileRead(int fd, const char*, HGLOBAL fileData, QfReadRequest* request,
                  QfReadReceiver receiver, int) {
    if (!request || !receiver) return 0;
    qlm::GlobalLockGuard lock(fileData);
    const auto d = ReadDescribed(lock.Data(), GlobalSize(fileData));
    if (!d) {
        Fail(kNotOurs, kAreaRead, 1, 1);
        return 0;
    }
    const bool preview = request->kind == 0 && request->preview == 1;
    if (!preview && request->kind != 1) {
        Fail(kNotOurs, kAreaRead, 1, 2);
        return 0;
    }
    int width = d->width, height = d->height;
    LONG type = d->type;
    if (preview) {
        width = FioGetLong(lock.Data(), fio::kPreviewWidth);
        height = FioGetLong(lock.Data(), fio::kPreviewHeight);
        type = FioGetLong(lock.Data(), fio::kPreviewType);
    }
    AniFile file(fd);
    Player player(file, *d);
    if (const UINT code = player.Load()) {
        Fail(code, kAreaRead, 1, 3);
        return 0;
    }
    // The preview takes the first icon in the file and ignores the sequence, as the description
    // was made from that icon. If "seq " begins with 2, a normal read shows icon 2 instead.
    const auto iconIndex = preview ? std::optional<DWORD>(0) : player.IconOf(0);
    if (!iconIndex) {
        Fail(kCannotRead, kAreaRead, 1, 4);
        return 0;
    }
    FioFrameInfo info;
    info.number = 1;
    info.type = type;
    info.width = width;
    info.height = height;
    info.delay = player.Delay(0);
    // info is a local, so this pointer holds only while this call runs. DecodeIcon adds the
    // palette before the receiver is first called.
    request->frameInfo = &info;
    request->preview = 0;
    std::uint64_t start = 0, size = 0;
    if (const UINT code = player.Icon(*iconIndex, start, size)) {
        Fail(code, kAreaRead, 1, 5);
        return 0;
    }
    if (preview) {
        IconHead head;
        // A preview of another depth is an error, whereas a normal read would get blank rows from
        // DecodeIcon.
        if (ReadIconHead(file, start, size, head) || head.bitCount != BitCountOfType(type)) {
            Fail(kInvalid, kAreaRead, 1, 6);
            return 0;
        }
    }
    BYTE* rowPointer = nullptr;
    int answer = 1;
    const UINT code = DecodeIcon(
        file, start, size, width, height, type, info,
        [&](int y, BYTE* row, DWORD flags) {
            rowPointer = row;
            const int r = receiver(request, 0, y, width, 1, &rowPointer, flags, -1, 7);
            // Any positive answer goes on to the next row; 0 or a negative one stops and becomes
            // the result of the read.
            return r > 0 ? 1 : r;
        },
        answer);
    if (code) {
        Fail(code, kAreaRead, 1, 7);
        return 0;
    }
    return answer;
}

// Plays one step, or all of them for frame -1, through the callback: a frame event, its rows, then
// an end event. It opens the file again by the path in the block.
int qfAniFioAction(HGLOBAL fileData, int action, FioFrameCallback callback, void* user,
                   int frame) {
    if (action != kFioActionFrames || !callback) return 0;
    std::optional<Described> d;
    std::string path;
    {
        // The lock covers only the copying of description and path, so the callbacks run with the
        // block unlocked by this function.
        qlm::GlobalLockGuard lock(fileData);
        d = ReadDescribed(lock.Data(), GlobalSize(fileData));
        if (d) path = PathOf(lock.Data());
    }
    if (!d) {
        Fail(kNotOurs, kAreaAction, 1, 1);
        return 0;
    }
    // Steps count from 1 here but from 0 in Player. A step out of range gives 0 without an error
    // record.
    if (frame != -1 && (frame < 1 || frame > d->frames)) return 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Fail(kCannotOpen, kAreaAction, 1, 2);
        return 0;
    }
    // Closes the descriptor on every way out, including when a callback stops the run.
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close{fd};
    AniFile file(fd);
    Player player(file, *d);
    if (const UINT code = player.Load()) {
        Fail(code, kAreaAction, 1, 3);
        return 0;
    }
    for (int step = 1; step <= d->frames; ++step) {
        if (frame != -1 && step != frame) continue;
        const auto icon = player.IconOf(std::size_t(step - 1));
        if (!icon) {
            Fail(kCannotRead, kAreaAction, 2, step);
            return 0;
        }
        std::uint64_t start = 0, size = 0;
        if (const UINT code = player.Icon(*icon, start, size)) {
            Fail(code, kAreaAction, 2, step);
            return 0;
        }
        FioFrameInfo info;
        info.number = step;
        info.type = d->type;
        info.width = d->width;
        info.height = d->height;
        info.delay = player.Delay(std::size_t(step - 1));
        // The palette is known once the icon's colour table is read: the
        // frame is announced with the first row.
        bool announced = false;
        int answer = 1;
        BYTE* rowPointer = nullptr;
        const UINT code = DecodeIcon(
            file, start, size, d->width, d->height, d->type, info,
            [&](int y, BYTE* row, DWORD) {
                if (!announced) {
                    announced = true;
                    const int r = callback(kFioEventFrame, &info, user, 0);
                    // Only 1 continues after the frame event, whereas rows and the end event also
                    // accept 3. Returning r here ends the decoding before any row is sent.
                    if (r != 1) return r;
                }
                rowPointer = row;
                FioRowRecord record;
                record.y = y;
                record.width = d->width;
                // Has to match outBytes in DecodeIcon, which sizes the row buffer behind bits.
                record.rowBytes = info.type == kFioTypeTwoColours ? (d->width + 7) / 8 : d->width;
                record.bits = &rowPointer;
                const int r = callback(kFioEventRow, &record, user, 0);
                return r == 3 ? 1 : r;
            },
            answer);
        if (code) {
            Fail(code, kAreaAction, 2, step);
            return 0;
        }
        if (answer != 1) return answer;
        // Sent once per frame after its last row, also when the frame arrived blank. A frame
        // stopped by the callback gets no end event.
        answer = callback(kFioEventEnd, nullptr, user, 0);
        if (answer != 1 && answer != 3) return answer;
    }
    return 1;
}
