#include "frame_geometry.h"

#include <algorithm>

namespace {
constexpr int kPreviewMode = 4;
// Narrower (or lower) than this, a placement counts as off the screen.
constexpr LONG kMinVisible = 8;
// The size given to a placement too small to be a window (the default size).
constexpr LONG kDefaultWidth = 633;
constexpr LONG kDefaultHeight = 588;
} // namespace

std::string MakeFrameTitle(const std::string& programTitle, bool hasImage,
                           const std::string& documentTitle, int workMode, int zoom) {
    if (!hasImage) return programTitle;
    std::string title = programTitle + " - [" + documentTitle + "]";
    if (workMode != kPreviewMode) {
        if (zoom > 0) title += " - (" + std::to_string(zoom) + "X)";
        else title += " - (1/" + std::to_string(2 - zoom) + "X)";
    }
    return title;
}

RECT ClampPlacementToScreen(const RECT& saved, const SIZE& screen) {
    RECT r = saved;
    const LONG width = std::max<LONG>(saved.right - saved.left, 0);
    const LONG height = std::max<LONG>(saved.bottom - saved.top, 0);
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    if (std::max(r.left, r.right) >= screen.cx) r.right = screen.cx;
    else r.right = std::max(r.right, r.left);
    if (std::max(r.top, r.bottom) >= screen.cy) r.bottom = screen.cy;
    else r.bottom = std::max(r.bottom, r.top);
    // The cut can leave a window wholly past the right or bottom edge:
    // bring it back with its size (no larger than the screen).
    if (r.right - r.left < kMinVisible && screen.cx > 0) {
        const LONG w = std::min<LONG>(width >= kMinVisible ? width : kDefaultWidth, screen.cx);
        r.right = screen.cx;
        r.left = std::max<LONG>(0, screen.cx - w);
    }
    if (r.bottom - r.top < kMinVisible && screen.cy > 0) {
        const LONG h = std::min<LONG>(height >= kMinVisible ? height : kDefaultHeight, screen.cy);
        r.bottom = screen.cy;
        r.top = std::max<LONG>(0, screen.cy - h);
    }
    return r;
}

bool KeepBarInsideFrame(const RECT& bar, const RECT& frame, int iconHeight, POINT* topLeft) {
    const LONG width = bar.right - bar.left;
    const LONG height = bar.bottom - bar.top;
    POINT p;
    p.x = std::max(frame.right - width, frame.left);
    if (bar.bottom > frame.bottom) p.y = std::max(frame.bottom - height, frame.top);
    else p.y = frame.top + 2 * iconHeight;
    if (topLeft) *topLeft = p;
    return p.x != bar.left || p.y != bar.top;
}

bool RedockPosition(int side, const RECT& bar, const RECT& reference, POINT* topLeft) {
    const CRect ref(reference);
    if (ref.IsRectEmpty()) return false;
    const LONG width = bar.right - bar.left;
    const LONG height = bar.bottom - bar.top;
    POINT p{bar.left, bar.top};
    switch (side) {
    case 0: // top
    case 3: // bottom
        if (bar.left + 4 <= ref.right) return false;
        p.x = ref.left - 2;
        p.y = side == 0 ? bar.top + (height - 2) : bar.top - (height - 2);
        break;
    case 1: // left
    case 2: // right
        if (bar.top + 4 <= ref.bottom) return false;
        p.y = ref.top - 2;
        p.x = side == 1 ? bar.left + (width - 2) : bar.left - (width - 2);
        break;
    default:
        return false;
    }
    if (topLeft) *topLeft = p;
    return true;
}
