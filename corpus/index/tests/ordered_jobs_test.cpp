// The index's job threads: jobs are done one at a time in the order handed
// over, Drain waits for all of them, and Stop drops those still queued.
#include "ordered_jobs.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

TEST(OrderedJobs, DoesEveryJobInOrderOnItsOwnThreadAndDrainWaitsForThem)
{
    std::vector<int> done;
    std::vector<std::thread::id> on;
    int after = 0;
    TOrderedJobs<int> jobs;
    jobs.Start(
        [&](int& j) {
            done.push_back(j);
            on.push_back(std::this_thread::get_id());
        },
        [&](int& j) { after += j; });
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(jobs.Hand(int(i), 1 + i % 3));
    jobs.Drain();
    std::vector<int> expected(200);
    for (int i = 0; i < 200; ++i)
        expected[size_t(i)] = i;
    EXPECT_EQ(done, expected);
    EXPECT_EQ(jobs.Locked([&] { return after; }), 199 * 200 / 2);
    for (const std::thread::id& t : on)
        EXPECT_TRUE(t == on.front() && t != std::this_thread::get_id());
}

TEST(OrderedJobs, StopDropsTheJobsQueuedAndRefusesMore)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    std::vector<int> done;
    TOrderedJobs<int> jobs;
    jobs.Start([&](int& j) {
        if (j == 0) {
            started.set_value();
            released.wait();
        }
        done.push_back(j);
    });
    ASSERT_TRUE(jobs.Hand(0, 10));
    started.get_future().wait(); // job 0 is at hand, the others queue
    ASSERT_TRUE(jobs.Hand(1, 10));
    ASSERT_TRUE(jobs.Hand(2, 10));
    std::thread stopper([&] { jobs.Stop(); });
    // Stop has dropped the queue once no room is given any more.
    while (jobs.WaitForRoom(10)) {
    }
    release.set_value();
    stopper.join();
    EXPECT_EQ(done, std::vector<int> { 0 });
    EXPECT_FALSE(jobs.Hand(3, 10));
    jobs.Drain(); // returns at once
}
