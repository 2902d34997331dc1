/*
 * Prepares an install folder for each test and reads back what the code under test left in the
 * registry, the fake program's log and the debug output. The constructor creates the folder,
 * registers it and redirects the debug output into traces; the destructor puts the old sink and
 * current folder back.
 */
#include "shell_test_support.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace qlm::test {

// A failed ASSERT leaves only this function. The failure is recorded, but the calling test runs
// on.
void SetMachineValue(const char* key, const std::string& value, const char* name) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, key, &handle), ERROR_SUCCESS);
    ASSERT_TRUE(RegWriteString(handle, name, value));
    RegCloseKey(handle);
}

InstallFolderTest::InstallFolderTest() {
    m_oldFolder = fs::current_path().string();
    m_install = env.WorkDir() + "/Lumivo Pro";
    fs::create_directories(m_install);
    fs::create_symlink(QLM_FAKE_QLMPRO, m_install + "/qlmpro");
    SetInstallerPath(m_install);
    // The sink holds this, so it must be replaced before the fixture and its traces are gone.
    m_previousSink = SetDebugOutputSink([this](const std::string& text) { traces.push_back(text); });
}

InstallFolderTest::~InstallFolderTest() {
    SetDebugOutputSink(m_previousSink);
    // An extension made the install folder current.
    std::error_code ec;
    // The error_code form does not throw for a folder that cannot be entered; an exception leaving
    // a destructor would end the whole test program.
    fs::current_path(m_oldFolder, ec);
}

void InstallFolderTest::SetInstallerPath(const std::string& folder) {
    SetMachineValue(kTestInstallerKey, folder);
}

std::vector<std::string> InstallFolderTest::Records() {
    std::vector<std::string> names;
    HKEY ipc = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, (std::string(kTestProductKey) + "\\IPC").c_str(), &ipc) !=
        ERROR_SUCCESS)
        return names;
    std::string name;
    for (DWORD i = 0; RegEnumKey(ipc, i, &name) == ERROR_SUCCESS; ++i) names.push_back(name);
    RegCloseKey(ipc);
    return names;
}

std::string InstallFolderTest::FileList(const std::string& digits) {
    HKEY key = nullptr;
    const std::string path = std::string(kTestProductKey) + "\\IPC\\" + digits;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), &key) != ERROR_SUCCESS) return "<none>";
    std::string list;
    RegReadString(key, "FileList", &list);
    RegCloseKey(key);
    return list;
}

std::vector<std::string> InstallFolderTest::WaitForRuns(int runs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> lines;
    // Reads the log from its start on each pass, hence the clear. A time-out returns the lines
    // found so far, so the caller's comparison fails with the partial log in view.
    do {
        lines.clear();
        std::ifstream in(m_install + "/run.txt");
        int done = 0;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
            done += line == "done";
        }
        if (done >= runs) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return lines;
}

std::vector<std::string> InstallFolderTest::TracesFrom(const std::string& first) const {
    for (std::size_t i = 0; i < traces.size(); ++i)
        if (traces[i] == first) return {traces.begin() + std::ptrdiff_t(i), traces.end()};
    return {};
}

} // namespace qlm::test
