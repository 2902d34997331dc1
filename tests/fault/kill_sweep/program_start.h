// The program itself as the next start after a kill.
#pragma once

#include "child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace qlm::fault_test {

// qlmpro starts offscreen on the store and folders as a kill left them,
// loads every table without a message box and closes normally.
inline void ExpectProgramStartsCleanly() {
    setenv("QLM_ANNOUNCE_READY", "1", 1);
    qlm::test::ChildProcess program(QLM_QLMPRO, {}, true);
    unsetenv("QLM_ANNOUNCE_READY");
    std::string line, shown;
    while (program.ReadLine(&line) && line != "ready")
        if (line.rfind("[", 0) == 0) shown += line + "\n";
    EXPECT_EQ(line, "ready");
    kill(program.Pid(), SIGTERM);
    for (std::string rest = program.ReadAll(); !rest.empty();) {
        const std::size_t end = rest.find('\n');
        if (rest[0] == '[') shown += rest.substr(0, end) + "\n";
        rest = end == std::string::npos ? "" : rest.substr(end + 1);
    }
    EXPECT_EQ(program.Finish(), 0);
    EXPECT_EQ(shown, "") << "messages shown at start";
}

} // namespace qlm::fault_test
