#include "program_dialogs.h"

#include "afx_ids.h"
#include "auto_batch_dlg.h"
#include "batch_dialogs.h"
#include "batch_sheet.h"
#include "continue_batch_dlg.h"
#include "doc_host.h"
#include "file_command_dialogs.h"
#include "hosted_dialogs.h"
#include "html_optimize_settings_dlg.h"
#include "main_frame.h"
#include "open_url_dlg.h"
#include "slicer_app.h"
#include "widget_services.h"

#include <QMetaObject>

#include <memory>

namespace {

class ProgramFileCommandDialogs final : public qlm::IFileCommandDialogs {
public:
    explicit ProgramFileCommandDialogs(qlm::IFileCommandDialogs& standIns) : m_standIns(standIns) {}

    int RunBatchSheet(HWND parent) override { return ::RunBatchSheet(qlm::WidgetFromHwnd(parent)); }
    int RunFolderSearch(HWND parent, std::vector<std::string>* found) override {
        CFolderSearchDlg dialog(qlm::WidgetFromHwnd(parent));
        const int result = dialog.DoModal();
        // The list is handed over whatever the answer, so the caller has to look at the result
        // before using it.
        if (found) *found = dialog.Found();
        // Nothing found is a finished search with an empty list.
        return result == qlm::kSearchFound || result == qlm::kSearchNothing ? IDOK : result;
    }
    int RunOpenUrl(HWND parent, OpenUrlResult* result) override {
        // HTTP needs the sockets and the view's browser control.
        const CQSlicerApp* app = CQSlicerApp::Current();
        // The order matters: without an application object the test stops early and HTTP is simply
        // off.
        const bool http = app && app->SocketReady() && qlm::DocHost().HasPreviewBrowser();
        CDlgOpenUrl dialog(qlm::WidgetFromHwnd(parent), http);
        const int answer = dialog.DoModal();
        // After any answer but IDOK the caller's result keeps its former contents.
        if (result && answer == IDOK) {
            result->hasResult = dialog.m_hasResult;
            result->downloadCancelled = dialog.m_cancelled;
            result->localHtml = dialog.m_local;
            result->files = dialog.m_files;
            result->url = dialog.m_address;
            result->userName = dialog.m_user;
            result->password = dialog.m_password;
        }
        return answer;
    }
    int RunHtmlOptimizeSettings(HWND parent) override {
        CHtmlOptimizeSettingsDlg dialog(qlm::WidgetFromHwnd(parent));
        return dialog.DoModal();
    }
    int RunSaveSlice(HWND parent, BOOL open, std::string* path) override {
        return m_standIns.RunSaveSlice(parent, open, path);
    }
    int VisualOpen(VISUALOPENFILENAME* request) override { return m_standIns.VisualOpen(request); }

private:
    qlm::IFileCommandDialogs& m_standIns;
};

// The running copy as the automatic dialog sees it.
class AppAutoBatchHost final : public IAutoBatchHost {
public:
    AppAutoBatchHost(CQSlicerApp& app, CMainFrame& frame) : m_app(app), m_frame(frame) {}

    CQSlicerDoc* ActiveDocument() override { return m_frame.GetSlicerDoc(); }
    int ListCursor() const override { return m_app.m_listCursor; }
    void SetListCursor(int cursor) override { m_app.m_listCursor = cursor; }
    BOOL NextListedFile(std::string& path) override { return m_app.GetNextListedFile(path); }
    BOOL OpenHidden(const std::string& path) override {
        // The show command is state of the whole application, so it is hidden only around this one
        // open. Afterwards it is kShowDefault, not whatever was set before.
        m_app.SetShowCommand(kShowHide);
        const bool opened = m_app.OpenDocumentFile(path) != nullptr;
        m_app.SetShowCommand(kShowDefault);
        return opened ? TRUE : FALSE;
    }
    // This and the next two methods return references into the application object, so what the
    // dialog writes changes the running values directly.
    BatchSettings& Data() override { return m_app.m_batchData; }
    BatchFlag& Flag() override { return m_app.m_batchFlag; }
    std::string& SliceFile() override { return m_app.m_sliceFile; }
    UrlBatchFlag GetUrlFlag() const override { return m_app.m_urlBatchFlag; }
    std::string UrlAddress() const override { return m_app.m_urlAddress; }
    void EndRun() override {
        CMainFrame* frame = &m_frame;
        frame->setEnabled(true);
        // Queued, so the close runs from the event loop after the caller has returned, not
        // underneath it. The lambda holds the frame and not this host, and Qt drops the call if
        // the frame is destroyed first.
        QMetaObject::invokeMethod(frame, [frame] { frame->OnClose(); }, Qt::QueuedConnection);
    }

private:
    CQSlicerApp& m_app;
    CMainFrame& m_frame;
};

class ProgramHostedDialogs final : public qlm::IHostedDialogs {
public:
    int RunContinueBatch(HWND parent, const std::string& name, BOOL* switchToAutomatic) override {
        CContinueBatchDlg dialog(qlm::WidgetFromHwnd(parent));
        dialog.m_file = name;
        const int answer = dialog.DoModal();
        // The dialog's choice counts only with "yes to all"; with any other answer the caller gets
        // FALSE.
        if (switchToAutomatic) *switchToAutomatic = answer == kContinueYesToAll ? dialog.SwitchToAutomatic() : FALSE;
        return answer;
    }
    BOOL StartAutoBatch(CMainFrame& frame) override {
        CQSlicerApp* app = CQSlicerApp::Current();
        if (!app) return FALSE;
        // A member and not a local, because the dialog receives the host by reference and lives on
        // after this method returns. Another start destroys the former host.
        m_host = std::make_unique<AppAutoBatchHost>(*app, frame);
        // The dialog lives as the frame's child and goes with it.
        auto* dialog = new CAutoBatchDlg(&frame, *m_host);
        dialog->Start();
        return TRUE;
    }

private:
    std::unique_ptr<AppAutoBatchHost> m_host;
};

// Both stay null until the first install, which uses that as its test, and then point to function
// statics.
ProgramFileCommandDialogs* g_fileDialogs = nullptr;
ProgramHostedDialogs* g_hostedDialogs = nullptr;

} // namespace

namespace qlm {

void InstallProgramDialogs() {
    if (!g_fileDialogs) {
        SetFileCommandDialogs(nullptr);
        static ProgramFileCommandDialogs fileDialogs(FileCommandDialogs());
        g_fileDialogs = &fileDialogs;
        static ProgramHostedDialogs hostedDialogs;
        g_hostedDialogs = &hostedDialogs;
    }
    // Done on every call, so an install after a removal registers the same two objects again.
    SetFileCommandDialogs(g_fileDialogs);
    SetHostedDialogs(g_hostedDialogs);
}

void RemoveProgramDialogs() {
    SetFileCommandDialogs(nullptr);
    SetHostedDialogs(nullptr);
}

} // namespace qlm
