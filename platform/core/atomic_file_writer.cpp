#include "atomic_file_writer.h"

#include "fault_plan.h"
#include "q32comm.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <set>
#include <utility>
#include <vector>
#include <signal.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qlm {

namespace {

constexpr std::string_view kSavePrefix = ".qlmsave.";

// The process umask, read without changing it (umask() would, for every
// thread at once).
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The writer's process id in an unfinished file's name; 0 when the name has
// none.
pid_t WriterOf(std::string_view name) {
    if (name.substr(0, kSavePrefix.size()) != kSavePrefix) return 0;
    name.remove_prefix(kSavePrefix.size());
    const size_t dot = name.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot > 10) return 0;
    long long pid = 0;
    for (char c : name.substr(0, dot)) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid > 0 && pid <= INT_MAX ? pid_t(pid) : 0;
}

bool ProcessIsGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// The open keeper's former versions: (target, its former version).
struct KeptFiles {
    std::mutex lock;
    int depth = 0;
    std::string folder; // with its trailing "/"; empty: nothing is kept
    unsigned next = 0;
    std::set<std::string> targets;
    std::vector<std::pair<std::string, std::string>> formers;
    std::vector<std::string> added; // targets that did not exist before
};

KeptFiles& Kept() {
    static KeptFiles kept;
    return kept;
}

// Links the target's present version to a hidden name beside it when a
// keeper is open and the target was not kept yet, or notes it as added when
// there is none. Where no link can be made the file is replaced as without a
// keeper.
void KeepFormerVersion(const std::string& target) {
    KeptFiles& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.lock);
    if (kept.depth == 0 || kept.folder.empty() || target.rfind(kept.folder, 0) != 0 ||
        kept.targets.count(target))
        return;
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            kept.targets.insert(target);
            kept.added.push_back(target);
        }
        return;
    }
    if (!S_ISREG(st.st_mode)) return;
    const std::string stem = FolderOf(target) + "/" + std::string(kSavePrefix) +
                             std::to_string(getpid()) + ".former";
    const int savedErrno = errno;
    for (int tries = 0; tries < 100; ++tries) {
        const std::string former = stem + std::to_string(++kept.next);
        if (link(target.c_str(), former.c_str()) == 0) {
            kept.targets.insert(target);
            kept.formers.emplace_back(target, former);
            break;
        }
        if (errno != EEXIST) break;
    }
    errno = savedErrno;
}

} // namespace

AtomicFileWriter::~AtomicFileWriter() { Abandon(); }

bool AtomicFileWriter::Fail(int error) {
    m_error = error;
    c32SetDLLErrCause(error);
    errno = error;
    return false;
}

bool AtomicFileWriter::Open(const std::string& target, int mode) {
    Abandon();
    m_error = 0;
    // A cause left by an earlier write is not this one's.
    c32SetDLLErrCause(0);
    if (target.empty() || target.back() == '/') return Fail(EINVAL);
    m_target = target;
    m_committed = false;
    const std::string folder = FolderOf(target);
    RemoveAbandonedSaveFiles(folder);
    std::string tmpl =
        folder + "/" + std::string(kSavePrefix) + std::to_string(getpid()) + ".XXXXXX";
    if (const int refused = FaultCheck(FaultOp::kCreate, target.c_str())) return Fail(refused);
    const int fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return Fail(errno);
    m_fd = fd;
    m_temp = tmpl;
    // Held while the file is open: a file whose lock is free and whose
    // process is gone was left by a writer that died.
    (void)flock(m_fd, LOCK_EX | LOCK_NB);

    if (mode < 0) {
        struct stat st {};
        mode = stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                   ? int(st.st_mode & 0777)
                   : int(0666 & ~CurrentUmask());
    }
    if (fchmod(m_fd, mode_t(mode)) != 0) {
        const int error = errno;
        Abandon();
        return Fail(error);
    }
    return true;
}

bool AtomicFileWriter::Write(const void* data, std::size_t size) {
    if (m_fd < 0) return Fail(m_error ? m_error : EBADF);
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        if (const int refused = FaultCheck(FaultOp::kWrite, m_temp.c_str())) return Fail(refused);
        const ssize_t n = ::write(m_fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Fail(n < 0 ? errno : EIO);
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

bool AtomicFileWriter::Commit(bool replace) {
    if (m_fd < 0) return Fail(m_error ? m_error : EBADF);
    int error = FaultCheck(FaultOp::kSync, m_temp.c_str());
    if (error == 0 && fsync(m_fd) != 0) error = errno;
    if (error == 0) error = FaultCheck(FaultOp::kFlush, m_temp.c_str());
    if (::close(m_fd) != 0 && error == 0) error = errno;
    m_fd = -1;
    if (error != 0) {
        Abandon();
        return Fail(error);
    }
    int rc = -1;
    if (const int refused = FaultCheck(FaultOp::kRename, m_temp.c_str())) {
        errno = refused;
    } else if (replace) {
        KeepFormerVersion(m_target);
        rc = std::rename(m_temp.c_str(), m_target.c_str());
    } else {
        rc = renameat2(AT_FDCWD, m_temp.c_str(), AT_FDCWD, m_target.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the flag: a hard link is just as exclusive.
            rc = link(m_temp.c_str(), m_target.c_str());
            if (rc == 0) unlink(m_temp.c_str());
        }
    }
    if (rc != 0) {
        error = errno;
        Abandon();
        return Fail(error);
    }
    m_committed = true;
    m_temp.clear();
    return true;
}

void AtomicFileWriter::Abandon() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_committed && !m_temp.empty()) unlink(m_temp.c_str());
    m_temp.clear();
}

ReplacedFilesKeeper::ReplacedFilesKeeper(const std::string& folder) {
    KeptFiles& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.lock);
    m_outer = kept.depth++ == 0;
    if (m_outer) kept.folder = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

ReplacedFilesKeeper::~ReplacedFilesKeeper() {
    KeptFiles& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.lock);
    --kept.depth;
    if (!m_outer) return;
    const int savedErrno = errno;
    // A file removed since (by the writer that replaced it) stays removed; a
    // former version that cannot go back stays hidden beside its file.
    for (auto it = kept.formers.rbegin(); it != kept.formers.rend(); ++it) {
        struct stat st {};
        if (m_committed || lstat(it->first.c_str(), &st) != 0) unlink(it->second.c_str());
        else (void)std::rename(it->second.c_str(), it->first.c_str());
    }
    if (!m_committed)
        for (auto it = kept.added.rbegin(); it != kept.added.rend(); ++it) unlink(it->c_str());
    kept.folder.clear();
    kept.formers.clear();
    kept.added.clear();
    kept.targets.clear();
    errno = savedErrno;
}

void RemoveAbandonedSaveFiles(const std::string& folder) {
    const int savedErrno = errno;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    const int dirFd = dirfd(dir);
    const pid_t self = getpid();
    while (const dirent* entry = readdir(dir)) {
        const pid_t writer = WriterOf(entry->d_name);
        // Files of this process belong to writers still at work.
        if (writer == 0 || writer == self || !ProcessIsGone(writer)) continue;
        const int fd = openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // The process may live in another pid namespace or on another host:
        // its lock still tells.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    closedir(dir);
    errno = savedErrno;
}

std::string RealFilePath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string out(real);
    std::free(real);
    return out;
}

} // namespace qlm
