#include "folder_prompt.h"

#include "afx_prompts.h"
#include "message.h"
#include "prompt_service.h"
#include "widget_services.h"

#include <QFileInfo>
#include <QWidget>

namespace {
constexpr UINT kMsgNoSuchFolder = 20025;
} // namespace

std::string BrowseForFolder(QWidget* owner, UINT titleId, const std::string& start) {
    const HWND hwnd = qlm::HwndFromWidget(owner);
    std::string initial = start;
    for (;;) {
        qlm::FileDialogRequest request;
        request.owner = hwnd;
        request.folder = true;
        request.title = qlm::LoadString(titleId);
        request.initialFolder = initial;
        const std::string chosen = qlm::PromptService().FileDialog(request);
        if (chosen.empty())
            return {};
        if (QFileInfo(QString::fromStdString(chosen)).isDir())
            return chosen;
        ShowMessageBox(hwnd, kMsgNoSuchFolder, 0, MB_OK | MB_ICONWARNING, 0, 0, 0, FALSE,
                       chosen.c_str());
    }
}
