// Web browsers and the web-page editor. Browser kinds: 0 the desktop's
// default handler of http addresses, 1 and 2 the paths stored as "Custom IE
// Path" and "Custom NN Path" (this platform has no registered browsers of
// those names), 3 the custom browser. Browsers are started with an argument
// list, never through a shell. Talking to a running browser (DDE) and
// automating the web-page editor do not exist here: those calls report
// "not available", so the callers' own fallbacks run.
#pragma once

#include "wintypes.h"

#include <memory>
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
// "Custom IE Path" and "Custom NN Path" under the product key.
void SetCustomBrowserPath(const char* path);
void SetCustomIEPath(const char* path);
void SetCustomNNPath(const char* path);

// Asks a running browser to open the address. No such conversation exists
// here: always FALSE, and the caller starts the browser itself.
BOOL OpenUrlByDde(const char* browserProgram, const char* url);

namespace qlm {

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

// The web-page editor's automation object, as the document's save hands it
// the written page.
class IWebEditorDispatch {
public:
    virtual ~IWebEditorDispatch() = default;
    // The editor's current page; "" when it has none.
    virtual std::string GetActivePage() = 0;
    // Inserts the saved page into the current page; non-zero on success.
    virtual long InsertHtmlFile(const std::string& page, const char* reserved,
                                const std::string& savedPath) = 0;
};

// Reaches the editor. The production connector finds none (-1); tests install
// fakes to drive the other branch.
class IWebEditorConnector {
public:
    virtual ~IWebEditorConnector() = default;
    // 3, 2 or 1 for the versioned editors, 0 for the unversioned one, -1 for
    // none; on a result of 0 or more *dispatch holds the connection.
    virtual int Attach(BOOL needPage, std::unique_ptr<IWebEditorDispatch>* dispatch) = 0;
};

// Installs a connector (not owned); null restores the production one.
void SetWebEditorConnector(IWebEditorConnector* connector);

} // namespace qlm

// Connects to the web-page editor, newest version first, keeping the
// connection in *dispatch: 3, 2, 1 or 0 as the connector says; -1 ("not
// available") when none can be reached. With needPage an editor without a
// current page does not count.
int AttachWebEditor(std::unique_ptr<qlm::IWebEditorDispatch>* dispatch, BOOL needPage);
// The same, releasing the connection again.
int ProbeWebEditor(BOOL needPage);
