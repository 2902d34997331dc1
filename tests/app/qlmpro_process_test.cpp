// The program itself: started offscreen with a fresh store, it builds its
// frame; ending the session closes it and the run's settings are stored.
#include "child_process.h"
#include "registry.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

const char* const kProductKey = "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0";

// The size of a value of the current user's product key, -1 when missing.
long ValueSize(const std::string& subkey, const char* name, DWORD* type = nullptr) {
    qlm::RegistryReset();
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, (std::string(kProductKey) + "\\" + subkey).c_str(), &key) !=
        ERROR_SUCCESS)
        return -1;
    DWORD t = 0, size = 0;
    const LSTATUS rc = RegQueryValueEx(key, name, &t, nullptr, &size);
    RegCloseKey(key);
    if (type) *type = t;
    return rc == ERROR_SUCCESS ? long(size) : -1;
}

TEST(QlmproProgram, StartsWithAFreshStoreAndSavesItsSettingsWhenClosed) {
    qlm::test::ScopedTestEnv env;
    setenv("QLM_ANNOUNCE_READY", "1", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qlm::test::ChildProcess program(QLM_QLMPRO, {});
    unsetenv("QLM_ANNOUNCE_READY");
    ASSERT_TRUE(program.Started());
    ASSERT_EQ(program.ReadLine(), "ready");
    // Nothing is stored before the run ends.
    EXPECT_EQ(ValueSize("UI Settings", "Data"), -1);

    ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
    EXPECT_EQ(program.Finish(), 0);

    DWORD type = 0;
    EXPECT_EQ(ValueSize("Prefer Settings", "Flag", &type), 4);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(ValueSize("UI Settings", "Data", &type), 136);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_GT(ValueSize("Settings\\Bars", "Layout"), 0);
    // Where the host plug-ins find the program.
    qlm::RegistryReset();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE,
                           "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\qlmpro.exe",
                           &key),
              ERROR_SUCCESS);
    std::string path;
    EXPECT_TRUE(qlm::RegReadString(key, "", &path));
    EXPECT_EQ(path, QLM_QLMPRO);
    RegCloseKey(key);
}

// The session ends while the start-up error box is open (a file that cannot be
// read, given on the command line): the program ends at once, as closing the
// box ends the failed start-up (exit code 1), and keeps its settings.
TEST(QlmproProgram, EndsOnTerminationWhileTheStartUpBoxIsOpen) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        qlm::test::ScopedTestEnv env;
        const std::string damaged = env.Folder() + "/damaged.png";
        ASSERT_TRUE(qlm::test::WriteFileBytes(damaged, "not an image"));
        setenv("QLM_ANNOUNCE_READY", "1", 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        qlm::test::ChildProcess program(QLM_QLMPRO, {damaged});
        unsetenv("QLM_ANNOUNCE_READY");
        ASSERT_TRUE(program.Started());
        ASSERT_EQ(program.ReadLine().rfind("box ", 0), 0u);
        ASSERT_EQ(kill(program.Pid(), signal), 0);
        // Whatever else start-up would ask is answered unseen: no more boxes.
        EXPECT_EQ(program.ReadAll().find("box "), std::string::npos);
        EXPECT_EQ(program.Finish(), 1);
        EXPECT_EQ(ValueSize("UI Settings", "Data"), 136);
    }
}

} // namespace
