// Table, cell and image commands: new table, crop, resize, cell images,
// frames, batch slicing presets, and the lmdev driver over them.
#include "afx_ids.h"
#include "afx_prompts.h"
#include "anchor.h"
#include "command_ids.h"
#include "doc_command_host.h"
#include "shape_rect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

using qlm::test::AreaRect;
using qlm::test::DocCommandTest;

// Runs the document's table, crop, resize, cell image, frame and slice preset commands and checks
// what they leave behind: image size, line positions, map areas, cells, undo items and message
// boxes. Most tests open a small flat image, add lines or areas, script the dialog answer on the
// host and then run the command. RunCommandIfEnabled goes through the command's enabled state,
// while a direct call to a handler skips it. The last test drives the same operations through the
// lmdev program and compares its text output.
const SIZE kNoMin{0, 0};

// Returns void because ASSERT_EQ needs that. A failure here ends only this helper; the calling
// test goes on.
void AddArea(CQSlicerDoc& doc, RECT r) {
    const CQRect shape(&r, 0, &kNoMin, 0, 1, kPenInsideFrame, FALSE, 0xFFFFFF, -1);
    ASSERT_EQ(doc.ImageMap().AddArea(&shape, nullptr), 1);
}

// RECT is a plain Windows struct without operator==, so the four edges are compared one by one.
bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The index of the cell with exactly that rectangle, -1 when none.
int FindCell(const CQSlicerDoc& doc, RECT r) {
    // Needs all four edges to match. Tests look cells up by rectangle because a crop may drop
    // cells and so shift the indexes.
    for (int i = 0; i < doc.GetCellCount(); ++i)
        if (Same(doc.GetCell(i)->GetRect(), r)) return i;
    return -1;
}

using DocCommands = DocCommandTest;

TEST_F(DocCommands, NewTableMakesBlankCellsUntitledAndUnmodified) {
    CQSlicerDoc doc;
    // 2 and 3 give the 2 x 3 = 6 cells counted below; 320 and 200 become the size of the work
    // image.
    host.newTable = NewTableValues{320, 200, 2, 3};
    ASSERT_TRUE(RunCommandIfEnabled(doc, kCmdNewTable));
    ASSERT_EQ(doc.GetCellCount(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(doc.GetCell(i)->GetKind(), kCellNoImage) << i;
    EXPECT_EQ(doc.WorkImage().Width(), 320);
    EXPECT_EQ(doc.WorkImage().Height(), 200);
    EXPECT_EQ(doc.GetPathName(), qlm::LoadString(kStrUntitled));
    EXPECT_EQ(doc.GetTitle(), qlm::LoadString(kStrUntitled));
    EXPECT_FALSE(doc.IsModified());
    EXPECT_TRUE(doc.IsBlankTable());
    EXPECT_FALSE(Enabled(doc, kCmdCrop));
    EXPECT_TRUE(Enabled(doc, kCmdResize));

    // A cancelled dialog changes nothing.
    host.newTable.reset();
    // With the answer gone the dialog returns FALSE, and the six cells of the first table must
    // still be there.
    doc.OnNewTable();
    EXPECT_EQ(doc.GetCellCount(), 6);
}

// A plain 400 x 300 image with lines at x = 50, 80 and y = 60, 100 and two
// areas, cropped to (10, 20)-(110, 220), through the command and directly,
// with and without reference to the original.
TEST_F(DocCommands, CropShiftsLinesAreasAndKeepsMatchingCells) {
    // Four runs, each on a new document, so no run sees the lines or undo items of the one before.
    for (const BOOL fromOriginal : {FALSE, TRUE}) {
        for (const bool viaCommand : {true, false}) {
            SCOPED_TRACE(testing::Message() << "fromOriginal " << fromOriginal << " command "
                                            << viaCommand);
            CQSlicerDoc doc;
            Open(doc, 400, 300);
            AddLine(doc, 50, TRUE);
            AddLine(doc, 80, TRUE);
            AddLine(doc, 60, FALSE);
            AddLine(doc, 100, FALSE);
            AddArea(doc, RECT{30, 40, 60, 70});   // inside: moves to (20, 20)-(50, 50)
            AddArea(doc, RECT{300, 250, 350, 290}); // outside: goes
            // The cell enclosed by all four lines. The link put on it serves as a marker that
            // shows whether the crop carried the cell over or made a new one.
            const int inner = FindCell(doc, RECT{50, 60, 80, 100});
            ASSERT_GE(inner, 0);
            doc.GetCell(inner)->Prop().GetLink().SetStrings("http://kept.example/", "", "");
            // The AddLine calls have already recorded undo items, so the crop is measured as one
            // more than this count.
            const int undoBefore = doc.UndoManager().GetUndoCount();

            const RECT rect{10, 20, 110, 220};
            if (viaCommand) {
                // Only the command path asks the dialog, so only here are the scripted answer, the
                // stored dialog size, the undo item and the view refresh checked. CropDocument
                // takes the rectangle directly.
                host.crop = CropRequest{};
                host.crop->rect = rect;
                host.crop->fromOriginal = fromOriginal;
                host.crop->dialogWidth = 640;
                host.crop->dialogHeight = 480;
                ASSERT_TRUE(RunCommandIfEnabled(doc, kCmdCrop));
                EXPECT_EQ(UiSettings.cropDialogWidth, 640);
                EXPECT_EQ(doc.UndoManager().GetUndoCount(), undoBefore + 1);
                EXPECT_EQ(UndoName(doc), UndoActionName(kUndoCrop));
                EXPECT_TRUE(host.Called("RefreshView 1"));
            } else {
                ASSERT_TRUE(doc.CropDocument(&rect, fromOriginal));
            }
            EXPECT_EQ(doc.WorkImage().Width(), 100);
            EXPECT_EQ(doc.WorkImage().Height(), 200);
            // Positions move by the crop's left edge: 50 - 10 = 40 and 80 - 10 = 70, between the
            // new edges 0 and 100. Rows move by the top edge: 60 - 20 = 40 and 100 - 20 = 80,
            // between 0 and 200.
            EXPECT_EQ(LinePositions(doc, TRUE), (std::vector<int>{0, 40, 70, 100}));
            EXPECT_EQ(LinePositions(doc, FALSE), (std::vector<int>{0, 40, 80, 200}));
            ASSERT_EQ(doc.ImageMap().GetCount(), 1);
            EXPECT_TRUE(Same(AreaRect(doc, 0), RECT{20, 20, 50, 50}));
            // The marked cell (50, 60)-(80, 100) less (10, 20) is (40, 40)-(70, 80), and its link
            // must have come along.
            const int moved = FindCell(doc, RECT{40, 40, 70, 80});
            ASSERT_GE(moved, 0);
            EXPECT_EQ(doc.GetCell(moved)->Prop().GetLink().GetUrl(), "http://kept.example/");
            EXPECT_FALSE(doc.IsPlain());
        }
    }
}

// A rectangle equal to the image removes nothing, so the command must not leave an undo step that
// would change nothing.
TEST_F(DocCommands, CropOfTheWholeImageRecordsNoUndo) {
    CQSlicerDoc doc;
    Open(doc, 120, 80);
    AddLine(doc, 50, TRUE);
    const int before = doc.UndoManager().GetUndoCount();
    host.crop = CropRequest{};
    host.crop->rect = RECT{0, 0, 120, 80};
    doc.OnCrop();
    EXPECT_EQ(doc.UndoManager().GetUndoCount(), before);
    EXPECT_EQ(doc.WorkImage().Width(), 120);
}

TEST_F(DocCommands, CropInOptimizerAsksBeforeCroppingAnotherImage) {
    CQSlicerDoc doc;
    Open(doc, 120, 80);
    doc.SetWorkModeValue(kWorkModeOptimizer);
    // In optimizer mode with this source type, OnCrop asks first. IDNO must stop it before the
    // dialog, which the missing RunCropDialog entry proves; IDYES lets the same request through
    // and the width becomes 60.
    host.navigatorType = 1;
    host.crop = CropRequest{};
    host.crop->rect = RECT{0, 0, 60, 40};
    prompts.boxAnswers = {IDNO};
    doc.OnCrop();
    EXPECT_FALSE(host.Called("RunCropDialog"));
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, qlm::LoadOwnString(20134));
    prompts.boxAnswers = {IDYES};
    doc.OnCrop();
    EXPECT_EQ(doc.WorkImage().Width(), 60);
}

// Both factors are 1.5 (300 / 200 and 150 / 100), which a double holds exactly, so the scales can
// be compared with EXPECT_EQ. The line at 50 goes to 75, the one at 40 to 60, and the area edges
// 10 and 30 to 15 and 45.
TEST_F(DocCommands, ResizeScalesLinesAndAreasExactly) {
    CQSlicerDoc doc;
    Open(doc, 200, 100);
    AddLine(doc, 50, TRUE);
    AddLine(doc, 40, FALSE);
    AddArea(doc, RECT{10, 10, 30, 30});
    host.resample = ResampleRequest{};
    host.resample->width = 300;
    host.resample->height = 150;
    host.resample->quality = 2;
    ASSERT_TRUE(RunCommandIfEnabled(doc, kCmdResize));
    EXPECT_EQ(UiSettings.resampleQuality, 2);
    EXPECT_EQ(doc.DocImage().ScaleX(), 1.5);
    EXPECT_EQ(doc.DocImage().ScaleY(), 1.5);
    EXPECT_EQ(doc.WorkImage().Width(), 300);
    EXPECT_EQ(doc.WorkImage().Height(), 150);
    EXPECT_EQ(LinePositions(doc, TRUE), (std::vector<int>{0, 75, 300}));
    EXPECT_EQ(LinePositions(doc, FALSE), (std::vector<int>{0, 60, 150}));
    EXPECT_TRUE(Same(AreaRect(doc, 0), RECT{15, 15, 45, 45}));
    EXPECT_EQ(UndoName(doc), UndoActionName(kUndoResize));
    EXPECT_TRUE(doc.IsModified());
}

TEST_F(DocCommands, ResizeFindsTheScaleThatRoundsToTheSize) {
    // The stored scale has to give the target back when the width is rounded. For 101 the plain
    // ratio is 101 / 200 = 0.505, and 200 x 0.505 + 0.5 = 101.5 truncates to 101. The targets
    // cover shrinking down to one pixel as well as enlarging.
    for (const int target : {101, 1, 333, 7}) {
        CQSlicerDoc doc;
        Open(doc, 200, 100);
        ASSERT_TRUE(doc.ResizeDocument(target, 50, FALSE, 0));
        const double scale = doc.DocImage().ScaleX();
        EXPECT_EQ(int(std::trunc(200 * scale + 0.5)), target) << target;
        EXPECT_EQ(doc.WorkImage().Width(), target);
    }
    CQSlicerDoc doc;
    Open(doc, 200, 100);
    // Zero is refused by ResizeDocument itself, not just by the command handler in front of it.
    EXPECT_FALSE(doc.ResizeDocument(0, 50, FALSE, 0));
}

TEST_F(DocCommands, ResizeRefusesSizesOutsideTheRange) {
    struct Case {
        int width, height;
        // One size below and one above the accepted range for each side; the message tells which
        // side was wrong.
        UINT message;
    } const cases[] = {{0, 50, 20100}, {32001, 50, 20100}, {50, 0, 20101}, {50, 32001, 20101}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        CQSlicerDoc doc;
        Open(doc, 200, 100);
        // The prompts belong to the fixture and outlive each document, so boxes from the previous
        // case would spoil the count of one.
        prompts.boxes.clear();
        host.resample = ResampleRequest{};
        host.resample->width = c.width;
        host.resample->height = c.height;
        doc.OnResize();
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].text, qlm::LoadOwnString(c.message));
        // The refusal must come before anything is recorded or resized.
        EXPECT_EQ(doc.UndoManager().GetUndoCount(), 0);
        EXPECT_EQ(doc.WorkImage().Width(), 200);
    }
}

TEST_F(DocCommands, LoadingACellImageRecordsCode25AndUndoRestoresIt) {
    CQSlicerDoc doc;
    Open(doc, 120, 80);
    AddLine(doc, 60, TRUE);
    // The line at 60 splits the image into two cells, and the load command works on the current
    // one, here the right-hand cell.
    doc.SetCurrentCell(1);
    auto first = std::make_unique<CCellImageSource>();
    ASSERT_TRUE(first->LoadFile(Png("first.png", 30, 30).c_str()));
    // Taken before the move below empties the pointer. The id later tells whether undo brought
    // back this very source and not merely another image.
    const DWORD firstId = first->GetId();
    doc.GetCell(1)->SetExternalSource(std::move(first));
    doc.GetCell(1)->SetKind(kCellExternalImage);
    ASSERT_TRUE(Enabled(doc, kCmdLoadImage));

    const std::string second = Png("second.png", 20, 20, QColor(200, 0, 0));
    // The scripted file dialog returns this path in place of a user's choice.
    prompts.fileAnswers = {second};
    ASSERT_TRUE(RunCommandIfEnabled(doc, kCmdLoadImage));
    ASSERT_EQ(prompts.fileRequests.size(), 1u);
    EXPECT_TRUE(prompts.fileRequests[0].showSnapOption);
    EXPECT_EQ(UndoName(doc), UndoActionName(25));
    const CCell* cell = doc.GetCell(1);
    ASSERT_NE(cell->GetExternalSource(), nullptr);
    EXPECT_EQ(cell->GetExternalSource()->GetPath(), second);
    // The cell takes its name from the file, without folder or extension.
    EXPECT_EQ(cell->GetName(), "second");
    EXPECT_EQ(cell->GetKind(), kCellExternalImage);

    doc.OnEditUndo();
    // Fetched again after the undo, since the pointer from before it may no longer belong to the
    // document.
    cell = doc.GetCell(1);
    ASSERT_NE(cell->GetExternalSource(), nullptr);
    EXPECT_EQ(cell->GetExternalSource()->GetId(), firstId);
    EXPECT_EQ(cell->GetKind(), kCellExternalImage);
    doc.OnEditRedo();
    ASSERT_NE(doc.GetCell(1)->GetExternalSource(), nullptr);
    EXPECT_EQ(doc.GetCell(1)->GetExternalSource()->GetPath(), second);
    // Back to the first source, so that the failed load below has a known state to preserve.
    doc.OnEditUndo();

    // A file that cannot be read: message 20004, no undo item left.
    const int undoCount = doc.UndoManager().GetUndoCount();
    prompts.fileAnswers = {env.WorkDir() + "/missing.png"};
    prompts.boxes.clear();
    EXPECT_EQ(doc.LoadCellImage(), "");
    // A failed load must not leave an undo item behind, and the cell must keep the source it had.
    EXPECT_EQ(doc.UndoManager().GetUndoCount(), undoCount);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_NE(prompts.boxes[0].text.find("missing.png"), std::string::npos);
    EXPECT_EQ(doc.GetCell(1)->GetExternalSource()->GetId(), firstId);
}

// A 2 x 2 GIF with two frames.
std::string TwoFrameGif() {
    // The lengths are given because the data holds zero bytes; a string built from the bare
    // literal would end at the first one.
    const std::string screen("GIF89a\x02\x00\x02\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
    const std::string frame("\x2c\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x02\x0c\x5c\x00", 15);
    return screen + frame + frame + ";";
}

TEST_F(DocCommands, FrameStepsAreDisabledAtTheEndsAndBeepWhenForced) {
    const std::string path = env.WorkDir() + "/two.gif";
    ASSERT_TRUE(qlm::test::WriteFileBytes(path, TwoFrameGif()));
    CQSlicerDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    ASSERT_EQ(doc.GetFrameCount(), 2);
    ASSERT_EQ(doc.GetCurrentFrame(), 0);
    EXPECT_FALSE(Enabled(doc, kCmdPrevFrame));
    EXPECT_TRUE(Enabled(doc, kCmdNextFrame));
    // Called directly, past the disabled state, to reach the handler's own check at the first
    // frame: it beeps and the frame stays 0.
    doc.OnFramePrevNext(kCmdPrevFrame);
    EXPECT_TRUE(host.Called("Beep"));
    EXPECT_EQ(doc.GetCurrentFrame(), 0);

    ASSERT_TRUE(RunCommandIfEnabled(doc, kCmdNextFrame));
    EXPECT_EQ(doc.GetCurrentFrame(), 1);
    EXPECT_FALSE(Enabled(doc, kCmdNextFrame));
    EXPECT_TRUE(Enabled(doc, kCmdPrevFrame));
    // Frame 1 does have a previous frame, so it is the optimizer mode alone that disables the step
    // here.
    doc.SetWorkModeValue(kWorkModeOptimizer);
    EXPECT_FALSE(Enabled(doc, kCmdPrevFrame));

    // Animation control follows the image the navigator shows.
    EXPECT_FALSE(Enabled(doc, kCmdAnimationControl));
    // The host reported no navigator image until now, which kept the command disabled although the
    // document has two frames. Giving it the document's own animated image enables it.
    host.navigatorImage = &doc.DocImage();
    EXPECT_TRUE(Enabled(doc, kCmdAnimationControl));
}

// Checks one document in turn while empty, after opening an image, in image map mode and in
// preview mode. A new table can be made with nothing open, while page background and project info
// need a document.
TEST_F(DocCommands, UpdateHandlersFollowModeAndDocument) {
    CQSlicerDoc doc;
    EXPECT_FALSE(Enabled(doc, kCmdPageBackground));
    EXPECT_FALSE(Enabled(doc, kCmdProjectInfo));
    EXPECT_TRUE(Enabled(doc, kCmdNewTable));
    Open(doc, 40, 40);
    EXPECT_TRUE(Enabled(doc, kCmdCrop));
    EXPECT_TRUE(Enabled(doc, kCmdEvenSlice));
    EXPECT_TRUE(Enabled(doc, kCmdProjectInfo));
    EXPECT_TRUE(Enabled(doc, kCmdFullScreenPreview));
    EXPECT_FALSE(Enabled(doc, kCmdLoadImage));
    EXPECT_FALSE(Enabled(doc, kCmdAnimationControl));
    doc.SetWorkModeValue(kWorkModeImageMap);
    EXPECT_FALSE(Enabled(doc, kCmdEvenSlice));
    EXPECT_TRUE(Enabled(doc, kCmdCellProperties));
    doc.SetWorkModeValue(kWorkModePreview);
    EXPECT_FALSE(Enabled(doc, kCmdTableProperties));
}

TEST_F(DocCommands, ApplySlicePresetFindsMissingFilesInTheDefaultImageFolder) {
    // Holds only logo.png, so the second record's file is found neither at its own path nor here.
    const std::string defaults = env.WorkDir() + "/defaults";
    std::filesystem::create_directories(defaults);
    ASSERT_TRUE(qlm::test::WriteTestPng(defaults + "/logo.png", 16, 16));
    PreferDefaultImageDir = defaults;

    CQSlicerDoc doc;
    Open(doc, 120, 80);
    // The preset's lines: one vertical line at 40 of a 120 x 80 image.
    CSLineMgr lines;
    // A line manager apart from the document, used only to produce the preset's line block. Its
    // size matches the image opened above.
    ASSERT_TRUE(lines.Init(120, 80));
    ASSERT_TRUE(lines.AddSegment(40, 0, 80, TRUE));
    auto preset = std::make_unique<BatchSlicePreset>();
    // The block gets its full size before ExportValues fills it in.
    preset->lineBlock.assign(kSliceLineBlockBytes, 0);
    ASSERT_TRUE(lines.ExportValues(preset->lineBlock));
    SliceCellRecord external;
    external.kind = kCellExternalImage;
    // The folder does not exist; only the file name can match, and it must be taken from a path
    // with backslashes. The cell should end up with logo.png from the defaults folder.
    qlm::SetRecordText(external.externalPath, "C:\\gone\\away\\logo.png");
    external.format = 1;
    qlm::SetRecordText(external.url, "http://a.example/");
    external.backgroundKind = 1;
    external.backgroundColor = 0x123456;
    SliceCellRecord missing;
    missing.kind = kCellExternalImage;
    qlm::SetRecordText(missing.externalPath, "/nowhere/none.png");
    qlm::SetRecordText(missing.alt, "none");
    // Records go to cells by index: the first to the cell left of the line at 40, the second to
    // the one right of it.
    preset->cells = {external, missing};
    qlm::SetBatchSlicePreset(std::move(preset));

    ASSERT_TRUE(doc.ApplySlicePreset(FALSE));
    // The preset is global, so it is cleared here, both for later tests and for the check without
    // a preset at the end of this one.
    qlm::SetBatchSlicePreset(nullptr);
    ASSERT_EQ(doc.GetCellCount(), 2);
    const CCell* first = doc.GetCell(0);
    EXPECT_EQ(first->GetKind(), kCellExternalImage);
    ASSERT_NE(first->GetExternalSource(), nullptr);
    EXPECT_EQ(first->GetExternalSource()->GetPath(), defaults + "/logo.png");
    ASSERT_NE(first->GetExternalSource()->GetSettings(), nullptr);
    EXPECT_EQ(first->GetExternalSource()->GetSettings()->format, 1);
    EXPECT_EQ(first->Prop().GetLink().GetUrl(), "http://a.example/");
    ASSERT_NE(first->GetBackgroundSource(), nullptr);
    EXPECT_EQ(first->GetBackgroundSource()->GetColor(), 0x123456u);
    const CCell* second = doc.GetCell(1);
    // With no file to show, the cell falls back to the document's image but still takes the
    // record's other values, such as the alt text.
    EXPECT_EQ(second->GetKind(), kCellDocumentImage);
    EXPECT_EQ(second->GetExternalSource(), nullptr);
    EXPECT_EQ(second->Prop().m_alt, "none");

    // Without a preset: 20117.
    prompts.boxes.clear();
    EXPECT_FALSE(doc.ApplySlicePreset(FALSE));
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text, qlm::LoadOwnString(20117));
}

TEST_F(DocCommands, ApplySlicePresetCanKeepTheCurrentCellsOutputSettings) {
    CQSlicerDoc doc;
    Open(doc, 120, 80);
    doc.SetCurrentCell(0);
    // Set on the current cell before the preset is applied. With TRUE this format must reach both
    // new cells, although the preset's records are left at their defaults.
    doc.GetCell(0)->Opti().format = 2;
    CSLineMgr lines;
    ASSERT_TRUE(lines.Init(120, 80));
    // A horizontal line at 30 across the full width of 120, which makes two cells, one above the
    // other, to match the two records below.
    ASSERT_TRUE(lines.AddSegment(30, 0, 120, FALSE));
    auto preset = std::make_unique<BatchSlicePreset>();
    preset->lineBlock.assign(kSliceLineBlockBytes, 0);
    ASSERT_TRUE(lines.ExportValues(preset->lineBlock));
    preset->cells.resize(2);
    qlm::SetBatchSlicePreset(std::move(preset));
    ASSERT_TRUE(doc.ApplySlicePreset(TRUE));
    qlm::SetBatchSlicePreset(nullptr);
    ASSERT_EQ(doc.GetCellCount(), 2);
    EXPECT_EQ(doc.GetCell(0)->Opti().format, 2);
    EXPECT_EQ(doc.GetCell(1)->Opti().format, 2);
}

#ifdef QLM_LMDEV
using qlm::test::RunLmdev;

// Steps run in the order of the arguments. The line at 50 is placed first and then cropped by 10
// on the left, so the cells of the 100 x 200 result meet at 40.
TEST_F(DocCommands, LmdevDocAppliesStepsInOrder) {
    const std::string image = Png("driver.png", 400, 300);
    int status = -1;
    const std::string out =
        RunLmdev("doc " + image + " --vline 50 --crop 10,20,110,220", &status);
    EXPECT_EQ(status, 0);
    // Only the text before the undo line is compared exactly: the work size, then one line per
    // cell.
    EXPECT_EQ(out.substr(0, out.find("undo ")), "work 100x200\n"
                                                "0,0,40,200 1 x 1\n"
                                                "40,0,100,200 1 x 1\n");
    EXPECT_NE(out.find("undo 撤消剪裁(C)(&U)\tCtrl+Z\n"), std::string::npos) << out;

    // Undo and redo in order: the resize is undone and waits for its redo.
    const std::string again = RunLmdev(
        "doc " + image + " --hline 100 --vline 200 --resize 200,150 --undo 1 --redo 1 --undo 1",
        &status);
    EXPECT_EQ(status, 0);
    // After undo, redo and undo the resize is off again, so the size is back at 400x300 with the
    // four cells of the two lines, and the resize is what redo offers.
    EXPECT_EQ(again.substr(0, again.find("undo ")), "work 400x300\n"
                                                    "0,0,200,100 1 x 1\n"
                                                    "200,0,400,100 1 x 1\n"
                                                    "0,100,200,300 1 x 1\n"
                                                    "200,100,400,300 1 x 1\n");
    EXPECT_NE(again.find("redo "), std::string::npos);
    EXPECT_NE(again.substr(again.find("redo ")).find("调整大小"), std::string::npos) << again;

    // Two numbers where a crop takes four: the output must not begin with the work line, and the
    // exit status is 2.
    EXPECT_NE(RunLmdev("doc " + image + " --crop 1,2", &status).find("work"), 0u);
    EXPECT_EQ(status, 2);
}
#endif

} // namespace
