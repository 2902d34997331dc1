// The emphasis-area and mask pages of the optimisation panel over the real
// pane and modes, the mask dialogs, and the repeat-mask dialog end to end.
#include "../views/modes/opt_modes_support.h"

#include "cell_opti.h"
#include "commit_timer.h"
#include "control_command.h"
#include "emphasis_area.h"
#include "emphasis_mode.h"
#include "help_service.h"
#include "icon_button.h"
#include "mask_dialogs.h"
#include "mask_mode.h"
#include "message.h"
#include "opti_panel.h"
#include "page_test_support.h"
#include "shape_rect.h"
#include "widget_services.h"
#include "window_utils.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <filesystem>

namespace qlm::test {
namespace {

// An icon button answers through its own IsOwnEnabled, other controls through Qt's enabled flag. A
// null control fails the cast, falls through to the second return and counts as not usable.
bool Usable(QWidget* control) {
    if (auto* button = qobject_cast<CIconButton*>(control)) return button->IsOwnEnabled();
    return control && control->isEnabled();
}

// The page's controls that take input and are usable now.
std::vector<int> UsableInputs(COptionPage* page) {
    std::vector<int> ids;
    for (QWidget* child : page->GetWindow()->findChildren<QWidget*>()) {
        const int id = qlm::GetDlgCtrlID(child);
        // Children with id 0 are passed over, and labels too even when they have an id, because
        // they take no input.
        if (id == 0 || qobject_cast<QLabel*>(child)) continue;
        // Visibility is asked relative to the page's window, so a control counts by its own state
        // and that of its parents inside the page, whether or not the page itself is on screen.
        if (Usable(child) && child->isVisibleTo(page->GetWindow())) ids.push_back(id);
    }
    // findChildren gives tree order. Sorting makes the result comparable with a fixed list, which
    // must then name its ids in ascending order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Hosts a real option panel over the pane that ModeFixture supplies. Tests enter a mode with
// EnterMode, then reach the controls of the page now showing through In.
class ModePages : public ModeFixture {
protected:
    void SetUp() override {
        ModeFixture::SetUp();
        holder.resize(900, 260);
        // isVisible is true only when every parent is shown, so the visibility checks below depend
        // on the holder being shown.
        holder.show();
        panel = std::make_unique<CDlgOptiProp>();
        // The panel gets its pane and its holder before it makes the pages, and the pane is told
        // of the panel only once those exist.
        panel->SetPane(pane);
        panel->SetHolder(&holder);
        panel->CreatePage();
        pane->SetPanel(panel.get());
    }
    void TearDown() override {
        // The pane lets go of the panel before the panel is destroyed, so it never holds a
        // dangling pointer. The base fixture goes last because the panel works on its pane.
        pane->SetPanel(nullptr);
        panel.reset();
        ModeFixture::TearDown();
    }
    // Enters the mode through the panel's tab; the bar then shows the
    // pane's current settings, as the frame has it do.
    void EnterMode(int mode) {
        panel->OnTabChanged(mode);
        panel->UpdatePage();
        // A failed ASSERT here leaves only this helper; the test that called it goes on.
        ASSERT_EQ(pane->GetCurrentModeIndex(), mode);
        // The emphasis and mask pages come after the format pages, so mode 1 is page 3 and mode 2
        // is page 4.
        ASSERT_EQ(panel->GetCurrentPageIndex(), mode + 2);
    }
    // The page is looked up afresh on each call, so it follows the tab. The cast is unchecked and
    // holds only while the current page is a COptionPage.
    COptionPage* Page() const {
        return static_cast<COptionPage*>(panel->GetPage(panel->GetCurrentPageIndex()));
    }
    QWidget* In(int id) const { return Page()->Control(id); }

    // Declared before the panel, so it is destroyed after it.
    QWidget holder;
    std::unique_ptr<CDlgOptiProp> panel;
};

using EmphasisAreaPage = ModePages;

TEST_F(EmphasisAreaPage, LevelsOutsideTheirRangesShowTheDefaults) {
    Picture(100, 50, 1, 2, Photo);
    EnterMode(1);
    CLMEArea* area = CEmphasisAreaMode::GetInstance()->GetArea();
    // Both values are out of range: 5 shows as the default 50 and 120 as the default 80. The pair
    // 30 and 70 further down is in range and shows unchanged.
    area->SetLevels(5, 120);
    Page()->UpdatePage();
    EXPECT_EQ(qobject_cast<QLineEdit*>(In(CDlgEAreaProp::kQualityEdit))->text(), "50");
    EXPECT_EQ(qobject_cast<QLineEdit*>(In(CDlgEAreaProp::kReserveEdit))->text(), "80");
    area->SetLevels(30, 70);
    Page()->UpdatePage();
    EXPECT_EQ(qobject_cast<QLineEdit*>(In(CDlgEAreaProp::kQualityEdit))->text(), "30");
    EXPECT_EQ(qobject_cast<QLineEdit*>(In(CDlgEAreaProp::kReserveEdit))->text(), "70");
    // The static accessor and the panel's page table must give the same object.
    EXPECT_EQ(CDlgEAreaProp::GetCurrent(), panel->GetPage(kPageEmphasis));
}

TEST_F(EmphasisAreaPage, LevelEditsFollowTheFormat) {
    Picture(100, 50, 1, 2, Photo);
    EnterMode(1);
    CCellOpti cell;
    struct Case {
        int format, pngKind;
        bool quality, reserve;
    };
    // Format 0 (JPEG) opens the quality level and format 1 (GIF) the reserve level. Format 2 (PNG)
    // depends on its kind: 0 opens neither, 1 opens the reserve level. The first row switches both
    // off, so the later rows also prove that they come back on.
    for (const Case& c : {Case{2, 0, false, false}, Case{1, 0, false, true},
                          Case{0, 0, true, false}, Case{2, 1, false, true}}) {
        cell.format = c.format;
        cell.pngOptions.kind = BYTE(c.pngKind);
        // The page is handed a local cell directly, so the format can vary without a change of
        // format in the pane.
        Page()->OnSettingsChanged(2, &cell);
        for (int id : {CDlgEAreaProp::kQualityEdit, CDlgEAreaProp::kQualitySpin})
            EXPECT_EQ(In(id)->isEnabled(), c.quality) << c.format << " " << id;
        for (int id : {CDlgEAreaProp::kReserveEdit, CDlgEAreaProp::kReserveSpin})
            EXPECT_EQ(In(id)->isEnabled(), c.reserve) << c.format << " " << id;
        // A level that does not apply is greyed, not hidden: the quality edit stays visible in
        // every row.
        EXPECT_TRUE(In(CDlgEAreaProp::kQualityEdit)->isVisible());
    }
}

TEST_F(EmphasisAreaPage, EditsAreCheckedAndHandedToTheMode) {
    Picture(100, 50, 1, 2, Photo);
    EnterMode(1);
    CLMEArea* area = CEmphasisAreaMode::GetInstance()->GetArea();
    area->SetLevels(50, 80);
    Page()->UpdatePage();
    // 90 is refused. One box names the limits 10 and 80, the edit goes back to 50 and the area
    // keeps its level.
    Type(In(CDlgEAreaProp::kQualityEdit), "90");
    // An ASSERT, because the next lines index the first box.
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_NE(prompts.boxes[0].text.find("10"), std::string::npos);
    EXPECT_NE(prompts.boxes[0].text.find("80"), std::string::npos);
    EXPECT_EQ(qobject_cast<QLineEdit*>(In(CDlgEAreaProp::kQualityEdit))->text(), "50");
    EXPECT_EQ(area->GetLevel1(), 50);

    // An accepted level goes to the area with an undo item; the same value
    // again is handed over again.
    const int undo = UndoCount();
    Type(In(CDlgEAreaProp::kReserveEdit), "95");
    EXPECT_EQ(area->GetLevel2(), 95);
    // Changing one level must hand over the other as it was.
    EXPECT_EQ(area->GetLevel1(), 50);
    EXPECT_EQ(UndoCount(), undo + 1);
    // The text is moved away from 95 so that typing 95 is a change again, though the area already
    // holds 95. The 9 leaves no undo item of its own: the count rises by one for the pair.
    qobject_cast<QLineEdit*>(In(CDlgEAreaProp::kReserveEdit))->setText("9");
    Type(In(CDlgEAreaProp::kReserveEdit), "95");
    EXPECT_EQ(UndoCount(), undo + 2);
    // The tolerance is only stored.
    Type(In(CDlgEAreaProp::kToleranceEdit), "77");
    EXPECT_EQ(UiSettings.emphasisTolerance, 77);
    EXPECT_EQ(UndoCount(), undo + 2);
}

TEST_F(EmphasisAreaPage, RemoveAllAndTheToleranceControls) {
    Picture(100, 50, 1, 2, Photo);
    EnterMode(1);
    // With no shapes in the area there is nothing to remove, so the button starts disabled.
    EXPECT_FALSE(Usable(In(CDlgEAreaProp::kRemoveAll)));
    CLMEArea* area = CEmphasisAreaMode::GetInstance()->GetArea();
    const RECT rect{5, 5, 30, 30};
    const CQRect shape(&rect, 0, nullptr, 0, 1, 0, 0, 0, 0);
    ASSERT_NE(area->AddShape(&shape), 0);
    // The shape was added behind the page's back, so the page has to be told to refresh. The
    // remove-all command below needs no such call, because it updates the button itself.
    Page()->UpdatePage();
    EXPECT_TRUE(Usable(In(CDlgEAreaProp::kRemoveAll)));
    Command(Page(), CDlgEAreaProp::kRemoveAll);
    EXPECT_EQ(area->GetShapeCount(), 0);
    EXPECT_FALSE(Usable(In(CDlgEAreaProp::kRemoveAll)));

    // Page returns the base type, while the tolerance switch belongs to the derived page.
    auto* page = CDlgEAreaProp::GetCurrent();
    ASSERT_NE(page, nullptr);
    // Off comes first, so the second pass proves that the controls can be switched on again.
    for (BOOL on : {FALSE, TRUE}) {
        page->EnableToleranceControls(on);
        for (int id : {CDlgEAreaProp::kToleranceEdit, CDlgEAreaProp::kToleranceSpin,
                       CDlgEAreaProp::kToleranceSlider})
            EXPECT_EQ(In(id)->isEnabled(), on != 0) << id;
    }
}

TEST_F(EmphasisAreaPage, Screenshot) {
    Picture(100, 50, 1, 2, Photo);
    EnterMode(1);
    // QPixmap::save does not create folders, it just returns false, so the folder has to exist
    // first.
    std::filesystem::create_directories(QLM_SCREENSHOT_DIR);
    EXPECT_TRUE(holder.grab().save(QString(QLM_SCREENSHOT_DIR) + "/page-emphasis.png"));
}

using MaskPage = ModePages;

TEST_F(MaskPage, WithoutTransparencyOnlyTheRadiosAndRepeatAreUsable) {
    // Three blank frames of 60 by 40, since the repeat button stays disabled for a picture with
    // one frame. Each step builds on the one before, hence the chain of ASSERTs.
    ASSERT_EQ(doc.DocImage().CreateBlank(3, 60, 40, 24), 1);
    ASSERT_TRUE(doc.MakeFrameImage());
    doc.SetWorkModeValue(kWorkModeOptimizer);
    ASSERT_TRUE(doc.SelectFrame(0));
    ASSERT_TRUE(doc.BuildWorkImage());
    ASSERT_TRUE(doc.MakeEvenGrid(1, 1, TRUE));
    Refill();
    pane->ShowPane(TRUE);
    EnterMode(2);
    ASSERT_FALSE(CMaskMode::GetInstance()->IsTransparencyOn());
    EXPECT_EQ(UsableInputs(Page()), (std::vector<int>{CDlgMaskProp::kNone, CDlgMaskProp::kByColour,
                                                      CDlgMaskProp::kRepeat}));
    EXPECT_TRUE(qobject_cast<QRadioButton*>(In(CDlgMaskProp::kNone))->isChecked());
    // The combo is visible yet missing from the usable list above, so it is disabled; the
    // adjustment edit is not even shown.
    EXPECT_TRUE(In(CDlgMaskProp::kAdjustCombo)->isVisible());
    EXPECT_FALSE(In(CDlgMaskProp::kAdjustEdit)->isVisible());
}

TEST_F(MaskPage, AdjustmentControlsShowOnlyForTheThreshold) {
    Picture(100, 50, 1, 1, Photo);
    EnterMode(2);
    Command(Page(), CDlgMaskProp::kByColour);
    CMaskMode* mode = CMaskMode::GetInstance();
    ASSERT_TRUE(mode->IsTransparencyOn());
    EXPECT_TRUE(In(CDlgMaskProp::kAdjustCombo)->isEnabled());
    EXPECT_TRUE(Usable(In(CDlgMaskProp::kReset)));
    EXPECT_FALSE(Usable(In(CDlgMaskProp::kRepeat))); // one frame
    // Item 1 is the threshold. Starting with it makes the three controls appear first, so the
    // other items have to hide them again.
    for (int item : {1, 2, 0, 3}) {
        auto* combo = qobject_cast<QComboBox*>(In(CDlgMaskProp::kAdjustCombo));
        combo->setCurrentIndex(item);
        // Qt emits activated only when a user picks an item, not for setCurrentIndex, so the test
        // emits it by hand.
        emit combo->activated(item);
        EXPECT_EQ(mode->GetAdjustMode(), item);
        for (int id : {CDlgMaskProp::kAdjustEdit, CDlgMaskProp::kAdjustSpin,
                       CDlgMaskProp::kAdjustRange})
            EXPECT_EQ(In(id)->isVisible(), item == 1) << item << " " << id;
    }
    // Going back to no mask turns transparency off and disables the combo.
    Command(Page(), CDlgMaskProp::kNone);
    EXPECT_FALSE(mode->IsTransparencyOn());
    EXPECT_FALSE(In(CDlgMaskProp::kAdjustEdit)->isVisible());
    EXPECT_FALSE(In(CDlgMaskProp::kAdjustCombo)->isEnabled());
}

TEST_F(MaskPage, NearColoursAndNumbers) {
    Picture(100, 50, 1, 1, Photo);
    EnterMode(2);
    Command(Page(), CDlgMaskProp::kByColour);
    auto* nearOnly = qobject_cast<QCheckBox*>(In(CDlgMaskProp::kNearOnly));
    nearOnly->click();
    // The click must set the flag, so the test relies on the box starting unchecked.
    EXPECT_TRUE(UiFlags & kUiMaskNearColours);
    EXPECT_TRUE(In(CDlgMaskProp::kToleranceEdit)->isEnabled());
    // Taken after the first click, so it measures only what follows: clearing the box must add no
    // undo item and rewrite no file.
    const int undo = UndoCount();
    NoteFiles();
    nearOnly->click();
    EXPECT_FALSE(UiFlags & kUiMaskNearColours);
    EXPECT_FALSE(In(CDlgMaskProp::kToleranceEdit)->isEnabled());
    EXPECT_FALSE(In(CDlgMaskProp::kToleranceSpin)->isEnabled());
    EXPECT_EQ(UndoCount(), undo);
    EXPECT_FALSE(Rewritten());

    Type(In(CDlgMaskProp::kFadeEdit), "5");
    // Stops the test before back() is called on an empty list.
    ASSERT_FALSE(prompts.boxes.empty());
    EXPECT_NE(prompts.boxes.back().text.find("100"), std::string::npos);
    // After the refused 5 the setting reads 100, the number the box names. The accepted 40 is then
    // stored as typed.
    EXPECT_EQ(UiSettings.maskFade, 100);
    Type(In(CDlgMaskProp::kFadeEdit), "40");
    EXPECT_EQ(UiSettings.maskFade, 40);
    EXPECT_EQ(UndoCount(), undo); // used at the next rebuild
}

TEST_F(MaskPage, AFileThatGivesNoMaskKeepsTheRememberedOne) {
    Picture(100, 50, 1, 1, Photo);
    EnterMode(2);
    Command(Page(), CDlgMaskProp::kByColour);
    // Only the remembered string matters here, so the path need not exist.
    MaskFilePath = "/nowhere/kept.png";
    const std::string text = env.WorkDir() + "/notes.png";
    std::filesystem::create_directories(env.WorkDir());
    // The file exists and has a picture's extension but holds plain text, so the failure comes
    // from its content and not from a missing file.
    FILE* f = std::fopen(text.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("no picture here", f);
    std::fclose(f);
    // The scripted prompt gives this path as the answer to the file dialog that the command opens.
    prompts.fileAnswers = {text};
    Command(Page(), CDlgMaskProp::kFromFile);
    EXPECT_TRUE(BoxShown("无法生成新屏蔽。"));
    EXPECT_EQ(MaskFilePath, "/nowhere/kept.png");

    // The left half (x below 50) is 0 and the right half 255, so the first byte of the working
    // mask, at x = 0, must come out as 0.
    const std::string good = MaskPng("alpha.png", 100, 50, [](int x, int) { return x < 50 ? 0 : 255; });
    prompts.fileAnswers = {good};
    Command(Page(), CDlgMaskProp::kFromFile);
    // Only a file that yields a mask replaces the remembered path.
    EXPECT_EQ(MaskFilePath, good);
    EXPECT_EQ(CMaskMode::GetInstance()->GetWorkingMask()[0], 0);
}

TEST_F(MaskPage, Screenshot) {
    Picture(100, 50, 1, 1, Photo);
    EnterMode(2);
    Command(Page(), CDlgMaskProp::kByColour);
    auto* combo = qobject_cast<QComboBox*>(In(CDlgMaskProp::kAdjustCombo));
    // Item 1 is chosen so that the threshold controls are in the picture.
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    std::filesystem::create_directories(QLM_SCREENSHOT_DIR);
    EXPECT_TRUE(holder.grab().save(QString(QLM_SCREENSHOT_DIR) + "/page-mask.png"));
}

// The dialogs run modally through the widget prompt service; the script
// works the open dialog.
class WidgetPrompts {
public:
    // The service in force is not looked up: the caller passes the one to put back, and without it
    // the destructor sets null.
    explicit WidgetPrompts(qlm::IPromptService* restore = nullptr) : m_restore(restore) {
        qlm::SetPromptService(&m_service);
    }
    // Runs before m_service is destroyed, so the global pointer never refers to a dead service.
    ~WidgetPrompts() { qlm::SetPromptService(m_restore); }

private:
    qlm::WidgetPromptService m_service;
    // Not owned; it must outlive this object.
    qlm::IPromptService* m_restore;
};

// Searches nested children too and returns the first match, or null when no push button has the
// id.
QPushButton* ButtonOf(QWidget* dialog, int id) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (qlm::GetDlgCtrlID(b) == id) return b;
    return nullptr;
}

TEST(MaskDialogs, RepeatMaskListsTheOtherFrames) {
    TestApplication();
    CDlgRepeatMask dialog(nullptr);
    dialog.SetFrames(4, 2);
    // Frames count from zero in code and from one on screen. With four frames and source 2 the
    // targets are 0, 1 and 3, listed as 1, 2 and 4, and the source label reads 3.
    EXPECT_EQ(dialog.m_targets, (std::vector<UINT>{0, 1, 3}));
    dialog.OnInitDialog();
    QListWidget* list = dialog.List();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), QString::fromUtf8("帧 1"));
    EXPECT_EQ(list->item(1)->text(), QString::fromUtf8("帧 2"));
    EXPECT_EQ(list->item(2)->text(), QString::fromUtf8("帧 4"));
    EXPECT_EQ(list->selectedItems().size(), 1);
    EXPECT_TRUE(list->item(0)->isSelected());
    EXPECT_EQ(qobject_cast<QLabel*>(dialog.Control(CDlgRepeatMask::kSourceLabel))->text(),
              QString::fromUtf8("来源帧: 3"));
    QPushButton* ok = ButtonOf(&dialog, IDOK);
    QPushButton* all = ButtonOf(&dialog, CDlgRepeatMask::kSelectAll);
    QPushButton* clear = ButtonOf(&dialog, CDlgRepeatMask::kClear);
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_TRUE(all->isEnabled());
    // With nothing selected there is nothing to confirm or clear, so both buttons go off.
    // Selecting all turns OK back on and disables select-all.
    clear->click();
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_FALSE(clear->isEnabled());
    all->click();
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_FALSE(all->isEnabled());
    list->item(0)->setSelected(false);
    // accept narrows the targets to the selected rows. Rows 1 and 2 remain, which are frames 1 and
    // 3: past the source, the row number and the frame number differ by one.
    dialog.accept();
    EXPECT_EQ(dialog.m_targets, (std::vector<UINT>{1, 3}));
}

TEST(MaskDialogs, PluginLayerWithoutSelectionAnswersMinusOne) {
    TestApplication();
    CDlgPluginMask dialog(nullptr);
    // The empty name still takes a row, which keeps row numbers equal to indexes into the names.
    dialog.m_names = {"Layer 1", "", "A much longer layer name"};
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.List()->count(), 3);
    EXPECT_EQ(dialog.List()->currentRow(), 0);
    const int widest = dialog.List()->fontMetrics().horizontalAdvance(
        QString::fromUtf8("A much longer layer name"));
    // The extent is the width of the widest row in the list's own font, and 0 for an empty list.
    EXPECT_EQ(SetListHorizontalExtent(dialog.List()), widest);
    dialog.List()->setCurrentRow(2);
    dialog.accept();
    EXPECT_EQ(dialog.m_chosen, 2);
    // In Qt this leaves the current row at 2, so the -1 proves that the answer follows the
    // selection and not the current row.
    dialog.List()->clearSelection();
    dialog.accept();
    EXPECT_EQ(dialog.m_chosen, -1);
    QListWidget empty;
    EXPECT_EQ(SetListHorizontalExtent(&empty), 0);
}

TEST(MaskDialogs, HelpTopicsOfTheRepeatDialogAndThePages) {
    TestApplication();
    struct Case {
        UINT dialog;
        int control, topic;
    };
    for (const Case& c : {Case{320, 570, 20087}, Case{320, 3, 20088}, Case{320, 892, 20089},
                          Case{166, 9714, 16608}, Case{243, 9461, 24303}, Case{245, 9533, 24510}})
        EXPECT_EQ(GetContextHelpTable(c.dialog, UINT(c.control), nullptr), c.topic)
            << c.dialog << " " << c.control;
    // F1 on the dialog's controls.
    RecordingHelp help;
    CDlgRepeatMask dialog(nullptr);
    dialog.SetFrames(3, 0);
    dialog.OnInitDialog();
    dialog.show();
    for (int id : {CDlgRepeatMask::kFrameList, CDlgRepeatMask::kSelectAll, CDlgRepeatMask::kClear}) {
        QWidget* control = dialog.Control(id);
        // Enabled by hand so that the help check does not depend on what the selection has
        // switched off.
        control->setEnabled(true);
        EXPECT_GE(HandleContextHelp(CDlgRepeatMask::IDD, WM_HELP, control), 0);
    }
    ASSERT_EQ(help.tables.size(), 3u);
    EXPECT_EQ(help.tables[0].size(), 3u);
}

using MaskDialogsEndToEnd = ModePages;

TEST_F(MaskDialogsEndToEnd, RepeatCopiesTheMaskToTheChosenFrames) {
    ASSERT_EQ(doc.DocImage().CreateBlank(4, 60, 40, 24), 1);
    ASSERT_TRUE(doc.MakeFrameImage());
    doc.SetWorkModeValue(kWorkModeOptimizer);
    // Frame 2 is the source, so there are target frames on both sides of it.
    ASSERT_TRUE(doc.SelectFrame(2));
    ASSERT_TRUE(doc.BuildWorkImage());
    ASSERT_TRUE(doc.MakeEvenGrid(1, 1, TRUE));
    Refill();
    ASSERT_EQ(navigator->GetOptimizerFrame(), 2);
    pane->ShowPane(TRUE);
    EnterMode(2);
    CMaskMode* mode = CMaskMode::GetInstance();
    Command(Page(), CDlgMaskProp::kByColour);
    mode->InvertMask(); // frame 2 all transparent
    SetRepeatMaskDialog(RepeatMaskPrompt());
    // The scripted prompts are passed in, so they are in force again once this object goes.
    WidgetPrompts widgets(&prompts);
    QStringList listed, source;
    // Queued before the command because the command blocks in the modal dialog. The timer fires
    // inside that dialog's own event loop and works it from there.
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CDlgRepeatMask*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        for (int i = 0; i < dialog->List()->count(); ++i) listed << dialog->List()->item(i)->text();
        source << qobject_cast<QLabel*>(dialog->Control(CDlgRepeatMask::kSourceLabel))->text();
        dialog->List()->item(0)->setSelected(true);
        // Row 2 is frame 3, since the source is not listed. Row 1, frame 1, stays unselected as
        // the control case.
        dialog->List()->item(2)->setSelected(true);
        ButtonOf(dialog, IDOK)->click();
    });
    // Taken after the mask was made and inverted, so the single new item covers the repeat alone,
    // for both target frames together.
    const int undo = UndoCount();
    Command(Page(), CDlgMaskProp::kRepeat);
    // The hook is global, so it is cleared before the checks.
    SetRepeatMaskDialog(nullptr);
    EXPECT_EQ(listed, (QStringList{QString::fromUtf8("帧 1"), QString::fromUtf8("帧 2"),
                                   QString::fromUtf8("帧 4")}));
    EXPECT_EQ(source, QStringList{QString::fromUtf8("来源帧: 3")});
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(UndoName(), "透明");
    // Copies the 60 x 40 = 2400 bytes of a frame's mask, one per pixel. A frame without a mask
    // gives an empty vector, which sets it apart from a mask of zeros.
    auto mask = [&](int frame) {
        const BYTE* bytes = doc.DocImage().GetMaskBytes(frame);
        return bytes ? std::vector<BYTE>(bytes, bytes + 2400) : std::vector<BYTE>{};
    };
    const std::vector<BYTE> clear(2400, 0);
    EXPECT_EQ(mask(2), clear);
    EXPECT_EQ(mask(0), clear);
    // The frame left out must have no mask at all, not merely a different one.
    EXPECT_TRUE(mask(1).empty());
    EXPECT_EQ(mask(3), clear);
}

TEST(MaskDialogs, Screenshot) {
    TestApplication();
    CDlgRepeatMask repeat(nullptr);
    repeat.SetFrames(4, 2);
    repeat.OnInitDialog();
    CDlgPluginMask layers(nullptr);
    layers.m_names = {"背景", "图层 1 蒙版", "Layer 2 mask"};
    layers.OnInitDialog();
    repeat.show();
    layers.show();
    const QPixmap a = repeat.grab(), b = layers.grab();
    QPixmap both(a.width() + b.width() + 8, std::max(a.height(), b.height()));
    // A new QPixmap has undefined content, and the gap of 8 and the space below the shorter dialog
    // are not drawn over.
    both.fill(Qt::white);
    QPainter p(&both);
    p.drawPixmap(0, 0, a);
    p.drawPixmap(a.width() + 8, 0, b);
    // The painter has to finish before the pixmap is saved.
    p.end();
    std::filesystem::create_directories(QLM_SCREENSHOT_DIR);
    EXPECT_TRUE(both.save(QString(QLM_SCREENSHOT_DIR) + "/dialogs-mask.png"));
}

} // namespace
} // namespace qlm::test
