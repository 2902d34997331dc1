// A program run as a second process with pipes on its stdin and stdout, so a
// test can wait for a "ready" line instead of sleeping. Lines are read with a
// 20 s limit: a hung child fails the test, not the run.
#pragma once

#include <string>
#include <vector>

namespace qlm::test {

class ChildProcess {
public:
    // With mergeErrors the child's error output comes through the same pipe.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 bool mergeErrors = false);
    ~ChildProcess(); // kills and collects a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    int Pid() const { return m_pid; }
    // The next line without its newline; false at end of output or on time-out.
    bool ReadLine(std::string* line);
    // The same, "" at end of output or on time-out.
    std::string ReadLine();
    // Everything up to the end of output.
    std::string ReadAll();
    bool WriteLine(const std::string& text);
    // Closes the child's input (its cue to finish) and collects the exit code.
    int Finish();
    // SIGKILL and collect; 128 + signal for a child ended by a signal.
    int Kill();

private:
    bool ReadMore();
    int Collect();

    int m_pid = -1;
    int m_toChild = -1;
    int m_fromChild = -1;
    std::string m_buffer;
};

// What a program run to its end printed (errors included) and its exit code.
struct ProgramRun {
    int code = -1;
    std::string output;
};
ProgramRun RunToEnd(const std::string& program, const std::vector<std::string>& args);

} // namespace qlm::test
