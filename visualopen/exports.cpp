// The library's C exports. No exception leaves them.
#include "qvofn.h"

#include <QSlider>

#include "help_viewer.h"
#include "q32comm_controls.h"
#include "sys_colors.h"
#include "visual_open_dlg.h"
#include "vo_names.h"
#include "widget_services.h"

#include <QApplication>

#include <exception>

namespace {

using qlm::vo::CVisualOpenDlg;

// The library's application object: nothing of its own beyond the icon
// buttons its dialogs use.
class CQvofnApp {
public:
    bool InitInstance() { return qlm::InitIButtonDLL() != 0; }
};

// The set-up runs once and its result is kept, even a failure. The application object is checked
// on each call, so a call made before the host creates its QApplication fails while a later one
// can succeed.
bool Started() {
    static CQvofnApp app;
    static const bool started = app.InitInstance();
    return started && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// A handle of some other kind of widget gives null, which the exports below treat as nothing to
// do.
CVisualOpenDlg* DialogOf(HWND window) {
    return dynamic_cast<CVisualOpenDlg*>(qlm::WidgetFromHwnd(window));
}

// The common dialog set-up of both forms.
void SetUp(CVisualOpenDlg& dialog, const char* folder, const char* title, DWORD flags,
           const char* helpFile, DWORD helpContext) {
    // Null folder and title become empty strings; a null help file leaves the dialog's help unset.
    dialog.SetBackground(qlm::GetSysColor(COLOR_BTNFACE));
    dialog.SetInitialFolder(folder ? folder : "");
    dialog.SetTitle(title ? title : "");
    dialog.SetFlags(flags);
    if (helpFile) dialog.SetHelp(helpFile, helpContext);
}

} // namespace

extern "C" {

// Returns 1 only when files were chosen and their names fitted the caller's buffer. Cancelling, an
// empty result, a full buffer and an exception all answer 0, and bReadOnly is written on success
// alone.
int qGetVisaulOpenFileName(VISUALOPENFILENAME* request) {
    try {
        if (!request || !Started()) return 0;
        qlm::InstallHelpViewer();
        std::string folder = request->lpstrInitialDir ? request->lpstrInitialDir : "";
        // One trailing separator goes; the root keeps its only one.
        if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        // Lives on the stack, so every return and a thrown exception destroy it. The modal form
        // takes no callback.
        CVisualOpenDlg dialog(qlm::vo::kTemplateModal, qlm::WidgetFromHwnd(request->hwndOwner),
                              request->lpstrRegKey, request->nCacheSize, nullptr, 0);
        SetUp(dialog, folder.c_str(), request->lpstrTitle, request->Flags, request->lpstrHelpFile,
              request->dwHelpContext);
        if (dialog.RunModal() != IDOK || dialog.ResultList().empty()) return 0;
        if (!qlm::vo::FillResultBuffer(dialog.ResultList(), request->lpstrFile, request->nMaxFile))
            return 0;
        request->bReadOnly = dialog.ReadOnlyState();
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

// The unnamed int is accepted to keep the parameter list and is not used.
HWND qCreateVisaulOpen(HWND owner, VisualOpenCallback callback, int value, const char* title,
                       const char* initialDir, DWORD flags, const char* helpFile, DWORD helpContext,
                       int, const char* regKey, int cacheSize) {
    try {
        if (!Started()) return nullptr;
        qlm::InstallHelpViewer();
        auto* dialog = new CVisualOpenDlg(qlm::vo::kTemplateModeless, qlm::WidgetFromHwnd(owner), regKey,
                                          cacheSize, callback, value);
        SetUp(*dialog, initialDir, title, flags, helpFile, helpContext);
        // Until this succeeds the dialog belongs to this function, which deletes it on failure.
        // Afterwards the caller holds its handle, and qDestryVisaulOpen deletes it.
        if (!dialog->CreateModeless()) {
            delete dialog;
            return nullptr;
        }
        return qlm::HwndFromWidget(dialog);
    } catch (const std::exception&) {
        return nullptr;
    }
}

int qShowVisaulOpen(HWND window, int show) {
    if (CVisualOpenDlg* dialog = DialogOf(window)) {
        if (show) {
            dialog->show();
            // A dialog that is already visible but covered by others is brought to the front as
            // well.
            dialog->raise();
            dialog->activateWindow();
        } else {
            dialog->hide();
        }
    }
    return 1;
}

// A handle that is not such a dialog deletes nothing and still answers 1. The handle must not be
// used after the call.
int qDestryVisaulOpen(HWND window) {
    delete DialogOf(window);
    return 1;
}

int qSetCacheSize(HWND window, int size) {
    if (CVisualOpenDlg* dialog = DialogOf(window)) dialog->SetCacheSize(size);
    return 1;
}

// The qualified name reaches the namespace's function; unqualified, the call would name this
// export itself and recurse.
int SplitQuotedNames(char* text) { return qlm::vo::SplitQuotedNames(text); }

} // extern "C"
