#include "kv_task_runner.h"

#include <cstdint>

#include <unistd.h>

namespace kv::kept_threads {

namespace {

// Set for good on a kept thread, and on a calling thread while its work runs.
thread_local bool tInside = false;

// The kept threads: one piece of work at a time, taken by as many of them as
// it asks for; each thread that takes it is given its own worker number.
class TKeptThreads {
public:
    TKeptThreads()
        : count_(std::clamp<size_t>(size_t(kv::UsableProcessors()), 1, 8) - 1)
    {
    }
    // Ended when the process ends: each thread finishes the work it holds.
    ~TKeptThreads()
    {
        // A process forked from this one has none of the threads.
        if (::getpid() != owner_) {
            for (std::thread& t : threads_)
                t.detach();
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    TKeptThreads(const TKeptThreads&) = delete;
    TKeptThreads& operator=(const TKeptThreads&) = delete;

    size_t Count() const { return count_; }

    bool Run(size_t helpers, Work work, void* context, bool yields)
    {
        if (tInside || ::getpid() != owner_)
            return false;
        const std::unique_lock one(runMutex_, std::try_to_lock);
        if (!one.owns_lock())
            return false;
        start();
        if (helpers > threads_.size())
            return false;
        {
            const std::lock_guard lock(mutex_);
            if (stopping_)
                return false;
            work_ = work;
            context_ = context;
            wanted_ = helpers;
            joined_ = 0;
            running_ = helpers;
            ++generation_;
        }
        // Every kept thread is woken, not one per helper: a thread that took a
        // share and finished it at once goes back to waiting and could take a
        // later single wake-up itself, leaving a share that no thread takes.
        wake_.notify_all();
        tInside = true;
        // The helpers use what context points to until they are done, even
        // when the calling thread's share fails.
        struct TWaitForHelpers {
            TKeptThreads& kept;
            bool yields;
            ~TWaitForHelpers()
            {
                std::unique_lock lock(kept.mutex_);
                if (yields)
                    while (!kept.done_.wait_for(lock, kYieldInterval, [&] { return kept.running_ == 0; })) {
                        lock.unlock();
                        MyYieldProcess();
                        lock.lock();
                    }
                else
                    kept.done_.wait(lock, [&] { return kept.running_ == 0; });
                kept.wanted_ = 0;
                kept.work_ = nullptr;
                kept.context_ = nullptr;
                tInside = false;
            }
        } waiting { *this, yields };
        work(context, 0);
        return true;
    }

private:
    // Starts the threads at the first run (fewer kept when the system gives fewer).
    void start()
    {
        while (threads_.size() < count_) {
            try {
                threads_.emplace_back([this] { serve(); });
            } catch (...) {
                count_ = threads_.size();
            }
        }
    }
    bool pending(uint64_t seen) const { return generation_ != seen && joined_ < wanted_; }
    void serve()
    {
        tInside = true;
        uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return pending(seen) || stopping_; });
            if (!pending(seen))
                return;
            seen = generation_;
            const size_t worker = ++joined_;
            const Work work = work_;
            void* const context = context_;
            lock.unlock();
            work(context, worker);
            lock.lock();
            if (--running_ == 0)
                done_.notify_all();
        }
    }

    size_t count_;
    const pid_t owner_ = ::getpid(); // the process the threads run in
    std::vector<std::thread> threads_;
    std::mutex runMutex_; // held by the thread whose work the kept threads do
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    bool stopping_ = false;
    uint64_t generation_ = 0;
    Work work_ = nullptr;
    void* context_ = nullptr;
    size_t wanted_ = 0;
    size_t joined_ = 0;
    size_t running_ = 0;
};

TKeptThreads& kept()
{
    static TKeptThreads threads;
    return threads;
}

} // namespace

bool Run(size_t helpers, Work work, void* context, bool yields) { return kept().Run(helpers, work, context, yields); }

bool Inside() { return tInside; }

size_t Count() { return kept().Count(); }

} // namespace kv::kept_threads
