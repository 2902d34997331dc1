/*
 * Makes file operations fail, or the process die, at planned points. FaultCheckPlanned decides: 0
 * lets an operation go on, anything else is the errno value to fail with. A SQLite VFS shim puts
 * database files under the same plan by calling FaultCheck before writable opens, writes and
 * syncs, and forwards the rest to the real VFS. InstallFaultPlan stores the plan, restarts the
 * counters and registers the shim before it raises the flag.
 */
#include "fault_plan.h"

#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <unistd.h>

namespace qlm {

namespace detail {
std::atomic<bool> g_faultPlanOn{false};
} // namespace detail

namespace {

FaultPlan g_plan;
std::atomic<int> g_crashPoints{0};
std::atomic<int> g_writes{0};
// The errno value of the last refusal the seam made on this thread, for
// SQLite's xGetLastError.
thread_local int t_injected = 0;

void Record(FaultOp op, const char* path) {
    if (g_plan.recordFd < 0) return;
    std::string line = std::string(FaultOpName(op)) + " " + (path ? path : "") + "\n";
    // One write per line: the record stays whole up to the moment of a kill.
    (void)!::write(g_plan.recordFd, line.data(), line.size());
}

// SQLite files through the plan ---------------------------------------------------

sqlite3_vfs* g_realVfs = nullptr;
// SQLite keeps the pointer it is given at registration, so this object has to live as long as the
// process.
sqlite3_vfs g_shimVfs;

// SQLite allocates szOsFile bytes for each file: this struct first, the real VFS's own file object
// directly behind it. base must stay the first member, because SQLite's sqlite3_file pointer is
// cast to ShimFile.
struct ShimFile {
    sqlite3_file base;
    sqlite3_file* real;
    const char* name;
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f)->real; }
const char* Name(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f)->name; }

int ShimClose(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int ShimRead(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
    return Real(f)->pMethods->xRead(Real(f), p, n, at);
}
int ShimWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
    // The check runs before the real write, so a refused write leaves the file unchanged. ENOSPC
    // becomes SQLITE_FULL; other errors become a write I/O error.
    if (const int error = FaultCheck(FaultOp::kWrite, Name(f))) {
        t_injected = error;
        return error == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE;
    }
    return Real(f)->pMethods->xWrite(Real(f), p, n, at);
}
int ShimTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return Real(f)->pMethods->xTruncate(Real(f), size);
}
int ShimSync(sqlite3_file* f, int flags) {
    if (const int error = FaultCheck(FaultOp::kSync, Name(f))) {
        t_injected = error;
        return SQLITE_IOERR_FSYNC;
    }
    return Real(f)->pMethods->xSync(Real(f), flags);
}
int ShimFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return Real(f)->pMethods->xFileSize(Real(f), size);
}
int ShimLock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int ShimUnlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int ShimCheckReservedLock(sqlite3_file* f, int* out) {
    return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int ShimFileControl(sqlite3_file* f, int op, void* arg) {
    return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int ShimSectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int ShimDeviceCharacteristics(sqlite3_file* f) {
    return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}
int ShimShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    // Only growing the shared memory is refused on a full disk; mapping what exists goes on. The
    // plan is read directly here, so this refusal is neither recorded nor counted.
    if (extend && g_plan.diskFull) {
        t_injected = ENOSPC;
        return SQLITE_FULL;
    }
    return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
}
int ShimShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShimShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShimShmUnmap(sqlite3_file* f, int deleteFlag) {
    return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag);
}
int ShimFetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
    return Real(f)->pMethods->xFetch(Real(f), at, n, out);
}
int ShimUnfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
    return Real(f)->pMethods->xUnfetch(Real(f), at, p);
}

// Version 3 announces the shared-memory and fetch entries, so the real file's table has to provide
// them as well.
const sqlite3_io_methods kShimMethods = {
    3,           ShimClose,      ShimRead,     ShimWrite,          ShimTruncate,
    ShimSync,    ShimFileSize,   ShimLock,     ShimUnlock,         ShimCheckReservedLock,
    ShimFileControl, ShimSectorSize, ShimDeviceCharacteristics, ShimShmMap, ShimShmLock,
    ShimShmBarrier, ShimShmUnmap, ShimFetch,  ShimUnfetch,
};

// A refused write open is opened for reading only, as the system's own
// driver does on a read-only file system.
int ShimOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* shim = reinterpret_cast<ShimFile*>(file);
    // Null methods tell SQLite there is nothing to close, which the early return for a refused
    // creation depends on.
    shim->base.pMethods = nullptr;
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    shim->name = name ? name : "";
    if (flags & SQLITE_OPEN_READWRITE) {
        // The create flag alone does not make a creation: an existing file, or one without a name,
        // is checked as kOpen.
        const bool creates = (flags & SQLITE_OPEN_CREATE) && name && access(name, F_OK) != 0;
        if (const int error = FaultCheck(creates ? FaultOp::kCreate : FaultOp::kOpen, shim->name)) {
            t_injected = error;
            // A file that does not exist yet cannot fall back to reading, so the open fails.
            if (creates) return SQLITE_CANTOPEN;
            flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
        }
    }
    const int rc = g_realVfs->xOpen(g_realVfs, name, shim->real, flags, outFlags);
    // SQLite closes a file whose methods are set, even after a failed open.
    if (shim->real->pMethods) shim->base.pMethods = &kShimMethods;
    return rc;
}

int ShimGetLastError(sqlite3_vfs*, int n, char* out) {
    // An injected error is reported once and then cleared, so later calls get the real VFS's error
    // again.
    if (t_injected) {
        const int error = t_injected;
        t_injected = 0;
        return error;
    }
    return g_realVfs->xGetLastError(g_realVfs, n, out);
}

void InstallSqliteShim() {
    // The shim is installed once. After registration the default VFS is the shim itself, so a
    // second lookup would make it forward to itself without end.
    if (g_realVfs) return;
    g_realVfs = sqlite3_vfs_find(nullptr);
    if (!g_realVfs) return;
    // Copying the whole struct keeps the real functions and their pAppData for everything not
    // replaced below.
    g_shimVfs = *g_realVfs;
    g_shimVfs.iVersion = g_realVfs->iVersion;
    g_shimVfs.szOsFile = int(sizeof(ShimFile)) + g_realVfs->szOsFile;
    g_shimVfs.zName = "qlm-fault";
    g_shimVfs.pNext = nullptr;
    g_shimVfs.xOpen = ShimOpen;
    g_shimVfs.xGetLastError = ShimGetLastError;
    // The 1 makes the shim the default VFS, so databases opened from now on without naming one go
    // through it.
    sqlite3_vfs_register(&g_shimVfs, 1);
}

} // namespace

const char* FaultOpName(FaultOp op) {
    switch (op) {
    case FaultOp::kCreate: return "create";
    case FaultOp::kOpen: return "open";
    case FaultOp::kWrite: return "write";
    case FaultOp::kFlush: return "flush";
    case FaultOp::kSync: return "sync";
    case FaultOp::kRename: return "rename";
    }
    return "?";
}

void InstallFaultPlan(const FaultPlan& plan) {
    g_plan = plan;
    // Counting restarts with each plan, so killAt and failWriteAt count from the latest install.
    g_crashPoints = 0;
    g_writes = 0;
    InstallSqliteShim();
    detail::g_faultPlanOn.store(true);
}

namespace detail {

int FaultCheckPlanned(FaultOp op, const char* path) {
    // Refusals come first: a refused operation is recorded, but advances neither the crash points
    // nor the write count.
    if (g_plan.refuseError && (g_plan.refuseOps & FaultOpBit(op))) {
        Record(op, path);
        return g_plan.refuseError;
    }
    if (op == FaultOp::kWrite || op == FaultOp::kFlush || op == FaultOp::kSync ||
        op == FaultOp::kRename) {
        // Crash points count from 1, and opens and creations are not among them. With killAt 3 the
        // third counted operation dies before it is recorded or carried out, so the record ends
        // with what came before it.
        if (g_plan.killAt > 0 && ++g_crashPoints == g_plan.killAt) {
            ::kill(::getpid(), SIGKILL);
            ::_exit(137);
        }
    }
    Record(op, path);
    // A full disk fails every write, while failWriteAt fails a single one: with 2, the first write
    // passes, the second gets ENOSPC and the third passes again. The failed write is already in
    // the record.
    if (op == FaultOp::kWrite &&
        (g_plan.diskFull || (g_plan.failWriteAt > 0 && ++g_writes == g_plan.failWriteAt)))
        return ENOSPC;
    return 0;
}

} // namespace detail

} // namespace qlm
