/*
 * Gives shapes their pen and fill attributes and turns them into painting, hit tests and drag
 * feedback. Draw picks the filled or the outline path; both set up the painter and leave the
 * geometry to the virtual DrawShape, just as HitTest leaves it to PtInShape. The Track operations
 * run the real move or resize on the object and then put its rectangle back. Drawn pen widths
 * depend on a process-wide scaling flag, while hit tests use the stored width in image units.
 */
#include "shape.h"

#include "archive.h"
#include "zoom_mapper.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace qlm {

namespace {
bool g_scalePenWidth = true;
} // namespace

void SetShapePenScaling(bool on) {
    g_scalePenWidth = on;
}
bool ShapePenScaling() {
    return g_scalePenWidth;
}

// The slanted case finds the line's height at p.x in 64-bit integers and compares it with p.y. For
// a (0,0), b (10,5) and p (4,3) the line is at 5 * 4 / 10 = 2, so p is 1 away. The vertical case
// is separate because its divisor would be 0.
bool NearSegment(const POINT& a, const POINT& b, const POINT& p, std::int64_t reach) {
    if (a.x == b.x) {
        return std::llabs(std::int64_t(p.x) - a.x) <= reach && p.y >= std::min(a.y, b.y) &&
               p.y <= std::max(a.y, b.y);
    }
    if (p.x < std::min(a.x, b.x) || p.x > std::max(a.x, b.x))
        return false;
    const std::int64_t y = std::int64_t(a.y) + (std::int64_t(b.y) - a.y) *
                                                   (std::int64_t(p.x) - a.x) /
                                                   (std::int64_t(b.x) - a.x);
    return std::llabs(std::int64_t(p.y) - y) <= reach;
}

} // namespace qlm

QLM_IMPLEMENT_DYNAMIC(CQShape, CQGraph)

CQShape::CQShape(const RECT* rect, int kind, const SIZE* minSize, COLORREF colour, int penWidth,
                 int penStyle, int filled, COLORREF fillColour, int hatchStyle)
    : m_penStyle(penStyle), m_penWidth(std::clamp(penWidth, 0, kMaxPenWidth)), m_colour(colour),
      m_filled(filled), m_hatchStyle(hatchStyle), m_fillColour(fillColour) {
    // The rectangle is taken as given, without the normalising of SetRect; a null rectangle or
    // minimum size leaves the base class's value.
    if (rect)
        m_rect = *rect;
    m_kind = kind;
    if (minSize)
        m_minSize = *minSize;
}

void CQShape::Serialize(CArchive& ar) {
    CQGraph::Serialize(ar);
    if (ar.IsStoring()) {
        // The colour belongs to whoever draws; it is never stored.
        m_colour = 0;
        // The zero fills the colour's place, so the field order matches what loading reads.
        ar << std::int32_t(m_penStyle) << std::int32_t(m_penWidth) << std::uint32_t(0)
           << std::int32_t(m_filled) << std::int32_t(m_hatchStyle) << std::uint32_t(m_fillColour);
        return;
    }
    std::int32_t penStyle, penWidth, filled, hatchStyle;
    std::uint32_t colour, fillColour;
    ar >> penStyle >> penWidth >> colour >> filled >> hatchStyle >> fillColour;
    m_penStyle = penStyle;
    m_penWidth = std::clamp<std::int32_t>(penWidth, 0, kMaxPenWidth);
    m_colour = colour;
    m_filled = filled;
    m_hatchStyle = hatchStyle;
    m_fillColour = fillColour;
}

int CQShape::DrawingPenWidth(const CZoomMapper* mapper) const {
    int width = m_penWidth;
    if (qlm::ShapePenScaling() && mapper) {
        mapper->ScaleWidth(&width);
        // Zooming out must not turn a visible width into 0, whereas a stored width of 0 stays 0.
        if (m_penWidth != 0 && width < 1)
            width = 1;
    }
    return std::clamp(width, 0, 8 * kMaxPenWidth);
}

namespace {

QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

Qt::BrushStyle HatchPattern(int hatch) {
    switch (hatch) {
    case 0:
        return Qt::HorPattern;
    case 1:
        return Qt::VerPattern;
    case 2:
        return Qt::FDiagPattern;
    case 3:
        return Qt::BDiagPattern;
    case 4:
        return Qt::CrossPattern;
    case 5:
        return Qt::DiagCrossPattern;
    // Takes in kHatchSolid and any unknown value from an archive.
    default:
        return Qt::SolidPattern;
    }
}

} // namespace

void CQShape::SetupPen(QPainter* dc, int penStyle, int width, COLORREF colour) {
    QPen pen(ToQColor(colour));
    // Width 0 becomes 1 here, because Qt treats a zero-width pen as cosmetic.
    pen.setWidth(std::max(width, 1));
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    switch (penStyle) {
    case kPenDash:
        pen.setStyle(Qt::DashLine);
        break;
    case kPenDot:
        pen.setStyle(Qt::DotLine);
        break;
    case kPenDashDot:
        pen.setStyle(Qt::DashDotLine);
        break;
    case kPenDashDotDot:
        pen.setStyle(Qt::DashDotDotLine);
        break;
    case kPenNull:
        pen.setStyle(Qt::NoPen);
        break;
    default:
        pen.setStyle(Qt::SolidLine);
        break;
    }
    dc->setPen(pen);
}

// A pen straddles its path, so the path is inset by half the width. For edges 0 to 10 and width 4
// it runs from 2 to 8, and the stroke covers 0 to 10. A pen wider than the rectangle gives a size
// of 0, not a negative one.
QRectF CQShape::OutlineRect(const RECT& r, int penWidth) {
    const double w = double(r.right) - r.left, h = double(r.bottom) - r.top;
    if (penWidth <= 0)
        return QRectF(r.left, r.top, w, h);
    const double half = penWidth / 2.0;
    return QRectF(r.left + half, r.top + half, std::max(0.0, w - penWidth),
                  std::max(0.0, h - penWidth));
}

void CQShape::Draw(QPainter* dc, const CZoomMapper* mapper) {
    if (m_filled)
        DrawFilled(dc, mapper);
    else
        DrawOutline(dc, mapper, kBackgroundOpaque, 0xFFFFFF);
}

BOOL CQShape::DrawOutline(QPainter* dc, const CZoomMapper* mapper, int backgroundMode,
                          COLORREF backgroundColour) {
    if (!dc)
        return FALSE;
    dc->save();
    dc->setRenderHint(QPainter::Antialiasing, false);
    SetupPen(dc, m_penStyle, DrawingPenWidth(mapper), m_colour);
    dc->setBrush(Qt::NoBrush);
    dc->setBackground(QBrush(ToQColor(backgroundColour)));
    // In opaque mode the gaps of dashed and dotted pens are painted in the background colour.
    dc->setBackgroundMode(backgroundMode == kBackgroundOpaque ? Qt::OpaqueMode
                                                              : Qt::TransparentMode);
    const BOOL ok = DrawShape(dc, mapper);
    dc->restore();
    return ok;
}

BOOL CQShape::DrawFilled(QPainter* dc, const CZoomMapper* mapper) {
    if (!dc)
        return FALSE;
    // An inverted frame is drawn as dash-dot with see-through gaps. The member itself is switched,
    // so DrawShape sees the substitute too, and it is set back after drawing.
    const bool inverted = m_penStyle == kPenInvertedFrame;
    if (inverted)
        m_penStyle = kPenDashDot;
    dc->save();
    dc->setRenderHint(QPainter::Antialiasing, false);
    SetupPen(dc, m_penStyle, DrawingPenWidth(mapper), m_colour);
    if (inverted)
        dc->setBackgroundMode(Qt::TransparentMode);
    dc->setBrush(QBrush(ToQColor(m_fillColour), HatchPattern(m_hatchStyle)));
    const BOOL ok = DrawShape(dc, mapper);
    dc->restore();
    if (inverted)
        m_penStyle = kPenInvertedFrame;
    return ok;
}

// Goes through the virtual Offset, so a shape's own movement rules apply to the feedback. Only
// m_rect is put back: an Offset that changes other state needs its own TrackMove.
RECT CQShape::TrackMove(const SIZE* delta, const CZoomMapper* mapper, BOOL map) {
    const CRect saved = m_rect;
    Offset(delta, mapper, map);
    const RECT result = m_rect;
    m_rect = saved;
    return result;
}

RECT CQShape::TrackResize(const SIZE* delta, int handle, const CZoomMapper* mapper, BOOL map) {
    const CRect saved = m_rect;
    ResizeByHandle(delta, handle, mapper, map);
    const RECT result = m_rect;
    m_rect = saved;
    return result;
}

RECT CQShape::TrackCreate(const SIZE* delta, const CZoomMapper* mapper, BOOL map) {
    return TrackResize(delta, kHandleBottomRight, mapper, map);
}

BOOL CQShape::HitTest(const POINT* viewPoint, const CZoomMapper* mapper, int mode, BOOL map) const {
    POINT p = *viewPoint;
    if (map && mapper)
        mapper->UnmapPointInPlace(&p);
    if (mode == kHitInside || (mode == kHitOutline && m_filled))
        return PtInShape(&m_rect, &p);
    // The outline is hit between an outer and an inner copy of the shape. With tolerance t and pen
    // width 4 the outer one lies t + 2 outside the rectangle and the inner one t + 2 inside it.
    // Pens that draw inwards add nothing outside, so the inner one then lies t + 4 inside.
    std::int64_t grow = kHitTolerance;
    if (m_penStyle != kPenInsideFrame && m_penStyle != kPenInvertedFrame)
        grow += m_penWidth / 2;
    using qlm::ClampShapeCoord;
    const RECT outer{ClampShapeCoord(m_rect.left - grow), ClampShapeCoord(m_rect.top - grow),
                     ClampShapeCoord(m_rect.right + grow), ClampShapeCoord(m_rect.bottom + grow)};
    if (!PtInShape(&outer, &p))
        return FALSE;
    const std::int64_t shrink = 2 * kHitTolerance + std::int64_t(m_penWidth);
    const RECT inner{ClampShapeCoord(outer.left + shrink), ClampShapeCoord(outer.top + shrink),
                     ClampShapeCoord(outer.right - shrink), ClampShapeCoord(outer.bottom - shrink)};
    return PtInShape(&inner, &p) ? FALSE : TRUE;
}
