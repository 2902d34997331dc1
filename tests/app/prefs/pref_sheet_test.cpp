/*
 * Tests the preferences sheet, from single controls to the whole sheet of eight pages. A typical
 * test sets PreferSettings and PreferFlags, builds the pages and a sheet, adds the pages, shows
 * the sheet and works the controls by id. PressOk then carries the edits to the globals and, for
 * link texts, to the program's preset tables, while PressCancel drops them. Prompts are answered
 * from queues that must be filled beforehand, and messages are read from LastMessageText. Further
 * tests check the order of the steps run by ApplyPreferences, the help topics, the layout, and
 * save pictures.
 */
#include "pref_sheet.h"

#include "files.h"
#include "organize_favorites_dlg.h"
#include "pref_page8.h"

#include "color_wnd.h"
#include "control_command.h"
#include "dialog_fit.h"
#include "help_service.h"
#include "icon_button.h"
#include "launch_mode.h"
#include "message.h"
#include "prefer_settings.h"
#include "preset_manager.h"
#include "registry.h"
#include "slicer_doc.h"
#include "scripted_prompts.h"
#include "spin_button_ctrl.h"
#include "test_application.h"
#include "test_env.h"
#include "ui_settings.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <vector>

namespace {

// The search starts at a page rather than the sheet because ids repeat between pages: 1257 is a
// check box on CPrefPage1 and a radio button on CPrefPage6. The result is nullptr if no control of
// type T has the id.
template <typename T> T* Control(QWidget* page, int id) {
    for (T* control : page->findChildren<T*>())
        if (qlm::GetDlgCtrlID(control) == id)
            return control;
    return nullptr;
}

// Sends the press straight to the widget, so the widget needs no keyboard focus. No release
// follows.
void PressKey(QWidget* widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

// Delivers a focus-out event without moving the real focus. Setting the text alone does not run
// the edit's check on leaving.
void LeaveEdit(QLineEdit* edit) {
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(edit, &out);
}

// The sheet with the General and JavaScript pages, shown on the first.
struct TwoPages {
    // The pages are declared before the sheet because members are destroyed in reverse order: the
    // sheet, which was given pointers to the pages, has to go first.
    CPrefPage1 general;
    CPrefPage6 script;
    CPrefSheet sheet;
    TwoPages() {
        sheet.AddPage(&general);
        sheet.AddPage(&script);
        sheet.show();
    }
};

// A fresh store, the default settings saved, messages kept instead of shown.
class PrefSheet : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::test::TestApplication();
        SetDefaultPreferSettings();
        SetDefaultPreferFlags();
        // Saved after both resets, so the store and the globals agree when a test begins.
        SavePreferSettings();
        LaunchMode = kLaunchPlain;
        m_messages = MessageBoxesOn;
        MessageBoxesOn = 0;
        LastMessageText.clear();
        // The tables are loaded before the manager is made the program's current one, so pages do
        // not meet it empty.
        presets.Load();
        SetPresetManager(&presets);
    }
    void TearDown() override {
        // The manager is a member of the fixture and dies with it, so the program's pointer to it
        // is cleared first.
        SetPresetManager(nullptr);
        MessageBoxesOn = m_messages;
        LaunchMode = kLaunchPlain;
    }

    // The browsers installed are those in the folder; the desktop names none.
    void OnlyBrowsersIn(qlm::test::ScopedEnv& vars, const std::string& folder) {
        // The home and XDG variables point to a folder that the fixture does not create, which
        // keeps the test machine's own browsers and desktop settings out. The caller passes vars
        // in because the changes have to last beyond this call.
        vars.Set("PATH", folder);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME",
                                 "XDG_DATA_DIRS"})
            vars.Set(name, m_env.WorkDir() + "/none");
    }

    qlm::test::ScopedTestEnv m_env;
    qlm::test::ScriptedPrompts prompts;
    CPresetManager presets;
    int m_messages = 0;
};

TEST_F(PrefSheet, UndoLevelsAreClampedWhenLeftAndRefusedOnOk) {
    PreferSettings.undoLevels = 0; // out of range: shown and kept as 20
    CPrefPage1 general;
    CPrefSheet sheet;
    sheet.AddPage(&general);
    sheet.show();
    auto* undo = Control<QLineEdit>(&general, 1252);
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->text(), "20");

    // A number outside the range goes to the nearer end: 99 becomes 50 and -5 becomes 1. An empty
    // edit ends at 1 as well.
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"0", "1"}, {"99", "50"}, {"-5", "1"}, {"", "1"}, {"7", "7"}};
    for (const auto& c : cases) {
        undo->setText(c.typed);
        LeaveEdit(undo);
        EXPECT_EQ(undo->text(), c.shown) << c.typed;
    }

    // Enter while the edit still holds 0: the message and the sheet stays.
    undo->setText("0");
    // The edit is not left first, so OK meets the raw 0 and refuses it instead of clamping it.
    EXPECT_FALSE(sheet.PressOk());
    EXPECT_EQ(LastMessageText, "请输入一个 1 至 50 之间的数字。");
    EXPECT_TRUE(sheet.isVisible());
    // The refused OK has stored nothing; 20 is the corrected starting value.
    EXPECT_EQ(PreferSettings.undoLevels, 20);

    undo->setText("35");
    EXPECT_TRUE(sheet.PressOk());
    EXPECT_EQ(PreferSettings.undoLevels, 35);
}

// The context-menu switch names no particular file manager: it installs the
// entries of every one.
TEST_F(PrefSheet, ContextMenuSwitchNamesTheFileManager) {
    CPrefPage1 general;
    CPrefSheet sheet;
    sheet.AddPage(&general);
    sheet.show();
    auto* shellMenu = Control<QCheckBox>(&general, 862);
    ASSERT_NE(shellMenu, nullptr);
    EXPECT_EQ(shellMenu->text(), "在文件管理器中启用弹出菜单");
}

// The undo spin steps from a number outside 1..50 towards the range; a key
// that changes the first mode while its list is closed opens the list.
TEST_F(PrefSheet, UndoSpinAndStartModeKeys) {
    CPrefPage1 general;
    CPrefSheet sheet;
    sheet.AddPage(&general);
    sheet.show();
    auto* undo = Control<QLineEdit>(&general, 1252);
    auto* spin = Control<CSpinButtonCtrl>(&general, 1253);
    ASSERT_NE(spin, nullptr);
    // Outside the range the direction does not matter: 0 goes to 1 even with a step of -1, and 99
    // goes to 50 even with +1. Inside it the number moves by one.
    const struct {
        const char* shown;
        int step;
        const char* after;
    } cases[] = {{"0", +1, "1"},  {"0", -1, "1"},  {"99", -1, "50"},
                 {"99", +1, "50"}, {"7", +1, "8"}, {"7", -1, "6"}};
    for (const auto& c : cases) {
        undo->setText(c.shown);
        spin->Step(c.step);
        EXPECT_EQ(undo->text(), c.after) << c.shown << " " << c.step;
    }

    auto* mode = Control<QComboBox>(&general, 1084);
    ASSERT_NE(mode, nullptr);
    mode->setCurrentIndex(0);
    EXPECT_FALSE(mode->view()->isVisible());
    PressKey(mode, Qt::Key_Down);
    EXPECT_EQ(mode->currentIndex(), 1);
    EXPECT_TRUE(mode->view()->isVisible());
    mode->hidePopup();
    // A key that changes nothing leaves the list closed.
    PressKey(mode, Qt::Key_Up);
    EXPECT_TRUE(mode->view()->isVisible());
    mode->hidePopup();
    // The index is already 0, so this press changes nothing and the list stays closed. The press
    // before it went from 1 to 0 and therefore did open the list.
    PressKey(mode, Qt::Key_Up);
    EXPECT_EQ(mode->currentIndex(), 0);
    EXPECT_FALSE(mode->view()->isVisible());
}

// The steps after OK, recorded in the order they run.
class RecordingSteps final : public IPreferenceSteps {
public:
    // The argument becomes part of the text, so one comparison of the vector checks the order, the
    // calls and the values passed.
    void SetHiColorDither(BOOL on) override { calls.push_back("dither " + std::to_string(on)); }
    void SetShellMenu(int on) override { calls.push_back("shell menu " + std::to_string(on)); }
    void RedrawView() override { calls.push_back("redraw"); }
    void SetUndoLimit(int levels) override { calls.push_back("undo " + std::to_string(levels)); }
    void SetBrowserPaths() override { calls.push_back("browsers"); }
    void SaveTextTables() override { calls.push_back("save text tables"); }
    void ReloadPresets() override { calls.push_back("reload presets"); }
    void NotifyCurrentPage(int what, int argument) override {
        calls.push_back("notify " + std::to_string(what) + " " + std::to_string(argument));
    }
    void RefreshOptimizer() override { calls.push_back("refresh pane"); }
    std::vector<std::string> calls;
};

TEST_F(PrefSheet, StepsAfterOkRunInOrder) {
    // One switch is on and the other off, so both values are seen to reach their steps.
    PreferFlags |= kPreferHiColorDither;
    PreferFlags &= ~kPreferShellMenu;
    PreferSettings.undoLevels = 12;
    const std::vector<std::string> all = {
        "dither 1", "shell menu 0", "redraw", "undo 12", "browsers", "save text tables",
        "reload presets", "notify 1 0", "refresh pane"};
    // Drops the named calls from the full list and keeps the order of the rest, so a case needs to
    // state just what it leaves out.
    const auto without = [&all](std::initializer_list<const char*> dropped) {
        std::vector<std::string> out;
        for (const std::string& call : all)
            if (std::find(dropped.begin(), dropped.end(), call) == dropped.end())
                out.push_back(call);
        return out;
    };
    // With the third flag false the two table steps fall away, and with the fourth false the
    // browsers step does. Of the work modes tried, the optimizer alone refreshes the pane, and
    // preview alone skips the page notification. With the first two flags false the redraw, undo,
    // browsers and pane steps all go, even in optimizer mode.
    const struct {
        PreferenceTargets targets;
        std::vector<std::string> calls;
    } cases[] = {
        {{true, true, true, true, kWorkModeOptimizer}, all},
        {{true, true, true, false, kWorkModeOptimizer}, without({"browsers"})},
        {{true, true, true, true, kWorkModeSlicer}, without({"refresh pane"})},
        {{true, true, true, true, kWorkModePreview}, without({"notify 1 0", "refresh pane"})},
        {{false, false, true, true, kWorkModeOptimizer},
         without({"redraw", "undo 12", "browsers", "refresh pane"})},
        {{true, true, false, true, kWorkModeJavaScript},
         without({"save text tables", "reload presets", "refresh pane"})},
    };
    for (const auto& c : cases) {
        RecordingSteps steps;
        ApplyPreferences(steps, c.targets);
        EXPECT_EQ(steps.calls, c.calls) << c.targets.workMode << c.targets.view
                                        << c.targets.previewShown << c.targets.presets;
    }
}

TEST_F(PrefSheet, HostedLaunchHidesVisualOpenAndEditsTheHostedStartMode) {
    // Set beforehand so that its clearing can be seen: a hosted launch hides the check box, and OK
    // stores the flag as off.
    PreferFlags |= kPreferVisualOpenButton;
    // Each kind of launch has its own start mode. The hosted one goes from 9 to 3 when shown and
    // to 2 on OK, while the plain one must still be 1 at the end.
    PreferSettings.plainStartWorkMode = 1;
    PreferSettings.hostedStartWorkMode = 9; // out of range: shown and kept as 3
    // Set before the page is built, so that both its construction and its showing see a hosted
    // launch.
    LaunchMode = kLaunchWebEditor;
    CPrefPage1 general;
    CPrefSheet sheet;
    sheet.AddPage(&general);
    sheet.show();
    EXPECT_TRUE(Control<QCheckBox>(&general, 1279)->isHidden());
    auto* mode = Control<QComboBox>(&general, 1084);
    EXPECT_EQ(mode->count(), 4);
    EXPECT_EQ(mode->currentIndex(), 3);
    EXPECT_EQ(mode->itemText(0), "Slicer");
    mode->setCurrentIndex(2);
    EXPECT_EQ(Control<QComboBox>(&general, 9073)->itemText(2), "最好");
    EXPECT_TRUE(sheet.PressOk());
    EXPECT_EQ(PreferSettings.hostedStartWorkMode, 2);
    EXPECT_EQ(PreferSettings.plainStartWorkMode, 1);
    EXPECT_EQ(PreferFlags & kPreferVisualOpenButton, 0u);
}

TEST_F(PrefSheet, JavaScriptRadiosStoreModeByteAndEvent) {
    // The radio buttons change the lowest byte alone: 0x12345601 becomes 0x12345600 and the upper
    // bytes 0x123456 stay.
    PreferSettings.rolloverMode = 0x12345601;
    TwoPages pages;
    CPrefSheet& sheet = pages.sheet;
    CPrefPage6& script = pages.script;
    ASSERT_TRUE(sheet.SetActivePage(1));
    EXPECT_TRUE(Control<QRadioButton>(&script, 1249)->isChecked());
    EXPECT_TRUE(Control<QRadioButton>(&script, 1254)->isChecked());
    Control<QRadioButton>(&script, 1250)->click();
    Control<QRadioButton>(&script, 1255)->click();
    EXPECT_TRUE(sheet.PressOk());
    EXPECT_EQ(PreferSettings.rolloverMode, 0x12345600);
    EXPECT_EQ(PreferSettings.rolloverEvent, 1);
}

TEST_F(PrefSheet, CancelChangesNothing) {
    // Copies of the globals, taken before the pages exist, so a change made while they are built
    // or shown would be caught as well.
    const PreferSettingsData before = PreferSettings;
    const DWORD flagsBefore = PreferFlags;
    const std::string imageDirBefore = PreferDefaultImageDir;
    TwoPages pages;
    CPrefSheet& sheet = pages.sheet;
    CPrefPage1& general = pages.general;
    CPrefPage6& script = pages.script;
    Control<QLineEdit>(&general, 1252)->setText("3");
    Control<QCheckBox>(&general, 1257)->click();
    Control<QComboBox>(&general, 1084)->setCurrentIndex(3);
    Control<QLineEdit>(&general, 1420)->setText("/elsewhere");
    ASSERT_TRUE(sheet.SetActivePage(1));
    Control<QRadioButton>(&script, 1257)->click();
    sheet.PressCancel();
    // Packing both sides compares the settings as a whole, so no field has to be listed here.
    EXPECT_EQ(qlm::PackPreferSettings(PreferSettings), qlm::PackPreferSettings(before));
    EXPECT_EQ(PreferFlags, flagsBefore);
    EXPECT_EQ(PreferDefaultImageDir, imageDirBefore);
}

} // namespace

// Pages 2 to 5 and 7 -----------------------------------------------------------------------------

namespace {

// Every key and value of the current user's store, in name order.
void DumpKey(HKEY key, const std::string& path, std::string* out) {
    std::string name;
    DWORD type = 0;
    std::vector<BYTE> data;
    // Each value becomes one line with its path, name, type number and raw bytes, so a changed
    // type shows up as clearly as changed data.
    for (DWORD i = 0; RegEnumValue(key, i, &name, &type, &data) == ERROR_SUCCESS; ++i)
        *out += path + "|" + name + "|" + std::to_string(type) + "|" +
                std::string(data.begin(), data.end()) + "\n";
    for (DWORD i = 0; RegEnumKey(key, i, &name) == ERROR_SUCCESS; ++i) {
        HKEY sub = nullptr;
        // A subkey that cannot be opened is left out of the dump.
        if (RegOpenKeyEx(key, name.c_str(), &sub) != ERROR_SUCCESS)
            continue;
        // Goes down into the subkey with its name added to the path. The top path is empty, so the
        // path of a first-level subkey begins with a backslash.
        DumpKey(sub, path + "\\" + name, out);
        RegCloseKey(sub);
    }
}

std::string DumpStore() {
    std::string out;
    DumpKey(HKEY_CURRENT_USER, "", &out);
    return out;
}

// Calls the page's handler directly with notification code 0. Unlike a mouse click this also works
// while the control is hidden or disabled, so it tells nothing about whether a user could press
// it.
void Click(CPropertyPage* page, int id) { page->OnControlNotify(UINT(id), 0, nullptr); }

// The sheet with its eight pages, as the Preferences command builds it.
struct AllPages {
    CPrefPage1 p1;
    CPrefPage2 p2;
    CPrefPage3 p3;
    CPrefPage4 p4;
    CPrefPage5 p5;
    CPrefPage6 p6;
    CPrefPage7 p7;
    CPrefPage8 p8;
    CPrefSheet sheet;
    // Pages are added in order, so the index for SetActivePage is one less than the number in the
    // member's name: index 6 is p7. The sheet is not shown here, which lets a test set its size
    // first.
    AllPages() {
        for (CPropertyPage* page :
             std::initializer_list<CPropertyPage*>{&p1, &p2, &p3, &p4, &p5, &p6, &p7, &p8})
            sheet.AddPage(page);
    }
};

// Takes the names in table order, so comparing two results notices an added, removed or moved
// text.
std::vector<std::string> Texts(const CPresetManager& tables, PresetTableId table) {
    std::vector<std::string> out;
    for (const auto& item : tables.GetTable(table).items)
        out.push_back(item->Name());
    return out;
}

} // namespace

TEST_F(PrefSheet, LinkTextsGoToTheProgramsTablesOnlyOnOk) {
    const auto urlsBefore = Texts(presets, kUrlPresetTable);
    // Cancel runs first. It must leave the tables as they were, so urlsBefore still holds when the
    // OK round starts.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        CPrefPage1 general;
        CPrefPage2 slicing;
        CPrefSheet sheet;
        sheet.AddPage(&general);
        sheet.AddPage(&slicing);
        sheet.show();
        ASSERT_TRUE(sheet.SetActivePage(1));
        QComboBox* url = slicing.LinkCombo(0);
        url->setEditText("http://example.test/new");
        // Typing alone does not enter the text; leaving the combo does, and it goes to the sheet's
        // own copy of the tables.
        slicing.OnLinkKillFocus(0);
        // The sheet's copy has the text, the program's table not yet.
        EXPECT_EQ(Texts(sheet.TextTables(), kUrlPresetTable).size(), urlsBefore.size() + 1);
        EXPECT_EQ(Texts(presets, kUrlPresetTable), urlsBefore);
        EXPECT_EQ(url->currentText(), "http://example.test/new");
        if (!ok) {
            sheet.PressCancel();
            EXPECT_EQ(Texts(presets, kUrlPresetTable), urlsBefore);
            EXPECT_EQ(PreferSettings.cellUrlId, 0);
            continue;
        }
        EXPECT_TRUE(sheet.PressOk());
        // The setting holds an id instead of the text, so the id has to lead to the new text in
        // the program's table once OK is done.
        const int id = PreferSettings.cellUrlId;
        std::string text;
        presets.GetUrlText(id, text);
        EXPECT_EQ(text, "http://example.test/new");
    }
}

TEST_F(PrefSheet, ColourWellByKeyboardWaitsForTheUrlCombo) {
    // A COLORREF has red in its lowest byte, so 0x0000FF is red and the answer 0x00FF00 below is
    // green.
    PreferSettings.sliceLineColor = 0x0000FF;
    CPrefPage2 slicing;
    CPrefSheet sheet;
    sheet.AddPage(&slicing);
    sheet.show();
    auto* well = Control<CColorWnd>(&slicing, 1082);
    ASSERT_NE(well, nullptr);
    EXPECT_EQ(well->GetColor(), COLORREF(0x0000FF));
    // Before the URL combo had the focus the well passes it on, unasked.
    slicing.OnWellFocus(well);
    EXPECT_TRUE(prompts.colorRequests.empty());
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    // The focus-in event marks the combo as visited; from then on focusing the well opens the
    // colour prompt.
    QApplication::sendEvent(slicing.LinkCombo(0), &in);
    prompts.colorAnswers.push_back(COLORREF(0x00FF00));
    slicing.OnWellFocus(well);
    ASSERT_EQ(prompts.colorRequests.size(), 1u);
    // The prompt starts from the colour the well shows, not from the answer waiting in the queue.
    EXPECT_EQ(prompts.colorRequests[0].color, COLORREF(0x0000FF));
    EXPECT_TRUE(prompts.colorRequests[0].fullOpen);
    Control<QCheckBox>(&slicing, 1397)->setChecked(false);
    EXPECT_TRUE(sheet.PressOk());
    EXPECT_EQ(PreferSettings.sliceLineColor, 0x00FF00);
    EXPECT_EQ(PreferFlags & kPreferSliceLinesOnly, 0u);
}

TEST_F(PrefSheet, BackgroundImageMustExistAndOffsetsStayInRange) {
    const std::string image = m_env.WorkDir() + "/back.gif";
    // The page asks just that the file exists, so the six signature bytes are enough.
    ASSERT_TRUE(qlm::test::WriteFileBytes(image, "GIF89a"));
    // Cleared so that the box starts unchecked and the click below switches it on.
    PreferFlags &= ~kPreferBackgroundImage;
    CPrefPage1 general;
    CPrefPage5 background;
    CPrefSheet sheet;
    sheet.AddPage(&general);
    sheet.AddPage(&background);
    sheet.show();
    ASSERT_TRUE(sheet.SetActivePage(1));
    auto* useImage = Control<QCheckBox>(&background, 1091);
    // Checking the box with an empty path browses at once; cancelled here.
    useImage->click();
    ASSERT_EQ(prompts.fileRequests.size(), 1u);
    EXPECT_EQ(prompts.fileRequests[0].title, "选择背景图像文件");
    // A checked box without a path holds the user on the page: neither a change of page nor OK
    // goes through.
    EXPECT_FALSE(sheet.SetActivePage(0));
    EXPECT_EQ(LastMessageText, "请选择一个背景图像文件。");
    EXPECT_FALSE(sheet.PressOk());

    auto* path = Control<QLineEdit>(&background, 1093);
    path->setText(QString::fromStdString(m_env.WorkDir() + "/missing.gif"));
    EXPECT_FALSE(sheet.PressOk());
    EXPECT_EQ(LastMessageText, "文件“" + m_env.WorkDir() + "/missing.gif”不存在，请选择一个现有图像文件。");

    // With an existing file the path check passes, and the offset check is the next to refuse.
    path->setText(QString::fromStdString(image));
    auto* x = Control<QLineEdit>(&background, 1095);
    auto* y = Control<QLineEdit>(&background, 1097);
    // 1024 lies one past the limit. The limits themselves, 1023 and -1023, are accepted below.
    x->setText("1024");
    EXPECT_FALSE(sheet.PressOk());
    EXPECT_EQ(LastMessageText, "请输入一个 -1023 至 1023 之间的数字。");
    x->setText("1023");
    y->setText("-1023");
    Control<QRadioButton>(&background, 1089)->click();
    EXPECT_TRUE(sheet.PressOk());
    EXPECT_EQ(PreferSettings.backgroundOffsetX, 1023);
    EXPECT_EQ(PreferSettings.backgroundOffsetY, -1023);
    EXPECT_EQ(PreferSettings.pageBackgroundKind, 1);
    EXPECT_EQ(PreferBackFile, image);
    EXPECT_NE(PreferFlags & kPreferBackgroundImage, 0u);
}

TEST_F(PrefSheet, ColourRadioOpensTheColourOnlyAfterAnotherControlWasUsed) {
    PreferSettings.pageBackgroundKind = 0;
    CPrefPage5 background;
    CPrefSheet sheet;
    sheet.AddPage(&background);
    sheet.show();
    auto* well = Control<CColorWnd>(&background, 1092);
    EXPECT_TRUE(well->isHidden());
    prompts.colorAnswers.push_back(COLORREF(0x123456));
    // This is the first control used on the page, so the click shows the well but asks for no
    // colour, and the queued answer stays unused.
    Control<QRadioButton>(&background, 1090)->click();
    EXPECT_TRUE(prompts.colorRequests.empty());
    EXPECT_FALSE(well->isHidden());
    Control<QRadioButton>(&background, 1088)->click();
    EXPECT_TRUE(well->isHidden());
    // Another radio button has been used by now, so the same click opens the prompt and takes
    // 0x123456.
    Control<QRadioButton>(&background, 1090)->click();
    EXPECT_EQ(prompts.colorRequests.size(), 1u);
    EXPECT_TRUE(sheet.PressOk());
    // The three radio buttons 1088 to 1090 stand for kinds 0 to 2 in order.
    EXPECT_EQ(PreferSettings.pageBackgroundKind, 2);
    EXPECT_EQ(PreferSettings.pageBackgroundColor, 0x123456);
}

TEST_F(PrefSheet, OptimisationPageFormatButtonsAndLineSpeed) {
    PreferSettings.defaultFormat = 7;    // shown and stored as JPEG
    PreferSettings.lineSpeedIndex = -1;  // shown and stored as 3
    CPrefPage4 optimisation;
    CPrefSheet sheet;
    sheet.AddPage(&optimisation);
    sheet.show();
    // The bad format is put right when the page is shown, before any OK.
    EXPECT_EQ(PreferSettings.defaultFormat, 0);
    auto* speed = Control<QComboBox>(&optimisation, 1074);
    EXPECT_EQ(speed->currentIndex(), 3);
    EXPECT_EQ(speed->itemText(3), "   56Kbps");
    // The three format buttons work as one group: choosing 1070 releases the other two. The stored
    // format follows their order, so 1068 gives 0 and 1070 gives 2.
    Click(&optimisation, 1070);
    const int checks[] = {Control<CIconButton>(&optimisation, 1068)->GetCheck(),
                          Control<CIconButton>(&optimisation, 1069)->GetCheck(),
                          Control<CIconButton>(&optimisation, 1070)->GetCheck()};
    EXPECT_EQ(checks[0] + checks[1], 0);
    EXPECT_EQ(checks[2], 1);
    // A combo without a selection is stored as 2 on OK, unlike the bad starting value -1, which is
    // shown as 3.
    speed->setCurrentIndex(-1);
    Control<QCheckBox>(&optimisation, 1364)->setChecked(false);
    EXPECT_TRUE(sheet.PressOk());
    EXPECT_EQ(PreferSettings.defaultFormat, 2);
    EXPECT_EQ(PreferSettings.lineSpeedIndex, 2);
    EXPECT_EQ(PreferFlags & kPreferSaveComments, 0u);
}

TEST_F(PrefSheet, HtmlPreviewPageEncodingDetectionAndBrowsers) {
    // The browsers installed here: two on PATH, no desktop default.
    const std::string bin = m_env.WorkDir() + "/bin";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(bin)));
    qlm::test::ScopedEnv vars;
    OnlyBrowsersIn(vars, bin);
    for (const char* name : {"chromium", "firefox"}) {
        const std::string path = bin + "/" + name;
        ASSERT_TRUE(qlm::test::WriteFileBytes(path, "#!/bin/sh\n"));
        // The files get execute permission because a file on PATH without it is not a program that
        // can be run.
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }
    PreferSettings.charsetIndex = 16;
    // Detection starts off, which is why the first path is empty and its browse button enabled at
    // first.
    PreferSettings.browserDetection = 0;
    CPrefPage7 preview;
    CPrefSheet sheet;
    sheet.AddPage(&preview);
    sheet.show();
    EXPECT_TRUE(preview.WasShown());
    auto* charset = Control<QComboBox>(&preview, 1398);
    EXPECT_EQ(charset->currentText(), "西方文字 (ISO)");
    EXPECT_LE(charset->count(), 18);
    auto* ieBrowse = Control<CIconButton>(&preview, 1002);
    EXPECT_TRUE(ieBrowse->IsOwnEnabled());
    EXPECT_EQ(Control<QLineEdit>(&preview, 1001)->text(), "");
    // Switching detection on fills in both paths at once and locks their browse buttons 1002 and
    // 1004. Button 1007 belongs to the custom path and stays usable.
    Control<QCheckBox>(&preview, 1005)->click();
    EXPECT_EQ(Control<QLineEdit>(&preview, 1001)->text().toStdString(), bin + "/firefox");
    EXPECT_EQ(Control<QLineEdit>(&preview, 1003)->text().toStdString(), bin + "/chromium");
    EXPECT_FALSE(ieBrowse->IsOwnEnabled());
    EXPECT_FALSE(Control<CIconButton>(&preview, 1004)->IsOwnEnabled());
    EXPECT_TRUE(Control<CIconButton>(&preview, 1007)->IsOwnEnabled());

    const std::string program = m_env.WorkDir() + "/browser";
    ASSERT_TRUE(qlm::test::WriteFileBytes(program, "#!/bin/sh\n"));
    // The answer is queued before the click because the prompt is asked and answered inside the
    // handler.
    prompts.fileAnswers.push_back(program);
    Click(&preview, 1007);
    EXPECT_EQ(preview.CustomPath(), program);
    EXPECT_EQ(Control<QLineEdit>(&preview, 1006)->text().toStdString(), program);
    charset->setCurrentIndex(3);
    EXPECT_TRUE(sheet.PressOk());
    EXPECT_EQ(PreferSettings.browserDetection, 1);
    EXPECT_EQ(PreferSettings.charsetIndex, 3);
}

TEST_F(PrefSheet, CancelAfterEditingEveryPageChangesNothing) {
    // Settings and tables are saved before the first dump, just as they are again before the last
    // one. Without this the final save could add values of its own, and the dumps would differ
    // without any fault of the sheet.
    SavePreferSettings();
    presets.Save();
    const std::string before = DumpStore();
    const PreferSettingsData settings = PreferSettings;
    const DWORD flags = PreferFlags;
    const auto urls = Texts(presets, kUrlPresetTable);
    {
        // The scope ends the sheet and its pages before the checks, so a write during their
        // destruction would be found too.
        AllPages all;
        // The names bind to the members in the order they are declared, and there must be one for
        // each, so a member added to AllPages needs a name here as well.
        auto& [p1, p2, p3, p4, p5, p6, p7, p8, sheet] = all;
        sheet.show();
        // At least one edit is made on each page, by different means: typed texts, combos left,
        // check boxes, radio buttons, a format button and a moved preset.
        Control<QLineEdit>(&p1, 1252)->setText("3");
        ASSERT_TRUE(sheet.SetActivePage(1));
        p2.LinkCombo(0)->setEditText("http://example.test/cancelled");
        p2.OnLinkKillFocus(0);
        Control<QCheckBox>(&p2, 1397)->click();
        ASSERT_TRUE(sheet.SetActivePage(2));
        p3.LinkCombo(2)->setEditText("cancelled alt");
        p3.OnLinkKillFocus(2);
        ASSERT_TRUE(sheet.SetActivePage(3));
        Click(&p4, 1069);
        ASSERT_TRUE(sheet.SetActivePage(4));
        Control<QRadioButton>(&p5, 1089)->click();
        ASSERT_TRUE(sheet.SetActivePage(5));
        Control<QRadioButton>(&p6, 1250)->click();
        ASSERT_TRUE(sheet.SetActivePage(6));
        Control<QCheckBox>(&p7, 1008)->click();
        Control<QComboBox>(&p7, 1398)->setCurrentIndex(0);
        ASSERT_TRUE(sheet.SetActivePage(7));
        p8.List(CPrefPage8::kJpeg)->setCurrentRow(1);
        p8.OnToTop();
        sheet.PressCancel();
    }
    EXPECT_EQ(qlm::PackPreferSettings(PreferSettings), qlm::PackPreferSettings(settings));
    EXPECT_EQ(PreferFlags, flags);
    EXPECT_EQ(Texts(presets, kUrlPresetTable), urls);
    // As saved at exit.
    SavePreferSettings();
    presets.Save();
    EXPECT_EQ(DumpStore(), before);
}

namespace {

// Installs itself as the help service for as long as it lives and removes itself at the end, so
// the program is not left with a pointer to a dead object. Calls are recorded and answered with
// success; no help viewer is started.
class RecordingHelp final : public qlm::IHelpService {
public:
    RecordingHelp() { qlm::SetHelpService(this); }
    ~RecordingHelp() override { qlm::SetHelpService(nullptr); }
    BOOL WinHelp(HWND, const std::string& file, UINT command, std::uintptr_t data) override {
        calls.push_back({file, command, data});
        return TRUE;
    }
    struct Call {
        std::string file;
        UINT command;
        std::uintptr_t data;
    };
    std::vector<Call> calls;
};

} // namespace

TEST_F(PrefSheet, HelpButtonAsksTheCurrentPagesTopic) {
    RecordingHelp help;
    // The path is a global that the fixture does not reset, so the test keeps the old value and
    // puts it back at the end.
    const std::string helpFile = HelpFilePath;
    HelpFilePath = "/opt/qlm/lmp.hlp";
    TwoPages pages;
    auto* buttons = pages.sheet.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    buttons->button(QDialogButtonBox::Help)->click();
    ASSERT_TRUE(pages.sheet.SetActivePage(1));
    buttons->button(QDialogButtonBox::Help)->click();
    ASSERT_EQ(help.calls.size(), 2u);
    // In WinHelp's file syntax the part after ">" names the window in which the topic is shown.
    EXPECT_EQ(help.calls[0].file, "/opt/qlm/lmp.hlp>s");
    EXPECT_EQ(help.calls[0].command, HELP_CONTEXT);
    // The topic follows the active page: 11300 for the first page and 6060 for the second.
    EXPECT_EQ(help.calls[0].data, 11300u);
    EXPECT_EQ(help.calls[1].data, 6060u);
    HelpFilePath = helpFile;
}

// Opened at its own size, the sheet shows its eight tabs whole, fits a small
// screen on every page with every control inside, and keeps its size; the
// HTML preview page shows the browsers' pictures, no "?".
TEST_F(PrefSheet, FitsASmallScreenAndKeepsItsSizeOnEveryPage) {
    qlm::test::ScopedEnv vars;
    // PATH points to the missing folder too, so no browser is found and the preview page does not
    // depend on what the test machine has installed.
    OnlyBrowsersIn(vars, m_env.WorkDir() + "/none");
    AllPages all;
    CPrefSheet& sheet = all.sheet;
    sheet.show();
    QApplication::processEvents();
    // Pending events have run by now, so the layout has settled before this size becomes the
    // measure for every page.
    const QSize size = sheet.size();
    for (int i = 0; i < sheet.GetPageCount(); ++i) {
        ASSERT_TRUE(sheet.SetActivePage(i));
        QApplication::processEvents();
        // The check returns its findings as text. An empty string means none, and otherwise the
        // failure message shows what did not fit.
        EXPECT_EQ(qlm::test::DialogFitFaults(sheet), "") << "page " << i + 1;
        EXPECT_EQ(sheet.size(), size) << "page " << i + 1;
    }
    for (const QLabel* label : all.p7.findChildren<QLabel*>())
        EXPECT_NE(label->text(), "?");
    // Index 6 is the HTML preview page, the one whose pictures were just checked.
    ASSERT_TRUE(sheet.SetActivePage(6));
    QApplication::processEvents();
    // QLM_SCREENSHOT_DIR has to be a string literal, because QStringLiteral takes nothing else.
    const QString dir = QStringLiteral(QLM_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_TRUE(sheet.grab().save(dir + QStringLiteral("/prefs_sheet.png")));
    sheet.PressCancel();
}

// Pictures of the eight pages and the favourites dialog for the review.
TEST_F(PrefSheet, Screenshots) {
    const QString dir = QStringLiteral(QLM_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    AllPages all;
    CPrefSheet& sheet = all.sheet;
    // A fixed size instead of the sheet's own gives the eight pictures the same measure.
    sheet.resize(520, 440);
    sheet.show();
    for (int i = 0; i < sheet.GetPageCount(); ++i) {
        ASSERT_TRUE(sheet.SetActivePage(i));
        // The page's pending layout and paint events run before the grab. File names count from 1
        // while page indexes count from 0.
        QApplication::processEvents();
        const QString file = dir + QStringLiteral("/prefs-page%1.png").arg(i + 1);
        EXPECT_TRUE(sheet.grab().save(file)) << file.toStdString();
    }
    sheet.PressCancel();

    // The key has to be complete before the dialog is constructed, because the dialog has loaded
    // its list by the end of its constructor.
    HKEY key = CreateProductKey("Favorite", TRUE);
    qlm::RegWriteDword(key, "Number", 2);
    for (const auto& [value, name, folder] :
         {std::tuple{"Folder1", "图片", "/home/user/Pictures"},
          std::tuple{"Folder2", "Web images", "/srv/www/images"}}) {
        // The conversion to std::string comes first because adding '\0' to a plain char pointer
        // would be pointer arithmetic. The bytes are the name, a zero, the folder and two zeros.
        const std::string bytes = std::string(name) + '\0' + folder + '\0' + '\0';
        RegSetValueEx(key, value, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                      DWORD(bytes.size()));
    }
    RegCloseKey(key);
    COrganizeFavoritesDlg favorites;
    favorites.resize(460, 300);
    favorites.show();
    QApplication::processEvents();
    EXPECT_TRUE(favorites.grab().save(dir + QStringLiteral("/dialog-favorites.png")));
}

TEST_F(PrefSheet, FolderBrowserRefusesANameThatIsNoFolder) {
    CPrefPage1 general;
    CPrefSheet sheet;
    sheet.AddPage(&general);
    sheet.show();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_env.WorkDir())));
    // The first answer names a folder that was not created and the second one that exists. Both
    // are used up within a single request.
    prompts.folderAnswers = {m_env.WorkDir() + "/typed", m_env.WorkDir()};
    Click(&general, 1421);
    // The refused name keeps the browser open for the next.
    ASSERT_EQ(prompts.folderRequests.size(), 1u);
    EXPECT_TRUE(prompts.folderAnswers.empty());
    EXPECT_EQ(prompts.folderRequests[0].title, "选择默认图像文件夹:");
    EXPECT_EQ(LastMessageText,
              "文件夹名称“" + m_env.WorkDir() + "/typed”无效或不存在。\n请选择一个现有的文件夹。");
    // The accepted folder stands in the edit at once, but it reaches PreferDefaultImageDir through
    // the OK below.
    EXPECT_EQ(Control<QLineEdit>(&general, 1420)->text().toStdString(), m_env.WorkDir());
    EXPECT_TRUE(sheet.PressOk());
    EXPECT_EQ(PreferDefaultImageDir, m_env.WorkDir());
}
