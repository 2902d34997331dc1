// A format module offering one format ("SKP") whose attach refuses: q32File
// must not list it.
#include "global_memory.h"
#include "q32file_plugin.h"

#include <cstring>

namespace {
int FormatCount() { return 1; }
HGLOBAL FormatInfo() {
    const HGLOBAL block = GlobalAlloc(GHND, fioinfo::kSize);
    qlm::GlobalLockGuard lock(block);
    if (lock) std::memcpy(lock.Data() + fioinfo::kExtension, "SKP", 3);
    return block;
}
} // namespace

extern "C" __attribute__((visibility("default"))) int qfAttach() { return 0; }
extern "C" __attribute__((visibility("default"))) void* qfGetProcByOrdinal(int ordinal) {
    if (ordinal == kFioOrdFormatCount) return reinterpret_cast<void*>(&FormatCount);
    if (ordinal == kFioOrdGetFormatInfo) return reinterpret_cast<void*>(&FormatInfo);
    return nullptr;
}
