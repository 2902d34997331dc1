// The optimiser pane: its layout, the frame lists it builds over the
// navigator's states, the read-outs and the stand-in modes' failure branch.
#include "dlg_optimizer.h"

#include "cell_opti.h"
#include "command_ids.h"
#include "control_command.h"
#include "display_text.h"
#include "frame_list.h"
#include "frame_list_fakes.h"
#include "icon_button.h"
#include "prefer_settings.h"
#include "test_env.h"
#include "ui_settings.h"
#include "view_test_support.h"

#include <QCoreApplication>
#include <QLabel>

#include <QFontMetrics>
#include <gtest/gtest.h>

namespace {

using qlm::test::FakeBar;
using qlm::test::Solid;

void Command(QWidget* target, UINT id) {
    qlm::CommandEvent event(id, 0, nullptr);
    QCoreApplication::sendEvent(target, &event);
}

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
        const OptimizerLayout l = LayOutOptimizer(k, t.client, t.only);
        EXPECT_EQ(l.paneWidth, t.c);
        EXPECT_EQ(l.twoRows, t.twoRows);
        const CRect optimized = l.controls.at(kOptOptimizedPane);
        EXPECT_EQ(optimized.top, t.top);
        EXPECT_EQ(optimized.Height(), t.height);
        EXPECT_EQ(optimized.Width(), t.c);
        if (t.only) {
            EXPECT_EQ(optimized.left, 6);
            for (int id : {kOptOriginalPane, kOptOriginalLabel, kOptOriginalSize,
                           kOptUncompressedLabel, kOptUncompressedSize})
                EXPECT_EQ(l.controls.count(id), 0u) << id;
        } else {
            EXPECT_EQ(l.controls.at(kOptOriginalPane).left, 6);
            EXPECT_EQ(optimized.left, int(t.client.cx) - t.c - 6);
        }
    }
    // One row: 9006, 9007, 1391 and 1373 touch, ending at W - m.
    const OptimizerLayout one = LayOutOptimizer(k, SIZE{700, 500}, false);
    EXPECT_EQ(one.controls.at(kOptSpeedButton).right, 694);
    EXPECT_EQ(one.controls.at(kOptWarning).right, one.controls.at(kOptSpeedButton).left);
    EXPECT_EQ(one.controls.at(kOptTime).right, one.controls.at(kOptWarning).left);
    EXPECT_EQ(one.controls.at(kOptTimeLabel).right, one.controls.at(kOptTime).left);
    EXPECT_EQ(one.controls.at(kOptUncompressedSize).left, 6 + 341 - 50);
    // The button row: 9098, 307, 9099, 9100, 9014 from the left, ending at W - m.
    EXPECT_EQ(one.controls.at(kOptSaveButton).right, 694);
    EXPECT_EQ(one.controls.at(kOptSaveButton).top, 500 - 22 - 6);
    EXPECT_EQ(one.controls.at(kOptLargerButton).right, one.controls.at(kOptSaveButton).left);
    EXPECT_EQ(one.controls.at(kOptHistoryButton).right, one.controls.at(kOptLargerButton).left);
    EXPECT_EQ(one.controls.at(kOptBatchButton).right, one.controls.at(kOptHistoryButton).left);
    EXPECT_EQ(one.controls.at(kOptSmallerButton).right, one.controls.at(kOptBatchButton).left);
    EXPECT_EQ(one.controls.at(kOptCellModeButton).left, 6 + 22);
    // Too small a client lays out at the template's size.
    const OptimizerLayout small = LayOutOptimizer(k, SIZE{300, 200}, false);
    EXPECT_EQ(small.size.cx, 400);
    EXPECT_EQ(small.size.cy, 300);
}

// A navigator over the fake bar's cells, in the states the table names.
class FakeNavigator : public IOptimizerNavigator {
public:
    FakeBar* bar = nullptr;
    int selected = 0, type = 0, cells = 0;
    BOOL rolloverChanged = FALSE;
    int mode = 0;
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
};

class RecordingFrame : public IOptimizerFrame {
public:
    std::vector<std::pair<UINT, int>> failures;
    int beeps = 0;
    CQSlicerDoc* Document() override { return nullptr; }
    void SetStatusText(int, const std::string&) override {}
    void PopupMenu(int, const QPoint&, UINT) override {}
    void UpdatePropertyBar() override {}
    void Beep() override { ++beeps; }
    void ReportFailure(UINT message, int sub) override { failures.emplace_back(message, sub); }
};

class RecordingPanel : public IOptiPanelSink {
public:
    std::vector<CCellOpti*> attached;
    void AttachCellOpti(CCellOpti* settings) override { attached.push_back(settings); }
    void SetCustomPalette(int) override {}
};

class OptimizerPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::test::TestApplication();
        qlm::SetDisplayDepthOverride(24);
        m_flags = UiFlags;
        m_speed = PreferSettings.lineSpeedIndex;
        UiFlags &= ~(kUiCellMode | kUiOptimizedOnly);
        for (int i = 0; i < 2; ++i) {
            qlm::test::Entry& e = bar.entries[i];
            e.rect = CRect(100 * i, 0, 100 * i + 100, 100);
            e.image = [] { return Solid(100, 100, RGB(90, 120, 150)); };
            e.piece = [] { return Solid(100, 100, RGB(90, 120, 150)); };
        }
        navigator.bar = &bar;
        navigator.cells = 2;
        navigator.selected = 1;
        parent.resize(700, 500);
        parent.show();
        pane = new CDlgOptimizer(&parent);
        pane->SetNavigator(&navigator);
        pane->SetFrame(&frame);
        pane->SetPanel(&panel);
    }
    void TearDown() override {
        UiFlags = m_flags;
        PreferSettings.lineSpeedIndex = m_speed;
        qlm::SetDisplayDepthOverride(0);
    }

    // The application exists before the members' widgets.
    struct App {
        App() { qlm::test::TestApplication(); }
    } m_app;
    qlm::test::ScopedTestEnv env;
    FakeBar bar;
    FakeNavigator navigator;
    RecordingFrame frame;
    RecordingPanel panel;
    QWidget parent;
    CDlgOptimizer* pane = nullptr;

private:
    DWORD m_flags = 0;
    LONG m_speed = 0;
};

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
        UiFlags = c.cellMode ? (UiFlags | kUiCellMode) : (UiFlags & ~kUiCellMode);
        navigator.type = c.type;
        navigator.rolloverChanged = c.rolloverChanged;
        pane->ShowPane(TRUE);
        EXPECT_EQ(pane->GetFrameList()->GetCount(), c.items);
        EXPECT_EQ(pane->GetFrameList()->GetCurrent(), c.current);
        EXPECT_EQ((UiFlags & kUiCellMode) != 0, c.cellMode);
        pane->ShowPane(FALSE);
        EXPECT_EQ(pane->GetFrameList()->GetCount(), 0);
    }
}

TEST_F(OptimizerPaneTest, ReadoutsShowSizesAndTheDownloadTime) {
    PreferSettings.lineSpeedIndex = 2;
    pane->ShowPane(TRUE);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->ControlText(kOptUncompressedSize).toStdString(), "30,000 bytes");
    EXPECT_TRUE(qlm::test::SaveScreenshot(qlm::test::Grab(parent), "optimizer_table.png"));
    CFrameItem* item = nullptr;
    ASSERT_TRUE(pane->GetCurrentFrameItem(&item));
    ASSERT_FALSE(item->IsFileEmpty());
    const int size = item->GetFileSize();
    EXPECT_EQ(pane->ControlText(kOptOptimizedSize).toStdString(),
              FormatSizeOrTime(DWORD(size), kFormatSize, 2));
    EXPECT_EQ(pane->ControlText(kOptTime).toStdString(),
              FormatSizeOrTime(DWORD((size * 8 + 34405) / 34406), kFormatDownloadTime, 2));
    // A new line speed changes the time at once without writing a file.
    std::string path;
    item->GetFilePath(&path);
    Command(pane, 32984);
    EXPECT_EQ(pane->ControlText(kOptTime).toStdString(),
              FormatSizeOrTime(DWORD((size * 8 + 131071) / 131072), kFormatDownloadTime, 5));
    EXPECT_NE(pane->ControlText(kOptTime).toStdString().find("@ 128K"), std::string::npos);
    std::string after;
    item->GetFilePath(&after);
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
        EXPECT_FALSE(pane->ControlText(id).isEmpty());
        EXPECT_GE(w->width(), fm.horizontalAdvance(pane->ControlText(id)));
    }
}

TEST_F(OptimizerPaneTest, WarningShowsWhenTheOptimisedFileIsNotSmaller) {
    pane->ShowPane(TRUE);
    CFrameItem* item = nullptr;
    ASSERT_TRUE(pane->GetCurrentFrameItem(&item));
    const int written = item->GetFileSize();
    pane->ShowPane(FALSE);
    struct Case {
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
    pane->UpdateOptimizedReadout();
    EXPECT_FALSE(pane->Control(kOptWarning)->isVisibleTo(pane));
    EXPECT_EQ(pane->ControlText(kOptTime), time);
}

TEST_F(OptimizerPaneTest, ViewZoomsReachThePanesAndButtonsFollowTheTable) {
    pane->ShowPane(TRUE);
    for (auto [view, panes] : {std::pair{0, -2}, {-6, -8}, {3, 3}, {1, 1}}) {
        pane->SetPaneZoom(view);
        EXPECT_EQ(pane->OriginalPane()->GetZoom(), panes) << view;
        EXPECT_EQ(pane->OptimizedPane()->GetZoom(), panes) << view;
    }
    auto* cellMode = static_cast<CIconButton*>(pane->Control(kOptCellModeButton));
    EXPECT_TRUE(cellMode->IsOwnEnabled());
    navigator.cells = 1;
    pane->Refresh(TRUE);
    EXPECT_FALSE(cellMode->IsOwnEnabled());
    // The checker switch repaints with the checkerboard behind transparency.
    const DWORD before = UiFlags & kUiCheckerboard;
    Command(pane, kOptCheckerButton);
    EXPECT_NE(UiFlags & kUiCheckerboard, before);
    EXPECT_EQ(static_cast<CIconButton*>(pane->Control(kOptCheckerButton))->GetCheck(),
              (UiFlags & kUiCheckerboard) ? 1 : 0);
}

TEST_F(OptimizerPaneTest, StandInModesFailAndDetachThePanel) {
    pane->ShowPane(TRUE);
    frame.failures.clear();
    panel.attached.clear();
    EXPECT_FALSE(pane->SetMode(1));
    EXPECT_EQ(navigator.mode, 1);
    ASSERT_EQ(frame.failures.size(), 1u);
    EXPECT_EQ(frame.failures[0], std::make_pair(UINT(20020), 105));
    ASSERT_EQ(panel.attached.size(), 1u);
    EXPECT_EQ(panel.attached[0], nullptr);
    EXPECT_TRUE(pane->SetMode(0));
}

TEST_F(OptimizerPaneTest, CellModeButtonTogglesTwoItemsAndOne) {
    pane->ShowPane(TRUE);
    EXPECT_EQ(pane->GetFrameList()->GetCount(), 2);
    Command(pane, kOptCellModeButton);
    EXPECT_EQ(pane->GetFrameList()->GetCount(), 1);
    Command(pane, kOptCellModeButton);
    EXPECT_EQ(pane->GetFrameList()->GetCount(), 2);
    Command(pane, kOptOnlyButton);
    EXPECT_TRUE(pane->OptimizedPane()->isVisible());
    EXPECT_FALSE(pane->OriginalPane()->isVisible());
    EXPECT_EQ(pane->OptimizedPane()->geometry().left(), 6);
    EXPECT_TRUE(qlm::test::SaveScreenshot(qlm::test::Grab(parent), "optimizer_only.png"));
}

} // namespace
