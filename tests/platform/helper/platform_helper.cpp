// A second process for the cross-process tests. It reports "ready" on stdout
// once it has done its step and then waits for a line on stdin (or for being
// killed), so tests never sleep.
#include "helper_commands.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: platform_helper reg|mutex ...\n");
        return 2;
    }
    if (!std::strcmp(argv[1], "reg")) return helper::Reg(argc - 2, argv + 2);
    if (!std::strcmp(argv[1], "mutex")) return helper::Mutex(argc - 2, argv + 2);
    std::fprintf(stderr, "platform_helper: unknown command %s\n", argv[1]);
    return 2;
}
