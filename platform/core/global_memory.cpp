/*
 * Hands out zeroed heap blocks through the process-wide handle table, each with its size and an
 * atomic lock count. The calls look the block up by handle and kind, and hold a shared reference
 * while they use it. The lock count only guards against resizing; freeing ignores it.
 */
#include "global_memory.h"

#include "handle_table.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <memory>

namespace {

struct GlobalBlock {
    std::size_t size = 0;
    std::unique_ptr<BYTE, decltype(&std::free)> data{nullptr, &std::free};
    std::atomic<int> locks{0};
};

std::shared_ptr<GlobalBlock> FindBlock(HGLOBAL block) {
    if (!block) return nullptr;
    return qlm::HandleTable::Instance().Get<GlobalBlock>(block, qlm::HandleKind::GlobalMemory);
}

std::atomic<int> g_failAllocs{0};

} // namespace

void qlm::FailNextGlobalAllocs(int count) { g_failAllocs.store(count); }

HGLOBAL GlobalAlloc(UINT, std::size_t bytes) {
    if (bytes == 0 || bytes > kGlobalMaxBytes) return 0;
    // The first test keeps the counter from dropping on ordinary calls; the second uses the value
    // before the decrement, so racing callers cannot refuse more than count requests.
    if (g_failAllocs > 0 && g_failAllocs.fetch_sub(1) > 0) return 0;
    auto block = std::make_shared<GlobalBlock>();
    block->data.reset(static_cast<BYTE*>(std::calloc(bytes, 1)));
    if (!block->data) return 0;
    block->size = bytes;
    return qlm::HandleTable::Instance().Add(qlm::HandleKind::GlobalMemory, std::move(block));
}

void* GlobalLock(HGLOBAL block) {
    const auto b = FindBlock(block);
    if (!b) return nullptr;
    ++b->locks;
    return b->data.get();
}

BOOL GlobalUnlock(HGLOBAL block) {
    const auto b = FindBlock(block);
    if (!b) return FALSE;
    int locks = b->locks.load();
    // A failed exchange reloads locks, so the zero test is repeated and racing unlocks cannot push
    // the count below zero.
    do {
        if (locks <= 0) return FALSE;
    } while (!b->locks.compare_exchange_weak(locks, locks - 1));
    return locks - 1 > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalReAlloc(HGLOBAL block, std::size_t bytes, UINT) {
    const auto b = FindBlock(block);
    if (!b || b->locks.load() != 0 || bytes == 0 || bytes > kGlobalMaxBytes) return 0;
    // The new memory is filled before the old is released, so a failed allocation leaves the block
    // intact. Growing from 4 to 10 bytes copies 4 and leaves 6 zero.
    std::unique_ptr<BYTE, decltype(&std::free)> data(static_cast<BYTE*>(std::calloc(bytes, 1)),
                                                     &std::free);
    if (!data) return 0;
    std::memcpy(data.get(), b->data.get(), std::min(bytes, b->size));
    b->data = std::move(data);
    b->size = bytes;
    return block;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    return qlm::HandleTable::Instance().Free(block, qlm::HandleKind::GlobalMemory) ? 0 : block;
}

std::size_t GlobalSize(HGLOBAL block) {
    const auto b = FindBlock(block);
    return b ? b->size : 0;
}
