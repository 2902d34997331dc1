/*
 * Builds lists of distinct values and steps a settings copy through one of them. Bind must come
 * first: it takes the copy and rewinds, and each Next then writes one value into that copy and
 * hands it out. The bound settings supply the format on each call but are not written to here.
 */
#include "test_series.h"

#include <algorithm>

namespace qlm::engine {

std::vector<unsigned> BuildSeriesValues(int minimum, int maximum, bool byCount, int count,
                                        int increment) {
    std::vector<unsigned> values;
    if (minimum >= maximum || minimum < 0)
        return values;
    const auto add = [&](int v) {
        if (std::find(values.begin(), values.end(), unsigned(v)) == values.end())
            values.push_back(unsigned(v));
    };
    add(minimum);
    if (byCount) {
        // The division rounds down and the maximum is added apart, so the last gap takes the
        // remainder: 0 to 100 with count 4 steps by 33 and gives 0, 33, 66, 100.
        const int step = count > 2 ? (maximum - minimum) / (count - 1) : 0;
        if (step > 0)
            for (int i = 1; i <= count - 2; ++i)
                add(minimum + i * step);
    } else if (increment > 0) {
        for (int v = minimum + increment; v < maximum; v += increment)
            add(v);
    }
    add(maximum);
    return values;
}

void CTestSeries::Append(std::vector<unsigned>* list, const std::vector<unsigned>& values) {
    for (unsigned v : values)
        if (std::find(list->begin(), list->end(), v) == list->end())
            list->push_back(v);
}

void CTestSeries::Bind(CCellOpti* settings) {
    m_bound = settings;
    m_work.CopyFrom(settings);
    m_position = 0;
}

const std::vector<unsigned>& CTestSeries::ListInUse() const {
    const int format = m_bound ? m_bound->format : m_work.format;
    if (format == 0)
        return m_qualities;
    if (format == 1)
        return m_colours;
    return m_pngColourMode ? m_colours : m_filters;
}

int CTestSeries::GetCount() const {
    return int(ListInUse().size());
}

BOOL CTestSeries::Next(CCellOpti** settings) {
    if (!m_bound)
        return FALSE;
    // The working copy's PNG kind decides, as the trial writes with it.
    const std::vector<unsigned>& list =
        m_bound->format == 2 ? (m_work.pngOptions.kind == 0 ? m_filters : m_colours) : ListInUse();
    if (m_position >= int(list.size()))
        return FALSE;
    // The position moves on even when the caller passes no pointer for the settings.
    const unsigned value = list[size_t(m_position++)];
    switch (m_bound->format) {
    case 0:
        m_work.jpegOptions.quality = BYTE(value);
        m_work.jpegOptions.secondQuality = BYTE(value);
        break;
    case 1:
        m_work.gifOptions.SetColours(int(value));
        break;
    default:
        if (m_work.pngOptions.kind == 0)
            m_work.pngOptions.filter = BYTE(value);
        else
            m_work.pngOptions.SetColours(int(value));
        break;
    }
    // Each call hands out the same object, so the next call overwrites the value; use or copy it
    // before.
    if (settings)
        *settings = &m_work;
    return TRUE;
}

} // namespace qlm::engine
