/*
 * Keeps a list of document-pixel points as the real shape and derives the inherited rectangle from
 * it. Moving, resizing and scaling rewrite the points, clamp them to the coordinate limit and then
 * rebuild the box, which must never be left out of step with them. Minimum sizes are enforced by
 * stretching the points through the same code that handle drags use. Tracking changes the polygon
 * only for the duration of a call. Hit tests, regions and painting read the points together with
 * the fill mode.
 */
#include "shape_polygon.h"

#include "archive.h"
#include "zoom_mapper.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

using qlm::ClampShapeCoord;

QLM_IMPLEMENT_SERIAL(CQPolygon, CQShape, 10)

namespace {

// Low edges get the greatest value and high edges the least, so the empty box is inverted and
// cannot be mistaken for that of a real point.
constexpr LONG kEmptyLow = std::numeric_limits<LONG>::max();
constexpr LONG kEmptyHigh = std::numeric_limits<LONG>::min();
constexpr int kMinStoredPoints = 3;

POINT ClampPoint(const POINT& p) {
    return {ClampShapeCoord(std::int64_t(p.x)), ClampShapeCoord(std::int64_t(p.y))};
}

} // namespace

CQPolygon::CQPolygon() {
    // Replaces the rectangle left by the base with the empty sentinel.
    UpdateBox();
}

CQPolygon::CQPolygon(int kind, const SIZE* minSize, COLORREF colour, int penWidth, int penStyle,
                     int filled, COLORREF fillColour, int hatchStyle, int fillMode)
    : CQShape(nullptr, kind, minSize, colour, penWidth, penStyle, filled, fillColour, hatchStyle),
      m_fillMode(fillMode) {
    UpdateBox();
}

// Must run after every change to m_points, except where AddPoint grows the box itself. The right
// and bottom edges lie on the outermost points, so (2,3), (10,3), (10,8) give the box (2,3,10,8),
// and a single point gives a box of zero width and height.
void CQPolygon::UpdateBox() {
    if (m_points.empty()) {
        m_rect = CRect(kEmptyLow, kEmptyLow, kEmptyHigh, kEmptyHigh);
        return;
    }
    m_rect = CRect(m_points[0].x, m_points[0].y, m_points[0].x, m_points[0].y);
    for (const POINT& p : m_points) {
        m_rect.left = std::min(m_rect.left, p.x);
        m_rect.top = std::min(m_rect.top, p.y);
        m_rect.right = std::max(m_rect.right, p.x);
        m_rect.bottom = std::max(m_rect.bottom, p.y);
    }
}

void CQPolygon::Serialize(CArchive& ar) {
    CQShape::Serialize(ar);
    if (ar.IsStoring()) {
        // What cannot be loaded again is not stored.
        if (m_points.size() < std::size_t(kMinStoredPoints) ||
            m_points.size() > std::size_t(std::numeric_limits<std::int32_t>::max()))
            qlm::ThrowArchiveException();
        ar << std::int32_t(m_fillMode) << std::int32_t(m_points.size());
        for (const POINT& p : m_points)
            ar << p;
        return;
    }
    std::int32_t fillMode, count;
    ar >> fillMode >> count;
    if (count < 0)
        qlm::ThrowArchiveException(CArchiveException::badIndex);
    if (count < kMinStoredPoints)
        qlm::ThrowArchiveException();
    // Checked before the vector is sized, at 8 bytes a point, so a damaged count does not lead to
    // a huge allocation.
    ar.EnsureAvailable(std::uint64_t(count), 8);
    // Points are read into a local list and taken over only once each has passed the range check;
    // an exception halfway leaves the old points, fill mode and box in place.
    std::vector<POINT> points(static_cast<std::size_t>(count));
    for (POINT& p : points) {
        ar >> p;
        if (p.x < -kMaxShapeCoord || p.x > kMaxShapeCoord || p.y < -kMaxShapeCoord ||
            p.y > kMaxShapeCoord)
            qlm::ThrowArchiveException();
    }
    m_fillMode = fillMode;
    m_points = std::move(points);
    UpdateBox();
}

void CQPolygon::FreePoints() {
    // Clearing alone would keep the capacity; the shrink asks for the memory back.
    m_points.clear();
    m_points.shrink_to_fit();
    UpdateBox();
}

// The old points are released before the new ones are copied, so the source must not lie in this
// polygon's own list, such as the span from GetPoints. Unlike AddPoint, this keeps repeated
// points.
BOOL CQPolygon::SetPoints(const POINT* points, int count) {
    FreePoints();
    if (count <= 0 || !points)
        return TRUE;
    try {
        m_points.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i)
            m_points.push_back(ClampPoint(points[i]));
    } catch (const std::bad_alloc&) {
        FreePoints();
        return FALSE;
    }
    UpdateBox();
    return TRUE;
}

BOOL CQPolygon::AddPoint(const POINT* point) {
    const POINT p = ClampPoint(*point);
    // Compared after clamping: x values of 1000005 and 2000000 both become 1000000 and count as
    // equal if y matches too.
    if (!m_points.empty() && m_points.back() == p)
        return TRUE;
    try {
        m_points.push_back(p);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    // A further point can only grow the box, so comparing it with the four edges saves a pass over
    // the whole list.
    if (m_points.size() == 1) {
        UpdateBox();
    } else {
        m_rect.left = std::min(m_rect.left, p.x);
        m_rect.top = std::min(m_rect.top, p.y);
        m_rect.right = std::max(m_rect.right, p.x);
        m_rect.bottom = std::max(m_rect.bottom, p.y);
    }
    return TRUE;
}

// A middle point b of the triple (a, b, c) goes when a, b and c share their x,
// or when a and c differ in x and the slope from a to c equals the slope kept
// from the previous triple. The kept slope starts as the slope of the first
// edge and is replaced by every triple whose a and c differ in x; the first
// such triple after one whose a and b shared their x only sets it. The kept
// slope is held in single precision and compared with the new one in double,
// so only slopes exact in single precision compare equal.
void CQPolygon::RemoveCollinearPoints() {
    const std::size_t n = m_points.size();
    if (n < 3)
        return;
    // Points are only marked here and removed later, so each triple still sees its original
    // neighbours. With (0,0), (1,1), (2,2), (3,0) the kept slope starts at 1, the first triple
    // also has slope 1 and marks (1,1), and the second has slope -0.5 and marks nothing.
    std::vector<bool> drop(n, false);
    // NaN equals nothing, so after a vertical first edge no slope can match by accident.
    float kept =
        m_points[1].x != m_points[0].x
            ? float(double(m_points[1].y - m_points[0].y) / double(m_points[1].x - m_points[0].x))
            : std::numeric_limits<float>::quiet_NaN();
    bool setOnly = false;
    bool any = false;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const POINT& a = m_points[i - 1];
        const POINT& b = m_points[i];
        const POINT& c = m_points[i + 1];
        if (a.x == b.x && b.x == c.x) {
            drop[i] = any = true;
        } else if (a.x != c.x) {
            const double slope = double(std::int64_t(c.y) - a.y) / double(std::int64_t(c.x) - a.x);
            if (setOnly) {
                setOnly = false;
            } else if (slope == double(kept)) {
                drop[i] = any = true;
            }
            kept = float(slope);
        }
        if (a.x == b.x)
            setOnly = true;
    }
    if (!any)
        return;
    // Compacts in place; out never passes i, so no unread point is overwritten.
    std::size_t out = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (!drop[i])
            m_points[out++] = m_points[i];
    m_points.resize(out);
    UpdateBox();
    // Removal can shrink the box, so the minimum is applied again: (0,0), (0,10), (0,5) loses its
    // middle point and the height falls from 10 to 5.
    const SIZE minSize = m_minSize;
    ConstrainSize(&minSize, kHandleBottomRight);
}

// CQGraph ends loading with SetRect; ignoring it leaves the box to UpdateBox once the points are
// read.
void CQPolygon::SetRect(const RECT*) {}

BOOL CQPolygon::ConstrainSize(const SIZE* minSize, int handle) {
    // Stored before the resize below, because ResizeByHandle takes its lower limit from m_minSize.
    m_minSize = CSize(std::clamp<LONG>(minSize->cx, -kMaxShapeCoord, kMaxShapeCoord),
                      std::clamp<LONG>(minSize->cy, -kMaxShapeCoord, kMaxShapeCoord));
    // The edges of the sentinel box are too far apart for their difference to fit a LONG, so an
    // empty polygon must leave before the width is taken.
    if (m_points.empty())
        return FALSE;
    LONG dx = 0, dy = 0;
    // The shortfall becomes a drag of the handle. At width 4 and minimum 10, handle 8 moves the
    // right edge by 6, while handle 5 needs -6 to push the left edge outwards.
    if (m_rect.Width() < m_minSize.cx) {
        dx = m_minSize.cx - m_rect.Width();
        if (qlm::HandleMovesLeft(handle))
            dx = -dx;
    }
    if (m_rect.Height() < m_minSize.cy) {
        dy = m_minSize.cy - m_rect.Height();
        if (qlm::HandleMovesTop(handle))
            dy = -dy;
    }
    if (dx == 0 && dy == 0)
        return FALSE;
    const SIZE delta{dx, dy};
    ResizeByHandle(&delta, handle, nullptr, FALSE);
    return TRUE;
}

std::unique_ptr<CQShape> CQPolygon::Clone() const {
    try {
        auto copy = std::unique_ptr<CQPolygon>(new CQPolygon(*this));
        copy->m_fillMode = qlm::kFillWinding;
        return copy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

BOOL CQPolygon::IsEqual(const CQShape* other) const {
    // The comparison is by covered area, so a triangle listed from another corner is still equal.
    // Colours and pen do not count.
    const auto* polygon = dynamic_cast<const CQPolygon*>(other);
    if (!polygon)
        return FALSE;
    return qlm::PolygonRegionsEqual(m_points, m_fillMode, polygon->m_points, polygon->m_fillMode)
               ? TRUE
               : FALSE;
}

RECT CQPolygon::TrackMove(const SIZE* delta, const CZoomMapper* mapper, BOOL map) {
    // Saved and put back around the base call, so whatever it does to the points, the polygon ends
    // where it began. The result is taken before the points return.
    const std::vector<POINT> saved = m_points;
    const RECT result = CQShape::TrackMove(delta, mapper, map);
    m_points = saved;
    UpdateBox();
    return result;
}

RECT CQPolygon::TrackResize(const SIZE* delta, int handle, const CZoomMapper* mapper, BOOL map) {
    const std::vector<POINT> saved = m_points;
    const RECT result = CQShape::TrackResize(delta, handle, mapper, map);
    m_points = saved;
    UpdateBox();
    return result;
}

RECT CQPolygon::TrackCreate(const SIZE* delta, const CZoomMapper* mapper, BOOL viewUnits) {
    if (m_points.empty())
        return RECT{};
    POINT start = m_points.back();
    if (mapper)
        mapper->MapPointInPlace(&start);
    SIZE d = *delta;
    if (!viewUnits && mapper)
        mapper->MapSizeInPlace(&d);
    // Not normalised, since the order of the corners carries the line's direction: a start of
    // (100,50) and a delta of (-30,10) give (100,50,70,60). The sums are formed in double and
    // saturated so they cannot overflow.
    return RECT{start.x, start.y, qlm::SaturateToLong(double(start.x) + d.cx),
                qlm::SaturateToLong(double(start.y) + d.cy)};
}

BOOL CQPolygon::HitTest(const POINT* viewPoint, const CZoomMapper* mapper, int mode,
                        BOOL map) const {
    POINT p = *viewPoint;
    if (map && mapper)
        mapper->UnmapPointInPlace(&p);
    if (m_points.empty())
        return FALSE;
    // A lone point has neither area nor edge, so in any mode it is hit within a square of 2 pixels
    // to each side.
    if (m_points.size() == 1) {
        return std::llabs(std::int64_t(p.x) - m_points[0].x) <= kHitTolerance &&
               std::llabs(std::int64_t(p.y) - m_points[0].y) <= kHitTolerance;
    }
    // A filled polygon is hit over its whole area even in outline mode; otherwise the point must
    // be near an edge.
    if (mode == kHitInside || (mode == kHitOutline && m_filled))
        return qlm::PtInPolygon(m_points, m_fillMode, p.x, p.y) ? TRUE : FALSE;
    // The closing edge from the last point back to the first is not tested.
    const std::int64_t reach = std::int64_t(m_penWidth) / 2 + kHitTolerance;
    for (std::size_t i = 1; i < m_points.size(); ++i)
        if (qlm::NearSegment(m_points[i - 1], m_points[i], p, reach))
            return TRUE;
    return FALSE;
}

void CQPolygon::Offset(const SIZE* delta, const CZoomMapper* mapper, BOOL map) {
    if (delta->cx == 0 && delta->cy == 0)
        return;
    SIZE d = *delta;
    if (map && mapper)
        mapper->ViewToImageSize(&d);
    // Points are clamped one by one, so a move into the limit flattens the shape: x values 999990
    // and 1000000 moved by 10 both end at 1000000.
    for (POINT& p : m_points) {
        p.x = ClampShapeCoord(std::int64_t(p.x) + d.cx);
        p.y = ClampShapeCoord(std::int64_t(p.y) + d.cy);
    }
    UpdateBox();
}

int CQPolygon::ResizeByHandle(const SIZE* delta, int handle, const CZoomMapper* mapper, BOOL map) {
    SIZE d = *delta;
    if (map && mapper)
        mapper->ViewToImageSize(&d);
    if (m_points.empty())
        return handle;
    // One axis: the moving edge goes by delta, the fixed one stays, and every
    // coordinate is stretched away from the fixed edge.
    auto stretch = [&](LONG fixed, LONG moving, LONG change, LONG minimum, auto coord) {
        // Negative when the moving edge is left of or above the fixed one. With edges 10 and 30
        // and a change of 10, the extent goes from 20 to 30, the factor is 1.5, and a point at 20
        // lands on 10 + 15 = 25. A change of -50 gives factor -1.5 and mirrors the points.
        std::int64_t oldExtent = std::int64_t(moving) - fixed;
        // Avoids a division by zero; points lying on the fixed edge have distance 0 and stay
        // there.
        if (oldExtent == 0)
            oldExtent = 1;
        std::int64_t newExtent = oldExtent + change;
        // The sign is kept so that the minimum applies on whichever side of the fixed edge the
        // drag has reached.
        if (std::llabs(newExtent) < minimum)
            newExtent = newExtent < 0 ? -minimum : minimum;
        const double factor = double(newExtent) / double(oldExtent);
        for (POINT& p : m_points) {
            LONG& c = coord(p);
            c = ClampShapeCoord(double(fixed) + std::trunc(factor * (double(c) - fixed)));
        }
    };
    const CRect box = m_rect;
    if (qlm::HandleMovesLeft(handle))
        stretch(box.right, box.left, d.cx, m_minSize.cx, [](POINT& p) -> LONG& { return p.x; });
    else if (qlm::HandleMovesRight(handle))
        stretch(box.left, box.right, d.cx, m_minSize.cx, [](POINT& p) -> LONG& { return p.x; });
    if (qlm::HandleMovesTop(handle))
        stretch(box.bottom, box.top, d.cy, m_minSize.cy, [](POINT& p) -> LONG& { return p.y; });
    else if (qlm::HandleMovesBottom(handle))
        stretch(box.top, box.bottom, d.cy, m_minSize.cy, [](POINT& p) -> LONG& { return p.y; });
    UpdateBox();
    return handle;
}

void CQPolygon::Scale(double sx, double sy) {
    for (POINT& p : m_points) {
        // For coordinates from zero up this rounds to nearest: 5 times 1.5 plus 0.5 is 8.
        p.x = ClampShapeCoord(std::trunc(p.x * sx + 0.5));
        p.y = ClampShapeCoord(std::trunc(p.y * sy + 0.5));
    }
    UpdateBox();
    const SIZE minSize = m_minSize;
    ConstrainSize(&minSize, kHandleBottomRight);
}

BOOL CQPolygon::Intersects(const RECT* rect) const {
    return qlm::PolygonIntersectsRect(m_points, m_fillMode, *rect) ? TRUE : FALSE;
}

qlm::Region CQPolygon::CreateRegion(const RECT* clip) const {
    return qlm::Region::FromPolygon(m_points, m_fillMode, clip);
}

BOOL CQPolygon::DrawShape(QPainter* dc, const CZoomMapper* mapper) const {
    if (m_points.empty())
        return TRUE;
    QPolygonF polygon;
    try {
        polygon.reserve(qsizetype(m_points.size()));
        // Iterates over copies, so mapping leaves the stored points in document pixels.
        for (POINT p : m_points) {
            if (mapper)
                mapper->MapPointInPlace(&p);
            polygon << QPointF(p.x + 0.5, p.y + 0.5);
        }
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    // Any fill mode other than winding is painted as odd-even.
    dc->drawPolygon(polygon, m_fillMode == qlm::kFillWinding ? Qt::WindingFill : Qt::OddEvenFill);
    return TRUE;
}

BOOL CQPolygon::PtInShape(const RECT*, const POINT*) const {
    // HitTest does the real test itself and does not ask here.
    return TRUE;
}
