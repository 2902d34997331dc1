// The hosted walk of the main frame: the internal commands the launch-mode
// dispatch posts, each taking the next listed file, opening it and showing
// the frame; saving, leaving without saving and closing go on with the next
// file until the list is done.
#include "main_frame.h"

#include "batch_pass.h"
#include "command_ids.h"
#include "doc_host.h"
#include "files.h"
#include "hosted_dialogs.h"
#include "launch_mode.h"
#include "message.h"
#include "prefer_settings.h"
#include "slicer_app.h"
#include "slicer_doc.h"
#include "slicer_view.h"
#include "ui_settings.h"
#include "widget_services.h"

#include <algorithm>

namespace {

// Works through a list of files one posted command at a time. A handler takes the next entry,
// opens it while the frame is hidden, prepares it and shows the frame; an entry that fails posts
// the same command again, which moves on to the following one. After a save or a close, the launch
// mode decides which command is posted next. The application object holds the list and its cursor,
// and a negative cursor means that there is no walk to go on with.
constexpr UINT kTextFileNotFound = 20062;
constexpr UINT kTextCannotResize = 20009;
constexpr UINT kTextCannotImportSlices = 20033;
constexpr UINT kTextBadPreset = 20117;
constexpr UINT kTextEvenSliceFailed = 20014;
constexpr UINT kTextCannotStart = 20080;
constexpr int kLastFolderImage = 1;
constexpr int kParkedFramePosition = -3000;

// The command that goes on with the next file in a list mode; 0 where a
// close really closes.
UINT NextFileCommand() {
    // The automatic modes have no case here, so in them a save is followed by a real close.
    switch (LaunchMode) {
    case kLaunchBatch:
        return kCmdRunBatch;
    case kLaunchContextMenu:
    case kLaunchImageBrowser:
        return kCmdOpenListedFiles;
    case kLaunchPluginBatch:
        return kCmdRunPluginBatch;
    case kLaunchUrlBatch:
        return kCmdRunUrlBatch;
    default:
        return 0;
    }
}

} // namespace

// Both automatic start commands share one handler; OpenNextListedFile sets LaunchMode before it
// posts either of them.
void CMainFrame::MapHostedCommands() {
    OnCommand(kCmdRunBatch, [this] { OnRunBatch(); });
    OnCommand(kCmdOpenListedFiles, [this] { OnOpenListedFiles(); });
    OnCommand(kCmdWebEditorHandover, [this] { OnWebEditorHandover(); });
    OnCommand(kCmdStartAutoBatch, [this] { OnStartAutoBatch(); });
    OnCommand(kCmdRunPluginBatch, [this] { OnRunPluginBatch(); });
    OnCommand(kCmdStartAutoUrlBatch, [this] { OnStartAutoBatch(); });
    OnCommand(kCmdRunUrlBatch, [this] { OnRunUrlBatch(); });
    OnCommand(kCmdSaveAndExit, [this] { OnSaveAndExit(); });
    OnCommand(kCmdExitWithoutSaving, [this] { OnExitWithoutSaving(); });
}

// Returns FALSE when the open fails or there is no application object.
BOOL CMainFrame::OpenHidden(const std::string& path) {
    CQSlicerApp* app = CQSlicerApp::Current();
    if (!app) return FALSE;
    // Opening never shows the frame by itself.
    app->SetShowCommand(kShowHide);
    const bool opened = app->OpenDocumentFile(path) != nullptr;
    // The result is kept first so that the show command is put back after a failed open too;
    // otherwise later opens would stay hidden.
    app->SetShowCommand(kShowDefault);
    return opened ? TRUE : FALSE;
}

// Only the plug-in batch asks for the saved placement.
void CMainFrame::ShowHostedFrame(BOOL useSavedPlacement) {
    if (CQSlicerApp* app = CQSlicerApp::Current()) app->ShowMainFrame(TRUE, useSavedPlacement);
    IDocHost& host = qlm::DocHost();
    host.ShowModeTabs(FALSE);
    host.ShowModeTabs(TRUE);
}

// Refills the cell lists of the navigator and the rollover bar, but leaves the navigator's frame
// list alone. The work mode comes last, so the stored start mode replaces the one a handler set
// before.
void CMainFrame::RefreshHostedBars() {
    IDocHost& host = qlm::DocHost();
    UpdatePropertyBar();
    UpdateCellNavigator(0, 2);
    UpdateRolloverBar(2, 1);
    host.RefreshView(TRUE);
    if (CQSlicerDoc* doc = GetSlicerDoc()) host.SetWorkMode(*doc, PreferSettings.hostedStartWorkMode);
}

// TRUE means that the file is open and the caller can go on. After FALSE the next step, another
// command or the close, has already been arranged here, so callers just return; only a missing
// application object leads to nothing at all.
BOOL CMainFrame::OpenNextListedFile(UINT command) {
    CQSlicerApp* app = CQSlicerApp::Current();
    if (!app) return FALSE;
    app->ShowMainFrame(FALSE, FALSE);
    CQSlicerDoc* doc = GetSlicerDoc();
    if (!doc) {
        // With a negative cursor ContinueListWalk answers FALSE and does not go on with the list.
        app->m_listCursor = -1;
        OnClose();
        return FALSE;
    }
    std::string path;
    if (!app->GetNextListedFile(path)) {
        // No entry came back. A negative cursor means the list is finished; otherwise the cursor
        // still stands on an entry from which the automatic run takes over.
        if (app->m_listCursor < 0) {
            OnClose();
            return FALSE;
        }
        // The user turned the run automatic at this entry.
        const bool url = command == kCmdRunUrlBatch;
        LaunchMode = url ? kLaunchAutoUrlBatch : kLaunchAutoBatch;
        doc->OnNewDocument();
        PostCommand(url ? kCmdStartAutoUrlBatch : kCmdStartAutoBatch);
        return FALSE;
    }
    if (!FileExists(path)) {
        ShowMessageBox(nullptr, kTextFileNotFound, 0, 0, 0, 0, 0, FALSE, path.c_str());
        // Posting instead of looping lets each skipped file return to the message loop, so a row
        // of missing files does not nest calls.
        PostCommand(command);
        return FALSE;
    }
    // Drops the changed mark of the previous file before the next one replaces it.
    doc->SetModifiedFlag(FALSE);
    // A failed open has shown the document's own message.
    if (!OpenHidden(path)) {
        PostCommand(command);
        return FALSE;
    }
    return TRUE;
}

// Resizing comes before slicing, because the even grid is worked out from the size the image has
// by then. A step that cannot go on posts the command again and leaves this file unshown.
void CMainFrame::OnRunBatch() {
    if (!OpenNextListedFile(kCmdRunBatch)) return;
    CQSlicerApp* app = CQSlicerApp::Current();
    CQSlicerDoc* doc = GetSlicerDoc();
    if (!app || !doc) return;
    IDocHost& host = qlm::DocHost();
    // The JavaScript mode is kept; whatever else was set becomes the slicer mode.
    host.SetWorkMode(*doc, doc->GetWorkMode() == kWorkModeJavaScript ? kWorkModeJavaScript
                                                                     : kWorkModeSlicer);
    const BatchFlag flag = app->m_batchFlag;
    const BatchSettings& data = app->m_batchData;

    SIZE size{};
    if ((flag & kBatchResize) && doc->GetImageSize(&size) && size.cx > 0 && size.cy > 0) {
        const SIZE target = BatchResizedSize(size, data, flag);
        const int quality = int((flag & kBatchResampleMask) >> kBatchResampleShift);
        // A failed resize is reported but does not by itself end the work on this file; only a
        // document left without an image is skipped.
        if (!doc->ResizeDocument(int(target.cx), int(target.cy), TRUE, quality))
            ShowMessageBox(nullptr, kTextCannotResize, 0, 0, 0, 0, 0, TRUE);
        if (!doc->HasImage()) {
            PostCommand(kCmdRunBatch);
            return;
        }
    }

    if (flag & kBatchSlice) {
        const BOOL keepSettings = (flag & kBatchNotAllCellSettings) ? TRUE : FALSE;
        // The field picks the source of the slices: 1 a table file, 2 the preset, 0 an even grid.
        // Another value leaves the image unsliced.
        switch ((flag & kBatchSliceHowMask) >> kBatchSliceHowShift) {
        case 1:
            // An empty name or a missing table file is not treated as an error: the image is shown
            // unsliced. Only a table that exists and cannot be imported skips the file.
            if (!app->m_sliceFile.empty() && FileExists(app->m_sliceFile) &&
                !doc->ImportSliceTable(app->m_sliceFile.c_str(), keepSettings)) {
                ShowMessageBox(nullptr, kTextCannotImportSlices, 0, 0, 0, 0, 0, TRUE,
                               app->m_sliceFile.c_str());
                PostCommand(kCmdRunBatch);
                return;
            }
            break;
        case 2:
            if (!doc->ApplySlicePreset(keepSettings)) {
                ShowMessageBox(nullptr, kTextBadPreset, 0, 0, 0, 0, 0, FALSE);
                PostCommand(kCmdRunBatch);
                return;
            }
            break;
        case 0: {
            SIZE image{};
            int rows = 0;
            int columns = 0;
            // If the size cannot be read, MakeEvenGrid is called with 0 rows and 0 columns, and
            // its answer decides.
            if (doc->GetImageSize(&image)) BatchEvenGrid(image, data, &rows, &columns);
            if (!doc->MakeEvenGrid(rows, columns, TRUE)) {
                ShowMessageBox(nullptr, kTextEvenSliceFailed, 0, 0, 0, 0, 0, FALSE);
                PostCommand(kCmdRunBatch);
                return;
            }
            break;
        }
        default:
            break;
        }
    }
    RefreshHostedBars();
    ShowHostedFrame(FALSE);
}

void CMainFrame::OnOpenListedFiles() {
    if (OpenNextListedFile(kCmdOpenListedFiles)) ShowHostedFrame(FALSE);
}

// Sets the mode and the bars as the batch does, but neither resizes nor slices.
void CMainFrame::OnRunUrlBatch() {
    if (!OpenNextListedFile(kCmdRunUrlBatch)) return;
    if (CQSlicerDoc* doc = GetSlicerDoc())
        qlm::DocHost().SetWorkMode(*doc, doc->GetWorkMode() == kWorkModeJavaScript
                                             ? kWorkModeJavaScript
                                             : kWorkModeSlicer);
    RefreshHostedBars();
    ShowHostedFrame(FALSE);
}

// Needs no open document, unlike the other walks, and the end of the list closes the frame
// whatever the cursor says.
void CMainFrame::OnRunPluginBatch() {
    CQSlicerApp* app = CQSlicerApp::Current();
    if (!app) return;
    app->ShowMainFrame(FALSE, FALSE);
    std::string path;
    if (!app->GetNextListedFile(path)) {
        OnClose();
        return;
    }
    // A file the user or the plug-in removed is skipped without a word.
    if (!FileExists(path)) {
        PostCommand(kCmdRunPluginBatch);
        return;
    }
    if (app->ReadExchangeImage(path)) {
        ShowHostedFrame(TRUE);
        return;
    }
    ShowMessageBox(nullptr, kTextCannotStart, 0, 0, 0, 0, 0, TRUE);
    PostCommand(kCmdRunPluginBatch);
}

// Asks again after a file that failed to open; the loop ends with an opened file, a cancelled
// prompt or a missing document.
void CMainFrame::OnWebEditorHandover() {
    for (;;) {
        ChangeToLastFolder(kLastFolderImage);
        const std::string path = PromptImageFileName(qlm::HwndFromWidget(this), 0, 0, FALSE, FALSE);
        if (path.empty()) {
            OnClose();
            return;
        }
        RememberLastFolder(kLastFolderImage);
        CQSlicerDoc* doc = GetSlicerDoc();
        if (!doc) {
            OnClose();
            return;
        }
        doc->SetModifiedFlag(FALSE);
        if (OpenHidden(path)) {
            ShowHostedFrame(FALSE);
            return;
        }
    }
}

void CMainFrame::OnStartAutoBatch() {
    CQSlicerApp* app = CQSlicerApp::Current();
    // Without the automatic-batch dialog there is nothing to run the list.
    if (!qlm::HostedDialogs().StartAutoBatch(*this)) {
        if (app) app->m_listCursor = -1;
        OnClose();
        return;
    }
    // The frame stays alive but out of sight, parked off the screen and hidden, once the automatic
    // run has started.
    move(kParkedFramePosition, kParkedFramePosition);
    hide();
}

void CMainFrame::OnSaveAndExit() {
    CQSlicerDoc* doc = GetSlicerDoc();
    if (!doc) return;
    // A save that fails or is cancelled keeps the current file open, so nothing is lost by moving
    // on.
    if (!doc->DoSave(nullptr, TRUE)) return;
    if (const UINT next = NextFileCommand()) PostCommand(next);
    else OnClose();
}

void CMainFrame::OnExitWithoutSaving() {
    if (CQSlicerDoc* doc = GetSlicerDoc()) doc->SetModifiedFlag(FALSE);
    OnClose();
}

// TRUE means the close has been dealt with here and the frame must stay: either the document
// refused, or the next file is on its way. FALSE lets a real close go ahead.
BOOL CMainFrame::ContinueListWalk() {
    const CQSlicerApp* app = CQSlicerApp::Current();
    if (!app || (LaunchMode & 0xFF) == 0 || app->m_listCursor < 0) return FALSE;
    if (CQSlicerDoc* doc = GetSlicerDoc()) {
        if (!doc->CanCloseFrame(this)) return TRUE;
        // The document has agreed to close, so its changes no longer count when the next file
        // opens.
        doc->SetModifiedFlag(FALSE);
    }
    const UINT next = NextFileCommand();
    if (!next) return FALSE;
    PostCommand(next);
    return TRUE;
}
