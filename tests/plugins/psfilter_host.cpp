/*
 * Plays the image editor's side of the filter protocol: it loads the plug-in, fills one filter
 * record from a synthetic image and calls the selectors in order. Run points a fresh record at the
 * host's callback tables; the plug-in answers by setting the rectangles and plane range it wants,
 * and Deliver copies those pixels into the host's buffers. Deliver is reached from the
 * AdvanceState callback or from the continue loop in Run. The callbacks get no host pointer, so
 * they find the current image through g_host, which allows one live host at a time.
 */
#include "psfilter_host.h"

#include "version_info.h"

#include <cstring>

#include <dlfcn.h>

// The host program's version texts, as psplugin reads them; tests change the
// internal name to pass for the video editor.
extern "C" {
// Default visibility keeps the symbol open to lookup from the plug-in library even when the
// program is built with hidden symbols.
__attribute__((visibility("default"))) QlmVersionInfo qlm_version_info = {
    "psfilter_host", "Filter test host", "psfilter_host"};
}

namespace qlm::test {

namespace {

// Callbacks use it without a null check. A second host would take them over, and its destructor
// would clear the pointer for the first one too.
PsFilterHost* g_host = nullptr;

// Handles of the host: a block of bytes.
struct HostHandle {
    std::string bytes;
};
// The caller owns the handle until DisposeHandle. A negative size would become a huge size_t, so
// sizes must be zero or more.
FilterHandle NewHandle(std::int32_t size) {
    auto* h = new HostHandle;
    h->bytes.assign(std::size_t(size), '\0');
    return reinterpret_cast<FilterHandle>(h);
}
void DisposeHandle(FilterHandle handle) { delete reinterpret_cast<HostHandle*>(handle); }
std::int32_t GetSize(FilterHandle handle) {
    return std::int32_t(reinterpret_cast<HostHandle*>(handle)->bytes.size());
}
// The pointer holds until the handle is disposed of, because nothing resizes the block; unlocking
// therefore has nothing to do.
void* LockHandle(FilterHandle handle, BOOL) {
    return reinterpret_cast<HostHandle*>(handle)->bytes.data();
}
void UnlockHandle(FilterHandle) {}

// Inverted rectangles count as empty too, so the sizes computed in Deliver cannot go negative.
bool Empty(const FilterRect& r) { return r.bottom <= r.top || r.right <= r.left; }

} // namespace

SyntheticImage SyntheticImage::Grey(int width, int height) {
    SyntheticImage image;
    image.mode = kImageModeGrayScale;
    image.width = width;
    image.height = height;
    image.AddPlane("Gray", 3);
    return image;
}

SyntheticImage SyntheticImage::Rgb(int width, int height) {
    SyntheticImage image;
    image.width = width;
    image.height = height;
    image.AddPlane("Red", 1);
    image.AddPlane("Green", 2);
    image.AddPlane("Blue", 5);
    return image;
}

// Width and height must be set first, as they give the plane's size. With seed 3 the byte at x 2,
// y 1 is 2 * 3 + 1 * 4 = 10; larger sums wrap at 256.
void SyntheticImage::AddPlane(const std::string& name, BYTE seed) {
    std::string plane(std::size_t(width) * std::size_t(height), '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            plane[std::size_t(y * width + x)] = char(BYTE(x * seed + y * (seed + 1)));
    planes.push_back(plane);
    planeNames.push_back(name);
}

// Planes after the colour ones are left out, and a mode other than RGB counts as one colour plane.
// In RGB the red byte of pixel 1 lands at offset 3.
std::string SyntheticImage::Interleaved() const {
    const int colour = mode == kImageModeRgb ? 3 : 1;
    std::string out;
    for (std::size_t i = 0; i < std::size_t(width) * std::size_t(height); ++i)
        for (int p = 0; p < colour; ++p) out += planes[std::size_t(p)][i];
    return out;
}

PsFilterHost::PsFilterHost() {
    g_host = this;
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a test. On failure
    // the entry point stays null, so Loaded() has to be checked before Call.
    m_library = dlopen(QLM_PSPLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (!m_library) return;
    m_entry = reinterpret_cast<FilterEntryPoint>(dlsym(m_library, "ENTRYPOINT"));
    m_properties = static_cast<const FilterPropertyList*>(dlsym(m_library, "PiPL"));
    m_propertyProcs.getProperty = &GetProperty;
    m_handleProcs = {&NewHandle, &DisposeHandle, &GetSize, &LockHandle, &UnlockHandle};
}

PsFilterHost::~PsFilterHost() {
    g_host = nullptr;
    // The module stays loaded: its static context lives as long as the process.
}

std::int16_t PsFilterHost::Call(std::int16_t selector, void* parameters) {
    // A result the plug-in leaves unwritten comes back as this non-zero value and cannot pass for
    // success.
    std::int16_t result = 0x7777;
    m_entry(selector, parameters, &data, &result);
    return result;
}

// Refills the buffers from the record's current rectangles, so pointers from an earlier delivery
// must not be used again. The rectangles and planes are not checked against the image and must lie
// inside it.
void PsFilterHost::Deliver() {
    FilterRecord& r = m_record;
    const SyntheticImage& image = *m_image;
    m_in.clear();
    r.inData = nullptr;
    if (!Empty(r.inRect) && r.inLoPlane <= r.inHiPlane) {
        const int planes = r.inHiPlane - r.inLoPlane + 1;
        const int width = r.inRect.right - r.inRect.left;
        // A 40 pixel wide RGB request gets rows of 123 bytes. A reader that ignored inRowBytes
        // would drift by three bytes a row and pick up the 0x5A filler.
        r.inRowBytes = width * planes + 3; // padded rows, as hosts do
        m_in.assign(std::size_t(r.inRowBytes) * std::size_t(r.inRect.bottom - r.inRect.top), '\x5A');
        for (int y = r.inRect.top; y < r.inRect.bottom; ++y)
            for (int x = r.inRect.left; x < r.inRect.right; ++x)
                for (int p = 0; p < planes; ++p)
                    m_in[std::size_t((y - r.inRect.top) * r.inRowBytes + (x - r.inRect.left) * planes + p)] =
                        image.planes[std::size_t(r.inLoPlane + p)][std::size_t(y * image.width + x)];
        r.inData = m_in.data();
    }
    m_mask.clear();
    r.maskData = nullptr;
    if (!Empty(r.maskRect) && !image.selection.empty()) {
        const int width = r.maskRect.right - r.maskRect.left;
        r.maskRowBytes = width + 1;
        m_mask.assign(std::size_t(r.maskRowBytes) * std::size_t(r.maskRect.bottom - r.maskRect.top), '\0');
        for (int y = r.maskRect.top; y < r.maskRect.bottom; ++y)
            std::memcpy(&m_mask[std::size_t((y - r.maskRect.top) * r.maskRowBytes)],
                        image.selection.data() + y * image.width + r.maskRect.left, std::size_t(width));
        r.maskData = m_mask.data();
    }
    // An output buffer the filter is free to write; it never should.
    m_out.assign(m_in.size(), '\x11');
    r.outData = Empty(r.outRect) ? nullptr : m_out.data();
}

// Lets the plug-in fetch its next area from inside a selector, without returning to the loop in
// Run. The count shows the tests which of the two ways was taken.
FilterResult PsFilterHost::AdvanceState() {
    ++g_host->advanceCalls;
    g_host->Deliver();
    return kFilterNoError;
}

FilterResult PsFilterHost::GetProperty(std::uint32_t, std::uint32_t key, std::int32_t index,
                                       std::intptr_t*, FilterHandle* complex) {
    const SyntheticImage& image = *g_host->m_image;
    if (key != kPropChannelName || index < 0 || std::size_t(index) >= image.planeNames.size())
        return kFilterBadParameters;
    // The new handle passes to the caller, who must dispose of it. Its size is the name's length,
    // with no closing zero.
    const std::string& name = image.planeNames[std::size_t(index)];
    *complex = NewHandle(std::int32_t(name.size()));
    std::memcpy(LockHandle(*complex, FALSE), name.data(), name.size());
    return kFilterNoError;
}

std::int16_t PsFilterHost::Run(const SyntheticImage& image, bool withParameters) {
    m_image = &image;
    // The record starts afresh on each run, but the data field is kept, so a repeated run still
    // finds the state left by the last one.
    m_record = FilterRecord();
    FilterRecord& r = m_record;
    r.maxSpace = maxSpace;
    r.imageWidth = image.width;
    r.imageHeight = image.height;
    r.planes = std::int16_t(image.planes.size());
    r.imageMode = image.mode;
    r.filterRect = {0, 0, image.height, image.width};
    r.haveMask = image.selection.empty() ? FALSE : TRUE;
    r.inTransparencyMask = std::int16_t(image.transparencyPlanes);
    r.advanceState = offerAdvanceState ? &AdvanceState : nullptr;
    r.propertyProcs = &m_propertyProcs;
    r.handleProcs = &m_handleProcs;
    m_platform.hwnd = window;
    r.platformData = &m_platform;

    std::int16_t first = 0;
    auto note = [&first](std::int16_t result) {
        if (first == 0) first = result;
        return result;
    };
    // A failure in parameters or prepare returns without finish. Once start has been called,
    // finish follows whatever start or continue gave.
    if (withParameters && note(Call(kFilterSelectorParameters, &r)) != 0) return first;
    if (note(Call(kFilterSelectorPrepare, &r)) != 0) return first;
    maxSpaceAtStart = r.maxSpace;
    if (note(Call(kFilterSelectorStart, &r)) == 0) {
        // The plug-in ends the loop by emptying its three rectangles; the bound keeps one that
        // never does so from hanging the test.
        for (int guard = 0; guard < 100000; ++guard) {
            if (Empty(r.inRect) && Empty(r.maskRect) && Empty(r.outRect)) break;
            Deliver();
            ++continueCalls;
            if (note(Call(kFilterSelectorContinue, &r)) != 0) break;
        }
    }
    outputWritten = !m_out.empty() && m_out.find_first_not_of('\x11') != std::string::npos;
    Call(kFilterSelectorFinish, &r);
    return first;
}

} // namespace qlm::test
