/*
 * Starts real system programs and checks what can be learned of them afterwards: exit code,
 * arguments as received, and whether they still run. The pid filled in by StartProcess goes to
 * WaitProcess, which returns true only when it has collected an exit code within its time limit. A
 * child can be collected once, so the order of waits and running checks in each test matters.
 */
#include "process.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(ProcessTest, ExitCodesAreReported) {
    struct Case {
        const char* program;
        int exitCode;
    };
    for (const Case& c : {Case{"/bin/true", 0}, Case{"/bin/false", 1}}) {
        int pid = 0, code = -1;
        ASSERT_TRUE(qlm::StartProcess(c.program, {}, &pid)) << c.program;
        ASSERT_TRUE(qlm::WaitProcess(pid, -1, &code));
        EXPECT_EQ(code, c.exitCode) << c.program;
        EXPECT_FALSE(qlm::WaitProcess(pid, 0, &code)); // collected already
    }
    int pid = 0;
    // A program that cannot be started is reported by StartProcess itself, not later through an
    // exit code.
    EXPECT_FALSE(qlm::StartProcess("/nonexistent/program", {}, &pid));
    EXPECT_FALSE(qlm::StartProcess("", {}, &pid));
}

// No shell sees the arguments: each arrives as one argument, byte for byte.
TEST(ProcessTest, ArgumentsArriveUnchanged) {
    qlm::test::ScopedTestEnv env;
    const std::string out = env.WorkDir() + "/args.txt";
    const std::vector<std::string> passed = {
        "a b", "\"quoted\"", "'single'", "$HOME", "*", "; touch x", "back\\slash", "", "C:\\a b"};
    // With -c, sh takes the first argument after the script as $0, so out names the file and "$@"
    // holds just the passed strings.
    std::vector<std::string> args = {"-c", "printf '%s\\n' \"$@\" > \"$0\"", out};
    args.insert(args.end(), passed.begin(), passed.end());
    int pid = 0, code = -1;
    ASSERT_TRUE(qlm::StartProcess("/bin/sh", args, &pid));
    ASSERT_TRUE(qlm::WaitProcess(pid, -1, &code));
    ASSERT_EQ(code, 0);
    std::string expected;
    for (const std::string& arg : passed) expected += arg + "\n";
    EXPECT_EQ(qlm::test::ReadFileBytes(out), expected);
}

TEST(ProcessTest, WaitTimesOutWhileRunning) {
    int pid = 0, code = -1;
    ASSERT_TRUE(qlm::StartProcess("/bin/sleep", {"30"}, &pid));
    EXPECT_FALSE(qlm::WaitProcess(pid, 20, &code));
    EXPECT_TRUE(qlm::ProcessIsRunning(pid));
    kill(pid, SIGKILL);
    ASSERT_TRUE(qlm::WaitProcess(pid, 5000, &code));
    // A child ended by a signal reports 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ(code, 128 + SIGKILL);
    EXPECT_FALSE(qlm::ProcessIsRunning(pid));
}

// An ended child not yet collected is not running, and its code is kept.
TEST(ProcessTest, EndedChildIsNotRunning) {
    int pid = 0, code = -1;
    ASSERT_TRUE(qlm::StartProcess("/bin/false", {}, &pid));
    siginfo_t info = {};
    // WNOWAIT waits for the end but leaves the child uncollected, which the WaitProcess below
    // depends on.
    ASSERT_EQ(waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(qlm::ProcessIsRunning(pid));
    ASSERT_TRUE(qlm::WaitProcess(pid, 0, &code));
    EXPECT_EQ(code, 1);
}

TEST(ProcessTest, CurrentProgram) {
    const std::filesystem::path path = qlm::CurrentProgramPath();
    EXPECT_EQ(path.filename(), "platform_tests");
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(qlm::CurrentProgramFolder(), path.parent_path().string());
}

} // namespace
