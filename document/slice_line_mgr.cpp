/*
 * Keeps a grid of slice lines as two lists of segments, horizontal and vertical, each segment with
 * a position across and a range along. Both lists are sorted by position, then start, with the
 * borders as first and last entry; lookups, cells and edits lean on that order. Edits change one
 * list, let the ends of perpendicular segments follow and normalise the touched lines. Scaling,
 * value blocks and archives are worked out in a second manager and swapped in at the end. Segments
 * are identified by address, and merging can free them.
 */
#include "slice_line_mgr.h"

#include "archive.h"
#include "message.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

QLM_IMPLEMENT_SERIAL(CSLineMgr, CObject, 40)

namespace {

constexpr int kModule = 24001;
constexpr int kSubApply = 105;

// The index counts 4-byte integers, lowest byte first, so 2C 01 00 00 reads as 300 on any host and
// at any alignment. There is no bounds check here: callers compare the index with the block size
// first.
std::int32_t ReadInt(std::span<const BYTE> bytes, std::size_t index) {
    const BYTE* p = bytes.data() + index * 4;
    return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24);
}

void WriteInt(std::span<BYTE> bytes, std::size_t index, std::int32_t value) {
    BYTE* p = bytes.data() + index * 4;
    // The unsigned copy makes the shifts well defined for negative values; -1 becomes four FF
    // bytes.
    const auto v = std::uint32_t(value);
    p[0] = BYTE(v), p[1] = BYTE(v >> 8), p[2] = BYTE(v >> 16), p[3] = BYTE(v >> 24);
}

// Interior segments of one list as read from outside: positions inside the
// extent across, ranges inside the extent along, sorted, no overlaps.
bool ValidInterior(const std::vector<CSLineSeg>& segs, int across, int along) {
    const CSLineSeg* prev = nullptr;
    for (const CSLineSeg& s : segs) {
        // The strict bounds on the position keep border lines out, because the manager holds those
        // as separate entries. With across = 100, positions 1 to 99 pass, while a range may run
        // the full 0 to along.
        if (s.m_position <= 0 || s.m_position >= across || s.m_start < 0 || s.m_start >= s.m_end ||
            s.m_end > along)
            return false;
        if (prev) {
            if (s.m_position < prev->m_position)
                return false;
            // Touching ranges pass: 0..50 followed by 50..100 on one line is accepted, 0..50
            // followed by 40..100 is not.
            if (s.m_position == prev->m_position && s.m_start < prev->m_end)
                return false;
        }
        prev = &s;
    }
    return true;
}

// Maps an old line position to its new one; `fallback` for a position that
// is no line.
int MapPosition(const std::vector<int>& oldPos, const std::vector<int>& newPos, int pos,
                int fallback) {
    // The binary search needs oldPos in ascending order, which LinePositions gives.
    const auto it = std::lower_bound(oldPos.begin(), oldPos.end(), pos);
    if (it == oldPos.end() || *it != pos)
        return fallback;
    return newPos[std::size_t(it - oldPos.begin())];
}

} // namespace

// Each line is computed from the origin, so rounding does not add up: extent 100 in 3 parts gives
// 0, 33, 66 and 100. The product is formed in double and cannot overflow an int.
int EvenGridLine(int origin, int extent, int index, int count) {
    if (count < 1)
        return origin;
    return origin + int(std::trunc(double(extent) * double(index) / double(count)));
}

CSLineMgr::CSLineMgr() = default;

CSLineMgr::~CSLineMgr() = default;

// A second call keeps the existing lines and succeeds even if it names another size.
BOOL CSLineMgr::Init(int width, int height) {
    if (m_initialised)
        return TRUE;
    if (width < 1 || height < 1)
        return FALSE;
    try {
        // Each list starts with its two borders. Later code takes front() and back() for them and
        // subtracts 2 from the list size, so they must stay first and last. Both lists are built
        // before either is swapped in, so running out of memory changes nothing.
        SegmentList horizontal{{0, 0, width}, {height, 0, width}};
        SegmentList vertical{{0, 0, height}, {width, 0, height}};
        m_horizontal.swap(horizontal);
        m_vertical.swap(vertical);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    m_width = width;
    m_height = height;
    m_initialised = true;
    return TRUE;
}

std::vector<int> CSLineMgr::LinePositions(BOOL vertical) const {
    std::vector<int> out;
    // Segments of one line are adjacent, so comparing with the last position found is enough to
    // give each line once, in ascending order.
    for (const CSLineSeg& s : List(vertical))
        if (out.empty() || out.back() != s.m_position)
            out.push_back(s.m_position);
    return out;
}

int CSLineMgr::CountLines(BOOL vertical) const {
    int count = 0;
    const CSLineSeg* prev = nullptr;
    for (const CSLineSeg& s : List(vertical)) {
        if (!prev || prev->m_position != s.m_position)
            ++count;
        prev = &s;
    }
    return count;
}

// The count includes both borders, so n lines bound n - 1 rows. The max covers empty lists, which
// would otherwise give -1.
int CSLineMgr::GetRowCount() const {
    return std::max(0, CountLines(FALSE) - 1);
}

int CSLineMgr::GetColumnCount() const {
    return std::max(0, CountLines(TRUE) - 1);
}

int CSLineMgr::GetLinePosition(BOOL vertical, int index) const {
    int line = -1;
    const CSLineSeg* prev = nullptr;
    for (const CSLineSeg& s : List(vertical)) {
        if (!prev || prev->m_position != s.m_position)
            ++line;
        if (line == index)
            return s.m_position;
        prev = &s;
    }
    // An index out of range gives 0, which is also the position of the first border. RowCells
    // therefore checks its row before asking.
    return 0;
}

int CSLineMgr::LineIndexOf(BOOL vertical, int pos) const {
    int line = -1;
    const CSLineSeg* prev = nullptr;
    for (const CSLineSeg& s : List(vertical)) {
        if (!prev || prev->m_position != s.m_position)
            ++line;
        if (s.m_position == pos)
            return line;
        prev = &s;
    }
    return -1;
}

bool CSLineMgr::LineCrosses(BOOL vertical, int linePos, int p) const {
    for (const CSLineSeg& s : List(vertical))
        if (s.m_position == linePos && s.m_start < p && p < s.m_end)
            return true;
    return false;
}

// The match is by address, not by value, so a copy of a segment is not found. Neither is a segment
// of another manager.
bool CSLineMgr::FindSegment(const CSLineSeg* seg, BOOL* vertical) const {
    for (BOOL v : {FALSE, TRUE})
        for (const CSLineSeg& s : List(v))
            if (&s == seg) {
                *vertical = v;
                return true;
            }
    return false;
}

CSLineMgr::Iter CSLineMgr::Locate(const CSLineSeg* seg, BOOL vertical) {
    SegmentList& list = List(vertical);
    for (auto it = list.begin(); it != list.end(); ++it)
        if (&*it == seg)
            return it;
    return list.end();
}

// Finds the cells whose top edge lies on the row's upper line. A cell spanning down from an
// earlier row is not listed again. The returned pointers refer to nodes of m_vertical and last
// only until that list changes; y is left alone when the row is out of range.
std::vector<CSLineMgr::CellSides> CSLineMgr::RowCells(int row, int* y) const {
    std::vector<CellSides> cells;
    if (row < 0 || row >= GetRowCount())
        return cells;
    *y = GetLinePosition(FALSE, row);
    for (const CSLineSeg& h : m_horizontal) {
        if (h.m_position != *y)
            continue;
        // Starting afresh for each top segment keeps a gap in the top line from being bridged by a
        // cell.
        const CSLineSeg* prev = nullptr;
        for (const CSLineSeg& v : m_vertical) {
            // A side has to touch the top segment and continue below it. With verticals at 0, 40
            // and 100, where the one at 40 ends at y = 50, a row starting at 0 has two cells and a
            // row starting at 50 has one, 0..100.
            if (h.m_start <= v.m_position && v.m_position <= h.m_end && v.m_start <= *y &&
                *y < v.m_end) {
                if (prev)
                    cells.push_back({prev, &v});
                prev = &v;
            }
        }
    }
    return cells;
}

int CSLineMgr::GetCellCountInRow(int row) const {
    int y = 0;
    return int(RowCells(row, &y).size());
}

BOOL CSLineMgr::GetCell(int row, int index, RECT* out, int* rowSpan, int* colSpan) const {
    int y = 0;
    const std::vector<CellSides> cells = RowCells(row, &y);
    if (index < 0 || std::size_t(index) >= cells.size())
        return FALSE;
    const CSLineSeg& l = *cells[std::size_t(index)].left;
    const CSLineSeg& r = *cells[std::size_t(index)].right;
    const int nextLine = GetLinePosition(FALSE, row + 1);
    // The list runs downwards, so the first segment that spans both sides, and that both sides
    // reach, is the nearest bottom edge. With lines at 0, 50 and 100, where the one at 50 covers
    // only 0..40, the cell 40..100 of row 0 passes over it, ends at 100 and gets a row span of 2.
    for (const CSLineSeg& b : m_horizontal) {
        if (b.m_position < nextLine)
            continue;
        if (b.m_end >= r.m_position && b.m_start <= l.m_position && r.m_end >= b.m_position &&
            l.m_end >= b.m_position) {
            if (out)
                *out = CRect(l.m_position, y, r.m_position, b.m_position);
            if (rowSpan)
                *rowSpan = LineIndexOf(FALSE, b.m_position) - row;
            if (colSpan)
                *colSpan = LineIndexOf(TRUE, r.m_position) - LineIndexOf(TRUE, l.m_position);
            return TRUE;
        }
    }
    return FALSE;
}

// Answers TRUE once two neighbouring lines share no stretch along their length. Touching is not
// sharing: a line covering 0..50 followed by one covering only 50..100 gives TRUE.
BOOL CSLineMgr::NeedsSpacers(BOOL vertical) const {
    const std::vector<int> lines = LinePositions(vertical);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        bool overlap = false;
        for (const CSLineSeg& a : List(vertical)) {
            if (a.m_position != lines[i - 1])
                continue;
            for (const CSLineSeg& b : List(vertical))
                if (b.m_position == lines[i] && a.m_start < b.m_end && b.m_start < a.m_end)
                    overlap = true;
        }
        if (!overlap)
            return TRUE;
    }
    return FALSE;
}

// The result is 0 outside the area, 1 for a border or empty space, 2 for a horizontal and 3 for a
// vertical inner segment. Horizontal lines are tried first and so win where two lines cross.
int CSLineMgr::HitTest(const POINT* pt, CSLineSeg** hit) const {
    if (hit)
        *hit = nullptr;
    if (!pt || pt->x < 0 || pt->y < 0 || pt->x >= m_width || pt->y >= m_height)
        return 0;
    const CSLineSeg* border = nullptr;
    for (BOOL vertical : {FALSE, TRUE}) {
        const SegmentList& list = List(vertical);
        const LONG along = vertical ? pt->y : pt->x;
        const LONG across = vertical ? pt->x : pt->y;
        for (const CSLineSeg& s : list) {
            if (s.m_start <= along && along <= s.m_end &&
                std::abs(std::int64_t(across) - s.m_position) <= kHitTolerance) {
                if (&s != &list.front() && &s != &list.back()) {
                    if (hit)
                        *hit = const_cast<CSLineSeg*>(&s);
                    return vertical ? 3 : 2;
                }
                // A border is only remembered. The search leaves this list, but an inner segment
                // of the other direction may still take precedence. In a corner the vertical
                // border replaces the horizontal one.
                border = &s;
                break;
            }
        }
    }
    if (hit)
        *hit = const_cast<CSLineSeg*>(border);
    return 1;
}

BOOL CSLineMgr::GetNeighbourLines(const CSLineSeg* seg, int* prevPos, int* nextPos) const {
    int prev = -1, next = -1;
    BOOL vertical = FALSE;
    if (seg && FindSegment(seg, &vertical)) {
        const std::vector<int> lines = LinePositions(vertical);
        const int index = LineIndexOf(vertical, seg->m_position);
        // Borders lack a neighbour on one side and give -1 for both results, the same answer as
        // for a segment that is not found.
        if (index > 0 && std::size_t(index) + 1 < lines.size()) {
            prev = lines[std::size_t(index) - 1];
            next = lines[std::size_t(index) + 1];
        }
    }
    if (prevPos)
        *prevPos = prev;
    if (nextPos)
        *nextPos = next;
    return prev >= 0 ? TRUE : FALSE;
}

// Unlike GetNeighbourLines, this looks at parallel lines having a segment that overlaps from..to.
// It limits how far that part can move before meeting something beside it.
BOOL CSLineMgr::GetCrossingLines(const CSLineSeg* seg, int from, int to, int* prevPos,
                                 int* nextPos) const {
    int prev = -1, next = -1;
    BOOL vertical = FALSE;
    if (seg && FindSegment(seg, &vertical)) {
        for (const CSLineSeg& s : List(vertical)) {
            if (!(s.m_start < to && s.m_end > from))
                continue;
            // In the sorted list the last match before the segment and the first one after it are
            // the nearest, so prev is overwritten while next is set once.
            if (s.m_position < seg->m_position)
                prev = s.m_position;
            else if (s.m_position > seg->m_position && next < 0)
                next = s.m_position;
        }
    }
    // A limit on one side alone is not reported: both results are set or both are -1.
    if (prev < 0 || next < 0)
        prev = next = -1;
    if (prevPos)
        *prevPos = prev;
    if (nextPos)
        *nextPos = next;
    return prev >= 0 ? TRUE : FALSE;
}

// Widens from..to to the nearest lines crossing the segment. On a segment 0..100 crossed at 30 and
// 70, the range 40..60 becomes 30..70. The result tells whether a perpendicular segment starts or
// ends on this one within that part. FALSE also stands for rejected arguments, and then from and
// to stay unchanged.
BOOL CSLineMgr::GetSegmentSpan(const CSLineSeg* seg, BOOL vertical, int* from, int* to) const {
    BOOL found = FALSE;
    if (!seg || !from || !to || !FindSegment(seg, &found) || !found != !vertical)
        return FALSE;
    int a = std::min(*from, *to), b = std::max(*from, *to);
    const int p = seg->m_position;
    const std::vector<int> other = LinePositions(!vertical);
    // A line that merely ends on the segment does not bound the part; the
    // result stays within the segment.
    if (a > seg->m_start) {
        // A range lying wholly past the segment's end is pulled back onto it, so the search starts
        // from a point on the segment.
        a = std::min(a, seg->m_end);
        int bound = seg->m_start;
        for (auto it = other.rbegin(); it != other.rend(); ++it)
            if (*it <= a && LineCrosses(!vertical, *it, p)) {
                bound = *it;
                break;
            }
        a = std::max(bound, seg->m_start);
    } else {
        a = seg->m_start;
    }
    if (b < seg->m_end) {
        b = std::max(b, seg->m_start);
        int bound = seg->m_end;
        for (int q : other)
            if (q >= b && LineCrosses(!vertical, q, p)) {
                bound = q;
                break;
            }
        b = std::min(bound, seg->m_end);
    } else {
        b = seg->m_end;
    }
    *from = a;
    *to = b;
    // The lower bound is left out and the upper one included, so a segment ending at exactly b
    // counts and one at a does not.
    for (const CSLineSeg& s : List(!vertical))
        if (a < s.m_position && s.m_position <= b && (s.m_start == p || s.m_end == p))
            return TRUE;
    return FALSE;
}

// Moves pos onto an existing line within kSnapDistance. Each line is measured against the wanted
// position, not an already snapped one, and if several are in reach the last, with the highest
// position, is taken.
void CSLineMgr::SnapPosition(int* pos, BOOL vertical) const {
    if (!pos)
        return;
    const std::int64_t wanted = *pos;
    for (int q : LinePositions(vertical)) {
        // The lines ascend, so none after this one can be in reach. The 64-bit operand keeps the
        // difference from overflowing for extreme positions.
        if (q - wanted > kSnapDistance)
            break;
        if (std::abs(q - wanted) <= kSnapDistance)
            *pos = q;
    }
}

// Finds the crossing lines that enclose from..to on a line at pos. With crossings at 0, 40 and
// 100, the range 45..60 gives 40 and 100, and a range starting at exactly 40 keeps 40. Without a
// crossing line the ends fall back to 0 and the full extent, so the result never shrinks a range
// inside the area.
void CSLineMgr::GetEnclosingLines(int* out2, int pos, int from, int to, BOOL vertical) const {
    int before = 0, after = Along(vertical);
    bool afterFound = false;
    for (const CSLineSeg& s : List(!vertical)) {
        if (!(s.m_start < pos && pos < s.m_end))
            continue;
        if (s.m_position <= from)
            before = s.m_position;
        if (s.m_position >= to && !afterFound) {
            after = s.m_position;
            afterFound = true;
        }
    }
    out2[0] = before;
    out2[1] = after;
}

CSLineSeg* CSLineMgr::FindSegmentCovering(int pos, BOOL vertical, int from, int to) {
    // Only the line at pos is searched: a segment of a later line covers nothing here.
    for (CSLineSeg& s : List(vertical)) {
        if (s.m_position != pos || s.m_end < to)
            continue;
        // Segments on a line are in order and apart, so if the first one to reach `to` starts too
        // late, those after it start later still.
        return s.m_start > from ? nullptr : &s;
    }
    return nullptr;
}

// Adds a segment stretched to the crossing lines around it. TRUE also covers requests that leave
// nothing to add, such as one snapped onto a border or an empty range; FALSE means that inserting
// ran out of memory.
BOOL CSLineMgr::AddSegment(int pos, int from, int to, BOOL vertical) {
    SnapPosition(&pos, vertical);
    if (pos <= 0 || pos >= Across(vertical))
        return TRUE;
    if (from > to)
        std::swap(from, to);
    from = std::max(from, 0);
    to = std::min(to, Along(vertical));
    if (from >= to)
        return TRUE;
    int ends[2];
    GetEnclosingLines(ends, pos, from, to, vertical);
    SegmentList& list = List(vertical);
    auto it = std::find_if(list.begin(), list.end(),
                           [pos](const CSLineSeg& s) { return s.m_position >= pos; });
    try {
        // A new line goes in front of the first later one. The far border lies beyond pos, so the
        // insertion never lands behind it.
        if (it == list.end() || it->m_position > pos) {
            list.insert(it, CSLineSeg{pos, ends[0], ends[1]});
            return TRUE;
        }
        while (it != list.end() && it->m_position == pos && it->m_start < ends[0])
            ++it;
        list.insert(it, CSLineSeg{pos, ends[0], ends[1]});
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    // The new range may touch or overlap its neighbours: adding 40..100 to a line holding 0..40
    // leaves the single segment 0..100.
    NormaliseLine(pos, vertical);
    return TRUE;
}

// Works out the line a drag would add without changing the lists, leaving the adding to the
// caller. The longer side decides the direction, and a square drag of at least 2 pixels counts as
// horizontal.
BOOL CSLineMgr::AddLineByDrag(const POINT* dragStart, const POINT* dragEnd, BOOL* vertical,
                              int* pos, int* from, int* to) const {
    if (!dragStart || !dragEnd)
        return FALSE;
    CRect r(dragStart->x, dragStart->y, dragEnd->x, dragEnd->y);
    r.NormalizeRect();
    if (r.IsRectNull())
        return FALSE;
    BOOL v = FALSE;
    int p = 0, a = 0, b = 0;
    if (r.Width() >= r.Height() && r.Width() > 1) {
        // The position comes from the start point, because after normalising, the rectangle's top
        // may belong to the end point.
        v = FALSE, p = dragStart->y, a = r.left, b = r.right;
    } else if (r.Height() > r.Width() && r.Height() >= 2) {
        v = TRUE, p = dragStart->x, a = r.top, b = r.bottom;
    } else {
        return FALSE;
    }
    a = std::max(a, 0);
    b = std::min(b, Along(v));
    if (a >= b)
        return FALSE;
    int ends[2];
    GetEnclosingLines(ends, p, a, b, v);
    a = ends[0], b = ends[1];
    bool before = false, after = false;
    // The new line must divide an area, so a line overlapping its range is needed on each side.
    // This is tested at the dragged position, before snapping, and rejects drags outside the area.
    for (const CSLineSeg& s : List(v)) {
        if (!(s.m_start < b && s.m_end > a))
            continue;
        before = before || s.m_position < p;
        after = after || s.m_position > p;
    }
    if (!before || !after)
        return FALSE;
    SnapPosition(&p, v);
    if (vertical)
        *vertical = v;
    if (pos)
        *pos = p;
    if (from)
        *from = a;
    if (to)
        *to = b;
    return TRUE;
}

void CSLineMgr::NormaliseLine(int pos, BOOL vertical) {
    SegmentList& list = List(vertical);
    auto first = std::find_if(list.begin(), list.end(),
                              [pos](const CSLineSeg& s) { return s.m_position == pos; });
    if (first != list.end())
        NormaliseRun(list, first);
}

// Sorts and joins the segments of one line and returns the start of the next. The ranges 50..80,
// 0..30 and 20..50 become 0..80. A line with nothing but empty segments vanishes. When two
// segments are joined the later node is freed, so pointers to it end here.
CSLineMgr::Iter CSLineMgr::NormaliseRun(SegmentList& list, Iter first) {
    const int pos = first->m_position;
    const auto last =
        std::find_if(first, list.end(), [pos](const CSLineSeg& s) { return s.m_position != pos; });
    // Splicing, sorting and merging nodes never allocates, so running out of
    // memory can never leave a half-normalised line.
    SegmentList line;
    line.splice(line.end(), list, first, last);
    line.remove_if([](const CSLineSeg& s) { return s.m_start >= s.m_end; });
    line.sort([](const CSLineSeg& a, const CSLineSeg& b) { return a.m_start < b.m_start; });
    for (auto it = line.begin(); it != line.end();) {
        const auto next = std::next(it);
        if (next != line.end() && next->m_start <= it->m_end) {
            // The maximum matters when the next segment lies inside this one: 0..100 and 20..40
            // must keep 100. The iterator stays put, since the longer segment may now reach the
            // one after it.
            it->m_end = std::max(it->m_end, next->m_end);
            line.erase(next);
        } else {
            it = next;
        }
    }
    // Splicing leaves `last` valid, so the line returns to its old place and the sort by position
    // holds.
    list.splice(last, line);
    return last;
}

void CSLineMgr::NormaliseAll() {
    for (BOOL vertical : {FALSE, TRUE}) {
        SegmentList& list = List(vertical);
        // Each call returns the start of the next line, so one pass handles each line once,
        // provided equal positions are already adjacent.
        for (auto it = list.begin(); it != list.end();)
            it = NormaliseRun(list, it);
    }
}

// Removing the last segment of a line goes through DeleteLine, which also mends perpendicular
// segments ending there. If other segments remain on the line, only this one is erased and
// perpendicular ends stay where they are.
void CSLineMgr::DeleteSegment(CSLineSeg* seg, BOOL vertical) {
    SegmentList& list = List(vertical);
    const auto it = Locate(seg, vertical);
    if (it == list.end())
        return;
    const int pos = it->m_position;
    // Looking at both neighbours is enough, since segments of one line are adjacent.
    const bool alone = (it == list.begin() || std::prev(it)->m_position != pos) &&
                       (std::next(it) == list.end() || std::next(it)->m_position != pos);
    if (alone) {
        DeleteLine(pos, vertical);
        return;
    }
    const int index = LineIndexOf(vertical, pos);
    if (index <= 0 || index + 1 >= CountLines(vertical))
        return;
    list.erase(it);
}

void CSLineMgr::DeleteLine(int pos, BOOL vertical) {
    if (pos < 1 || pos > Across(vertical) - 1)
        return;
    const int index = LineIndexOf(vertical, pos);
    if (index <= 0 || index + 1 >= CountLines(vertical))
        return;
    // The line must be gone before the ends are recomputed, or GetEnclosingLines could return the
    // very line being deleted.
    List(vertical).remove_if([pos](const CSLineSeg& s) { return s.m_position == pos; });
    const BOOL other = !vertical;
    std::vector<int> changed;
    for (CSLineSeg& s : List(other)) {
        if (s.m_start != pos && s.m_end != pos)
            continue;
        int ends[2];
        // Ends that rested on the deleted line grow to the next crossing one. If 50 goes and 0 and
        // 100 remain, 50..100 becomes 0..100.
        GetEnclosingLines(ends, s.m_position, s.m_start, s.m_end, other);
        if (s.m_start == pos)
            s.m_start = ends[0];
        if (s.m_end == pos)
            s.m_end = ends[1];
        changed.push_back(s.m_position);
    }
    // Two pieces that met at the deleted line now overlap and have to be joined. That waits until
    // the loop is over, because normalising relinks and frees nodes. Positions were collected in
    // order, so duplicates are adjacent.
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    for (int line : changed)
        NormaliseLine(line, other);
}

// Cuts from..to out of the segment rather than resizing it to that range: removing 30..60 from
// 0..100 leaves 0..30 and 60..100. Cutting the full range deletes the segment, after which seg
// must not be used.
void CSLineMgr::ResizeSegment(CSLineSeg* seg, BOOL vertical, int from, int to) {
    SegmentList& list = List(vertical);
    const auto it = Locate(seg, vertical);
    if (it == list.end())
        return;
    if (from > to)
        std::swap(from, to);
    // Only a real part inside the segment: anything else would leave an empty
    // or touching piece.
    if (from < it->m_start || to > it->m_end || from >= to)
        return;
    if (from == it->m_start && to == it->m_end) {
        DeleteSegment(seg, vertical);
    } else if (from == it->m_start) {
        it->m_start = to;
    } else if (to == it->m_end) {
        it->m_end = from;
    } else {
        try {
            // The upper piece is inserted before the lower one is shortened. It needs the old end,
            // and a failed allocation leaves the segment whole.
            list.insert(std::next(it), CSLineSeg{it->m_position, to, it->m_end});
        } catch (const std::bad_alloc&) {
            return;
        }
        it->m_end = from;
    }
}

// Moves a whole inner line together with the perpendicular ends resting on it. A move close to a
// neighbour, or past it, merges the two: with lines at 0, 50 and 100, moving 50 to 120 lands on
// 100. Lines thus never pass each other and the list stays sorted.
void CSLineMgr::MoveLine(int oldPos, int newPos, BOOL vertical, BOOL* merged) {
    if (merged)
        *merged = FALSE;
    if (oldPos <= 0 || newPos < 0 || oldPos >= Across(vertical))
        return;
    const std::vector<int> lines = LinePositions(vertical);
    const int index = LineIndexOf(vertical, oldPos);
    if (index <= 0 || std::size_t(index) + 1 >= lines.size())
        return;
    const int prev = lines[std::size_t(index) - 1];
    const int next = lines[std::size_t(index) + 1];
    int target = newPos;
    bool merge = true;
    // Both sums are 64-bit so that a position near the int limits cannot wrap around.
    if (std::int64_t(newPos) <= std::int64_t(prev) + kSnapDistance)
        target = prev;
    else if (std::int64_t(newPos) >= std::int64_t(next) - kSnapDistance)
        target = next;
    else
        merge = false;

    SegmentList& list = List(vertical);
    if (!merge) {
        for (CSLineSeg& s : list)
            if (s.m_position == oldPos)
                s.m_position = target;
    } else {
        const bool border = target == lines.front() || target == lines.back();
        auto first = std::find_if(list.begin(), list.end(),
                                  [oldPos](const CSLineSeg& s) { return s.m_position == oldPos; });
        auto last = std::find_if(first, list.end(),
                                 [oldPos](const CSLineSeg& s) { return s.m_position != oldPos; });
        // A border already spans its full length, so the merged segments are just dropped and the
        // border entry stays untouched.
        if (border) {
            list.erase(first, last);
        } else {
            // The line already lies next to its target in the list.
            for (auto it = first; it != last; ++it)
                it->m_position = target;
            NormaliseLine(target, vertical);
        }
    }
    const BOOL other = !vertical;
    std::vector<int> changed;
    SegmentList& otherList = List(other);
    for (auto it = otherList.begin(); it != otherList.end();) {
        if (it->m_start != oldPos && it->m_end != oldPos) {
            ++it;
            continue;
        }
        if (it->m_start == oldPos)
            it->m_start = target;
        if (it->m_end == oldPos)
            it->m_end = target;
        // A perpendicular segment that ran between the two merged lines has no length left: 40..50
        // becomes 40..40 when 50 merges into 40.
        if (merge && it->m_start >= it->m_end) {
            it = otherList.erase(it);
            continue;
        }
        changed.push_back(it->m_position);
        ++it;
    }
    if (merge) {
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        // Merging can close a gap: 0..40 and 50..100 become 0..40 and 40..100 when 50 moves to 40,
        // and are joined into 0..100.
        for (int line : changed)
            NormaliseLine(line, other);
    }
    if (merged)
        *merged = merge ? TRUE : FALSE;
}

// Moves the part of a segment between its nearest crossing lines. It is cut out of the old line
// and added again at the new position, so seg may be freed on the way. A part moved onto a border
// disappears, since AddSegment adds nothing there.
void CSLineMgr::MoveSegment(CSLineSeg* seg, int newPos, BOOL vertical, BOOL* done, int from,
                            int to) {
    if (done)
        *done = FALSE;
    SegmentList& list = List(vertical);
    const auto it = Locate(seg, vertical);
    if (it == list.end())
        return;
    const int oldPos = it->m_position;
    newPos = std::clamp(newPos, 0, Across(vertical));
    const std::int64_t distance = std::abs(std::int64_t(newPos) - oldPos);
    // Within the snap distance the old line itself would be in reach and could pull the position
    // straight back.
    if (distance > kSnapDistance)
        SnapPosition(&newPos, vertical);
    if (from > to)
        std::swap(from, to);
    const bool whole = from <= it->m_start && to >= it->m_end;
    const bool alone = (it == list.begin() || std::prev(it)->m_position != oldPos) &&
                       (std::next(it) == list.end() || std::next(it)->m_position != oldPos);
    // A small move is possible only if the whole line goes with it. Any piece left behind would
    // make AddSegment snap the moved part back onto the old line.
    if (distance <= kSnapDistance && !(whole && alone))
        return;
    if (newPos == oldPos)
        return;
    const BOOL other = !vertical;
    // The span is widened even when the result is FALSE, and the cutting and adding below rely on
    // the widened values.
    if (GetSegmentSpan(seg, vertical, &from, &to)) {
        for (int line : LinePositions(other)) {
            // Lines at the bounds of the part also serve the rest of the old line, so only ends
            // strictly between the bounds follow the move.
            if (line <= from || line >= to)
                continue;
            for (CSLineSeg& s : List(other)) {
                if (s.m_position != line || (s.m_start != oldPos && s.m_end != oldPos))
                    continue;
                if (s.m_start == oldPos)
                    s.m_start = newPos;
                else
                    s.m_end = newPos;
                break;
            }
            NormaliseLine(line, other);
        }
    }
    // Cutting comes after the perpendicular ends have moved, because it may delete the line, and
    // DeleteLine stretches the ends still resting on it. It comes before adding, so that a deleted
    // line no longer attracts the new position.
    ResizeSegment(seg, vertical, from, to);
    AddSegment(newPos, from, to, vertical);
    int snapped = newPos;
    SnapPosition(&snapped, vertical);
    NormaliseLine(snapped, vertical);
    if (done)
        *done = TRUE;
}

// Computes the new positions of all lines in both directions before touching a segment, because
// segment ends are themselves positions of perpendicular lines and must follow the same rounding
// and merging.
void CSLineMgr::ScaleInPlace(int width, int height) {
    std::vector<int> oldPos[2], newPos[2];
    for (BOOL vertical : {FALSE, TRUE}) {
        const int oldExtent = Across(vertical);
        const int newExtent = vertical ? width : height;
        std::vector<int>& o = oldPos[vertical];
        std::vector<int>& n = newPos[vertical];
        o = LinePositions(vertical);
        n.resize(o.size());
        for (std::size_t i = 0; i < o.size(); ++i)
            n[i] = int(std::int64_t(newExtent) * o[i] / oldExtent);
        if (n.size() < 3)
            continue;
        // Each line is compared with the already merged value before it, so a close group falls
        // onto one position. The borders are left out, and the second pass gathers lines near the
        // far border onto it.
        for (std::size_t i = 1; i + 1 < n.size(); ++i)
            if (n[i] - n[i - 1] <= kScaleMergeDistance)
                n[i] = n[i - 1];
        for (std::size_t i = n.size() - 1; i-- > 1;)
            if (newExtent - n[i] <= kScaleMergeDistance)
                n[i] = newExtent;
    }
    for (BOOL vertical : {FALSE, TRUE}) {
        const BOOL other = !vertical;
        const int otherExtent = vertical ? height : width; // extent along this list's lines
        for (CSLineSeg& s : List(vertical)) {
            // Ends read from a value block need not lie on a line. Such a start becomes 0 and such
            // an end the full extent, so the segment grows instead of shrinking.
            s.m_position = MapPosition(oldPos[vertical], newPos[vertical], s.m_position, 0);
            s.m_start = MapPosition(oldPos[other], newPos[other], s.m_start, 0);
            s.m_end = MapPosition(oldPos[other], newPos[other], s.m_end, otherExtent);
        }
    }
    m_width = width;
    m_height = height;
    // Merging keeps positions in order but leaves several segments on one line, some of them empty
    // or overlapping. Those that fell onto a border are absorbed by it here.
    NormaliseAll();
}

// Nothing is allocated, so this last step cannot fail. Node addresses survive the swap, but
// pointers held by callers then refer to segments of the other manager.
void CSLineMgr::SwapContents(CSLineMgr& other) {
    std::swap(m_initialised, other.m_initialised);
    std::swap(m_width, other.m_width);
    std::swap(m_height, other.m_height);
    m_horizontal.swap(other.m_horizontal);
    m_vertical.swap(other.m_vertical);
}

BOOL CSLineMgr::Scale(int width, int height) {
    if (width == m_width && height == m_height)
        return TRUE;
    if (!m_initialised || width < 1 || height < 1)
        return FALSE;
    try {
        // Worked on a copy, so running out of memory leaves the lines as they were.
        CSLineMgr copy;
        copy.m_initialised = true;
        // The copy needs the old extents, since ScaleInPlace divides by them.
        copy.m_width = m_width;
        copy.m_height = m_height;
        copy.m_horizontal = m_horizontal;
        copy.m_vertical = m_vertical;
        copy.ScaleInPlace(width, height);
        SwapContents(copy);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

// Cuts the grid to a rectangle without scaling, and does nothing if the rectangle misses the area.
// Corners may come in either order.
void CSLineMgr::Crop(int x1, int y1, int x2, int y2) {
    CRect wanted(x1, y1, x2, y2);
    wanted.NormalizeRect();
    CRect rect;
    if (!m_initialised || !rect.IntersectRect(wanted, CRect(0, 0, m_width, m_height)))
        return;
    // The new extents are set first, because Across and Along below have to return the cropped
    // size.
    m_width = rect.Width();
    m_height = rect.Height();
    for (BOOL vertical : {FALSE, TRUE}) {
        SegmentList& list = List(vertical);
        const int low = vertical ? rect.left : rect.top;
        const int high = vertical ? rect.right : rect.bottom;
        const int shift = vertical ? rect.top : rect.left;
        const int along = Along(vertical);
        // The borders are rewritten for the new size and the loop then handles only what lies
        // between them. A line on the crop edge is dropped, as the border takes its place.
        list.front() = {0, 0, along};
        list.back() = {Across(vertical), 0, along};
        for (auto it = std::next(list.begin()); it != std::prev(list.end());) {
            if (it->m_position > low && it->m_position < high) {
                const int start = it->m_start - shift, end = it->m_end - shift;
                // Cropping 20..80 turns a range 10..90 into -10..70 and then, cut to the new
                // length, into 0..60. Ranges that only touch the cropped part are dropped.
                if (end > 0 && start < along) {
                    *it = {it->m_position - low, std::max(start, 0), std::min(end, along)};
                    ++it;
                    continue;
                }
            }
            it = list.erase(it);
        }
    }
}

// Lengthens segments that stop short of a line: a vertical one ending at 45 with the next
// horizontal at 50 grows to 50. Verticals go first, so the horizontals are measured against their
// grown ranges. Joining waits until both lists are done.
void CSLineMgr::ExtendToCrossings() {
    for (BOOL vertical : {TRUE, FALSE}) {
        for (CSLineSeg& s : List(vertical)) {
            int ends[2];
            GetEnclosingLines(ends, s.m_position, s.m_start, s.m_end, vertical);
            s.m_start = ends[0];
            s.m_end = ends[1];
        }
    }
    NormaliseAll();
}

// A block holds width, height, the vertical count with its segments, then the horizontal count
// with its segments, three integers each and without borders. A malformed block gives null, while
// running out of memory throws, so callers can tell the two apart.
std::unique_ptr<CSLineMgr> CSLineMgr::ParseBlock(std::span<const BYTE> block) {
    const std::size_t ints = block.size() / 4;
    if (ints < 4)
        return nullptr;
    const int width = ReadInt(block, 0), height = ReadInt(block, 1);
    if (width < 1 || height < 1)
        return nullptr;
    std::vector<CSLineSeg> segs[2]; // [0] horizontal, [1] vertical
    std::size_t at = 2;
    for (BOOL vertical : {TRUE, FALSE}) {
        if (at >= ints)
            return nullptr;
        const std::int32_t count = ReadInt(block, at++);
        // Dividing line between enough and too little data: with 10 integers and 7 left, a count
        // of 2 needs 6 and passes, 3 needs 9 and fails. The 64-bit product cannot overflow, and
        // the test precedes the reserve.
        if (count < 0 || std::uint64_t(count) * 3 > ints - at)
            return nullptr;
        std::vector<CSLineSeg>& list = segs[vertical];
        list.reserve(std::size_t(count));
        for (std::int32_t i = 0; i < count; ++i, at += 3)
            list.push_back({ReadInt(block, at), ReadInt(block, at + 1), ReadInt(block, at + 2)});
        if (!ValidInterior(list, vertical ? width : height, vertical ? height : width))
            return nullptr;
    }
    auto mgr = std::make_unique<CSLineMgr>();
    // The extents were checked above, so here a failure can only mean lack of memory.
    if (!mgr->Init(width, height))
        throw std::bad_alloc();
    for (BOOL vertical : {FALSE, TRUE}) {
        SegmentList& list = mgr->List(vertical);
        // Inserting in front of the closing border keeps the list sorted with both borders in
        // place.
        list.insert(std::prev(list.end()), segs[vertical].begin(), segs[vertical].end());
    }
    return mgr;
}

std::unique_ptr<CSLineMgr> CSLineMgr::BuildFromBlock(std::span<const BYTE> block) const {
    std::unique_ptr<CSLineMgr> mgr = ParseBlock(block);
    if (!mgr)
        return nullptr;
    // The block is fitted to this manager's size; one without lines yet keeps the block's own.
    // Ends are extended afterwards, when the crossing lines are at their final positions.
    if (m_initialised && !mgr->Scale(m_width, m_height))
        throw std::bad_alloc();
    mgr->ExtendToCrossings();
    return mgr;
}

BOOL CSLineMgr::ExportValues(std::span<BYTE> block) const {
    if (!m_initialised)
        return FALSE;
    // An initialised manager has two borders in each list, so the subtraction cannot wrap.
    const std::size_t vertical = m_vertical.size() - 2, horizontal = m_horizontal.size() - 2;
    const std::size_t size = SliceLineBlockSize(vertical + horizontal);
    if (!block.data() || size > block.size())
        return FALSE;
    std::size_t at = 0;
    WriteInt(block, at++, m_width);
    WriteInt(block, at++, m_height);
    for (BOOL v : {TRUE, FALSE}) {
        const SegmentList& list = List(v);
        WriteInt(block, at++, std::int32_t(list.size() - 2));
        for (auto it = std::next(list.begin()); it != std::prev(list.end()); ++it) {
            WriteInt(block, at++, it->m_position);
            WriteInt(block, at++, it->m_start);
            WriteInt(block, at++, it->m_end);
        }
    }
    // Clears the rest of a larger buffer, so no earlier content remains behind the lines.
    std::memset(block.data() + size, 0, block.size() - size);
    return TRUE;
}

// Replaces the lines only after the whole block has been read. Detail 8 reports a block without
// data and 9 a malformed one; lack of memory returns FALSE without a report.
BOOL CSLineMgr::ApplyValues(std::span<const BYTE> block) {
    if (!block.data()) {
        ReportError(1001, kModule, kSubApply, 8);
        return FALSE;
    }
    try {
        std::unique_ptr<CSLineMgr> mgr = BuildFromBlock(block);
        if (!mgr) {
            ReportError(1001, kModule, kSubApply, 9);
            return FALSE;
        }
        SwapContents(*mgr);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

// Rewrites the block in place for this manager's size while its own lines stay unchanged.
BOOL CSLineMgr::ScaleValues(std::span<BYTE> block) const {
    if (!block.data())
        return FALSE;
    try {
        std::unique_ptr<CSLineMgr> mgr = BuildFromBlock(block);
        if (!mgr)
            return FALSE;
        // The old length: merged lines only ever make the block shorter.
        const std::size_t oldSize =
            SliceLineBlockSize(std::size_t(ReadInt(block, 2)) +
                               std::size_t(ReadInt(block, 3 + 3 * std::size_t(ReadInt(block, 2)))));
        // Exporting into a separate buffer leaves the block intact on failure. Its unused tail is
        // zeroed, and bytes beyond the old length are not touched.
        std::vector<BYTE> scaled(oldSize);
        if (!mgr->ExportValues(scaled))
            return FALSE;
        std::memcpy(block.data(), scaled.data(), oldSize);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

void CSLineMgr::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << std::int32_t(m_width) << std::int32_t(m_height);
        // The archive stores horizontal lines first and includes the borders, unlike a value
        // block.
        for (BOOL v : {FALSE, TRUE}) {
            ar << std::int32_t(List(v).size());
            for (const CSLineSeg& s : List(v))
                ar << std::int32_t(s.m_position) << std::int32_t(s.m_start)
                   << std::int32_t(s.m_end);
        }
        return;
    }
    std::int32_t width, height;
    ar >> width >> height;
    if (width < 1 || height < 1)
        qlm::ThrowArchiveException();
    // Reading goes into a separate manager, so an exception part way leaves the current lines as
    // they were.
    CSLineMgr loaded;
    loaded.m_width = width;
    loaded.m_height = height;
    for (BOOL v : {FALSE, TRUE}) {
        std::int32_t count;
        ar >> count;
        if (count < 2)
            qlm::ThrowArchiveException();
        // Three 4-byte integers make 12 bytes a segment. This comes before the vector is sized
        // from a count read from the archive.
        ar.EnsureAvailable(std::uint64_t(count), 12);
        std::vector<CSLineSeg> segs(std::size_t(count), CSLineSeg{});
        for (CSLineSeg& s : segs) {
            std::int32_t p, a, b;
            ar >> p >> a >> b;
            s = {p, a, b};
        }
        const int across = loaded.Across(v), along = loaded.Along(v);
        const CSLineSeg& first = segs.front();
        const CSLineSeg& last = segs.back();
        // Both borders must be stored at full length, as the rest of the class takes the first and
        // last entry for them.
        if (first.m_position != 0 || first.m_start != 0 || first.m_end != along ||
            last.m_position != across || last.m_start != 0 || last.m_end != along ||
            !ValidInterior(std::vector<CSLineSeg>(segs.begin() + 1, segs.end() - 1), across, along))
            qlm::ThrowArchiveException();
        loaded.List(v).assign(segs.begin(), segs.end());
    }
    loaded.m_initialised = true;
    SwapContents(loaded);
}
