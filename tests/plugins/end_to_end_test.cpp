// psfilter_host hands an image to the real program, which the plug-in starts
// offscreen from the build folder.
#include "plugin_test_support.h"
#include "psfilter_host.h"

#include "process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace {

using namespace qlm::test;
namespace fs = std::filesystem;

// The children of this process running the program.
std::vector<int> ProgramChildren() {
    std::vector<int> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos || text.find("(qlmpro)") == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(text.c_str() + close + 2, "%c %d", &state, &ppid) == 2 && ppid == getpid())
            pids.push_back(std::stoi(name));
    }
    return pids;
}

class EndToEnd : public ::testing::Test, public PluginTestBase {};

TEST_F(EndToEnd, TheProgramTakesTheImageAndHoldsTheMutexWhileItRuns) {
    SetInstallerPath(fs::path(QLM_QLMPRO).parent_path().string());
    PsFilterHost host;
    ASSERT_TRUE(host.Loaded());
    host.window = windows.Create();
    bool sawFileGone = false;
    int ended = 0;
    windows.onPump = [&] {
        // The program holds the mutex (the pump runs only then); once it has
        // read and deleted the exchange file, the test ends it.
        EXPECT_FALSE(windows.Enabled(host.window));
        if (!HandoverFiles().empty() || sawFileGone) return true;
        sawFileGone = true;
        for (int pid : ProgramChildren())
            if (kill(pid, SIGTERM) == 0) ++ended;
        return true;
    };
    EXPECT_EQ(host.Run(SyntheticImage::Rgb(64, 48)), 1);
    EXPECT_TRUE(sawFileGone);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(windows.Enabled(host.window));
    EXPECT_EQ(windows.raised, std::vector<HWND>{host.window});
    WaitForMutexGone();
    EXPECT_TRUE(prompts.boxes.empty());
}

} // namespace
