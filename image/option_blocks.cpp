#include "option_blocks.h"

#include "byte_order.h"
#include "qlmpro/strings.h"

#include <algorithm>

namespace {

struct BuiltIn {
    int id;
    std::array<BYTE, kMaxOptionSize> bytes;
};

constexpr std::array<BYTE, kMaxOptionSize> Jpeg(BYTE colour, BYTE quality) {
    return {colour, 0, 1, 0, quality, quality};
}

// colours is at offset 6 of a GIF block and 8 of a PNG block.
constexpr std::array<BYTE, kMaxOptionSize> Gif(BYTE type, BYTE dither, BYTE emphasis,
                                               int colours) {
    return {type, 0, 0, dither, 0, emphasis, BYTE(colours), BYTE(colours >> 8)};
}

constexpr std::array<BYTE, kMaxOptionSize> Png(BYTE kind, BYTE dither, BYTE emphasis, BYTE filter,
                                               int colours) {
    return {kind, 0, 0, dither, 0, emphasis, filter, 0, BYTE(colours), BYTE(colours >> 8)};
}

// Bytes not named by a preset are 0.
constexpr BuiltIn kBuiltIns[] = {
    {9301, Jpeg(0, 75)},
    {9302, Jpeg(0, 50)},
    {9303, Jpeg(2, 75)},
    {9304, Jpeg(2, 50)},
    {9311, Gif(1, 100, 2, 256)},
    {9312, Gif(1, 100, 2, 128)},
    {9313, Gif(1, 100, 2, 64)},
    {9314, Gif(2, 100, 2, 256)},
    {9315, Gif(2, 0, 0, 128)},
    {9316, Gif(2, 0, 0, 64)},
    {9321, Png(0, 100, 2, 5, 256)},
    {9322, Png(1, 100, 2, 5, 256)},
    {9323, Png(1, 0, 0, 0, 128)},
    {9324, Png(1, 0, 0, 0, 64)},
    {9325, Png(2, 0, 0, 0, 256)},
    {9326, Png(2, 0, 0, 0, 128)},
    {9327, Png(2, 0, 0, 0, 64)},
};

constexpr const char* kTargets[] = {"_blank", "_parent", "_self", "_top"};

bool InRange(int id, int first, int last) { return id >= first && id <= last; }

} // namespace

std::array<BYTE, JpegOptions::kSize> JpegOptions::ToBytes() const {
    return {colour, soften, subsampling, mode, quality, secondQuality};
}

JpegOptions JpegOptions::FromBytes(const BYTE* b) {
    return JpegOptions{b[0], b[1], b[2], b[3], b[4], b[5]};
}

std::int32_t GifOptions::Colours() const { return qlm::GetLe32s(colours); }
void GifOptions::SetColours(std::int32_t value) { qlm::PutLe32(colours, std::uint32_t(value)); }
std::int32_t GifOptions::WebSnap() const { return qlm::GetLe32s(webSnap); }
void GifOptions::SetWebSnap(std::int32_t value) { qlm::PutLe32(webSnap, std::uint32_t(value)); }
std::int32_t GifOptions::Loss() const { return qlm::GetLe32s(loss); }
void GifOptions::SetLoss(std::int32_t value) { qlm::PutLe32(loss, std::uint32_t(value)); }

std::array<BYTE, GifOptions::kSize> GifOptions::ToBytes() const {
    std::array<BYTE, kSize> b{};
    b[0] = colourType;
    b[1] = soften;
    b[2] = interlace;
    b[3] = dither;
    b[4] = palette;
    b[5] = emphasisChannel;
    std::copy_n(colours, 4, &b[6]);
    b[10] = method;
    std::copy_n(webSnap, 4, &b[11]);
    std::copy_n(loss, 4, &b[15]);
    b[19] = frameOptimizeOff;
    return b;
}

GifOptions GifOptions::FromBytes(const BYTE* b) {
    GifOptions o{};
    o.colourType = b[0];
    o.soften = b[1];
    o.interlace = b[2];
    o.dither = b[3];
    o.palette = b[4];
    o.emphasisChannel = b[5];
    std::copy_n(&b[6], 4, o.colours);
    o.method = b[10];
    std::copy_n(&b[11], 4, o.webSnap);
    std::copy_n(&b[15], 4, o.loss);
    o.frameOptimizeOff = b[19];
    return o;
}

std::int32_t PngOptions::Colours() const { return qlm::GetLe32s(colours); }
void PngOptions::SetColours(std::int32_t value) { qlm::PutLe32(colours, std::uint32_t(value)); }
std::int32_t PngOptions::WebSnap() const { return qlm::GetLe32s(webSnap); }
void PngOptions::SetWebSnap(std::int32_t value) { qlm::PutLe32(webSnap, std::uint32_t(value)); }

std::array<BYTE, PngOptions::kSize> PngOptions::ToBytes() const {
    std::array<BYTE, kSize> b{};
    b[0] = kind;
    b[1] = soften;
    b[2] = interlace;
    b[3] = dither;
    b[4] = palette;
    b[5] = emphasisChannel;
    b[6] = filter;
    b[7] = alpha;
    std::copy_n(colours, 4, &b[8]);
    b[12] = method;
    std::copy_n(webSnap, 4, &b[13]);
    return b;
}

PngOptions PngOptions::FromBytes(const BYTE* b) {
    PngOptions o{};
    o.kind = b[0];
    o.soften = b[1];
    o.interlace = b[2];
    o.dither = b[3];
    o.palette = b[4];
    o.emphasisChannel = b[5];
    o.filter = b[6];
    o.alpha = b[7];
    std::copy_n(&b[8], 4, o.colours);
    o.method = b[12];
    std::copy_n(&b[13], 4, o.webSnap);
    return o;
}

bool operator==(const JpegOptions& a, const JpegOptions& b) { return a.ToBytes() == b.ToBytes(); }
bool operator==(const GifOptions& a, const GifOptions& b) { return a.ToBytes() == b.ToBytes(); }
bool operator==(const PngOptions& a, const PngOptions& b) { return a.ToBytes() == b.ToBytes(); }

bool IsBuiltInPresetId(int id) {
    return InRange(id, kFirstJpegBuiltIn, kLastJpegBuiltIn) ||
           InRange(id, kFirstGifBuiltIn, kLastGifBuiltIn) ||
           InRange(id, kFirstPngBuiltIn, kLastPngBuiltIn) ||
           InRange(id, kFirstUrlBuiltIn, kLastUrlBuiltIn) ||
           InRange(id, kFirstAltBuiltIn, kLastAltBuiltIn) ||
           InRange(id, kFirstTargetBuiltIn, kLastTargetBuiltIn) || InRange(id, 9381, 9382) ||
           InRange(id, 9391, 9392) || InRange(id, 9401, 9402);
}

bool IsUserPresetId(int id) { return InRange(id, kFirstUserPreset, kLastUserPreset); }

const char* BuiltInPresetName(int id) {
    if (InRange(id, kFirstTargetBuiltIn, kLastTargetBuiltIn))
        return kTargets[id - kFirstTargetBuiltIn];
    const bool named = InRange(id, kFirstJpegBuiltIn, kLastJpegBuiltIn) ||
                       InRange(id, kFirstGifBuiltIn, kLastGifBuiltIn) ||
                       InRange(id, kFirstPngBuiltIn, kLastPngBuiltIn) ||
                       InRange(id, kFirstUrlBuiltIn, kLastUrlBuiltIn) ||
                       InRange(id, kFirstAltBuiltIn, kLastAltBuiltIn);
    return named ? qlm::ProgramStrings().Find(UINT(id)) : nullptr;
}

bool BuiltInPresetOptions(int id, std::array<BYTE, kMaxOptionSize>* out) {
    const auto it = std::find_if(std::begin(kBuiltIns), std::end(kBuiltIns),
                                 [id](const BuiltIn& b) { return b.id == id; });
    if (it == std::end(kBuiltIns)) return false;
    *out = it->bytes;
    return true;
}
