/*
 * Shows a sliced image document and turns commands, mouse and keys into work on it. Points pass
 * through three systems: widget pixels, view pixels (zoomed, before scrolling and centring) and
 * document pixels, and the conversion methods here are the one bridge between them. A change of
 * mode or zoom ends in RefreshView, which measures the image again, sets the scroll bars, derives
 * the overlays and asks for a repaint. Mouse events go to the slice tool or the map tool according
 * to the work mode; the tool keeps the drag while the view keeps the mouse capture. A paint builds
 * an off-screen picture from the bottom up: cells, rollover pictures, lines and areas, inverted
 * frames, then the tool's feedback.
 */
#include "slicer_view.h"

#include "afx_prompts.h"
#include "command_ids.h"
#include "display_queue.h"
#include "display_text.h"
#include "dlg_optimizer.h"
#include "control_bars.h"
#include "control_command.h"
#include "files.h"
#include "frame_wnd.h"
#include "format.h"
#include "logfont.h"
#include "message.h"
#include "owner_draw_tab_ctrl.h"
#include "painter_fill_target.h"
#include "prefer_settings.h"
#include "shape.h"
#include "slicer_doc.h"
#include "sys_colors.h"
#include "tool_cursors.h"
#include "ui_font.h"
#include "ui_settings.h"
#include "view_frame.h"
#include "wheel_scroll.h"
#include "widget_services.h"
#include "window_service.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

namespace {

// One string holds the captions of the mode tabs, separated by '@'; the constructor picks them out
// by index.
constexpr UINT kStrModeNames = 10001;
constexpr UINT kStrCell = 10066;
constexpr int kTabFontSize = 16;
constexpr COLORREF kCheckerWhite = 0xFFFFFF;
constexpr COLORREF kCheckerGrey = 0xCCCCCC;
constexpr COLORREF kTargetOutline = 0x00FFFF; // yellow
// Painting failures: the common library's out-of-memory text, module 4001, sub 101.
constexpr UINT kNoMemoryText = 1001;
constexpr int kPaintModule = 4001;
constexpr int kPaintSub = 101;
// The steps tell at which stage DrawDocument gave up; paintEvent hands the number on to the
// message box.
constexpr int kStepCellBase = 10;
constexpr int kStepCellDisplay = 20;
constexpr int kStepRolloverBase = 30;
constexpr int kStepRolloverDisplay = 40;
constexpr int kStepTemporary = 50;

// A range test, so it depends on the order of the mode values. The modes it accepts are painted by
// this view itself; the optimiser and the preview cover the client area with windows of their own.
bool IsImageMode(int mode) { return mode >= kWorkModeSlicer && mode <= kWorkModeImageMap; }

// Rectangles that do not meet come out inverted, and this turns them into one plain empty
// rectangle. For example 0..10 and 20..30 give left 20 and right 10, which is returned as
// (0,0,0,0).
CRect Intersect(const CRect& a, const CRect& b) {
    CRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom));
    if (r.IsRectEmpty()) return CRect(0, 0, 0, 0);
    return r;
}

constexpr UINT kCmdHideOriginal = 32902;
constexpr UINT kCmdShowOriginal = 32906;
constexpr UINT kCmdShowHistory = 32903;
constexpr UINT kCmdAddToHistory = 32904;
constexpr UINT kCmdSaveOptimizedAs = 32905;
constexpr UINT kCmdClearHistory = 32959;
constexpr UINT kMsgOptimizeFailed = 20020;
constexpr int kOptimizerModule = 40025;

} // namespace

// What the optimiser pane asks of the frame, answered through the view.
class COptimizerFrameLink final : public IOptimizerFrame {
public:
    explicit COptimizerFrameLink(CQSlicerView& view) : m_view(view) {}

    CQSlicerDoc* Document() override { return m_view.GetSlicerDoc(); }
    // Without a frame or a status bar the text is dropped, so the pane may call this at any time.
    void SetStatusText(int pane, const std::string& text) override {
        CFrameWnd* frame = m_view.GetParentFrame();
        if (CStatusBar* status = frame ? frame->GetStatusBar() : nullptr)
            status->SetPaneText(pane, text);
    }
    // Ticks the entry whose command id equals checked. The menu is opened with popup(), which
    // returns at once, so the user's choice arrives later as an ordinary command and not as a
    // result of this call.
    void PopupMenu(int subMenu, const QPoint& global, UINT checked) override {
        CFrameWnd* frame = m_view.GetParentFrame();
        QMenu* menu = frame ? frame->BuildPopupMenu(kMenuContext, subMenu) : nullptr;
        if (!menu) return;
        for (QAction* action : menu->actions())
            if (action->property("qlmCommand").toUInt() == checked) action->setCheckable(true), action->setChecked(true);
        menu->popup(global);
    }
    void UpdatePropertyBar() override { qlm::DocHost().UpdatePropertyBar(); }
    void Beep() override { qlm::DocHost().Beep(); }
    // Differs from ShowMessage in passing the optimiser's module number and the caller's sub
    // number along with the text.
    void ReportFailure(UINT message, int sub) override {
        ShowMessageBox(qlm::DocHost().MainWindow(), message, 0, 0, kOptimizerModule, sub, 0,
                       FALSE);
    }
    void ShowMessage(UINT message) override {
        ShowMessageBox(qlm::DocHost().MainWindow(), message, 0, 0, 0, 0, 0, FALSE);
    }

private:
    // Not owned. The view holds this link as a member, so the reference stays valid for as long as
    // the link is in use.
    CQSlicerView& m_view;
};

// CViewZoomMapper ----------------------------------------------------------------

int CViewZoomMapper::GetZoom() const { return m_view ? m_view->GetZoom() : 1; }

// Creation -------------------------------------------------------------------------

CQSlicerView::CQSlicerView(QWidget* parent) : CView(parent), m_mapper(this) {
    setMinimumSize(200, 150);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends moves only while a button is down, and neither the tool cursor
    // nor the position pane would follow the free mouse.
    setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent has to fill every pixel of the exposed
    // area, including the strips outside the client area.
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_hBar = new QScrollBar(Qt::Horizontal, this);
    m_vBar = new QScrollBar(Qt::Vertical, this);
    m_hBar->hide();
    m_vBar->hide();
    // The picture is not shifted with the bars. A full repaint reads the new bar values through
    // GetScrollPosition.
    auto scrolled = [this](int) {
        update();
    };
    connect(m_hBar, &QScrollBar::valueChanged, this, scrolled);
    connect(m_vBar, &QScrollBar::valueChanged, this, scrolled);

    // Without the browser control the Preview mode does not exist.
    m_browser = qlm::MakeWebBrowser();
    // Stays false when there is no browser object or its window could not be created. The rest of
    // the class tests this flag before it uses the browser.
    m_browserCreated = m_browser && m_browser->Create(this, RECT{-10, -10, 5, 5}, kCtrlBrowser);

    // The tab index is the work mode number, so the order of the captions must match the mode
    // values. Preview is the last mode, and leaving out its tab does not shift the others.
    m_tabs = new COwnerDrawTabCtrl(this, kCtrlModeTabs);
    LOGFONT font;
    CreateLocalizedUiFont(this, &font);
    m_tabs->SetFonts(kTabFontSize, &font, nullptr);
    m_tabs->setFocusPolicy(Qt::NoFocus);
    m_tabs->hide();
    const std::string names = qlm::LoadString(kStrModeNames);
    const int count = m_browserCreated ? 5 : 4;
    for (int i = 0; i < count; ++i) {
        const std::optional<std::string> name = GetListItem(names, i, '@');
        m_tabs->addTab(QString::fromStdString(name.value_or("")));
    }
    m_tabs->UseSystemColors();
    // Connected after the tabs were added: the first addTab makes that tab current and emits
    // currentChanged, which must not be taken for a user's choice.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { OnModeTabChanged(index); });

    m_optimizer = new CDlgOptimizer(this);
    m_optimizerFrame = std::make_unique<COptimizerFrameLink>(*this);
    m_optimizer->SetFrame(m_optimizerFrame.get());
    // Both tools call back into this view as their site. They are created near the end of
    // construction, which is why GetDragKind and ResetOverlays test the pointers before using
    // them.
    m_tool = std::make_unique<CSliceTool>(*this);
    m_mapTool = std::make_unique<CMapTool>(*this, m_mapper);
    MapCommands();
}

CQSlicerView::~CQSlicerView() = default;

// Null when no document is attached or when it is of another type; the callers have to test for
// it.
CQSlicerDoc* CQSlicerView::GetSlicerDoc() const {
    return dynamic_cast<CQSlicerDoc*>(GetDocument());
}

// Falls back to 1 without a document, so the coordinate mapper still gets a usable factor.
int CQSlicerView::GetZoom() const {
    const CQSlicerDoc* doc = GetSlicerDoc();
    return doc ? doc->GetZoom() : 1;
}

IViewFrame* CQSlicerView::Frame() const { return dynamic_cast<IViewFrame*>(GetParentFrame()); }

void CQSlicerView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    // The flag skips the refresh for one initial update. It is set again right after, so a later
    // initial update refreshes unless someone clears the flag once more.
    if (m_refreshOnInitialUpdate) RefreshView(TRUE);
    m_refreshOnInitialUpdate = true;
}

// Commands -------------------------------------------------------------------------

void CQSlicerView::MapCommands() {
    // A tool's command id is also the value the document stores as its current tool, so no table
    // is needed between the two.
    OnCommandRange(kCmdToolFirst, kCmdToolAddTransparent, [this](UINT id) {
        if (CQSlicerDoc* doc = GetSlicerDoc()) doc->SetCurrentTool(int(id));
    });
    // The hand works as a toggle: choosing it while it is current goes back to the select tool.
    // That is why it has a handler apart from the range above.
    OnCommand(kCmdToolHand, [this] {
        CQSlicerDoc* doc = GetSlicerDoc();
        if (!doc) return;
        doc->SetCurrentTool(doc->GetCurrentTool() == int(kCmdToolHand) ? int(kCmdToolSelect)
                                                                       : int(kCmdToolHand));
    });
    OnUpdateRange(kCmdToolFirst, kCmdToolLast, [this](CCmdUI& ui) { OnUpdateTool(ui); });

    OnCommandRange(kCmdWorkModeFirst, kCmdWorkModeLast,
                   [this](UINT id) { SetWorkMode(int(id - kCmdWorkModeFirst)); });
    OnUpdateRange(kCmdWorkModeFirst, kCmdWorkModeLast, [this](CCmdUI& ui) {
        const CQSlicerDoc* doc = GetSlicerDoc();
        const bool image = doc && doc->HasImage();
        const int mode = int(ui.GetId() - kCmdWorkModeFirst);
        // The modes below Preview need an image and nothing else; Preview also needs the browser
        // window.
        ui.Enable(image && (mode < kWorkModePreview || m_browserCreated));
        ui.SetRadio(doc && doc->GetWorkMode() == mode);
    });

    // The id is captured by value because the handlers run long after the loop variable is gone.
    for (UINT id : {kCmdZoomIn, kCmdZoomOut, kCmdZoomActual}) {
        OnCommand(id, [this, id] { OnZoomCommand(id); });
        CCmdTarget::OnUpdate(id, [this](CCmdUI& ui) { OnUpdateZoom(ui); });
    }
    OnCommandRange(kCmdZoomInFirst, kCmdZoomOutLast, [this](UINT id) { OnZoomCommand(id); });
    OnUpdateRange(kCmdZoomInFirst, kCmdZoomOutLast, [this](CCmdUI& ui) { OnUpdateZoom(ui); });

    OnCommand(kCmdShowMapAreas, [this] {
        if (IViewFrame* frame = Frame()) frame->ToggleMapAreaReference();
    });
    CCmdTarget::OnUpdate(kCmdShowMapAreas, [this](CCmdUI& ui) {
        const CQSlicerDoc* doc = GetSlicerDoc();
        ui.Enable(doc && doc->ImageMap().GetCurrent() >= 0);
        ui.SetCheck((UiFlags & kUiMapAreaReference) ? 1 : 0);
    });
    OnCommand(kCmdShowSliceLines, [this] {
        if (IViewFrame* frame = Frame()) frame->ToggleSliceLineReference();
    });
    CCmdTarget::OnUpdate(kCmdShowSliceLines, [this](CCmdUI& ui) {
        const CQSlicerDoc* doc = GetSlicerDoc();
        // With a single cell there are no inner lines to show, so the command is greyed.
        ui.Enable(doc && doc->GetCellCount() > 1);
        ui.SetCheck((UiFlags & kUiSliceLineReference) ? 1 : 0);
    });
    OnCommand(kCmdAreasFromTransparency, [this] { m_mapTool->AddAreasFromTransparency(); });
    OnCommand(kCmdAreasFromMaskFile, [this] { m_mapTool->AddAreasFromMaskFile(); });
    for (UINT id : {kCmdAreasFromTransparency, kCmdAreasFromMaskFile}) {
        CCmdTarget::OnUpdate(id, [this](CCmdUI& ui) {
            const CQSlicerDoc* doc = GetSlicerDoc();
            ui.Enable(doc && doc->HasImage() && doc->GetWorkMode() == kWorkModeImageMap);
        });
    }
    // The optimised-only toggle of the optimiser pane.
    OnCommand(kCmdHideOriginal, [this] {
        // Hide and show are two commands over one toggle. Testing the flag first makes a repeated
        // command harmless: a second hide does nothing instead of showing the original again.
        if (!(UiFlags & kUiOptimizedOnly)) m_optimizer->OnToggleOptimizedOnly();
    });
    OnCommand(kCmdShowOriginal, [this] {
        if (UiFlags & kUiOptimizedOnly) m_optimizer->OnToggleOptimizedOnly();
    });
    CCmdTarget::OnUpdate(kCmdHideOriginal,
                         [](CCmdUI& ui) { ui.Enable(!(UiFlags & kUiOptimizedOnly)); });
    CCmdTarget::OnUpdate(kCmdShowOriginal,
                         [](CCmdUI& ui) { ui.Enable((UiFlags & kUiOptimizedOnly) != 0); });
    // The line speeds of the optimiser pane's menu.
    OnCommandRange(kCmdLineSpeedFirst, kCmdLineSpeedLast,
                   [this](UINT id) { m_optimizer->OnLineSpeed(id); });
    OnUpdateRange(kCmdLineSpeedFirst, kCmdLineSpeedLast,
                  [this](CCmdUI& ui) { m_optimizer->OnUpdateLineSpeed(ui); });
    // The optimiser's history and save-as reach the pane as its own commands.
    const auto toPane = [this](UINT id, UINT paneCommand, bool history) {
        // The history argument chooses the condition: true asks for history entries, false for a
        // written file. The inner lambdas copy the arguments, so they stay valid after MapCommands
        // returns.
        OnCommand(id, [this, paneCommand, history] {
            // Posted, so the pane handles it after the present command has finished. The condition
            // is tested here as well as in the update handler, because a command need not come
            // from an enabled menu item.
            if (history ? m_optimizer->HasHistory() : m_optimizer->HasWrittenFile())
                qlm::PostCommand(m_optimizer, paneCommand, 0, nullptr);
        });
        CCmdTarget::OnUpdate(id, [this, history](CCmdUI& ui) {
            ui.Enable(history ? m_optimizer->HasHistory() : m_optimizer->HasWrittenFile());
        });
    };
    toPane(kCmdAddToHistory, kOptAddToHistory, false);
    toPane(kCmdSaveOptimizedAs, kOptSaveButton, false);
    toPane(kCmdShowHistory, kOptShowHistory, true);
    toPane(kCmdClearHistory, kOptClearHistory, true);
    OnCommand(kCmdOptimizeWithOriginal, [this] {
        // Asked again at the moment of use, since the optimiser's state can have changed after the
        // menu item was last updated.
        if (m_optimizer->CanApplyOriginalSettings()) m_optimizer->ApplyOriginalSettings();
    });
    CCmdTarget::OnUpdate(kCmdOptimizeWithOriginal, [this](CCmdUI& ui) {
        const CQSlicerDoc* doc = GetSlicerDoc();
        ui.Enable(doc && doc->GetWorkMode() == kWorkModeOptimizer &&
                  m_optimizer->CanApplyOriginalSettings());
    });
    OnCommand(kCmdWandTolerance, [this] {
        if (IViewFrame* frame = Frame()) frame->RunToleranceDialog();
    });
    // The palette order goes to the palette bar.
    OnCommandRange(kCmdPaletteSortFirst, kCmdPaletteSortLast, [this](UINT id) {
        if (IViewFrame* frame = Frame()) frame->OnPaletteSort(id);
    });
    OnUpdateRange(kCmdPaletteSortFirst, kCmdPaletteSortLast, [this](CCmdUI& ui) {
        // With no frame there is no palette bar to answer for the item, so it is switched off
        // here.
        if (IViewFrame* frame = Frame()) frame->OnUpdatePaletteSort(ui);
        else ui.Enable(FALSE);
    });
}

// Decides whether a tool can be used in the present mode and marks the current one. It is more
// than a query: it sends the document back to the select tool when the line eraser or the hand
// stops being usable, and it switches the tolerance controls of the property pages. It runs for
// every refresh of these items, so work added here should be cheap.
void CQSlicerView::OnUpdateTool(CCmdUI& ui) {
    CQSlicerDoc* doc = GetSlicerDoc();
    const UINT id = ui.GetId();
    const bool image = doc && doc->HasImage();
    const int mode = doc ? doc->GetWorkMode() : kWorkModeNoImage;
    bool enable = false;
    if (id == kCmdToolSelect) {
        enable = image && mode >= kWorkModeSlicer && mode <= kWorkModeOptimizer;
    } else if (id == kCmdToolAddLine) {
        enable = image && mode == kWorkModeSlicer;
    } else if (id == kCmdToolEraseLine) {
        // Erasing needs a line, so the image must have been cut into at least two cells.
        enable = image && mode == kWorkModeSlicer && doc->GetCellCount() > 1;
        // A tool that has just become unusable must not stay current, for instance after undo has
        // taken away the last slice line.
        if (!enable && doc && doc->GetCurrentTool() == int(id))
            doc->SetCurrentTool(int(kCmdToolSelect));
    } else if (id >= kCmdToolRectangle && id <= kCmdToolWand) {
        // In the optimiser the pane decides tool by tool; in the image map mode the whole range
        // from rectangle to wand is open.
        enable = image && (mode == kWorkModeImageMap ||
                           (mode == kWorkModeOptimizer && m_optimizer->IsToolAllowed(int(id))));
        // The page's tolerance is edited while the wand is the current tool.
        if (id == kCmdToolWand && mode == kWorkModeImageMap)
            if (IViewFrame* frame = Frame())
                frame->EnableMapToleranceControls(doc->GetCurrentTool() == int(id));
        // doc cannot be null here although it is not tested: mode was read from it, and without a
        // document it would be kWorkModeNoImage.
        if (id == kCmdToolWand && mode == kWorkModeOptimizer &&
            m_optimizer->GetCurrentModeIndex() == 1)
            if (IViewFrame* frame = Frame())
                frame->EnableEmphasisToleranceControls(doc->GetCurrentTool() == int(id));
    } else if (id == kCmdToolEraseTransparent || id == kCmdToolAddTransparent) {
        enable = image && mode == kWorkModeOptimizer && m_optimizer->IsToolAllowed(int(id));
    } else if (id == kCmdToolHand) {
        // The hand is useful only when there is something to scroll. In the optimiser that depends
        // on the pane's own bars; isVisibleTo(pane) asks whether they would show with the pane, so
        // the answer holds while the pane itself is still hidden.
        const CImagePane* pane = m_optimizer->OptimizedPane();
        const bool bars = mode == kWorkModeOptimizer
                              ? pane->HorizontalBar()->isVisibleTo(pane) ||
                                    pane->VerticalBar()->isVisibleTo(pane)
                              : m_hBar->isVisible() || m_vBar->isVisible();
        enable = image && mode >= kWorkModeSlicer && mode <= kWorkModeOptimizer && bars;
        if (!enable && doc && doc->GetCurrentTool() == int(id))
            doc->SetCurrentTool(int(kCmdToolSelect));
    }
    ui.Enable(enable);
    ui.SetRadio(doc && doc->GetCurrentTool() == int(id));
}

// Serves the step commands, the reset and the two ranges of fixed levels. The mouse test comes
// first because a new zoom in mid-drag would change the meaning of the points the tool has stored.
void CQSlicerView::OnZoomCommand(UINT id) {
    // Not while a drag holds the mouse.
    if (m_capture || QWidget::mouseGrabber()) return;
    CQSlicerDoc* doc = GetSlicerDoc();
    if (!doc) return;
    BOOL changed = FALSE;
    // The level is coded in the id: 32818 + n asks for zoom n, and in the second range 32827 + n
    // asks for zoom -n.
    if (id >= kCmdZoomInFirst && id <= kCmdZoomInLast) {
        changed = doc->SetZoom(int(id) - 32818, TRUE);
    } else if (id >= kCmdZoomOutFirst && id <= kCmdZoomOutLast) {
        changed = doc->SetZoom(32827 - int(id), TRUE);
    } else if (id == kCmdZoomIn) {
        changed = doc->ZoomIn();
    } else if (id == kCmdZoomOut) {
        changed = doc->ZoomOut();
    } else if (id == kCmdZoomActual) {
        doc->SetZoom(1, TRUE);
        // The reset counts as a change whatever SetZoom returned, so the view is laid out and
        // painted again.
        changed = TRUE;
    }
    // A refused level leaves the view alone, including its scroll position.
    if (!changed) return;
    RefreshView(TRUE);
    if (CFrameWnd* frame = GetParentFrame()) frame->SetWindowText("");
}

void CQSlicerView::OnUpdateZoom(CCmdUI& ui) {
    CQSlicerDoc* doc = GetSlicerDoc();
    const int mode = doc ? doc->GetWorkMode() : kWorkModeNoImage;
    const bool usable = doc && doc->HasImage() && mode >= kWorkModeSlicer &&
                        mode <= kWorkModeOptimizer;
    const UINT id = ui.GetId();
    // An unusable document counts as zoom 1, which keeps the expressions below free of a null
    // document.
    const int zoom = usable ? doc->GetZoom() : 1;
    if (id == kCmdZoomActual) {
        ui.Enable(usable && zoom != 1);
        return;
    }
    if (id == kCmdZoomIn || id == kCmdZoomOut) {
        ui.Enable(usable && doc->CanZoomTo(id == kCmdZoomIn ? zoom + 1 : zoom - 1));
        return;
    }
    // The same id arithmetic as in OnZoomCommand; the two have to change together.
    const int target = id <= kCmdZoomInLast ? int(id) - 32818 : 32827 - int(id);
    // The current level stays enabled even if the document would refuse it as a new target, so
    // that its check mark is not shown on a greyed item.
    ui.Enable(usable && (target == zoom || doc->CanZoomTo(target)));
    ui.SetCheck(usable && target == zoom ? 1 : 0);
}

// Work modes --------------------------------------------------------------------

void CQSlicerView::SetWorkMode(int mode) {
    CQSlicerDoc* doc = GetSlicerDoc();
    if (!doc || doc->DocImage().GetFrameCount() <= 0) return;
    const int last = m_browserCreated ? kWorkModePreview : kWorkModeOptimizer;
    // Asking for the present mode is ignored, so ChangeWorkMode does not run its leave and enter
    // steps for nothing.
    if (mode < kWorkModeSlicer || mode > last || mode == doc->GetWorkMode()) return;
    // setCurrentIndex emits currentChanged at once. The flag makes OnModeTabChanged ignore that
    // signal, and the mode is then changed exactly once, by the call below.
    m_changingTab = true;
    m_tabs->setCurrentIndex(mode);
    m_changingTab = false;
    ChangeWorkMode(mode);
}

void CQSlicerView::SelectNextModeTab() {
    CQSlicerDoc* doc = GetSlicerDoc();
    if (!doc || doc->DocImage().GetFrameCount() <= 0) return;
    const int last = m_browserCreated ? kWorkModePreview : kWorkModeOptimizer;
    const int mode = doc->GetWorkMode();
    // Goes round: after the last available mode, or from a value below the first, it starts again
    // at the Slicer mode.
    SetWorkMode(mode >= last || mode < kWorkModeSlicer ? kWorkModeSlicer : mode + 1);
}

// The way in for a click on a tab. The index is negative when the bar has no current tab, and
// m_changingTab is set while the view itself moves the selection.
void CQSlicerView::OnModeTabChanged(int index) {
    if (m_changingTab || index < 0) return;
    CQSlicerDoc* doc = GetSlicerDoc();
    if (!doc || doc->DocImage().GetFrameCount() <= 0 || index == doc->GetWorkMode()) return;
    ChangeWorkMode(index);
}

// Does the actual switch for SetWorkMode and OnModeTabChanged, which have already checked the mode
// and the image. The order matters: leave the old mode, update the bars, then lay out and show the
// new one, because RefreshView and ClientArea work from the state left by the earlier steps.
void CQSlicerView::ChangeWorkMode(int newMode) {
    CQSlicerDoc* doc = GetSlicerDoc();
    if (!doc) return;
    IViewFrame* frame = Frame();
    IDocHost& host = qlm::DocHost();
    const int oldMode = doc->GetWorkMode();
    // Must come before the mode value changes, so that the property bar is synchronised while the
    // document is still in the old mode.
    if (newMode == kWorkModePreview && frame) frame->SyncPropertyBar();
    // Stored early because RefreshView and the overlay code below read the mode from the document,
    // not from newMode.
    doc->SetWorkModeValue(newMode);
    if (oldMode == kWorkModeOptimizer) m_optimizer->ShowPane(FALSE);
    if (oldMode == kWorkModePreview && m_browserCreated) {
        // The preview page is released.
        m_browser->Stop();
        // The blank page is loaded only when its file is there or could be made; otherwise
        // stopping the browser has to do.
        if (EnsureBlankPageFile()) m_browser->Navigate(BlankPagePath.c_str());
    }
    if (frame) frame->SaveBarsForMode(newMode, oldMode, newMode != kWorkModeOptimizer);

    if (oldMode == kWorkModeOptimizer) {
        // On leaving the optimiser, the frame selected there becomes the document's frame, but
        // only for a cell that shows the document's own image and with the navigator on source 0.
        const CCell* cell = doc->GetCell(doc->GetCurrentCell());
        if (host.NavigatorImageSourceType() == 0 && cell &&
            cell->GetKind() == kCellDocumentImage) {
            const int frame = host.NavigatorOptimizerFrame();
            // A negative index from the navigator means it has no frame to offer, so the document
            // keeps its current one.
            doc->SelectFrame(frame >= 0 ? frame : doc->GetCurrentFrame());
            host.UpdateCellNavigator(0, 1);
        } else {
            host.UpdateCellNavigator(2, 1);
        }
    } else {
        if (newMode == kWorkModeOptimizer) host.NavigatorSetRefreshPending();
        host.UpdateCellNavigator(0, 1);
    }

    // The browser is put out of sight by an empty rectangle and the bottom of the stacking order;
    // its window goes on existing for the next preview.
    if (newMode != kWorkModePreview && m_browserCreated) PlaceBrowser(QRect(0, 0, 0, 0), false);
    if (IsImageMode(newMode)) {
        host.UpdateRolloverBar(0, 1);
        host.UpdatePropertyBar();
        RefreshView(TRUE);
    } else if (newMode == kWorkModeOptimizer) {
        // A rollover that spans the whole page has one image for each of four states, and the
        // optimiser needs them present. Those that hold no frame yet are loaded now: with states 0
        // and 2 filled, only 1 and 3 are loaded.
        if (!doc->IsSingleCellRollover()) {
            const int current = doc->GetRolloverState();
            for (int event = 0; event < 4; ++event) {
                if (doc->RolloverStateImage(event).GetFrameCount() > 0) continue;
                // LoadStateImage takes no argument and works on the document's current state, so
                // the state is switched for the load and put back after the loop.
                doc->SetRolloverState(event);
                doc->LoadStateImage();
            }
            doc->SetRolloverState(current);
        }
        host.UpdateRolloverBar(0, 1);
        host.UpdatePropertyBar();
        RefreshView(TRUE);
        // Placed after RefreshView, which has set the view size to zero and so hidden the scroll
        // bars; ClientArea now gives the full room below the tabs.
        m_optimizer->PlaceIn(ClientArea());
        m_optimizer->ShowPane(TRUE);
    } else if (newMode == kWorkModePreview && m_browserCreated) {
        m_optimizer->hide();
        RefreshView(TRUE);
        PlaceBrowser(ClientArea(), true);
        std::string page;
        doc->WritePreviewPage(&page, kHtmlPreview);
        // An empty name means that no page was written, and there is nothing to navigate to.
        if (!page.empty()) m_browser->Navigate(page.c_str());
    }

    // The select tool and the hand carry over into the new mode. Other tools belong to particular
    // modes and are dropped; for Preview the tool is set to select in any case.
    const int tool = doc->GetCurrentTool();
    if (newMode == kWorkModePreview ||
        (tool != int(kCmdToolSelect) && tool != int(kCmdToolHand)))
        doc->SetCurrentTool(int(kCmdToolSelect));
    if (newMode == kWorkModeOptimizer && frame) frame->SelectPropertyPage(kWorkModeOptimizer, 0);
    // Esc and Delete are handled by this widget, so it takes the focus back after panes have been
    // shown or hidden.
    setFocus();
    if (CFrameWnd* frameWnd = GetParentFrame()) frameWnd->SetWindowText("");
}

// Also brings the selected tab into line with the document's mode. The scroll bars are worked out
// again because the tab row takes its height from the client area.
void CQSlicerView::ShowModeTabs(BOOL show) {
    m_tabsShown = show != 0;
    m_tabs->setVisible(m_tabsShown);
    if (m_tabsShown) {
        if (const CQSlicerDoc* doc = GetSlicerDoc()) {
            const int mode = doc->GetWorkMode();
            // The mode can lie outside the tabs, as when there is no image; the selection is then
            // left as it is.
            if (mode >= 0 && mode < m_tabs->count()) {
                m_changingTab = true;
                m_tabs->setCurrentIndex(mode);
                m_changingTab = false;
            }
        }
        m_tabs->update();
    }
    UpdateScrollBars();
    update();
}

// Moves the browser in front of or behind its sibling windows. Callers hide it by passing a tiny
// or empty rectangle with raise false.
void CQSlicerView::PlaceBrowser(const QRect& rect, bool raise) {
    QWidget* window = m_browser ? m_browser->Window() : nullptr;
    if (!window) return;
    window->setGeometry(rect);
    if (raise) window->raise();
    else window->lower();
}

void CQSlicerView::StopBrowser() {
    if (m_browserCreated) m_browser->Stop();
}

void CQSlicerView::NavigateBrowser(const std::string& page) {
    if (m_browserCreated && !page.empty()) m_browser->Navigate(page.c_str());
}

// Brings the view to its state without an image. The zero size makes both scroll bars unnecessary,
// and UpdateScrollBars then hides them.
void CQSlicerView::ResetForEmptyDocument() {
    m_optimizer->ShowPane(FALSE);
    if (m_browserCreated) PlaceBrowser(QRect(-10, -10, 5, 5), false);
    ShowModeTabs(FALSE);
    m_totalSize = SIZE{0, 0};
    UpdateScrollBars();
    update();
}

// Refresh and coordinates ---------------------------------------------------------

void CQSlicerView::RefreshView(BOOL recalc) {
    // With recalc false the size and the bars are kept, which is enough when only the content of
    // the image has changed.
    const CQSlicerDoc* doc = GetSlicerDoc();
    const int mode = doc ? doc->GetWorkMode() : kWorkModeNoImage;
    if (IsImageMode(mode)) {
        if (recalc) {
            SIZE size{};
            doc->GetViewImageSize(&size);
            // One extra pixel each way leaves room for a line on the right and bottom edges: an
            // image shown at 100 x 80 needs a view of 101 x 81.
            m_totalSize = SIZE{size.cx + 1, size.cy + 1};
            UpdateScrollBars();
        }
    } else {
        // These modes scroll in their own windows. A zero size removes the view's bars and gives
        // the pane the whole client area, so it has to come before PlaceIn.
        m_totalSize = SIZE{0, 0};
        UpdateScrollBars();
        if (mode == kWorkModeOptimizer) {
            m_optimizer->PlaceIn(ClientArea());
            m_optimizer->SetPaneZoom(GetZoom());
        }
    }
    ResetOverlays();
    // A refresh means that something has changed, so a painting failure may be reported again.
    m_paintErrorShown = false;
    update();
    // Without a mouse position the position pane keeps its text and only the cell or area pane is
    // brought up to date.
    UpdateStatusPanes(nullptr);
}

void CQSlicerView::ZoomPoint(POINT* point) const { m_mapper.ImageToViewPoint(point); }

// Gives the size of the original pane's image scaled to view pixels, as a point. Without a
// document the result is FALSE and the point is (0,0).
BOOL CQSlicerView::MapPanePoint(POINT* out) const {
    *out = POINT{0, 0};
    if (!GetSlicerDoc()) return FALSE;
    int w = 0, h = 0;
    m_optimizer->OriginalPane()->GetImageSize(&w, &h);
    *out = POINT{w, h};
    ZoomPoint(out);
    return TRUE;
}


// The part of the widget below the tabs and beside the bars, in widget pixels. isVisibleTo(this)
// also gives the right answer before the view itself is on screen. With a width of 400 and a
// visible bar of 16 the area is 384 wide; a widget smaller than its bars gives 0 and not a
// negative size.
QRect CQSlicerView::ClientArea() const {
    const int top = m_tabsShown ? m_tabs->sizeHint().height() : 0;
    const int right = width() - (m_vBar->isVisibleTo(this) ? m_vBar->sizeHint().width() : 0);
    const int bottom = height() - (m_hBar->isVisibleTo(this) ? m_hBar->sizeHint().height() : 0);
    return QRect(0, top, std::max(0, right), std::max(0, bottom - top));
}

// The view pixel shown at the client area's top-left corner. It is negative for a centred image:
// with a client width of 300 and a view width of 101 it is -(199 / 2) = -99, so view column 0
// appears 99 pixels in from the left.
POINT CQSlicerView::GetScrollPosition() const {
    const QRect client = ClientArea();
    POINT pos{m_hBar->value(), m_vBar->value()};
    // A view smaller than the client area is centred.
    if (m_totalSize.cx < client.width()) pos.x = -((client.width() - m_totalSize.cx) / 2);
    if (m_totalSize.cy < client.height()) pos.y = -((client.height() - m_totalSize.cy) / 2);
    return pos;
}

// Takes off the client area's offset and adds the scroll position; the zoom is untouched. With
// tabs 25 high and a scroll position of 40, widget y 30 becomes 30 - 25 + 40 = 45, and
// ViewToWidget turns 45 back into 30.
POINT CQSlicerView::WidgetToView(const QPoint& widget) const {
    const QRect client = ClientArea();
    const POINT scroll = GetScrollPosition();
    return POINT{widget.x() - client.left() + scroll.x, widget.y() - client.top() + scroll.y};
}

QPoint CQSlicerView::ViewToWidget(POINT view) const {
    const QRect client = ClientArea();
    const POINT scroll = GetScrollPosition();
    return QPoint(int(view.x - scroll.x) + client.left(), int(view.y - scroll.y) + client.top());
}

// The result is not limited to the image: a point in the margin gives coordinates below zero or
// beyond the size, and the user of the point has to check.
POINT CQSlicerView::WidgetToDocument(const QPoint& widget) const {
    POINT p = WidgetToView(widget);
    m_mapper.ViewToImagePoint(&p);
    return p;
}

// The point is passed by value because the mapper changes it in place.
QPoint CQSlicerView::DocumentToWidget(POINT document) const {
    m_mapper.ImageToViewPoint(&document);
    return ViewToWidget(document);
}

// The result is in view pixels; VisibleDocRect maps it to document pixels. It is empty when the
// mode has no image of its own here or the image has no size.
CRect CQSlicerView::GetVisibleImageRect() const {
    SIZE shown{};
    const CQSlicerDoc* doc = GetSlicerDoc();
    if (!doc || !IsImageMode(doc->GetWorkMode()) || !doc->GetViewImageSize(&shown) ||
        shown.cx <= 0 || shown.cy <= 0)
        return CRect(0, 0, 0, 0);
    const QRect client = ClientArea();
    const POINT scroll = GetScrollPosition();
    CRect r;
    // A negative position means the image is centred along this axis and fully visible. Otherwise
    // the rectangle is the window onto it: position 50 and client width 300 give 50..350.
    if (scroll.x < 0) r.left = 0, r.right = shown.cx;
    else r.left = scroll.x, r.right = scroll.x + client.width();
    if (scroll.y < 0) r.top = 0, r.bottom = shown.cy;
    else r.top = scroll.y, r.bottom = scroll.y + client.height();
    return r;
}

// setValue limits the position to the range of the bar, and a changed value triggers the repaint
// through valueChanged.
void CQSlicerView::ScrollToPosition(POINT position) {
    m_hBar->setValue(int(position.x));
    m_vBar->setValue(int(position.y));
}

void CQSlicerView::UpdateScrollBars() {
    const int barW = m_vBar->sizeHint().width();
    const int barH = m_hBar->sizeHint().height();
    const int top = m_tabsShown ? m_tabs->sizeHint().height() : 0;
    const int fullW = width();
    const int fullH = height() - top;
    // First guess, as if no bar were there; the two lines below correct it.
    bool needH = m_totalSize.cx > fullW;
    bool needV = m_totalSize.cy > fullH;
    // A bar takes room from the other direction.
    if (needH && !needV) needV = m_totalSize.cy > fullH - barH;
    // With 300 x 200 of room, bars of 16 and a view of 290 x 210, the height needs a vertical bar.
    // That leaves 284 columns for 290, so the horizontal bar is needed as well. No further pass is
    // required, because at that point both are on.
    if (needV && !needH) needH = m_totalSize.cx > fullW - barW;
    const int clientW = fullW - (needV ? barW : 0);
    const int clientH = fullH - (needH ? barH : 0);
    // ClientArea reads the visibility of the bars, so this has to be settled before the optimiser
    // pane is placed at the end.
    m_hBar->setVisible(needH);
    m_vBar->setVisible(needV);
    if (m_tabsShown) m_tabs->setGeometry(0, 0, width(), top);
    m_hBar->setGeometry(0, height() - barH, std::max(0, clientW), barH);
    m_vBar->setGeometry(width() - barW, top, barW, std::max(0, clientH));
    // The largest value puts the last view pixel at the edge of the client area: 290 columns seen
    // through 284 give a range of 0..6. Setting the range also pulls in a position that has become
    // too large.
    m_hBar->setRange(0, needH ? int(m_totalSize.cx) - clientW : 0);
    m_hBar->setPageStep(std::max(1, clientW));
    // A click on an arrow moves a tenth of the visible part, but at least one pixel in a very
    // small window.
    m_hBar->setSingleStep(std::max(1, clientW / 10));
    m_vBar->setRange(0, needV ? int(m_totalSize.cy) - clientH : 0);
    m_vBar->setPageStep(std::max(1, clientH));
    m_vBar->setSingleStep(std::max(1, clientH / 10));
    if (m_optimizer->isVisible()) m_optimizer->PlaceIn(ClientArea());
}

// A wheel turn that the bars have no use for is ignored, and Qt then offers it to the parent
// widget.
void CQSlicerView::wheelEvent(QWheelEvent* event) {
    if (ScrollBarsByWheel(*event, m_hBar, m_vBar))
        event->accept();
    else
        event->ignore();
}

void CQSlicerView::resizeEvent(QResizeEvent* event) {
    CView::resizeEvent(event);
    UpdateScrollBars();
    const CQSlicerDoc* doc = GetSlicerDoc();
    QWidget* browser = m_browserCreated ? m_browser->Window() : nullptr;
    // The page keeps its corner and takes the new size. In the other modes the hidden browser must
    // not grow back into sight.
    if (browser && doc && doc->GetWorkMode() == kWorkModePreview)
        browser->setGeometry(QRect(browser->pos(), ClientArea().size()));
}

// Overlays ---------------------------------------------------------------------------

CRect CQSlicerView::GetCellFrameRect() const {
    const CQSlicerDoc* doc = GetSlicerDoc();
    const CCell* cell = doc ? doc->GetCell(doc->GetCurrentCell()) : nullptr;
    // An empty rectangle is a valid answer: ForOutline draws nothing for it and invalidating it
    // costs nothing.
    if (!cell) return CRect(0, 0, 0, 0);
    RECT r = cell->GetRect();
    m_mapper.ImageToViewRect(&r);
    // The frame includes the line shared with the next cell. A cell mapped to 0..50 gets a frame
    // over columns 0 to 50, and column 50 is where its neighbour starts.
    return CRect(r.left, r.top, r.right + 1, r.bottom + 1);
}

// The cell marked as rollover target, framed by the same rule as the current cell. It is empty
// outside the JavaScript mode, even when the document still has a target.
CRect CQSlicerView::GetTargetOutlineRect() const {
    CQSlicerDoc* doc = GetSlicerDoc();
    const CCell* target = doc && doc->GetWorkMode() == kWorkModeJavaScript
                              ? doc->GetRolloverTargetCell()
                              : nullptr;
    if (!target) return CRect(0, 0, 0, 0);
    RECT r = target->GetRect();
    m_mapper.ImageToViewRect(&r);
    return CRect(r.left, r.top, r.right + 1, r.bottom + 1);
}

// Takes view pixels. Only the corner has to be converted, since scrolling and centring do not
// change a size.
void CQSlicerView::InvalidateViewRect(const RECT& rect) {
    const QPoint topLeft = ViewToWidget(POINT{rect.left, rect.top});
    update(QRect(topLeft.x(), topLeft.y(), rect.right - rect.left, rect.bottom - rect.top));
}

// A toggle: callers use it in pairs around a change of the current cell, and an unpaired call
// leaves the frame in the other state. Nothing is drawn here, as the next paint reads the flag.
void CQSlicerView::InvertCellFrame() {
    const CQSlicerDoc* doc = GetSlicerDoc();
    if (!doc) return;
    const int mode = doc->GetWorkMode();
    if (mode != kWorkModeSlicer && mode != kWorkModeJavaScript) return;
    SetCellFrameShown(!m_frameShown);
}

void CQSlicerView::SetCellFrameShown(bool shown) {
    // Where the frame was painted and where it is now: both change.
    InvalidateViewRect(m_frameRectShown);
    m_frameShown = shown;
    // The remembered rectangle is what the next call invalidates, so it must be stored after the
    // old one has been marked for repainting.
    m_frameRectShown = GetCellFrameRect();
    InvalidateViewRect(m_frameRectShown);
}

// The same toggle for the target outline, with its own flag and remembered rectangle. Both the old
// and the new place are repainted because the target may have moved to another cell.
void CQSlicerView::InvertRolloverMarks() {
    CQSlicerDoc* doc = GetSlicerDoc();
    if (!doc || doc->GetWorkMode() != kWorkModeJavaScript) return;
    InvalidateViewRect(m_targetRectShown);
    m_targetShown = !m_targetShown;
    m_targetRectShown = GetTargetOutlineRect();
    InvalidateViewRect(m_targetRectShown);
}

// Sets flags and rectangles from the mode alone and asks for no repaint; the methods here that
// call it follow it with update() or repaint().
void CQSlicerView::ResetOverlays() {
    // During a drag the tool decides whether the frame shows.
    if (m_tool && m_mapTool && IsDragging()) return;
    const CQSlicerDoc* doc = GetSlicerDoc();
    const int mode = doc ? doc->GetWorkMode() : kWorkModeNoImage;
    m_frameShown = mode == kWorkModeSlicer || mode == kWorkModeJavaScript;
    m_targetShown = mode == kWorkModeJavaScript;
    m_frameRectShown = GetCellFrameRect();
    m_targetRectShown = GetTargetOutlineRect();
}

// The flag is the view's own record of the capture. Other methods test it because Qt can hand the
// grab to another widget without telling this class.
void CQSlicerView::SetCapture() {
    m_capture = true;
    grabMouse();
}

void CQSlicerView::ReleaseCapture() {
    if (!m_capture) return;
    m_capture = false;
    // Another widget may have taken the mouse meanwhile, and its grab must not be ended from here.
    if (QWidget::mouseGrabber() == this) releaseMouse();
}

// The map tool is asked first; when it is idle the slice tool answers, with 0 for no drag.
int CQSlicerView::GetDragKind() const {
    if (m_mapTool && m_mapTool->IsDragging()) return m_mapTool->GetDragKind();
    return m_tool ? m_tool->GetDragKind() : 0;
}

bool CQSlicerView::IsDragging() const { return m_tool->IsDragging() || m_mapTool->IsDragging(); }

void CQSlicerView::CancelToolDrag() {
    if (m_tool->IsDragging()) m_tool->CancelDrag();
    if (m_mapTool->IsDragging()) m_mapTool->CancelDrag();
}

void CQSlicerView::CancelDrag() {
    if (!IsDragging() && !m_capture) return;
    // ReleaseCapture comes first, then the tools forget the drag, then the overlays are reset.
    // ResetOverlays returns early while a tool is still dragging, so calling it sooner would leave
    // the cell frame hidden.
    ReleaseCapture();
    CancelToolDrag();
    ResetOverlays();
    repaint();
}

// The tools' site ------------------------------------------------------------------

void CQSlicerView::InvalidateDocRect(const RECT& rect) {
    // The copy is mapped to view pixels before the margin is added, so the margin has the same
    // width at every zoom: a mapped 10..20 grows to 8..23.
    RECT r = rect;
    m_mapper.ImageToViewRect(&r);
    // Lines and frames are drawn on the right and bottom edges too.
    InvalidateViewRect(RECT{r.left - 2, r.top - 2, r.right + 3, r.bottom + 3});
}

void CQSlicerView::InvalidateWholeView() {
    // The current cell may be another one now, so the frame rectangles are derived again before
    // the paint.
    ResetOverlays();
    update();
}

void CQSlicerView::SetToolCursor(int cursor) {
    switch (cursor) {
    case kToolCursorNo: setCursor(Qt::ForbiddenCursor); break;
    case kToolCursorSizeWE: setCursor(Qt::SizeHorCursor); break;
    case kToolCursorSizeNS: setCursor(Qt::SizeVerCursor); break;
    case kToolCursorAddLine: setCursor(qlm::ToolCursor(qlm::kCursorAddLine)); break;
    case kToolCursorEraseLine: setCursor(qlm::ToolCursor(qlm::kCursorErase)); break;
    case kToolCursorHand: setCursor(qlm::ToolCursor(qlm::kCursorHand)); break;
    case kToolCursorCross: setCursor(Qt::CrossCursor); break;
    case kToolCursorWand: setCursor(qlm::ToolCursor(qlm::kCursorWand)); break;
    case kToolCursorSizeAll: setCursor(Qt::SizeAllCursor); break;
    case kToolCursorSizeNWSE: setCursor(Qt::SizeFDiagCursor); break;
    case kToolCursorSizeNESW: setCursor(Qt::SizeBDiagCursor); break;
    // The arrow has no case of its own and arrives here, as does a value not listed above.
    default: setCursor(Qt::ArrowCursor); break;
    }
}

void CQSlicerView::ShowToolMessage(UINT stringId) {
    if (CFrameWnd* frame = GetParentFrame()) frame->SetMessageText(qlm::LoadString(stringId));
}

void CQSlicerView::ShowCellPaneText(const std::string& text) {
    CFrameWnd* frame = GetParentFrame();
    if (CStatusBar* status = frame ? frame->GetStatusBar() : nullptr)
        status->SetPaneText(1, text);
}

// Converts a length, not a position: scrolling and centring play no part in it.
int CQSlicerView::DocToViewLength(int length) { return int(qlm::ZoomToView(length, GetZoom())); }

// The bars stop at the ends of their range and the result tells how far they really went. With a
// value of 95 and a maximum of 100, dx = 20 gives 5; a hidden bar gives 0. The hand tool needs
// this to keep its anchor right.
POINT CQSlicerView::ScrollViewBy(int dx, int dy) {
    const int oldX = m_hBar->value();
    const int oldY = m_vBar->value();
    if (m_hBar->isVisible()) m_hBar->setValue(oldX + dx);
    if (m_vBar->isVisible()) m_vBar->setValue(oldY + dy);
    // Painted at once and not queued, so that the image keeps up with the hand during a fast drag.
    repaint();
    return POINT{m_hBar->value() - oldX, m_vBar->value() - oldY};
}

RECT CQSlicerView::VisibleDocRect() {
    RECT r = GetVisibleImageRect();
    m_mapper.ViewToImageRect(&r);
    return r;
}

// Painting -----------------------------------------------------------------------------

void CQSlicerView::DrawSliceLines(QPainter& painter, const CRect& update, COLORREF colour) {
    const CQSlicerDoc* doc = GetSlicerDoc();
    const CSLineMgr* lines = doc ? doc->GetLines() : nullptr;
    if (!lines) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor c = qlm::ToQColor(colour);
    // FALSE selects the horizontal segments: m_position is the y of the line, and start and end
    // are x values.
    for (const CSLineSeg& s : lines->GetSegments(FALSE)) {
        POINT a{s.m_start, s.m_position};
        POINT b{s.m_end, s.m_position};
        m_mapper.ImageToViewPoint(&a);
        m_mapper.ImageToViewPoint(&b);
        // Only the distance across the line is tested; its length is cut by the painter. The
        // limits are inclusive, so a line just on the edge of the update is still drawn.
        if (a.y < update.top || a.y > update.bottom) continue;
        // The end points are zoomed but the thickness is not, so a line is one view pixel wide at
        // any zoom. The end is exclusive: 0..50 fills columns 0 to 49.
        painter.fillRect(QRect(int(a.x), int(a.y), int(b.x - a.x), 1), c);
    }
    // For the vertical segments the roles are swapped: m_position is x, and start and end are y
    // values.
    for (const CSLineSeg& s : lines->GetSegments(TRUE)) {
        POINT a{s.m_position, s.m_start};
        POINT b{s.m_position, s.m_end};
        m_mapper.ImageToViewPoint(&a);
        m_mapper.ImageToViewPoint(&b);
        if (a.x < update.left || a.x > update.right) continue;
        painter.fillRect(QRect(int(a.x), int(a.y), 1, int(b.y - a.y)), c);
    }
    painter.restore();
}

// Paints the document layers in view coordinates, within updateRect. The caller has made sure that
// there is a document. On false, *step holds the stage that failed and the picture may be half
// done; on true, *step is left alone.
bool CQSlicerView::DrawDocument(QPainter& painter, HWND window, HDC dc, const CRect& updateRect,
                                int* step) {
    CQSlicerDoc* doc = GetSlicerDoc();
    const int mode = doc->GetWorkMode();
    const int zoom = GetZoom();
    const BOOL inactive = QApplication::activeWindow() != this->window() ? TRUE : FALSE;
    CRect visible = GetVisibleImageRect();
    // Adds the column and the row where the last right and bottom lines lie, to match the extra
    // pixel in m_totalSize.
    visible.right += 1;
    visible.bottom += 1;
    const CRect update = Intersect(updateRect, visible);
    if (update.IsRectEmpty()) return true;
    qlm::PainterFillTarget fill(painter);

    for (int i = 0; i < doc->GetCellCount(); ++i) {
        CCell* cell = doc->GetCell(i);
        RECT mapped = cell->GetRect();
        m_mapper.ImageToViewRect(&mapped);
        // mapped is the whole cell and part is the piece that needs painting. Both are used below:
        // the first gives the origin of the pattern or picture, the second limits the drawing.
        const CRect part = Intersect(CRect(mapped), update);
        if (part.IsRectEmpty()) continue;
        CCellImageSource* source = cell->GetExternalSource();
        if (cell->GetKind() == kCellNoImage ||
            (cell->GetKind() == kCellExternalImage && !source)) {
            // Anchored at the cell, so that repainting a part leaves no seam.
            FillChecker(fill, int(part.left - mapped.left), int(part.top - mapped.top),
                        part.left, part.top, part.right, part.bottom, kCheckerWhite,
                        kCheckerGrey, 8, 8);
        } else if (cell->GetKind() == kCellExternalImage) {
            // The pictures of external cells are made on first use. The cell's background is made
            // first because BuildImage needs it to produce the output picture.
            if (!source->GetBackgroundPicture()) {
                std::unique_ptr<CQAikImage> base(doc->MakeCellImage(i));
                if (!base) {
                    *step = kStepCellBase;
                    return false;
                }
                source->SetBackgroundPicture(std::move(base));
                source->BuildImage(source->GetBackgroundPicture());
            }
            // The background can be there while the output is missing, so one more build is tried
            // before the paint gives up.
            if (!source->GetOutputImage()) source->BuildImage(source->GetBackgroundPicture());
            const CQAikImage* shown = source->GetOutputImage();
            if (!shown) {
                *step = kStepCellDisplay;
                return false;
            }
            // This picture is only as large as its cell, so its origin is the cell's corner. The
            // document image below covers the whole page and is drawn from 0,0, cut to the same
            // part.
            shown->Draw(window, dc, &part, mapped.left, mapped.top, zoom, inactive, 0);
        } else {
            doc->WorkImage().Draw(window, dc, &part, 0, 0, zoom, inactive, 0);
        }
    }

    if (mode == kWorkModeJavaScript && doc->IsShowRollover() && doc->HasRolloverTargets() &&
        doc->IsStateEnabled(doc->GetRolloverState())) {
        const CCell* current = doc->GetCell(doc->GetCurrentCell());
        const int event = doc->GetRolloverState();
        // The rollover belongs either to single cells, each target with its own picture, or to the
        // page, with one picture for the state from which the target cells are cut.
        if (current && doc->IsSingleCellRollover()) {
            const CRolloverState& entry = current->Java().Entry(event);
            for (int i = 0; i < doc->GetCellCount(); ++i) {
                CCellImageSource* picture = entry.GetTargetFlag(i) ? entry.GetTargetImage(i)
                                                                   : nullptr;
                if (!picture) continue;
                SIZE size{};
                doc->GetCellSize(i, &size);
                // Moving a slice line changes cell sizes. A picture built for 50 x 40 is built
                // again when its cell has become 60 x 40, over a fresh copy of the cell's
                // background.
                if (!picture->GetBackgroundPicture() ||
                    picture->GetTargetWidth() != size.cx ||
                    picture->GetTargetHeight() != size.cy) {
                    std::unique_ptr<CQAikImage> base(doc->MakeCellImage(i));
                    if (!base) {
                        *step = kStepRolloverBase;
                        return false;
                    }
                    // Background and target size have to be in place before BuildImage, which
                    // works from them.
                    picture->SetBackgroundPicture(std::move(base));
                    picture->SetTargetSize(int(size.cx), int(size.cy));
                    picture->BuildImage(picture->GetBackgroundPicture());
                }
                if (!picture->GetOutputImage())
                    picture->BuildImage(picture->GetBackgroundPicture());
                const CQAikImage* shown = picture->GetOutputImage();
                if (!shown) {
                    *step = kStepRolloverDisplay;
                    return false;
                }
                RECT mapped = doc->GetCell(i)->GetRect();
                m_mapper.ImageToViewRect(&mapped);
                const CRect part = Intersect(CRect(mapped), update);
                if (!part.IsRectEmpty())
                    shown->Draw(window, dc, &part, mapped.left, mapped.top, zoom, inactive, 0);
            }
        } else if (current) {
            // A state without an output image is not a failure: the cells painted above simply
            // stay as they are.
            const CQAikImage* page = doc->GetRolloverOutputImage(event);
            const ImageFrame* frame = page ? page->GetFrame(0) : nullptr;
            if (frame) {
                // Blended over the table picture: every cell's own image.
                int tableStep = 0;
                CQAikImage* table = doc->TableImage(&tableStep);
                CQAikImage temporary;
                if (!table || !temporary.SetFromFrameOver(*frame, table)) {
                    *step = kStepTemporary;
                    return false;
                }
                // The blended picture covers the page, but only the cells flagged as targets are
                // copied from it, so the others keep their normal look.
                const CRolloverState& entry = current->Java().Entry(event);
                for (int i = 0; i < doc->GetCellCount(); ++i) {
                    if (!entry.GetTargetFlag(i)) continue;
                    RECT mapped = doc->GetCell(i)->GetRect();
                    m_mapper.ImageToViewRect(&mapped);
                    const CRect part = Intersect(CRect(mapped), update);
                    if (!part.IsRectEmpty())
                        temporary.Draw(window, dc, &part, 0, 0, zoom, inactive, 0);
                }
            }
        }
    }

    // Lines and shapes are drawn with unscaled pens. The setting is global, so the old value is
    // put back at the end; the early returns for failures lie above this point and cannot leave it
    // switched off.
    const bool pens = qlm::ShapePenScaling();
    qlm::SetShapePenScaling(false);
    if (mode == kWorkModeImageMap) {
        // The two kinds of marks change places: here the slice lines are an optional reference
        // under the areas, in the other modes the areas are the reference under the slice lines.
        if (UiFlags & kUiSliceLineReference)
            DrawSliceLines(painter, update, COLORREF(PreferSettings.refSliceLineColor));
        doc->ImageMap().Draw(&painter, 0, COLORREF(PreferSettings.mapAreaColor), &m_mapper);
        const CQIMArea* area = doc->ImageMap().GetArea(doc->ImageMap().GetCurrent());
        // The handles come last, so that no neighbouring area covers them.
        if (area && area->GetShape()) area->GetShape()->DrawActiveHandles(&painter, &m_mapper);
    } else {
        if (UiFlags & kUiMapAreaReference)
            doc->ImageMap().Draw(&painter, 0, COLORREF(PreferSettings.refMapAreaColor),
                                 &m_mapper);
        DrawSliceLines(painter, update, COLORREF(PreferSettings.sliceLineColor));
        if (mode == kWorkModeJavaScript) DrawRolloverMarks(painter);
    }
    qlm::SetShapePenScaling(pens);
    return true;
}

namespace {

void InvertPixel(QImage& picture, int x, int y, QRgb mask) {
    // The outline of a frame may run beyond the piece being painted; pixels outside the picture
    // are skipped here, so callers need not clip.
    if (x < 0 || y < 0 || x >= picture.width() || y >= picture.height()) return;
    auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
    // XOR with the mask: white under 0xFFFFFF becomes black, and black becomes white. The top byte
    // is forced to 0xFF as QImage::Format_RGB32 expects.
    row[x] = (row[x] ^ mask) | 0xFF000000u;
}

// Calls f(x, y, n) for every pixel of the outline of r, n counting along it.
template <typename F> void ForOutline(const CRect& r, F f) {
    if (r.IsRectEmpty()) return;
    // Walks clockwise from the top-left corner and meets each pixel once. For a 3 x 2 rectangle
    // the top gives 0 to 2, the right side 3 and the bottom 4 and 5, six pixels in all.
    int n = 0;
    for (LONG x = r.left; x < r.right; ++x) f(x, r.top, n++);
    for (LONG y = r.top + 1; y < r.bottom; ++y) f(r.right - 1, y, n++);
    // The two tests keep a rectangle one pixel high or wide from being walked twice; a second
    // inversion would restore the pixels and the line would vanish.
    if (r.bottom - 1 > r.top)
        for (LONG x = r.right - 2; x >= r.left; --x) f(x, r.bottom - 1, n++);
    if (r.right - 1 > r.left)
        for (LONG y = r.bottom - 2; y > r.top; --y) f(r.left, y, n++);
}

} // namespace

void CQSlicerView::ApplyInversions(QImage& picture, const QPoint& origin) {
    // origin: the picture's top-left in view coordinates.
    auto local = [&origin](const CRect& r) {
        return CRect(r.left - origin.x(), r.top - origin.y(), r.right - origin.x(),
                     r.bottom - origin.y());
    };
    // Works on the finished pixels, so it must run after the cells and lines are painted. The
    // picture is new for each paint, which is why nothing ever has to be inverted back.
    const CQSlicerDoc* doc = GetSlicerDoc();
    const int mode = doc ? doc->GetWorkMode() : kWorkModeNoImage;
    if (m_frameShown && (mode == kWorkModeSlicer || mode == kWorkModeJavaScript)) {
        // Records where the frame is really painted, so that SetCellFrameShown later invalidates
        // the right place even if the cell has changed in between.
        m_frameRectShown = GetCellFrameRect();
        // Dotted: the pixels under the pen's dots are inverted, every other
        // one along the outline, so a slice line under it stays visible.
        ForOutline(local(m_frameRectShown), [&](LONG x, LONG y, int n) {
            if (n % 2 == 0) InvertPixel(picture, int(x), int(y), 0xFFFFFF);
        });
    }
    if (m_targetShown && mode == kWorkModeJavaScript) {
        m_targetRectShown = GetTargetOutlineRect();
        // A COLORREF has red in its low byte, so the mask comes out as 0xFFFF00 in Qt's order;
        // white under it turns blue. The alpha that qRgb adds is masked off.
        const QRgb mask = qRgb(GetRValue(kTargetOutline), GetGValue(kTargetOutline),
                               GetBValue(kTargetOutline)) & 0xFFFFFF;
        // Dotted: two pixels of every four along the outline.
        ForOutline(local(m_targetRectShown), [&](LONG x, LONG y, int n) {
            // Along the outline n = 0 and 1 are inverted, 2 and 3 are left, 4 and 5 are inverted
            // again.
            if ((n / 2) % 2 == 0) InvertPixel(picture, int(x), int(y), mask);
        });
    }
}

// Puts a small square in the top-left corner of the cells that the current cell changes in the
// current rollover state.
void CQSlicerView::DrawRolloverMarks(QPainter& painter) {
    CQSlicerDoc* doc = GetSlicerDoc();
    const CCell* current = doc ? doc->GetCell(doc->GetCurrentCell()) : nullptr;
    if (!current) return;
    const CRolloverState& entry = current->Java().Entry(doc->GetRolloverState());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(qlm::ToQColor(COLORREF(PreferSettings.sliceLineColor)), 1));
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < doc->GetCellCount(); ++i) {
        if (!entry.GetTargetFlag(i)) continue;
        RECT r = doc->GetCell(i)->GetRect();
        m_mapper.ImageToViewRect(&r);
        // The mark is 4 pixels along an axis, or 3 when the cell is no more than 4 view pixels
        // there.
        const int w = r.right - r.left > 4 ? 4 : 3;
        const int h = r.bottom - r.top > 4 ? 4 : 3;
        // A w x h outline: the pen covers the rectangle's right and bottom pixels.
        painter.drawRect(QRect(int(r.left), int(r.top), w - 1, h - 1));
    }
    painter.restore();
}

// Paints off screen and copies the result in one go, so no half-drawn state appears. The strips
// outside the client area are filled directly, since with WA_OpaquePaintEvent nobody else clears
// them.
void CQSlicerView::paintEvent(QPaintEvent* event) {
    QPainter widgetPainter(this);
    const QColor face = qlm::SysColor(COLOR_BTNFACE);
    const QRect client = ClientArea();
    const QRect area = event->rect() & client;
    // Behind the tabs, the corner between the bars: what the client area leaves.
    for (const QRect& r : QRegion(event->rect()).subtracted(QRegion(client)))
        widgetPainter.fillRect(r, face);
    if (area.isEmpty()) return;

    QImage picture(area.size(), QImage::Format_RGB32);
    // This colour remains visible as the margin around a centred image.
    picture.fill(face);
    // Example for the origin below: a client area starting at 25, an exposed part starting at 35
    // and a scroll position of 40 give 35 - 25 + 40 = 50, so row 0 of the picture is view row 50.
    const POINT scroll = GetScrollPosition();
    // The picture's top-left in view coordinates.
    const QPoint origin(area.left() - client.left() + int(scroll.x),
                        area.top() - client.top() + int(scroll.y));
    CQSlicerDoc* doc = GetSlicerDoc();
    bool failed = false;
    int step = 0;
    if (doc && IsImageMode(doc->GetWorkMode()) && doc->GetFrameCount() > 0) {
        QPainter painter(&picture);
        // After this shift the drawing code can use view coordinates and need not know which piece
        // is being painted.
        painter.translate(-origin);
        const HWND window = qlm::HwndFromWidget(this);
        {
            // The inner block ends the device context before painter.end(), because it was made on
            // top of that painter.
            qlm::PainterDc dc(painter, window);
            const CRect update(origin.x(), origin.y(), origin.x() + area.width(),
                               origin.y() + area.height());
            failed = !DrawDocument(painter, window, dc.Handle(), update, &step);
            // What was queued for the window is done or dropped with the painter.
            d32DeleteQueue(window);
        }
        painter.end();
        if (!failed) {
            // Writes straight into the scan lines, so the first painter must have ended. The
            // feedback gets a second painter and lies above the inverted frames.
            ApplyInversions(picture, origin);
            QPainter overlay(&picture);
            overlay.translate(-origin);
            const auto docToView = [this](POINT p) {
                m_mapper.ImageToViewPoint(&p);
                return QPoint(int(p.x), int(p.y));
            };
            if (doc->GetWorkMode() == kWorkModeImageMap)
                m_mapTool->PaintOverlay(overlay, docToView);
            else
                m_tool->PaintOverlay(overlay, docToView);
        }
    }
    // Also done after a failure: what was painted up to then is shown, without frames and
    // feedback.
    widgetPainter.drawImage(area.topLeft(), picture);
    widgetPainter.end();

    if (failed && !m_paintErrorShown) {
        // Never from inside the paint: the box runs its own event loop. The
        // paints after the box fail the same way; until the document changes
        // (RefreshView) the failure is not shown once more.
        m_paintErrorShown = true;
        m_paintFailure = step;
        // The view is the timer's context object, so the call is dropped if the view is destroyed
        // first. The step is copied because the local variable is gone by then.
        QTimer::singleShot(0, this, [step] {
            ShowMessageBox(qlm::GetMainWindow(), kNoMemoryText, 0, 0, kPaintModule, kPaintSub,
                           step, FALSE);
        });
    }
}

// Mouse and keys -----------------------------------------------------------------------

void CQSlicerView::mousePressEvent(QMouseEvent* event) {
    CQSlicerDoc* doc = GetSlicerDoc();
    const QPoint pos = event->position().toPoint();
    // Presses on the tabs' row or the corner between the bars are no business of the tools.
    if (!doc || !ClientArea().contains(pos)) return CView::mousePressEvent(event);
    setFocus();
    const POINT point = WidgetToDocument(pos);
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    const int mode = doc->GetWorkMode();
    const bool tools = mode == kWorkModeSlicer || mode == kWorkModeJavaScript;
    // While a drag holds the mouse a press of another button is ignored, so it can neither start a
    // second drag nor change the cell.
    if (tools && !m_capture) {
        if (event->button() == Qt::LeftButton) {
            if (m_tool->ButtonDown(point, shift, control)) SetCapture();
        } else if (event->button() == Qt::RightButton) {
            m_tool->RightButtonDown(point);
        }
    } else if (mode == kWorkModeImageMap && event->button() == Qt::LeftButton) {
        // A map drag can outlast the button, since mouseReleaseEvent keeps the capture when
        // ButtonUp gives FALSE. The next press then arrives here and continues the shape, and the
        // capture ends once the tool is done.
        if (m_capture) {
            m_mapTool->ClickWhileCaptured(WidgetToView(pos));
            if (!m_mapTool->IsDragging()) ReleaseCapture();
        } else if (m_mapTool->ButtonDown(WidgetToView(pos), control)) {
            SetCapture();
        }
    }
    UpdateStatusPanes(nullptr);
    CView::mousePressEvent(event);
}

void CQSlicerView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    CQSlicerDoc* doc = GetSlicerDoc();
    const int mode = doc ? doc->GetWorkMode() : kWorkModeNoImage;
    const bool tools = mode == kWorkModeSlicer || mode == kWorkModeJavaScript;
    // During a drag the moves go to the tool even outside the client area; the tool has to cope
    // with such points.
    if (m_capture) {
        if (tools) m_tool->MouseMove(WidgetToDocument(pos));
        else if (mode == kWorkModeImageMap) m_mapTool->MouseMove(WidgetToView(pos));
    } else if (doc && ClientArea().contains(pos)) {
        bool set = false;
        // The slice tool gets document points, the map tool view points. Mixing them up would go
        // unnoticed at zoom 1 and fail at any other.
        if (tools) set = doc->GetLines() && m_tool->SetCursorAt(WidgetToDocument(pos));
        else if (mode == kWorkModeImageMap) set = m_mapTool->SetCursorAt(WidgetToView(pos));
        // Gives up a cursor left by an earlier position, so that the default one shows again.
        if (!set) unsetCursor();
    }
    UpdateStatusPanes(&pos);
    CView::mouseMoveEvent(event);
}

void CQSlicerView::mouseReleaseEvent(QMouseEvent* event) {
    CQSlicerDoc* doc = GetSlicerDoc();
    if (doc && m_capture && event->button() == Qt::LeftButton) {
        const int mode = doc->GetWorkMode();
        const QPoint pos = event->position().toPoint();
        // The slice tools end with the button. Only the map tool may ask to keep the capture, for
        // a shape made with several clicks.
        bool finished = true;
        if (mode == kWorkModeSlicer || mode == kWorkModeJavaScript)
            m_tool->ButtonUp(WidgetToDocument(pos));
        else if (mode == kWorkModeImageMap)
            finished = m_mapTool->ButtonUp(WidgetToView(pos)) != FALSE;
        if (finished) {
            // The capture has to go before the panes are updated, as UpdateStatusPanes returns at
            // once while it is held. CancelToolDrag clears whatever the tool still keeps of the
            // drag.
            ReleaseCapture();
            CancelToolDrag();
            // The panes were held while the mouse was captured; the edit may
            // have changed the current cell or area.
            UpdateStatusPanes(&pos);
        }
    }
    CView::mouseReleaseEvent(event);
}

void CQSlicerView::mouseDoubleClickEvent(QMouseEvent* event) {
    CQSlicerDoc* doc = GetSlicerDoc();
    if (doc && doc->GetWorkMode() == kWorkModeImageMap) {
        // The second press came before: a polygon in progress closes.
        if (m_capture && event->button() == Qt::LeftButton) {
            m_mapTool->DoubleClick();
            // The shape is complete at this point, so the capture and any remaining drag state are
            // dropped before the property bar shows the new area.
            ReleaseCapture();
            CancelToolDrag();
            qlm::DocHost().UpdatePropertyBar();
            repaint();
        }
        return;
    }
    // For the slicing tools it is a second press.
    mousePressEvent(event);
}

void CQSlicerView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && (m_capture || IsDragging())) {
        // Delete is tested apart from this and works only without a drag, so a cell or an area
        // cannot disappear while it is being moved.
        CancelDrag();
    } else if (event->key() == Qt::Key_Delete && !IsDragging()) {
        OnDeleteKey();
    }
    CView::keyPressEvent(event);
}

void CQSlicerView::focusOutEvent(QFocusEvent* event) {
    // A popup or another window taking the mouse ends a drag like a lost capture.
    if (m_capture && QWidget::mouseGrabber() != this) CancelDrag();
    CView::focusOutEvent(event);
}

// Delete means two things: in the Slicer mode the current cell loses its image, in the image map
// mode the current area is removed. Elsewhere it does nothing.
void CQSlicerView::OnDeleteKey() {
    CQSlicerDoc* doc = GetSlicerDoc();
    if (!doc) return;
    const int mode = doc->GetWorkMode();
    if (mode == kWorkModeSlicer) {
        m_tool->DeleteCellImage();
        return;
    }
    if (mode != kWorkModeImageMap) return;
    CQImageMap& map = doc->ImageMap();
    // The area's view rectangle with its handles around it.
    auto invalidateCurrent = [this, &map] {
        // Looked up on each call, because the lambda runs before and after the removal and the
        // current area is not the same one the second time.
        const CQIMArea* area = map.GetArea(map.GetCurrent());
        if (!area || !area->GetShape()) return;
        RECT r = area->GetShape()->GetRect();
        m_mapper.ImageToViewRect(&r);
        InvalidateViewRect(RECT{r.left - kHandleHalfSize, r.top - kHandleHalfSize,
                                r.right + kHandleHalfSize + 1, r.bottom + kHandleHalfSize + 1});
    };
    // Checked before RecordUndo, so that Delete without a current area leaves no empty undo item
    // behind.
    const CQIMArea* area = map.GetArea(map.GetCurrent());
    if (!area || !area->GetShape()) return;
    doc->RecordUndo(kUndoDeleteArea);
    // Must come before the removal: afterwards the old area's rectangle can no longer be found.
    // The second call covers the area that has become current and now needs its handles.
    invalidateCurrent();
    map.RemoveCurrent();
    doc->SetModifiedFlag(TRUE);
    invalidateCurrent();
    repaint();
    qlm::DocHost().UpdatePropertyBar();
}

void CQSlicerView::UpdateStatusPanes(const QPoint* widgetPos) {
    // During a drag the tools write their own text into the cell pane, and a refresh from here
    // would overwrite it.
    if (m_capture) return;
    CFrameWnd* frame = GetParentFrame();
    CStatusBar* status = frame ? frame->GetStatusBar() : nullptr;
    const CQSlicerDoc* doc = GetSlicerDoc();
    if (!status || !doc) return;
    const int mode = doc->GetWorkMode();
    if (mode == kWorkModeSlicer || mode == kWorkModeJavaScript) {
        if (const CCell* cell = doc->GetCell(doc->GetCurrentCell())) {
            // The pane shows position and size, not two corners: a cell from (10,20) to (60,50)
            // reads (10,20) - (50x30). The navigator gets the same four numbers.
            const RECT& r = cell->GetRect();
            qlm::DocHost().NavigatorShowCellRect(int(r.left), int(r.top), int(r.right - r.left),
                                                 int(r.bottom - r.top));
            status->SetPaneText(1, qlm::FormatTemplate(
                                       "%s: (%d,%d) - (%dx%d)",
                                       qlm::MakeFmtArgs(qlm::LoadString(kStrCell).c_str(),
                                                        int(r.left), int(r.top),
                                                        int(r.right - r.left),
                                                        int(r.bottom - r.top))));
        } else {
            status->DisablePane(1);
        }
    } else if (mode == kWorkModeImageMap) {
        const CQIMArea* area = doc->ImageMap().GetArea(doc->ImageMap().GetCurrent());
        if (area && area->GetShape()) {
            status->SetPaneText(1, AreaStatusText(area->GetShape()->GetRect()));
        } else {
            // Cleared and not disabled, since this mode fills the pane again as soon as an area is
            // chosen.
            status->SetPaneText(1, "");
        }
    } else if (mode == kWorkModeOptimizer) {
        m_optimizer->UpdateStatusPanes();
    } else {
        status->DisablePane(1);
        status->DisablePane(2);
    }
    // Pane 2 follows the mouse only over the image. An image 100 wide accepts x from 0 to 99;
    // outside it the last position stays in the pane.
    if (widgetPos && IsImageMode(mode)) {
        const POINT p = WidgetToDocument(*widgetPos);
        SIZE size{};
        doc->GetImageSize(&size);
        if (p.x >= 0 && p.y >= 0 && p.x < size.cx && p.y < size.cy)
            status->SetPaneText(2, qlm::FormatTemplate("x:%d, y:%d",
                                                       qlm::MakeFmtArgs(int(p.x), int(p.y))));
    }
}
