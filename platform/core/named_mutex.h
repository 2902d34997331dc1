// Named mutexes shared by the processes of one user, with the meaning of the
// original platform: a mutex exists while any process has a handle open, one
// handle at a time owns it, and an owner that dies releases it.
//
// Each name is a lock file under TempRoot() + "/mutex". Every open handle
// holds a shared OFD lock on byte 0 (so "exists" is a lock test), ownership is
// an exclusive OFD lock on byte 1, and byte 2 guards create-or-open so that
// two processes never both believe they created the mutex. The kernel drops
// the locks when the handle is closed or its process dies, even on SIGKILL.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qlm {

class NamedMutex {
public:
    static constexpr int kInfinite = -1;

    // Creates the mutex, or opens it when it already exists; *alreadyExisted
    // (optional) says which. As on the original platform, initialOwner takes
    // ownership only when the mutex was created by this call. Null when the
    // name is invalid or the lock file cannot be made.
    static std::unique_ptr<NamedMutex> Create(const std::string& name, bool initialOwner,
                                              bool* alreadyExisted = nullptr);
    // Opens an existing mutex; null when none exists.
    static std::unique_ptr<NamedMutex> Open(const std::string& name);
    // True when some handle of the mutex is open in any process. Takes
    // nothing, so an owner keeps its ownership.
    static bool Exists(const std::string& name);
    // Names are single file names: no "/", no "..", at most 200 bytes.
    static bool IsValidName(const std::string& name);

    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Takes ownership, waiting up to timeoutMs (kInfinite: no limit); true
    // when owned. The owning thread may wait again and then releases as many
    // times. An owner that died counts as released.
    bool Wait(int timeoutMs = kInfinite);
    // Gives up one level of ownership; false when the calling thread does not
    // own the mutex.
    bool Release();

    const std::string& Name() const { return m_name; }

private:
    NamedMutex(std::string name, int fd);
    bool AcquireFileLock(int timeoutMs);

    const std::string m_name;
    const int m_fd;
    std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    std::thread::id m_owner;
    int m_count = 0;
    bool m_busy = false; // owned, or a thread of this handle is taking it
};

} // namespace qlm
