// The palette bar's grid of colour cells: selection, hover, marks, tool tips
// and the palette operations of the bar's buttons on the palette rules,
// after which the optimiser pane optimises again. The grid owns neither the
// palette nor the rules.
#pragma once

#include "geometry.h"
#include "wintypes.h"

#include <QWidget>

#include <array>
#include <string>
#include <vector>

class CPalOP;
class IOptimizerPane;

class CPaletteGrid final : public QWidget {
public:
    // Flags.
    static constexpr int kNotifyHover = 0x01;
    static constexpr int kMultiSelect = 0x04;
    static constexpr int kWholeCellHit = 0x08;
    static constexpr int kTrackHover = 0x10;
    static constexpr int kCursor144 = 0x1000;
    static constexpr int kRightSelects = 0x2000;
    // Key flags of a press.
    static constexpr UINT kKeyShift = 0x04;
    static constexpr UINT kKeyControl = 0x08;
    // Notification codes sent to the parent.
    static constexpr UINT kHoverCell = 1;
    static constexpr UINT kHoverLeft = 2;
    static constexpr UINT kSelectionChanged = 3;
    static constexpr UINT kCurrentClicked = 4;
    static constexpr UINT kRightSelection = 5;
    static constexpr UINT kMarksChanged = 6;
    static constexpr UINT kDoubleClicked = 7;
    static constexpr int kControlId = 9701;
    static constexpr int kFirstToolId = 40301;

    // Cell size and columns for a client size.
    struct Layout {
        int cellWidth = 0, cellHeight = 0, columns = 0, rows = 10;
    };
    static Layout ComputeLayout(int width, int height);
    // The colours of a gradient over count entries from start to end.
    static std::vector<COLORREF> GradientColors(COLORREF start, COLORREF end, int count);
    static bool IsWebSafeColor(COLORREF colour);

    explicit CPaletteGrid(QWidget* parent = nullptr);

    void SetFlags(int flags);
    int GetFlags() const { return m_flags; }
    void SetPalette(int count, HPALETTE palette, CPalOP* rules, int transparent, BOOL keepSelection);
    void SetPane(IOptimizerPane* pane) { m_pane = pane; }
    // Where the notifications go; the parent widget when not set.
    void SetNotifyTarget(QWidget* target) { m_target = target; }

    int Select(int index);
    void SelectColor(COLORREF colour, UINT keys);
    void SetHover(int index);
    int GetHoverEntry(COLORREF* colour) const;
    int GetCurrentEntry(COLORREF* colour) const;
    int GetCurrentIndex() const { return m_current; }
    int GetSelectedCount() const;
    int GetSelectedEntries(int maximum, int* indexes) const;
    std::vector<int> SelectedEntries() const;
    CRect GetCellRect(int index) const;
    struct Summary {
        bool allLocked = false, allEdited = false, allWebSafe = false;
        bool anyLocked = false, anyEdited = false, anyWebSafe = false;
    };
    Summary GetSelectionSummary() const;
    BOOL IsWebSafe(int index) const;
    BOOL IsTransparentSelected() const;
    COLORREF EntryColor(int index) const;
    BYTE Marks(int index) const { return m_marks[size_t(index & 0xFF)]; }
    int GetEntryCount() const { return m_count; }
    const Layout& GetLayout() const { return m_layout; }
    // The cell under a client point, or -1.
    int HitTest(const QPoint& point) const;
    // Tool id and text for a client point; id 0 when over no cell.
    int ToolTipAt(const QPoint& point, std::string* text, CRect* rect) const;

    // Mouse actions, as the widget's events deliver them.
    void LeftPress(const QPoint& point, UINT keys, bool rightButton = false);
    void DoubleClick(const QPoint& point);

    // The bar's palette operations on the selection.
    void Lock();
    void Replace(COLORREF workingColour);
    void EditWithDialog();
    void WebSnap();
    void Add(COLORREF workingColour);
    void Gradient();
    void Delete();
    void RemoveLocksAndEdits();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Relayout();
    void Notify(UINT code);
    void FillMarks();
    void RepaintSelection(int oldCurrent, const std::array<BYTE, 256>& oldSelection);
    void Toggle(int index);
    CRect HitRect(int index) const;
    // Copies the rules into the pane's current cell.
    void CopyRulesToCell();
    void Reoptimize();
    bool Ready() const { return m_count > 0 && m_palette != 0; }

    int m_flags = 0;
    int m_count = 0;
    HPALETTE m_palette = 0;
    CPalOP* m_rules = nullptr;
    int m_transparent = -1;
    IOptimizerPane* m_pane = nullptr;
    QWidget* m_target = nullptr;
    Layout m_layout;
    bool m_layoutValid = false;
    int m_hover = -1;
    int m_current = -1;
    int m_selectedCount = 0;
    std::array<BYTE, 256> m_selected{};
    std::array<BYTE, 256> m_marks{};
    bool m_rightButton = false;
};
