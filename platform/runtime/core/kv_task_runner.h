#pragma once
// Work parted over the processors this process may run on.

#include "yield_process.h"
#include "kv_processors.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace kv {

// Worker threads kept from their first use to the end of the process (as many
// as the usable cores, less the calling thread), so that work parted over the
// cores time after time neither starts threads afresh nor rebuilds their
// thread-local scratch each time. They never yield to the message loop (their
// tasks' MyYieldProcess does nothing there): only a calling thread does.
namespace kept_threads {

using Work = void (*)(void* context, size_t worker);

// Runs work(context, 0) on the calling thread and work(context, w) on kept
// threads for w in 1..helpers at most, each taken by a kept thread once it is
// free (they serve the work of several calling threads at once, the earlier
// first), then waits for the kept ones that took a share, yielding to the
// message loop at every time slice while it waits when `yields`. The work must
// be shared out so that the calling thread alone can do all of it: the shares
// no kept thread took when the calling thread is done are not run. False,
// having run nothing, when the call comes from work they are doing (or the
// calling thread's share of it), or fewer are kept than asked for.
bool Run(size_t helpers, Work work, void* context, bool yields);

// Whether this thread is doing work handed to the kept threads: a kept
// thread, or a calling thread within Run.
bool Inside();

// How many are kept (started at the first call of Run).
size_t Count();

// While one lives, one fewer kept thread works at a time: made by a thread
// of one's own (not a kept one) for the work it hands out or does itself
// beside another calling thread's, so that no more threads work at once than
// there are cores (a thread more than the cores is swapped out, and the
// others wait for the task it holds at the end of each run).
class TStandIn {
public:
    TStandIn();
    ~TStandIn();
    TStandIn(const TStandIn&) = delete;
    TStandIn& operator=(const TStandIn&) = delete;
};

} // namespace kept_threads

// Work split over the machine's cores: run(count, task) runs task(i) for every
// i in [0, count), on worker threads beside the calling one, which yields to
// the message loop between its tasks, and while it waits for the others to
// finish, when asked to. A task that takes a
// second argument is also told which of the threads() workers runs it (0 the
// calling thread), so that it can use that worker's scratch. A task's exception is
// rethrown here. Fewer than twice the items worth a thread run on the calling
// thread alone. The workers are the kept threads, shared with the runs other
// threads ask for meanwhile; a run asked for from inside a task of such a run
// takes the calling thread alone.
class TaskRunner {
public:
    static constexpr size_t kItemsPerThread = 4096;
    // itemsPerThread: the fewest items worth a thread of their own (fewer for
    // items that each take long).
    explicit TaskRunner(size_t items, bool yields = true, size_t itemsPerThread = kItemsPerThread)
        : yields_(yields)
    {
        const size_t cores = std::clamp<size_t>(size_t(kv::UsableProcessors()), 1, 8);
        threads_ = std::clamp<size_t>(items / std::max<size_t>(itemsPerThread, 1), 1, cores);
    }
    size_t threads() const { return threads_; }
    bool onCallingThread() const { return std::this_thread::get_id() == caller_; }

    template <class Task> void run(size_t count, const Task& task) const
    {
        std::atomic<size_t> next { 0 };
        std::exception_ptr failure;
        std::mutex failureMutex;
        auto work = [&](size_t worker) {
            const bool calling = worker == 0;
            for (size_t i; (i = next.fetch_add(1)) < count;) {
                try {
                    if constexpr (std::is_invocable_v<const Task&, size_t, size_t>)
                        task(i, worker);
                    else
                        task(i);
                } catch (...) {
                    const std::lock_guard lock(failureMutex);
                    if (!failure)
                        failure = std::current_exception();
                    next = count;
                }
                if (calling && yields_)
                    MyYieldProcess();
            }
        };
        const size_t threads = std::min(threads_, count);
        const auto workOf = [](void* context, size_t worker) { (*static_cast<decltype(work)*>(context))(worker); };
        if (threads <= 1 || kept_threads::Inside())
            work(0);
        else if (!kept_threads::Run(threads - 1, workOf, &work, yields_))
            runOnNewThreads(threads, work);
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    template <class Work> void runOnNewThreads(size_t threads, Work& work) const
    {
        // While the calling thread waits for the others' last tasks (a long
        // one each, at worst), it still yields at every time slice.
        std::mutex runningMutex;
        std::condition_variable finished;
        size_t running = 0;
        std::vector<std::thread> workers;
        for (size_t t = 1; t < threads; ++t) {
            {
                const std::lock_guard lock(runningMutex);
                ++running;
            }
            workers.emplace_back([&, t] {
                work(t);
                {
                    const std::lock_guard lock(runningMutex);
                    --running;
                }
                finished.notify_one();
            });
        }
        work(0);
        if (yields_) {
            std::unique_lock lock(runningMutex);
            while (!finished.wait_for(lock, kYieldInterval, [&] { return running == 0; })) {
                lock.unlock();
                MyYieldProcess();
                lock.lock();
            }
        }
        for (auto& w : workers)
            w.join();
    }

    size_t threads_ = 1;
    bool yields_;
    std::thread::id caller_ = std::this_thread::get_id();
};

} // namespace kv
