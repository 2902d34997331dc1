// The image browser's extension: a menu item that hands the selected image
// files to the program in the "fs" mode through a registry record.
#include "file_list_handover.h"
#include "module.h"
#include "prompt_service.h"
#include "string_table.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

// Answers the image browser's two requests through one exported function: one fills a buffer with
// the menu and help texts, the other turns the selected paths into a registry record and starts
// the program beside this library. The record is written before the start because the digits it
// returns are passed to the program. A failed allocation, record write or start is shown in a
// message box.
#define QLMFSEXT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr DWORD kRequestMenuTexts = 1;
constexpr DWORD kRequestRun = 2;
constexpr std::size_t kMenuTextSize = 256; // each of the two texts, with its NUL

constexpr UINT kMenuText = 10001;
constexpr UINT kHelpText = 10002;
constexpr UINT kCannotRun = 10009;
constexpr UINT kRegistryFailed = 10010;

constexpr qlm::StringEntry kEntries[] = {
    {kMenuText, "Lumivo Pro 3.0(&S)..."},
    {kHelpText, "以 Quenra Lumivo Pro 优化图像文件"},
    {kCannotRun, "无法运行 Quenra Lumivo Pro - 系统资源太低。"},
    {kRegistryFailed, "无法运行 Quenra Lumivo Pro - 系统注册表访问失败。"},
};
static_assert(qlm::IdsAscend(kEntries), "string ids must ascend");
const qlm::StringTable kTable(kEntries, sizeof kEntries / sizeof kEntries[0]);

std::string Text(UINT id) {
    const char* text = kTable.Find(id);
    return text ? text : "";
}

void ShowMessage(HWND owner, UINT id) {
    qlm::MessageBoxCall call;
    call.owner = owner;
    call.caption = "Quenra Lumivo Pro";
    call.text = Text(id);
    call.type = MB_OK | MB_ICONERROR;
    qlm::PromptService().MessageBox(call);
}

// Needs kMenuTextSize bytes at the target: at most 255 bytes of text are copied, then the NUL.
void CopyText(char* to, UINT id) {
    const std::string text = Text(id);
    const std::size_t n = std::min(text.size(), kMenuTextSize - 1);
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

// The entries of the selection, each without one leading and one trailing
// double quote.
std::vector<std::string> SelectedPaths(const char* list) {
    std::vector<std::string> paths;
    // The list is a run of NUL-terminated entries closed by an empty one, so the step skips each
    // entry's length plus its NUL.
    for (const char* entry = list; *entry; entry += std::strlen(entry) + 1) {
        std::string path = entry;
        if (!path.empty() && path.front() == '"') path.erase(0, 1);
        // Tests for empty again because an entry of a single quote is already empty here, and
        // back() needs a character.
        if (!path.empty() && path.back() == '"') path.pop_back();
        paths.push_back(std::move(path));
    }
    return paths;
}

std::string OwnFolder() {
    // The address of a function in this library finds the library's own module, not the host
    // program's. A path "/opt/x/lib.so" gives "/opt/x/"; the slash is kept.
    std::string path = qlm::GetModuleFileName(qlm::GetModuleHandleOf(reinterpret_cast<void*>(&Text)));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void Run(HWND window, const char* list) {
    if (!list || !*list) return;
    std::string value;
    try {
        value = qlm::FileListValue(SelectedPaths(list));
    } catch (const std::bad_alloc&) {
        ShowMessage(window, kCannotRun);
        return;
    }
    // A selection that yields no list value ends quietly: no record, no start.
    if (value.empty()) return;
    const std::string digits = qlm::WriteFileListHandover(value);
    if (digits.empty()) {
        ShowMessage(window, kRegistryFailed);
        return;
    }
    // A record whose start failed stays for the program's next reading.
    if (!qlm::StartProgramInMode(OwnFolder(), qlm::kModeImageBrowser, digits))
        ShowMessage(window, kCannotRun);
}

} // namespace

// Answers 1 for every request, known or not, and lets no exception pass into the host, which calls
// through a C interface.
QLMFSEXT_EXPORT int FExtensionProc(HWND window, DWORD type, void* pointer) {
    try {
        if (type == kRequestMenuTexts && pointer) {
            char* buffer = static_cast<char*>(pointer);
            CopyText(buffer, kMenuText);
            // The second text starts at byte 256, so the host's buffer must hold 512 bytes.
            CopyText(buffer + kMenuTextSize, kHelpText);
        } else if (type == kRequestRun) {
            Run(window, static_cast<const char*>(pointer));
        }
    } catch (...) {
    }
    return 1;
}
