/*
 * Drives the size search, which looks for the quality or colour count whose file fits best under a
 * target size. Many tests replace the file writer with one that writes as many bytes as a size
 * table says, so the trials, the chosen value and the best file can be checked against the table.
 * The others use a painted picture and real image writes, one of them through a child process. A
 * search is set up in a fixed order: Init, then writer and target, then OptimizeToSize, and last
 * BestSize or TakeResult.
 */
#include "size_search.h"

#include "aik_image.h"
#include "cell_opti.h"
#include "child_process.h"
#include "engine_test_util.h"
#include "optimized_writer.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using qlm::engine::CSizeSearch;
using qlm::engine::OptimizeToSize;

// Gives -1 for a file that cannot be measured, so a missing file never passes for an empty one.
long long SizeOf(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<long long>(size);
}

// The one number the search varies: the quality for format 0, the colour count of the GIF or PNG
// options otherwise.
int ValueOf(const CCellOpti& s) {
    return s.format == 0   ? s.jpegOptions.quality
           : s.format == 1 ? s.gifOptions.Colours()
                           : s.pngOptions.Colours();
}

// Writes a file of the table's size for the trial's value.
CSizeSearch::Writer TableWriter(std::function<long long(int)> size, std::vector<int>* tried) {
    // The size function is captured by value, but tried is only a pointer, so the vector must
    // outlive every call of the writer. The value is recorded before the write, so a failed write
    // counts as a trial too.
    return [size, tried](const CCellOpti& s, const char* path) {
        tried->push_back(ValueOf(s));
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << std::string(size_t(size(ValueOf(s))), 'x');
        return out.good() ? 1 : 0;
    };
}

// Stands in for the progress display and asks for a stop after a set number of pumps. PumpMessages
// returns true to stop: with 2 it returns false twice and true on the third call, with 0 it stops
// at once.
class StopAfter : public qlm::engine::TrialProgress {
public:
    explicit StopAfter(int pumps) : m_left(pumps) {}
    void SetRange(int n) override { range = n; }
    void SetStep(int i) override { steps.push_back(i); }
    void SetValueText(int id) override { textId = id; }
    void ShowValue(int) override {}
    bool PumpMessages() override { return m_left-- <= 0; }
    int range = -1, textId = 0;
    std::vector<int> steps;

private:
    int m_left;
};

// The largest trial size at or below the target, else the smallest above.
long long CeilingBest(const std::vector<int>& tried, const std::function<long long(int)>& size,
                      long long target) {
    // Sizes are not negative, so -1 can mark "none yet" on both sides. For a target of 400, trials
    // of 390 and 410 give 390, and trials of 410 and 500 give 410. No trials at all give -1.
    long long below = -1, above = -1;
    for (int v : tried) {
        const long long s = size(v);
        if (s <= target)
            below = std::max(below, s);
        else if (above < 0 || s < above)
            above = s;
    }
    return below >= 0 ? below : above;
}

// One search over a size table from the format's default start.
struct TableSearch {
    // The defaults are what a failed Init leaves behind, so a caller has to check ok before it
    // reads the rest.
    bool ok = false;
    long long best = -1;
    int value = -1; // written into the settings
    std::vector<int> tried;
};

TableSearch SearchTable(int format, const std::function<long long(int)>& size, long long target) {
    TableSearch r;
    // The search works on these settings through the pointer given to Init, so the value it found
    // can be read from them afterwards. They are declared before the search and therefore outlive
    // it.
    CCellOpti settings;
    settings.format = format;
    CSizeSearch search;
    if (!search.Init(&settings, nullptr, nullptr, nullptr, nullptr, nullptr))
        return r;
    search.SetWriterForTest(TableWriter(size, &r.tried));
    search.SetTarget(target);
    r.ok = OptimizeToSize(&search);
    r.best = search.BestSize();
    r.value = ValueOf(settings);
    return r;
}

struct Table {
    const char* name;
    int format;
    long long target;
    std::function<long long(int)> size;
    int expectValue; // -1: only check the bounds on trials
};

TEST(SizeSearch, FakeTablesTakeBothBoundExitsAndStayWithinTheTrialLimits) {
    qlm::test::ScopedTestEnv env;
    unsigned seed = 7;
    std::map<int, long long> noise;
    // Each value draws its noise once and keeps it. Without the map a second look at the same
    // value would give another size, and the checks after the search would compare against a
    // different table. Values lie 40 bytes apart but the noise spans 0 to 299, so a higher value
    // can well have the smaller file.
    const auto noisy = [&](int v) {
        if (!noise.count(v)) {
            seed = seed * 1103515245u + 12345u;
            noise[v] = 1000 + v * 40 + static_cast<long long>(seed >> 16) % 300;
        }
        return noise[v];
    };
    // The first four rows put the target outside the curve, so the result has to be the bound
    // itself: 1 or 100 for the quality, 2 or 256 for the colours. "start exact" hits the default
    // quality at once, 100 + 75 * 10 = 850. In "between steps" 128 colours give 1000 + 128 * 31 =
    // 4968, which is above 97 % of 5003. "plateau" and "steep" jump over the target, so nothing
    // close to it exists.
    const Table tables[] = {
        {"target below the lower bound", 0, 50, [](int q) { return 100 + q * 10; }, 1},
        {"target above the upper bound", 0, 1 << 20, [](int q) { return 100 + q * 10; }, 100},
        {"colours below", 1, 10, [](int c) { return 500 + c; }, 2},
        {"colours above", 1, 100000, [](int c) { return 500 + c; }, 256},
        {"start exact", 0, 850, [](int q) { return 100 + q * 10; }, 75},
        // 390 (quality 29) is within 3 % below the target: as good as 400.
        {"linear exact", 0, 400, [](int q) { return 100 + q * 10; }, -1},
        // The start is within 3 % below the target: the search ends there.
        {"between steps", 1, 5003, [](int c) { return 1000 + c * 31; }, 128},
        {"plateau", 1, 3000, [](int c) { return c < 200 ? 1000 : 9000; }, -1},
        {"steep", 1, 2000, [](int c) { return c < 255 ? 1000 + c : 10000000; }, -1},
        {"convex", 0, 7000, [](int q) { return 200 + (long long)q * q * q / 100; }, -1},
        {"noisy", 1, 7000, noisy, -1},
    };
    for (const Table& t : tables) {
        CCellOpti settings;
        settings.format = t.format;
        std::vector<int> tried;
        long long bestSize = -1;
        {
            CSizeSearch search;
            ASSERT_TRUE(search.Init(&settings, nullptr, nullptr, nullptr, nullptr, nullptr));
            search.SetWriterForTest(TableWriter(t.size, &tried));
            search.SetTarget(t.target);
            ASSERT_TRUE(OptimizeToSize(&search)) << t.name;
            bestSize = search.BestSize();
            // The file is measured while the search still exists; the block ends its life before
            // the settings are checked.
            EXPECT_EQ(SizeOf(search.BestPath()), bestSize) << t.name;
        }
        // A hard limit for any curve, however badly it behaves.
        EXPECT_LE(tried.size(), 53u) << t.name;
        if (t.expectValue >= 0) {
            EXPECT_EQ(ValueOf(settings), t.expectValue) << t.name;
        }
        // The best size is worked out again from the recorded trials, and the next check ties it
        // to the value left in the settings. Together they catch a search that reports one trial
        // and stores another.
        EXPECT_EQ(bestSize, CeilingBest(tried, t.size, t.target)) << t.name;
        EXPECT_EQ(t.size(ValueOf(settings)), bestSize) << t.name;
    }
}

// Size curves of the shapes real files take (JPEG sizes grow faster above
// the default quality, colour counts pay per doubling), with the target at
// the size of several values.
TEST(SizeSearch, ReachableTargetsTakeFewTrialsAndComeWithinThreePercent) {
    qlm::test::ScopedTestEnv env;
    // The second curve has a knee: up to quality 85 a step costs 900 bytes, above it 4900. A
    // straight line through two trials on either side of the knee therefore misses, and the search
    // has to correct itself.
    const struct {
        int format;
        std::function<long long(int)> size;
        std::vector<int> values;
    } curves[] = {
        {0,
         [](int q) { return (long long)(20000 * std::exp(0.018 * q) + 40 * q * q); },
         {5, 20, 40, 60, 70, 80, 90, 97}},
        {0,
         [](int q) { return (long long)(3000 + 900 * q + (q > 85 ? 4000 * (q - 85) : 0)); },
         {10, 50, 90, 99}},
        {1,
         [](int c) { return (long long)(30000 * (1 + 0.25 * std::log2(double(c)))); },
         {2, 8, 16, 64, 100, 200, 256}},
        {1, [](int c) { return (long long)(9000 + 35 * c); }, {4, 30, 180, 250}},
    };
    int searches = 0, trials = 0;
    for (const auto& curve : curves)
        for (int v : curve.values) {
            // The size at v is the target, so at least one value meets it exactly, but a smaller
            // one may do. For 9000 + 35 * c and v = 30 the target is 10050 and the floor 9748, so
            // 22 colours with 9770 bytes are enough.
            const long long target = curve.size(v);
            const TableSearch r = SearchTable(curve.format, curve.size, target);
            ASSERT_TRUE(r.ok);
            EXPECT_LE(r.best, target) << curve.format << " " << v;
            EXPECT_GE(r.best, target * 97 / 100) << curve.format << " " << v;
            EXPECT_LE(r.tried.size(), 8u) << curve.format << " " << v;
            ++searches;
            trials += int(r.tried.size());
        }
    // One search may take up to 8 trials, but the 23 searches together may not take more than 115.
    EXPECT_LE(double(trials) / searches, 5.0);
}

// The GIF sizes of a dithered 1280 x 800 photo at 8 to 256 colours, between
// them in the log of the size against the log of the count; fewer colours
// lose 0.6 of the log size per halving.
long long DitheredPhotoGif(int c) {
    static const double kPoints[][2] = {
        {8, 103432},  {16, 157898},  {24, 199146},  {32, 216153},
        {48, 260500}, {64, 287958},  {96, 328276},  {128, 349878},
        {160, 364455}, {192, 379108}, {224, 387363}, {256, 399570}};
    // Works on the logarithm of the count, so a halving is a step of 1. At 4 colours x - 3 is -1
    // and the size is 103432 * exp(-0.6), about 56,800 bytes.
    const double x = std::log2(double(c));
    if (c <= 8)
        return (long long)(kPoints[0][1] * std::exp(0.6 * (x - 3)));
    // Starts at 1 because each turn needs the pair of points around x. For 20 colours the pair is
    // 16 and 24, t is about 0.55 and the size comes to about 179,400 bytes.
    for (std::size_t i = 1; i < std::size(kPoints); ++i) {
        const double x0 = std::log2(kPoints[i - 1][0]), x1 = std::log2(kPoints[i][0]);
        if (x <= x1) {
            const double t = (x - x0) / (x1 - x0);
            return (long long)std::exp(std::log(kPoints[i - 1][1]) +
                                       t * (std::log(kPoints[i][1]) - std::log(kPoints[i - 1][1])));
        }
    }
    // Counts past the last point keep its size.
    return (long long)kPoints[std::size(kPoints) - 1][1];
}

// Targets not taken from the sizes the curves give (a ladder of round
// figures 9 % apart across each curve's range and below it): the target is a
// ceiling. The result is never above it when any trial is at or below it, it
// is the largest such trial, within 3 % below the target wherever some value
// lands there, and the searches take at most 5 trials on average.
TEST(SizeSearch, TargetsOffTheCurvesAreCeilings) {
    qlm::test::ScopedTestEnv env;
    const struct {
        const char* name;
        int format;
        std::function<long long(int)> size;
    } curves[] = {
        {"jpeg photo", 0,
         [](int q) { return (long long)(20000 * std::exp(0.018 * q) + 40 * q * q); }},
        {"jpeg knee", 0,
         [](int q) { return (long long)(3000 + 900 * q + (q > 85 ? 4000 * (q - 85) : 0)); }},
        {"colours log", 1,
         [](int c) { return (long long)(30000 * (1 + 0.25 * std::log2(double(c)))); }},
        {"colours linear", 1, [](int c) { return (long long)(9000 + 35 * c); }},
        {"png steps", 2, [](int c) { return (long long)(12000 + 400 * int(std::sqrt(c))); }},
        {"dithered photo", 1, DitheredPhotoGif},
    };
    int searches = 0, trials = 0;
    for (const auto& curve : curves) {
        int lower = 0, start = 0, upper = 0;
        qlm::engine::SizeSearchBounds(curve.format, &lower, &start, &upper);
        // The ladder starts at 80 % of the smallest file and runs up to 110 % of the largest, so
        // it also covers targets that no value can meet and targets that every value meets.
        for (double t = curve.size(lower) * 0.8; t < curve.size(upper) * 1.1; t *= 1.09) {
            // Cuts to whole hundreds and adds 37 to keep the target off the round sizes of the
            // curves. For "colours linear" the first step is 9070 * 0.8 = 7256, which becomes
            // 7237; that is below the smallest file, so the result must be the 9070 bytes at 2
            // colours.
            const long long target = (long long)(t / 100) * 100 + 37;
            SCOPED_TRACE(std::string(curve.name) + " target " + std::to_string(target));
            const TableSearch r = SearchTable(curve.format, curve.size, target);
            ASSERT_TRUE(r.ok);
            const long long best = r.best;
            EXPECT_EQ(best, curve.size(r.value));
            EXPECT_EQ(best, CeilingBest(r.tried, curve.size, target));
            if (curve.size(lower) <= target) {
                EXPECT_LE(best, target);
            } else {
                EXPECT_EQ(best, curve.size(lower)); // the smallest there is
            }
            // Tries every value to learn whether one lands in the last 3 % below the target, as a
            // curve with steps can leave that band empty. "png steps" goes from 12400 straight to
            // 12800, so a target of 12790 with its floor of 12406 has no value to offer, and the
            // closeness check must be skipped.
            bool reachable = false;
            for (int v = lower; v <= upper; ++v)
                reachable |= curve.size(v) <= target && curve.size(v) >= target * 97 / 100;
            if (reachable) {
                EXPECT_GE(best, target * 97 / 100) << r.tried.size() << " trials";
            }
            ++searches;
            trials += int(r.tried.size());
        }
    }
    EXPECT_LE(double(trials) / searches, 5.0) << searches << " searches";
}

// Sizes that do not grow with the colour count everywhere (a grey image codes
// smaller at 16 colours than at 15): the bracket closes on 14 and 15, and the
// values just past it are tried too.
TEST(SizeSearch, NonMonotonicColourCurvesStillComeWithinThreePercent) {
    qlm::test::ScopedTestEnv env;
    // The target is 14500 and the floor 14065. On the regular part of the curve 14 colours give
    // 14000, just too small, and 15 give 15000, too large. Only the one odd value with 14500 bytes
    // can pass: two of them lie past the bracket, at 16 and 17, and one before it, at 12.
    const struct {
        std::function<long long(int)> size;
        long long target;
    } curves[] = {
        {[](int c) { return c == 16 ? 14500LL : 1000LL * c; }, 14500},
        {[](int c) { return c == 17 ? 14500LL : 1000LL * c; }, 14500},
        {[](int c) { return c == 12 ? 14500LL : 1000LL * c; }, 14500},
    };
    for (const auto& curve : curves) {
        const TableSearch r = SearchTable(1, curve.size, curve.target);
        ASSERT_TRUE(r.ok);
        EXPECT_LE(r.best, curve.target) << (&curve - curves);
        EXPECT_GE(r.best, curve.target * 97 / 100)
            << (&curve - curves) << " after " << r.tried.size() << " trials";
        EXPECT_EQ(curve.size(r.value), r.best);
        // More room than on a growing curve, because the values around the closed bracket cost
        // extra trials.
        EXPECT_LE(r.tried.size(), 12u) << (&curve - curves);
    }
}

// Neighbouring values whose sizes lie 5 % apart with the target between
// them: the bracket closes on them within a few trials (the halved end of
// the Illinois rule keeps its sign) and the one below is the result, however
// near the target the one above is.
TEST(SizeSearch, TargetBetweenNeighboursEndsSoonWithTheOneBelow) {
    qlm::test::ScopedTestEnv env;
    // Quality 30 gives 4321 bytes and 31 gives 4538. A share of 0.3 puts the target at 4386, where
    // 30 is within 3 %. A share of 0.7 puts it at 4472 with a floor of 4337, so 30 misses the band
    // and 31 is too large: the search can only end by closing the bracket.
    const auto size = [](int q) { return (long long)(1000 * std::pow(1.05, q)); };
    for (const double share : {0.3, 0.7}) {
        const long long target = size(30) + (long long)(share * double(size(31) - size(30)));
        int tried = 0;
        // Runs the bracket step alone first. The sizes at both ends are passed in, so tried counts
        // only the values asked for in between.
        EXPECT_EQ(qlm::engine::BracketSearch(1, size(1), 75, size(75), target,
                                             [&](int q) {
                                                 ++tried;
                                                 return size(q);
                                             }),
                  1);
        EXPECT_LE(tried, 8) << share;
        CCellOpti settings;
        std::vector<int> values;
        CSizeSearch search;
        ASSERT_TRUE(search.Init(&settings, nullptr, nullptr, nullptr, nullptr, nullptr));
        search.SetWriterForTest(TableWriter(size, &values));
        search.SetTarget(target);
        ASSERT_TRUE(OptimizeToSize(&search));
        EXPECT_EQ(settings.jpegOptions.quality, 30) << share;
        EXPECT_LE(values.size(), 8u) << share;
    }
}

// Whether the progress stops the search or a write fails, OptimizeToSize returns false and the
// caller's settings keep their values.
TEST(SizeSearch, StopOrFailedTrialLeavesTheSettingsAndRemovesItsFiles) {
    qlm::test::ScopedTestEnv env;
    const auto size = [](int q) { return 100 + q * 10; };
    for (int pumps : {0, 2}) {
        CCellOpti settings;
        // A value unlike the start of 75, so that a search writing its trial value into the
        // settings would show.
        settings.jpegOptions.quality = settings.jpegOptions.secondQuality = 42;
        StopAfter progress(pumps);
        std::vector<int> tried;
        std::string trialDir;
        {
            CSizeSearch search;
            ASSERT_TRUE(search.Init(&settings, nullptr, nullptr, nullptr, nullptr, &progress));
            search.SetWriterForTest(TableWriter(size, &tried));
            search.SetTarget(400);
            EXPECT_FALSE(OptimizeToSize(&search));
            EXPECT_EQ(progress.textId, qlm::engine::kTryingQualityText);
            // The folder name has to be taken while the search is alive, but the folder is looked
            // at only after its end, when no trial file may be left.
            trialDir = std::filesystem::path(search.BestPath()).parent_path();
        }
        // The progress is asked before each trial, so the number of trials equals the number of
        // pumps that let it go on.
        EXPECT_EQ(int(tried.size()), pumps);
        EXPECT_EQ(settings.jpegOptions.quality, 42);
        // Without a known best file there is no folder to list, and listing an empty path would
        // throw.
        if (!trialDir.empty()) {
            for (const auto& entry : std::filesystem::directory_iterator(trialDir))
                EXPECT_NE(entry.path().extension(), ".jpg") << entry.path();
        }
    }
    CCellOpti settings;
    settings.format = 1;
    settings.gifOptions.SetColours(64);
    CSizeSearch search;
    ASSERT_TRUE(search.Init(&settings, nullptr, nullptr, nullptr, nullptr, nullptr));
    // Reports failure for every count but 128, so the 64 colours set above have to survive.
    search.SetWriterForTest([](const CCellOpti& s, const char*) { return ValueOf(s) == 128; });
    search.SetTarget(10);
    EXPECT_FALSE(OptimizeToSize(&search));
    EXPECT_EQ(settings.gifOptions.Colours(), 64);
}

TEST(SizeSearch, StartsFromTheWrittenFileAndHandsOverTheBestFile) {
    qlm::test::ScopedTestEnv env;
    const auto size = [](int c) { return 1000 + c * 10; };
    CCellOpti settings;
    settings.format = 2;
    settings.pngOptions.SetColours(200);
    const std::string written = env.Folder() + "/written.png";
    // Stands for a file already written with the 200 colours in the settings: 1000 + 200 * 10 =
    // 3000 bytes, well above the target of 2000.
    std::ofstream(written, std::ios::binary) << std::string(size(200), 'x');
    std::vector<int> tried;
    std::string path;
    {
        CSizeSearch search;
        ASSERT_TRUE(search.Init(&settings, nullptr, nullptr, nullptr, nullptr, nullptr));
        search.SetWriterForTest(TableWriter(size, &tried));
        search.SetTarget(size(100));
        // Must come before OptimizeToSize, which then uses this file as its first trial. No writer
        // call is made for it, hence the one trial more than tried holds.
        search.TakeStartFromFile(written.c_str());
        ASSERT_TRUE(OptimizeToSize(&search));
        EXPECT_EQ(search.Trials(), int(tried.size()) + 1);
        // Hands the best file to the caller. It is still there after the search is gone, so the
        // test has to delete it.
        ASSERT_TRUE(search.TakeResult(nullptr, nullptr, &path));
    }
    EXPECT_NE(tried.front(), 128); // aimed from the file's value, not the default start
    // Within 3 % below the target.
    EXPECT_LE(size(settings.pngOptions.Colours()), size(100));
    // 94 colours give 1940 bytes, exactly 97 % of 2000.
    EXPECT_GE(settings.pngOptions.Colours(), 94);
    EXPECT_EQ(SizeOf(path), size(settings.pngOptions.Colours()));
    std::filesystem::remove(path);
}

// A small picture computed from the coordinates alone, so its files have the same sizes on each
// run with the same writer. The environment is declared before the image and so is set up first
// and torn down last.
class RealImage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_image.AllocFrames(1, 120, 90, 24));
        qlm::test::PaintFrame(m_image, 0, [](int x, int y) {
            return RGB(BYTE(x * 2 + (x * y) % 17), BYTE(y * 3 ^ x), BYTE((x * 7 + y * 5) % 256));
        });
    }
    qlm::test::ScopedTestEnv m_env;
    CQAikImage m_image;
};

TEST_F(RealImage, ResultIsTheLargestTrialBelowTheTargetAndTheFileOnDiskMatches) {
    for (int format : {0, 1}) {
        CCellOpti settings;
        settings.SetDefaults();
        settings.format = format;
        std::vector<std::pair<int, long long>> trials;
        CSizeSearch search;
        ASSERT_TRUE(search.Init(&settings, nullptr, nullptr, &m_image, &m_image, nullptr));
        // Writes through the real writer and notes value and size of each trial. The settings
        // arrive as const, so the write gets a copy.
        search.SetWriterForTest([&](const CCellOpti& s, const char* path) {
            CCellOpti copy;
            copy.CopyFrom(&s);
            const int ok = qlm::engine::SaveOptimizedImage(&copy, nullptr, nullptr, &m_image,
                                                           &m_image, path, 1);
            trials.emplace_back(ValueOf(s), SizeOf(path));
            return ok;
        });
        const long long target = format == 0 ? 6000 : 9000;
        search.SetTarget(target);
        ASSERT_TRUE(OptimizeToSize(&search)) << format;
        // Sizes by value, so that CeilingBest can look them up again; if a value was tried twice,
        // its first size stays.
        std::map<int, long long> sizes(trials.begin(), trials.end());
        std::vector<int> tried;
        for (const auto& [value, size] : trials) tried.push_back(value);
        EXPECT_EQ(search.BestSize(), CeilingBest(tried, [&](int v) { return sizes[v]; }, target))
            << format;
        EXPECT_LE(search.BestSize(), target) << format;
        CQAikImage* image = nullptr;
        std::string path;
        ASSERT_TRUE(search.TakeResult(&image, nullptr, &path));
        // The image comes back as the very object given to Init, not as a copy.
        EXPECT_EQ(image, &m_image);
        EXPECT_EQ(SizeOf(path), search.BestSize());
        // Written again with the reported value, the file has that size.
        const std::string again = m_env.Folder() + "/again";
        ASSERT_EQ(qlm::engine::SaveOptimizedImage(&settings, nullptr, nullptr, &m_image, &m_image,
                                                  again.c_str(), 1),
                  1);
        EXPECT_EQ(SizeOf(again), search.BestSize()) << format;
        std::filesystem::remove(path);
    }
}

// GIF trials are quick writes; the reported file is the full-effort write of
// the best value, with its own size.
TEST_F(RealImage, GifSearchReportsTheFullEffortFile) {
    CCellOpti settings;
    settings.SetDefaults();
    settings.format = 1;
    // No test writer is set, so the search does its own GIF writes.
    CSizeSearch search;
    ASSERT_TRUE(search.Init(&settings, nullptr, nullptr, &m_image, &m_image, nullptr));
    search.SetTarget(9000);
    ASSERT_TRUE(OptimizeToSize(&search));
    std::string path;
    ASSERT_TRUE(search.TakeResult(nullptr, nullptr, &path));
    EXPECT_EQ(SizeOf(path), search.BestSize());
    const std::string again = m_env.Folder() + "/again.gif";
    ASSERT_EQ(qlm::engine::SaveOptimizedImage(&settings, nullptr, nullptr, &m_image, &m_image,
                                              again.c_str(), 1),
              1);
    EXPECT_EQ(SizeOf(again), search.BestSize());
    std::filesystem::remove(path);
}

TEST_F(RealImage, CompressJpegToSizeTakesTheBoundsAndLeavesTheReportedFile) {
    const ImageFrame* frame = m_image.GetFrame(0);
    const std::string path = m_env.Folder() + "/out.jpg";
    CCellOpti settings;
    settings.SetDefaults();
    settings.format = 0;
    // Measures one quality with a copy of the settings and a separate file, so neither the
    // settings under test nor out.jpg changes. Both quality fields are set together, as the search
    // does it.
    const auto sizeAt = [&](int q) {
        CCellOpti s;
        s.CopyFrom(&settings);
        s.jpegOptions.quality = s.jpegOptions.secondQuality = BYTE(q);
        const std::string p = m_env.Folder() + "/probe.jpg";
        EXPECT_EQ(qlm::engine::WriteJpegFile(p.c_str(), frame, &s, nullptr), 1);
        return SizeOf(p);
    };
    // One byte more than the largest file allows quality 100. One byte is less than any file
    // needs, so the lowest quality must come out. The middle between the sizes at 30 and 31 should
    // end near 30.
    const struct {
        long long target;
        int quality;
    } cases[] = {{sizeAt(100) + 1, 100}, {1, 1}, {(sizeAt(30) + sizeAt(31)) / 2, -1}};
    for (const auto& c : cases) {
        ASSERT_EQ(
            qlm::engine::CompressJpegToSize(path.c_str(), frame, &settings, nullptr, c.target), 1);
        const int q = settings.jpegOptions.quality;
        EXPECT_EQ(settings.jpegOptions.secondQuality, q);
        if (c.quality >= 0)
            EXPECT_EQ(q, c.quality);
        else
            EXPECT_NEAR(q, 30, 2);
        // The target of 1 cannot be met, so the ceiling holds only for the other cases.
        if (c.target > 1) {
            EXPECT_LE(sizeAt(q), c.target);
        }
        EXPECT_EQ(SizeOf(path), sizeAt(q)) << c.target;
    }
}

TEST_F(RealImage, LmdevPrintsTheValueSizeAndTrials) {
    CCellOpti png;
    png.format = 2;
    const std::string in = m_env.Folder() + "/in.png";
    ASSERT_EQ(
        qlm::engine::SaveOptimizedImage(&png, nullptr, nullptr, &m_image, nullptr, in.c_str(), 1),
        1);
    // Exit code 2 is expected for a PNG target format and for a negative target.
    const struct {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"--format", "jpeg", "--target", "6000"}, 0},
        {{"--format", "gif", "--target", "9000"}, 0},
        {{"--format", "png", "--target", "9000"}, 2},
        {{"--format", "jpeg", "--target", "-5"}, 2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"size-search", in};
        args.insert(args.end(), c.args.begin(), c.args.end());
        qlm::test::ChildProcess child(QLM_LMDEV, args);
        ASSERT_TRUE(child.Started());
        // The output is read to its end before the exit code is checked, so it can go into the
        // failure message.
        const std::string text = child.ReadAll();
        ASSERT_EQ(child.Finish(), c.code) << c.args[1] << text;
        if (c.code)
            continue;
        int value = 0, trials = 0;
        long long size = 0;
        // sscanf returns the number of fields it filled; 3 means the whole line had the expected
        // form.
        ASSERT_EQ(std::sscanf(text.c_str(), "value=%d size=%lld trials=%d", &value, &size, &trials),
                  3)
            << text;
        EXPECT_GT(size, 0);
        EXPECT_GE(trials, 2);
        EXPECT_LE(trials, 53);
    }
}

} // namespace
