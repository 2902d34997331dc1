#include "lmdev_util.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace lmdev {

bool ParseInts(const char* text, std::initializer_list<std::size_t> counts, std::vector<int>* out) {
    out->clear();
    const char* p = text;
    while (*p) {
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(p, &end, 10);
        if (end == p || errno || v < -kMaxSide || v > kMaxSide)
            return false;
        out->push_back(int(v));
        p = end;
        if (*p == ',' && p[1])
            ++p;
        else if (*p)
            return false;
    }
    return std::find(counts.begin(), counts.end(), out->size()) != counts.end();
}

} // namespace lmdev
