// Runs a fuzz target's entry function once over the empty input and each
// file named on the command line or lying in a named folder (in name order),
// as libFuzzer does with a corpus; a folder that does not exist holds
// nothing. A crash or a sanitizer report fails the run; otherwise it prints
// how many inputs ran.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

namespace {

bool RunFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A copy of exactly the file's size, so reads past the end are caught.
    std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
    std::fprintf(stderr, "%s\n", path.c_str());
    static std::uint8_t none = 0;
    LLVMFuzzerTestOneInput(input.empty() ? &none : input.data(), input.size());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    static std::uint8_t none = 0;
    LLVMFuzzerTestOneInput(&none, 0);
    int ran = 1;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const fs::path named(argv[i]);
        std::error_code error;
        if (fs::is_directory(named, error)) {
            std::vector<fs::path> files;
            for (const fs::directory_entry& entry : fs::directory_iterator(named))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const fs::path& file : files)
                ran += RunFile(file) ? 1 : (ok = false, 0);
        } else if (fs::exists(named, error)) {
            ran += RunFile(named) ? 1 : (ok = false, 0);
        }
    }
    std::printf("%d inputs replayed\n", ran);
    return ok ? 0 : 1;
}
