// The transparency-mask mode: entering it, painting with its tool, the
// commits and their undo, the adjust modes and the mask page's commands.
#include "opt_modes_support.h"

#include "cell_opti.h"
#include "mask_mode.h"
#include "view_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qlm::test {
namespace {

constexpr COLORREF kGround = RGB(200, 200, 200);
constexpr COLORREF kBlock = RGB(10, 60, 200);
// It differs from the block by 5 in every channel, so exact matching leaves the strip alone while
// the tolerance of 10 in the near-colour test takes it in.
constexpr COLORREF kNear = RGB(15, 65, 205);

// A block over 30..49, a strip of a near colour joined to it at 50..54, and
// a twin of the block's colour at 80..89, 5..14.
COLORREF Scene(int x, int y) {
    if (y >= 30 && y < 50 && x >= 30 && x < 50) return kBlock;
    if (y >= 30 && y < 50 && x >= 50 && x < 55) return kNear;
    if (x >= 80 && x < 90 && y >= 5 && y < 15) return kBlock;
    return kGround;
}
// These three predicates repeat the rectangles of Scene by hand, and the per-pixel checks rest on
// them, so a change to one side must be made on the other too.
bool InBlock(int x, int y) { return x >= 30 && x < 50 && y >= 30 && y < 50; }
bool InStrip(int x, int y) { return x >= 50 && x < 55 && y >= 30 && y < 50; }
bool InTwin(int x, int y) { return x >= 80 && x < 90 && y >= 5 && y < 15; }

// It counts how often the pane attaches a cell's settings; a test zeroes the counter just before
// the step it wants to measure.
class RecordingPanel final : public IOptiPanelSink {
public:
    int attached = 0;
    void AttachCellOpti(CCellOpti*) override { ++attached; }
    void SetCustomPalette(int) override {}
};

// It stands in for the repeat dialog: Run returns at once with the preset frames and keeps the
// arguments it was given. The -1 start values make a dialog that was never run fail the checks for
// 3 frames and frame 0.
class RepeatDialog final : public IRepeatMaskDialog {
public:
    std::vector<int> answer;
    int frameCount = -1, current = -1;
    BOOL Run(int count, int frame, std::vector<int>* frames) override {
        frameCount = count;
        current = frame;
        *frames = answer;
        return TRUE;
    }
};

class MaskModeTest : public ModeFixture {
protected:
    void SetUp() override {
        ModeFixture::SetUp();
        // The pane is created by the base SetUp, so the panel can only be handed over after it.
        pane->SetPanel(&panel);
    }
    // It returns void because the ASSERT macros need that. The instance is fetched only after the
    // switch to mode 2, so until then the mode pointer stays null.
    void Enter() {
        Picture(100, 50, 1, 1, Scene);
        ASSERT_TRUE(pane->SetMode(2));
        mode = CMaskMode::GetInstance();
        ASSERT_NE(mode, nullptr);
        ASSERT_TRUE(mode->IsReady());
    }
    // Rows are stored one after another with a stride of 100, so (35, 35) is byte 3535. Tests with
    // another width must do their own indexing.
    BYTE Working(int x, int y) const { return mode->GetWorkingMask()[y * 100 + x]; }
    BYTE Display(int x, int y) const { return mode->GetDisplayMask()[y * 100 + x]; }
    // It copies the 100 x 50 bytes, so a snapshot keeps its values when the mode changes its mask
    // later.
    std::vector<BYTE> DisplayMask() const {
        return std::vector<BYTE>(mode->GetDisplayMask(), mode->GetDisplayMask() + 5000);
    }
    // A frame without a mask gives an empty vector, which can't equal any 5000-byte mask. Like the
    // accessors above, it fits only a 100 x 50 picture.
    std::vector<BYTE> FrameMask(int frame) {
        const BYTE* bytes = doc.DocImage().GetMaskBytes(frame);
        return bytes ? std::vector<BYTE>(bytes, bytes + 5000) : std::vector<BYTE>{};
    }
    // A mask of the mode's size loaded from a PNG's alpha.
    void LoadAlpha(const std::function<int(int, int)>& alpha) {
        ASSERT_TRUE(mode->LoadMaskFromFile(MaskPng("alpha.png", 100, 50, alpha).c_str()));
    }

    RecordingPanel panel;
    CMaskMode* mode = nullptr;
};

TEST_F(MaskModeTest, EntersWithTheAddToolAndTransparencyOffWithoutAMask) {
    // The fixture has cleared both flags, so they are set here to show that entering the mode is
    // what clears them.
    UiFlags |= kUiOptimizedOnly | kUiCellMode;
    Enter();
    EXPECT_EQ(doc.GetCurrentTool(), int(kCmdToolAddTransparent));
    EXPECT_EQ(UiFlags & (kUiOptimizedOnly | kUiCellMode), 0u);
    EXPECT_FALSE(mode->IsTransparencyOn());
    EXPECT_FALSE(pane->IsToolAllowed(int(kCmdToolAddTransparent)));
    auto* tool = dynamic_cast<CTransparencyTool*>(Tool());
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(tool->IsOff());

    // With transparency off the tool is selected but not allowed: the click must change neither
    // the working mask nor the undo list.
    const int undo = UndoCount();
    Click(At(35, 35));
    EXPECT_EQ(Working(35, 35), 255);
    EXPECT_EQ(UndoCount(), undo);

    // Nothing painted: switching on only refreshes the panel.
    panel.attached = 0;
    const std::vector<std::string> files = Files();
    mode->SetColorTransparency(TRUE);
    // Each write takes a new file name, so equal lists mean that no item was written again.
    EXPECT_EQ(Files(), files);
    EXPECT_TRUE(mode->IsTransparencyOn());
    EXPECT_FALSE(tool->IsOff());
    EXPECT_TRUE(pane->IsToolAllowed(int(kCmdToolAddTransparent)));
    EXPECT_EQ(panel.attached, 1);
    EXPECT_EQ(UndoCount(), undo);
    EXPECT_EQ(doc.DocImage().GetMaskBytes(0), nullptr);
}

// A cell away from the origin of six: the mode shows and paints that cell's
// part of the document's mask; the twin colour in another cell stays opaque,
// and switching transparency off there leaves no mask behind.
TEST_F(MaskModeTest, TheBottomRightCellPaintsItsOwnPart) {
    // Cell 5 is 200..299, 100..199; the block in it at 230..249, 130..149,
    // its twin in cell 0 at 10..19, 10..19.
    Picture(300, 200, 2, 3, [](int x, int y) {
        // Two rows of three give cells of 100 x 100, and cell 5 starts at (200, 100). The cell's
        // own point (35, 35) is therefore (235, 135) in the document, inside the block.
        const bool block = x >= 230 && x < 250 && y >= 130 && y < 150;
        const bool twin = x >= 10 && x < 20 && y >= 10 && y < 20;
        return block || twin ? kBlock : kGround;
    });
    navigator->SelectCell(5);
    ASSERT_TRUE(pane->SetMode(2));
    mode = CMaskMode::GetInstance();
    ASSERT_TRUE(mode->IsReady());
    EXPECT_EQ(mode->GetWidth(), 100);
    EXPECT_EQ(mode->GetHeight(), 100);
    // At (35, 35) of the whole document there is only ground, so the block's colour here proves
    // that the pane shows the cell's part.
    EXPECT_EQ(QColor(Grab(*Original()).pixel(At(35, 35))), QColor(10, 60, 200));
    UiSettings.maskFade = 100;
    mode->SetColorTransparency(TRUE);
    Click(At(35, 35));
    // The mask covers the whole document, hence the stride of 300 below and not the cell's width
    // of 100.
    const BYTE* mask = doc.DocImage().GetMaskBytes(0);
    ASSERT_NE(mask, nullptr);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            const bool block = x >= 230 && x < 250 && y >= 130 && y < 150;
            ASSERT_EQ(mask[y * 300 + x], block ? 0 : 255) << x << "," << y;
        }
    mode->SetColorTransparency(FALSE);
    EXPECT_EQ(doc.DocImage().GetMaskBytes(0), nullptr);
}

TEST_F(MaskModeTest, PaintingCommitsOnReleaseAndUndoes) {
    Enter();
    // A fade of 40 leaves 60 percent of 255, which is the 153 expected below; the fixture's
    // default of 100 gives 0.
    UiSettings.maskFade = 40;
    mode->SetColorTransparency(TRUE);
    const int undo = UndoCount();
    NoteFiles();
    Click(At(35, 35));
    // Without the near-colour option the tool takes every pixel of the clicked colour, joined or
    // not: the twin changes too, and the adjoining strip doesn't.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(Working(x, y), InBlock(x, y) || InTwin(x, y) ? 153 : 255) << x << "," << y;
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(UndoName(), "透明");
    EXPECT_EQ(FrameMask(0), DisplayMask());
    EXPECT_TRUE(Rewritten());
    EXPECT_FALSE(mode->IsDirty());

    // This pixel already holds 153, so the stroke changes nothing and must not add an undo step.
    Click(At(36, 36));
    EXPECT_EQ(UndoCount(), undo + 1);

    UseTool(kCmdToolEraseTransparent);
    // Erasing matches by colour as well: a click on the twin brings the distant block back to 255.
    Click(At(85, 10));
    EXPECT_EQ(Working(35, 35), 255);
    EXPECT_EQ(UndoCount(), undo + 2);
    // The first undo takes back the erasing, the second the painting. After that the frame has no
    // mask at all, rather than one filled with 255.
    doc.OnEditUndo();
    EXPECT_EQ(FrameMask(0)[35 * 100 + 35], 153);
    doc.OnEditUndo();
    EXPECT_EQ(doc.DocImage().GetMaskBytes(0), nullptr);
}

TEST_F(MaskModeTest, NearColoursTakeTheConnectedRegion) {
    Enter();
    mode->SetColorTransparency(TRUE);
    UiFlags |= kUiMaskNearColours;
    UiSettings.maskNearTolerance = 10;
    // The strip lies within the tolerance and touches the block, so it goes along. The twin has
    // the exact colour but isn't connected, so it stays at 255.
    Click(At(35, 35));
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(Working(x, y), InBlock(x, y) || InStrip(x, y) ? 0 : 255) << x << "," << y;
}

TEST_F(MaskModeTest, AdjustModes) {
    Enter();
    mode->SetColorTransparency(TRUE);
    // The two values straddle the adjustment of 128: 128 itself drops to 0, while 129 passes and
    // keeps its value.
    LoadAlpha([](int x, int) { return x < 50 ? 128 : 129; });
    UiSettings.maskAdjustment = 128;
    // Counted after the load, so the single step expected below belongs to the change of adjust
    // mode.
    const int undo = UndoCount();
    mode->SetAdjustMode(kMaskAdjustThreshold);
    EXPECT_EQ(Display(10, 10), 0);
    EXPECT_EQ(Display(90, 10), 129);
    // Adjusting alters only the display mask; the working mask keeps the loaded value, and the
    // display mask is what the frame receives.
    EXPECT_EQ(Working(10, 10), 128);
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(FrameMask(0), DisplayMask());

    LoadAlpha([](int, int) { return 128; });
    for (int adjust : {kMaskAdjustPattern, kMaskAdjustDiffusion}) {
        SCOPED_TRACE(adjust);
        mode->SetAdjustMode(adjust);
        const std::vector<BYTE> shown = DisplayMask();
        EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [](BYTE v) { return v == 0 || v == 255; }));
        const auto set = std::count(shown.begin(), shown.end(), BYTE(255));
        // An even 128 should come out about half set, near 2500 of 5000 pixels. The margin of 500
        // either way leaves the exact dither pattern open.
        EXPECT_GE(set, 2000);
        EXPECT_LE(set, 3000);
    }
}

TEST_F(MaskModeTest, InvertResetLoadAndLayerMask) {
    const std::vector<BYTE> layer = [] {
        std::vector<BYTE> bytes(5000, 255);
        for (int y = 10; y < 20; ++y)
            for (int x = 0; x < 100; ++x) bytes[y * 100 + x] = 7;
        return bytes;
    }();
    Picture(100, 50, 1, 1, Scene);
    // The layer mask is imported before the mode is entered, and the mode then counts it as its
    // only one.
    ASSERT_EQ(doc.DocImage().ImportMask(layer.data(), "layer"), 1);
    ASSERT_TRUE(pane->SetMode(2));
    mode = CMaskMode::GetInstance();
    ASSERT_TRUE(mode->IsReady());
    ASSERT_EQ(mode->GetLayerMaskCount(), 1);
    mode->SetColorTransparency(TRUE);

    // The slanted ramp uses many different values, and (1, 0) holds 7, which inverts to 248.
    // Inverting twice must give back every byte.
    LoadAlpha([](int x, int y) { return (x * 7 + y * 3) % 256; });
    const std::vector<BYTE> loaded(mode->GetWorkingMask(), mode->GetWorkingMask() + 5000);
    mode->InvertMask();
    EXPECT_EQ(Working(1, 0), 255 - 7);
    mode->InvertMask();
    EXPECT_EQ(std::vector<BYTE>(mode->GetWorkingMask(), mode->GetWorkingMask() + 5000), loaded);

    // This frame has no mask of its own, so reset falls back to 255 everywhere.
    mode->ResetMask();
    EXPECT_EQ(DisplayMask(), std::vector<BYTE>(5000, 255));

    // Half the mode's size, transparent on its left half.
    const std::string half = MaskPng("half.png", 50, 25, [](int x, int) { return x < 25 ? 0 : 255; });
    // The smaller mask is stretched to the mode's size, moving its edge from column 25 to 50.
    // Column 40 shows the stretching, since it would be opaque at the original scale; the columns
    // tested keep away from the edge.
    ASSERT_TRUE(mode->LoadMaskFromFile(half.c_str()));
    EXPECT_EQ(mode->GetMaskPath(), half);
    for (int y = 0; y < 50; ++y) {
        EXPECT_EQ(Working(10, y), 0);
        EXPECT_EQ(Working(40, y), 0);
        EXPECT_EQ(Working(60, y), 255);
        EXPECT_EQ(Working(95, y), 255);
    }
    // A failed load returns false and leaves the previous mask in place, as the next check shows.
    EXPECT_FALSE(mode->LoadMaskFromFile((env.WorkDir() + "/missing.png").c_str()));
    EXPECT_EQ(Working(10, 0), 0);

    const int undo = UndoCount();
    mode->UseLayerMask(0);
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(UndoName(), "透明");
    EXPECT_EQ(FrameMask(0), layer);
}

// A frame with a mask of its own (from its file) and an edited mask over it:
// the mode starts from the edited one, and reset goes back to the frame's own
// mask, not to 255, as one change that undo takes back.
TEST_F(MaskModeTest, ResetRestoresTheFramesOwnMask) {
    Picture(100, 50, 1, 1, Scene);
    std::vector<BYTE> own(5000);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) own[std::size_t(y * 100 + x)] = x < 50 ? 40 : 255;
    ImageFrame* frame = doc.DocImage().GetFrame(0);
    ASSERT_EQ(frame->mask, nullptr);
    // The buffer is left to the frame and not freed here. It holds 40 on the left half, a value
    // found neither in the edited mask nor in its inverse.
    frame->mask = static_cast<BYTE*>(std::malloc(own.size()));
    ASSERT_NE(frame->mask, nullptr);
    std::memcpy(frame->mask, own.data(), own.size());
    // The buffer is filled before it is committed, and from then on the edited mask takes
    // precedence over the frame's own.
    BYTE* edited = doc.DocImage().CreateFrameMask(0);
    ASSERT_NE(edited, nullptr);
    std::memset(edited, 90, 5000);
    ASSERT_TRUE(doc.DocImage().CommitFrameMask(0));

    ASSERT_TRUE(pane->SetMode(2));
    mode = CMaskMode::GetInstance();
    ASSERT_TRUE(mode->IsReady());
    // Here a mask exists on entry, so transparency starts switched on, unlike in the test without
    // one.
    EXPECT_TRUE(mode->IsTransparencyOn());
    EXPECT_EQ(Working(10, 10), 90);
    mode->InvertMask();
    EXPECT_EQ(FrameMask(0), std::vector<BYTE>(5000, 165));

    const int undo = UndoCount();
    NoteFiles();
    mode->ResetMask();
    EXPECT_EQ(DisplayMask(), own);
    EXPECT_EQ(FrameMask(0), own);
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(UndoName(), "透明");
    EXPECT_TRUE(Rewritten());
    doc.OnEditUndo();
    EXPECT_EQ(FrameMask(0), std::vector<BYTE>(5000, 165));
}

TEST_F(MaskModeTest, RepeatWritesOnlyTheOtherChosenFrames) {
    // Picture makes a single frame, so the same steps are done by hand for three frames of 60 x
    // 40, or 2400 mask bytes each.
    ASSERT_EQ(doc.DocImage().CreateBlank(3, 60, 40, 24), 1);
    ASSERT_EQ(doc.DocImage().GetFrameCount(), 3);
    ASSERT_TRUE(doc.MakeFrameImage());
    doc.SetWorkModeValue(kWorkModeOptimizer);
    ASSERT_TRUE(doc.SelectFrame(0));
    ASSERT_TRUE(doc.BuildWorkImage());
    ASSERT_TRUE(doc.MakeEvenGrid(1, 1, TRUE));
    Refill();
    pane->ShowPane(TRUE);
    ASSERT_TRUE(pane->SetMode(2));
    mode = CMaskMode::GetInstance();
    ASSERT_TRUE(mode->IsReady());
    mode->SetColorTransparency(TRUE);
    mode->InvertMask(); // every pixel 0, frame 0 written
    const std::vector<BYTE> zero(2400, 0);
    RepeatDialog dialog;
    // The answer includes the current frame 0, which is the source, and leaves out frame 1, which
    // must end without a mask.
    dialog.answer = {0, 2};
    IRepeatMaskDialog* previous = SetRepeatMaskDialog(&dialog);
    const int undo = UndoCount();
    mode->RepeatMask();
    // The former dialog goes back before the checks, so that no pointer to this local object
    // outlives the test.
    SetRepeatMaskDialog(previous);
    EXPECT_EQ(dialog.frameCount, 3);
    EXPECT_EQ(dialog.current, 0);
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(UndoName(), "透明");
    // FrameMask would read 5000 bytes, beyond the 2400 that these frames have.
    auto mask = [&](int frame) {
        const BYTE* bytes = doc.DocImage().GetMaskBytes(frame);
        return bytes ? std::vector<BYTE>(bytes, bytes + 2400) : std::vector<BYTE>{};
    };
    EXPECT_EQ(mask(0), zero);
    EXPECT_TRUE(mask(1).empty());
    EXPECT_EQ(mask(2), zero);
}

TEST_F(MaskModeTest, LeavingAfterACommitRebuildsAndAStaleSourceRefreshes) {
    Picture(100, 50, 1, 2, Scene);
    ASSERT_TRUE(pane->SetMode(2));
    mode = CMaskMode::GetInstance();
    ASSERT_TRUE(mode->IsReady());
    mode->SetColorTransparency(TRUE);
    Click(At(35, 35));
    EXPECT_TRUE(mode->IsCommitted());
    ASSERT_TRUE(pane->SetMode(0));
    // The instance can still be queried after leaving; it has only dropped its committed and ready
    // states.
    EXPECT_FALSE(mode->IsCommitted());
    EXPECT_FALSE(mode->IsReady());
    EXPECT_TRUE(doc.IsModified());
    // The document's frame image carries the committed mask.
    std::unique_ptr<CQAikImage> shown(doc.GetFrameImageCopy(0));
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown->GetFrame(0)->mask, nullptr);
    EXPECT_EQ(shown->GetFrame(0)->mask[35 * 100 + 35], 0);

    // A kind-1 cell chosen in the bar: the mode's source is stale.
    LoadIntoCell(1, 50, 50);
    // LoadIntoCell leaves cell 1 selected. Going back to cell 0 first makes the mode start from
    // the document's image.
    navigator->SelectCell(0);
    ASSERT_TRUE(pane->SetMode(2));
    // Kept only for the pointer comparison below. Both cells are 50 wide, so the width alone would
    // not tell that the source changed.
    CLMBaseImage* documentImage = mode->GetSource();
    navigator->SelectCell(1);
    EXPECT_TRUE(mode->IsStale());
    pane->OnCellChanged(TRUE);
    EXPECT_FALSE(mode->IsStale());
    EXPECT_NE(mode->GetSource(), documentImage);
    EXPECT_EQ(mode->GetWidth(), 50);
}

TEST_F(MaskModeTest, ScreenshotOfAPaintedRegionOverTheCheckerboard) {
    UiFlags |= kUiCheckerboard;
    Picture(320, 200, 1, 1, Photo);
    for (int i = 0; i < doc.GetCellCount(); ++i) doc.GetCell(i)->Opti().format = 1;
    ASSERT_TRUE(pane->SetMode(2));
    mode = CMaskMode::GetInstance();
    mode->SetColorTransparency(TRUE);
    // The point is the centre of the uniform disc in Photo, so the click takes a region large
    // enough to see.
    Click(At(90, 100));
    pane->Refresh(TRUE);
    EXPECT_EQ(mode->GetWorkingMask()[100 * 320 + 90], 0);
    const QImage shot = Grab(*Original());
    const QColor seen(shot.pixel(At(90, 100)));
    // Either checkerboard colour will do, as which one lies under the point depends on the board's
    // layout.
    EXPECT_TRUE(seen == QColor(255, 255, 255) || seen == QColor(204, 204, 204)) << seen.name().toStdString();
    EXPECT_TRUE(SaveScreenshot(Grab(parent), "mask_mode.png"));
}

} // namespace
} // namespace qlm::test
