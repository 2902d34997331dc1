// The property bar (template 165, bar 134): a dialog bar holding one page per
// work mode, of which the current one is shown; its caption names that page.
// The pages sit in a scroll area, so a bar narrower than its page (a small
// main window) scrolls to the page's far controls instead of cutting them off.
#pragma once

#include "control_bars.h"
#include "dlg_comm.h"

#include <string>
#include <vector>

class QScrollArea;

class CDlgBarRadio final : public CDialogBar, public CPageSet {
public:
    explicit CDlgBarRadio(CFrameWnd* owner);
    ~CDlgBarRadio() override;

    // Takes the page into child mode under the title string (id 0 or a
    // missing string: no title); its index, -1 for a null page.
    virtual int AddPage(CDlgComm* page, UINT titleId);
    // CPageSet::SelectPage, then the caption names the selected page.
    BOOL SelectPage(int index, int reserved) override;
    void UpdateCurrentPage();
    void NotifyCurrentPage(int what, int reserved);

    const std::string& GetPageTitle(int index) const;
    QWidget* GetHolder() const { return m_holder; }
    QScrollArea* GetScroller() const { return m_scroller; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The holder is at least as large as the shown page; the bar is high
    // enough for the holder and, while it shows, the horizontal scroll bar.
    void FitHolder();
    void FitHeight();

    QScrollArea* m_scroller;
    QWidget* m_holder;
    std::vector<std::string> m_titles;
};
