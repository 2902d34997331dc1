// The process-wide handle table: objects of the core (palettes, image
// buffers, global memory blocks) are reached through 32-bit ids, so records
// that hold handles keep their layout on every build. Ids are never 0 and are
// handed out in sequence, so a freed id is not met again until the counter
// wraps past four billion. The table is locked: any thread may use it.
#pragma once

#include "wintypes.h"

#include <cstddef>
#include <memory>

namespace qlm {

// What a handle names. Each kind of object gets its own tag, so a palette id
// passed where a buffer is expected is refused rather than misread.
enum class HandleKind : std::uint32_t {
    None = 0,
    Palette = 1,
    ImageBuffer = 2,
    GlobalMemory = 3,
    Metafile = 4,
};

class HandleTable {
public:
    static HandleTable& Instance();

    // Stores the object and returns its new id; 0 when object is null or
    // the kind is None.
    HANDLE32 Add(HandleKind kind, std::shared_ptr<void> object);
    // The object behind the id when it is of that kind, else null. The
    // shared pointer keeps it alive even if another thread frees the id.
    std::shared_ptr<void> GetRaw(HANDLE32 id, HandleKind kind) const;
    template <typename T> std::shared_ptr<T> Get(HANDLE32 id, HandleKind kind) const {
        return std::static_pointer_cast<T>(GetRaw(id, kind));
    }
    // The kind of a live id, or None.
    HandleKind KindOf(HANDLE32 id) const;
    // Removes the id; false when it is not live (or, with a kind given, of
    // another kind, in which case it stays).
    bool Free(HANDLE32 id);
    bool Free(HANDLE32 id, HandleKind kind);
    // Live ids (of one kind, or all with None): for leak checks in tests.
    std::size_t Count(HandleKind kind = HandleKind::None) const;

private:
    HandleTable();
    ~HandleTable();
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qlm
