// The document's modal dialogs driven offscreen: their controls are set and
// OK or Cancel pressed, then the document, the settings and the messages
// shown are checked. Each dialog leaves its picture in "screenshots".
#include "panels_test_support.h"

#include "cell.h"
#include "color_wnd.h"
#include "control_command.h"
#include "dialog_support.h"
#include "dlg_page_background.h"
#include "dlg_project_info.h"
#include "dlg_repeat_cell_prop.h"
#include "dlg_table_cell.h"
#include "help_service.h"
#include "num_edit.h"
#include "page_background.h"
#include "prefer_settings.h"
#include "ui_settings.h"
#include "spin_button_ctrl.h"
#include "widget_services.h"
#include "window_utils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qlm::test {
namespace {

namespace fs = std::filesystem;

// The members set up what a dialog test needs, and their order matters. Since C++ destroys members
// in reverse order of declaration, the document goes first, while the environment, the scripted
// prompts, the preferences and the host are still alive. Tests that need nothing but a blank
// document use this class directly, the others through a derived one.
class DocDialogTest : public ::testing::Test {
protected:
    // UiSettings is global and EvenSliceDialog ends with 2 stored in evenSliceRows, so both counts
    // are put back to 3 before each test. The undo limit of 20 leaves room for the steps the tests
    // count.
    void SetUp() override {
        TestApplication();
        doc.UndoManager().SetLimit(20);
        UiSettings.evenSliceRows = 3;
        UiSettings.evenSliceColumns = 3;
        fs::create_directories(env.WorkDir());
    }
    // Looks a control up by its numeric id. A missing control, or one of another type, is recorded
    // as a failure and null is returned, because a fatal ASSERT cannot be used in a function that
    // returns a value. Click and SetText cope with the null; code that dereferences the result
    // directly does not.
    template <class T = QWidget> static T* Ctl(const QWidget* dialog, int id) {
        T* control = dlg::ControlAs<T>(dialog, id);
        EXPECT_NE(control, nullptr) << "control " << id;
        return control;
    }
    // A programmatic click acts as the user's would: it toggles a check box, so a test has to know
    // the state before the click. Qt ignores it on a disabled button.
    static void Click(const QWidget* dialog, int id) {
        if (auto* button = Ctl<QAbstractButton>(dialog, id)) button->click();
    }
    static void SetText(const QWidget* dialog, int id, const QString& text) {
        if (auto* edit = Ctl<QLineEdit>(dialog, id)) edit->setText(text);
    }
    // Gives an empty string when no box has been shown, so a comparison with an expected message
    // fails instead of reading past an empty list.
    std::string LastBox() const { return prompts.boxes.empty() ? "" : prompts.boxes.back().text; }
    // A picture of the dialog as it stands in "screenshots".
    static void Shot(QWidget* dialog, const char* name) {
        // The dialog has to be shown and its pending events handled before the grab, so that
        // layout and polish are done. It is hidden again afterwards and stays usable, which lets
        // tests go on pressing buttons after the picture.
        dialog->show();
        dialog->adjustSize();
        QApplication::processEvents();
        const QString folder = QStringLiteral(QLM_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        EXPECT_TRUE(dialog->grab().save(folder + "/dialogs-document-" + name + ".png"));
        dialog->hide();
    }
    // Writes a plain blue picture, in the file format Qt derives from the name's suffix. A failed
    // save is recorded but the path is still returned. The default width of 32 is what
    // PageBackgroundDialog later checks to see that the old image is still loaded.
    std::string WriteImage(const char* name, int width = 32, int height = 24) {
        const std::string path = env.WorkDir() + "/" + name;
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::blue);
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }
    // Makes a file that exists but cannot be decoded, which tests a different refusal from a
    // missing path. The temporary stream is closed at the end of its statement, so the text is on
    // disk before the path is returned.
    std::string WriteJunk(const char* name) {
        const std::string path = env.WorkDir() + "/" + name;
        std::ofstream(path) << "not an image";
        return path;
    }

    ScopedTestEnv env;
    ScriptedPrompts prompts;
    ScopedDefaultPreferences preferences;
    RecordingDocHost host;
    // Holds the address of the host above, so it must be declared after it: the host is then built
    // first and destroyed later.
    ScopedDocHost installHost{&host};
    CQSlicerDoc doc;
};

// ---------------------------------------------------------------------------

class RepeatCellPropDialog : public DocDialogTest {
protected:
    // Two rows of 3 and 2 cells.
    void UnevenTable() {
        // The 2 x 2 grid has cells of 60 x 40. The added line at x = 30 runs from y = 0 to 40, so
        // it splits just the top left cell and the rows become 3 and 2 cells. The cells follow the
        // lines only after UpdateCellsFromLines. A failing ASSERT leaves this helper alone; the
        // calling test still runs on.
        ASSERT_TRUE(MakeBlankGrid(doc, 120, 80, 2, 2));
        ASSERT_TRUE(doc.GetLines()->AddSegment(30, 0, 40, TRUE));
        ASSERT_TRUE(doc.UpdateCellsFromLines(kCellsFromLines));
        std::vector<int> perRow;
        ASSERT_TRUE(doc.GetColumnsPerRow(&perRow));
        ASSERT_EQ(perRow, (std::vector<int>{3, 2}));
    }
};

// Follows the OK button through the states of the dialog. It needs at least one property to copy
// and, while the cells are picked from the list, at least one picked cell other than the source.
TEST_F(RepeatCellPropDialog, ListsEveryCellAndEnablesOkOnlyForAChoiceBeyondTheSource) {
    UnevenTable();
    // UiFlags is global and decides how the dialog opens, so the bits left by earlier tests are
    // cleared before the one wanted here is set.
    UiFlags &= ~(kUiRepeatSelected | kUiRepeatUrl | kUiRepeatTarget | kUiRepeatAlt |
                 kUiRepeatOptions);
    UiFlags |= kUiRepeatOptions;
    CDlgRepeatCellProp dialog(doc);
    ASSERT_TRUE(dialog.IsReady());
    auto* source = Ctl<QComboBox>(&dialog, 540);
    auto* targets = Ctl<QListWidget>(&dialog, 570);
    const char* names[] = {"Row_1 x Col_1", "Row_1 x Col_2", "Row_1 x Col_3", "Row_2 x Col_1",
                           "Row_2 x Col_2"};
    ASSERT_EQ(source->count(), 5);
    ASSERT_EQ(targets->count(), 5);
    // Both lists run row by row with numbers counted from 1. As the first row has three cells,
    // index 3 is already "Row_2 x Col_1".
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(source->itemText(i).toStdString(), names[i]);
        EXPECT_EQ(targets->item(i)->text().toStdString(), names[i]);
    }
    EXPECT_TRUE(Ctl<QRadioButton>(&dialog, 521)->isChecked());
    EXPECT_TRUE(Ctl<QCheckBox>(&dialog, 533)->isChecked());
    source->setCurrentIndex(1);
    // Item 1 is the same cell as the source chosen above, and copying a cell onto itself does not
    // count as a target.
    targets->item(1)->setSelected(true);
    EXPECT_FALSE(dialog.IsOkEnabled()); // the source alone
    // This adds to the selection: items 1 and 3 are now both selected, and the second one is
    // enough to enable OK.
    targets->item(3)->setSelected(true);
    EXPECT_TRUE(dialog.IsOkEnabled());
    // 533 was the one property switched on by the flags, so this click turns it off and leaves
    // nothing to copy although a target is still selected.
    Click(&dialog, 533);
    EXPECT_FALSE(dialog.IsOkEnabled()); // nothing to copy
    // Radio button 520 takes the list out of use, so OK no longer depends on the selection. It
    // still needs a property, which the click on 530 supplies.
    Click(&dialog, 520);
    Click(&dialog, 530);
    EXPECT_TRUE(dialog.IsOkEnabled());
    EXPECT_FALSE(targets->isEnabled());
    Shot(&dialog, "repeat-cell-properties");
}

TEST_F(RepeatCellPropDialog, OkCopiesAsOneUndoStepAndStoresTheChoices) {
    UnevenTable();
    // The link and the alt text are given to the source so that the test can tell whether
    // properties that were not chosen are copied too. Format 0 differs from the formats of both
    // targets (1 and 2), so a copy is visible in each.
    doc.GetCell(0)->Prop().GetLink().SetStrings("http://a/", "_top", "");
    doc.GetCell(0)->Prop().m_alt = "alt 0";
    doc.GetCell(0)->Opti().format = 0;
    // Cell 4 shows an external image: its settings are what it is written with.
    const std::string picture = WriteImage("ext.png");
    auto external = std::make_unique<CCellImageSource>();
    ASSERT_TRUE(external->LoadFile(picture.c_str()));
    ASSERT_NE(external->GetSettings(), nullptr);
    // The settings are changed before the move below, after which the local pointer is empty and
    // the cell owns the image source.
    external->GetSettings()->format = 2;
    doc.GetCell(4)->Opti().format = 1; // not the one it is written with
    doc.GetCell(4)->SetExternalSource(std::move(external));
    doc.GetCell(4)->SetKind(kCellExternalImage);
    doc.GetCell(2)->Opti().format = 1;
    // Counted after the preparation, so that the difference later is due to the dialog alone.
    const int undoBefore = doc.UndoManager().GetUndoCount();
    // With the property bits clear the dialog opens with no property ticked, and the single click
    // on 533 below therefore switches that one on.
    UiFlags &= ~(kUiRepeatSelected | kUiRepeatUrl | kUiRepeatTarget | kUiRepeatAlt |
                 kUiRepeatOptions);

    CDlgRepeatCellProp dialog(doc);
    Ctl<QComboBox>(&dialog, 540)->setCurrentIndex(0);
    Click(&dialog, 533); // output settings only
    Ctl<QListWidget>(&dialog, 570)->item(4)->setSelected(true);
    Ctl<QListWidget>(&dialog, 570)->item(2)->setSelected(true);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The accepted choices go back into the same bits. Just the options bit is set, as 533 was the
    // single box ticked and the dialog stayed on the list of cells.
    EXPECT_EQ(UiFlags & (kUiRepeatSelected | kUiRepeatUrl | kUiRepeatTarget | kUiRepeatAlt |
                         kUiRepeatOptions),
              kUiRepeatOptions);
    // For cell 4 the copy must reach the settings held by its external source, where 2 becomes 0.
    // Cell 2 has no such source and takes the value in its own settings, where 1 becomes 0.
    EXPECT_EQ(doc.GetCell(4)->GetExternalSource()->GetSettings()->format, 0);
    EXPECT_EQ(doc.GetCell(2)->Opti().format, 0);
    EXPECT_EQ(doc.GetCell(2)->Prop().GetLink().GetUrl(), ""); // not chosen
    // Two cells were changed but one step was added, so a single undo has to bring both back.
    EXPECT_EQ(doc.UndoManager().GetUndoCount(), undoBefore + 1);
    EXPECT_TRUE(doc.IsModified());

    // Undo must restore each value where it was changed: 1 in the cell's own settings and 2 in the
    // settings of the external source.
    doc.OnEditUndo();
    EXPECT_EQ(doc.GetCell(2)->Opti().format, 1);
    EXPECT_EQ(doc.GetCell(4)->GetExternalSource()->GetSettings()->format, 2);
}

// The document is left without a grid, so there is no cell to act as source. DoModal then reports
// the problem in a box and returns IDCANCEL.
TEST_F(RepeatCellPropDialog, WithoutCellsItRefusesToStart) {
    CDlgRepeatCellProp dialog(doc);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_NE(LastBox().find("不能初始化全局属性更改对话框"), std::string::npos);
}

// ---------------------------------------------------------------------------

TEST(SaveSliceDialog, TitlesAndTheCheckBoxStoredEvenWhenCancelled) {
    ScopedTestEnv env;
    ScriptedPrompts prompts;
    ScopedDefaultPreferences preferences;
    // Starts with the preference off and answers the check box with on. The changed flag at the
    // end of this part then proves that the answer was stored, although the dialog itself returned
    // IDCANCEL.
    PreferFlags &= ~kPreferSliceLinesOnly;
    prompts.checkBoxAnswer = 1;
    CDlgSaveSlice import(TRUE, nullptr);
    // No file answer has been scripted yet, so the file prompt comes back as cancelled.
    EXPECT_EQ(import.DoModal(), IDCANCEL);
    ASSERT_EQ(prompts.fileRequests.size(), 1u);
    EXPECT_EQ(prompts.fileRequests[0].title, "引入图像切割数据");
    EXPECT_FALSE(prompts.fileRequests[0].save);
    EXPECT_FALSE(prompts.fileRequests[0].checkBoxState);
    EXPECT_EQ(prompts.fileRequests[0].checkBoxId, 1397);
    EXPECT_EQ(prompts.fileRequests[0].defaultExtension, "qvs");
    ASSERT_FALSE(prompts.fileRequests[0].filters.empty());
    EXPECT_EQ(prompts.fileRequests[0].filters[0].patterns, std::vector<std::string>{"*.qvs"});
    EXPECT_TRUE(PreferFlags & kPreferSliceLinesOnly);

    // The opposite case: the box opens ticked because the first dialog left the flag set, and the
    // answer 0 clears it again. This part depends on the one above having run first.
    prompts.checkBoxAnswer = 0;
    prompts.fileAnswers = {"/tmp/x.qvs"};
    CDlgSaveSlice exportDialog(FALSE, nullptr);
    EXPECT_EQ(exportDialog.DoModal(), IDOK);
    EXPECT_EQ(exportDialog.GetPathName(), "/tmp/x.qvs");
    EXPECT_EQ(prompts.fileRequests[1].title, "导出图像切割数据");
    EXPECT_TRUE(prompts.fileRequests[1].save);
    EXPECT_TRUE(prompts.fileRequests[1].checkBoxState);
    EXPECT_FALSE(PreferFlags & kPreferSliceLinesOnly);
}

// ---------------------------------------------------------------------------

// Checks that no box is shown while the live check runs.
class TimerWatch final : public IPromptService {
public:
    // Takes a reference to the caller's pointer, not the pointer itself, because the watch has to
    // be installed before the dialog exists. The test fills the pointer in once the dialog is
    // built, and the watch sees the change.
    explicit TimerWatch(const CDlgNewTable*& dialog) : m_dialog(dialog) {
        m_previous = &PromptService();
        SetPromptService(this);
    }
    // Puts the earlier prompt service back. In the test the dialog is declared after the watch and
    // so is destroyed before this runs.
    ~TimerWatch() override { SetPromptService(m_previous); }
    // Runs while the dialog is waiting for its box, which is the moment at which the live check
    // must be stopped. Boxes shown before the test has set the pointer are recorded in the texts
    // but not counted as overlapping.
    int MessageBox(const MessageBoxCall& call) override {
        texts.push_back(call.text);
        if (m_dialog && m_dialog->IsLiveCheckRunning()) ++whileRunning;
        return IDOK;
    }
    std::string FileDialog(FileDialogRequest&) override { return {}; }
    std::vector<std::string> texts;
    int whileRunning = 0;

private:
    const CDlgNewTable*& m_dialog;
    IPromptService* m_previous;
};

// Calls LiveCheck directly instead of waiting for the timer, so the result does not depend on
// timing. A value out of range gives one message and is replaced by the nearest limit.
TEST_F(DocDialogTest, NewTableDialog) {
    const CDlgNewTable* watched = nullptr;
    TimerWatch watch(watched);
    CDlgNewTable dialog;
    watched = &dialog;
    EXPECT_TRUE(dialog.IsLiveCheckRunning());
    EXPECT_EQ(dialog.LiveCheckInterval(), 900);
    EXPECT_EQ(Ctl<QLineEdit>(&dialog, 1296)->text(), "320");
    EXPECT_EQ(Ctl<QLineEdit>(&dialog, 704)->text(), "1");

    // 5 is below the smallest width, so the field is set to 16. The timer must be running again
    // once the box is closed.
    SetText(&dialog, 1296, "5");
    dialog.LiveCheck();
    ASSERT_EQ(watch.texts.size(), 1u);
    EXPECT_EQ(watch.texts[0], "表格宽度必需位于 [16, 3200] 之间");
    EXPECT_EQ(Ctl<QLineEdit>(&dialog, 1296)->text(), "16");
    EXPECT_TRUE(dialog.IsLiveCheckRunning());

    // The limit on the rows depends on the height entered: 40 allows 2 rows, which agrees with
    // whole cells of 16 (40 / 16 = 2.5). The 3 is therefore cut to 2.
    SetText(&dialog, 1296, "320");
    SetText(&dialog, 1297, "40");
    SetText(&dialog, 1116, "3");
    dialog.LiveCheck();
    EXPECT_EQ(watch.texts.back(), "行数必需位于 [1, 2] 之间");
    EXPECT_EQ(Ctl<QLineEdit>(&dialog, 1116)->text(), "2");

    // 320 x 200 takes 12 rows and 20 columns.
    SetText(&dialog, 1297, "200");
    // Exactly at both limits: 200 / 16 = 12.5 gives 12 rows and 320 / 16 gives 20 columns. The
    // number of messages must not grow, which shows that the limits themselves are allowed.
    SetText(&dialog, 1116, "12");
    SetText(&dialog, 704, "20");
    const std::size_t shown = watch.texts.size();
    dialog.LiveCheck();
    EXPECT_EQ(watch.texts.size(), shown);
    // One row too many, this time checked by accept. The dialog corrects the field to 12 but does
    // not close, so the user sees the new value; the second accept below then succeeds without
    // further input.
    SetText(&dialog, 1116, "13");
    dialog.accept();
    EXPECT_EQ(watch.texts.back(), "行数必需位于 [1, 12] 之间");
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(Ctl<QLineEdit>(&dialog, 1116)->text(), "12");
    // Covers the boxes from both the live check and accept: the timer was stopped during each of
    // them.
    EXPECT_EQ(watch.whileRunning, 0);
    Shot(&dialog, "new-table");

    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_width, 320);
    EXPECT_EQ(dialog.m_height, 200);
    EXPECT_EQ(dialog.m_rows, 12);
    EXPECT_EQ(dialog.m_columns, 20);
}

// ---------------------------------------------------------------------------

TEST_F(DocDialogTest, TablePropertiesDialog) {
    ASSERT_TRUE(MakeBlankGrid(doc, 120, 80, 1, 1));
    CCellImageSource& source = doc.TableBackground();
    // Enabled and not a file means a plain colour, which the dialog shows as radio button 1294.
    source.m_enabled = 1;
    source.m_isFile = 0;
    source.SetColor(RGB(10, 20, 30));
    CDlgTableProperties dialog(source, 120, 80);
    EXPECT_TRUE(Ctl<QRadioButton>(&dialog, 1294)->isChecked());
    EXPECT_EQ(Ctl<QLabel>(&dialog, 1296)->text(), "120");
    EXPECT_FALSE(dialog.IsColorDialogArmed());
    Click(&dialog, 1294); // again: no colour dialog
    EXPECT_TRUE(prompts.colorRequests.empty());
    // Leaving 1294 and coming back is a real change of choice, so the colour dialog opens,
    // starting from the present colour. The answer is scripted before the click that uses it.
    Click(&dialog, 1293);
    prompts.colorAnswers = {RGB(1, 2, 3)};
    Click(&dialog, 1294);
    ASSERT_EQ(prompts.colorRequests.size(), 1u);
    EXPECT_EQ(prompts.colorRequests[0].color, RGB(10, 20, 30));
    // The new colour is held by the dialog alone at this point. The source still has RGB(10, 20,
    // 30), as is checked after the reject below.
    EXPECT_EQ(dialog.WellColor(), RGB(1, 2, 3));

    // An unreadable image: 20004 with its path, and nothing changes.
    const std::string junk = WriteJunk("junk.png");
    Ctl<QLineEdit>(&dialog, 500)->setText(QString::fromStdString(junk));
    Click(&dialog, 1295);
    // The image is loaded before anything is written to the source, so a failure can keep the
    // dialog open and leave the source as it was.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(LastBox(), "不能打开此图像文件: " + junk);
    Shot(&dialog, "table-properties");
    dialog.reject();
    EXPECT_EQ(source.m_enabled, 1);
    EXPECT_EQ(source.m_isFile, 0);
    EXPECT_EQ(source.GetColor(), RGB(10, 20, 30));
    EXPECT_EQ(source.GetPath(), "");

    const std::string picture = WriteImage("table.png");
    // A new dialog on the unchanged source, now with a readable image: accept writes both the file
    // flag and the path.
    CDlgTableProperties second(source, 120, 80);
    Click(&second, 1295);
    Ctl<QLineEdit>(&second, 500)->setText(QString::fromStdString(picture));
    second.accept();
    EXPECT_EQ(second.result(), QDialog::Accepted);
    EXPECT_EQ(source.m_isFile, 1);
    EXPECT_EQ(source.GetPath(), picture);
}

// ---------------------------------------------------------------------------

class CellPropertiesDialog : public DocDialogTest {};

// The cell starts with a valid background image. Cancelling the browse dialog does not keep that
// choice: the dialog moves from 1295 to 1293.
TEST_F(CellPropertiesDialog, CancelledBrowseSwitchesToNone) {
    ASSERT_TRUE(MakeBlankGrid(doc, 120, 80, 2, 2));
    auto background = std::make_unique<CCellImageSource>();
    const std::string picture = WriteImage("cellbg.png");
    ASSERT_TRUE(background->LoadFile(picture.c_str()));
    background->m_enabled = 1;
    background->m_isFile = 1;
    doc.GetCell(0)->SetBackgroundSource(std::move(background));
    CDlgCellProperties dialog(doc, 0);
    EXPECT_TRUE(Ctl<QRadioButton>(&dialog, 1295)->isChecked());
    EXPECT_EQ(Ctl<QLineEdit>(&dialog, 500)->text().toStdString(), picture);
    // Sends the click as a command to the dialog. With no file answer scripted, the prompt returns
    // as cancelled, yet the request and its title are recorded.
    SendCommand(&dialog, 1306, BN_CLICKED, nullptr); // the browse button, cancelled
    EXPECT_TRUE(Ctl<QRadioButton>(&dialog, 1293)->isChecked());
    ASSERT_EQ(prompts.fileRequests.size(), 1u);
    EXPECT_EQ(prompts.fileRequests[0].title, "选择背景图像文件");
}

TEST_F(CellPropertiesDialog, RefusedNamesLeaveTheBackgroundAsItWas) {
    ASSERT_TRUE(MakeBlankGrid(doc, 120, 80, 2, 2));
    // The default name is built from the file name without its suffix plus row and column counted
    // from 1, so cell index 1 in a grid two cells wide becomes "photo-1x2".
    doc.SetPathName("/tmp/photo.png", FALSE);
    EXPECT_EQ(CDlgCellProperties::DefaultName(doc, 1), "photo-1x2");
    // Gives a neighbouring cell a name that the dialog for cell 0 must refuse as a duplicate.
    ASSERT_TRUE(doc.GetCell(1)->SetName("taken"));
    auto background = std::make_unique<CCellImageSource>();
    background->m_enabled = 1;
    background->SetColor(RGB(9, 9, 9));
    doc.GetCell(0)->SetBackgroundSource(std::move(background));

    CDlgCellProperties dialog(doc, 0);
    EXPECT_EQ(Ctl<QLineEdit>(&dialog, 1301)->text(), "photo-1x1");
    const std::string picture = WriteImage("new.png");
    Ctl<QLineEdit>(&dialog, 500)->setText(QString::fromStdString(picture));
    // A valid new image is chosen before the names are tried. If accept applied the background
    // before checking the name, the colour checked at the end would be lost.
    Click(&dialog, 1295);
    const struct {
        const char* name;
        const char* message;
    } refusals[] = {{"a.b", "名称中不能包含任何下列字符"}, {"taken", "此名称已经存在!"}};
    // After a refusal the dialog stays open with the whole name selected, ready to be typed over.
    // The same dialog is used for both names, so one refusal must not disturb the next.
    for (const auto& r : refusals) {
        SetText(&dialog, 1301, r.name);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Rejected) << r.name;
        EXPECT_NE(LastBox().find(r.message), std::string::npos) << r.name;
        EXPECT_EQ(Ctl<QLineEdit>(&dialog, 1301)->selectedText().toStdString(), r.name);
    }
    Shot(&dialog, "cell-properties");
    dialog.reject();
    const CCellImageSource* kept = doc.GetCell(0)->GetBackgroundSource();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->m_isFile, 0);
    EXPECT_EQ(kept->GetColor(), RGB(9, 9, 9));

    // A new dialog accepts the name, and the spaces around it are removed before it is stored.
    CDlgCellProperties again(doc, 0);
    SetText(&again, 1301, "  hero  ");
    again.accept();
    EXPECT_EQ(again.result(), QDialog::Accepted);
    EXPECT_EQ(doc.GetCell(0)->GetName(), "hero");
}

// ---------------------------------------------------------------------------

TEST_F(DocDialogTest, EvenSliceDialog) {
    // The picture size limits the counts: 40 / 16 allows 2 rows and 100 / 16 allows 6 columns. The
    // stored 3 rows from SetUp are thus shown as 2, while the 3 columns fit and stay.
    ASSERT_TRUE(MakeBlankGrid(doc, 100, 40, 1, 1));
    CDlgEvenSlice dialog(doc);
    auto* rows = Ctl<CNumEdit>(&dialog, 500);
    auto* columns = Ctl<CNumEdit>(&dialog, 501);
    EXPECT_EQ(rows->GetMin(), 1);
    EXPECT_EQ(rows->GetMax(), 2);
    EXPECT_EQ(columns->GetMax(), 6);
    EXPECT_EQ(rows->text(), "2");
    EXPECT_EQ(columns->text(), "3");
    EXPECT_TRUE(Ctl<QRadioButton>(&dialog, 1307)->isChecked());
    Shot(&dialog, "even-slice");
    const int undoBefore = doc.UndoManager().GetUndoCount();
    // 2 rows of 3 columns give 6 cells in one undo step. The limited row count, not the earlier 3,
    // is what is stored for the next time.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(doc.GetCellCount(), 6);
    EXPECT_EQ(doc.UndoManager().GetUndoCount(), undoBefore + 1);
    EXPECT_EQ(UiSettings.evenSliceRows, 2);
    EXPECT_EQ(UiSettings.evenSliceColumns, 3);
}

// ---------------------------------------------------------------------------

TEST_F(DocDialogTest, PageBackgroundDialog) {
    CPageBackground& background = doc.PageBackground();
    const std::string old = WriteImage("old.png");
    ASSERT_GT(background.Load(old.c_str(), TRUE, TRUE), 0);
    background.SetImagePath(old);
    background.SetImageUsed(TRUE);
    // The dialog shows offsets with the opposite sign, so 5 and -7 appear as "-5" and "7". Any
    // change to one direction of this conversion needs the same change in the other.
    background.SetOffset(5, -7);
    ASSERT_TRUE(background.SetColor(2, RGB(0, 128, 0)));

    CDlgPageBackground dialog(background);
    EXPECT_EQ(Ctl<QLineEdit>(&dialog, 501)->text(), "-5");
    EXPECT_EQ(Ctl<QLineEdit>(&dialog, 502)->text(), "7");
    EXPECT_TRUE(Ctl<QRadioButton>(&dialog, 522)->isChecked());
    EXPECT_TRUE(prompts.colorRequests.empty()); // kind 2 opens no colour dialog
    EXPECT_TRUE(Ctl<QCheckBox>(&dialog, 530)->isChecked());
    Shot(&dialog, "page-background");

    // A missing file, then an unreadable one: the option goes off, the dialog stays.
    Ctl<QLineEdit>(&dialog, 500)->setText(QString::fromStdString(env.WorkDir() + "/none.png"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    ASSERT_FALSE(prompts.boxes.empty());
    EXPECT_EQ(prompts.boxes.back().text, "无法打开文件。");
    EXPECT_FALSE(Ctl<QCheckBox>(&dialog, 530)->isChecked());
    // The first refusal switched the image option off, so it is ticked again for the second try.
    Click(&dialog, 530);
    Ctl<QLineEdit>(&dialog, 500)->setText(QString::fromStdString(WriteJunk("junk.png")));
    dialog.accept();
    EXPECT_EQ(LastBox(), "不能打开此图像文件 - 格式错误。");
    EXPECT_FALSE(Ctl<QCheckBox>(&dialog, 530)->isChecked());
    dialog.reject();
    // Both failed attempts worked on the dialog's own state. The live background keeps its path,
    // and a width of 32 shows that the old image itself was not unloaded.
    EXPECT_TRUE(background.IsImageUsed());
    EXPECT_EQ(background.GetImagePath(), old);
    EXPECT_EQ(background.Width(), 32);

    CDlgPageBackground apply(background);
    // With 1121 pressed, accept also stores the values as preferences. These keep the sign shown
    // in the dialog (-5 and 7), while the background gets the converted 5 and -7 back, so
    // accepting without an edit moves nothing.
    Click(&apply, 1121);
    apply.accept();
    EXPECT_EQ(apply.result(), QDialog::Accepted);
    EXPECT_EQ(PreferSettings.backgroundOffsetX, -5);
    EXPECT_EQ(PreferSettings.backgroundOffsetY, 7);
    EXPECT_EQ(PreferSettings.pageBackgroundKind, 2);
    EXPECT_TRUE(PreferFlags & kPreferBackgroundImage);
    EXPECT_EQ(background.GetOffsetX(), 5);
    EXPECT_EQ(background.GetOffsetY(), -7);
}

// ---------------------------------------------------------------------------

TEST_F(DocDialogTest, AnimationDialog) {
    CQAikImage image;
    ASSERT_TRUE(image.AllocFrames(3, 20, 20, 24));
    // Frames 0 and 1 differ so that a mixed selection can be tested, and frame 2 shows later that
    // a frame outside the selection is left alone.
    image.GetFrame(0)->delay = 5;
    image.GetFrame(1)->delay = 8;
    image.GetFrame(2)->delay = 5;
    image.SetLoopCount(2);
    {
        CDlgAnimation dialog;
        dialog.SetImage(&image);
        auto* frames = Ctl<QListWidget>(&dialog, 1384);
        ASSERT_EQ(frames->count(), 3);
        EXPECT_EQ(frames->item(0)->text(), "Frame 1");
        EXPECT_EQ(Ctl<QLineEdit>(&dialog, 1385)->text(), "5");
        // The first frame is selected from the start, which is why the delay field read "5".
        // Adding the second makes the values differ, and the field goes blank.
        frames->item(1)->setSelected(true);
        EXPECT_EQ(Ctl<QLineEdit>(&dialog, 1385)->text(), ""); // 5 and 8
        Ctl<QLineEdit>(&dialog, 1385)->setText("10");
        dialog.CommitDelay();
        // A delay above the limit is cut to 32767 and written back to the field.
        Ctl<QLineEdit>(&dialog, 1385)->setText("99999");
        dialog.CommitDelay();
        EXPECT_EQ(Ctl<QLineEdit>(&dialog, 1385)->text(), "32767");
        Shot(&dialog, "animation");
        // The committed delays lived in the dialog only. The image is written on accept, so after
        // a reject it still has its first values.
        dialog.reject();
        EXPECT_EQ(image.GetFrame(0)->delay, 5); // Cancel changes nothing
        EXPECT_EQ(image.GetLoopCount(), 2);
    }
    CDlgAnimation dialog;
    dialog.SetImage(&image);
    auto* frames = Ctl<QListWidget>(&dialog, 1384);
    frames->item(0)->setSelected(true);
    frames->item(1)->setSelected(true);
    Ctl<QLineEdit>(&dialog, 1385)->setText("10");
    dialog.CommitDelay();
    // 1380 stands for endless looping here: accept replaces the loop count of 2 with -1. The
    // delays go to the two selected frames.
    Click(&dialog, 1380);
    dialog.accept();
    EXPECT_EQ(image.GetFrame(0)->delay, 10);
    EXPECT_EQ(image.GetFrame(1)->delay, 10);
    EXPECT_EQ(image.GetFrame(2)->delay, 5);
    EXPECT_EQ(image.GetLoopCount(), -1);

    // An image with a single frame must still be listed and must take the loop setting in the same
    // way.
    CQAikImage single;
    ASSERT_TRUE(single.AllocFrames(1, 8, 8, 24));
    CDlgAnimation one;
    one.SetImage(&single);
    ASSERT_EQ(Ctl<QListWidget>(&one, 1384)->count(), 1);
    EXPECT_EQ(Ctl<QListWidget>(&one, 1384)->item(0)->text(), "Frame 1");
    Click(&one, 1380);
    one.accept();
    EXPECT_EQ(single.GetLoopCount(), -1);
}

// ---------------------------------------------------------------------------

class ProjectInfoDialog : public DocDialogTest {};

TEST_F(ProjectInfoDialog, ScanListsEachExistingNameOnceAndStaysInsideTheFolder) {
    const std::string folder = env.WorkDir() + "/page";
    fs::create_directories(folder + "/images");
    // This file exists, so leaving it out of the result can only be due to its place outside the
    // page's folder.
    std::ofstream(env.WorkDir() + "/x.gif") << "outside";
    for (const char* name :
         {"A.gif", "a.gif", "images/bg.gif", "images/c 1.gif", "over.gif", "td2.gif"})
        std::ofstream(folder + "/" + name) << std::string(100, 'x');
    // The same image is used by the body and later by a table cell. It is listed once, with the
    // kind from its first appearance (2 and not 4).
    const std::string body = "<BODY BGCOLOR=\"#FFFFFF\" BACKGROUND=\"images/bg.gif\">";
    const std::string table =
        "<TABLE BORDER=0><TR><TD BACKGROUND=\"images/bg.gif\"><IMG SRC=\"A.gif\"></TD>"
        // Two cells without images, the second with a background of its own.
        "<TD>&nbsp;</TD><TD BACKGROUND=\"td2.gif\">&nbsp;</TD>"
        "<TD><A HREF=\"#\" onMouseOver=\"ReplaceImage('JS1','over.gif')\"><IMG "
        "SRC=\"a.gif\"></A></TD><TD><IMG SRC=\"../x.gif\"></TD><TD><IMG "
        "SRC=\"images/c%201.gif\"></TD><TD><IMG SRC=\"missing.gif\"></TD></TR></TABLE>";
    // The caller puts in the row for the page itself, and the scan appends its rows and adds their
    // sizes to the total.
    PageFileList list;
    list.rows.push_back({"<Current HTML>", 0, 7});
    list.total = 7;
    ScanPageFiles(body, table, folder, &list);
    std::vector<std::pair<std::string, int>> rows;
    for (const PageFileRow& row : list.rows) rows.emplace_back(row.name, row.kind);
    // The rows come in the order in which the names first appear in the HTML. "A.gif" and "a.gif"
    // count as two names, "%20" is turned into a space, and both "../x.gif" and the missing file
    // are left out.
    const std::vector<std::pair<std::string, int>> expected = {
        {"<Current HTML>", 0}, {"images/bg.gif", 2}, {"A.gif", 5},         {"td2.gif", 4},
        {"over.gif", 6},       {"a.gif", 5},         {"images/c 1.gif", 5}};
    EXPECT_EQ(rows, expected);
    // The 7 from the first row plus six files of 100 bytes makes 607.
    EXPECT_EQ(list.total, 7u + 6 * 100);
    EXPECT_TRUE(fs::exists(env.WorkDir() + "/x.gif"));
}

TEST_F(ProjectInfoDialog, DialogListsThePageAndLeavesNothingBehind) {
    ASSERT_TRUE(MakeBlankGrid(doc, 120, 80, 2, 2));
    doc.SetPathName(env.WorkDir() + "/g.png", FALSE);
    // Set beforehand to show that producing the page for the list does not clear the document's
    // modified state.
    doc.SetModifiedFlag(TRUE);
    PreferSettings.lineSpeedIndex = 0;
    // The dialog's folder (the cells' own cached output files may stay).
    const auto tempFolders = [&] {
        // Looks at directories only and picks those whose name begins with "qv"; plain files do
        // not count.
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(env.TempDir()))
            if (e.is_directory() && e.path().filename().string().rfind("qv", 0) == 0)
                names.push_back(e.path().string());
        return names;
    };
    // The directory iterator throws when its starting folder does not exist, so the folder is
    // created first.
    fs::create_directories(env.TempDir());
    CDlgProjectInfo dialog(doc);
    const PageFileList& files = dialog.Files();
    // The page itself and one image for each of the four cells are the least that can be listed.
    ASSERT_GE(files.rows.size(), 5u);
    EXPECT_EQ(files.rows[0].name, "<Current HTML>");
    EXPECT_GT(files.rows[0].size, 0u);
    DWORD sum = 0;
    for (const PageFileRow& row : files.rows) sum += row.size;
    EXPECT_EQ(files.total, sum);
    auto* list = Ctl<QTreeWidget>(&dialog, 1368);
    EXPECT_EQ(list->topLevelItemCount(), int(files.rows.size()));
    EXPECT_EQ(list->topLevelItem(0)->text(2).toStdString(), "HTML 文字");
    EXPECT_EQ(Ctl<QLabel>(&dialog, 1371)->text().toStdString(),
              std::to_string(files.rows.size()) + " 文件");
    Shot(&dialog, "project-information");
    EXPECT_TRUE(doc.IsModified());
    // Checked while the dialog is still alive: its folder is removed once the list is built, not
    // when the dialog closes.
    EXPECT_EQ(tempFolders(), std::vector<std::string>());

    // The speed command stores its choice in the preferences and refreshes the time label at once.
    dialog.OnLineSpeed(32984);
    EXPECT_EQ(PreferSettings.lineSpeedIndex, 5);
    EXPECT_NE(Ctl<QLabel>(&dialog, 9007)->text().toStdString().find("@ 128K"), std::string::npos);
}

TEST_F(ProjectInfoDialog, DownloadTimeAtTheLineSpeed) {
    // 20480 bytes are 163840 bits. Divided by 14745 bits a second this is 11.1, rounded up to 12
    // seconds. An empty page is shown as one second, not zero.
    PreferSettings.lineSpeedIndex = 0;
    EXPECT_EQ(FormatSizeOrTime(20480, kFormatSize, -1), "20,480 bytes");
    EXPECT_EQ(DownloadTimeText(20480), "00'12\" @ 14.4K");
    EXPECT_EQ(DownloadTimeText(0), "00'01\" @ 14.4K");
}

#ifdef QLM_LMDEV
TEST_F(ProjectInfoDialog, LmdevPageFilesListsTheCellImages) {
    // Lines at x = 60 and y = 40 cut the 120 x 80 picture into four cells, hence the five rows
    // expected with the page itself.
    const std::string image = WriteImage("g.png", 120, 80);
    int status = -1;
    const std::string out = RunLmdev(
        "page-files " + image + " --vline 60 --hline 40 --format gif --speed 0", &status);
    ASSERT_EQ(status, 0) << out;
    std::istringstream lines(out);
    std::string line;
    std::vector<std::string> names;
    unsigned long sum = 0;
    std::string last;
    // Each line holds a kind, a size and a name, and the list ends at the summary line that begins
    // with "files=".
    while (std::getline(lines, line)) {
        if (line.rfind("files=", 0) == 0) {
            last = line;
            break;
        }
        std::istringstream fields(line);
        int kind = -1;
        unsigned long size = 0;
        std::string name;
        fields >> kind >> size;
        // Reads the rest of the line and not one word, because "<Current HTML>" contains a space.
        // The blanks before the name are skipped first.
        std::getline(fields >> std::ws, name);
        // Relies on running before the name is stored: the list is empty just for the first row,
        // which must be the page with kind 0.
        EXPECT_EQ(kind, names.empty() ? 0 : 5) << line;
        names.push_back(name);
        sum += size;
    }
    const std::vector<std::string> expected = {"<Current HTML>", "g-1x1.gif", "g-1x2.gif",
                                               "g-2x1.gif", "g-2x2.gif"};
    EXPECT_EQ(names, expected);
    // Adding 14744 before the division rounds up to whole seconds: a sum of 20480 gives 178584 /
    // 14745, which is 12.
    const unsigned long seconds = (sum * 8 + 14744) / 14745;
    char minutes[32];
    std::snprintf(minutes, sizeof minutes, "%02lu'%02lu\" @ 14.4K", seconds / 60, seconds % 60);
    EXPECT_EQ(last, "files=5 total=" + std::to_string(sum) + " time=" + minutes);
}
#endif

// ---------------------------------------------------------------------------

class RecordingTopics final : public IHelpService {
public:
    // Installs itself for its lifetime. The destructor sets the service to null and does not
    // restore an earlier one.
    RecordingTopics() { SetHelpService(this); }
    ~RecordingTopics() override { SetHelpService(nullptr); }
    // The data argument carries the address of a table of pairs, ended by one in which both ids
    // are zero. The topic recorded is the one paired with the id of the control that asked for
    // help.
    BOOL WinHelp(HWND window, const std::string&, UINT, std::uintptr_t data) override {
        const auto* pairs = reinterpret_cast<const HelpPair*>(data);
        const int id = GetDlgCtrlID(WidgetFromHwnd(window));
        for (int i = 0; pairs[i].controlId || pairs[i].helpId; ++i)
            if (int(pairs[i].controlId) == id) topics.push_back(int(pairs[i].helpId));
        return TRUE;
    }
    std::vector<int> topics;
};

TEST_F(DocDialogTest, ContextHelpFindsEveryControlsRow) {
    RecordingTopics help;
    CDlgNewTable newTable;
    newTable.show();
    // A widget takes the keyboard focus only in the active window, so the dialog is activated
    // before the F1 keys are sent.
    QApplication::setActiveWindow(&newTable);
    const int controls[] = {1296, 1297, 1116, 704};
    for (int id : controls) {
        QWidget* control = Ctl(&newTable, id);
        control->setFocus();
        QTest::keyClick(control, Qt::Key_F1);
    }
    // One topic for each control in the order of the key presses; a missing or doubled help call
    // would change the list.
    EXPECT_EQ(help.topics, (std::vector<int>{20150, 20151, 20152, 20153}));
    newTable.hide();
    // Without a table to fill, the function returns the topic of the given control in the given
    // dialog.
    EXPECT_EQ(GetContextHelpTable(321, 1397, nullptr), 20048);
    EXPECT_EQ(GetContextHelpTable(173, 533, nullptr), 8300);

    // Every row of the other dialogs' tables names one of their controls.
    ASSERT_TRUE(MakeBlankGrid(doc, 120, 80, 1, 2));
    CQAikImage frames;
    ASSERT_TRUE(frames.AllocFrames(1, 8, 8, 24));
    CDlgAnimation animation;
    animation.SetImage(&frames);
    CDlgRepeatCellProp repeat(doc);
    CDlgTableProperties table(doc.TableBackground(), 120, 80);
    CDlgCellProperties cell(doc, 0);
    CDlgEvenSlice even(doc);
    CDlgPageBackground page(doc.PageBackground());
    QDialog* dialogs[] = {&animation, &repeat, &table, &cell, &even, &page};
    for (QDialog* dialog : dialogs) {
        const UINT dialogId = UINT(GetDlgCtrlID(dialog));
        // Filled with zeros, so the loop below stops after the last row that was written. The
        // check of the first row matters as well: with an empty table the loop would test nothing
        // and still pass.
        HelpPair pairs[kHelpTableRoom] = {};
        GetContextHelpTable(dialogId, 0, pairs);
        ASSERT_NE(pairs[0].controlId, 0u) << dialogId;
        for (int i = 0; pairs[i].controlId; ++i) {
            // Uses the plain lookup instead of Ctl, which would record a failure for the two
            // controls that are allowed to be absent.
            QWidget* control = dlg::Control(dialog, int(pairs[i].controlId));
            if (dialogId == CDlgCellProperties::IDD &&
                (pairs[i].controlId == 1298 || pairs[i].controlId == 1300))
                continue; // only for a cell showing an external image
            EXPECT_NE(control, nullptr) << dialogId << " " << pairs[i].controlId;
        }
    }
}

} // namespace
} // namespace qlm::test
