/*
 * Pins down a set of display helpers: size and time texts, checkerboard painting, window size
 * limits, a key lookup and whole-factor zooming of pixel rows. Most tests walk a table of inputs
 * and expected results, with the table's input streamed so that a failure names its case. The
 * painting tests use no window: a target collects the fills and is then asked for the colour at
 * single pixels. State that outlives a call is the line speed hook, which its test sets and clears
 * again.
 */
#include "display_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// Kind 2 changes unit at decimal limits but divides by powers of 1024, and the fraction is cut
// off, so the two digits after the point are 00 in these cases. 99999999 / 1024 is 97656.25 and
// shows as 97,656.00K; one more byte moves to MB, where 100000000 / 1048576 = 95.37 shows as
// 95.00MB. 0xFFFFFFFF stands for an unavailable value, so 0xFFFFFFFE is the largest real size.
TEST(FormatSizeOrTime, SizesInBytesKAndMB) {
    struct Case {
        DWORD value;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {999, "999 bytes"},
        {1000, "1,000 bytes"},
        {1001, "1,001 bytes"},
        {210000, "210,000 bytes"},
        {999999, "999,999 bytes"},
        {1000000, "976.00K"},   // 976.5625 rounded down
        {1023999, "999.00K"},
        {1024000, "1,000.00K"},
        {5000000, "4,882.00K"},
        {99999999, "97,656.00K"},
        {100000000, "95.00MB"},
        {200000000, "190.00MB"},
        {1048576000, "1,000.00MB"},
        {0xFFFFFFFE, "4,095.00MB"},
        {0xFFFFFFFF, "不可用"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatSizeOrTime(c.value, 2, 0), c.text) << c.value;
}

// Kind 3 stays in bytes at sizes where kind 2 would already change to K, such as 1234567.
TEST(FormatSizeOrTime, GroupedBytes) {
    struct Case {
        DWORD value;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},           {999, "999 bytes"},
        {1000, "1,000 bytes"},    {1234567, "1,234,567 bytes"},
        {100000, "100,000 bytes"}, {1000001, "1,000,001 bytes"},
        {4294967294u, "4,294,967,294 bytes"}, {0xFFFFFFFF, "不可用"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatSizeOrTime(c.value, 3, 0), c.text) << c.value;
}

// Zero seconds are shown as one second. Hours appear from 3600 on, without padding or an upper
// wrap at a day: 360000 gives 100:00'00". A speed index outside the table, such as 9 or -2, gets
// the 33.6K of index 2.
TEST(FormatSizeOrTime, DownloadTimesWithLineSpeed) {
    struct Case {
        DWORD seconds;
        int speed;
        const char* text;
    } cases[] = {
        {0, 2, "00'01\" @ 33.6K"},
        {1, 0, "00'01\" @ 14.4K"},
        {59, 1, "00'59\" @ 28.8K"},
        {61, 3, "01'01\" @ 56K"},
        {3599, 4, "59'59\" @ 64K"},
        {3600, 5, "1:00'00\" @ 128K"},
        {3661, 2, "1:01'01\" @ 33.6K"},
        {360000, 9, "100:00'00\" @ 33.6K"},
        {5, -2, "00'05\" @ 33.6K"},
        {0xFFFFFFFF, 2, "不可用"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatSizeOrTime(c.seconds, 1, c.speed), c.text) << c.seconds;
}

TEST(FormatSizeOrTime, PreferredLineSpeedAndUnknownKinds) {
    // Index -1 asks for the preferred speed; with no hook set that is 56K, the same text as index
    // 3.
    EXPECT_EQ(FormatSizeOrTime(10, 1, -1), "00'10\" @ 56K");
    qlm::SetLineSpeedIndexHook([] { return 5; });
    EXPECT_EQ(FormatSizeOrTime(10, 1, -1), "00'10\" @ 128K");
    // The hook is global, so leaving it set would change the result of later calls with -1.
    qlm::SetLineSpeedIndexHook(nullptr);
    EXPECT_EQ(FormatSizeOrTime(10, 0, 0), "");
    EXPECT_EQ(FormatSizeOrTime(10, 4, 0), "");
    // The unavailable value wins over the kind: even an unknown kind gives its text instead of an
    // empty string.
    EXPECT_EQ(FormatSizeOrTime(0xFFFFFFFF, 7, 0), "不可用");
}

struct Fill {
    RECT rect;
    COLORREF colour;
};

class RecordingTarget : public IFillTarget {
public:
    void FillSolidRect(const RECT& rect, COLORREF colour) override {
        fills.push_back({rect, colour});
    }
    std::vector<Fill> fills;

    // The colour painted at the pixel, or 0xFFFFFFFF when none; fails on overlap.
    COLORREF At(int x, int y) const {
        COLORREF found = 0xFFFFFFFF;
        for (const Fill& f : fills) {
            // PtInRect leaves out the right and bottom edges, so fills that merely touch do not
            // count as overlapping. The loop runs on after a hit because a second hit is what
            // reveals an overlap.
            if (CRect(f.rect).PtInRect({x, y})) {
                EXPECT_EQ(found, 0xFFFFFFFFu) << "overlap at " << x << "," << y;
                found = f.colour;
            }
        }
        return found;
    }
};

constexpr COLORREF kOne = 0xFFFFFF, kTwo = 0xCCCCCC;

// The offset is the board position of the rectangle's left edge. At -3 with cells 8 wide, that
// edge lies in column -1, whose odd sum with row 0 gives colour two; column 0 begins 3 pixels
// later, at x = 13.
TEST(FillChecker, NegativeOffsetStartsWithPartialCellOfColourTwo) {
    RecordingTarget dc;
    FillChecker(dc, -3, 0, 10, 20, 30, 28, kOne, kTwo, 8, 8);
    ASSERT_FALSE(dc.fills.empty());
    EXPECT_EQ(dc.fills[0].rect, (RECT{10, 20, 13, 28}));
    EXPECT_EQ(dc.fills[0].colour, kTwo);
    EXPECT_EQ(dc.fills[1].rect, (RECT{13, 20, 21, 28}));
    EXPECT_EQ(dc.fills[1].colour, kOne);
}

TEST(FillChecker, CoversExactlyTheRectangleAndPiecesStayAligned) {
    // The same board painted whole and in two pieces with their own anchors.
    const int cw = 5, ch = 3;
    RecordingTarget whole, pieces;
    FillChecker(whole, -7, -4, 0, 0, 23, 11, kOne, kTwo, cw, ch);
    FillChecker(pieces, -7, -4, 0, 0, 9, 11, kOne, kTwo, cw, ch);
    // The second piece starts 9 pixels further right, so its anchor moves by 9 as well: -7 + 9 =
    // 2. The cut at x = 9 falls inside the cell from 7 to 12, which must keep one colour across
    // it.
    FillChecker(pieces, -7 + 9, -4, 9, 0, 23, 11, kOne, kTwo, cw, ch);
    // Both loops go one pixel beyond each side, to catch paint outside the rectangle.
    for (int y = -1; y <= 11; ++y) {
        for (int x = -1; x <= 23; ++x) {
            const bool inside = x >= 0 && x < 23 && y >= 0 && y < 11;
            const COLORREF c = whole.At(x, y);
            if (!inside) {
                EXPECT_EQ(c, 0xFFFFFFFFu);
                continue;
            }
            // The board's own rule: cell (floor(bx / cw), floor(by / ch)).
            const int bx = x - 7, by = y - 4;
            // Integer division rounds towards zero, so negative positions are shifted first: for
            // bx = -7, (-7 - 5 + 1) / 5 = -2, where -7 / 5 would give -1.
            const int col = (bx >= 0 ? bx : bx - cw + 1) / cw;
            const int row = (by >= 0 ? by : by - ch + 1) / ch;
            EXPECT_EQ(c, ((col + row) & 1) ? kTwo : kOne) << x << "," << y;
            EXPECT_EQ(pieces.At(x, y), c) << x << "," << y;
        }
    }
}

TEST(FillChecker, NormalisesTheRectangleAndIgnoresBadCells) {
    RecordingTarget dc;
    FillChecker(dc, 0, 0, 8, 8, 0, 0, kOne, kTwo, 8, 8);
    ASSERT_EQ(dc.fills.size(), 1u);
    EXPECT_EQ(dc.fills[0].rect, (RECT{0, 0, 8, 8}));
    EXPECT_EQ(dc.fills[0].colour, kOne);
    RecordingTarget none;
    // A cell width of 0 and, in the next call, a rectangle with equal left and right must both
    // paint nothing.
    FillChecker(none, 0, 0, 0, 0, 8, 8, kOne, kTwo, 0, 8);
    FillChecker(none, 0, 0, 4, 4, 4, 9, kOne, kTwo, 8, 8);
    EXPECT_TRUE(none.fills.empty());
}

// The current size is the lower bound and the work area the upper one. A zero in either dimension
// discards both, so 0 x 500 becomes 300 x 200 and not 300 x 500. Without a work area there is no
// upper bound.
TEST(LimitToWorkArea, Table) {
    const SIZE current{300, 200};
    const SIZE work{1024, 768};
    struct Case {
        int cx, cy;
        const SIZE* workArea;
        int outCx, outCy;
    } cases[] = {
        {0, 500, &work, 300, 200},     {500, 0, &work, 300, 200},
        {500, 400, &work, 500, 400},   {100, 100, &work, 300, 200},
        {2000, 400, &work, 1024, 400}, {2000, 4000, &work, 1024, 768},
        {2000, 4000, nullptr, 2000, 4000},
    };
    for (const Case& c : cases) {
        int cx = c.cx, cy = c.cy;
        LimitToWorkArea(current, c.workArea, &cx, &cy);
        EXPECT_EQ(cx, c.outCx) << c.cx << "x" << c.cy;
        EXPECT_EQ(cy, c.outCy) << c.cx << "x" << c.cy;
    }
}

// The first of two equal keys wins, so 501 gives 5400. Keys missing from the table give 1 for the
// tried values from 1 to 9, and otherwise 0.
TEST(LookupPairValue, FirstMatchElseStandardButtons) {
    const HelpPair pairs[] = {{500, 5350}, {501, 5400}, {891, 5410}, {501, 9999}, {0, 0}};
    struct Case {
        int key;
        int value;
    } cases[] = {{500, 5350}, {501, 5400}, {891, 5410}, {1, 1}, {9, 1}, {10, 0}, {1500, 0}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(LookupPairValue(c.key, pairs, 5), c.value) << c.key;
    EXPECT_EQ(LookupPairValue(3, nullptr, 0), 1);
    EXPECT_EQ(LookupPairValue(891, pairs, 2), 0); // beyond count
}

} // namespace

// Partial steps at the end still yield a pixel: 5 columns at factor 2 become 3. Rows are packed
// without padding, 5 source bytes and 3 target bytes each.
TEST(ZoomRows, ReduceSamplesEveryFactorthPixelOfEveryFactorthRow) {
    // 5 x 3 grey rows; factor 2 keeps columns 0, 2, 4 of rows 0 and 2.
    const BYTE source[] = {0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24};
    BYTE target[6] = {};
    ASSERT_TRUE(ReduceRows(8, target, source, 5, 3, 2));
    const BYTE want[] = {0, 2, 4, 20, 22, 24};
    EXPECT_TRUE(std::equal(std::begin(want), std::end(want), target));
}

TEST(ZoomRows, EnlargeRepeatsPixelsAndRows) {
    const BYTE source[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 2 x 2 at 24 bits
    // Width and height both double, giving 4 rows of 4 pixels at 3 bytes; each row takes 12 bytes,
    // hence the offsets below.
    BYTE target[2 * 2 * 2 * 2 * 3] = {};
    ASSERT_TRUE(EnlargeRows(24, target, source, 2, 2, 2));
    const BYTE row0[] = {1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6};
    const BYTE row2[] = {7, 8, 9, 7, 8, 9, 10, 11, 12, 10, 11, 12};
    EXPECT_TRUE(std::equal(std::begin(row0), std::end(row0), target));
    EXPECT_TRUE(std::equal(std::begin(row0), std::end(row0), target + 12));
    EXPECT_TRUE(std::equal(std::begin(row2), std::end(row2), target + 24));
    EXPECT_TRUE(std::equal(std::begin(row2), std::end(row2), target + 36));
    BYTE copy[12] = {};
    ASSERT_TRUE(EnlargeRows(24, copy, source, 2, 2, 1));
    EXPECT_TRUE(std::equal(std::begin(source), std::end(source), copy));
    // A depth of 16 bits is refused with a false result.
    EXPECT_FALSE(ReduceRows(16, target, source, 2, 2, 2));
}
