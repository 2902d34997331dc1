/*
 * Finds a text by binary search, which relies on the entries being sorted by id.
 */
#include "string_table.h"

#include <algorithm>

namespace qlm {

const char* StringTable::Find(UINT id) const {
    const StringEntry* end = m_entries + m_count;
    const StringEntry* it =
        std::lower_bound(m_entries, end, id, [](const StringEntry& e, UINT v) { return e.id < v; });
    return (it != end && it->id == id) ? it->text : nullptr;
}

} // namespace qlm
