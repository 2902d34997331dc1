// Points the registry store and the temporary root at a fresh folder for the
// life of a test, and puts everything back afterwards.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Sets environment variables for the life of a test and puts them back.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    void Set(const char* name, const std::string& value);
    void Unset(const char* name);

private:
    void Remember(const char* name);
    std::vector<std::pair<std::string, std::optional<std::string>>> m_old;
};

} // namespace qlm::test
