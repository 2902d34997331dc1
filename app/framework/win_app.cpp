/*
 * Drives the program's life: Run calls InitInstance, enters Qt's event loop and leaves through
 * ExitInstance, which saves the recent-file list. Destroying the main frame ends the loop, and
 * EndSession either ends it too or leaves a flag that Run reads once start-up returns. File
 * commands go through the single document template. The profile functions each open a key, use it
 * and close it again; the registry key and profile name must be set before them and before the
 * recent files are loaded, as the path is built from both at each call.
 */
#include "win_app.h"

#include "afx_ids.h"
#include "doc_template.h"
#include "document.h"
#include "frame_wnd.h"
#include "recent_file_list.h"
#include "prompt_service.h"
#include "registry.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>

namespace {

CWinApp* g_app = nullptr;

// Keys of the profile are opened for each call, as the class library does.
class ProfileKey {
public:
    // Reading opens without creating, so a lookup leaves no empty keys behind. A failure shows as
    // a null get(), which callers test before use.
    ProfileKey(const std::string& path, bool create) {
        const LSTATUS rc = create ? RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), &m_key)
                                  : RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), &m_key);
        if (rc != ERROR_SUCCESS) m_key = nullptr;
    }
    ~ProfileKey() {
        if (m_key) RegCloseKey(m_key);
    }
    ProfileKey(const ProfileKey&) = delete;
    ProfileKey& operator=(const ProfileKey&) = delete;
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

} // namespace

CWinApp::CWinApp() {
    g_app = this;
    OnCommandRange(kCmdFileMruFirst, kCmdFileMruLast, [this](UINT id) { OnOpenRecentFile(id); });
    OnUpdateRange(kCmdFileMruFirst, kCmdFileMruLast, [this](CCmdUI& ui) {
        const int index = int(ui.GetId() - kCmdFileMruFirst);
        // Entries past the current count are disabled: with 3 paths, index 2 is enabled and index
        // 3 is not.
        ui.Enable(m_recentFiles && index < m_recentFiles->GetCount());
    });
    OnCommand(kCmdFileNew, [this] { OnFileNew(); });
    OnCommand(kCmdAppExit, [this] { OnAppExit(); });
}

CWinApp::~CWinApp() {
    // The template is destroyed while Current() still returns this object; the pointer is cleared
    // afterwards, and just if no later application object has replaced it.
    m_template.reset();
    if (g_app == this) g_app = nullptr;
}

CWinApp* CWinApp::Current() { return g_app; }

int CWinApp::ExitInstance() {
    if (m_recentFiles) m_recentFiles->WriteList();
    return m_exitCode;
}

BOOL CWinApp::OnIdle(LONG count) {
    (void)count;
    if (m_mainWnd && !m_mainWnd->IsDestroyed()) m_mainWnd->UpdateControlBarStates();
    return FALSE;
}

int CWinApp::Run() {
    if (!InitInstance()) {
        // A failed start still runs ExitInstance, but its result is ignored: an exit code of 0 is
        // turned into 1 so the caller sees the failure.
        if (m_mainWnd && !m_mainWnd->IsDestroyed()) m_mainWnd->DestroyWindow();
        ExitInstance();
        return m_exitCode != 0 ? m_exitCode : 1;
    }
    if (m_ending) {
        // The session ended during start-up.
        if (m_mainWnd && !m_mainWnd->IsDestroyed()) m_mainWnd->OnEndSession(TRUE);
        return ExitInstance();
    }
    QMetaObject::Connection idle;
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        // The loop is about to wait: nothing else is pending, so idle work
        // runs once here (it settles: unchanged states post no events).
        idle = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] {
            // Idle work that runs a nested event loop would bring the signal back here; the flag
            // stops that recursion.
            if (m_inIdle) return;
            m_inIdle = true;
            OnIdle(0);
            m_inIdle = false;
        });
    }
    if (m_onRunning) m_onRunning();
    // The running callback may already have destroyed the main frame. Entering the loop then would
    // leave nothing to end it through OnFrameDestroyed.
    if (m_mainWnd && !m_mainWnd->IsDestroyed()) {
        m_running = true;
        m_exitCode = QApplication::exec();
        m_running = false;
    }
    // The slot captures this, so it is removed before the application object can go away. If no
    // dispatcher was found the connection is empty and this does nothing.
    QObject::disconnect(idle);
    return ExitInstance();
}

void CWinApp::OnFrameDestroyed(CFrameWnd* frame) {
    if (frame != m_mainWnd) return;
    m_mainWnd = nullptr;
    // Only the running loop is ended: outside it the request would stay
    // pending and end every later loop (modal dialogs) at once.
    if (m_running) QCoreApplication::exit(m_exitCode);
}

void CWinApp::EndSession() {
    // Set before the dialogs close, because a start-up waiting in one of them resumes and Run
    // tests the flag when InitInstance returns.
    m_ending = true;
    // Boxes asked from here on take their default answer unseen.
    qlm::SetPromptService(nullptr);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        // Rejecting a dialog ends its own exec loop, letting the code that opened it return.
        if (dialog && dialog->isVisible()) dialog->reject();
    }
    if (!m_running) return; // Run ends the start-up at work
    if (m_mainWnd && !m_mainWnd->IsDestroyed()) m_mainWnd->OnEndSession(TRUE);
    else QCoreApplication::exit(m_exitCode);
}

void CWinApp::AddDocTemplate(std::unique_ptr<CSingleDocTemplate> docTemplate) {
    m_template = std::move(docTemplate);
}

CDocument* CWinApp::OpenDocumentFile(const std::string& path) {
    return m_template ? m_template->OpenDocumentFile(path.c_str()) : nullptr;
}

void CWinApp::OnFileNew() {
    if (m_template) m_template->OpenDocumentFile(nullptr);
}

void CWinApp::OnAppExit() {
    // Goes through the normal close event, which the frame can refuse, unlike DestroyWindow.
    if (m_mainWnd) m_mainWnd->close();
}

void CWinApp::SetRegistryKey(const std::string& key) { m_registryKey = key; }
void CWinApp::SetProfileName(const std::string& name) { m_profileName = name; }

std::string CWinApp::GetProfileKey() const {
    return "Software\\" + m_registryKey + "\\" + m_profileName;
}

std::string CWinApp::GetProfileString(const char* section, const char* entry,
                                      const std::string& fallback) const {
    ProfileKey key(GetProfileKey() + "\\" + section, false);
    std::string value;
    // A missing key and a missing or unreadable entry give the same fallback.
    if (!key.get() || !qlm::RegReadString(key.get(), entry, &value)) return fallback;
    return value;
}

BOOL CWinApp::WriteProfileString(const char* section, const char* entry,
                                 const std::string& value) {
    ProfileKey key(GetProfileKey() + "\\" + section, true);
    if (!key.get()) return FALSE;
    // An empty string is stored as no entry, so reading it back gives the caller's fallback. The
    // result is TRUE even when there was no entry to delete.
    if (value.empty()) {
        RegDeleteValue(key.get(), entry);
        return TRUE;
    }
    return qlm::RegWriteString(key.get(), entry, value) ? TRUE : FALSE;
}

BOOL CWinApp::GetProfileBinary(const char* section, const char* entry,
                               std::vector<unsigned char>* data) const {
    ProfileKey key(GetProfileKey() + "\\" + section, false);
    return key.get() && qlm::RegReadBinary(key.get(), entry, data) ? TRUE : FALSE;
}

BOOL CWinApp::WriteProfileBinary(const char* section, const char* entry, const void* data,
                                 DWORD size) {
    ProfileKey key(GetProfileKey() + "\\" + section, true);
    return key.get() && qlm::RegWriteBinary(key.get(), entry, data, size) ? TRUE : FALSE;
}

DWORD CWinApp::GetProfileInt(const char* section, const char* entry, DWORD fallback) const {
    ProfileKey key(GetProfileKey() + "\\" + section, false);
    DWORD value = 0;
    return key.get() && qlm::RegReadDword(key.get(), entry, &value) ? value : fallback;
}

BOOL CWinApp::WriteProfileInt(const char* section, const char* entry, DWORD value) {
    ProfileKey key(GetProfileKey() + "\\" + section, true);
    return key.get() && qlm::RegWriteDword(key.get(), entry, value) ? TRUE : FALSE;
}

void CWinApp::LoadStdProfileSettings(int mruCount) {
    // Without a list, the recent-file commands are disabled and AddToRecentFileList does nothing.
    if (mruCount <= 0) {
        m_recentFiles.reset();
        return;
    }
    m_recentFiles = std::make_unique<CRecentFileList>("Recent File List", mruCount);
    m_recentFiles->ReadList();
}

void CWinApp::AddToRecentFileList(const std::string& path) {
    if (!m_recentFiles) return;
    m_recentFiles->Add(path);
    // Saved at once as well as in ExitInstance, so the entry survives a run that does not end
    // normally.
    m_recentFiles->WriteList();
}

BOOL CWinApp::OnOpenRecentFile(UINT id) {
    if (!m_recentFiles) return FALSE;
    const int index = int(id - kCmdFileMruFirst);
    if (index < 0 || index >= m_recentFiles->GetCount()) return FALSE;
    // A copy is needed, since opening may reorder or replace the list and change what the index
    // refers to. For the same reason the entry is removed after a failed open just when the list
    // still exists and holds this path at this index.
    const std::string path = (*m_recentFiles)[index];
    if (!OpenDocumentFile(path) && m_recentFiles && index < m_recentFiles->GetCount() &&
        (*m_recentFiles)[index] == path) {
        m_recentFiles->Remove(index);
        m_recentFiles->WriteList();
    }
    // The command counts as handled even when the open failed.
    return TRUE;
}
