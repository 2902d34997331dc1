/*
 * Tests a table-name dialog twice: its static name check row by row, then the whole dialog. In the
 * modal test a zero-delay timer is queued before DoModal, so its lambda runs inside the dialog's
 * own event loop and works the real edit box and OK button. That test leans on process-wide state,
 * the prompt service and MessageBoxesOn, which is set before the dialog opens and put back after
 * it closes.
 */
#include "dlg_table_name.h"

#include "control_command.h"
#include "message.h"
#include "scripted_prompts.h"
#include "test_application.h"
#include "test_env.h"
#include "widget_services.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(DlgTableName, CheckName) {
    const struct {
        const char* text;
        const char* want; // null: refused
    } cases[] = {
        {"shop", "shop"},       {"  shop page\t", "shop page"}, {"", nullptr},
        {"   ", nullptr},       {"a.b", nullptr},               {"a/b", nullptr},
        {"a\\b", nullptr},      {"a:b", nullptr},               {"a*b", nullptr},
        {"a?b", nullptr},       {"a\"b", nullptr},              {"a<b", nullptr},
        {"a>b", nullptr},       {"a|b", nullptr},               {"表格", "表格"},
    };
    for (const auto& c : cases) {
        // Blanks go only at the ends: "  shop page\t" gives "shop page", while "   " trims to
        // nothing and is refused like "".
        const std::optional<std::string> name = CDlgTableName::CheckName(c.text);
        if (c.want)
            EXPECT_EQ(name, std::optional<std::string>(c.want)) << c.text;
        else
            EXPECT_FALSE(name) << c.text;
    }
}

TEST(DlgTableName, WithoutWidgetsNobodyIsAsked) {
    qlm::test::ScriptedPrompts prompts;
    CDlgTableName dialog(nullptr, "LumivoPro");
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.GetName(), "LumivoPro");
}

TEST(DlgTableName, RefusedNameKeepsTheDialogOpen) {
    qlm::test::TestApplication();
    qlm::test::ScopedTestEnv env;
    qlm::WidgetPromptService service;
    qlm::SetPromptService(&service);
    MessageBoxesOn = 0;
    LastMessageText.clear();
    std::string afterRefusal;
    bool stillOpen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QLineEdit* edit = nullptr;
        for (QLineEdit* e : dialog->findChildren<QLineEdit*>())
            if (qlm::GetDlgCtrlID(e) == CDlgTableName::kNameEditId) edit = e;
        QPushButton* ok = nullptr;
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (qlm::GetDlgCtrlID(b) == IDOK) ok = b;
        if (!edit || !ok) {
            ADD_FAILURE() << "controls";
            // Ends the modal loop; otherwise DoModal would wait for input that never comes.
            dialog->reject();
            return;
        }
        EXPECT_EQ(edit->text().toStdString(), "LumivoPro");
        edit->setText("my.table");
        ok->click();
        // Text and visibility are sampled between the clicks, because the second click closes the
        // dialog.
        afterRefusal = LastMessageText;
        stillOpen = dialog->isVisible();
        // The refused text is fully selected, so typing replaces it.
        EXPECT_EQ(edit->selectedText(), edit->text());
        edit->setText("  shop ");
        ok->click();
    });
    CDlgTableName dialog(nullptr, "LumivoPro");
    const int result = dialog.DoModal();
    MessageBoxesOn = 1;
    // The service is a local of this test, so the global pointer must not outlive it.
    qlm::SetPromptService(nullptr);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dialog.GetName(), "shop");
    EXPECT_TRUE(stillOpen);
    EXPECT_NE(afterRefusal.find("名称中不能包含任何下列字符"), std::string::npos);
}

} // namespace
