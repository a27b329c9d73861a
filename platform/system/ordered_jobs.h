#pragma once
// A thread of its own that does jobs one at a time, in the order they are
// handed over. Whoever hands them over waits while enough are queued (so
// that jobs in waiting hold little memory) and can wait until all are done.
//
//   TOrderedJobs<Job> jobs;
//   jobs.Start([](Job& j) { ... }, [](Job& j) { /* under the lock */ });
//   jobs.Hand(std::move(job), 2);   // waits while 2 are queued
//   jobs.Drain();                   // every job handed over is done
//   jobs.Stop();                    // queued jobs dropped, the thread ended
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

template <class Job> class TOrderedJobs {
public:
    TOrderedJobs() = default;
    ~TOrderedJobs() { Stop(); }
    TOrderedJobs(const TOrderedJobs&) = delete;
    TOrderedJobs& operator=(const TOrderedJobs&) = delete;

    // work(job) does each job; after(job) follows it with the lock held (to
    // take back what the job holds, see Locked).
    void Start(std::function<void(Job&)> work, std::function<void(Job&)> after = {})
    {
        work_ = std::move(work);
        after_ = std::move(after);
        thread_ = std::thread([this] { loop(); });
    }
    // Waits while `waiting` jobs are queued; false once stopped.
    bool WaitForRoom(size_t waiting)
    {
        std::unique_lock lock(m_);
        done_.wait(lock, [&] { return queue_.size() < waiting || stopping_; });
        return !stopping_;
    }
    // Queues job once fewer than `waiting` are queued; false (the job
    // dropped) once stopped.
    bool Hand(Job&& job, size_t waiting)
    {
        {
            std::unique_lock lock(m_);
            done_.wait(lock, [&] { return queue_.size() < waiting || stopping_; });
            if (stopping_)
                return false;
            queue_.push_back(std::move(job));
        }
        wake_.notify_one();
        return true;
    }
    // Waits until every job handed over is done.
    void Drain()
    {
        std::unique_lock lock(m_);
        done_.wait(lock, [&] { return (queue_.empty() && !busy_) || stopping_; });
    }
    // Drops the jobs queued and ends the thread after the job at hand.
    void Stop()
    {
        if (!thread_.joinable())
            return;
        {
            std::lock_guard lock(m_);
            stopping_ = true;
            queue_.clear();
        }
        wake_.notify_one();
        done_.notify_all();
        thread_.join();
    }
    // f() with the lock held: for what the jobs and their owner share.
    template <class F> decltype(auto) Locked(F&& f)
    {
        std::lock_guard lock(m_);
        return f();
    }

private:
    void loop()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_);
                wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                job = std::move(queue_.front());
                queue_.pop_front();
                busy_ = true;
            }
            work_(job);
            {
                std::lock_guard lock(m_);
                busy_ = false;
                if (after_)
                    after_(job);
            }
            done_.notify_all();
        }
    }

    std::function<void(Job&)> work_, after_;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable wake_, done_;
    std::deque<Job> queue_;
    bool busy_ = false, stopping_ = false;
};
