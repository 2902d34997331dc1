// The rollover bar: its fresh state, the event check, refused paths and the
// snap button per scope; F1 on both bars.
#include "panels_test_support.h"

#include "auto_width_combo.h"
#include "cell.h"
#include "help_service.h"
#include "icon_button.h"
#include "rollover_state.h"
#include "window_utils.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTest>

#include <filesystem>

namespace qlm::test {
namespace {

// Drives the rollover bar together with the document it edits and checks that both agree after a
// change. File choices and message boxes are scripted through the fixture's prompts, so a handler
// such as OnImageChosen can be called directly and its refusal read back. Tests of the JavaScript
// mode call ScriptGrid first, which makes a cell current, selects it in the bar and checks its
// first target, in that order.
class RolloverBar : public PanelFixture {
protected:
    // Icon buttons are asked for their own enabled state; for other controls isEnabled is also
    // false when a parent is disabled. An id with no control counts as off.
    bool On(int id) const {
        QWidget* control = rollover->Control(id);
        if (auto* button = qobject_cast<CIconButton*>(control)) return button->IsOwnEnabled();
        return control && control->isEnabled();
    }
    // The JavaScript mode on a grid with the current cell's target checked.
    void ScriptGrid() {
        Grid(60, 40, 1, 2, kWorkModeJavaScript);
        doc.SetCurrentCell(0);
        rollover->SelectCell(0);
        QListWidgetItem* target = rollover->TargetList()->item(0);
        ASSERT_NE(target, nullptr);
        rollover->TargetList()->setCurrentRow(0);
        target->setCheckState(Qt::Checked);
    }
};

TEST_F(RolloverBar, FreshDocumentStartsWithTheDefaultScopeAndEvent) {
    auto* single = static_cast<QRadioButton*>(rollover->Control(8340));
    EXPECT_EQ(single->text(), QStringLiteral("单一单元格(&S)"));
    EXPECT_TRUE(single->isChecked());
    QListWidgetItem* current = rollover->EventList()->currentItem();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text(), QStringLiteral("通过"));
    EXPECT_EQ(current->checkState(), Qt::Checked);
    EXPECT_EQ(rollover->EventList()->count(), 4);
}

TEST_F(RolloverBar, UncheckingTheEventDisablesImageAndSoundControls) {
    ScriptGrid();
    // The image control is shown to be on first, so that finding it off below proves the unchecked
    // event did it.
    rollover->EventControls(TRUE);
    EXPECT_TRUE(On(8342));
    rollover->EventList()->currentItem()->setCheckState(Qt::Unchecked);
    for (int id : {8321, 8301, 1370, 8342, 8303, 8322, 8323})
        EXPECT_FALSE(On(id)) << id;
    EXPECT_EQ(doc.IsStateEnabled(doc.GetRolloverState()), 0);
}

TEST_F(RolloverBar, RefusedPathsKeepTheOldOne) {
    ScriptGrid();
    const std::string folder = env.WorkDir();
    std::filesystem::create_directories(folder);
    // A file without an extension.
    prompts.fileAnswers = {folder + "/picture"};
    rollover->OnImageChosen();
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_NE(prompts.boxes[0].text.find("所有支持的文件格式"), std::string::npos);
    EXPECT_TRUE(rollover->ImagePath()->text().isEmpty());

    // A sound path over its 259-byte field.
    CRolloverState& entry = doc.GetCell(0)->Java().Entry(doc.GetRolloverState());
    ASSERT_TRUE(entry.SetSoundPath(folder + "/old.wav"));
    // The file name alone is 304 bytes (300 letters and the extension), so the path is over the
    // limit whatever the work folder's length.
    const std::string longPath = folder + "/" + std::string(300, 's') + ".wav";
    prompts.fileAnswers = {longPath};
    rollover->OnSoundChosen();
    ASSERT_EQ(prompts.boxes.size(), 2u);
    EXPECT_NE(prompts.boxes[1].text.find(longPath), std::string::npos);
    EXPECT_EQ(entry.GetSoundPath(), folder + "/old.wav");
}

TEST_F(RolloverBar, MultipleCellScopeNeverEnablesSnap) {
    ScriptGrid();
    // Setting the property marks the button but emits no clicked signal, so the scope handler is
    // called by hand on the next line.
    rollover->Control(8341)->setProperty("checked", true);
    rollover->OnScopeChosen(kRolloverScopeAll);
    EXPECT_FALSE(doc.IsSingleCellRollover());
    EXPECT_FALSE(On(1370));
    // A state image that does not load gives every cell its old path back.
    for (int i = 0; i < doc.GetCellCount(); ++i)
        doc.GetCell(i)->Java().Entry(doc.GetRolloverState()).SetStateImagePath("/old.png");
    // This file is not created, so loading it fails after the choice is made, and the loop below
    // checks that no cell was left with the new path.
    prompts.fileAnswers = {env.WorkDir() + "/missing.png"};
    rollover->OnImageChosen();
    for (int i = 0; i < doc.GetCellCount(); ++i)
        EXPECT_EQ(doc.GetCell(i)->Java().Entry(doc.GetRolloverState()).GetStateImagePath(),
                  "/old.png")
            << i;
    EXPECT_FALSE(On(1370));
}

class RecordingHelp final : public IHelpService {
public:
    RecordingHelp() { SetHelpService(this); }
    ~RecordingHelp() override { SetHelpService(nullptr); }
    // The table has no length of its own: it ends at the pair whose two ids are both zero, which
    // is not counted. An entry with just one of them zero still counts.
    BOOL WinHelp(HWND, const std::string&, UINT, std::uintptr_t data) override {
        const auto* pairs = reinterpret_cast<const HelpPair*>(data);
        int count = 0;
        while (pairs[count].controlId || pairs[count].helpId) ++count;
        tables.push_back(count);
        return TRUE;
    }
    std::vector<int> tables;
};

TEST_F(RolloverBar, FOneOnEitherBarAsksForTheBarsTable) {
    RecordingHelp help;
    Grid(60, 40, 1, 2);
    frame->show();
    const int expected[] = {20, 19};
    QWidget* controls[] = {navigator->CellList(), rollover->CellCombo()};
    for (int i = 0; i < 2; ++i) {
        controls[i]->window()->show();
        controls[i]->setFocus();
        // A key press reaches the bar's help through the focused control, so its window is shown
        // and made active first. The size check then demands exactly one request per press, and
        // expected is matched to controls by index.
        QApplication::setActiveWindow(controls[i]->window());
        QTest::keyClick(controls[i], Qt::Key_F1);
        ASSERT_EQ(help.tables.size(), std::size_t(i + 1)) << i;
        EXPECT_EQ(help.tables[std::size_t(i)], expected[i]) << i;
    }
}

} // namespace
} // namespace qlm::test
