// The palette hand-over's trimming: duplicates and the transparent entry.
#include "palette_handover.h"

#include <gtest/gtest.h>

namespace {

// T is the transparent colour in the cases below, X an unrelated colour and K black.
constexpr COLORREF R = RGB(255, 0, 0), G = RGB(0, 255, 0), B = RGB(0, 0, 255),
                   T = RGB(1, 2, 3), X = RGB(9, 9, 9), K = RGB(0, 0, 0);

TEST(OptimizerPanePalette, DuplicatesGoAndTheTransparentEntrySettles) {
    std::vector<COLORREF> rgrb{R, G, R, B};
    // The first of each colour stays in its place, so the second R goes and the order is kept.
    DropDuplicateEntries(&rgrb);
    EXPECT_EQ(rgrb, (std::vector<COLORREF>{R, G, B}));

    // When the transparent entry is next to last, the one behind it is cut: {R, T, X} becomes {R,
    // T}. The flag is true only if the transparent entry ends up last and is not the sole entry.
    struct Case {
        const char* name;
        std::vector<COLORREF> entries;
        std::optional<COLORREF> transparent;
        bool singleWithoutBlack;
        std::vector<COLORREF> after;
        BOOL flag;
    } cases[] = {
        {"transparent last", {R, G, T}, T, false, {R, G, T}, TRUE},
        {"transparent before the last", {R, T, X}, T, false, {R, T}, TRUE},
        {"transparent elsewhere", {T, R, G}, T, false, {T, R, G}, FALSE},
        {"unused black of one frame", {R, G, K}, std::nullopt, true, {R, G}, FALSE},
        {"black that is used", {R, G, K}, std::nullopt, false, {R, G, K}, FALSE},
        {"one entry", {T}, T, false, {T}, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The function edits its list in place, so it works on a copy.
        std::vector<COLORREF> entries = c.entries;
        EXPECT_EQ(SettleTransparentEntry(&entries, c.transparent, c.singleWithoutBlack), c.flag);
        EXPECT_EQ(entries, c.after);
    }
}

} // namespace
