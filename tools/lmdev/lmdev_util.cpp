#include "lmdev_util.h"

#include "slicer_doc.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

int Fail(const char* tool, const char* what, const char* value) {
    std::fprintf(stderr, "lmdev %s: %s \"%s\"\n", tool, what, value);
    return 2;
}

void PrintWorkAndCells(const CQSlicerDoc& doc) {
    std::printf("work %dx%d\n", doc.WorkImage().Width(), doc.WorkImage().Height());
    const CSLineMgr* lines = doc.GetLines();
    if (!lines) return;
    for (int row = 0; row < lines->GetRowCount(); ++row) {
        for (int index = 0; index < lines->GetCellCountInRow(row); ++index) {
            RECT r{};
            int rowSpan = 0, colSpan = 0;
            if (!lines->GetCell(row, index, &r, &rowSpan, &colSpan)) continue;
            std::printf("%d,%d,%d,%d %d x %d\n", int(r.left), int(r.top), int(r.right),
                        int(r.bottom), rowSpan, colSpan);
        }
    }
}

} // namespace lmdev
