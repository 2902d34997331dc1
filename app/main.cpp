// qlmpro: the main program.
#include "main_frame.h"
#include "program_services.h"
#include "q32base.h"
#include "slicer_app.h"
#include "web_browser.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the event loop does the rest.
    [[maybe_unused]] const ssize_t n = write(g_signalPipe[1], &byte, 1);
}

// Ending the session (SIGTERM, SIGHUP, SIGINT) closes the frame the way a
// log-off does, also while a box is open or start-up is at work: placement
// and bars are kept and the settings saved.
void InstallTerminationHandler() {
    if (pipe(g_signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        char byte;
        [[maybe_unused]] const ssize_t n = read(g_signalPipe[0], &byte, 1);
        notifier->setEnabled(false);
        if (CWinApp* app = CWinApp::Current()) app->EndSession();
        else QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &action, nullptr);
}

} // namespace

int main(int argc, char* argv[]) {
    qlm::SetUpProcessMemory();
    qlm::PrepareWebBrowser();
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qlmpro"));
    // The frame ends the run; hiding it between files must not.
    QApplication::setQuitOnLastWindowClosed(false);
    qlm::InstallProgramServices();
    InstallTerminationHandler();

    CQSlicerApp app;
    // For scripts and tests: one line on standard output once start-up has
    // succeeded and the frame runs.
    if (std::getenv("QLM_ANNOUNCE_READY")) {
        app.SetRunningCallback([] {
            std::printf("ready\n");
            std::fflush(stdout);
        });
    }
    return app.Run();
}
