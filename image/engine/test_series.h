// A test series: the current frame written once per value of a list (JPEG
// qualities, GIF or PNG colour counts, PNG filters) so the results can be
// compared side by side.
#pragma once

#include "cell_opti.h"
#include "wintypes.h"

#include <vector>

namespace qlm::engine {

// The PNG filters of a true-colour series: none, Sub, Up, Paeth, all, Average.
inline constexpr int kPngSeriesFilters[] = {0, 1, 2, 4, 5, 3};

// The values of a series dialog: the minimum, then either count - 2 evenly
// stepped values (byCount) or minimum + k, + 2k ... below the maximum, then
// the maximum; no value twice. Empty when the minimum is not below the
// maximum.
std::vector<unsigned> BuildSeriesValues(int minimum, int maximum, bool byCount, int count,
                                        int increment);

class CTestSeries {
public:
    CTestSeries() = default;
    CTestSeries(const CTestSeries&) = delete;
    CTestSeries& operator=(const CTestSeries&) = delete;

    // Copies the settings (not owned) into the working copy and rewinds.
    void Bind(CCellOpti* settings);
    // The working copy with the next value, FALSE when the list is used up.
    BOOL Next(CCellOpti** settings);
    int GetPosition() const { return m_position; }
    // The length of the list the bound format uses.
    int GetCount() const;

    // Appends values that are not in the list yet, keeping the order.
    void AddColours(const std::vector<unsigned>& values) { Append(&m_colours, values); }
    void AddQualities(const std::vector<unsigned>& values) { Append(&m_qualities, values); }
    void AddPngFilters(const std::vector<unsigned>& values) { Append(&m_filters, values); }
    // 1: a PNG series runs over colour counts, 0 over filters.
    void SetPngColourMode(int mode) { m_pngColourMode = mode; }
    int GetPngColourMode() const { return m_pngColourMode; }

private:
    static void Append(std::vector<unsigned>* list, const std::vector<unsigned>& values);
    const std::vector<unsigned>& ListInUse() const;

    CCellOpti* m_bound = nullptr;
    CCellOpti m_work;
    std::vector<unsigned> m_colours;
    std::vector<unsigned> m_qualities;
    std::vector<unsigned> m_filters;
    int m_position = 0;
    int m_pngColourMode = 1;
};

} // namespace qlm::engine
