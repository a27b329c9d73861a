// MyYieldProcess: at most one run of the installed procedure per 25 ms slice,
// measured with an injected clock (no sleeping), never re-entrant, and never
// on a quiet thread or a task runner's kept one.
#include <gtest/gtest.h>

#include "yield_process.h"
#include "kv_task_runner.h"

#include <atomic>
#include <thread>

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

nanoseconds fakeNow { 0 };
nanoseconds fakeClock()
{
    return fakeNow;
}

int runs = 0;
int depth = 0;
int deepest = 0;
nanoseconds runCost { 0 };

void countingProc()
{
    ++runs;
    ++depth;
    deepest = std::max(deepest, depth);
    fakeNow += runCost;
    depth--;
}

void reentrantProc()
{
    ++runs;
    ++depth;
    deepest = std::max(deepest, depth);
    fakeNow += milliseconds(100); // the inner calls would be due
    MyYieldProcess();
    MyYieldProcessNow();
    depth--;
}

class Yield : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakeNow = milliseconds(1000);
        runs = depth = deepest = 0;
        runCost = nanoseconds(0);
        kv::setYieldClock(&fakeClock);
        Global_YieldProcessProc = &countingProc;
    }
    void TearDown() override
    {
        Global_YieldProcessProc = nullptr;
        kv::setYieldClock(nullptr);
    }
    static void burst()
    {
        for (int i = 0; i < 1000; ++i)
            MyYieldProcess();
    }
};

TEST_F(Yield, OneRunPerSlice)
{
    struct Step {
        milliseconds advance;
        int runsAfter;
    };
    // The first call runs; then nothing until 25 ms have passed since that run.
    const Step steps[] = {
        { milliseconds(0), 1 },
        { milliseconds(10), 1 },
        { milliseconds(14), 1 },
        { milliseconds(1), 2 },
        { milliseconds(24), 2 },
        { milliseconds(1), 3 },
        { milliseconds(500), 4 },
    };
    for (const Step& s : steps) {
        fakeNow += s.advance;
        burst();
        EXPECT_EQ(runs, s.runsAfter) << "at " << fakeNow.count() << " ns";
    }
}

TEST_F(Yield, SliceStartsWhenTheProcedureEnds)
{
    runCost = milliseconds(10); // a slow event-loop step
    MyYieldProcess();
    EXPECT_EQ(runs, 1);
    fakeNow += milliseconds(20); // 30 ms after the start, 20 after the end
    burst();
    EXPECT_EQ(runs, 1);
    fakeNow += milliseconds(5);
    burst();
    EXPECT_EQ(runs, 2);
}

TEST_F(Yield, NowRunsAtOnceAndRestartsTheSlice)
{
    MyYieldProcess();
    fakeNow += milliseconds(1);
    MyYieldProcessNow();
    EXPECT_EQ(runs, 2);
    fakeNow += milliseconds(24);
    burst();
    EXPECT_EQ(runs, 2);
    fakeNow += milliseconds(1);
    burst();
    EXPECT_EQ(runs, 3);
}

TEST_F(Yield, AProcedureThatYieldsDoesNotRecurse)
{
    Global_YieldProcessProc = &reentrantProc;
    MyYieldProcess();
    MyYieldProcessNow();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(deepest, 1);
}

std::atomic<int> runnerYields { 0 };
void countingRunnerYields()
{
    ++runnerYields;
}
// A clock a slice further on at every reading: every yield is due.
nanoseconds steppingClock()
{
    return fakeNow += milliseconds(30);
}

// The calling thread of a task runner, done with its own tasks, keeps yielding
// while a worker is still busy with a long one.
TEST_F(Yield, ATaskRunnerYieldsWhileItWaitsForItsWorkers)
{
    kv::setYieldClock(&steppingClock);
    Global_YieldProcessProc = &countingRunnerYields;
    runnerYields = 0;
    const kv::TaskRunner runner(2, true, 1);
    if (runner.threads() < 2)
        GTEST_SKIP() << "a single processor: no worker to wait for";
    std::atomic<bool> workerStarted { false };
    bool sawYields = false;
    runner.run(2, [&](size_t, size_t worker) {
        if (worker == 0) {
            // The calling thread's task ends as soon as a worker holds the other.
            while (!workerStarted)
                std::this_thread::yield();
            return;
        }
        workerStarted = true;
        // Give up after a few seconds rather than hang when no yield comes.
        for (int i = 0; i < 5000 && runnerYields < 3; ++i)
            std::this_thread::sleep_for(milliseconds(1));
        sawYields = runnerYields >= 3;
    });
    EXPECT_TRUE(sawYields) << runnerYields;
}

// Work on a thread of its own beside the message loop's: nothing yields while
// its quiet scope lives there, calls made elsewhere still do, and the thread
// yields again once the scope has gone (scopes nest).
TEST_F(Yield, AQuietThreadNeverRunsTheProcedure)
{
    {
        const kv::TQuietThreadScope quiet;
        {
            const kv::TQuietThreadScope inner;
        }
        EXPECT_TRUE(kv::QuietThread());
        fakeNow += milliseconds(100);
        burst();
        MyYieldProcessNow();
        EXPECT_EQ(runs, 0);
        std::thread other([] {
            EXPECT_FALSE(kv::QuietThread());
            MyYieldProcessNow();
        });
        other.join();
        EXPECT_EQ(runs, 1);
    }
    EXPECT_FALSE(kv::QuietThread());
    MyYieldProcessNow();
    EXPECT_EQ(runs, 2);
}

std::atomic<int> offCallerYields { 0 };
std::thread::id yieldingThread;
void countingOffCaller()
{
    if (std::this_thread::get_id() != yieldingThread)
        ++offCallerYields;
}

// The tasks a task runner's kept threads take may yield as they like: only
// the calling thread runs the procedure.
TEST_F(Yield, AKeptThreadNeverRunsTheProcedure)
{
    Global_YieldProcessProc = &countingOffCaller;
    yieldingThread = std::this_thread::get_id();
    offCallerYields = 0;
    const kv::TaskRunner runner(4, true, 1);
    if (runner.threads() < 2)
        GTEST_SKIP() << "a single processor: no kept thread";
    std::atomic<int> onKept { 0 };
    runner.run(64, [&](size_t, size_t worker) {
        if (worker == 0) {
            // Leaves tasks for the kept threads (a few seconds at most).
            for (int i = 0; i < 5000 && onKept == 0; ++i)
                std::this_thread::sleep_for(milliseconds(1));
            return;
        }
        ++onKept;
        MyYieldProcessNow();
    });
    EXPECT_GT(onKept, 0);
    EXPECT_EQ(offCallerYields, 0);
}

TEST_F(Yield, NothingRunsWithoutAProcedure)
{
    Global_YieldProcessProc = nullptr;
    burst();
    MyYieldProcessNow();
    EXPECT_EQ(runs, 0);
}

} // namespace
