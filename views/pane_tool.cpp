/*
 * Handles the mouse for an image pane, as a hand that scrolls or an eyedropper that picks a
 * colour. Each handler asks the document which tool is current. A hand drag lives in the pane's
 * capture flag plus m_anchor: the press sets both, moves scroll by the distance from the anchor,
 * and the release scrolls once more before letting go. The eyedropper acts on the press alone.
 */
#include "pane_tool.h"

#include "command_ids.h"
#include "format.h"
#include "frame_list.h"
#include "image_pane.h"
#include "opt_mode.h"
#include "q32base.h"
#include "slicer_doc.h"
#include "afx_prompts.h"

#include <QScrollBar>

#include <algorithm>

namespace {

constexpr UINT kStrIdle = 57345;
constexpr UINT kStrOverImage = 10136;
constexpr int kCursorEyedropper = 144;
constexpr int kCursorHand = 262;

bool InRect(const RECT& r, const QPoint& p) {
    return p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom;
}

} // namespace

std::string CPaneTool::StatusText(LONG colour, const POINT& point) {
    if (colour == -1)
        return qlm::LoadString(kStrIdle);
    const int r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
    const LONG rgb[3] = {r, g, b};
    LONG hsv[3] = {0, 0, 0};
    i32ColorspaceConvert(rgb, hsv, kColorspaceRgb, kColorspaceHsv);
    // A colour without a hue, such as a grey, is shown with hue 0 instead of the marker value.
    const LONG hue = hsv[0] == kHueUndefined ? 0 : hsv[0];
    return qlm::FormatTemplate(qlm::LoadString(kStrOverImage),
                               qlm::MakeFmtArgs(point.x, point.y, r, g, b, r, g, b, hue, hsv[1],
                                                hsv[2]));
}

bool CPaneTool::IsHand() const {
    IPaneOwner* owner = m_pane ? m_pane->GetOwner() : nullptr;
    return owner && GetCurrentToolId(owner->PaneDocument()) == int(kCmdToolHand);
}

void CPaneTool::ShowStatus(LONG colour, const POINT& point) const {
    if (IPaneOwner* owner = m_pane ? m_pane->GetOwner() : nullptr)
        owner->ShowStatusText(StatusText(colour, point));
}

BOOL CPaneTool::OnSetCursor(const QPoint& point) {
    if (!m_pane)
        return FALSE;
    IPaneOwner* owner = m_pane->GetOwner();
    RECT image;
    m_pane->GetImageClientRect(&image);
    // Outside the image, or without an owner, ready mode or picture, the idle text replaces any
    // colour left from an earlier position.
    if (!owner || !InRect(image, point) || !m_mode || !m_mode->IsReady() || m_pane->IsEmpty()) {
        ShowStatus(-1, POINT{});
        m_pane->SetPaneCursor(0);
        return FALSE;
    }
    if (IsHand()) {
        m_pane->SetPaneCursor(kCursorHand);
        return TRUE;
    }
    POINT p{point.x(), point.y()};
    m_pane->ClientPointToImage(&p);
    CFrameList* list = m_pane->GetFrameList();
    CQSlicerDoc* doc = owner->PaneDocument();
    // A colour is read only where a click would pick one; over another cell of several frames, a
    // click selects that cell instead.
    if ((list && list->GetCount() == 1) || (doc && doc->CellFromPoint(p) == doc->GetCurrentCell())) {
        const bool set = owner->PaletteBarHasPalette();
        m_pane->SetPaneCursor(set ? kCursorEyedropper : 0);
        ShowStatus(m_pane->GetPixelColor(p.x, p.y), p);
        return set ? TRUE : FALSE;
    }
    ShowStatus(-1, POINT{});
    m_pane->SetPaneCursor(0);
    return FALSE;
}

void CPaneTool::OnLButtonDown(UINT flags, const QPoint& point) {
    if (!m_pane)
        return;
    if (!IsHand()) {
        Pick(flags, point);
        return;
    }
    if (m_pane->HasCapture())
        return;
    // The anchor is a client point, as DragTo subtracts client points from it.
    m_anchor = POINT{point.x(), point.y()};
    m_pane->Capture(true);
    m_pane->grabMouse();
}

void CPaneTool::OnMouseMove(UINT, const QPoint& point) {
    if (m_pane && IsHand() && m_pane->HasCapture())
        DragTo(point);
}

void CPaneTool::OnLButtonUp(UINT, const QPoint& point) {
    if (!m_pane || !IsHand() || !m_pane->HasCapture())
        return;
    DragTo(point);
    m_pane->Capture(false);
    m_pane->releaseMouse();
}

void CPaneTool::DragTo(const QPoint& point) {
    int x = 0, y = 0;
    m_pane->GetOrigin(&x, &y);
    auto axis = [](QScrollBar* bar, int origin, int delta) {
        // A hidden bar pins its axis to 0. Otherwise, with origin 40 and anchor 100, a point at
        // 130 gives 10, and one at 160 gives -20, held at 0.
        if (!bar->isVisibleTo(bar->parentWidget()))
            return 0;
        return std::clamp(origin + delta, 0, bar->maximum());
    };
    const int nx = axis(m_pane->HorizontalBar(), x, int(m_anchor.x) - point.x());
    const int ny = axis(m_pane->VerticalBar(), y, int(m_anchor.y) - point.y());
    m_pane->ScrollToPosition(nx, ny);
    // The partner gets the same absolute position, not the same distance, so the two panes cannot
    // drift apart.
    if (m_partner && m_partner->isVisible())
        m_partner->ScrollToPosition(nx, ny);
    m_anchor = POINT{point.x(), point.y()};
}

void CPaneTool::Pick(UINT flags, const QPoint& point) {
    IPaneOwner* owner = m_pane->GetOwner();
    if (!owner)
        return;
    POINT p{point.x(), point.y()};
    m_pane->ClientPointToImage(&p);
    CFrameList* list = m_pane->GetFrameList();
    CQSlicerDoc* doc = owner->PaneDocument();
    const int cell = doc ? doc->CellFromPoint(p) : -1;
    // A cell of 0 or more implies a document, so doc is not null in the last test. Without a
    // document, cell is -1 and the click goes on to the colour.
    if (list && list->GetCount() >= 2 && cell >= 0 && cell != doc->GetCurrentCell()) {
        owner->SelectNavigatorCell(cell);
        return;
    }
    const LONG colour = m_pane->GetPixelColor(p.x, p.y);
    // A negative value is not a colour and must not reach the cast to the unsigned COLORREF.
    if (colour >= 0 && owner->PaletteBarHasPalette())
        owner->PickPaletteColour(m_pane, COLORREF(colour), flags);
}

void CFrameSelectTool::SetFrame(int index) {
    if (!m_pane)
        return;
    if (index < 0)
        m_pane->Rebuild(CImageDisplayCtrl::kRight | CImageDisplayCtrl::kCentreY);
    else
        m_pane->RefreshItem(index);
}
