// The one service through which every prompt of the system is shown: message
// boxes, file prompts and, as later parts need them, the other questions.
// The program registers the widget implementation at start; tests register a
// scripted one, so no test ever blocks on a modal window. Without a
// registered service a console fallback answers with the default button and
// cancels every file prompt.
#pragma once

#include "wintypes.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qlm {

// One message box. `detail` is non-empty only for the boxes of the common
// library, which show text and detail in one box.
struct MessageBoxCall {
    HWND owner = nullptr;
    std::string caption;
    std::string text;
    std::string detail;
    UINT type = 0;              // MB_ flags, bit 31 cleared
    std::string errorInfo;      // recorded error information to show, or empty
    bool commonLibrary = false; // shown by the common library (c32ShowMb)
    // The caller's message codes (module, sub code, step), 0 when it gave none.
    int module = 0;
    int sub = 0;
    int step = 0;
};

struct FileFilter {
    std::string description;            // "Palette files (*.pal)"
    std::vector<std::string> patterns;  // {"*.pal"}
};

struct FileDialogRequest {
    HWND owner = nullptr;
    bool save = false;
    std::string title;            // empty: the system's title
    std::vector<FileFilter> filters;
    std::string defaultExtension; // without the dot
    std::string initialFolder;
    std::string initialName;
    bool overwritePrompt = false;
    bool fileMustExist = false;
    bool pathMustExist = false;
    bool imageDialog = false;     // the image open and save prompts
    // An open prompt taking several files: every chosen path comes back in
    // selectedFiles (the returned path is the first of them).
    bool multiSelect = false;
    std::vector<std::string> selectedFiles;
    // The image prompt's option "snap the cell to the image size": shown when
    // showSnapOption is set; its state goes in and comes back in snapToImage.
    bool showSnapOption = false;
    bool snapToImage = false;
    // A check box of the caller's own below the file list (shown when the
    // text is not empty): its id, and its state going in and coming back
    // whether the prompt was answered or cancelled.
    std::string checkBoxText;
    int checkBoxId = 0;
    bool checkBoxState = false;
};

// The folder browser (file-system folders only, typed names validated):
// every chosen folder is offered to accept, and one it refuses (after
// telling the user) keeps the browser open.
struct FolderDialogRequest {
    HWND owner = nullptr;
    std::string title;
    std::string initialFolder;
    std::function<bool(const std::string& folder)> accept;
};

// The name prompt of a preset save. The caller checks the name it gets back
// (length, an existing name and the replace question) unless the prompt says
// it has done so itself.
struct PresetNameRequest {
    HWND owner = nullptr;
    std::string caption;
    std::string name;                       // in: the initial name; out: the name entered
    std::vector<std::string> existingNames; // the table's names
    bool offerDefault = true;               // the "set as default" check box is offered
    bool setDefault = false;                // out: its state
    // out: set by a prompt that has checked the name itself; replaceIndex
    // then gives the existing name the user agreed to replace (-1 for none).
    bool checked = false;
    int replaceIndex = -1;
};

// The rename prompt of a preset or a favourite: the former name goes in, the
// new one (trimmed, at most 255 bytes of GB18030) comes back on OK.
struct RenameRequest {
    HWND owner = nullptr;
    std::string former;
    std::string name;
};

// The name dialogs live in a widget target above the core, which registers
// how to show them; null unregisters.
using PresetNameDialogFunction = bool (*)(PresetNameRequest& request);
using RenameDialogFunction = bool (*)(RenameRequest& request);
void SetPresetNameDialog(PresetNameDialogFunction show);
void SetRenameDialog(RenameDialogFunction show);

// The colour prompt (the system's colour dialog).
struct ColorDialogRequest {
    HWND owner = nullptr;
    COLORREF color = 0;    // in: the initial colour; out: the chosen one
    bool fullOpen = false; // open with the custom-colour part shown
};

// The gradient prompt of the palette bar: a start and an end colour.
struct GradientDialogRequest {
    HWND owner = nullptr;
    COLORREF startColor = 0; // in: the initial colours; out: the chosen ones
    COLORREF endColor = 0;
};

// The gradient dialog lives in a widget target above the core, which
// registers how to show it; null unregisters.
using GradientDialogFunction = bool (*)(GradientDialogRequest& request);
void SetGradientDialog(GradientDialogFunction show);

// The test-series dialogs: 148 (qualities 0..100) or 108 (colours 4..256).
// The last used values go in; on OK the values entered come back (the
// dialog has refused a minimum that is not below the maximum).
struct SeriesDialogRequest {
    HWND owner = nullptr;
    bool quality = false;
    int minimum = 0;
    int maximum = 0;
    int count = 0;     // number of tests, 1..30
    int increment = 0; // 0..20
    bool byCount = true; // out: the number-of-tests option was chosen
};

// The compress-by-size dialog: the original size in bytes (0 or less when
// unknown) goes in, the target size in bytes comes back on OK.
struct CompressBySizeRequest {
    HWND owner = nullptr;
    long long originalSize = 0;
    long long target = 0;
};

// These dialogs live in a widget target above the core, which registers how
// to show them; null unregisters.
using SeriesDialogFunction = bool (*)(SeriesDialogRequest& request);
using CompressBySizeDialogFunction = bool (*)(CompressBySizeRequest& request);
void SetSeriesDialog(SeriesDialogFunction show);
void SetCompressBySizeDialog(CompressBySizeDialogFunction show);

class IPromptService {
public:
    virtual ~IPromptService() = default;
    // Returns the button pressed (IDOK, IDYES ...).
    virtual int MessageBox(const MessageBoxCall& call) = 0;
    // Returns the chosen path, or "" for cancel. May update request.snapToImage.
    virtual std::string FileDialog(FileDialogRequest& request) = 0;
    // Returns the chosen folder, or "" for cancel. Without a browser (and
    // on the console): cancel.
    virtual std::string FolderDialog(FolderDialogRequest& request) {
        (void)request;
        return {};
    }
    // Asks for a preset name; false for cancel. Shows the registered dialog;
    // without one (and on the console): cancel.
    virtual bool PresetName(PresetNameRequest& request);
    // Asks for a new name; false for cancel. As PresetName.
    virtual bool RenameDialog(RenameRequest& request);
    // Asks for a colour; false for cancel. Without a dialog: cancel.
    virtual bool ColorDialog(ColorDialogRequest& request) {
        (void)request;
        return false;
    }
    // Asks for the two colours of a gradient; false for cancel. Shows the
    // registered gradient dialog; without one (and on the console): cancel.
    virtual bool GradientDialog(GradientDialogRequest& request);
    // The series and compress-by-size dialogs; false for cancel. Show the
    // registered dialog; without one (and on the console): cancel.
    virtual bool SeriesDialog(SeriesDialogRequest& request);
    virtual bool CompressBySizeDialog(CompressBySizeRequest& request);
    // The arrow cursor for the time of a box, and back.
    virtual void BeginArrowCursor() {}
    virtual void EndArrowCursor() {}
};

// The service in force (never null: the console fallback when none is set).
IPromptService& PromptService();
// Registers a service (not owned); null restores the console fallback.
void SetPromptService(IPromptService* service);

// The answer a box gives when nobody presses a button: its default button.
int DefaultAnswer(UINT type);

// Parses a filter list "Text|*.a;*.b|Text 2|*.c|" into filters.
std::vector<FileFilter> ParseFilterList(const std::string& list);

} // namespace qlm
