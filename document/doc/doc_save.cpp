// Save and Save As, the export of the optimised image and the save into a
// favourites folder. A plain one-cell document is saved as its optimised
// image; every other document, and one saved as a page once, as the page.
#include "slicer_doc.h"
#include "wait_cursor.h"

#include "afx_ids.h"
#include "afx_prompts.h"
#include "cmd_ui.h"
#include "command_ids.h"
#include "file_exception.h"
#include "files.h"
#include "launch_mode.h"
#include "message.h"
#include "prefer_settings.h"
#include "prompt_service.h"
#include "q32comm.h"
#include "rollover_state.h"
#include "ui_settings.h"

#include <QCursor>
#include <QGuiApplication>

#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Remembered folders of the file dialogs.
constexpr int kImageFolderKind = 5;
constexpr int kPageFolderKind = 19;

constexpr int kModuleDocument = 3001;
constexpr int kSubExport = 600;
constexpr int kSubPageName = 7010;

constexpr UINT kMsgFolderReadOnly = 20121;
constexpr UINT kMsgCannotExport = 20054;
constexpr UINT kMsgInternalError = 20089;
constexpr UINT kMsgFavoriteFolderMissing = 61230;
constexpr UINT kMsgAskReplace = 61231;
constexpr UINT kMsgNameTooLong = 61238;
constexpr UINT kErrAccessDeniedSave = 4021;

constexpr UINT kFilterJpeg = 10075;
constexpr UINT kFilterGif = 10076;
constexpr UINT kFilterPng = 10077;

// A page name before its extension holds at most this many characters.
constexpr int kMaxPageNameChars = 100;

// The automatic batches and the web-page editor always write the page.
bool IsPageOnlyLaunch() {
    return LaunchMode == kLaunchAutoBatch || LaunchMode == kLaunchAutoUrlBatch ||
           LaunchMode == kLaunchWebEditor;
}

// "jpg", "gif" or "png" after an output format; anything else "jpg".
const char* ImageExtension(int format) {
    switch (format) {
    case 1:
        return "gif";
    case 2:
        return "png";
    default:
        return "jpg";
    }
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Characters, not bytes, of a UTF-8 text.
int CountChars(std::string_view text) {
    int count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

// The folder part of a path, "." for a bare name.
std::string FolderOf(const std::string& path) {
    const std::string folder = GetFolderPart(path, TRUE);
    if (!folder.empty()) return folder;
    return path.find('/') == 0 ? std::string("/") : std::string(".");
}

bool IsWritableFolder(const std::string& folder) {
    return access(folder.c_str(), W_OK | X_OK) == 0;
}

// A remembered folder kept as it was for the life of the object.
class ScopedFolderSetting {
public:
    explicit ScopedFolderSetting(int kind) : m_folder(LastFolder(kind)) {
        if (m_folder) m_saved = *m_folder;
    }
    ~ScopedFolderSetting() {
        if (m_folder) *m_folder = m_saved;
    }
    ScopedFolderSetting(const ScopedFolderSetting&) = delete;
    ScopedFolderSetting& operator=(const ScopedFolderSetting&) = delete;

private:
    std::string* m_folder;
    std::string m_saved;
};

// The output format of the current cell (the first when none is current).
int CurrentFormat(const CQSlicerDoc& doc) {
    const CCell* cell = doc.GetCell(doc.GetCurrentCell() >= 0 ? doc.GetCurrentCell() : 0);
    return cell ? cell->Opti().format : 0;
}

void RememberFolderOf(int kind, const std::string& path) {
    if (std::string* folder = LastFolder(kind)) *folder = GetFolderPart(path, TRUE);
}

// Whether both paths name one existing file (through links as well).
bool IsSameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, error) && !error;
}

// Asks whether the existing target is to be replaced; false for No.
bool ConfirmReplace(HWND owner, const std::string& target) {
    return ShowMessageBox(owner, kMsgAskReplace, 0, MB_YESNO, kModuleDocument, kSubExport, 0,
                          FALSE, target.c_str()) == IDYES;
}

} // namespace

void CQSlicerDoc::RegisterSaveCommands() {
    OnCommand(kCmdFileSave, [this] { DoFileSave(); });
    OnCommand(kCmdFileSaveAs, [this] { DoSave(nullptr, TRUE); });
    OnUpdate(kCmdFileSave, [this](CCmdUI& ui) { OnUpdateFileSave(ui); });
    OnUpdate(kCmdFileSaveAs, [this](CCmdUI& ui) { OnUpdateFileSave(ui); });
    OnCommand(kCmdSaveToFavorites, [this] { OnFileSaveToFavorites(); });
    OnUpdate(kCmdSaveToFavorites, [this](CCmdUI& ui) { OnUpdateSaveToFavorites(ui); });
}

BOOL CQSlicerDoc::NeedsPage() const {
    if (IsPageOnlyLaunch()) return FALSE;
    if (m_blankTable || m_pageSaved || m_favoritesSaved) return TRUE;
    if (m_cells.size() > 1) return TRUE;
    if (m_imageMap.GetCount() > 0) return TRUE;
    if (m_tableBackground.m_enabled) return TRUE;
    if (m_cells.empty()) return FALSE;
    const CCell& cell = *m_cells.front();
    if (cell.GetKind() != kCellDocumentImage) return TRUE;
    if (const CCellImageSource* background = cell.GetBackgroundSource();
        background && background->m_enabled)
        return TRUE;
    for (int event = 0; event < kRolloverEventCount; ++event) {
        if (!qlm::RolloverEventEnabled(event)) continue;
        const CRolloverState& entry = cell.Java().Entry(event);
        // A sound cannot go into an image file, whatever the target flag.
        if (entry.m_soundFlag && !entry.GetSoundPath().empty()) return TRUE;
        if (entry.GetTargetFlag(0) == 0) {
            if (entry.GetOwnImage()) return TRUE;
        } else if (entry.GetTargetImage(0) && IsSingleCellRollover()) {
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CQSlicerDoc::DoFileSave() {
    if (NeedsPage()) {
        if (!m_pageSaved) {
            const std::string base =
                GetPathName().empty() ? qlm::LoadString(kStrUntitled) : GetPathName();
            std::string page;
            if (!AskHtmlFileName(ReplaceFileExtension(base, "htm", FALSE), &page)) return FALSE;
            WaitCursor wait;
            if (!OnSaveDocument(page)) return FALSE;
            m_pageSaved = true;
            SetPathName(page);
            return TRUE;
        }
        // Saved as a page before: written again under the same name. A
        // failure is reported and given back, so closing does not go on as
        // if the work were safe.
        const std::string page = GetPathName();
        WaitCursor wait;
        if (!qfdIsDir(FolderOf(page))) {
            // The writer reports its own failures; a missing folder it
            // leaves to the caller.
            const auto error = CFileException::MissingFolder(page);
            ReportSaveLoadException(page.c_str(), &error, TRUE, kPromptFailedToSave);
            return FALSE;
        }
        return OnSaveDocument(page);
    }
    if (GetPathName().empty()) return DoSave(nullptr, TRUE);
    const std::string target =
        ReplaceFileExtension(GetPathName(), ImageExtension(CurrentFormat(*this)), FALSE);
    return DoSave(target.c_str(), TRUE);
}

BOOL CQSlicerDoc::DoSave(const char* path, BOOL replace) {
    (void)replace;
    if (NeedsPage()) {
        std::string page;
        if (!AskHtmlFileName(std::string(), &page)) return FALSE;
        WaitCursor wait;
        if (!OnSaveDocument(page)) return FALSE;
        m_pageSaved = true;
        return TRUE;
    }
    const bool given = path && *path;
    std::string target = given ? std::string(path) : GetPathName();
    if (!given && !IsPageOnlyLaunch()) return SaveCellImage(target.c_str());
    if (IsPageOnlyLaunch()) {
        if (!target.empty()) target = ReplaceFileExtension(target, "htm", FALSE);
        if (LaunchMode == kLaunchWebEditor) {
            if (!qlm::DocHost().RunHtmlSaveDialog(*this, &target) || target.empty())
                return FALSE;
            m_handToEditor = true;
        }
        WaitCursor wait;
        if (!OnSaveDocument(target)) return FALSE;
        m_handToEditor = false;
        return TRUE;
    }
    // Saving the optimised image over the very file it was read from loses
    // the original: only on the user's word.
    const std::string written =
        ReplaceFileExtension(target, ImageExtension(CurrentFormat(*this)), FALSE);
    if (IsSameFile(written, m_sourcePath) && !ConfirmReplace(qlm::DocHost().MainWindow(), written))
        return FALSE;
    WaitCursor wait;
    return ExportCellImage(target.c_str());
}

BOOL CQSlicerDoc::AskHtmlFileName(const std::string& proposed, std::string* out) {
    IDocHost& host = qlm::DocHost();
    if (GetTitle() == qlm::LoadString(kStrUntitled) && !host.RunTableNameDialog(*this))
        return FALSE;
    std::string name = proposed;
    for (;;) {
        ChangeToLastFolder(kPageFolderKind);
        if (!host.RunHtmlSaveDialog(*this, &name)) return FALSE;
        RememberFolderOf(kPageFolderKind, name);
        std::string chosen = name;
        std::string fileName = GetFileNamePart(chosen);
        const std::size_t dot = fileName.rfind('.');
        if (dot != std::string::npos) {
            const std::string_view extension = std::string_view(fileName).substr(dot + 1);
            if (!EqualsNoCase(extension, "htm") && !EqualsNoCase(extension, "html")) {
                chosen += ".htm";
                fileName += ".htm";
            }
        }
        const std::size_t last = fileName.rfind('.');
        const std::string_view stem = last == std::string::npos
                                          ? std::string_view()
                                          : std::string_view(fileName).substr(0, last);
        if (CountChars(stem) > kMaxPageNameChars) {
            ShowMessageBox(nullptr, kMsgNameTooLong, 0, MB_OK, kModuleDocument, kSubPageName, 0,
                           FALSE);
            continue;
        }
        *out = chosen;
        return chosen.empty() ? FALSE : TRUE;
    }
}

BOOL CQSlicerDoc::ExportCellImage(const char* path) {
    const HWND main = qlm::DocHost().MainWindow();
    const std::string given = path ? path : "";
    const std::string folder = FolderOf(given);
    if (given.empty() || !qfdIsDir(folder) || !IsWritableFolder(folder)) {
        ShowMessageBox(main, kMsgFolderReadOnly, 0, MB_OK, kModuleDocument, kSubExport, 0, FALSE);
        return FALSE;
    }
    // The current cell's file and format name the target; a format that
    // the extension did not follow would give a file its name belies.
    CCell* cell = GetCell(m_currentCell >= 0 ? m_currentCell : 0);
    const int format = cell ? cell->Opti().format : 0;
    auto fail = [&](UINT detail, int step) {
        ShowMessageBox(main, kMsgCannotExport, detail, MB_OK, kModuleDocument, kSubExport, step,
                       detail == 0 ? TRUE : FALSE);
        return FALSE;
    };
    if (!cell || format < 0 || format > 2) return fail(kMsgInternalError, 4);
    const std::string target = ReplaceFileExtension(given, ImageExtension(format), FALSE);

    std::string written;
    int wrote = 0;
    if (!cell->GetOutputImageFile(&written, &wrote) || written.empty())
        return fail(0, format == 0 ? 1 : format == 2 ? 2 : 3);
    if (!CopyFileClearReadOnly(written, target, FALSE, TRUE)) {
        ReportError(kErrAccessDeniedSave, kModuleDocument, kSubExport, 5);
        return fail(0, 5);
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CQSlicerDoc::SaveCellImage(const char* name) {
    if (!HasImage()) return FALSE;
    std::string proposed = name ? name : "";
    if (!proposed.empty()) {
        ChangeToLastFolder(kImageFolderKind);
        const std::string* folder = LastFolder(kImageFolderKind);
        proposed = MakePath(folder ? *folder : std::string("."), GetFileTitlePart(proposed));
    }
    return SaveCellImageAs(proposed.c_str());
}

BOOL CQSlicerDoc::SaveCellImageAs(const char* name) {
    const std::string proposed = name ? name : "";
    qlm::FileDialogRequest request;
    request.owner = qlm::DocHost().MainWindow();
    request.save = true;
    if (proposed.empty()) {
        ChangeToLastFolder(kImageFolderKind);
        if (const std::string* folder = LastFolder(kImageFolderKind))
            request.initialFolder = *folder;
    } else {
        request.initialFolder = GetFolderPart(proposed, TRUE);
        request.initialName = GetFileNamePart(proposed);
    }
    const int format = CurrentFormat(*this);
    const UINT filter = format == 0 ? kFilterJpeg : format == 1 ? kFilterGif : kFilterPng;
    request.defaultExtension = format == 0 ? "JPG" : format == 1 ? "GIF" : "PNG";
    const char* filterText = qlm::LoadOwnString(filter);
    request.filters = qlm::ParseFilterList(filterText ? filterText : "");
    request.overwritePrompt = true;
    request.pathMustExist = true;
    const std::string chosen = qlm::PromptService().FileDialog(request);
    if (chosen.empty()) return FALSE;
    {
        WaitCursor wait;
        if (!ExportCellImage(chosen.c_str())) return FALSE;
    }
    SetModifiedFlag(FALSE);
    // The document is named after the file written, whose extension
    // follows the format.
    SetPathName(ReplaceFileExtension(chosen, ImageExtension(format), FALSE));
    RememberFolderOf(kImageFolderKind, chosen);
    return TRUE;
}

void CQSlicerDoc::OnFileSaveToFavorites() {
    IDocHost& host = qlm::DocHost();
    const HWND main = host.MainWindow();
    const std::string name = GetPathName().empty() ? qlm::LoadString(kStrUntitled)
                                                   : GetFileNamePart(GetPathName());
    std::string folder;
    if (!host.GetSelectedFavoriteFolder(&folder) || folder.empty()) return;
    // Only a whole path is a favourites folder: a relative one would lead
    // wherever the current folder happens to be.
    if (folder.front() != '/') {
        ShowMessageBox(main, kMsgFavoriteFolderMissing, 0, MB_OK, kModuleDocument, kSubExport, 0,
                       FALSE);
        return;
    }
    std::string target = MakePath(folder, name);

    if (NeedsPage()) {
        std::string page;
        {
            // The favourites save leaves the remembered page folder alone.
            const ScopedFolderSetting keep(kPageFolderKind);
            if (!AskHtmlFileName(ReplaceFileExtension(target, "htm", FALSE), &page)) return;
        }
        WaitCursor wait;
        if (OnSaveDocument(page)) m_favoritesSaved = true;
        return;
    }
    if (!qfdIsDir(folder)) {
        ShowMessageBox(main, kMsgFavoriteFolderMissing, 0, MB_OK, kModuleDocument, kSubExport, 0,
                       FALSE);
        return;
    }
    if (!IsWritableFolder(folder)) {
        ShowMessageBox(main, kMsgFolderReadOnly, 0, MB_OK, kModuleDocument, kSubExport, 0, FALSE);
        return;
    }
    if (GetPathName().empty()) {
        const ScopedFolderSetting keep(kImageFolderKind);
        SaveCellImageAs(target.c_str());
        return;
    }
    target = ReplaceFileExtension(target, ImageExtension(CurrentFormat(*this)), FALSE);
    if ((PreferFlags & kPreferAskReplaceFavourite) && FileExists(target) &&
        !ConfirmReplace(main, target))
        return;
    WaitCursor wait;
    ExportCellImage(target.c_str());
}

void CQSlicerDoc::OnUpdateFileSave(CCmdUI& ui) {
    ui.Enable(qlm::DocHost().MainWindow() != nullptr && HasImage() &&
              m_workMode != kWorkModeNoImage);
}

void CQSlicerDoc::OnUpdateSaveToFavorites(CCmdUI& ui) {
    ui.Enable(qlm::DocHost().MainWindow() != nullptr && HasImage() &&
              m_workMode != kWorkModeNoImage && qlm::DocHost().FavoritesBoxCount() > 2);
}
