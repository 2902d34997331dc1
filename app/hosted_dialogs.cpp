/*
 * Routes the batch walk's dialog calls to an installed implementation or, while none is installed,
 * to a plain message box.
 */
#include "hosted_dialogs.h"

#include "afx_prompts.h"

namespace {

class StandInHostedDialogs final : public qlm::IHostedDialogs {
public:
    int RunContinueBatch(HWND parent, const std::string& name, BOOL* switchToAutomatic) override {
        (void)parent;
        // Callers may pass null here. This class never answers kContinueYesToAll, so FALSE is the
        // one value it gives.
        if (switchToAutomatic) *switchToAutomatic = FALSE;
        switch (qlm::AfxMessageBox(name, MB_YESNOCANCEL | MB_ICONQUESTION)) {
        case IDYES:
            return kContinueYes;
        case IDNO:
            return kContinueNo;
        default:
            return kContinueNoToAll;
        }
    }
    BOOL StartAutoBatch(CMainFrame& frame) override {
        (void)frame;
        return FALSE;
    }
};

StandInHostedDialogs g_standIn;
qlm::IHostedDialogs* g_dialogs = nullptr;

} // namespace

namespace qlm {

IHostedDialogs& HostedDialogs() { return g_dialogs ? *g_dialogs : g_standIn; }

void SetHostedDialogs(IHostedDialogs* dialogs) { g_dialogs = dialogs; }

} // namespace qlm
