// lmdev cells: the cells that slice lines cut an image of a given size into.
#include "lmdev_commands.h"
#include "lmdev_util.h"

#include "slice_line_mgr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace lmdev {

namespace {

// Cuts an area of a given size with slice lines and prints the resulting cells, without opening an
// image. Options are applied in the order given to one line manager held by a unique_ptr. An even
// grid replaces that manager, so lines given before --even are dropped and later ones are added to
// the grid. Bad usage returns 2, and a line or grid that cannot be made returns 1.
int Fail(const char* what, const char* value) {
    std::fprintf(stderr, "lmdev cells: %s \"%s\"\n", what, value);
    return 2;
}

// The even grid over the whole image: rows and columns limited to half the
// height and width, lines at the truncated equal parts.
bool EvenGrid(std::unique_ptr<CSLineMgr>* lines, int rows, int columns) {
    const int width = (*lines)->GetWidth(), height = (*lines)->GetHeight();
    // A count below 1 leaves the present lines alone and still reports success.
    if (rows < 1 || columns < 1)
        return true;
    // The inner max keeps one row for an image one pixel high; a height of 5 allows at most 2
    // rows.
    rows = std::min(rows, std::max(1, height / 2));
    columns = std::min(columns, std::max(1, width / 2));
    // Built apart and moved in at the end, so a failure halfway leaves the caller's lines as they
    // were.
    auto grid = std::make_unique<CSLineMgr>();
    if (!grid->Init(width, height))
        return false;
    // Starts at 1 because the outer edge needs no line: 3 rows take 2 lines.
    for (int i = 1; i < rows; ++i)
        if (!grid->AddSegment(EvenGridLine(0, height, i, rows), 0, width, FALSE))
            return false;
    for (int i = 1; i < columns; ++i)
        if (!grid->AddSegment(EvenGridLine(0, width, i, columns), 0, height, TRUE))
            return false;
    *lines = std::move(grid);
    return true;
}

} // namespace

int RunCells(int argc, char** argv) {
    std::vector<int> v;
    auto lines = std::make_unique<CSLineMgr>();
    int i = 0;
    if (argc < 2 || std::strcmp(argv[0], "--size") != 0)
        return Fail("the first option must be --size W,H, not", argc ? argv[0] : "");
    if (!ParseInts(argv[1], {2}, &v) || v[0] < 1 || v[1] < 1)
        return Fail("bad size", argv[1]);
    if (!lines->Init(v[0], v[1])) {
        std::fprintf(stderr, "lmdev cells: out of memory\n");
        return 1;
    }
    // Each option is a pair of words, hence the step of 2.
    for (i = 2; i < argc; i += 2) {
        const char* option = argv[i];
        if (i + 1 >= argc)
            return Fail("missing value after", option);
        const char* value = argv[i + 1];
        const bool vertical = std::strcmp(option, "--vline") == 0;
        BOOL ok = TRUE;
        if (vertical || std::strcmp(option, "--hline") == 0) {
            // The braces list the accepted counts of numbers: "40" draws a line across the whole
            // image, "40,10,60" one at 40 from 10 to 60. Other counts are refused, so the size
            // test below has two cases.
            if (!ParseInts(value, {1, 3}, &v))
                return Fail("bad line", value);
            // A vertical line runs along the height, a horizontal one along the width.
            const int along = vertical ? lines->GetHeight() : lines->GetWidth();
            ok = v.size() == 1 ? lines->AddSegment(v[0], 0, along, vertical)
                               : lines->AddSegment(v[0], v[1], v[2], vertical);
        } else if (std::strcmp(option, "--even") == 0) {
            if (!ParseInts(value, {2}, &v))
                return Fail("bad grid", value);
            ok = EvenGrid(&lines, v[0], v[1]);
        } else {
            return Fail("unknown option", option);
        }
        if (!ok) {
            std::fprintf(stderr, "lmdev cells: out of memory\n");
            return 1;
        }
    }
    for (int row = 0; row < lines->GetRowCount(); ++row) {
        for (int k = 0; k < lines->GetCellCountInRow(row); ++k) {
            RECT r{};
            int rowSpan = 0, colSpan = 0;
            if (!lines->GetCell(row, k, &r, &rowSpan, &colSpan)) {
                std::fprintf(stderr, "lmdev cells: cell %d of row %d has no bottom\n", k, row);
                return 1;
            }
            // The spans are printed rows first: "2x1" is a cell two rows high and one column wide.
            std::printf("%d,%d,%d,%d %dx%d\n", int(r.left), int(r.top), int(r.right), int(r.bottom),
                        rowSpan, colSpan);
        }
    }
    return 0;
}

} // namespace lmdev
