// The File menu commands of the application object: opening an image, the
// thumbnail open, reopening, importing and exporting the data files, and
// handing batch and web-page batch runs to a second copy.
#include "slicer_app.h"

#include "afx_prompts.h"
#include "batch_launch.h"
#include "batch_settings.h"
#include "cmd_ui.h"
#include "codepage.h"
#include "dlg_ex_html.h"
#include "doc_host.h"
#include "command_ids.h"
#include "file_command_dialogs.h"
#include "file_commands.h"
#include "wait_cursor.h"
#include "files.h"
#include "main_frame.h"
#include "message.h"
#include "cell_navigator.h"
#include "dlg_bar_radio.h"
#include "dlg_panel.h"
#include "dlg_repeat_cell_prop.h"
#include "palette_bar.h"
#include "property_pages.h"
#include "prefer_settings.h"
#include "q32base.h"
#include "slicer_doc.h"
#include "slicer_view.h"
#include "temp_files.h"
#include "ui_settings.h"
#include "undo_manager.h"
#include "url_fetch.h"
#include "widget_services.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace {

constexpr int kModuleFileCommands = 1001;
constexpr int kSubImport = 104;
constexpr int kSubExportSlice = 1300;
constexpr int kSubUpdateHtml = 1500;
// Counted in characters, not bytes, and without the extension.
constexpr size_t kMaxDataFileTitle = 100;

// Folder kinds of the remembered folders.
constexpr int kFolderOpenImage = 1;
// Importing and exporting the same data have different kinds, so each returns to its own folder.
constexpr int kFolderImportSlice = 2;
constexpr int kFolderImportScript = 3;
constexpr int kFolderImportMap = 4;
constexpr int kFolderExportSlice = 7;
constexpr int kFolderExportScript = 8;
constexpr int kFolderExportMap = 9;
constexpr int kFolderUpdateHtml = 19;
// The class library's name of an untitled document.
constexpr UINT kStrUntitledDoc = 61443;

// The stand-ins: the file dialogs go through the prompt service, visual open
// through its library, the others are cancelled until their own dialogs are
// installed.
class StandInDialogs final : public qlm::IFileCommandDialogs {
public:
    // Cancelling makes the calling command return quietly, so a command whose dialog is not
    // installed does nothing.
    int RunBatchSheet(HWND) override { return IDCANCEL; }
    int RunFolderSearch(HWND, std::vector<std::string>*) override { return IDCANCEL; }
    int RunOpenUrl(HWND, OpenUrlResult*) override { return IDCANCEL; }
    int RunHtmlOptimizeSettings(HWND) override { return IDCANCEL; }
    // The path is written after a cancel as well, so the caller has to look at the answer before
    // using it.
    int RunSaveSlice(HWND parent, BOOL open, std::string* path) override {
        CDlgSaveSlice dialog(open, parent);
        const int answer = dialog.DoModal();
        *path = dialog.GetPathName();
        return answer;
    }
    // The visual open library's thumbnail dialog.
    int VisualOpen(VISUALOPENFILENAME* request) override { return qGetVisaulOpenFileName(request); }
};

StandInDialogs g_standIns;
qlm::IFileCommandDialogs* g_dialogs = nullptr;

// The folder of the chosen file becomes the current one, and is remembered.
void RememberChosenFolder(int kind, const std::string& path) {
    // RememberLastFolder is handed only the kind, not the folder, so the current folder has to be
    // set before it is called. A bare file name has no folder part and leaves the current folder
    // as it is.
    const std::string folder = GetFolderPart(path, TRUE);
    if (!folder.empty()) QDir::setCurrent(QString::fromStdString(folder));
    RememberLastFolder(kind);
}

size_t CharacterCount(const std::string& utf8) {
    size_t count = 0;
    // In UTF-8 the bytes 80 to BF only continue a character, so they are not counted: "é" is C3 A9
    // and counts as one.
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

HWND MainWindowHandle() { return qlm::HwndFromWidget(CMainFrame::Current()); }

} // namespace

namespace qlm {

IFileCommandDialogs& FileCommandDialogs() { return g_dialogs ? *g_dialogs : g_standIns; }
void SetFileCommandDialogs(IFileCommandDialogs* dialogs) { g_dialogs = dialogs; }

std::string WithSliceDataExtension(const std::string& path) {
    // The dot is searched for in the name alone, so one in a folder name does not matter.
    // "menu.QVS" and "menu" come back unchanged, while "menu.htm" becomes "menu.htm.qvs".
    const std::string name = GetFileNamePart(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return path;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext == "qvs" ? path : path + ".qvs";
}

bool DataFileTitleTooLong(const std::string& path) {
    // Exactly 100 characters still pass; 101 are too many.
    return CharacterCount(GetFileTitlePart(path)) > kMaxDataFileTitle;
}

} // namespace qlm

namespace {

CQSlicerDoc* ActiveSlicerDoc() {
    CMainFrame* frame = CMainFrame::Current();
    return frame ? frame->GetSlicerDoc() : nullptr;
}

// Which document commands the active document allows.
void UpdateDocumentCommand(CCmdUI& ui, UINT id) {
    const CQSlicerDoc* doc = ActiveSlicerDoc();
    // Without an image all of these commands are off, and the checks below can rely on one being
    // there.
    if (!doc || !doc->HasImage()) {
        ui.Enable(FALSE);
        return;
    }
    const int mode = doc->GetWorkMode();
    const bool lines = doc->GetLines() != nullptr;
    // Stays true for the commands the switch does not name, such as saving or updating the HTML
    // page: an image is all they need here.
    bool on = true;
    switch (id) {
    case kCmdImportSliceTable: on = mode == kWorkModeSlicer; break;
    case kCmdImportJavaScript: on = mode == kWorkModeJavaScript; break;
    case kCmdImportImageMap: on = mode == kWorkModeImageMap; break;
    case kCmdExportSliceTable: on = mode == kWorkModeSlicer && lines && doc->NeedsTable(); break;
    case kCmdExportJavaScript:
        on = mode == kWorkModeJavaScript && lines && doc->HasRolloverImages();
        break;
    case kCmdExportImageMap: on = mode == kWorkModeImageMap && doc->HasImageMap(); break;
    default: break;
    }
    ui.Enable(on);
}

} // namespace

void CQSlicerApp::MapFileCommands() {
    // The update handlers run long after this loop has ended, so each lambda keeps its own copy of
    // the id.
    for (UINT id : {kCmdImportSliceTable, kCmdImportJavaScript, kCmdImportImageMap,
                    kCmdSaveHtmlTo, kCmdExportSliceTable, kCmdExportJavaScript,
                    kCmdExportImageMap, kCmdUpdateHtml})
        OnUpdate(id, [id](CCmdUI& ui) { UpdateDocumentCommand(ui, id); });
    OnCommand(kCmdSaveHtmlTo, [this] { OnSaveHtmlTo(); });
    OnCommand(kCmdOpenFromClipboard, [this] { OnOpenFromClipboard(); });
    OnUpdate(kCmdOpenFromClipboard, [](CCmdUI& ui) {
        // The clipboard can return null, which leaves the command off. Only the presence of an
        // image is tested here; the picture itself is fetched when the command runs.
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ui.Enable(data && data->hasImage());
    });
    OnCommand(kCmdUpdateHtml, [this] { OnUpdateHtml(); });
    OnCommand(kCmdFileOpen, [this] { OnFileOpen(); });
    OnCommand(kCmdVisualOpen, [this] { OnVisualOpen(); });
    OnCommand(kCmdReopen, [this] { OnReopen(); });
    OnUpdate(kCmdReopen, [](CCmdUI& ui) {
        const CQSlicerDoc* doc = CMainFrame::Current() ? CMainFrame::Current()->GetSlicerDoc()
                                                       : nullptr;
        // OnReopen itself checks only the source path, so the conditions on the image and the
        // blank table are kept here alone.
        ui.Enable(doc && doc->HasImage() && !doc->GetSourcePath().empty() &&
                  !doc->IsBlankTable());
    });
    OnCommand(kCmdImportSliceTable, [this] { OnImportSliceTable(); });
    OnCommand(kCmdImportJavaScript, [this] { OnImportJavaScript(); });
    OnCommand(kCmdImportImageMap, [this] { OnImportImageMap(); });
    OnCommand(kCmdExportSliceTable, [this] { OnExportSliceTable(); });
    OnCommand(kCmdExportJavaScript, [this] { OnExportJavaScript(); });
    OnCommand(kCmdExportImageMap, [this] { OnExportImageMap(); });
    OnCommand(kCmdBatch, [this] { OnBatch(); });
    OnCommand(kCmdOptimizeHtmlImages, [this] { OnOptimizeHtmlImages(); });
    // Enabled without a document, since this command works on a fetched page and not on the open
    // image.
    OnUpdate(kCmdOptimizeHtmlImages, [](CCmdUI& ui) { ui.Enable(TRUE); });
}

void CQSlicerApp::OnFileOpen() {
    // Done before the dialog so that it starts in the folder last used for images. Leaving the
    // dialog does not undo this change of the current folder, but nothing new is remembered.
    ChangeToLastFolder(kFolderOpenImage);
    const std::string path = PromptImageFileName(MainWindowHandle(), 0, 10004, FALSE, FALSE);
    if (path.empty()) return;
    RememberChosenFolder(kFolderOpenImage, path);
    OpenDocumentFile(path);
}

void CQSlicerApp::OnVisualOpen() {
    ChangeToLastFolder(kFolderOpenImage);
    char result[260] = {};
    const std::string* folder = LastFolder(kFolderOpenImage);
    // The request holds bare pointers into these strings, so they are kept in locals that live
    // until the dialog has returned.
    const std::string initialFolder = folder ? *folder : std::string();
    const std::string title = qlm::CutToGb18030Bytes(qlm::LoadString(61245), 63);
    const std::string settingsKey = qlm::ProductKey() + "\\Visual Open";
    VISUALOPENFILENAME request{};
    request.lStructSize = 52;
    request.hwndOwner = MainWindowHandle();
    request.hInstance = nullptr;
    request.lpstrFile = result;
    request.nMaxFile = sizeof result;
    request.lpstrInitialDir = initialFolder.c_str();
    request.lpstrTitle = title.c_str();
    request.lpstrRegKey = settingsKey.c_str();
    if (!qlm::FileCommandDialogs().VisualOpen(&request)) return;
    // Ends the text inside the buffer even if the dialog filled it to the last byte.
    result[sizeof result - 1] = '\0';
    const std::string path = result;
    if (path.empty()) return;
    RememberChosenFolder(kFolderOpenImage, path);
    OpenDocumentFile(path);
}

void CQSlicerApp::OnReopen() {
    CMainFrame* frame = GetMainFrame();
    CQSlicerDoc* doc = frame ? frame->GetSlicerDoc() : nullptr;
    if (!doc || doc->GetSourcePath().empty()) return;
    if (ShowMessageBox(MainWindowHandle(), 61246, 0, MB_YESNO | MB_ICONQUESTION, 0, 0, 0, FALSE) !=
        IDYES)
        return;
    // The path is copied first, because reopening changes the very document it comes from and it
    // is needed again for SetPathName.
    const std::string source = doc->GetSourcePath();
    doc->OnOpenDocument(source);
    doc->SetPathName(source, FALSE);
    if (CCellNavigator* navigator = frame->GetCellNavigator()) navigator->SelectCell(0);
}

// The slicing-data file name of an import or export: ".qvs" added to a name
// with another extension, and at most 100 characters before it; "" when
// the dialog was left.
std::string CQSlicerApp::AskSliceDataFile(BOOL open, int folderKind, int sub) {
    // Runs until a usable name is given or the dialog is left. The folder is remembered before the
    // length is checked, so after a refused name the next dialog opens where the user just was.
    for (;;) {
        ChangeToLastFolder(folderKind);
        std::string path;
        if (qlm::FileCommandDialogs().RunSaveSlice(MainWindowHandle(), open, &path) != IDOK ||
            path.empty())
            return {};
        RememberChosenFolder(folderKind, path);
        // The extension is added before the length is measured, so for "menu.htm.qvs" the former
        // ".htm" counts towards the 100 characters.
        path = qlm::WithSliceDataExtension(path);
        if (!qlm::DataFileTitleTooLong(path)) return path;
        ShowMessageBox(MainWindowHandle(), 61238, 0, 0, kModuleFileCommands, sub, 0, FALSE);
    }
}

void CQSlicerApp::OnImportSliceTable() {
    CMainFrame* frame = GetMainFrame();
    CQSlicerDoc* doc = frame ? frame->GetSlicerDoc() : nullptr;
    CQSlicerView* view = frame ? frame->GetSlicerView() : nullptr;
    if (!doc || !view) return;
    const std::string path = AskSliceDataFile(TRUE, kFolderImportSlice, kSubImport);
    if (path.empty()) return;

    // Recorded before anything changes, and only once a file has been chosen. A failed import
    // takes the record away again, so Undo gets no step for it; every path that fails after this
    // line must do the same.
    doc->RecordUndo(kUndoImportSliceTable);
    // Modes 0 to 2 are kept; a higher one is changed to 0 before the data arrives. The JavaScript
    // import changes it to 1 instead.
    if (doc->GetWorkMode() > 2) view->SetWorkMode(0);
    if (doc->ImportSliceTable(path.c_str(), 0)) {
        frame->UpdatePropertyBar();
        frame->UpdateCellNavigator(0, 2);
        frame->UpdateRolloverBar(2, 1);
        view->RefreshView(TRUE);
    } else {
        doc->UndoManager().DiscardLast();
    }
    // From here on the steps run after a failed import too, so the windows match the document
    // either way.
    frame->UpdatePropertyBar();
    // The import may have changed the current cell, so it is read back now, and the same number
    // goes to the document and the navigator to keep them together.
    const int cell = doc->GetCurrentCell();
    doc->SetCurrentCell(cell);
    if (CCellNavigator* navigator = frame->GetCellNavigator()) navigator->SelectCell(cell);
    view->RefreshView(FALSE);
}

void CQSlicerApp::OnImportJavaScript() {
    CMainFrame* frame = GetMainFrame();
    CQSlicerDoc* doc = frame ? frame->GetSlicerDoc() : nullptr;
    CQSlicerView* view = frame ? frame->GetSlicerView() : nullptr;
    if (!doc || !view) return;
    ChangeToLastFolder(kFolderImportScript);
    // Unlike the slicing data, this name is used just as the prompt returns it: no extension is
    // added and no length checked here.
    const std::string path = PromptFileName(MainWindowHandle(), 61223, 61224, "qvj", FALSE);
    if (path.empty()) return;
    doc->RecordUndo(kUndoImportSliceTable);
    if (doc->GetWorkMode() > 2) view->SetWorkMode(1);
    if (!doc->ImportRolloverData(path.c_str())) doc->UndoManager().DiscardLast();
    // The folder is remembered even when the import failed, so another try starts in the same
    // place.
    RememberChosenFolder(kFolderImportScript, path);
    frame->UpdatePropertyBar();
}

void CQSlicerApp::OnImportImageMap() {
    CMainFrame* frame = GetMainFrame();
    CQSlicerDoc* doc = frame ? frame->GetSlicerDoc() : nullptr;
    CQSlicerView* view = frame ? frame->GetSlicerView() : nullptr;
    if (!doc || !view) return;
    ChangeToLastFolder(kFolderImportMap);
    const std::string path = PromptFileName(MainWindowHandle(), 10046, 10051, "qvm", FALSE);
    if (path.empty()) return;
    // As with the slicing data, the undo record comes first and is dropped on failure; here the
    // work mode is left alone.
    doc->RecordUndo(kUndoImportMap);
    if (doc->ImportImageMap(path.c_str())) {
        frame->UpdatePropertyBar();
        view->RefreshView(FALSE);
    } else {
        doc->UndoManager().DiscardLast();
    }
    RememberChosenFolder(kFolderImportMap, path);
    frame->UpdatePropertyBar();
}

void CQSlicerApp::OnExportSliceTable() {
    CMainFrame* frame = GetMainFrame();
    CQSlicerDoc* doc = frame ? frame->GetSlicerDoc() : nullptr;
    if (!doc || !doc->HasImage()) return;
    const std::string path = AskSliceDataFile(FALSE, kFolderExportSlice, kSubExportSlice);
    if (path.empty()) return;
    doc->ExportSliceTable(path.c_str());
}

void CQSlicerApp::OnExportJavaScript() {
    CMainFrame* frame = GetMainFrame();
    CQSlicerDoc* doc = frame ? frame->GetSlicerDoc() : nullptr;
    if (!doc) return;
    ChangeToLastFolder(kFolderExportScript);
    const std::string path = PromptFileName(MainWindowHandle(), 61223, 61225, "qvj", TRUE);
    if (path.empty()) return;
    doc->ExportRolloverData(path.c_str());
    RememberChosenFolder(kFolderExportScript, path);
}

void CQSlicerApp::OnExportImageMap() {
    CMainFrame* frame = GetMainFrame();
    CQSlicerDoc* doc = frame ? frame->GetSlicerDoc() : nullptr;
    if (!doc) return;
    // Comes before the file name is asked for, so it takes effect even when the dialog is then
    // left.
    frame->SyncPropertyBar();
    ChangeToLastFolder(kFolderExportMap);
    const std::string path = PromptFileName(MainWindowHandle(), 10046, 10047, "qvm", TRUE);
    if (path.empty()) return;
    doc->ExportImageMap(path.c_str());
    RememberChosenFolder(kFolderExportMap, path);
}

void CQSlicerApp::SaveSettingsForSecondCopy() {
    // A second process cannot see this one's memory, so the presets, settings, preferences and bar
    // state are written out for it. The batch commands pass this method on as a callback instead
    // of calling it themselves.
    m_presets.Save();
    SaveUiSettings();
    SavePreferSettings();
    if (CMainFrame* frame = GetMainFrame()) frame->SaveBarState("Settings\\Bars");
}

void CQSlicerApp::OnBatch() {
    const HWND owner = MainWindowHandle();
    qlm::IFileCommandDialogs& dialogs = qlm::FileCommandDialogs();
    if (dialogs.RunBatchSheet(owner) != IDOK) return;

    std::string list;
    // The batch sheet's flag decides the source: either its own file list is used as it stands, or
    // the folder is searched for files.
    if (BatchStore.flag & kBatchFileList) {
        list = BatchStore.sourceFiles;
    } else {
        std::vector<std::string> found;
        const int result = dialogs.RunFolderSearch(owner, &found);
        // The search has two failure codes besides cancel, each with its own message, so they are
        // tested before the general check for IDOK. An OK with no files found is a separate case
        // further down.
        if (result == -2) {
            ShowMessageBox(owner, 1001, 0, 0, 0, 0, 0, FALSE);
            return;
        }
        if (result == -1) {
            ShowMessageBox(owner, 20074, 0, 0, 0, 0, 0, FALSE);
            return;
        }
        if (result != IDOK) {
            ShowMessageBox(owner, 20138, 0, 0, 0, 0, 0, FALSE);
            return;
        }
        if (found.empty()) {
            ShowMessageBox(owner, 20073, 0, 0, 0, 0, 0, FALSE);
            return;
        }
        // Each path is followed by the separator, the last one too: two files give "a|b|". Code
        // that splits the list meets an empty entry at the end.
        for (const std::string& path : found) list += path + "|";
    }
    qlm::HandBatchToSecondCopy(owner, false, list, [this] { SaveSettingsForSecondCopy(); });
}

void CQSlicerApp::OnOptimizeHtmlImages() {
    const HWND owner = MainWindowHandle();
    qlm::IFileCommandDialogs& dialogs = qlm::FileCommandDialogs();
    OpenUrlResult result;
    if (dialogs.RunOpenUrl(owner, &result) != IDOK || !result.hasResult) return;
    // Downloaded files are ours to delete; a local page's files are not.
    auto deleteDownloads = [&result] {
        if (result.localHtml) return;
        for (int i = 0;; ++i) {
            // A missing entry ends the list, while an empty one is only skipped: "a||b|" deletes a
            // and b.
            const std::optional<std::string> entry = GetListItem(result.files, i, '|');
            if (!entry) break;
            if (!entry->empty()) qlm::url::DeleteDownloadedFile(*entry);
        }
    };
    if (result.downloadCancelled) {
        // Some files may have arrived before the download was cancelled, so they are removed here.
        deleteDownloads();
        return;
    }
    // Filled in before the settings dialog runs, since that dialog stores its choices in the same
    // record. The hand-over below then reads the file list back from it.
    UrlBatchStore.sourceFiles = result.files;
    if (result.localHtml) {
        // Only this one bit is set or cleared; the record's other flags stay as they were. The
        // address is emptied for a local page so that one from an earlier run does not remain.
        UrlBatchStore.flag |= kUrlBatchLocalPage;
        UrlBatchStore.address.clear();
    } else {
        UrlBatchStore.flag &= ~kUrlBatchLocalPage;
        UrlBatchStore.address = result.url;
        UrlBatchStore.userName = result.userName;
        UrlBatchStore.password = result.password;
    }
    if (dialogs.RunHtmlOptimizeSettings(owner) != IDOK) {
        deleteDownloads();
        return;
    }
    // The downloaded files are not deleted on this path: the second copy is handed their names,
    // not their contents, and still has to read them.
    qlm::HandBatchToSecondCopy(owner, true, UrlBatchStore.sourceFiles,
                               [this] { SaveSettingsForSecondCopy(); });
    // The password lives on only in the protected hand-over record.
    UrlBatchStore.password.clear();
}

void CQSlicerApp::OnSaveHtmlTo() {
    CQSlicerDoc* doc = ActiveSlicerDoc();
    if (!doc || !doc->HasImage()) return;
    std::string page;
    if (!doc->AskHtmlFileName(std::string(), &page)) return;
    // Created after the file dialog has closed, so the busy cursor covers only the saving and ends
    // with the function.
    WaitCursor wait;
    doc->OnSaveDocument(page);
}

void CQSlicerApp::OnUpdateHtml() {
    CQSlicerDoc* doc = ActiveSlicerDoc();
    if (!doc || !doc->HasImage()) return;
    // A table made without an image file needs a name first.
    if (doc->GetTitle() == qlm::LoadString(kStrUntitledDoc) &&
        !qlm::DocHost().RunTableNameDialog(*doc))
        return;
    std::string page;
    for (;;) {
        ChangeToLastFolder(kFolderUpdateHtml);
        CDlgExHTML dialog(TRUE, "htm", nullptr, 0, nullptr, MainWindowHandle());
        if (dialog.DoModal() != IDOK || dialog.GetPathName().empty()) return;
        page = dialog.GetPathName();
        RememberChosenFolder(kFolderUpdateHtml, page);
        // The limit for data files applies to the page name as well. A name that is too long
        // brings up a message and a fresh dialog in the folder just chosen.
        if (!qlm::DataFileTitleTooLong(page)) break;
        ShowMessageBox(MainWindowHandle(), 61238, 0, 0, kModuleFileCommands, kSubUpdateHtml, 0,
                       FALSE);
    }
    doc->UpdateHtmlFile(page.c_str());
}

void CQSlicerApp::OnOpenFromClipboard() {
    // The new document comes first, so the picture always goes into an empty one. If the clipboard
    // then turns out to hold no image, that empty document remains.
    OnFileNew();
    CQSlicerDoc* doc = ActiveSlicerDoc();
    // The user kept the current document.
    if (!doc || doc->HasImage()) return;
    const HWND owner = MainWindowHandle();
    const QImage clip = QGuiApplication::clipboard()->image();
    if (clip.isNull()) {
        ShowMessageBox(owner, 20051, 20053, 0, kModuleFileCommands, kSubImport, 2, FALSE);
        return;
    }
    // Every kind of bitmap becomes a 24-bit image.
    const QImage rgb = clip.convertToFormat(QImage::Format_RGB888);
    const int width = rgb.width();
    const int height = rgb.height();
    qlm::ScopedBuf pixels;
    // Until it is released, the holder frees the buffer on every early return below.
    if (rgb.isNull() || !buf32Alloc(pixels.Out(), 24, width, height, kBufKindPlain, nullptr)) {
        ShowMessageBox(owner, 20051, 0, 0, kModuleFileCommands, kSubImport, 3, TRUE);
        return;
    }
    {
        // The inner block ends the lock before the buffer is handed to the document.
        qlm::BufLock lock(pixels.Get());
        if (!lock.Pixels()) return;
        // The rows are copied one at a time because the two row lengths can differ: Qt pads each
        // line to a multiple of four bytes, so 5 pixels take 15 bytes of colour but 16 of memory.
        const std::size_t rowBytes = Buf32RowBytes(24, width);
        for (int y = 0; y < height; ++y)
            std::memcpy(lock.Pixels() + std::size_t(y) * rowBytes, rgb.constScanLine(y),
                        std::size_t(width) * 3);
    }
    // Allocated with calloc so that the fields not set below are zero; it must therefore be
    // released with free, not delete.
    auto* frame = static_cast<ImageFrame*>(std::calloc(1, sizeof(ImageFrame)));
    if (!frame) {
        ReportError(1001, kModuleFileCommands, kSubImport, 110);
        return;
    }
    frame->width = width;
    frame->height = height;
    // The frame and the holder now both point to the buffer. Exactly one of them may free it,
    // which the code after the import settles.
    frame->buffer = pixels.Get();
    if (!doc->ImportImageBuffer(frame, 1, nullptr, 0, TRUE)) {
        // A frame the image did not take is still ours.
        if (doc->DocImage().GetFrameCount() > 0 && doc->DocImage().GetFrame(0) == frame) {
            // The document's image holds the frame despite the failure, so it owns the buffer too
            // and the holder lets go. In the other case the frame is freed here and the holder
            // frees the buffer.
            pixels.Release();
        } else {
            std::free(frame);
        }
        // Cleared first, so that what is left of the failed import does not count as unsaved work
        // when OnFileNew replaces the document.
        doc->SetModifiedFlag(FALSE);
        OnFileNew();
        return;
    }
    // After a successful import the document owns the frame and its buffer; without this the
    // holder would free pixels still in use.
    pixels.Release();
    if (CMainFrame* main = GetMainFrame())
        if (CCellNavigator* navigator = main->GetCellNavigator()) navigator->SelectCell(0);
}
