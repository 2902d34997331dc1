// Permission bits of written files, and the umask they are written under.
#pragma once

#include <map>
#include <string>

namespace qlm::test {

// The permission bits of every regular file below a folder, by its path
// relative to the folder.
std::map<std::string, unsigned> FileModes(const std::string& folder);

// Sets the process umask for the life of the object.
class ScopedUmask {
public:
    explicit ScopedUmask(unsigned mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    unsigned m_old;
};

} // namespace qlm::test
