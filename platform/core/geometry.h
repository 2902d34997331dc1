// Rectangles, points and sizes of the model. A rectangle has the meaning of
// the original platform: right and bottom are excluded, width = right - left.
// Convert to Qt types only where drawing (QRect counts right/bottom inclusive).
#pragma once

#include "wintypes.h"

#include <algorithm>

// Plain structs hold the coordinates, and the classes derived from them add arithmetic but no
// data, so values convert both ways without loss. Edges may be stored in any order: a rectangle
// with crossed edges has a negative width or height and counts as empty until NormalizeRect swaps
// them. The set operations build their result in place and reset it to zeros when it has no area.
struct POINT {
    LONG x = 0;
    LONG y = 0;
};

struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
};

struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

inline bool operator==(const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }
inline bool operator==(const SIZE& a, const SIZE& b) { return a.cx == b.cx && a.cy == b.cy; }
// Compares edges, not area: two empty rectangles at different positions are unequal.
inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class CPoint : public POINT {
public:
    CPoint() = default;
    CPoint(LONG px, LONG py) { x = px, y = py; }
    CPoint(const POINT& p) : POINT(p) {}
    void Offset(LONG dx, LONG dy) { x += dx, y += dy; }
    CPoint operator+(const POINT& p) const { return {x + p.x, y + p.y}; }
    CPoint operator-(const POINT& p) const { return {x - p.x, y - p.y}; }
};

class CSize : public SIZE {
public:
    CSize() = default;
    CSize(LONG w, LONG h) { cx = w, cy = h; }
    CSize(const SIZE& s) : SIZE(s) {}
};

class CRect : public RECT {
public:
    CRect() = default;
    CRect(LONG l, LONG t, LONG r, LONG b) { left = l, top = t, right = r, bottom = b; }
    CRect(const RECT& r) : RECT(r) {}
    CRect(const POINT& topLeft, const SIZE& size) {
        // left and top must be set first because right and bottom are computed from them: (10, 20)
        // with size (30, 40) ends at (40, 60).
        left = topLeft.x, top = topLeft.y, right = left + size.cx, bottom = top + size.cy;
    }

    LONG Width() const { return right - left; }
    LONG Height() const { return bottom - top; }
    CSize Size() const { return {Width(), Height()}; }
    CPoint TopLeft() const { return {left, top}; }
    CPoint BottomRight() const { return {right, bottom}; }
    // Division rounds toward zero: edges 0 and 5 give 2, edges -5 and 0 give -2.
    CPoint CenterPoint() const { return {(left + right) / 2, (top + bottom) / 2}; }

    // Empty: no area (width or height not positive).
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    // Stricter than empty: {5, 5, 5, 5} is empty but not null.
    bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // Right and bottom edges are outside the rectangle.
    bool PtInRect(const POINT& p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }

    void SetRect(LONG l, LONG t, LONG r, LONG b) { left = l, top = t, right = r, bottom = b; }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void OffsetRect(LONG dx, LONG dy) { left += dx, right += dx, top += dy, bottom += dy; }
    // Moves each edge, so the width grows by twice dx: 10 wide inflated by 2 becomes 14.
    void InflateRect(LONG dx, LONG dy) { left -= dx, right += dx, top -= dy, bottom += dy; }
    // Too large an amount crosses the edges instead of stopping at zero: 10 wide deflated by 6 has
    // width -2.
    void DeflateRect(LONG dx, LONG dy) { InflateRect(-dx, -dy); }
    void NormalizeRect() {
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
    }
    // Both return false and leave an empty rectangle when the result has no area.
    bool IntersectRect(const RECT& a, const RECT& b) {
        // Rectangles that only touch share nothing: spans 0 to 10 and 10 to 20 give left 10 and
        // right 10, hence no area.
        SetRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom));
        if (IsRectEmpty()) {
            SetRectEmpty();
            return false;
        }
        return true;
    }
    bool UnionRect(const RECT& a, const RECT& b) {
        // An operand without area is left out, so an all-zero rectangle does not stretch the union
        // to the origin.
        const CRect ra(a), rb(b);
        if (ra.IsRectEmpty()) *this = rb;
        else if (rb.IsRectEmpty()) *this = ra;
        else
            SetRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom));
        // Reached with no area only when both operands are empty.
        if (IsRectEmpty()) {
            SetRectEmpty();
            return false;
        }
        return true;
    }
};
