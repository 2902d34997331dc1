/*
 * Drives one-shot timers without waiting for real time: FireAllPending runs what is pending and
 * returns how many ran.
 */
#include "commit_timer.h"
#include "framework_test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(CommitTimer, EachChangeRestartsTheWaitAndItCommitsOnce) {
    qlm::test::FrameworkApp();
    int commits = 0;
    std::vector<int> order;
    qlm::COneShotTimer first([&] { ++commits, order.push_back(1); });
    qlm::COneShotTimer second([&] { order.push_back(2); });
    first.Start(600);
    second.Start(900);
    first.Start(600); // another keystroke: the wait starts again
    EXPECT_TRUE(first.IsPending());
    EXPECT_EQ(first.Interval(), 600);

    // Restarting first at 600 put it behind second, so both run but the order is 2, 1.
    EXPECT_EQ(qlm::COneShotTimer::FireAllPending(), 2);
    EXPECT_EQ(commits, 1);
    EXPECT_FALSE(first.IsPending());
    // Started last, committed last.
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    EXPECT_FALSE(first.FireNow());

    first.Start(600);
    first.Stop();
    // Stop drops the pending run, so nothing fires and commits stays 1.
    EXPECT_EQ(qlm::COneShotTimer::FireAllPending(), 0);
    EXPECT_EQ(commits, 1);
}

} // namespace
