// The dialogs behind the file commands, as the commands use them: the batch
// sheet, the folder search, the web-page fetch and its settings, the
// slicing-data file dialog and the thumbnail open dialog.
// Each has its own implementation elsewhere; until it is installed the
// stand-ins here answer (the file dialogs go through the prompt service,
// visual open through its library, the others cancel), and tests install
// scripted ones.
#pragma once

#include "qvofn.h"
#include "wintypes.h"

#include <string>
#include <vector>

// What the web-page fetch hands back after OK.
struct OpenUrlResult {
    bool hasResult = false;
    bool downloadCancelled = false;
    bool localHtml = false;
    std::string files; // local files, '|'-joined
    std::string url;
    std::string userName;
    std::string password;
};

namespace qlm {

class IFileCommandDialogs {
public:
    virtual ~IFileCommandDialogs() = default;
    // The batch sheet; IDOK stores the batch settings in BatchStore.
    virtual int RunBatchSheet(HWND parent) = 0;
    // The folder search: -2 no memory, -1 drive not accessible, 2 cancelled,
    // IDOK with the found paths.
    virtual int RunFolderSearch(HWND parent, std::vector<std::string>* found) = 0;
    // The web-page fetch: IDOK or IDCANCEL, with the result.
    virtual int RunOpenUrl(HWND parent, OpenUrlResult* result) = 0;
    // The web-page batch settings; IDOK stores them in UrlBatchStore.
    virtual int RunHtmlOptimizeSettings(HWND parent) = 0;
    // The slicing-data file dialog: IDOK with the chosen path.
    virtual int RunSaveSlice(HWND parent, BOOL open, std::string* path) = 0;
    // The thumbnail open dialog: nonzero with the path in the result buffer.
    virtual int VisualOpen(VISUALOPENFILENAME* request) = 0;
};

// The installed dialogs, or the stand-ins.
IFileCommandDialogs& FileCommandDialogs();
// Installs dialogs (null: the stand-ins again); the caller keeps ownership.
void SetFileCommandDialogs(IFileCommandDialogs* dialogs);

} // namespace qlm
