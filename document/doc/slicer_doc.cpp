/*
 * Runs the life of one slicer document: it is built, emptied, filled from an image file, saved as
 * an HTML page with its images, and closed. Opening empties the document, resets it through
 * OnNewDocument, loads the image, lays a one-by-one grid over it and then sets the cells' formats
 * and comments before the user interface is refreshed. The cells, lines, images and undo steps are
 * shared by these stages, while launch mode and preferences choose the branches. File-scope state
 * remembers the active document.
 */
#include "slicer_doc.h"

#include "archive.h"
#include "batch_outputs.h"
#include "batch_settings.h"
#include "browsers.h"
#include "cell_owner.h"
#include "command_ids.h"
#include "doc_preview.h"
#include "file_exception.h"
#include "files.h"
#include "frame_wnd.h"
#include "launch_mode.h"
#include "message.h"
#include "prefer_settings.h"
#include "q32comm.h"
#include "rollover_state.h"
#include "temp_files.h"
#include "ui_settings.h"
#include "view.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Does not own the document. The constructor sets it and the destructor clears it, so it is null
// when no document has registered.
CQSlicerDoc* g_active = nullptr;

// The eyedropper: the view's tool of a new document.
constexpr int kInitialTool = 32789;
// The remembered folder the page writer takes the page's folder from.
constexpr int kPageFolderKind = 19;
// The class library's "failed to open document" prompt.
constexpr UINT kFailedToOpenDoc = 0xF103;

constexpr UINT kMsgCannotOpenImage = 20004;
constexpr UINT kNoMemory = 1001; // the common library's out-of-memory text
constexpr int kModuleDocument = 3001;
constexpr int kSubOpen = 500;

// The spacer image the preview page is written with.
constexpr const char* kSpacerImageName = "lmp-shim.gif";

// Messages of the common library for failed opens and saves.
constexpr UINT kErrDiskFull = 2001;
constexpr UINT kErrBadFormat = 4006;
constexpr UINT kErrGeneric = 4007;
constexpr UINT kErrFileNotFound = 4016;
constexpr UINT kErrAccessDeniedLoad = 4020;
constexpr UINT kErrAccessDeniedSave = 4021;

} // namespace

// Only the low byte of the rollover mode decides the multi-cell setting: 0x100 masks to 0 and
// gives 1, while 0x101 masks to 1 and gives 0.
CQSlicerDoc::CQSlicerDoc() {
    m_multiCellRollover = (PreferSettings.rolloverMode & 0xFF) == 0 ? 1 : 0;
    m_showRollover = PreferSettings.rolloverEvent;
    // Browser kinds count from 1 and the array from 0, so kind 3 lands in slot 2. GetBrowserPath
    // uses the same shift.
    for (int kind = 1; kind <= 3; ++kind)
        m_browserPaths[std::size_t(kind - 1)] = qlm::DocHost().GetBrowserPath(kind);
    m_tableBackground.m_enabled = 0;
    m_tableBackground.m_isFile = 0;
    m_tableBackground.SetColor(CCellImageSource::kWhite);
    m_undo.SetRedoEnabled(TRUE);
    m_undo.SetLimit(PreferSettings.undoLevels);
    RegisterCommands();
    // The newest document takes over both active pointers, replacing an earlier one without
    // telling it.
    g_active = this;
    qlm::SetActiveCellOwner(this);
}

CQSlicerDoc::~CQSlicerDoc() {
    // Cells first: they may still ask their owner while they go.
    m_cells.clear();
    m_lines.reset();
    m_tableBackground.ReleaseImages();
    m_frameImage.reset();
    ReleaseTemporaryRolloverSlot();
    for (std::size_t i = 0; i < m_rolloverOutputs.size(); ++i) {
        m_rolloverStateImages[i].Clear();
        m_rolloverOutputs[i].reset();
    }
    // The state image at index 4 is cleared on its own because the loop above runs over the output
    // slots, not over the state images.
    m_rolloverStateImages[4].Clear();
    DeletePreviewFiles();
    m_emphasisArea.RemoveAll();
    // A document created later may have taken over these pointers, so each is cleared only while
    // it still refers to this one.
    if (g_active == this) g_active = nullptr;
    if (qlm::GetActiveCellOwner() == this) qlm::SetActiveCellOwner(nullptr);
}

CQSlicerDoc* CQSlicerDoc::GetActive() { return g_active; }

void CQSlicerDoc::RegisterCommands() {
    RegisterEditCommands();
    RegisterImageCommands();
    RegisterUndoCommands();
    RegisterSnapCommands();
    RegisterCellCommands();
    RegisterPreviewCommands();
    RegisterSaveCommands();
}

// The request to add the path to the recent-files list is dropped: the base class is given FALSE
// whatever the caller asks.
void CQSlicerDoc::SetPathName(const std::string& path, BOOL addToMru) {
    (void)addToMru;
    CDocument::SetPathName(path, FALSE);
}

BOOL CQSlicerDoc::IsModified() const { return CDocument::IsModified(); }

// The key is the title part of the document's file name. A document without a path, or whose path
// yields no title, gets the fixed name, so the result is never empty.
std::string CQSlicerDoc::GetTableKey() const {
    const std::string& path = GetPathName();
    if (path.empty()) return "LumivoPro";
    const std::string name = GetFileTitlePart(path);
    return name.empty() ? std::string("LumivoPro") : name;
}

const std::string& CQSlicerDoc::GetBrowserPath(int kind) const {
    // Static, so the reference returned for a kind outside 1 to 3 stays valid after the call.
    static const std::string empty;
    if (kind < 1 || kind > 3) return empty;
    return m_browserPaths[std::size_t(kind - 1)];
}

void CQSlicerDoc::SetBrowserPaths(const std::string& ie, const std::string& netscape,
                                  const std::string& custom) {
    // The order must match the browser kinds: kind 1 reads the first slot, kind 2 the second and
    // kind 3 the custom one.
    m_browserPaths = {ie, netscape, custom};
    // With automatic detection the two are found again each time.
    if (PreferSettings.browserDetection == 0) {
        SetCustomIEPath(ie.c_str());
        SetCustomNNPath(netscape.c_str());
    }
    SetCustomBrowserPath(custom.c_str());
    if (LaunchMode == kLaunchPlain) qlm::DocHost().SetCustomBrowserButtonIcon(custom);
}

// Gives null for an index outside the list, including the -1 that m_currentCell holds when no cell
// is current. The document keeps ownership, so the pointer must not outlive the cell's place in
// m_cells.
CCell* CQSlicerDoc::GetCell(int index) const {
    if (index < 0 || index >= int(m_cells.size())) return nullptr;
    return m_cells[std::size_t(index)].get();
}

void CQSlicerDoc::TellOptimizer(BOOL after) {
    if (m_workMode == kWorkModeOptimizer) qlm::DocHost().OptimizerRefresh(after);
}

void CQSlicerDoc::ShowLoadedDocument() {
    IDocHost& host = qlm::DocHost();
    host.ShowModeTabs(TRUE);
    m_slicerZoom = 1;
    m_optimizerZoom = 1;

    host.UpdateCellNavigator(2, 2);
    // The rollover bar takes the scope from the preference again.
    qlm::SetRolloverScopeCode(kRolloverScopeNone);
    host.InitRolloverPanel();
    host.UpdateRolloverBar(2, 1);
    host.UpdatePropertyBar();

    // Plain launches and hosted ones each have their own preference for the mode a loaded document
    // starts in.
    const int mode = LaunchMode == kLaunchPlain ? PreferSettings.plainStartWorkMode
                                                : PreferSettings.hostedStartWorkMode;
    host.SetWorkMode(*this, mode);
    if (LaunchMode == kLaunchPlain) host.SetCustomBrowserButtonIcon(m_browserPaths[2]);
}

void CQSlicerDoc::DeletePreviewFiles() {
    if (m_previewPagePath.empty()) return;
    // The preview page is ours and lives in the temporary folder; a path
    // anywhere else is never deleted (it could be a page the user keeps).
    if (!qlm::IsInsideTempRoot(m_previewPagePath)) return;
    // The spacer lies in the page's own folder, and the name is appended directly, so the folder
    // part has to end in its separator. Results of the removals are ignored: a file that is
    // already gone does no harm, which lets this run more than once for the same path.
    const std::string spacer = GetFolderPart(m_previewPagePath, FALSE) + kSpacerImageName;
    std::remove(spacer.c_str());
    std::remove(m_previewPagePath.c_str());
}

void CQSlicerDoc::SetModifiedFlag(BOOL modified) {
    CDocument::SetModifiedFlag(modified);
    // Only a change makes the preview stale. Clearing the flag, as after a save, leaves the
    // preview's state alone, yet the title is refreshed in both cases.
    if (modified) SetPreviewStale();
    // An empty text makes the main frame compose its title again.
    qlm::DocHost().SetMainWindowText("");
}

// Drops the contents but leaves the document object usable; both opening and closing come through
// here. The view is reset first, while the cells and images it may show still exist.
void CQSlicerDoc::DeleteContents() {
    IDocHost& host = qlm::DocHost();
    if (host.HasView()) host.ResetViewForEmptyDocument();

    m_workMode = kWorkModeNoImage;
    m_emphasisArea.RemoveAll();
    m_imageMap.RemoveAll();
    m_cells.clear();
    m_lines.reset();
    m_currentCell = -1;
    m_frameImage.reset();
    ReleaseTemporaryRolloverSlot();
    for (auto& output : m_rolloverOutputs) output.reset();

    m_docImage.Clear();
    m_pageBackground.Clear();
    m_workImage.Clear();
    for (CLMBaseImage& image : m_rolloverStateImages) image.Clear();

    // The path stays: the next new document forgets it.
    DeletePreviewFiles();

    m_undo.Clear();
    // Comes last so that the emptied document ends unmodified, whatever the steps above did to the
    // flag.
    SetModifiedFlag(FALSE);
}

// Puts every setting back to that of an empty document. OnOpenDocument calls it twice when loading
// fails: once before the load and once more to discard what was half built.
BOOL CQSlicerDoc::OnNewDocument() {
    if (!CDocument::OnNewDocument()) return FALSE;

    m_slicerZoom = 1;
    m_optimizerZoom = 1;
    m_lines.reset();
    m_currentFrame = -1;
    m_currentCell = -1;
    // Slicer mode holds just while the bars are reset below; the method ends in kWorkModeNoImage.
    m_workMode = kWorkModeSlicer;
    m_currentTool = kInitialTool;
    m_frameImage.reset();
    ReleaseTemporaryRolloverSlot();
    for (auto& output : m_rolloverOutputs) output.reset();
    m_rolloverPreview.reset();

    // -1 stands for an unknown size, the same value OnOpenDocument stores when the file cannot be
    // found.
    m_sourceFileSize = -1;
    m_sourcePath.clear();
    // DeletePreviewFiles finds its files by this path alone, so they have to be deleted before it
    // is cleared.
    m_previewPagePath.clear();

    // Disabled, a colour, white; no image and no path.
    m_tableBackground.SetImage(nullptr, nullptr, nullptr);
    m_tableBackground.ResetSourcePicture();
    m_tableBackground.ReleaseImages();
    m_tableBackground.m_enabled = 0;
    m_tableBackground.m_isFile = 0;
    m_tableBackground.SetColor(CCellImageSource::kWhite);

    for (CLMBaseImage& image : m_rolloverStateImages) image.Clear();
    for (COwnedPtr& cache : m_displayCaches) cache.Reset();
    for (CLMEArea& area : m_rolloverAreas) area.RemoveAll();

    IDocHost& host = qlm::DocHost();
    if (host.HasView()) {
        host.ShowModeTabs(FALSE);
        host.SaveBarsForMode(kWorkModeSlicer, kWorkModePreview, TRUE);
        host.UpdateCellNavigator(2, 2);
        host.UpdateRolloverBar(2, 1);
        host.UpdatePropertyBar();
    }

    m_workMode = kWorkModeNoImage;
    m_blankTable = false;
    m_pageSaved = false;
    m_favoritesSaved = false;
    // Resetting the table background above counts as a change; an empty
    // document has nothing to save.
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CQSlicerDoc::OnOpenDocument(const std::string& path) {
    // The class library's part: the file must open for reading; nothing is
    // read through an archive, the document is only emptied.
    {
        // Opening the file serves as a test before anything is discarded: if it fails, the current
        // document is left as it was.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            const auto error = CFileException::FromSystemError(errno, path);
            ReportSaveLoadException(path.c_str(), &error, FALSE, kFailedToOpenDoc);
            return FALSE;
        }
        ::close(fd);
        DeleteContents();
    }

    OnNewDocument();
    m_pageBackground.LoadFromPreferences();

    const BOOL loaded = LoadImageFile(path.c_str());
    // The grid is tried only after a successful load. It supplies the cells that the format and
    // comment steps below go through.
    if (!loaded || !MakeEvenGrid(1, 1, TRUE)) {
        // The Part's text, then the cause the load recorded in the user's words.
        const DllErrInfo info = c32GetDLLErrInfo();
        // The recorded error is used only if the load itself failed and left one. A failed grid,
        // or a load that recorded nothing, is reported as text 1001, out of memory.
        const UINT cause = !loaded && info.set ? info.id : kNoMemory;
        ShowMessageBox(nullptr, kMsgCannotOpenImage, cause, MB_OK, kModuleDocument, kSubOpen, 10,
                       FALSE, path.c_str());
        OnNewDocument();
        SetModifiedFlag(FALSE);
        qlm::DocHost().SetMainWindowText(GetTitle());
        return FALSE;
    }

    bool detect = false;
    // Batch launches follow the detect flag of their own settings store and apply the default
    // presets, whereas other launches follow the user's preference and apply the format with the
    // cells' options kept.
    switch (LaunchMode) {
    case kLaunchAutoBatch:
    case kLaunchBatch:
        detect = (BatchStore.flag & kBatchDetectSettings) != 0;
        if (detect) ApplyCellFormats();
        break;
    case kLaunchAutoUrlBatch:
    case kLaunchUrlBatch:
        detect = (UrlBatchStore.flag & kUrlBatchDetectSettings) != 0;
        if (detect) ApplyCellFormats();
        break;
    default:
        if (PreferFlags & kPreferDetectSettings) ApplyOriginalFormats();
        break;
    }
    CopyCommentToCells();

    m_sourcePath = path;
    DWORD size = 0;
    m_sourceFileSize = FileExists(path, &size) ? int(size) : -1;

    // A freshly opened image counts as modified because no page has been written from it yet; a
    // successful OnSaveDocument clears the flag.
    SetModifiedFlag(TRUE);
    SetPathName(path);

    ShowLoadedDocument();

    ResetRolloverTargets(TRUE);
    m_blankTable = false;
    qlm::DocHost().ClearRefreshOnFirstUpdate();
    return TRUE;
}

// Any step that fails returns FALSE before the modified flag is cleared, so the document still
// counts as unsaved.
BOOL CQSlicerDoc::OnSaveDocument(const std::string& path) {
    IDocHost& host = qlm::DocHost();
    host.SyncPropertyBar();
    if (!PrepareSaveFolders(path.c_str())) return FALSE;

    // An automatic URL batch never writes a page. An automatic file batch leaves it out only for a
    // single cell with the flag set: with two cells the page is written even if the flag is on.
    const BOOL imagesOnly =
        LaunchMode == kLaunchAutoUrlBatch ||
        (LaunchMode == kLaunchAutoBatch && GetCellCount() == 1 &&
         (BatchStore.flag & kBatchNoHtmlUnsliced) != 0);
    // The output is claimed only when a page will be written; an images-only run skips the claim.
    if (!imagesOnly && !qlm::ClaimBatchOutput(path)) return FALSE;

    // The page writer takes the page's folder from the page-folder setting.
    std::string* pageFolder = LastFolder(kPageFolderKind);
    std::string savedFolder;
    if (pageFolder) {
        savedFolder = *pageFolder;
        *pageFolder = GetFolderPart(path, TRUE);
    }
    const BOOL written = SaveHtml(path.c_str(), kHtmlPage, imagesOnly);
    // The user's remembered folder is put back before the result is checked, so a failed save does
    // not leave it pointing at the page's folder.
    if (pageFolder) *pageFolder = savedFolder;
    if (!written) return FALSE;

    if (LaunchMode == kLaunchWebEditor && m_handToEditor && !qlm::HandPageToWebEditor(path))
        return FALSE;

    SetModifiedFlag(FALSE);
    host.SetMainWindowText(GetTitle());
    return TRUE;
}

void CQSlicerDoc::OnCloseDocument() {
    // The class library's close: the frames showing the document go, then
    // its contents. The template keeps the document itself.
    std::vector<CFrameWnd*> frames;
    // Several views can share one frame, so each frame is collected once. Destruction waits until
    // the list is complete, since taking a window down while walking the views could change what
    // is being walked.
    for (CView* view : GetViews())
        if (CFrameWnd* frame = view->GetParentFrame();
            frame && std::find(frames.begin(), frames.end(), frame) == frames.end())
            frames.push_back(frame);
    for (CFrameWnd* frame : frames) frame->DestroyWindow();
    DeleteContents();
}

// Turns an exception into one message for the user. A null exception, or one of another type,
// matches none of the casts and gives the general text 4007; a CUserException ends the call with
// no message.
void CQSlicerDoc::ReportSaveLoadException(const char* path, const std::exception* e, BOOL saving,
                                          UINT defaultId) {
    (void)defaultId;
    UINT id = kErrGeneric;
    std::string argument;
    if (dynamic_cast<const CUserException*>(e)) return;
    if (const auto* archive = dynamic_cast<const CArchiveException*>(e)) {
        switch (archive->m_cause) {
        case CArchiveException::endOfFile:
        case CArchiveException::badIndex:
        case CArchiveException::badClass:
        case CArchiveException::badSchema:
            id = kErrBadFormat;
            break;
        default:
            id = kErrGeneric;
            break;
        }
    } else if (const auto* file = dynamic_cast<const CFileException*>(e)) {
        // The name stored in the exception wins over the caller's path, and a null path becomes an
        // empty string. It reaches the message only for a missing file or bad path.
        const std::string name = !file->m_fileName.empty() ? file->m_fileName
                                 : path                    ? std::string(path)
                                                           : std::string();
        switch (file->m_cause) {
        case CFileException::fileNotFound:
        case CFileException::badPath:
            id = kErrFileNotFound;
            argument = name;
            break;
        case CFileException::accessDenied:
            // Refused access gives 4021 while saving and 4020 while loading.
            id = saving ? kErrAccessDeniedSave : kErrAccessDeniedLoad;
            break;
        case CFileException::diskFull:
            id = kErrDiskFull;
            break;
        default:
            id = kErrGeneric;
            break;
        }
    }
    // The system's cause (read-only file system, disk full …) goes with the
    // message as its error information.
    BOOL errorInfo = FALSE;
    if (const auto* file = dynamic_cast<const CFileException*>(e); file && file->m_osError) {
        // Earlier error information is wiped first, so the message cannot show a cause left over
        // from another failure.
        c32ResetDLLErrInfo();
        c32SetDLLErrCause(file->m_osError);
        errorInfo = TRUE;
    }
    if (!argument.empty())
        ShowMessageBox(nullptr, id, 0, 0, 0, 0, 0, errorInfo, argument.c_str());
    else
        ShowMessageBox(nullptr, id, 0, 0, 0, 0, 0, errorInfo);
}

// The page's folder must already exist; only the image and audio sub-folders are created here. A
// sub-folder that cannot be made does not fail the call. The optional list receives just the
// folders made by this call, not those found in place, so a caller can tell them apart.
BOOL CQSlicerDoc::PrepareSaveFolders(const char* pagePath, std::vector<std::string>* created) {
    if (!pagePath || !*pagePath) return FALSE;
    const std::string folder = GetFolderPart(pagePath, FALSE);
    if (folder.empty() || !qfdIsDir(folder)) return FALSE;

    // A sub-folder that cannot be made puts those files beside the page for
    // the rest of the run.
    struct SubFolder {
        DWORD flag;
        const std::string& name;
    };
    const SubFolder subFolders[] = {{kPreferImageSubfolder, PreferWebImageFolder},
                                    {kPreferAudioSubfolder, PreferWebAudioFolder}};
    for (const SubFolder& sub : subFolders) {
        if (!(PreferFlags & sub.flag) || sub.name.empty()) continue;
        // The name is joined without a separator, so this relies on the folder part ending in one:
        // "/site/" and "img" give "/site/img/".
        const std::string path = folder + sub.name + "/";
        if (qfdIsDir(path)) continue;
        // Clearing the flag changes the global preference, so later saves skip this sub-folder as
        // well.
        if (!qfdCreateDir(path)) PreferFlags &= ~sub.flag;
        else if (created) created->push_back(path);
    }
    return TRUE;
}

// Passes the source image's format to every cell through ApplyKeepOptions; used for launches that
// are not batches.
void CQSlicerDoc::ApplyOriginalFormats() {
    const COriginalFormat& format = m_docImage.OriginalFormat();
    for (const auto& cell : m_cells) format.ApplyKeepOptions(&cell->Opti());
}

// Batch counterpart of ApplyOriginalFormats, going through ApplyDefaultPresets instead.
void CQSlicerDoc::ApplyCellFormats() {
    const COriginalFormat& format = m_docImage.OriginalFormat();
    for (const auto& cell : m_cells) format.ApplyDefaultPresets(&cell->Opti());
}

// Every cell gets the source image's comment, whether or not format detection ran. Cells must
// exist by then, so this follows the grid.
void CQSlicerDoc::CopyCommentToCells() {
    for (const auto& cell : m_cells) cell->Opti().m_comment.Assign(m_docImage.Comment());
}
