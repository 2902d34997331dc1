/*
 * Holds the title, path, modified flag and attached views of a document, and runs its save steps.
 * SaveModified leads through DoFileSave and DoSave to OnSaveDocument, and a cancel or failure at
 * any stage comes back as FALSE, which stops the close or open that asked. The base open and save
 * steps just report failure, so a concrete document overrides them.
 */
#include "document.h"

#include "afx_ids.h"
#include "afx_prompts.h"
#include "frame_wnd.h"
#include "prompt_service.h"
#include "view.h"
#include "win_app.h"
#include "window_service.h"

#include <algorithm>

CDocument::~CDocument() {
    // Views outlive nothing: a view left attached would point at freed memory.
    for (CView* view : std::vector<CView*>(m_views)) view->SetDocument(nullptr);
}

void CDocument::SetTitle(const std::string& title) {
    m_title = title;
    UpdateFrameTitles();
}

void CDocument::SetPathName(const std::string& path, BOOL addToMru) {
    m_pathName = path;
    const size_t slash = path.find_last_of('/');
    // The path "/tmp/a.txt" gives the title "a.txt"; a path without a slash is used whole.
    SetTitle(slash == std::string::npos ? path : path.substr(slash + 1));
    if (addToMru) {
        if (CWinApp* app = CWinApp::Current()) app->AddToRecentFileList(path);
    }
}

void CDocument::ClearPathName() { m_pathName.clear(); }

BOOL CDocument::SaveModified() {
    if (!IsModified()) return TRUE;
    // The prompt names the path if there is one, else the title, else the untitled text.
    std::string name = m_pathName.empty() ? m_title : m_pathName;
    if (name.empty()) name = qlm::LoadString(kStrUntitled);
    const std::string text = qlm::AfxFormatString1(qlm::LoadString(kPromptAskToSave), name);
    switch (qlm::AfxMessageBox(text, MB_YESNOCANCEL, kPromptAskToSave)) {
    case IDCANCEL:
        return FALSE;
    case IDYES:
        return DoFileSave();
    default:
        // No: the changes may be lost, but the modified flag stays set here.
        return TRUE;
    }
}

BOOL CDocument::CanCloseFrame(CFrameWnd* frame) {
    (void)frame;
    return SaveModified();
}

BOOL CDocument::OnNewDocument() {
    DeleteContents();
    m_pathName.clear();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnOpenDocument(const std::string& path) {
    ReportSaveLoadError(false, path);
    return FALSE;
}

BOOL CDocument::OnSaveDocument(const std::string& path) {
    ReportSaveLoadError(true, path);
    return FALSE;
}

void CDocument::ReportSaveLoadError(bool saving, const std::string& path) {
    (void)path;
    qlm::AfxMessageBox(saving ? kPromptFailedToSave : kPromptFailedToOpen, MB_ICONEXCLAMATION);
}

BOOL CDocument::DoSave(const char* path, BOOL replace) {
    std::string target = path ? path : "";
    if (target.empty()) {
        qlm::FileDialogRequest request;
        request.owner = qlm::GetMainWindow();
        request.save = true;
        request.initialName = m_pathName.empty() ? m_title : m_pathName;
        request.overwritePrompt = true;
        request.pathMustExist = true;
        target = qlm::PromptService().FileDialog(request);
        if (target.empty()) return FALSE;
    }
    if (!OnSaveDocument(target)) return FALSE;
    // The new name is taken only after a successful save, so a failed one keeps the old path and
    // title.
    if (replace) SetPathName(target);
    return TRUE;
}

BOOL CDocument::DoFileSave() {
    return DoSave(m_pathName.empty() ? nullptr : m_pathName.c_str(), TRUE);
}

void CDocument::AddView(CView* view) {
    // A view is listed once, so adding it again does not update it twice.
    if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
}

void CDocument::RemoveView(CView* view) { std::erase(m_views, view); }

// Walks a copy, since a view's OnUpdate may attach or detach views.
void CDocument::UpdateAllViews(CView* sender, long hint) {
    for (CView* view : std::vector<CView*>(m_views))
        if (view != sender) view->OnUpdate(sender, hint);
}

void CDocument::UpdateFrameTitles() {
    for (CView* view : m_views)
        if (CFrameWnd* frame = view->GetParentFrame()) frame->OnUpdateFrameTitle(TRUE);
}
