/*
 * Converts picture buffers between colour types and reduces 24-bit pictures to palettes of at most
 * 256 entries. A reduction turns the caller's request into settings, takes its palette from given
 * colours, the picture's own colours or libimagequant, and maps the pixels onto it. For several
 * frames, cvt32BeginGlobalPal builds one palette and a context, cvt32ToI8GlobalPal maps frames
 * with that context, and cvt32EndGlobalPal deletes it. A separate part decodes device-independent
 * bitmaps into the same kind of buffers. Buffers and palettes made here go to the caller, who then
 * owns them.
 */
#include "qlmcvt.h"

#include "global_memory.h"

#include <libimagequant.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Small pieces: colours, palettes, buffers.

struct Rgb {
    BYTE r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// Packs a colour as 0xRRGGBB, so it serves as a hash key and as the tie-break when colours are
// sorted by frequency; FromKey undoes it.
std::uint32_t Key(Rgb c) {
    return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
}
Rgb FromKey(std::uint32_t k) {
    return {BYTE(k >> 16), BYTE(k >> 8), BYTE(k)};
}
Rgb FromColorRef(COLORREF c) {
    return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

// Squared distance without weights, at most 3 * 255 * 255 = 195075, which is why searches can
// start from 1 << 30 as a value that any real distance beats.
int Distance2(Rgb a, Rgb b) {
    const int dr = int(a.r) - b.r, dg = int(a.g) - b.g, db = int(a.b) - b.b;
    return dr * dr + dg * dg + db * db;
}

// The first call, with no room for entries, asks for their number. The count is held to 256
// because pixels are single-byte indexes. A null handle or a failed read gives an empty list,
// which callers test for.
std::vector<Rgb> ReadPalette(HPALETTE palette) {
    std::vector<Rgb> out;
    if (!palette)
        return out;
    const UINT count = std::min<UINT>(GetPaletteEntries(palette, 0, 0, nullptr), 256);
    std::vector<PALETTEENTRY> entries(count);
    const UINT got = count ? GetPaletteEntries(palette, 0, count, entries.data()) : 0;
    out.reserve(got);
    for (UINT i = 0; i < got; ++i)
        out.push_back({entries[i].peRed, entries[i].peGreen, entries[i].peBlue});
    return out;
}

HPALETTE MakePalette(const std::vector<Rgb>& colours) {
    if (colours.empty() || colours.size() > 256)
        return 0;
    LOGPALETTE log;
    log.palNumEntries = WORD(colours.size());
    log.palPalEntry.resize(colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i) {
        log.palPalEntry[i] = {colours[i].r, colours[i].g, colours[i].b, 0};
    }
    return CreatePalette(&log);
}

// Owns a palette handle until released.
class ScopedPalette {
public:
    explicit ScopedPalette(HPALETTE p = 0) : m_p(p) {}
    ~ScopedPalette() {
        if (m_p)
            DeleteObject(m_p);
    }
    ScopedPalette(const ScopedPalette&) = delete;
    ScopedPalette& operator=(const ScopedPalette&) = delete;
    // Gives up ownership: the destructor then does nothing and the receiver has to delete the
    // handle.
    HPALETTE Release() {
        HPALETTE p = m_p;
        m_p = 0;
        return p;
    }
    explicit operator bool() const { return m_p != 0; }

private:
    HPALETTE m_p;
};

struct BufView {
    int width = 0, height = 0, bits = 0;
};

// view is written only on success, and then width and height are at least 1, so callers can use
// them as sizes directly.
bool Describe(HBUF buffer, BufView& view) {
    int w = 0, h = 0, bits = 0;
    if (!buffer || !buf32GetWHU(buffer, &w, &h, &bits) || w <= 0 || h <= 0)
        return false;
    view = {w, h, bits};
    return true;
}

// A 24-bit buffer's pixels copied out as tight RGB rows.
bool ReadRgb(HBUF buffer, BufView& view, std::vector<BYTE>& rgb) {
    if (!Describe(buffer, view) || view.bits != 24)
        return false;
    rgb.resize(std::size_t(view.width) * std::size_t(view.height) * 3);
    return buf32GetMem(buffer, 0, 0, view.width, view.height, rgb.data()) != 0;
}

// The plane must have 8 bits a pixel and exactly the picture's size, because it is read with the
// same running pixel number as the picture.
bool ReadPlane(HBUF buffer, int width, int height, std::vector<BYTE>& plane) {
    BufView view;
    if (!Describe(buffer, view) || view.bits != 8 || view.width != width || view.height != height) {
        return false;
    }
    plane.resize(std::size_t(width) * std::size_t(height));
    return buf32GetMem(buffer, 0, 0, width, height, plane.data()) != 0;
}

// Copies tight rows into a new plain buffer. The guard keeps the handle until the copy has
// succeeded; 0 is returned when either step fails.
HBUF MakeBuffer(int bits, int width, int height, const BYTE* bytes) {
    HBUF handle = 0;
    if (!buf32Alloc(&handle, bits, width, height, kBufKindPlain, nullptr))
        return 0;
    qlm::ScopedBuf owned(handle);
    if (bytes && !buf32MergeMem(handle, 0, 0, bytes, width, height))
        return 0;
    return owned.Release();
}

// Nearest palette entry by plain squared distance, cached per colour.
class NearestMap {
public:
    // Keeps a reference to the palette, so the palette has to outlive the map and stay unchanged
    // while cached answers are in use. count limits the search to the front entries, which leaves
    // a transparent entry at the end out of reach.
    NearestMap(const std::vector<Rgb>& palette, int count) : m_palette(palette), m_count(count) {}
    int Find(Rgb c) {
        const std::uint32_t k = Key(c);
        auto it = m_cache.find(k);
        if (it != m_cache.end())
            return it->second;
        // The comparison is strict, so the lowest index wins among equally near entries, and a
        // distance of 0 ends the search early. With a count of 0 the answer is 0.
        int best = 0, bestD = 1 << 30;
        for (int i = 0; i < m_count; ++i) {
            const int d = Distance2(c, m_palette[std::size_t(i)]);
            if (d < bestD) {
                bestD = d;
                best = i;
                if (d == 0)
                    break;
            }
        }
        m_cache.emplace(k, best);
        return best;
    }

private:
    const std::vector<Rgb>& m_palette;
    int m_count;
    std::unordered_map<std::uint32_t, int> m_cache;
};

// ---------------------------------------------------------------------------
// libimagequant wrapper.

struct LiqAttrDeleter {
    void operator()(liq_attr* a) const { liq_attr_destroy(a); }
};
struct LiqImageDeleter {
    void operator()(liq_image* i) const { liq_image_destroy(i); }
};
struct LiqResultDeleter {
    void operator()(liq_result* r) const { liq_result_destroy(r); }
};
struct LiqHistogramDeleter {
    void operator()(liq_histogram* h) const { liq_histogram_destroy(h); }
};
using LiqAttr = std::unique_ptr<liq_attr, LiqAttrDeleter>;
using LiqImage = std::unique_ptr<liq_image, LiqImageDeleter>;
using LiqResult = std::unique_ptr<liq_result, LiqResultDeleter>;
using LiqHistogram = std::unique_ptr<liq_histogram, LiqHistogramDeleter>;

// Method 0 searches at libimagequant's standard speed with its perceptual
// weights; method 1 longer, with every pixel weighing the same.
// speed, when not 0, replaces the method's.
LiqAttr MakeAttr(int method, int colours, int speed = 0) {
    // libimagequant's OpenMP workers spin while they wait: on a busy machine
    // that multiplied the CPU time of a reduction tenfold for little gain in
    // wall time, so the reductions of this thread run on it alone.
    omp_set_num_threads(1);
    LiqAttr attr(liq_attr_create());
    if (!attr)
        return attr;
    // The colour count is held to the 2 to 256 that libimagequant accepts. A given speed is capped
    // at 10 and wins over the method; without one, method 1 gets speed 1, the slowest and most
    // thorough, and other methods get 3.
    if (liq_set_max_colors(attr.get(), std::clamp(colours, 2, 256)) != LIQ_OK ||
        liq_set_speed(attr.get(), speed > 0 ? std::min(speed, 10) : method == 1 ? 1 : 3) !=
            LIQ_OK) {
        attr.reset();
        return attr;
    }
    liq_set_last_index_transparent(attr.get(), 1);
    return attr;
}

// Where libimagequant reads an image's rows from (it may read a row more
// than once, so the pixels outlive the liq image).
struct LiqRows {
    const BYTE* rgb = nullptr;
    const BYTE* mask = nullptr;
    int width = 0;
};

// libimagequant's row callback. Masked pixels are handed over as fully transparent black, so their
// real colours take no part in choosing the palette.
void LiqRow(liq_color rowOut[], int row, int width, void* user) {
    const auto* rows = static_cast<const LiqRows*>(user);
    const std::size_t start = std::size_t(row) * std::size_t(rows->width);
    const BYTE* rgb = rows->rgb + start * 3;
    const BYTE* mask = rows->mask ? rows->mask + start : nullptr;
    for (int x = 0; x < width; ++x) {
        if (mask && mask[x] == 0)
            rowOut[x] = {0, 0, 0, 0};
        else
            rowOut[x] = {rgb[x * 3], rgb[x * 3 + 1], rgb[x * 3 + 2], 255};
    }
}

// One image as libimagequant sees it, read row by row from the caller's
// pixels (which outlive it).
struct LiqPicture {
    // Held by pointer because the library keeps the address of the rows record; declared before
    // image, so the image that uses it is destroyed first.
    std::unique_ptr<LiqRows> rows;
    LiqImage image;
};

// rgb: tight RGB rows. mask (may be null): 0 makes the pixel transparent.
// weights (may be null): importance of each pixel, 0 leaves it out.
bool MakePicture(const liq_attr* attr, const BYTE* rgb, int width, int height, const BYTE* mask,
                 const BYTE* weights, LiqPicture& picture) {
    const std::size_t n = std::size_t(width) * std::size_t(height);
    picture.rows = std::make_unique<LiqRows>(LiqRows{rgb, mask, width});
    picture.image.reset(
        liq_image_create_custom(attr, LiqRow, picture.rows.get(), width, height, 0));
    if (!picture.image)
        return false;
    if (weights) {
        // LIQ_COPY_PIXELS makes the library take its own copy, so the weights may go out of scope
        // afterwards.
        return liq_image_set_importance_map(picture.image.get(), const_cast<BYTE*>(weights), n,
                                            LIQ_COPY_PIXELS) == LIQ_OK;
    }
    return true;
}

liq_color Opaque(Rgb c) {
    return {c.r, c.g, c.b, 255};
}

// The palette of a result: opaque entries in its order and whether an entry
// is transparent; lut maps every result index to ours (transparent last).
struct Mapping {
    std::vector<Rgb> colours;
    int transparentIndex = -1;
    std::vector<BYTE> lut;
};

// Splits the library's palette at alpha 128. Opaque entries keep their order and close up: for
// opaque, transparent, opaque the lut becomes 0, 2, 1 with the transparent colour at index 2. A
// transparent entry is appended on request even when the result holds none.
Mapping ReadResult(liq_result* result, bool wantTransparent, Rgb transparentColour) {
    Mapping m;
    const liq_palette* pal = liq_get_palette(result);
    const int count = int(pal->count);
    m.lut.assign(256, 0);
    std::vector<int> transparent;
    for (int i = 0; i < count; ++i) {
        const liq_color& c = pal->entries[i];
        if (c.a < 128) {
            transparent.push_back(i);
        } else {
            m.lut[std::size_t(i)] = BYTE(m.colours.size());
            m.colours.push_back({c.r, c.g, c.b});
        }
    }
    if (wantTransparent) {
        m.transparentIndex = int(m.colours.size());
        m.colours.push_back(transparentColour);
        for (int i : transparent)
            m.lut[std::size_t(i)] = BYTE(m.transparentIndex);
    } else {
        // No transparency was asked for: such entries cannot be in use.
        for (int i : transparent)
            m.lut[std::size_t(i)] = 0;
    }
    return m;
}

// ---------------------------------------------------------------------------
// The reduction of one image.

enum class FixedRole { None, Locked, Palette };

struct ReduceSettings {
    int method = 0;
    int speed = 0;       // libimagequant's, 0 the method's own
    int colours = 256;   // transparent entry included
    int dither = 0;      // 0..100
    int webSnap = 0;     // 0..100
    bool keepOwn = true; // own colours stay when they fit
    // None uses no given colours; Locked keeps the colours of fixed and fills the remaining room
    // from the picture; Palette takes entries from fixed alone.
    FixedRole role = FixedRole::None;
    std::vector<Rgb> fixed;
    bool transparent = false; // the mask counts: a transparent entry last
    Rgb transparentColour{255, 255, 255};
};

struct ReduceOutput {
    std::vector<Rgb> palette;
    // -1 without transparency, otherwise the index of the last palette entry.
    int transparentIndex = -1;
    std::vector<BYTE> indexes; // when asked for
};

// Distinct colours of the counted pixels, most frequent first; false when
// there are more than limit.
bool DistinctColours(const BYTE* rgb, std::size_t n, const BYTE* mask, const BYTE* weights,
                     std::size_t limit, std::vector<Rgb>& out) {
    // Counting stops at the first colour beyond limit, so a photograph costs at most limit + 1
    // table entries; out is then left untouched.
    std::unordered_map<std::uint32_t, std::uint64_t> counts;
    for (std::size_t i = 0; i < n; ++i) {
        if ((mask && mask[i] == 0) || (weights && weights[i] == 0))
            continue;
        const std::uint32_t k =
            std::uint32_t(rgb[i * 3]) << 16 | std::uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
        auto [it, added] = counts.try_emplace(k, 0);
        ++it->second;
        if (added && counts.size() > limit)
            return false;
    }
    std::vector<std::pair<std::uint32_t, std::uint64_t>> sorted(counts.begin(), counts.end());
    // Equal counts are ordered by colour value, otherwise the palette would depend on the hash
    // table's order.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    out.clear();
    for (const auto& [k, c] : sorted)
        out.push_back(FromKey(k));
    return true;
}

// The room entries of fixed that the pixels use most, in fixed's order.
std::vector<Rgb> MostUsed(const std::vector<Rgb>& fixed, std::size_t room, const BYTE* rgb,
                          std::size_t n, const BYTE* mask) {
    if (fixed.size() <= room)
        return fixed;
    // Uses are counted by nearest entry, so a palette colour need not occur exactly in the picture
    // to be kept.
    NearestMap nearest(fixed, int(fixed.size()));
    std::vector<std::uint64_t> use(fixed.size(), 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (mask && mask[i] == 0)
            continue;
        ++use[std::size_t(nearest.Find({rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]}))];
    }
    // Sort by use, cut, then restore palette order. With uses 5, 0, 9, 5 and room for 2, the
    // stable sort gives entries 2, 0, 3, 1; the cut keeps 2 and 0, returned as 0, 2.
    std::vector<std::size_t> order(fixed.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return use[a] > use[b]; });
    order.resize(room);
    std::sort(order.begin(), order.end());
    std::vector<Rgb> out;
    for (std::size_t i : order)
        out.push_back(fixed[i]);
    return out;
}

// Maps every counted pixel onto an exact entry (the palette holds every
// colour) or, for a colour it lacks, the nearest one; no dithering.
void MapExact(const BYTE* rgb, std::size_t n, const BYTE* mask, const std::vector<Rgb>& palette,
              int opaqueCount, int transparentIndex, std::vector<BYTE>& out) {
    NearestMap nearest(palette, opaqueCount);
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (mask && mask[i] == 0 && transparentIndex >= 0) {
            out[i] = BYTE(transparentIndex);
        } else {
            out[i] = BYTE(nearest.Find({rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]}));
        }
    }
}

// True when every opaque pixel's colour is one of the first count entries.
bool AllInPalette(const BYTE* rgb, std::size_t n, const BYTE* mask, const std::vector<Rgb>& palette,
                  int count) {
    std::unordered_map<std::uint32_t, int> have;
    for (int i = 0; i < count; ++i)
        have.emplace(Key(palette[std::size_t(i)]), i);
    for (std::size_t i = 0; i < n; ++i) {
        if (mask && mask[i] == 0)
            continue;
        if (!have.count(std::uint32_t(rgb[i * 3]) << 16 | std::uint32_t(rgb[i * 3 + 1]) << 8 |
                        rgb[i * 3 + 2])) {
            return false;
        }
    }
    return true;
}

// Maps rgb onto palette (opaque entries first, the transparent entry, when
// transparentIndex >= 0, last) with libimagequant's dithering; the palette's
// colours are fixed, so the result is exactly palette.
bool RemapOnto(const BYTE* rgb, int width, int height, const BYTE* mask,
               const std::vector<Rgb>& palette, int transparentIndex, int dither,
               std::vector<BYTE>& out) {
    const std::size_t n = std::size_t(width) * std::size_t(height);
    // The transparent entry is last, so its index is also the number of opaque entries.
    const int opaque = transparentIndex >= 0 ? transparentIndex : int(palette.size());
    // Without opaque entries nothing can be matched: all pixels take the transparent entry, or 0
    // if there is none either.
    if (opaque <= 0) {
        out.assign(n, BYTE(std::max(transparentIndex, 0)));
        return true;
    }
    // When no pixel's colour is missing there is no error to spread, so dithering is skipped and
    // libimagequant is not needed; the same path serves dither 0.
    if (dither <= 0 || AllInPalette(rgb, n, mask, palette, opaque)) {
        MapExact(rgb, n, mask, palette, opaque, transparentIndex, out);
        return true;
    }
    LiqAttr attr = MakeAttr(0, int(std::max<std::size_t>(palette.size(), 2)));
    if (!attr)
        return false;
    LiqPicture picture;
    if (!MakePicture(attr.get(), rgb, width, height, transparentIndex >= 0 ? mask : nullptr,
                     nullptr, picture)) {
        return false;
    }
    // The palette is pinned entry by entry; if libimagequant refuses one, the mapping fails
    // instead of using colours the caller did not give.
    for (int i = 0; i < opaque; ++i) {
        if (liq_image_add_fixed_color(picture.image.get(), Opaque(palette[std::size_t(i)])) !=
            LIQ_OK) {
            return false;
        }
    }
    if (transparentIndex >= 0)
        liq_image_add_fixed_color(picture.image.get(), {0, 0, 0, 0});
    liq_result* raw = nullptr;
    if (liq_image_quantize(picture.image.get(), attr.get(), &raw) != LIQ_OK)
        return false;
    LiqResult result(raw);
    liq_set_dithering_level(result.get(), float(std::clamp(dither, 0, 100)) / 100.0f);
    out.resize(n);
    if (liq_write_remapped_image(result.get(), picture.image.get(), out.data(), n) != LIQ_OK) {
        return false;
    }
    // Back to the caller's order: every result entry is one of the palette's.
    const liq_palette* pal = liq_get_palette(result.get());
    // libimagequant may order its palette differently, so a table translates its indexes. Its
    // 8-bit colours are looked up by nearest distance, which tolerates rounding by a level.
    NearestMap nearest(palette, opaque);
    std::vector<BYTE> lut(256, 0);
    for (unsigned i = 0; i < pal->count; ++i) {
        const liq_color& c = pal->entries[i];
        lut[i] = (c.a < 128 && transparentIndex >= 0) ? BYTE(transparentIndex)
                                                      : BYTE(nearest.Find({c.r, c.g, c.b}));
    }
    // The mask has the last word: a masked pixel becomes transparent whatever index the dithering
    // gave it.
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = lut[out[i]];
        if (transparentIndex >= 0 && mask && mask[i] == 0)
            out[i] = BYTE(transparentIndex);
    }
    return true;
}

// Snaps the entries from firstFree to opaque - 1 in place, as far as amount allows. Two entries
// may end up equal, as levels 50 and 52 can both become 51; the palette keeps its length, so
// indexes still fit.
bool SnapPalette(std::vector<Rgb>& colours, std::size_t opaque, std::size_t firstFree, int amount) {
    bool changed = false;
    for (std::size_t i = firstFree; i < opaque; ++i) {
        COLORREF out = 0;
        const Rgb c = colours[i];
        if (WebSnap(RGB(c.r, c.g, c.b), &out, amount)) {
            colours[i] = FromColorRef(out);
            changed = true;
        }
    }
    return changed;
}

// Fills palette from the first of the three sources below that yields colours. A libimagequant
// palette that web snap leaves alone is remapped by the library itself and returns early when
// indexes are wanted; other cases go through the common end, which snaps, cuts to room, appends
// the transparent entry and maps the pixels.
bool Reduce(const BYTE* rgb, int width, int height, const BYTE* mask, const ReduceSettings& s,
            bool wantIndexes, ReduceOutput& out) {
    const std::size_t n = std::size_t(width) * std::size_t(height);
    const int colours = std::clamp(s.colours, 2, 256);
    // The transparent entry takes one place: 256 colours with transparency leave 255 opaque ones.
    const int room = colours - (s.transparent ? 1 : 0); // opaque entries
    if (room < 1)
        return false;
    const BYTE* alphaMask = s.transparent ? mask : nullptr;

    std::vector<Rgb> palette;
    std::size_t fixedCount = 0; // entries at the front that web snap leaves alone

    // 1. A given palette: its most used entries.
    if (s.role == FixedRole::Palette) {
        if (s.fixed.empty())
            return false;
        palette = MostUsed(s.fixed, std::size_t(room), rgb, n, alphaMask);
        // All entries count as fixed, so web snap leaves a given palette as it is.
        fixedCount = palette.size();
    }
    // 2. Own colours that fit, with any locked colours in front.
    bool exact = false;
    if (s.role != FixedRole::Palette && s.keepOwn) {
        std::vector<Rgb> own;
        // Locked and own colours share the room. With room for 8, 3 locked and 6 own colours fit
        // when one is in both (8 in all); with none in common they make 9, and step 3 runs.
        if (DistinctColours(rgb, n, alphaMask, nullptr, std::size_t(room), own)) {
            std::vector<Rgb> merged = s.role == FixedRole::Locked ? s.fixed : std::vector<Rgb>{};
            for (Rgb c : own) {
                if (std::find(merged.begin(), merged.end(), c) == merged.end())
                    merged.push_back(c);
            }
            // A fully masked picture without locked colours gives an empty list; leaving palette
            // empty sends it to step 3.
            if (merged.size() <= std::size_t(room) && !merged.empty()) {
                fixedCount = s.role == FixedRole::Locked ? s.fixed.size() : 0;
                palette = std::move(merged);
                exact = true;
            }
        }
    }
    // 3. Otherwise libimagequant's palette (locked colours fixed in it).
    LiqAttr attr;
    LiqPicture picture;
    LiqResult result;
    if (palette.empty()) {
        attr = MakeAttr(s.method, colours, s.speed);
        if (!attr)
            return false;
        std::vector<BYTE> weights;
        if (s.method == 1)
            weights.assign(n, 255);
        if (!MakePicture(attr.get(), rgb, width, height, alphaMask,
                         weights.empty() ? nullptr : weights.data(), picture)) {
            return false;
        }
        std::vector<Rgb> locked;
        if (s.role == FixedRole::Locked) {
            locked = s.fixed;
            if (locked.size() > std::size_t(room))
                locked.resize(std::size_t(room));
            for (Rgb c : locked)
                liq_image_add_fixed_color(picture.image.get(), Opaque(c));
        }
        // Reserves a place for transparency, so that masked pixels do not have to share an entry
        // with real colours.
        if (s.transparent)
            liq_image_add_fixed_color(picture.image.get(), {0, 0, 0, 0});
        liq_result* raw = nullptr;
        if (liq_image_quantize(picture.image.get(), attr.get(), &raw) != LIQ_OK)
            return false;
        result.reset(raw);
        liq_set_dithering_level(result.get(), float(std::clamp(s.dither, 0, 100)) / 100.0f);
        // Web snap changes the palette after quantizing, so the library's indexes would no longer
        // fit it best; snapped palettes are therefore mapped at the end of the function.
        const bool snapping = s.webSnap > 0;
        if (wantIndexes && !snapping) {
            // Remapping lets libimagequant settle its last palette tweaks. Asking for the
            // palette first rounds it to 8 bits, so the error diffusion works against the
            // colours the file will hold rather than unrounded ones (about 0.1 dB better).
            if (!liq_get_palette(result.get()))
                return false;
            std::vector<BYTE> raw8(n);
            if (liq_write_remapped_image(result.get(), picture.image.get(), raw8.data(), n) !=
                LIQ_OK) {
                return false;
            }
            Mapping m = ReadResult(result.get(), s.transparent, s.transparentColour);
            out.indexes.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                out.indexes[i] = m.lut[raw8[i]];
            palette = std::move(m.colours);
            out.transparentIndex = m.transparentIndex;
            // Locked colours come back exactly as given.
            const int opaque = s.transparent ? int(palette.size()) - 1 : int(palette.size());
            // libimagequant may return a locked colour slightly altered. The nearest opaque entry
            // is set back if its squared distance is at most 12, for example 2 levels off in all
            // three channels (3 * 2 * 2).
            for (Rgb c : locked) {
                int best = 0, bestD = 1 << 30;
                for (int i = 0; i < opaque; ++i) {
                    const int d = Distance2(c, palette[std::size_t(i)]);
                    if (d < bestD) {
                        bestD = d;
                        best = i;
                    }
                }
                if (bestD <= 12)
                    palette[std::size_t(best)] = c;
            }
            if (s.transparent) {
                // Mask and index must agree: an unmasked pixel that landed on the transparent
                // entry would show as a hole, so it is moved to entry 0.
                for (std::size_t i = 0; i < n; ++i) {
                    if (mask && mask[i] == 0)
                        out.indexes[i] = BYTE(out.transparentIndex);
                    else if (out.indexes[i] == out.transparentIndex)
                        out.indexes[i] = 0;
                }
            }
            out.palette = std::move(palette);
            return true;
        }
        // Transparent entries are dropped here, since the end of the function appends its own.
        Mapping m = ReadResult(result.get(), false, s.transparentColour);
        palette = std::move(m.colours);
        // Locked colours are in front so web snap leaves them.
        std::vector<Rgb> ordered = locked;
        // A colour within squared distance 12 of a locked one is taken as its altered copy and
        // left out; otherwise the palette would spend two entries on it.
        for (Rgb c : palette) {
            bool isLocked = false;
            for (Rgb l : locked)
                isLocked = isLocked || Distance2(c, l) <= 12;
            if (!isLocked)
                ordered.push_back(c);
        }
        palette = std::move(ordered);
        fixedCount = locked.size();
    }

    // Snapping comes before the transparent entry is appended, so the transparent colour stays as
    // requested.
    if (s.webSnap > 0)
        SnapPalette(palette, palette.size(), fixedCount, s.webSnap);
    // Locked colours that the quantizer did not reproduce closely are added on top of its own,
    // which can exceed the room.
    if (palette.size() > std::size_t(room))
        palette.resize(std::size_t(room));
    const int opaque = int(palette.size());
    if (s.transparent) {
        out.transparentIndex = opaque;
        palette.push_back(s.transparentColour);
    } else {
        out.transparentIndex = -1;
    }
    if (wantIndexes) {
        // An exact palette is mapped without dithering; after a web snap the pixels go to the
        // nearest snapped entry.
        if (exact) {
            MapExact(rgb, n, alphaMask, palette, opaque, out.transparentIndex, out.indexes);
        } else if (!RemapOnto(rgb, width, height, alphaMask, palette, out.transparentIndex,
                              s.dither, out.indexes)) {
            return false;
        }
    }
    out.palette = std::move(palette);
    return true;
}

// Reads a request into settings; false on values that cannot be served.
bool ReadRequest(const CvtReduceRequest& r, int width, int height, ReduceSettings& s,
                 std::vector<BYTE>& mask) {
    // The size field must match the structure this code was built with; a caller with another
    // layout is refused before other fields are read.
    if (r.size != sizeof(CvtReduceRequest))
        return false;
    s.method = r.method == 1 ? 1 : 0;
    s.colours = std::clamp(r.colours, 2, 256);
    s.dither = std::clamp(r.dither, 0, 100);
    s.webSnap = std::clamp(r.webSnap, 0, 100);
    s.transparentColour = FromColorRef(r.transparentColour);
    s.transparent = r.maskCounts != 0;
    if (s.transparent) {
        // Asking for transparency without a mask of the picture's size is an error.
        if (!r.mask || !ReadPlane(r.mask, width, height, mask))
            return false;
    }
    switch (r.paletteMode) {
    case kCvtPaletteWeb: {
        ScopedPalette web(cvt32CreatePalette(216, 0, 1, 1));
        HPALETTE h = web.Release();
        s.fixed = ReadPalette(h);
        DeleteObject(h);
        s.role = FixedRole::Palette;
        s.keepOwn = false;
        break;
    }
    case kCvtPaletteFixed:
        s.fixed = ReadPalette(r.palette);
        if (s.fixed.empty())
            return false;
        s.role = FixedRole::Palette;
        s.keepOwn = false;
        break;
    case kCvtPaletteOptimal:
    case kCvtPaletteOriginal:
        // For both modes the palette is optional: its colours are locked if there are any, and a
        // missing palette is not an error as it is for kCvtPaletteFixed.
        s.fixed = ReadPalette(r.palette);
        s.role = s.fixed.empty() ? FixedRole::None : FixedRole::Locked;
        s.keepOwn = true;
        break;
    default:
        return false;
    }
    return true;
}

// The reduction over tight RGB rows; the indexes go to indexes when asked for.
BOOL ReduceRows(const BYTE* pixels, int width, int height, std::vector<BYTE>* indexes,
                CvtReduceRequest* request, HPALETTE* palette, int speed = 0) {
    // Nothing is handed out until the palette handle exists, so a failure leaves indexes, the
    // request and the caller's palette variable as they were.
    std::vector<BYTE> mask;
    ReduceSettings s;
    if (!ReadRequest(*request, width, height, s, mask))
        return FALSE;
    s.speed = speed;
    ReduceOutput out;
    if (!Reduce(pixels, width, height, mask.empty() ? nullptr : mask.data(), s, indexes != nullptr,
                out)) {
        return FALSE;
    }
    ScopedPalette made(MakePalette(out.palette));
    if (!made)
        return FALSE;
    if (indexes)
        indexes->swap(out.indexes);
    request->transparentIndex = out.transparentIndex;
    *palette = made.Release();
    return TRUE;
}

BOOL ReduceBuffer(HBUF rgbBuffer, HBUF* indexed, CvtReduceRequest* request, HPALETTE* palette) {
    try {
        BufView view;
        std::vector<BYTE> rgb, indexes;
        BUF32INFO info;
        if (!request || !Describe(rgbBuffer, view) || view.bits != 24 ||
            !buf32GetInfo(rgbBuffer, &info))
            return FALSE;
        // Tight rows are read where they lie; others are copied.
        qlm::BufLock lock(rgbBuffer, kLockRead);
        // The lock stays held while the pixels are read in place. If it fails, or rows are padded
        // (width 5 needs 15 bytes, so 16 would not do), the pixels are copied instead.
        const BYTE* pixels =
            lock && info.rowBytes == DWORD(view.width) * 3 ? lock.Pixels() : nullptr;
        if (!pixels) {
            if (!ReadRgb(rgbBuffer, view, rgb))
                return FALSE;
            pixels = rgb.data();
        }
        HPALETTE made = 0;
        if (!ReduceRows(pixels, view.width, view.height, indexed ? &indexes : nullptr, request,
                        &made))
            return FALSE;
        // Owns the palette so that it is deleted if the index buffer cannot be made.
        ScopedPalette owned(made);
        if (indexed) {
            *indexed = MakeBuffer(8, view.width, view.height, indexes.data());
            if (!*indexed)
                return FALSE;
        }
        *palette = owned.Release();
        return TRUE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Conversions.

BOOL cvt32GetDefOptions(int kind, CvtOptions* options) {
    if (!options)
        return FALSE;
    *options = CvtOptions{};
    options->kind = DWORD(kind);
    return TRUE;
}

namespace {

// Grey levels to bits around mid-grey: method 1 an 8 x 8 ordered dither,
// otherwise Floyd-Steinberg error diffusion.
HBUF GreyToMono(HBUF source, const CvtMonoOptions& options) {
    BufView view;
    if (!Describe(source, view) || view.bits != 8)
        return 0;
    std::vector<BYTE> grey;
    if (!ReadPlane(source, view.width, view.height, grey))
        return 0;
    const std::size_t w = std::size_t(view.width), h = std::size_t(view.height);
    const std::size_t stride = Buf32RowBytes(1, view.width);
    std::vector<BYTE> bits(stride * h, 0);
    auto set = [&](std::size_t x, std::size_t y) {
        // The leftmost pixel sits in the highest bit: x = 10 sets 0x20 in byte 1.
        bits[y * stride + x / 8] |= BYTE(0x80u >> (x % 8));
    };
    if (options.method == 1) {
        // Threshold ranks 0 to 63. The test below amounts to grey >= 2 * (2 * rank + 1),
        // thresholds 2 to 254: grey 0 sets no bit, 255 sets all, and 128 passes for ranks 0 to 31,
        // half of the cells.
        static constexpr BYTE kBayer[8][8] = {
            {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26},
            {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
            {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
            {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                if (grey[y * w + x] * 64 >= (kBayer[y % 8][x % 8] * 2 + 1) * 128)
                    set(x, y);
    } else {
        // Errors are kept in sixteenths. Slot x + 1 belongs to pixel x, and the spare slot at both
        // ends takes what falls outside the row, so the edges need no tests.
        std::vector<int> current(w + 2, 0), next(w + 2, 0);
        for (std::size_t y = 0; y < h; ++y) {
            std::fill(next.begin(), next.end(), 0);
            for (std::size_t x = 0; x < w; ++x) {
                const int v = grey[y * w + x] + current[x + 1] / 16;
                const int out = v >= 128 ? 255 : 0;
                if (out)
                    set(x, y);
                // The error goes 7 right, 3 below left, 5 below and 1 below right. A first pixel
                // of 100 turns black with e = 100, and its right neighbour gains 700 / 16 = 43.
                const int e = v - out;
                current[x + 2] += e * 7;
                next[x] += e * 3;
                next[x + 1] += e * 5;
                next[x + 2] += e;
            }
            current.swap(next);
        }
    }
    HBUF handle = 0;
    if (!buf32Alloc(&handle, 1, view.width, view.height, kBufKindPlain, nullptr))
        return 0;
    qlm::ScopedBuf owned(handle);
    for (std::size_t y = 0; y < h; ++y)
        if (!buf32Line(handle, int(y), kLineIn, bits.data() + y * stride))
            return 0;
    return owned.Release();
}

} // namespace

BOOL cvt32BufType(int reserved1, int reserved2, int from, int to, HBUF source, HBUF* target,
                  const CvtMonoOptions& options, HPALETTE palette, int reserved3, int reserved4,
                  int reserved5) {
    // Only grey to mono is served here; other pairs go to the other overload without options, so
    // it uses its default weights. That overload sends grey to mono back here, and the type test
    // keeps the two from calling each other endlessly.
    if (from != kCvtTypeGrey || to != kCvtTypeMono)
        return cvt32BufType(reserved1, reserved2, from, to, source, target,
                            static_cast<const CvtOptions*>(nullptr), palette, reserved3, reserved4,
                            reserved5);
    if (!target)
        return FALSE;
    *target = 0;
    try {
        *target = GreyToMono(source, options);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return *target ? TRUE : FALSE;
}

BOOL cvt32BufType(int, int, int from, int to, HBUF source, HBUF* target, const CvtOptions* options,
                  HPALETTE palette, int, int, int) {
    if (!target)
        return FALSE;
    *target = 0;
    if (from == kCvtTypeIndexed2)
        from = kCvtTypeIndexed;
    if (to == kCvtTypeIndexed2)
        to = kCvtTypeIndexed;
    if (from == kCvtTypeGrey && to == kCvtTypeMono)
        return cvt32BufType(0, 0, from, to, source, target, CvtMonoOptions{}, 0, 0, 0, 0);
    BufView view;
    if (!Describe(source, view))
        return FALSE;
    try {
        if (from == to) {
            // Equal types give a plain duplicate, after a check that 24 bits go with RGB and with
            // no other type.
            if ((from == kCvtTypeRgb) != (view.bits == 24))
                return FALSE;
            return buf32DupBuf(source, target);
        }
        const std::size_t n = std::size_t(view.width) * std::size_t(view.height);
        std::vector<BYTE> in, out;
        if (from == kCvtTypeRgb && to == kCvtTypeGrey) {
            if (view.bits != 24)
                return FALSE;
            in.resize(n * 3);
            if (!buf32GetMem(source, 0, 0, view.width, view.height, in.data()))
                return FALSE;
            CvtOptions defaults;
            const CvtOptions& o = options ? *options : defaults;
            std::uint32_t wr = o.redWeight, wg = o.greenWeight, wb = o.blueWeight;
            std::uint32_t sum = wr + wg + wb;
            // A zero sum would divide by zero, and sums above 3000 are not used either; both fall
            // back to 299, 587, 114 of 1000. Adding sum / 2 rounds: pure red gives (76245 + 500) /
            // 1000 = 76.
            if (sum == 0 || sum > 3000) {
                wr = 299;
                wg = 587;
                wb = 114;
                sum = 1000;
            }
            out.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                out[i] = BYTE((in[i * 3] * wr + in[i * 3 + 1] * wg + in[i * 3 + 2] * wb + sum / 2) /
                              sum);
            }
            *target = MakeBuffer(8, view.width, view.height, out.data());
            return *target ? TRUE : FALSE;
        }
        if ((from == kCvtTypeIndexed || from == kCvtTypeGrey) &&
            (to == kCvtTypeRgb || to == kCvtTypeGrey)) {
            if (view.bits != 8 && view.bits != 1)
                return FALSE;
            in.resize(n);
            if (view.bits == 8) {
                if (!buf32GetMem(source, 0, 0, view.width, view.height, in.data()))
                    return FALSE;
            } else {
                // 1-bit rows are unpacked to one byte a pixel, 0 or 1, highest bit first, so the
                // colour table below serves both depths.
                std::vector<BYTE> row(Buf32RowBytes(1, view.width));
                for (int y = 0; y < view.height; ++y) {
                    if (!buf32Line(source, y, kLineOut, row.data()))
                        return FALSE;
                    for (int x = 0; x < view.width; ++x) {
                        in[std::size_t(y) * std::size_t(view.width) + std::size_t(x)] =
                            (row[std::size_t(x) / 8] >> (7 - x % 8)) & 1;
                    }
                }
            }
            // The colour of every index: the palette padded with black, or
            // grey levels (an 1-bit grey buffer is black and white).
            std::array<Rgb, 256> colour{};
            const std::vector<Rgb> entries =
                from == kCvtTypeIndexed ? ReadPalette(palette) : std::vector<Rgb>{};
            // An indexed source without a palette is treated as grey levels. With a palette,
            // indexes past its end keep the black the table starts with.
            for (int i = 0; i < 256; ++i) {
                if (!entries.empty()) {
                    if (std::size_t(i) < entries.size())
                        colour[std::size_t(i)] = entries[std::size_t(i)];
                } else {
                    const BYTE g = view.bits == 1 ? BYTE(i ? 255 : 0) : BYTE(i);
                    colour[std::size_t(i)] = {g, g, g};
                }
            }
            if (to == kCvtTypeRgb) {
                out.resize(n * 3);
                for (std::size_t i = 0; i < n; ++i) {
                    const Rgb c = colour[in[i]];
                    out[i * 3] = c.r;
                    out[i * 3 + 1] = c.g;
                    out[i * 3 + 2] = c.b;
                }
                *target = MakeBuffer(24, view.width, view.height, out.data());
            } else {
                CvtOptions defaults;
                const CvtOptions& o = options ? *options : defaults;
                std::uint32_t wr = o.redWeight, wg = o.greenWeight, wb = o.blueWeight;
                std::uint32_t sum = wr + wg + wb;
                if (sum == 0 || sum > 3000) {
                    wr = 299;
                    wg = 587;
                    wb = 114;
                    sum = 1000;
                }
                std::array<BYTE, 256> grey{};
                for (int i = 0; i < 256; ++i) {
                    const Rgb c = colour[std::size_t(i)];
                    grey[std::size_t(i)] = BYTE((c.r * wr + c.g * wg + c.b * wb + sum / 2) / sum);
                }
                out.resize(n);
                for (std::size_t i = 0; i < n; ++i)
                    out[i] = grey[in[i]];
                *target = MakeBuffer(8, view.width, view.height, out.data());
            }
            return *target ? TRUE : FALSE;
        }
        // Pairs not handled above, such as RGB to indexed, are refused; that one needs a palette
        // chosen by the reduction functions.
        return FALSE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

HPALETTE cvt32CreatePalette(int colours, int, int, int) {
    if (colours != 216)
        return 0;
    // Blue runs fastest: entry 36 * r + 6 * g + b holds the three steps times 51, so entry 43 is
    // (51, 51, 51).
    std::vector<Rgb> web;
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 6; ++g) {
            for (int b = 0; b < 6; ++b)
                web.push_back({BYTE(r * 51), BYTE(g * 51), BYTE(b * 51)});
        }
    }
    return MakePalette(web);
}

BOOL WebSnap(COLORREF colour, COLORREF* out, double amount) {
    if (!out)
        return FALSE;
    const Rgb c = FromColorRef(colour);
    // Rounds to the nearest multiple of 51: 76 gives 101 / 51 * 51 = 51, and 77 gives 102.
    auto snap = [](BYTE v) { return BYTE((v + 25) / 51 * 51); };
    const Rgb s{snap(c.r), snap(c.g), snap(c.b)};
    // The farthest any colour lies from its web colour: 25 levels a channel.
    const double largest = std::sqrt(3.0 * 25.0 * 25.0);
    // amount scales the reach: 50 allows a distance of about 21.65, half of the largest 43.3. A
    // colour farther from its web colour is passed through unchanged.
    const double limit = std::clamp(amount, 0.0, 100.0) / 100.0 * largest;
    if (amount >= 100.0 || std::sqrt(double(Distance2(c, s))) <= limit) {
        *out = RGB(s.r, s.g, s.b);
    } else {
        *out = colour;
    }
    return *out != colour ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// Reductions of one image.

BOOL cvtGRBToI8(HBUF rgb, HBUF* indexed, CvtReduceRequest* request, HPALETTE* palette) {
    // Both results are zeroed before the work starts, so a failed reduction leaves no stale handle
    // behind.
    if (!indexed || !palette)
        return FALSE;
    *indexed = 0;
    *palette = 0;
    return ReduceBuffer(rgb, indexed, request, palette);
}

BOOL cvtGRBToI8Rows(const BYTE* rgb, int width, int height, std::vector<BYTE>* indexes,
                    CvtReduceRequest* request, HPALETTE* palette, int speed) {
    if (!rgb || width <= 0 || height <= 0 || !indexes || !request || !palette)
        return FALSE;
    *palette = 0;
    try {
        // ReduceRows lets std::bad_alloc through, so it is caught here.
        return ReduceRows(rgb, width, height, indexes, request, palette, speed);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

BOOL cvtGetGRBOptPal(HBUF rgb, CvtReduceRequest* request, HPALETTE* palette) {
    if (!palette)
        return FALSE;
    *palette = 0;
    return ReduceBuffer(rgb, nullptr, request, palette);
}

BOOL cvtRGBToOptPal(HBUF rgbBuffer, HBUF* indexed, CvtReduceRequest* request) {
    if (!indexed || !request)
        return FALSE;
    *indexed = 0;
    try {
        BufView view;
        std::vector<BYTE> rgb, mask;
        if (!ReadRgb(rgbBuffer, view, rgb))
            return FALSE;
        ReduceSettings s;
        if (!ReadRequest(*request, view.width, view.height, s, mask))
            return FALSE;
        // The caller's palette is read again because s.fixed may hold the web palette, depending
        // on the mode. This function builds no palette: it maps onto this one, keeping its order.
        const std::vector<Rgb> palette = ReadPalette(request->palette);
        if (palette.empty() || (s.transparent && palette.size() < 2))
            return FALSE;
        // The last entry of the given palette is taken as the transparent one, which is why at
        // least two entries are required when the mask counts.
        const int transparentIndex = s.transparent ? int(palette.size()) - 1 : -1;
        std::vector<BYTE> out;
        if (!RemapOnto(rgb.data(), view.width, view.height, s.transparent ? mask.data() : nullptr,
                       palette, transparentIndex, s.dither, out)) {
            return FALSE;
        }
        *indexed = MakeBuffer(8, view.width, view.height, out.data());
        if (!*indexed)
            return FALSE;
        request->transparentIndex = transparentIndex;
        return TRUE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

BOOL cvtPaletteMerge(HPALETTE* merged, HPALETTE whole, HPALETTE emphasis, int maskFlag) {
    if (!merged)
        return FALSE;
    *merged = 0;
    try {
        std::vector<Rgb> a = ReadPalette(whole);
        std::vector<Rgb> b = ReadPalette(emphasis);
        if (a.empty())
            return FALSE;
        const std::size_t total = a.size();
        std::optional<Rgb> transparent;
        // With the flag set, the last entry of both palettes is taken as the transparent one. Both
        // are removed, and that of whole returns at the end, which keeps it last.
        if (maskFlag) {
            transparent = a.back();
            a.pop_back();
            if (!b.empty())
                b.pop_back();
        }
        const std::size_t room = transparent ? total - 1 : total;
        std::vector<Rgb> out;
        for (Rgb c : b) {
            if (out.size() < room && std::find(out.begin(), out.end(), c) == out.end()) {
                out.push_back(c);
            }
        }
        // Farthest-first: each step takes the colour of whole that the
        // palette so far covers worst.
        std::vector<int> gap(a.size(), 1 << 30);
        std::vector<bool> taken(a.size(), false);
        // gap holds the squared distance from a colour of whole to the nearest one already chosen.
        // With black chosen, (10, 0, 0) has 100 and (200, 0, 0) has 40000, so the second is taken
        // first.
        for (std::size_t i = 0; i < a.size(); ++i) {
            for (Rgb c : out)
                gap[i] = std::min(gap[i], Distance2(a[i], c));
        }
        while (out.size() < room) {
            int best = -1;
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (!taken[i] && (best < 0 || gap[i] > gap[std::size_t(best)]))
                    best = int(i);
            }
            // The colours can run out before the room does, so the result may be smaller than
            // whole.
            if (best < 0)
                break;
            taken[std::size_t(best)] = true;
            const Rgb c = a[std::size_t(best)];
            if (gap[std::size_t(best)] == 0)
                continue; // already present
            out.push_back(c);
            for (std::size_t i = 0; i < a.size(); ++i)
                gap[i] = std::min(gap[i], Distance2(a[i], c));
        }
        if (transparent)
            out.push_back(*transparent);
        *merged = MakePalette(out);
        return *merged ? TRUE : FALSE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

// ---------------------------------------------------------------------------
// Shared palette of several frames.

struct CvtGlobalPal {
    std::vector<Rgb> palette;
    bool exact = false; // palette holds every colour of the frames
};

// Reads the frames once, one after the other, until the supplier returns 0, and gathers what the
// choice of palette needs: own colours, uses of the fixed palette or the library's histogram. A
// frame's pixels are done with before the supplier is called again. On success the caller owns
// both the palette and the context.
BOOL cvt32BeginGlobalPal(int method, int colours, HPALETTE fixed, int original, int webSnap,
                         CvtFrameSupplier supplier, void* user, HPALETTE* palette,
                         HCVTGLOBAL* context) {
    if (!supplier || !palette || !context)
        return FALSE;
    *palette = 0;
    *context = nullptr;
    (void)original; // own colours that fit are always kept
    try {
        const int count = std::clamp(colours, 2, 256);
        method = method == 1 ? 1 : 0;
        const std::vector<Rgb> fixedColours = ReadPalette(fixed);
        // A handle that was given but has no readable entries is an error, unlike a null one.
        if (fixed && fixedColours.empty())
            return FALSE;

        LiqAttr attr = MakeAttr(method, count);
        if (!attr)
            return FALSE;
        LiqHistogram histogram(liq_histogram_create(attr.get()));
        if (!histogram)
            return FALSE;

        std::unordered_map<std::uint32_t, std::uint64_t> own;
        bool ownFits = true;
        std::vector<std::uint64_t> fixedUse(fixedColours.size(), 0);
        NearestMap nearestFixed(fixedColours, int(fixedColours.size()));
        int frames = 0;
        for (;;) {
            BYTE* pixels = nullptr;
            BYTE* plane = nullptr;
            int width = 0, height = 0;
            if (supplier(&pixels, &plane, &width, &height, user) == 0)
                break;
            // Ends a supplier that would never return 0, after 1048576 frames.
            if (++frames > 1 << 20)
                return FALSE;
            if (!pixels || width <= 0 || height <= 0 || width > kBufMaxSide ||
                height > kBufMaxSide) {
                continue;
            }
            const std::size_t n = std::size_t(width) * std::size_t(height);
            for (std::size_t i = 0; i < n; ++i) {
                if (plane && plane[i] == 0)
                    continue;
                const Rgb c{pixels[i * 3], pixels[i * 3 + 1], pixels[i * 3 + 2]};
                if (!fixedColours.empty())
                    ++fixedUse[std::size_t(nearestFixed.Find(c))];
                if (ownFits) {
                    ++own[Key(c)];
                    // Once the frames hold more colours than fit, counting is over for good and
                    // the table is emptied.
                    if (own.size() > std::size_t(count)) {
                        ownFits = false;
                        own.clear();
                    }
                }
            }
            // The histogram matters only without a fixed palette. The plane then acts as
            // importance map: 0 leaves a pixel out, larger values weigh more.
            if (fixedColours.empty()) {
                std::vector<BYTE> weights;
                const BYTE* w = plane;
                if (!w && method == 1) {
                    weights.assign(n, 255);
                    w = weights.data();
                }
                LiqPicture picture;
                if (!MakePicture(attr.get(), pixels, width, height, nullptr, w, picture)) {
                    return FALSE;
                }
                if (liq_histogram_add_image(histogram.get(), attr.get(), picture.image.get()) !=
                    LIQ_OK) {
                    return FALSE;
                }
            }
        }

        auto made = std::make_unique<CvtGlobalPal>();
        if (!fixedColours.empty()) {
            // The fixed palette's most used entries, in its order.
            std::vector<std::size_t> order(fixedColours.size());
            for (std::size_t i = 0; i < order.size(); ++i)
                order[i] = i;
            if (order.size() > std::size_t(count)) {
                std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                    return fixedUse[a] > fixedUse[b];
                });
                order.resize(std::size_t(count));
                std::sort(order.begin(), order.end());
            }
            for (std::size_t i : order)
                made->palette.push_back(fixedColours[i]);
        } else if (ownFits && !own.empty()) {
            std::vector<std::pair<std::uint32_t, std::uint64_t>> sorted(own.begin(), own.end());
            std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
                return a.second != b.second ? a.second > b.second : a.first < b.first;
            });
            for (const auto& [k, c] : sorted)
                made->palette.push_back(FromKey(k));
            // Snapping may alter the colours, so the palette counts as exact only without it;
            // exact later turns dithering off.
            made->exact = webSnap <= 0;
        } else if (frames > 0) {
            liq_result* raw = nullptr;
            if (liq_histogram_quantize(histogram.get(), attr.get(), &raw) != LIQ_OK)
                return FALSE;
            LiqResult result(raw);
            made->palette = ReadResult(result.get(), false, {}).colours;
        }
        // An empty palette gets black, and a single entry that is not exact gets white beside it.
        if (made->palette.empty())
            made->palette.push_back({0, 0, 0});
        if (made->palette.size() < 2 && count >= 2 && !made->exact) {
            made->palette.push_back({255, 255, 255});
        }
        // A fixed palette is not snapped. This has to precede MakePalette, so that the handle and
        // the context hold the same colours.
        if (webSnap > 0 && fixedColours.empty()) {
            SnapPalette(made->palette, made->palette.size(), 0, std::clamp(webSnap, 0, 100));
        }
        HPALETTE handle = MakePalette(made->palette);
        if (!handle)
            return FALSE;
        *palette = handle;
        *context = made.release();
        return TRUE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

BOOL cvtSetGlobalPal(HCVTGLOBAL context, HPALETTE palette) {
    if (!context)
        return FALSE;
    try {
        std::vector<Rgb> colours = ReadPalette(palette);
        if (colours.empty())
            return FALSE;
        // The new colours may lack some of the frames', so exact is cleared and later frames are
        // dithered as asked. A failed read leaves the old palette in place.
        context->palette = std::move(colours);
        context->exact = false;
        return TRUE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

BOOL cvt32ToI8GlobalPal(const BYTE* pixels, int width, int height, HBUF* indexed, int dither, int,
                        HCVTGLOBAL context) {
    if (!indexed)
        return FALSE;
    *indexed = 0;
    if (!context || !pixels || width <= 0 || height <= 0 || width > kBufMaxSide ||
        height > kBufMaxSide) {
        return FALSE;
    }
    try {
        std::vector<BYTE> out;
        // No mask or transparent entry takes part, so all pixels get the index of a palette
        // colour. An exact palette is used without dithering, whatever dither says.
        if (!RemapOnto(pixels, width, height, nullptr, context->palette, -1,
                       context->exact ? 0 : dither, out)) {
            return FALSE;
        }
        *indexed = MakeBuffer(8, width, height, out.data());
        return *indexed ? TRUE : FALSE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

BOOL cvt32EndGlobalPal(HCVTGLOBAL context) {
    delete context;
    return TRUE;
}

// ---------------------------------------------------------------------------
// Device-independent bitmaps.

namespace {

// Put together byte by byte, low byte first, so neither alignment nor the host's byte order
// matters.
std::uint32_t Le32(const BYTE* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint16_t Le16(const BYTE* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

// A channel mask's shift and width, for scaling its value to 8 bits.
struct Field {
    int shift = 0, bits = 0;
    // Counts the zeros below the mask and then its ones: 0x03E0 gives shift 5 and bits 5. Ones
    // left over after a gap set bits to 0.
    explicit Field(std::uint32_t mask) {
        if (!mask)
            return;
        while (!(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        while (mask & 1) {
            mask >>= 1;
            ++bits;
        }
        if (mask)
            bits = 0; // not contiguous: refused by the caller
    }
    BYTE Get(std::uint32_t v) const {
        if (bits == 0)
            return 0;
        const std::uint32_t x = (v >> shift) & ((1u << bits) - 1);
        // Scales to 0 to 255 with rounding: in 5 bits, 16 gives (4080 + 15) / 31 = 132, and 31
        // gives 255.
        return BYTE((x * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1));
    }
};

} // namespace

BOOL CvtDibBytesToBuf(const BYTE* dib, std::size_t size, HBUF* buffer, HPALETTE* palette,
                      int* type) {
    if (!buffer || !palette || !type)
        return FALSE;
    *buffer = 0;
    *palette = 0;
    *type = 0;
    if (!dib || size < 40)
        return FALSE;
    const std::uint32_t headerSize = Le32(dib);
    if (headerSize < 40 || headerSize > size)
        return FALSE;
    const std::int32_t width = std::int32_t(Le32(dib + 4));
    const std::int32_t rawHeight = std::int32_t(Le32(dib + 8));
    const int planes = Le16(dib + 12);
    const int bits = Le16(dib + 14);
    const std::uint32_t compression = Le32(dib + 16);
    std::uint32_t used = Le32(dib + 32);
    // A negative height marks rows stored top down. INT32_MIN is refused because its magnitude
    // does not fit the same type.
    if (planes != 1 || width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN)
        return FALSE;
    const bool topDown = rawHeight < 0;
    const std::int64_t height = topDown ? -std::int64_t(rawHeight) : rawHeight;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return FALSE;
    }
    // Accepts uncompressed pixels (0) and, for 16 and 32 bits, channel masks (3).
    if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32)))
        return FALSE;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 * 4 = 16
    // bytes.
    const std::int64_t stride = (std::int64_t(width) * bits + 31) / 32 * 4;
    if (width > kBufMaxSide || height > kBufMaxSide ||
        std::int64_t(width) * height > kBufMaxPixels) {
        return FALSE;
    }
    std::size_t pos = headerSize;
    std::uint32_t masks[3] = {0, 0, 0};
    if (compression == 3) {
        // Headers of 52 bytes or more contain the masks at offset 40; after a shorter header they
        // follow as 12 extra bytes, which moves the colour table and the pixels further on.
        const BYTE* m = headerSize >= 52 ? dib + 40 : dib + pos;
        if (headerSize < 52) {
            if (size - pos < 12)
                return FALSE;
            pos += 12;
        }
        masks[0] = Le32(m);
        masks[1] = Le32(m + 4);
        masks[2] = Le32(m + 8);
    } else if (bits == 16) {
        // Without masks, 16-bit pixels have 5 bits a channel and 32-bit ones 8, the top bits being
        // ignored.
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else if (bits == 32) {
        masks[0] = 0x00FF0000;
        masks[1] = 0x0000FF00;
        masks[2] = 0x000000FF;
    }
    // A count of 0 or one too large for the depth means the full table, 16 entries for 4 bits. For
    // deeper pixels a table may still be present; its bytes are skipped, not read.
    if (bits <= 8 && (used == 0 || used > (1u << bits)))
        used = 1u << bits;
    if (used > 256)
        return FALSE;
    const std::size_t tableBytes = std::size_t(used) * 4;
    // pos does not exceed size at this point, so the unsigned difference cannot wrap.
    if (size - pos < tableBytes)
        return FALSE;
    std::vector<Rgb> table;
    for (std::uint32_t i = 0; bits <= 8 && i < used; ++i) {
        const BYTE* q = dib + pos + i * 4;
        table.push_back({q[2], q[1], q[0]});
    }
    pos += tableBytes;
    // The check on the whole pixel block lets the loops below read rows without further tests.
    if (std::uint64_t(size - pos) < std::uint64_t(stride) * std::uint64_t(height))
        return FALSE;

    try {
        const int outBits = bits <= 8 ? 8 : 24;
        const int bpp = outBits / 8;
        std::vector<BYTE> out(std::size_t(width) * std::size_t(height) * std::size_t(bpp));
        const Field fr(masks[0]), fg(masks[1]), fb(masks[2]);
        // A channel with an empty or broken mask has no width and is refused.
        if ((bits == 16 || bits == 32) && (!fr.bits || !fg.bits || !fb.bits))
            return FALSE;
        for (std::int64_t y = 0; y < height; ++y) {
            // Output rows run from the top: in a bottom-up picture of 3 rows, output row 0 reads
            // stored row 2.
            const std::int64_t srcRow = topDown ? y : height - 1 - y;
            const BYTE* row = dib + pos + std::size_t(srcRow * stride);
            BYTE* o = out.data() + std::size_t(y) * std::size_t(width) * std::size_t(bpp);
            for (std::int32_t x = 0; x < width; ++x) {
                // 1- and 4-bit pixels widen to one index a byte, the leftmost in the high bits;
                // 24-bit pixels turn from blue, green, red to red, green, blue.
                switch (bits) {
                case 1:
                    o[x] = (row[x / 8] >> (7 - x % 8)) & 1;
                    break;
                case 4:
                    o[x] = (x & 1) ? (row[x / 2] & 0x0F) : (row[x / 2] >> 4);
                    break;
                case 8:
                    o[x] = row[x];
                    break;
                case 24:
                    o[x * 3] = row[x * 3 + 2];
                    o[x * 3 + 1] = row[x * 3 + 1];
                    o[x * 3 + 2] = row[x * 3];
                    break;
                default: {
                    const std::uint32_t v = bits == 16 ? Le16(row + x * 2) : Le32(row + x * 4);
                    o[x * 3] = fr.Get(v);
                    o[x * 3 + 1] = fg.Get(v);
                    o[x * 3 + 2] = fb.Get(v);
                    break;
                }
                }
            }
        }
        qlm::ScopedBuf made(MakeBuffer(outBits, width, int(height), out.data()));
        if (!made)
            return FALSE;
        if (outBits == 8) {
            if (table.size() < 2)
                table.resize(2);
            *palette = MakePalette(table);
            // made still owns the buffer here, so a failed palette does not leave it behind.
            if (!*palette)
                return FALSE;
            *type = kCvtTypeIndexed;
        } else {
            *type = kCvtTypeRgb;
        }
        *buffer = made.Release();
        return TRUE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

BOOL cvt32DIBToBuf(HGLOBAL dib, HBUF* buffer, HPALETTE* palette, int* type, int) {
    // The guard keeps the memory locked while the bytes are decoded. If it cannot be locked, the
    // results are zeroed here, since CvtDibBytesToBuf is not reached; null result pointers are
    // tolerated on this path.
    qlm::GlobalLockGuard lock(dib);
    if (!lock) {
        if (buffer)
            *buffer = 0;
        if (palette)
            *palette = 0;
        if (type)
            *type = 0;
        return FALSE;
    }
    return CvtDibBytesToBuf(lock.Data(), GlobalSize(dib), buffer, palette, type);
}
