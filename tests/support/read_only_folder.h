// Makes a folder read-only for the life of the object: a read-only bind
// mount over it where the process may mount (root, whom permission bits do
// not stop), else its permission bits. Tests skip when neither holds.
#pragma once

#include <string>

namespace qlm::test {

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::string& folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // False when the folder could not be made read-only; Why() tells.
    bool Active() const { return m_mounted || m_chmodded; }
    const std::string& Why() const { return m_why; }
    // The errno value a write into the folder fails with.
    int Error() const;

private:
    std::string m_folder;
    bool m_mounted = false;
    bool m_chmodded = false;
    std::string m_why;
};

} // namespace qlm::test
