/*
 * Collects file modes into a map sorted by relative path, and swaps the process umask in and out
 * around a scope.
 */
#include "file_modes.h"

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace qlm::test {

std::map<std::string, unsigned> FileModes(const std::string& folder) {
    std::map<std::string, unsigned> modes;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        struct stat st {};
        // The mask drops the file type and keeps the setuid, setgid and sticky bits.
        if (lstat(entry.path().c_str(), &st) == 0)
            modes[fs::relative(entry.path(), folder, ec).string()] = unsigned(st.st_mode & 07777);
    }
    return modes;
}

// umask() returns the mask it replaces, so one call both sets and saves.
ScopedUmask::ScopedUmask(unsigned mask) : m_old(umask(mode_t(mask))) {}

ScopedUmask::~ScopedUmask() { umask(mode_t(m_old)); }

} // namespace qlm::test
