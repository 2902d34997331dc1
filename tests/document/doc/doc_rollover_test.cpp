/*
 * Exercises how a sliced document stores rollover data: which cells an event targets, which target
 * is chosen, and whether an image belongs to one target or to a whole state. The tests act through
 * the document and then look into the per-cell entries to see what was kept, so most of them
 * depend on the current cell, the current event and the scope set beforehand. Preference bits, the
 * current event and the event enable flags live outside the document, which is why the fixture
 * saves them and puts them back. Refusals are read from the last kept message.
 */
#include "doc_test_support.h"
#include "message.h"
#include "prefer_settings.h"
#include "rollover_state.h"
#include "test_env.h"

#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using qlm::test::RecordingDocHost;
using qlm::test::ScopedKeptMessages;
using qlm::test::ScopedTestEnv;

// A 200 x 150 document cut into 2 x 2 cells of 100 x 75, current cell 0,
// target lists reset; event "over" in rollover-cells scope, messages kept
// instead of shown.
class RolloverTest : public ::testing::Test {
protected:
    // The body runs after env, host and doc are built, so the values saved here are the ones in
    // force once those members exist.
    RolloverTest() {
        m_oldFlags = PreferFlags;
        // With snapping on, a loaded image would resize its cell and the 100 x 75 expectations
        // would fail. The one test about snapping sets the bit itself.
        PreferFlags &= ~kPreferSnapToImage;
        m_oldEvent = qlm::CurrentRolloverEvent();
        for (int e = 0; e < kRolloverEventCount; ++e)
            m_oldEnabled[e] = qlm::RolloverEventEnabled(e);
    }
    // Restoring here rather than in TearDown also covers a SetUp that stopped at a failed ASSERT.
    ~RolloverTest() override {
        PreferFlags = m_oldFlags;
        qlm::SetCurrentRolloverEvent(m_oldEvent);
        for (int e = 0; e < kRolloverEventCount; ++e)
            qlm::SetRolloverEventEnabled(e, m_oldEnabled[e]);
    }

    void SetUp() override {
        ASSERT_TRUE(qlm::test::MakeBlankGrid(doc, 200, 150, 2, 2, kWorkModeJavaScript));
        doc.SetCurrentCell(0);
        ASSERT_EQ(doc.GetCellCount(), 4);
        ASSERT_EQ(doc.GetCurrentCell(), 0);
        // Cell 3 is the bottom right one: 200 / 2 = 100 and 150 / 2 = 75 give its left and top
        // edges.
        ASSERT_EQ(doc.GetCell(3)->GetRect(), (RECT{100, 75, 200, 150}));
        doc.SetRolloverState(kRolloverOver);
        doc.SetMultiCellRollover(FALSE);
        doc.ResetRolloverTargets(TRUE);
    }

    // The reference points into a cell of the document. Ask again after anything that derives the
    // cells anew instead of holding on to it.
    CRolloverState& Entry(int cell, int event = kRolloverOver) {
        return doc.GetCell(cell)->Java().Entry(event);
    }
    // Calls `pixel` once for each position to get a 0xAARRGGBB value. A failed write is recorded
    // but the path is still returned, so the test runs on.
    std::string WritePng(const char* name, int w, int h,
                         const std::function<QRgb(int, int)>& pixel) {
        QImage image(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, pixel(x, y));
        const std::string path = env.WorkDir() + "/" + name;
        EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
        return path;
    }
    std::string WritePlainPng(const char* name, int w, int h) {
        return WritePng(name, w, h, [](int, int) -> QRgb { return 0xFF3060A0u; });
    }

    // Members are destroyed from the bottom up: doc goes first, while its host is still installed
    // and env still exists.
    ScopedKeptMessages messages;
    ScopedTestEnv env;
    RecordingDocHost host;
    ScopedDocHost scopedHost{&host};
    CQSlicerDoc doc;

private:
    DWORD m_oldFlags = 0;
    int m_oldEvent = 0;
    int m_oldEnabled[kRolloverEventCount] = {};
};

// A pixel near the corner of the first frame (away from blended edges) as
// 0xRRGGBB.
unsigned CornerPixel(const CQAikImage& image) {
    HBUF buffer = image.GetFrame(0)->buffer;
    const BYTE* p = buf32PointAddr(buffer, 5, 5);
    // The fallback has bits above the 24 colour bits, so it can't equal an expected colour and a
    // missing pixel fails the comparison.
    return p ? (unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2]) : 0xFFFFFFFFu;
}

// The image and the extra flag put into cell 2 give the reset something to remove.
TEST_F(RolloverTest, ResetMakesEveryCellTargetItselfAndDropsImages) {
    auto image = std::make_unique<CCellImageSource>();
    ASSERT_TRUE(Entry(2).SetTargetImage(1, std::move(image)));
    Entry(2).SetTargetFlag(3, 1);
    doc.ResetRolloverTargets(TRUE);
    for (int cell = 0; cell < 4; ++cell) {
        for (int event = 0; event < kRolloverEventCount; ++event) {
            const CRolloverState& entry = Entry(cell, event);
            ASSERT_EQ(entry.GetTargetCount(), 4);
            for (int t = 0; t < 4; ++t) {
                // For cell 2 the four flags must read 0, 0, 1, 0, and the same holds for each
                // event, not just the current one.
                EXPECT_EQ(entry.GetTargetFlag(t), t == cell ? 1 : 0);
                EXPECT_EQ(entry.GetTargetImage(t), nullptr);
            }
            EXPECT_EQ(entry.m_chosenTarget, cell);
        }
    }
}

// A chosen target of -1 makes GetRolloverCellIndex pick one and store it in the entry, so this
// getter changes state.
TEST_F(RolloverTest, ChosenTargetFallsBackToTheCurrentCell) {
    doc.SetCurrentCell(2);
    Entry(2).SetTargetFlag(2, 0);
    Entry(2).m_chosenTarget = -1;
    EXPECT_EQ(doc.GetRolloverCellIndex(), 2);
    EXPECT_EQ(Entry(2).m_chosenTarget, 2);

    // With a flagged target that has an image, that one is chosen.
    Entry(2).m_chosenTarget = -1;
    Entry(2).SetTargetFlag(3, 1);
    Entry(2).SetTargetImage(3, std::make_unique<CCellImageSource>());
    // The current cell's own flag is still clear; target 3 wins because it has both a flag and an
    // image.
    EXPECT_EQ(doc.GetRolloverCellIndex(), 3);

    // Out of range means none: the target cell is the current one.
    Entry(2).m_chosenTarget = 9;
    EXPECT_EQ(doc.GetRolloverTargetCell(), doc.GetCell(2));
    doc.SetRolloverCellIndex(1);
    EXPECT_EQ(doc.GetRolloverTargetCell(), doc.GetCell(1));
}

TEST_F(RolloverTest, EventFlagsAndShowFlag) {
    // Positive values are stored as 1 and the rest as 0, so 5 becomes 1 and -3 becomes 0.
    const struct {
        int value, stored;
    } cases[] = {{5, 1}, {1, 1}, {0, 0}, {-3, 0}};
    doc.SetRolloverState(kRolloverDown);
    for (const auto& c : cases) {
        doc.EnableCurrentState(c.value);
        EXPECT_EQ(doc.IsStateEnabled(kRolloverDown), c.stored) << c.value;
    }
    doc.SetRolloverState(7); // not an event: ignored
    EXPECT_EQ(doc.GetRolloverState(), kRolloverDown);

    // Unlike the event flag above, 2 does not count as on here.
    doc.SetShowRollover(2);
    EXPECT_FALSE(doc.IsShowRollover());
    doc.SetShowRollover(1);
    EXPECT_TRUE(doc.IsShowRollover());
}

TEST_F(RolloverTest, ToggleFlipsTheTargetAndTellsTheOptimiser) {
    doc.SetWorkModeValue(kWorkModeOptimizer);
    // Drops calls made while the mode was switched, so the list below holds only those of the
    // toggle.
    host.calls.clear();
    doc.ToggleRolloverTarget(3);
    EXPECT_EQ(Entry(0).GetTargetFlag(3), 1);
    // Toggling also makes the cell the chosen target, which the image tests below build on.
    EXPECT_EQ(Entry(0).m_chosenTarget, 3);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"OptimizerRefresh 0", "OptimizerRefresh 1"}));
    doc.ToggleRolloverTarget(3);
    EXPECT_EQ(Entry(0).GetTargetFlag(3), 0);
}

TEST_F(RolloverTest, ARolloverImageNeedsAnExistingFileAndAFlaggedTarget) {
    // This file exists, so the second refusal can only be about the target.
    const std::string path = WritePlainPng("over.png", 30, 20);
    EXPECT_FALSE(doc.SetRolloverImageFile((env.TempDir() + "/none.png").c_str()));
    EXPECT_NE(LastMessageText.find("none.png"), std::string::npos) << LastMessageText;

    // Choosing a cell does not flag it; only the index moves.
    doc.SetRolloverCellIndex(1); // its flag is clear
    EXPECT_FALSE(doc.SetRolloverImageFile(path.c_str()));
    EXPECT_EQ(LastMessageText, "没有选定可用的翻转单元格。");
    EXPECT_EQ(Entry(0).GetTargetImage(1), nullptr);
    EXPECT_EQ(Entry(0).GetTargetFlag(1), 0);
}

TEST_F(RolloverTest, ARolloverImageIsFittedToItsTargetCell) {
    const std::string path = WritePlainPng("over.png", 30, 20);
    // Flags cell 1 and chooses it in one step; the image call needs both.
    doc.ToggleRolloverTarget(1);
    ASSERT_TRUE(doc.SetRolloverImageFile(path.c_str())) << LastMessageText;
    const CCellImageSource* image = Entry(0).GetTargetImage(1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetPath(), path);
    // The 30 x 20 file is stretched to the cell's 100 x 75 without keeping its proportions.
    EXPECT_EQ(image->GetTargetWidth(), 100);
    EXPECT_EQ(image->GetTargetHeight(), 75);
    ASSERT_NE(image->GetOutputImage(), nullptr);
    EXPECT_EQ(image->GetOutputImage()->Width(), 100);

    std::string got;
    doc.GetRolloverImagePath(&got);
    EXPECT_EQ(got, path);
    EXPECT_FALSE(doc.IsRolloverPathEmpty());
    EXPECT_TRUE(doc.HasRolloverTargets());
    EXPECT_TRUE(doc.OnRolloverCellChosen());
    ASSERT_NE(doc.GetRolloverPreviewImage(), nullptr);
    EXPECT_EQ(doc.GetRolloverPreviewImage()->Width(), 100);
}

TEST_F(RolloverTest, WithSnappingTheTargetCellTakesTheImageSize) {
    PreferFlags |= kPreferSnapToImage;
    const std::string path = WritePlainPng("snap.png", 30, 20);
    doc.ToggleRolloverTarget(1);
    ASSERT_TRUE(doc.SetRolloverImageFile(path.c_str())) << LastMessageText;
    // The cells were derived again; the image went with the entry.
    const RECT rect = doc.GetCell(1)->GetRect();
    EXPECT_EQ(rect.right - rect.left, 30);
    EXPECT_EQ(rect.bottom - rect.top, 20);
    // Fetched through Entry again because the old cells, and their entries, may be gone.
    const CCellImageSource* image = Entry(0).GetTargetImage(1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetTargetWidth(), 30);
    EXPECT_EQ(image->GetTargetHeight(), 20);
}

TEST_F(RolloverTest, AStateImageIsScaledToTheDocumentBeforeTheCellsAreCut) {
    // 400 x 300: left half red, right half blue, the bottom quarter transparent.
    const std::string path = WritePng("state.png", 400, 300, [](int x, int y) -> QRgb {
        // 225 is three quarters of 300. Scaled by one half it falls at 112.5, which is 37.5 rows
        // below the top of cell 3 at 75.
        if (y >= 225)
            return 0x00000000u;
        return x < 200 ? 0xFFFF0000u : 0xFF0000FFu;
    });
    // In this scope the image belongs to the event as a whole and is cut into one piece per cell.
    doc.SetMultiCellRollover(TRUE);
    doc.SetRolloverImagePath(0, path);
    std::string stored;
    doc.GetStateImagePath(&stored);
    EXPECT_EQ(stored, path);
    ASSERT_TRUE(doc.LoadStateImage()) << LastMessageText;

    const CQAikImage* output = doc.GetRolloverOutputImage(kRolloverOver);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->Width(), 200);
    EXPECT_EQ(output->Height(), 150);

    // The caller owns each returned piece, hence the unique_ptr.
    std::unique_ptr<CQAikImage> left(doc.GetRolloverSourceImage(0));
    std::unique_ptr<CQAikImage> right(doc.GetRolloverSourceImage(1));
    std::unique_ptr<CQAikImage> bottom(doc.GetRolloverSourceImage(3));
    ASSERT_TRUE(left && right && bottom);
    EXPECT_EQ(left->Width(), 100);
    EXPECT_EQ(left->Height(), 75);
    // The colour change at x = 200 lands on x = 100 after scaling, exactly the border between
    // cells 0 and 1.
    EXPECT_EQ(CornerPixel(*left), 0xFF0000u);
    EXPECT_EQ(CornerPixel(*right), 0x0000FFu);
    // The mask rows come with the piece: rows 37.5 and below of cell 3 are clear.
    const ImageFrame* frame = bottom->GetFrame(0);
    ASSERT_NE(frame->mask, nullptr);
    EXPECT_EQ(frame->mask[0], 255);
    // Row 74, column 0, at 100 mask bytes a row: the last row of the piece.
    EXPECT_EQ(frame->mask[74 * 100], 0);

    for (int cell = 0; cell < 4; ++cell)
        EXPECT_NE(Entry(cell).GetOwnImage(), nullptr) << cell;
    EXPECT_TRUE(doc.HasRolloverTargets());
    EXPECT_FALSE(doc.IsRolloverPathEmpty());
    EXPECT_EQ(doc.GetRolloverSourceImage(9), nullptr);
}

TEST_F(RolloverTest, StateImagePathsAndSounds) {
    doc.SetMultiCellRollover(TRUE);
    EXPECT_TRUE(doc.IsRolloverPathEmpty());
    EXPECT_TRUE(doc.LoadStateImage()); // no path: nothing to load

    // The stored field holds 259 bytes; a longer path is cut to fit.
    doc.SetRolloverImagePath(0, "/" + std::string(400, 'a'));
    std::string stored;
    doc.GetStateImagePath(&stored);
    EXPECT_EQ(stored.size(), 259u);

    doc.SetRolloverImagePath(0, env.TempDir() + "/gone.png");
    EXPECT_FALSE(doc.LoadStateImage());
    EXPECT_NE(LastMessageText.find("gone.png"), std::string::npos);
    EXPECT_EQ(doc.GetRolloverOutputImage(kRolloverOver), nullptr);

    EXPECT_FALSE(doc.HasRolloverAudio());
    // Neither cell 3 nor the "out" event is current, so the search has to look past the current
    // entry.
    Entry(3, kRolloverOut).m_soundFlag = 1;
    EXPECT_FALSE(doc.HasRolloverAudio()); // flag without a path
    ASSERT_TRUE(Entry(3, kRolloverOut).SetSoundPath("click.wav"));
    EXPECT_TRUE(doc.HasRolloverAudio());
}

} // namespace
