// The check every target that builds slice lines makes of them.
#pragma once

#include "slice_line_mgr.h"

namespace qlm::fuzz {

// Traps unless every segment lies on the table (the borders on its edges,
// every other line strictly between them) and runs from a start below its end.
inline void CheckLines(const CSLineMgr& lines) {
    for (const BOOL vertical : {TRUE, FALSE}) {
        const int across = vertical ? lines.GetWidth() : lines.GetHeight();
        const int along = vertical ? lines.GetHeight() : lines.GetWidth();
        for (const CSLineSeg& seg : lines.GetSegments(vertical)) {
            if (seg.m_position < 0 || seg.m_position > across) __builtin_trap();
            if (seg.m_start < 0 || seg.m_start >= seg.m_end || seg.m_end > along) __builtin_trap();
        }
    }
}

} // namespace qlm::fuzz
