/*
 * Exercises undo and redo of a document through the same handlers the menu uses. A change is
 * recorded before it is made, so the item holds the old state; undoing it puts that state back and
 * leaves a redo partner holding the state it replaced. The tests cover the limits and order of the
 * two lists, the menu texts, and what comes back for properties, lines, image sources, areas,
 * masks and crops. Failures have to show a message and empty both lists while the document stays
 * usable.
 */
#include "archive.h"
#include "cmd_ui.h"
#include "command_ids.h"
#include "doc_test_support.h"
#include "main_resources.h"
#include "message.h"
#include "scripted_prompts.h"
#include "shape_rect.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

namespace {

RECT Rc(int l, int t, int r, int b) {
    return RECT{l, t, r, b};
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class DocUndoTest : public ::testing::Test {
protected:
    // Registered before a test body runs, because the tests compare menu texts and messages word
    // for word.
    DocUndoTest() { qlm::RegisterMainResources(); }

    // A 100 x 60 image cut by a vertical line at 50 into two cells.
    void Open() {
        // A failed ASSERT in a helper leaves only the helper, so the tests wrap this call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(qlm::test::MakeBlankGrid(doc, 100, 60, 1, 2));
        ASSERT_EQ(doc.GetCellCount(), 2);
    }
    void SetAlt(int cell, const std::string& alt) { doc.GetCell(cell)->Prop().m_alt = alt; }
    std::string Alt(int cell) const { return doc.GetCell(cell)->Prop().m_alt; }
    // Records an ALT change of the current cell, as the property pages do.
    void ChangeAlt(const std::string& alt) {
        // The order matters: recording after the assignment would store the new text, and undo
        // would then change nothing.
        doc.RecordUndo(kUndoCellAlt);
        SetAlt(doc.GetCurrentCell(), alt);
    }
    std::string UndoText() {
        // The text comes from the update handler, which writes it into a fresh command object, so
        // nothing carries over from an earlier query.
        CCmdUI ui(kCmdEditUndo);
        doc.OnUpdateEditUndo(ui);
        return ui.GetText();
    }
    std::string RedoText() {
        CCmdUI ui(kCmdEditRedo);
        doc.OnUpdateEditRedo(ui);
        return ui.GetText();
    }
    CCellImageSource* GiveExternalImage(int cell) {
        QImage image(20, 20, QImage::Format_RGB888);
        image.fill(Qt::red);
        // The name depends on the cell alone, so a second call for the same cell overwrites the
        // file but still creates a new source object.
        const std::string path = env.WorkDir() + "/ext" + std::to_string(cell) + ".png";
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        auto source = std::make_unique<CCellImageSource>();
        EXPECT_TRUE(source->LoadFile(path.c_str()));
        // Taken before the move, which leaves the unique_ptr empty. The cell owns the source from
        // then on; the returned pointer is only for looking at it.
        CCellImageSource* raw = source.get();
        doc.GetCell(cell)->SetExternalSource(std::move(source));
        doc.GetCell(cell)->SetKind(kCellExternalImage);
        return raw;
    }
    // Cells that match the lines one to one, in row-major order.
    void ExpectConsistent() {
        const CSLineMgr* lines = doc.GetLines();
        ASSERT_NE(lines, nullptr);
        // Runs on across the rows, so after the loops it equals the number of cells the lines
        // describe and can be compared with the document's count.
        int index = 0;
        for (int row = 0; row < lines->GetRowCount(); ++row) {
            for (int k = 0; k < lines->GetCellCountInRow(row); ++k, ++index) {
                RECT rect{};
                int rs = 0, cs = 0;
                ASSERT_TRUE(lines->GetCell(row, k, &rect, &rs, &cs));
                ASSERT_NE(doc.GetCell(index), nullptr);
                EXPECT_TRUE(SameRect(doc.GetCell(index)->GetRect(), rect)) << index;
            }
        }
        EXPECT_EQ(doc.GetCellCount(), index);
        EXPECT_GE(doc.GetCurrentCell(), 0);
        EXPECT_LT(doc.GetCurrentCell(), doc.GetCellCount());
    }

    // Destruction runs from the bottom up: the document goes before the host, the prompts and the
    // environment it may still use.
    qlm::test::ScopedTestEnv env;
    qlm::test::ScriptedPrompts prompts;
    qlm::test::RecordingDocHost host;
    ScopedDocHost scopedHost{&host};
    CQSlicerDoc doc;
    // A reference into doc, so it has to be declared after it.
    CUndoManager& undo = doc.UndoManager();
};

TEST_F(DocUndoTest, LimitKeepsTheNewestItems) {
    ASSERT_NO_FATAL_FAILURE(Open());
    undo.SetLimit(3);
    SetAlt(0, "v0");
    // The four items hold v0, v1, v2 and v3. With a limit of 3 the one holding v0 is dropped, so
    // three undos go back to v3, v2 and v1.
    for (const char* alt : {"v1", "v2", "v3", "v4"})
        ChangeAlt(alt);
    EXPECT_EQ(undo.GetUndoCount(), 3);
    for (int i = 0; i < 3; ++i)
        doc.OnEditUndo();
    EXPECT_EQ(Alt(0), "v1"); // the oldest change can no longer be undone
    EXPECT_EQ(undo.GetUndoCount(), 0);
    EXPECT_EQ(undo.GetRedoCount(), 3);
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(DocUndoTest, RedoAndUndoAgainReuseThePartnerOfTheFirstUndo) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SetAlt(0, "a");
    ChangeAlt("b");
    // The first undo applies "a" and creates the partner holding "b". Later rounds swap this same
    // pair between the lists without capturing the document again.
    doc.OnEditUndo();
    EXPECT_EQ(Alt(0), "a");
    doc.OnEditRedo();
    EXPECT_EQ(Alt(0), "b");
    EXPECT_EQ(undo.GetUndoCount(), 1);
    EXPECT_EQ(undo.GetRedoCount(), 0);
    // Unrecorded: a new partner would hold "c", the first one holds "b".
    SetAlt(0, "c");
    doc.OnEditUndo();
    EXPECT_EQ(Alt(0), "a");
    EXPECT_EQ(undo.GetRedoCount(), 1);
    doc.OnEditRedo();
    EXPECT_EQ(Alt(0), "b");
}

TEST_F(DocUndoTest, NewChangeAfterUndoEmptiesRedo) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // The two items hold the empty text and "b". After the undo, recording "d" stores "b" once
    // more, which is why the last undo lands on "b".
    ChangeAlt("b");
    ChangeAlt("c");
    doc.OnEditUndo();
    EXPECT_EQ(undo.GetRedoCount(), 1);
    ChangeAlt("d");
    EXPECT_EQ(undo.GetRedoCount(), 0);
    EXPECT_EQ(undo.GetUndoCount(), 2);
    doc.OnEditRedo(); // nothing to redo
    EXPECT_EQ(Alt(0), "d");
    doc.OnEditUndo();
    EXPECT_EQ(Alt(0), "b"); // "c" is gone for good
}

TEST_F(DocUndoTest, MenuTextsNameTheAction) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // With nothing recorded the text names no action.
    EXPECT_EQ(UndoText(), "撤消(&U)\tCtrl+Z");
    doc.RecordUndo(kUndoCrop);
    EXPECT_EQ(UndoText(), "撤消剪裁(C)(&U)\tCtrl+Z");
    doc.RecordUndo(kUndoAddArea);
    const RECT rect = Rc(1, 1, 9, 9);
    const CQRect shape(&rect, 0, nullptr, 0, 1, 0, 0, 0, 0);
    ASSERT_EQ(doc.ImageMap().AddArea(&shape, nullptr), 1);
    EXPECT_EQ(UndoText(), "撤消添加新区域(&U)\tCtrl+Z");
    // The undone item moves to the redo list, so its action name now shows up in the redo text.
    doc.OnEditUndo();
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(RedoText(), "重复添加新区域(&R)\tCtrl+Y");

    // The last two numbers have no name and must give an empty string.
    const std::pair<int, const char*> names[] = {
        {kUndoClearMap, "擦除所有映射区(A)"},
        {kUndoEvenSlice, "平均切割(E)"},
        {kUndoClearSliceLines, "擦除所有切割线(S)"},
        {kUndoPasteCellProps, "粘贴单元格属性(P)"},
        {kUndoRepeatCellProps, "重复单元格属性(I)"},
        {kUndoResize, "调整大小(R)"},
        {kUndoMoveSliceLine, "移动一条切割线"},
        {kUndoCellAlt, "更改单元格 Alt 文字"},
        {kUndoTransparency, "透明"},
        {kUndoEmphasisArea, "重点区域"},
        {12, ""},
        {45, ""},
    };
    for (const auto& [action, name] : names)
        EXPECT_EQ(UndoActionName(action), name) << action;
}

TEST_F(DocUndoTest, UndoIsDisabledWithoutItemsAndInPreview) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CCmdUI none(kCmdEditUndo);
    doc.OnUpdateEditUndo(none);
    EXPECT_FALSE(none.IsEnabled());
    ChangeAlt("b");
    CCmdUI some(kCmdEditUndo);
    doc.OnUpdateEditUndo(some);
    EXPECT_TRUE(some.IsEnabled());
    // The recorded item is still there; the work mode alone disables the command.
    doc.SetWorkModeValue(kWorkModePreview);
    CCmdUI preview(kCmdEditUndo);
    doc.OnUpdateEditUndo(preview);
    EXPECT_FALSE(preview.IsEnabled());
}

TEST_F(DocUndoTest, AddedAreaIsRemovedByUndoAndAppendedAgainByRedo) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const RECT first = Rc(5, 5, 20, 20), second = Rc(30, 10, 60, 40);
    const CQRect shape1(&first, 0, nullptr, 0, 1, 0, 0, 0, 0);
    const CQRect shape2(&second, 0, nullptr, 0, 1, 0, 0, 0, 0);
    ASSERT_EQ(doc.ImageMap().AddArea(&shape1, nullptr), 1);
    // Recorded while the map holds only the first area, so undo has to take the second one away.
    doc.RecordUndo(kUndoAddArea);
    ASSERT_EQ(doc.ImageMap().AddArea(&shape2, nullptr), 1);
    // Set after recording, so the undo item cannot know this text. Redo can bring it back only if
    // the partner captures the area when the undo runs.
    doc.ImageMap().GetArea(1)->SetAlt("second");

    // Forgets the calls made so far, so the SetWorkMode entry checked below must come from the
    // undo itself.
    host.calls.clear();
    doc.OnEditUndo();
    ASSERT_EQ(doc.ImageMap().GetCount(), 1);
    EXPECT_TRUE(doc.ImageMap().GetArea(0)->GetShape()->IsEqual(&shape1));
    EXPECT_EQ(doc.ImageMap().GetCurrent(), 0);
    EXPECT_TRUE(host.Called("SetWorkMode 2"));
    doc.OnEditRedo();
    ASSERT_EQ(doc.ImageMap().GetCount(), 2);
    EXPECT_TRUE(doc.ImageMap().GetArea(1)->GetShape()->IsEqual(&shape2));
    EXPECT_EQ(doc.ImageMap().GetArea(1)->GetAlt(), "second");
    EXPECT_EQ(doc.ImageMap().GetCurrent(), 1);
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(DocUndoTest, UndoingALineMoveKeepsLiveExternalImagesResized) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CCellImageSource* kept = GiveExternalImage(1);
    // Identity is checked by id: the cells are rebuilt from the lines several times, and the same
    // source has to be attached again each time.
    const DWORD keptId = kept->GetId();
    ASSERT_TRUE(doc.UpdateCellsFromLines(kCellsRectsOnly));
    doc.RecordUndo(kUndoMoveSliceLine);

    // Moves the vertical line from 50 to 70, which narrows cell 1 from 50 to 30 pixels. The cells
    // follow only with the update on the next line.
    doc.GetLines()->MoveLine(50, 70, TRUE, nullptr);
    ASSERT_TRUE(doc.UpdateCellsFromLines(kCellsFromLines));
    ASSERT_TRUE(SameRect(doc.GetCell(1)->GetRect(), Rc(70, 0, 100, 60)));
    // A property change made after recording. A line move stores the cells' properties too, so
    // undo must also clear this text.
    SetAlt(0, "changed");
    ASSERT_NE(doc.GetCell(1)->GetExternalSource(), nullptr);
    EXPECT_EQ(doc.GetCell(1)->GetExternalSource()->GetId(), keptId);

    doc.OnEditUndo();
    EXPECT_TRUE(prompts.boxes.empty());
    ExpectConsistent();
    ASSERT_TRUE(SameRect(doc.GetCell(1)->GetRect(), Rc(50, 0, 100, 60)));
    EXPECT_EQ(Alt(0), "");
    EXPECT_EQ(doc.GetCell(1)->GetKind(), kCellExternalImage);
    CCellImageSource* source = doc.GetCell(1)->GetExternalSource();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetId(), keptId);
    // The source is fitted to the restored rectangle, 100 - 50 = 50 wide, and not left at the 30
    // of the moved line.
    EXPECT_EQ(source->GetTargetWidth(), 50);
    EXPECT_EQ(source->GetTargetHeight(), 60);

    // Redo gives the same object back at the moved line's size.
    doc.OnEditRedo();
    ExpectConsistent();
    ASSERT_NE(doc.GetCell(1)->GetExternalSource(), nullptr);
    EXPECT_EQ(doc.GetCell(1)->GetExternalSource()->GetId(), keptId);
    EXPECT_EQ(doc.GetCell(1)->GetExternalSource()->GetTargetWidth(), 30);
    EXPECT_EQ(Alt(0), "changed");
}

TEST_F(DocUndoTest, ExternalImageReplacedSinceTheSnapshotIsNotTakenForTheOldOne) {
    ASSERT_NO_FATAL_FAILURE(Open());
    undo.SetLimit(10); // the pool of replaced images follows the undo levels
    GiveExternalImage(1);
    doc.RecordUndo(kUndoMoveSliceLine);
    doc.GetLines()->MoveLine(50, 70, TRUE, nullptr);
    ASSERT_TRUE(doc.UpdateCellsFromLines(kCellsFromLines));
    // Cell 1 now has a different source, with another id than the one present when the item was
    // recorded.
    CCellImageSource* replacement = GiveExternalImage(1);
    const DWORD replacementId = replacement->GetId();

    doc.OnEditUndo();
    ExpectConsistent();
    // The snapshot's image is no longer the cell's, and the replacement must not stand in for it,
    // so the cell falls back to the document image.
    EXPECT_EQ(doc.GetCell(1)->GetKind(), kCellDocumentImage);
    EXPECT_EQ(doc.GetCell(1)->GetExternalSource(), nullptr);
    // The redo partner names the replacement, kept aside by the undo.
    doc.OnEditRedo();
    ExpectConsistent();
    ASSERT_NE(doc.GetCell(1)->GetExternalSource(), nullptr);
    EXPECT_EQ(doc.GetCell(1)->GetExternalSource()->GetId(), replacementId);
    EXPECT_EQ(doc.GetCell(1)->GetKind(), kCellExternalImage);
}

TEST_F(DocUndoTest, InvalidCellIndexShowsTheMessageAndEmptiesBothLists) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // Property items remember the cell they belong to, so both changes below are tied to index 1.
    doc.SetCurrentCell(1);
    ChangeAlt("x");
    ChangeAlt("y");
    doc.OnEditUndo();
    ASSERT_EQ(undo.GetRedoCount(), 1);
    // Leaves only index 0 valid, so the remaining undo item points at a cell that no longer
    // exists.
    ASSERT_TRUE(doc.MakeEvenGrid(1, 1, TRUE)); // one cell left, unrecorded

    doc.OnEditUndo();
    ASSERT_FALSE(prompts.boxes.empty());
    EXPECT_EQ(prompts.boxes[0].text, "撤消操作失败");
    // One item that cannot be applied empties both lists, including the redo item that was there
    // before.
    EXPECT_EQ(undo.GetUndoCount(), 0);
    EXPECT_EQ(undo.GetRedoCount(), 0);
    ExpectConsistent();
    EXPECT_EQ(UndoText(), "撤消(&U)\tCtrl+Z");
}

TEST_F(DocUndoTest, DiscardLastDropsTheNewestItemAndTheRedoList) {
    ASSERT_NO_FATAL_FAILURE(Open());
    doc.RecordUndo(kUndoCellUrl);
    doc.RecordUndo(kUndoCellTarget);
    doc.RecordUndo(kUndoCellAlt);
    doc.OnEditUndo();
    ASSERT_EQ(undo.GetRedoCount(), 1);
    // The undo above moved the ALT item to redo, so the newest undo item is the target change.
    // Dropping it leaves the URL item, and the redo list goes with it.
    undo.DiscardLast();
    EXPECT_EQ(undo.GetRedoCount(), 0);
    EXPECT_EQ(undo.GetUndoCount(), 1);
    std::string name;
    undo.GetUndoName(&name, 0);
    EXPECT_EQ(name, "更改单元格 URL");
    undo.DiscardLast();
    undo.DiscardLast(); // nothing left: nothing happens
    EXPECT_EQ(undo.GetUndoCount(), 0);
}

TEST_F(DocUndoTest, SetLimitTrimsToTheNewestApplicableItems) {
    ASSERT_NO_FATAL_FAILURE(Open());
    for (int action :
         {kUndoCellUrl, kUndoCellTarget, kUndoCellAlt, kUndoAddSliceLine, kUndoDeleteSliceLine})
        doc.RecordUndo(action);
    // Moves the delete-line item to redo, leaving four to undo and one to redo.
    doc.OnEditUndo();
    undo.SetLimit(0); // no limit: nothing changes
    EXPECT_EQ(undo.GetUndoCount(), 4);
    EXPECT_EQ(undo.GetRedoCount(), 1);
    // Trimming removes the oldest items and the whole redo list; the add-line and ALT items
    // remain.
    undo.SetLimit(2);
    EXPECT_EQ(undo.GetLimit(), 2);
    EXPECT_EQ(undo.GetUndoCount(), 2);
    EXPECT_EQ(undo.GetRedoCount(), 0);
    std::string newest, older, beyond;
    undo.GetUndoName(&newest, 0);
    undo.GetUndoName(&older, 1);
    // Index 0 is the newest item, so 2 is past the end and gives an empty name.
    undo.GetUndoName(&beyond, 2);
    EXPECT_EQ(newest, "添加一条切割线");
    EXPECT_EQ(older, "更改单元格 Alt 文字");
    EXPECT_EQ(beyond, "");
    // At the limit a new item pushes out the oldest, so the count stays at 2.
    doc.RecordUndo(kUndoCellUrl);
    EXPECT_EQ(undo.GetUndoCount(), 2);
}

TEST_F(DocUndoTest, TruncatedSnapshotFailsCleanlyAndKeepsTheDocument) {
    ASSERT_NO_FATAL_FAILURE(Open());
    GiveExternalImage(1);
    SetAlt(0, "kept");
    std::unique_ptr<CQDoItem> probe = CQDoItem::Create(&doc, kUndoMoveSliceLine, nullptr);
    // Apply(TRUE) captures the document into m_snapshot and Apply(FALSE) puts it back. This item
    // is kept whole, to give the full size and to be applied at the end.
    ASSERT_TRUE(probe->Apply(TRUE));
    const std::size_t size = probe->m_snapshot.size();
    // Makes each cut below shorter than the whole: a size of 9 would give 0, 1, 6, 4 and 8.
    ASSERT_GT(size, 8u);
    const DWORD sourceId = doc.GetCell(1)->GetExternalSource()->GetId();

    for (std::size_t cut : {std::size_t(0), std::size_t(1), std::size_t(6), size / 2, size - 1}) {
        SCOPED_TRACE(cut);
        std::unique_ptr<CQDoItem> item = CQDoItem::Create(&doc, kUndoMoveSliceLine, nullptr);
        ASSERT_TRUE(item->Apply(TRUE));
        item->m_snapshot.resize(cut);
        // Added directly instead of through RecordUndo, so the shortened snapshot is what the undo
        // meets.
        ASSERT_TRUE(undo.AddItem(std::move(item)));
        // Each round ends with a failed undo, so boxes[0] would otherwise be the message of the
        // round before.
        prompts.boxes.clear();

        doc.OnEditUndo();
        ASSERT_FALSE(prompts.boxes.empty());
        EXPECT_EQ(prompts.boxes[0].text, "撤消操作失败");
        EXPECT_EQ(undo.GetUndoCount(), 0);
        EXPECT_EQ(undo.GetRedoCount(), 0);
        // A snapshot that breaks off partway must leave no half-restored cells: count, text, kind
        // and even the source's identity have to be as before.
        ExpectConsistent();
        ASSERT_EQ(doc.GetCellCount(), 2);
        EXPECT_EQ(Alt(0), "kept");
        EXPECT_EQ(doc.GetCell(1)->GetKind(), kCellExternalImage);
        ASSERT_NE(doc.GetCell(1)->GetExternalSource(), nullptr);
        EXPECT_EQ(doc.GetCell(1)->GetExternalSource()->GetId(), sourceId);
    }
    // The whole snapshot still applies.
    ASSERT_TRUE(probe->Apply(FALSE));
    ExpectConsistent();
}

TEST_F(DocUndoTest, FailedRecordingShowsTheMessageAndClearsBothLists) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ChangeAlt("b");
    doc.OnEditUndo();
    ASSERT_EQ(undo.GetRedoCount(), 1);
    // Empties the redo list and leaves one undo item, which the failed recording below must remove
    // too.
    ChangeAlt("c");
    // An emphasis area of an image the document does not own cannot be stored.
    CLMBaseImage foreign;
    ASSERT_EQ(foreign.CreateBlank(1, 4, 4, 24), 1);
    prompts.boxes.clear();
    doc.RecordUndo(kUndoEmphasisArea, &foreign);
    ASSERT_FALSE(prompts.boxes.empty());
    EXPECT_EQ(prompts.boxes[0].text, "无法保存撤消数据。");
    EXPECT_EQ(undo.GetUndoCount(), 0);
    EXPECT_EQ(undo.GetRedoCount(), 0);
}

TEST_F(DocUndoTest, UndoingACropRestoresGeometryCellsLinesAndMap) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SetAlt(1, "right");
    const RECT areaRect = Rc(60, 10, 90, 40);
    const CQRect shape(&areaRect, 0, nullptr, 0, 1, 0, 0, 0, 0);
    ASSERT_EQ(doc.ImageMap().AddArea(&shape, nullptr), 1);
    doc.RecordUndo(kUndoCrop);
    // Cuts 10 pixels off the left, which makes the frame 90 wide and shifts the area, so undo has
    // to restore the map as well as the lines and cells.
    const RECT crop = Rc(10, 0, 100, 60);
    ASSERT_TRUE(doc.CropDocument(&crop, FALSE));
    ASSERT_EQ(doc.GetFrameImage()->Width(), 90);
    ASSERT_FALSE(doc.ImageMap().GetArea(0)->GetShape()->IsEqual(&shape));

    doc.OnEditUndo();
    EXPECT_TRUE(prompts.boxes.empty());
    // An all-zero rectangle is the state without a crop.
    EXPECT_TRUE(SameRect(doc.DocImage().Crop(), RECT{}));
    EXPECT_EQ(doc.GetFrameImage()->Width(), 100);
    ExpectConsistent();
    ASSERT_EQ(doc.GetCellCount(), 2);
    EXPECT_TRUE(SameRect(doc.GetCell(1)->GetRect(), Rc(50, 0, 100, 60)));
    EXPECT_EQ(Alt(1), "right");
    ASSERT_EQ(doc.ImageMap().GetCount(), 1);
    EXPECT_TRUE(doc.ImageMap().GetArea(0)->GetShape()->IsEqual(&shape));
    EXPECT_TRUE(host.Called("RefreshView 1"));

    doc.OnEditRedo();
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_TRUE(SameRect(doc.DocImage().Crop(), crop));
    EXPECT_EQ(doc.GetFrameImage()->Width(), 90);
    ExpectConsistent();
    EXPECT_EQ(Alt(1), "right");
}

TEST_F(DocUndoTest, UndoingPastedPropertiesKeepsKindSourcesAndRolloverState) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CCellImageSource* external = GiveExternalImage(1);
    ASSERT_NE(external->GetSettings(), nullptr);
    doc.SetCurrentCell(1);
    SetAlt(1, "before");
    doc.GetCell(1)->Opti().format = 1;
    doc.RecordUndo(kUndoPasteCellProps);
    // Only the property text and the optimisation format change after recording; kind and source
    // stay as they are, and undo must not touch them.
    SetAlt(1, "pasted");
    doc.GetCell(1)->Opti().format = 2;
    // The current event and the enabled flags are kept outside the document, so changes made to
    // them after recording have to survive the undo.
    qlm::SetCurrentRolloverEvent(kRolloverDown);
    const int enabled = qlm::RolloverEventEnabled(kRolloverClick);
    qlm::SetRolloverEventEnabled(kRolloverClick, !enabled);

    doc.OnEditUndo();
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(Alt(1), "before");
    EXPECT_EQ(doc.GetCell(1)->Opti().format, 1);
    EXPECT_EQ(doc.GetCell(1)->GetKind(), kCellExternalImage);
    EXPECT_EQ(doc.GetCell(1)->GetExternalSource(), external);
    // Restoring the cell's format must reach the external source's own settings too, or the two
    // would disagree.
    EXPECT_EQ(external->GetSettings()->format, 1);
    EXPECT_EQ(qlm::CurrentRolloverEvent(), kRolloverDown);
    EXPECT_EQ(qlm::RolloverEventEnabled(kRolloverClick), !enabled);
    // The flag outlives this document, so it is put back for later tests.
    qlm::SetRolloverEventEnabled(kRolloverClick, enabled);
}

TEST_F(DocUndoTest, UndoingRepeatedPropertiesGivesRolloverAndBackgroundSourcesBack) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CRolloverState& entry = doc.GetCell(0)->Java().Entry(kRolloverOver);
    // Two targets, one for each cell; the image is attached to target 1.
    ASSERT_TRUE(entry.ResetTargets(2, 0));
    entry.SetTargetFlag(1, 1);
    auto rollover = std::make_unique<CCellImageSource>();
    // Raw pointers are noted before ownership moves, so the checks can tell the same object from
    // an equal copy.
    CCellImageSource* rolloverRaw = rollover.get();
    ASSERT_TRUE(entry.SetTargetImage(1, std::move(rollover)));
    auto background = std::make_unique<CCellImageSource>();
    CCellImageSource* backgroundRaw = background.get();
    doc.GetCell(1)->SetBackgroundSource(std::move(background));
    SetAlt(0, "a0");
    SetAlt(1, "a1");

    doc.RecordUndo(kUndoRepeatCellProps);
    // Only the texts are changed, yet the item covers the whole cells, so undo and redo must both
    // hand the rollover and background sources back.
    SetAlt(0, "r");
    SetAlt(1, "r");
    doc.OnEditUndo();
    EXPECT_TRUE(prompts.boxes.empty());
    ExpectConsistent();
    EXPECT_EQ(Alt(0), "a0");
    EXPECT_EQ(Alt(1), "a1");
    EXPECT_EQ(doc.GetCell(0)->Java().Entry(kRolloverOver).GetTargetImage(1), rolloverRaw);
    EXPECT_EQ(doc.GetCell(0)->Java().Entry(kRolloverOver).GetTargetFlag(1), 1);
    EXPECT_EQ(doc.GetCell(1)->GetBackgroundSource(), backgroundRaw);
    doc.OnEditRedo();
    EXPECT_EQ(Alt(1), "r");
    EXPECT_EQ(doc.GetCell(0)->Java().Entry(kRolloverOver).GetTargetImage(1), rolloverRaw);
    EXPECT_EQ(doc.GetCell(1)->GetBackgroundSource(), backgroundRaw);
}

TEST_F(DocUndoTest, EmphasisAreaAndMaskOfTheDocumentImageComeBack) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const RECT rect = Rc(10, 10, 30, 30);
    const CQRect shape(&rect, 0, nullptr, 0, 1, 0, 0, 0, 0);
    doc.RecordUndo(kUndoEmphasisArea);
    ASSERT_EQ(doc.EmphasisArea().AddShape(&shape), 1);
    // The image is named explicitly and belongs to the document, so its mask state can be stored.
    doc.RecordUndo(kUndoTransparency, &doc.DocImage());
    ASSERT_NE(doc.DocImage().CreateFrameMask(0), nullptr);
    ASSERT_TRUE(doc.DocImage().FrameHasMask(0));

    // Undo goes backwards: the mask, recorded last, disappears first while the emphasis shape
    // stays. Redo then returns the shape before the mask.
    doc.OnEditUndo();
    EXPECT_FALSE(doc.DocImage().FrameHasMask(0));
    EXPECT_EQ(doc.EmphasisArea().GetShapeCount(), 1);
    doc.OnEditUndo();
    EXPECT_EQ(doc.EmphasisArea().GetShapeCount(), 0);
    doc.OnEditRedo();
    EXPECT_EQ(doc.EmphasisArea().GetShapeCount(), 1);
    doc.OnEditRedo();
    EXPECT_TRUE(doc.DocImage().FrameHasMask(0));
    EXPECT_TRUE(prompts.boxes.empty());
}

} // namespace
