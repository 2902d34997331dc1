/*
 * Keeps a per-user temporary root on disk and gives each process a folder in it. The root and
 * process folder are set up lazily in one mutex-guarded TempState: EnsureRootLocked checks the
 * root and clears stale folders, then MakeProcessDirLocked claims a folder. The claim is a lock on
 * a file in that folder, held through an open descriptor; the kernel drops it when the process
 * ends, and other processes test it before they delete anything. CreateTempFileExclusive stands
 * apart: it works in whatever folder it is given and does not use that state.
 */
#include "temp_files.h"

#include "fault_plan.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qlm {

namespace {

constexpr const char* kLockName = "lock";
constexpr const char* kStagingPrefix = ".new-";
constexpr int kMaxNameTries = 150;

// The mutex guards the other fields. An empty root or processDir means that step has not succeeded
// yet and will be tried on the next call.
struct TempState {
    std::mutex mutex;
    std::string root;         // absolute, as configured
    fs::path canonicalRoot;   // links resolved, for containment checks
    std::string processDir;
    // Must stay open while processDir is in use: closing it drops the lock, and other processes
    // then take the folder for a dead one.
    int lockFd = -1;
};

TempState& State() {
    // Never destroyed: other modules may still use the root while statics go.
    static TempState* state = new TempState;
    return *state;
}

bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// "p<pid>" or "p<pid>-<n>": the names process folders get.
bool IsProcessFolderName(std::string_view name) {
    if (name.size() < 2 || name[0] != 'p') return false;
    std::string_view rest = name.substr(1);
    // "p12-3" splits into "12" and "3"; "p12-" fails because AllDigits refuses an empty part.
    size_t dash = rest.find('-');
    if (dash == std::string_view::npos) return AllDigits(rest);
    return AllDigits(rest.substr(0, dash)) && AllDigits(rest.substr(dash + 1));
}

// A folder we may trust: a real directory (not a link), ours, and nobody
// else can add or swap entries in it.
bool IsSafeDir(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool MakeSafeDir(const std::string& path) {
    // EEXIST may also stand for a file, a link or somebody else's folder, so an existing entry
    // still has to pass IsSafeDir.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return IsSafeDir(path);
}

// True when some open file description holds a lock on the file. Only tests:
// taking the lock, even briefly, would make its owner's own attempt fail.
bool LockHeld(int dirFd, const char* path) {
    int fd = openat(dirFd, path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // A folder without a lock file counts as not held.
    if (fd < 0) return false;
    // The zeroing matters: locks of open file descriptions require l_pid to be 0.
    struct flock lk = {};
    lk.l_type = F_RDLCK;
    lk.l_whence = SEEK_SET;
    bool held = fcntl(fd, F_OFD_GETLK, &lk) == 0 && lk.l_type != F_UNLCK;
    close(fd);
    return held;
}

// Removes a file or a whole tree below dirFd without following links, so
// nothing outside the tree is ever touched.
bool RemoveTree(int dirFd, const char* name) {
    if (unlinkat(dirFd, name, 0) == 0) return true;
    if (errno == ENOENT) return true;
    // Linux reports EISDIR for a directory and POSIX names EPERM; other errors are real failures.
    if (errno != EISDIR && errno != EPERM) return false;
    int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    bool ok = true;
    while (dirent* entry = readdir(dir)) {
        std::string_view entryName = entry->d_name;
        if (entryName == "." || entryName == "..") continue;
        // The recursive call comes first so that one failure does not keep the remaining entries
        // from being removed.
        ok = RemoveTree(fd, entry->d_name) && ok;
    }
    // This closes fd as well. The folder itself can go only now that its entries are gone.
    closedir(dir);
    return unlinkat(dirFd, name, AT_REMOVEDIR) == 0 && ok;
}

// Signal 0 sends nothing and only tests the pid. EPERM would mean that the process exists under
// another user, so ESRCH alone counts as gone.
bool ProcessGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Removes the folders of processes that no longer run: a process folder whose
// lock file nobody holds, and a half-made folder whose maker is gone.
void RemoveStaleFolders(const std::string& root) {
    int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (rootFd < 0) return;
    // closedir closes the descriptor it was given, while rootFd serves the calls relative to the
    // root, so the scan gets a duplicate.
    int scanFd = dup(rootFd);
    DIR* dir = scanFd >= 0 ? fdopendir(scanFd) : nullptr;
    if (!dir) {
        if (scanFd >= 0) close(scanFd);
        close(rootFd);
        return;
    }
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        struct stat st;
        // Links and plain files are passed over. Shared places such as "handover" match neither
        // name pattern below and stay too.
        if (fstatat(rootFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;
        std::string lockPath = name + "/" + kLockName;
        if (IsProcessFolderName(name)) {
            if (!LockHeld(rootFd, lockPath.c_str())) RemoveTree(rootFd, name.c_str());
        } else if (name.rfind(kStagingPrefix, 0) == 0) {
            // ".new-<pid>-XXXXXX": its maker may not have locked it yet.
            std::string rest = name.substr(std::char_traits<char>::length(kStagingPrefix));
            // ".new-123-AbCdEf" gives "123". At most 9 digits are accepted, which keeps the value
            // within pid_t.
            std::string pidText = rest.substr(0, rest.find('-'));
            if (!AllDigits(pidText) || pidText.size() > 9) continue;
            pid_t pid = pid_t(std::atol(pidText.c_str()));
            if (pid > 0 && ProcessGone(pid) && !LockHeld(rootFd, lockPath.c_str()))
                RemoveTree(rootFd, name.c_str());
        }
    }
    closedir(dir);
    close(rootFd);
}

std::string ConfiguredRoot() {
    std::string root;
    const char* env = std::getenv("QLM_TEMP_DIR");
    if (env && *env) {
        root = env;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        root = std::string(tmp && *tmp ? tmp : "/tmp") + "/quenra-lumivo-" +
               std::to_string(geteuid());
    }
    std::error_code ec;
    fs::path path = fs::absolute(root, ec);
    if (ec) return "";
    path = path.lexically_normal();
    // "/data/tmp/" has an empty last part, and parent_path turns it into "/data/tmp". A bare "/"
    // stays as it is and is refused by EnsureRootLocked.
    if (!path.has_filename()) path = path.parent_path();
    return path.string();
}

// The caller holds s.mutex. The state is filled only after every step has succeeded, so a failure
// leaves nothing behind in it.
bool EnsureRootLocked(TempState& s) {
    if (!s.root.empty()) return true;
    std::string root = ConfiguredRoot();
    if (root.empty() || root == "/") return false;
    if (mkdir(root.c_str(), 0700) != 0) {
        if (errno == ENOENT) {
            std::error_code ec;
            fs::create_directories(fs::path(root).parent_path(), ec);
            // The last folder is made by mkdir, not create_directories, so that it gets mode 0700
            // from the start.
            if (mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return false;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    // This has to come before the cleanup, which deletes whole trees below the root.
    if (!IsSafeDir(root)) return false;
    std::error_code ec;
    fs::path canonical = fs::canonical(root, ec);
    if (ec) return false;
    RemoveStaleFolders(root);
    s.root = root;
    s.canonicalRoot = canonical;
    return true;
}

// The folder appears under its final name only once its lock is held, so a
// cleanup in another process never mistakes it for a dead process's folder.
bool MakeProcessDirLocked(TempState& s) {
    if (!s.processDir.empty()) return true;
    if (!EnsureRootLocked(s)) return false;
    const std::string pid = std::to_string(getpid());
    std::string staging = s.root + "/" + kStagingPrefix + pid + "-XXXXXX";
    if (!mkdtemp(staging.data())) return false;
    int rootFd = open(s.root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Taken after mkdtemp, which writes the real name over the X's in staging.
    const std::string stagingName = staging.substr(s.root.size() + 1);
    // Undoes a failed attempt: drops the lock if there is one and removes the staging folder. It
    // returns false so that callers can return its result directly.
    auto fail = [&](int fd) {
        if (fd >= 0) close(fd);
        if (rootFd >= 0) {
            RemoveTree(rootFd, stagingName.c_str());
            close(rootFd);
        }
        return false;
    };
    if (rootFd < 0) return fail(-1);
    std::string lockPath = staging + "/" + kLockName;
    // A write lock needs a descriptor opened for writing, hence O_RDWR.
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(-1);
    struct flock lk = {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &lk) != 0) return fail(fd);

    // Another pid namespace sharing the root may use the same pid: fall back
    // to "p<pid>-<n>" rather than take over a live folder.
    int staleRemoved = 0;
    // n moves on only when a name is given up; after a stale folder is removed the same name is
    // tried again. With at most 4 removals the loop ends after 20 rounds at the latest.
    for (int n = 0; n < 16;) {
        std::string name = "p" + pid + (n ? "-" + std::to_string(n) : std::string());
        int rc = renameat2(rootFd, stagingName.c_str(), rootFd, name.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && errno == EINVAL) // file system without RENAME_NOREPLACE
            rc = renameat(rootFd, stagingName.c_str(), rootFd, name.c_str());
        if (rc == 0) {
            close(rootFd);
            s.processDir = s.root + "/" + name;
            s.lockFd = fd;
            return true;
        }
        // The plain rename reports an occupied folder as ENOTEMPTY, so both codes mean that the
        // name is taken.
        if (errno != EEXIST && errno != ENOTEMPTY) return fail(fd);
        std::string otherLock = name + "/" + kLockName;
        if (staleRemoved < 4 && !LockHeld(rootFd, otherLock.c_str()) &&
            RemoveTree(rootFd, name.c_str())) {
            ++staleRemoved;
            continue;
        }
        ++n;
    }
    return fail(fd);
}

// The leading dot rules out ".", ".." and staging names. Process folder names are refused because
// RemoveStaleFolders would delete a shared place called "p12" for want of a held lock.
bool IsValidSharedName(const std::string& name) {
    if (name.empty() || name.size() > 200 || name[0] == '.') return false;
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    return !IsProcessFolderName(name);
}

std::uint64_t TickCountMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000u + std::uint64_t(ts.tv_nsec) / 1000000u;
}

} // namespace

std::string TempRoot() {
    TempState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return EnsureRootLocked(s) ? s.root : std::string();
}

std::string ProcessTempDir() {
    TempState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return MakeProcessDirLocked(s) ? s.processDir : std::string();
}

// TempRoot locks the mutex itself, and the mutex is not recursive, so this must not be called with
// it held.
std::string SharedTempDir(const std::string& name) {
    if (!IsValidSharedName(name)) return "";
    std::string root = TempRoot();
    if (root.empty()) return "";
    std::string path = root + "/" + name;
    return MakeSafeDir(path) ? path : std::string();
}

std::string HandoverTempDir() { return SharedTempDir("handover"); }

bool DeleteHandoverFile(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    const std::string place = HandoverTempDir();
    if (place.empty()) return false;
    std::error_code ec;
    const fs::path target = fs::absolute(path, ec).lexically_normal();
    if (ec || !target.has_filename()) return false;
    // The folder is compared with links resolved; the file itself is never
    // followed.
    const fs::path parent = fs::weakly_canonical(target.parent_path(), ec);
    if (ec || parent != fs::canonical(place, ec) || ec) return false;
    int dirFd = open(place.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return false;
    const std::string name = target.filename().string();
    struct stat st;
    // The name is looked up relative to the opened folder, and links, folders and other special
    // entries are left in place.
    const bool removed = fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISREG(st.st_mode) && unlinkat(dirFd, name.c_str(), 0) == 0;
    close(dirFd);
    return removed;
}

bool IsInsideTempRoot(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    fs::path root;
    {
        // The root is copied out so that the mutex is not held during the file system calls below.
        TempState& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!EnsureRootLocked(s)) return false;
        root = s.canonicalRoot;
    }
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return false;
    // Resolves the part that exists and normalises the rest, so the path itself need not exist.
    fs::path normal = fs::weakly_canonical(absolute, ec);
    if (ec) return false;
    auto it = normal.begin();
    // Compares whole path parts, not characters: with the root "/tmp/a", the path "/tmp/ab" is
    // outside although the text begins the same.
    for (const fs::path& part : root) {
        if (it == normal.end() || *it != part) return false;
        ++it;
    }
    // The root itself is not "inside"; a trailing empty part names nothing.
    for (; it != normal.end(); ++it)
        if (!it->empty() && *it != ".") return true;
    return false;
}

std::string CreateTempFileExclusive(const std::string& folder, const std::string& ext,
                                    const std::string& prefix) {
    if (folder.empty() || ext.find('/') != std::string::npos ||
        ext.find('\0') != std::string::npos || prefix.find('/') != std::string::npos ||
        prefix.find('\0') != std::string::npos)
        return "";
    const std::string suffix = ext.empty() ? "tmp" : ext;
    const std::uint64_t tick = TickCountMs();
    for (int i = 0; i < kMaxNameTries; ++i) {
        char number[16];
        // Each try takes the next number, wrapping at 1000000. Tick 1234567 gives 234567, which is
        // 39447 in hex, so prefix "qv" without an extension makes "qv039447.tmp".
        std::snprintf(number, sizeof number, "%06lx.",
                      static_cast<unsigned long>((tick + i) % 1000000));
        std::string path = folder + "/" + prefix + number + suffix;
        // A nonzero result is passed on as errno, so the caller sees what looks like a failed
        // open.
        if (const int refused = FaultCheck(FaultOp::kCreate, path.c_str())) {
            errno = refused;
            return "";
        }
        // O_EXCL reserves the name against other processes. The file is left empty and closed, for
        // the caller to open by path.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (close(fd) != 0) {
                unlink(path.c_str());
                return "";
            }
            return path;
        }
        // Only a taken name is worth another try; any other error would most likely repeat.
        if (errno != EEXIST) return "";
    }
    return "";
}

// Nothing is deleted here. Closing the descriptor drops the lock, so the old process folder
// becomes stale and goes at the next cleanup of that root.
void TempRootReset() {
    TempState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.lockFd >= 0) close(s.lockFd);
    s.lockFd = -1;
    s.processDir.clear();
    s.root.clear();
    s.canonicalRoot.clear();
}

} // namespace qlm
