/*
 * Checks the worker that makes thumbnails in the background for a listing held by someone else. A
 * fake target plays the listing: the worker asks it for items, hands back thumbnails or requests
 * icons, and reports the end of a pass. Every call carries a generation number, by which the
 * target tells a current listing from a replaced one. The target's state is shared between threads
 * and guarded by one mutex, and the tests wait on its condition variable instead of sleeping.
 */
#include "thumbnail_worker.h"

#include "test_env.h"

#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace {

using namespace qlm::vo;
using Clock = std::chrono::steady_clock;

// A listing the worker makes thumbnails for, recording what it hands over.
class FakeTarget : public IThumbnailTarget {
public:
    struct Item {
        std::string path;
        bool image = true;
        bool done = false;
    };

    // Replaces the listing and forgets what was recorded for the old one. The ended passes are
    // kept, so a test can still wait for a pass whose listing has been replaced.
    void List(std::vector<Item> items, unsigned generation) {
        std::lock_guard lock(m_mutex);
        m_items = std::move(items);
        m_generation = generation;
        delivered.clear();
        icons.clear();
    }
    bool ItemToMake(unsigned generation, int index, std::string* path, bool* image,
                    bool* done) override {
        std::lock_guard lock(m_mutex);
        // False answers both a stale generation and an index outside the listing, and the output
        // values are then left untouched.
        if (generation != m_generation || index < 0 || std::size_t(index) >= m_items.size())
            return false;
        const Item& item = m_items[std::size_t(index)];
        *path = item.path;
        *image = item.image;
        *done = item.done;
        return true;
    }
    // The thumbnail belongs to this method, which frees it even when the generation is stale and
    // nothing is recorded.
    void Deliver(unsigned generation, int index, Thumbnail thumbnail, const InfoText* info) override {
        std::function<void()> hook;
        {
            std::lock_guard lock(m_mutex);
            if (generation == m_generation) {
                m_items[std::size_t(index)].done = true;
                delivered.push_back(index);
                if (thumbnail.buffer) ++pictures;
                if (thumbnail.frames.size() > 1) ++animations;
                if (info) lastInfo = info->infoText;
            }
            // The hook is copied under the lock but run after it is released. A hook that calls
            // List would otherwise wait for a mutex its own thread already holds.
            hook = onDeliver;
        }
        thumbnail.Free();
        m_changed.notify_all();
        if (hook) hook();
    }
    // The item counts as done at once, since no real icon is made here. Nobody is woken, because
    // the waits look at deliveries and ended passes.
    void RequestIcon(unsigned generation, int index) override {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation) return;
        m_items[std::size_t(index)].done = true;
        icons.push_back(index);
    }
    // Records stale generations too, which lets a test wait for the end of a pass whose listing is
    // gone.
    void PassEnded(unsigned generation) override {
        {
            std::lock_guard lock(m_mutex);
            ended.push_back(generation);
        }
        m_changed.notify_all();
    }
    // Waits (at most 20 s) until the pass of the generation has ended.
    bool WaitForEnd(unsigned generation) {
        std::unique_lock lock(m_mutex);
        // The condition is checked before waiting, so a pass that ended earlier returns true at
        // once. False means the time ran out.
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::find(ended.begin(), ended.end(), generation) != ended.end();
        });
    }
    bool WaitForDeliveries(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return delivered.size() >= count; });
    }
    // Runs the function with the lock held, so it must not call the other methods of this class
    // that take the same lock.
    template <typename F> auto Locked(F f) {
        std::lock_guard lock(m_mutex);
        return f();
    }

    std::vector<int> delivered, icons;
    std::vector<unsigned> ended;
    int pictures = 0, animations = 0;
    std::string lastInfo;
    std::function<void()> onDeliver;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Item> m_items;
    unsigned m_generation = 0;
};

class Worker : public ::testing::Test {
protected:
    // All items share one file on disk. The side is part of its name, so pictures of different
    // sizes do not overwrite each other.
    std::vector<FakeTarget::Item> Pngs(int count, int side = 40) {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const std::string path = env.WorkDir() + "/p" + std::to_string(side) + ".png";
        EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
        return std::vector<FakeTarget::Item>(std::size_t(count), FakeTarget::Item{path});
    }

    qlm::test::ScopedTestEnv env;
    // Each test creates its worker as a local variable, so the worker is gone before the target it
    // points to.
    FakeTarget target;
};

TEST_F(Worker, APassMakesEveryThumbnailAndEndsOnce) {
    std::vector<FakeTarget::Item> items = Pngs(3);
    const std::string text = env.WorkDir() + "/notes.txt";
    ASSERT_TRUE(qlm::test::WriteFileBytes(text, "hello"));
    // Not marked as an image, so item 3 goes the way of the icons and is missing from the
    // deliveries.
    items.push_back({text, false});
    items.push_back({env.WorkDir() + "/missing.png"});
    target.List(items, 1);
    ThumbnailWorker worker(&target);
    ASSERT_TRUE(worker.Start());
    worker.StartPass(1);
    ASSERT_TRUE(target.WaitForEnd(1));
    target.Locked([&] {
        // The missing file at index 4 is delivered as well, but without a buffer, which is why
        // just three pictures are counted.
        EXPECT_EQ(target.delivered, (std::vector<int>{0, 1, 2, 4}));
        EXPECT_EQ(target.icons, std::vector<int>{3}) << "made on the UI thread";
        EXPECT_EQ(target.pictures, 3) << "the missing file gets the placeholder";
        EXPECT_NE(target.lastInfo.find("40x40 Pixels"), std::string::npos);
        EXPECT_EQ(target.ended, std::vector<unsigned>{1});
        return 0;
    });
}

TEST_F(Worker, TheRequestedItemsComeFirst) {
    target.List(Pngs(40), 7);
    ThumbnailWorker worker(&target);
    ASSERT_TRUE(worker.Start());
    worker.RequestIndex(35);
    worker.StartPass(7);
    ASSERT_TRUE(target.WaitForEnd(7));
    // The pass starts at the requested index, runs to the end of the listing and then wraps round
    // to 0 for the 35 items before it.
    std::vector<int> expected = {35, 36, 37, 38, 39};
    for (int i = 0; i < 35; ++i) expected.push_back(i);
    target.Locked([&] {
        EXPECT_EQ(target.delivered, expected);
        return 0;
    });
}

TEST_F(Worker, StoppingARunningPassReturnsWhenTheWorkerHasStopped) {
    // Many larger pictures keep the pass busy long enough for the stop to arrive before the last
    // one.
    target.List(Pngs(60, 300), 2);
    ThumbnailWorker worker(&target);
    ASSERT_TRUE(worker.Start());
    worker.StartPass(2);
    ASSERT_TRUE(target.WaitForDeliveries(1));
    EXPECT_TRUE(worker.Stop());
    // Stop returns after the worker has come to rest, so it must not be busy here and the number
    // of deliveries no longer changes.
    EXPECT_FALSE(worker.Busy());
    const std::size_t made = target.Locked([&] { return target.delivered.size(); });
    EXPECT_LT(made, 60u);
    target.Locked([&] {
        EXPECT_TRUE(target.ended.empty()) << "no end of an aborted pass";
        return 0;
    });

    // Nothing running and nothing pending: back at once.
    const auto start = Clock::now();
    EXPECT_TRUE(worker.Stop());
    EXPECT_TRUE(worker.Stop());
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900));

    // A new pass goes on where the stopped one left off.
    worker.StartPass(2);
    ASSERT_TRUE(target.WaitForEnd(2));
    target.Locked([&] {
        // The listing was not replaced, so the deliveries of both passes add up. Exactly 60 means
        // that finished items were skipped and none was lost.
        EXPECT_EQ(target.delivered.size(), 60u);
        return 0;
    });
}

TEST_F(Worker, AStaleListingGetsNothing) {
    target.List(Pngs(50, 200), 3);
    ThumbnailWorker worker(&target);
    ASSERT_TRUE(worker.Start());
    // The listing changes under a pass that was not stopped.
    target.onDeliver = [&] { target.List(Pngs(0), 4); };
    worker.StartPass(3);
    // The pass was not stopped, so its end is still reported, under the old generation.
    ASSERT_TRUE(target.WaitForEnd(3));
    target.Locked([&] {
        EXPECT_TRUE(target.delivered.empty());
        return 0;
    });
}

} // namespace
