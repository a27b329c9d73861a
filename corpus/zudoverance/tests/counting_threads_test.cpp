// The counting tasks on the kept threads: at most the threads the counting
// setting allows, every task once, and a count asked for from inside a
// counting task done on that task's thread.
#include <gtest/gtest.h>

#include "zudoverance_counting.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>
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
        if (allowed == 1) {
            EXPECT_EQ(threads, std::set { std::this_thread::get_id() });
        }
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

// Runs of uneven lengths (empty ones among them), each in its own order:
// sorted, reversed, shuffled, all equal. Whatever the runs, the whole ends
// sorted, with every element kept.
TEST(CountingSorts, RunsOfAnyLengthAndOrderEndMergedInOrder)
{
    struct Case {
        const char* name;
        std::vector<size_t> lengths;
    };
    const Case cases[] = {
        { "one run", { 5000 } },
        { "uneven", { 3, 4000, 0, 1, 2500, 700 } },
        { "empty at the ends", { 0, 1200, 1200, 0 } },
        { "many", { 9, 300, 40, 1000, 2, 2, 777, 50, 3000 } },
    };
    std::mt19937 random(7);
    for (const Case& c : cases)
        for (const int threads : { 1, 3, 0 }) {
            SCOPED_TRACE(std::string(c.name) + " threads " + std::to_string(threads));
            kv::gZudoveranceCountingThreads = threads;
            std::vector<std::pair<int, int>> v; // (key, its place in the input)
            std::vector<size_t> starts { 0 };
            for (size_t r = 0; r < c.lengths.size(); ++r) {
                std::vector<int> run(c.lengths[r]);
                for (int& x : run)
                    x = int(random() % 1000);
                if (r % 4 == 0)
                    std::sort(run.begin(), run.end());
                else if (r % 4 == 1)
                    std::sort(run.rbegin(), run.rend());
                else if (r % 4 == 3)
                    std::fill(run.begin(), run.end(), 500);
                for (const int x : run)
                    v.push_back({ x, int(v.size()) });
                starts.push_back(v.size());
            }
            std::vector<std::pair<int, int>> expected = v;
            std::sort(expected.begin(), expected.end());
            const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
            kv::SortRunsOnCountingThreads(v.begin(), starts, byKey);
            kv::gZudoveranceCountingThreads = 0;
            EXPECT_TRUE(std::is_sorted(v.begin(), v.end(), byKey));
            std::sort(v.begin(), v.end());
            EXPECT_EQ(v, expected);
        }
}

// Runs already in order, and in order one after another (lines read in their
// texts' order), are neither sorted nor merged again: a look at each element.
TEST(CountingSorts, RunsAlreadyInOrderAreLookedAtOnce)
{
    std::vector<uint32_t> v(20000);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = uint32_t(3 * i);
    // Each run in order, but the runs not: the second's before the first's.
    std::vector<uint32_t> swapped(v.begin() + 10000, v.end());
    swapped.insert(swapped.end(), v.begin(), v.begin() + 10000);
    for (const bool runsInOrder : { true, false }) {
        SCOPED_TRACE(runsInOrder);
        std::vector<uint32_t> w = runsInOrder ? v : swapped;
        std::atomic<size_t> comparisons { 0 };
        kv::SortRunsOnCountingThreads(w.begin(), { 0, 5000, 10000, 15000, 20000 }, [&](uint32_t a, uint32_t b) {
            ++comparisons;
            return a < b;
        });
        EXPECT_EQ(w, v);
        // Each run's elements compared with their neighbours, and each pair of
        // runs where they meet.
        if (runsInOrder)
            EXPECT_LE(comparisons, v.size() + 3);
        else
            EXPECT_GT(comparisons, v.size() + 3);
    }
}

// The last merges are parted among the threads, each merging a stretch of
// the output: runs whose keys repeat across them (and across the stretches'
// bounds) end as one stable merge leaves them, the left run's of equal keys
// first, on any number of threads.
TEST(CountingSorts, PartedMergesKeepTheLeftRunsEqualsFirst)
{
    struct Case {
        const char* name;
        std::vector<size_t> lengths;
        int keys; // each run's keys strictly increasing, drawn from 0..keys - 1 at random
    };
    const Case cases[] = {
        { "two runs, many ties", { 30000, 30000 }, 40000 },
        { "uneven runs", { 45000, 9000, 20000 }, 50000 },
        { "a short run among long ones", { 1, 40000, 40000, 5 }, 60000 },
    };
    std::mt19937 random(11);
    for (const Case& c : cases)
        for (const int threads : { 2, 3, 0 }) {
            SCOPED_TRACE(std::string(c.name) + " threads " + std::to_string(threads));
            std::vector<std::pair<int, int>> v; // (key, its place in the input)
            std::vector<size_t> starts { 0 };
            for (const size_t length : c.lengths) {
                std::vector<int> keys(size_t(c.keys));
                for (int k = 0; k < c.keys; ++k)
                    keys[size_t(k)] = k;
                std::shuffle(keys.begin(), keys.end(), random);
                keys.resize(length);
                std::sort(keys.begin(), keys.end());
                for (const int k : keys)
                    v.push_back({ k, int(v.size()) });
                starts.push_back(v.size());
            }
            const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
            std::vector<std::pair<int, int>> expected = v;
            std::stable_sort(expected.begin(), expected.end(), byKey);
            kv::gZudoveranceCountingThreads = threads;
            kv::SortRunsOnCountingThreads(v.begin(), starts, byKey);
            kv::gZudoveranceCountingThreads = 0;
            EXPECT_EQ(v, expected);
        }
}

} // namespace
