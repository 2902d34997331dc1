// The web-page batch's image choice (278) and image error (299) dialogs.
#include "batch_test_support.h"
#include "html_image_list_dlg.h"
#include "test_application.h"
#include "url_error_dlg.h"
#include "window_utils.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace {

using qlm::test::BatchDialogTest;
using HtmlDialogs = BatchDialogTest;

// Two dialogs of the web-page batch are driven while they are open: the list for choosing images
// and the error question. Data is put into their public members before DoModal, a handler
// registered with OnModal reads the controls and clicks or presses keys, and the return code and
// chosen rows are checked afterwards. Small helpers find the list, select rows, send keys and run
// the error dialog with a different closing action each time. The last test reads the help tables
// without opening a dialog.
QListWidget* List(const QWidget* root) { return qlm::batch::ItemAs<QListWidget>(root, 1012); }

// Adds the rows to whatever is already selected; it does not clear the list first.
void Select(const QWidget* root, std::initializer_list<int> rows) {
    for (int row : rows) List(root)->item(row)->setSelected(true);
}

TEST_F(HtmlDialogs, ImageListButtonsFollowTheSelection) {
    const std::vector<std::string> names = {
        "a.gif", "b c.png", "a-very-long-file-name-that-needs-the-list-to-scroll-sideways.jpg"};
    CHtmlImageListDlg dialog(nullptr);
    dialog.m_page = "http://h/d/p.htm";
    dialog.m_count = 3;
    // The dialog is handed a pointer, so the names must outlive its run; they are declared before
    // the dialog for that reason.
    dialog.m_names = &names;
    bool seen = false;
    qlm::test::OnModal([&](QWidget* modal) {
        EXPECT_EQ(modal->windowTitle(), QStringLiteral("Files@http://h/d/p.htm"));
        EXPECT_EQ(qlm::batch::ItemAs<QLabel>(modal, 1003)->text(), QStringLiteral("3"));
        ASSERT_EQ(List(modal)->count(), 3);
        EXPECT_EQ(List(modal)->item(1)->text(), QStringLiteral("b c.png"));
        // The extent must exceed the width of the short second name, which shows that the long
        // third name was measured.
        EXPECT_GT(List(modal)->property("horizontalExtent").toInt(),
                  List(modal)->fontMetrics().horizontalAdvance(QStringLiteral("b c.png")));
        EXPECT_FALSE(Ctl(modal, IDOK)->isEnabled());
        EXPECT_TRUE(Ctl(modal, 3)->isEnabled());
        EXPECT_FALSE(Ctl(modal, 892)->isEnabled());
        // Selecting all leaves this button nothing more to do, so it is disabled and the focus
        // moves to 892. The click on 892 below reverses both steps. A focus left on a disabled
        // button would strand the keyboard user.
        Click(modal, 3);
        EXPECT_EQ(List(modal)->selectedItems().size(), 3);
        EXPECT_FALSE(Ctl(modal, 3)->isEnabled());
        EXPECT_TRUE(Ctl(modal, 892)->isEnabled());
        EXPECT_EQ(modal->focusWidget(), Ctl(modal, 892));
        Click(modal, 892);
        EXPECT_TRUE(List(modal)->selectedItems().isEmpty());
        EXPECT_FALSE(Ctl(modal, IDOK)->isEnabled());
        EXPECT_EQ(modal->focusWidget(), Ctl(modal, 3));
        // Chosen out of order: the positions come back ascending.
        Select(modal, {2, 0});
        EXPECT_TRUE(Ctl(modal, IDOK)->isEnabled());
        // Two of three rows is a partial selection, so confirming is possible and so is selecting
        // the rest.
        EXPECT_TRUE(Ctl(modal, 3)->isEnabled());
        Screenshot(modal, "batch_278");
        seen = true;
        Click(modal, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(seen);
    EXPECT_EQ(dialog.m_chosen, (std::vector<DWORD>{0, 2}));
}

TEST_F(HtmlDialogs, ImageListOfAPageWithoutImagesCannotBeConfirmed) {
    const std::vector<std::string> names;
    CHtmlImageListDlg dialog(nullptr);
    dialog.m_page = "/pages/p.htm";
    // The names are empty and the count is left unset, and the label must still read 0.
    dialog.m_names = &names;
    qlm::test::OnModal([&](QWidget* modal) {
        EXPECT_EQ(qlm::batch::ItemAs<QLabel>(modal, 1003)->text(), QStringLiteral("0"));
        EXPECT_FALSE(Ctl(modal, IDOK)->isEnabled());
        EXPECT_FALSE(Ctl(modal, 892)->isEnabled());
        // Calls the handler directly, past the disabled button. The dialog has to stay open, so
        // the rule is kept by PressOk as well and not just by greying the button.
        dynamic_cast<CHtmlImageListDlg*>(modal)->PressOk();
        EXPECT_TRUE(modal->isVisible());
        Click(modal, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(dialog.m_chosen.empty());
}

// The action passed in must close the dialog, or DoModal would not return. The handler refers to
// it and to nothing that ends before DoModal does.
int RunErrorDialog(const std::function<void(QWidget*)>& act) {
    CUrlErrorDlg dialog(nullptr);
    // The address contains markup on purpose: as rich text the label would swallow the tags and
    // show a.gif in bold, so the text format is checked too.
    dialog.m_item = "http://h/d/<b>a.gif</b>:";
    dialog.m_error = "连接失败。";
    qlm::test::OnModal([&](QWidget* modal) {
        EXPECT_EQ(qlm::batch::ItemAs<QLabel>(modal, 1394)->text(),
                  QStringLiteral("http://h/d/<b>a.gif</b>:"));
        EXPECT_EQ(qlm::batch::ItemAs<QLabel>(modal, 1394)->textFormat(), Qt::PlainText);
        EXPECT_EQ(qlm::batch::ItemAs<QLabel>(modal, 1392)->text(), QString::fromUtf8("连接失败。"));
        // The button for going on is hidden, yet Enter still has to end the dialog with its code.
        EXPECT_TRUE(qlm::batch::Item(modal, IDOK)->isHidden());
        EXPECT_FALSE(qlm::batch::Item(modal, IDCANCEL)->isHidden());
        act(modal);
    });
    return dialog.DoModal();
}

void Press(QWidget* modal, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    // sendEvent delivers the event before it returns and does not take ownership, so an event on
    // the stack is enough.
    QApplication::sendEvent(modal, &press);
}

TEST_F(HtmlDialogs, UrlErrorEnterGoesOnEscapeAndExitStop) {
    EXPECT_EQ(RunErrorDialog([](QWidget* modal) {
                  Screenshot(modal, "batch_299");
                  Press(modal, Qt::Key_Return);
              }),
              IDOK);
    // Enter goes on even while the visible button has the focus.
    EXPECT_EQ(RunErrorDialog([](QWidget* modal) {
                  Ctl(modal, IDCANCEL)->setFocus();
                  // The key goes to the focused button, where Enter could otherwise press that
                  // button and give IDCANCEL.
                  Press(Ctl(modal, IDCANCEL), Qt::Key_Enter);
              }),
              IDOK);
    // Escape and a click on the visible button end with the same code, so the caller needs no
    // separate case for them.
    EXPECT_EQ(RunErrorDialog([](QWidget* modal) { Press(modal, Qt::Key_Escape); }), IDCANCEL);
    EXPECT_EQ(RunErrorDialog([](QWidget* modal) { Click(modal, IDCANCEL); }), IDCANCEL);
}

TEST_F(HtmlDialogs, HelpTables) {
    HelpPair table[kHelpTableRoom];
    // The call fills the table for the dialog and returns the number belonging to one control:
    // 27801 for the list and 27802 for 892. A row with control 0 marks the end.
    EXPECT_EQ(GetContextHelpTable(278, 1012, table), 27801);
    EXPECT_EQ(GetContextHelpTable(278, 892, table), 27802);
    EXPECT_EQ(table[4].controlId, 0u);
    // The error dialog's table has no rows.
    EXPECT_EQ(GetContextHelpTable(299, 1392, table), 0);
    EXPECT_EQ(table[0].controlId, 0u);
}

} // namespace
