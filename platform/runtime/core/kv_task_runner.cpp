#include "kv_task_runner.h"

#include <cstdint>

#include <unistd.h>

namespace kv::kept_threads {

namespace {

// Set for good on a kept thread, and on a calling thread while its work runs.
thread_local bool tInside = false;

// The kept threads: the work of every thread that hands some out, each
// piece taken by as many of them as it asks for and are free. A thread that
// takes one is given its own worker number there; once it is done it takes
// the next piece still short of helpers, in the order they were handed out.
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
        TPiece piece { work, context, helpers };
        {
            const std::lock_guard lock(mutex_);
            start();
            if (helpers > threads_.size() || stopping_)
                return false;
            pieces_.push_back(&piece);
        }
        wake_.notify_all();
        tInside = true;
        // The helpers that took a share use what context points to until
        // they are done, even when the calling thread's share fails; once the
        // calling thread is done no helper takes a share any more (the work
        // is all taken by then), and those still busy with another thread's
        // work are not waited for.
        struct TWaitForHelpers {
            TKeptThreads& kept;
            TPiece& piece;
            bool yields;
            ~TWaitForHelpers()
            {
                std::unique_lock lock(kept.mutex_);
                std::erase(kept.pieces_, &piece);
                if (yields)
                    while (!kept.done_.wait_for(lock, kYieldInterval, [&] { return piece.running == 0; })) {
                        lock.unlock();
                        MyYieldProcess();
                        lock.lock();
                    }
                else
                    kept.done_.wait(lock, [&] { return piece.running == 0; });
                tInside = false;
            }
        } waiting { *this, piece, yields };
        work(context, 0);
        return true;
    }

private:
    // A thread's work handed out: taken by `wanted` helpers at most.
    struct TPiece {
        Work work;
        void* context;
        size_t wanted;
        size_t joined = 0;
        size_t running = 0;
    };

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
public:
    void StandIn(int by)
    {
        {
            const std::lock_guard lock(mutex_);
            standIns_ = size_t(int(standIns_) + by);
        }
        wake_.notify_all();
    }

private:
    // The first piece still short of helpers, null when none or when as many
    // kept threads work as may (one fewer for each stand-in).
    TPiece* pending() const
    {
        if (busy_ + standIns_ >= count_)
            return nullptr;
        for (TPiece* p : pieces_)
            if (p->joined < p->wanted)
                return p;
        return nullptr;
    }
    void serve()
    {
        tInside = true;
        // Only a calling thread yields to the message loop.
        const TQuietThreadScope quiet;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return pending() || stopping_; });
            TPiece* const piece = pending();
            if (!piece)
                return;
            const size_t worker = ++piece->joined;
            ++piece->running;
            ++busy_;
            lock.unlock();
            piece->work(piece->context, worker);
            lock.lock();
            --busy_;
            if (--piece->running == 0)
                done_.notify_all();
        }
    }

    size_t count_;
    const pid_t owner_ = ::getpid(); // the process the threads run in
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    bool stopping_ = false;
    std::vector<TPiece*> pieces_; // the pieces whose calling threads are still at them, in the order handed out
    size_t busy_ = 0; // kept threads at a piece now
    size_t standIns_ = 0; // TStandIn scopes living now
};

TKeptThreads& kept()
{
    static TKeptThreads threads;
    return threads;
}

} // namespace

bool Run(size_t helpers, Work work, void* context, bool yields) { return kept().Run(helpers, work, context, yields); }

bool Inside() { return tInside; }

TStandIn::TStandIn() { kept().StandIn(1); }

TStandIn::~TStandIn() { kept().StandIn(-1); }

size_t Count() { return kept().Count(); }

} // namespace kv::kept_threads
