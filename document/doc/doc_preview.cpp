#include "slicer_doc.h"

#include "atomic_file_writer.h"
#include "browsers.h"
#include "cmd_ui.h"
#include "command_ids.h"
#include "doc_preview.h"
#include "file_exception.h"
#include "files.h"
#include "message.h"
#include "page_update.h"
#include "prefer_settings.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The two default-browser commands, enabled whenever there is an image.
constexpr UINT kCmdDefaultBrowserFirst = kCmdPreviewDefault;
constexpr UINT kCmdDefaultBrowserLast = kCmdPreviewSystemDefault;

// The class library's "invalid file name" prompt.
constexpr UINT kInvalidFileName = 61696;

constexpr UINT kMsgNoIe = 20058;
constexpr UINT kMsgNoNetscape = 20059;
constexpr UINT kMsgNoBrowser = 20060;
constexpr UINT kMsgNoWebEditor = 20095;
constexpr UINT kMsgEditorRefused = 20098;
constexpr int kModuleBrowser = 3008;
constexpr int kSubBrowserPreview = 30;
constexpr int kModuleDocument = 3001;
constexpr int kSubSave = 600;

qlm::IPageOutput* g_pageOutput = nullptr;

BOOL BuildTable(CQSlicerDoc& doc, std::string* out, int kind, const char* pagePath) {
    return g_pageOutput ? g_pageOutput->BuildTableHtml(doc, out, kind, pagePath)
                        : doc.BuildTableHtml(out, kind, pagePath);
}

BOOL WritePage(CQSlicerDoc& doc, const char* path, int kind) {
    return g_pageOutput ? g_pageOutput->SaveHtml(doc, path, kind, FALSE)
                        : doc.SaveHtml(path, kind, FALSE);
}

// The browser kind (1 to 3) of a preview command; 0 for the default browser.
int BrowserKindOf(UINT id) {
    return id >= kCmdPreviewIe && id <= kCmdPreviewCustom ? int(id - kCmdPreviewIe) + 1 : 0;
}

// 0 when the page is a regular file that opens for reading, else the errno
// that says why not. A FIFO or device would block or never end, so only
// regular files count.
int CheckPageReadable(const std::string& path) {
    if (path.empty())
        return ENOENT;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (S_ISDIR(st.st_mode))
        error = EISDIR;
    else if (!S_ISREG(st.st_mode))
        error = EACCES;
    ::close(fd);
    return error;
}

} // namespace

namespace qlm {

void SetPageOutput(IPageOutput* output) {
    g_pageOutput = output;
}

BOOL HandPageToWebEditor(const std::string& savedPath) {
    CEditorDispatch editor;
    if (AttachWebEditor(&editor, TRUE) < 1) {
        ShowMessageBox(nullptr, kMsgNoWebEditor, 0, MB_OK, kModuleDocument, kSubSave, 10, FALSE);
        return FALSE;
    }
    const std::string page = editor.GetActivePage();
    if (editor.InsertHtmlFile(page.c_str(), nullptr, savedPath.c_str()) == 0) {
        ShowMessageBox(nullptr, kMsgEditorRefused, 0, MB_OK, kModuleDocument, kSubSave, 30, FALSE);
        return FALSE;
    }
    return TRUE;
}

} // namespace qlm

BOOL CQSlicerDoc::UpdateHtmlFile(const char* pagePath) {
    const std::string path = pagePath ? pagePath : "";
    // The page must be there before any image is written for it.
    if (const int error = CheckPageReadable(path)) {
        const auto e = CFileException::FromSystemError(error, path);
        ReportSaveLoadException(path.c_str(), &e, FALSE, kInvalidFileName);
        return FALSE;
    }

    // A page that fails or is refused leaves its folder as it was: its old
    // images, and no new image or sub-folder.
    std::vector<std::string> madeFolders;
    struct FolderRemover {
        const std::vector<std::string>& folders;
        bool keep = false;
        ~FolderRemover() {
            for (auto it = folders.rbegin(); !keep && it != folders.rend(); ++it)
                ::rmdir(it->c_str());
        }
    } remover{madeFolders};
    if (!PrepareSaveFolders(path.c_str(), &madeFolders))
        return FALSE;
    qlm::ReplacedFilesKeeper keeper(GetFolderPart(path, TRUE));
    std::string block;
    if (!BuildTable(*this, &block, kHtmlPage, path.c_str()))
        return FALSE;

    const auto confirmInsert = [] {
        return ShowMessageBox(nullptr, qlm::kPageInsertQuestion, 0, MB_YESNO | MB_ICONQUESTION, 0,
                              0, 0, FALSE) == IDYES;
    };
    errno = 0;
    const qlm::PageFileUpdate update =
        qlm::UpdatePageFile(path, block, GetTableKey(), HasRolloverAudio() != FALSE, confirmInsert);
    // The page and its images go into place as one set.
    const bool placed = update.result == 1 && keeper.Commit();
    const int error = errno;
    if (placed) {
        remover.keep = true;
        return TRUE;
    }
    if (update.result == 0)
        return FALSE;
    if (update.message) {
        ShowMessageBox(nullptr, update.message, 0, 0, 0, 0, 0, FALSE);
        return FALSE;
    }
    // The page was readable a moment ago, so this is the new page failing.
    const CFileException e(error ? CFileException::FromErrno(error) : CFileException::generic,
                           path, error);
    ReportSaveLoadException(path.c_str(), &e, TRUE, kInvalidFileName);
    return FALSE;
}

std::string CQSlicerDoc::WritePreviewPage(std::string* out, int kind) {
    std::string page;
    if (kind == kHtmlPreview && !m_previewStale && !m_previewPagePath.empty() &&
        FileExists(m_previewPagePath)) {
        page = m_previewPagePath;
    } else {
        // The new name is taken while the old page still exists, so a
        // browser showing the old one never gets the same address again.
        std::string fresh = MakeTempFileName("htm");
        DeletePreviewFiles();
        m_previewPagePath = std::move(fresh);
        if (m_previewPagePath.empty()) {
            m_previewStale = 1;
        } else if (WritePage(*this, m_previewPagePath.c_str(), kind)) {
            m_previewStale = 0;
            page = m_previewPagePath;
        } else {
            m_previewStale = 1;
        }
    }
    if (out)
        *out = page;
    return page;
}

void CQSlicerDoc::RefreshPreview() {
    if (!HasImage())
        return;
    SetModifiedFlag(TRUE);
    IDocHost& host = qlm::DocHost();
    if (m_workMode != kWorkModePreview || !host.HasPreviewBrowser())
        return;
    host.StopPreviewBrowser();
    std::string page;
    WritePreviewPage(&page, kHtmlPreview);
    if (!page.empty())
        host.NavigatePreviewBrowser(page);
}

BOOL CQSlicerDoc::RunBrowser(const char* browserPath) {
    qlm::DocHost().SyncPropertyBar();
    std::string page;
    WritePreviewPage(&page, kHtmlPreview);
    // The writer has told the user why; there is nothing to show.
    if (page.empty())
        return FALSE;
    const std::string browser = browserPath ? browserPath : "";
    if (!browser.empty() && OpenUrlByDde(browser.c_str(), page.c_str()))
        return TRUE;
    return qlm::OpenInBrowser(browser, page);
}

void CQSlicerDoc::OnBrowserPreview(UINT id) {
    if (!HasImage())
        return;
    const int kind = BrowserKindOf(id);
    if (kind == 0) {
        RunBrowser(nullptr);
        return;
    }
    std::string path = m_browserPaths[std::size_t(kind - 1)];
    if (path.empty())
        ::GetBrowserPath(&path, kind);
    if (!path.empty()) {
        RunBrowser(path.c_str());
        return;
    }
    const UINT message = kind == 1 ? kMsgNoIe : kind == 2 ? kMsgNoNetscape : kMsgNoBrowser;
    ShowMessageBox(nullptr, message, 0, 0, kModuleBrowser, kSubBrowserPreview, 10, FALSE);
}

void CQSlicerDoc::OnUpdateBrowserPreview(CCmdUI& ui) {
    if (!HasImage()) {
        ui.Enable(FALSE);
        return;
    }
    const int kind = BrowserKindOf(ui.GetId());
    if (kind == 0) {
        ui.Enable(TRUE);
        return;
    }
    std::string& path = m_browserPaths[std::size_t(kind - 1)];
    ::GetBrowserPath(&path, kind);
    ui.Enable(!path.empty());
}

void CQSlicerDoc::OnFullScreenPreview() {
    if (!HasImage())
        return;
    IDocHost& host = qlm::DocHost();
    if (!host.RunFullScreenPreview(*this))
        return;
    // The cells' backdrops follow the new place on the page.
    const bool optimizer = m_workMode == kWorkModeOptimizer;
    if (optimizer)
        host.OptimizerRefresh(FALSE);
    InvalidateImages(1);
    host.RefreshView(FALSE);
    if (optimizer)
        host.OptimizerRefresh(TRUE);
    RefreshPreview();
}

void CQSlicerDoc::OnUpdateFullScreenPreview(CCmdUI& ui) {
    ui.Enable(HasImage());
}

void CQSlicerDoc::OnAbsolutePosition() {
    PreferFlags ^= kPreferLayers;
    RefreshPreview();
}

void CQSlicerDoc::OnUpdateAbsolutePosition(CCmdUI& ui) {
    ui.SetCheck((PreferFlags & kPreferLayers) ? 1 : 0);
    ui.Enable(HasImage());
}

void CQSlicerDoc::RegisterPreviewCommands() {
    const auto browse = [this](UINT id) { OnBrowserPreview(id); };
    const auto updateBrowse = [this](CCmdUI& ui) { OnUpdateBrowserPreview(ui); };
    OnCommandRange(kCmdPreviewIe, kCmdPreviewCustom, browse);
    OnCommandRange(kCmdDefaultBrowserFirst, kCmdDefaultBrowserLast, browse);
    OnUpdateRange(kCmdPreviewIe, kCmdPreviewCustom, updateBrowse);
    OnUpdateRange(kCmdDefaultBrowserFirst, kCmdDefaultBrowserLast, updateBrowse);
    OnCommand(kCmdFullScreenPreview, [this] { OnFullScreenPreview(); });
    OnUpdate(kCmdFullScreenPreview, [this](CCmdUI& ui) { OnUpdateFullScreenPreview(ui); });
    OnCommand(kCmdAbsolutePosition, [this] { OnAbsolutePosition(); });
    OnUpdate(kCmdAbsolutePosition, [this](CCmdUI& ui) { OnUpdateAbsolutePosition(ui); });
}
