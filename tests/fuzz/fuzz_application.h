// The offscreen application of the targets that need widgets: made at the
// first call, it lives as long as the process.
#pragma once

#include "message.h"

#include <QtWidgets/QApplication>

#include <cstdlib>

namespace qlm::fuzz {

inline void StartFuzzApplication() {
    static const bool started = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        MessageBoxesOn = 0;
        return true;
    }();
    (void)started;
}

} // namespace qlm::fuzz
