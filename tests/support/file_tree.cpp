/*
 * Walks a folder tree and lists the paths found; errors of the walk go to an error code, which
 * ends the loop.
 */
#include "file_tree.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace qlm::test {

std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (!it->is_directory()) files.push_back(it->path().string());
    return files;
}

} // namespace qlm::test
