// CQSlicerView: the one view of the program. It shows the document image
// with its cells, slice lines and image-map areas in the Slicer, JavaScript
// and Image Map modes, carries the work-mode tabs and the zoom commands, maps
// between document and view coordinates and routes the mouse and keys to the
// tools of the Slicer and JavaScript modes (CSliceTool, slice_tool.h) and of
// the Image Map mode (CMapTool, map_tool.h).
//
// Coordinates: document pixels map to view pixels by the zoom of the work
// mode (CViewZoomMapper); view pixels are shown in the client area (below
// the mode tabs, beside the scroll bars) shifted by the scroll position,
// which is negative while the image is centred in a larger client area.
//
// Qt paints only inside paint events, so the figures the view "inverts"
// (the current-cell frame, the rollover target outline) are overlay state:
// inverting one flips whether it is shown and updates the rectangle it
// touches, and the paint event inverts the pixels under every shown figure.
// Inverting twice leaves the picture as it was. The tools' feedback is
// painted by the tools (PaintOverlay) in the same paint.
#pragma once

#include "geometry.h"
#include "map_tool.h"
#include "q32base.h"
#include "slice_tool.h"
#include "view.h"
#include "web_browser.h"
#include "zoom_mapper.h"

#include <memory>
#include <string>

class CDlgOptimizer;
class COptimizerFrameLink;
class COwnerDrawTabCtrl;
class IViewFrame;
class CQSlicerDoc;
class CQSlicerView;
class QImage;
class QPainter;
class QScrollBar;

// Zoom commands beyond zoom in, out and actual size.
inline constexpr UINT kCmdZoomInFirst = 32820;  // zoom 2 .. 8
inline constexpr UINT kCmdZoomInLast = 32826;
inline constexpr UINT kCmdZoomOutFirst = 32827; // zoom 0 .. -6 (1/2 .. 1/8)
inline constexpr UINT kCmdZoomOutLast = 32833;
// The mode tabs: a strip over the top of the view, made by the view.
inline constexpr int kCtrlModeTabs = 9591;
// The embedded browser of the Preview mode.
inline constexpr int kCtrlBrowser = 9592;

// The view's document <-> view mapping by the zoom of the current mode.
class CViewZoomMapper final : public CZoomLevelMapper {
public:
    explicit CViewZoomMapper(const CQSlicerView* view) : m_view(view) {}

    int GetZoom() const override;

private:
    const CQSlicerView* m_view;
};

class CQSlicerView : public CView, public ISliceToolSite {
public:
    explicit CQSlicerView(QWidget* parent = nullptr);
    ~CQSlicerView() override;

    CQSlicerDoc* GetSlicerDoc() const;
    CZoomMapper* GetZoomMapper() { return &m_mapper; }
    // The zoom of the current work mode (1 without a document).
    int GetZoom() const;

    // Work modes and tabs ----------------------------------------------------
    // Switches the work mode as a click on its tab does: ignored without an
    // image, for a mode outside the tabs or the current one.
    void SetWorkMode(int mode);
    void SelectNextModeTab();
    void ShowModeTabs(BOOL show);
    bool ModeTabsShown() const { return m_tabsShown; }
    COwnerDrawTabCtrl* ModeTabs() const { return m_tabs; }
    // The Preview mode exists only when the embedded browser could be made.
    bool HasBrowser() const { return m_browserCreated; }
    IWebBrowser* Browser() const { return m_browserCreated ? m_browser.get() : nullptr; }
    // The document's preview refresh: stop, then show the new page.
    void StopBrowser();
    void NavigateBrowser(const std::string& page);
    void ResetForEmptyDocument();
    // The next initial update skips its refresh (an image was just opened).
    void ClearRefreshOnInitialUpdate() { m_refreshOnInitialUpdate = false; }
    void OnInitialUpdate() override;

    CDlgOptimizer* Optimizer() const { return m_optimizer; }

    // Bringing the view in line with the document ---------------------------
    void RefreshView(BOOL recalc);
    // Document point to view coordinates in place (current mode's zoom).
    void ZoomPoint(POINT* point) const;
    // The optimiser pane's image size in view coordinates; (0, 0) without one.
    BOOL MapPanePoint(POINT* out) const;
    // Invalidates a rectangle given in view coordinates.
    void InvalidateViewRect(const RECT& rect);

    // Coordinates ----------------------------------------------------------------
    // The client area in widget coordinates (below the tabs, inside the bars).
    QRect ClientArea() const;
    // The scroll position of the client area's top-left (negative: centred).
    POINT GetScrollPosition() const;
    // The size the view shows (the zoomed image; 0 x 0 outside modes 0 to 2).
    SIZE GetTotalSize() const { return m_totalSize; }
    // Widget point <-> view coordinates and document coordinates.
    POINT WidgetToView(const QPoint& widget) const;
    QPoint ViewToWidget(POINT view) const;
    POINT WidgetToDocument(const QPoint& widget) const;
    QPoint DocumentToWidget(POINT document) const;
    // The visible part of the image in view coordinates (empty: none).
    CRect GetVisibleImageRect() const;
    // Scrolls the client area to the position (held to the scroll range).
    void ScrollToPosition(POINT position);
    QScrollBar* HorizontalBar() const { return m_hBar; }
    QScrollBar* VerticalBar() const { return m_vBar; }

    // Overlays -------------------------------------------------------------------
    // Inverts the current cell's frame (modes 0 and 1): shown <-> hidden.
    void InvertCellFrame();
    // Inverts the rollover target outline (mode 1); the target marks are
    // drawn by every paint of the mode.
    void InvertRolloverMarks();
    bool IsCellFrameShown() const { return m_frameShown; }
    bool IsTargetOutlineShown() const { return m_targetShown; }
    // The current cell's frame in view coordinates (empty without a cell).
    CRect GetCellFrameRect() const;
    // The rollover target outline in view coordinates (empty without one).
    CRect GetTargetOutlineRect() const;

    // The mouse capture of the tools ------------------------------------------
    bool HasCapture() const { return m_capture; }
    // A drag ended without change (Esc, capture lost): forget it, repaint.
    void CancelDrag();
    int GetDragKind() const;
    CSliceTool& SliceTool() { return *m_tool; }
    CMapTool& MapTool() { return *m_mapTool; }

    // The step code of the last paint that failed (0: none failed yet).
    int LastPaintFailure() const { return m_paintFailure; }

    // ISliceToolSite -----------------------------------------------------------------
    CQSlicerDoc* ToolDocument() override { return GetSlicerDoc(); }
    void InvalidateDocRect(const RECT& rect) override;
    void InvalidateWholeView() override;
    void SetToolCursor(int cursor) override;
    void SetCellFrameShown(bool shown) override;
    void ShowToolMessage(UINT stringId) override;
    void ShowCellPaneText(const std::string& text) override;
    int DocToViewLength(int length) override;
    POINT ScrollViewBy(int dx, int dy) override;
    RECT VisibleDocRect() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void MapCommands();
    // The browser at a rectangle of the view's widget, raised or lowered.
    void PlaceBrowser(const QRect& rect, bool raise);
    void OnModeTabChanged(int index);
    void ChangeWorkMode(int newMode);
    void OnZoomCommand(UINT id);
    void OnUpdateZoom(CCmdUI& ui);
    void OnUpdateTool(CCmdUI& ui);
    // The tools of the current mode are dragging.
    bool IsDragging() const;
    // Ends a gesture of either tool set after it ended without change.
    void CancelToolDrag();
    void OnDeleteKey();
    void UpdateScrollBars();
    void UpdateStatusPanes(const QPoint* widgetPos);
    // Full repaint: the overlays go back to what a paint of the mode shows.
    void ResetOverlays();
    void SetCapture();
    void ReleaseCapture();
    // The painting of modes 0 to 2 into a picture of the update rectangle.
    bool DrawDocument(QPainter& painter, HWND window, HDC dc, const CRect& update, int* step);
    void DrawSliceLines(QPainter& painter, const CRect& update, COLORREF colour);
    void DrawRolloverMarks(QPainter& painter);
    void ApplyInversions(QImage& picture, const QPoint& origin);

    CViewZoomMapper m_mapper;
    IViewFrame* Frame() const;

    COwnerDrawTabCtrl* m_tabs = nullptr;
    // The optimiser pane of the Optimizer mode and its link to the frame.
    CDlgOptimizer* m_optimizer = nullptr;
    std::unique_ptr<COptimizerFrameLink> m_optimizerFrame;
    QScrollBar* m_hBar = nullptr;
    QScrollBar* m_vBar = nullptr;
    bool m_tabsShown = false;
    bool m_browserCreated = false;
    bool m_refreshOnInitialUpdate = true;
    bool m_capture = false;
    bool m_changingTab = false;
    SIZE m_totalSize{};
    std::unique_ptr<CSliceTool> m_tool;
    std::unique_ptr<CMapTool> m_mapTool;
    std::unique_ptr<IWebBrowser> m_browser;
    // The inverting overlays now shown, and where they were painted last.
    bool m_frameShown = false;
    bool m_targetShown = false;
    CRect m_frameRectShown;
    CRect m_targetRectShown;
    int m_paintFailure = 0;
    bool m_paintErrorShown = false;
};
