#include "named_mutex.h"

#include "spawned_helper.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>
#include <vector>

namespace {

using qlm::NamedMutex;
using qlm::test::RunHelper;
using qlm::test::SpawnedHelper;

constexpr const char* kName = "qlmplugin_mutext";

// A second process holds the mutex: it exists for us without our taking it,
// we cannot own it, and it is free once the holder ends normally.
TEST(NamedMutexTest, HeldByOtherProcessUntilItEnds) {
    qlm::test::ScopedTestEnv env;
    SpawnedHelper holder({"mutex", "hold", kName});
    ASSERT_EQ(holder.ReadLine(), "ready");

    EXPECT_TRUE(NamedMutex::Exists(kName));
    EXPECT_TRUE(NamedMutex::Exists(kName)); // the first test took nothing
    {
        bool existed = false;
        auto second = NamedMutex::Create(kName, true, &existed);
        ASSERT_TRUE(second);
        EXPECT_TRUE(existed);
        EXPECT_FALSE(second->Release()) << "initial ownership taken of an existing mutex";
        EXPECT_FALSE(second->Wait(50));
        auto opened = NamedMutex::Open(kName);
        ASSERT_TRUE(opened);
        EXPECT_FALSE(opened->Wait(0));
    }
    EXPECT_EQ(RunHelper({"mutex", "wait", kName, "0"}), "0\n");

    EXPECT_EQ(holder.Finish(), 0);
    EXPECT_FALSE(NamedMutex::Exists(kName));
    EXPECT_FALSE(NamedMutex::Open(kName)); // the lock file is left, but no handle
    bool existed = true;
    auto mine = NamedMutex::Create(kName, true, &existed);
    ASSERT_TRUE(mine);
    EXPECT_FALSE(existed);
    EXPECT_TRUE(mine->Release());
}

// The kernel drops a killed owner's locks: a waiter gets the mutex and the
// mutex stops existing once the last handle is gone.
TEST(NamedMutexTest, OwnerKilledReleasesIt) {
    qlm::test::ScopedTestEnv env;
    SpawnedHelper holder({"mutex", "hold", kName});
    ASSERT_EQ(holder.ReadLine(), "ready");
    auto waiter = NamedMutex::Create(kName, false, nullptr);
    ASSERT_TRUE(waiter);
    EXPECT_FALSE(waiter->Wait(50));
    EXPECT_EQ(holder.Kill(), 128 + 9);
    EXPECT_TRUE(waiter->Wait(50));
    EXPECT_TRUE(waiter->Release());
    waiter.reset();
    EXPECT_FALSE(NamedMutex::Exists(kName));
}

// Owned here: other processes see it exist and cannot take it until released;
// the owning thread may wait again and releases as often.
TEST(NamedMutexTest, OwnedHereSeenByOtherProcesses) {
    qlm::test::ScopedTestEnv env;
    bool existed = true;
    auto mutex = NamedMutex::Create(kName, true, &existed);
    ASSERT_TRUE(mutex);
    EXPECT_FALSE(existed);
    EXPECT_EQ(RunHelper({"mutex", "exists", kName}), "1\n");
    EXPECT_EQ(RunHelper({"mutex", "wait", kName, "50"}), "0\n");

    EXPECT_TRUE(mutex->Wait(0));
    EXPECT_TRUE(mutex->Release());
    EXPECT_EQ(RunHelper({"mutex", "wait", kName, "0"}), "0\n"); // one level still held
    EXPECT_TRUE(mutex->Release());
    EXPECT_FALSE(mutex->Release());
    EXPECT_EQ(RunHelper({"mutex", "wait", kName, "50"}), "1\n");
    mutex.reset();
    EXPECT_EQ(RunHelper({"mutex", "exists", kName}), "0\n");
}

// Threads sharing one handle exclude each other too (the file lock alone
// would not, as it belongs to the handle).
TEST(NamedMutexTest, ThreadsOfOneHandleExcludeEachOther) {
    qlm::test::ScopedTestEnv env;
    auto mutex = NamedMutex::Create("Q32GFF", false, nullptr);
    ASSERT_TRUE(mutex);
    ASSERT_TRUE(mutex->Wait());
    EXPECT_FALSE(std::async(std::launch::async, [&] { return mutex->Wait(20); }).get());
    EXPECT_FALSE(std::async(std::launch::async, [&] { return mutex->Release(); }).get());
    auto other = std::async(std::launch::async, [&] {
        bool owned = mutex->Wait();
        return owned && mutex->Release();
    });
    EXPECT_TRUE(mutex->Release());
    EXPECT_TRUE(other.get());
}

// Creating at the same moment: exactly one creator sees a new mutex.
TEST(NamedMutexTest, ConcurrentCreateHasOneCreator) {
    qlm::test::ScopedTestEnv env;
    constexpr int kThreads = 8;
    for (int round = 0; round < 10; ++round) {
        const std::string name = "qlmbatch_mutext" + std::to_string(round);
        std::latch start(kThreads);
        std::vector<std::unique_ptr<NamedMutex>> handles(kThreads);
        std::vector<char> existed(kThreads, 1);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                bool e = true;
                handles[i] = NamedMutex::Create(name, true, &e);
                existed[i] = e;
            });
        }
        for (auto& t : threads) t.join();
        int created = 0;
        for (int i = 0; i < kThreads; ++i) {
            ASSERT_TRUE(handles[i]);
            created += existed[i] ? 0 : 1;
        }
        EXPECT_EQ(created, 1) << name;
    }
}

TEST(NamedMutexTest, InvalidNamesAreRefused) {
    qlm::test::ScopedTestEnv env;
    const std::string bad[] = {"", "a/b", "..", "../x", "x..y", std::string(201, 'm')};
    for (const std::string& name : bad) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(NamedMutex::Create(name, true, nullptr));
        EXPECT_FALSE(NamedMutex::Open(name));
        EXPECT_FALSE(NamedMutex::Exists(name));
    }
    EXPECT_TRUE(NamedMutex::Create(std::string(200, 'm'), true, nullptr));
}

} // namespace
