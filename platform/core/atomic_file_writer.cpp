#include "atomic_file_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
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

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

AtomicFileWriter::~AtomicFileWriter() { Abandon(); }

bool AtomicFileWriter::Open(const std::string& target, int mode) {
    Abandon();
    if (target.empty() || target.back() == '/') return false;
    m_target = target;
    m_committed = false;
    std::string tmpl = FolderOf(target) + "/.qlmsave.XXXXXX";
    const int fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return false;
    m_fd = fd;
    m_temp = tmpl;

    if (mode < 0) {
        struct stat st {};
        mode = stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                   ? int(st.st_mode & 0777)
                   : int(0666 & ~CurrentUmask());
    }
    if (fchmod(m_fd, mode_t(mode)) != 0) {
        Abandon();
        return false;
    }
    return true;
}

bool AtomicFileWriter::Write(const void* data, std::size_t size) {
    if (m_fd < 0) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

bool AtomicFileWriter::Commit(bool replace) {
    if (m_fd < 0) return false;
    const bool synced = fsync(m_fd) == 0;
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    if (!synced || !closed) {
        Abandon();
        return false;
    }
    int rc;
    if (replace) {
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
        Abandon();
        return false;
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

} // namespace qlm
