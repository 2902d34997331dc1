// The one QApplication of a test process, made on first use and never
// destroyed: at exit Qt's own globals (and its test input devices) may
// already be gone, and an application torn down after them crashes.
#pragma once

#include <functional>

class QApplication;
class QWidget;

namespace qlm::test {

QApplication& TestApplication();

// Runs `act` on the modal widget once one is shown (polled from the event
// loop, so it can be set up before the call that opens the dialog).
void OnModal(std::function<void(QWidget*)> act);

} // namespace qlm::test
