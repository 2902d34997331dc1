/*
 * Checks how a list of test values is built and how a series then steps through it.
 * BuildSeriesValues turns limits with a count or a step into values; CTestSeries holds lists of
 * qualities, colours and PNG filters, and the format of the bound settings decides which one runs.
 * Bind comes first, then Next hands out a working copy until the list ends.
 */
#include "test_series.h"

#include "cell_opti.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qlm::engine::BuildSeriesValues;
using qlm::engine::CTestSeries;
using V = std::vector<unsigned>;

// A count of 4 over 128 to 256 gives the whole step 128 / 3 = 42, so the values are 128, 170 and
// 212, and the maximum is put at the end. A step of 0 or one past the range leaves just the two
// limits; equal or reversed limits give nothing.
TEST(TestSeries, ValuesByCountAndByStepWithoutDuplicates) {
    const struct {
        int min, max;
        bool byCount;
        int count, step;
        V expect;
    } cases[] = {
        {128, 256, true, 9, 16, {128, 144, 160, 176, 192, 208, 224, 240, 256}},
        {128, 256, true, 4, 16, {128, 170, 212, 256}},
        {60, 90, false, 4, 9, {60, 69, 78, 87, 90}},
        {10, 12, true, 5, 0, {10, 12}},
        {10, 12, false, 0, 0, {10, 12}},
        {4, 256, true, 2, 0, {4, 256}},
        {60, 61, false, 0, 20, {60, 61}},
        {50, 50, true, 4, 9, {}},
        {90, 60, false, 4, 9, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildSeriesValues(c.min, c.max, c.byCount, c.count, c.step), c.expect)
            << c.min << ".." << c.max << " " << c.byCount;
}

// Runs the series to its end and collects the value each step puts in.
V RunSeries(CTestSeries& series, CCellOpti& settings, unsigned (*value)(const CCellOpti&)) {
    // Binding starts the series from the beginning, which lets one series run several times with
    // different settings.
    series.Bind(&settings);
    V seen;
    CCellOpti* work = nullptr;
    while (series.Next(&work)) {
        // The values go into a copy, never into the bound settings.
        EXPECT_NE(work, &settings);
        seen.push_back(value(*work));
        EXPECT_EQ(series.GetPosition(), int(seen.size()));
    }
    EXPECT_EQ(int(seen.size()), series.GetCount());
    return seen;
}

TEST(TestSeries, NextPutsEachValueIntoTheWorkingCopyByFormat) {
    CTestSeries series;
    series.AddQualities({60, 69, 78});
    series.AddQualities({78, 90}); // 78 is not added twice
    series.AddColours({16, 64});
    series.AddPngFilters({0, 1, 2, 4, 5, 3});

    CCellOpti jpeg;
    jpeg.format = 0;
    jpeg.jpegOptions.quality = jpeg.jpegOptions.secondQuality = 10;
    EXPECT_EQ(RunSeries(series, jpeg,
                        [](const CCellOpti& s) {
                            EXPECT_EQ(s.jpegOptions.quality, s.jpegOptions.secondQuality);
                            return unsigned(s.jpegOptions.quality);
                        }),
              (V{60, 69, 78, 90}));
    EXPECT_EQ(jpeg.jpegOptions.quality, 10); // the bound settings stay

    CCellOpti gif;
    gif.format = 1;
    EXPECT_EQ(
        RunSeries(series, gif, [](const CCellOpti& s) { return unsigned(s.gifOptions.Colours()); }),
        (V{16, 64}));

    CCellOpti trueColour;
    trueColour.format = 2;
    trueColour.pngOptions.kind = 0;
    // Kind 0 selects the filters and kind 1 the colour list that GIF uses too; it is set before
    // the run because it decides what Next changes.
    series.SetPngColourMode(trueColour.pngOptions.kind);
    EXPECT_EQ(RunSeries(series, trueColour,
                        [](const CCellOpti& s) { return unsigned(s.pngOptions.filter); }),
              (V{0, 1, 2, 4, 5, 3}));

    CCellOpti indexed;
    indexed.format = 2;
    indexed.pngOptions.kind = 1;
    series.SetPngColourMode(indexed.pngOptions.kind);
    EXPECT_EQ(RunSeries(series, indexed,
                        [](const CCellOpti& s) { return unsigned(s.pngOptions.Colours()); }),
              (V{16, 64}));
}

} // namespace
