/*
 * Implements a mutex between processes as record locks on single bytes of a lock file. Create and
 * Open turn the name into a descriptor and take a shared lock on the existence byte under
 * GuardLock; Wait and Release then lock and unlock the owner byte. Those locks belong to the open
 * file description, not to a thread, so threads sharing a handle are kept apart by m_busy, m_owner
 * and m_count under m_stateMutex. A waiter passes that in-process gate first and asks for the file
 * lock second.
 */
#include "named_mutex.h"

#include "temp_files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qlm {

namespace {

using Clock = std::chrono::steady_clock;

constexpr off_t kExistsByte = 0;
constexpr off_t kOwnerByte = 1;
constexpr off_t kGuardByte = 2;
constexpr size_t kMaxNameBytes = 200;

// Leaves errno from the failed fcntl for AcquireFileLock to inspect. EINTR is retried, so a signal
// does not end an unlimited wait.
bool SetLock(int fd, short type, off_t byte, bool wait) {
    struct flock lk = {};
    lk.l_type = type;
    lk.l_whence = SEEK_SET;
    lk.l_start = byte;
    lk.l_len = 1;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lk) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// True when another open file description holds a lock on the byte that
// conflicts with an exclusive one; only tests.
bool OtherHolds(int fd, off_t byte) {
    struct flock lk = {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    lk.l_start = byte;
    lk.l_len = 1;
    // The kernel overwrites lk with the conflicting lock, or sets F_UNLCK when there is none; a
    // failed query reads as not held.
    return fcntl(fd, F_OFD_GETLK, &lk) == 0 && lk.l_type != F_UNLCK;
}

// Serialises create-or-open across processes, so "already existed" is exact.
class GuardLock {
public:
    explicit GuardLock(int fd) : m_fd(fd), m_held(SetLock(fd, F_WRLCK, kGuardByte, true)) {}
    ~GuardLock() {
        if (m_held) SetLock(m_fd, F_UNLCK, kGuardByte, false);
    }
    bool Held() const { return m_held; }

private:
    int m_fd;
    bool m_held;
};

std::string LockPath(const std::string& name) {
    if (!NamedMutex::IsValidName(name)) return "";
    std::string dir = SharedTempDir("mutex");
    return dir.empty() ? std::string() : dir + "/" + name + ".lock";
}

int OpenLockFile(const std::string& path, bool create) {
    // O_RDWR because an exclusive lock needs a writable descriptor and a shared one a readable
    // one. O_CLOEXEC matters for lifetime: a program started by exec would otherwise keep the
    // description, and with it the locks, open.
    int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
    int fd = open(path.c_str(), flags, 0600);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool NamedMutex::IsValidName(const std::string& name) {
    return !name.empty() && name.size() <= kMaxNameBytes &&
           name.find('/') == std::string::npos && name.find("..") == std::string::npos &&
           name.find('\0') == std::string::npos && name != ".";
}

NamedMutex::NamedMutex(std::string name, int fd) : m_name(std::move(name)), m_fd(fd) {}

NamedMutex::~NamedMutex() {
    // Closing the only descriptor of this open file description drops its locks.
    close(m_fd);
}

std::unique_ptr<NamedMutex> NamedMutex::Create(const std::string& name, bool initialOwner,
                                               bool* alreadyExisted) {
    if (alreadyExisted) *alreadyExisted = false;
    std::string path = LockPath(name);
    if (path.empty()) return nullptr;
    int fd = OpenLockFile(path, true);
    if (fd < 0) return nullptr;
    std::unique_ptr<NamedMutex> mutex(new NamedMutex(name, fd));
    bool existed = false, owned = false;
    {
        GuardLock guard(fd);
        if (!guard.Held()) return nullptr;
        // Tests locks, not the file: a lock file left by processes that have ended counts as new.
        // Test and shared lock must stay under one guard, or two creators could both see false.
        existed = OtherHolds(fd, kExistsByte);
        if (!SetLock(fd, F_RDLCK, kExistsByte, false)) return nullptr;
        // Nobody else has a handle, so nobody can own it: this cannot block.
        if (initialOwner && !existed) owned = SetLock(fd, F_WRLCK, kOwnerByte, false);
    }
    if (owned) {
        mutex->m_owner = std::this_thread::get_id();
        mutex->m_count = 1;
        mutex->m_busy = true;
    }
    if (alreadyExisted) *alreadyExisted = existed;
    return mutex;
}

std::unique_ptr<NamedMutex> NamedMutex::Open(const std::string& name) {
    std::string path = LockPath(name);
    if (path.empty()) return nullptr;
    int fd = OpenLockFile(path, false);
    if (fd < 0) return nullptr;
    std::unique_ptr<NamedMutex> mutex(new NamedMutex(name, fd));
    // Declared after mutex so that the guard byte is unlocked before an early return closes the
    // descriptor.
    GuardLock guard(fd);
    if (!guard.Held() || !OtherHolds(fd, kExistsByte)) return nullptr;
    if (!SetLock(fd, F_RDLCK, kExistsByte, false)) return nullptr;
    return mutex;
}

bool NamedMutex::Exists(const std::string& name) {
    std::string path = LockPath(name);
    if (path.empty()) return false;
    int fd = OpenLockFile(path, false);
    if (fd < 0) return false;
    bool exists = OtherHolds(fd, kExistsByte);
    close(fd);
    return exists;
}

bool NamedMutex::AcquireFileLock(int timeoutMs) {
    if (timeoutMs < 0) return SetLock(m_fd, F_WRLCK, kOwnerByte, true);
    // A blocking OFD lock has no time-out: poll, backing off up to 10 ms.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::microseconds(500);
    for (;;) {
        if (SetLock(m_fd, F_WRLCK, kOwnerByte, false)) return true;
        if (errno != EAGAIN && errno != EACCES) return false;
        auto now = Clock::now();
        if (now >= deadline) return false;
        // Pauses run 0.5, 1, 2, 4, 8, then 10 ms, cut to the time left, and one more try follows
        // the last sleep.
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
}

bool NamedMutex::Wait(int timeoutMs) {
    // One deadline covers both stages: with Wait(100), 60 ms spent on another thread leaves about
    // 40 ms for the file lock.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::unique_lock<std::mutex> lock(m_stateMutex);
    if (m_count > 0 && m_owner == std::this_thread::get_id()) {
        ++m_count;
        return true;
    }
    // Another thread of this process owns it through this handle: the file
    // lock would not stop us, so wait for that thread here first.
    while (m_busy) {
        if (timeoutMs < 0) {
            m_stateChanged.wait(lock);
        } else if (m_stateChanged.wait_until(lock, deadline) == std::cv_status::timeout) {
            if (m_busy) return false;
        }
    }
    // Claimed before the state lock is dropped: a second thread's SetLock on this descriptor would
    // succeed at once, giving two owners.
    m_busy = true;
    lock.unlock();
    int remaining = timeoutMs;
    if (timeoutMs >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        remaining = int(std::max<long long>(left.count(), 0));
    }
    bool owned = AcquireFileLock(remaining);
    lock.lock();
    if (owned) {
        m_owner = std::this_thread::get_id();
        m_count = 1;
    } else {
        m_busy = false;
        m_stateChanged.notify_all();
    }
    return owned;
}

bool NamedMutex::Release() {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (m_count == 0 || m_owner != std::this_thread::get_id()) return false;
    if (--m_count > 0) return true;
    // Must happen before m_stateMutex is released: a thread let in earlier would have its own
    // fresh lock removed by this unlock.
    SetLock(m_fd, F_UNLCK, kOwnerByte, false);
    m_owner = std::thread::id();
    m_busy = false;
    m_stateChanged.notify_all();
    return true;
}

} // namespace qlm
