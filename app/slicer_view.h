// Stand-in for the slicer view (CQSlicerView) until the views are built: an
// empty work area with the operations the frame and the application call.
#pragma once

#include "view.h"

class CQSlicerDoc;

class CQSlicerView : public CView {
public:
    explicit CQSlicerView(QWidget* parent = nullptr);

    CQSlicerDoc* GetSlicerDoc() const;

    void ShowModeTabs(BOOL show) { m_tabsShown = show != 0; }
    bool ModeTabsShown() const { return m_tabsShown; }
    // Switches the work mode as a click on its tab does: ignored without an
    // image, for a mode outside the tabs or the current one. Until the tabs
    // are built the mode is kept in the document and the bars follow it.
    void SetWorkMode(int mode);
    void ResetForEmptyDocument() { m_tabsShown = false; }
    void RefreshView(BOOL recalc) {
        (void)recalc;
        update();
    }
    void SelectNextModeTab() {}
    // The view holds the mouse (a drag of a tool is running).
    bool HasCapture() const { return false; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_tabsShown = false;
};

// Frees the shared display buffer of the image panes (none exists yet).
void FreeDisplayBuffer();
