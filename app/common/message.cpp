#include "message.h"

#include "codepage.h"
#include "prompt_service.h"
#include "q32comm.h"
#include "qlmpro/strings.h"
#include "window_service.h"

int MessageBoxesOn = 1;
std::string LastMessageText;
std::string DefaultErrorText;
int MessageCaptionId = 10043;

namespace qlm {

namespace {

constexpr UINT kOwnIdStart = 20000;
constexpr size_t kTemplateLimit = 255;    // bytes of a message template
constexpr size_t kMessageLimit = 1024;    // the formatter's limit
constexpr size_t kReportTemplateLimit = 262;
constexpr size_t kReportLimit = 263;

std::string g_programTitle;
thread_local bool t_workerErrors = false;

// The template of a message id: own strings from 20000 up, the common
// library's below. `fallback` is used when the common library has none.
std::string MessageTemplate(UINT id, bool ownFallsBackToDefault) {
    if (id >= kOwnIdStart) {
        const char* own = LoadOwnString(id);
        if (own) return CutToGb18030Bytes(own, kTemplateLimit);
        return ownFallsBackToDefault ? DefaultErrorText : std::string();
    }
    std::string common = c32GetString(id);
    if (common.empty()) return DefaultErrorText;
    return CutToGb18030Bytes(common, kTemplateLimit);
}

// Shows the arrow cursor for the life of a box, in both modes.
class ArrowCursor {
public:
    ArrowCursor() { PromptService().BeginArrowCursor(); }
    ~ArrowCursor() { PromptService().EndArrowCursor(); }
};

int PlainBox(HWND owner, const std::string& text, const std::string& caption, UINT type,
             const std::string& errorInfo = {}, const int codes[3] = nullptr) {
    MessageBoxCall call;
    call.owner = owner;
    call.text = text;
    call.caption = caption;
    call.type = type;
    call.errorInfo = errorInfo;
    if (codes) call.module = codes[0], call.sub = codes[1], call.step = codes[2];
    return PromptService().MessageBox(call);
}

} // namespace

void SetProgramTitle(const std::string& title) { g_programTitle = title; }
const std::string& ProgramTitle() { return g_programTitle; }

const char* LoadOwnString(UINT id) { return ProgramStrings().Find(id); }

int ShowMessageBoxV(HWND parent, UINT textId, UINT detailId, UINT type, int module, int sub,
                    int step, BOOL errorInfo, const FmtArgs& args) {
    HWND owner = parent ? parent : GetMainWindow();
    ArrowCursor cursor;
    if (type == 0) type = MB_ICONWARNING;

    const std::string textTemplate = MessageTemplate(textId, false);
    std::string text;
    std::string detail;
    if (detailId == 0) {
        text = CutToGb18030Bytes(FormatTemplate(textTemplate, args), kMessageLimit);
    } else {
        // Text and detail are formatted in one pass, so arguments run on from
        // the text's placeholders into the detail's; the whole is then split
        // where the text alone ends, which an "@" in an argument cannot move.
        const std::string detailTemplate = MessageTemplate(detailId, true);
        const std::string whole =
            CutToGb18030Bytes(FormatTemplate(textTemplate + "@" + detailTemplate, args),
                              kMessageLimit);
        const size_t split = FormatTemplate(textTemplate, args).size();
        if (split >= whole.size()) {
            text = whole;
        } else {
            text = whole.substr(0, split);
            detail = whole.substr(split + 1);
        }
    }

    std::string caption = g_programTitle;
    if (caption.empty() && MessageCaptionId > 0) {
        const char* s = LoadOwnString(UINT(MessageCaptionId));
        caption = s ? s : "";
    }

    if (!MessageBoxesOn) {
        std::string kept = text;
        if (!detail.empty()) kept += kept.empty() ? detail : " " + detail;
        // The system's cause of the failure, as the box would show it.
        if (const std::string cause = c32GetDLLErrInfo().cause; errorInfo && !cause.empty())
            kept += kept.empty() ? cause : " " + cause;
        if (!kept.empty()) LastMessageText = kept;
        return 0;
    }

    if (!IsWindow(owner)) owner = nullptr;
    if (owner) {
        MessageBoxRequest request;
        request.owner = owner;
        request.caption = caption.c_str();
        request.type = type | 0x80000000u;
        request.text = text.c_str();
        request.word = 0;
        request.textId = textId;
        request.module = module;
        request.sub = sub;
        request.step = step;
        request.errorInfo = errorInfo ? 1 : 0;
        request.detail = detail.empty() ? nullptr : detail.c_str();
        if (const int answer = c32ShowMb(&request)) return answer;
    }
    // Without the common library's box the error information goes with the
    // last box shown.
    const std::string info = errorInfo ? c32ErrorInfoText(text, detail) : std::string();
    const int codes[3] = {module, sub, step};
    int answer = PlainBox(owner, text, caption, type, detail.empty() ? info : std::string(), codes);
    if (!detail.empty()) answer = PlainBox(owner, detail, caption, type, info, codes);
    return answer & 0xFFFF;
}

void ReportErrorV(UINT textId, int module, int sub, int step, const FmtArgs& args) {
    std::string tmpl;
    if (const char* own = LoadOwnString(textId)) tmpl = own;
    else tmpl = c32GetString(textId);
    tmpl = CutToGb18030Bytes(tmpl, kReportTemplateLimit);

    std::string text;
    if (!tmpl.empty()) text = CutToGb18030Bytes(FormatTemplate(tmpl, args), kReportLimit);
    if (text.empty()) text = DefaultErrorText;

    c32SetDLLErrInfo(text.c_str(), textId, 1, module, sub, step);
    if (!t_workerErrors && !MessageBoxesOn && LastMessageText.empty()) LastMessageText = text;
}

ScopedWorkerErrors::ScopedWorkerErrors() : m_previous(t_workerErrors) { t_workerErrors = true; }

ScopedWorkerErrors::~ScopedWorkerErrors() { t_workerErrors = m_previous; }

} // namespace qlm

void SetDefaultErrorText(int stringId) {
    if (stringId <= 0) {
        DefaultErrorText.clear();
        return;
    }
    const char* s = qlm::LoadOwnString(UINT(stringId));
    DefaultErrorText = s ? s : "";
}
