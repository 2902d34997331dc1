// The set-up library loaded by a host that calls its two exports, with a
// copy of the registrar in a temporary install folder.
#include "child_process.h"
#include "com.h"
#include "registry_view.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <dlfcn.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace qlm::test {

namespace {

const std::string kInstaller = "Software\\Quenra Systems\\Quenra Lumivo Pro\\3.0\\Installer";
const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// What the installer does with the library: load it and call an export.
class SetupHost {
public:
    SetupHost() : m_handle(dlopen(QLM_SETUPHELP, RTLD_NOW | RTLD_LOCAL)) {}
    ~SetupHost() {
        if (m_handle) dlclose(m_handle);
    }
    int Call(const char* name) const {
        // A library that did not load and an export that was not found both end as -1, so either
        // one fails a test that expects 0.
        auto* proc = reinterpret_cast<int (*)()>(m_handle ? dlsym(m_handle, name) : nullptr);
        return proc ? proc() : -1;
    }

private:
    // Owned by this object and closed with it; null when loading failed.
    void* m_handle;
};

class SetupLibraryTest : public ::testing::Test {
protected:
    // m_install is built from env, so env must stay declared before it: members are initialised in
    // the order of declaration.
    SetupLibraryTest() : m_install(env.WorkDir() + "/Lumivo Pro") { fs::create_directories(m_install); }

    void Touch(const std::string& name, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
        WriteFileBytes(m_install + "/" + name, "x");
        fs::permissions(m_install + "/" + name, perms);
    }

    ScopedTestEnv env;
    SetupHost host;
    std::string m_install;
};

} // namespace

// A registrar and a help index file both lie ready in the folder, but no key names that folder.
// The call still returns 0, and neither the log-on entry nor the file may be touched.
TEST_F(SetupLibraryTest, WithoutTheInstallerKeyNothingRuns) {
    fs::copy_file(QLM_QLMSHREG, m_install + "/qlmshreg");
    ASSERT_EQ(RunToEnd(QLM_QLMSHREG, {"/it"}).code, 0); // folder unknown: only the Run value
    Touch("a.GID");
    EXPECT_EQ(host.Call("UninstInitialize"), 0);
    EXPECT_TRUE(TextValue(HKEY_LOCAL_MACHINE, kRun, "qlmshreg"));
    EXPECT_TRUE(fs::exists(m_install + "/a.GID"));
}

TEST_F(SetupLibraryTest, InitializeRunsTheRegistrarToItsEndAndDeletesHelpIndexFiles) {
    fs::copy_file(QLM_QLMSHREG, m_install + "/qlmshreg");
    PutText(HKEY_LOCAL_MACHINE, kInstaller, "Path", m_install);
    ASSERT_EQ(RunToEnd(QLM_QLMSHREG, {"/it"}).code, 0);
    const std::string clsidKey =
        "Software\\Classes\\CLSID\\" + GuidToString(kContextMenuHandlerClsid);
    // Without this check the later test for the key's absence could pass although nothing had been
    // registered.
    ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, clsidKey));
    // No write permission on this one: the library must delete read-only files too. The names also
    // mix upper and lower case, since the match has to ignore case.
    Touch("a.GID", fs::perms::owner_read | fs::perms::group_read);
    Touch("b.gid");
    // The control: an ordinary file beside the others that must survive.
    Touch("c.txt");
    Touch("d.Fts");
    Touch("e.CFG");
    Touch("f.ftg");
    // A folder whose name fits the pattern has to stay, as only files are to be deleted.
    fs::create_directories(m_install + "/keep.gid");

    EXPECT_EQ(host.Call("UninstInitialize"), 0);
    // The registrar ended before the call returned.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, clsidKey));
    EXPECT_FALSE(TextValue(HKEY_LOCAL_MACHINE, kRun, "qlmshreg"));
    for (const char* gone : {"a.GID", "b.gid", "d.Fts", "e.CFG", "f.ftg"})
        EXPECT_FALSE(fs::exists(m_install + "/" + gone)) << gone;
    EXPECT_TRUE(fs::exists(m_install + "/c.txt"));
    EXPECT_TRUE(fs::is_directory(m_install + "/keep.gid"));

    // Without the registrar beside it the files still go.
    fs::remove(m_install + "/qlmshreg");
    // A new file is needed because the first call already removed the others.
    Touch("g.gid");
    EXPECT_EQ(host.Call("UninstInitialize"), 0);
    EXPECT_FALSE(fs::exists(m_install + "/g.gid"));
}

// A key's values do not protect it, but a sub-key does. The product keys go with their values, and
// "Frameseek Extensions" goes together with its "1.0".
TEST_F(SetupLibraryTest, UnInitializeDeletesOnlyKeysWithoutSubKeys) {
    PutText(HKEY_LOCAL_MACHINE, "Software\\Quenra Systems\\Frameseek Extensions\\1.0", "x", "1");
    PutText(HKEY_LOCAL_MACHINE, "Software\\Quenra Systems\\Quenra Lumivo Pro", "Left", "1");
    // This foreign product keeps the shared parent key alive in the machine hive. The user hive
    // has no such neighbour, so there the parent goes as well, in spite of its own value.
    PutText(HKEY_LOCAL_MACHINE, "Software\\Quenra Systems\\Other Product\\1.0", "Path", "/x");
    PutText(HKEY_CURRENT_USER, "Software\\Quenra Systems\\Quenra Lumivo Pro", "Left", "1");
    PutText(HKEY_CURRENT_USER, "Software\\Quenra Systems", "Value", "1");

    EXPECT_EQ(host.Call("UninstUnInitialize"), 0);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Quenra Systems\\Frameseek Extensions"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Quenra Systems\\Quenra Lumivo Pro"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Quenra Systems\\Other Product\\1.0"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Quenra Systems"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Quenra Systems"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software"));
    // A second call finds the product keys already gone and must still report 0.
    EXPECT_EQ(host.Call("UninstUnInitialize"), 0);
}

} // namespace qlm::test
