/*
 * Checks how entries and dialog answers become target sizes and test series. Typed text goes
 * through CompressTargetFromEntry, which yields a message and a byte target. The dialogs are fed
 * scripted answers, and the tests look at what reached UiSettings and the shared CTestSeries.
 * Answers are used up in order, so the dialog calls must follow the script.
 */
#include "series_dialogs.h"

#include "scripted_prompts.h"
#include "test_series.h"
#include "ui_settings.h"

#include <gtest/gtest.h>

namespace {

using namespace qlm::engine;

// Message 0 means the entry was taken; a refused entry ends with target 0. With kb set, "20"
// becomes 20 * 1024 = 20480, and a ratio of 50 on 10000 gives 5000. An original of -1 does not
// limit the target, while 10 KB = 10240 is refused against 10000 and exactly 10000 passes.
TEST(SeriesDialogs, CompressTargetEntries) {
    const struct {
        bool ratio;
        const char* entry;
        bool kb;
        long long original;
        UINT message;
        long long target;
    } cases[] = {
        {false, "20", true, -1, 0, 20480},
        {false, "20", false, 10000, 0, 20},
        {true, "50", false, 10000, 0, 5000},
        {true, "0", false, 10000, kRatioRangeMessage, 0},
        {true, "101", false, 10000, kRatioRangeMessage, 0},
        {true, "abc", false, 10000, kRatioRangeMessage, 0},
        {false, "", true, 10000, kEnterSizeMessage, 0},
        {false, "12x", false, 10000, kEnterSizeMessage, 0},
        {false, "-3", false, 10000, kEnterSizeMessage, 0},
        {false, "99999999999999999999", true, 0, kEnterSizeMessage, 0},
        {false, "10", true, 10000, kSizeAboveOriginalMessage, 0},
        {false, "10000", false, 10000, 0, 10000},
    };
    for (const auto& c : cases) {
        long long target = 0;
        EXPECT_EQ(CompressTargetFromEntry(c.ratio, c.entry, c.kb, c.original, &target), c.message)
            << c.entry;
        EXPECT_EQ(target, c.target) << c.entry;
    }
    EXPECT_EQ(FormatByteCount(12345), "12,345");
    EXPECT_EQ(FormatByteCount(999), "999");
    EXPECT_EQ(FormatByteCount(1234567), "1,234,567");
    // Equal limits are refused just like reversed ones.
    EXPECT_EQ(SeriesRangeMessage(true, 50, 50), kQualityRangeMessage);
    EXPECT_EQ(SeriesRangeMessage(false, 200, 100), kColourRangeMessage);
    EXPECT_EQ(SeriesRangeMessage(false, 100, 200), 0u);
}

TEST(SeriesDialogs, AnswersFillTheSeriesAndBecomeTheLastUsedValues) {
    qlm::test::ScriptedPrompts prompts;
    // The dialogs write to the shared UiSettings, so a copy is kept and put back at the end.
    const UiSettingsData saved = UiSettings;
    UiSettings.colorTestMin = UiSettings.colorTestMax = 0;
    UiSettings.qualityTestMin = 10, UiSettings.qualityTestMax = 20;
    UiSettings.qualityTestCount = 3, UiSettings.qualityTestStep = 5;

    CTestSeries series;
    qlm::SeriesDialogRequest quality;
    quality.minimum = 60, quality.maximum = 90, quality.count = 4, quality.increment = 9;
    quality.byCount = false;
    prompts.seriesAnswers = {quality, std::nullopt};
    EXPECT_TRUE(RunQualityTestDialog(&series, nullptr));
    ASSERT_EQ(prompts.seriesRequests.size(), 1u);
    EXPECT_TRUE(prompts.seriesRequests[0].quality);
    EXPECT_EQ(prompts.seriesRequests[0].minimum, 10); // opened with the last used values
    EXPECT_EQ(UiSettings.qualityTestMin, 60);
    EXPECT_EQ(UiSettings.qualityTestStep, 9);
    EXPECT_FALSE(RunColorTestDialog(&series, nullptr)); // cancelled
    EXPECT_EQ(prompts.seriesRequests[1].minimum, 128);  // never stored: the defaults
    EXPECT_EQ(UiSettings.colorTestMin, 0);

    CCellOpti jpeg;
    // With byCount false the count of 4 plays no part: steps of 9 reach 87, and the maximum is
    // added as the end.
    series.Bind(&jpeg);
    EXPECT_EQ(series.GetCount(), 5); // 60, 69, 78, 87, 90

    // A true-colour PNG asks nothing and takes the filters.
    EXPECT_TRUE(RunPngTestDialog(0, &series, nullptr));
    EXPECT_EQ(prompts.seriesRequests.size(), 2u);
    CCellOpti png;
    png.format = 2;
    png.pngOptions.kind = 0;
    series.Bind(&png);
    EXPECT_EQ(series.GetCount(), 6);

    // A given answer comes back unchanged, even above the original size; a cancelled one becomes
    // 0.
    prompts.compressBySizeAnswers = {20480, std::nullopt};
    EXPECT_EQ(ShowCompressBySizeDialog(12345, nullptr), 20480);
    EXPECT_EQ(prompts.compressBySizeRequests[0].originalSize, 12345);
    EXPECT_EQ(ShowCompressBySizeDialog(12345, nullptr), 0);
    UiSettings = saved;
}

TEST(SeriesDialogs, ConsoleCancelsWithoutBlocking) {
    // No answers are scripted here, so both calls must return as cancelled.
    CTestSeries series;
    EXPECT_FALSE(RunQualityTestDialog(&series, nullptr));
    EXPECT_EQ(ShowCompressBySizeDialog(100, nullptr), 0);
}

} // namespace
