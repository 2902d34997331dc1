/*
 * Serves common texts by id, builds and shows message boxes, keeps an error record for each
 * thread, and offers small path and text helpers. The record links the first parts: a failing
 * operation stores a text and perhaps a system cause, and c32ShowMb later merges them into a box
 * that asks for them. Recording and showing therefore have to happen on the same thread, and the
 * record stays until it is reset.
 */
#include "q32comm.h"

#include "codepage.h"
#include "decoder_messages.h"
#include "prompt_service.h"
#include "q32comm/strings.h"
#include "window_service.h"

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace {
thread_local DllErrInfo t_errInfo;
constexpr UINT kCommonIdLimit = 20000;
} // namespace

int c32GetString(UINT id, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    const std::string text = c32GetString(id);
    if (text.empty()) return 0;
    // One byte is kept back for the terminator, so a size of 1 yields an empty string and the
    // result 0.
    const std::string cut = qlm::CutToUtf8Bytes(text, size_t(size - 1));
    std::memcpy(buffer, cut.data(), cut.size());
    buffer[cut.size()] = '\0';
    return int(cut.size());
}

std::string c32GetString(UINT id) {
    if (id >= kCommonIdLimit) return {};
    const char* text = qlm::CommonLibraryStrings().Find(id);
    return text ? text : "";
}

int c32ShowMb(const MessageBoxRequest* request) {
    if (!request || !qlm::IsWindow(request->owner)) return 0;
    qlm::MessageBoxCall call;
    call.owner = request->owner;
    call.caption = request->caption ? request->caption : "";
    call.text = request->text ? request->text : "";
    call.detail = request->detail ? request->detail : "";
    // Clears bit 31, which callers of the main program add, so that only the remaining flags reach
    // the prompt service.
    call.type = request->type & 0x7FFFFFFFu;
    call.commonLibrary = true;
    call.module = request->module;
    call.sub = request->sub;
    call.step = request->step;
    // Needs text and detail filled in first, since a recorded text equal to either is left out.
    if (request->errorInfo) call.errorInfo = c32ErrorInfoText(call.text, call.detail);
    const int answer = qlm::PromptService().MessageBox(call);
    return answer & 0xFFFF;
}

void c32SetDLLErrInfo(const char* text, UINT id, int flag, int module, int sub, int step) {
    // The cause of the failure being wrapped stays.
    t_errInfo.set = true;
    t_errInfo.text = text ? text : c32GetString(id);
    t_errInfo.id = id;
    t_errInfo.flag = flag;
    t_errInfo.module = module;
    t_errInfo.sub = sub;
    t_errInfo.step = step;
}

// Clears the cause as well, which c32SetDLLErrInfo leaves alone.
void c32ResetDLLErrInfo() { t_errInfo = DllErrInfo{}; }

std::string c32ErrorInfoText(const std::string& text, const std::string& detail) {
    std::string info;
    if (t_errInfo.set && t_errInfo.text != text && t_errInfo.text != detail) info = t_errInfo.text;
    // The line break is added only after a text, so a cause without one does not start with an
    // empty line.
    if (!t_errInfo.cause.empty()) info += (info.empty() ? "" : "\n") + t_errInfo.cause;
    return info;
}

void c32SetDLLErrCause(int systemError) {
    if (systemError == 0) {
        t_errInfo.cause.clear();
        return;
    }
    char buffer[256];
    // The GNU form: the text may or may not be put into the buffer.
    t_errInfo.cause = strerror_r(systemError, buffer, sizeof buffer);
}

void c32SetDLLErrCauseText(const std::string& cause) { t_errInfo.cause = cause; }

DllErrInfo c32GetDLLErrInfo() { return t_errInfo; }

void q32MoveWindow(HWND window, HWND owner, int) {
    if (qlm::IWindowService* s = qlm::WindowService(); s && qlm::IsWindow(window))
        s->PlaceRelativeToOwner(window, qlm::IsWindow(owner) ? owner : nullptr);
}

void qfdSplitPathname(const std::string& path, std::string* name, std::string* folder) {
    // "/a/b.txt" gives the name "b.txt" and the folder "/a/"; "b.txt" alone gives an empty folder.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        if (name) *name = path;
        if (folder) folder->clear();
        return;
    }
    if (name) *name = path.substr(slash + 1);
    if (folder) *folder = path.substr(0, slash + 1);
}

void qfdAddSlash(std::string& path) {
    // An empty folder stays empty: a lone "/" would turn it into the root.
    if (!path.empty() && path.back() != '/') path += '/';
}

void qfdDelSlash(std::string& path) {
    // The length test keeps the root folder "/" as it is.
    if (path.size() > 1 && path.back() == '/') path.pop_back();
}

BOOL qfdIsDir(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

BOOL qfdCreateDir(const std::string& path) {
    if (path.empty()) return FALSE;
    std::error_code ec;
    // The error code only keeps the call from throwing; the check after it decides, so a folder
    // that already exists counts as success.
    std::filesystem::create_directories(path, ec);
    return qfdIsDir(path);
}

void qfdRemoveBlanks(std::string& text) {
    const char* blanks = " \t";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    const size_t last = text.find_last_not_of(blanks);
    text = text.substr(first, last - first + 1);
}
