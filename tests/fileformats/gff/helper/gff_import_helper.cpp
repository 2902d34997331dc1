// A second process importing through the bridge's test variant: prints
// "ready", waits for a line, then imports the file (argument 1) through
// slot 0. The import appends "begin TAG" and "end TAG" to the log
// (argument 3) and, with "hold" as argument 4, waits for a line in between.
#include "fake_thunk.h"
#include "gff.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {
void Log(const std::string& path, const std::string& line) {
    std::ofstream(path, std::ios::app) << line << "\n";
}
std::vector<BYTE> Rectangle() {
    // Header, one rectangle record, the end record.
    const BYTE bytes[] = {1, 0, 9, 0, 0, 3, 19, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0,
                          7, 0, 0, 0, 0x1B, 0x04, 10, 0, 10, 0, 0, 0, 0, 0,
                          3, 0, 0, 0, 0, 0};
    return std::vector<BYTE>(std::begin(bytes), std::end(bytes));
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string file = argv[1], tag = argv[2], log = argv[3];
    const bool hold = argc > 4 && std::string(argv[4]) == "hold";
    if (qfAttach() != 1) return 3;
    GffFakeScript& script = *gffFakeScript();
    script.metafile = Rectangle();
    script.header = {{0, 0, 19, 19}, 96};
    script.onImport = [&] {
        Log(log, "begin " + tag);
        if (hold) {
            std::cout << "importing" << std::endl;
            std::string line;
            std::getline(std::cin, line);
        }
        Log(log, "end " + tag);
    };
    std::cout << "ready" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    std::cout << "waiting" << std::endl;
    const HGLOBAL data = qfGff0GetFileData(-1, file.c_str(), 0, 0);
    std::cout << "done " << (data != 0 && data != kFioFileDataFailed ? 1 : 0) << std::endl;
    qfDetach();
    return 0;
}
