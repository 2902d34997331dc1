// CSLineMgr: the slice lines that cut the document image into table cells,
// kept as two sorted lists of axis-parallel segments (horizontal lines at a y
// position, vertical lines at an x position) with the image size.
//
// Invariants kept by every edit:
//  1. each list is sorted by position, the segments of one line by start;
//  2. the border lines are single segments, first and last of their list;
//  3. the segments of one line neither overlap nor touch, none is empty;
//  4. every segment starts and ends on a line of the other list;
//  5. interior lines keep more than kSnapDistance pixels from their neighbours.
// A "line" is the run of segments of one list that share a position.
//
// SliceLineBlock, the flat form of presets and data files, is a sequence of
// little-endian int32: width, height, vertical count, (position, start, end)
// per interior vertical segment, horizontal count, a triple per interior
// horizontal segment. Blocks from outside are checked before use.
#pragma once

#include "geometry.h"
#include "object.h"
#include "wintypes.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <vector>

// One segment: x range of a horizontal segment at y = m_position, or y range
// of a vertical segment at x = m_position. Owned by its manager; a pointer
// to one holds only until the next edit.
struct CSLineSeg {
    int m_position = 0;
    int m_start = 0;
    int m_end = 0;
};

// Byte size of the slice-line block of presets and records.
constexpr std::size_t kSliceLineBlockBytes = 4096;
// Segments a kSliceLineBlockBytes block holds: its four header ints and a
// triple per segment.
constexpr int kSliceLineBlockMaxSegments = 340;
static_assert((4 + 3 * kSliceLineBlockMaxSegments) * 4 <= kSliceLineBlockBytes);
static_assert((4 + 3 * (kSliceLineBlockMaxSegments + 1)) * 4 > kSliceLineBlockBytes);

// Bytes of a SliceLineBlock with this many interior segments.
constexpr std::size_t SliceLineBlockSize(std::size_t segments) {
    return (4 + 3 * segments) * 4;
}

// Position of grid line `index` of `count` equal parts of origin..origin+extent
// (computed in floating point, truncated toward zero).
int EvenGridLine(int origin, int extent, int index, int count);

class CSLineMgr : public CObject {
    QLM_DECLARE_SERIAL(CSLineMgr)

    using SegmentList = std::list<CSLineSeg>;

    static constexpr int kHitTolerance = 1;
    static constexpr int kSnapDistance = 2;
    static constexpr int kScaleMergeDistance = 3;

    CSLineMgr();
    ~CSLineMgr() override;
    CSLineMgr(const CSLineMgr&) = delete;
    CSLineMgr& operator=(const CSLineMgr&) = delete;

    // First call only: the size and the four border segments. A later call
    // changes nothing and gives TRUE. FALSE for a size below 1 x 1 or when
    // memory runs out.
    BOOL Init(int width, int height);
    bool IsInitialised() const { return m_initialised; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    const SegmentList& GetSegments(BOOL vertical) const { return List(vertical); }

    // Distinct positions of a list, borders included.
    int CountLines(BOOL vertical) const;
    int GetRowCount() const;
    int GetColumnCount() const;
    // 0 when index is out of range.
    int GetLinePosition(BOOL vertical, int index) const;

    // Cells: row r lies below horizontal line r; cells are counted left to
    // right along that line. 0 for a row at or beyond the row count.
    int GetCellCountInRow(int row) const;
    BOOL GetCell(int row, int index, RECT* out, int* rowSpan, int* colSpan) const;
    // TRUE when two neighbouring lines of the list share no overlapping pair
    // of segments (the page writer then needs spacers).
    BOOL NeedsSpacers(BOOL vertical) const;

    // 0 outside the image, 2 on an interior horizontal segment, 3 on an
    // interior vertical one, 1 elsewhere; hit gets the segment (a border
    // segment for 1 when one was near, else null).
    int HitTest(const POINT* pt, CSLineSeg** hit) const;
    // Positions of the lines before and after the segment's line; FALSE and
    // -1, -1 at a border line or for a segment this manager does not hold.
    BOOL GetNeighbourLines(const CSLineSeg* seg, int* prevPos, int* nextPos) const;
    // Nearest lines before and after the segment's line with a segment
    // overlapping the open range from..to; FALSE and -1, -1 when either is missing.
    BOOL GetCrossingLines(const CSLineSeg* seg, int from, int to, int* prevPos, int* nextPos) const;
    // Widens from..to to the nearest lines that cross the segment (within the
    // segment); TRUE when segments of the other list end on the segment inside it.
    BOOL GetSegmentSpan(const CSLineSeg* seg, BOOL vertical, int* from, int* to) const;
    // The last line within kSnapDistance of *pos replaces it.
    void SnapPosition(int* pos, BOOL vertical) const;
    // Lines of the other list crossing pos: out2[0] the last at or before
    // from (0 when none), out2[1] the first at or after to (far border when none).
    void GetEnclosingLines(int* out2, int pos, int from, int to, BOOL vertical) const;
    // The segment of the line at pos that covers from..to, or null.
    CSLineSeg* FindSegmentCovering(int pos, BOOL vertical, int from, int to);

    // Edits. FALSE only when memory runs out; out-of-range edits do nothing.
    BOOL AddSegment(int pos, int from, int to, BOOL vertical);
    // Only computes the segment a drag would add; FALSE when none forms.
    BOOL AddLineByDrag(const POINT* dragStart, const POINT* dragEnd, BOOL* vertical, int* pos,
                       int* from, int* to) const;
    // The caller makes sure no segment of the other list ends on seg unless
    // seg is the only one of its line (then the whole line goes).
    void DeleteSegment(CSLineSeg* seg, BOOL vertical);
    void DeleteLine(int pos, BOOL vertical);
    // Removes the part from..to of the segment (both inside it).
    void ResizeSegment(CSLineSeg* seg, BOOL vertical, int from, int to);
    // merged (may be null) is set when the line joined a neighbour or a border.
    void MoveLine(int oldPos, int newPos, BOOL vertical, BOOL* merged);
    // Moves the part from..to of a segment to newPos; done tells whether it moved.
    void MoveSegment(CSLineSeg* seg, int newPos, BOOL vertical, BOOL* done, int from, int to);
    void NormaliseLine(int pos, BOOL vertical);
    BOOL Scale(int width, int height);
    // An empty rectangle (after clipping to the image) changes nothing.
    void Crop(int x1, int y1, int x2, int y2);

    // The SliceLineBlock of the current lines, zero-filled after it; FALSE
    // (block unchanged) when it does not fit.
    BOOL ExportValues(std::span<BYTE> block) const;
    // Replaces the lines by a block's, scaled to this size (an uninitialised
    // manager takes the block's size). A null block is
    // recorded as 1001 (24001, 105, 8), a malformed one as (24001, 105, 9);
    // both give FALSE and change nothing.
    BOOL ApplyValues(std::span<const BYTE> block);
    // Rescales a block in place to this size; it never grows, and the bytes it
    // no longer uses become 0. FALSE (block unchanged) for a malformed block.
    BOOL ScaleValues(std::span<BYTE> block) const;
    // The lines of a block, checked, with this manager's size; null when the
    // block is malformed (what the file readers build on).
    std::unique_ptr<CSLineMgr> BuildFromBlock(std::span<const BYTE> block) const;

    // Undo snapshots: width, height, horizontal count and triples, vertical
    // count and triples (borders included), int32 each. Loading refuses
    // anything that breaks the invariants with CArchiveException; running
    // out of memory throws std::bad_alloc.
    void Serialize(CArchive& ar) override;

private:
    using Iter = SegmentList::iterator;

    SegmentList& List(BOOL vertical) { return vertical ? m_vertical : m_horizontal; }
    const SegmentList& List(BOOL vertical) const { return vertical ? m_vertical : m_horizontal; }
    // Extent across the lines of a list (range of positions) and along them.
    int Across(BOOL vertical) const { return vertical ? m_width : m_height; }
    int Along(BOOL vertical) const { return vertical ? m_height : m_width; }

    std::vector<int> LinePositions(BOOL vertical) const;
    int LineIndexOf(BOOL vertical, int pos) const;
    bool LineCrosses(BOOL vertical, int linePos, int p) const;
    // Finds a segment this manager holds in either list.
    bool FindSegment(const CSLineSeg* seg, BOOL* vertical) const;
    Iter Locate(const CSLineSeg* seg, BOOL vertical);
    void SwapContents(CSLineMgr& other);
    // Normalises the line that starts at first; returns the end of the line.
    static Iter NormaliseRun(SegmentList& list, Iter first);
    void NormaliseAll();
    // Stretches every segment to the lines that cross it, then normalises.
    void ExtendToCrossings();
    static std::unique_ptr<CSLineMgr> ParseBlock(std::span<const BYTE> block);

    // The cells along horizontal line `row` as (left, right) vertical segments.
    struct CellSides {
        const CSLineSeg* left;
        const CSLineSeg* right;
    };
    std::vector<CellSides> RowCells(int row, int* y) const;
    void ScaleInPlace(int width, int height);

    bool m_initialised = false;
    int m_width = 0;
    int m_height = 0;
    SegmentList m_horizontal;
    SegmentList m_vertical;
};
