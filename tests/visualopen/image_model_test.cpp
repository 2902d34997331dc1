/*
 * Runs the folder model together with its thumbnail worker on real image files. A scan lists the
 * files and a pass is then started with the model's current generation number, which lets results
 * from an earlier listing or order be recognised and dropped. The first test follows one pass to
 * its end and then checks sorting, selection and filtering on the filled model. The stress test
 * repeats stops, scans, sorts and restarts while a second thread keeps reading, and is meant to
 * expose data races more than wrong values.
 */
#include "image_model.h"

#include "test_env.h"
#include "vo_settings.h"

#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

using namespace qlm::vo;

class ImageModel : public ::testing::Test {
protected:
    // Writes count PNG files whose sides vary with the index, from 20 by 20 up to at most 69 by
    // 49, so that sorting by dimension has something to order. The three-digit numbers make name
    // order equal to number order, which the name filter further down relies on.
    std::string Folder(int count) {
        const std::string folder = env.WorkDir() + "/many";
        std::filesystem::create_directories(folder);
        for (int i = 0; i < count; ++i) {
            QImage image(20 + i % 50, 20 + i % 30, QImage::Format_RGB32);
            image.fill(QColor(i % 256, 100, 200));
            const QString name = QString::fromStdString(folder) + QString("/img%1.png").arg(i, 3, 10, QChar('0'));
            EXPECT_TRUE(image.save(name, "PNG"));
        }
        return folder;
    }
    std::vector<std::string> Order(CImageFolder& model) {
        std::vector<std::string> names;
        for (const CImageInfo& item : model.Items()) names.push_back(item.name);
        return names;
    }

    qlm::test::ScopedTestEnv env;
};

TEST_F(ImageModel, APassFillsTheGridAndStaleResultsAreDropped) {
    CImageFolder model;
    // Declared after the model so that it is destroyed first, while the pointer it was given is
    // still valid.
    ThumbnailWorker worker(&model);
    ASSERT_TRUE(worker.Start());
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<unsigned> ended;
    model.onPassEnded = [&](unsigned generation) {
        std::lock_guard lock(mutex);
        ended.push_back(generation);
        changed.notify_all();
    };
    ASSERT_TRUE(model.Scan(Folder(12), "*.PNG", "*.PNG"));
    // Read after the scan, so that the pass carries the number of the listing it is to fill.
    const unsigned generation = model.Generation();
    worker.StartPass(generation);
    {
        std::unique_lock lock(mutex);
        // The predicate looks at the recorded list, so a pass that ends before the wait begins is
        // not missed. The time limit turns a hang into a failure.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return !ended.empty(); }));
    }
    EXPECT_EQ(ended, std::vector<unsigned>{generation});
    for (const CImageInfo& item : model.Items()) {
        EXPECT_TRUE(item.done);
        EXPECT_FALSE(item.pending);
        EXPECT_GT(item.width, 0);
        EXPECT_NE(model.TipText(item.gridItem).find(" Pixels"), std::string::npos);
    }
    // A stale hand-over frees its picture and changes nothing.
    Thumbnail stale;
    ASSERT_TRUE(buf32Alloc(&stale.buffer, 24, 4, 4, kBufKindPlain, nullptr));
    InfoText info;
    info.infoText = "stale";
    // The number below the current one marks the result as belonging to an earlier listing, so
    // item 0 has to keep its own text.
    model.Deliver(generation - 1, 0, stale, &info);
    EXPECT_NE(model.Item(0).infoText, "stale");

    // Sorting orders items and grid alike, stably, and is a new generation.
    model.Sort(kCmdByDimension, kCmdDescending);
    EXPECT_NE(model.Generation(), generation);
    const std::vector<CImageInfo> items = model.Items();
    for (std::size_t i = 1; i < items.size(); ++i)
        EXPECT_GE(std::int64_t(items[i - 1].width) * items[i - 1].height,
                  std::int64_t(items[i].width) * items[i].height);
    model.SelectNames({items[2].name, items[0].name});
    // The names went in as third, first and come back in the model's order, not in the order of
    // selection.
    EXPECT_EQ(model.SelectedNames(), (std::vector<std::string>{items[0].name, items[2].name}));
    // The names img000 to img004 sort below img005, which leaves five items shown.
    model.ShowOnly([](const CImageInfo& item) { return item.name < "img005"; });
    EXPECT_EQ(model.ShownCount(), 5);
}

// The stress test's folder, its image types and the duration from the test
// program's command line ("--stress-folder=DIR", "--stress-pattern=*.GIF;..."
// and "--stress-seconds=N") for a long run; without them a generated folder
// of 300 PNG files and 12 rounds.
struct StressRun {
    std::string folder;
    std::string pattern = "*.ANI;*.BMP;*.CUR;*.GIF;*.ICNS;*.ICO;*.JPG;*.JPEG;*.MNG;*.PBM;*.PCX;"
                          "*.PGM;*.PNG;*.PPM;*.PSD;*.TGA;*.TIF;*.TIFF;*.WBMP;*.WEBP;*.XBM;*.XPM";
    int seconds = 0;
};

StressRun StressRunFromCommandLine() {
    StressRun run;
    const std::string folderFlag = "--stress-folder=", secondsFlag = "--stress-seconds=";
    const std::string patternFlag = "--stress-pattern=";
    // An argument counts only if it begins with a flag, and others are ignored. Text that is not a
    // number after the seconds flag gives 0, which selects the fixed number of rounds.
    for (const std::string& arg : ::testing::internal::GetArgvs()) {
        if (arg.rfind(folderFlag, 0) == 0) run.folder = arg.substr(folderFlag.size());
        else if (arg.rfind(patternFlag, 0) == 0) run.pattern = arg.substr(patternFlag.size());
        else if (arg.rfind(secondsFlag, 0) == 0) run.seconds = std::atoi(arg.c_str() + secondsFlag.size());
    }
    return run;
}

// Listings, stops, sorts and tool tips while passes read a few hundred
// images: the thread-sanitizer run of this test must stay silent.
TEST_F(ImageModel, StressListingsStopsSortsAndTipsDuringPasses) {
    const StressRun run = StressRunFromCommandLine();
    const std::string folder = run.folder.empty() ? Folder(300) : run.folder;
    // The pattern flag takes effect only together with a folder flag, since the generated folder
    // holds nothing but PNG files.
    const std::string pattern = run.folder.empty() ? "*.PNG" : run.pattern;
    CImageFolder model;
    ThumbnailWorker worker(&model);
    ASSERT_TRUE(worker.Start());
    std::atomic<int> passesEnded{0};
    model.onPassEnded = [&](unsigned) { ++passesEnded; };
    ASSERT_TRUE(model.Scan(folder, pattern, pattern));
    const int count = model.Count();
    ASSERT_GT(count, 0);
    std::atomic<bool> reading{true};
    // A second reader of tool tips and items, as the UI thread's tips are.
    std::thread tips([&] {
        while (reading.load()) {
            // The reader keeps using the first count, so it depends on the rescans finding the
            // same number of files. The remainder in the next call keeps the index valid in
            // folders of five files or fewer.
            for (int i = 0; i < count; i += 37) (void)model.TipText(i);
            (void)model.Item(5 % count);
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(run.seconds);
    int rounds = 0;
    for (; run.seconds > 0 ? std::chrono::steady_clock::now() < end : rounds < 12; ++rounds) {
        const int round = rounds % 12;
        // The worker is stopped before the list is rebuilt or reordered, and each restart asks for
        // the generation again because the old number no longer fits.
        worker.Stop();
        model.Scan(folder, pattern, pattern);
        worker.StartPass(model.Generation());
        // The requested index falls from 250 to 140 over twelve rounds and so never goes negative.
        // The remainder brings it into range for smaller folders: with 100 files, 250 becomes 50.
        worker.RequestIndex((250 - round * 10) % count);
        worker.Stop();
        // The different cycles of 2 and 3 combine both keys with both directions: rounds 0 to 3
        // give name descending, size ascending, name ascending and size descending.
        model.Sort(round % 2 ? kCmdBySize : kCmdByName, round % 3 ? kCmdAscending : kCmdDescending);
        worker.StartPass(model.Generation());
    }
    worker.Stop();
    // Nothing waits for this last pass, so the worker may be destroyed while it is still reading
    // images.
    worker.StartPass(model.Generation());
    reading = false;
    tips.join();
    EXPECT_EQ(model.Count(), count);
    if (run.seconds > 0)
        std::printf("stress: %d files, %d rounds, %d passes ended in %d s\n", count, rounds,
                    passesEnded.load(), run.seconds);
}

} // namespace
