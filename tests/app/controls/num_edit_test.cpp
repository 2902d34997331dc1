/*
 * Types into a number field inside a real dialog and checks when the text is validated, how it is
 * corrected and who is told. Typing leaves a validation pending; the commit time, Enter or a call
 * to Validate settles it, and Escape drops it. A correction shows one prompt, which the scripted
 * prompts record instead of opening a box.
 */
#include "num_edit.h"

#include "controls_test_support.h"
#include "scripted_prompts.h"
#include "spin_button_ctrl.h"

#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using qlm::test::App;
using qlm::test::CommandRecorder;
using qlm::test::Flush;
using qlm::test::WaitFor;

class NumEditTest : public qlm::test::QtTest {
protected:
    void SetUp() override {
        App();
        edit = new CNumEdit(&dialog, 9073);
        // Created right after the edit, which is how the edit finds it as its buddy.
        spin = new CSpinButtonCtrl(&dialog, 9074);
        ok = new QPushButton("OK", &dialog);
        // In a QDialog, Enter in a field clicks the default button, so defaultClicks shows whether
        // the edit let the key through.
        ok->setDefault(true);
        ok->move(0, 60);
        QObject::connect(ok, &QPushButton::clicked, [this] { ++defaultClicks; });
        edit->SetRange(1, 100);
        recorder = new CommandRecorder(&dialog);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        edit->setFocus();
    }

    void Type(const QString& text) {
        // With everything selected, the first key replaces the old text.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    // Counts only the edit's own commands with code 1, so those of other controls don't disturb
    // the tests.
    size_t Notifications() const {
        size_t n = 0;
        for (const auto& c : recorder->commands)
            n += c.id == 9073 && c.code == 1;
        return n;
    }

    qlm::test::ScriptedPrompts prompts;
    QDialog dialog;
    CNumEdit* edit = nullptr;
    CSpinButtonCtrl* spin = nullptr;
    QPushButton* ok = nullptr;
    CommandRecorder* recorder = nullptr;
    int defaultClicks = 0;
};

TEST_F(NumEditTest, OutOfRangeNumberIsCorrectedAfterTheCommitTimeWithOnePrompt) {
    QElapsedTimer clock;
    Type("250");
    // The clock starts after the last key, a little later than the delay may have begun; the 50 ms
    // below allow for that.
    clock.start();
    EXPECT_TRUE(edit->IsPending());
    ASSERT_TRUE(WaitFor([&] { return edit->text() == "100"; }));
    EXPECT_GE(clock.elapsed(), CNumEdit::kValidateDelayMs - 50);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, "请输入一个 1 到 100 之间的整数。");
    EXPECT_EQ(prompts.boxes[0].type & MB_ICONMASK, MB_ICONEXCLAMATION);
    EXPECT_FALSE(edit->IsPending());
    // The corrected number is selected, so that further typing replaces it.
    EXPECT_EQ(edit->selectedText(), "100");
    Flush();
    EXPECT_EQ(Notifications(), 1u);
}

TEST_F(NumEditTest, EnterValidatesAndOnlyAValidValueReachesTheDefaultButton) {
    struct Case {
        const char* typed;
        const char* shown;
        size_t prompts;
        int defaultClicks;
    };
    // Enter on a wrong text only corrects it: 250 becomes 100, 0 becomes 1, and the button isn't
    // clicked. Text that is no valid number becomes the maximum, not the previous value: -3 is
    // typed over a field showing 1 and ends at 100.
    const Case cases[] = {
        {"50", "50", 0, 1}, {"250", "100", 1, 0}, {"abc", "100", 1, 0},
        {"0", "1", 1, 0},   {"-3", "100", 1, 0}, // no sign while the minimum is not negative
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        prompts.boxes.clear();
        recorder->commands.clear();
        defaultClicks = 0;
        Type(c.typed);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(edit->text(), c.shown);
        EXPECT_EQ(prompts.boxes.size(), c.prompts);
        EXPECT_EQ(defaultClicks, c.defaultClicks);
        EXPECT_FALSE(edit->IsPending());
        Flush();
        EXPECT_EQ(Notifications(), 1u);
    }
}

TEST_F(NumEditTest, NegativeMinimumAcceptsASignedNumber) {
    edit->SetRange(-10, 10);
    Type("-5");
    EXPECT_TRUE(edit->Validate());
    EXPECT_EQ(edit->text(), "-5");
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(edit->GetValue(), -5);
}

TEST_F(NumEditTest, RangeValueAndOffsets) {
    edit->SetRange(5, 9);
    EXPECT_EQ(edit->text(), "5");
    EXPECT_FALSE(edit->IsPending()); // writing the minimum is no change to validate
    // Out of range gives -1 and stores the nearest limit. In range the result is the offset from
    // the minimum, 7 - 5 = 2, and GetValue(3) goes the other way, 5 + 3 = 8.
    EXPECT_EQ(edit->SetValue(12), -1);
    EXPECT_EQ(edit->text(), "9");
    EXPECT_EQ(edit->SetValue(7), 2);
    EXPECT_EQ(edit->GetValue(), 7);
    EXPECT_EQ(edit->GetValue(3), 8);
    edit->setText("x");
    EXPECT_EQ(edit->GetValue(), 4); // an invalid text reads as min - 1
}

TEST_F(NumEditTest, SpinAfterTheEditIsItsBuddy) {
    ASSERT_EQ(edit->GetSpinBuddy(), spin);
    EXPECT_EQ(spin->GetMinimum(), 1);
    EXPECT_EQ(spin->GetMaximum(), 100);
    EXPECT_EQ(spin->GetBuddy(), edit);
    // A step changes the text like typing does, so it too waits for validation.
    spin->Step(+1);
    EXPECT_EQ(edit->text(), "2");
    EXPECT_TRUE(edit->IsPending());
    edit->EnableWindow(FALSE);
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(spin->isEnabled());
    edit->EnableWindow(TRUE);
    EXPECT_TRUE(spin->isEnabled());
}

TEST_F(NumEditTest, EscapeDropsThePendingValidation) {
    Type("250");
    ASSERT_TRUE(edit->IsPending());
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(edit->IsPending());
    EXPECT_TRUE(edit->Validate()); // nothing left to validate
    // The wrong number stays as typed, because dropping the validation also drops the correction.
    EXPECT_EQ(edit->text(), "250");
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(NumEditTest, EditingKeysReachTheEditBeforeShortcuts) {
    int triggered = 0;
    // Qt offers a key to the focused widget before it triggers a shortcut. The edit has to claim
    // these keys, or the dialog's actions would swallow them.
    for (const QKeySequence& key :
         {QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::Key_Delete), QKeySequence("Ctrl+Z")}) {
        auto* action = new QAction(&dialog);
        action->setShortcut(key);
        QObject::connect(action, &QAction::triggered, [&] { ++triggered; });
        dialog.addAction(action);
    }
    Type("45");
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "4");
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(triggered, 0);
}

} // namespace
