// fake_qlmpro MODE FILE, started by a plug-in as "<install folder>/qlmpro".
// In its folder it writes "run.txt" (one line per fact), copies what it was
// handed ("handed-N.img", "handed.lst"), then waits on the FIFO "release"
// until the test closes it, deletes the hand-over files as the program does
// and exits; in the "/cm", "/fs" and "/fp" modes it records "done" and exits
// at once. With a file "no-mutex" in its folder it exits at once, without
// the mutex.
#include "handover_file.h"
#include "named_mutex.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_folder;
std::ofstream g_log;

void Record(const std::string& line) { g_log << line << std::endl; }

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Checks an exchange file as the program's reader does and keeps a copy.
void TakeImage(const std::string& path, int index) {
    const std::string bytes = ReadAll(path);
    bool fits = bytes.size() >= std::size_t(kHandoverHeaderSize);
    if (fits) {
        const auto h = HandoverImageHeader::FromBytes(reinterpret_cast<const BYTE*>(bytes.data()));
        fits = h.Fits(std::int64_t(bytes.size()));
    }
    Record("image " + std::to_string(index) + (fits ? " ok" : " bad"));
    std::ofstream(g_folder + "/handed-" + std::to_string(index) + ".img", std::ios::binary)
        << bytes;
}

} // namespace

int main(int argc, char** argv) {
    const std::string self = argv[0];
    g_folder = self.substr(0, self.rfind('/'));
    g_log.open(g_folder + "/run.txt", std::ios::app);
    Record("program " + self);
    for (int i = 1; i < argc; ++i) Record(std::string("arg ") + argv[i]);
    // The modes of the extensions and the launcher hand nothing to take.
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "/cm" || first == "/fs" || first == "/fp") {
        Record("done");
        return 0;
    }
    if (argc != 3 || Exists(g_folder + "/no-mutex")) return 3;

    bool existed = false;
    auto mutex = qlm::NamedMutex::Create("qlmplugin_mutext", true, &existed);
    if (!mutex || existed) {
        Record("refused");
        return 4;
    }
    const std::string mode = argv[1];
    const std::string file = argv[2];
    std::vector<std::string> owned = {file};
    if (mode == "/qpib") {
        const std::string list = ReadAll(file);
        std::ofstream(g_folder + "/handed.lst", std::ios::binary) << list;
        for (std::size_t at = 0; at + kHandoverListRecordSize <= list.size();
             at += kHandoverListRecordSize) {
            const std::string path(list.c_str() + at);
            const std::string name(list.c_str() + at + kHandoverPathSize);
            Record("name " + name);
            TakeImage(path, int(owned.size()) - 1);
            owned.push_back(path);
        }
    } else {
        TakeImage(file, 0);
    }
    Record("ready");

    const int release = open((g_folder + "/release").c_str(), O_RDONLY);
    char byte;
    while (release >= 0 && read(release, &byte, 1) > 0) {
    }
    bool present = true;
    for (const std::string& path : owned) present = present && Exists(path);
    Record(present ? "files present" : "files missing");
    for (const std::string& path : owned) unlink(path.c_str());
    Record("done");
    return 0;
}
