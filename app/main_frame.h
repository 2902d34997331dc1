// The main frame of the program: the two toolbars, the status bar, the four
// bars of the panels, the favourites box, the title with the zoom, context
// menus, dropped files, the help and web-page commands, keeping bars on the
// screen, closing a stand-alone run, and the update operations that the
// document, the view and the panels call when the current image, cell or
// work mode changes.
#pragma once

#include "frame_wnd.h"
#include "view_frame.h"

#include <QMenu>
#include <QPointer>

class CAutoWidthCombo;
class CCellNavigator;
class CDlgBarRadio;
class CDlgOptPal;
class CDlgPanel;
class CQSlicerDoc;
class CQSlicerView;
class CToolBar;

class CMainFrame : public CFrameWnd, public IViewFrame {
public:
    CMainFrame();
    ~CMainFrame() override;

    // The frame of the running program, or null.
    static CMainFrame* Current();

    // Update operations --------------------------------------------------------
    BOOL UpdatePropertyBar();
    void SyncPropertyBar() override;
    // frames, cells: 0 leaves the list, 1 selects the current entry, 2 rebuilds.
    BOOL UpdateCellNavigator(int frames, int cells);
    // kind 1 selects, 2 rebuilds; event 9 keeps the bar's cell selection.
    BOOL UpdateRolloverBar(int kind, int event);
    void SaveBarsForMode(int newMode, int oldMode, BOOL selectPage) override;
    BOOL IsBarVisible(UINT barId) const;
    void ShowAreaStatus(const RECT* rect);
    void ToggleSliceLineReference() override;
    void ToggleMapAreaReference() override;
    void SelectPropertyPage(int mode, int page) override;
    void RunToleranceDialog() override;
    void EnableMapToleranceControls(BOOL enable) override;
    void EnableEmphasisToleranceControls(BOOL enable) override;
    void OnPaletteSort(UINT id) override;
    void OnUpdatePaletteSort(CCmdUI& ui) override;
    // The custom browser's toolbar button shows the program's icon.
    void SetCustomBrowserButtonIcon(const std::string& path);
    // The program of browser kind 0 to 3; "" when none is found.
    static std::string GetBrowserPath(int kind);

    // Bars -----------------------------------------------------------------------
    BOOL KeepBarInside(QWidget* floatingBar);
    BOOL RelayoutBars(BOOL moveFloating, BOOL keepInside);

    // Log-off and shutdown: keeps the placement and the bar state.
    void OnEndSession(BOOL ending) override;
    // The screen changed its size or depth.
    void OnDisplayChange();

    CToolBar* GetStandardToolbar() const { return m_standardBar; }
    CToolBar* GetToolsBar() const { return m_toolsBar; }
    CCellNavigator* GetCellNavigator() const { return m_navigator; }
    CDlgPanel* GetRolloverBar() const { return m_rolloverBar; }
    CDlgBarRadio* GetPropertyBar() const { return m_propertyBar; }
    CDlgOptPal* GetPaletteBar() const { return m_paletteBar; }
    CAutoWidthCombo* GetFavoritesCombo() const { return m_favorites; }
    // The help topic of the open nested popup (55 or 0).
    int GetPopupHelpTopic() const { return m_popupHelpTopic; }
    // The context menu shown last, while it is open.
    QMenu* GetOpenContextMenu() const { return m_contextMenu; }

    // Command 32804: the preferences sheet, and on OK the settings applied.
    void OnPreferences();
    // Command 32934 and the favourites box's first item: the organise
    // dialog, then the box refilled.
    void OnOrganizeFavorites();

    // Context help ------------------------------------------------------------
    // The class library's help entry: the id in the low 16 bits, its kind
    // (0x10000 command, 0x20000 resource or focus window, 0x50000 control)
    // above.
    void WinHelp(DWORD data, UINT command);
    // The help id of the window under the help cursor.
    UINT HelpIdAt(QWidget* target) const;
    // F1 (57670): the highlighted menu item, else the focus window.
    void OnHelpKey();
    // Shift+F1 (57669): the next click names the window to explain.
    void OnContextHelpMode();

    CQSlicerDoc* GetSlicerDoc() const;
    CQSlicerView* GetSlicerView() const;

    // Hosted walk (main_frame_hosted.cpp) ------------------------------------------
    void OnRunBatch();
    void OnOpenListedFiles();
    void OnWebEditorHandover();
    void OnStartAutoBatch();
    void OnRunPluginBatch();
    void OnRunUrlBatch();
    void OnSaveAndExit();
    void OnExitWithoutSaving();

    void OnSetText(const std::string& text) override;
    std::string GetMessageString(UINT id) const override;
    void OnInitMenuPopup(QMenu* menu, bool topLevel) override;
    void OnClose() override;
    void OnDropFiles(const std::vector<std::string>& paths) override;
    bool OnContextMenu(QWidget* target, const QPoint& globalPos) override;

protected:
    int OnCreate() override;

private:
    void MapCommands();
    void MapHostedCommands();
    // The start of 9551, 9552 and 9557: the next listed file opened, or FALSE
    // with the next step taken (closed, posted again or turned automatic).
    BOOL OpenNextListedFile(UINT command);
    BOOL OpenHidden(const std::string& path);
    // Shows the frame and renews the view's mode tabs.
    void ShowHostedFrame(BOOL useSavedPlacement);
    void RefreshHostedBars();
    // OnClose's step of a list walk: TRUE when the frame stays.
    BOOL ContinueListWalk();
    BOOL CreateFavoritesCombo();
    void FillFavorites();
    void UpdateFavoritesTip();
    void OnFavoritesSelChange();
    void ShowHelpTopic(int kind, UINT id, int topic);
    // F1 while the menu is open asks help for its highlighted item.
    void InstallMenuHelpKey(QMenu* menu);
    void ShowHelpContents();
    void OnToggleBar(UINT id);
    void OnUpdateToggleBar(CCmdUI& ui);
    void StorePlacement();
    int WorkMode() const;

    CToolBar* m_standardBar = nullptr;
    CToolBar* m_toolsBar = nullptr;
    CCellNavigator* m_navigator = nullptr;
    CDlgPanel* m_rolloverBar = nullptr;
    CDlgBarRadio* m_propertyBar = nullptr;
    CDlgOptPal* m_paletteBar = nullptr;
    CAutoWidthCombo* m_favorites = nullptr;
    QPointer<QMenu> m_contextMenu;
    int m_popupHelpTopic = 0;
    // The frames-and-cells bar is shown in the JavaScript mode.
    BOOL m_navigatorInScript = FALSE;
    int m_scrollBarWidth = 0;
    int m_scrollBarHeight = 0;
};

// The topic of a help id and where it shows (kind 2 ">defs", 7 ">s", 3 to 6
// and 8 pop-ups in the bars); -1 when the id has no row. idKind is the id's
// kind (0x10000 commands ...); propertyPage the property bar's current page.
int GetHelpTopicForId(UINT id, int* kind, UINT idKind, int propertyPage);

// The frames-and-cells bit of the interface flags remembered while the
// JavaScript mode is shown (0 at start).
extern int RememberedNavigatorBit;
