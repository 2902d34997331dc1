/*
 * Gives a test its own folder and points the environment variables for registry, temporary files
 * and desktop data into it, then puts all of it back. The constructor saves old values before it
 * sets new ones, and the destructor works from the saved values. ScopedEnv does the same for
 * single variables through a list of changes. The environment belongs to the whole process, so
 * overlapping objects must end in the reverse order of their creation.
 */
#include "test_env.h"

#include "registry.h"
#include "temp_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qlm::test {

namespace {
// had tells an unset variable from an empty one; old is left untouched when the variable is unset.
void Remember(const char* name, std::string* old, bool* had) {
    const char* v = std::getenv(name);
    *had = v != nullptr;
    if (v) *old = v;
}
void Restore(const char* name, const std::string& old, bool had) {
    if (had) setenv(name, old.c_str(), 1);
    else unsetenv(name);
}

// The desktop's per-user folders (XDG_DATA_HOME, XDG_CONFIG_HOME) point into
// the test's folder too, so that no desktop entry reaches the user's own;
// what they were is kept here per environment.
struct SavedDesktopFolders {
    std::string data, config;
    bool hadData = false, hadConfig = false;
};
std::map<const ScopedTestEnv*, SavedDesktopFolders>& DesktopFoldersOf() {
    static std::map<const ScopedTestEnv*, SavedDesktopFolders> saved;
    return saved;
}
} // namespace

ScopedTestEnv::ScopedTestEnv() {
    // mkdtemp writes the chosen name over the X's, so it needs a writable string.
    std::string tmpl = (fs::temp_directory_path() / "qlmtest.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_folder = tmpl;
    fs::create_directories(RegistryDir());
    fs::create_directories(WorkDir());
    Remember("QLM_REGISTRY_DIR", &m_oldRegistry, &m_hadRegistry);
    Remember("QLM_TEMP_DIR", &m_oldTemp, &m_hadTemp);
    // References into a std::map survive later inserts, so saved stays valid here.
    SavedDesktopFolders& saved = DesktopFoldersOf()[this];
    Remember("XDG_DATA_HOME", &saved.data, &saved.hadData);
    Remember("XDG_CONFIG_HOME", &saved.config, &saved.hadConfig);
    setenv("QLM_REGISTRY_DIR", RegistryDir().c_str(), 1);
    setenv("QLM_TEMP_DIR", TempDir().c_str(), 1);
    setenv("XDG_DATA_HOME", (m_folder + "/xdg-data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_folder + "/xdg-config").c_str(), 1);
    RegistryReset();
    TempRootReset();
}

ScopedTestEnv::~ScopedTestEnv() {
    // Both resets run while the variables still name the test's folder and the folder still
    // exists.
    RegistryReset();
    TempRootReset();
    Restore("QLM_REGISTRY_DIR", m_oldRegistry, m_hadRegistry);
    Restore("QLM_TEMP_DIR", m_oldTemp, m_hadTemp);
    // A copy, because the entry is erased on the next line.
    const SavedDesktopFolders saved = DesktopFoldersOf()[this];
    DesktopFoldersOf().erase(this);
    Restore("XDG_DATA_HOME", saved.data, saved.hadData);
    Restore("XDG_CONFIG_HOME", saved.config, saved.hadConfig);
    std::error_code ec;
    // The error code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(m_folder, ec);
}

std::string ReadFileBytes(const std::string& path) {
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

void ScopedEnv::Set(const char* name, const std::string& value) {
    Remember(name);
    setenv(name, value.c_str(), 1);
}

void ScopedEnv::Unset(const char* name) {
    Remember(name);
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    // Newest first, so a variable changed twice ends at its first value: a set to b and then to c
    // goes back to b, then to a.
    for (auto it = m_old.rbegin(); it != m_old.rend(); ++it) {
        if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
        else unsetenv(it->first.c_str());
    }
}

void ScopedEnv::Remember(const char* name) {
    const char* v = std::getenv(name);
    m_old.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
}

} // namespace qlm::test
