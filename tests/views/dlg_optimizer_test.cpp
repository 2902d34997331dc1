// The optimiser pane: its layout, the frame lists it builds over the
// navigator's states, the read-outs and the stand-in modes' failure branch.
#include "dlg_optimizer.h"

#include "cell_opti.h"
#include "child_process.h"
#include "cmd_ui.h"
#include "command_ids.h"
#include "control_command.h"
#include "../document/doc/doc_test_support.h"
#include "display_text.h"
#include "frame_list.h"
#include "frame_list_fakes.h"
#include "icon_button.h"
#include "original_format.h"
#include "painter_fill_target.h"
#include "prefer_settings.h"
#include "slicer_doc.h"
#include "test_env.h"
#include "ui_settings.h"
#include "view_test_support.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>

#include <QFontMetrics>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using qlm::test::FakeBar;
using qlm::test::Solid;

// The event lives on the stack and goes out through sendEvent, which returns only after the target
// has handled it. A test can therefore check the outcome on the very next line, with no event loop
// turn in between.
void Command(QWidget* target, UINT id) {
    qlm::CommandEvent event(id, 0, nullptr);
    QCoreApplication::sendEvent(target, &event);
}

// The expected numbers follow from the metrics. Two panes share the width less three margins, (700
// - 18) / 2 = 341 and (560 - 18) / 2 = 271, while a single pane takes 700 - 12 = 688. A second
// read-out row moves the top from 24 to 42, and 34 pixels stay below the panes for the button row:
// 500 - 24 - 34 = 442, 400 - 42 - 34 = 324.
TEST(OptimizerPaneLayout, ReadoutRowsAndPanesFollowTheClientSize) {
    const OptimizerMetrics k; // m 6, t 6, lw 60, lh 12, vw 50, ww 16, mw 16, bw 22, bh 22
    struct Case {
        SIZE client;
        bool only;
        int c;
        bool twoRows;
        int top, height;
    } cases[] = {{{700, 500}, false, 341, false, 24, 442},
                 {{560, 400}, false, 271, true, 42, 324},
                 {{700, 500}, true, 688, false, 24, 442}};
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << t.client.cx << "x" << t.client.cy << " " << t.only);
        // The layout is computed from plain numbers and needs no widget, so these cases run
        // outside the fixture.
        const OptimizerLayout l = LayOutOptimizer(k, t.client, t.only);
        EXPECT_EQ(l.paneWidth, t.c);
        EXPECT_EQ(l.twoRows, t.twoRows);
        const CRect optimized = l.controls.at(kOptOptimizedPane);
        EXPECT_EQ(optimized.top, t.top);
        EXPECT_EQ(optimized.Height(), t.height);
        EXPECT_EQ(optimized.Width(), t.c);
        if (t.only) {
            EXPECT_EQ(optimized.left, 6);
            // In the optimised-only layout the controls of the original side have no entry at all,
            // rather than an empty rectangle. Code that reads the map must look an id up before
            // using it.
            for (int id : {kOptOriginalPane, kOptOriginalLabel, kOptOriginalSize,
                           kOptUncompressedLabel, kOptUncompressedSize})
                EXPECT_EQ(l.controls.count(id), 0u) << id;
        } else {
            EXPECT_EQ(l.controls.at(kOptOriginalPane).left, 6);
            // The optimised pane is placed from the right edge: 700 - 341 - 6 = 353. The original
            // pane ends at 6 + 341 = 347, which leaves one margin between them.
            EXPECT_EQ(optimized.left, int(t.client.cx) - t.c - 6);
        }
    }
    // Values wider than their labels: the read-outs of one pane would overlap
    // on one row, so they take two.
    OptimizerMetrics wide;
    // Two labels of 60 and two values of 120 need 360 pixels, more than the 341 of one pane, so
    // the 700 wide client that fits one row with the default metrics must now use two.
    wide.vw = 120;
    const OptimizerLayout two = LayOutOptimizer(wide, SIZE{700, 500}, false);
    EXPECT_TRUE(two.twoRows);
    for (const auto& [left, right] : {std::pair{kOptOriginalSize, kOptUncompressedLabel},
                                      std::pair{kOptOptimizedSize, kOptTimeLabel}}) {
        CRect overlap;
        // IntersectRect reports false when the common area is empty, so rectangles that merely
        // share an edge pass.
        EXPECT_FALSE(overlap.IntersectRect(two.controls.at(left), two.controls.at(right))) << left;
    }
    // One row: 9006, 9007, 1391 and 1373 touch, ending at W - m.
    const OptimizerLayout one = LayOutOptimizer(k, SIZE{700, 500}, false);
    EXPECT_EQ(one.controls.at(kOptSpeedButton).right, 694);
    EXPECT_EQ(one.controls.at(kOptWarning).right, one.controls.at(kOptSpeedButton).left);
    EXPECT_EQ(one.controls.at(kOptTime).right, one.controls.at(kOptWarning).left);
    EXPECT_EQ(one.controls.at(kOptTimeLabel).right, one.controls.at(kOptTime).left);
    // The uncompressed size is aligned to the right edge of the original pane: 6 + 341 = 347, less
    // the value width of 50, gives 297.
    EXPECT_EQ(one.controls.at(kOptUncompressedSize).left, 6 + 341 - 50);
    // The button row: 9098, 307, 9099, 9100, 9014 from the left, ending at W - m.
    EXPECT_EQ(one.controls.at(kOptSaveButton).right, 694);
    // The row sits one margin above the bottom edge, with its top at 500 - 22 - 6 = 472.
    EXPECT_EQ(one.controls.at(kOptSaveButton).top, 500 - 22 - 6);
    EXPECT_EQ(one.controls.at(kOptLargerButton).right, one.controls.at(kOptSaveButton).left);
    EXPECT_EQ(one.controls.at(kOptHistoryButton).right, one.controls.at(kOptLargerButton).left);
    EXPECT_EQ(one.controls.at(kOptBatchButton).right, one.controls.at(kOptHistoryButton).left);
    EXPECT_EQ(one.controls.at(kOptSmallerButton).right, one.controls.at(kOptBatchButton).left);
    // The optimised-only button fills the first 22 pixels after the margin, so the second button
    // of the row starts at 28.
    EXPECT_EQ(one.controls.at(kOptCellModeButton).left, 6 + 22);
    // Too small a client lays out at the template's size.
    const OptimizerLayout small = LayOutOptimizer(k, SIZE{300, 200}, false);
    // The result carries the size that was really used, 400 x 300 here, and not the 300 x 200 that
    // was asked for.
    EXPECT_EQ(small.size.cx, 400);
    EXPECT_EQ(small.size.cy, 300);
}

// A navigator over the fake bar's cells, in the states the table names.
class FakeNavigator : public IOptimizerNavigator {
public:
    // Not owned. The fixture points it at its own bar before the pane gets the navigator.
    FakeBar* bar = nullptr;
    int selected = 0, type = 0, cells = 0;
    BOOL rolloverChanged = FALSE;
    int mode = 0;
    // SelectCell only records the request and leaves "selected" alone, so after a click the pane
    // goes on seeing the old selection. The eyedropper test counts on this when it clicks twice.
    std::vector<int> chosen;

    CellImageProvider* Provider() override { return bar; }
    int GetSelectedCell() override { return selected; }
    int GetImageType() override { return type; }
    int GetCellCount() override { return cells; }
    BOOL IsRolloverImageChanged() override { return rolloverChanged; }
    BOOL IsSharedRolloverSource() override { return FALSE; }
    BOOL IsDocumentImageSelected() override { return FALSE; }
    void SetOptimizerMode(int m) override { mode = m; }
    void SelectCell(int cell) override { chosen.push_back(cell); }
    // Null stands for a document with no recorded format. A test that sets it must keep the object
    // alive while the pane may ask for it.
    const COriginalFormat* original = nullptr;
    const COriginalFormat* GetOriginalFormat() override { return original; }
};

// Takes the place of the main frame and keeps what the pane reports. Failures, messages and popups
// pile up in call order, so a test that counts them clears them first, because showing the pane
// may already have added some.
class RecordingFrame : public IOptimizerFrame {
public:
    std::vector<std::pair<UINT, int>> failures;
    std::vector<UINT> messages;
    int beeps = 0;
    CQSlicerDoc* doc = nullptr;
    // Keeps just the last text of each status pane, which lets a test plant a stale text and see
    // whether it is overwritten.
    std::map<int, std::string> status;
    std::vector<std::pair<int, UINT>> popups;
    CQSlicerDoc* Document() override { return doc; }
    void SetStatusText(int pane, const std::string& text) override { status[pane] = text; }
    void PopupMenu(int subMenu, const QPoint&, UINT checked) override {
        popups.emplace_back(subMenu, checked);
    }
    void UpdatePropertyBar() override {}
    void Beep() override { ++beeps; }
    void ReportFailure(UINT message, int sub) override { failures.emplace_back(message, sub); }
    void ShowMessage(UINT message) override { messages.push_back(message); }
};

// Stands in for the settings panel. A null entry in "attached" means the panel was told to let go
// of its settings. The pointers are kept for comparison and are not owned.
class RecordingPanel : public IOptiPanelSink {
public:
    std::vector<CCellOpti*> attached;
    std::vector<int> customPalettes;
    void AttachCellOpti(CCellOpti* settings) override { attached.push_back(settings); }
    void SetCustomPalette(int kind) override { customPalettes.push_back(kind); }
};

// Gives each test a pane over two solid cells of 100 x 100, side by side, with cell 1 selected and
// table mode on. SetUp does not show the pane, so a test can still change flags and navigator
// state before ShowPane builds the frame list from them.
class OptimizerPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::test::TestApplication();
        // Fixes the colour depth at 24 bits so that sizes and colours do not depend on the screen
        // the test runs on. TearDown hands back 0.
        qlm::SetDisplayDepthOverride(24);
        // The globals are saved before the mode bits are cleared. In the other order TearDown
        // would put back the changed flags and the tests would affect one another.
        m_flags = UiFlags;
        m_speed = PreferSettings.lineSpeedIndex;
        UiFlags &= ~(kUiCellMode | kUiOptimizedOnly);
        for (int i = 0; i < 2; ++i) {
            qlm::test::Entry& e = bar.entries[i];
            // Cell 0 covers x 0 to 100 and cell 1 covers 100 to 200. Tests that use points across
            // both cells rely on this: x = 150 is the middle of the selected cell.
            e.rect = CRect(100 * i, 0, 100 * i + 100, 100);
            // A factory rather than a stored image: every call builds a new one, so a test that
            // edits a piece does not change what the next call returns.
            e.image = [] { return Solid(100, 100, RGB(90, 120, 150)); };
            e.piece = [] { return Solid(100, 100, RGB(90, 120, 150)); };
        }
        navigator.bar = &bar;
        navigator.cells = 2;
        navigator.selected = 1;
        parent.resize(700, 500);
        parent.show();
        // The parent widget owns the pane and deletes it, so the fixture holds a plain pointer and
        // must not delete it.
        pane = new CDlgOptimizer(&parent);
        pane->SetNavigator(&navigator);
        // The three collaborators are set before any ShowPane, since showing the pane already
        // reads the navigator's state.
        pane->SetFrame(&frame);
        pane->SetPanel(&panel);
    }
    // Runs before the members are destroyed, so the pane still exists here. Derived fixtures
    // restore their own globals first and then call this.
    void TearDown() override {
        UiFlags = m_flags;
        PreferSettings.lineSpeedIndex = m_speed;
        qlm::SetDisplayDepthOverride(0);
    }

    // The application exists before the members' widgets.
    struct App {
        // Members are built in declaration order, and a QWidget cannot be created before the
        // QApplication. This member must therefore stay above "parent"; the call in SetUp would
        // come too late for it.
        App() { qlm::test::TestApplication(); }
    } m_app;
    // Declared before the widgets, so the redirected folders are in place when the pane is created
    // and are put back only after the parent has deleted it.
    qlm::test::ScopedTestEnv env;
    FakeBar bar;
    FakeNavigator navigator;
    RecordingFrame frame;
    RecordingPanel panel;
    // Declared after the fakes and so destroyed before them. The pane goes with it while the
    // navigator, frame and panel it points to are still alive.
    QWidget parent;
    CDlgOptimizer* pane = nullptr;

private:
    DWORD m_flags = 0;
    LONG m_speed = 0;
};

// Two items appear only in table mode, for image types 0 and 3, and only while no rollover entry
// changes another cell. The current item is then the selected cell, 1. In the other states the
// list holds the one cell, at index 0.
TEST_F(OptimizerPaneTest, FrameListsFollowTheNavigatorsState) {
    struct Case {
        const char* name;
        bool cellMode;
        int type;
        BOOL rolloverChanged;
        int items, current;
    } cases[] = {
        {"cell mode", true, 0, FALSE, 1, 0},
        {"table mode on the cell image", false, 0, FALSE, 2, 1},
        {"table mode on the rollover image", false, 3, FALSE, 2, 1},
        {"a cell background", false, 1, FALSE, 1, 0},
        {"a rollover entry changing another cell", false, 3, TRUE, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag and the navigator's state are set while the pane is hidden, because
        // ShowPane(TRUE) is what builds the list from them.
        UiFlags = c.cellMode ? (UiFlags | kUiCellMode) : (UiFlags & ~kUiCellMode);
        navigator.type = c.type;
        navigator.rolloverChanged = c.rolloverChanged;
        pane->ShowPane(TRUE);
        EXPECT_EQ(pane->GetFrameList()->GetCount(), c.items);
        EXPECT_EQ(pane->GetFrameList()->GetCurrent(), c.current);
        // The pane may fall back to a single item, but it must not alter the user's cell-mode
        // switch on the way. The background case shows one item with the switch still off.
        EXPECT_EQ((UiFlags & kUiCellMode) != 0, c.cellMode);
        pane->ShowPane(FALSE);
        // Hiding the pane empties the list, so each case starts from nothing and no item is
        // carried over.
        EXPECT_EQ(pane->GetFrameList()->GetCount(), 0);
    }
}

TEST_F(OptimizerPaneTest, ReadoutsShowSizesAndTheDownloadTime) {
    PreferSettings.lineSpeedIndex = 2;
    pane->ShowPane(TRUE);
    EXPECT_TRUE(pane->isVisible());
    // The current cell alone is counted, at three bytes a pixel: 100 * 100 * 3 = 30,000.
    EXPECT_EQ(pane->ControlText(kOptUncompressedSize).toStdString(), "30,000 bytes");
    EXPECT_TRUE(qlm::test::SaveScreenshot(qlm::test::Grab(parent), "optimizer_table.png"));
    CFrameItem* item = nullptr;
    ASSERT_TRUE(pane->GetCurrentFrameItem(&item));
    ASSERT_FALSE(item->IsFileEmpty());
    const int size = item->GetFileSize();
    // The compressed size depends on the encoder, so the expected text is built from the item's
    // own size instead of a fixed number.
    EXPECT_EQ(pane->ControlText(kOptOptimizedSize).toStdString(),
              FormatSizeOrTime(DWORD(size), kFormatSize, 2));
    // The time is the size in bits divided by the line rate, rounded up. For 5000 bytes that is
    // (40000 + 34405) / 34406 = 2, so a part of a unit counts as a whole one.
    EXPECT_EQ(pane->ControlText(kOptTime).toStdString(),
              FormatSizeOrTime(DWORD((size * 8 + 34405) / 34406), kFormatDownloadTime, 2));
    // A new line speed changes the time at once without writing a file.
    std::string path;
    item->GetFilePath(&path);
    // The speed commands run upwards from 32979, so 32984 picks index 5, whose rate is 131072, or
    // 128 * 1024.
    Command(pane, 32984);
    EXPECT_EQ(pane->ControlText(kOptTime).toStdString(),
              FormatSizeOrTime(DWORD((size * 8 + 131071) / 131072), kFormatDownloadTime, 5));
    EXPECT_NE(pane->ControlText(kOptTime).toStdString().find("@ 128K"), std::string::npos);
    std::string after;
    item->GetFilePath(&after);
    // An unchanged path shows that the item was not written again: changing the speed only
    // reformats the read-out.
    EXPECT_EQ(after, path);
}

// Every label and read-out is as wide as its text in the pane's font.
TEST_F(OptimizerPaneTest, LabelsAndReadoutsAreNotClipped) {
    PreferSettings.lineSpeedIndex = 2;
    pane->ShowPane(TRUE);
    const QFontMetrics fm(pane->font());
    for (int id : {kOptOriginalLabel, kOptOriginalSize, kOptUncompressedLabel, kOptUncompressedSize,
                   kOptOptimizedLabel, kOptOptimizedSize, kOptTimeLabel, kOptTime}) {
        SCOPED_TRACE(id);
        const QWidget* w = pane->Control(id);
        ASSERT_NE(w, nullptr);
        // An empty text has no width and would pass the next check whatever the control's size, so
        // it is ruled out first.
        EXPECT_FALSE(pane->ControlText(id).isEmpty());
        EXPECT_GE(w->width(), fm.horizontalAdvance(pane->ControlText(id)));
    }
}

TEST_F(OptimizerPaneTest, WarningShowsWhenTheOptimisedFileIsNotSmaller) {
    pane->ShowPane(TRUE);
    CFrameItem* item = nullptr;
    ASSERT_TRUE(pane->GetCurrentFrameItem(&item));
    // The pane is shown once just to learn the size of the written file. The cases are then set
    // around that value, which keeps them right if the encoder's output changes.
    const int written = item->GetFileSize();
    pane->ShowPane(FALSE);
    struct Case {
        // The source size to compare with. -1 means no size is known and hides the warning. With a
        // written file of 400 bytes, a source of 401 hides it, while 400 and 399 show it: equal
        // counts as not smaller.
        int original;
        bool shown;
    } cases[] = {{-1, false}, {written + 1, false}, {written, true}, {written - 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.original);
        bar.sourceFileSize = c.original;
        pane->ShowPane(TRUE);
        EXPECT_EQ(pane->Control(kOptWarning)->isVisibleTo(pane), c.shown);
        pane->ShowPane(FALSE);
    }
    // Without a current item the warning hides and the texts stay.
    bar.sourceFileSize = written;
    pane->ShowPane(TRUE);
    const QString time = pane->ControlText(kOptTime);
    pane->GetFrameList()->RemoveAll();
    // The list was emptied behind the pane's back, so the read-out has to be refreshed by hand. It
    // must cope with there being no current item.
    pane->UpdateOptimizedReadout();
    EXPECT_FALSE(pane->Control(kOptWarning)->isVisibleTo(pane));
    EXPECT_EQ(pane->ControlText(kOptTime), time);
}

TEST_F(OptimizerPaneTest, ViewZoomsReachThePanesAndButtonsFollowTheTable) {
    pane->ShowPane(TRUE);
    // Each pair is the view's zoom and the zoom the panes should get. Positive values pass
    // unchanged, while 0 and -6 are lowered by two, to -2 and -8.
    for (auto [view, panes] : {std::pair{0, -2}, {-6, -8}, {3, 3}, {1, 1}}) {
        pane->SetPaneZoom(view);
        EXPECT_EQ(pane->OriginalPane()->GetZoom(), panes) << view;
        EXPECT_EQ(pane->OptimizedPane()->GetZoom(), panes) << view;
    }
    auto* cellMode = static_cast<CIconButton*>(pane->Control(kOptCellModeButton));
    EXPECT_TRUE(cellMode->IsOwnEnabled());
    // With a single cell there is no table to switch to, so Refresh must disable the cell-mode
    // button.
    navigator.cells = 1;
    pane->Refresh(TRUE);
    EXPECT_FALSE(cellMode->IsOwnEnabled());
    // The checker switch repaints with the checkerboard behind transparency.
    const DWORD before = UiFlags & kUiCheckerboard;
    Command(pane, kOptCheckerButton);
    // Only the checkerboard bit is compared, since the other bits of UiFlags are not the subject
    // here.
    EXPECT_NE(UiFlags & kUiCheckerboard, before);
    EXPECT_EQ(static_cast<CIconButton*>(pane->Control(kOptCheckerButton))->GetCheck(),
              (UiFlags & kUiCheckerboard) ? 1 : 0);
}

TEST_F(OptimizerPaneTest, StandInModesFailAndDetachThePanel) {
    pane->ShowPane(TRUE);
    // Showing the pane may already have reported to the frame and attached settings to the panel.
    // Both records are cleared so that the counts below belong to SetMode alone.
    frame.failures.clear();
    panel.attached.clear();
    EXPECT_FALSE(pane->SetMode(1));
    // The navigator hears of the new mode even though entering it fails, so its mode and the
    // pane's do not drift apart.
    EXPECT_EQ(navigator.mode, 1);
    ASSERT_EQ(frame.failures.size(), 1u);
    EXPECT_EQ(frame.failures[0], std::make_pair(UINT(20020), 105));
    ASSERT_EQ(panel.attached.size(), 1u);
    // The panel is handed null on failure, so it no longer edits the settings of the item it
    // showed before.
    EXPECT_EQ(panel.attached[0], nullptr);
    EXPECT_TRUE(pane->SetMode(0));
}

TEST_F(OptimizerPaneTest, CellModeButtonTogglesTwoItemsAndOne) {
    pane->ShowPane(TRUE);
    EXPECT_EQ(pane->GetFrameList()->GetCount(), 2);
    // The command rebuilds the list at once, with no hiding and showing of the pane in between.
    Command(pane, kOptCellModeButton);
    EXPECT_EQ(pane->GetFrameList()->GetCount(), 1);
    Command(pane, kOptCellModeButton);
    EXPECT_EQ(pane->GetFrameList()->GetCount(), 2);
    Command(pane, kOptOnlyButton);
    EXPECT_TRUE(pane->OptimizedPane()->isVisible());
    EXPECT_FALSE(pane->OriginalPane()->isVisible());
    // The optimised pane moves to the left margin, the same 6 the layout test expects. The
    // optimised-only flag stays set at the end and is put back by TearDown.
    EXPECT_EQ(pane->OptimizedPane()->geometry().left(), 6);
    EXPECT_TRUE(qlm::test::SaveScreenshot(qlm::test::Grab(parent), "optimizer_only.png"));
}

// Colours other than the button face in a button's picture.
int InkedPixels(QWidget* button) {
    const QImage image = qlm::test::Grab(*button);
    // The face colour is sampled in the middle of row 1, above the picture. A picture drawn that
    // high would make the count meaningless.
    const QRgb face = image.pixel(image.width() / 2, 1);
    // The outer two pixels on every side are left out, so that the button's border does not count
    // as ink.
    int inked = 0;
    for (int y = 2; y < image.height() - 2; ++y)
        for (int x = 2; x < image.width() - 2; ++x)
            inked += image.pixel(x, y) != face ? 1 : 0;
    return inked;
}

TEST_F(OptimizerPaneTest, EveryIconButtonShowsAPicture) {
    pane->ShowPane(TRUE);
    for (int id : {kOptOnlyButton, kOptCellModeButton, kOptCheckerButton, kOptSmallerButton,
                   kOptHistoryButton, kOptLargerButton, kOptSpeedButton}) {
        SCOPED_TRACE(id);
        QWidget* button = pane->Control(id);
        ASSERT_NE(button, nullptr);
        EXPECT_GE(button->width(), 18);
        EXPECT_GE(button->height(), 18);
        // A button whose picture failed to load would show a plain face and count close to zero.
        // The limit of 20 asks for a real picture without fixing its shape.
        EXPECT_GT(InkedPixels(button), 20);
    }
    // The optimised-only and cell-mode pictures follow their switches.
    for (int id : {kOptOnlyButton, kOptCellModeButton}) {
        SCOPED_TRACE(id);
        const QImage before = qlm::test::Grab(*pane->Control(id));
        Command(pane, id);
        EXPECT_NE(qlm::test::Grab(*pane->Control(id)), before);
        Command(pane, id);
        // The second command must bring back exactly the first picture, which shows that the
        // button draws from its switch and keeps no other state.
        EXPECT_EQ(qlm::test::Grab(*pane->Control(id)), before);
    }
}

TEST_F(OptimizerPaneTest, LineSpeedButtonPopsUpTheMenuWithTheSpeedChecked) {
    pane->ShowPane(TRUE);
    for (int speed : {2, 5}) {
        PreferSettings.lineSpeedIndex = speed;
        Command(pane, kOptSpeedButton);
        // Calling back() on an empty vector is undefined, so the test stops here if no menu was
        // asked for.
        ASSERT_FALSE(frame.popups.empty());
        // The checked item is the first speed command plus the index: 32981 for index 2 and 32984
        // for index 5.
        EXPECT_EQ(frame.popups.back(), std::make_pair(9, UINT(32979 + speed)));
    }
}

// The status panes stay empty outside the emphasis-area mode; in it the
// position pane shows the cursor over the original image.
TEST_F(OptimizerPaneTest, StatusPanesFollowTheMode) {
    pane->ShowPane(TRUE);
    // Planting a text first makes the empty strings below prove that the pane wrote them, rather
    // than that nothing happened.
    frame.status[1] = frame.status[2] = "stale";
    pane->UpdateStatusPanes();
    EXPECT_EQ(frame.status[1], "");
    EXPECT_EQ(frame.status[2], "");
    CCmdUI normal(59142);
    pane->OnUpdatePositionPane(normal, QPoint());
    EXPECT_FALSE(normal.IsEnabled());

    // Without a source image the emphasis-area mode is not entered, but the
    // panes follow the mode index (the position text itself is checked with
    // the mode over a real bar).
    EXPECT_FALSE(pane->SetMode(1));
    CCmdUI position(59142);
    // The point lies far outside the image, so the status pane is enabled but gets no text.
    pane->OnUpdatePositionPane(position, QPoint(-10000, -10000));
    EXPECT_TRUE(position.IsEnabled());
    EXPECT_FALSE(position.TextSet());
    CCmdUI area(59143);
    pane->OnUpdateAreaPane(area);
    EXPECT_TRUE(area.IsEnabled());
    EXPECT_EQ(area.GetText(), ""); // no shape in hand
    // Switching to the mask mode clears the area's text at once.
    frame.status[1] = "区域: (1,1) - (2x2)";
    // Whether this mode is entered is not checked, only that the old text is gone. The return to
    // mode 0 below must succeed.
    pane->SetMode(2);
    EXPECT_EQ(frame.status[1], "");
    EXPECT_TRUE(pane->SetMode(0));
    // Leaving the pane leaves no colour read-out behind.
    frame.status[0] = "Over Image: (1 1), (R:1 G:1 B:1) #010101, (H:0 S:0 V:1)";
    pane->ShowPane(FALSE);
    // On leaving, the first status pane gets the idle text, which means "ready", instead of the
    // last colour.
    EXPECT_EQ(frame.status[0], "就绪");
}

// F1 on the save or batch button is the pane's help, elsewhere the frame's
// shortcut; other keys reach the frame; Tab stays with the focused control.
TEST_F(OptimizerPaneTest, KeysReachTheFrameExceptHelpOnTheButtons) {
    pane->ShowPane(TRUE);
    std::map<int, int> hits;
    // Shortcuts on the parent window play the part of the frame's accelerators. Each counts its
    // own key, so a key swallowed by a control shows as a missing hit.
    for (Qt::Key key : {Qt::Key_F1, Qt::Key_F3}) {
        auto* shortcut = new QShortcut(QKeySequence(key), &parent);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, [&hits, key] { ++hits[key]; });
    }
    parent.activateWindow();
    // Window shortcuts fire, and widgets take keyboard focus, only in the active window, so the
    // test cannot go on without it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
    for (int id : {kOptSaveButton, kOptBatchButton}) {
        SCOPED_TRACE(id);
        QWidget* button = pane->Control(id);
        // A disabled widget cannot take the focus, so the button is enabled just for its turn.
        button->setEnabled(true);
        button->setFocus();
        ASSERT_TRUE(button->hasFocus());
        QTest::keyClick(button, Qt::Key_F1);
        // The focused button handled F1 itself, and the window's shortcut did not fire.
        EXPECT_EQ(hits[Qt::Key_F1], 0);
        QTest::keyClick(button, Qt::Key_F3);
        button->setEnabled(false);
    }
    // One F3 for each of the two buttons came through to the window.
    EXPECT_EQ(hits[Qt::Key_F3], 2);
    QWidget* image = pane->OptimizedPane();
    image->setFocus();
    ASSERT_TRUE(image->hasFocus());
    QTest::keyClick(image, Qt::Key_F1);
    EXPECT_EQ(hits[Qt::Key_F1], 1);
    QTest::keyClick(image, Qt::Key_Tab);
    // Tab must not move along the focus chain to the next control.
    EXPECT_TRUE(image->hasFocus());
}

// A GIF cell with a transparent half: the checker behind it while 9018 is
// set, the cell's source piece while it is clear.
TEST_F(OptimizerPaneTest, CheckerSwitchShowsTheCheckerBehindATransparentGif) {
    // Both the whole image and the cut piece are replaced, so that what is shown and what is
    // encoded have the same mask.
    for (auto* make : {&bar.entries[1].image, &bar.entries[1].piece})
        *make = [] {
            auto image = Solid(100, 100, RGB(200, 40, 40));
            // Mask value 0 marks the left 50 columns as transparent and 255 leaves the rest
            // opaque. The colour under the mask stays red, which is what shows through while the
            // checker is off.
            qlm::test::SetMask(*image, 0, [](int x, int) { return BYTE(x < 50 ? 0 : 255); });
            return image;
        };
    UiFlags &= ~kUiCheckerboard;
    pane->ShowPane(TRUE);
    GifOptions gif{};
    gif.colourType = 1;
    gif.SetColours(16);
    ASSERT_TRUE(pane->SetGifOptions(&gif, 0, nullptr, nullptr));
    COptimizedImagePane* image = pane->OptimizedPane();
    // Takes a point in the coordinates of the two-cell picture, where cell 1 starts at 100: x =
    // 110 is column 10, in the transparent half, and x = 170 is column 70, in the opaque one.
    // ImagePointToClient gives a client point, and taking off the client origin turns it into a
    // point of the grabbed widget.
    auto colourAt = [image](int x, int y) {
        POINT p{x, y};
        image->ImagePointToClient(&p);
        const QPoint w = QPoint(int(p.x), int(p.y)) - image->ClientPoint(QPoint());
        return qlm::test::At(qlm::test::Grab(*image), w.x(), w.y());
    };
    EXPECT_EQ(colourAt(110, 50), QColor(200, 40, 40));
    EXPECT_EQ(colourAt(170, 50), QColor(200, 40, 40));
    Command(pane, kOptCheckerButton);
    ASSERT_TRUE(UiFlags & kUiCheckerboard);
    const QColor checker = colourAt(110, 50);
    // Which of the two checker colours lies under the point depends on the squares' position, so
    // either one is accepted.
    EXPECT_TRUE(checker == QColor(255, 255, 255) || checker == QColor(204, 204, 204))
        << checker.name().toStdString();
    // The opaque half must look the same with the switch on or off.
    EXPECT_EQ(colourAt(170, 50), QColor(200, 40, 40));
    EXPECT_TRUE(qlm::test::SaveScreenshot(qlm::test::Grab(parent), "optimizer_checker.png"));
    Command(pane, kOptCheckerButton);
}

// The palette bar, recording what it is handed.
class RecordingPaletteBar : public IPaletteBarSink {
public:
    int calls = 0;
    std::vector<std::pair<int, int>> indexes, ranges;
    std::vector<LONG> colourInfo;
    // Starts as if no palette were held. A null palette clears the bar, while a palette without
    // entries does not, so the tests can tell the two apart.
    bool cleared = true;
    std::vector<COLORREF> entries;
    BOOL transparent = FALSE, readOnly = FALSE;
    void SetPalette(const std::vector<COLORREF>* e, BOOL t, BOOL r) override {
        ++calls;
        cleared = e == nullptr;
        entries = e ? *e : std::vector<COLORREF>{};
        transparent = t;
        readOnly = r;
    }
    // Answers from "cleared", so a test can make the bar appear to hold a palette by resetting
    // that field.
    BOOL HasPalette() override { return !cleared; }
    void SelectIndex(int a, int b) override { indexes.emplace_back(a, b); }
    void SelectRange(int a, int b) override { ranges.emplace_back(a, b); }
    void ShowColorInfo(LONG colour) override { colourInfo.push_back(colour); }
};

// The real number of entries and the announced one are separate, so that a block can claim more
// than it carries. Each entry's grey level equals its index, which makes the entries easy to tell
// apart.
LOGPALETTE Grey(int count, int announced) {
    LOGPALETTE p;
    p.palNumEntries = WORD(announced);
    for (int i = 0; i < count; ++i) {
        const BYTE v = BYTE(i);
        p.palPalEntry.push_back(PALETTEENTRY{v, v, v, 0});
    }
    return p;
}

// Adds a document, a palette bar and the current item to the shown pane, for tests that change the
// output settings and then look at what was written and who was told.
class OptimizerPaneSetters : public OptimizerPaneTest {
protected:
    void SetUp() override {
        OptimizerPaneTest::SetUp();
        m_prefer = PreferFlags;
        // The document and the palette bar are in place before ShowPane, so that the first write
        // already finds them.
        frame.doc = &doc;
        pane->SetPaletteBar(&paletteBar);
        pane->ShowPane(TRUE);
        ASSERT_TRUE(pane->GetCurrentFrameItem(&item));
        // Cleared last, because showing the pane may touch the document. A modified flag seen in a
        // test then comes from the setter under test.
        doc.SetModifiedFlag(FALSE);
    }
    void TearDown() override {
        PreferFlags = m_prefer;
        OptimizerPaneTest::TearDown();
    }
    // A rewritten item gets a new path, so comparing this before and after a call tells whether a
    // file was written.
    std::string Path() const {
        std::string path;
        item->GetFilePath(&path);
        return path;
    }
    // Builds the expected read-out from the item's present size, so it must be called after the
    // setter.
    QString SizeText() const {
        return QString::fromStdString(FormatSizeOrTime(DWORD(item->GetFileSize()), kFormatSize,
                                                        int(PreferSettings.lineSpeedIndex)));
    }
    GifOptions IndexedGif(int colours, int kind) const {
        GifOptions gif{};
        gif.colourType = 1;
        gif.palette = BYTE(kind);
        gif.SetColours(colours);
        return gif;
    }

    CQSlicerDoc doc;
    RecordingPaletteBar paletteBar;
    CFrameItem* item = nullptr;

private:
    DWORD m_prefer = 0;
};

TEST_F(OptimizerPaneSetters, JpegOptionsWriteTheItemAgain) {
    PreferFlags |= kPreferBeepWhenDone;
    const std::string before = Path();
    frame.beeps = 0;
    // Starts from a copy of the item's options, so that the quality is the only thing that
    // differs.
    JpegOptions jpeg = item->GetSettings()->jpegOptions;
    jpeg.quality = 50;
    EXPECT_TRUE(pane->SetJpegOptions(&jpeg, 7));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(item->GetSettings()->jpegPresetId, 7);
    EXPECT_EQ(item->GetSettings()->jpegOptions.quality, 50);
    EXPECT_NE(Path(), before);
    EXPECT_EQ(pane->ControlText(kOptOptimizedSize), SizeText());
    // Exactly one beep: the setter writes the file once, not once for each read-out or panel it
    // updates.
    EXPECT_EQ(frame.beeps, 1);
    // A JPEG file hands no palette: the bar is cleared.
    EXPECT_TRUE(paletteBar.cleared);
    // Without a block only the preset is stored and nothing is written.
    const std::string written = Path();
    // A null block is accepted and reported as success. The path check after it shows that the
    // file stays as it was.
    EXPECT_TRUE(pane->SetJpegOptions(nullptr, 3));
    EXPECT_EQ(item->GetSettings()->jpegPresetId, 3);
    EXPECT_EQ(Path(), written);
}

TEST_F(OptimizerPaneSetters, PaletteSettersKeepAtMost256Colours) {
    // A changed palette goes to the panel with the GIF kind.
    const LOGPALETTE user = Grey(255, 255);
    const GifOptions gif = IndexedGif(256, 3);
    EXPECT_TRUE(pane->SetGifOptions(&gif, 0, "grey", &user));
    EXPECT_EQ(pane->GetCurrentFormat(), 1);
    // The panel is told with kind 2 that the GIF now has a custom palette.
    EXPECT_EQ(panel.customPalettes, std::vector<int>{2});
    EXPECT_EQ(item->GetSettings()->m_name, "grey");
    EXPECT_FALSE(paletteBar.cleared);
    EXPECT_FALSE(paletteBar.readOnly);
    EXPECT_EQ(pane->GetKeptPalette(), paletteBar.entries);
    // The same name (in other case) and palette again: nothing new for the panel.
    EXPECT_TRUE(pane->SetGifOptions(&gif, 0, "GREY", &user));
    // Names are compared without regard to case, so "GREY" with the same entries is no change and
    // the panel is not told a second time.
    EXPECT_EQ(panel.customPalettes.size(), 1u);

    EXPECT_TRUE(pane->AddPaletteColor(RGB(255, 0, 0)));
    EXPECT_EQ(item->GetSettings()->gifOptions.Colours(), 256);
    ASSERT_EQ(item->GetSettings()->GetPaletteCount(), 256);
    const PALETTEENTRY last = item->GetSettings()->GetLogPalette().palPalEntry[255];
    EXPECT_EQ(RGB(last.peRed, last.peGreen, last.peBlue), RGB(255, 0, 0));

    // A single colour is raised to the least count of 2 while the palette keeps its one entry. A
    // block that announces 300 but carries 256 is held to 256, and 40 passes unchanged.
    struct Case {
        int count, announced, colours;
    } cases[] = {{1, 1, 2}, {256, 300, 256}, {40, 40, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announced);
        const LOGPALETTE block = Grey(c.count, c.announced);
        EXPECT_TRUE(pane->SetPalette(&block, nullptr));
        EXPECT_EQ(item->GetSettings()->gifOptions.palette, 3);
        EXPECT_EQ(item->GetSettings()->gifOptions.Colours(), c.colours);
        EXPECT_EQ(item->GetSettings()->GetPaletteCount(), std::min(c.count, 256));
        // No name came with the palette, so the name of the one before must not stay behind.
        EXPECT_TRUE(item->GetSettings()->m_name.empty());
    }
    // A greyscale GIF hands its palette read-only.
    GifOptions grey = IndexedGif(16, 0);
    grey.colourType = 2;
    EXPECT_TRUE(pane->SetGifOptions(&grey, 0, nullptr, nullptr));
    EXPECT_TRUE(paletteBar.readOnly);

    // True-colour PNG and JPEG output take no palette colours.
    JpegOptions jpeg = item->GetSettings()->jpegOptions;
    EXPECT_TRUE(pane->SetJpegOptions(&jpeg, 0));
    // Taken after the switch to JPEG, so the last check shows that both refused calls left the
    // stored palette alone.
    const int count = item->GetSettings()->GetPaletteCount();
    EXPECT_FALSE(pane->AddPaletteColor(RGB(1, 2, 3)));
    EXPECT_FALSE(pane->SetPalette(&user, nullptr));
    EXPECT_EQ(item->GetSettings()->GetPaletteCount(), count);
}

TEST_F(OptimizerPaneSetters, OriginalSettingsWriteTheLoadedFormatAgain) {
    COriginalFormat original;
    original.SetGif();
    navigator.original = &original;
    // The item starts as JPEG, format 0, so the change to 1 below can only come from the original
    // settings.
    EXPECT_EQ(pane->GetCurrentFormat(), 0);
    pane->ApplyOriginalSettings();
    EXPECT_EQ(pane->GetCurrentFormat(), 1);
    const std::string path = Path();
    // Keeps size() - 4 from wrapping round on a short path.
    ASSERT_GE(path.size(), 4u);
    EXPECT_EQ(path.substr(path.size() - 4), ".gif");
    CQAikImage* image = nullptr;
    ASSERT_TRUE(item->GetFileImage(&image));
    // The written file is loaded back as well, because a matching extension alone would not prove
    // what it contains.
    EXPECT_EQ(image->GetSourceFormat(), kSourceGif);
    EXPECT_EQ(pane->ControlText(kOptOptimizedSize), SizeText());
    EXPECT_TRUE(doc.IsModified());
    // Nothing recorded: nothing changes.
    navigator.original = nullptr;
    doc.SetModifiedFlag(FALSE);
    pane->ApplyOriginalSettings();
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(OptimizerPaneSetters, FullyTransparentCellStaysGif) {
    CQAikImage* piece = nullptr;
    ASSERT_TRUE(item->GetSourcePiece(&piece));
    // Makes every pixel transparent, which JPEG cannot express, so the setter has to turn the
    // request down.
    qlm::test::SetMask(*piece, 0, [](int, int) { return BYTE(0); });
    // Starting from format 2 makes the final 1 a result of the refusal and not a leftover.
    item->SetFormat(2);
    const std::string before = Path();
    frame.messages.clear();
    panel.attached.clear();
    JpegOptions jpeg = item->GetSettings()->jpegOptions;
    // The call reports success although JPEG was refused: the pane tells the user, falls back to
    // GIF and hands the settings to the panel again, but writes nothing.
    EXPECT_TRUE(pane->SetJpegOptions(&jpeg, 0));
    EXPECT_EQ(frame.messages, std::vector<UINT>{20046});
    EXPECT_EQ(pane->GetCurrentFormat(), 1);
    EXPECT_EQ(Path(), before);
    EXPECT_EQ(panel.attached.size(), 1u);
    // As GIF it is written.
    const GifOptions gif = IndexedGif(16, 0);
    EXPECT_TRUE(pane->SetGifOptions(&gif, 0, nullptr, nullptr));
    // Still the one message from before, so choosing GIF raises no new one.
    EXPECT_EQ(frame.messages.size(), 1u);
}

TEST_F(OptimizerPaneSetters, UnreadableResultClearsTheBar) {
    const GifOptions gif = IndexedGif(16, 0);
    ASSERT_TRUE(pane->SetGifOptions(&gif, 0, nullptr, nullptr));
    // The bar must hold a palette at this point, or the clearing below would prove nothing.
    ASSERT_FALSE(paletteBar.cleared);
    // From here the written result can no longer be loaded, which is the failure the test needs.
    item->GetFileHolder()->Release();
    frame.failures.clear();
    EXPECT_FALSE(pane->ShowResultPalette());
    EXPECT_TRUE(paletteBar.cleared);
    EXPECT_TRUE(pane->GetKeptPalette().empty());
    // The extra parentheses stop the preprocessor from splitting the braced value at its comma.
    EXPECT_EQ(frame.failures, (std::vector<std::pair<UINT, int>>{{20089, 104}}));
}

TEST_F(OptimizerPaneSetters, WrittenPaletteReachesTheBar) {
    // A true-colour PNG hands no entries.
    PngOptions png{};
    png.kind = 0;
    EXPECT_TRUE(pane->SetPngOptions(&png, 0, nullptr, nullptr));
    EXPECT_TRUE(paletteBar.entries.empty());
    // An indexed PNG hands its entries, editable.
    png.kind = 1;
    png.SetColours(8);
    EXPECT_TRUE(pane->SetPngOptions(&png, 0, nullptr, nullptr));
    EXPECT_FALSE(paletteBar.entries.empty());
    // Eight is an upper limit. The cell has a single colour, so the encoder may well hand back
    // fewer entries.
    EXPECT_LE(paletteBar.entries.size(), 8u);
    EXPECT_FALSE(paletteBar.readOnly);
}

} // namespace

namespace {

// The panes over a document cut into the fake bar's two cells.
class OptimizerPaneCells : public OptimizerPaneTest {
protected:
    void SetUp() override {
        OptimizerPaneTest::SetUp();
        // One row of two columns over 200 x 100 gives cells at the same places as the fake bar's,
        // so the document and the bar agree on where a point lies.
        ASSERT_TRUE(qlm::test::MakeBlankGrid(doc, 200, 100, 1, 2));
        doc.SetCurrentCell(1);
        frame.doc = &doc;
        pane->SetPaletteBar(&paletteBar);
        pane->ShowPane(TRUE);
        // Lets the pending layout and paint events run, so that points and grabs refer to the
        // final geometry.
        QCoreApplication::processEvents();
    }
    // The widget point of an image point in a pane.
    static QPoint At(CImagePane* pane, int x, int y) {
        // Mouse events and grabbed pictures use widget coordinates, while the pane converts to
        // client ones. Taking off the client origin bridges the two.
        POINT p{x, y};
        pane->ImagePointToClient(&p);
        return QPoint(int(p.x), int(p.y)) - pane->ClientPoint(QPoint());
    }

    CQSlicerDoc doc;
    RecordingPaletteBar paletteBar;
};

TEST_F(OptimizerPaneCells, SliceLinesShowBetweenTwoItemsOnly) {
    const QColor line = qlm::ToQColor(COLORREF(PreferSettings.sliceLineColor));
    for (CImagePane* image : {static_cast<CImagePane*>(pane->OriginalPane()),
                              static_cast<CImagePane*>(pane->OptimizedPane())}) {
        const QImage shot = qlm::test::Grab(*image);
        // x = 100 is the border between the cells and carries the line. x = 50 is the middle of
        // cell 0 and must not.
        EXPECT_EQ(qlm::test::At(shot, At(image, 100, 50).x(), At(image, 100, 50).y()), line);
        EXPECT_NE(qlm::test::At(shot, At(image, 50, 50).x(), At(image, 50, 50).y()), line);
    }
    Command(pane, kOptCellModeButton);
    ASSERT_EQ(pane->GetFrameList()->GetCount(), 1);
    COptimizedImagePane* image = pane->OptimizedPane();
    const QImage one = qlm::test::Grab(*image);
    RECT client;
    image->GetImageClientRect(&client);
    int lines = 0;
    // Scans a whole row across the widget, since with one item there is no known place where a
    // stray line would be.
    for (int x = 0; x < one.width(); ++x)
        lines += qlm::test::At(one, x, one.height() / 2) == line ? 1 : 0;
    EXPECT_EQ(lines, 0);
}

// The eyedropper: a click in the other cell selects it, in the current cell
// it hands the colour to the palette bar (a range from the optimised pane, an
// index from the original); moving over the optimised pane shows the colour.
TEST_F(OptimizerPaneCells, EyedropperSelectsTheOtherCellOrPicksTheColour) {
    COptimizedImagePane* optimized = pane->OptimizedPane();
    COriginalImagePane* original = pane->OriginalPane();
    // x = 40 lies in cell 0 while cell 1 is current, so the click asks for a selection and hands
    // no colour to the bar.
    QTest::mouseClick(optimized, Qt::LeftButton, {}, At(optimized, 40, 50));
    EXPECT_EQ(navigator.chosen, std::vector<int>{0});
    EXPECT_TRUE(paletteBar.ranges.empty());

    paletteBar.cleared = false; // the bar holds a palette
    QTest::mouseClick(optimized, Qt::LeftButton, {}, At(optimized, 150, 50));
    QTest::mouseClick(original, Qt::LeftButton, {}, At(original, 150, 50));
    // Still the one selection from before: the fake navigator kept cell 1 selected, so clicks at x
    // = 150 fall in the current cell.
    EXPECT_EQ(navigator.chosen.size(), 1u);
    ASSERT_EQ(paletteBar.ranges.size(), 1u);
    ASSERT_EQ(paletteBar.indexes.size(), 1u);
    const LONG colour = optimized->GetPixelColor(150, 50);
    // The colour with the click's key flags (neither Shift nor Ctrl).
    EXPECT_EQ(paletteBar.ranges[0].first, int(colour));
    // The mask joins the Windows mouse flags for Shift, 4, and Ctrl, 8. Other bits, such as the
    // one for the left button, may be set.
    EXPECT_EQ(paletteBar.ranges[0].second & 0x0C, 0);

    paletteBar.colourInfo.clear();
    const QPoint over = At(optimized, 150, 50);
    QMouseEvent move(QEvent::MouseMove, over, optimized->mapToGlobal(over), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(optimized, &move);
    ASSERT_FALSE(paletteBar.colourInfo.empty());
    EXPECT_EQ(paletteBar.colourInfo.back(), colour);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(optimized, &leave);
    // Leaving the pane sends -1, which stands for no colour, so that the bar does not go on
    // showing the last one.
    EXPECT_EQ(paletteBar.colourInfo.back(), -1);
}

// A scroll-bar scroll (code 4) in one pane scrolls the other.
TEST_F(OptimizerPaneCells, ScrollingOnePaneScrollsTheOther) {
    // Enlarges the picture beyond the panes, because the scroll bars this test drives are needed
    // only then.
    pane->SetPaneZoom(6);
    pane->Refresh(FALSE);
    QCoreApplication::processEvents();
    for (auto [from, to] : {std::pair<CImagePane*, CImagePane*>{pane->OptimizedPane(), pane->OriginalPane()},
                            {pane->OriginalPane(), pane->OptimizedPane()}}) {
        ASSERT_TRUE(from->HorizontalBar()->isVisibleTo(from));
        // Setting a bar to the value it already has sends no signal. The first pass moves both
        // panes to 40, so the second has to use 80 to be a real scroll.
        const int target = from->HorizontalBar()->value() == 40 ? 80 : 40;
        from->HorizontalBar()->setValue(target);
        QCoreApplication::processEvents();
        int x = 0, y = 0;
        to->GetOrigin(&x, &y);
        EXPECT_EQ(x, target);
    }
}

} // namespace

// One cell of a patterned photo in cell mode: the panes share the item's
// pixels, and a quality step shows what lmdev optimise writes for the cell.
class OptimizerPaneOneCell : public OptimizerPaneTest {
protected:
    static constexpr int kWidth = 96, kHeight = 64;

    void SetUp() override {
        OptimizerPaneTest::SetUp();
        // Must follow the base SetUp, which clears this flag, and come before ShowPane, which
        // reads it.
        UiFlags |= kUiCellMode;
        std::vector<BYTE>& rgb = m_rgb;
        rgb.resize(std::size_t(kWidth) * kHeight * 3);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                BYTE* p = rgb.data() + (std::size_t(y) * kWidth + x) * 3;
                // A ramp in red and blue with a busy green gives the encoder something that reacts
                // to a quality step, as a flat colour would not. The blue peak is 63 * 4 = 252, so
                // it does not wrap.
                p[0] = BYTE(x * 255 / kWidth), p[1] = BYTE((x * y) % 251), p[2] = BYTE(y * 4);
            }
        for (int i = 0; i < 2; ++i) {
            qlm::test::Entry& e = bar.entries[i];
            e.rect = CRect(0, 0, kWidth, kHeight);
            e.image = [this] {
                auto image = Solid(kWidth, kHeight, 0);
                buf32MergeMem(image->GetFrame(0)->buffer, 0, 0, m_rgb.data(), kWidth, kHeight);
                return image;
            };
        }
        frame.doc = &doc;
        pane->ShowPane(TRUE);
        ASSERT_TRUE(pane->GetCurrentFrameItem(&item));
        ASSERT_EQ(pane->GetCurrentFormat(), 0);
    }
    static const BYTE* FirstPixel(HBUF buffer) {
        // The lock ends when the function returns, so the pointer is good for comparing addresses
        // but not for reading pixels.
        qlm::BufLock lock(buffer, kLockRead);
        return lock ? lock.Pixels() : nullptr;
    }

    std::vector<BYTE> m_rgb;
    CQSlicerDoc doc;
    CFrameItem* item = nullptr;
};

TEST_F(OptimizerPaneOneCell, QualityStepShowsWhatLmdevWritesForTheCell) {
    CQAikImage* original = nullptr;
    ASSERT_TRUE(item->GetOriginalImage(&original));
    const CPainterImage* shown = pane->OriginalPane()->Painter().GetWorkImage();
    ASSERT_NE(shown, nullptr);
    // Equal addresses show that the pane draws from the item's own buffer and not from a copy.
    EXPECT_EQ(FirstPixel(shown->GetFrame(0)->buffer), FirstPixel(original->GetFrame(0)->buffer));

    const std::string in = env.WorkDir() + "/cell.png", out = env.WorkDir() + "/cell.jpg";
    // PNG is lossless, so the program starts from exactly the pixels the item holds. The image
    // wraps the array without copying it, with a row length of 96 * 3 = 288 bytes.
    ASSERT_TRUE(QImage(m_rgb.data(), kWidth, kHeight, kWidth * 3, QImage::Format_RGB888)
                    .save(QString::fromStdString(in)));
    // Two neighbouring qualities: the second round shows that a single step really replaces both
    // the file and the picture.
    for (int quality : {74, 73}) {
        SCOPED_TRACE(quality);
        JpegOptions jpeg = item->GetSettings()->jpegOptions;
        jpeg.quality = jpeg.secondQuality = BYTE(quality);
        ASSERT_TRUE(pane->SetJpegOptions(&jpeg, 0));
        // Each option is passed on from the same block the pane was given. If one were left to the
        // program's default, the two files could differ for a reason outside this test.
        const qlm::test::ProgramRun run = qlm::test::RunToEnd(
            QLM_LMDEV, {"optimise", in, out, "--format", "jpeg", "--colour",
                        std::to_string(jpeg.colour), "--soften", std::to_string(jpeg.soften),
                        "--subsampling", std::to_string(jpeg.subsampling), "--mode",
                        std::to_string(jpeg.mode), "--quality", std::to_string(quality),
                        "--quality2", std::to_string(quality)});
        ASSERT_EQ(run.code, 0) << run.output;
        // Both sides should run the same encoder with the same input, so the sizes must match to
        // the byte.
        EXPECT_EQ(item->GetFileSize(), int(std::filesystem::file_size(out)));
        EXPECT_EQ(pane->ControlText(kOptOptimizedSize),
                  QString::fromStdString(FormatSizeOrTime(DWORD(std::filesystem::file_size(out)),
                                                          kFormatSize,
                                                          int(PreferSettings.lineSpeedIndex))));
        CQAikImage written;
        ASSERT_GT(written.LoadJpeg(out.c_str(), TRUE, TRUE), 0);
        qlm::BufLock pixels(written.GetFrame(0)->buffer, kLockRead);
        ASSERT_TRUE(pixels);
        const CImagePainter& painter = pane->OptimizedPane()->Painter();
        // Mismatches are counted and checked once, so a failure prints one number instead of
        // thousands of lines.
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const BYTE* p = pixels.Pixels() + (std::size_t(y) * kWidth + x) * 3;
                // The painter is asked for the pixel it shows, which ties the screen to the
                // decoded file and not just to the item's data.
                wrong += painter.GetPixel(0, x, y) != LONG(RGB(p[0], p[1], p[2]));
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(OptimizerPaneOneCell, LeavingTheModeLetsTheImagesGo) {
    pane->ShowPane(FALSE);
    for (CImagePane* image : {static_cast<CImagePane*>(pane->OriginalPane()),
                              static_cast<CImagePane*>(pane->OptimizedPane())}) {
        const CPainterImage* work = image->Painter().GetWorkImage();
        // A hidden pane must not keep a pointer to an image of the emptied list, so the painter's
        // image and its rectangles have to go together.
        EXPECT_EQ(work, nullptr);
        EXPECT_TRUE(image->Painter().GetRectList().empty());
    }
}
