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

    CTrialProgressDlg progress;
    progress.ShowSeries(3, frame);
    QCoreApplication::processEvents();
    EXPECT_EQ(OwnerOf(&progress), frame->windowHandle());
    progress.Close();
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
