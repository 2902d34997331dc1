// Stand-ins for the control bars of the panels (frames-and-cells bar,
// rollover bar, property bar with its four pages, palette bar) until the
// panels are built: empty dialog bars with the operations the frame calls.
// Each keeps a log of the calls it received.
#pragma once

#include "control_bars.h"

#include <string>
#include <vector>

class QTabWidget;

// The calls a stand-in bar received, as "Name args" lines.
class CallLog {
public:
    void Add(std::string call) { m_calls.push_back(std::move(call)); }
    const std::vector<std::string>& Calls() const { return m_calls; }
    void Clear() { m_calls.clear(); }

private:
    std::vector<std::string> m_calls;
};

// The frames-and-cells bar (dialog bar 248).
class CCellNavigator final : public CDialogBar, public CallLog {
public:
    explicit CCellNavigator(CFrameWnd* owner);
    BOOL InitBar(CDialogBar* partner);
    int FillFrameList(int frameCount, int currentFrame);
    void SelectFrame(int index);
    void EnableFrameButtons(BOOL enable);
    int FillCellList(int rowCount, const std::vector<int>& columnsPerRow, int currentCell);
    void EnableCellControls(BOOL hasRows);
    void SelectCell(int cell);
    void ShowCellRect(int x, int y, int width, int height);
    void ResetImageType();
};

// The rollover bar (dialog bar 196).
class CDlgPanel final : public CDialogBar, public CallLog {
public:
    explicit CDlgPanel(CFrameWnd* owner);
    BOOL InitPanel(CDialogBar* navigatorBar);
    void ShowEventData();
    int FillCellList(int rowCount, const std::vector<int>& columnsPerRow, int currentCell);
    void EnableEvents(BOOL enable);
    void DisableAll();
    void UpdateShowButton();
    void SelectCell(int index);
    void SelectRolloverCell(int index);
    void RefreshRolloverImage();
    void SyncRolloverTargets();
};

// A page of the property bar.
class CPropertyBarPage : public QWidget {
public:
    explicit CPropertyBarPage(const char* className);
    const char* ClassName() const { return m_className; }

private:
    const char* m_className;
};

class CDlgSliceProp final : public CPropertyBarPage {
public:
    CDlgSliceProp() : CPropertyBarPage("CDlgSliceProp") {}
};
class CDlgJavaProp final : public CPropertyBarPage {
public:
    CDlgJavaProp() : CPropertyBarPage("CDlgJavaProp") {}
};
class CDlgMapProp final : public CPropertyBarPage {
public:
    CDlgMapProp() : CPropertyBarPage("CDlgMapProp") {}
};
class CDlgOptiProp final : public CPropertyBarPage {
public:
    CDlgOptiProp() : CPropertyBarPage("CDlgOptiProp") {}
};

// The property bar (template 165, bar 134): one page per work mode 0 to 3.
class CDlgBarRadio final : public CDialogBar, public CallLog {
public:
    explicit CDlgBarRadio(CFrameWnd* owner);
    // Takes the page (owned from then on) under the title string; its
    // index, or a negative value on failure.
    int AddPage(CPropertyBarPage* page, UINT titleId);
    void SelectPage(int index, int reserved);
    int GetCurrentPage() const { return m_current; }
    int GetPageCount() const;
    void UpdateCurrentPage();
    void NotifyCurrentPage(int what, int second);

private:
    QTabWidget* m_pages;
    int m_current = -1;
};

// The palette bar (dialog bar 166).
class CDlgOptPal final : public CDialogBar, public CallLog {
public:
    explicit CDlgOptPal(CFrameWnd* owner);
    BOOL InitBar();
};
