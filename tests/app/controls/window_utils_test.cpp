/*
 * Tests helpers that enable controls, read combo boxes, limit sizes, paint checkerboards, answer
 * context help and wait while events run. Most work on real Qt widgets, so App() comes before the
 * first widget. Two context help tests use a recording help service that installs itself for its
 * lifetime, so it must exist before the help request it should see.
 */
#include "window_utils.h"

#include "controls_test_support.h"
#include "help_service.h"
#include "icon_button.h"
#include "widget_services.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

using qlm::test::App;

// CIconButton keeps its own enabled flag, so disabling it leaves QWidget::isEnabled() true. With
// the third argument TRUE, visibility follows the enable flag and the result is the visibility
// before the call. With FALSE, visibility stays, and the button gives 0 when disabled and 1 when
// enabled again.
TEST(EnableControl, IconButtonsUseTheirOwnStateOthersTheWindow) {
    App();
    QWidget parent;
    auto* button = new CIconButton(&parent, 1);
    auto* edit = new QLineEdit(&parent);
    parent.show();

    EXPECT_EQ(EnableControl(button, FALSE, FALSE), 0); // neither shown nor hidden
    EXPECT_FALSE(button->IsOwnEnabled());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(button->isVisible());

    EXPECT_EQ(EnableControl(edit, FALSE, TRUE), 1); // was visible, now hidden
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_TRUE(edit->isHidden());
    EXPECT_EQ(EnableControl(edit, TRUE, TRUE), 0); // was hidden, now shown
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_FALSE(edit->isHidden());

    EXPECT_EQ(EnableControl(button, TRUE, FALSE), 1);
    EXPECT_TRUE(button->IsOwnEnabled());
    EXPECT_EQ(EnableControl(nullptr, TRUE, FALSE), 0);
}

TEST(EnableChildWindows, ReachesEveryDepth) {
    App();
    QWidget parent;
    auto* group = new QGroupBox(&parent);
    auto* inner = new QWidget(group);
    auto* edit = new QLineEdit(inner);
    auto* button = new CIconButton(inner, 2);
    EXPECT_EQ(EnableChildWindows(&parent, FALSE), 0);
    EXPECT_FALSE(group->isEnabled());
    EXPECT_FALSE(edit->isEnabled());
    // Qt itself disables the descendants of a disabled group, so the edit alone would not show how
    // deep the walk goes. This flag, three levels down, does.
    EXPECT_FALSE(button->IsOwnEnabled());
    EnableChildWindows(&parent, TRUE);
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(button->IsOwnEnabled());
    EXPECT_TRUE(parent.isEnabled());
    EXPECT_EQ(EnableChildWindows(nullptr, FALSE), 0);
}

TEST(GetComboSelection, SelectsTheFirstItemOnlyWhenAskedAndPossible) {
    App();
    struct Case {
        int items;
        int selected;
        BOOL selectFirst;
        int answer;
        int after;
    } cases[] = {
        {3, 2, FALSE, 2, 2},
        {3, -1, FALSE, -1, -1},
        {3, -1, TRUE, 0, 0},
        {0, -1, TRUE, -1, -1}, // nothing to select
    };
    for (const Case& c : cases) {
        QComboBox combo;
        for (int i = 0; i < c.items; ++i)
            combo.addItem(QString::number(i));
        // Adding to an empty combo box selects item 0, so -1 has to be set after the items are in.
        combo.setCurrentIndex(c.selected);
        EXPECT_EQ(GetComboSelection(&combo, c.selectFirst), c.answer);
        EXPECT_EQ(combo.currentIndex(), c.after);
    }
}

TEST(GetComboSelection, ClosesADroppedList) {
    App();
    QWidget parent;
    auto* combo = new QComboBox(&parent);
    combo->addItems({"a", "b", "c"});
    combo->setCurrentIndex(1);
    parent.show();
    combo->showPopup();
    ASSERT_TRUE(qlm::test::WaitFor([&] { return combo->view()->isVisible(); }));
    // Reading the selection also closes the open list, and item 1 stays current.
    EXPECT_EQ(GetComboSelection(combo, FALSE), 1);
    EXPECT_FALSE(combo->view()->isVisible());
    EXPECT_EQ(combo->currentIndex(), 1);
}

TEST(LimitToWorkArea, KeepsSizesBetweenTheWindowAndTheWorkArea) {
    App();
    QWidget window;
    window.resize(200, 150);
    const QSize area = window.screen()->availableGeometry().size();
    int cx = area.width() + 500;
    int cy = 100;
    // Both sizes are changed in place. A width beyond the work area is cut to it and 0 is raised
    // to the window's 200; the height comes back as the window's 150 from 100 and from 999.
    LimitToWorkArea(&window, &cx, &cy);
    EXPECT_EQ(cx, area.width());
    EXPECT_EQ(cy, 150);
    cx = 0;
    cy = 999;
    LimitToWorkArea(&window, &cx, &cy);
    EXPECT_EQ(cx, 200);
    EXPECT_EQ(cy, 150);
}

TEST(FillChecker, PaintsIntoAWidgetPainterAlignedToTheBoard) {
    App();
    QImage image(16, 8, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        FillChecker(painter, -3, 0, 0, 0, 16, 8, RGB(255, 255, 255), RGB(0xCC, 0xCC, 0xCC), 8, 8);
    }
    const QColor white(255, 255, 255);
    const QColor grey(0xCC, 0xCC, 0xCC);
    for (int x = 0; x < 16; ++x) {
        // The offset -3 is added to x before the division into 8-pixel squares: x 0 falls in
        // square -1 and is grey, x 3 to 10 in square 0 are white, x 11 starts square 1.
        const QColor want = x < 3 ? grey : x < 11 ? white : grey;
        EXPECT_EQ(image.pixelColor(x, 4), want) << "x " << x;
    }
}

class RecordingHelp final : public qlm::IHelpService {
public:
    RecordingHelp() { qlm::SetHelpService(this); }
    ~RecordingHelp() override { qlm::SetHelpService(nullptr); }
    // The data must be the address of a pair table ended by a pair of two zeros; a pair with just
    // one zero is still copied. The copy lets a test check the pairs after the caller's table is
    // gone.
    BOOL WinHelp(HWND window, const std::string& file, UINT command, std::uintptr_t data) override {
        const auto* pairs = reinterpret_cast<const HelpPair*>(data);
        std::vector<HelpPair> copy;
        for (int i = 0; pairs[i].controlId || pairs[i].helpId; ++i)
            copy.push_back(pairs[i]);
        calls.push_back({window, file, command, copy});
        return TRUE;
    }
    struct Call {
        HWND window;
        std::string file;
        UINT command;
        std::vector<HelpPair> pairs;
    };
    std::vector<Call> calls;
};

TEST(ContextHelp, TablesAnswerByControl) {
    HelpPair table[kHelpTableRoom];
    struct Case {
        UINT dialog;
        UINT control;
        int topic;
    } cases[] = {
        {177, 501, 5400},   {261, 704, 20153}, {320, 3, 20088},
        {266, 1357, 20197}, {177, 1, 1}, // a standard button not in the table
        {177, 1500, 0},                  // another control not in it
        {299, 2, 1},                     // a dialog with an empty table
        {999, 1, 0},                     // a dialog without a table
    };
    // A control in the table gives its topic. Otherwise standard buttons 1 and 2 give 1 and other
    // controls 0, but without a table even a button gives 0.
    for (const Case& c : cases)
        EXPECT_EQ(GetContextHelpTable(c.dialog, c.control, table), c.topic)
            << c.dialog << "/" << c.control;
    GetContextHelpTable(177, 500, table);
    EXPECT_EQ(table[0].controlId, 500u);
    EXPECT_EQ(table[3].controlId, 0u);
    EXPECT_EQ(table[3].helpId, 0u);
}

TEST(ContextHelp, HookAsksTheViewerAndAnswersByMessage) {
    App();
    RecordingHelp help;
    QWidget dialog;
    auto* control = new QLineEdit(&dialog);
    qlm::SetDlgCtrlID(control, 891);
    auto* other = new QLineEdit(&dialog);
    qlm::SetDlgCtrlID(other, 1500);

    // A handled message gives 0 for WM_HELP and 1 for WM_CONTEXTMENU; -1 means not handled, as for
    // dialog 0 or another message.
    EXPECT_EQ(HandleContextHelp(177, WM_HELP, control), 0);
    EXPECT_EQ(HandleContextHelp(177, WM_CONTEXTMENU, control), 1);
    ASSERT_EQ(help.calls.size(), 2u);
    EXPECT_EQ(help.calls[0].command, HELP_WM_HELP);
    EXPECT_EQ(help.calls[1].command, HELP_CONTEXTMENU);
    EXPECT_EQ(help.calls[0].window, qlm::HwndFromWidget(control));
    EXPECT_EQ(help.calls[0].pairs.size(), 3u);

    EXPECT_EQ(HandleContextHelp(177, WM_HELP, other), 0); // no topic: nothing shown
    EXPECT_EQ(HandleContextHelp(0, WM_HELP, control), -1);
    EXPECT_EQ(HandleContextHelp(177, 0x0201, control), -1);
    EXPECT_EQ(help.calls.size(), 2u);
}

TEST(ContextHelp, DialogOffersF1AndUnhandledContextMenusToTheHook) {
    App();
    RecordingHelp help;
    QWidget dialog;
    dialog.resize(200, 100);
    auto* control = new QWidget(&dialog);
    control->setGeometry(10, 10, 50, 20);
    qlm::SetDlgCtrlID(control, 500);
    InstallContextHelp(&dialog, 177);

    // The event goes to the dialog, but (20, 15) lies inside the control, which spans x 10 to 59
    // and y 10 to 29, so the control must be found from the position.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(20, 15),
                           dialog.mapToGlobal(QPoint(20, 15)));
    QCoreApplication::sendEvent(&dialog, &menu);
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &f1);
    ASSERT_EQ(help.calls.size(), 1u); // F1 without a focused control of the dialog: no topic
    EXPECT_EQ(help.calls[0].command, HELP_CONTEXTMENU);
    EXPECT_EQ(help.calls[0].window, qlm::HwndFromWidget(control));
}

TEST(ContextHelp, WithoutHelpFilesTheTopicIsNotAvailable) {
    EXPECT_EQ(qlm::WinHelp(nullptr, "lmpwt.hlp", HELP_CONTEXT, 5350), FALSE);
}

TEST(WaitPumpingMessages, HandlesEventsForTheTime) {
    App();
    bool ran = false;
    // A zero timer fires only from an event loop, so the flag shows that the wait handles events.
    QTimer::singleShot(0, [&] { ran = true; });
    EXPECT_EQ(WaitPumpingMessages(30), TRUE);
    EXPECT_TRUE(ran);
}

TEST(WaitPumpingMessages, QuitEndsTheWaitAndTheOuterLoop) {
    App();
    BOOL result = -1;
    // The wait runs nested inside exec() and blocks, so the quit timer is set before it. The quit
    // must end both loops; the initial -1 tells a wait that did not return from one that returned
    // FALSE.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(10, [] { QCoreApplication::quit(); });
        result = WaitPumpingMessages(60000);
    });
    QCoreApplication::exec(); // returns because the quit reached it too
    EXPECT_EQ(result, FALSE);
}

} // namespace
