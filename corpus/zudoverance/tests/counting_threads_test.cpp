// The counting tasks on the kept threads: at most the threads the counting
// setting allows, every task once, and a count asked for from inside a
// counting task done on that task's thread.
#include <gtest/gtest.h>

#include "zudoverance_counting.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(CountingTasks, NoMoreThreadsThanTheSettingAllowsAndEveryTaskOnce)
{
    const size_t cores = kv::CountingThreads(size_t(1) << 30);
    for (const int allowed : { 1, 2, 3, 0 }) {
        kv::gZudoveranceCountingThreads = allowed;
        std::mutex mutex;
        std::set<std::thread::id> threads;
        std::vector<std::atomic<int>> done(64);
        kv::ForEachCountingTask(done.size(), [&](size_t i) {
            {
                const std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            }
            ++done[i];
            // Long enough for every allowed thread to take some.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        kv::gZudoveranceCountingThreads = 0;
        for (size_t i = 0; i < done.size(); ++i)
            ASSERT_EQ(done[i], 1) << allowed << " " << i;
        const size_t most = allowed > 0 ? std::min<size_t>(size_t(allowed), cores) : cores;
        EXPECT_LE(threads.size(), most) << allowed;
        if (allowed == 1)
            EXPECT_EQ(threads, std::set { std::this_thread::get_id() });
    }
}

TEST(CountingTasks, ACountFromInsideACountingTaskStaysOnItsThread)
{
    std::atomic<int> inner { 0 };
    std::atomic<bool> elsewhere { false };
    kv::ForEachCountingTask(8, [&](size_t) {
        const auto here = std::this_thread::get_id();
        kv::ForEachCountingTask(16, [&](size_t) {
            ++inner;
            elsewhere = elsewhere || std::this_thread::get_id() != here;
        });
    });
    EXPECT_EQ(inner, 8 * 16);
    EXPECT_FALSE(elsewhere);
}

} // namespace
