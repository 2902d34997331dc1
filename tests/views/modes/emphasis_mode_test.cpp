// The emphasis-area mode: entering it, its tool driven with the mouse in the
// original pane, and the area commands of the emphasis-area page.
#include "opt_modes_support.h"

#include "auto_width_combo.h"
#include "cell_image_source.h"
#include "cell_java.h"
#include "cell_opti.h"
#include "emphasis_area.h"
#include "emphasis_mode.h"
#include "q32comm.h"
#include "rollover_state.h"
#include "shape_circle.h"
#include "shape_oval.h"
#include "shape_rect.h"
#include "test_env.h"
#include "view_test_support.h"

#include <memory>
#include <string>
#include <vector>

namespace qlm::test {
namespace {

constexpr COLORREF kGround = RGB(200, 200, 200);
constexpr COLORREF kBlock = RGB(10, 60, 200);
constexpr COLORREF kSpot = RGB(250, 20, 20);

// A grey ground, a uniform 20 x 20 block over pixels 30..49 and a 5 x 5 spot
// at 70..74, 10..14.
COLORREF Scene(int x, int y) {
    if (x >= 30 && x < 50 && y >= 30 && y < 50) return kBlock;
    if (x >= 70 && x < 75 && y >= 10 && y < 15) return kSpot;
    return kGround;
}

// Copies the sides into a plain RECT, the form in which the expected values are written and which
// Equal takes.
RECT Rect(const CQShape* shape) {
    const CRect& r = shape->GetRect();
    return RECT{r.left, r.top, r.right, r.bottom};
}

// Compares side by side because RECT is a plain struct without an equality operator. A failed
// check shows only false, not the coordinates.
bool Equal(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class EmphasisAreaModeTest : public ModeFixture {
protected:
    // The picture must be loaded before the mode is entered, and the area is fetched only once the
    // mode is ready. A failing assert leaves just this helper, so the test would go on with mode
    // or area still null.
    void Enter() {
        Picture(100, 50, 1, 1, Scene);
        ASSERT_TRUE(pane->SetMode(1));
        mode = CEmphasisAreaMode::GetInstance();
        ASSERT_NE(mode, nullptr);
        ASSERT_TRUE(mode->IsReady());
        area = mode->GetArea();
        ASSERT_NE(area, nullptr);
    }
    // Both pointers are borrowed from the mode's single instance and stay null until Enter or the
    // test itself sets them.
    CEmphasisAreaMode* mode = nullptr;
    CLMEArea* area = nullptr;
};

// A cell away from the origin of a photo cut into six: the pane shows and
// takes that cell's own part, shapes are kept in document coordinates inside
// the cell, and only that cell's output changes.
TEST_F(EmphasisAreaModeTest, TheBottomRightCellShowsAndTakesItsOwnPart) {
    // Two rows of three cells make each cell 100 x 100. Cell 5 is row 1, column 2, so its origin
    // is (200, 100), and that offset is what separates pane from document coordinates below.
    Picture(300, 200, 2, 3, Photo);
    for (int i = 0; i < doc.GetCellCount(); ++i) doc.GetCell(i)->Opti().format = 0;
    navigator->SelectCell(5);
    pane->Refresh(TRUE);
    // Every cell's output in the normal mode's table, the selected cell in view.
    ASSERT_EQ(pane->GetFrameList()->GetCount(), 6);
    std::vector<std::string> before;
    // The contents are kept in the order of Files(), so index i stands for the same cell when the
    // files are compared after the edit.
    for (const std::string& file : Files()) before.push_back(ReadFileBytes(file));
    const CRect box = Original()->FrameBoxRect();
    EXPECT_FALSE(box.IsRectEmpty());
    EXPECT_TRUE(Original()->ClientArea().contains(QPoint(int(box.left), int(box.top))))
        << box.left << "," << box.top;

    ASSERT_TRUE(pane->SetMode(1));
    EXPECT_EQ(pane->GetFrameList()->GetCount(), 1);
    mode = CEmphasisAreaMode::GetInstance();
    ASSERT_TRUE(mode->IsReady());
    area = mode->GetArea();
    mode->SetLevels(90, 80);
    int w = 0, h = 0;
    Original()->GetImageSize(&w, &h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 100);
    // The yellow bar of the photo lies at 200..289, 130..159: inside this
    // cell at 0..89, 30..59.
    const QImage shot = Grab(*Original());
    // Pane point (50, 40) is document point (250, 140), which is inside the bar.
    EXPECT_EQ(QColor(shot.pixel(At(50, 40))), QColor(240, 200, 40));
    // A COLORREF keeps red in its lowest byte, so the three masks unpack it in the order QColor
    // takes. Pane point (5, 5) is compared with the photo at (205, 105).
    EXPECT_EQ(QColor(shot.pixel(At(5, 5))).rgb(), QColor(Photo(205, 105) & 0xFF,
                                                         (Photo(205, 105) >> 8) & 0xFF,
                                                         (Photo(205, 105) >> 16) & 0xFF).rgb());

    UseTool(kCmdToolRectangle);
    Move(At(30, 20), false);
    EXPECT_EQ(status.status[2], "x:230, y:120");
    Drag(At(10, 10), At(60, 50));
    ASSERT_EQ(area->GetShapeCount(), 1);
    const RECT drawn = Rect(area->GetShape(0));
    // The drag runs from (10, 10) to (60, 50) in the pane; adding the cell's origin (200, 100)
    // gives the stored rectangle.
    EXPECT_TRUE(Equal(drawn, RECT{210, 110, 260, 150}));
    const RECT cell = doc.GetCell(5)->GetRect();
    EXPECT_TRUE(drawn.left >= cell.left && drawn.top >= cell.top && drawn.right <= cell.right &&
                drawn.bottom <= cell.bottom);

    // The earlier contents were read in mode 0, so the mode is left before the files are listed
    // again. In mode 1 the frame list has a single item.
    ASSERT_TRUE(pane->SetMode(0));
    const std::vector<std::string> after = Files();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "cell " << i);
        const std::string bytes = ReadFileBytes(after[i]);
        // Empty contents would differ from the old ones and pass the check for cell 5, so they are
        // ruled out first.
        ASSERT_FALSE(bytes.empty());
        if (i == 5) EXPECT_NE(bytes, before[i]);
        else EXPECT_EQ(bytes, before[i]);
    }

    // The select tool finds the shape where it is drawn, and the wand adds
    // the bar's region of this cell in document coordinates.
    ASSERT_TRUE(pane->SetMode(1));
    UseTool(kCmdToolSelect);
    // The press at (30, 30) is document point (230, 130), inside the shape. The move by (5, 2)
    // takes 210 to 215 and 110 to 112 without changing the size.
    Drag(At(30, 30), At(35, 32));
    EXPECT_TRUE(Equal(Rect(area->GetShape(0)), RECT{215, 112, 265, 152}));
    UseTool(kCmdToolWand);
    UiSettings.emphasisTolerance = 0;
    // This is document point (280, 155), which lies in the bar but outside the moved shape, whose
    // right side is at 265.
    Click(At(80, 55));
    ASSERT_EQ(area->GetShapeCount(), 2);
    EXPECT_TRUE(Equal(Rect(area->GetShape(1)), RECT{200, 130, 289, 159}));

    // Cell 0 again: its own part at the origin, the mode loaded anew.
    navigator->SelectCell(0);
    // The cell change is passed to the pane while mode 1 stays on. The instance is then asked for
    // again instead of going through the pointers taken for cell 5.
    pane->OnCellChanged(TRUE);
    ASSERT_TRUE(CEmphasisAreaMode::GetInstance()->IsReady());
    EXPECT_EQ(CEmphasisAreaMode::GetInstance()->GetOrigin().x, 0);
    EXPECT_EQ(CEmphasisAreaMode::GetInstance()->GetWidth(), 100);
}

// Both cases give the mode a source 5 pixels wide, once as the whole document and once as an image
// loaded into a cell of a larger one. Entering must fail with one report and leave the program
// usable.
TEST_F(EmphasisAreaModeTest, SmallSourcesLeaveTheModeNotReady) {
    struct Case {
        const char* name;
        int width, height, columns;
        bool externalCell;
    } cases[] = {{"a 5 x 40 document", 5, 40, 1, false},
                 {"a kind-1 cell with a 5 x 40 image", 10, 40, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture(c.width, c.height, 1, c.columns, [](int, int) { return kGround; });
        if (c.externalCell)
            LoadIntoCell(0, 5, 40);
        // Cleared in every round so that the count of one below belongs to this case alone.
        status.failures.clear();
        // The rectangle tool is chosen beforehand so that the fall back to the select tool can be
        // seen after the failure.
        UseTool(kCmdToolRectangle);
        EXPECT_FALSE(pane->SetMode(1));
        EXPECT_EQ(c32GetDLLErrInfo().id, 20102u);
        ASSERT_EQ(status.failures.size(), 1u);
        EXPECT_EQ(status.failures[0], std::make_pair(UINT(20020), 105));
        EXPECT_EQ(doc.GetCurrentTool(), int(kCmdToolSelect));
        EXPECT_FALSE(CEmphasisAreaMode::GetInstance()->IsReady());
        // The normal mode must still be reachable after a refused one, and the next case starts
        // from it.
        EXPECT_TRUE(pane->SetMode(0));
    }
}

// The items of modes 1 and 2: the one entry whose picture they edit.
TEST_F(EmphasisAreaModeTest, FrameListsOfTheModes) {
    Picture(100, 50, 1, 2, Scene);
    // Cell 0 gets an image of its own while cell 1 keeps its part of the document, so both kinds
    // of source are covered.
    LoadIntoCell(0, 50, 50);
    struct Case {
        int cell;
        int items, current;
    } cases[] = {{1, 1, 0}, {0, 1, 0}};
    for (int mode : {1, 2})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " cell " << c.cell);
            navigator->SelectCell(c.cell);
            ASSERT_TRUE(pane->SetMode(mode));
            EXPECT_EQ(pane->GetFrameList()->GetCount(), c.items);
            EXPECT_EQ(pane->GetFrameList()->GetCurrent(), c.current);
            // Back to mode 0 each time, so the next cell is selected there and the mode under test
            // is really entered again.
            ASSERT_TRUE(pane->SetMode(0));
        }
}

// The items on the rollover image of cell 0's entry, by the cells the entry
// changes: in multiple-cell scope mode 0 lists every cell unless the entry
// changes another cell, which makes it take the one cell; modes 1 and 2, and
// every mode in single-cell scope, have one item.
TEST_F(EmphasisAreaModeTest, FrameListsOnTheRolloverImage) {
    struct Case {
        const char* name;
        bool multiple;
        std::vector<int> targets;
        // Indexed by mode number: {2, 1, 1} means two items in mode 0 and one each in modes 1 and
        // 2.
        int items[3], current[3]; // by mode
    } cases[] = {
        {"multiple-cell scope, the cell itself", true, {0}, {2, 1, 1}, {0, 0, 0}},
        {"multiple-cell scope, itself and another cell", true, {0, 1}, {1, 1, 1}, {0, 0, 0}},
        {"multiple-cell scope, another cell", true, {1}, {1, 1, 1}, {0, 0, 0}},
        {"single-cell scope, another cell", false, {1}, {1, 1, 1}, {0, 0, 0}},
        {"single-cell scope, itself and another cell", false, {0, 1}, {1, 1, 1}, {0, 0, 0}},
    };
    const int event = kRolloverOver;
    const auto opaque = [](int, int) { return 255; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture(100, 50, 1, 2, Scene);
        doc.SetMultiCellRollover(c.multiple ? TRUE : FALSE);
        CRolloverState& entry = doc.GetCell(0)->Java().Entry(event);
        // The target table is sized to the cell count before any flag is set in it.
        ASSERT_TRUE(entry.ResetTargets(doc.GetCellCount(), -1));
        for (int target : c.targets) entry.SetTargetFlag(target, 1);
        // In multiple-cell scope one page-sized image, held by the document for the event, serves
        // all targets. In single-cell scope each target gets a 40 x 40 picture of its own, which
        // the entry takes over.
        if (c.multiple) {
            CLMBaseImage& state = doc.RolloverStateImage(event);
            ASSERT_GT(state.LoadChecked(MaskPng("page-over.png", 100, 50, opaque).c_str()), 0);
            ASSERT_TRUE(doc.InvalidateImages(4, &state));
        } else {
            for (int target : c.targets) {
                auto picture = std::make_unique<CCellImageSource>();
                ASSERT_TRUE(picture->LoadFile(MaskPng("over.png", 40, 40, opaque).c_str()));
                ASSERT_TRUE(entry.SetTargetImage(target, std::move(picture)));
            }
        }
        // The navigator is refilled after the entry has changed; the type list must then offer two
        // choices, the second being the rollover image.
        Refill();
        navigator->SelectCell(0);
        auto* types = navigator->TypeCombo();
        ASSERT_EQ(types->count(), 2);
        types->setCurrentIndex(1);
        // Setting the index from code is not a user's choice, so the handler is called directly.
        navigator->OnTypeChosen();
        ASSERT_EQ(navigator->GetImageType(), kSourceRollover);
        // The first changed cell is the one chosen: 0 for {0, 1}, but 1 for {1}, although cell 0
        // is the selected one.
        ASSERT_EQ(navigator->GetRolloverTarget(), c.targets[0]);
        // Mode 0 comes last, so it is entered from an editing mode and then refreshed before its
        // items are counted.
        for (int mode : {1, 2, 0}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode);
            ASSERT_TRUE(pane->SetMode(mode));
            if (mode == 0) pane->Refresh(TRUE);
            EXPECT_EQ(pane->GetFrameList()->GetCount(), c.items[mode]);
            EXPECT_EQ(pane->GetFrameList()->GetCurrent(), c.current[mode]);
        }
    }
}

TEST_F(EmphasisAreaModeTest, ReadyWithTheWholeImageAndItsStatus) {
    Enter();
    for (int id : {32789, 32792, 32793, 32794, 32795, 32798})
        EXPECT_TRUE(pane->IsToolAllowed(id)) << id;
    for (int id : {32796, 32797}) EXPECT_FALSE(pane->IsToolAllowed(id)) << id;
    int w = 0, h = 0;
    Original()->GetImageSize(&w, &h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    // The whole working image, the block at its own place.
    const QImage shot = Grab(*Original());
    const QPoint block = At(40, 40);
    EXPECT_EQ(QColor(shot.pixel(block)), QColor(10, 60, 200));
    EXPECT_EQ(QColor(shot.pixel(At(5, 5))), QColor(200, 200, 200));

    UseTool(kCmdToolRectangle);
    Move(At(35, 20), false);
    // A single cell starts at the document's origin, so pane and document coordinates agree here.
    EXPECT_EQ(status.status[2], "x:35, y:20");
    Drag(At(10, 10), At(50, 40));
    // The text gives the top left corner and then the size: 50 - 10 is 40 wide and 40 - 10 is 30
    // high.
    EXPECT_EQ(status.status[1], "区域: (10,10) - (40x30)");
}

TEST_F(EmphasisAreaModeTest, RectangleAndCircleDragsAddShapes) {
    Enter();
    UseTool(kCmdToolRectangle);
    const int undo = UndoCount();
    // Remembers the output files so that Rewritten can tell whether the new shape caused them to
    // be written again.
    NoteFiles();
    Drag(At(10, 10), At(50, 40));
    ASSERT_EQ(area->GetShapeCount(), 1);
    EXPECT_TRUE(Equal(Rect(area->GetShape(0)), RECT{10, 10, 50, 40}));
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(UndoName(), "重点区域");
    EXPECT_TRUE(Rewritten());
    EXPECT_TRUE(doc.IsModified());

    // The same rectangle again: nothing added, no message, no undo record.
    const std::size_t boxes = prompts.boxes.size();
    Drag(At(10, 10), At(50, 40));
    EXPECT_EQ(area->GetShapeCount(), 1);
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(prompts.boxes.size(), boxes);

    // A drag shorter than 6 pixels leaves a 6 x 6 shape; a click adds none.
    Drag(At(60, 5), At(62, 8));
    ASSERT_EQ(area->GetShapeCount(), 2);
    // The drag covers only 2 x 3 pixels, so the right side becomes 60 + 6 and the bottom 5 + 6,
    // with the starting corner kept.
    EXPECT_TRUE(Equal(Rect(area->GetShape(1)), RECT{60, 5, 66, 11}));
    Click(At(80, 30));
    EXPECT_EQ(area->GetShapeCount(), 2);
    EXPECT_EQ(UndoCount(), undo + 2);

    UseTool(kCmdToolCircle);
    Drag(At(10, 10), At(50, 30));
    ASSERT_EQ(area->GetShapeCount(), 3);
    const CQShape* oval = area->GetShape(2);
    EXPECT_NE(dynamic_cast<const CQOval*>(oval), nullptr);
    // A drag of 40 x 20 is not round. Checking both types pins down the oval even if one class
    // derives from the other.
    EXPECT_EQ(dynamic_cast<const CQCircle*>(oval), nullptr);
    EXPECT_TRUE(Equal(Rect(oval), RECT{10, 10, 50, 30}));

    // Esc during a drag: nothing is added.
    UseTool(kCmdToolRectangle);
    // Press and move are sent without a release, so the drag is still open when its state is read
    // and Esc arrives.
    Press(At(70, 20));
    Move(At(90, 45));
    auto* tool = dynamic_cast<CEmphasisAreaTool*>(Tool());
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->GetDragState(), kAreaNewDragging);
    Key(Qt::Key_Escape);
    EXPECT_EQ(tool->GetDragState(), kAreaIdle);
    // The release that follows Esc must not finish the cancelled drag.
    Release(At(90, 45));
    EXPECT_EQ(area->GetShapeCount(), 3);
    // Three records stand for the rectangle, the small rectangle and the oval. Undoing takes off
    // the last, which leaves two shapes.
    EXPECT_EQ(UndoCount(), undo + 3);
    doc.OnEditUndo();
    EXPECT_EQ(area->GetShapeCount(), 2);
}

TEST_F(EmphasisAreaModeTest, PolygonsMovesAndDeletes) {
    Enter();
    const int undo = UndoCount();
    UseTool(kCmdToolPolygon);
    // Closed after two points: discarded.
    Click(At(10, 10));
    Click(At(40, 10));
    // The double click on the last point closes the polygon without adding a point, so two clicks
    // remain two points.
    DoubleClick(At(40, 10));
    Release(At(40, 10));
    EXPECT_EQ(area->GetShapeCount(), 0);
    EXPECT_EQ(UndoCount(), undo);
    // Three points make a polygon.
    Click(At(10, 10));
    Click(At(40, 10));
    Click(At(25, 40));
    DoubleClick(At(25, 40));
    Release(At(25, 40));
    ASSERT_EQ(area->GetShapeCount(), 1);
    // The points (10, 10), (40, 10) and (25, 40) are stored as a polygon, and this is the box
    // round them.
    EXPECT_TRUE(Equal(Rect(area->GetShape(0)), RECT{10, 10, 40, 40}));
    EXPECT_EQ(UndoCount(), undo + 1);

    // The select tool drags the shape by (5, 3), pressed inside it away
    // from its handles.
    UseTool(kCmdToolSelect);
    // At y = 22 the triangle runs from x = 16 to x = 34, so the press at x = 25 is well inside it.
    Drag(At(25, 22), At(30, 25));
    EXPECT_TRUE(Equal(Rect(area->GetShape(0)), RECT{15, 13, 45, 43}));
    EXPECT_EQ(UndoCount(), undo + 2);
    EXPECT_EQ(UndoName(), "重点区域");
    doc.OnEditUndo();
    EXPECT_TRUE(Equal(Rect(area->GetShape(0)), RECT{10, 10, 40, 40}));

    // Nothing is clicked between the undo and this key, so the shape must still be the selected
    // one after its move was taken back.
    Key(Qt::Key_Delete);
    EXPECT_EQ(area->GetShapeCount(), 0);
    EXPECT_EQ(UndoName(), "重点区域");
    doc.OnEditUndo();
    EXPECT_EQ(area->GetShapeCount(), 1);
}

TEST_F(EmphasisAreaModeTest, WandAddsTheRegionOnce) {
    Enter();
    UseTool(kCmdToolWand);
    const int undo = UndoCount();
    Click(At(35, 35));
    ASSERT_EQ(area->GetShapeCount(), 1);
    EXPECT_NE(dynamic_cast<const CQRect*>(area->GetShape(0)), nullptr);
    // The wand's right and bottom are the last pixels of the region, 49 and not 50, whereas a drag
    // stores the point of release.
    EXPECT_TRUE(Equal(Rect(area->GetShape(0)), RECT{30, 30, 49, 49}));
    EXPECT_EQ(UndoCount(), undo + 1);
    // Another point of the same block yields the same rectangle, which is dropped without a
    // message or an undo record.
    Click(At(40, 45));
    EXPECT_EQ(area->GetShapeCount(), 1);
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_TRUE(prompts.boxes.empty());
    // The 5 x 5 spot is refused with a message. Unlike a short drag, a small region is not widened
    // to 6 x 6.
    Click(At(72, 12));
    EXPECT_EQ(area->GetShapeCount(), 1);
    EXPECT_TRUE(BoxShown("无法创建新的重点区域 - 选定区域太小。"));
}

TEST_F(EmphasisAreaModeTest, AreaCommands) {
    Enter();
    mode->SetLevels(60, 90);
    EXPECT_EQ(area->GetLevel1(), 60);
    EXPECT_EQ(area->GetLevel2(), 90);

    // Two opaque rectangles in a transparent PNG: two shapes, one record.
    const std::string twoRects = MaskPng("two.png", 100, 50, [](int x, int y) {
        const bool a = x >= 5 && x < 25 && y >= 5 && y < 20;
        const bool b = x >= 60 && x < 90 && y >= 25 && y < 45;
        return a || b ? 255 : 0;
    });
    // Counted after SetLevels, so the steps below measure only the import and the clearing.
    const int undo = UndoCount();
    EXPECT_TRUE(mode->ImportAreaFromFile(twoRects.c_str()));
    ASSERT_EQ(area->GetShapeCount(), 2);
    EXPECT_EQ(UndoCount(), undo + 1);
    // The mask covers x from 5 up to but not including 25, and the shape's right side is the last
    // opaque pixel, 24. The other sides follow the same rule.
    EXPECT_TRUE(Equal(Rect(area->GetShape(0)), RECT{5, 5, 24, 19}));
    EXPECT_TRUE(Equal(Rect(area->GetShape(1)), RECT{60, 25, 89, 44}));

    // Not an image: 20047, nothing changed.
    const std::string text = env.WorkDir() + "/notes.png";
    // The name ends in .png but the content is text, so the import has to fail on what is in the
    // file.
    std::FILE* f = std::fopen(text.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("no picture here", f);
    std::fclose(f);
    EXPECT_FALSE(mode->ImportAreaFromFile(text.c_str()));
    EXPECT_TRUE(BoxShown("无法从此文件创建重点区域形状。"));
    EXPECT_EQ(area->GetShapeCount(), 2);
    EXPECT_EQ(UndoCount(), undo + 1);

    NoteFiles();
    mode->ClearAreas();
    EXPECT_EQ(area->GetShapeCount(), 0);
    // One record is from the import and one from the clearing; the failed import added none.
    EXPECT_EQ(UndoCount(), undo + 2);
    EXPECT_EQ(UndoName(), "重点区域");
    EXPECT_TRUE(Rewritten());
    // Clearing is a single record, so one undo brings both shapes back.
    doc.OnEditUndo();
    EXPECT_EQ(area->GetShapeCount(), 2);
}

TEST_F(EmphasisAreaModeTest, ScreenshotOfShapesAndHandles) {
    Picture(320, 200, 1, 1, Photo);
    ASSERT_TRUE(pane->SetMode(1));
    area = CEmphasisAreaMode::GetInstance()->GetArea();
    UseTool(kCmdToolRectangle);
    // The three shapes are drawn on separate parts of the picture, so no press lands on a shape
    // that is already there.
    Drag(At(20, 20), At(120, 90));
    UseTool(kCmdToolPolygon);
    Click(At(180, 20));
    Click(At(300, 40));
    Click(At(240, 180));
    DoubleClick(At(240, 180));
    Release(At(240, 180));
    UseTool(kCmdToolCircle);
    Drag(At(40, 110), At(150, 185));
    ASSERT_EQ(area->GetShapeCount(), 3);
    // Counted from zero, this is the oval: the shape added last is the current one.
    EXPECT_EQ(area->GetCurrent(), 2);
    // repaint() draws at once, without waiting for the event loop, so the pane is up to date
    // before the parent is grabbed.
    Original()->repaint();
    EXPECT_TRUE(SaveScreenshot(Grab(parent), "emphasis_mode.png"));
}

} // namespace
} // namespace qlm::test
