// The crop and resize library's application object and what every part of
// the library shares: its strings, its message box, its context help, the
// zoom scratch buffer and the beep.
#pragma once

#include "display_text.h"
#include "format.h"
#include "q32comm.h"
#include "wintypes.h"

#include <cstddef>
#include <string>

class QDialog;
class QEvent;
class QWidget;

namespace qlm::util {

// String ids of the library.
constexpr UINT kIdsCaption = 30108;
constexpr UINT kIdsMemory = 30109;
constexpr UINT kIdsNone = 30112;
constexpr UINT kIdsUnits = 30113;
constexpr UINT kIdsQualities = 30114;
constexpr UINT kIdsTooSmall = 33001;
constexpr UINT kIdsTooSmallDetail = 33002;
constexpr UINT kIdsCropTooSmall = 33003;
constexpr UINT kIdsValueRange = 35004;
constexpr UINT kIdsHeightTooLarge = 35007;
constexpr UINT kIdsWidthTooLarge = 35008;
constexpr UINT kIdsBadQuality = 35009;

// The library's application object: one per process, started at the first
// call of an export.
class CQlmUtilApp {
public:
    // Registers the icon-button class, allocates the text buffer, loads the
    // memory text and builds the help paths; on failure shows "Not enough
    // memory to start this DLL!" and answers FALSE.
    BOOL InitInstance();
    // Frees the zoom scratch buffer, the message-box buffer and the text buffer.
    int ExitInstance();

    const std::string& MemoryText() const { return m_memoryText; }
    const std::string& PopupHelpPath() const { return m_popupHelp; }
    const std::string& TopicHelpPath() const { return m_topicHelp; }

private:
    std::string m_textBuffer;
    std::string m_memoryText;
    std::string m_popupHelp;
    std::string m_topicHelp;
};

// The one application object; Started() runs InitInstance once and tells
// whether it succeeded.
CQlmUtilApp& TheApp();
bool Started();
// Tests: makes the next start fail (true) and lets the start run again.
void SetStartFailureForTests(bool fail);

// The library's folder with its trailing "/" ("" when unknown).
std::string LibraryFolder();

// The text of the library's string table ("" when missing).
std::string UtilString(UINT id);
// A text split at "@" into its items (the last "@" ends the list).
std::vector<std::string> SplitItems(const std::string& text);

// The library's message box (see the definition). Returns the button.
int UtilMessageBox(HWND parent, UINT textId, UINT detailId, UINT type, int module, int sub,
                   int step, BOOL errorInfo, const FmtArgs& args = {});
// The common library's box the message box asks first; tests replace it
// (null restores c32ShowMb).
using ShowMbFunction = int (*)(const MessageBoxRequest* request);
void SetShowMbFunction(ShowMbFunction show);

// The help id of the control in the pair table; without a match TRUE for the
// standard button ids 1 to 9, else FALSE. A pair with help id 0 answers 0.
int FindHelpId(int controlId, const HelpPair* pairs, int count);

// The dialogs' context help: F1 on a control (pop-up help of the control
// that has the focus), a context-menu request (the control under the
// mouse) and the Help button (9) opening the dialog's topic. True when the
// event was the dialog's help.
bool HandleDialogHelp(QDialog* dialog, QEvent* event, const HelpPair* pairs, int count,
                      int contextId);
// The Help button: the topic help path followed by ">s" with the context id.
void ShowTopicHelp(QDialog* dialog, int contextId);

// The system beep of the library; tests count it.
void Beep();
using BeepHook = void (*)();
void SetBeepHook(BeepHook hook);

// The library-wide zoom scratch buffer: a locked block of at least `bytes`
// bytes (kept while big enough and less than twice the size asked
// for); null when memory cannot be had. Unlocked by ReleaseZoomScratch.
BYTE* LockZoomScratch(std::size_t bytes);
void ReleaseZoomScratch();
void FreeZoomScratch();
std::size_t ZoomScratchSize();

} // namespace qlm::util
