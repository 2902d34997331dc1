// "platform_helper mutex ..." steps for the tests of named mutexes and the
// temporary root:
//   hold NAME          create NAME owned, print "ready", hold it until a line
//                      (or end of input) arrives on stdin, release, exit 0
//   exists NAME        print 1 or 0
//   wait NAME TIMEOUT  open or create NAME not owned, wait; print 1 or 0
//   tempdir [hold]     print this process's temporary folder; with "hold"
//                      print "ready" and keep it until a line arrives
#include "helper_commands.h"

#include "named_mutex.h"
#include "temp_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void WaitForLine() {
    char line[64];
    (void)std::fgets(line, sizeof line, stdin);
}

int Say(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int helper::Mutex(int argc, char** argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: platform_helper mutex hold|exists|wait|tempdir ...\n");
        return 2;
    }
    const std::string step = argv[0];
    if (step == "hold" && argc == 2) {
        bool existed = true;
        auto mutex = qlm::NamedMutex::Create(argv[1], true, &existed);
        if (!mutex || existed) {
            Say("failed\n");
            return 1;
        }
        if (Say("ready\n") != 0) return 1;
        WaitForLine();
        return mutex->Release() ? 0 : 1;
    }
    if (step == "exists" && argc == 2) return Say(qlm::NamedMutex::Exists(argv[1]) ? "1\n" : "0\n");
    if (step == "wait" && argc == 3) {
        auto mutex = qlm::NamedMutex::Create(argv[1], false, nullptr);
        if (!mutex) return 1;
        bool owned = mutex->Wait(std::atoi(argv[2]));
        return Say(owned ? "1\n" : "0\n");
    }
    if (step == "tempdir" && (argc == 1 || (argc == 2 && !std::strcmp(argv[1], "hold")))) {
        std::string dir = qlm::ProcessTempDir();
        if (dir.empty() || Say(dir + "\n") != 0) return 1;
        if (argc == 2) {
            if (Say("ready\n") != 0) return 1;
            WaitForLine();
        }
        return 0;
    }
    std::fprintf(stderr, "platform_helper mutex: bad arguments\n");
    return 2;
}
