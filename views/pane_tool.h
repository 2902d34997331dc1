// The tools of the optimiser's image panes. A pane hands every mouse, key
// and cursor message to the tool of the optimiser's current mode; the tool
// acts by the document's current tool id: 32798 is the hand, every other id
// the eyedropper (CPaneTool itself). CFrameSelectTool, the normal mode's
// tool of both panes, also shows a change of the current item.
#pragma once

#include "geometry.h"
#include "wintypes.h"

#include <QPoint>

#include <string>

class COptMode;
class CImagePane;
class QPainter;

class CPaneTool {
public:
    virtual ~CPaneTool() = default;

    CImagePane* GetPane() const { return m_pane; }
    void SetPane(CImagePane* pane) { m_pane = pane; }
    CImagePane* GetPartner() const { return m_partner; }
    void SetPartner(CImagePane* pane) { m_partner = pane; }
    COptMode* GetMode() const { return m_mode; }
    void SetMode(COptMode* mode) { m_mode = mode; }

    // Points are client points of the pane.
    virtual void SetFrame(int index) { (void)index; }
    // TRUE when the tool set the cursor.
    virtual BOOL OnSetCursor(const QPoint& point);
    virtual void OnLButtonDown(UINT flags, const QPoint& point);
    virtual void OnLButtonUp(UINT flags, const QPoint& point);
    virtual void OnMouseMove(UINT flags, const QPoint& point);
    virtual void CancelDrag(BOOL passOn) { (void)passOn; }
    virtual void OnLButtonDblClk(UINT flags, const QPoint& point) { (void)flags, (void)point; }
    virtual void OnKeyDown(UINT key, UINT repeat, UINT flags) { (void)key, (void)repeat, (void)flags; }
    virtual void Draw(QPainter& painter) { (void)painter; }

    // The status text for a colour under the cursor at an image point: the
    // idle text for -1.
    static std::string StatusText(LONG colour, const POINT& point);

protected:
    bool IsHand() const;
    // Scrolls the pane (and the visible partner) by the distance from the
    // last point.
    void DragTo(const QPoint& point);
    // The eyedropper's click.
    void Pick(UINT flags, const QPoint& point);
    void ShowStatus(LONG colour, const POINT& point) const;

    CImagePane* m_pane = nullptr;
    CImagePane* m_partner = nullptr;
    COptMode* m_mode = nullptr;
    POINT m_anchor{};
    bool m_dragging = false;
};

class CFrameSelectTool final : public CPaneTool {
public:
    // A negative index rebuilds the pane in the original pane's layout
    // (right-aligned, centred vertically); otherwise the item is refreshed.
    void SetFrame(int index) override;
};
