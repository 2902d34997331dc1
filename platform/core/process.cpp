/*
 * Starts child programs, waits for them and asks the system about running ones. StartProcess
 * either gives the pid to the caller, who then has to collect the child with WaitProcess, or
 * leaves the collecting to a detached thread. A wait with a time limit goes in two steps:
 * WaitForEnd notices the end without taking the status, then TryCollect takes it. The kernel gives
 * out a child's status once, so a pid is spent after a successful WaitProcess.
 */
#include "process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qlm {

namespace {

// exit(3) gives 3; a child killed by SIGKILL (9) gives 137.
int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// 1: collected, 0: still running, -1: not our child.
int TryCollect(pid_t pid, int* exitCode) {
    int status = 0;
    pid_t rc;
    do {
        rc = waitpid(pid, &status, WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return -1;
    if (rc == 0) return 0;
    if (exitCode) *exitCode = ExitCodeOf(status);
    return 1;
}

// Waits for the child to end without collecting it; false on time-out.
bool WaitForEnd(pid_t pid, int timeoutMs) {
#ifdef SYS_pidfd_open
    // A pidfd turns readable when its process ends, so poll can sleep until then. If the call
    // fails, control falls through to the loop below.
    int pidFd = int(syscall(SYS_pidfd_open, pid, 0));
    if (pidFd >= 0) {
        pollfd pfd = {pidFd, POLLIN, 0};
        // The deadline is fixed once, so a poll restarted after a signal waits only for the time
        // that is left.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int rc;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Clamped at 0 because poll takes a negative time as no limit; once the deadline has
            // passed this is a last check without waiting.
            rc = poll(&pfd, 1, int(std::max<long long>(left.count(), 0)));
            if (rc >= 0 || errno != EINTR) break;
        }
        close(pidFd);
        return rc > 0;
    }
#endif
    // Kernels without pidfd: poll the child with short pauses.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        siginfo_t info = {};
        // WNOWAIT leaves the status for TryCollect. An error counts as ended, so that TryCollect
        // reports it at once instead of the time running out.
        if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
        // With WNOHANG, waitid also succeeds when nothing has ended; si_pid is then 0, which tells
        // the two cases apart.
        if (info.si_pid == pid) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

std::vector<std::string> ProcessArgv(const std::string& program,
                                     const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

bool StartProcess(const std::string& program, const std::vector<std::string>& args, int* pid) {
    if (program.empty()) return false;
    // argv points into these strings, so they have to live until posix_spawn returns.
    const std::vector<std::string> given = ProcessArgv(program, args);
    std::vector<char*> argv;
    argv.reserve(given.size() + 1);
    for (const std::string& arg : given) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    if (pid) {
        *pid = int(child);
    } else {
        // Nobody will wait for it: collect it so that it leaves no zombie.
        std::thread([child] {
            int status;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    return true;
}

bool WaitProcess(int pid, int timeoutMs, int* exitCode) {
    // waitpid reads 0 and negative numbers as process groups or any child, so they are refused
    // here.
    if (pid <= 0) return false;
    if (timeoutMs < 0) {
        int status = 0;
        pid_t rc;
        do {
            rc = waitpid(pid_t(pid), &status, 0);
        } while (rc < 0 && errno == EINTR);
        if (rc != pid_t(pid)) return false;
        if (exitCode) *exitCode = ExitCodeOf(status);
        return true;
    }
    int rc = TryCollect(pid_t(pid), exitCode);
    // Nonzero settles it without waiting: 1 is collected, -1 is not our child.
    if (rc != 0) return rc > 0;
    if (!WaitForEnd(pid_t(pid), timeoutMs)) return false;
    return TryCollect(pid_t(pid), exitCode) > 0;
}

bool ProcessIsRunning(int pid) {
    if (pid <= 0) return false;
    // Signal 0 sends nothing and only tests for the process; EPERM means that it exists but may
    // not be signalled by us.
    if (kill(pid_t(pid), 0) != 0 && errno != EPERM) return false;
    // A child that ended but was not collected still answers kill().
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself hold ')' or spaces, so the last ')' is
    // sought. In "42 (a) b) S 1" the state S is two characters after it.
    size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return true;
    char state = text[close + 2];
    return state != 'Z' && state != 'X';
}

std::string CurrentProgramPath() {
    std::error_code ec;
    // The error_code overload reports a failure in ec instead of throwing, and the result is then
    // "".
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

std::string CurrentProgramFolder() {
    std::string path = CurrentProgramPath();
    return path.empty() ? std::string() : std::filesystem::path(path).parent_path().string();
}

} // namespace qlm
