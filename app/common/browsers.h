// Web browsers and the web-page editor. Browser kinds: 0 the desktop's
// default handler of http addresses; 1 and 2 the first and second browser
// installed here (InstalledBrowsers) while browser detection is on, else the
// paths stored as "Custom IE Path" and "Custom NN Path"; 3 the custom
// browser. Browsers are started with an argument
// list, never through a shell. A running browser is asked over DDE and the
// web-page editor reached through automation; where the system has neither
// (DdeClient, SetAutomationFactory) those calls report "not available" and
// the callers' own fallbacks run.
#pragma once

#include "automation.h"
#include "wintypes.h"

#include <string>
#include <vector>

// Browser kinds.
inline constexpr int kBrowserDefault = 0;
inline constexpr int kBrowserIe = 1;
inline constexpr int kBrowserNetscape = 2;
inline constexpr int kBrowserCustom = 3;

// The program file of a browser kind; empty when none is found. Returns out.
std::string* GetBrowserPath(std::string* out, int kind);

// The default value of "Custom Browser" under the current user's product
// key; empty when the key or value is missing.
void GetCustomBrowserPath(std::string* out);
// Write the default value of the current user's keys "Custom Browser",
// "Custom IE Path" and "Custom NN Path" under the product key, creating the
// key when missing. FALSE when the key cannot be created or the value not
// written.
BOOL SetCustomBrowserPath(const char* path);
BOOL SetCustomIEPath(const char* path);
BOOL SetCustomNNPath(const char* path);

// Asks a running browser to open the address over DDE: only a program whose
// file name contains "iexplore" (service "iexplore") or "netscape" (service
// "nsshell") is asked. TRUE when it accepted the address; FALSE, and the
// caller starts the browser itself, when it is not running, refuses, or the
// system has no DDE.
BOOL OpenUrlByDde(const char* browserProgram, const char* url);

namespace qlm {

// The switch kinds 1 and 2 follow: non-zero finds the installed browsers,
// zero reads the stored paths. The preference record hands in its field
// once; without one detection is off.
void SetBrowserDetectionField(const LONG* field);

// The browsers installed here, each program once: the desktop's default
// browser (when its command takes the page as its own argument), the
// "x-www-browser" alternative, then the usual browsers found on PATH.
std::vector<std::string> InstalledBrowsers();

// The icon of a program as the desktop shows it: the Icon value of the first
// installed desktop entry whose Exec runs that program (a theme name or an
// absolute file); "" when no entry runs it.
std::string ProgramIconName(const std::string& program);

// The default http handler's command for one page or address: the program
// (a full path) and its arguments with the desktop entry's field code
// replaced by the target (or the target appended). Empty when the desktop
// names no handler or its program cannot be found.
std::vector<std::string> DefaultBrowserCommand(const std::string& target);

// Starts the browser (empty path: the default http handler) with the page or
// address as one argument. Returns 0 when it started, else the message that
// says why not: 20060 the program (or a default handler) cannot be found,
// 20099 the file is not a program this system can run, 20061 the start
// itself failed. With pid the caller collects the child (WaitProcess).
UINT StartBrowserProgram(const std::string& browserPath, const std::string& target,
                         int* pid = nullptr);

// The same, showing the message on failure (module 3008, sub 600; 20099
// names the program). TRUE when the browser started.
BOOL OpenInBrowser(const std::string& browserPath, const std::string& target);

} // namespace qlm

// The web-page editor's automation object, as the document's save hands it
// the written page.
class CEditorDispatch : public COleDispatchDriver {
public:
    // The editor's current page; "" when it has none.
    std::string GetActivePage();
    // Inserts the saved page into the page (reserved: null); non-zero on
    // success.
    long InsertHtmlFile(const char* page, const char* reserved, const char* savedPath);
};

// Connects the driver to the web-page editor, newest version first: 3, 2 or
// 1 for "FrontPage.Editor.4.0", ".3.0" and ".2.0", 0 for the unversioned
// "FrontPage.Editor", each kept connected; -1 when none can be created. With
// needPage a versioned editor without a current page is released and gives
// -1.
int AttachWebEditor(CEditorDispatch* driver, BOOL needPage);
// The same, releasing the connection in every case.
int ProbeWebEditor(BOOL needPage);
