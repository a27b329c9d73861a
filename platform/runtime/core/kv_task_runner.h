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

// Work split over the machine's cores: run(count, task) runs task(i) for every
// i in [0, count), on worker threads beside the calling one, which yields to
// the message loop between its tasks, and while it waits for the others to
// finish, when asked to. A task that takes a
// second argument is also told which of the threads() workers runs it (0 the
// calling thread), so that it can use that worker's scratch. A task's exception is
// rethrown here. Fewer than twice the items worth a thread run on the calling
// thread alone.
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
        // While the calling thread waits for the others' last tasks (a long
        // one each, at worst), it still yields at every time slice.
        std::mutex runningMutex;
        std::condition_variable finished;
        size_t running = 0;
        std::vector<std::thread> workers;
        for (size_t t = 1; t < std::min(threads_, count); ++t) {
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
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    size_t threads_ = 1;
    bool yields_;
    std::thread::id caller_ = std::this_thread::get_id();
};

} // namespace kv
