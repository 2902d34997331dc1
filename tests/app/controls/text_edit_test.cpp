/*
 * Checks when a text field sends commands to its parent: on typing once SetNotify was called, and
 * on being enabled while blank. SetTextQuiet changes the text without a command. Flush precedes
 * each look at the recorder, so that posted commands count too.
 */
#include "text_edit.h"

#include "controls_test_support.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using qlm::test::App;
using qlm::test::CommandRecorder;
using qlm::test::Flush;

TEST(TextEdit, TypingNotifiesAndQuietTextDoesNot) {
    App();
    QWidget parent;
    auto* edit = new CTextEdit(&parent, 8104);
    auto* recorder = new CommandRecorder(&parent);
    edit->setText("before notify");
    Flush();
    EXPECT_TRUE(recorder->commands.empty());

    edit->SetNotify(4, 0);
    edit->SetTextQuiet("abcdef");
    Flush();
    EXPECT_TRUE(recorder->commands.empty());
    EXPECT_EQ(edit->text(), "abcd"); // limited to four characters

    // Any command caused by clearing is delivered and thrown away, so that only the two keys are
    // counted below.
    edit->clear();
    Flush();
    recorder->commands.clear();
    QTest::keyClicks(edit, "xy");
    Flush();
    ASSERT_EQ(recorder->commands.size(), 2u);
    EXPECT_EQ(recorder->commands[0].id, 8104u);
    EXPECT_EQ(recorder->commands[0].code, 1u);
    EXPECT_EQ(recorder->commands[0].control, edit);
    QString text;
    edit->GetText(text);
    EXPECT_EQ(text, "xy");
}

TEST(TextEdit, EnablingABlankEditPostsItsEmptyTextCommand) {
    App();
    struct Case {
        const char* text;
        // Spaces alone count as blank, while " a " does not.
        size_t commands;
    } cases[] = {{"", 1}, {"   ", 1}, {" a ", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QWidget parent;
        auto* edit = new CTextEdit(&parent, 8105);
        edit->SetNotify(-1, 32951);
        edit->SetTextQuiet(c.text);
        edit->setEnabled(false);
        // Installed after disabling, so it sees only what enabling sends.
        auto* recorder = new CommandRecorder(&parent);
        edit->setEnabled(true);
        Flush();
        ASSERT_EQ(recorder->commands.size(), c.commands);
        if (c.commands) {
            EXPECT_EQ(recorder->commands[0].id, 32951u);
            EXPECT_EQ(recorder->commands[0].code, 0u);
            // Code 0 without a control is the form of a menu command, unlike the typing command
            // above.
            EXPECT_EQ(recorder->commands[0].control, nullptr);
        }
    }
}

} // namespace
