// Points the registry store and the temporary root at a fresh folder for the
// life of a test, and puts everything back afterwards.
#pragma once

#include <string>

namespace qlm::test {

class ScopedTestEnv {
public:
    ScopedTestEnv();
    ~ScopedTestEnv();
    ScopedTestEnv(const ScopedTestEnv&) = delete;
    ScopedTestEnv& operator=(const ScopedTestEnv&) = delete;

    const std::string& Folder() const { return m_folder; }
    std::string RegistryDir() const { return m_folder + "/registry"; }
    std::string TempDir() const { return m_folder + "/temp"; }
    // A scratch folder for the test's own files (outside the temporary root).
    std::string WorkDir() const { return m_folder + "/work"; }

private:
    std::string m_folder;
    std::string m_oldRegistry, m_oldTemp;
    bool m_hadRegistry = false, m_hadTemp = false;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);

} // namespace qlm::test
