/*
 * Starts the helper, collects its output, then its exit code, which a null pointer skips.
 */
#include "spawned_helper.h"

namespace qlm::test {

std::string RunHelper(const std::vector<std::string>& args, int* exitCode) {
    SpawnedHelper helper(args);
    const std::string output = helper.ReadAll();
    const int code = helper.Finish();
    if (exitCode) *exitCode = code;
    return output;
}

} // namespace qlm::test
