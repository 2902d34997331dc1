/*
 * Runs the main window: it builds menus and shortcuts from resources, hosts the view and the bars,
 * and routes commands. Menu items, toolbar buttons and shortcuts call ExecuteCommand, and OnCmdMsg
 * offers a command to the active view, its document, the frame and then the application. Menu
 * states are queried as a menu opens, those of toolbars and shortcuts in UpdateControlBarStates.
 * Closing goes from closeEvent through OnClose to DestroyWindow, which hides the frame and tells
 * the application once but leaves deletion to others. LoadFrame has to come before
 * InitialUpdateFrame, since it creates the view.
 */
#include "frame_wnd.h"

#include "afx_ids.h"
#include "afx_prompts.h"
#include "control_command.h"
#include "control_bars.h"
#include "document.h"
#include "recent_file_list.h"
#include "registry.h"
#include "resource_set.h"
#include "view.h"
#include "win_app.h"
#include "window_owner.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLayout>
#include <QTimer>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QShortcut>
#include <QUrl>
#include <QWindow>

namespace {

constexpr const char* kCommandProperty = "qlmCommand";
// Marks the actions made by UpdateRecentFileItems, so that the next opening of the menu can tell
// them from the resource's own item and remove them.
constexpr const char* kMruProperty = "qlmRecentFile";
// Written into the saved layout and compared on restoring. After a change of this number, layouts
// stored under the old one are refused.
constexpr int kBarStateVersion = 1;
constexpr int kBarStateLimit = 1 << 16; // bytes of a stored layout we accept

UINT ActionCommand(const QAction* action) {
    const QVariant value = action->property(kCommandProperty);
    return value.isValid() ? value.value<UINT>() : 0;
}

// An unknown side falls back to the top, here and in DockAreaOf. The reverse functions answer
// kDockNone instead, so kDockNone does not survive a round trip: it would dock at the top.
Qt::ToolBarArea ToolBarAreaOf(int side) {
    switch (side) {
    case kDockLeft: return Qt::LeftToolBarArea;
    case kDockRight: return Qt::RightToolBarArea;
    case kDockBottom: return Qt::BottomToolBarArea;
    default: return Qt::TopToolBarArea;
    }
}

Qt::DockWidgetArea DockAreaOf(int side) {
    switch (side) {
    case kDockLeft: return Qt::LeftDockWidgetArea;
    case kDockRight: return Qt::RightDockWidgetArea;
    case kDockBottom: return Qt::BottomDockWidgetArea;
    default: return Qt::TopDockWidgetArea;
    }
}

int SideOfToolBarArea(Qt::ToolBarArea area) {
    switch (area) {
    case Qt::TopToolBarArea: return kDockTop;
    case Qt::LeftToolBarArea: return kDockLeft;
    case Qt::RightToolBarArea: return kDockRight;
    case Qt::BottomToolBarArea: return kDockBottom;
    default: return kDockNone;
    }
}

int SideOfDockArea(Qt::DockWidgetArea area) {
    switch (area) {
    case Qt::TopDockWidgetArea: return kDockTop;
    case Qt::LeftDockWidgetArea: return kDockLeft;
    case Qt::RightDockWidgetArea: return kDockRight;
    case Qt::BottomDockWidgetArea: return kDockBottom;
    default: return kDockNone;
    }
}

// The right and bottom edges are exclusive: x 10 with width 100 gives right 110, where
// QRect::right() would give 109.
RECT ToRect(const QRect& r) {
    RECT out;
    out.left = r.x();
    out.top = r.y();
    out.right = r.x() + r.width();
    out.bottom = r.y() + r.height();
    return out;
}

} // namespace

CFrameWnd::CFrameWnd() {
    OnCommand(kCmdFileClose, [this] { close(); });
}

// Covers a frame deleted without DestroyWindow: the application is still told, and the flag keeps
// it from being told twice.
CFrameWnd::~CFrameWnd() {
    if (!m_destroyed) {
        m_destroyed = true;
        if (CWinApp* app = CWinApp::Current()) app->OnFrameDestroyed(this);
    }
}

// Menus and shortcuts exist before OnCreate runs, and the view comes last. On FALSE the frame is
// left partly built, and the caller has to delete it.
BOOL CFrameWnd::LoadFrame(UINT resourceId, CCreateContext* context) {
    m_resourceId = resourceId;
    BuildMenuBar(resourceId);
    InstallAccelerators(resourceId);
    if (OnCreate() == -1) return FALSE;
    if (!OnCreateClient(context)) return FALSE;
    return TRUE;
}

int CFrameWnd::OnCreate() { return 0; }

BOOL CFrameWnd::OnCreateClient(CCreateContext* context) {
    // A frame without a view factory is allowed and counts as success; a factory that returns null
    // is a failure.
    if (!context || !context->newView) return TRUE;
    CView* view = context->newView();
    if (!view) return FALSE;
    // The main window takes ownership of the view here, so the view is deleted with the frame.
    setCentralWidget(view);
    view->SetDocument(context->document);
    SetActiveView(view);
    return TRUE;
}

void CFrameWnd::SetActiveView(CView* view) { m_activeView = view; }

CDocument* CFrameWnd::GetActiveDocument() const {
    return m_activeView ? m_activeView->GetDocument() : nullptr;
}

// The first target that handles the message ends the search, so a view can override a command of
// the document, the frame or the application. Update queries take the same path as execution, so
// the state shown comes from the same order of targets.
BOOL CFrameWnd::OnCmdMsg(UINT id, CmdMode mode, CCmdUI* ui) {
    if (m_activeView && m_activeView->OnCmdMsg(id, mode, ui)) return TRUE;
    if (CDocument* document = GetActiveDocument())
        if (document->OnCmdMsg(id, mode, ui)) return TRUE;
    if (DispatchOwn(id, mode, ui)) return TRUE;
    if (CWinApp* app = CWinApp::Current()) return app->OnCmdMsg(id, mode, ui);
    return FALSE;
}

BOOL CFrameWnd::ExecuteCommand(UINT id) { return RunCommandIfEnabled(*this, id); }

void CFrameWnd::PostCommand(UINT id) { qlm::PostCommand(this, id, 0, nullptr); }

BOOL CFrameWnd::SendCommand(UINT id) { return qlm::SendCommand(this, id, 0, nullptr) ? TRUE : FALSE; }

namespace {

// A child that draws through the GPU (the web engine's view) makes Qt create a shown frame's
// window anew; the window manager then reports the new window as not maximised. The first state
// change after a new window of a maximised frame asks for the maximised state again.
void KeepMaximisedAcrossNewWindow(QWidget* frame, QEvent* event) {
    static constexpr char kKeep[] = "qlmKeepMaximised";
    // The mark is set only for a frame that is both visible and maximised, so creating the first
    // window of a hidden frame does not count.
    if (event->type() == QEvent::WinIdChange && frame->isVisible() && frame->isMaximized()) {
        frame->setProperty(kKeep, true);
        // A window manager that keeps the state sends no change: forget it then.
        QTimer::singleShot(2000, frame, [frame] { frame->setProperty(kKeep, QVariant()); });
    } else if (event->type() == QEvent::WindowStateChange && frame->property(kKeep).toBool()) {
        // The mark is cleared before the state is asked for again, so the change that
        // showMaximized causes does not start another round.
        frame->setProperty(kKeep, QVariant());
        // A frame the user has minimised meanwhile is left alone. The request waits for the next
        // turn of the event loop, after this state change has been delivered, and checks again
        // that the frame is visible.
        if (frame->isVisible() && !frame->isMaximized() && !frame->isMinimized())
            QTimer::singleShot(0, frame, [frame] { if (frame->isVisible()) frame->showMaximized(); });
    }
}

} // namespace

bool CFrameWnd::event(QEvent* event) {
    if (const qlm::CommandEvent* command = qlm::AsCommand(event)) {
        // Notifications with a code other than 0 are swallowed without effect, as is any command
        // that arrives after DestroyWindow.
        if (!m_destroyed && command->Code() == 0) OnCmdMsg(command->Id(), CmdMode::Execute, nullptr);
        event->accept();
        return true;
    }
    KeepMaximisedAcrossNewWindow(this, event);
    return QMainWindow::event(event);
}


// The view is attached to the document before its initial update, so that update already sees the
// right contents. The title follows, and the window is shown last. With makeVisible false the
// frame keeps its present visibility.
void CFrameWnd::InitialUpdateFrame(CDocument* document, BOOL makeVisible) {
    if (m_activeView && document && m_activeView->GetDocument() != document)
        m_activeView->SetDocument(document);
    if (m_activeView) m_activeView->OnInitialUpdate();
    OnUpdateFrameTitle(TRUE);
    if (makeVisible) {
        const CWinApp* app = CWinApp::Current();
        ActivateFrame(app ? app->GetShowCommand() : kShowDefault);
    }
}

void CFrameWnd::ActivateFrame(int showCommand) {
    switch (showCommand) {
    case kShowHide:
        hide();
        break;
    case kShowMaximized:
        showMaximized();
        break;
    case kShowMinimized:
    case kShowMinimize:
    case kShowMinNoActive:
        showMinimized();
        break;
    // The default command leaves a visible maximised or normal frame in its state; only a
    // minimised one is restored.
    case kShowDefault:
        if (isVisible()) {
            if (isMinimized()) showNormal();
        } else {
            show();
        }
        break;
    default:
        // Other commands keep a maximised frame maximised, except the explicit normal and restore
        // ones.
        if (isMinimized() || showCommand == kShowNormal || showCommand == kShowRestore)
            showNormal();
        else
            show();
        break;
    }
    // After kShowHide the frame is not visible, so it is neither raised nor given the focus.
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

// Title -----------------------------------------------------------------------

void CFrameWnd::OnUpdateFrameTitle(BOOL addToTitle) {
    const std::string app = qlm::LoadString(10043);
    CDocument* document = GetActiveDocument();
    // A document titled "a.txt" in an application named "App" gives "a.txt - App". Without a
    // document or a title the application's name stands alone.
    if (addToTitle && document && !document->GetTitle().empty())
        SetWindowText(document->GetTitle() + " - " + app);
    else
        SetWindowText(app);
}

void CFrameWnd::SetWindowText(const std::string& text) { OnSetText(text); }

void CFrameWnd::OnSetText(const std::string& text) {
    setWindowTitle(QString::fromStdString(text));
}

// Placement -------------------------------------------------------------------

// A placement's rectangle is the outer window (frame included), as the
// original platform counts it; Qt's geometry is the inside.
QMargins CFrameWnd::FrameMargins() const {
    // With an outer left edge at 100 and an inner one at 108 the left margin is 8. A window
    // without a frame gives zeros.
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom());
}

WindowPlacement CFrameWnd::GetWindowPlacement() const {
    WindowPlacement placement;
    // While maximised or minimised, the rectangle to keep is the one the frame would return to,
    // not the one it fills now.
    QRect inner = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    // Qt may have no normal geometry to give; the current one then stands in, so that the
    // rectangle is not empty.
    if (inner.isEmpty()) inner = geometry();
    placement.normal = ToRect(inner.marginsAdded(FrameMargins()));
    // Minimised is tested first, so a frame that is both minimised and maximised is reported as
    // minimised.
    if (isMinimized()) placement.showCommand = kShowMinimized;
    else if (isMaximized()) placement.showCommand = kShowMaximized;
    else placement.showCommand = kShowNormal;
    return placement;
}

void CFrameWnd::SetWindowPlacement(const WindowPlacement& placement) {
    const RECT& r = placement.normal;
    // An empty or reversed rectangle is skipped, and only the show command takes effect.
    if (r.right > r.left && r.bottom > r.top) {
        // The frame leaves the maximised or minimised state first, so that the move and resize set
        // its normal rectangle. A kShowMaximized below then still has that rectangle to return to.
        if (isMaximized() || isMinimized()) showNormal();
        const QMargins m = FrameMargins();
        // For a window, move() counts the frame while resize() does not, so only the size loses
        // the margins: an outer width of 800 with 8 on each side gives 784. The lower bound of 1
        // covers rectangles smaller than the frame itself.
        move(r.left, r.top);
        resize(std::max(1, int(r.right - r.left) - m.left() - m.right()),
               std::max(1, int(r.bottom - r.top) - m.top() - m.bottom()));
    }
    switch (placement.showCommand) {
    case kShowHide:
        hide();
        break;
    case kShowMaximized:
        showMaximized();
        break;
    case kShowNormal:
    case kShowRestore:
    // An iconic frame is restored: a frame nobody can see helps no one.
    case kShowMinimized:
    case kShowMinimize:
    case kShowMinNoActive:
        showNormal();
        break;
    default:
        show();
        break;
    }
}

// Bars ------------------------------------------------------------------------

void CFrameWnd::EnableDocking(DWORD sides) {
    m_dockSides = sides;
    setDockNestingEnabled(true);
}

// A second bar under the same id takes the place of the first in the map. SetBarId also gives the
// bar the object name by which saveState and restoreState know it, so register bars before loading
// a layout.
void CFrameWnd::RegisterControlBar(UINT id, QWidget* bar) {
    if (!bar) return;
    SetBarId(bar, id);
    m_bars[id] = bar;
}

QWidget* CFrameWnd::GetControlBar(UINT id) const {
    const auto it = m_bars.find(id);
    return it == m_bars.end() ? nullptr : it->second;
}

std::vector<QWidget*> CFrameWnd::GetControlBars() const {
    std::vector<QWidget*> bars;
    for (const auto& [id, bar] : m_bars) {
        (void)id;
        bars.push_back(bar);
    }
    return bars;
}

void CFrameWnd::ShowControlBar(QWidget* bar, BOOL show, BOOL delay) {
    (void)delay;
    if (!bar) return;
    bar->setVisible(show != 0);
}

void CFrameWnd::DockControlBar(QWidget* bar, int side, bool newRow) {
    // Floated later (by hand or from the saved state), it stays above the frame.
    qlm::KeepAboveOwner(bar, this);
    if (auto* toolbar = qobject_cast<QToolBar*>(bar)) {
        const Qt::ToolBarArea area = ToolBarAreaOf(side);
        // The break has to be added before the toolbar, as it starts the row that the toolbar then
        // joins.
        if (newRow) addToolBarBreak(area);
        addToolBar(area, toolbar);
    } else if (auto* dock = qobject_cast<QDockWidget*>(bar)) {
        dock->setFloating(false);
        addDockWidget(DockAreaOf(side), dock);
    }
}

void CFrameWnd::FloatControlBar(QWidget* bar, const POINT& point) {
    qlm::KeepAboveOwner(bar, this);
    if (auto* dock = qobject_cast<QDockWidget*>(bar)) {
        // A dock widget the frame doesn't hold yet must be added first; the right side is then its
        // area when it is docked again.
        if (dockWidgetArea(dock) == Qt::NoDockWidgetArea) addDockWidget(Qt::RightDockWidgetArea, dock);
        dock->setFloating(true);
        // Moved after floating, because the layout sets the position of a docked bar.
        dock->move(point.x, point.y);
    } else if (auto* toolbar = qobject_cast<QToolBar*>(bar)) {
        // Qt floats toolbars only by dragging; keep it docked where it is.
        (void)toolbar;
    }
}

int CFrameWnd::GetBarSide(const QWidget* bar) const {
    if (auto* toolbar = qobject_cast<const QToolBar*>(bar)) {
        // A floating bar still has an area it would return to, so floating is tested first and
        // gives kDockNone.
        if (toolbar->isFloating()) return kDockNone;
        return SideOfToolBarArea(toolBarArea(const_cast<QToolBar*>(toolbar)));
    }
    if (auto* dock = qobject_cast<const QDockWidget*>(bar)) {
        if (dock->isFloating()) return kDockNone;
        return SideOfDockArea(dockWidgetArea(const_cast<QDockWidget*>(dock)));
    }
    if (bar && bar == statusBar()) return kDockBottom;
    return kDockNone;
}

bool CFrameWnd::IsBarFloating(const QWidget* bar) const {
    if (auto* toolbar = qobject_cast<const QToolBar*>(bar)) return toolbar->isFloating();
    if (auto* dock = qobject_cast<const QDockWidget*>(bar)) return dock->isFloating();
    return false;
}

RECT CFrameWnd::GetBarWindowRect(const QWidget* bar) const {
    if (!bar) return {};
    const QRect local = bar->rect();
    if (local.isEmpty()) return {};
    return ToRect(QRect(bar->mapToGlobal(QPoint(0, 0)), local.size()));
}

BOOL CFrameWnd::SaveBarState(const std::string& section) const {
    CWinApp* app = CWinApp::Current();
    if (!app) return FALSE;
    // Qt's state covers the toolbars and dock widgets but not the status bar, which is why that is
    // stored as a separate value.
    const QByteArray state = saveState(kBarStateVersion);
    // One transaction: the layout and the status bar's state go together.
    qlm::RegTransaction transaction(HKEY_CURRENT_USER);
    BOOL ok = app->WriteProfileBinary(section.c_str(), "Layout", state.constData(),
                                      DWORD(state.size()));
    if (const CStatusBar* status = GetStatusBar()) {
        // The write stands before the && so that it runs even when the layout write has failed.
        // isVisibleTo gives the bar's own setting even while the frame itself is hidden.
        ok = app->WriteProfileInt(section.c_str(), "Status Bar", status->isVisibleTo(this) ? 1 : 0) &&
             ok;
    }
    // The transaction is committed only when both writes succeeded.
    return ok && transaction.Commit() ? TRUE : FALSE;
}

BOOL CFrameWnd::LoadBarState(const std::string& section) {
    CWinApp* app = CWinApp::Current();
    if (!app) return FALSE;
    std::vector<unsigned char> data;
    // A missing, empty or oversized value counts as no layout: 65536 bytes are still accepted,
    // 65537 are not.
    if (!app->GetProfileBinary(section.c_str(), "Layout", &data) || data.empty() ||
        data.size() > size_t(kBarStateLimit))
        return FALSE;
    const QByteArray state(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
    // Fails for data that is not a saved state or has another version; the status bar is then left
    // untouched too.
    if (!restoreState(state, kBarStateVersion)) return FALSE;
    // With no stored value the status bar is shown.
    if (CStatusBar* status = GetStatusBar())
        status->setVisible(app->GetProfileInt(section.c_str(), "Status Bar", 1) != 0);
    return TRUE;
}

void CFrameWnd::RecalcLayout() {
    if (QLayout* l = layout()) l->activate();
}

// Finds the status bar only if it was registered under kBarStatus. Otherwise messages are dropped
// and its state is neither saved nor loaded.
CStatusBar* CFrameWnd::GetStatusBar() const {
    return dynamic_cast<CStatusBar*>(GetControlBar(kBarStatus));
}

// The bar's id serves as the command id too. The bar is looked up on each call rather than
// captured, so the toggle may be added before the bar is registered; until then the command shows
// as disabled.
void CFrameWnd::AddBarToggle(UINT barId) {
    OnCommand(barId, [this, barId] {
        if (QWidget* bar = GetControlBar(barId)) ShowControlBar(bar, !bar->isVisibleTo(this), FALSE);
    });
    OnUpdate(barId, [this, barId](CCmdUI& ui) {
        QWidget* bar = GetControlBar(barId);
        ui.Enable(bar != nullptr);
        ui.SetCheck(bar && bar->isVisibleTo(this) ? 1 : 0);
    });
}

// Menus -----------------------------------------------------------------------

void CFrameWnd::FillMenu(QMenu* menu, const std::vector<MenuItemTemplate>& items) {
    for (const MenuItemTemplate& item : items) {
        if (item.IsSeparator()) {
            menu->addSeparator();
        } else if (item.IsPopup()) {
            QMenu* sub = menu->addMenu(QString::fromStdString(item.text));
            FillMenu(sub, item.items);
            ConnectMenu(sub, false);
        } else {
            QAction* action = menu->addAction(QString::fromStdString(item.text));
            // The id stored here is what OnInitMenuPopup and FindMenuActions read later;
            // separators and popups have none and read as 0.
            action->setProperty(kCommandProperty, QVariant::fromValue(item.id));
            const UINT id = item.id;
            connect(action, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
            connect(action, &QAction::hovered, this,
                    [this, id] { SetMessageText(GetMessageString(id)); });
        }
    }
}

// States are worked out just before the menu appears, so handlers need not announce changes. The
// idle text returns on hiding, because hovering an item had replaced it.
void CFrameWnd::ConnectMenu(QMenu* menu, bool topLevel) {
    connect(menu, &QMenu::aboutToShow, this, [this, menu, topLevel] { OnInitMenuPopup(menu, topLevel); });
    connect(menu, &QMenu::aboutToHide, this,
            [this] { SetMessageText(qlm::LoadString(kStrIdleMessage)); });
}

void CFrameWnd::BuildMenuBar(UINT resourceId) {
    menuBar()->clear();
    const qlm::MenuTemplate* menu = qlm::FindMenu(resourceId);
    if (!menu) return;
    for (const MenuItemTemplate& item : *menu) {
        // Top-level entries that are not popups are left out of the bar.
        if (!item.IsPopup()) continue;
        QMenu* popup = menuBar()->addMenu(QString::fromStdString(item.text));
        FillMenu(popup, item.items);
        ConnectMenu(popup, true);
    }
}

void CFrameWnd::InstallAccelerators(UINT resourceId) {
    std::vector<std::pair<QKeySequence, UINT>> keys;
    if (const auto* accelerators = qlm::FindAccelerators(resourceId))
        for (const AcceleratorTemplate& a : *accelerators)
            keys.emplace_back(qlm::ParseAcceleratorKeys(a.keys), a.id);
    for (const auto& [sequence, id] : keys) {
        // Keys that parse to nothing are skipped instead of becoming a shortcut that no key can
        // trigger.
        if (sequence.isEmpty()) continue;
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        const UINT command = id;
        connect(shortcut, &QShortcut::activated, this, [this, command] { ExecuteCommand(command); });
        // Kept with its command so that UpdateControlBarStates can switch the shortcut on and off.
        m_shortcuts.emplace_back(shortcut, command);
    }
}

// The menu deletes itself when it closes, so the caller must not use the pointer afterwards. Null
// means an unknown menu or an index out of range.
QMenu* CFrameWnd::BuildPopupMenu(UINT menuId, int subMenu) {
    const qlm::MenuTemplate* menu = qlm::FindMenu(menuId);
    if (!menu || subMenu < 0 || size_t(subMenu) >= menu->size()) return nullptr;
    const MenuItemTemplate& popup = (*menu)[size_t(subMenu)];
    auto* result = new QMenu(this);
    result->setAttribute(Qt::WA_DeleteOnClose);
    // An entry that is not a popup is wrapped as a menu with that single item.
    FillMenu(result, popup.IsPopup() ? popup.items : std::vector<MenuItemTemplate>{popup});
    ConnectMenu(result, false);
    return result;
}

// Rebuilds the recent files around the resource's own item, the anchor, which stays in the menu to
// mark their place. Menus without an anchor get no recent files.
void CFrameWnd::UpdateRecentFileItems(QMenu* menu) {
    QAction* anchor = nullptr;
    for (QAction* action : menu->actions()) {
        // This test comes first, because the first recent file has the same command id as the
        // anchor and would otherwise be taken for it.
        if (action->property(kMruProperty).toBool()) {
            menu->removeAction(action);
            action->deleteLater();
        } else if (ActionCommand(action) == kCmdFileMruFirst) {
            anchor = action;
        }
    }
    if (!anchor) return;
    const CWinApp* app = CWinApp::Current();
    const CRecentFileList* list = app ? app->GetRecentFileList() : nullptr;
    const int count = list ? list->GetCount() : 0;
    // With an empty list the anchor shows as a disabled placeholder; with files it is hidden.
    anchor->setVisible(count == 0);
    anchor->setEnabled(false);
    QAction* before = anchor;
    // Runs backwards and inserts each item before the last one inserted: with three files, 2 goes
    // before the anchor, 1 before 2 and 0 before 1, which reads 0, 1, 2.
    for (int i = count - 1; i >= 0; --i) {
        auto* action = new QAction(QString::fromStdString(list->GetMenuText(i)), menu);
        const UINT id = kCmdFileMruFirst + UINT(i);
        action->setProperty(kMruProperty, true);
        action->setProperty(kCommandProperty, QVariant::fromValue(id));
        connect(action, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
        menu->insertAction(before, action);
        before = action;
    }
}

void CFrameWnd::OnInitMenuPopup(QMenu* menu, bool topLevel) {
    (void)topLevel;
    // Done before the loop, so that the new items get their states as well.
    UpdateRecentFileItems(menu);
    for (QAction* action : menu->actions()) {
        const UINT id = ActionCommand(action);
        if (id == 0 || action->isSeparator() || action->menu()) continue;
        // The anchor shares its id with the first recent file, so querying it could enable the
        // placeholder.
        if (id == kCmdFileMruFirst && !action->property(kMruProperty).toBool()) continue;
        const CCmdUI ui = QueryCommandUi(*this, id);
        action->setEnabled(ui.IsEnabled());
        // Checkable is set but not taken back, so a later state of 0 unchecks the item. A check of
        // 2 shows as a plain check mark.
        if (ui.GetCheck() != 0 || ui.IsRadio()) action->setCheckable(true);
        if (action->isCheckable()) action->setChecked(ui.GetCheck() != 0);
        if (ui.TextSet()) action->setText(QString::fromStdString(ui.GetText()));
    }
}

std::string CFrameWnd::GetMessageString(UINT id) const { return qlm::CommandPrompt(id); }

// Writes to pane 0; an empty text stands for the idle message, which is how toolbars reset it.
void CFrameWnd::SetMessageText(const std::string& text) {
    if (CStatusBar* status = GetStatusBar())
        status->SetPaneText(0, text.empty() ? qlm::LoadString(kStrIdleMessage) : text, FALSE);
}

// Toolbars and shortcuts keep their last state until the next call, so it has to be repeated as
// command states change. A disabled shortcut does not fire its command.
void CFrameWnd::UpdateControlBarStates() {
    for (const auto& [id, bar] : m_bars) {
        (void)id;
        if (auto* toolbar = dynamic_cast<CToolBar*>(bar)) toolbar->UpdateButtons(*this);
    }
    for (const auto& [shortcut, id] : m_shortcuts)
        shortcut->setEnabled(QueryCommandUi(*this, id).IsEnabled());
}

std::vector<QAction*> CFrameWnd::FindMenuActions(UINT id) const {
    std::vector<QAction*> found;
    // The search goes down into submenus, so one command can give several actions.
    for (QAction* action : menuBar()->findChildren<QAction*>())
        if (ActionCommand(action) == id) found.push_back(action);
    return found;
}

// Closing -----------------------------------------------------------------------

void CFrameWnd::OnClose() {
    // The document may refuse, for example when the save prompt is cancelled; the frame then stays
    // open and unchanged.
    if (CDocument* document = GetActiveDocument())
        if (!document->CanCloseFrame(this)) return;
    DestroyWindow();
}

// Safe to call again: the flag is set before hiding, so a nested or second call returns at once.
// The object itself lives on until its owner deletes it.
void CFrameWnd::DestroyWindow() {
    if (m_destroyed) return;
    m_destroyed = true;
    hide();
    if (CWinApp* app = CWinApp::Current()) app->OnFrameDestroyed(this);
}

void CFrameWnd::closeEvent(QCloseEvent* event) {
    // Qt's own closing is always refused; the frame goes away only through DestroyWindow.
    event->ignore();
    if (m_destroyed || m_closing) return;
    // Blocks a second close request while OnClose waits in a save prompt. The flag is reset
    // afterwards, so the frame must still exist when OnClose returns.
    m_closing = true;
    OnClose();
    m_closing = false;
}

// Dropped files and context menus -------------------------------------------------

void CFrameWnd::DragAcceptFiles(BOOL accept) { setAcceptDrops(accept != 0); }

void CFrameWnd::OnDropFiles(const std::vector<std::string>& paths) { (void)paths; }

void CFrameWnd::dragEnterEvent(QDragEnterEvent* event) {
    // Any URL is let in at this stage; dropEvent then picks out the local files.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CFrameWnd::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    // A drop with no local file, such as a web link, is not accepted and OnDropFiles is not
    // called.
    if (paths.empty()) return;
    event->acceptProposedAction();
    OnDropFiles(paths);
}

bool CFrameWnd::OnContextMenu(QWidget* target, const QPoint& globalPos) {
    (void)target;
    (void)globalPos;
    return false;
}

void CFrameWnd::contextMenuEvent(QContextMenuEvent* event) {
    // A point over no child gives null, and the frame itself then stands as the target.
    QWidget* target = childAt(mapFromGlobal(event->globalPos()));
    if (OnContextMenu(target ? target : this, event->globalPos())) event->accept();
    else event->ignore();
}

// Qt's own bar menu is replaced by the frame's OnContextMenu.
QMenu* CFrameWnd::createPopupMenu() { return nullptr; }
