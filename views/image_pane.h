// The optimiser's image panes: the original (control 9008) and the
// optimised (9009) images of every item of a frame list, each at its own
// rectangle of the table, with the slice lines and a dotted box round the
// current item. Mouse, key and cursor messages go to the pane tool of the
// optimiser's current mode.
//
// Pane zoom z as the display control keeps it: 1 actual size, 2..8 enlarge,
// -2..-8 reduce by -z. Unlike the control, reduced lengths round half up.
#pragma once

#include "image_display_ctrl.h"
#include "image_painter.h"
#include "zoom_mapper.h"

#include <string>
#include <vector>

class CFrameItem;
class CFrameList;
class COptMode;
class CPaneTool;
class CQSlicerDoc;
class CImagePane;

// What the panes and their tools ask of the optimiser pane that holds them.
class IPaneOwner {
public:
    virtual ~IPaneOwner() = default;
    virtual int GetCurrentModeIndex() const = 0;
    virtual COptMode* GetCurrentMode() const = 0;
    virtual CQSlicerDoc* PaneDocument() const = 0;
    // Status-bar pane 0 of the main frame.
    virtual void ShowStatusText(const std::string& text) = 0;
    // The palette bar is visible and holds a palette with entries.
    virtual BOOL PaletteBarHasPalette() = 0;
    // A colour picked in a pane: the original pane selects its palette
    // entry, the optimised pane marks it.
    virtual void PickPaletteColour(CImagePane* pane, COLORREF colour, UINT flags) = 0;
    // Selects the cell in the frames-and-cells bar and refreshes the
    // property bar.
    virtual void SelectNavigatorCell(int cell) = 0;
};

// The pane's mapping between image and client coordinates for the shapes and
// the painter; its zoom is in the document's encoding (z + 2 for a negative
// pane zoom).
class CPaneZoomMapper final : public CZoomMapper {
public:
    explicit CPaneZoomMapper(const CImagePane* pane) : m_pane(pane) {}

    int GetZoom() const override;
    void ScaleLength(double* length) const override;
    void ImageToViewSize(SIZE* size) const override;
    void ImageToViewRect(RECT* rect) const override;
    void ImageToViewPoint(POINT* point) const override;
    void ViewToImageSize(SIZE* size) const override;
    void ViewToImageRect(RECT* rect) const override;
    void ViewToImagePoint(POINT* point) const override;

private:
    const CImagePane* m_pane;
};

class CImagePane : public CImageDisplayCtrl, public CPainterPane {
    Q_OBJECT

public:
    explicit CImagePane(QWidget* parent = nullptr);
    ~CImagePane() override;

    void SetOwner(IPaneOwner* owner) { m_owner = owner; }
    IPaneOwner* GetOwner() const { return m_owner; }

    SIZE GetZoomedSize() const override;
    BOOL IsEmpty() const override;
    void ImageRectToClient(RECT* rect) const override;
    void ImagePointToClient(POINT* point) const override;
    // -1 while busy, else the work image's colour for the current item.
    LONG GetPixelColor(int x, int y) const override;
    void ClientRectToImage(RECT* rect) const override;
    void ClientPointToImage(POINT* point) const override;

    // CPainterPane.
    BOOL GetFrameImage(CFrameItem* item, CQAikImage** out) override;
    CZoomMapper* GetZoomMapper() override { return &m_mapper; }

    virtual CFrameList* GetFrameList() const { return m_list; }
    void SetFrameList(CFrameList* list) { m_list = list; }
    void GetImageSize(int* width, int* height) const;

    // The composite of every item again, with the display flags.
    void Rebuild(DWORD flags);
    // The item merged again and its rectangle repainted.
    void RefreshItem(int index);
    // Busy, with the composite (and the pixels it shares) let go, until
    // RefreshItem or Rebuild.
    void ReleaseImage();

    void AddTool(CPaneTool* tool);
    CPaneTool* GetTool(int index) const;
    // The tool of the optimiser's current mode.
    virtual CPaneTool* GetCurrentTool() const;
    void SetToolFrame(int index);
    void CancelToolDrag(BOOL passOn);

    // The item's client rectangle of the dotted box; empty when no box is
    // drawn (one item or none current).
    CRect FrameBoxRect() const;
    const CImagePainter& Painter() const { return m_painter; }

    // The display control's own handling, for the tools.
    void BaseMouseMove(QMouseEvent* event);
    bool HasCapture() const { return m_capture; }
    void Capture(bool on) { m_capture = on; }
    // The tool's cursor: 0 the arrow, 144 the eyedropper, 262 the hand.
    void SetPaneCursor(int id);
    int PaneCursor() const { return m_cursorId; }
    // Scrolls to the position, bars held to their range; the parent is not told.
    void ScrollToPosition(int x, int y) { SetScrollPositions(x, y); }
    // A widget point as a client point of the image area.
    QPoint ClientPoint(const QPoint& widget) const { return ToClient(widget); }

protected:
    void PaintImage(QPainter& painter, const RECT& clip) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

    // The two-colour checker over the stored size from image point 0, 0.
    void PaintEmpty(QPainter& painter);
    void DrawSliceLines(QPainter& painter, const CRect& area);
    void DrawFrameBox(QPainter& painter);
    // The tool of the current mode, made to point at this pane.
    CPaneTool* ActiveTool();
    bool ModeReady() const;

    CFrameList* m_list = nullptr;
    CPaneZoomMapper m_mapper;
    std::vector<CPaneTool*> m_tools;
    CImagePainter m_painter;
    IPaneOwner* m_owner = nullptr;
    bool m_capture = false;
    int m_cursorId = 0;
};

class COriginalImagePane final : public CImagePane {
    Q_OBJECT

public:
    using CImagePane::CImagePane;

    // Outside the normal mode: empty while no working pixels are set.
    BOOL IsEmpty() const override;
    BOOL GetFrameImage(CFrameItem* item, CQAikImage** out) override;

protected:
    void PaintImage(QPainter& painter, const RECT& clip) override;
};

class COptimizedImagePane final : public CImagePane {
    Q_OBJECT

public:
    using CImagePane::CImagePane;

    BOOL GetFrameImage(CFrameItem* item, CQAikImage** out) override;
    // Always the first tool.
    CPaneTool* GetCurrentTool() const override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};
