// The optimisation panel and its JPEG, GIF and PNG pages against a pane that
// records what it is asked: format switches, mode switches, the comment,
// delayed number commits, presets, the custom palette and the blocks handed
// over byte by byte; F1 on each page.
#include "opti_panel.h"

#include "../document/doc/doc_test_support.h"
#include "cell_opti.h"
#include "commit_timer.h"
#include "control_command.h"
#include "dlg_comment.h"
#include "help_service.h"
#include "icon_button.h"
#include "indexed_option_page.h"
#include "message.h"
#include "option_page.h"
#include "page_test_support.h"
#include "palette_file.h"
#include "preset_manager.h"
#include "prompt_service.h"
#include "scripted_prompts.h"
#include "test_application.h"
#include "test_env.h"
#include "ui_settings.h"
#include "widget_services.h"
#include "window_utils.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

namespace {

using qlm::test::Command;
using qlm::test::RecordingHelp;
using qlm::test::Type;

// A pane that records every call and keeps one cell's settings.
class RecordingPane final : public IOptimizerPane {
public:
    // Mutable because GetCurrentCellOpti is const yet hands out a writable pointer. Attach gives
    // the panel this same address, so a change the pane makes here can be read by the panel
    // without a new attach.
    mutable CCellOpti cell;
    bool hasCell = true;
    int mode = 0;
    std::vector<int> refusedModes;
    int frames = 1;
    std::vector<COLORREF> kept;
    std::vector<std::string> calls;
    // One options call copied into plain values, so a test can check it after the pointers passed
    // in are gone. hasName tells a null name from an empty one, which the palette tests depend on.
    struct Handed {
        std::vector<BYTE> block; // empty: only the preset
        int preset = 0;
        bool hasName = false;
        std::string name;
        int paletteCount = -1; // -1: no palette
    };
    // Grows in step with the options entries in calls; Attach empties both together.
    std::vector<Handed> handed;
    int reoptimised = 0;
    int locksReset = 0;
    int compressed = 0;

    CCellOpti* GetCurrentCellOpti() const override { return hasCell ? &cell : nullptr; }
    int GetCurrentFormat() const override { return hasCell ? cell.format : -1; }
    int GetCurrentModeIndex() const override { return mode; }
    int GetOriginalFrameCount() const override { return frames; }
    // The call is logged before the refusal is looked up, so refused modes appear in calls too. A
    // refusal falls back to mode 0 and not to the mode before it: in mode 1, a refused 2 ends at
    // 0.
    BOOL SetMode(int m) override {
        calls.push_back("SetMode " + std::to_string(m));
        if (std::find(refusedModes.begin(), refusedModes.end(), m) != refusedModes.end()) {
            mode = 0;
            return FALSE;
        }
        mode = m;
        return TRUE;
    }
    BOOL ReoptimizeCurrent() override {
        ++reoptimised;
        return TRUE;
    }
    void ResetPaletteLock() override { ++locksReset; }
    // A null block means only a preset number was handed over: it is recorded but the cell keeps
    // its options. JPEG has no name or palette, so hasName stays false and paletteCount stays -1.
    BOOL SetJpegOptions(const JpegOptions* block, int preset) override {
        calls.push_back("SetJpegOptions");
        // The pointer taken from ToBytes() is used only inside this one expression; Record copies
        // the bytes before it ends.
        Record(block ? block->ToBytes().data() : nullptr, JpegOptions::kSize, preset, nullptr,
               nullptr);
        // The comma keeps both assignments under the if, so format and options change together or
        // not at all.
        if (block) cell.format = 0, cell.jpegOptions = *block;
        return TRUE;
    }
    BOOL SetGifOptions(const GifOptions* block, int preset, const char* name,
                       const LOGPALETTE* palette) override {
        calls.push_back("SetGifOptions");
        Record(block ? block->ToBytes().data() : nullptr, GifOptions::kSize, preset, name, palette);
        if (block) cell.format = 1, cell.gifOptions = *block;
        return TRUE;
    }
    BOOL SetPngOptions(const PngOptions* block, int preset, const char* name,
                       const LOGPALETTE* palette) override {
        calls.push_back("SetPngOptions");
        Record(block ? block->ToBytes().data() : nullptr, PngOptions::kSize, preset, name, palette);
        if (block) cell.format = 2, cell.pngOptions = *block;
        return TRUE;
    }
    BOOL AddPaletteColor(COLORREF) override { return FALSE; }
    BOOL SetPalette(const LOGPALETTE*, const char*) override { return FALSE; }
    void ApplyOriginalSettings() override {}
    const std::vector<COLORREF>& GetKeptPalette() const override { return kept; }
    // Plays a search that settles on quality 33. The number goes into the cell alone and the panel
    // is not told, so a page shows it only by reading the cell again.
    int CompressToSize() override {
        ++compressed;
        cell.jpegOptions.quality = 33;
        return 1;
    }

private:
    // Copies size bytes from block, so the caller must pass the kSize that belongs to the block's
    // own type. Null pointers leave the defaults of Handed standing.
    void Record(const BYTE* block, int size, int preset, const char* name,
                const LOGPALETTE* palette) {
        Handed h;
        if (block) h.block.assign(block, block + size);
        h.preset = preset;
        h.hasName = name != nullptr;
        if (name) h.name = name;
        if (palette) h.paletteCount = palette->palNumEntries;
        handed.push_back(h);
    }
};

// Chooses an item of a combo as the user does.
void Choose(QWidget* control, int item) {
    auto* combo = qobject_cast<QComboBox*>(control);
    // A failed ASSERT in a helper returns from the helper alone; the calling test runs on.
    ASSERT_NE(combo, nullptr);
    // Qt emits activated for user choices and not for setCurrentIndex, so the signal is sent by
    // hand after the index has moved.
    combo->setCurrentIndex(item);
    emit combo->activated(item);
}

// Looks up a position by the number stored with the item, since the two need not agree. Gives -1
// when the data is missing and also when the control is no combo.
int ItemOfData(QWidget* control, int data) {
    auto* combo = qobject_cast<QComboBox*>(control);
    return combo ? combo->findData(data) : -1;
}

// Icon buttons are asked through their own IsOwnEnabled, other widgets through Qt. A null control
// counts as off.
bool On(QWidget* control) {
    if (auto* button = qobject_cast<CIconButton*>(control)) return button->IsOwnEnabled();
    return control && control->isEnabled();
}

// Answers -2 for anything but a combo, so a check for -1, Qt's index for no selection, cannot pass
// on the wrong control.
int Selection(QWidget* control) {
    auto* combo = qobject_cast<QComboBox*>(control);
    return combo ? combo->currentIndex() : -2;
}

QString Text(QWidget* control) {
    if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    if (auto* button = qobject_cast<QPushButton*>(control)) return button->text();
    return {};
}

// One panel in a visible holder, wired to the recording pane. The suites below are aliases of this
// class, so each test starts from the same cell, presets and flags and then picks its page with
// Attach.
class OptiPanelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::test::TestApplication();
        // UiFlags is global: it is saved here and put back in TearDown. Clearing the three
        // advanced bits makes the pages start in their plain layout whatever ran before.
        m_flags = UiFlags;
        UiFlags &= ~(kUiJpegAdvanced | kUiGifAdvanced | kUiPngAdvanced);
        presets.LoadDefaults();
        // The manager is registered by address, so TearDown has to unregister it before the member
        // is destroyed.
        SetPresetManager(&presets);
        pane.cell.format = 0;
        // The last two numbers are the qualities the JPEG tests start from: 75 shows in 9073 and
        // 60 in 9112.
        pane.cell.jpegOptions = JpegOptions{0, 0, 1, 0, 75, 60};
        // The array is longer than its list, so the remaining bytes are zero. The temporary lives
        // until the end of the statement, long enough for FromBytes to read it.
        pane.cell.gifOptions = GifOptions::FromBytes(std::array<BYTE, 20>{1, 0, 0, 100, 0, 2, 0, 1}.data());
        pane.cell.pngOptions = PngOptions::FromBytes(std::array<BYTE, 17>{1, 0, 0, 100, 0, 2, 5, 0, 0, 1}.data());
        holder.resize(900, 260);
        holder.show();
        panel = std::make_unique<CDlgOptiProp>();
        // Pane and holder are set before CreatePage, so the window is built with both already
        // known.
        panel->SetPane(&pane);
        panel->SetHolder(&holder);
        panel->CreatePage();
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // use the panel without checking it.
        ASSERT_NE(panel->GetWindow(), nullptr);
    }
    void TearDown() override {
        // The panel goes first, while the preset manager, the pane and the holder it was given
        // still exist.
        panel.reset();
        SetPresetManager(nullptr);
        UiFlags = m_flags;
    }
    // Shows the cell as the pane does after it optimised.
    void Attach(int format) {
        // Formats double as page indexes: 0 is the JPEG page, 1 the GIF page and 2 the PNG page.
        pane.cell.format = format;
        panel->AttachCellOpti(&pane.cell);
        ASSERT_EQ(panel->GetCurrentPageIndex(), format);
        // Whatever the attaching itself caused is dropped, so the tests count only calls that
        // follow from their own actions.
        pane.calls.clear();
        pane.handed.clear();
    }
    QWidget* In(COptionPage* page, int id) const { return page->Control(id); }

    // The application exists before the members' widgets.
    struct App {
        App() { qlm::test::TestApplication(); }
    } m_app;
    qlm::test::ScopedTestEnv env;
    qlm::test::ScriptedPrompts prompts;
    CPresetManager presets;
    RecordingPane pane;
    QWidget holder;
    // Held by pointer so that SetUp can build it after the flags and presets are ready and
    // TearDown can drop it before they go.
    std::unique_ptr<CDlgOptiProp> panel;

private:
    DWORD m_flags = 0;
};

// The panel ---------------------------------------------------------------------------------

using OptiPanel = OptiPanelFixture;

// The button of the format already shown must hand over nothing. Another format's button hands
// over what the cell stores for that format, namely block, preset, name and palette, and drops the
// palette edits.
TEST_F(OptiPanel, FormatButtonsSwitchTheItemOnlyToAnotherFormat) {
    Attach(0);
    EXPECT_EQ(GetOptiProp(), panel.get());
    Command(panel.get(), 9051);
    EXPECT_TRUE(pane.calls.empty());

    pane.cell.m_palEdits.AddColor(RGB(1, 2, 3), 0, 0);
    ASSERT_TRUE(pane.cell.m_palEdits.HasRules());
    // The tables start with user copies of the built-in presets.
    const int preset = kFirstUserPreset + 1;
    // Loading the preset into the cell makes the stored options match it exactly, which is why the
    // switch can report the preset's number along with the block.
    ASSERT_EQ(presets.GetGifOptions(preset, &pane.cell.gifOptions), preset);
    // Copied first, because the pane writes the block it receives back into this cell.
    const GifOptions stored = pane.cell.gifOptions;
    pane.cell.m_name = "web.pal";
    const PALETTEENTRY three[] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    pane.cell.SetPalette(three, 3);
    Command(panel.get(), 9052);
    // An ASSERT, since the lines below index handed[0].
    ASSERT_EQ(pane.calls, std::vector<std::string>{"SetGifOptions"});
    const auto bytes = stored.ToBytes();
    EXPECT_EQ(pane.handed[0].block, std::vector<BYTE>(bytes.begin(), bytes.end()));
    EXPECT_EQ(pane.handed[0].preset, preset);
    EXPECT_EQ(pane.handed[0].name, "web.pal");
    EXPECT_EQ(pane.handed[0].paletteCount, 3);
    EXPECT_FALSE(pane.cell.m_palEdits.HasRules());
    EXPECT_EQ(panel->GetCurrentPageIndex(), int(kPageGif));
    EXPECT_EQ(static_cast<CIconButton*>(panel->Control(9052))->GetCheck(), 1);
    EXPECT_EQ(static_cast<CIconButton*>(panel->Control(9051))->GetCheck(), 0);
}

TEST_F(OptiPanel, AFailedModeSwitchShowsThePanesMode) {
    Attach(0);
    pane.refusedModes = {2};
    // The pane takes the settings away while its mode fails.
    panel->AttachCellOpti(nullptr);
    // Moving the tab is what starts the switch: the pane refuses 2, a message appears and the tab
    // has to go back.
    panel->TabControl()->setCurrentIndex(2);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, "不能更改模式为 屏蔽选项");
    EXPECT_EQ(panel->TabControl()->currentIndex(), 0);
    EXPECT_EQ(pane.mode, 0);
    EXPECT_EQ(panel->GetCurrentPageIndex(), int(kPageJpeg));
    // The cell was detached above, so an enabled quality edit shows that the panel attached it
    // again after the failure.
    EXPECT_TRUE(On(panel->JpegPage()->Control(9073)));

    panel->TabControl()->setCurrentIndex(1);
    EXPECT_EQ(pane.mode, 1);
    EXPECT_EQ(panel->GetCurrentPageIndex(), int(kPageEmphasis));
    // Here the tab before the attempt is 1, but the refusing pane drops to 0. The tab has to
    // follow the pane's answer and not return to where it was.
    panel->TabControl()->setCurrentIndex(2);
    EXPECT_EQ(prompts.boxes.size(), 2u);
    EXPECT_EQ(panel->TabControl()->currentIndex(), pane.mode);
    // In mode 0 the page follows the cell's format; other modes come after the three format pages,
    // so mode 1 would be page 3.
    EXPECT_EQ(panel->GetCurrentPageIndex(), pane.mode == 0 ? int(kPageJpeg) : pane.mode + 2);
}

// A settings notice reaches the page on show and no other: JPEG rereads its quality, the GIF page
// keeps its old dither although the cell now says 7, and the PNG page has not even a window.
TEST_F(OptiPanel, SettingsReachTheShownPageAndNullDisablesEverything) {
    Attach(0);
    pane.cell.jpegOptions.quality = 50;
    pane.cell.gifOptions.dither = 7;
    panel->OnSettingsChanged(1, nullptr);
    EXPECT_EQ(Text(In(panel->JpegPage(), 9073)), "50");
    EXPECT_NE(panel->GifPage()->Options().dither, 7);
    EXPECT_EQ(panel->PngPage()->GetWindow(), nullptr);

    panel->AttachCellOpti(nullptr);
    for (QWidget* child : panel->GetWindow()->findChildren<QWidget*>())
        if (child->window() == panel->GetWindow()->window()) {
            EXPECT_FALSE(On(child)) << qlm::GetDlgCtrlID(child);
        }
    panel->AttachCellOpti(&pane.cell);
    EXPECT_TRUE(On(panel->Control(9052)));
    EXPECT_TRUE(On(In(panel->JpegPage(), 9073)));
}

TEST_F(OptiPanel, CommentDialogStoresOnOkOnly) {
    Attach(0);
    pane.cell.m_comment.SetEnabled(0);
    pane.cell.m_comment.SetTextString("old");
    // The dialog must open as a real modal widget here, because the timer below looks for one and
    // operates it.
    qlm::WidgetPromptService service;
    qlm::SetPromptService(&service);
    // The cancelled round comes first and must leave the cell alone, so the second round again
    // finds "old" in the edit.
    struct Round {
        bool ok;
        int enabled, reoptimised;
        const char* text;
    } rounds[] = {{false, 0, 0, "old"}, {true, 1, 1, "新的注释"}};
    for (const Round& r : rounds) {
        QString seen;
        // Command does not return while the dialog is open. The timer is queued beforehand and
        // fires inside the dialog's own event loop; the captured locals are still alive then.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto* edit = dialog->findChild<QPlainTextEdit*>();
            auto* save = dialog->findChild<QCheckBox*>();
            seen = edit->toPlainText();
            edit->setPlainText(QString::fromUtf8("新的注释"));
            save->setChecked(true);
            r.ok ? dialog->accept() : dialog->reject();
        });
        Command(panel.get(), 9057);
        EXPECT_EQ(seen, "old");
        EXPECT_EQ(pane.cell.m_comment.IsEnabled(), r.enabled);
        EXPECT_EQ(pane.cell.m_comment.Text(), r.text);
        // The counter runs on over both rounds: 0 after the cancel, 1 after the OK.
        EXPECT_EQ(pane.reoptimised, r.reoptimised);
    }
    // The service is a local object and has to be unregistered before it goes out of scope.
    qlm::SetPromptService(nullptr);
    EXPECT_EQ(static_cast<CIconButton*>(panel->Control(9057))->GetCheck(), 1);
}

TEST(CommentDialog, TextOf512BytesIsRefused) {
    qlm::test::TestApplication();
    qlm::test::ScopedTestEnv env;
    qlm::WidgetPromptService service;
    qlm::SetPromptService(&service);
    // With boxes switched off the refusal is read from LastMessageText, cleared first so that no
    // older text can satisfy the check.
    MessageBoxesOn = 0;
    LastMessageText.clear();
    // 256 of these are 512 bytes in GB18030, 255 stay below.
    QString text;
    for (int i = 0; i < 256; ++i) text += QString::fromUtf8("注");
    std::string afterRefusal;
    bool stillOpen = false;
    // Both attempts happen in one opening of the dialog: the first OK is refused and leaves it
    // open, the second has 255 characters, or 510 bytes, and closes it.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* edit = dialog->findChild<QPlainTextEdit*>();
        QPushButton* ok = nullptr;
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (qlm::GetDlgCtrlID(b) == IDOK) ok = b;
        ASSERT_TRUE(edit && ok);
        edit->setPlainText(text);
        ok->click();
        // Copied at once, before the second click could change the global.
        afterRefusal = LastMessageText;
        stillOpen = dialog->isVisible();
        edit->setPlainText(text.left(255));
        ok->click();
    });
    CDlgComment dialog(nullptr);
    const int result = dialog.DoModal();
    MessageBoxesOn = 1;
    qlm::SetPromptService(nullptr);
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(stillOpen);
    EXPECT_NE(afterRefusal.find("注释太长。"), std::string::npos);
    // The limit counts GB18030 bytes, but the text is kept as UTF-8, where this character takes
    // three bytes: the accepted 255 characters are 765 bytes here.
    EXPECT_EQ(QString::fromStdString(dialog.m_text), text.left(255));
}

// The JPEG page ------------------------------------------------------------------------------

using JpegPage = OptiPanelFixture;

// 300 lies outside 0 to 100, so one message appears and the edit returns to 75. The linked quality
// stays at 60 and the pane hears nothing: a refused number has no side effects.
TEST_F(JpegPage, OutOfRangeQualityIsRefusedAndRestored) {
    Attach(0);
    CJpegOptionPage* page = panel->JpegPage();
    Type(In(page, 9073), "300");
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, "请输入一个 0 至 100 之间的数字。");
    EXPECT_EQ(Text(In(page, 9073)), "75");
    EXPECT_EQ(Text(In(page, 9112)), "60");
    EXPECT_TRUE(pane.calls.empty());
}

TEST_F(JpegPage, EmptiedQualityWaitsWhileFocusedAndComesBackOnLeaving) {
    Attach(0);
    CJpegOptionPage* page = panel->JpegPage();
    auto* edit = qobject_cast<QLineEdit*>(In(page, 9073));
    edit->clear();
    EXPECT_EQ(page->CommitTimer()->Interval(), COptionPage::kCommitDelay);
    // While the edit has the focus, an empty text is neither committed nor replaced; the timer
    // arms itself again with the delay for empty edits. Two rounds show that this repeats.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(qlm::COneShotTimer::FireAllPending(), 1);
        EXPECT_TRUE(page->CommitTimer()->IsPending());
        EXPECT_EQ(page->CommitTimer()->Interval(), COptionPage::kEmptyDelay);
        EXPECT_TRUE(edit->text().isEmpty());
    }
    // The event is sent directly, so the result does not depend on the window system moving the
    // focus.
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(edit, &out);
    // Leaving brings back the last valid number and stops the timer, with no message and no call
    // to the pane.
    EXPECT_EQ(edit->text(), "75");
    EXPECT_FALSE(page->CommitTimer()->IsPending());
    EXPECT_TRUE(pane.calls.empty());
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(JpegPage, LinkedQualitiesMoveTogether) {
    Attach(0);
    CJpegOptionPage* page = panel->JpegPage();
    ASSERT_TRUE(qobject_cast<QCheckBox*>(In(page, 9116))->isChecked());
    // The link keeps the distance between the two qualities: they start at 75 and 60, 15 apart, so
    // 90 pulls the other to 75. Keeping the ratio would have given 72.
    Type(In(page, 9073), "90");
    ASSERT_EQ(pane.calls, std::vector<std::string>{"SetJpegOptions"});
    EXPECT_EQ(pane.handed[0].block[4], 90);
    EXPECT_EQ(pane.handed[0].block[5], 75);
    EXPECT_EQ(Text(In(page, 9112)), "75");
}

// The quality edit steps by its keys as a spin box does: the arrows by one,
// the page keys by ten, kept in 0 to 100; each step reaches the pane.
TEST_F(JpegPage, KeysStepTheQuality) {
    Attach(0);
    auto* edit = qobject_cast<QLineEdit*>(In(panel->JpegPage(), 9073));
    ASSERT_NE(edit, nullptr);
    struct Step {
        Qt::Key key;
        const char* shown;
    };
    for (const Step s : {Step{Qt::Key_Up, "76"}, Step{Qt::Key_Down, "75"},
                         Step{Qt::Key_PageDown, "65"}, Step{Qt::Key_PageUp, "75"},
                         Step{Qt::Key_PageUp, "85"}, Step{Qt::Key_PageUp, "95"},
                         Step{Qt::Key_PageUp, "100"}}) {
        QTest::keyClick(edit, s.key);
        // Fires the delayed commit after every key, so a step has reached the page's options
        // before the next one. The last step starts at 95 and would reach 105, but stops at 100.
        qlm::COneShotTimer::FireAllPending();
        EXPECT_EQ(Text(edit), s.shown) << s.key;
    }
    ASSERT_FALSE(pane.handed.empty());
    EXPECT_EQ(pane.handed.back().block[4], 100);
}

TEST_F(JpegPage, PresetsReplaceTheBlockAndUnmatchedOptionsShowTheirSummary) {
    // Set before attaching, so that the options match no preset. The combo then has no selection
    // and shows a summary with an asterisk as its heading.
    pane.cell.jpegOptions.soften = 3;
    Attach(0);
    CJpegOptionPage* page = panel->JpegPage();
    EXPECT_EQ(Selection(In(page, 1340)), 3);
    std::string summary;
    // The expected heading comes from the summary function itself, so the test does not fix its
    // wording.
    JpegOptionSummary(&summary, pane.cell.jpegOptions, TRUE);
    auto* combo = static_cast<COptionCombo*>(In(page, 9077));
    EXPECT_EQ(combo->GetHeading(), summary);
    EXPECT_NE(summary.find('*'), std::string::npos);
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_TRUE(On(In(page, 9076)));

    const int preset = kFirstUserPreset + 1; // "JPEG Q50 渐进"
    // The choice goes by preset number, since the item's position in the list may differ from it.
    Choose(combo, ItemOfData(combo, preset));
    ASSERT_EQ(pane.calls, std::vector<std::string>{"SetJpegOptions"});
    JpegOptions options{};
    ASSERT_EQ(presets.GetJpegOptions(preset, &options), preset);
    const auto bytes = options.ToBytes();
    EXPECT_EQ(pane.handed[0].block, std::vector<BYTE>(bytes.begin(), bytes.end()));
    EXPECT_EQ(pane.handed[0].preset, preset);
    EXPECT_EQ(Selection(In(page, 1340)), 0);
    EXPECT_EQ(Text(In(page, 9073)), "50");
    EXPECT_EQ(combo->GetHeading(), "");
    // 9076 was enabled for the unmatched options and goes off once they equal a preset.
    EXPECT_FALSE(On(In(page, 9076)));
}

TEST_F(JpegPage, AdvancedSwitchSurvivesLeavingTheMode) {
    Attach(0);
    CJpegOptionPage* page = panel->JpegPage();
    // isVisibleTo asks whether the control would show if the page's window did, so the state of
    // the windows around it does not matter.
    EXPECT_FALSE(In(page, 9071)->isVisibleTo(page->GetWindow()));
    EXPECT_EQ(Text(In(page, 9117)), "高级(&N)");
    qobject_cast<QPushButton*>(In(page, 9117))->click();
    // The choice lives in the global flags and not in the page, which is how it outlasts the
    // window destroyed by LeavePage.
    EXPECT_TRUE(UiFlags & kUiJpegAdvanced);
    panel->LeavePage();
    EXPECT_EQ(page->GetWindow(), nullptr);
    panel->CreatePage();
    // CreatePage builds the panel again; the cell is attached anew before the page's window is
    // checked.
    panel->AttachCellOpti(&pane.cell);
    ASSERT_NE(page->GetWindow(), nullptr);
    for (int id : {1407, 9071, 1408, 9072, 1409, 1340})
        EXPECT_TRUE(In(page, id)->isVisibleTo(page->GetWindow())) << id;
    EXPECT_TRUE(In(page, 9115)->isVisibleTo(page->GetWindow()));
    EXPECT_EQ(Text(In(page, 9117)), "常规(&N)");
}

TEST_F(JpegPage, CompressToSizeShowsTheQualityFound) {
    Attach(0);
    qobject_cast<QPushButton*>(In(panel->JpegPage(), 9115))->click();
    EXPECT_EQ(pane.compressed, 1);
    EXPECT_EQ(Text(In(panel->JpegPage(), 9073)), "33");
}

// The GIF page -------------------------------------------------------------------------------

using GifPage = OptiPanelFixture;

// Choosing item 1 stores 2 in the block's first byte, so the item's position is not the stored
// value. The palette and emphasis controls go off, and the combos lose their selection as well.
TEST_F(GifPage, GreyscaleDisablesPaletteEmphasisAndWebSnap) {
    Attach(1);
    CGifOptionPage* page = panel->GifPage();
    Choose(In(page, 1341), 1);
    ASSERT_EQ(pane.calls, std::vector<std::string>{"SetGifOptions"});
    EXPECT_EQ(pane.handed[0].block[0], 2);
    for (int id : {9065, 9063, 9104, 9105})
        EXPECT_FALSE(On(In(page, id))) << id;
    EXPECT_EQ(Selection(In(page, 9065)), -1);
    EXPECT_EQ(Selection(In(page, 9063)), -1);
    EXPECT_EQ(Text(In(page, 9060)), "阴影(&H):");
    EXPECT_EQ(Text(In(page, 9083)), "(2..256)");
    EXPECT_EQ(page->MaxColours(), 256);
}

TEST_F(GifPage, Web216LowersTheColourCount) {
    // Starts at the full 256 so that the web palette has something to lower.
    pane.cell.gifOptions.SetColours(256);
    Attach(1);
    CGifOptionPage* page = panel->GifPage();
    Choose(In(page, 9065), 1);
    ASSERT_EQ(pane.handed.size(), 1u);
    EXPECT_EQ(pane.handed[0].block[4], 1);
    EXPECT_EQ(pane.handed[0].block[6], 216);
    // The count is clamped to 216, which fits in one byte, so byte 7 drops to 0.
    EXPECT_EQ(pane.handed[0].block[7], 0);
    EXPECT_EQ(Text(In(page, 9083)), "(2..216)");
    EXPECT_EQ(Text(In(page, 9061)), "216");
}

TEST_F(GifPage, UserDefinedCopiesThePanesOptimisedPalette) {
    pane.cell.m_name = "old.pal";
    Attach(1);
    // Filled after Attach, so the page must ask the pane when the item is chosen. The largest
    // component is 3 * 63 = 189, which still fits in a byte.
    for (int i = 0; i < 64; ++i) pane.kept.push_back(RGB(i, 2 * i, 3 * i));
    CGifOptionPage* page = panel->GifPage();
    Choose(In(page, 9065), 3);
    // The pane had colours to copy, so no file is asked for; the next test leaves them empty and
    // gets the file prompt.
    EXPECT_TRUE(prompts.fileRequests.empty());
    EXPECT_EQ(page->Palette().palNumEntries, 64);
    EXPECT_EQ(page->Palette().palPalEntry[10].peGreen, 20);
    EXPECT_EQ(page->PaletteName(), "");
    EXPECT_FALSE(On(In(page, 9076)));
    ASSERT_EQ(pane.handed.size(), 1u);
    // The old file name no longer describes these colours, so an empty name goes out with them.
    // The colour count follows the palette to 64.
    EXPECT_EQ(pane.handed[0].name, "");
    EXPECT_EQ(pane.handed[0].paletteCount, 64);
    EXPECT_EQ(pane.handed[0].block[6], 64);
}

TEST_F(GifPage, APaletteFileOfOneColourIsRefused) {
    Attach(1);
    const std::string path = (std::filesystem::path(env.WorkDir()) / "one.pal").string();
    LOGPALETTE one;
    one.palNumEntries = 1;
    one.palPalEntry = {{10, 20, 30, 0}};
    ASSERT_TRUE(WritePaletteFile(path, &one));
    // The pane keeps no palette here, so the page asks for a file and gets this answer.
    prompts.fileAnswers.push_back(path);
    CGifOptionPage* page = panel->GifPage();
    Choose(In(page, 9065), 3);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, "调色板文件中的颜色太少。");
    // The refusal puts the combo back on its earlier item, and neither the options nor the palette
    // lock of the pane are touched.
    EXPECT_EQ(Selection(In(page, 9065)), 0);
    EXPECT_TRUE(pane.calls.empty());
    EXPECT_EQ(pane.locksReset, 0);
}

TEST_F(GifPage, PresetsComeWithoutACustomPalette) {
    const PALETTEENTRY two[] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    pane.cell.SetPalette(two, 2);
    Attach(1);
    CGifOptionPage* page = panel->GifPage();
    ASSERT_EQ(page->Palette().palNumEntries, 2);
    QWidget* combo = In(page, 9078);
    Choose(combo, ItemOfData(combo, kFirstUserPreset + 2));
    EXPECT_EQ(page->Palette().palNumEntries, 0);
    ASSERT_EQ(pane.handed.size(), 1u);
    EXPECT_EQ(pane.handed[0].preset, kFirstUserPreset + 2);
    // Name and palette go out as null pointers, which the recorder keeps apart from an empty name
    // or a palette of no colours.
    EXPECT_FALSE(pane.handed[0].hasName);
    EXPECT_EQ(pane.handed[0].paletteCount, -1);
}

// With one frame there is nothing to compare, so 9050 is off; two frames turn it on. The cell is
// attached again in each round so that the page sees the new count.
TEST_F(GifPage, RemoveDuplicatePixelsNeedsAnAnimation) {
    for (int frames : {1, 2}) {
        pane.frames = frames;
        Attach(1);
        EXPECT_EQ(On(In(panel->GifPage(), 9050)), frames > 1) << frames;
    }
}

TEST_F(GifPage, BlocksReachThePaneByteByByte) {
    pane.cell.gifOptions = GifOptions::FromBytes(
        std::array<BYTE, 20>{1, 2, 0, 40, 0, 3, 0, 1, 0, 0, 1, 9, 0, 0, 0, 0, 0, 0, 0, 1}.data());
    // 9050 is disabled for a single frame, so the third action below needs two.
    pane.frames = 2;
    Attach(1);
    CGifOptionPage* page = panel->GifPage();
    Type(In(page, 9123), "37");
    Command(page, 9067);
    Command(page, 9050);
    Type(In(page, 9104), "55");
    ASSERT_EQ(pane.handed.size(), 4u);
    // This is the block after the four actions. The lines below undo three of its bytes to get the
    // state after the first action, then redo them one at a time, since every block carries the
    // earlier changes too.
    const std::vector<BYTE> last = {1, 2, 1, 40, 0, 3, 0, 1, 0, 0, 1, 55, 0, 0, 0, 37, 0, 0, 0, 1};
    std::vector<BYTE> expected = last;
    expected[2] = 0, expected[11] = 9, expected[19] = 1;
    EXPECT_EQ(pane.handed[0].block, expected) << "loss";
    expected[2] = 1;
    EXPECT_EQ(pane.handed[1].block, expected) << "interlace";
    expected[19] = 0;
    EXPECT_EQ(pane.handed[2].block, expected) << "remove duplicate pixels";
    EXPECT_EQ(pane.handed[3].block[11], 55);
    // The colour count was not edited and must come through as it went in.
    EXPECT_EQ(pane.handed[3].block[6], 0);
    EXPECT_EQ(pane.handed[3].block[7], 1);
}

// The PNG page -------------------------------------------------------------------------------

using PngPage = OptiPanelFixture;

TEST_F(PngPage, KindsEnableTheirControls) {
    // One row per kind, with the controls expected to be on. In the second row the cell stores
    // alpha 1, yet the button is off and unchecked: the stored value shows only where the kind
    // allows it.
    struct Case {
        BYTE kind, alpha;
        bool colours, dither, webSnap, palette, method, compress, alphaOn;
        int alphaCheck;
    } cases[] = {
        {0, 1, false, false, false, false, false, false, true, 1},
        {1, 1, true, true, true, true, true, true, false, 0},
        {2, 0, true, true, false, false, true, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        pane.cell.pngOptions.kind = c.kind;
        pane.cell.pngOptions.alpha = c.alpha;
        Attach(2);
        CPngOptionPage* page = panel->PngPage();
        EXPECT_EQ(On(In(page, 9090)), c.colours);
        EXPECT_EQ(On(In(page, 9102)), c.dither);
        EXPECT_EQ(On(In(page, 9106)), c.webSnap);
        EXPECT_EQ(On(In(page, 9095)), c.palette);
        EXPECT_EQ(On(In(page, 9093)), c.palette);
        EXPECT_EQ(On(In(page, 1283)), c.method);
        EXPECT_EQ(On(In(page, 9115)), c.compress);
        EXPECT_EQ(On(In(page, 9068)), c.alphaOn);
        EXPECT_EQ(static_cast<CIconButton*>(In(page, 9068))->GetCheck(), c.alphaCheck);
        if (!c.palette) {
            // A disabled combo must also be without a selection, so that it does not show a value
            // that has no effect.
            EXPECT_EQ(Selection(In(page, 9095)), -1);
            EXPECT_EQ(Selection(In(page, 9093)), -1);
        }
        if (!c.webSnap) {
            EXPECT_TRUE(Text(In(page, 9106)).isEmpty());
        }
    }
}

TEST_F(PngPage, SwitchingTheKindDropsPaletteEdits) {
    Attach(2);
    // Added after Attach and confirmed, so the empty rules at the end can only come from the
    // switch of kind.
    pane.cell.m_palEdits.AddColor(RGB(1, 2, 3), 0, 0);
    ASSERT_TRUE(pane.cell.m_palEdits.HasRules());
    Choose(In(panel->PngPage(), 1343), 2);
    EXPECT_FALSE(pane.cell.m_palEdits.HasRules());
    ASSERT_EQ(pane.calls, std::vector<std::string>{"SetPngOptions"});
    EXPECT_EQ(pane.handed[0].block[0], 2);
}

// Context help -------------------------------------------------------------------------------

using OptiPanelHelp = OptiPanelFixture;

TEST_F(OptiPanelHelp, FOneOnEachPageFindsItsRow) {
    RecordingHelp help;
    struct Case {
        int format;
        UINT dialog;
        int control;
    } cases[] = {{0, 303, 9073}, {1, 302, 9101}, {2, 149, 9102}, {2, 152, 1304}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        // Kind 1 keeps the dither control 9102 enabled; a disabled control could not take the
        // focus for F1.
        pane.cell.pngOptions.kind = 1;
        Attach(c.format);
        // 152 is the panel's own dialog, so its control is sought in the panel's window; the
        // others belong to the page of their format.
        QWidget* owner = c.dialog == 152 ? panel->GetWindow() : panel->GetPage(c.format)->GetWindow();
        QWidget* control = nullptr;
        for (QWidget* w : owner->findChildren<QWidget*>())
            if (qlm::GetDlgCtrlID(w) == c.control) control = w;
        ASSERT_NE(control, nullptr);
        // Keyboard focus needs an active window, so the holder is activated before the control
        // takes the focus.
        holder.activateWindow();
        QApplication::setActiveWindow(&holder);
        control->setFocus();
        const std::size_t before = help.tables.size();
        QTest::keyClick(control, Qt::Key_F1);
        ASSERT_EQ(help.tables.size(), before + 1);
        // Zero-filled, so rows the lookup leaves alone have control id 0 and drop out of the count
        // below.
        HelpPair expected[kHelpTableRoom] = {};
        const int topic = GetContextHelpTable(c.dialog, UINT(c.control), expected);
        EXPECT_GT(topic, 1);
        bool found = false;
        for (const HelpPair& pair : help.tables.back())
            found = found || (int(pair.controlId) == c.control && int(pair.helpId) == topic);
        EXPECT_TRUE(found);
        // The table handed to help must have just the filled rows, without the empty rest of the
        // array.
        EXPECT_EQ(help.tables.back().size(), std::size_t(std::count_if(
                                                 std::begin(expected), std::end(expected),
                                                 [](const HelpPair& p) { return p.controlId; })));
    }
}

} // namespace
