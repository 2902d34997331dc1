/*
 * Keeps an oval's rectangle square by letting the shorter side win after each change made here.
 * Setting a rectangle keeps its top-left corner, while resizing keeps the side opposite the drag.
 * The constructor passes no rectangle to the base and calls SetRect itself, so a new circle is
 * square from the start.
 */
#include "shape_circle.h"

QLM_IMPLEMENT_SERIAL(CQCircle, CQOval, 10)

CQCircle::CQCircle(const RECT* rect, int kind, const SIZE* minSize, COLORREF colour, int penWidth,
                   int penStyle, int filled, COLORREF fillColour, int hatchStyle)
    : CQOval(nullptr, kind, minSize, colour, penWidth, penStyle, filled, fillColour, hatchStyle) {
    if (rect)
        SetRect(rect);
}

std::unique_ptr<CQShape> CQCircle::Clone() const {
    try {
        return std::unique_ptr<CQShape>(new CQCircle(*this));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void CQCircle::SetRect(const RECT* rect) {
    using qlm::ClampShapeCoord;
    m_rect = CRect(
        ClampShapeCoord(std::int64_t(rect->left)), ClampShapeCoord(std::int64_t(rect->top)),
        ClampShapeCoord(std::int64_t(rect->right)), ClampShapeCoord(std::int64_t(rect->bottom)));
    m_rect.NormalizeRect();
    if (m_rect.Width() > m_rect.Height())
        m_rect.right = m_rect.left + m_rect.Height();
    else
        m_rect.bottom = m_rect.top + m_rect.Width();
}

BOOL CQCircle::GetHandlePoint(POINT* out, int handle, const CZoomMapper* mapper, BOOL map) const {
    // CQGraph's handle loops skip a handle that returns FALSE, so the edge middles are neither
    // drawn nor hit there.
    if (handle < kHandleTopLeft || handle > kHandleBottomRight)
        return FALSE;
    return CQOval::GetHandlePoint(out, handle, mapper, map);
}

int CQCircle::ResizeByHandle(const SIZE* delta, int handle, const CZoomMapper* mapper, BOOL map) {
    const int result = CQOval::ResizeByHandle(delta, handle, mapper, map);
    // Uses the returned handle, since a drag across the opposite edge changes which side is
    // moving. If the resize leaves 30 by 20 with the left side moving, left becomes right - 20.
    if (m_rect.Height() < m_rect.Width()) {
        if (qlm::HandleMovesLeft(result))
            m_rect.left = m_rect.right - m_rect.Height();
        else
            m_rect.right = m_rect.left + m_rect.Height();
    } else if (m_rect.Width() < m_rect.Height()) {
        if (qlm::HandleMovesTop(result))
            m_rect.top = m_rect.bottom - m_rect.Width();
        else
            m_rect.bottom = m_rect.top + m_rect.Width();
    }
    return result;
}
