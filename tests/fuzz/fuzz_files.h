// The files of a fuzz target whose reader wants a path: the input is a memory
// file reached through /proc, the output a file in a private folder.
#pragma once

#include "decode_limits.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

namespace qlm::fuzz {

struct FuzzFiles {
    int fd = -1;
    std::string input;  // the memory file, through /proc
    std::string folder; // the private folder
    std::string output; // a file in it
};

// The decode limits of every target: small enough to keep each input inside
// the fuzzer's memory budget and the time in the parsers rather than in
// decoding large pictures (1 megapixel).
inline void SetFuzzDecodeLimits() { qlm::SetDecodeLimits({4096, 1 << 20, 16 << 20}); }

// A new private folder, in memory where the system offers one so that the
// writers' syncs cost nothing; removed when the process exits.
inline std::string MakeFuzzFolder(const char* name) {
    static std::vector<std::string> made;
    const bool memory = access("/dev/shm", W_OK) == 0;
    std::string folder = std::string(memory ? "/dev/shm/" : "/tmp/") + name + "_XXXXXX";
    if (!mkdtemp(folder.data()))
        std::abort();
    if (made.empty())
        std::atexit([] {
            for (const std::string& f : made) {
                std::error_code ignored;
                std::filesystem::remove_all(f, ignored);
            }
        });
    made.push_back(folder);
    return folder;
}

// Holds every plug-in beside the program open for the life of the process:
// the format loader opens and closes them for each file, and an instrumented
// module must not leave the fuzzer's coverage map while it runs.
inline void KeepPlugInsLoaded() {
    std::error_code error;
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".fio")
            dlopen(entry.path().c_str(), RTLD_NOW | RTLD_NODELETE);
}

// Set up at the first call (later calls return the same files); name tags the
// memory file and the folder, outputName is the output's file name. The
// registry store and the temporary root move into the folder; the plug-ins
// stay loaded.
inline const FuzzFiles& SetUpFuzzFiles(const char* name, const char* outputName) {
    static const FuzzFiles files = [&] {
        SetFuzzDecodeLimits();
        FuzzFiles f;
        f.fd = memfd_create(name, MFD_CLOEXEC);
        if (f.fd < 0)
            std::abort();
        f.input = "/proc/self/fd/" + std::to_string(f.fd);
        const std::string folder = MakeFuzzFolder(name);
        f.folder = folder;
        f.output = folder + "/" + outputName;
        setenv("QLM_REGISTRY_DIR", (folder + "/registry").c_str(), 1);
        setenv("QLM_TEMP_DIR", (folder + "/temp").c_str(), 1);
        KeepPlugInsLoaded();
        return f;
    }();
    return files;
}

// Makes the input file hold exactly the bytes; false when it cannot.
inline bool WriteFuzzInput(const FuzzFiles& files, const std::uint8_t* data, std::size_t size) {
    return ftruncate(files.fd, 0) == 0 && pwrite(files.fd, data, size, 0) == ssize_t(size);
}

} // namespace qlm::fuzz
