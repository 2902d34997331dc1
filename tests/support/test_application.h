// The one QApplication of a test process, made on first use and never
// destroyed: at exit Qt's own globals (and its test input devices) may
// already be gone, and an application torn down after them crashes.
#pragma once

class QApplication;

namespace qlm::test {

QApplication& TestApplication();

} // namespace qlm::test
