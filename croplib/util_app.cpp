/*
 * Provides what the library's dialogs and exports share: a start that runs once, string lookup,
 * message boxes, dialog help and a scratch memory block. Started runs InitInstance on the first
 * call and remembers the outcome, and it hooks ExitInstance to the end of the application.
 * UtilMessageBox builds its text from string ids and tries the common box before plain ones. The
 * scratch block is a single global, so a new request can replace the memory that an earlier
 * pointer refers to.
 */
#include "util_app.h"

#include "QlmUtil/strings.h"
#include "codepage.h"
#include "control_command.h"
#include "global_memory.h"
#include "help_service.h"
#include "module.h"
#include "prompt_service.h"
#include "q32comm_controls.h"
#include "widget_services.h"
#include "window_service.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QSlider> // completes q32comm_controls.h

#include <new>

namespace qlm::util {

namespace {

constexpr std::size_t kTextBufferSize = 4096;
constexpr std::size_t kMessageBufferSize = 1024;
constexpr std::size_t kTemplateLimit = 256;

// Failed is remembered as well, so a failed start is not tried again and its message is shown
// once.
enum class StartState { NotRun, Ok, Failed };
StartState g_start = StartState::NotRun;
bool g_failStart = false;

ShowMbFunction g_showMb = nullptr;
BeepHook g_beep = nullptr;
std::string g_messageBuffer;

HGLOBAL g_scratch = 0;
// Not null only while the block is locked, which is how ReleaseZoomScratch knows whether there is
// something to unlock.
BYTE* g_scratchPixels = nullptr;

// An address inside this module, whichever copy of it is loaded.
void ModuleAnchor() {}

std::string Template(UINT id) {
    const char* text = UtilStrings().Find(id);
    return CutToGb18030Bytes(text ? text : "", kTemplateLimit);
}

int PlainBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    MessageBoxCall call;
    call.owner = owner;
    call.text = text;
    call.caption = caption;
    call.type = type;
    return PromptService().MessageBox(call);
}

// Ends the arrow cursor in the destructor, so every way out of UtilMessageBox, an exception
// included, restores it.
class ArrowCursor {
public:
    ArrowCursor() { PromptService().BeginArrowCursor(); }
    ~ArrowCursor() { PromptService().EndArrowCursor(); }
    ArrowCursor(const ArrowCursor&) = delete;
    ArrowCursor& operator=(const ArrowCursor&) = delete;
};

} // namespace

BOOL CQlmUtilApp::InitInstance() {
    // A failure forced by a test skips InitIButtonDLL altogether and leads to the same message as
    // a real one.
    bool ok = !g_failStart && InitIButtonDLL() != 0;
    if (ok) {
        try {
            m_textBuffer.reserve(kTextBufferSize);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (!ok) {
        MessageBoxCall call;
        call.text = "Not enough memory to start this DLL!";
        call.caption = "QlmUtil.dll";
        call.type = MB_ICONERROR;
        PromptService().MessageBox(call);
        return FALSE;
    }
    m_memoryText = UtilString(kIdsMemory);
    const std::string folder = LibraryFolder();
    m_popupHelp = folder + "lmpwt.txt";
    m_topicHelp = folder + "lmp.qhc";
    return TRUE;
}

int CQlmUtilApp::ExitInstance() {
    FreeZoomScratch();
    // Swapping with an empty string gives the memory back, which clear alone need not do.
    std::string().swap(g_messageBuffer);
    std::string().swap(m_textBuffer);
    return 0;
}

CQlmUtilApp& TheApp() {
    static CQlmUtilApp app;
    return app;
}

// The library stays loaded until the program ends, so its exit runs when the
// program's application quits.
bool Started() {
    if (g_start == StartState::NotRun) {
        g_start = TheApp().InitInstance() ? StartState::Ok : StartState::Failed;
        // Without an application at this moment no exit is hooked up, and later calls do not make
        // up for it.
        if (g_start == StartState::Ok && QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                             [] { TheApp().ExitInstance(); });
    }
    return g_start == StartState::Ok;
}

void SetStartFailureForTests(bool fail) {
    g_failStart = fail;
    // Makes the next Started run InitInstance again, whatever the earlier outcome was.
    g_start = StartState::NotRun;
}

std::string LibraryFolder() {
    std::string folder;
    // The anchor's address leads to the module that holds this code, so the folder is the
    // library's and not that of the program using it.
    qfdSplitPathname(
        GetModuleFileName(GetModuleHandleOf(reinterpret_cast<const void*>(&ModuleAnchor))), nullptr,
        &folder);
    return folder;
}

std::string UtilString(UINT id) {
    // An unknown id gives an empty string instead of null. Unlike Template, this does not cut the
    // text.
    const char* text = UtilStrings().Find(id);
    return text ? text : "";
}

std::vector<std::string> SplitItems(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    // "a@b" gives two items and "a@@b" three with an empty one in the middle. A closing "@" adds
    // nothing, and an empty text gives no items. Callers use the position as a list index.
    for (std::size_t at; (at = text.find('@', start)) != std::string::npos; start = at + 1)
        items.push_back(text.substr(start, at - start));
    if (start < text.size())
        items.push_back(text.substr(start));
    return items;
}

void SetShowMbFunction(ShowMbFunction show) {
    g_showMb = show;
}

// A null parent means the main window. Text and detail are formatted in one
// pass (the arguments run on from the text into the detail) and split where
// the text alone ends. A parent window gets the common library's box; without
// one, or when that box is not shown, plain boxes show the text and then the
// detail.
int UtilMessageBox(HWND parent, UINT textId, UINT detailId, UINT type, int module, int sub,
                   int step, BOOL errorInfo, const FmtArgs& args) {
    if (!parent)
        parent = GetMainWindow();
    ArrowCursor cursor;
    if (type == 0)
        type = MB_ICONWARNING;

    // Each template is cut before formatting, and the formatted whole is cut again below, as the
    // arguments can lengthen it.
    const std::string textTemplate = Template(textId);
    std::string detailTemplate;
    // Ids above 19999 come from this library's strings and lower ones from the common library; 0
    // means no detail.
    if (detailId)
        detailTemplate = detailId > 19999
                             ? Template(detailId)
                             : CutToGb18030Bytes(c32GetString(detailId), kTemplateLimit);
    const std::string whole = CutToGb18030Bytes(
        FormatTemplate(textTemplate + "@" + detailTemplate, args), kMessageBufferSize - 1);
    // If the text alone becomes "Max 9", split is 5: the whole "Max 9@Retry" yields "Max 9", and
    // the detail starts at 6 with "Retry". Going by length lets the text contain an "@" of its
    // own. If the cut removed the separator, the detail is empty.
    const std::size_t split = FormatTemplate(textTemplate, args).size();
    g_messageBuffer = whole;
    const std::string text = whole.substr(0, std::min(split, whole.size()));
    const std::string detail = split < whole.size() ? whole.substr(split + 1) : std::string();
    const std::string caption = UtilString(kIdsCaption);

    const bool window = IsWindow(parent) != FALSE;
    if (window) {
        // The request points into the local strings above, so they have to outlive the call.
        const MessageBoxRequest request{parent,
                                        caption.c_str(),
                                        type | 0x80000000u,
                                        text.c_str(),
                                        0,
                                        textId,
                                        module,
                                        sub,
                                        step,
                                        errorInfo ? 1u : 0u,
                                        detail.empty() ? nullptr : detail.c_str()};
        // An answer of 0 means the box was not shown, and the plain boxes below take over.
        if (const int answer = (g_showMb ? g_showMb : &c32ShowMb)(&request))
            return answer;
    }
    const HWND owner = window ? parent : nullptr;
    int answer = PlainBox(owner, text, caption, type);
    // With two boxes the caller gets the answer to the second.
    if (!detail.empty())
        answer = PlainBox(owner, detail, caption, type);
    return answer;
}

int FindHelpId(int controlId, const HelpPair* pairs, int count) {
    return LookupPairValue(controlId, pairs, count);
}

void ShowTopicHelp(QDialog* dialog, int contextId) {
    WinHelp(HwndFromWidget(dialog), TheApp().TopicHelpPath() + ">s", HELP_CONTEXT,
            std::uintptr_t(contextId));
}

bool HandleDialogHelp(QDialog* dialog, QEvent* event, const HelpPair* pairs, int count,
                      int contextId) {
    // Only a control listed in the table brings up a pop-up. The whole table is passed along, not
    // the topic found.
    const auto popup = [&](QWidget* control, UINT command) {
        const int id = control ? GetDlgCtrlID(control) : 0;
        if (FindHelpId(id, pairs, count))
            WinHelp(HwndFromWidget(control), TheApp().PopupHelpPath(), command,
                    reinterpret_cast<std::uintptr_t>(pairs));
    };
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        popup(QApplication::focusWidget(), HELP_WM_HELP);
        // Reported as handled even when no topic was found, so the key does not travel on.
        return true;
    }
    if (event->type() == QEvent::ContextMenu) {
        const QPoint at = static_cast<QContextMenuEvent*>(event)->pos();
        QWidget* control = dialog->childAt(at);
        // The click may hit an inner part without an id, so the search climbs until it meets an id
        // or a direct child of the dialog.
        while (control && control->parentWidget() != dialog && !GetDlgCtrlID(control))
            control = control->parentWidget();
        popup(control, HELP_CONTEXTMENU);
        return true;
    }
    if (const CommandEvent* command = AsCommand(event); command && command->Id() == 9) {
        ShowTopicHelp(dialog, contextId);
        return true;
    }
    return false;
}

void Beep() {
    if (g_beep)
        g_beep();
    else
        QApplication::beep();
}

void SetBeepHook(BeepHook hook) {
    g_beep = hook;
}

// The block is kept while it is big enough and less than twice the size
// asked for; otherwise it is allocated anew with exactly that size.
BYTE* LockZoomScratch(std::size_t bytes) {
    // With 0 the test for a block twice too big would always hold, and each call would allocate
    // anew.
    if (bytes == 0)
        bytes = 1;
    const std::size_t have = g_scratch ? GlobalSize(g_scratch) : 0;
    // A block of 1000 bytes is kept for a request of 600, but replaced for 1001 (too small) and
    // for 500 (twice the size). A kept block still holds its old contents, while GHND clears a new
    // one.
    if (!g_scratch || have < bytes || have >= 2 * bytes) {
        FreeZoomScratch();
        g_scratch = GlobalAlloc(GHND, bytes);
        if (!g_scratch)
            return nullptr;
    }
    // Locked once however often this is called, so a single ReleaseZoomScratch undoes it.
    if (!g_scratchPixels)
        g_scratchPixels = static_cast<BYTE*>(GlobalLock(g_scratch));
    return g_scratchPixels;
}

void ReleaseZoomScratch() {
    // Only the lock goes; the block stays for the next request, but pointers handed out before
    // must no longer be used.
    if (g_scratchPixels)
        GlobalUnlock(g_scratch);
    g_scratchPixels = nullptr;
}

void FreeZoomScratch() {
    // Unlocks before freeing. The handle is then set to 0, so a repeated call does nothing.
    ReleaseZoomScratch();
    if (g_scratch)
        GlobalFree(g_scratch);
    g_scratch = 0;
}

std::size_t ZoomScratchSize() {
    return g_scratch ? GlobalSize(g_scratch) : 0;
}

} // namespace qlm::util
