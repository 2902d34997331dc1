// A seam for proving the writers safe against crashes and failing disks. A
// plan kills the process at the N-th write, flush, sync or rename; fails the
// N-th write with ENOSPC; fails creating, opening or renaming with EROFS or
// EACCES; and records the order of these calls. The file writer
// (AtomicFileWriter), the exclusive temporary-file creation and the registry
// store's SQLite files consult it.
//
// Only InstallFaultPlan turns it on, and only the test helper fault_writer
// calls that: no environment variable or file does. Without a plan each
// check is one relaxed atomic load.
#pragma once

#include <atomic>

namespace qlm {

enum class FaultOp { kCreate, kOpen, kWrite, kFlush, kSync, kRename };

constexpr unsigned FaultOpBit(FaultOp op) { return 1u << unsigned(op); }

struct FaultPlan {
    // 1-based crash point (writes, flushes, syncs and renames counted
    // together) at which the process is killed before the call; 0: none.
    int killAt = 0;
    // 1-based write that fails with ENOSPC (nothing written); 0: none.
    int failWriteAt = 0;
    // A full disk: every write, and every growth of the store's shared
    // index, fails with ENOSPC.
    bool diskFull = false;
    // EROFS or EACCES for the calls named in refuseOps (FaultOpBit mask).
    int refuseError = 0;
    unsigned refuseOps = 0;
    // Each call is appended here as "<op> <path>\n" before it runs (a rename
    // names the file renamed); -1: none.
    int recordFd = -1;
};

// Installs the plan for the rest of the process (SQLite files opened from
// now on go through the seam); calls counted so far are forgotten.
void InstallFaultPlan(const FaultPlan& plan);

// The name of an operation as the record writes it ("write", "sync" ...).
const char* FaultOpName(FaultOp op);

namespace detail {
extern std::atomic<bool> g_faultPlanOn;
int FaultCheckPlanned(FaultOp op, const char* path);
} // namespace detail

// Called by a writer just before the operation on path: 0 to go on, else
// the errno value to fail with. Does not return when the plan kills here.
inline int FaultCheck(FaultOp op, const char* path) {
    if (!detail::g_faultPlanOn.load(std::memory_order_relaxed)) [[likely]]
        return 0;
    return detail::FaultCheckPlanned(op, path);
}

} // namespace qlm
