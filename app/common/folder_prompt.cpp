/*
 * Asks the prompt service for a folder and gives it a callback that tests each proposed name,
 * warns about one that is no existing folder and turns it down.
 */
#include "folder_prompt.h"

#include "message.h"
#include "prompt_service.h"
#include "q32comm.h"

namespace {
constexpr UINT kMsgNoSuchFolder = 20025;
} // namespace

std::string BrowseForFolder(HWND owner, const std::string& title, const std::string& start) {
    qlm::FolderDialogRequest request;
    request.owner = owner;
    request.title = title;
    request.initialFolder = start;
    // Captures owner by value, so the callback does not depend on this function's parameter.
    request.accept = [owner](const std::string& folder) {
        if (qfdIsDir(folder))
            return true;
        ShowMessageBox(owner, kMsgNoSuchFolder, 0, MB_OK | MB_ICONWARNING, 0, 0, 0, FALSE,
                       folder.c_str());
        return false;
    };
    return qlm::PromptService().FolderDialog(request);
}
