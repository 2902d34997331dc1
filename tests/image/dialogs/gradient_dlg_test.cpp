/*
 * Drives CGradientDlg from inside its own modal loop. A test queues its clicks with WhenModal and
 * then opens the dialog, which blocks until those clicks press OK or Cancel; queued afterwards,
 * they would never run in time. Colour prompts raised by the wells are answered from the fixture's
 * ScriptedPrompts, so answers also have to be pushed beforehand. The last two tests reach the
 * gradient dialog through the prompt service, once as a real window and once scripted.
 */
#include "gradient_dlg.h"

#include "color_wnd.h"
#include "control_command.h"
#include "scripted_prompts.h"
#include "test_application.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Both wells have the same class, so the control id tells them apart. Gives nullptr when no well
// has that id.
CColorWnd* Well(QDialog& dialog, int id) {
    for (CColorWnd* well : dialog.findChildren<CColorWnd*>())
        if (qlm::GetDlgCtrlID(well) == id)
            return well;
    return nullptr;
}

QPushButton* Button(QDialog& dialog, QDialogButtonBox::StandardButton which) {
    auto* box = dialog.findChild<QDialogButtonBox*>();
    return box ? box->button(which) : nullptr;
}

// Runs `drive` once the modal loop of the active dialog is running.
void WhenModal(std::function<void(QDialog&)> drive) {
    // The zero timer fires once an event loop runs, which here is the dialog's own. By then
    // WhenModal has returned, so `drive` is captured by value.
    QTimer::singleShot(0, [drive] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        drive(*dialog);
    });
}

struct GradientDlgTest : ::testing::Test {
    // Qt needs an application object before the first widget is made.
    void SetUp() override { qlm::test::TestApplication(); }
    qlm::test::ScriptedPrompts prompts;
};

TEST_F(GradientDlgTest, OkReadsTheWellsBack) {
    CGradientDlg dlg;
    dlg.m_startColor = RGB(1, 2, 3);
    dlg.m_endColor = RGB(250, 240, 230);
    prompts.colorAnswers.push_back(RGB(10, 20, 30));
    // Filled by the callback through references and checked after DoModal, which does not return
    // before the callback has clicked OK.
    COLORREF shownStart = 0, shownEnd = 0;
    WhenModal([&](QDialog& d) {
        CColorWnd* start = Well(d, CGradientDlg::kStartColorId);
        CColorWnd* end = Well(d, CGradientDlg::kEndColorId);
        ASSERT_TRUE(start && end);
        shownStart = start->GetColor();
        shownEnd = end->GetColor();
        QTest::mouseClick(start, Qt::LeftButton, {}, QPoint(4, 4)); // scripted colour prompt
        QTest::mouseClick(Button(d, QDialogButtonBox::Ok), Qt::LeftButton);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(shownStart, RGB(1, 2, 3));
    EXPECT_EQ(shownEnd, RGB(250, 240, 230));
    // The prompt was opened with the colour the well had at that moment, the stored start colour.
    ASSERT_EQ(prompts.colorRequests.size(), 1u);
    EXPECT_EQ(prompts.colorRequests[0].color, RGB(1, 2, 3));
    EXPECT_EQ(dlg.m_startColor, RGB(10, 20, 30));
    // The end well was not touched, so its colour must come through unchanged.
    EXPECT_EQ(dlg.m_endColor, RGB(250, 240, 230));
}

TEST_F(GradientDlgTest, CancelKeepsTheStoredColours) {
    CGradientDlg dlg;
    dlg.m_startColor = RGB(1, 2, 3);
    dlg.m_endColor = RGB(4, 5, 6);
    // The well does get a new colour from this answer; Cancel must keep it out of the members.
    prompts.colorAnswers.push_back(RGB(99, 99, 99));
    WhenModal([](QDialog& d) {
        QTest::mouseClick(Well(d, CGradientDlg::kEndColorId), Qt::LeftButton, {}, QPoint(4, 4));
        QTest::mouseClick(Button(d, QDialogButtonBox::Cancel), Qt::LeftButton);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_startColor, RGB(1, 2, 3));
    EXPECT_EQ(dlg.m_endColor, RGB(4, 5, 6));
}

// A service that shows real dialogs the way the program's widget service
// does, answering only what this test needs itself.
class DialogService final : public qlm::IPromptService {
public:
    // Takes over as prompt service for this object's lifetime. GradientDialog is not overridden,
    // so the base class version runs, and that is the one under test.
    DialogService() { qlm::SetPromptService(this); }
    ~DialogService() override { qlm::SetPromptService(nullptr); }
    int MessageBox(const qlm::MessageBoxCall& call) override {
        return qlm::DefaultAnswer(call.type);
    }
    std::string FileDialog(qlm::FileDialogRequest&) override { return {}; }
};

TEST_F(GradientDlgTest, ThePromptServiceShowsItOnceInstalled) {
    DialogService service;
    qlm::GradientDialogRequest request;
    request.startColor = RGB(7, 7, 7);
    request.endColor = RGB(8, 8, 8);
    // Nothing registered: cancel without a window.
    qlm::SetGradientDialog(nullptr);
    EXPECT_FALSE(qlm::PromptService().GradientDialog(request));

    // The same call that was just refused now opens the dialog, because a dialog is registered.
    qlm::InstallGradientDialog();
    COLORREF shown = 0;
    WhenModal([&](QDialog& d) {
        shown = Well(d, CGradientDlg::kEndColorId)->GetColor();
        QTest::mouseClick(Button(d, QDialogButtonBox::Ok), Qt::LeftButton);
    });
    EXPECT_TRUE(qlm::PromptService().GradientDialog(request));
    EXPECT_EQ(shown, RGB(8, 8, 8));
    EXPECT_EQ(request.startColor, RGB(7, 7, 7));
    EXPECT_EQ(request.endColor, RGB(8, 8, 8));
    // The registration is global, so it is taken back for the tests that follow.
    qlm::SetGradientDialog(nullptr);
}

TEST_F(GradientDlgTest, ScriptedPromptsAnswerWithoutAWindow) {
    // One answer for two calls: the first call consumes it and the second finds the queue empty.
    prompts.gradientAnswers.push_back(std::make_pair(RGB(1, 1, 1), RGB(2, 2, 2)));
    qlm::GradientDialogRequest request;
    request.startColor = RGB(5, 5, 5);
    EXPECT_TRUE(qlm::PromptService().GradientDialog(request));
    EXPECT_EQ(request.endColor, RGB(2, 2, 2));
    EXPECT_FALSE(qlm::PromptService().GradientDialog(request)); // none left: cancel
    // The cancelled call is recorded too. The first record still holds the start colour that was
    // passed in.
    ASSERT_EQ(prompts.gradientRequests.size(), 2u);
    EXPECT_EQ(prompts.gradientRequests[0].startColor, RGB(5, 5, 5));
}

} // namespace
