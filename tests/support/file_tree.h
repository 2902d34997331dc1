// What a folder holds, for tests that check what was written or left behind.
#pragma once

#include <string>
#include <vector>

namespace qlm::test {

// Every entry below folder that is not a folder (files and links), in no
// particular order; empty when folder does not exist.
std::vector<std::string> FilesBelow(const std::string& folder);

} // namespace qlm::test
