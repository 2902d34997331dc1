#include "atomic_file_writer.h"

#include "fault_plan.h"
#include "q32comm.h"
#include "save_journal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <utility>
#include <vector>
#include <signal.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qlm {

namespace {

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

// The open keeper's set: the new versions waiting in its folder, and the
// files that were created at once (exclusive copies).
struct PendingFile {
    std::string target;
    JournalEntry entry;
};
struct KeptFiles {
    std::mutex lock;
    int depth = 0;
    std::string folder; // real path; empty: nothing is kept
    dev_t device = 0;
    std::vector<PendingFile> pending;
    std::vector<std::string> added;
};

KeptFiles& Kept() {
    static KeptFiles kept;
    return kept;
}

// The target's path below the open keeper's folder, when its new version
// can wait there for the set (*folder: the keeper's); "" otherwise.
std::string KeptTarget(const std::string& target, std::string* keptFolder) {
    KeptFiles& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.lock);
    if (kept.depth == 0 || kept.folder.empty()) return {};
    const std::string folder = RealFilePath(FolderOf(target));
    const size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string relative;
    if (folder == kept.folder) relative = name;
    else if (folder.rfind(kept.folder + "/", 0) == 0)
        relative = folder.substr(kept.folder.size() + 1) + "/" + name;
    struct stat st {};
    // A rename cannot cross file systems.
    if (relative.empty() || !IsJournalTarget(relative) || stat(folder.c_str(), &st) != 0 ||
        st.st_dev != kept.device)
        return {};
    *keptFolder = kept.folder;
    return relative;
}

// Keeps a finished new version for the open keeper's set (the later of two
// for one target); false when no keeper takes it.
bool AddPending(const std::string& target, const std::string& temp, const std::string& relative) {
    KeptFiles& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.lock);
    if (kept.depth == 0 || kept.folder.empty() || temp.rfind(kept.folder + "/", 0) != 0) return false;
    JournalEntry entry{temp.substr(kept.folder.size() + 1), relative};
    for (PendingFile& p : kept.pending) {
        if (p.entry.target != relative) continue;
        unlink((kept.folder + "/" + p.entry.temp).c_str());
        p = {target, std::move(entry)};
        return true;
    }
    kept.pending.push_back({target, std::move(entry)});
    return true;
}

void NoteAdded(const std::string& target) {
    KeptFiles& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.lock);
    if (kept.depth > 0 && !kept.folder.empty()) kept.added.push_back(target);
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
    // Below an open keeper's folder the new version waits there for the set.
    std::string tempFolder = folder;
    m_kept = KeptTarget(target, &tempFolder);
    const std::string stem = std::string(kSaveFilePrefix) + std::to_string(getpid()) + ".XXXXXX";
    std::string tmpl = tempFolder + "/" + stem;
    if (const int refused = FaultCheck(FaultOp::kCreate, target.c_str())) return Fail(refused);
    if (tempFolder != folder) {
        // The target's own folder must take a new file, as at the rename.
        std::string probe = folder + "/" + stem;
        const int fd = mkostemp(probe.data(), O_CLOEXEC);
        if (fd < 0) return Fail(errno);
        ::close(fd);
        unlink(probe.c_str());
    }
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
    if (const int error = WriteAll(m_fd, data, size, m_temp.c_str())) return Fail(error);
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
    struct stat st {};
    if (replace && !m_kept.empty() && lstat(m_target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // What the rename would meet.
        Abandon();
        return Fail(EISDIR);
    }
    if (replace && !m_kept.empty() && AddPending(m_target, m_temp, m_kept)) {
        m_committed = true;
        m_temp.clear();
        return true;
    }
    int rc = -1;
    if (const int refused = FaultCheck(FaultOp::kRename, m_temp.c_str())) {
        errno = refused;
    } else if (replace) {
        rc = std::rename(m_temp.c_str(), m_target.c_str());
    } else {
        rc = renameat2(AT_FDCWD, m_temp.c_str(), AT_FDCWD, m_target.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the flag: a hard link is just as exclusive.
            rc = link(m_temp.c_str(), m_target.c_str());
            if (rc == 0) unlink(m_temp.c_str());
        }
        if (rc == 0 && !m_kept.empty()) NoteAdded(m_target);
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
    std::string real;
    {
        std::lock_guard<std::mutex> guard(kept.lock);
        m_outer = kept.depth++ == 0;
        if (!m_outer || folder.empty()) return;
        struct stat st {};
        real = RealFilePath(folder);
        if (real.empty() || real[0] != '/' || stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return;
        kept.folder = real == "/" ? std::string() : real;
        kept.device = st.st_dev;
    }
    // A set a writer that died left in the folder is finished first.
    RemoveAbandonedSaveFiles(real);
}

bool ReplacedFilesKeeper::Commit() {
    if (!m_outer || m_committed) return true;
    KeptFiles& kept = Kept();
    std::string folder;
    std::vector<JournalEntry> entries;
    std::vector<std::string> added;
    {
        std::lock_guard<std::mutex> guard(kept.lock);
        folder = kept.folder;
        for (const PendingFile& p : kept.pending) entries.push_back(p.entry);
        added.swap(kept.added);
        kept.pending.clear();
        kept.folder.clear();
    }
    m_committed = true;
    if (entries.empty() || ReplaceFileSet(folder, entries)) return true;
    const int error = errno;
    for (auto it = added.rbegin(); it != added.rend(); ++it) unlink(it->c_str());
    errno = error;
    return false;
}

ReplacedFilesKeeper::~ReplacedFilesKeeper() {
    KeptFiles& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.lock);
    --kept.depth;
    if (!m_outer) return;
    const int savedErrno = errno;
    if (!m_committed) {
        for (const PendingFile& p : kept.pending) unlink((kept.folder + "/" + p.entry.temp).c_str());
        for (auto it = kept.added.rbegin(); it != kept.added.rend(); ++it) unlink(it->c_str());
    }
    kept.folder.clear();
    kept.pending.clear();
    kept.added.clear();
    errno = savedErrno;
}

std::string PendingFilePath(const std::string& target) {
    KeptFiles& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.lock);
    for (const PendingFile& p : kept.pending)
        if (p.target == target) return kept.folder + "/" + p.entry.temp;
    return target;
}

void RemoveAbandonedSaveFiles(const std::string& folder) {
    const int savedErrno = errno;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    const pid_t self = getpid();
    std::vector<std::string> abandoned;
    bool journal = false;
    while (const dirent* entry = readdir(dir)) {
        journal = journal || HiddenFileWriter(entry->d_name, kJournalPrefix) != 0;
        const pid_t writer = HiddenFileWriter(entry->d_name, kSaveFilePrefix);
        // Files of this process belong to writers still at work.
        if (writer != 0 && writer != self && ProcessIsGone(writer)) abandoned.push_back(entry->d_name);
    }
    // The hidden files a journal names are its new versions: first they go
    // into place.
    if (journal) FinishInterruptedSaves(folder);
    const int dirFd = dirfd(dir);
    for (const std::string& name : abandoned) {
        const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // The process may live in another pid namespace or on another host:
        // its lock still tells.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dirFd, name.c_str(), 0);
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
