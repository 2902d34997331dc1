// Clipboard and edit commands: cell properties through the registered
// clipboard format (including blocks from other programs), the table code as
// text, erasing all lines or areas and the repeat dialog.
#include "archive.h"
#include "clipboard.h"
#include "command_ids.h"
#include "doc_command_host.h"
#include "shape_rect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using qlm::test::DocCommandTest;

const SIZE kNoMin{0, 0};

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Fixture for tests that work on two cells: copy from one, paste to the other, then look at the
// cell, the undo list and the recorded host calls. The clipboard is reached through free functions
// and not held by the fixture, so SetUp empties it to keep one test's block out of the next.
class DocEdit : public DocCommandTest {
protected:
    void SetUp() override {
        DocCommandTest::SetUp();
        m_format = qlm::RegisterCellPropsClipboardFormat();
        // Zero is what a failed registration gives. A fatal failure in SetUp makes GoogleTest skip
        // the test body.
        ASSERT_NE(m_format, 0u);
        qlm::EmptyClipboard();
    }

    // A 120 x 80 image cut into two cells at x = 60.
    void OpenTwoCells(CQSlicerDoc& doc) {
        Open(doc, 120, 80);
        AddLine(doc, 60, TRUE);
        // ASSERT in a helper returns from the helper alone, so the calling test still runs on
        // after a failure here.
        ASSERT_EQ(doc.GetCellCount(), 2);
        // The slice line itself may have left an undo item and the modified flag. Both are reset
        // so that a test can expect a count of exactly 1 after one paste, or 0 after a refused
        // one.
        doc.UndoManager().Clear();
        doc.SetModifiedFlag(FALSE);
    }
    // Gives the cell an external image (kind 1) and returns its source.
    CCellImageSource* AttachExternal(CQSlicerDoc& doc, int index, const char* name) {
        auto source = std::make_unique<CCellImageSource>();
        EXPECT_TRUE(source->LoadFile(Png(name, 20, 20).c_str()));
        // The raw pointer is taken before the move, because the cell owns the source afterwards.
        // It stays usable as long as the cell keeps that source.
        CCellImageSource* raw = source.get();
        doc.GetCell(index)->SetExternalSource(std::move(source));
        doc.GetCell(index)->SetKind(kCellExternalImage);
        EXPECT_NE(raw->GetSettings(), nullptr);
        return raw;
    }
    // Goes through the command with its enable check, so the source cell must be current first.
    // The clipboard check stops a later paste from being judged on a block that was not there.
    void Copy(CQSlicerDoc& doc, int from) {
        doc.SetCurrentCell(from);
        ASSERT_TRUE(RunCommandIfEnabled(doc, kCmdCopyCellProps));
        ASSERT_TRUE(qlm::IsClipboardFormatAvailable(m_format));
    }
    // The asserted result says that the command was enabled and ran, not that the block was
    // accepted: the refused blocks below pass through here too.
    void Paste(CQSlicerDoc& doc, int to) {
        doc.SetCurrentCell(to);
        ASSERT_TRUE(RunCommandIfEnabled(doc, kCmdPasteCellProps));
    }

    UINT m_format = 0;
};

TEST_F(DocEdit, PropertiesOfAnExternalImageCellGiveTheFormatButNotTheImage) {
    CQSlicerDoc doc;
    OpenTwoCells(doc);
    CCellImageSource* source = AttachExternal(doc, 0, "logo.png");
    // The image's settings and the cell's own get different formats, 1 and 0. Finding 1 in the
    // target later proves that the copy read the external image's settings.
    source->GetSettings()->format = 1;
    source->GetSettings()->gifOptions.colours[0] = 32;
    doc.GetCell(0)->Opti().format = 0;
    doc.GetCell(0)->Prop().GetLink().SetStrings("http://copied.example/", "_blank", "");
    doc.GetCell(0)->Prop().m_alt = "copied";
    Copy(doc, 0);
    EXPECT_TRUE(host.Called("SyncPropertyBar"));

    Paste(doc, 1);
    const CCell* target = doc.GetCell(1);
    // The kind stays that of a document image and no source appears, because the image belongs to
    // the copied cell and is not part of what is pasted.
    EXPECT_EQ(target->GetKind(), kCellDocumentImage);
    EXPECT_EQ(target->GetExternalSource(), nullptr);
    EXPECT_EQ(target->Opti().format, 1);
    EXPECT_EQ(target->Opti().gifOptions.colours[0], 32);
    EXPECT_EQ(target->Prop().GetLink().GetUrl(), "http://copied.example/");
    EXPECT_EQ(target->Prop().GetLink().GetTarget(), "_blank");
    EXPECT_EQ(target->Prop().m_alt, "copied");
    EXPECT_TRUE(doc.IsModified());
    // Format, colours, link and alternative text all come back in a single undo step.
    EXPECT_EQ(doc.UndoManager().GetUndoCount(), 1);
    EXPECT_EQ(UndoName(doc), UndoActionName(kUndoPasteCellProps));
}

TEST_F(DocEdit, PastingOnAnExternalImageCellUpdatesItsImagesSettings) {
    CQSlicerDoc doc;
    OpenTwoCells(doc);
    // The reverse direction: a document cell with format 2 is pasted on an external image whose
    // settings say 0.
    doc.GetCell(0)->Opti().format = 2;
    CCellImageSource* source = AttachExternal(doc, 1, "target.png");
    source->GetSettings()->format = 0;
    Copy(doc, 0);
    Paste(doc, 1);
    EXPECT_EQ(doc.GetCell(1)->GetKind(), kCellExternalImage);
    // The same source object must still be there, edited in place. Its settings and the cell's own
    // then agree on 2.
    ASSERT_EQ(doc.GetCell(1)->GetExternalSource(), source);
    EXPECT_EQ(source->GetSettings()->format, 2);
    EXPECT_EQ(doc.GetCell(1)->Opti().format, 2);
}

TEST_F(DocEdit, UndoOfAPasteRestoresSettingsAndLeavesSourcesAlone) {
    CQSlicerDoc doc;
    OpenTwoCells(doc);
    doc.GetCell(0)->Opti().format = 1;
    doc.GetCell(0)->Prop().GetLink().SetStrings("http://new.example/", "", "");
    CCellImageSource* external = AttachExternal(doc, 1, "kept.png");
    external->GetSettings()->format = 0;
    auto background = std::make_unique<CCellImageSource>();
    background->m_enabled = 1;
    background->SetColor(0x336699);
    // Ids are kept for the comparison after the undo, so the check is on which source the cell has
    // and not on its address.
    const DWORD backgroundId = background->GetId();
    doc.GetCell(1)->SetBackgroundSource(std::move(background));
    doc.GetCell(1)->Opti().format = 0;
    doc.GetCell(1)->Prop().GetLink().SetStrings("http://old.example/", "", "");
    const DWORD externalId = external->GetId();

    Copy(doc, 0);
    Paste(doc, 1);
    // Without this check a paste that did nothing would let the undo checks pass, since they
    // expect the old values.
    ASSERT_EQ(doc.GetCell(1)->Prop().GetLink().GetUrl(), "http://new.example/");
    doc.OnEditUndo();
    const CCell* cell = doc.GetCell(1);
    EXPECT_EQ(cell->Prop().GetLink().GetUrl(), "http://old.example/");
    EXPECT_EQ(cell->Opti().format, 0);
    EXPECT_EQ(cell->GetKind(), kCellExternalImage);
    ASSERT_NE(cell->GetExternalSource(), nullptr);
    EXPECT_EQ(cell->GetExternalSource()->GetId(), externalId);
    ASSERT_NE(cell->GetBackgroundSource(), nullptr);
    EXPECT_EQ(cell->GetBackgroundSource()->GetId(), backgroundId);
    EXPECT_EQ(cell->GetBackgroundSource()->GetColor(), 0x336699u);
}

TEST_F(DocEdit, APasteKeepsTheProgramWideRolloverState) {
    CQSlicerDoc doc;
    OpenTwoCells(doc);
    qlm::SetCurrentRolloverEvent(kRolloverDown);
    // While copying, the even events are enabled; before the paste this is turned round to the odd
    // ones. Event 0, for example, is on at the copy and off at the paste, and must still be off
    // afterwards, so a paste that brought back the state of the copy would show.
    for (int e = 0; e < kRolloverEventCount; ++e) qlm::SetRolloverEventEnabled(e, e % 2 == 0);
    Copy(doc, 0);
    qlm::SetCurrentRolloverEvent(kRolloverOver);
    for (int e = 0; e < kRolloverEventCount; ++e) qlm::SetRolloverEventEnabled(e, e % 2 == 1);
    Paste(doc, 1);
    EXPECT_EQ(qlm::CurrentRolloverEvent(), kRolloverOver);
    for (int e = 0; e < kRolloverEventCount; ++e)
        EXPECT_EQ(qlm::RolloverEventEnabled(e), e % 2 == 1 ? 1 : 0) << e;
}

// Blocks another program may have put under the format: each is refused
// with a message, leaving no undo item, no change and no modified flag.
TEST_F(DocEdit, HostileClipboardBlocksAreRefused) {
    CQSlicerDoc doc;
    OpenTwoCells(doc);
    doc.GetCell(0)->Opti().format = 1;
    Copy(doc, 0);
    // A copy of the bytes, since the clipboard is overwritten in the loop while the bad blocks are
    // derived from this one.
    const std::vector<BYTE> valid = *qlm::GetClipboardData(m_format);
    // Keeps the writes to bytes 12 and 13 below inside the block.
    ASSERT_GT(valid.size(), 16u);

    std::vector<std::vector<BYTE>> blocks;
    // An empty block, a block cut off half way and a block of nothing but 0xFF bytes; the two
    // after them are valid except for one field.
    blocks.push_back({});
    blocks.push_back(std::vector<BYTE>(valid.begin(), valid.begin() + valid.size() / 2));
    blocks.push_back(std::vector<BYTE>(64, 0xFF));
    std::vector<BYTE> badKind = valid;
    badKind[0] = 9; // the kind, a little-endian int32 first in the block
    blocks.push_back(badKind);
    std::vector<BYTE> badTag = valid;
    badTag[12] = 0xFF; // the link's object tag becomes a long id that names nothing
    badTag[13] = 0x7F;
    blocks.push_back(badTag);

    // Format 2 differs from the copied 1, and the link is its own too, so a block applied in part
    // before its refusal would be seen. Nothing is put back between the blocks, so damage by one
    // would also show in the next.
    doc.GetCell(1)->Opti().format = 2;
    doc.GetCell(1)->Prop().GetLink().SetStrings("http://untouched.example/", "", "");
    doc.SetModifiedFlag(FALSE);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(qlm::SetClipboardData(m_format, blocks[i]));
        // Emptied for each block, so that exactly one message per refusal is counted.
        prompts.boxes.clear();
        Paste(doc, 1);
        EXPECT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(doc.UndoManager().GetUndoCount(), 0);
        EXPECT_EQ(doc.GetCell(1)->Opti().format, 2);
        EXPECT_EQ(doc.GetCell(1)->Prop().GetLink().GetUrl(), "http://untouched.example/");
        EXPECT_FALSE(doc.IsModified());
    }
}

TEST_F(DocEdit, CellPropertyCommandsNeedACellAndTheFormat) {
    CQSlicerDoc doc;
    EXPECT_FALSE(Enabled(doc, kCmdCopyCellProps));
    OpenTwoCells(doc);
    doc.SetCurrentCell(0);
    EXPECT_TRUE(Enabled(doc, kCmdCopyCellProps));
    EXPECT_FALSE(Enabled(doc, kCmdPasteCellProps)); // nothing on the clipboard
    Copy(doc, 0);
    EXPECT_TRUE(Enabled(doc, kCmdPasteCellProps));
    // The block is still on the clipboard, so it is the work mode that disables the commands here,
    // and the change to the next mode that enables them again.
    doc.SetWorkModeValue(kWorkModeImageMap);
    EXPECT_FALSE(Enabled(doc, kCmdCopyCellProps));
    EXPECT_FALSE(Enabled(doc, kCmdPasteCellProps));
    EXPECT_FALSE(Enabled(doc, kCmdRepeatCellProps));
    doc.SetWorkModeValue(kWorkModeJavaScript);
    EXPECT_TRUE(Enabled(doc, kCmdPasteCellProps));
    ASSERT_TRUE(RunCommandIfEnabled(doc, kCmdRepeatCellProps));
    // The repeat dialog is run through the host, which in the tests counts the request.
    EXPECT_EQ(host.repeatRuns, 1);
}

// The clipboard gets the page writer's table code (kind 2) as text: image
// references as a saved page beside the document would have them, no image
// written; a spacer that cannot be written there is only referred to.
TEST_F(DocEdit, TableCodeGoesToTheClipboardAsText) {
    CQSlicerDoc doc;
    Open(doc, 40, 40);
    AddLine(doc, 20, TRUE);
    doc.GetCell(1)->SetKind(kCellNoImage); // shown as the spacer
    // Older text, with its closing zero, that the command has to replace.
    ASSERT_TRUE(qlm::SetClipboardData(CF_TEXT, {'o', 'l', 'd', 0}));
    // Nothing can be written where the spacer goes.
    const std::string spacer = env.WorkDir() + "/lmp-shim.gif";
    // A directory with the spacer's name makes writing a file of that name fail.
    ASSERT_TRUE(std::filesystem::create_directory(spacer));
    ASSERT_TRUE(RunCommandIfEnabled(doc, kCmdCopyHtml));
    auto text = qlm::GetClipboardData(CF_TEXT);
    ASSERT_TRUE(text);
    // Read up to the first zero byte, so the text on the clipboard must be zero-terminated.
    const std::string unwritten(reinterpret_cast<const char*>(text->data()));
    EXPECT_NE(unwritten.find("SRC=\"lmp-shim.gif\""), std::string::npos) << unwritten;
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_TRUE(std::filesystem::is_directory(spacer));

    // A directory can be removed this way while it is empty, so this also shows that nothing was
    // put into it.
    ASSERT_TRUE(std::filesystem::remove(spacer));
    ASSERT_TRUE(RunCommandIfEnabled(doc, kCmdCopyHtml));
    text = qlm::GetClipboardData(CF_TEXT);
    ASSERT_TRUE(text);
    const std::string code(reinterpret_cast<const char*>(text->data()));
    EXPECT_EQ(code, unwritten);
    // A search from the back that may start no later than position 0 finds the text there or not
    // at all, which makes this a test for the beginning of the code.
    EXPECT_EQ(code.rfind("\r\n<! TableStart -- Quenra Lumivo Pro 3.0 -- Key=image>\r\n", 0), 0u)
        << code;
    EXPECT_NE(code.find("\t<IMG NAME=\"IMAGE0\" SRC=\"image-1x1.png\" WIDTH=20 HEIGHT=40 "
                        "BORDER=0 ></TD>"),
              std::string::npos)
        << code;
    EXPECT_NE(code.find("\t<IMG NAME=\"IMAGE1\" SRC=\"lmp-shim.gif\" WIDTH=20 HEIGHT=40 "
                        "BORDER=0 ></TD>"),
              std::string::npos)
        << code;
    EXPECT_EQ(code.find("<HTML>"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(env.WorkDir() + "/image-1x1.png"));
    EXPECT_TRUE(std::filesystem::is_regular_file(spacer));
    doc.SetWorkModeValue(kWorkModeNoImage);
    EXPECT_FALSE(Enabled(doc, kCmdCopyHtml));
}

TEST_F(DocEdit, ErasingAllSliceLinesNeedsSeveralCellsAndCanBeUndone) {
    CQSlicerDoc doc;
    Open(doc, 120, 80);
    EXPECT_FALSE(Enabled(doc, kCmdClearSliceLines));
    const int undoBefore = doc.UndoManager().GetUndoCount();
    // Called directly, past the enable check: with one cell the handler itself must leave the undo
    // list as it was.
    doc.OnClearSliceLines();
    EXPECT_EQ(doc.UndoManager().GetUndoCount(), undoBefore);

    AddLine(doc, 60, TRUE);
    AddLine(doc, 40, FALSE);
    // One line across each direction gives 2 x 2 cells.
    ASSERT_EQ(doc.GetCellCount(), 4);
    ASSERT_TRUE(RunCommandIfEnabled(doc, kCmdClearSliceLines));
    ASSERT_EQ(doc.GetCellCount(), 1);
    EXPECT_TRUE(Same(doc.GetCell(0)->GetRect(), RECT{0, 0, 120, 80}));
    EXPECT_EQ(UndoName(doc), UndoActionName(kUndoClearSliceLines));
    EXPECT_TRUE(host.Called("UpdateCellNavigator 0 2"));
    EXPECT_TRUE(host.Called("UpdateRolloverBar 2 1"));
    doc.OnEditUndo();
    // One undo brings back all four cells, so both lines were erased as a single step.
    EXPECT_EQ(doc.GetCellCount(), 4);
}

TEST_F(DocEdit, ErasingAllAreasInTheOptimizerSwitchesToImageMapModeFirst) {
    CQSlicerDoc doc;
    Open(doc, 120, 80);
    EXPECT_FALSE(Enabled(doc, kCmdClearImageMap));
    for (RECT r : {RECT{0, 0, 10, 10}, RECT{20, 20, 40, 40}}) {
        const CQRect shape(&r, 0, &kNoMin, 0, 1, kPenInsideFrame, FALSE, 0xFFFFFF, -1);
        ASSERT_EQ(doc.ImageMap().AddArea(&shape, nullptr), 1);
    }
    doc.SetWorkModeValue(kWorkModeOptimizer);
    // Emptied after the test's own mode change, so the first entry below comes from the command.
    host.calls.clear();
    ASSERT_TRUE(RunCommandIfEnabled(doc, kCmdClearImageMap));
    EXPECT_EQ(doc.ImageMap().GetCount(), 0);
    EXPECT_EQ(doc.GetWorkMode(), kWorkModeImageMap);
    ASSERT_FALSE(host.calls.empty());
    // The switch has to come before any other host call, so that what follows already meets the
    // image map mode.
    EXPECT_EQ(host.calls.front(), "SetWorkMode 2");
    EXPECT_EQ(UndoName(doc), UndoActionName(kUndoClearMap));
    doc.OnEditUndo();
    EXPECT_EQ(doc.ImageMap().GetCount(), 2);
}

} // namespace
