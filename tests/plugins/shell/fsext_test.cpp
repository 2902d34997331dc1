// The image browser's extension (a copy in the install folder, beside the
// fake program) and the web-page editor's launcher.
#include "child_process.h"
#include "fsext_host.h"
#include "read_only_folder.h"
#include "shell_test_support.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace qlm::test {

namespace {

constexpr const char* kCannotRun = "无法运行 Quenra Lumivo Pro - 系统资源太低。";

// The base class is constructed first, so m_install already exists when the module is copied into
// it.
class FsExtTest : public InstallFolderTest {
protected:
    FsExtTest() { fs::copy_file(QLM_QLMFSEXT, m_install + "/QlmFsExt.so"); }
};

// The address of a static is never null and is the same at each call, so a message box's owner can
// be compared with it. It is only a token, not a real window.
HWND Window() {
    static int token;
    return reinterpret_cast<HWND>(&token);
}

} // namespace

TEST_F(FsExtTest, MenuTextsFillBothHalvesOfTheBuffer) {
    FsExtHost host(m_install + "/QlmFsExt.so");
    ASSERT_TRUE(host.Loaded());
    std::string menu, help;
    EXPECT_EQ(host.MenuTexts(&menu, &help), 1);
    EXPECT_EQ(menu, "Lumivo Pro 3.0(&S)...");
    EXPECT_EQ(help, "以 Quenra Lumivo Pro 优化图像文件");
}

// The quotes round the first path must be gone in the record, while its space stays. The program
// gets the record's digits as its argument, not the paths.
TEST_F(FsExtTest, RunWritesTheListWithoutQuotesAndStartsTheProgramBesideIt) {
    FsExtHost host(m_install + "/QlmFsExt.so");
    EXPECT_EQ(host.Run(Window(), {"\"/p/a b.png\"", "/p/c.png"}), 1);
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(FileList(records[0]), "/p/a b.png|/p/c.png|");
    const std::vector<std::string> expected{"program " + m_install + "/qlmpro", "arg /fs",
                                            "arg " + records[0], "done"};
    EXPECT_EQ(WaitForRuns(1), expected);
    EXPECT_TRUE(prompts.boxes.empty());
}

// Each of these requests returns 1, just as a successful one does, so the return value tells
// nothing. The checks at the end cover them all together: no record, no message and no run.
TEST_F(FsExtTest, NothingToDoForANullOrEmptyListOrAnotherRequest) {
    FsExtHost host(m_install + "/QlmFsExt.so");
    EXPECT_EQ(host.Call(Window(), 2, nullptr), 1);
    EXPECT_EQ(host.Run(Window(), {}), 1);
    EXPECT_EQ(host.Run(Window(), {"/p/x|y.png"}), 1); // its one path left out
    char buffer[512] = {};
    EXPECT_EQ(host.Call(Window(), 3, buffer), 1);
    EXPECT_EQ(host.Call(Window(), 1, nullptr), 1);
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_FALSE(fs::exists(m_install + "/run.txt"));
}

// Differs from the context-menu extension, which on a failed start shows nothing and deletes its
// record.
TEST_F(FsExtTest, WithoutTheProgramTheMessageShowsAndTheRecordStays) {
    fs::remove(m_install + "/qlmpro");
    FsExtHost host(m_install + "/QlmFsExt.so");
    EXPECT_EQ(host.Run(Window(), {"/p/a.png"}), 1);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, kCannotRun);
    EXPECT_EQ(prompts.boxes[0].caption, "Quenra Lumivo Pro");
    // The window passed to the call must own the message box.
    EXPECT_EQ(prompts.boxes[0].owner, Window());
    EXPECT_EQ(prompts.boxes[0].type, UINT(MB_OK | MB_ICONERROR));
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(FileList(records[0]), "/p/a.png|");
}

TEST_F(FsExtTest, AStoreThatCannotBeWrittenGivesTheRegistryMessage) {
    FsExtHost host(m_install + "/QlmFsExt.so");
    RegistryReset();
    ReadOnlyFolder readOnly(env.RegistryDir());
    // Where the folder could still be written, the failure under test would not happen, so the
    // test is skipped with the reason.
    if (!readOnly.Active()) GTEST_SKIP() << readOnly.Why();
    EXPECT_EQ(host.Run(Window(), {"/p/a.png"}), 1);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, "无法运行 Quenra Lumivo Pro - 系统注册表访问失败。");
    EXPECT_TRUE(Records().empty());
    // Without a record there is nothing to hand over, so the program must not have been started
    // either.
    EXPECT_FALSE(fs::exists(m_install + "/run.txt"));
}

using LauncherTest = InstallFolderTest;

TEST_F(LauncherTest, StartsTheProgramOfItsOwnFolderInTheEditorMode) {
    // The start has to cope with a space in the folder's path; without one in the name the test
    // would pass without showing that.
    ASSERT_NE(m_install.find(' '), std::string::npos);
    fs::copy_file(QLM_QLMFPRUN, m_install + "/qlmfprun");
    const ProgramRun run = RunToEnd(m_install + "/qlmfprun", {});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.output, "");
    // Three lines instead of four: this mode passes no record.
    const std::vector<std::string> expected{"program " + m_install + "/qlmpro", "arg /fp",
                                            "done"};
    EXPECT_EQ(WaitForRuns(1), expected);
}

// The exit code is 0 here as after a good start, so the printed text is the only sign of the
// failure. The box's caption appears in it in square brackets.
TEST_F(LauncherTest, WithoutTheProgramItSaysSoAndStillEndsWithZero) {
    fs::remove(m_install + "/qlmpro");
    fs::copy_file(QLM_QLMFPRUN, m_install + "/qlmfprun");
    const ProgramRun run = RunToEnd(m_install + "/qlmfprun", {});
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.output.find("Unable to run Quenra Lumivo Pro - system resources are too low."),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("[Quenra Lumivo Pro]"), std::string::npos) << run.output;
}

} // namespace qlm::test
