/*
 * Checks the binary snapshot of a cell's rollover entries and the rules by which an entry finds
 * its target cells. A snapshot carries the current event and the entries' paths, flags and
 * targets, but it holds target images just as ids, which a later ResolveReferences call turns back
 * into objects. Loading also restores program-wide event state. The damage tests change bytes at
 * known offsets of a stored snapshot and expect a refused load to leave both the object and that
 * state as they were.
 */
#include "cell_java.h"

#include "archive.h"
#include "fake_cell_owner.h"
#include "rollover_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Offsets in the snapshot of one entry (after the 4-byte current event).
constexpr std::size_t kEntry0 = 4;
// Two path fields of fixed length, 260 bytes each, come before the counts. This puts the sound
// path at 276, the cell count at 544, the pair count at 548 and the first pair at 552.
constexpr std::size_t kStatePath = 16;
constexpr std::size_t kSoundPath = kStatePath + 260;
constexpr std::size_t kCellCount = kSoundPath + 260 + 8;
constexpr std::size_t kPairCount = kCellCount + 4;
// An entry without pairs ends here, so this is also its size. Entry 0 has 16 bytes more, which
// puts the fourth entry at 4 + 568 + 2 * 552 = 1676.
constexpr std::size_t kFirstPair = kPairCount + 4;
// Entry 0 of the fixture has two pairs, the others none.
constexpr std::size_t kLastEntry = kEntry0 + (kFirstPair + 16) + 2 * kFirstPair;

// Writes the low byte first. The cast to unsigned turns -1 into four 0xFF bytes without shifting a
// negative number.
void PutInt(std::vector<BYTE>& bytes, std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = BYTE(std::uint32_t(v) >> (8 * i));
}

std::vector<BYTE> Store(CCellJava& java) {
    std::vector<BYTE> bytes;
    // The constructor decides the direction: over a vector Serialize writes, over a pointer and a
    // size, as in Load, it reads.
    CArchive ar(&bytes);
    java.Serialize(ar);
    return bytes;
}

bool Load(CCellJava& java, const std::vector<BYTE>& bytes) {
    CArchive ar(bytes.data(), bytes.size());
    // The archive's own exception counts as a refusal; a different one would escape and fail the
    // test.
    try {
        java.Serialize(ar);
        return true;
    } catch (const CArchiveException&) {
        return false;
    }
}

class CellJavaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Loading checks a snapshot's cell counts against this number, so a count of 4 is refused.
        owner.cellCount = 3;
        qlm::SetCurrentRolloverEvent(kRolloverClick);
        for (int e = 0; e < kRolloverEventCount; ++e)
            qlm::SetRolloverEventEnabled(e, e % 2);
    }

    // An entry 0 that targets cells 0 and 2, with an image for cell 2.
    void Fill(CCellJava& java) {
        CRolloverState& entry = java.Entry(0);
        // Flags cell 0 and makes it the chosen target; the choice is moved to cell 2 at the end.
        ASSERT_TRUE(entry.ResetTargets(3, 0));
        entry.SetTargetFlag(2, 1);
        // The entry owns the image, and target is a bare pointer for comparing. A second Fill
        // replaces it, so it refers to the object filled last.
        target = new CCellImageSource;
        entry.SetTargetImage(2, std::unique_ptr<CCellImageSource>(target));
        ASSERT_TRUE(entry.SetStateImagePath("/pics/状态.png"));
        ASSERT_TRUE(entry.SetSoundPath("/snd/a.wav"));
        entry.m_soundFlag = 1;
        entry.m_chosenTarget = 2;
    }

    FakeCellOwner owner;
    CCellImageSource* target = nullptr;
};

TEST_F(CellJavaTest, RoundTripKeepsEntriesReferencesAndProgramState) {
    CCellJava java;
    Fill(java);
    const std::vector<BYTE> bytes = Store(java);
    // Cells 0 and 2 take one 8-byte pair each: 4 + 4 * 552 + 2 * 8 = 2228 bytes.
    ASSERT_EQ(bytes.size(), kEntry0 + 4 * kFirstPair + 2 * 8);

    // Moves the program state away from the stored one, so the checks after the load show that it
    // was restored.
    qlm::SetCurrentRolloverEvent(kRolloverOver);
    qlm::SetRolloverEventEnabled(1, 0);
    CCellJava loaded;
    ASSERT_TRUE(Load(loaded, bytes));
    EXPECT_EQ(qlm::CurrentRolloverEvent(), kRolloverClick);
    EXPECT_EQ(qlm::RolloverEventEnabled(1), 1);
    const CRolloverState& entry = loaded.Entry(0);
    EXPECT_EQ(entry.GetStateImagePath(), "/pics/状态.png");
    EXPECT_EQ(entry.GetSoundPath(), "/snd/a.wav");
    EXPECT_EQ(entry.m_soundFlag, 1);
    EXPECT_EQ(entry.m_chosenTarget, 2);
    ASSERT_EQ(entry.GetTargetCount(), 3);
    EXPECT_EQ(entry.GetTargetFlag(0), 1);
    EXPECT_EQ(entry.GetTargetFlag(1), 0);
    EXPECT_EQ(entry.GetTargetFlag(2), 1);
    ASSERT_EQ(entry.m_targetRefs.size(), 3u);
    // Until it is resolved, a target is the id of its source. Cell 0 is flagged but has no image,
    // so its reference is 0.
    EXPECT_EQ(entry.m_targetRefs[2], target->GetId());
    EXPECT_EQ(entry.m_targetRefs[0], 0u);

    // The undo item resolves the reference to the live source.
    CRolloverState& resolved = loaded.Entry(0);
    // The expectation inside would fail for the 0 of cell 0, so the resolver must be called just
    // for the real reference.
    resolved.ResolveReferences([&](DWORD ref) {
        EXPECT_EQ(ref, target->GetId());
        return std::unique_ptr<CCellImageSource>(new CCellImageSource);
    });
    EXPECT_NE(resolved.GetTargetImage(2), nullptr);
    // Cell 0 is flagged but still has no image, so the search goes on to cell 2.
    EXPECT_EQ(resolved.FindFirstTarget(3), 2);
}

TEST_F(CellJavaTest, HostileSnapshotsAreRefusedAndChangeNothing) {
    CCellJava java;
    Fill(java);
    const std::vector<BYTE> good = Store(java);
    // Valid targets are 0 to 2. Entry 0 has pairs for cells 0 and 2, so writing 0 into the second
    // pair, 8 bytes on, repeats a target. Three pairs in the last entry claim 24 bytes that lie
    // beyond the end.
    struct Case {
        const char* name;
        std::function<void(std::vector<BYTE>&)> spoil;
    } cases[] = {
        {"event out of range", [](auto& b) { PutInt(b, 0, 7); }},
        {"negative event", [](auto& b) { PutInt(b, 0, -1); }},
        {"more cells than the document", [](auto& b) { PutInt(b, kEntry0 + kCellCount, 4); }},
        {"negative cell count", [](auto& b) { PutInt(b, kEntry0 + kCellCount, -1); }},
        {"more pairs than cells", [](auto& b) { PutInt(b, kEntry0 + kPairCount, 4); }},
        {"pairs beyond the data", [](auto& b) { PutInt(b, kLastEntry + kPairCount, 3); }},
        {"target index out of range", [](auto& b) { PutInt(b, kEntry0 + kFirstPair, 3); }},
        {"negative target index", [](auto& b) { PutInt(b, kEntry0 + kFirstPair, -2); }},
        {"same target twice", [](auto& b) { PutInt(b, kEntry0 + kFirstPair + 8, 0); }},
        {"cut short", [](auto& b) { b.resize(b.size() - 3); }},
        {"empty", [](auto& b) { b.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> bytes = good;
        c.spoil(bytes);
        // The snapshot holds the click event and 0 for event 0, so a load that applied part of the
        // data before failing would show here. The cut-short case is intact up to the last entry.
        qlm::SetCurrentRolloverEvent(kRolloverDown);
        qlm::SetRolloverEventEnabled(0, 5);
        CCellJava victim;
        // Also points target at the victim's own image, which has to survive the refused load.
        Fill(victim);
        EXPECT_FALSE(Load(victim, bytes));
        EXPECT_EQ(qlm::CurrentRolloverEvent(), kRolloverDown);
        EXPECT_EQ(qlm::RolloverEventEnabled(0), 5);
        EXPECT_EQ(victim.Entry(0).GetTargetImage(2), target);
        EXPECT_EQ(victim.Entry(0).GetStateImagePath(), "/pics/状态.png");
    }
}

TEST_F(CellJavaTest, PathFieldsAreTerminatedAndBounded) {
    CCellJava java;
    Fill(java);
    std::vector<BYTE> bytes = Store(java);
    std::memset(&bytes[kEntry0 + kStatePath], 'a', 260); // no terminator at all
    CCellJava loaded;
    ASSERT_TRUE(Load(loaded, bytes));
    // The last of the 260 bytes is taken as the terminator, which leaves 259 and keeps the text
    // from running on into the sound path.
    EXPECT_EQ(loaded.Entry(0).GetStateImagePath(), std::string(259, 'a'));

    CRolloverState entry;
    EXPECT_TRUE(entry.SetSoundPath(std::string(259, 'b')));
    // A path that is too long is refused whole, not shortened, and the earlier one stays.
    EXPECT_FALSE(entry.SetSoundPath(std::string(260, 'b')));
    EXPECT_EQ(entry.GetSoundPath(), std::string(259, 'b'));
    // 87 Chinese characters are 174 GB18030 bytes but 261 UTF-8 bytes: they fit.
    std::string chinese;
    for (int i = 0; i < 87; ++i)
        chinese += "图";
    EXPECT_TRUE(entry.SetStateImagePath(chinese));
}

TEST_F(CellJavaTest, TargetsFollowTheScope) {
    CRolloverState entry;
    // The second argument is the cell that gets flagged and chosen.
    ASSERT_TRUE(entry.ResetTargets(3, 1));
    EXPECT_EQ(entry.m_chosenTarget, 1);
    EXPECT_EQ(entry.FindFirstTarget(3), -1); // flagged, but no image
    entry.SetTargetFlag(2, 1);
    entry.SetTargetImage(2, std::make_unique<CCellImageSource>());
    EXPECT_EQ(entry.FindFirstTarget(3), 2);
    // The search starts behind the given cell, and cell 2 is the last of three.
    EXPECT_EQ(entry.FindNextTarget(3, 2), -1);
    EXPECT_EQ(entry.FindFirstTarget(2), -1); // beyond the cell count
    EXPECT_EQ(entry.GetFirstTarget(3), entry.GetTargetImage(2));

    owner.singleCell = FALSE; // all cells: the entry's own image counts
    EXPECT_EQ(entry.GetFirstTarget(3), nullptr);
    // Cell 2 still has its image, but in this scope that does not count.
    EXPECT_EQ(entry.FindFirstTarget(3), -1);
    entry.SetOwnImage(std::make_unique<CCellImageSource>());
    EXPECT_EQ(entry.GetFirstTarget(3), entry.GetOwnImage());
    // Cell 1 has no image itself; its flag together with the entry's own image is enough.
    EXPECT_EQ(entry.FindFirstTarget(3), 1);

    entry.ResetImages();
    EXPECT_EQ(entry.GetOwnImage(), nullptr);
    EXPECT_EQ(entry.GetTargetImage(2), nullptr);
    EXPECT_EQ(entry.GetTargetFlag(2), 1); // flags stay
}

} // namespace
