// The task runner on the kept threads: every task run once on at most
// threads() threads, the same threads from one run to the next, a task's
// exception rethrown, a run from inside a task on that task's thread, and
// runs from two threads at once both done, sharing the kept threads, one
// fewer of which works while a stand-in lives.
#include <gtest/gtest.h>

#include "kv_task_runner.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Waits (a few seconds at most, rather than hang) until pred holds.
template <class Pred> bool waitFor(const Pred& pred)
{
    for (int i = 0; i < 5000; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return pred();
}

// A number for each thread in its thread-local storage: a thread started
// afresh gets a new one even where the system reuses an ended thread's id.
int threadSerial()
{
    static std::atomic<int> last { 0 };
    thread_local const int serial = ++last;
    return serial;
}

// The threads a run used, each task holding on until `threads` distinct ones
// have started one (so that every worker the run may have takes part).
struct TThreadsSeen {
    std::mutex mutex;
    std::set<int> ids;
    std::set<size_t> workers;
    std::atomic<size_t> tasks { 0 };
    void note(size_t worker)
    {
        const std::lock_guard lock(mutex);
        ids.insert(threadSerial());
        workers.insert(worker);
        ++tasks;
    }
    size_t distinct()
    {
        const std::lock_guard lock(mutex);
        return ids.size();
    }
};

void runSeen(const kv::TaskRunner& runner, size_t count, TThreadsSeen& seen)
{
    runner.run(count, [&](size_t, size_t worker) {
        seen.note(worker);
        waitFor([&] { return seen.distinct() >= runner.threads(); });
    });
}

TEST(TaskRunner, EachTaskOnceOnAtMostItsThreadsWithTheirOwnNumbers)
{
    for (const size_t threads : { size_t(1), size_t(2), size_t(3), size_t(8) }) {
        const kv::TaskRunner runner(threads, false, 1);
        std::vector<std::atomic<int>> done(200);
        TThreadsSeen seen;
        runner.run(done.size(), [&](size_t i, size_t worker) {
            seen.note(worker);
            ++done[i];
            waitFor([&] { return seen.distinct() >= runner.threads(); });
        });
        for (size_t i = 0; i < done.size(); ++i)
            ASSERT_EQ(done[i], 1) << i;
        EXPECT_EQ(seen.distinct(), runner.threads()) << threads;
        EXPECT_EQ(seen.workers.size(), runner.threads()) << threads;
        EXPECT_LT(*seen.workers.rbegin(), runner.threads()) << threads;
    }
}

TEST(TaskRunner, KeepsItsThreadsFromOneRunToTheNext)
{
    const kv::TaskRunner runner(8, false, 1);
    if (runner.threads() < 2)
        GTEST_SKIP() << "a single processor: no worker to keep";
    TThreadsSeen first, second;
    runSeen(runner, 64, first);
    runSeen(runner, 64, second);
    EXPECT_EQ(first.ids, second.ids);
}

// Runs that want fewer threads than are kept, one after another, each of
// tasks that end at once: every share of every run is taken (a run whose
// share no thread takes never ends).
TEST(TaskRunner, ManyQuickRunsOnFewerThreadsThanAreKeptAllEnd)
{
    std::atomic<int> runsDone { 0 };
    std::atomic<bool> wrongCount { false };
    constexpr int kRuns = 20000;
    std::thread caller([&] {
        for (int r = 0; r < kRuns; ++r) {
            const kv::TaskRunner runner(size_t(2 + r % 3), false, 1);
            std::atomic<size_t> tasks { 0 };
            runner.run(runner.threads(), [&](size_t) { ++tasks; });
            if (tasks != runner.threads())
                wrongCount = true;
            ++runsDone;
        }
    });
    bool ended = false;
    for (int i = 0; i < 60000 && !ended; ++i) {
        ended = runsDone == kRuns;
        if (!ended)
            std::this_thread::sleep_for(1ms);
    }
    if (!ended) {
        ADD_FAILURE() << "runs stopped after " << runsDone << " of " << kRuns;
        caller.detach();
        std::_Exit(1);
    }
    caller.join();
    EXPECT_FALSE(wrongCount);
}

TEST(TaskRunner, ATasksExceptionIsRethrownAndTheThreadsServeOn)
{
    const kv::TaskRunner runner(4, true, 1);
    // Thrown on the calling thread's share and on a worker's.
    for (const bool onCaller : { true, false }) {
        const auto caller = std::this_thread::get_id();
        std::atomic<int> ran { 0 };
        EXPECT_THROW(runner.run(1000,
                         [&](size_t i) {
                             ++ran;
                             const bool here = std::this_thread::get_id() == caller;
                             if (i >= 10 && (here == onCaller || runner.threads() == 1))
                                 throw std::runtime_error("task failed");
                             std::this_thread::sleep_for(100us);
                         }),
            std::runtime_error);
        EXPECT_LT(ran, 1000) << "the tasks go on after a failure";
    }
    TThreadsSeen seen;
    runSeen(runner, 64, seen);
    EXPECT_EQ(seen.tasks, 64u);
    EXPECT_EQ(seen.distinct(), runner.threads());
}

TEST(TaskRunner, ARunFromInsideATaskTakesThatTasksThreadAlone)
{
    const kv::TaskRunner outer(4, true, 1);
    std::atomic<int> inner { 0 };
    std::atomic<bool> elsewhere { false };
    outer.run(16, [&](size_t) {
        const auto here = std::this_thread::get_id();
        const kv::TaskRunner nested(8, true, 1);
        nested.run(32, [&](size_t, size_t worker) {
            ++inner;
            if (std::this_thread::get_id() != here || worker != 0)
                elsewhere = true;
        });
    });
    EXPECT_EQ(inner, 16 * 32);
    EXPECT_FALSE(elsewhere);
}

TEST(TaskRunner, RunsFromTwoThreadsAtOnceBothFinish)
{
    // Each run's tasks wait for the other run to have started: a second run
    // queued behind the first would never start.
    std::atomic<int> started[2] = { 0, 0 };
    std::atomic<int> done[2] = { 0, 0 };
    std::atomic<bool> metTheOther[2] = { false, false };
    std::atomic<bool> gaveUp { false };
    const auto runOn = [&](int me) {
        const kv::TaskRunner runner(4, false, 1);
        runner.run(40, [&](size_t) {
            ++started[me];
            if (!gaveUp && waitFor([&] { return started[1 - me] > 0; }))
                metTheOther[me] = true;
            else
                gaveUp = true;
            ++done[me];
        });
    };
    std::thread second(runOn, 1);
    runOn(0);
    second.join();
    for (int me : { 0, 1 }) {
        EXPECT_EQ(done[me], 40);
        EXPECT_TRUE(metTheOther[me]) << me;
    }
}

// A first thread's run whose tasks hold `helpers` kept threads (and its
// calling thread) until release() or a few seconds have passed.
class THeldRun {
public:
    explicit THeldRun(size_t helpers)
        : thread_([this, helpers] {
            const kv::TaskRunner runner(helpers + 1, false, 1);
            runner.run(runner.threads(), [&](size_t) {
                ++holding_;
                if (!waitFor([&] { return released_.load(); }))
                    gaveUp_ = true;
            });
        })
    {
        waitFor([&] { return holding_ == helpers + 1; });
    }
    ~THeldRun() { release(); }
    // Whether every task took a thread and held it.
    bool holding(size_t helpers) const { return holding_ == helpers + 1; }
    // Whether the tasks let go only when released.
    bool release()
    {
        released_ = true;
        if (thread_.joinable())
            thread_.join();
        return !gaveUp_;
    }

private:
    std::atomic<size_t> holding_ { 0 };
    std::atomic<bool> released_ { false };
    std::atomic<bool> gaveUp_ { false };
    std::thread thread_;
};

// While a first thread's run holds some of the kept threads, a second
// thread's run is helped by the others (rather than run on threads started
// for it), and when the first holds them all the second ends on its calling
// thread alone, without waiting for them.
TEST(TaskRunner, ASecondThreadsRunTakesTheKeptThreadsTheFirstLeavesFree)
{
    const size_t kept = kv::kept_threads::Count();
    if (kept < 3)
        GTEST_SKIP() << "too few kept threads to share between two runs";
    for (const size_t held : { size_t(1), kept }) {
        auto first = std::make_unique<THeldRun>(held);
        ASSERT_TRUE(first->holding(held));
        const auto me = std::this_thread::get_id();
        const kv::TaskRunner runner(kept + 1 - held + 1, false, 1);
        std::atomic<size_t> tasks { 0 }, elsewhere { 0 };
        TThreadsSeen seen;
        runner.run(64, [&](size_t, size_t worker) {
            ++tasks;
            seen.note(worker);
            if (std::this_thread::get_id() != me && !kv::kept_threads::Inside())
                ++elsewhere;
            if (held < kept)
                waitFor([&] { return seen.distinct() >= kept + 1 - held; });
        });
        EXPECT_EQ(tasks, 64u);
        EXPECT_EQ(elsewhere, 0u) << held;
        if (held < kept)
            EXPECT_EQ(seen.distinct(), kept + 1 - held);
        else
            EXPECT_EQ(seen.distinct(), 1u);
        EXPECT_TRUE(first->release()) << "the second run waited for the first's threads (" << held << " held)";
    }
}

// While a thread of one's own stands in for a kept thread, one fewer of them
// works at a time; once it has gone, all of them again.
TEST(TaskRunner, AStandInLeavesOneKeptThreadIdle)
{
    const size_t kept = kv::kept_threads::Count();
    if (kept < 2)
        GTEST_SKIP() << "too few kept threads to leave one idle";
    const kv::TaskRunner runner(kept + 1, false, 1);
    const auto threadsUsed = [&] {
        TThreadsSeen seen;
        // Every task holds on until as many threads as may work have come,
        // and a little longer, for any more to come too.
        runner.run(64, [&](size_t, size_t worker) {
            seen.note(worker);
            waitFor([&] { return seen.distinct() >= kept; });
            std::this_thread::sleep_for(1ms);
        });
        return seen.distinct();
    };
    {
        const kv::kept_threads::TStandIn standIn;
        EXPECT_EQ(threadsUsed(), kept);
    }
    TThreadsSeen all;
    runSeen(runner, 64, all);
    EXPECT_EQ(all.distinct(), kept + 1);
}

TEST(TaskRunner, AProcessForkedAfterTheThreadsStartedRunsItsOwn)
{
#if defined(__SANITIZE_ADDRESS__)
    // Under the address checker, a child forked from a process with threads
    // sometimes blocks in the checker's own bookkeeping as it starts threads
    // (seen in about one run in five under load; never without it).
    GTEST_SKIP() << "threads started in a forked child under the address checker";
#endif
    const kv::TaskRunner runner(4, false, 1);
    if (runner.threads() < 2)
        GTEST_SKIP() << "a single processor: no threads kept";
    TThreadsSeen seen;
    runSeen(runner, 16, seen);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atomic<int> done { 0 };
        runner.run(16, [&](size_t) { ++done; });
        ::_exit(done == 16 ? 0 : 1);
    }
    int status = -1;
    const bool ended = waitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; });
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    EXPECT_TRUE(ended) << "the forked process waited for threads it does not have";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
