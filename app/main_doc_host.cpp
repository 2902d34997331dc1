/*
 * Carries requests from document code to the main frame's view, bars and dialogs. The host
 * registers itself as the current document host when built and puts the earlier one back when
 * destroyed. Frame and view are looked up through the application at the time of a call and not
 * stored, so requests made before they exist, or after they are gone, do nothing or give a neutral
 * answer. Fetching the view also connects its optimiser pane with the navigator link, the palette
 * bar and the property panel. The dialog methods run modally and report whether the user accepted.
 */
#include "main_doc_host.h"

#include "aik_image.h"
#include "auto_width_combo.h"
#include "base_image.h"
#include "dlg_ex_html.h"
#include "dlg_full_screen.h"
#include "dlg_table_name.h"
#include "main_frame.h"
#include "owned_ptr.h"
#include "cell_navigator.h"
#include "command_ids.h"
#include "control_bars.h"
#include "dlg_bar_radio.h"
#include "dlg_optimizer.h"
#include "dlg_page_background.h"
#include "dlg_panel.h"
#include "dlg_project_info.h"
#include "dlg_repeat_cell_prop.h"
#include "dlg_table_cell.h"
#include "palette_bar.h"
#include "property_pages.h"
#include "qlmutil.h"
#include "q32file.h"
#include "slicer_doc.h"
#include "slicer_view.h"
#include "win_app.h"
#include "widget_services.h"
#include "window_service.h"

#include <QApplication>

// The frames-and-cells bar of the main frame as the optimiser pane sees it.
class CNavigatorLink final : public IOptimizerNavigator {
public:
    explicit CNavigatorLink(const CWinApp& app) : m_app(app) {}

    // Null while the frame has no navigator bar, so the pane must test the result.
    CellImageProvider* Provider() override { return Bar(); }
    int GetSelectedCell() override { return Bar() ? Bar()->GetSelectedCell() : 0; }
    int GetImageType() override { return Bar() ? Bar()->GetImageType() : 0; }
    // The count comes from the document behind the view, not from the bar as in the neighbouring
    // methods; it is 0 until a document is attached.
    int GetCellCount() override {
        CMainFrame* frame = dynamic_cast<CMainFrame*>(m_app.GetMainWnd());
        CQSlicerView* view = frame ? frame->GetSlicerView() : nullptr;
        const CQSlicerDoc* doc = view ? view->GetSlicerDoc() : nullptr;
        return doc ? doc->GetCellCount() : 0;
    }
    BOOL IsRolloverImageChanged() override { return Bar() && Bar()->IsRolloverImageChanged(); }
    BOOL IsSharedRolloverSource() override { return Bar() && Bar()->IsSharedRolloverSource(); }
    BOOL IsDocumentImageSelected() override { return Bar() && Bar()->IsDocumentImageSelected(); }
    void SetOptimizerMode(int mode) override {
        if (Bar()) Bar()->SetOptimizerMode(mode);
    }
    void SelectCell(int cell) override {
        if (Bar()) Bar()->SelectCell(cell);
    }
    // The result points into the source image and is valid only as long as that image. The area is
    // fetched only because the call delivers both.
    const COriginalFormat* GetOriginalFormat() override {
        CLMBaseImage* image = nullptr;
        CLMEArea* area = nullptr;
        if (!Bar() || !Bar()->GetSourceImageAndSettings(&image, &area) || !image) return nullptr;
        return &image->OriginalFormat();
    }
    // Both results are nulled first, so a caller never reads stale pointers when there is no bar.
    // Neither argument may be null.
    BOOL GetSourceImageAndSettings(CLMBaseImage** image, CLMEArea** area) override {
        *image = nullptr;
        *area = nullptr;
        return Bar() && Bar()->GetSourceImageAndSettings(image, area);
    }
    // The rectangle is emptied first, so it is defined even when there is no bar to fill it.
    BOOL GetSourcePart(RECT* part) override {
        *part = RECT{};
        return Bar() && Bar()->GetSourcePart(part);
    }
    // The bar yields holders, not images: the object is taken out of the first holder and cast. An
    // empty result or an object of another class gives null, and the backdrop is not used.
    CQAikImage* GetDisplayImage() override {
        COwnedPtr* image = nullptr;
        COwnedPtr* backdrop = nullptr;
        if (!Bar() || !Bar()->GetDisplayImages(&image, &backdrop) || !image) return nullptr;
        CObject* held = nullptr;
        image->Get(&held);
        return dynamic_cast<CQAikImage*>(held);
    }
    // Without a bar this answers 0, whereas CMainDocHost::NavigatorOptimizerFrame answers -1 for
    // the same case.
    int GetSelectedFrame() override { return Bar() ? Bar()->GetOptimizerFrame() : 0; }

private:
    // Looked up on every use because the frame and its bar can come and go during the life of the
    // link. A main window of another class counts as no frame.
    CCellNavigator* Bar() const {
        CMainFrame* frame = dynamic_cast<CMainFrame*>(m_app.GetMainWnd());
        return frame ? frame->GetCellNavigator() : nullptr;
    }

    // Held by reference, so the application object must outlive the link.
    const CWinApp& m_app;
};

// The host in place before is remembered ahead of the registration in the body; reading it
// afterwards would yield this object itself.
CMainDocHost::CMainDocHost(const CWinApp& app)
    : m_app(app), m_previous(&qlm::DocHost()),
      m_navigatorLink(std::make_unique<CNavigatorLink>(app)) {
    qlm::SetDocHost(this);
}

CMainDocHost::~CMainDocHost() {
    // The earlier host returns only if this one is still current. If another was installed on top,
    // that one stays in place.
    if (&qlm::DocHost() == this) qlm::SetDocHost(m_previous);
}

// The cast gives null both when there is no main window and when it is not a CMainFrame, so
// callers need a single test.
CMainFrame* CMainDocHost::Frame() const { return dynamic_cast<CMainFrame*>(m_app.GetMainWnd()); }

// More than a getter: every successful call renews the links between the optimiser pane and its
// partners, so the methods below can use the pane without any set-up order. A frame with a view
// must also have a palette bar, which is used untested. The pane receives a bare pointer to the
// navigator link, which this host continues to own.
CQSlicerView* CMainDocHost::View() const {
    CMainFrame* frame = Frame();
    CQSlicerView* view = frame ? frame->GetSlicerView() : nullptr;
    if (view) {
        view->Optimizer()->SetNavigator(m_navigatorLink.get());
        view->Optimizer()->SetPaletteBar(frame->GetPaletteBar());
        frame->GetPaletteBar()->SetPane(view->Optimizer());
        // The property panel may not exist yet; it is then linked by the first call after it
        // appears.
        if (CDlgOptiProp* panel = GetOptiProp()) {
            view->Optimizer()->SetPanel(panel);
            panel->SetPane(view->Optimizer());
        }
    }
    return view;
}

// Going through View() makes sure the pane has its navigator and palette bar before it refreshes.
void CMainDocHost::OptimizerRefresh(BOOL optimise) {
    if (CQSlicerView* view = View()) view->Optimizer()->Refresh(optimise);
}

void CMainDocHost::OptimizerOnCellChanged(BOOL after) {
    if (CQSlicerView* view = View()) view->Optimizer()->OnCellChanged(after);
}

void CMainDocHost::OptimizerUpdateReadout() {
    if (CQSlicerView* view = View()) view->Optimizer()->UpdateOptimizedReadout();
}

HWND CMainDocHost::MainWindow() { return qlm::GetMainWindow(); }

void CMainDocHost::SetMainWindowText(const std::string& text) {
    if (CMainFrame* frame = Frame()) frame->SetWindowText(text);
}

bool CMainDocHost::HasView() { return View() != nullptr; }

void CMainDocHost::ShowModeTabs(BOOL show) {
    if (CQSlicerView* view = View()) view->ShowModeTabs(show);
}

// The view shows one document. A request for a different one, or one made without a view, must not
// change what is on screen, so the base class handles it.
void CMainDocHost::SetWorkMode(CQSlicerDoc& doc, int mode) {
    CQSlicerView* view = View();
    if (view && view->GetSlicerDoc() == &doc) view->SetWorkMode(mode);
    else IDocHost::SetWorkMode(doc, mode);
}

void CMainDocHost::RefreshView(BOOL recalcLayout) {
    if (CQSlicerView* view = View()) view->RefreshView(recalcLayout);
}

BOOL CMainDocHost::HasPreviewBrowser() {
    const CQSlicerView* view = View();
    return view && view->HasBrowser() ? TRUE : FALSE;
}

void CMainDocHost::StopPreviewBrowser() {
    if (CQSlicerView* view = View()) view->StopBrowser();
}

void CMainDocHost::NavigatePreviewBrowser(const std::string& page) {
    if (CQSlicerView* view = View()) view->NavigateBrowser(page);
}

// The view and the status bar are tested separately, so the panes are cleared even when there is
// no view to reset.
void CMainDocHost::ResetViewForEmptyDocument() {
    if (CQSlicerView* view = View()) view->ResetForEmptyDocument();
    // The cell and position panes spoke of the document that is gone.
    if (CStatusBar* status = Frame() ? Frame()->GetStatusBar() : nullptr) {
        status->SetPaneText(1, "");
        status->SetPaneText(2, "");
    }
}

void CMainDocHost::InvertCellFrame() {
    if (CQSlicerView* view = View()) view->InvertCellFrame();
}

void CMainDocHost::InvertRolloverMarks() {
    if (CQSlicerView* view = View()) view->InvertRolloverMarks();
}

void CMainDocHost::ClearRefreshOnFirstUpdate() {
    if (CQSlicerView* view = View()) view->ClearRefreshOnInitialUpdate();
}

void CMainDocHost::InvalidateViewRect(const RECT& rect) {
    if (CQSlicerView* view = View()) view->InvalidateViewRect(rect);
}

// Only the view showing this document has the zoom that applies to it; for another document the
// base class decides the result.
void CMainDocHost::ZoomPoint(const CQSlicerDoc& doc, POINT* point) {
    CQSlicerView* view = View();
    if (view && view->GetSlicerDoc() == &doc) view->ZoomPoint(point);
    else IDocHost::ZoomPoint(doc, point);
}

// Without a view the point is set to 0,0 along with the FALSE, so the caller's original
// coordinates are lost.
BOOL CMainDocHost::MapPanePoint(POINT* point) {
    CQSlicerView* view = View();
    if (view) return view->MapPanePoint(point);
    *point = POINT{0, 0};
    return FALSE;
}

void CMainDocHost::UpdateCellNavigator(int frames, int cells) {
    if (CMainFrame* frame = Frame()) frame->UpdateCellNavigator(frames, cells);
}

void CMainDocHost::UpdateRolloverBar(int kind, int event) {
    if (CMainFrame* frame = Frame()) frame->UpdateRolloverBar(kind, event);
}

void CMainDocHost::UpdatePropertyBar() {
    if (CMainFrame* frame = Frame()) frame->UpdatePropertyBar();
}

void CMainDocHost::SyncPropertyBar() {
    if (CMainFrame* frame = Frame()) frame->SyncPropertyBar();
}

void CMainDocHost::SaveBarsForMode(int newMode, int oldMode, BOOL selectPage) {
    if (CMainFrame* frame = Frame()) frame->SaveBarsForMode(newMode, oldMode, selectPage);
}

// The panel is given the frame's navigator as it stands, which may be null if that bar does not
// exist.
void CMainDocHost::InitRolloverPanel() {
    CMainFrame* frame = Frame();
    if (frame && frame->GetRolloverBar())
        frame->GetRolloverBar()->InitPanel(frame->GetCellNavigator());
}

// 0 stands for a missing navigator as well as for whatever type the bar itself numbers 0.
int CMainDocHost::NavigatorImageSourceType() {
    CMainFrame* frame = Frame();
    return frame && frame->GetCellNavigator() ? frame->GetCellNavigator()->GetImageType() : 0;
}

// The success result is ignored: image starts as null, and that is what the caller gets when there
// is no bar or the bar sets nothing.
CQAikImage* CMainDocHost::NavigatorSourceImage() {
    CMainFrame* frame = Frame();
    CLMBaseImage* image = nullptr;
    CLMEArea* area = nullptr;
    if (frame && frame->GetCellNavigator())
        frame->GetCellNavigator()->GetSourceImageAndSettings(&image, &area);
    return image;
}

// -1 lets the caller tell a missing navigator from frame 0.
int CMainDocHost::NavigatorOptimizerFrame() {
    CMainFrame* frame = Frame();
    return frame && frame->GetCellNavigator() ? frame->GetCellNavigator()->GetOptimizerFrame() : -1;
}

void CMainDocHost::NavigatorSetRefreshPending() {
    CMainFrame* frame = Frame();
    if (frame && frame->GetCellNavigator()) frame->GetCellNavigator()->SetRefreshPending(TRUE);
}

void CMainDocHost::NavigatorResetImageType() {
    CMainFrame* frame = Frame();
    if (frame && frame->GetCellNavigator()) frame->GetCellNavigator()->ResetImageType();
}

void CMainDocHost::NavigatorSelectCell(int cell) {
    CMainFrame* frame = Frame();
    if (frame && frame->GetCellNavigator()) frame->GetCellNavigator()->SelectCell(cell);
}

// The rollover bar shows the same rectangle, also while lines are dragged.
void CMainDocHost::NavigatorShowCellRect(int x, int y, int width, int height) {
    CMainFrame* frame = Frame();
    if (frame && frame->GetCellNavigator())
        frame->GetCellNavigator()->ShowCellRect(x, y, width, height);
    // Tested apart from the navigator, so either bar is updated when the other is missing.
    if (frame && frame->GetRolloverBar())
        frame->GetRolloverBar()->ShowImageRect(x, y, width, height);
}

void CMainDocHost::SetCustomBrowserButtonIcon(const std::string& path) {
    if (CMainFrame* frame = Frame()) frame->SetCustomBrowserButtonIcon(path);
}

// Needs no frame, since the lookup is a static function of the frame class.
std::string CMainDocHost::GetBrowserPath(int kind) { return CMainFrame::GetBrowserPath(kind); }

namespace {
// The buffer of an image's first frame, 0 without one.
HBUF FirstFrameBuffer(const CQAikImage* image) {
    // An absent image and an image without a first frame both lead to 0, so the dialogs below can
    // be called with either.
    const ImageFrame* frame = image ? image->GetFrame(0) : nullptr;
    return frame ? frame->buffer : 0;
}
} // namespace

// A null request counts as a cancel. The rectangle and the dialog size are passed by address, so
// what QlmCrop writes there stays in the request even when it answers 0; only fromOriginal is held
// back.
int CMainDocHost::RunCropDialog(CropRequest* request) {
    if (!request) return 0;
    int fromOriginal = 0;
    const int answer = QlmCrop(MainWindow(), FirstFrameBuffer(request->source),
                               FirstFrameBuffer(request->work), &request->rect, &fromOriginal,
                               &request->dialogWidth, &request->dialogHeight);
    // Copied only on acceptance, so a cancelled dialog leaves the caller's earlier choice alone.
    // Any nonzero value becomes TRUE.
    if (answer) request->fromOriginal = fromOriginal ? TRUE : FALSE;
    return answer;
}

// Works like the crop dialog: width, height and quality are handed over by address, while
// fromOriginal goes through a local and reaches the request only after a nonzero answer.
int CMainDocHost::RunResampleDialog(ResampleRequest* request) {
    if (!request) return 0;
    int fromOriginal = 0;
    const int answer = QlmResample(MainWindow(), FirstFrameBuffer(request->source),
                                   FirstFrameBuffer(request->work), &request->width,
                                   &request->height, &request->quality, &fromOriginal);
    if (answer) request->fromOriginal = fromOriginal ? TRUE : FALSE;
    return answer;
}

void CMainDocHost::Beep() { QApplication::beep(); }

// fileName goes in as the proposed name and comes out as the chosen one; it must not be null and
// is unchanged after a cancel.
BOOL CMainDocHost::RunHtmlSaveDialog(CQSlicerDoc& doc, std::string* fileName) {
    CDlgExHTML dialog(FALSE, "htm", fileName->c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                      nullptr, MainWindow());
    // Capturing the document by reference is sound only because the dialog is modal and destroyed
    // before this method returns.
    dialog.SetRefreshPreview([&doc] { doc.RefreshPreview(); });
    if (dialog.DoModal() != IDOK) return FALSE;
    *fileName = dialog.GetPathName();
    return TRUE;
}

BOOL CMainDocHost::RunTableNameDialog(CQSlicerDoc& doc) {
    CDlgTableName dialog(MainWindow(), doc.GetTableKey());
    if (dialog.DoModal() != IDOK) return FALSE;
    // The name goes into the document first, and the window text is then read back from it, so the
    // caption follows the document's own title.
    doc.SetPathName(dialog.GetName());
    SetMainWindowText(doc.GetTitle());
    return TRUE;
}

// The source carries pointers to the document's background and to the frame's navigator, so both
// must stay alive until the dialog closes. Without a frame the dialog has no owner and no cell
// provider.
BOOL CMainDocHost::RunFullScreenPreview(CQSlicerDoc& doc) {
    CMainFrame* frame = Frame();
    FullScreenSource source;
    source.background = &doc.PageBackground();
    doc.WorkImage().GetSize(&source.imageWidth, &source.imageHeight);
    source.cells = frame ? frame->GetCellNavigator() : nullptr;
    source.cellCount = doc.GetCellCount();
    CDlgFullScreen dialog(frame, source);
    return dialog.DoModal() == IDOK;
}

int CMainDocHost::FavoritesBoxCount() {
    CMainFrame* frame = Frame();
    const CAutoWidthCombo* box = frame ? frame->GetFavoritesCombo() : nullptr;
    return box ? box->count() : 0;
}

// An index of -1, meaning nothing is selected, fails the same test as entries 0 and 1, and folder
// is then untouched. Index 2 is the first that can name a folder.
BOOL CMainDocHost::GetSelectedFavoriteFolder(std::string* folder) {
    CMainFrame* frame = Frame();
    const CAutoWidthCombo* box = frame ? frame->GetFavoritesCombo() : nullptr;
    // The organise entry and the separator come first.
    if (!box || box->currentIndex() <= 1) return FALSE;
    *folder = box->itemData(box->currentIndex()).toString().toStdString();
    // An entry without a stored path also gives FALSE, but by then folder has been overwritten
    // with an empty string.
    return folder->empty() ? FALSE : TRUE;
}

// The document's dialogs, owned by the main window.
BOOL CMainDocHost::RunNewTableDialog(NewTableValues* values) {
    CDlgNewTable dialog(qlm::WidgetFromHwnd(MainWindow()));
    // A cancel leaves values as they were. On acceptance all four are replaced together, in the
    // order width, height, rows, columns, which must match the order of the structure's members.
    if (dialog.DoModal() != IDOK) return FALSE;
    *values = {dialog.m_width, dialog.m_height, dialog.m_rows, dialog.m_columns};
    return TRUE;
}

// The string argument is unnamed and ignored. The dialog gets the document and the cell number, so
// there is nothing to copy back here after OK.
BOOL CMainDocHost::RunCellPropertiesDialog(CQSlicerDoc& doc, int cell, const std::string&) {
    CDlgCellProperties dialog(doc, cell, qlm::WidgetFromHwnd(MainWindow()));
    return dialog.DoModal() == IDOK;
}

BOOL CMainDocHost::RunTablePropertiesDialog(CQSlicerDoc& doc) {
    // The dialog gets the table's background and the size of the work image, not the document, so
    // this size is the one at the moment of opening.
    CDlgTableProperties dialog(doc.TableBackground(), doc.WorkImage().Width(),
                               doc.WorkImage().Height(), qlm::WidgetFromHwnd(MainWindow()));
    return dialog.DoModal() == IDOK;
}

BOOL CMainDocHost::RunPageBackgroundDialog(CQSlicerDoc& doc) {
    CDlgPageBackground dialog(doc.PageBackground(), qlm::WidgetFromHwnd(MainWindow()));
    return dialog.DoModal() == IDOK;
}

BOOL CMainDocHost::RunEvenSliceDialog(CQSlicerDoc& doc) {
    CDlgEvenSlice dialog(doc, qlm::WidgetFromHwnd(MainWindow()));
    return dialog.DoModal() == IDOK;
}

BOOL CMainDocHost::RunRepeatCellPropsDialog(CQSlicerDoc& doc) {
    CDlgRepeatCellProp dialog(doc, qlm::WidgetFromHwnd(MainWindow()));
    return dialog.DoModal() == IDOK;
}

BOOL CMainDocHost::RunAnimationDialog(CQAikImage* image) {
    CDlgAnimation dialog(qlm::WidgetFromHwnd(MainWindow()));
    // The image has to be set before the modal loop starts, since the constructor takes only the
    // owner.
    dialog.SetImage(image);
    return dialog.DoModal() == IDOK;
}

// Nothing is returned, so a caller cannot tell OK from cancel here.
void CMainDocHost::RunProjectInfoDialog(CQSlicerDoc& doc) {
    CDlgProjectInfo dialog(doc, qlm::WidgetFromHwnd(MainWindow()));
    dialog.DoModal();
}
