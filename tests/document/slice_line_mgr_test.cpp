/*
 * Builds tables of slice lines through CSLineMgr and compares what comes out with expected values.
 * A table starts from Init, is changed by edits or by loading a block or snapshot, and is then
 * read back cell by cell as text or exported as bytes. The fixed cases pin down snapping, joining,
 * widening and refusal of bad input, checking that a refused call leaves the table as it was. The
 * two random tests at the end have no expected cells, so they run ExpectSound after each edit or
 * accepted block instead.
 */
#include "slice_line_mgr.h"

#include "archive.h"
#include "q32comm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Every cell, row-major, as "left,top,right,bottom rowspanxcolspan".
std::vector<std::string> Cells(const CSLineMgr& m) {
    std::vector<std::string> out;
    for (int row = 0; row < m.GetRowCount(); ++row) {
        for (int i = 0; i < m.GetCellCountInRow(row); ++i) {
            RECT r{};
            int rs = 0, cs = 0;
            if (!m.GetCell(row, i, &r, &rs, &cs)) {
                // A cell that cannot be read still takes a place in the list, so the comparison
                // shows which one failed instead of a shorter list.
                out.push_back("missing");
                continue;
            }
            out.push_back(std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                          std::to_string(r.right) + "," + std::to_string(r.bottom) + " " +
                          std::to_string(rs) + "x" + std::to_string(cs));
        }
    }
    return out;
}

std::vector<BYTE> Block(const std::vector<std::int32_t>& ints) {
    std::vector<BYTE> out;
    // Lowest byte first, whatever the host's byte order: 200 becomes C8 00 00 00. The cast to
    // unsigned lets negative test values such as -1 go out as FF FF FF FF.
    for (std::int32_t v : ints)
        for (int b = 0; b < 4; ++b)
            out.push_back(BYTE(std::uint32_t(v) >> (8 * b)));
    return out;
}

std::vector<BYTE> Export(const CSLineMgr& m) {
    // The 0xAA fill makes bytes that ExportValues leaves alone visible; the check for zeros after
    // a small block depends on it.
    std::vector<BYTE> block(kSliceLineBlockBytes, 0xAA);
    EXPECT_TRUE(m.ExportValues(block));
    return block;
}

// 200 x 100 with a vertical line at 100 over the full height and a
// horizontal segment at 50 from 0 to 100: the T-junction table.
void MakeT(CSLineMgr& m) {
    ASSERT_TRUE(m.Init(200, 100));
    // The vertical line must come first. AddSegment widens a segment to the crossing lines, so
    // without a line at 100 the horizontal one would run on to the right border at 200.
    ASSERT_TRUE(m.AddSegment(100, 0, 100, TRUE));
    ASSERT_TRUE(m.AddSegment(50, 0, 100, FALSE));
}

// The right cell spans both rows and is listed only in row 0, where it starts; row 1 therefore has
// a single cell.
const std::vector<std::string> kTCells = {"0,0,100,50 1x1", "100,0,200,100 2x1",
                                          "0,50,100,100 1x1"};

struct EdgeCase {
    const char* name;
    int width, height;
    // Gets a table already set to width x height. An ASSERT in here leaves only this function, and
    // the comparison with cells still runs afterwards.
    std::function<void(CSLineMgr&)> edit;
    std::vector<std::string> cells;
};

TEST(SliceLineMgrTest, EdgeCases) {
    const std::vector<std::string> one = {"0,0,200,100 1x1"};
    const std::vector<std::string> halves = {"0,0,100,100 1x1", "100,0,200,100 1x1"};
    const EdgeCase cases[] = {
        {"fresh table", 200, 100, [](CSLineMgr&) {}, one},
        {"snap to left border", 200, 100, [](CSLineMgr& m) { m.AddSegment(1, 0, 100, TRUE); }, one},
        {"snap to right border", 200, 100, [](CSLineMgr& m) { m.AddSegment(199, 0, 100, TRUE); },
         one},
        {"joins a line 1 pixel away", 200, 100,
         [](CSLineMgr& m) {
             // No horizontal line lies at 50, so this is widened to 0..100. The next segment, at
             // 101, then falls onto the line at 100 and adds nothing; the counts of 3 are the
             // borders 0 and 200 plus this line.
             m.AddSegment(100, 0, 50, TRUE);
             m.AddSegment(101, 0, 100, TRUE);
             EXPECT_EQ(m.CountLines(TRUE), 3);
             EXPECT_EQ(m.GetSegments(TRUE).size(), 3u);
         },
         halves},
        {"tiny drag", 200, 100,
         [](CSLineMgr& m) {
             const POINT a{50, 40}, b{51, 41};
             BOOL v = FALSE;
             int p = 0, f = 0, t = 0;
             EXPECT_FALSE(m.AddLineByDrag(&a, &b, &v, &p, &f, &t));
         },
         one},
        {"square drag is horizontal",
         200,
         100,
         [](CSLineMgr& m) {
             const POINT a{50, 40}, b{60, 50};
             // Preset to the opposite of the expected result, so the check passes only if the call
             // writes it. The drag is 10 pixels both ways, and the tie goes to horizontal at the
             // starting point's y, 40.
             BOOL v = TRUE;
             int p = 0, f = 0, t = 0;
             ASSERT_TRUE(m.AddLineByDrag(&a, &b, &v, &p, &f, &t));
             EXPECT_FALSE(v);
             EXPECT_EQ(p, 40);
             EXPECT_EQ(f, 0); // widened to the crossing borders
             EXPECT_EQ(t, 200);
             // AddLineByDrag only works out direction, position and ends; the table changes when
             // they are passed on to AddSegment.
             m.AddSegment(p, f, t, v);
         },
         {"0,0,200,40 1x1", "0,40,200,100 1x1"}},
        {"move within 2 pixels merges",
         200,
         100,
         [](CSLineMgr& m) {
             m.AddSegment(50, 0, 100, TRUE);
             m.AddSegment(100, 0, 100, TRUE);
             BOOL merged = FALSE;
             // 52 is 2 pixels from the line at 50, so the moved line joins that one and the result
             // lies at 50, not 52.
             m.MoveLine(100, 52, TRUE, &merged);
             EXPECT_TRUE(merged);
         },
         {"0,0,50,100 1x1", "50,0,200,100 1x1"}},
        {"plain move",
         200,
         100,
         [](CSLineMgr& m) {
             m.AddSegment(100, 0, 100, TRUE);
             // Widened from 0..30 to 0..100. When the line at 100 goes to 120 this end has to
             // follow, which is why the left cells become 120 wide.
             m.AddSegment(50, 0, 30, FALSE); // ends on the moving line
             BOOL merged = TRUE;
             m.MoveLine(100, 120, TRUE, &merged);
             EXPECT_FALSE(merged);
         },
         {"0,0,120,50 1x1", "120,0,200,100 2x1", "0,50,120,100 1x1"}},
        {"move onto the border deletes", 200, 100,
         [](CSLineMgr& m) {
             m.AddSegment(100, 0, 100, TRUE);
             m.AddSegment(50, 120, 130, FALSE); // from the line to the right border
             BOOL merged = FALSE;
             // 199 snaps to the border at 200. The horizontal segment 100..200 has its start
             // pulled along to 200, which leaves it no length, so only the top and bottom borders
             // remain in that list.
             m.MoveLine(100, 199, TRUE, &merged);
             EXPECT_TRUE(merged);
             EXPECT_EQ(m.GetSegments(FALSE).size(), 2u); // the emptied segment is gone
         },
         one},
        {"deleting the only segment extends crossing ones", 200, 100,
         [](CSLineMgr& m) {
             m.AddSegment(50, 0, 200, FALSE);
             m.AddSegment(100, 0, 40, TRUE); // 0..50, ends on the line at 50
             EXPECT_EQ(m.GetCellCountInRow(0), 2);
             CSLineSeg* seg = m.FindSegmentCovering(50, FALSE, 0, 200);
             ASSERT_NE(seg, nullptr);
             // The vertical segment 0..50 loses the line it ended on and must grow to the next
             // one, the bottom border at 100; otherwise its end would hang free inside a cell.
             m.DeleteSegment(seg, FALSE);
         },
         halves},
        {"scaling 300 to 100 merges near lines into the border",
         300,
         100,
         [](CSLineMgr& m) {
             m.AddSegment(3, 0, 100, TRUE);
             m.AddSegment(6, 0, 100, TRUE);
             EXPECT_EQ(m.CountLines(TRUE), 4);
             // The positions shrink to a third, 3 to 1 and 6 to 2, which is close enough to the
             // left border for both lines to vanish into it.
             EXPECT_TRUE(m.Scale(100, 100));
             EXPECT_EQ(m.CountLines(TRUE), 2);
             EXPECT_EQ(m.GetSegments(TRUE).size(), 2u);
         },
         {"0,0,100,100 1x1"}},
        {"T-junction", 200, 100,
         [](CSLineMgr& m) {
             m.AddSegment(100, 0, 100, TRUE);
             m.AddSegment(50, 0, 100, FALSE);
             // Rows are the gaps between horizontal lines, borders included: 0, 50 and 100 make
             // two.
             EXPECT_EQ(m.GetRowCount(), 2);
             EXPECT_EQ(m.GetCellCountInRow(0), 2);
             EXPECT_EQ(m.GetCellCountInRow(1), 1);
             EXPECT_EQ(m.GetCellCountInRow(2), 0);
             EXPECT_EQ(m.GetLinePosition(FALSE, 3), 0); // beyond the last line
             EXPECT_EQ(m.GetLinePosition(FALSE, 1), 50);
         },
         kTCells},
        {"block made on another size", 200, 100,
         [](CSLineMgr& m) {
             CSLineMgr big;
             ASSERT_TRUE(big.Init(400, 200));
             big.AddSegment(200, 0, 200, TRUE);
             big.AddSegment(100, 0, 200, FALSE);
             std::vector<BYTE> block = Export(big);
             // The block carries its own size, 400 x 200, and is scaled to the table's on loading:
             // the vertical line goes from 200 to 100 and the horizontal one from 100 to 50.
             EXPECT_TRUE(m.ApplyValues(block));
             EXPECT_TRUE(m.ScaleValues(block)); // in place, to this size
             EXPECT_EQ(block, Export(m));
         },
         kTCells},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CSLineMgr m;
        ASSERT_TRUE(m.Init(c.width, c.height));
        c.edit(m);
        EXPECT_EQ(Cells(m), c.cells);
    }
}

TEST(SliceLineMgrTest, InitOnlyOnceAndRefusesEmptySizes) {
    CSLineMgr m;
    EXPECT_FALSE(m.IsInitialised());
    EXPECT_EQ(m.GetRowCount(), 0);
    // A refused size must leave the table uninitialised, or the Init that follows would count as a
    // later call and be ignored.
    EXPECT_FALSE(m.Init(0, 10));
    EXPECT_TRUE(m.Init(20, 10));
    EXPECT_TRUE(m.Init(50, 50)); // later calls change nothing
    EXPECT_EQ(m.GetWidth(), 20);
    EXPECT_EQ(Cells(m), std::vector<std::string>{"0,0,20,10 1x1"});
}

TEST(SliceLineMgrTest, HitTest) {
    CSLineMgr m;
    MakeT(m);
    struct Case {
        POINT pt;
        // 0 is outside the image, 2 an interior horizontal segment and 3 an interior vertical one.
        // 1 is inside with no interior segment near, and the segment returned is then a border or
        // null. Width and height themselves are already outside.
        int result;
        int segPos; // -1: no segment
    } const cases[] = {
        {{-1, 5}, 0, -1},   {{200, 50}, 0, -1},  {{5, 100}, 0, -1}, // outside
        {{50, 51}, 2, 50},  {{101, 80}, 3, 100}, {{99, 20}, 3, 100},
        {{150, 50}, 1, -1}, // beyond the horizontal segment
        {{5, 0}, 1, 0},     // the top border
        {{199, 10}, 1, -1}, // 1 pixel from the right border's 200: the border is near
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pt.x) + "," + std::to_string(c.pt.y));
        // Starts as a non-null marker, so the null check below passes only if HitTest stores null
        // itself.
        CSLineSeg* hit = reinterpret_cast<CSLineSeg*>(1);
        EXPECT_EQ(m.HitTest(&c.pt, &hit), c.result);
        if (c.segPos >= 0) {
            ASSERT_NE(hit, nullptr);
            EXPECT_EQ(hit->m_position, c.segPos);
        } else if (c.pt.x == 199) {
            // This branch is chosen by x alone, so another point added at x 199 would also be
            // expected to give the right border.
            ASSERT_NE(hit, nullptr);
            EXPECT_EQ(hit->m_position, 200);
        } else {
            EXPECT_EQ(hit, nullptr);
        }
    }
}

TEST(SliceLineMgrTest, ErasingAndMovingParts) {
    CSLineMgr m;
    ASSERT_TRUE(m.Init(200, 100));
    for (int x : {50, 100, 150})
        m.AddSegment(x, 0, 100, TRUE);
    m.AddSegment(50, 0, 200, FALSE);
    CSLineSeg* seg = m.FindSegmentCovering(50, FALSE, 60, 90);
    ASSERT_NE(seg, nullptr);

    int from = 90, to = 60; // widened to the crossing lines, in order
    // FALSE means that no crossing segment ends on this stretch, so it can be erased without
    // leaving a loose end. The vertical lines here run through it.
    EXPECT_FALSE(m.GetSegmentSpan(seg, FALSE, &from, &to));
    EXPECT_EQ(from, 50);
    EXPECT_EQ(to, 100);
    // The span passed is the part to take out, not the new extent: 0..200 without 50..100 leaves
    // 0..50 and 100..200, and the cell between 50 and 100 now spans both rows.
    m.ResizeSegment(seg, FALSE, from, to); // split
    EXPECT_EQ(Cells(m),
              (std::vector<std::string>{"0,0,50,50 1x1", "50,0,100,100 2x1", "100,0,150,50 1x1",
                                        "150,0,200,50 1x1", "0,50,50,100 1x1", "100,50,150,100 1x1",
                                        "150,50,200,100 1x1"}));
    // A vertical segment now ends on the right part: it cannot be erased whole.
    m.AddSegment(75, 60, 70, FALSE); // 50..100 at y=75 below the gap
    CSLineSeg* right = m.FindSegmentCovering(50, FALSE, 100, 200);
    ASSERT_NE(right, nullptr);
    from = 100, to = 200;
    // The piece at y 75 runs from x 50 to 100 and does not end on this part at y 50, so the answer
    // is still FALSE.
    EXPECT_FALSE(m.GetSegmentSpan(right, FALSE, &from, &to));
    m.AddSegment(125, 60, 70, TRUE); // 50..100 at x=125: ends on the right part at 50
    right = m.FindSegmentCovering(50, FALSE, 100, 200);
    from = 110, to = 190;
    // TRUE because the segment at x 125 starts on this part. It may still be moved, since a move
    // takes such ends with it.
    EXPECT_TRUE(m.GetSegmentSpan(right, FALSE, &from, &to));
    EXPECT_EQ(from, 100);
    EXPECT_EQ(to, 200); // the line at 150 lies before the requested end

    // Moving the part down 20 pixels carries the end at x=125 along.
    BOOL done = FALSE;
    m.MoveSegment(right, 70, FALSE, &done, from, to);
    EXPECT_TRUE(done);
    EXPECT_EQ(m.FindSegmentCovering(70, FALSE, 100, 150)->m_start, 100);
    EXPECT_EQ(m.FindSegmentCovering(125, TRUE, 70, 100)->m_start, 70);
    for (const std::string& cell : Cells(m))
        EXPECT_NE(cell, "missing");

    // A move of 2 pixels of a part is refused.
    CSLineSeg* part = m.FindSegmentCovering(70, FALSE, 100, 150);
    m.MoveSegment(part, 72, FALSE, &done, 100, 150);
    // done was TRUE after the earlier move, so FALSE here has to come from this call.
    EXPECT_FALSE(done);
}

TEST(SliceLineMgrTest, CropAndSpacers) {
    CSLineMgr m;
    MakeT(m);
    EXPECT_FALSE(m.NeedsSpacers(FALSE));
    // The corners are reversed and give the area 50..150 by 0..100. Positions shift left by 50:
    // the vertical line goes from 100 to 50, and the horizontal segment 0..100 is clipped to
    // 50..100 and becomes 0..50.
    m.Crop(150, 100, 50, 0); // normalised
    EXPECT_EQ(m.GetWidth(), 100);
    EXPECT_EQ(Cells(m),
              (std::vector<std::string>{"0,0,50,50 1x1", "50,0,100,100 2x1", "0,50,50,100 1x1"}));
    m.Crop(500, 500, 600, 600); // nothing of the image: no change
    EXPECT_EQ(m.GetWidth(), 100);

    // Two horizontal lines whose segments share no stretch need a spacer column.
    CSLineMgr s;
    ASSERT_TRUE(s.Init(200, 100));
    s.AddSegment(100, 0, 100, TRUE);
    s.AddSegment(30, 0, 100, FALSE);
    s.AddSegment(60, 100, 200, FALSE);
    // The lines at 30 and 60 make a middle row from 30 to 60, but the left cell covers 30..100 and
    // the right one 0..60. No cell has that row to itself, so nothing in the table gives its
    // height.
    EXPECT_TRUE(s.NeedsSpacers(FALSE));
    EXPECT_FALSE(s.NeedsSpacers(TRUE));
}

TEST(SliceLineMgrTest, ExportCapacity) {
    CSLineMgr m;
    ASSERT_TRUE(m.Init(2000, 2000));
    // The lines are 5 pixels apart so that neighbours do not join. The block takes width, height
    // and two counts plus three integers for each interior segment: 4 + 3 * 340 = 1024 integers,
    // or 4096 bytes.
    for (int i = 1; i <= 170; ++i) {
        m.AddSegment(i * 5, 0, 2000, TRUE);
        m.AddSegment(i * 5, 0, 2000, FALSE);
    }
    std::vector<BYTE> block(kSliceLineBlockBytes, 0xAA);
    ASSERT_TRUE(m.ExportValues(block)); // 340 segments fill it to the last byte
    EXPECT_EQ(SliceLineBlockSize(340), kSliceLineBlockBytes);
    EXPECT_EQ(block.back(), 0); // the high byte of the last end, 2000
    EXPECT_EQ(block[kSliceLineBlockBytes - 4], BYTE(2000 & 0xFF));
    // Segment 341 needs 12 bytes more than the block has. The export has to find that out before
    // its first write, as the untouched fill proves.
    m.AddSegment(1500, 0, 2000, TRUE);
    std::vector<BYTE> full(kSliceLineBlockBytes, 0xAA);
    EXPECT_FALSE(m.ExportValues(full));
    EXPECT_EQ(full, std::vector<BYTE>(kSliceLineBlockBytes, 0xAA)); // untouched

    // A small table leaves zeros after its block.
    CSLineMgr t;
    MakeT(t);
    const std::vector<BYTE> small = Export(t);
    EXPECT_EQ(std::vector<BYTE>(small.begin(), small.begin() + 40),
              Block({200, 100, 1, 100, 0, 100, 1, 50, 0, 100}));
    EXPECT_EQ(std::count(small.begin() + 40, small.end(), 0), std::ptrdiff_t(4096 - 40));
}

TEST(SliceLineMgrTest, BlocksAreNormalisedAndExtended) {
    CSLineMgr m;
    ASSERT_TRUE(m.Init(200, 100));
    // A vertical segment ending nowhere, two touching horizontal segments.
    ASSERT_TRUE(m.ApplyValues(Block({200, 100, 1, 100, 10, 20, 2, 50, 0, 60, 50, 60, 100})));
    EXPECT_EQ(Cells(m), kTCells);
}

TEST(SliceLineMgrTest, BadBlocksChangeNothing) {
    // By index: 0 width, 1 height, 2 vertical count, 3 to 5 position, start and end, 6 horizontal
    // count, 7 to 9 its position, start and end. The cases below change a single integer through
    // these indexes, so a new layout means new indexes.
    const std::vector<std::int32_t> good = {200, 100, 1, 100, 0, 100, 1, 50, 0, 100};
    auto with = [&](std::size_t index, std::int32_t value) {
        std::vector<std::int32_t> b = good;
        b[index] = value;
        return Block(b);
    };
    struct Case {
        const char* name;
        std::vector<BYTE> block;
    } const cases[] = {
        {"width 0", with(0, 0)},
        {"negative height", with(1, -100)},
        {"vertical on the left border", with(3, 0)},
        {"vertical on the right border", with(3, 200)},
        {"horizontal on the bottom border", with(7, 100)},
        {"start equals end", with(4, 100)},
        {"start after end", with(8, 150)},
        {"negative start", with(4, -1)},
        {"end beyond the extent", with(9, 201)},
        {"overlapping segments", Block({200, 100, 2, 100, 0, 60, 100, 40, 100, 1, 50, 0, 100})},
        {"descending positions", Block({200, 100, 2, 150, 0, 100, 100, 0, 100, 0})},
        {"negative count", with(2, -1)},
        {"count beyond the block", with(6, 2)},
        {"huge count", with(2, 0x7FFFFFFF)},
        {"short block", Block({200, 100, 1})},
        {"no horizontal count", Block({200, 100, 1, 100, 0, 100})},
    };
    CSLineMgr m;
    ASSERT_TRUE(m.Init(200, 100));
    // A line at 30 occurs in none of the blocks, so a block applied only in part would show up in
    // the export.
    m.AddSegment(30, 0, 100, TRUE);
    const std::vector<BYTE> before = Export(m);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that step 9 must come from this call and not from the case
        // before.
        c32ResetDLLErrInfo();
        EXPECT_FALSE(m.ApplyValues(c.block));
        EXPECT_EQ(c32GetDLLErrInfo().step, 9);
        EXPECT_EQ(Export(m), before);
        std::vector<BYTE> copy = c.block;
        EXPECT_FALSE(m.ScaleValues(copy));
        EXPECT_EQ(copy, c.block);
    }
    c32ResetDLLErrInfo();
    EXPECT_FALSE(m.ApplyValues(std::span<const BYTE>()));
    const DllErrInfo info = c32GetDLLErrInfo();
    EXPECT_EQ(info.id, 1001u);
    EXPECT_EQ(info.module, 24001);
    EXPECT_EQ(info.sub, 105);
    EXPECT_EQ(info.step, 8);
    EXPECT_EQ(Export(m), before);
    // The unaltered block loads into the same table, which shows that the refusals above came from
    // the altered integers.
    EXPECT_TRUE(m.ApplyValues(Block(good)));
    EXPECT_EQ(Cells(m), kTCells);
}

TEST(SliceLineMgrTest, SerializeRoundTripAndHostileSnapshots) {
    CSLineMgr m;
    MakeT(m);
    std::vector<BYTE> bytes;
    {
        CArchive ar(&bytes);
        m.Serialize(ar);
    }
    // width, height, 3 horizontal and 3 vertical segments with their triples
    EXPECT_EQ(bytes.size(), 4u * (2 + 1 + 9 + 1 + 9));
    CSLineMgr loaded;
    {
        // The constructor sets the direction: a pointer to a vector stores, a span loads. The
        // table being loaded has had no Init, since the snapshot brings its size along.
        CArchive ar{std::span<const BYTE>(bytes)};
        loaded.Serialize(ar);
    }
    EXPECT_TRUE(loaded.IsInitialised());
    EXPECT_EQ(Cells(loaded), kTCells);

    // Unlike a block, the snapshot holds the borders and puts horizontal segments first: 0 width,
    // 1 height, 2 horizontal count, 3 to 5 the top border, 6 to 8 the segment at 50. A count of 1
    // therefore leaves only the top border.
    auto patched = [&](std::size_t intIndex, std::int32_t value) {
        std::vector<BYTE> b = bytes;
        for (int i = 0; i < 4; ++i)
            b[intIndex * 4 + std::size_t(i)] = BYTE(std::uint32_t(value) >> (8 * i));
        return b;
    };
    const std::vector<BYTE> hostile[] = {
        std::vector<BYTE>(bytes.begin(), bytes.end() - 1), // short
        patched(2, 0x7FFFFFFF),                            // huge count
        patched(2, 1),                                     // no bottom border
        patched(3, 5),                                     // top border moved
        patched(0, 0),                                     // no width
        patched(6, 100),                                   // interior on the border
    };
    for (const std::vector<BYTE>& b : hostile) {
        CSLineMgr target;
        MakeT(target);
        CArchive ar{std::span<const BYTE>(b)};
        EXPECT_THROW(target.Serialize(ar), CArchiveException);
        // The target already holds a valid table that must survive the exception, so loading may
        // replace the lines only after the whole snapshot has been checked.
        EXPECT_EQ(Cells(target), kTCells);
    }
}

TEST(SliceLineMgrTest, EvenGridLines) {
    EXPECT_EQ(EvenGridLine(0, 100, 1, 3), 33);
    // The second argument is a length, not an end: 10 + 100 * 2 / 3 = 76, rounded down.
    EXPECT_EQ(EvenGridLine(10, 100, 2, 3), 76);
    // Zero parts give the start back instead of dividing by zero.
    EXPECT_EQ(EvenGridLine(5, 100, 1, 0), 5);
}

} // namespace

namespace {

// The invariants of the lines, and cells that tile the image exactly.
void ExpectSound(const CSLineMgr& m, const std::string& step) {
    SCOPED_TRACE(step);
    for (BOOL v : {FALSE, TRUE}) {
        const auto& list = m.GetSegments(v);
        // Positions run over across and segment ends over along: a vertical line has its position
        // in the width and its ends in the height.
        const int across = v ? m.GetWidth() : m.GetHeight();
        const int along = v ? m.GetHeight() : m.GetWidth();
        ASSERT_GE(list.size(), 2u);
        EXPECT_EQ(list.front().m_position, 0);
        EXPECT_EQ(list.front().m_start, 0);
        EXPECT_EQ(list.front().m_end, along);
        EXPECT_EQ(list.back().m_position, across);
        EXPECT_EQ(list.back().m_end, along);
        const CSLineSeg* prev = nullptr;
        for (const CSLineSeg& s : list) {
            EXPECT_LT(s.m_start, s.m_end);
            if (prev) {
                EXPECT_LE(prev->m_position, s.m_position);
                if (prev->m_position == s.m_position) {
                    // Strictly less, because segments that merely touch should have been joined:
                    // 0..60 followed by 60..100 fails.
                    EXPECT_LT(prev->m_end, s.m_start);
                }
            }
            prev = &s;
            // Both ends lie on a segment of the other list.
            for (int end : {s.m_start, s.m_end}) {
                bool onLine = false;
                for (const CSLineSeg& o : m.GetSegments(!v))
                    onLine = onLine || (o.m_position == end && o.m_start <= s.m_position &&
                                        s.m_position <= o.m_end);
                EXPECT_TRUE(onLine) << s.m_position << " " << s.m_start << ".." << s.m_end;
            }
        }
    }
    std::vector<RECT> cells;
    std::int64_t area = 0;
    for (int row = 0; row < m.GetRowCount(); ++row)
        for (int i = 0; i < m.GetCellCountInRow(row); ++i) {
            RECT r{};
            int rs = 0, cs = 0;
            ASSERT_TRUE(m.GetCell(row, i, &r, &rs, &cs));
            EXPECT_GE(rs, 1);
            EXPECT_GE(cs, 1);
            area += std::int64_t(r.right - r.left) * (r.bottom - r.top);
            cells.push_back(r);
        }
    // The right total alone could hide an overlap that makes up for a gap, so the pairs are
    // compared as well. Cells that only share an edge have an empty intersection and pass.
    EXPECT_EQ(area, std::int64_t(m.GetWidth()) * m.GetHeight());
    for (std::size_t a = 0; a < cells.size(); ++a)
        for (std::size_t b = a + 1; b < cells.size(); ++b) {
            CRect both;
            EXPECT_FALSE(both.IntersectRect(cells[a], cells[b]));
        }
}

TEST(SliceLineMgrTest, RandomEditsKeepTheCellsTilingTheImage) {
    // The fixed seed repeats the same edits on each run with the same standard library, so a
    // reported round and step can be reached again.
    std::mt19937 rng(12345);
    auto rnd = [&](int lo, int hi) { // inclusive
        // The distribution needs lo <= hi. Crop's upper bounds, width and height less 5, can drop
        // below 0 for a very small image, and then lo is returned.
        return hi <= lo ? lo : std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    for (int round = 0; round < 150; ++round) {
        CSLineMgr m;
        ASSERT_TRUE(m.Init(rnd(20, 300), rnd(20, 300)));
        for (int step = 0; step < 25; ++step) {
            const BOOL v = rnd(0, 1);
            const int across = v ? m.GetWidth() : m.GetHeight();
            const int along = v ? m.GetHeight() : m.GetWidth();
            // Gathered anew in each step, since an edit can remove segments and leave old pointers
            // dangling. The borders are left out by address because the edits below apply to
            // interior segments only.
            std::vector<CSLineSeg*> interior;
            for (const CSLineSeg& s : m.GetSegments(v))
                if (&s != &m.GetSegments(v).front() && &s != &m.GetSegments(v).back())
                    interior.push_back(const_cast<CSLineSeg*>(&s));
            CSLineSeg* seg = interior.empty()
                                 ? nullptr
                                 : interior[std::size_t(rnd(0, int(interior.size()) - 1))];
            const int op = rnd(0, 7);
            std::string what = "round " + std::to_string(round) + " step " + std::to_string(step) +
                               " op " + std::to_string(op);
            if (op <= 1 || !seg) {
                m.AddSegment(rnd(0, across), rnd(0, along), rnd(0, along), v);
            } else if (op == 2) {
                const POINT a{rnd(0, m.GetWidth()), rnd(0, m.GetHeight())};
                const POINT b{rnd(0, m.GetWidth()), rnd(0, m.GetHeight())};
                BOOL dv = FALSE;
                int p = 0, f = 0, t = 0;
                if (m.AddLineByDrag(&a, &b, &dv, &p, &f, &t))
                    m.AddSegment(p, f, t, dv);
            } else if (op == 3) {
                int p = 0, n = 0;
                // Both neighbours are possible targets, so the moves include those that merge two
                // lines or drop one onto a border.
                if (m.GetNeighbourLines(seg, &p, &n))
                    m.MoveLine(seg->m_position, rnd(p, n), v, nullptr);
            } else if (op == 4) {
                m.DeleteLine(seg->m_position, v);
            } else if (op == 5) {
                int from = rnd(seg->m_start, seg->m_end), to = rnd(seg->m_start, seg->m_end);
                if (!m.GetSegmentSpan(seg, v, &from, &to)) {
                    // Only a stretch on which nothing ends gets here. Widening may have made it
                    // the whole segment, which is deleted rather than cut.
                    if (from == seg->m_start && to == seg->m_end)
                        m.DeleteSegment(seg, v);
                    else
                        m.ResizeSegment(seg, v, from, to);
                }
            } else if (op == 6) {
                int from = rnd(seg->m_start, seg->m_end), to = from;
                // Starting from a single point, this widens to the part between the crossing lines
                // around it. The result is ignored because a move may carry ends along.
                m.GetSegmentSpan(seg, v, &from, &to);
                int lo = 0, hi = 0;
                // There must be a position strictly between the two limits: 40 and 42 leave 41,
                // while 40 and 41 leave none.
                if (m.GetCrossingLines(seg, from, to, &lo, &hi) && hi - lo > 1) {
                    BOOL done = FALSE;
                    m.MoveSegment(seg, rnd(lo + 1, hi - 1), v, &done, from, to);
                }
            } else if (rnd(0, 1)) {
                m.Scale(rnd(10, 400), rnd(10, 400));
            } else {
                m.Crop(rnd(0, m.GetWidth() - 5), rnd(0, m.GetHeight() - 5), rnd(0, m.GetWidth()),
                       rnd(0, m.GetHeight()));
            }
            ExpectSound(m, what);
            // Stops at the first broken step, since later edits would start from a bad table and
            // bury the cause.
            if (testing::Test::HasFailure())
                return;
        }
    }
}

TEST(SliceLineMgrTest, AnyAcceptedBlockGivesSoundLines) {
    std::mt19937 rng(777);
    auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int accepted = 0;
    for (int round = 0; round < 400; ++round) {
        const int w = rnd(8, 120), h = rnd(8, 120);
        std::vector<std::int32_t> ints = {w, h};
        // Height first, because a block lists vertical segments, which run along the height,
        // before horizontal ones.
        for (int along : {h, w}) {
            const int across = along == h ? w : h;
            const int count = rnd(0, 6);
            ints.push_back(count);
            std::vector<std::pair<int, int>> lines; // position, start
            for (int i = 0; i < count; ++i)
                lines.push_back({rnd(1, across - 1), rnd(0, along - 1)});
            // Descending positions are refused, so sorting keeps most blocks from failing for that
            // reason. Overlaps on one position can still occur and are simply refused.
            std::sort(lines.begin(), lines.end());
            for (auto [pos, start] : lines) {
                ints.push_back(pos);
                ints.push_back(start);
                ints.push_back(rnd(start + 1, along));
            }
        }
        CSLineMgr m;
        // The table's size is drawn apart from the block's, so loading usually scales too and may
        // push lines together.
        ASSERT_TRUE(m.Init(rnd(8, 120), rnd(8, 120)));
        if (!m.ApplyValues(Block(ints)))
            continue;
        ++accepted;
        ExpectSound(m, "round " + std::to_string(round));
        if (testing::Test::HasFailure())
            return;
    }
    // Refused blocks are skipped without a check, so this keeps the test from passing when hardly
    // any block gets through.
    EXPECT_GT(accepted, 100);
}

} // namespace
