// lmdev qvf / folder-search: file-list settings files and the batch's
// folder search.
#include "lmdev_commands.h"
#include "lmdev_util.h"

#include "file_list_settings.h"
#include "folder_search.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace lmdev {

// Reads or writes a file-list settings file, or searches a folder for images, through calls into
// the qlm library. Results go to stdout as key=value lines, with the entries or paths found below
// them, one a line. For the settings file a nonzero number from the library means failure: it is
// printed as message= and the exit code is 1. The folder search prints its result code and leaves
// judging it to the reader.
int RunQvf(int argc, char** argv) {
    if (argc < 2) return Fail("qvf", "missing", "read FILE | write FILE PATH...");
    const std::string mode = argv[0];
    if (mode == "read") {
        std::string text;
        // The number is stored and tested at once; 0 means that text has been filled.
        if (const UINT message = qlm::ReadFileListSettings(argv[1], &text)) {
            std::printf("message=%u\n", message);
            return 1;
        }
        const std::vector<std::string> entries = qlm::SplitFileList(text);
        std::printf("entries=%zu\n", entries.size());
        for (const std::string& entry : entries) std::printf("%s\n", entry.c_str());
        return 0;
    }
    if (mode == "write") {
        // With FILE alone this range is empty, and a list without entries is written.
        const std::vector<std::string> entries(argv + 2, argv + argc);
        if (const UINT message = qlm::WriteFileListSettings(argv[1], entries)) {
            std::printf("message=%u\n", message);
            return 1;
        }
        FILE* file = std::fopen(argv[1], "rb");
        // Stays -1 when the file cannot be opened again, which tells that case from an empty file
        // with 0 bytes.
        long size = -1;
        if (file) {
            std::fseek(file, 0, SEEK_END);
            size = std::ftell(file);
            std::fclose(file);
        }
        std::printf("bytes=%ld\n", size);
        return 0;
    }
    return Fail("qvf", "unknown mode", argv[0]);
}

int RunFolderSearch(int argc, char** argv) {
    if (argc < 1) return Fail("folder-search", "missing", "DIR");
    BatchValues values;
    bool subFolders = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sub") == 0) {
            subFolders = true;
        } else if (std::strcmp(argv[i], "--types") == 0 && i + 1 < argc) {
            // "GIF,JPG" becomes the pattern "GIF|JPG|".
            std::string pattern;
            // Advancing i here consumes the value, so the loop does not take it for an option.
            // Characters other than commas are copied as typed, case and spaces included.
            for (const char* c = argv[++i]; *c; ++c) pattern += *c == ',' ? '|' : *c;
            values.searchPattern = pattern + "|";
            values.flag |= kBatchPatternOnly;
        } else {
            return Fail("folder-search", "unknown option", argv[i]);
        }
    }
    // Without --types the values keep their defaults, and the pattern is whatever the batch
    // derives from those.
    const std::string pattern = qlm::BatchSearchPattern(values);
    std::vector<std::string> found;
    const int result = qlm::SearchImageFiles(argv[0], pattern, subFolders, nullptr, &found);
    std::printf("result=%d count=%zu\n", result, found.size());
    for (const std::string& path : found) std::printf("%s\n", path.c_str());
    return 0;
}

} // namespace lmdev
