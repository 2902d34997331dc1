#include "afx_prompts.h"

#include "message.h"
#include "prompt_service.h"
#include "qlmpro/strings.h"
#include "window_service.h"

namespace qlm {

namespace {

std::string ReplacePlaceholders(const std::string& tmpl, const std::string* args, int count) {
    std::string out;
    out.reserve(tmpl.size());
    for (size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl[i] == '%' && i + 1 < tmpl.size() && tmpl[i + 1] >= '1' &&
            tmpl[i + 1] < char('1' + count)) {
            out += args[tmpl[i + 1] - '1'];
            ++i;
        } else {
            out += tmpl[i];
        }
    }
    return out;
}

std::string Caption() {
    if (!ProgramTitle().empty()) return ProgramTitle();
    return LoadString(UINT(MessageCaptionId > 0 ? MessageCaptionId : 10043));
}

} // namespace

std::string LoadString(UINT id) {
    const char* text = ProgramStrings().Find(id);
    return text ? text : std::string();
}

std::string AfxFormatString1(const std::string& tmpl, const std::string& arg1) {
    return ReplacePlaceholders(tmpl, &arg1, 1);
}

std::string AfxFormatString2(const std::string& tmpl, const std::string& arg1,
                             const std::string& arg2) {
    const std::string args[2] = {arg1, arg2};
    return ReplacePlaceholders(tmpl, args, 2);
}

int AfxMessageBox(const std::string& text, UINT type, UINT helpId) {
    (void)helpId;
    if ((type & MB_ICONMASK) == 0) type |= MB_ICONEXCLAMATION;
    MessageBoxCall call;
    call.owner = GetMainWindow();
    call.caption = Caption();
    call.text = text;
    call.type = type;
    PromptService().BeginArrowCursor();
    const int answer = PromptService().MessageBox(call);
    PromptService().EndArrowCursor();
    return answer;
}

int AfxMessageBox(UINT stringId, UINT type, UINT helpId) {
    return AfxMessageBox(LoadString(stringId), type, helpId == UINT(-1) ? stringId : helpId);
}

} // namespace qlm
