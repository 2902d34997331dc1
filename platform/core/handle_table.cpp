#include "handle_table.h"

#include <mutex>
#include <unordered_map>

namespace qlm {

struct HandleTable::Impl {
    struct Entry {
        HandleKind kind;
        std::shared_ptr<void> object;
    };
    mutable std::mutex mutex;
    std::unordered_map<HANDLE32, Entry> entries;
    HANDLE32 last = 0;
};

HandleTable& HandleTable::Instance() {
    // Never destroyed: objects may still be released from static destructors
    // of other modules after this one's would have run.
    static HandleTable* table = new HandleTable;
    return *table;
}

HandleTable::HandleTable() : m_impl(std::make_unique<Impl>()) {}
HandleTable::~HandleTable() = default;

HANDLE32 HandleTable::Add(HandleKind kind, std::shared_ptr<void> object) {
    if (!object || kind == HandleKind::None) return 0;
    std::lock_guard lock(m_impl->mutex);
    // Every id in use would need four billion live objects; the loop only
    // steps over 0 and the odd id still alive after a wrap.
    HANDLE32 id = m_impl->last;
    do {
        ++id;
    } while (id == 0 || m_impl->entries.count(id));
    m_impl->last = id;
    m_impl->entries.emplace(id, Impl::Entry{kind, std::move(object)});
    return id;
}

std::shared_ptr<void> HandleTable::GetRaw(HANDLE32 id, HandleKind kind) const {
    std::lock_guard lock(m_impl->mutex);
    auto it = m_impl->entries.find(id);
    if (it == m_impl->entries.end() || it->second.kind != kind) return nullptr;
    return it->second.object;
}

HandleKind HandleTable::KindOf(HANDLE32 id) const {
    std::lock_guard lock(m_impl->mutex);
    auto it = m_impl->entries.find(id);
    return it == m_impl->entries.end() ? HandleKind::None : it->second.kind;
}

bool HandleTable::Free(HANDLE32 id) {
    std::shared_ptr<void> object; // released after the lock, outside the table
    std::lock_guard lock(m_impl->mutex);
    auto it = m_impl->entries.find(id);
    if (it == m_impl->entries.end()) return false;
    object = std::move(it->second.object);
    m_impl->entries.erase(it);
    return true;
}

bool HandleTable::Free(HANDLE32 id, HandleKind kind) {
    std::shared_ptr<void> object;
    std::lock_guard lock(m_impl->mutex);
    auto it = m_impl->entries.find(id);
    if (it == m_impl->entries.end() || it->second.kind != kind) return false;
    object = std::move(it->second.object);
    m_impl->entries.erase(it);
    return true;
}

std::size_t HandleTable::Count(HandleKind kind) const {
    std::lock_guard lock(m_impl->mutex);
    if (kind == HandleKind::None) return m_impl->entries.size();
    std::size_t n = 0;
    for (const auto& [id, entry] : m_impl->entries) n += entry.kind == kind;
    return n;
}

} // namespace qlm
