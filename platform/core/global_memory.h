// Movable memory blocks that modules and plug-ins hand each other by handle
// (ids of the handle table, HandleKind::GlobalMemory). Blocks never move
// here: a locked address stays valid until the block is freed. Every block
// starts zeroed, whatever the flags say.
#pragma once

#include "wintypes.h"

#include <cstddef>

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// Largest block handed out (1 GiB): a larger request is refused.
constexpr std::size_t kGlobalMaxBytes = std::size_t(1) << 30;

// A new zeroed block of bytes (at least 1); 0 when refused or memory is short.
HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes);
// The block's address, counting one more lock; null for an unknown handle.
void* GlobalLock(HGLOBAL block);
// Counts one lock off: nonzero while the block stays locked, 0 once unlocked
// (or when it was not locked or the handle is unknown).
BOOL GlobalUnlock(HGLOBAL block);
// Grows or shrinks an unlocked block, keeping its handle and its bytes (new
// bytes zero); the handle, or 0 when the block is locked, unknown or memory
// is short (the block then stays as it was).
HGLOBAL GlobalReAlloc(HGLOBAL block, std::size_t bytes, UINT flags);
// Frees the block, locked or not: 0 on success, the handle when unknown.
HGLOBAL GlobalFree(HGLOBAL block);
// Size in bytes; 0 for an unknown handle.
std::size_t GlobalSize(HGLOBAL block);

namespace qlm {

// Tests: GlobalAlloc refuses the next count requests, as when memory is short.
void FailNextGlobalAllocs(int count);

// Frees a block on every path.
class ScopedGlobal {
public:
    ScopedGlobal() = default;
    explicit ScopedGlobal(HGLOBAL block) : m_block(block) {}
    ~ScopedGlobal() { Reset(); }
    ScopedGlobal(const ScopedGlobal&) = delete;
    ScopedGlobal& operator=(const ScopedGlobal&) = delete;
    HGLOBAL Get() const { return m_block; }
    HGLOBAL Release() { HGLOBAL b = m_block; m_block = 0; return b; }
    void Reset(HGLOBAL block = 0) {
        if (m_block) GlobalFree(m_block);
        m_block = block;
    }

private:
    HGLOBAL m_block = 0;
};

// Holds a lock of a block for a scope.
class GlobalLockGuard {
public:
    explicit GlobalLockGuard(HGLOBAL block) : m_block(block), m_data(GlobalLock(block)) {}
    ~GlobalLockGuard() { if (m_data) GlobalUnlock(m_block); }
    GlobalLockGuard(const GlobalLockGuard&) = delete;
    GlobalLockGuard& operator=(const GlobalLockGuard&) = delete;
    BYTE* Data() const { return static_cast<BYTE*>(m_data); }
    explicit operator bool() const { return m_data != nullptr; }

private:
    HGLOBAL m_block;
    void* m_data;
};

} // namespace qlm
