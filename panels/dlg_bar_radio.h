// The property bar (template 165, bar 134): a dialog bar holding one page per
// work mode, of which the current one is shown; its caption names that page.
#pragma once

#include "control_bars.h"
#include "dlg_comm.h"

#include <string>
#include <vector>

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

private:
    QWidget* m_holder;
    std::vector<std::string> m_titles;
};
