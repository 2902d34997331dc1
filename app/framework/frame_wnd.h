// The frame window of the single-document machinery: menu bar, shortcuts
// and toolbars built from a resource set, the control bars with their saved
// state, command routing (view, document, frame, application), the title,
// window placement, posted commands, dropped files and closing.
#pragma once

#include "cmd_target.h"
#include "geometry.h"

#include <QMainWindow>

#include <functional>
#include <map>
#include <string>
#include <vector>

class CDocument;
class CView;
class CStatusBar;
class QMenu;
class QAction;
class QShortcut;

// What the template hands to a new frame: the document and a maker of the view.
struct CCreateContext {
    CDocument* document = nullptr;
    std::function<CView*()> newView;
};

// Dock sides as bar state and re-layout count them.
enum DockSide { kDockNone = -1, kDockTop = 0, kDockLeft = 1, kDockRight = 2, kDockBottom = 3 };
// Masks of EnableDocking and of a bar's allowed sides.
inline constexpr DWORD kAlignTop = 0x1;
inline constexpr DWORD kAlignLeft = 0x2;
inline constexpr DWORD kAlignRight = 0x4;
inline constexpr DWORD kAlignBottom = 0x8;
inline constexpr DWORD kAlignAny = 0xF;

// A window placement: the restored rectangle (right and bottom excluded) and
// the show command (kShowNormal, kShowMaximized ...).
struct WindowPlacement {
    RECT normal{};
    int showCommand = 1;
};

class CFrameWnd : public QMainWindow, public CCmdTarget {
public:
    CFrameWnd();
    ~CFrameWnd() override;

    // Builds the menu bar and shortcuts of the resource set, runs OnCreate
    // and makes the view; FALSE (nothing usable) when OnCreate fails.
    BOOL LoadFrame(UINT resourceId, CCreateContext* context);
    UINT GetResourceId() const { return m_resourceId; }

    CView* GetActiveView() const { return m_activeView; }
    void SetActiveView(CView* view);
    CDocument* GetActiveDocument() const;

    // Routing: active view, its document, the frame, the application.
    BOOL OnCmdMsg(UINT id, CmdMode mode, CCmdUI* ui) override;
    // A command from a menu, shortcut or button: run only when enabled.
    BOOL ExecuteCommand(UINT id);
    // WM_COMMAND posted to (or sent to) this frame.
    void PostCommand(UINT id);
    BOOL SendCommand(UINT id);

    // Joins the view and document after creation and shows the frame with
    // the show command (kShowDefault: normal, or as it is when visible).
    virtual void InitialUpdateFrame(CDocument* document, BOOL makeVisible);
    virtual void ActivateFrame(int showCommand);

    // Title ---------------------------------------------------------------
    // The class library sets the title from the document; OnSetText sees
    // every text set.
    virtual void OnUpdateFrameTitle(BOOL addToTitle);
    void SetWindowText(const std::string& text);
    virtual void OnSetText(const std::string& text);

    // Placement -----------------------------------------------------------
    WindowPlacement GetWindowPlacement() const;
    // Moves the frame to the rectangle and shows it by the show command
    // (an iconic frame is restored).
    void SetWindowPlacement(const WindowPlacement& placement);
    // The frame's decorations around its inside.
    QMargins FrameMargins() const;

    // Bars ------------------------------------------------------------------
    void EnableDocking(DWORD sides);
    void RegisterControlBar(UINT id, QWidget* bar);
    // The bar with that id, or null.
    QWidget* GetControlBar(UINT id) const;
    std::vector<QWidget*> GetControlBars() const;
    void ShowControlBar(QWidget* bar, BOOL show, BOOL delay);
    // Docks at a side; a toolbar or dialog bar only on the sides it allows.
    void DockControlBar(QWidget* bar, int side, bool newRow = false);
    // Floats the bar with its top-left corner at the screen point.
    void FloatControlBar(QWidget* bar, const POINT& point);
    // The side of a docked bar; kDockNone for floating or unknown bars.
    int GetBarSide(const QWidget* bar) const;
    bool IsBarFloating(const QWidget* bar) const;
    // The bar's rectangle in screen coordinates (empty when never laid out).
    RECT GetBarWindowRect(const QWidget* bar) const;
    // The bar layout under the profile's section (such as "Settings\Bars").
    BOOL SaveBarState(const std::string& section) const;
    BOOL LoadBarState(const std::string& section);
    virtual void RecalcLayout();
    CStatusBar* GetStatusBar() const;

    // Commands of bar toggles: shows or hides the bar with the command's id,
    // checked while it is visible.
    void AddBarToggle(UINT barId);

    // Menus -----------------------------------------------------------------
    // The top-level menu of the resource set as built.
    QMenu* BuildPopupMenu(UINT menuId, int subMenu);
    // Before a popup shows: the states of its commands. topLevel is set for
    // the menus of the menu bar.
    virtual void OnInitMenuPopup(QMenu* menu, bool topLevel);
    // The status-bar prompt of a command; "" when it has none.
    virtual std::string GetMessageString(UINT id) const;
    void SetMessageText(const std::string& text);
    // Applies the command states to every toolbar and shortcut (the idle
    // update); a disabled command's keys go to the focused control.
    void UpdateControlBarStates();

    // Closing ---------------------------------------------------------------
    // WM_CLOSE: asks the document, then destroys the frame.
    virtual void OnClose();
    // The session ends (log-off, termination signal): destroys the frame
    // without asking.
    virtual void OnEndSession(BOOL ending) {
        if (ending) DestroyWindow();
    }
    // Destroys the frame without asking; the application ends with its main frame.
    void DestroyWindow();
    bool IsDestroyed() const { return m_destroyed; }

    // Dropped files -----------------------------------------------------------
    void DragAcceptFiles(BOOL accept);
    virtual void OnDropFiles(const std::vector<std::string>& paths);

    // Right click: true when a menu was shown. `target` is the widget under
    // the pointer, globalPos in screen pixels.
    virtual bool OnContextMenu(QWidget* target, const QPoint& globalPos);

    // The frame's actions of a command (menu items), for tests and updates.
    std::vector<QAction*> FindMenuActions(UINT id) const;

protected:
    // The frame's own bars and windows; -1 fails the creation.
    virtual int OnCreate();
    // Makes the view of the context; FALSE on failure.
    virtual BOOL OnCreateClient(CCreateContext* context);

    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    QMenu* createPopupMenu() override;

private:
    void BuildMenuBar(UINT resourceId);
    void FillMenu(QMenu* menu, const std::vector<struct MenuItemTemplate>& items);
    void InstallAccelerators(UINT resourceId);
    void UpdateRecentFileItems(QMenu* menu);
    void ConnectMenu(QMenu* menu, bool topLevel);

    UINT m_resourceId = 0;
    CView* m_activeView = nullptr;
    std::vector<std::pair<QShortcut*, UINT>> m_shortcuts;
    std::map<UINT, QWidget*> m_bars;
    DWORD m_dockSides = 0;
    bool m_destroyed = false;
    bool m_closing = false;
};
