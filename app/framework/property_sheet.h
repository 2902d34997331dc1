// Property sheets: a dialog with one tab per page. A page can refuse to be
// left (OnKillActive returns FALSE, after showing its own message), which
// keeps it current when another tab is chosen and keeps the sheet open on
// OK. OK runs every page's OnOK that was shown; Cancel their OnCancel.
#pragma once

#include "cmd_target.h"

#include <QDialog>
#include <QWidget>

#include <string>
#include <vector>

class QDialogButtonBox;
class QPushButton;
class QTabWidget;
class CPropertySheet;

class CPropertyPage : public QWidget, public CCmdTarget {
public:
    // templateId names the dialog resource the page was made from; the
    // caption is the tab text.
    CPropertyPage(UINT templateId, const std::string& caption);

    UINT GetTemplateId() const { return m_templateId; }
    const std::string& GetCaption() const { return m_caption; }
    CPropertySheet* GetSheet() const { return m_sheet; }

    // Becoming current; FALSE keeps the previous page.
    virtual BOOL OnSetActive() { return TRUE; }
    // Being left (another tab, OK); FALSE refuses.
    virtual BOOL OnKillActive() { return TRUE; }
    virtual void OnOK() {}
    virtual void OnCancel() {}
    // Once, the first time the page becomes current.
    virtual void OnInitDialog() {}

    void SetModified(BOOL changed = TRUE) { m_modified = changed != 0; }
    bool IsModified() const { return m_modified; }
    // A command posted by one of its controls; code 0 (a click) runs the
    // command through the map, other notifications are for subclasses.
    virtual void OnControlNotify(UINT id, UINT code, QWidget* control);

protected:
    bool event(QEvent* event) override;

private:
    friend class CPropertySheet;
    UINT m_templateId;
    std::string m_caption;
    CPropertySheet* m_sheet = nullptr;
    bool m_initialised = false;
    bool m_modified = false;
};

class CPropertySheet : public QDialog {
public:
    CPropertySheet(const std::string& caption, QWidget* parent = nullptr,
                   bool helpButton = false);
    ~CPropertySheet() override;

    // Pages stay owned by the caller and must outlive the sheet's run.
    void AddPage(CPropertyPage* page);
    int GetPageCount() const { return int(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    int GetActiveIndex() const { return m_active; }
    CPropertyPage* GetActivePage() const { return GetPage(m_active); }
    // Leaves the current page (which may refuse) for the page; FALSE when
    // refused or out of range.
    BOOL SetActivePage(int index);

    // Modal run: IDOK or IDCANCEL.
    int DoModal();
    // OK and Cancel as the buttons do them; OK returns FALSE when the
    // current page refuses to be left.
    virtual BOOL PressOk();
    void PressCancel();

protected:
    // Builds every page now (none is made current), so the sheet opens at
    // the size of its largest page and keeps it from page to page.
    void InitialiseAllPages();
    // Before the run: the first page is made current.
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void OnTabChanged(int index);
    void Activate(int index);

    QTabWidget* m_tabs;
    QDialogButtonBox* m_buttons;
    std::vector<CPropertyPage*> m_pages;
    int m_active = -1;
    bool m_switching = false;
    bool m_ended = false;
};
