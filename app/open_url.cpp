/*
 * Opens an address through the browser module and reduces its failure codes to two messages for
 * the user.
 */
#include "open_url.h"

#include "browsers.h"
#include "message.h"

#include <QCursor>
#include <QGuiApplication>

namespace {

constexpr UINT kNoBrowser = 20091;
constexpr UINT kCannotStart = 20061;
constexpr UINT kBrowserNotFound = 20060; // StartBrowserProgram: no handler or program

} // namespace

std::vector<std::string> BrowserCommandFor(const std::string& url) {
    return qlm::DefaultBrowserCommand(url);
}

void OpenUrlInDefaultBrowser(const std::string& url) {
    if (url.empty())
        return;
    // Cursor calls need a QGuiApplication; without one the cast gives null and they are skipped.
    const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (gui)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const UINT result = qlm::StartBrowserProgram("", url);
    // Override cursors stack, so this undoes the one set above, before any message box appears.
    if (gui)
        QGuiApplication::restoreOverrideCursor();
    if (result == 0)
        return;
    // The browser module's reasons come down to this program's two messages.
    ShowMessageBox(nullptr, result == kBrowserNotFound ? kNoBrowser : kCannotStart, 0, 0, 0, 0, 0,
                   FALSE);
}
