// The resize dialog: units, the kept aspect ratio, checks while typing, the
// pixels OK hands back and the choices remembered for the next call.
#include "croplib_test_support.h"
#include "help_service.h"
#include "resize_dlg.h"
#include "util_app.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace qlm::test {
namespace {

using util::CResizeDlg;

// Builds a dialog with a 10 x 10 original and the given size as the current image, which becomes
// the basis for percentages and ratio. It is shown without a modal loop, so a test can drive it
// step by step.
struct ResizeDialog {
    std::unique_ptr<CResizeDlg> dlg;
    ResizeDialog(SIZE basis, bool percent, bool keepAspect, int quality = 0) {
        // The remembered choices are shared by the whole process and read by a new dialog, so they
        // are set before it is built. Otherwise the outcome would depend on which test ran
        // earlier.
        util::RememberedResizeChoices() = util::ResizeChoices{keepAspect, percent, true};
        dlg = std::make_unique<CResizeDlg>(nullptr, 10, 10, basis.cx, basis.cy, quality);
        EXPECT_TRUE(dlg->InitDialog());
        dlg->show();
    }
    QLineEdit* Edit(int id) const { return static_cast<QLineEdit*>(dlg->Control(id)); }
    QString Width() const { return Edit(CResizeDlg::kWidthId)->text(); }
    QString Height() const { return Edit(CResizeDlg::kHeightId)->text(); }
    // Types into the edit and lets the check timer fire.
    void Type(int id, const char* text) const {
        Edit(id)->setFocus();
        // With the old text selected, the typed characters replace it instead of being added to
        // it.
        Edit(id)->selectAll();
        // Typing an empty string would send no key at all, so emptying the edit takes a Delete on
        // the selection.
        if (*text)
            QTest::keyClicks(Edit(id), text);
        else
            QTest::keyClick(Edit(id), Qt::Key_Delete);
        // The edit must have armed the timer by itself. OnTimer is then called directly, which
        // checks the finished text without a real wait.
        EXPECT_TRUE(dlg->TimerArmed());
        dlg->OnTimer();
    }
    // Index 0 is percent and index 1 is pixels.
    void SetUnit(int index) const {
        static_cast<QComboBox*>(dlg->Control(CResizeDlg::kUnitId))->setCurrentIndex(index);
    }
};

TEST(ResizeDialog, SizesThroughUnitsAndTheKeptAspectRatio) {
    CropLibEnv lib;
    {
        ResizeDialog d(SIZE{1000, 500}, true, true);
        EXPECT_EQ(d.Width(), "100");
        // With the ratio kept, 50 in the width puts 50 in the height as well, and OK turns both
        // into pixels of the basis: 1000 x 500 becomes 500 x 250.
        d.Type(CResizeDlg::kWidthId, "50");
        EXPECT_EQ(d.Height(), "50");
        d.dlg->accept();
        EXPECT_EQ(d.dlg->result(), QDialog::Accepted);
        EXPECT_EQ(d.dlg->ResultWidth(), 500);
        EXPECT_EQ(d.dlg->ResultHeight(), 250);
    }
    {
        ResizeDialog d(SIZE{1000, 333}, false, true);
        EXPECT_EQ(d.Width(), "1000");
        EXPECT_EQ(d.Height(), "333");
        d.Type(CResizeDlg::kWidthId, "100");
        // 100 of 1000 pixels is a tenth, and a tenth of 333 is 33.3, which the dialog rounds up to
        // 34.
        EXPECT_EQ(d.Height(), "34");
        d.dlg->accept();
        EXPECT_EQ(d.dlg->ResultWidth(), 100);
        EXPECT_EQ(d.dlg->ResultHeight(), 34);
    }
    {
        ResizeDialog d(SIZE{1280, 960}, false, true);
        d.Type(CResizeDlg::kWidthId, "640");
        EXPECT_EQ(d.Height(), "480");
        // Changing the unit converts the values and does not reset them: 640 of 1280 and 480 of
        // 960 are both 50 percent, and the way back gives the same pixels again.
        d.SetUnit(0);
        EXPECT_EQ(d.Width(), "50");
        EXPECT_EQ(d.Height(), "50");
        d.SetUnit(1);
        EXPECT_EQ(d.Width(), "640");
        EXPECT_EQ(d.Height(), "480");
    }
    {
        // Without the kept ratio each side converts on its own.
        ResizeDialog d(SIZE{200, 100}, true, false);
        // 50 percent of 200 is 100 and 33 percent of 100 is 33. Typing the height must leave the
        // width alone.
        d.Type(CResizeDlg::kWidthId, "50");
        d.Type(CResizeDlg::kHeightId, "33");
        EXPECT_EQ(d.Width(), "50");
        d.dlg->accept();
        EXPECT_EQ(d.dlg->ResultWidth(), 100);
        EXPECT_EQ(d.dlg->ResultHeight(), 33);
    }
    EXPECT_TRUE(lib.prompts.boxes.empty());
}

// A refused value brings one message and puts both edits back to what they held before. In the two
// "beyond 32000" cases the typed 1700 is itself in range, but the kept ratio of 1 to 20 would make
// the other side 34000.
TEST(ResizeDialog, TypedValuesAreCheckedWhileTyping) {
    CropLibEnv lib;
    struct Case {
        const char* name;
        SIZE basis;
        bool percent;
        bool keep;
        int edit;
        const char* typed;
        const char* message; // "" for none
        const char* width;   // the edits afterwards
        const char* height;
    } cases[] = {
        {"0 pixels",
         {640, 480},
         false,
         false,
         CResizeDlg::kWidthId,
         "0",
         "请输入一个位于 1 至 32000 之间的值。",
         "640",
         "480"},
        {"0 percent",
         {640, 480},
         true,
         false,
         CResizeDlg::kHeightId,
         "0",
         "请输入一个位于 1 至 3200 之间的值。",
         "100",
         "100"},
        {"3201 percent",
         {640, 480},
         true,
         true,
         CResizeDlg::kWidthId,
         "3201",
         "请输入一个位于 1 至 3200 之间的值。",
         "100",
         "100"},
        {"height beyond 32000",
         {100, 2000},
         false,
         true,
         CResizeDlg::kWidthId,
         "1700",
         "输入的宽度导致高度超出最大值!",
         "100",
         "2000"},
        {"width beyond 32000",
         {2000, 100},
         false,
         true,
         CResizeDlg::kHeightId,
         "1700",
         "输入的高度导致宽度超出最大值!",
         "2000",
         "100"},
        {"emptied", {640, 480}, false, true, CResizeDlg::kWidthId, "", "", "", "480"},
    };
    for (const Case& c : cases) {
        // The recorded boxes are shared by all cases, and the check below expects those of the
        // current case alone.
        lib.prompts.boxes.clear();
        ResizeDialog d(c.basis, c.percent, c.keep);
        d.Type(c.edit, c.typed);
        if (*c.message) {
            ASSERT_EQ(lib.prompts.boxes.size(), 1u) << c.name;
            EXPECT_EQ(lib.prompts.boxes[0].text, c.message) << c.name;
        } else {
            EXPECT_TRUE(lib.prompts.boxes.empty()) << c.name;
        }
        EXPECT_EQ(d.Width().toStdString(), c.width) << c.name;
        EXPECT_EQ(d.Height().toStdString(), c.height) << c.name;
    }

    // An emptied edit waits; losing the focus brings its value back.
    ResizeDialog d(SIZE{640, 480}, false, true);
    // Type already runs the check once, so what follows describes the state after a check that met
    // an empty edit.
    d.Type(CResizeDlg::kWidthId, "");
    EXPECT_TRUE(d.dlg->TimerArmed());
    // Control 1 is the OK button. It stays disabled while the edit is empty, so the dialog cannot
    // be accepted without a width.
    EXPECT_FALSE(d.dlg->Control(1)->isEnabled());
    QFocusEvent out(QEvent::FocusOut);
    // Sending the event straight to the edit does not depend on the window being active, which a
    // test run cannot count on.
    QCoreApplication::sendEvent(d.Edit(CResizeDlg::kWidthId), &out);
    EXPECT_EQ(d.Width(), "640");
    EXPECT_TRUE(d.dlg->Control(1)->isEnabled());
    EXPECT_TRUE(lib.prompts.boxes.empty());
}

TEST(ResizeDialog, QualityIsCheckedAndChoicesAreRememberedAtOk) {
    CropLibEnv lib;
    {
        // -1 is no valid quality: the dialog reports it as it starts and goes on with 0.
        ResizeDialog d(SIZE{300, 200}, true, true, -1);
        ASSERT_EQ(lib.prompts.boxes.size(), 1u);
        EXPECT_EQ(lib.prompts.boxes[0].text, "品质设置不正确。");
        EXPECT_EQ(d.dlg->Quality(), 0);
        static_cast<QComboBox*>(d.dlg->Control(CResizeDlg::kQualityId))->setCurrentIndex(2);
        d.SetUnit(1);
        static_cast<QCheckBox*>(d.dlg->Control(CResizeDlg::kKeepAspectId))->setChecked(false);
        // OK is the point where unit and ratio are stored for the next dialog. Both were switched
        // away from their starting values, so the checks below cannot pass by chance.
        d.dlg->accept();
        EXPECT_EQ(d.dlg->Quality(), 2);
    }
    // The next dialog starts in pixels without the kept ratio.
    auto next = std::make_unique<CResizeDlg>(nullptr, 10, 10, 300, 200, 1);
    // This dialog is made without the ResizeDialog helper, whose constructor would overwrite the
    // remembered choices under test.
    ASSERT_TRUE(next->InitDialog());
    EXPECT_EQ(static_cast<QComboBox*>(next->Control(CResizeDlg::kUnitId))->currentIndex(), 1);
    EXPECT_FALSE(static_cast<QCheckBox*>(next->Control(CResizeDlg::kKeepAspectId))->isChecked());
    EXPECT_EQ(static_cast<QLineEdit*>(next->Control(CResizeDlg::kWidthId))->text(), "300");
    // Still the one box from the quality of -1; the valid quality 1 adds none.
    EXPECT_EQ(lib.prompts.boxes.size(), 1u);

    // The original image is the basis when the current one has no size.
    CResizeDlg original(nullptr, 80, 60, 0, 0, 0);
    ASSERT_TRUE(original.InitDialog());
    original.accept();
    EXPECT_TRUE(original.ChoseOriginal());
    EXPECT_EQ(original.ResultWidth(), 80);
    CResizeDlg none(nullptr, 0, 0, 0, 0, 0);
    // With no size on either image there is no basis to calculate from, so the dialog refuses to
    // start.
    EXPECT_FALSE(none.InitDialog());
}

// Takes the place of the help service for as long as it lives and keeps what it was asked for. The
// destructor removes it again, so no call can reach a dead object.
class RecordingHelp final : public IHelpService {
public:
    RecordingHelp() { SetHelpService(this); }
    ~RecordingHelp() override { SetHelpService(nullptr); }
    BOOL WinHelp(HWND, const std::string& file, UINT command, std::uintptr_t data) override {
        calls.push_back({file, command, data});
        return FALSE;
    }
    struct Call {
        std::string file;
        UINT command;
        std::uintptr_t data;
    };
    std::vector<Call> calls;
};

TEST(ResizeDialog, HelpButtonAndContextHelpOfTheControls) {
    CropLibEnv lib;
    // Declared before the dialog and therefore destroyed after it, so the dialog has a help
    // service throughout its life.
    RecordingHelp help;
    ResizeDialog d(SIZE{300, 200}, true, true);
    QTest::mouseClick(d.dlg->Control(9), Qt::LeftButton);
    ASSERT_EQ(help.calls.size(), 1u);
    EXPECT_EQ(help.calls[0].file, util::LibraryFolder() + "lmp.qhc>s");
    EXPECT_EQ(help.calls[0].command, HELP_CONTEXT);
    EXPECT_EQ(help.calls[0].data, 6120u);

    QWidget* keep = d.dlg->Control(CResizeDlg::kKeepAspectId);
    const QPoint at = keep->mapTo(d.dlg.get(), QPoint(3, 3));
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, d.dlg->mapToGlobal(at));
    // The event goes to the dialog and not to the check box, so the dialog itself has to find the
    // control under the position, here 3 pixels inside the box.
    QCoreApplication::sendEvent(d.dlg.get(), &menu);
    ASSERT_EQ(help.calls.size(), 2u);
    EXPECT_EQ(help.calls[1].file, util::LibraryFolder() + "lmpwt.txt");
    EXPECT_EQ(help.calls[1].command, HELP_CONTEXTMENU);
    // With HELP_CONTEXTMENU the data is the address of a table of control and topic pairs, not a
    // topic number as with HELP_CONTEXT above.
    const auto* pairs = reinterpret_cast<const HelpPair*>(help.calls[1].data);
    EXPECT_EQ(util::FindHelpId(CResizeDlg::kKeepAspectId, pairs, 10), 6550);
}

// Checks that the picture can be drawn and saved; its content is not compared with anything.
TEST(ResizeDialog, Screenshot) {
    CropLibEnv lib;
    ResizeDialog d(SIZE{1280, 960}, true, true);
    d.Type(CResizeDlg::kWidthId, "50");
    QApplication::processEvents();
    const QString dir = QStringLiteral(QLM_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_TRUE(d.dlg->grab().toImage().save(dir + "/resize_dialog.png"));
}

} // namespace
} // namespace qlm::test
