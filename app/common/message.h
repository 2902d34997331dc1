// Message and error services of the main program: every message is shown by
// string id through ShowMessageBox; failures deep inside an operation are
// recorded with ReportError and shown once by the caller. While the automatic
// batch runs (MessageBoxesOn == 0) nothing is shown and the text is kept in
// LastMessageText for the batch report.
#pragma once

#include "format.h"
#include "wintypes.h"

#include <string>

// Process-wide state (UI thread only).
extern int MessageBoxesOn;          // nonzero: shown; 0: silent mode
extern std::string LastMessageText; // kept text of silent mode
extern std::string DefaultErrorText;
extern int MessageCaptionId;

namespace qlm {

// The program title used as caption (set by the interface settings store).
void SetProgramTitle(const std::string& title);
const std::string& ProgramTitle();

// The text of the program's own string table, or null.
const char* LoadOwnString(UINT id);

int ShowMessageBoxV(HWND parent, UINT textId, UINT detailId, UINT type, int module, int sub,
                    int step, BOOL errorInfo, const FmtArgs& args);
void ReportErrorV(UINT textId, int module, int sub, int step, const FmtArgs& args);

// While one lives on a thread, failures recorded there stay in that thread's
// error information: work done ahead on a worker thread leaves the messages
// to the UI thread, which repeats a failed step itself.
class ScopedWorkerErrors {
public:
    ScopedWorkerErrors();
    ~ScopedWorkerErrors();
    ScopedWorkerErrors(const ScopedWorkerErrors&) = delete;
    ScopedWorkerErrors& operator=(const ScopedWorkerErrors&) = delete;

private:
    bool m_previous;
};

} // namespace qlm

// Shows the message textId (with detailId, or 0) formatted with the arguments;
// returns the button pressed, or 0 in silent mode. A type of 0 is MB_ICONWARNING.
template <typename... A>
int ShowMessageBox(HWND parent, UINT textId, UINT detailId, UINT type, int module, int sub,
                   int step, BOOL errorInfo, A&&... args) {
    return qlm::ShowMessageBoxV(parent, textId, detailId, type, module, sub, step, errorInfo,
                                qlm::MakeFmtArgs(std::forward<A>(args)...));
}

// Records a failure with the common library's error information.
template <typename... A> void ReportError(UINT textId, int module, int sub, int step, A&&... args) {
    qlm::ReportErrorV(textId, module, sub, step, qlm::MakeFmtArgs(std::forward<A>(args)...));
}

// Loads DefaultErrorText from the program's own string table; <= 0 empties it.
void SetDefaultErrorText(int stringId);
