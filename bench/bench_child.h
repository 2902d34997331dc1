// Runs a program as a child of the bench and reads its own times and peak
// resident size from wait4. Header-only: each bench is one program.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace bench {

struct Times {
    double wall = 0;  // seconds
    double cpu = 0;   // seconds, user + system of the child
    long maxRssKb = 0;
    bool ok = false;  // exited with 0
};

inline double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

inline double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs args[0] (looked up on PATH) with its output thrown away, or its
// standard output written to outPath when one is given.
inline Times Run(const std::vector<std::string>& args, const std::string& outPath = {}) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.empty() ? "/dev/null" : outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Times t;
    const double start = Now();
    pid_t pid = 0;
    const bool spawned =
        posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) return t;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return t;
    t.wall = Now() - start;
    t.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    t.maxRssKb = usage.ru_maxrss;
    t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return t;
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The folder of the running program (where lmdev and the other benches are).
inline std::string Folder(const char* argv0) {
    const std::string self = argv0;
    const std::size_t slash = self.rfind('/');
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

// The command line of the benches that run lmdev on photos:
// [--runs N] [--lmdev PATH] PHOTO...
struct PhotoArgs {
    int runs = 5;
    std::string lmdev;
    std::vector<std::string> photos;
};

// The arguments, or exits with the usage line when no photo is given.
inline PhotoArgs ParsePhotoArgs(int argc, char** argv, const char* name) {
    PhotoArgs a;
    a.lmdev = Folder(argv[0]) + "/lmdev";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            a.runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--lmdev") && i + 1 < argc)
            a.lmdev = argv[++i];
        else
            a.photos.push_back(argv[i]);
    }
    if (a.photos.empty()) {
        std::fprintf(stderr, "usage: %s [--runs N] [--lmdev PATH] PHOTO...\n", name);
        std::exit(2);
    }
    return a;
}

// A fresh scratch folder under /tmp, with the settings store and the temporary
// folder of the children inside it; exits when it cannot be made.
inline std::string ScratchFolder(const char* name) {
    std::string pattern = std::string("/tmp/qlm_") + name + "_XXXXXX";
    if (!mkdtemp(pattern.data())) std::exit(1);
    setenv("QLM_REGISTRY_DIR", (pattern + "/registry").c_str(), 1);
    setenv("QLM_TEMP_DIR", (pattern + "/temp").c_str(), 1);
    return pattern;
}

} // namespace bench
