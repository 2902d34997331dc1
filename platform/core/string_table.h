// String tables keyed by the ids of the program's resources. Each deliverable
// has its own table; the outside common library's table is reached only
// through c32GetString.
#pragma once

#include "wintypes.h"

#include <cstddef>

namespace qlm {

struct StringEntry {
    UINT id;
    const char* text;  // UTF-8
};

class StringTable {
public:
    // entries must be sorted by id and outlive the table.
    constexpr StringTable(const StringEntry* entries, std::size_t count)
        : m_entries(entries), m_count(count) {}
    // The text of the id, or null when the table has none.
    const char* Find(UINT id) const;
    std::size_t Count() const { return m_count; }
    const StringEntry* begin() const { return m_entries; }
    const StringEntry* end() const { return m_entries + m_count; }

private:
    const StringEntry* m_entries;
    std::size_t m_count;
};

// True when the ids ascend strictly (tables static_assert it).
template <std::size_t N> constexpr bool IdsAscend(const StringEntry (&entries)[N]) {
    for (std::size_t i = 1; i < N; ++i)
        if (entries[i - 1].id >= entries[i].id) return false;
    return true;
}

} // namespace qlm
