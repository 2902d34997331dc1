// The page framework of the property bar and the optimisation panel:
// CDlgComm, a page whose window exists only while it is shown, CDlgProp, a
// page placed by its tabbed holder, and CPageSet, an ordered set of owned
// pages with one current page. Also two small window helpers.
#pragma once

#include "geometry.h"
#include "wintypes.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class CDlgComm {
public:
    // The dialog id is the page's template and its page id.
    CDlgComm(UINT dialogId, QWidget* parent);
    virtual ~CDlgComm();
    CDlgComm(const CDlgComm&) = delete;
    CDlgComm& operator=(const CDlgComm&) = delete;

    virtual int GetPageId();
    // Refreshes the controls from the active document.
    virtual void UpdatePage();
    // what 1: the presets were reloaded. Calls UpdatePage.
    virtual void OnSettingsChanged(int what, void* argument);
    // Writes pending text edits into the document.
    virtual void CommitEdits();
    // Sets up the controls once per window; FALSE ends the window.
    virtual BOOL InitPage();
    // Destroys the window and clears the created flag; TRUE.
    virtual BOOL ClosePage();
    // Creates and shows the page at (1, 1) of its holder; TRUE.
    virtual BOOL CreatePage();
    // Saves the controls (FALSE keeps the window), then ClosePage.
    virtual BOOL LeavePage();

    UINT GetDialogId() const { return m_dialogId; }
    QWidget* GetHolder() const { return m_holder; }
    void SetHolder(QWidget* holder) { m_holder = holder; }
    // The placement as x, y, width, height.
    void GetPageRect(RECT* out) const;
    void SetPageRect(int x, int y, int width, int height);
    void SetChildMode(BOOL on) { m_childMode = on; }
    BOOL IsChildMode() const { return m_childMode; }
    BOOL IsCreated() const { return m_created; }
    // The page window, null while the page is not shown.
    QWidget* GetWindow() const { return m_window; }
    // Loads (FALSE) or saves (TRUE) the controls; FALSE when saving failed.
    BOOL UpdateData(BOOL save);
    // Number of windows made for the page so far.
    int GetWindowCount() const { return m_windowCount; }

protected:
    // Base exchange: loading refreshes the page while it is created. Pages
    // call it first, then exchange their own controls.
    virtual BOOL DoDataExchange(BOOL save);
    // Builds the template's controls into the new page window.
    virtual void BuildControls(QWidget* window) { (void)window; }
    // Makes the window with the holder as parent and runs the dialog's
    // initialisation; FALSE when the page refused it.
    BOOL CreateWindowFromTemplate();
    void SetCreated(BOOL created) { m_created = created; }

private:
    BOOL OnInitDialog();

    BOOL m_childMode = FALSE;
    UINT m_dialogId;
    BOOL m_created = FALSE;
    int m_placement[4] = {0, 0, 0, 0};
    QWidget* m_holder = nullptr;
    QWidget* m_parent;
    QPointer<QWidget> m_window;
    int m_windowCount = 0;
};

// A page that its tabbed holder places by the stored placement.
class CDlgProp : public CDlgComm {
public:
    CDlgProp(UINT dialogId, QWidget* parent) : CDlgComm(dialogId, parent) {}
    BOOL CreatePage() override;
};

class CPageSet {
public:
    CPageSet() = default;
    virtual ~CPageSet();
    CPageSet(const CPageSet&) = delete;
    CPageSet& operator=(const CPageSet&) = delete;

    // Takes the page; its holder becomes holder. -1 for a null page.
    virtual int AddPage(QWidget* holder, CDlgComm* page);
    // Shows the page of the index: the current one is reloaded, another one
    // replaces the current page's window. FALSE for an index outside the set.
    virtual BOOL SelectPage(int index, int reserved);
    // No page is current and every page window is hidden; the page count.
    virtual int HideAll();

    // The current index, -1 for none.
    int GetCurrentPage() const { return m_current; }
    int GetPageCount() const { return int(m_pages.size()); }
    CDlgComm* GetPage(int index) const;
    CDlgComm* CurrentPage() const { return GetPage(m_current); }

private:
    std::vector<std::unique_ptr<CDlgComm>> m_pages;
    int m_current = -1;
};

// Enables or disables the windows that follow the control among its parent's
// children: the first skip are passed over, the next count switched (count
// 0 or -1: all that follow). FALSE for a null control.
BOOL EnableFollowingSiblings(QWidget* control, BOOL enable, int count, int skip);
// x from the signed low 16 bits, y from the signed high 16 bits.
CPoint CPointFromLParam(DWORD value);
