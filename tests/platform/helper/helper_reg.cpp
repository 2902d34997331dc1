// Registry steps run in a second process. Keys are below HKEY_CURRENT_USER.
//   hold KEY NAME HEX        writes the binary value inside a transaction, says
//                            "ready"; a line "commit" commits ("committed" or
//                            "failed"); end of input or a kill rolls back
//   loop KEY N               N transactions, each writing values "A" and "B"
//                            (kLoopValueSize bytes of i & 0xff) and dword "Seq" = i;
//                            "ready" after the first commit, "done" after the last
//   create-race PREFIX COUNT opens the store, says "ready", waits for a line,
//                            then creates PREFIX\0 .. PREFIX\COUNT-1 and prints
//                            one letter per key: C created, O opened, E error
#include "helper_commands.h"

#include "registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD kLoopValueSize = 4096;

void Say(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Blocks until end of input; returns the next line without its newline, or
// false at end of input.
bool ReadLine(std::string* line) {
    char buf[256];
    if (!std::fgets(buf, sizeof buf, stdin)) return false;
    *line = buf;
    while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
    return true;
}

void WaitForEnd() {
    std::string line;
    while (ReadLine(&line)) {
    }
}

bool ParseHex(const char* text, std::vector<BYTE>* out) {
    const std::size_t len = std::strlen(text);
    if (len % 2) return false;
    for (std::size_t i = 0; i < len; i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char* end = nullptr;
        long v = std::strtol(pair, &end, 16);
        if (*end) return false;
        out->push_back(BYTE(v));
    }
    return true;
}

int Hold(const char* path, const char* name, const char* hex) {
    std::vector<BYTE> value;
    if (!ParseHex(hex, &value)) return 2;
    qlm::RegTransaction tx(HKEY_CURRENT_USER);
    HKEY key = nullptr;
    if (!tx.Active() || RegCreateKeyEx(HKEY_CURRENT_USER, path, &key) != ERROR_SUCCESS ||
        !qlm::RegWriteBinary(key, name, value.data(), DWORD(value.size()))) {
        Say("failed");
        return 1;
    }
    RegCloseKey(key);
    Say("ready");
    std::string line;
    while (ReadLine(&line)) {
        if (line == "commit") Say(tx.Commit() ? "committed" : "failed");
    }
    return 0;
}

int Loop(const char* path, long count) {
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, path, &key) != ERROR_SUCCESS) return 1;
    std::vector<BYTE> value(kLoopValueSize);
    for (long i = 1; i <= count; ++i) {
        std::fill(value.begin(), value.end(), BYTE(i));
        qlm::RegTransaction tx(HKEY_CURRENT_USER);
        if (!qlm::RegWriteBinary(key, "A", value.data(), kLoopValueSize) ||
            !qlm::RegWriteDword(key, "Seq", DWORD(i)) ||
            !qlm::RegWriteBinary(key, "B", value.data(), kLoopValueSize) || !tx.Commit()) {
            Say("failed");
            return 1;
        }
        if (i == 1) Say("ready");
    }
    RegCloseKey(key);
    Say("done");
    WaitForEnd();
    return 0;
}

int CreateRace(const char* prefix, long count) {
    HKEY root = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, nullptr, &root) != ERROR_SUCCESS) return 1;
    RegCloseKey(root);
    Say("ready");
    std::string line;
    if (!ReadLine(&line)) return 1;
    std::string result;
    for (long i = 0; i < count; ++i) {
        const std::string path = std::string(prefix) + "\\" + std::to_string(i);
        HKEY key = nullptr;
        DWORD disposition = 0;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), &key, &disposition) != ERROR_SUCCESS) {
            result.push_back('E');
            continue;
        }
        RegCloseKey(key);
        result.push_back(disposition == REG_CREATED_NEW_KEY ? 'C' : 'O');
    }
    Say(result.c_str());
    return 0;
}

long ParseCount(const char* text) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    return *end || v < 1 ? -1 : v;
}

} // namespace

namespace helper {

int Reg(int argc, char** argv) {
    if (argc == 4 && !std::strcmp(argv[0], "hold")) return Hold(argv[1], argv[2], argv[3]);
    if (argc == 3 && !std::strcmp(argv[0], "loop")) {
        long n = ParseCount(argv[2]);
        return n < 0 ? 2 : Loop(argv[1], n);
    }
    if (argc == 3 && !std::strcmp(argv[0], "create-race")) {
        long n = ParseCount(argv[2]);
        return n < 0 ? 2 : CreateRace(argv[1], n);
    }
    std::fprintf(stderr, "usage: platform_helper reg hold KEY NAME HEX | loop KEY N |"
                         " create-race PREFIX COUNT\n");
    return 2;
}

} // namespace helper
