// Runs platform_helper as a second process (see ChildProcess).
#pragma once

#include "child_process.h"

namespace qlm::test {

class SpawnedHelper : public ChildProcess {
public:
    explicit SpawnedHelper(const std::vector<std::string>& args)
        : ChildProcess(QLM_PLATFORM_HELPER, args) {}
};

// Runs the helper to its end; its output, and *exitCode.
std::string RunHelper(const std::vector<std::string>& args, int* exitCode = nullptr);

} // namespace qlm::test
