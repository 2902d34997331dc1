/*
 * Reduces 24-bit pixels to 8-bit indexes, either for one image or for a set of frames that share a
 * palette. A single image is blended through its mask, reduced with or without an emphasis area,
 * given a distinct transparent colour and only then passed to the palette rules; the grey variant
 * starts from that same reduction and renumbers the levels. The common variants gather colours
 * from all frames first and then rewrite each frame's pixels as indexes. Guards hold the
 * intermediate handles until Release passes a palette on, and functions return 0 on failure.
 */
#include "colour_reduce.h"
#include "handle_guards.h"

#include "aik_image.h"
#include "message.h"
#include "pal_op.h"
#include "q32base.h"
#include "qlmcvt.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qlm::engine {
namespace {



int PaletteCount(HPALETTE palette) {
    return palette ? int(GetPaletteEntries(palette, 0, 0, nullptr)) : 0;
}

// Both arguments go in by pointer because the rules may change the palette and the index, so
// callers read the entry count only afterwards. Having no rules counts as success.
int ApplyRules(CPalOP* rules, HPALETTE* palette, int* transparentIndex) {
    if (!rules || !rules->HasRules())
        return 1;
    return rules->ApplyToPalette(palette, transparentIndex) ? 1 : 0;
}

} // namespace

// Returns a buffer the caller must free, or 0. With null bytes the buffer is only allocated and
// nothing is copied into it; if the copy fails, the buffer is freed here.
HBUF MakeBuffer(const BYTE* bytes, int bits, int width, int height) {
    HBUF buffer = 0;
    if (!buf32Alloc(&buffer, bits, width, height, kBufKindPlain, nullptr))
        return 0;
    if (bytes && !buf32MergeMem(buffer, 0, 0, bytes, width, height)) {
        buf32Free(buffer);
        return 0;
    }
    return buffer;
}

bool ReadFrame24(const ImageFrame& frame, Pixels* out) {
    int width = 0, height = 0, bits = 0;
    if (frame.buffer && buf32GetWHU(frame.buffer, &width, &height, &bits) && bits == 24)
        return ReadBuffer(frame.buffer, 3, out);
    // A frame of another depth is read through a temporary 24-bit copy, which is freed whether or
    // not the read succeeds.
    HBUF copy = Frame24Copy(frame);
    const bool read = copy && ReadBuffer(copy, 3, out);
    if (copy)
        buf32Free(copy);
    return read;
}

bool ReadBuffer(HBUF buffer, int bytesPerPixel, Pixels* out) {
    int width = 0, height = 0, bits = 0;
    if (!buf32GetWHU(buffer, &width, &height, &bits) || bits != bytesPerPixel * 8)
        return false;
    // The vector takes its size from the buffer, with no padding between rows. Callers that index
    // by their own width and height must compare the sizes.
    out->assign(std::size_t(width) * std::size_t(height) * std::size_t(bytesPerPixel), 0);
    return buf32GetMem(buffer, 0, 0, width, height, out->data()) != 0;
}

std::vector<PALETTEENTRY> ReadPalette(HPALETTE palette) {
    std::vector<PALETTEENTRY> entries(std::size_t(PaletteCount(palette)));
    if (!entries.empty())
        GetPaletteEntries(palette, 0, UINT(entries.size()), entries.data());
    return entries;
}

HPALETTE MakePalette(const std::vector<PALETTEENTRY>& entries) {
    LOGPALETTE log;
    log.palNumEntries = WORD(entries.size());
    log.palPalEntry = entries;
    return CreatePalette(&log);
}

// An index is one byte, so 256 is the ceiling; a request for 0 or 1 colours becomes 2.
int ClampColours(int colours) {
    return std::clamp(colours, 2, 256);
}

// A missing or empty mask counts as opaque. A single byte of 254 is enough to make the mask not
// opaque, and Reduce then treats the image as transparent.
int IsMaskOpaque(const BYTE* mask, int width, int height) {
    if (!mask || width <= 0 || height <= 0)
        return 1;
    const std::size_t n = std::size_t(width) * std::size_t(height);
    return std::all_of(mask, mask + n, [](BYTE b) { return b == 255; }) ? 1 : 0;
}

// Looks for values strictly between 0 and 255, so a mask with only fully hidden and fully covered
// pixels gives 0.
int HasPartialMask(const BYTE* mask, int width, int height) {
    if (!mask || width <= 0 || height <= 0)
        return 0;
    const std::size_t n = std::size_t(width) * std::size_t(height);
    return std::any_of(mask, mask + n, [](BYTE b) { return b != 0 && b != 255; }) ? 1 : 0;
}

// The division rounds down: 200 colours at 33 percent give 66. Small results such as 16 at 10
// percent, which is 1, are raised to 2 by the caller's clamp.
int EmphasisColours(int colours, int share) {
    return colours * share / 100;
}

int AnimationEmphasisColours(int count, int share) {
    // One entry is set aside before the share is taken: 256 at 25 percent gives 63. A share above
    // 100 stops at count - 1, and the result is at least 1.
    int n = std::min((count - 1) * share / 100, count - 1);
    return n < 2 ? 1 : n;
}

// Gives the transparent entry a value in each channel that no earlier entry has there. It acts
// only when that entry is the last one. It takes over the palette: the old handle is deleted once
// a replacement exists, so callers must go on with the returned handle. If the rebuild fails, the
// old palette is returned unchanged.
HPALETTE MakeTransparentEntryUnique(HPALETTE palette, int transparentIndex, bool transparent) {
    if (!transparent || transparentIndex < 0 || PaletteCount(palette) != transparentIndex + 1)
        return palette;
    std::vector<PALETTEENTRY> entries = ReadPalette(palette);
    std::array<std::array<bool, 256>, 3> used{};
    for (int i = 0; i < transparentIndex; ++i) {
        used[0][entries[std::size_t(i)].peRed] = true;
        used[1][entries[std::size_t(i)].peGreen] = true;
        used[2][entries[std::size_t(i)].peBlue] = true;
    }
    BYTE free[3] = {};
    // Takes the lowest unused value of each channel. After (0, 0, 0) and (1, 5, 0) the free colour
    // is (2, 1, 1). Up to 255 earlier entries leave at least one value unused in each channel.
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v)
            if (!used[std::size_t(c)][std::size_t(v)]) {
                free[c] = BYTE(v);
                break;
            }
    PALETTEENTRY& last = entries[std::size_t(transparentIndex)];
    if (last.peRed == free[0] && last.peGreen == free[1] && last.peBlue == free[2])
        return palette;
    last.peRed = free[0];
    last.peGreen = free[1];
    last.peBlue = free[2];
    HPALETTE rebuilt = MakePalette(entries);
    if (!rebuilt)
        return palette;
    DeleteObject(palette);
    return rebuilt;
}

namespace {

// Makes one palette from the whole image and one from the emphasis area, merges them, and maps the
// image through the merged one. The rgb buffer was filled before the area's pixels are written
// into in.rgb, so the first palette comes from the image without them. Changes to req reach
// Reduce, which reads the transparent index from it.
int EmphasisReduce(ReduceRequest& in, bool transparent, CvtReduceRequest& req, HBUF rgb,
                   HBUF maskCopy, HBUF* indexed, HPALETTE* palette) {
    EmphasisData& em = *in.emphasis;
    PalGuard whole, emphasis, merged;
    if (!cvtGetGRBOptPal(rgb, &req, &whole.handle)) {
        ReportError(5600, 41005, 203, 2);
        return 0;
    }
    BufGuard emRgb{MakeBuffer(em.pixels.data(), 24, em.width, em.height)};
    BufGuard emMask{MakeBuffer(em.mask.data(), 8, em.width, em.height)};
    if (!emRgb.handle || !emMask.handle) {
        ReportError(1001, 41005, 203, 3);
        return 0;
    }
    // The area gets its own copy of the request, so that its mask and colour count do not leak
    // into the final mapping. With 128 colours and a share of 25, the area asks for 32.
    CvtReduceRequest emReq = req;
    emReq.mask = emMask.handle;
    emReq.maskCounts = 1;
    emReq.colours = ClampColours(EmphasisColours(req.colours, em.share));
    if (!cvtGetGRBOptPal(emRgb.handle, &emReq, &emphasis.handle)) {
        ReportError(5600, 41005, 203, 4);
        return 0;
    }
    if (!transparent) {
        // The area's own transparent entry is no colour of the image.
        std::vector<PALETTEENTRY> e = ReadPalette(emphasis.handle);
        // The last entry is dropped only when another remains. The old palette is deleted after
        // the trimmed one exists; if that cannot be made, the untrimmed palette is used.
        if (e.size() > 1) {
            e.pop_back();
            HPALETTE trimmed = MakePalette(e);
            if (trimmed) {
                DeleteObject(emphasis.handle);
                emphasis.handle = trimmed;
            }
        }
    }
    if (!cvtPaletteMerge(&merged.handle, whole.handle, emphasis.handle, transparent ? 1 : 0)) {
        ReportError(5600, 41005, 203, 5);
        return 0;
    }
    // The area's own pixels are what the merged palette maps.
    for (int y = 0; y < em.height; ++y)
        for (int x = 0; x < em.width; ++x) {
            // e counts pixels in the area, t counts bytes in the whole image. With an image width
            // of 100 and the area at left 10, top 5, its pixel (2, 1) goes to (6 * 100 + 12) * 3 =
            // 1836. EmphasisUsable has already checked that the area lies inside the image.
            const std::size_t e = std::size_t(y) * std::size_t(em.width) + std::size_t(x);
            if (!em.mask[e])
                continue;
            const std::size_t t =
                (std::size_t(em.top + y) * std::size_t(in.width) + std::size_t(em.left + x)) * 3;
            std::memcpy(in.rgb + t, em.pixels.data() + e * 3, 3);
        }
    // A second buffer is needed because the first still holds the image without the area's pixels.
    BufGuard rgb2{MakeBuffer(in.rgb, 24, in.width, in.height)};
    if (!rgb2.handle) {
        ReportError(1001, 41005, 203, 6);
        return 0;
    }
    req.palette = merged.handle;
    req.mask = maskCopy;
    if (!cvtRGBToOptPal(rgb2.handle, indexed, &req)) {
        ReportError(5600, 41005, 203, 7);
        return 0;
    }
    // The last merged entry is the transparent one. Its index must be computed before Release
    // gives the handle away.
    if (transparent)
        req.transparentIndex = PaletteCount(merged.handle) - 1;
    *palette = merged.Release();
    return 1;
}

// The area must lie wholly inside the image and its vectors must have exactly the sizes its width
// and height imply, since later loops index them without further checks. If this fails, the
// reduction simply goes on without emphasis.
bool EmphasisUsable(const ReduceRequest& in) {
    const EmphasisData* em = in.emphasis;
    return em && em->width > 0 && em->height > 0 && em->left >= 0 && em->top >= 0 &&
           em->left + em->width <= in.width && em->top + em->height <= in.height &&
           em->pixels.size() == std::size_t(em->width) * std::size_t(em->height) * 3 &&
           em->mask.size() == std::size_t(em->width) * std::size_t(em->height);
}

// The reduction common to colour and grey; the palette rules are not applied.
int Reduce(ReduceRequest& in, ReduceResult* out) {
    const bool withEmphasis = EmphasisUsable(in);
    // Error reports carry this number, which tells the two paths apart.
    const int sub = withEmphasis ? 203 : 202;
    if (in.paletteChoice == 3 && PaletteCount(in.userPalette) <= 0) {
        ReportError(3200, 41005, sub, 1);
        return 0;
    }
    const std::size_t n = std::size_t(in.width) * std::size_t(in.height);
    if (in.mask) {
        // Blending writes back into the request's own pixels, so the caller's image is changed
        // even if a later step fails.
        BlendOverColor(in.rgb, in.rgb, in.mask, in.backdrop, 0xFFFFFF, in.width, in.height, TRUE);
        if (withEmphasis) {
            EmphasisData& em = *in.emphasis;
            std::vector<BYTE> back(std::size_t(em.width) * 3, 255);
            // The area is blended row by row because its rows are em.width pixels long while the
            // backdrop's rows have the full image width; one call could not step through both.
            for (int y = 0; y < em.height; ++y) {
                BYTE* row = em.pixels.data() + std::size_t(y) * std::size_t(em.width) * 3;
                const BYTE* backRow = nullptr;
                if (in.backdrop) {
                    backRow = in.backdrop + (std::size_t(em.top + y) * std::size_t(in.width) +
                                             std::size_t(em.left)) *
                                                3;
                }
                BlendOverColor(row, row, em.mask.data() + std::size_t(y) * std::size_t(em.width),
                               backRow, 0xFFFFFF, em.width, 1, TRUE);
            }
        }
    }
    const bool transparent = !IsMaskOpaque(in.mask, in.width, in.height);
    CvtReduceRequest req;
    // With emphasis, choices 1 and 2 both select the web mode and any dither setting becomes 2.
    // Without it, each of the four choices has its own mode and dither is passed on as given.
    if (withEmphasis) {
        req.paletteMode = in.paletteChoice == 0   ? kCvtPaletteOptimal
                          : in.paletteChoice == 3 ? kCvtPaletteFixed
                                                  : kCvtPaletteWeb;
        req.dither = in.dither ? 2 : 0;
    } else {
        static constexpr int kModes[4] = {kCvtPaletteOptimal, kCvtPaletteWeb, kCvtPaletteOriginal,
                                          kCvtPaletteFixed};
        req.paletteMode = kModes[std::clamp(in.paletteChoice, 0, 3)];
        req.dither = in.dither;
    }
    if (in.paletteChoice == 3)
        req.palette = in.userPalette;
    req.colours = ClampColours(in.colours);
    req.maskCounts = transparent ? 1 : 0;
    // Declared at this level because req keeps the bare handle: the mask buffer must live until
    // the reducer calls below have finished.
    BufGuard maskCopy;
    if (transparent) {
        maskCopy.handle = MakeBuffer(in.mask, 8, in.width, in.height);
        if (!maskCopy.handle) {
            ReportError(1001, 41005, sub, 2);
            return 0;
        }
        req.mask = maskCopy.handle;
    }
    req.channel = in.channel;
    req.method = in.method;
    req.webSnap = in.webSnap;
    PalGuard palette;
    if (withEmphasis) {
        BufGuard rgb{MakeBuffer(in.rgb, 24, in.width, in.height)};
        if (!rgb.handle) {
            ReportError(1001, 41005, sub, 2);
            return 0;
        }
        BufGuard indexed;
        if (!EmphasisReduce(in, transparent, req, rgb.handle, maskCopy.handle, &indexed.handle,
                            &palette.handle))
            return 0;
        if (!ReadBuffer(indexed.handle, 1, &out->indexes) || out->indexes.size() != n) {
            ReportError(1001, 41005, sub, 3);
            return 0;
        }
    } else {
        // The reducer reads the rows where they lie and hands the indexes back.
        if (!cvtGRBToI8Rows(in.rgb, in.width, in.height, &out->indexes, &req, &palette.handle,
                            in.speed)) {
            ReportError(5600, 41005, 202, 2);
            return 0;
        }
        // ReduceGrey and other users index by width times height, so a result of another length is
        // refused.
        if (out->indexes.size() != n) {
            ReportError(1001, 41005, sub, 3);
            return 0;
        }
    }
    // The reducer calls leave the index in req; for an opaque image it is ignored and -1 is
    // reported.
    out->transparentIndex = transparent ? req.transparentIndex : -1;
    out->palette =
        MakeTransparentEntryUnique(palette.Release(), out->transparentIndex, transparent);
    return 1;
}

} // namespace

int ReduceColours(ReduceRequest& request, CPalOP* rules, ReduceResult* result) {
    *result = ReduceResult{};
    if (!Reduce(request, result))
        return 0;
    // If the rules fail, the palette is deleted and the result cleared, so that no dead handle
    // reaches the caller.
    if (!ApplyRules(rules, &result->palette, &result->transparentIndex)) {
        DeleteObject(result->palette);
        *result = ReduceResult{};
        return 0;
    }
    return 1;
}

int ReduceGrey(ReduceRequest& request, bool withPalette, CPalOP* rules, ReduceResult* result) {
    *result = ReduceResult{};
    // Grey starts from an ordinary optimal reduction, with the settings that would steer the
    // palette reset. The copy still points to the same pixels and emphasis data, so those are
    // modified as in ReduceColours.
    ReduceRequest plain = request;
    plain.paletteChoice = 0;
    plain.channel = 0;
    plain.webSnap = 0;
    plain.userPalette = 0;
    ReduceResult indexed;
    if (!Reduce(plain, &indexed))
        return 0;
    // The colour palette is needed only for the grey conversion; the guard deletes it on every way
    // out.
    PalGuard indexedPalette{indexed.palette};
    const int w = request.width, h = request.height;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    // Indexes to grey levels through the palette's own grey weights.
    std::vector<BYTE> grey(n);
    {
        BufGuard src{MakeBuffer(indexed.indexes.data(), 8, w, h)};
        BufGuard dst;
        CvtOptions options;
        cvt32GetDefOptions(kCvtTypeGrey, &options);
        if (!src.handle ||
            !cvt32BufType(2, 0, kCvtTypeIndexed, kCvtTypeGrey, src.handle, &dst.handle, &options,
                          indexed.palette, 0, 0, 0) ||
            !ReadBuffer(dst.handle, 1, &grey)) {
            ReportError(1001, 41005, 204, 2);
            return 0;
        }
    }
    const BYTE* mask = request.mask;
    const bool transparent = !IsMaskOpaque(mask, w, h);
    // An opaque image without a palette needs no renumbering: the grey levels are the indexes, and
    // the rules are not applied.
    if (!withPalette && !transparent) {
        result->indexes = std::move(grey);
        return 1;
    }
    std::array<std::size_t, 256> counts{};
    // Fully hidden pixels are not counted, so their levels take up no entry; partly covered ones
    // count as visible.
    for (std::size_t i = 0; i < n; ++i)
        if (!mask || mask[i])
            ++counts[grey[i]];
    // The number of levels in use is also the index of the entry after them, which serves as the
    // transparent one further down.
    int marked = int(std::count_if(counts.begin(), counts.end(), [](std::size_t c) { return c; }));
    if (marked == 256 && transparent) {
        // No level is free for transparent pixels: the rarest level joins its
        // nearest neighbour (the lower one on a tie).
        int rare = 0;
        // The strict comparison picks the lowest level among equally rare ones. If that is 90, its
        // pixels become 89; level 0 has no lower neighbour and goes to 1.
        for (int v = 1; v < 256; ++v)
            if (counts[std::size_t(v)] < counts[std::size_t(rare)])
                rare = v;
        const int to = rare == 0 ? 1 : rare - 1;
        for (std::size_t i = 0; i < n; ++i)
            if (grey[i] == rare)
                grey[i] = BYTE(to);
        counts[std::size_t(to)] += counts[std::size_t(rare)];
        counts[std::size_t(rare)] = 0;
        // With one level freed, the transparent entry gets index 255 and still fits in a byte.
        marked = 255;
    }
    int freeLevel = -1;
    std::array<int, 256> entryOf{};
    std::vector<PALETTEENTRY> entries;
    // Levels in use are packed in rising order. If 0, 128 and 255 occur, they become entries 0, 1
    // and 2, the free level is 1 and marked is 3.
    for (int v = 0; v < 256; ++v) {
        if (counts[std::size_t(v)]) {
            entryOf[std::size_t(v)] = int(entries.size());
            entries.push_back({BYTE(v), BYTE(v), BYTE(v), 0});
        } else if (freeLevel < 0) {
            freeLevel = v;
        }
    }
    if (!withPalette) {
        // The opaque case has already returned, so there is a mask here, and the merge above
        // ensures that a free level was found.
        for (std::size_t i = 0; i < n; ++i)
            if (!mask[i])
                grey[i] = BYTE(freeLevel);
        result->indexes = std::move(grey);
        result->transparentIndex = freeLevel;
        return 1;
    }
    // This entry lands exactly at index marked. Only an opaque image that uses all 256 levels has
    // no free level, and it needs none.
    if (freeLevel >= 0)
        entries.push_back({BYTE(freeLevel), BYTE(freeLevel), BYTE(freeLevel), 0});
    // Happens when no pixel was counted, for example when the mask hides them all: the free level
    // 0 is then the only entry and white makes the second.
    if (entries.size() < 2)
        entries.push_back({255, 255, 255, 0});
    PalGuard palette{MakePalette(entries)};
    if (!palette.handle) {
        ReportError(5600, 41005, 204, 1);
        return 0;
    }
    result->indexes.resize(n);
    // With levels 0, 128 and 255 in use, a visible 128 becomes 1 and a hidden pixel becomes 3.
    for (std::size_t i = 0; i < n; ++i)
        result->indexes[i] = BYTE(mask && !mask[i] ? marked : entryOf[std::size_t(grey[i])]);
    result->transparentIndex = transparent ? marked : -1;
    result->palette = palette.Release();
    if (!ApplyRules(rules, &result->palette, &result->transparentIndex)) {
        DeleteObject(result->palette);
        *result = ReduceResult{};
        return 0;
    }
    return 1;
}

namespace {

// The position of one pass over the frames, handed to the palette builder as its user pointer. It
// is not rewound, so each pass needs a new one.
struct SupplierState {
    std::vector<CommonFrame>* frames;
    std::vector<std::vector<BYTE>>* planes; // emphasis variant only
    std::size_t next = 0;
};

// Hands out the next frame and returns 0 when none is left. The pointers lead straight into the
// vectors, so frames and planes must not be resized while the palette is being built.
int SupplyFrame(BYTE** pixels, BYTE** plane, int* width, int* height, void* user) {
    auto* s = static_cast<SupplierState*>(user);
    if (s->next >= s->frames->size())
        return 0;
    CommonFrame& f = (*s->frames)[s->next];
    *pixels = f.pixels->data();
    *plane = nullptr;
    if (s->planes && !(*s->planes)[s->next].empty())
        *plane = (*s->planes)[s->next].data();
    *width = f.width;
    *height = f.height;
    ++s->next;
    return 1;
}

bool EmphasisUsableFor(const CommonPaletteRequest& r, const CommonFrame& first) {
    const EmphasisData* em = r.emphasis;
    return em && !em->mask.empty() && em->width > 0 && em->height > 0 && em->left >= 0 &&
           em->top >= 0 && em->left + em->width <= first.width &&
           em->top + em->height <= first.height &&
           (em->width < first.width && em->height < first.height);
}

// Ends the palette context on leaving the scope, including the early returns after errors.
struct GlobalGuard {
    HCVTGLOBAL context = nullptr;
    ~GlobalGuard() { cvt32EndGlobalPal(context); }
};

int RulesOnCommon(std::vector<CommonFrame>& frames, CPalOP* rules, HPALETTE* palette) {
    int ti = -1;
    // Frames with a mask all get the same index, so the first transparent one can speak for the
    // rest; -1 tells the rules that there is none.
    for (const CommonFrame& f : frames)
        if (f.transparent) {
            ti = f.transparentIndex;
            break;
        }
    return ApplyRules(rules, palette, &ti);
}

} // namespace

// Builds one palette from all frames, then replaces each frame's 24-bit pixels with indexes into
// it. One entry beyond the colours is kept for transparency. An emphasis palette, when there is
// one, comes from a separate first pass and is merged in before any frame is mapped.
int CommonPaletteColour(const CommonPaletteRequest& r, std::vector<CommonFrame>& frames,
                        CPalOP* rules, HPALETTE* palette, int* count) {
    *palette = 0;
    *count = 0;
    if (frames.empty())
        return 0;
    // Only the web palette made here is owned; fixed merely borrows it or the caller's palette,
    // which must not be deleted.
    PalGuard web;
    HPALETTE fixed = 0;
    if (r.paletteChoice == 3) {
        if (PaletteCount(r.userPalette) <= 0) {
            ReportError(3200, 41002, 104, 1);
            return 0;
        }
        fixed = r.userPalette;
    } else if (r.paletteChoice == 1) {
        web.handle = cvt32CreatePalette(216, 0, 1, 1);
        if (!web.handle) {
            ReportError(5600, 41002, 104, 2);
            return 0;
        }
        fixed = web.handle;
    }
    // A fixed palette cannot supply more colours than it has: with 40 entries and 256 requested,
    // 40 are wanted.
    const int wanted = fixed ? std::min(PaletteCount(fixed), r.colours) : r.colours;
    const int n = ClampColours(wanted);
    const int original = r.paletteChoice == 2 ? 1 : 0;

    PalGuard emphasisPal;
    if (EmphasisUsableFor(r, frames[0])) {
        std::vector<std::vector<BYTE>> planes(frames.size());
        const EmphasisData& em = *r.emphasis;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            CommonFrame& f = frames[i];
            std::vector<BYTE>& p = planes[i];
            // Each plane starts as the frame's mask, or as zeros without one. Inside the area the
            // emphasis mask then fills only the bytes that are still 0. The loops also stop at the
            // frame's own edges, since later frames may be smaller than the first.
            p.assign(std::size_t(f.width) * std::size_t(f.height), 0);
            if (f.mask)
                std::memcpy(p.data(), f.mask, p.size());
            for (int y = 0; y < em.height && em.top + y < f.height; ++y)
                for (int x = 0; x < em.width && em.left + x < f.width; ++x) {
                    BYTE& b = p[std::size_t(em.top + y) * std::size_t(f.width) +
                                std::size_t(em.left + x)];
                    if (!b)
                        b = em.mask[std::size_t(y) * std::size_t(em.width) + std::size_t(x)];
                }
        }
        SupplierState s{&frames, &planes};
        GlobalGuard g;
        // A failure here is not reported: the emphasis palette stays 0 and the frames are reduced
        // without it. The context of this pass ends with the block; only the palette is kept.
        if (!cvt32BeginGlobalPal(r.method, AnimationEmphasisColours(n, em.share), fixed, original,
                                 r.webSnap, SupplyFrame, &s, &emphasisPal.handle, &g.context)) {
            emphasisPal.handle = 0;
        }
    }

    // A fresh supplier starts again at the first frame, as the one used for emphasis has moved on.
    SupplierState s{&frames, nullptr};
    GlobalGuard g;
    PalGuard base;
    // One colour fewer than allowed is requested, leaving room for the transparent entry added at
    // the end.
    if (!cvt32BeginGlobalPal(r.method, n - 1, fixed, original, r.webSnap, SupplyFrame, &s,
                             &base.handle, &g.context)) {
        ReportError(5600, 41002, 104, 3);
        return 0;
    }
    if (emphasisPal.handle) {
        PalGuard merged;
        // The merged palette must be set in the context before the frames are converted, or their
        // indexes would refer to the base palette alone.
        if (!cvtPaletteMerge(&merged.handle, base.handle, emphasisPal.handle, 0) ||
            !cvtSetGlobalPal(g.context, merged.handle)) {
            ReportError(5600, 41002, 104, 3);
            return 0;
        }
        DeleteObject(base.handle);
        base.handle = merged.Release();
    }
    // Counted after the merge, v is the number of colours and so the index of the entry that
    // follows them: 255 colours make the transparent index 255 and the table 256 entries.
    const int v = PaletteCount(base.handle);
    if (v <= 0) {
        ReportError(5600, 41002, 104, 3);
        return 0;
    }
    for (CommonFrame& f : frames) {
        BufGuard indexed;
        // The frame's vector is read as 24-bit pixels and then refilled with one byte per pixel. A
        // failure midway leaves the earlier frames already converted.
        if (!cvt32ToI8GlobalPal(f.pixels->data(), f.width, f.height, &indexed.handle, r.dither,
                                r.channel, g.context) ||
            !ReadBuffer(indexed.handle, 1, f.pixels)) {
            ReportError(5600, 41002, 104, 3);
            return 0;
        }
        f.tableEntries = v + 1;
        if (f.mask) {
            f.transparent = 1;
            f.transparentIndex = v;
            // The vector now has one byte per pixel, so the same position fits the mask. Only
            // fully hidden pixels become transparent; partly covered ones keep their colour.
            for (std::size_t i = 0; i < f.pixels->size(); ++i)
                if (!f.mask[i])
                    (*f.pixels)[i] = BYTE(v);
        } else {
            f.transparent = 0;
            f.transparentIndex = -1;
        }
    }
    std::vector<PALETTEENTRY> entries = ReadPalette(base.handle);
    // Appended even when no frame has a mask, so that the palette agrees with the tableEntries set
    // above.
    entries.push_back({0, 0, 0, 0});
    PalGuard final{MakePalette(entries)};
    if (!final.handle) {
        ReportError(5600, 41002, 104, 4);
        return 0;
    }
    // No Release is needed here: the function either returns the same handle or deletes it and
    // returns the new one, which the guard takes over at once.
    if (!emphasisPal.handle)
        final.handle = MakeTransparentEntryUnique(final.handle, v, true);
    if (!RulesOnCommon(frames, rules, &final.handle))
        return 0;
    *count = PaletteCount(final.handle);
    *palette = final.Release();
    return 1;
}

// Builds a shared grey palette from the most frequent levels of all frames and maps the other
// levels to the nearest one kept. The frames stay untouched until the palette exists, because the
// grey pixels are held separately.
int CommonPaletteGrey(const CommonPaletteRequest& r, std::vector<CommonFrame>& frames,
                      CPalOP* rules, HPALETTE* palette, int* count) {
    *palette = 0;
    *count = 0;
    const int n = ClampColours(r.colours);
    std::array<std::size_t, 256> counts{};
    std::vector<std::vector<BYTE>> greys(frames.size());
    CvtOptions options;
    cvt32GetDefOptions(kCvtTypeGrey, &options);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        CommonFrame& f = frames[i];
        BufGuard src{MakeBuffer(f.pixels->data(), 24, f.width, f.height)};
        BufGuard dst;
        if (!src.handle ||
            !cvt32BufType(2, 0, kCvtTypeRgb, kCvtTypeGrey, src.handle, &dst.handle, &options, 0, 0,
                          0, 0) ||
            !ReadBuffer(dst.handle, 1, &greys[i])) {
            ReportError(1001, 41002, 106, 2);
            return 0;
        }
        // Every pixel is counted, hidden ones included; a counter stops at its maximum rather than
        // wrapping to 0.
        for (BYTE g : greys[i])
            if (counts[g] < SIZE_MAX)
                ++counts[g];
    }
    std::vector<int> levels;
    for (int v = 0; v < 256; ++v)
        if (counts[std::size_t(v)])
            levels.push_back(v);
    // Most frequent first; equal counts keep the lower level first.
    std::stable_sort(levels.begin(), levels.end(),
                     [&](int a, int b) { return counts[std::size_t(a)] > counts[std::size_t(b)]; });
    // With 16 colours, 15 levels are kept and the transparent entry is the sixteenth.
    if (int(levels.size()) > n - 1)
        levels.resize(std::size_t(n - 1));
    std::vector<PALETTEENTRY> entries;
    for (int v : levels)
        entries.push_back({BYTE(v), BYTE(v), BYTE(v), 0});
    std::array<BYTE, 256> map{};
    for (int g = 0; g < 256; ++g) {
        int best = 0, bestDistance = 1 << 30;
        for (std::size_t k = 0; k < levels.size(); ++k) {
            const int d = std::abs(levels[k] - g);
            // The strict comparison lets the earlier, more frequent level win a tie: with 200 and
            // 100 kept in that order, grey 150 is 50 away from both and maps to 200.
            if (d < bestDistance) {
                bestDistance = d;
                best = int(k);
            }
        }
        map[std::size_t(g)] = BYTE(best);
    }
    // At most 255 levels remain, so this index fits in a byte.
    const int transparentEntry = int(entries.size());
    entries.push_back({0, 0, 0, 0});
    PalGuard final{MakePalette(entries)};
    if (!final.handle) {
        ReportError(5600, 41002, 106, 4);
        return 0;
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        CommonFrame& f = frames[i];
        // Shrinks the vector from three bytes per pixel to one before the indexes are written.
        f.pixels->resize(greys[i].size());
        for (std::size_t k = 0; k < greys[i].size(); ++k) {
            (*f.pixels)[k] = (f.mask && !f.mask[k]) ? BYTE(transparentEntry) : map[greys[i][k]];
        }
        f.tableEntries = transparentEntry + 1;
        f.transparent = f.mask ? 1 : 0;
        f.transparentIndex = f.mask ? transparentEntry : -1;
    }
    // The rules run before the count is taken, so the caller receives the number of entries that
    // are really in the final palette.
    if (!RulesOnCommon(frames, rules, &final.handle))
        return 0;
    *count = PaletteCount(final.handle);
    *palette = final.Release();
    return 1;
}

} // namespace qlm::engine
