/*
 * Runs a program with its standard input and output on pipes, so that a test can talk to it line
 * by line. Output collects in m_buffer, from which the readers take lines or the whole rest.
 * Finish or Kill then fetches the exit code, which can be had only once.
 */
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qlm::test {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           bool mergeErrors) {
    int in[2], out[2];
    // Close-on-exec keeps the pipe ends out of other children. A child that inherited the writing
    // end of its own input would never see that input end. The dup2 copies made below do not carry
    // the flag.
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (mergeErrors) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The path is used as given, without a search through PATH. argv points into program and args,
    // which outlive the call.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // The parent must give up its copy of the writing end, or reading would not reach the end of
    // output after the child exits.
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        return;
    }
    m_pid = pid;
    m_toChild = in[1];
    m_fromChild = out[0];
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0) Kill();
    if (m_toChild >= 0) close(m_toChild);
    if (m_fromChild >= 0) close(m_fromChild);
}

// A last line without a newline is not returned but stays buffered for ReadAll: "a\nb" gives "a",
// then false, with "b" left over.
bool ChildProcess::ReadLine(std::string* line) {
    for (;;) {
        const size_t end = m_buffer.find('\n');
        if (end != std::string::npos) {
            *line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return true;
        }
        if (!ReadMore()) return false;
    }
}

// An empty line and the end of output look alike here; use the other form to tell them apart.
std::string ChildProcess::ReadLine() {
    std::string line;
    return ReadLine(&line) ? line : std::string();
}

std::string ChildProcess::ReadAll() {
    while (ReadMore()) {
    }
    return std::move(m_buffer);
}

bool ChildProcess::WriteLine(const std::string& text) {
    if (m_toChild < 0) return false;
    const std::string line = text + "\n";
    // A child that has gone must not end the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    return write(m_toChild, line.data(), line.size()) == ssize_t(line.size());
}

// Closing the input tells a child that reads to the end to stop. The wait that follows has no time
// limit.
int ChildProcess::Finish() {
    if (m_toChild >= 0) {
        close(m_toChild);
        m_toChild = -1;
    }
    return Collect();
}

int ChildProcess::Kill() {
    if (m_pid > 0) kill(m_pid, SIGKILL);
    return Collect();
}

bool ChildProcess::ReadMore() {
    if (m_fromChild < 0) return false;
    pollfd pfd = {m_fromChild, POLLIN, 0};
    int ready;
    do {
        // The 20 seconds apply to each wait for data, not to the whole run. Running out of time
        // counts as the end of output.
        ready = poll(&pfd, 1, 20000);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    char chunk[4096];
    ssize_t n;
    do {
        n = read(m_fromChild, chunk, sizeof chunk);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    m_buffer.append(chunk, size_t(n));
    return true;
}

int ChildProcess::Collect() {
    if (m_pid <= 0) return -1;
    int status = 0;
    pid_t rc;
    do {
        rc = waitpid(m_pid, &status, 0);
    } while (rc < 0 && errno == EINTR);
    // Forgetting the id makes a second call return -1 and keeps the destructor from signalling a
    // process that has since been given the same id.
    m_pid = -1;
    if (rc < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Death by a signal follows the shell's convention: SIGKILL, number 9, gives 137.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

ProgramRun RunToEnd(const std::string& program, const std::vector<std::string>& args) {
    ChildProcess child(program, args, true);
    ProgramRun run;
    if (!child.Started()) return run;
    // Read before waiting: a child that fills the pipe blocks until someone reads, and would never
    // exit.
    run.output = child.ReadAll();
    run.code = child.Finish();
    return run;
}

} // namespace qlm::test
