// The optimisation panel (template 152), the property bar's page of the
// Optimizer mode: three format buttons and a comment button beside a tab
// control with one tab per optimiser mode. Tab 0 shows the page of the
// current item's format, tabs 1 and 2 the emphasis-area and mask pages. The
// panel and its pages edit the pane's current CCellOpti and ask the pane to
// optimise again; they reach the pane only through IOptimizerPane.
#pragma once

#include "dlg_comm.h"
#include "dlg_optimizer.h"
#include "mode_pages.h"

#include <QFrame>
#include <QPointer>
#include <QTabBar>

#include <memory>
#include <vector>

class CCellOpti;
class CGifOptionPage;
class CIconButton;
class CJpegOptionPage;
class CPngOptionPage;

// The pages of the panel by index.
enum OptiPanelPage { kPageJpeg, kPageGif, kPagePng, kPageEmphasis, kPageMask, kOptiPageCount };

// The panel's pages with the one that is shown (-1 for none).
class CTabPageArray {
public:
    void Add(CDlgComm* page) { m_pages.push_back(page); }
    int GetCount() const { return int(m_pages.size()); }
    CDlgComm* Get(int index) const;
    int GetCurrent() const { return m_current; }
    // The current page reloads; another index replaces the current page;
    // a negative index changes nothing.
    void Select(int index);
    // The current page leaves; none is current afterwards.
    void LeaveCurrent();

private:
    std::vector<CDlgComm*> m_pages;
    int m_current = -1;
};

class CDlgOptiProp final : public CDlgComm, public IOptiPanelSink {
public:
    CDlgOptiProp();
    ~CDlgOptiProp() override;

    // The pane the panel and its pages edit; null leaves them idle.
    void SetPane(IOptimizerPane* pane);
    IOptimizerPane* Pane() const { return m_pane; }

    // Null disables every control until the next call with settings.
    void AttachCellOpti(CCellOpti* settings) override;
    // Kind 1 hands the cell's palette to the GIF page, kind 2 to the PNG page.
    void SetCustomPalette(int kind, const CCellOpti* settings);
    void SetCustomPalette(int kind) override;

    void UpdatePage() override;
    // 0 update, 1 passed to the shown page, 2 attach the given CCellOpti.
    void OnSettingsChanged(int kind, void* settings) override;
    BOOL InitPage() override;
    BOOL LeavePage() override;

    // The commands of the panel: 9051..9053, 9057 and the menu's 32964.
    void OnCommand(int id);
    // The tab control's selection changed to the tab.
    void OnTabChanged(int tab);

    CDlgComm* GetPage(int index) const { return m_pageArray.Get(index); }
    int GetCurrentPageIndex() const { return m_pageArray.GetCurrent(); }
    CJpegOptionPage* JpegPage() const;
    CGifOptionPage* GifPage() const;
    CPngOptionPage* PngPage() const;
    int GetCurrentFormat() const { return m_format; }
    QTabBar* TabControl() const { return m_tabs; }
    QWidget* Control(int id) const;

protected:
    void BuildControls(QWidget* window) override;

private:
    void SetFormat(int format);
    void EditComment();
    void ShowPageForMode(int mode);
    void ShowPage(int index);
    void UpdateFormatButtons();
    // The panel grows to what the shown page needs.
    void FitToPage();
    // The tab control's body is made as large as the largest page, so the
    // panel keeps its size from page to page (and the bar its scroll bars).
    void ReserveLargestPage();
    void SelectTabQuietly(int tab);

    std::vector<std::unique_ptr<CDlgComm>> m_pages;
    CTabPageArray m_pageArray;
    IOptimizerPane* m_pane = nullptr;
    int m_format = 0;
    int m_notify = 0;
    QPointer<QTabBar> m_tabs;
    QPointer<QFrame> m_body;
};

// The one panel, or null before it is constructed.
CDlgOptiProp* GetOptiProp();
