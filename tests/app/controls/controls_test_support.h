// Shared pieces of the control tests: the application, a wait that keeps
// events flowing until a condition holds, and a recorder of the commands a
// parent receives.
#pragma once

#include "test_application.h"
#include "control_command.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace qlm::test {

inline QApplication& App() {
    return qlm::test::TestApplication();
}

// A fixture whose members may be widgets: the application exists first.
class QtTest : public ::testing::Test {
protected:
    QtTest() { App(); }
};

// Handles events until the condition holds or the time is up; the result of
// the condition.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

struct RecordedCommand {
    UINT id;
    UINT code;
    QWidget* control;
};

// Records the commands delivered to a widget.
class CommandRecorder final : public QObject {
public:
    explicit CommandRecorder(QWidget* target) : QObject(target) {
        target->installEventFilter(this);
    }
    std::vector<RecordedCommand> commands;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (const CommandEvent* c = AsCommand(event)) {
            commands.push_back({c->Id(), c->Code(), c->Control()});
            return true;
        }
        return false;
    }
};

// Lets posted events arrive.
inline void Flush() {
    QCoreApplication::processEvents();
}

} // namespace qlm::test
