// The emphasis-area mode of the optimiser (mode 1) and its tool on the
// original pane. The mode works on the navigator's source image: one frame
// at output size, shown over the bar's picture through the frame's mask, and
// the emphasis area of the source, whose shapes get more JPEG quality or a
// reserved share of the palette. Every change of the area is recorded for
// undo (63) and followed by a new optimisation of every item.
#pragma once

#include "geometry.h"
#include "pane_tool.h"
#include "source_mode.h"

#include <memory>
#include <vector>

class CLMEArea;
class CQShape;

class CEmphasisAreaMode final : public CSourceOptMode {
public:
    explicit CEmphasisAreaMode(CDlgOptimizer* pane);
    ~CEmphasisAreaMode() override;

    // The mode while it exists, for the emphasis-area page.
    static CEmphasisAreaMode* GetInstance();

    // Refuses a frame narrower or lower than 6 pixels (20102).
    BOOL Enter() override;
    BOOL Leave() override;
    // The base tools, and while ready the select, rectangle, circle, polygon
    // and wand tools.
    BOOL IsToolAllowed(int tool) const override;

    // The area's JPEG quality raise and palette reserve.
    void SetLevels(int quality, int reserve);
    // The regions of a picture's mask (or of its grey levels) become shapes.
    BOOL ImportAreaFromFile(const char* path);
    void ClearAreas();
    // The document learns that the source changed; every item is optimised
    // again.
    void MarkChanged();

    CLMEArea* GetArea() const { return m_area; }
    // The frame's mask (null without one) and the working pixels laid over
    // the backdrop through it, which the wand selects in.
    const BYTE* GetMaskCopy() const { return m_mask.empty() ? nullptr : m_mask.data(); }
    const BYTE* GetBlended() const { return m_blended.empty() ? nullptr : m_blended.data(); }

private:
    void Release();

    CLMEArea* m_area = nullptr;
    std::vector<BYTE> m_mask;
    std::vector<BYTE> m_blended;
};

// Drag states of the emphasis-area tool.
enum EmphasisDragState : int {
    kAreaIdle = 0,
    kAreaMovePressed = 11,
    kAreaMoving = 12,
    kAreaResizePressed = 13,
    kAreaResizing = 14,
    kAreaNewPressed = 15,
    kAreaNewDragging = 16,
    kAreaPolygonWaiting = 17,
    kAreaPolygonRubber = 18,
    kAreaPolygonHeldFirst = 19,
    kAreaPolygonHeld = 20,
};

// Draws and edits the shapes of the mode's area on the original pane: the
// select tool moves and resizes, the rectangle, circle and polygon tools
// draw, the wand adds the region of similar colours. Other tool ids act as
// the base tool. The rubber band is overlay state painted by Draw.
class CEmphasisAreaTool final : public CPaneTool {
public:
    CEmphasisAreaTool();
    ~CEmphasisAreaTool() override;

    void SetFrame(int index) override;
    BOOL OnSetCursor(const QPoint& point) override;
    void OnLButtonDown(UINT flags, const QPoint& point) override;
    void OnLButtonUp(UINT flags, const QPoint& point) override;
    void OnMouseMove(UINT flags, const QPoint& point) override;
    void CancelDrag(BOOL passOn) override;
    void OnLButtonDblClk(UINT flags, const QPoint& point) override;
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void Draw(QPainter& painter) override;

    int GetDragState() const { return m_state; }
    // The rubber band shown now (image coordinates, normalised); FALSE when
    // none is shown.
    BOOL GetFeedback(RECT* out) const;

private:
    CEmphasisAreaMode* Mode() const;
    CLMEArea* Area() const;
    int ToolId() const;
    bool Handles() const;
    // The client point in source-frame coordinates, where the area's shapes are.
    POINT ToImage(const QPoint& point) const;
    COffsetZoomMapper Mapper() const;
    POINT Limit(POINT point) const;
    void ShowPosition(const POINT& point) const;
    void ShowShapeStatus(const RECT& rect) const;
    // Polygon clicks while the mouse is held.
    void ClickWhileCaptured(const QPoint& point);
    bool AddPolygonPoint(POINT point, int step);
    std::unique_ptr<CQShape> MakeWandShape(POINT point) const;
    void Wand(POINT point);
    void FinishMove(POINT point);
    void FinishNewShape(POINT point);
    void ClosePolygon();
    void DeleteCurrent();
    void SetFeedback(bool shown, const RECT& rect, bool line);
    void Repaint();
    void StartCapture();
    void EndDrag();
    void ShowMessage(UINT id, UINT detail, int step) const;

    std::unique_ptr<CQShape> m_newShape;
    CQShape* m_shape = nullptr; // the shape in hand
    int m_state = kAreaIdle;
    int m_hit = -1;
    POINT m_from{};
    POINT m_last{};
    RECT m_limits{};
    bool m_inside = true;
    int m_handle = 0;
    bool m_feedbackShown = false;
    bool m_feedbackLine = false;
    RECT m_feedback{};
};
