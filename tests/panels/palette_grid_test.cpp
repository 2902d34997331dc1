// The palette grid: layout by width, the selection rules of the mouse, marks,
// tool tips, gradients, the palette operations against a pane that records
// them, and the picture it paints.
#include "palette_grid.h"

#include "cell_opti.h"
#include "control_command.h"
#include "dlg_optimizer.h"
#include "gdi_palette.h"
#include "pal_op.h"
#include "recording_pane.h"
#include "scripted_prompts.h"
#include "test_application.h"
#include "test_env.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

class Parent final : public QWidget {
public:
    std::vector<UINT> codes;

protected:
    void customEvent(QEvent* event) override {
        if (const qlm::CommandEvent* c = qlm::AsCommand(event)) codes.push_back(c->Code());
    }
};

class PaletteGrid : public ::testing::Test {
protected:
    void SetUp() override {
        qlm::test::TestApplication();
        parent = std::make_unique<Parent>();
        grid = new CPaletteGrid(parent.get());
        grid->resize(242, 102);
        grid->SetFlags(0x17);
        grid->SetPane(&pane);
    }
    void TearDown() override {
        if (palette) DeleteObject(palette);
    }
    // A palette of the colours; entry i at (i, i, i) when none are given.
    void Fill(std::vector<COLORREF> colours, int transparent = -1, int count = 0) {
        if (colours.empty())
            for (int i = 0; i < count; ++i) colours.push_back(RGB(BYTE(i * 7), BYTE(i * 7), BYTE(i * 7)));
        LOGPALETTE log;
        for (COLORREF c : colours) log.palPalEntry.push_back({GetRValue(c), GetGValue(c), GetBValue(c), 0});
        log.palNumEntries = WORD(colours.size());
        if (palette) DeleteObject(palette);
        palette = CreatePalette(&log);
        grid->SetPalette(int(colours.size()), palette, &rules, transparent, FALSE);
        parent->codes.clear();
    }
    QPoint Centre(int index) const {
        const CPoint c = grid->GetCellRect(index).CenterPoint();
        return {c.x, c.y};
    }

    qlm::test::ScopedTestEnv env;
    qlm::test::ScriptedPrompts prompts;
    std::unique_ptr<Parent> parent;
    CPaletteGrid* grid = nullptr;
    qlm::test::RecordingPane pane;
    CPalOP rules;
    HPALETTE palette = 0;
};

TEST_F(PaletteGrid, CellsAndColumnsFollowTheWidth) {
    struct Case { int width, cell, columns; };
    for (const Case c : {Case{242, 9, 26}, Case{100, 3, 30}, Case{300, 11, 26}, Case{34, 1, 26},
                         Case{33, 0, 26}}) {
        const auto layout = CPaletteGrid::ComputeLayout(c.width, 108);
        EXPECT_EQ(layout.cellWidth, c.cell) << c.width;
        EXPECT_EQ(layout.columns, c.columns) << c.width;
        EXPECT_EQ(layout.cellHeight, 10);
    }
    Fill({}, -1, 40);
    const CRect r = grid->GetCellRect(27);
    EXPECT_EQ(r.left, 4 + 9);
    EXPECT_EQ(r.top, 4 + 9);
    EXPECT_EQ(r.Width(), 9);
}

TEST_F(PaletteGrid, MouseSelectionRules) {
    Fill({}, -1, 12);
    for (int i : {3, 8, 5}) grid->Select(i);
    ASSERT_EQ(grid->GetCurrentIndex(), 5);
    grid->LeftPress(Centre(5), CPaletteGrid::kKeyControl);
    EXPECT_EQ(grid->SelectedEntries(), (std::vector<int>{3, 8}));
    EXPECT_EQ(grid->GetCurrentIndex(), 3);
    EXPECT_EQ(parent->codes, std::vector<UINT>{3});

    // Shift extends from the current entry, which stays current.
    grid->LeftPress(Centre(6), 0);
    EXPECT_EQ(grid->SelectedEntries(), std::vector<int>{6});
    grid->LeftPress(Centre(2), CPaletteGrid::kKeyShift);
    EXPECT_EQ(grid->SelectedEntries(), (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(grid->GetCurrentIndex(), 6);
    EXPECT_EQ(grid->GetSelectedCount(), 5);

    // A click beside the cells clears the selection; the border line of a
    // cell is no hit.
    parent->codes.clear();
    grid->LeftPress(QPoint(240, 100), 0);
    EXPECT_EQ(grid->GetSelectedCount(), 0);
    EXPECT_EQ(grid->GetCurrentIndex(), -1);
    EXPECT_EQ(parent->codes, std::vector<UINT>{3});
    const CRect r = grid->GetCellRect(1);
    grid->LeftPress(QPoint(r.left, r.top + 4), 0);
    EXPECT_EQ(grid->GetSelectedCount(), 0);

    // A new palette clears the selection and says so.
    grid->Select(4);
    parent->codes.clear();
    grid->SetPalette(12, palette, &rules, -1, FALSE);
    EXPECT_EQ(grid->GetSelectedCount(), 0);
    EXPECT_EQ(parent->codes, std::vector<UINT>{3});
}

TEST_F(PaletteGrid, DoubleClickOpensTheColourDialogOnlyForColours) {
    Fill({RGB(10, 20, 30), RGB(0, 0, 0), RGB(255, 255, 255)}, 2);
    grid->DoubleClick(Centre(2));
    EXPECT_EQ(grid->SelectedEntries(), std::vector<int>{2});
    EXPECT_TRUE(grid->IsTransparentSelected());
    EXPECT_TRUE(parent->codes.empty());

    grid->Select(-1);
    parent->codes.clear();
    grid->DoubleClick(Centre(0));
    EXPECT_EQ(parent->codes, std::vector<UINT>{7});
    prompts.colorAnswers.push_back(RGB(1, 2, 3));
    grid->EditWithDialog();
    ASSERT_EQ(prompts.colorRequests.size(), 1u);
    EXPECT_EQ(prompts.colorRequests[0].color, RGB(10, 20, 30));
    EXPECT_TRUE(prompts.colorRequests[0].fullOpen);
    EXPECT_EQ(grid->Marks(0) & 2, 2);
    EXPECT_EQ(pane.calls, std::vector<std::string>{"Reoptimize"});
    EXPECT_TRUE(pane.cell.m_palEdits.IsEqual(rules));
}

TEST_F(PaletteGrid, WebSafeMarkAndToolTip) {
    Fill({RGB(51, 102, 255), RGB(50, 102, 255), 0, 0, 0, RGB(12, 34, 56)});
    EXPECT_TRUE(grid->IsWebSafe(0));
    EXPECT_FALSE(grid->IsWebSafe(1));
    std::string text;
    CRect rect;
    EXPECT_EQ(grid->ToolTipAt(Centre(5), &text, &rect), 40306);
    EXPECT_EQ(text, "索引:5 (R:12 G:34 B:56)");
    EXPECT_EQ(rect.left, grid->GetCellRect(5).left);
    EXPECT_EQ(grid->ToolTipAt(QPoint(230, 90), &text, &rect), 0);
}

TEST_F(PaletteGrid, GradientChannels) {
    struct Case { COLORREF start, end; std::vector<COLORREF> middle; };
    for (const Case& c : {Case{RGB(0, 0, 0), RGB(255, 255, 255),
                               {RGB(63, 63, 63), RGB(126, 126, 126), RGB(189, 189, 189)}},
                          Case{RGB(255, 0, 0), RGB(0, 0, 0),
                               {RGB(193, 0, 0), RGB(130, 0, 0), RGB(67, 0, 0)}}}) {
        const auto colours = CPaletteGrid::GradientColors(c.start, c.end, 5);
        ASSERT_EQ(colours.size(), 5u);
        EXPECT_EQ(colours.front(), c.start);
        EXPECT_EQ(colours.back(), c.end);
        EXPECT_EQ(std::vector<COLORREF>(colours.begin() + 1, colours.end() - 1), c.middle);
    }

    // Through the dialog: the first and last selected entries start it.
    Fill({}, -1, 8);
    for (int i : {1, 2, 3, 4, 6}) grid->Select(i);
    prompts.gradientAnswers.push_back(std::pair{RGB(0, 0, 0), RGB(255, 255, 255)});
    grid->Gradient();
    ASSERT_EQ(prompts.gradientRequests.size(), 1u);
    EXPECT_EQ(prompts.gradientRequests[0].startColor, RGB(7, 7, 7));
    EXPECT_EQ(prompts.gradientRequests[0].endColor, RGB(42, 42, 42));
    EXPECT_EQ(pane.calls, std::vector<std::string>{"Reoptimize"});
    EXPECT_TRUE(pane.cell.m_palEdits.IsEqual(rules));
    for (int i : {1, 2, 3, 4, 6}) EXPECT_EQ(grid->Marks(i) & 2, 2) << i;

    // Cancelled: nothing changes.
    pane.calls.clear();
    grid->Gradient();
    EXPECT_TRUE(pane.calls.empty());
}

TEST_F(PaletteGrid, OperationsReachThePaneWithTheRulesCopied) {
    Fill({RGB(10, 0, 0), RGB(20, 0, 0), RGB(30, 0, 0), RGB(40, 0, 0)});
    // A new lock changes no colour: repaint and code 6.
    grid->Select(1);
    grid->Lock();
    EXPECT_TRUE(pane.calls.empty());
    EXPECT_EQ(parent->codes.back(), 6u);
    EXPECT_EQ(grid->Marks(1) & 1, 1);
    EXPECT_TRUE(pane.cell.m_palEdits.IsEqual(rules));
    EXPECT_TRUE(grid->GetSelectionSummary().allLocked);

    // Add is refused for a colour that is already an entry.
    grid->Add(RGB(30, 0, 0));
    EXPECT_TRUE(pane.calls.empty());
    grid->Add(RGB(33, 0, 0));
    EXPECT_EQ(pane.calls, std::vector<std::string>{"Add " + std::to_string(RGB(33, 0, 0))});

    // Delete hands the unselected entries over, without a name.
    pane.calls.clear();
    grid->Select(2);
    grid->Delete();
    EXPECT_EQ(pane.calls, std::vector<std::string>{"SetPalette"});
    EXPECT_EQ(pane.handed, (std::vector<COLORREF>{RGB(10, 0, 0), RGB(40, 0, 0)}));
    EXPECT_FALSE(pane.handedName);

    // Replace edits the current entry with the working colour; on an edited
    // entry it gives the original back.
    pane.calls.clear();
    grid->Select(-1);
    grid->Select(0);
    grid->Replace(RGB(0, 0, 200));
    EXPECT_EQ(grid->Marks(0) & 2, 2);
    // The pane's new palette carries the edited colour.
    Fill({RGB(0, 0, 200), RGB(40, 0, 0)});
    grid->Select(0);
    EXPECT_EQ(grid->Marks(0) & 2, 2);
    grid->Replace(RGB(0, 0, 200));
    EXPECT_EQ(grid->Marks(0) & 2, 0);
    EXPECT_EQ(pane.calls, (std::vector<std::string>{"Reoptimize", "Reoptimize"}));
    EXPECT_TRUE(pane.cell.m_palEdits.IsEqual(rules));
}

TEST_F(PaletteGrid, PaintsMarksFramesAndTheTransparentCell) {
    grid->resize(242 + 26 * 5, 108 + 50); // cells of 14 x 15
    std::vector<COLORREF> colours(6, RGB(10, 20, 200));
    colours[2] = RGB(51, 102, 153);
    Fill(colours, 5);
    grid->Select(1);
    grid->Lock();
    grid->Select(-1);
    grid->Select(3);
    grid->Replace(RGB(90, 90, 90));
    grid->Select(-1);
    grid->Select(4);
    grid->SetHover(0);
    const QImage image = grid->grab().toImage();
    std::filesystem::create_directories(QLM_SCREENSHOT_DIR);
    image.save(QString(QLM_SCREENSHOT_DIR) + "/palette-grid.png");
    auto at = [&](int x, int y) { return image.pixelColor(x, y).rgb() & 0xFFFFFF; };

    const CRect c0 = grid->GetCellRect(0), c1 = grid->GetCellRect(1), c2 = grid->GetCellRect(2);
    const CRect c3 = grid->GetCellRect(3), c4 = grid->GetCellRect(4), c5 = grid->GetCellRect(5);
    EXPECT_EQ(at(c0.left, c0.top), 0x000000u);             // cell frame
    EXPECT_EQ(at(c0.left + 1, c0.top + 4), 0xFFFF00u);     // hover frame
    EXPECT_EQ(at(c0.left + 5, c0.top + 5), 0x0A14C8u);     // the colour
    // Lock mark at the bottom right: black centre, white edge middles.
    EXPECT_EQ(at(c1.right - 2, c1.bottom - 2), 0x000000u);
    EXPECT_EQ(at(c1.right - 2, c1.bottom - 3), 0xFFFFFFu);
    // Edit mark at the bottom left: the opposite pattern.
    EXPECT_EQ(at(c3.left + 2, c3.bottom - 2), 0xFFFFFFu);
    EXPECT_EQ(at(c3.left + 2, c3.bottom - 3), 0x000000u);
    // Web-safe mark at the top middle.
    const int m = (c2.left + c2.right + 1) / 2;
    EXPECT_EQ(at(m - 2, c2.top), 0x000000u);
    EXPECT_EQ(at(m - 1, c2.top), 0xFFFFFFu);
    EXPECT_EQ(at(m - 1, c2.top + 2), 0xFFFFFFu);
    // Selection: white on the inner rectangle, black one further in.
    EXPECT_EQ(at(c4.left + 1, c4.top + 5), 0xFFFFFFu);
    EXPECT_EQ(at(c4.left + 2, c4.top + 5), 0x000000u);
    // The transparent cell: 3-pixel squares of white and 0xCCCCCC.
    EXPECT_EQ(at(c5.left + 1, c5.top + 1), 0xFFFFFFu);
    EXPECT_EQ(at(c5.left + 4, c5.top + 1), 0xCCCCCCu);
    EXPECT_EQ(at(c5.left + 4, c5.top + 4), 0xFFFFFFu);
}

} // namespace
