// The choice of the old cell whose settings a new cell takes when the cells
// are derived again from the slice lines. The old rectangles are compared with
// each new one, in old index order, among the old cells not yet consumed:
// an equal one is taken and consumed; one that contains the new rectangle or
// lies inside it is taken and stays available (split and merged cells).
#pragma once

#include "geometry.h"

#include <vector>

// How the old rectangles are brought into the new lines' coordinates.
struct CellTemplateMode {
    // 0 and 1 lines changed, 3 after a crop, 4 after a resize, 5 no templates.
    int mode = 0;
    POINT cropOrigin{};  // mode 3: old rectangles move by minus this point
    double scaleX = 1.0; // mode 4: left and right are multiplied by scaleX,
    double scaleY = 1.0; //         top and bottom by scaleY, truncated toward 0
};

class CellTemplateChooser {
public:
    CellTemplateChooser(std::vector<RECT> oldRects, int oldCurrent, CellTemplateMode mode);

    // The old cell new cell number `sequence` (row-major) with rectangle
    // `rect` takes its settings from, or -1 for the defaults. Call once per new
    // cell, in order.
    //
    // When no old cell is equal to, contains or lies inside the new one (a
    // crop or resize rounded an edge), the available old cell that shares the
    // most area with it is taken, and none when nothing overlaps.
    int Choose(const RECT& rect, int sequence);

    // The new current cell: the first new cell that took the old current cell
    // (or a cell containing it); 0 when none did.
    int GetNewCurrent() const { return m_newCurrent >= 0 ? m_newCurrent : 0; }
    bool HasNewCurrent() const { return m_newCurrent >= 0; }
    bool IsConsumed(int oldIndex) const;

private:
    RECT Mapped(const RECT& old) const;

    std::vector<RECT> m_old; // already mapped
    std::vector<bool> m_used;
    int m_oldCurrent;
    int m_mode;
    int m_newCurrent = -1;
};
