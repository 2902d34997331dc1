// Reading the host's image: whole-image mode (the filter drives the host
// with advance-state, planes and masks included) and band mode (the host
// delivers band after band, colour planes only).
#include "filter_context.h"

#include "global_memory.h"
#include "window_service.h"

#include <algorithm>
#include <cstring>

namespace psplugin {

namespace {

constexpr UINT kSelectionName = 40302;

// Rows of a band of rowBytes-byte rows within the host's space (at least one).
int BandRows(const FilterRecord& p, std::int64_t rowBytes) {
    return int(std::max<std::int64_t>(1, std::int64_t(std::max(p.maxSpace, 0)) / rowBytes));
}

FilterRect Band(const FilterRecord& p, int top, int rows) {
    FilterRect r;
    r.top = top;
    r.left = 0;
    r.bottom = std::min(top + rows, p.imageHeight);
    r.right = p.imageWidth;
    return r;
}

// Reads planes lo..hi (or, with lo > hi, the selection) band by band and
// hands each delivered row to take(y, bytes). False when the host fails.
template <typename Take>
bool ReadRows(StateRecord& state, int lo, int hi, int bytesPerPixel, Take&& take) {
    FilterRecord& p = *state.parameters;
    const bool selection = lo > hi;
    const int rows = BandRows(p, std::int64_t(p.imageWidth) * std::max(bytesPerPixel, 1));
    for (int top = 0; top < p.imageHeight; top += rows) {
        const FilterRect band = Band(p, top, rows);
        p.inRect = selection ? FilterRect() : band;
        p.inLoPlane = std::int16_t(lo);
        p.inHiPlane = std::int16_t(hi);
        p.maskRect = selection ? band : FilterRect();
        const FilterResult error = p.advanceState();
        if (error != kFilterNoError) {
            if (state.result == kFilterNoError) state.result = error;
            return false;
        }
        const auto* data = static_cast<const BYTE*>(selection ? p.maskData : p.inData);
        const std::int32_t stride = selection ? p.maskRowBytes : p.inRowBytes;
        if (!data) return false;
        for (int y = band.top; y < band.bottom; ++y)
            take(y, data + std::ptrdiff_t(y - band.top) * stride);
    }
    return true;
}

// The host's name of a channel (its text handle's bytes), or "".
std::string ChannelName(const FilterRecord& p, int plane) {
    if (!p.propertyProcs || !p.propertyProcs->getProperty) return "";
    std::intptr_t simple = 0;
    FilterHandle handle = nullptr;
    if (p.propertyProcs->getProperty(kFilterVendor, kPropChannelName, plane, &simple, &handle) !=
            kFilterNoError ||
        !handle)
        return "";
    std::string name;
    if (p.handleProcs) {
        const std::int32_t size = p.handleProcs->getSize ? p.handleProcs->getSize(handle) : 0;
        const void* bytes = p.handleProcs->lockHandle ? p.handleProcs->lockHandle(handle, FALSE)
                                                      : nullptr;
        if (bytes && size > 0) name.assign(static_cast<const char*>(bytes), std::size_t(size));
        if (bytes && p.handleProcs->unlockHandle) p.handleProcs->unlockHandle(handle);
        if (p.handleProcs->disposeHandle) p.handleProcs->disposeHandle(handle);
    }
    // A name ends at its first NUL.
    return name.substr(0, name.find('\0'));
}

void DropMasks(FilterContext& ctx) {
    if (ctx.masks) GlobalFree(ctx.masks);
    ctx.masks = 0;
    ctx.maskCount = 0;
    ctx.names.Clear();
}

// Collects the extra channels, the layer transparency and the selection.
void ReadMasks(StateRecord& state) {
    FilterContext& ctx = Context();
    FilterRecord& p = *state.parameters;
    const int colourPlanes = ctx.bytesPerPixel;
    const int extra = std::max(0, p.planes - colourPlanes);
    const int transparency = std::clamp<int>(p.inTransparencyMask, 0, extra);
    const bool selection = p.haveMask != FALSE;
    if (extra == 0 && !selection) return;

    const std::size_t pixels = std::size_t(p.imageWidth) * std::size_t(p.imageHeight);
    const std::size_t slots = std::size_t(extra) + (selection ? 1 : 0);
    if (pixels == 0 || slots > kGlobalMaxBytes / pixels) return;
    ctx.masks = GlobalAlloc(GHND, slots * pixels);
    if (!ctx.masks) return;
    const qlm::GlobalLockGuard lock(ctx.masks);
    if (!lock) return DropMasks(ctx);

    std::vector<int> planes;
    for (int plane = colourPlanes + transparency; plane < colourPlanes + extra; ++plane)
        planes.push_back(plane);
    if (transparency > 0) planes.push_back(colourPlanes);
    if (selection) planes.push_back(-1);

    bool namesFull = false;
    for (int plane : planes) {
        BYTE* target = lock.Data() + std::size_t(ctx.maskCount) * pixels;
        auto take = [&](int y, const BYTE* row) {
            std::memcpy(target + std::size_t(y) * std::size_t(p.imageWidth), row,
                        std::size_t(p.imageWidth));
        };
        const bool read = plane < 0 ? ReadRows(state, 0, -1, 1, take)
                                    : ReadRows(state, plane, plane, 1, take);
        if (!read) return DropMasks(ctx);
        const std::string name =
            plane < 0 ? qlm::HandoverText(ctx.messages, kSelectionName) : ChannelName(p, plane);
        // Past the list's limit the names are dropped; the masks stay.
        if (!namesFull) namesFull = !ctx.names.Add(name);
        ++ctx.maskCount;
    }
}

// The image buffer of the host's size and depth, or 0.
HBUF AllocImage(const FilterContext& ctx, const FilterRecord& p, int kind) {
    HBUF image = 0;
    const int bits = 8 * ctx.bytesPerPixel;
    return ctx.calls.alloc(&image, bits, p.imageWidth, p.imageHeight, kind, nullptr) ? image : 0;
}

} // namespace

void ReadWholeImage(StateRecord& state) {
    FilterContext& ctx = Context();
    FilterRecord& p = *state.parameters;
    const int bpp = ctx.bytesPerPixel;
    ctx.image = AllocImage(ctx, p, kBufKindPlain);
    if (ctx.image) {
        const bool read = ReadRows(state, 0, bpp - 1, bpp, [&](int y, const BYTE* row) {
            ctx.calls.mergeMem(ctx.image, 0, y, row, p.imageWidth, 1);
        });
        if (!read) {
            ctx.calls.free(ctx.image);
            ctx.image = 0;
        }
    }
    if (ctx.image) ReadMasks(state);
    // Hosts call continue only while data is asked for: ask for one row, so
    // that continue comes and hands the image over.
    p.inRect = Band(p, 0, 1);
    p.inLoPlane = 0;
    p.inHiPlane = std::int16_t(bpp - 1);
    p.outRect = p.maskRect = FilterRect();
    // The palette stays empty: indexed images arrive as grey levels.
    ctx.host = p.platformData ? p.platformData->hwnd : nullptr;
}

void RequestFirstBand(StateRecord& state) {
    FilterContext& ctx = Context();
    FilterRecord& p = *state.parameters;
    const int bpp = ctx.bytesPerPixel;
    ctx.image = AllocImage(ctx, p, kBufKindShortLived);
    ctx.host = p.platformData ? p.platformData->hwnd : nullptr;
    if (!ctx.host) ctx.host = qlm::GetActiveWindow();
    if (!ctx.host) ctx.host = qlm::GetMainWindow();
    // Without a buffer still ask for one row: hosts call continue only while
    // data is asked for, and the hand-over there reports the failure.
    p.inRect = ctx.image ? Band(p, 0, BandRows(p, std::int64_t(p.imageWidth) * bpp))
                         : Band(p, 0, 1);
    p.inLoPlane = 0;
    p.inHiPlane = std::int16_t(bpp - 1);
    p.outRect = p.maskRect = p.inRect;
}

bool TakeBand(StateRecord& state) {
    FilterContext& ctx = Context();
    FilterRecord& p = *state.parameters;
    // Without a buffer nothing was asked for: the hand-over reports it.
    if (!ctx.image) return true;
    const auto* data = static_cast<const BYTE*>(p.inData);
    const FilterRect band = p.inRect;
    if (data && band.bottom > band.top)
        for (int y = band.top; y < band.bottom; ++y)
            ctx.calls.mergeMem(ctx.image, 0, y, data + std::ptrdiff_t(y - band.top) * p.inRowBytes,
                               p.imageWidth, 1);
    const int next = std::max(band.bottom, band.top + 1);
    if (next >= p.imageHeight || band.bottom <= band.top) return true;
    p.inRect = Band(p, next, BandRows(p, std::int64_t(p.imageWidth) * ctx.bytesPerPixel));
    p.outRect = p.maskRect = p.inRect;
    return false;
}

void ClearWorkState() {
    FilterContext& ctx = Context();
    if (ctx.image && ctx.calls.free) ctx.calls.free(ctx.image);
    ctx.image = 0;
    DropMasks(ctx);
    ctx.host = nullptr;
}

} // namespace psplugin
