// The registrar's entries read the way the shell reads them, and the crop
// library's context-menu switch running the real registrar.
#include "child_process.h"
#include "desktop_entries.h"
#include "shell_host.h"
#include "shell_test_support.h"
#include "test_application.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <dlfcn.h>

namespace fs = std::filesystem;

namespace qlm::test {

namespace {

// Polls every 50 ms, at most 10 s, until done() holds.
bool PollUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace

using AcrossModulesTest = InstallFolderTest;

TEST_F(AcrossModulesTest, RegisteredHandlerStartsTheProgramAndTheSwitchTurnsItOffAndOn) {
    fs::create_symlink(QLM_QLMSHEXT, m_install + "/qlmshext.so");
    ASSERT_EQ(RunToEnd(QLM_QLMSHREG, {"/it"}).code, 0);

    const auto handler = FindContextMenuHandler(".png");
    ASSERT_TRUE(handler.has_value());
    EXPECT_EQ(handler->module, m_install + "/qlmshext.so");
    EXPECT_EQ(handler->threadingModel, "Apartment");
    ShellHost host(handler->module);
    ASSERT_TRUE(host.Loaded());
    EXPECT_EQ(host.Invoke(handler->clsid, {"/p/a.png"}), S_OK);
    const auto log = WaitForRuns(1);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "program " + m_install + "/qlmpro");
    EXPECT_EQ(log[1], "arg /cm");

    TestApplication();
    void* util = dlopen(QLM_UTIL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(util, nullptr) << dlerror();
    auto* setMenu = reinterpret_cast<int (*)(int)>(dlsym(util, "QlmSetContextMenu"));
    auto* menuState = reinterpret_cast<int (*)()>(dlsym(util, "QlmContextMenuState"));
    ASSERT_TRUE(setMenu && menuState);
    EXPECT_EQ(menuState(), 1);

    // The switch takes the file managers' entries away and back with the handler.
    const std::string entry = ContextMenuEntryPaths(CurrentXdgFolders())[0];
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_GT(setMenu(0), 31);
    EXPECT_TRUE(PollUntil([&] {
        return !FindContextMenuHandler(".png") && menuState() == 0 && !fs::exists(entry);
    }));
    EXPECT_GT(setMenu(1), 31);
    EXPECT_TRUE(PollUntil([&] {
        return FindContextMenuHandler(".png") && menuState() == 1 && fs::exists(entry);
    }));
    dlclose(util);
}

} // namespace qlm::test
