// The filter-module interface as image editors speak it to a filter: the
// selectors, result codes, the parameter block fields a filter reads and
// writes, the host's callbacks (advance-state, properties, handles) and the
// property list a filter publishes. Our own declaration of the published
// interface; only what the system's filter uses is declared.
#pragma once

#include "wintypes.h"

#include <cstdint>

extern "C" {

using FilterResult = std::int16_t;

// Selectors of the entry point.
enum : std::int16_t {
    kFilterSelectorAbout = 0,
    kFilterSelectorParameters = 1,
    kFilterSelectorPrepare = 2,
    kFilterSelectorStart = 3,
    kFilterSelectorContinue = 4,
    kFilterSelectorFinish = 5,
};

// Results.
constexpr FilterResult kFilterNoError = 0;
constexpr FilterResult kFilterMemFull = -108;          // no memory
constexpr FilterResult kFilterUserCanceled = -128;     // the filter was cancelled
constexpr FilterResult kFilterBadParameters = -30100;  // unknown selector, bad parameters

// Image modes.
enum : std::int16_t {
    kImageModeBitmap = 0,
    kImageModeGrayScale = 1,
    kImageModeIndexed = 2,
    kImageModeRgb = 3,
    kImageModeCmyk = 4,
    kImageModeHsl = 5,
    kImageModeHsb = 6,
    kImageModeMultichannel = 7,
    kImageModeDuotone = 8,
    kImageModeLab = 9,
};

// A rectangle of the image: top and left included, bottom and right excluded.
struct FilterRect {
    std::int32_t top = 0;
    std::int32_t left = 0;
    std::int32_t bottom = 0;
    std::int32_t right = 0;
};

// Blocks of memory the host owns and hands out by handle.
struct FilterHandle__;
using FilterHandle = FilterHandle__*;
struct FilterHandleProcs {
    FilterHandle (*newHandle)(std::int32_t size);
    void (*disposeHandle)(FilterHandle handle);
    std::int32_t (*getSize)(FilterHandle handle);
    void* (*lockHandle)(FilterHandle handle, BOOL moveHigh);
    void (*unlockHandle)(FilterHandle handle);
};

// Property keys, four characters.
constexpr std::uint32_t FilterFourCc(char a, char b, char c, char d) {
    return std::uint32_t(std::uint8_t(a)) << 24 | std::uint32_t(std::uint8_t(b)) << 16 |
           std::uint32_t(std::uint8_t(c)) << 8 | std::uint32_t(std::uint8_t(d));
}
constexpr std::uint32_t kFilterVendor = FilterFourCc('8', 'B', 'I', 'M');
// The name of channel `index` as a text handle (its bytes, no terminator).
constexpr std::uint32_t kPropChannelName = FilterFourCc('n', 'm', 'c', 'h');

struct FilterPropertyProcs {
    // The property of the host: a number in *simple or a handle in *complex
    // that the caller disposes of; 0 on success.
    FilterResult (*getProperty)(std::uint32_t signature, std::uint32_t key, std::int32_t index,
                                std::intptr_t* simple, FilterHandle* complex);
};

// Asks the host to deliver the data that the rectangles and planes of the
// parameter block now request; 0 on success.
using FilterAdvanceState = FilterResult (*)();

// The host's window.
struct FilterPlatformData {
    HWND hwnd = nullptr;
};

// The parameter block of selectors 1 to 5.
struct FilterRecord {
    std::int32_t maxSpace = 0;      // bytes the filter may ask for at once
    std::int32_t bufferSpace = 0;
    std::int32_t imageWidth = 0;
    std::int32_t imageHeight = 0;
    std::int16_t planes = 0;        // colour planes, then transparency, then extra channels
    std::int16_t imageMode = 0;
    FilterRect filterRect;
    // Input request and delivery.
    FilterRect inRect;
    std::int16_t inLoPlane = 0;
    std::int16_t inHiPlane = -1;    // below inLoPlane: no planes
    const void* inData = nullptr;
    std::int32_t inRowBytes = 0;
    // Output request (the filter never writes: the image stays unchanged).
    FilterRect outRect;
    std::int16_t outLoPlane = 0;
    std::int16_t outHiPlane = -1;
    void* outData = nullptr;
    std::int32_t outRowBytes = 0;
    // The selection.
    BOOL haveMask = FALSE;
    BOOL autoMask = TRUE;
    FilterRect maskRect;
    const void* maskData = nullptr;
    std::int32_t maskRowBytes = 0;
    // Layer planes: how many planes after the colour planes hold the layer's transparency.
    std::int16_t inTransparencyMask = 0;
    FilterAdvanceState advanceState = nullptr; // null: the host has none
    FilterPropertyProcs* propertyProcs = nullptr;
    FilterHandleProcs* handleProcs = nullptr;
    FilterPlatformData* platformData = nullptr;
};

// The parameter block of the about selector.
struct FilterAboutRecord {
    FilterPlatformData* platformData = nullptr;
};

// The entry point: selector, parameter block (FilterAboutRecord for the about
// selector), the host's data field kept between calls, the result.
using FilterEntryPoint = void (*)(std::int16_t selector, void* parameters, std::intptr_t* data,
                                  std::int16_t* result);

// The property list a filter exports (symbol "PiPL"): vendor, key, and the
// value's bytes.
struct FilterProperty {
    std::uint32_t vendor;
    std::uint32_t key;
    std::int32_t length;
    const void* value;
};
struct FilterPropertyList {
    std::int32_t version; // 0
    std::int32_t count;
    const FilterProperty* properties;
};
constexpr std::uint32_t kPiplKind = FilterFourCc('k', 'i', 'n', 'd');
constexpr std::uint32_t kPiplName = FilterFourCc('n', 'a', 'm', 'e');
constexpr std::uint32_t kPiplCategory = FilterFourCc('c', 'a', 't', 'g');
constexpr std::uint32_t kPiplVersion = FilterFourCc('v', 'e', 'r', 's');
constexpr std::uint32_t kPiplEntryPoint = FilterFourCc('w', 'x', '8', '6');
constexpr std::uint32_t kPiplModes = FilterFourCc('m', 'o', 'd', 'e');
constexpr std::uint32_t kPiplCaseInfo = FilterFourCc('f', 'i', 'c', 'i');
constexpr std::uint32_t kPiplFilterKind = FilterFourCc('8', 'B', 'F', 'M');

// One filter case: input handling, output handling, two flag bytes.
struct FilterCaseInfo {
    std::int8_t inputHandling;
    std::int8_t outputHandling;
    std::uint8_t flags1;
    std::uint8_t flags2;
};

} // extern "C"
