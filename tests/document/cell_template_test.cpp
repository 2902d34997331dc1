/*
 * Feeds CellTemplateChooser a table of old and new cell rectangles and checks which old cell each
 * new one is modelled on. A chooser is built per row and asked about the new rectangles in index
 * order, because an old cell consumed by one call is out of reach for later ones. The new current
 * cell and the consumed set are read after the last call, when they are final.
 */
#include "cell_template.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct TemplateCase {
    const char* name;
    std::vector<RECT> oldRects;
    int oldCurrent;
    CellTemplateMode mode;
    std::vector<RECT> newRects;
    // An index into oldRects, or -1 when the new cell gets no template.
    std::vector<int> templates; // per new cell
    int newCurrent;             // -1: none chosen (the document then uses 0)
    std::vector<int> consumed;  // old cells consumed at the end
};

TEST(CellTemplateTest, Choices) {
    const RECT whole{0, 0, 200, 100}, left{0, 0, 100, 100}, right{100, 0, 200, 100};
    // The crop row subtracts the origin before comparing: 50,20,90,60 less 10,20 is 40,0,80,40, an
    // exact match. The resize row multiplies and drops the fraction: 101 * 0.5 = 50.5 gives 50 and
    // 51 * 0.5 = 25.5 gives 25, so both old cells match and are consumed.
    const TemplateCase cases[] = {
        {"split: both pieces take the old cell, the first becomes current",
         {whole},
         0,
         {},
         {left, right},
         {0, 0},
         0,
         {}},
        {"merge: the first old cell in index order", {left, right}, 1, {}, {whole}, {0}, -1, {}},
        {"merge containing the current cell makes it current",
         {left, right},
         0,
         {},
         {whole},
         {0},
         0,
         {}},
        {"equal cells are consumed", {left, right}, 1, {}, {left, right}, {0, 1}, 1, {0, 1}},
        {"a consumed cell is not taken again", {left}, 0, {}, {left, left}, {0, -1}, 0, {0}},
        {"crop at 10,20",
         {{10, 20, 50, 60}, {50, 20, 90, 60}},
         1,
         {3, {10, 20}},
         {{0, 0, 40, 40}, {40, 0, 80, 40}},
         {0, 1},
         1,
         {0, 1}},
        {"resize by half, truncated",
         {{0, 0, 101, 51}, {101, 0, 201, 51}},
         0,
         {4, {}, 0.5, 0.5},
         {{0, 0, 50, 25}, {50, 0, 100, 25}},
         {0, 1},
         0,
         {0, 1}},
        {"mode 5 gives defaults", {left, right}, 0, {5}, {left, right}, {-1, -1}, -1, {}},
        {"only a partial overlap: the largest one",
         {{0, 0, 60, 60}, {60, 0, 100, 60}},
         0,
         {},
         {{0, 10, 55, 70}},
         {0},
         0,
         {}},
        {"nothing overlaps", {left}, 0, {}, {{300, 0, 400, 100}}, {-1}, -1, {}},
    };
    for (const TemplateCase& c : cases) {
        SCOPED_TRACE(c.name);
        CellTemplateChooser chooser(c.oldRects, c.oldCurrent, c.mode);
        std::vector<int> got;
        for (std::size_t i = 0; i < c.newRects.size(); ++i)
            got.push_back(chooser.Choose(c.newRects[i], int(i)));
        EXPECT_EQ(got, c.templates);
        EXPECT_EQ(chooser.HasNewCurrent(), c.newCurrent >= 0);
        // GetNewCurrent gives 0 both for cell 0 and for no choice, so only HasNewCurrent tells
        // them apart.
        EXPECT_EQ(chooser.GetNewCurrent(), c.newCurrent >= 0 ? c.newCurrent : 0);
        std::vector<int> consumed;
        for (int j = 0; j < int(c.oldRects.size()); ++j)
            if (chooser.IsConsumed(j))
                consumed.push_back(j);
        EXPECT_EQ(consumed, c.consumed);
    }
}

} // namespace
