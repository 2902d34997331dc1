// The dialogs of the hosted walk as the walk uses them: the question asked
// before a listed file and the modeless automatic-batch dialog. Each has its
// own implementation elsewhere; until it is installed the stand-ins here
// answer, and tests install scripted ones.
#pragma once

#include "wintypes.h"

#include <string>

class CMainFrame;

// Answers of the question before a listed file.
inline constexpr int kContinueYes = 6;
inline constexpr int kContinueNo = 7;
inline constexpr int kContinueYesToAll = 309;
inline constexpr int kContinueNoToAll = 311;

namespace qlm {

class IHostedDialogs {
public:
    virtual ~IHostedDialogs() = default;
    // Asks whether to process the file shown by name: kContinueYes, No,
    // YesToAll or NoToAll; after YesToAll *switchToAutomatic tells whether
    // the run changes into the automatic one.
    virtual int RunContinueBatch(HWND parent, const std::string& name,
                                 BOOL* switchToAutomatic) = 0;
    // Creates and shows the automatic-batch dialog as the frame's child,
    // which then drives the run; FALSE when there is none.
    virtual BOOL StartAutoBatch(CMainFrame& frame) = 0;
};

// The installed dialogs, or the stand-ins: the question is a Yes / No /
// Cancel box naming the file (Cancel stops the list) and there is no
// automatic-batch dialog yet.
IHostedDialogs& HostedDialogs();
// Installs dialogs (null: the stand-ins again); the caller keeps ownership.
void SetHostedDialogs(IHostedDialogs* dialogs);

} // namespace qlm
