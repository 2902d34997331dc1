// Starting and watching other programs. Programs are started with an argument
// list, never through a shell, so no argument is ever interpreted.
#pragma once

#include <string>
#include <vector>

namespace qlm {

// Starts the program (a path; no search of PATH) with the arguments (argv[0]
// is the program itself). With pid null the child is reaped in the
// background; otherwise the caller collects it with WaitProcess. False when
// the program cannot be started.
bool StartProcess(const std::string& program, const std::vector<std::string>& args, int* pid);
// The argument vector StartProcess gives the new program: the program, then
// the arguments.
std::vector<std::string> ProcessArgv(const std::string& program,
                                     const std::vector<std::string>& args);

// Waits up to timeoutMs (-1: no limit) for a child started by StartProcess to
// end and collects it; *exitCode gets its exit status, or 128 + the signal
// that ended it. False on time-out or when pid is not a child of ours.
bool WaitProcess(int pid, int timeoutMs, int* exitCode);

// True while the process exists and has not ended (an ended child that was
// not collected yet does not count).
bool ProcessIsRunning(int pid);

// The running program's file and its folder; "" when unknown.
std::string CurrentProgramPath();
std::string CurrentProgramFolder();

} // namespace qlm
