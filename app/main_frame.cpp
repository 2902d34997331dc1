#include "main_frame.h"

#include "afx_prompts.h"
#include "app_icons.h"
#include "auto_width_combo.h"
#include "command_ids.h"
#include "control_bars.h"
#include "favorites.h"
#include "files.h"
#include "frame_geometry.h"
#include "help_service.h"
#include "launch_mode.h"
#include "message.h"
#include "module.h"
#include "open_url.h"
#include "cell_navigator.h"
#include "dlg_bar_radio.h"
#include "dlg_panel.h"
#include "dlg_optimizer.h"
#include "mask_dialogs.h"
#include "palette_bar.h"
#include "property_pages.h"
#include "prefer_settings.h"
#include "q32base.h"
#include "qlmabout.h"
#include "slicer_app.h"
#include "slicer_doc.h"
#include "slicer_view.h"
#include "ui_settings.h"
#include "widget_services.h"

#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QStyle>

namespace {

constexpr const char* kBarsSection = "Settings\\Bars";
constexpr int kFavoritesWidth = 124;
constexpr int kFavoritesListHeight = 152;
constexpr int kFavoritesSeparatorLength = 119;
constexpr int kNestedNewPopupTopic = 55;
constexpr UINT kStrHomePage = 10112;
constexpr UINT kStrFreeMaterials = 10115;
constexpr UINT kStrFavorites = 61239;

CMainFrame* g_mainFrame = nullptr;

bool IsInside(const QWidget* child, const QWidget* ancestor) {
    return child && ancestor && (child == ancestor || ancestor->isAncestorOf(child));
}

} // namespace

int RememberedNavigatorBit = 0;

CMainFrame::CMainFrame() {
    g_mainFrame = this;
    // The window class of the frame.
    setObjectName(QStringLiteral("lm_main_frame"));
    setWindowIcon(qlm::ProgramIcon());
    m_navigatorInScript = (UiFlags & kUiNavigatorBarScript) ? TRUE : FALSE;
    MapCommands();
}

CMainFrame::~CMainFrame() {
    if (g_mainFrame == this) g_mainFrame = nullptr;
}

CMainFrame* CMainFrame::Current() { return g_mainFrame; }

CQSlicerDoc* CMainFrame::GetSlicerDoc() const {
    return dynamic_cast<CQSlicerDoc*>(GetActiveDocument());
}

CQSlicerView* CMainFrame::GetSlicerView() const {
    return dynamic_cast<CQSlicerView*>(GetActiveView());
}

int CMainFrame::WorkMode() const {
    const CQSlicerDoc* doc = GetSlicerDoc();
    return doc ? doc->GetWorkMode() : kWorkModeNoImage;
}

// Creation ---------------------------------------------------------------------

int CMainFrame::OnCreate() {
    const bool standAlone = LaunchMode == kLaunchPlain;

    m_standardBar = new CToolBar(this);
    if (!m_standardBar->LoadToolBar(standAlone ? kResStandAlone : kResHosted)) return -1;
    RegisterControlBar(kBarStandardToolbar, m_standardBar);
    if (standAlone) {
        // One of the two open buttons shows, as the preference says.
        if (PreferFlags & kPreferVisualOpenButton) m_standardBar->HideButton(kCmdFileOpen, TRUE);
        else m_standardBar->HideButton(kCmdVisualOpen, TRUE);
        if (!CreateFavoritesCombo()) return -1;
    }
    m_standardBar->setWindowTitle(QString::fromStdString(qlm::LoadString(10005)));

    m_toolsBar = new CToolBar(this);
    if (!m_toolsBar->LoadToolBar(kResToolsBar)) return -1;
    RegisterControlBar(kBarToolsBar, m_toolsBar);
    m_toolsBar->setWindowTitle(QString::fromStdString(qlm::LoadString(10006)));

    auto* status = new CStatusBar(this);
    status->SetIndicators({kStrIdleMessage, 59143, 59142});
    setStatusBar(status);
    RegisterControlBar(kBarStatus, status);

    m_navigator = new CCellNavigator(this);
    m_rolloverBar = new CDlgPanel(this);
    RegisterControlBar(kBarNavigator, m_navigator);
    RegisterControlBar(kBarRollover, m_rolloverBar);
    if (!m_navigator->InitBar(m_rolloverBar)) return -1;
    m_navigator->setWindowTitle(QString::fromStdString(qlm::LoadString(10010)));
    if (!m_rolloverBar->InitPanel(m_navigator)) return -1;
    m_rolloverBar->setWindowTitle(QStringLiteral("JavaScript"));

    m_propertyBar = new CDlgBarRadio(this);
    RegisterControlBar(kBarProperty, m_propertyBar);
    if (m_propertyBar->AddPage(new CDlgSliceProp, 10007) < 0 ||
        m_propertyBar->AddPage(new CDlgJavaProp, 10007) < 0 ||
        m_propertyBar->AddPage(new CDlgMapProp, 10009) < 0 ||
        m_propertyBar->AddPage(new CDlgOptiProp, 10008) < 0)
        return -1;

    m_paletteBar = new CDlgOptPal(this);
    RegisterControlBar(kBarPalette, m_paletteBar);
    if (!m_paletteBar->InitBar()) return -1;
    m_paletteBar->setWindowTitle(QString::fromStdString(qlm::LoadString(10032)));
    // The mask mode asks for the frames of a repeated mask through its dialog.
    SetRepeatMaskDialog(RepeatMaskPrompt());

    // Where each bar may dock.
    EnableDocking(kAlignAny);
    m_navigator->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    m_rolloverBar->setAllowedAreas(Qt::NoDockWidgetArea);
    m_propertyBar->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    m_paletteBar->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);

    DockControlBar(m_standardBar, kDockTop);
    DockControlBar(m_toolsBar, kDockLeft);
    DockControlBar(m_navigator, kDockRight);
    const SIZE screen = qlm::ScreenSize();
    FloatControlBar(m_rolloverBar, POINT{screen.cx * 6 / 8, screen.cy / 8});
    m_rolloverBar->hide();
    DockControlBar(m_propertyBar, kDockBottom);
    DockControlBar(m_paletteBar, kDockBottom);
    // The palette bar sits beside the property bar's right end.
    splitDockWidget(m_propertyBar, m_paletteBar, Qt::Horizontal);
    RecalcLayout();

    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        connect(primary, &QScreen::geometryChanged, this, [this] { OnDisplayChange(); });
    }
    m_scrollBarWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_scrollBarHeight = m_scrollBarWidth;
    return 0;
}

BOOL CMainFrame::CreateFavoritesCombo() {
    // The button before "copy cell properties" carries the box.
    const int index = m_standardBar->CommandToIndex(kCmdCopyCellProps) - 1;
    if (index < 0) return FALSE;
    m_favorites = new CAutoWidthCombo(nullptr, int(kCtrlFavorites));
    m_favorites->setFont(m_standardBar->font());
    m_favorites->setMaxVisibleItems(
        std::max(1, kFavoritesListHeight / std::max(1, m_favorites->fontMetrics().height())));
    if (!m_standardBar->ReplaceButtonWithWidget(index, kCtrlFavorites, m_favorites,
                                                kFavoritesWidth))
        return FALSE;
    FillFavorites();
    connect(m_favorites, &QComboBox::activated, this, [this](int) { OnFavoritesSelChange(); });
    return TRUE;
}

void CMainFrame::FillFavorites() {
    const QSignalBlocker block(m_favorites);
    m_favorites->clear();
    m_favorites->addItem(QStringLiteral("Organize Favorites ..."));
    m_favorites->addItem(QString(kFavoritesSeparatorLength, QLatin1Char('-')));
    // Each favourite keeps its folder as item data: the save into a
    // favourites folder and the tool tip read it from there.
    for (const FavoriteItem& item : LoadFavorites())
        m_favorites->addItem(QString::fromStdString(item.name),
                             QString::fromStdString(item.folder));
    m_favorites->setCurrentIndex(m_favorites->count() >= 3 ? 2 : -1);
    UpdateFavoritesTip();
}

void CMainFrame::UpdateFavoritesTip() {
    const int index = m_favorites->currentIndex();
    QString tip;
    if (index > 1) {
        const QString folder = m_favorites->itemData(index).toString();
        tip = folder.isEmpty() ? m_favorites->itemText(index) : folder;
    } else {
        tip = QString::fromStdString(qlm::LoadString(kStrFavorites));
    }
    m_favorites->setToolTip(tip);
}

void CMainFrame::OnFavoritesSelChange() {
    // The organise entry runs the dialog; it and the separator are not
    // favourites: the selection moves on to the first favourite, or to none.
    if (m_favorites->currentIndex() == 0) {
        OnOrganizeFavorites();
        return;
    }
    if (m_favorites->currentIndex() <= 1) {
        const QSignalBlocker block(m_favorites);
        m_favorites->setCurrentIndex(m_favorites->count() >= 3 ? 2 : -1);
    }
    UpdateFavoritesTip();
}

// Commands ------------------------------------------------------------------------

void CMainFrame::MapCommands() {
    AddBarToggle(kBarStandardToolbar);
    AddBarToggle(kBarToolsBar);
    AddBarToggle(kBarStatus);
    OnCommandRange(kCmdToggleNavigator, kCmdToggleProperty, [this](UINT id) { OnToggleBar(id); });
    OnUpdateRange(kCmdToggleNavigator, kCmdToggleProperty,
                  [this](CCmdUI& ui) { OnUpdateToggleBar(ui); });

    OnCommand(kCmdNextModeTab, [this] {
        if (CQSlicerView* view = GetSlicerView()) view->SelectNextModeTab();
    });
    OnUpdate(kCmdNextModeTab, [this](CCmdUI& ui) {
        const CQSlicerDoc* doc = GetSlicerDoc();
        ui.Enable(doc && doc->HasImage() && doc->GetWorkMode() != kWorkModeNoImage);
    });

    // Help: the help files go with the program; without them the commands
    // are off rather than doing nothing.
    auto helpAvailable = [](CCmdUI& ui) { ui.Enable(FileExists(HelpFilePath)); };
    auto helpFinder = [] {
        qlm::WinHelp(nullptr, HelpFilePath, HELP_QUIT, 0);
        qlm::WinHelp(nullptr, HelpFilePath, HELP_FINDER, 0);
    };
    OnCommand(kCmdHelpIndex, helpFinder);
    OnCommand(kCmdHelpFinder, helpFinder);
    OnCommand(kCmdWhatsNew, [] { qlm::WinHelp(nullptr, HelpFilePath + ">s", HELP_CONTEXT, 8030); });
    OnCommand(kCmdGettingStarted,
              [] { qlm::WinHelp(nullptr, HelpFilePath + ">defs", HELP_CONTEXT, 8040); });
    for (UINT id : {kCmdHelpIndex, kCmdHelpFinder, kCmdWhatsNew, kCmdGettingStarted})
        OnUpdate(id, helpAvailable);

    OnCommand(kCmdPreferences, [this] { OnPreferences(); });
    OnCommand(kCmdOrganizeFavorites, [this] { OnOrganizeFavorites(); });
    OnCommand(kCmdHelp, [this] { OnHelpKey(); });
    OnCommand(kCmdContextHelp, [this] { OnContextHelpMode(); });

    OnCommand(kCmdMakerHomePage, [] { OpenUrlInDefaultBrowser(qlm::LoadString(kStrHomePage)); });
    OnCommand(kCmdFreeMaterialsPage,
              [] { OpenUrlInDefaultBrowser(qlm::LoadString(kStrFreeMaterials)); });
    OnCommand(kCmdAppAbout, [this] { nxAboutBox(qlm::GetProgramInstance(), qlm::HwndFromWidget(this)); });
    MapHostedCommands();
}

void CMainFrame::OnToggleBar(UINT id) {
    const int mode = WorkMode();
    if (mode == kWorkModePreview) return;
    DWORD* flags = GetUiSettingsFlags();
    switch (id) {
    case kCmdToggleNavigator:
        if (mode == kWorkModeJavaScript) {
            *flags ^= kUiNavigatorBarScript;
            m_navigatorInScript = !m_navigatorInScript;
            ShowControlBar(m_navigator, (*flags & kUiNavigatorBarScript) != 0, FALSE);
        } else {
            *flags ^= kUiNavigatorBar;
            ShowControlBar(m_navigator, (*flags & kUiNavigatorBar) != 0, FALSE);
        }
        break;
    case kCmdToggleRollover:
        if (mode != kWorkModeJavaScript) return;
        *flags ^= kUiRolloverBar;
        ShowControlBar(m_rolloverBar, (*flags & kUiRolloverBar) != 0, FALSE);
        break;
    case kCmdTogglePalette:
        *flags ^= kUiPaletteBar;
        ShowControlBar(m_paletteBar, (*flags & kUiPaletteBar) != 0, FALSE);
        break;
    case kCmdToggleProperty:
        *flags ^= kUiPropertyBar;
        ShowControlBar(m_propertyBar, (*flags & kUiPropertyBar) != 0, FALSE);
        break;
    default:
        break;
    }
}

void CMainFrame::OnUpdateToggleBar(CCmdUI& ui) {
    const int mode = WorkMode();
    DWORD* flags = GetUiSettingsFlags();
    DWORD bit = 0;
    UINT bar = 0;
    switch (ui.GetId()) {
    case kCmdToggleNavigator:
        bit = mode == kWorkModeJavaScript ? kUiNavigatorBarScript : kUiNavigatorBar;
        bar = kBarNavigator;
        break;
    case kCmdToggleRollover:
        bit = kUiRolloverBar;
        bar = kBarRollover;
        break;
    case kCmdTogglePalette:
        bit = kUiPaletteBar;
        bar = kBarPalette;
        break;
    case kCmdToggleProperty:
        bit = kUiPropertyBar;
        bar = kBarProperty;
        break;
    default:
        return;
    }
    if (mode == kWorkModePreview) {
        ui.Enable(FALSE);
        ui.SetCheck((*flags & bit) ? 1 : 0);
        return;
    }
    if (ui.GetId() == kCmdToggleNavigator) {
        ui.Enable(TRUE);
        ui.SetCheck((*flags & bit) ? 1 : 0);
        return;
    }
    const bool visible = IsBarVisible(bar) != 0;
    ui.SetCheck(visible ? 1 : 0);
    if (ui.GetId() == kCmdToggleRollover) {
        ui.Enable(mode == kWorkModeJavaScript);
        if (mode != kWorkModeJavaScript) return;
    } else {
        ui.Enable(TRUE);
    }
    if (visible) *flags |= bit;
    else *flags &= ~bit;
}

// Title, prompts and menus ---------------------------------------------------------

void CMainFrame::OnSetText(const std::string& text) {
    (void)text;
    std::string program = qlm::ProgramTitle();
    if (program.empty()) program = qlm::LoadString(10043);
    const CQSlicerDoc* doc = GetSlicerDoc();
    const bool hasImage = doc && doc->HasImage();
    CFrameWnd::OnSetText(MakeFrameTitle(program, hasImage, hasImage ? doc->GetTitle() : "",
                                        hasImage ? doc->GetWorkMode() : kWorkModeNoImage,
                                        hasImage ? doc->GetZoom() : 1));
}

std::string CMainFrame::GetMessageString(UINT id) const {
    if (WorkMode() == kWorkModeOptimizer && id >= kCmdToolRectangle && id <= kCmdToolWand)
        return qlm::LoadString(9444 + (id - kCmdToolRectangle));
    return CFrameWnd::GetMessageString(id);
}

void CMainFrame::OnInitMenuPopup(QMenu* menu, bool topLevel) {
    CFrameWnd::OnInitMenuPopup(menu, topLevel);
    InstallMenuHelpKey(menu);
    m_popupHelpTopic = 0;
    if (!topLevel && LaunchMode == kLaunchPlain) {
        const QList<QAction*> actions = menu->actions();
        if (!actions.isEmpty() && actions.front()->property("qlmCommand").toUInt() == kCmdFileNew)
            m_popupHelpTopic = kNestedNewPopupTopic;
    }
}

bool CMainFrame::OnContextMenu(QWidget* target, const QPoint& globalPos) {
    CQSlicerView* view = GetSlicerView();
    if (view && view->HasCapture()) return true;
    const int mode = WorkMode();
    QMenu* menu = nullptr;
    if (view && IsInside(target, view)) {
        if (mode >= kWorkModeSlicer && mode <= kWorkModeImageMap)
            menu = BuildPopupMenu(kMenuContext, mode);
    } else {
        // A click on the docked bars (or the room between them) offers the bars.
        bool onDock = target == this;
        for (QWidget* w = target; w && w != this && !onDock; w = w->parentWidget()) {
            if (qobject_cast<QToolBar*>(w)) onDock = !IsBarFloating(w);
            else if (qobject_cast<QDockWidget*>(w)) onDock = !IsBarFloating(w);
        }
        if (onDock) menu = BuildPopupMenu(kMenuBars, 0);
    }
    if (!menu) return false;
    if (m_contextMenu) m_contextMenu->close();
    m_contextMenu = menu;
    menu->popup(globalPos);
    return true;
}

// Files, closing and the session -----------------------------------------------------

void CMainFrame::OnDropFiles(const std::vector<std::string>& paths) {
    if (WorkMode() == kWorkModePreview || paths.empty()) return;
    if (CWinApp* app = CWinApp::Current()) app->OpenDocumentFile(paths.front());
}

void CMainFrame::StorePlacement() {
    const WindowPlacement placement = GetWindowPlacement();
    if (LaunchMode != kLaunchPlain) {
        UiSettings.hostedPlacement = placement.normal;
        UiSettings.hostedShowCommand = placement.showCommand;
    } else {
        UiSettings.plainPlacement = placement.normal;
        UiSettings.plainShowCommand = placement.showCommand;
    }
}

void CMainFrame::OnClose() {
    // A list walk goes on with the next file; its end really closes.
    if (ContinueListWalk()) return;
    StorePlacement();
    if (LaunchMode != kLaunchAutoBatch && LaunchMode != kLaunchAutoUrlBatch && isVisible() &&
        WorkMode() != kWorkModePreview)
        SaveBarState(kBarsSection);
    CFrameWnd::OnClose();
}

void CMainFrame::OnEndSession(BOOL ending) {
    if (!ending) return;
    StorePlacement();
    SaveBarState(kBarsSection);
    // The session is ending: no questions, the program ends with the frame.
    DestroyWindow();
}

// Keeping bars on the screen ---------------------------------------------------------------

BOOL CMainFrame::KeepBarInside(QWidget* floatingBar) {
    if (!floatingBar || !IsBarFloating(floatingBar)) return FALSE;
    QWidget* window = floatingBar->window();
    const QRect barRect = window->frameGeometry();
    const QRect frameRect = frameGeometry();
    const RECT bar{barRect.x(), barRect.y(), barRect.x() + barRect.width(),
                   barRect.y() + barRect.height()};
    const RECT frame{frameRect.x(), frameRect.y(), frameRect.x() + frameRect.width(),
                     frameRect.y() + frameRect.height()};
    POINT topLeft;
    const int iconHeight = style()->pixelMetric(QStyle::PM_LargeIconSize);
    if (!KeepBarInsideFrame(bar, frame, iconHeight, &topLeft)) return FALSE;
    window->move(topLeft.x, topLeft.y);
    return TRUE;
}

BOOL CMainFrame::RelayoutBars(BOOL moveFloating, BOOL keepInside) {
    (void)keepInside;
    if (isMinimized()) return FALSE;
    const QWidget* client = centralWidget();
    if (!client || client->height() <= 2 || client->width() <= 0) return FALSE;
    if (!moveFloating) return FALSE;

    QWidget* order[] = {m_standardBar, m_toolsBar, m_navigator,   m_rolloverBar,
                        m_propertyBar, m_paletteBar, GetStatusBar()};
    BOOL moved = FALSE;
    for (QWidget* bar : order)
        if (bar && bar->isVisibleTo(this) && IsBarFloating(bar) && KeepBarInside(bar)) moved = TRUE;

    // The reference of a side is the bar at that place of the order; it
    // counts only while it is docked there (a floating rollover bar is no
    // measure for the bottom row).
    std::vector<QWidget*> redocked;
    for (int pass = 0; pass < 2; ++pass) {
        bool any = false;
        for (QWidget* bar : order) {
            if (!bar || !bar->isVisibleTo(this) || IsBarFloating(bar) || bar == GetStatusBar())
                continue;
            if (std::find(redocked.begin(), redocked.end(), bar) != redocked.end()) continue;
            const int side = GetBarSide(bar);
            if (side < 0 || side > 3) continue;
            QWidget* reference = order[side];
            if (!reference || reference == bar || !reference->isVisibleTo(this) ||
                GetBarSide(reference) != side)
                continue;
            POINT topLeft;
            if (!RedockPosition(side, GetBarWindowRect(bar), GetBarWindowRect(reference), &topLeft))
                continue;
            DockControlBar(bar, side, true);
            RecalcLayout();
            redocked.push_back(bar);
            any = true;
            moved = TRUE;
        }
        if (!any) break;
    }
    return moved;
}

void CMainFrame::OnDisplayChange() {
    const SIZE screen = qlm::ScreenSize();
    QRect r = geometry();
    if (r.right() + 1 > screen.cx) r.setRight(int(screen.cx) - 1);
    if (r.bottom() + 1 > screen.cy) r.setBottom(int(screen.cy) - 1);
    if (r != geometry() && r.width() > 0 && r.height() > 0) setGeometry(r);

    CQSlicerView* view = GetSlicerView();
    const int width = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    if (width != m_scrollBarWidth || width != m_scrollBarHeight) {
        m_scrollBarWidth = m_scrollBarHeight = width;
        if (view) {
            view->ResetForEmptyDocument();
            if (WorkMode() == kWorkModeOptimizer) view->Optimizer()->ShowPane(TRUE);
            view->update();
            view->ShowModeTabs(TRUE);
        }
    }
    RelayoutBars(TRUE, TRUE);
    update();
    if (m_standardBar) m_standardBar->update();
    UpdateCellNavigator(0, 0);
    UpdateRolloverBar(0, 1);
    UpdatePropertyBar();
    if (view) {
        view->update();
        if (WorkMode() == kWorkModeOptimizer) view->Optimizer()->update();
    }
}
