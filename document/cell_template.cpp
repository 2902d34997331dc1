/*
 * Picks, for each new cell, the old cell that serves as its template. The constructor first maps
 * the old rectangles into the new coordinates; a Choose call then scans them in index order and
 * falls back to the largest overlap. The calls share the marks of consumed cells and the new
 * current cell, so the result depends on their order.
 */
#include "cell_template.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace {

// The clamp comes before the cast because converting a double beyond LONG's range is undefined.
// Truncation goes toward zero: -7 times 0.5 gives -3, not -4.
LONG TruncScaled(LONG value, double factor) {
    const double v = std::trunc(double(value) * factor);
    if (!(v == v)) // NaN
        return 0;
    return LONG(std::clamp(v, double(std::numeric_limits<LONG>::min()),
                           double(std::numeric_limits<LONG>::max())));
}

bool Contains(const RECT& outer, const RECT& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// Computed in 64 bits since the product of two sides can exceed 32. Both sides must be positive,
// as two negative ones would give a positive product.
std::int64_t OverlapArea(const RECT& a, const RECT& b) {
    const std::int64_t w = std::int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left);
    const std::int64_t h = std::int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

} // namespace

CellTemplateChooser::CellTemplateChooser(std::vector<RECT> oldRects, int oldCurrent,
                                         CellTemplateMode mode)
    : m_old(std::move(oldRects)), m_used(m_old.size(), false), m_oldCurrent(oldCurrent),
      m_mode(mode.mode) {
    for (RECT& r : m_old) {
        if (m_mode == 3) {
            r = CRect(r.left - mode.cropOrigin.x, r.top - mode.cropOrigin.y,
                      r.right - mode.cropOrigin.x, r.bottom - mode.cropOrigin.y);
        } else if (m_mode == 4) {
            r = CRect(TruncScaled(r.left, mode.scaleX), TruncScaled(r.top, mode.scaleY),
                      TruncScaled(r.right, mode.scaleX), TruncScaled(r.bottom, mode.scaleY));
        }
    }
}

bool CellTemplateChooser::IsConsumed(int oldIndex) const {
    return oldIndex >= 0 && std::size_t(oldIndex) < m_used.size() && m_used[std::size_t(oldIndex)];
}

int CellTemplateChooser::Choose(const RECT& rect, int sequence) {
    if (m_mode == 5)
        return -1;
    int chosen = -1;
    for (std::size_t j = 0; j < m_old.size() && chosen < 0; ++j) {
        if (m_used[j])
            continue;
        const RECT& old = m_old[j];
        if (old == rect) {
            m_used[j] = true;
            chosen = int(j);
        } else if (Contains(old, rect)) {
            // Not consumed, so both halves of a split cell find it: old 0..100 serves new 0..50
            // and then 50..100.
            chosen = int(j);
        } else if (Contains(rect, old)) {
            chosen = int(j);
            if (chosen == m_oldCurrent)
                m_newCurrent = sequence;
        }
    }
    if (chosen < 0) {
        std::int64_t best = 0;
        for (std::size_t j = 0; j < m_old.size(); ++j) {
            const std::int64_t area = m_used[j] ? 0 : OverlapArea(m_old[j], rect);
            // Strictly greater, so the lower index wins a tie and an area of 0 leaves -1.
            if (area > best) {
                best = area;
                chosen = int(j);
            }
        }
    }
    if (chosen >= 0 && chosen == m_oldCurrent && m_newCurrent < 0)
        m_newCurrent = sequence;
    return chosen;
}
