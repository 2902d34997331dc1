// Floating bars and modeless windows belong to the window that owns them, so
// the window manager keeps them above it; the frame opens as stored.
#include "control_bars.h"
#include "control_command.h"
#include "dlg_panel.h"
#include "program_steps.h"
#include "trial_progress_dlg.h"
#include "ui_settings.h"

#include <QLabel>
#include <QLineEdit>
#include <QWindow>

namespace qlm::test {
namespace {

QWindow* OwnerOf(QWidget* window) {
    return window->windowHandle() ? window->windowHandle()->transientParent() : nullptr;
}

using WindowOwners = ProgramFixture;

TEST_F(WindowOwners, FloatingBarsAndProgressBelongToTheFrame) {
    ASSERT_NE(Start(), nullptr);
    ASSERT_TRUE(frame->ExecuteCommand(kCmdWorkModeFirst + 1));
    QCoreApplication::processEvents();
    for (UINT id : {kBarNavigator, kBarRollover, kBarProperty, kBarPalette}) {
        QWidget* bar = frame->GetControlBar(id);
        ASSERT_NE(bar, nullptr) << id;
        frame->FloatControlBar(bar, POINT{40, 40});
        bar->show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(frame->IsBarFloating(bar)) << id;
        EXPECT_EQ(OwnerOf(bar), frame->windowHandle()) << id;
    }

    // Enter in the rollover bar's image box keeps the bar shown and owned.
    CDlgPanel* rollover = frame->GetRolloverBar();
    QLineEdit* image = nullptr;
    for (QLineEdit* edit : rollover->findChildren<QLineEdit*>())
        if (GetDlgCtrlID(edit) == 8301) image = edit;
    ASSERT_NE(image, nullptr);
    image->setFocus();
    QTest::keyClick(image, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(rollover->isVisible());
    EXPECT_EQ(OwnerOf(rollover), frame->windowHandle());

    // When Qt makes the frame's native window anew (for the web engine's
    // view) the bar is given its owner again, so the system names the new
    // window rather than the one that is gone.
    std::vector<QWindow*> given;
    QObject::connect(rollover->windowHandle(), &QWindow::transientParentChanged,
                     [&given](QWindow* owner) { given.push_back(owner); });
    QEvent newWindow(QEvent::WinIdChange);
    QCoreApplication::sendEvent(frame, &newWindow);
    ASSERT_FALSE(given.empty());
    EXPECT_EQ(given.back(), frame->windowHandle());
    EXPECT_EQ(OwnerOf(rollover), frame->windowHandle());

    CTrialProgressDlg progress;
    progress.ShowSeries(3, frame);
    QCoreApplication::processEvents();
    EXPECT_EQ(OwnerOf(&progress), frame->windowHandle());
    progress.Close();
}

// While a slice line is dragged the rollover bar reads out the cell's new
// position and size, as the status bar does.
TEST_F(WindowOwners, RolloverBarReadsOutTheCellWhileALineIsDragged) {
    ASSERT_NE(Start(), nullptr);
    ASSERT_TRUE(SliceInTwoAt100(frame));
    ASSERT_TRUE(frame->ExecuteCommand(kCmdToolSelect));
    CQSlicerView* view = frame->GetSlicerView();
    QLabel* size = nullptr;
    for (QLabel* label : frame->GetRolloverBar()->findChildren<QLabel*>())
        if (GetDlgCtrlID(label) == 1354) size = label;
    ASSERT_NE(size, nullptr);
    auto at = [view](int x, int y) { return view->DocumentToWidget(POINT{x, y}); };
    QTest::mouseClick(view, Qt::LeftButton, {}, at(50, 50));
    QTest::mousePress(view, Qt::LeftButton, {}, at(100, 50));
    for (int x = 104; x <= 120; x += 4) QTest::mouseMove(view, at(x, 50));
    EXPECT_EQ(size->text(), "(120x100)");
    EXPECT_NE(frame->GetStatusBar()->GetPaneText(1).find("120x100"), std::string::npos);
    QTest::mouseRelease(view, Qt::LeftButton, {}, at(120, 50));
}

// On a fresh store the frame opens maximised, the stored default.
TEST_F(WindowOwners, FirstStartOpensMaximised) {
    ASSERT_TRUE(StartInSlicerMode(app, photo));
    frame = app.GetMainFrame();
    ASSERT_NE(frame, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(UiSettings.plainShowCommand, kShowMaximized);
    EXPECT_TRUE(frame->isMaximized());
}

} // namespace
} // namespace qlm::test
