// lmdev summary: the one-line summary of an option block given in hex.
#include "lmdev_commands.h"

#include "optimize_result.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace lmdev {

namespace {

// Decodes a hex string into the option bytes of a COptimizeResult and prints the summary text that
// FormatOptionSummary makes of it. RunSummary looks up the format by name, which also fixes the
// number of bytes expected. Wrong arguments, a wrong length or a bad digit all end in the usage
// message and exit code 2.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

int RunSummary(int argc, char** argv) {
    struct Kind {
        const char* name;
        int format;
        size_t bytes;
    } const kinds[] = {{"jpeg", 0, 6}, {"gif", 1, 20}, {"png", 2, 17}};
    const Kind* kind = nullptr;
    for (const Kind& k : kinds)
        if (argc == 2 && std::strcmp(argv[0], k.name) == 0)
            kind = &k;
    const std::string hex = argc == 2 ? argv[1] : "";
    // The length must match exactly: gif takes 20 bytes, so 40 digits. A null kind stops the test
    // before its size is read.
    bool ok = kind && hex.size() == kind->bytes * 2;
    COptimizeResult record;
    // The loop ends at the first bad digit, because ok is part of its condition.
    for (size_t i = 0; ok && i < kind->bytes; ++i) {
        const int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
        ok = high >= 0 && low >= 0;
        record.m_options[i] = BYTE(high << 4 | low);
    }
    if (!ok) {
        std::fprintf(stderr, "usage: lmdev summary jpeg|gif|png HEX (6, 20 or 17 bytes)\n");
        return 2;
    }
    record.m_format = kind->format;
    std::string text;
    FormatOptionSummary(record, &text);
    std::printf("%s\n", text.c_str());
    return 0;
}

} // namespace lmdev
