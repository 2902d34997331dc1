// The library's C exports. No exception leaves them.
#include "qlmabout.h"

#include "about_box.h"

#include <QApplication>

#include <atomic>

namespace {
std::atomic<bool> g_initialised{false};
}

extern "C" {

int InitAboutDll(void) {
    g_initialised = true;
    return 1;
}

int nxAboutBox(HINSTANCE module, HWND parent) {
    try {
        // The application object may be missing or may be a plain QCoreApplication without
        // widgets; the cast gives null in both cases, and no dialog is created.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return 0;
        qlm::about::CAboutDialog dialog(module, qlm::about::ParentWidget(parent));
        dialog.exec();
        // The result reports whether the dialog had an icon, not how the user closed it.
        return dialog.HasIcon() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int ShowAboutBox(HWND parent) {
    if (!g_initialised)
        InitAboutDll();
    return nxAboutBox(qlm::GetProgramInstance(), parent);
}
}
