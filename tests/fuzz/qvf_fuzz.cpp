// Feeds arbitrary bytes to the file-list settings reader, from memory and
// from a file, and writes what it accepts back.
#include "file_list_settings.h"
#include "fuzz_files.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qlm::fuzz::FuzzFiles& paths = qlm::fuzz::SetUpFuzzFiles("qvf_fuzz", "out.qvf");
    std::string parsed;
    const UINT fromMemory = qlm::ParseFileListSettings(data, size, &parsed);
    if (!qlm::fuzz::WriteFuzzInput(paths, data, size)) return 0;
    std::string text;
    const UINT fromFile = qlm::ReadFileListSettings(paths.input, &text);
    if (fromMemory != fromFile || parsed != text) __builtin_trap();
    if (fromFile == 0) qlm::WriteFileListSettings(paths.output, qlm::SplitFileList(text));
    return 0;
}
