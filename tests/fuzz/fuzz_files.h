// The files of a fuzz target whose reader wants a path: the input is a memory
// file reached through /proc, the output a file in a private folder.
#pragma once

#include "decode_limits.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace qlm::fuzz {

struct FuzzFiles {
    int fd = -1;
    std::string input;  // the memory file, through /proc
    std::string output; // a file in a private folder
};

// Set up at the first call (later calls return the same files); name tags the
// memory file and the folder, outputName is the output's file name.
inline const FuzzFiles& SetUpFuzzFiles(const char* name, const char* outputName) {
    static const FuzzFiles files = [&] {
        // Small limits keep every input inside the fuzzer's memory budget.
        qlm::SetDecodeLimits({4096, 4 << 20, 48 << 20});
        FuzzFiles f;
        f.fd = memfd_create(name, MFD_CLOEXEC);
        if (f.fd < 0)
            std::abort();
        f.input = "/proc/self/fd/" + std::to_string(f.fd);
        std::string folder = std::string("/tmp/") + name + "_XXXXXX";
        if (!mkdtemp(folder.data()))
            std::abort();
        f.output = folder + "/" + outputName;
        return f;
    }();
    return files;
}

// Makes the input file hold exactly the bytes; false when it cannot.
inline bool WriteFuzzInput(const FuzzFiles& files, const std::uint8_t* data, std::size_t size) {
    return ftruncate(files.fd, 0) == 0 && pwrite(files.fd, data, size, 0) == ssize_t(size);
}

} // namespace qlm::fuzz
