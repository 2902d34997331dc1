// Checks that a dialog fits a small screen: its size within the screen and
// every control it shows wholly inside it.
#pragma once

#include <QSize>

#include <string>

class QWidget;

namespace qlm::test {

// The small screen every dialog must fit.
inline constexpr QSize kSmallScreen{1366, 768};

// Empty when the shown dialog fits the screen with each visible control
// inside its client area; else what does not fit, one line each.
std::string DialogFitFaults(const QWidget& dialog, QSize screen = kSmallScreen);

} // namespace qlm::test
