// The page framework and the property bar: pages made on selection and
// reloaded after, keys of pages in a bar, captions and notifications.
#include "command_ids.h"
#include "control_command.h"
#include "dlg_bar_radio.h"
#include "dlg_comm.h"
#include "frame_wnd.h"
#include "property_pages.h"
#include "test_application.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A page with an edit and a button that counts what the framework does.
class CountingPage : public CDlgComm {
public:
    // The template id matters to the framework: 134 is treated differently from the default 135,
    // as a test below shows.
    explicit CountingPage(UINT id = 135) : CDlgComm(id, nullptr) {}
    void UpdatePage() override { ++updates; }
    // Notes the code and then lets the base class act, which is what leads to the update counted
    // by the notification test.
    void OnSettingsChanged(int what, void* argument) override {
        lastWhat = what;
        CDlgComm::OnSettingsChanged(what, argument);
    }
    // Only the saving direction can refuse, which plays a page whose input does not let it be
    // left.
    BOOL DoDataExchange(BOOL save) override {
        if (save && refuseLeave) return FALSE;
        return CDlgComm::DoDataExchange(save);
    }
    int updates = 0;
    int lastWhat = -1;
    bool refuseLeave = false;
    QLineEdit* edit = nullptr;
    QPushButton* button = nullptr;

protected:
    // The order of creation matters to the key test: the edit gets the first focus and Tab goes on
    // to the button. The window owns the controls, so the stored pointers are good only while it
    // exists.
    void BuildControls(QWidget* window) override {
        auto* layout = new QVBoxLayout(window);
        edit = new QLineEdit(window);
        button = new QPushButton(QStringLiteral("B"), window);
        auto* second = new QLineEdit(window);
        layout->addWidget(edit);
        layout->addWidget(button);
        layout->addWidget(second);
    }
};

class PageFramework : public ::testing::Test {
protected:
    void SetUp() override { qlm::test::TestApplication(); }
    qlm::test::ScopedTestEnv env;
};

TEST_F(PageFramework, SelectingTwiceCreatesOnceThenReloads) {
    QWidget holder;
    CPageSet set;
    auto* page = new CountingPage;
    ASSERT_EQ(set.AddPage(&holder, page), 0);
    EXPECT_EQ(page->GetHolder(), &holder);
    ASSERT_TRUE(set.SelectPage(0, 0));
    EXPECT_EQ(page->GetWindowCount(), 1);
    EXPECT_EQ(page->updates, 1);
    QWidget* window = page->GetWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->parentWidget(), &holder);
    // The page's window carries no control id of its own.
    EXPECT_EQ(qlm::GetDlgCtrlID(window), -1);
    // Selecting the page already shown must keep its window and just reload it: one window, two
    // updates.
    ASSERT_TRUE(set.SelectPage(0, 0));
    EXPECT_EQ(page->GetWindowCount(), 1);
    EXPECT_EQ(page->GetWindow(), window);
    EXPECT_EQ(page->updates, 2);
}

TEST_F(PageFramework, IndexesOutsideTheSetAnswerFalse) {
    QWidget holder;
    CPageSet set;
    EXPECT_EQ(set.AddPage(&holder, nullptr), -1);
    auto* first = new CountingPage;
    auto* second = new CountingPage;
    set.AddPage(&holder, first);
    set.AddPage(&holder, second);
    ASSERT_TRUE(set.SelectPage(1, 0));
    // Both sides of the valid range 0 to 1 are tried. A refused index must leave the current page
    // and its window as they were.
    for (int index : {-1, 2}) {
        EXPECT_FALSE(set.SelectPage(index, 0)) << index;
        EXPECT_EQ(set.GetCurrentPage(), 1) << index;
        EXPECT_NE(second->GetWindow(), nullptr) << index;
    }
    // Another page replaces the window, even when the old one refuses to leave.
    second->refuseLeave = true;
    ASSERT_TRUE(set.SelectPage(0, 0));
    EXPECT_EQ(second->GetWindow(), nullptr);
    EXPECT_FALSE(second->IsCreated());
    EXPECT_NE(first->GetWindow(), nullptr);
    // HideAll answers 2 with two pages in the set, although just one of them has a window at this
    // point.
    EXPECT_EQ(set.HideAll(), 2);
    EXPECT_EQ(set.GetCurrentPage(), -1);
}

// A page with template 134 is neither marked as created nor updated by being selected, not even
// the second time, while its neighbour with 135 gets both at once.
TEST_F(PageFramework, TemplateOneThirtyFourWaitsForItsFirstUpdate) {
    QWidget holder;
    CPageSet set;
    auto* slicing = new CountingPage(134);
    auto* other = new CountingPage(135);
    set.AddPage(&holder, slicing);
    set.AddPage(&holder, other);
    set.SelectPage(0, 0);
    EXPECT_FALSE(slicing->IsCreated());
    EXPECT_EQ(slicing->updates, 0);
    set.SelectPage(0, 0);
    EXPECT_EQ(slicing->updates, 0);
    set.SelectPage(1, 0);
    EXPECT_TRUE(other->IsCreated());
    EXPECT_EQ(other->updates, 1);

    // The real slicing page sets its flag at the end of its first update.
    CDlgSliceProp page;
    // Used without a page set, so that creation and first update can be called apart and the flag
    // read between them.
    page.SetHolder(&holder);
    page.CreatePage();
    EXPECT_FALSE(page.IsCreated());
    page.UpdatePage();
    EXPECT_TRUE(page.IsCreated());
}

// Keys of a page in a bar: Enter and Esc keep it, Tab walks it, letters go
// into edits although the frame has them as shortcuts, and reach the
// frame elsewhere.
TEST_F(PageFramework, KeysOfABarPage) {
    CFrameWnd frame;
    int shortcutHits = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_A), &frame);
    // Window context makes the shortcut apply wherever the focus is in the frame, the page's
    // controls included. That is the conflict this test sets up.
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcutHits; });
    auto* bar = new CDlgBarRadio(&frame);
    frame.addDockWidget(Qt::BottomDockWidgetArea, bar);
    auto* page = new CountingPage;
    ASSERT_EQ(bar->AddPage(page, 10009), 0);
    EXPECT_TRUE(page->IsChildMode());
    frame.show();
    frame.activateWindow();
    // Focus checks and shortcuts need an active window, so nothing is typed before the frame is
    // one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    ASSERT_TRUE(bar->SelectPage(0, 0));
    QWidget* window = page->GetWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(page->edit->hasFocus());

    // The edit claims printable keys before shortcuts are matched, so the letter becomes text and
    // the counter stays at 0.
    QTest::keyClick(page->edit, Qt::Key_A);
    EXPECT_EQ(page->edit->text(), QStringLiteral("a"));
    EXPECT_EQ(shortcutHits, 0);
    // A dialog would close on these keys; a page in a bar has to stay visible with the same
    // window.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        QTest::keyClick(page->edit, key);
        EXPECT_TRUE(window->isVisible()) << key;
        EXPECT_EQ(page->GetWindow(), window) << key;
    }
    QTest::keyClick(page->edit, Qt::Key_Tab);
    EXPECT_TRUE(page->button->hasFocus());
    // A button has no use for the letter, so this time the shortcut of the frame fires.
    QTest::keyClick(page->button, Qt::Key_A);
    EXPECT_EQ(shortcutHits, 1);
    QTest::keyClick(page->button, Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(PageFramework, EnableFollowingSiblingsSkipsThenCounts) {
    QWidget parent;
    auto* control = new QWidget(&parent);
    std::vector<QWidget*> after;
    // Siblings follow in the order of their creation, so after[i] is the control's sibling number
    // i + 1.
    for (int i = 0; i < 6; ++i) after.push_back(new QWidget(&parent));
    // The third argument is the count and the fourth the number skipped: one sibling is passed
    // over, the next three are disabled, and the last two stay as they were.
    EXPECT_TRUE(EnableFollowingSiblings(control, FALSE, 3, 1));
    const std::vector<bool> enabled = {true, false, false, false, true, true};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(after[i]->isEnabled(), enabled[i]) << i;
    // A count of -1 runs to the last sibling, and with nothing skipped the whole row is disabled.
    EXPECT_TRUE(EnableFollowingSiblings(control, FALSE, -1, 0));
    for (QWidget* w : after) EXPECT_FALSE(w->isEnabled());
    EXPECT_FALSE(EnableFollowingSiblings(nullptr, TRUE, 0, 0));
    // The low word 0x0003 gives x = 3. The high word 0xFFFE is read as a signed 16-bit number,
    // 65534 - 65536 = -2, so points left of or above the origin survive.
    const CPoint p = CPointFromLParam(0xFFFE0003u);
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, -2);
}

class PropertyBar : public PageFramework {};

TEST_F(PropertyBar, PagesTitlesAndCaptions) {
    CFrameWnd frame;
    auto* bar = new CDlgBarRadio(&frame);
    frame.addDockWidget(Qt::BottomDockWidgetArea, bar);
    EXPECT_EQ(bar->AddPage(nullptr, 10007), -1);
    EXPECT_EQ(bar->GetPageCount(), 0);
    ASSERT_EQ(bar->AddPage(new CDlgSliceProp, 10007), 0);
    // Id 0 stands for a page without a caption; selecting it must clear the title left by the page
    // before.
    ASSERT_EQ(bar->AddPage(new CountingPage, 0), 1);
    ASSERT_EQ(bar->AddPage(new CDlgMapProp, 10009), 2);
    RECT placement;
    // The rectangle starts uninitialised, so the checks hold only if GetPageRect fills it in.
    bar->GetPage(2)->GetPageRect(&placement);
    EXPECT_EQ(placement.left, 0);
    EXPECT_GT(placement.right, 0);

    ASSERT_TRUE(bar->SelectPage(0, 0));
    EXPECT_EQ(bar->windowTitle(), QStringLiteral("单元格属性"));
    ASSERT_TRUE(bar->SelectPage(1, 0));
    EXPECT_TRUE(bar->windowTitle().isEmpty());

    frame.show();
    // A floating bar is a window of its own, so the caption has to reach that window's title as
    // well as the bar's.
    bar->setFloating(true);
    ASSERT_TRUE(bar->SelectPage(2, 0));
    EXPECT_EQ(bar->windowTitle(), QStringLiteral("图像映射属性"));
    EXPECT_EQ(bar->window()->windowTitle(), QStringLiteral("图像映射属性"));
    // Index 3 is one past the last page; the selection fails and the caption stays.
    EXPECT_FALSE(bar->SelectPage(3, 0));
    EXPECT_EQ(bar->windowTitle(), QStringLiteral("图像映射属性"));
    // None of the pages added here is the optimisation panel, so there is none to find.
    EXPECT_EQ(GetOptiProp(), nullptr);
}

TEST_F(PropertyBar, NotificationsReachOnlyTheCurrentPage) {
    CFrameWnd frame;
    auto* bar = new CDlgBarRadio(&frame);
    auto* first = new CountingPage;
    auto* second = new CountingPage;
    bar->AddPage(first, 10007);
    bar->AddPage(second, 10009);
    bar->NotifyCurrentPage(1, 0); // no page current: nothing
    bar->UpdateCurrentPage();
    EXPECT_EQ(first->lastWhat, -1);
    bar->SelectPage(1, 0);
    // Selecting has already updated the page, so the later checks count from here: one more after
    // the notification, two after the explicit update.
    const int updates = second->updates;
    bar->NotifyCurrentPage(1, 0);
    EXPECT_EQ(second->lastWhat, 1);
    EXPECT_EQ(second->updates, updates + 1);
    bar->UpdateCurrentPage();
    EXPECT_EQ(second->updates, updates + 2);
    EXPECT_EQ(first->lastWhat, -1);
    // The first page was added but not selected, so it has seen neither a notification nor an
    // update.
    EXPECT_EQ(first->updates, 0);
}

} // namespace
