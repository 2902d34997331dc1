// lmdev bg-attr: the BODY attributes of a page background of a colour kind
// and own colour.
#include "lmdev_commands.h"

#include "page_background.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace lmdev {

namespace {

// A whole number of the text (decimal, or hex with 0x) within [low, high].
bool ParseNumber(const char* text, long long low, long long high, long long* out) {
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 0);
    if (errno || end == text || *end || value < low || value > high)
        return false;
    *out = value;
    return true;
}

} // namespace

int RunBgAttr(int argc, char** argv) {
    long long kind = -1, colour = -1;
    for (int i = 0; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--kind") && hasValue) {
            if (!ParseNumber(argv[++i], -0x80000000LL, 0x7FFFFFFFLL, &kind))
                kind = -2;
        } else if (!std::strcmp(argv[i], "--color") && hasValue) {
            if (!ParseNumber(argv[++i], 0, 0xFFFFFF, &colour))
                colour = -2;
        } else {
            kind = -2;
            break;
        }
    }
    if (kind == -2 || kind == -1 || colour < 0) {
        std::fprintf(stderr, "usage: lmdev bg-attr --kind K --color 0x00BBGGRR\n"
                             "  K: 0 white, 1 black, 2 the colour; the colour at most 0xFFFFFF\n");
        return 2;
    }
    CPageBackground background;
    background.SetColor(int(kind), COLORREF(colour));
    std::string text;
    if (!background.GetHtmlAttributes(text, CPageBackground::kModePage, std::string()))
        return 1;
    std::printf("%s\n", text.c_str());
    return 0;
}

} // namespace lmdev
