/*
 * Tests the rules that keep a user's palette changes alive when the palette is optimised again.
 * Locks, edits and added colours are recorded as CLockPal rules holding an original and a current
 * colour, so they refer to colours and not to entry numbers. Recording a rule leaves the palette
 * alone; ApplyToPalette later writes the rules into the nearest entries, and GetFlags works out
 * which entry carries which rule. Callers pass entry numbers together with the palette in which
 * those numbers are valid.
 */
#include "pal_op.h"

#include "archive.h"
#include "gdi_palette.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// A palette handle freed with the test.
class Palette {
public:
    explicit Palette(const std::vector<COLORREF>& colours) {
        LOGPALETTE log;
        log.palNumEntries = WORD(colours.size());
        for (COLORREF c : colours)
            log.palPalEntry.push_back({GetRValue(c), GetGValue(c), GetBValue(c), 0});
        m_handle = CreatePalette(&log);
    }
    ~Palette() {
        // Applying rules can put another handle into m_handle through Ptr, and whichever one is
        // there at the end is freed.
        if (m_handle)
            DeleteObject(m_handle);
    }
    // A copy would hold the same handle and delete it a second time.
    Palette(const Palette&) = delete;
    Palette& operator=(const Palette&) = delete;

    HPALETTE* Ptr() { return &m_handle; }
    HPALETTE Get() const { return m_handle; }
    // Without a buffer GetPaletteEntries just reports how many entries there are.
    int Count() const { return int(GetPaletteEntries(m_handle, 0, 0, nullptr)); }
    std::vector<COLORREF> Colours() const {
        std::vector<PALETTEENTRY> e(static_cast<size_t>(Count()));
        GetPaletteEntries(m_handle, 0, UINT(e.size()), e.data());
        std::vector<COLORREF> out;
        for (const PALETTEENTRY& p : e)
            out.push_back(RGB(p.peRed, p.peGreen, p.peBlue));
        return out;
    }

private:
    HPALETTE m_handle = 0;
};

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGrey = RGB(128, 128, 128);

struct PalOPTest : ::testing::Test {
    Palette palette{{kRed, kGreen, kBlue, kGrey}};
    CPalOP rules;
    std::array<BYTE, 256> flags{};

    int Count() { return palette.Count(); }
    // What the next optimisation does: the rules applied to the palette,
    // then the flags read back from it.
    void Reoptimise() {
        // -1 stands for a palette without a transparent entry.
        int transparent = -1;
        ASSERT_TRUE(rules.ApplyToPaletteIfAny(palette.Ptr(), &transparent));
        rules.GetFlags(Count(), palette.Get(), flags.data());
    }
};

TEST_F(PalOPTest, LockingAnEntryTwiceRemovesTheRule) {
    const int entry = 1;
    // Here the call returns false when it adds the lock and true when it takes it away.
    EXPECT_FALSE(rules.ToggleLock(1, &entry, Count(), palette.Get(), flags.data()));
    ASSERT_EQ(rules.GetCount(), 1);
    // A pure lock has the same original and current colour; an edit makes them differ.
    EXPECT_EQ(rules.GetRule(0), CLockPal(CLockPal::kLocked, kGreen, kGreen));
    EXPECT_EQ(flags[1], CLockPal::kLocked);

    EXPECT_TRUE(rules.ToggleLock(1, &entry, Count(), palette.Get(), flags.data()));
    EXPECT_FALSE(rules.HasRules());
    EXPECT_EQ(flags[1], 0);
}

TEST_F(PalOPTest, EditOfALockedEntryKeepsTheLockAndUndoRestoresTheOriginal) {
    const int entry = 0;
    rules.ToggleLock(1, &entry, Count(), palette.Get(), flags.data());
    const COLORREF edited = RGB(250, 10, 10);
    ASSERT_TRUE(rules.EditColor(entry, edited, Count(), palette.Get(), flags.data()));
    // The flags show the edit at once, although the palette still holds the old colour until the
    // rules are applied.
    EXPECT_EQ(flags[0], CLockPal::kLocked | CLockPal::kEdited);
    Reoptimise();
    EXPECT_EQ(palette.Colours()[0], edited);
    EXPECT_EQ(flags[0], CLockPal::kLocked | CLockPal::kEdited);

    // Entry 0 holds the edited colour by now, so the rule is found by its current colour and not
    // by kRed.
    ASSERT_TRUE(rules.UndoEdit(entry, Count(), palette.Get(), flags.data()));
    ASSERT_EQ(rules.GetCount(), 1);
    EXPECT_EQ(rules.GetRule(0), CLockPal(CLockPal::kLocked, kRed, kRed));
    Reoptimise();
    EXPECT_EQ(palette.Colours()[0], kRed);
    EXPECT_EQ(flags[0], CLockPal::kLocked);
}

TEST_F(PalOPTest, UndoOfAPlainEditRemovesTheRule) {
    // Adding 1 raises the red byte alone, giving (129, 128, 128), which differs from the grey in
    // entry 3.
    ASSERT_TRUE(rules.EditColor(2, kGrey + 1, Count(), palette.Get(), flags.data()));
    Reoptimise();
    rules.UndoEdit(2, Count(), palette.Get(), flags.data());
    EXPECT_FALSE(rules.HasRules());
    // Entry 7 lies beyond the four entries, so there is no colour to edit.
    EXPECT_FALSE(rules.EditColor(7, kRed, Count(), palette.Get(), flags.data()));
}

TEST_F(PalOPTest, WebSnapEditsTheSelectionToWebColours) {
    Palette odd({RGB(10, 140, 240), RGB(51, 102, 153)});
    const int entries[] = {0, 1};
    EXPECT_TRUE(rules.WebSnapColors(2, entries, 2, odd.Get(), flags.data()));
    ASSERT_EQ(rules.GetCount(), 2);
    // Web colours use multiples of 51 per channel: 10 goes to 0, 140 to 153 and 240 to 255. The
    // second entry is a web colour already and gets a rule that leaves it unchanged.
    EXPECT_EQ(rules.GetRule(0), CLockPal(CLockPal::kEdited, RGB(10, 140, 240), RGB(0, 153, 255)));
    EXPECT_EQ(rules.GetRule(1).GetCurrentColor(), RGB(51, 102, 153));
    EXPECT_EQ(flags[0], CLockPal::kEdited);
}

TEST_F(PalOPTest, AddColorRefusesColoursThePaletteOrARuleHas) {
    EXPECT_FALSE(rules.AddColor(kBlue, Count(), palette.Get()));
    EXPECT_FALSE(rules.HasRules());
    const COLORREF orange = RGB(255, 128, 0);
    EXPECT_TRUE(rules.AddColor(orange, Count(), palette.Get()));
    // The palette itself still lacks orange, so this refusal comes from the rule just added.
    EXPECT_FALSE(rules.AddColor(orange, Count(), palette.Get()));
    EXPECT_EQ(rules.GetCount(), 1);
}

TEST_F(PalOPTest, ResetColorsDropsTheRulesOfTheSelection) {
    const int entries[] = {0, 1, 2};
    rules.ToggleLock(3, entries, Count(), palette.Get(), flags.data());
    ASSERT_EQ(rules.GetCount(), 3);
    const int reset[] = {0, 2, 3}; // 3 has no rule
    // An entry without a rule does not make the call fail. The remaining green rule moves up to
    // index 0.
    EXPECT_TRUE(rules.ResetColors(3, reset, Count(), palette.Get(), flags.data()));
    ASSERT_EQ(rules.GetCount(), 1);
    EXPECT_EQ(rules.GetRule(0).m_originalColor, kGreen);
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[1], CLockPal::kLocked);
}

TEST_F(PalOPTest, LaterDuplicatesLoseTheirRule) {
    // Two entries of the same colour: both get a rule, the later one goes.
    Palette twice({kRed, kRed});
    const int entries[] = {0, 1};
    rules.ToggleLock(2, entries, 2, twice.Get(), flags.data());
    EXPECT_EQ(rules.GetCount(), 1);
    // Editing an entry to the colour another rule already puts in the palette.
    rules.RemoveAll();
    rules.EditColor(0, kBlue, Count(), palette.Get(), flags.data());
    // Blue being in the palette did not stop the first edit. This second one is dropped because
    // its result equals that of the rule for red.
    rules.EditColor(1, kBlue, Count(), palette.Get(), flags.data());
    ASSERT_EQ(rules.GetCount(), 1);
    EXPECT_EQ(rules.GetRule(0).m_originalColor, kRed);
}

TEST_F(PalOPTest, GetFlagsAttachesEachRuleToTheFirstFreeEntryOfItsColour) {
    Palette p({kGrey, kRed, kRed, kBlue});
    const int e1 = 1;
    rules.ToggleLock(1, &e1, 4, p.Get(), flags.data());
    // The palette is not changed here, so entry 3 is still blue while its rule now looks for grey.
    rules.EditColor(3, kGrey, 4, p.Get(), flags.data()); // blue edited to grey
    rules.GetFlags(4, p.Get(), flags.data());
    // The edit rule attaches to entry 0, which happens to be grey, and blue gets no flag. The lock
    // takes the first of the two reds and leaves the second free.
    EXPECT_EQ((std::vector<int>{flags[0], flags[1], flags[2], flags[3]}),
              (std::vector<int>{CLockPal::kEdited, CLockPal::kLocked, 0, 0}));
}

TEST(PalOPApply, NearestPairsAreAssignedFirst) {
    // Rules in list order dark red (200,0,0), red (255,0,0), each edited to a
    // marker colour. The globally nearest pair goes first, whatever the order
    // of the list: red claims (250,0,0) at distance 25, and dark red takes
    // what is left.
    struct Case {
        std::vector<COLORREF> palette;
        std::vector<COLORREF> expected;
    };
    const COLORREF darkMark = RGB(4, 5, 6), redMark = RGB(1, 2, 3);
    // The distance is a sum of squares, so 25 stands for a gap of 5. In the second case dark red
    // is closer to 250 than to 100 and would take it if the list order counted; red's smaller gap
    // wins.
    const Case cases[] = {
        {{RGB(0, 0, 0), RGB(190, 0, 0), RGB(250, 0, 0), RGB(0, 0, 200)},
         {RGB(0, 0, 0), darkMark, redMark, RGB(0, 0, 200)}},
        {{RGB(250, 0, 0), RGB(100, 0, 0)}, {redMark, darkMark}},
    };
    for (const Case& c : cases) {
        Palette palette(c.palette);
        // These colours are used just to create the rules, which are then applied to a different
        // palette.
        Palette entries({RGB(200, 0, 0), RGB(255, 0, 0)});
        CPalOP rules;
        std::array<BYTE, 256> flags{};
        const int both[] = {0, 1};
        const COLORREF marks[] = {darkMark, redMark};
        rules.EditColors(2, both, marks, 2, entries.Get(), flags.data());
        ASSERT_EQ(rules.GetCount(), 2);
        int transparent = -1;
        ASSERT_TRUE(rules.ApplyToPalette(palette.Ptr(), &transparent));
        EXPECT_EQ(palette.Colours(), c.expected);
    }
}

TEST(PalOPApply, TheTransparentEntryKeepsItsPlaceAndColour) {
    struct Case {
        int transparent;
        std::vector<COLORREF> expected;
    };
    const COLORREF edited = RGB(9, 9, 9);
    // With entry 0 transparent, the exact match is out of bounds and the edit moves to (100,0,0),
    // the nearest of the other two. With entry 2 transparent, red is free and takes it.
    const Case cases[] = {
        {-1, {edited, RGB(100, 0, 0), RGB(0, 0, 255)}},
        {0, {RGB(255, 0, 0), edited, RGB(0, 0, 255)}},
        {2, {edited, RGB(100, 0, 0), RGB(0, 0, 255)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transparent);
        Palette palette({RGB(255, 0, 0), RGB(100, 0, 0), RGB(0, 0, 255)});
        Palette source({RGB(255, 0, 0)});
        CPalOP rules;
        std::array<BYTE, 256> flags{};
        rules.EditColor(0, edited, 1, source.Get(), flags.data());
        int transparent = c.transparent;
        ASSERT_TRUE(rules.ApplyToPalette(palette.Ptr(), &transparent));
        EXPECT_EQ(transparent, c.transparent);
        EXPECT_EQ(palette.Colours(), c.expected);
    }
}

TEST(PalOPApply, MoreRulesThanEntriesAndTinyPalettes) {
    Palette one({RGB(10, 10, 10)});
    Palette source({RGB(1, 1, 1), RGB(20, 20, 20)});
    CPalOP rules;
    std::array<BYTE, 256> flags{};
    const int both[] = {0, 1};
    rules.ToggleLock(2, both, 2, source.Get(), flags.data());
    // The first rule is now both locked and edited: it starts from (1,1,1) and puts (7,7,7).
    rules.EditColor(0, RGB(7, 7, 7), 2, source.Get(), flags.data());
    int transparent = -1;
    ASSERT_TRUE(rules.ApplyToPalette(one.Ptr(), &transparent));
    // With one entry for two rules the nearer one wins: (1,1,1) is 9 away per channel, (20,20,20)
    // is 10. The other rule goes without an entry, and the call still succeeds.
    EXPECT_EQ(one.Colours(), std::vector<COLORREF>{RGB(7, 7, 7)});
    // Only the transparent entry: nothing to do.
    transparent = 0;
    const HPALETTE before = *one.Ptr();
    EXPECT_TRUE(rules.ApplyToPalette(one.Ptr(), &transparent));
    // The unchanged handle shows that no new palette was made.
    EXPECT_EQ(*one.Ptr(), before);
    // An unknown handle has no entries: nothing to do.
    HPALETTE bogus = 0xDEAD;
    EXPECT_TRUE(rules.ApplyToPalette(&bogus, &transparent));
}

TEST(PalOPSerialize, RoundTripAndEquality) {
    CPalOP rules;
    Palette source({RGB(1, 2, 3), RGB(4, 5, 6)});
    std::array<BYTE, 256> flags{};
    const int e0 = 0;
    rules.ToggleLock(1, &e0, 2, source.Get(), flags.data());
    rules.EditColor(1, RGB(7, 8, 9), 2, source.Get(), flags.data());

    std::vector<BYTE> bytes;
    {
        CArchive out(&bytes);
        rules.Serialize(out);
    }
    // Count, then each rule: class record, flags byte, two colours.
    ASSERT_GE(bytes.size(), 2u);
    // The rule count comes first as two little-endian bytes, here 02 00.
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[1], 0);

    CPalOP loaded;
    loaded.Assign(rules);
    loaded.RemoveAll();
    // Gives the target a rule of its own, so equality after loading shows that the load replaces
    // the list and does not append to it.
    loaded.AddColor(RGB(200, 200, 200), 2, source.Get()); // replaced by the load
    CArchive in(bytes.data(), bytes.size());
    loaded.Serialize(in);
    EXPECT_TRUE(loaded.IsEqual(rules));
    EXPECT_EQ(loaded.GetRule(1), CLockPal(CLockPal::kEdited, RGB(4, 5, 6), RGB(7, 8, 9)));

    CPalOP copy;
    copy.Assign(rules);
    EXPECT_TRUE(copy.IsEqual(rules));
    copy.RemoveAll();
    EXPECT_FALSE(copy.IsEqual(rules));

    // A truncated archive is refused and reported as such.
    CPalOP broken;
    // Cutting off the last byte leaves the count and the first rule intact, so the failure comes
    // late, inside the second rule.
    CArchive cut(bytes.data(), bytes.size() - 1);
    EXPECT_THROW(broken.Serialize(cut), CArchiveException);
}

} // namespace
