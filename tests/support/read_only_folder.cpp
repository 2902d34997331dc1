/*
 * Picks the method by effective user id and records which one took hold, so that the destructor
 * undoes just that one and Error() names the matching errno.
 */
#include "read_only_folder.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qlm::test {

ReadOnlyFolder::ReadOnlyFolder(const std::string& folder) : m_folder(folder) {
    if (geteuid() != 0) {
        m_chmodded = chmod(folder.c_str(), 0555) == 0;
        if (!m_chmodded)
            m_why = std::string("chmod: ") + std::strerror(errno);
        return;
    }
    if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        m_why = std::string("cannot mount a read-only folder: ") + std::strerror(errno);
        return;
    }
    // A bind mount ignores the read-only flag when it is first made, so a second call remounts it.
    // If that fails, the writable mount is detached again.
    if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        m_why = std::string("cannot remount read-only: ") + std::strerror(errno);
        umount2(folder.c_str(), MNT_DETACH);
        return;
    }
    m_mounted = true;
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (m_mounted)
        umount2(m_folder.c_str(), MNT_DETACH);
    if (m_chmodded)
        chmod(m_folder.c_str(), 0755);
}

int ReadOnlyFolder::Error() const {
    return m_mounted ? EROFS : EACCES;
}

} // namespace qlm::test
