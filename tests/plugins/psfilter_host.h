// psfilter_host: loads psplugin.so into the test and drives its selectors
// over a synthetic image, as an image editor would: planes delivered through
// advance-state (whole-image mode) or band by band.
#pragma once

#include "filter_interface.h"
#include "wintypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qlm::test {

struct SyntheticImage {
    std::int16_t mode = kImageModeRgb;
    int width = 0;
    int height = 0;
    std::vector<std::string> planes;     // width x height bytes each, colour planes first
    std::vector<std::string> planeNames; // the channel-name property of each plane
    int transparencyPlanes = 0;          // after the colour planes
    std::string selection;               // width x height bytes; empty: none

    // Grey, or RGB whose planes are patterns of x and y.
    static SyntheticImage Grey(int width, int height);
    static SyntheticImage Rgb(int width, int height);
    void AddPlane(const std::string& name, BYTE seed);
    // The colour planes interleaved, as the exchange file holds them.
    std::string Interleaved() const;
};

class PsFilterHost {
public:
    PsFilterHost();
    ~PsFilterHost();

    bool Loaded() const { return m_entry != nullptr; }
    const FilterPropertyList* Properties() const { return m_properties; }
    // One call of the entry point on this host's data field.
    std::int16_t Call(std::int16_t selector, void* parameters);
    // A whole filter run: parameters (unless repeating), prepare, start,
    // continues while data is asked for, finish. The first non-zero result.
    std::int16_t Run(const SyntheticImage& image, bool withParameters = true);

    bool offerAdvanceState = true;
    HWND window = nullptr;
    std::intptr_t data = 0;
    std::int32_t maxSpace = 8 << 20;
    std::int32_t maxSpaceAtStart = 0;   // as prepare left it
    int advanceCalls = 0;
    int continueCalls = 0;
    bool outputWritten = false;         // the filter wrote into the output

private:
    static FilterResult AdvanceState();
    static FilterResult GetProperty(std::uint32_t signature, std::uint32_t key, std::int32_t index,
                                    std::intptr_t* simple, FilterHandle* complex);
    void Deliver();

    void* m_library = nullptr;
    FilterEntryPoint m_entry = nullptr;
    const FilterPropertyList* m_properties = nullptr;
    const SyntheticImage* m_image = nullptr;
    FilterRecord m_record;
    FilterPlatformData m_platform;
    FilterPropertyProcs m_propertyProcs;
    FilterHandleProcs m_handleProcs;
    std::string m_in;
    std::string m_mask;
    std::string m_out;
};

} // namespace qlm::test
