#pragma once
// The threads that cut a word list's chunks (TWordlistTree::UseThreads): the
// caller hands each chunk over as a copy (Processed_Buffer), one of the pool's
// threads cuts it, and whichever thread finishes a chunk counts the chunks that
// are next in text order, one thread at a time; drain waits for every chunk
// handed over. A chunk's copy is given back as soon as the chunk is cut (what
// was found in it waits for its turn without it), so that a chunk cut early
// does not keep the caller waiting for a copy. The pool also runs other work
// in parts on its threads. It is the tree's own part, for the files that
// define the tree.
//
//   pool.inParts(parts, [&](size_t part) { ... });   // part 0 on the caller's thread
#include "word_cutting.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Threads that cut queued chunks; whichever thread finishes a chunk counts the
// chunks that are next in text order, one thread at a time.
struct TWordlistTree::Pool {
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<CutState>> states; // one per thread
    std::vector<std::unique_ptr<ChunkWork>> works;
    std::mutex m;
    std::condition_variable workReady, workDone;
    std::deque<ChunkWork*> queue; // to cut
    std::deque<std::function<void()>> tasks; // other work, first
    size_t tasksLeft = 0;
    std::map<uint64_t, ChunkWork*> cut; // cut, waiting for their turn
    // Works counted (or never used). A copy given back goes to one of them
    // that has none, else among the spare copies, and a work that comes back
    // takes a spare copy: a spare copy never waits beside an idle work
    // without one, so that once every chunk is counted each copy is in an
    // idle work (there are no fewer works than copies).
    std::vector<ChunkWork*> idle;
    std::vector<TLargePages> spareCopies;
    // The copies wanted, and those out of idle and spareCopies (being
    // readied, filled, queued or cut). Copies given up while the pool is idle
    // (TWordlistTree::MakeEntries) are made again as they are wanted.
    size_t copiesWanted = 0, copiesOut = 0;
    uint64_t handed = 0, counted = 0;
    bool applying = false, quit = false;
    std::atomic<bool> stopping { false };
    std::atomic<bool> failed { false };
    std::exception_ptr failure;

    void run(TWordlistTree& tree, CutState& cs)
    {
        for (;;) {
            ChunkWork* w = nullptr;
            std::function<void()> task;
            {
                std::unique_lock lock(m);
                workReady.wait(lock, [&] { return quit || !queue.empty() || !tasks.empty(); });
                if (!tasks.empty()) {
                    task = std::move(tasks.front());
                    tasks.pop_front();
                } else if (queue.empty())
                    return;
                else {
                    w = queue.front();
                    queue.pop_front();
                }
            }
            if (task) {
                task();
                {
                    std::lock_guard lock(m);
                    --tasksLeft;
                }
                workDone.notify_all();
                continue;
            }
            cutAndCount(tree, cs, *w);
        }
    }
    // Cuts w, then counts the chunks that are next in text order unless
    // another thread is counting them.
    void cutAndCount(TWordlistTree& tree, CutState& cs, ChunkWork& w)
    {
        const std::function<bool()> stop = [this] { return stopping.load(std::memory_order_relaxed); };
        guarded([&] {
            if (!tree.cutChunk(cs, w, stop))
                stopping = true;
            else
                w.run.Link();
        });
        // Cut, the chunk's words and keys are in the work: its characters
        // are not read again.
        TLargePages copy = std::move(w.copy);
        w.text = nullptr;
        w.kinds = nullptr;
        bool counts = false;
        {
            std::lock_guard lock(m);
            giveBackCopy(std::move(copy));
            cut.emplace(w.sequence, &w);
            counts = !std::exchange(applying, true);
        }
        workDone.notify_all(); // (the caller may wait for a copy)
        if (!counts)
            return;
        for (;;) {
            ChunkWork* next = nullptr;
            {
                std::lock_guard lock(m);
                const auto it = cut.find(counted);
                if (it == cut.end()) {
                    applying = false;
                    break;
                }
                next = it->second;
                cut.erase(it);
            }
            // A chunk whose words have their ids has its counts in: the rest
            // of its figures follow, even once the run is stopping.
            if (next->resolved)
                guarded([&] { tree.applyChunk(*next); }, true);
            {
                std::lock_guard lock(m);
                ++counted;
                comeBack(*next);
            }
            workDone.notify_all();
        }
    }
    // (With m held.) A copy free again: into an idle work without one, else
    // among the spare copies.
    void giveBackCopy(TLargePages&& copy)
    {
        --copiesOut;
        for (ChunkWork* w : idle)
            if (w->copy.bytes() == 0) {
                w->copy = std::move(copy);
                return;
            }
        spareCopies.push_back(std::move(copy));
    }
    // (With m held.) A work idle again, with a spare copy when there is one.
    void comeBack(ChunkWork& w)
    {
        if (w.copy.bytes() == 0 && !spareCopies.empty()) {
            w.copy = std::move(spareCopies.back());
            spareCopies.pop_back();
        }
        idle.push_back(&w);
    }
    // (With m held.) An idle work for the next chunk, taken out of idle: the
    // last one with a copy, else one without when fewer copies than wanted
    // are left (its copy is made for it); null when none may be taken.
    ChunkWork* takeWork()
    {
        const auto take = [&](size_t i) {
            ChunkWork* w = idle[i];
            idle.erase(idle.begin() + std::ptrdiff_t(i));
            ++copiesOut;
            return w;
        };
        for (size_t i = idle.size(); i-- > 0;)
            if (idle[i]->copy.bytes() > 0)
                return take(i);
        if (!idle.empty() && copiesOut + spareCopies.size() < copiesWanted)
            return take(idle.size() - 1);
        return nullptr;
    }
    // (With m held.) A work taken for a chunk that is not handed over after
    // all, idle again with its copy.
    void putBack(ChunkWork& w)
    {
        --copiesOut;
        idle.push_back(&w);
    }
    // Runs f(0) .. f(parts - 1), f(0) on the caller's thread and the others on
    // the pool's; rethrows the first failure.
    void inParts(size_t parts, const std::function<void(size_t)>& f)
    {
        std::vector<std::exception_ptr> failed(parts);
        const auto part = [&](size_t p) {
            try {
                f(p);
            } catch (...) {
                failed[p] = std::current_exception();
            }
        };
        {
            std::lock_guard lock(m);
            for (size_t p = 1; p < parts; ++p)
                tasks.emplace_back([&part, p] { part(p); });
            tasksLeft += parts - 1;
        }
        workReady.notify_all();
        part(0);
        {
            std::unique_lock lock(m);
            workDone.wait(lock, [&] { return tasksLeft == 0; });
        }
        for (const std::exception_ptr& e : failed)
            if (e)
                std::rethrow_exception(e);
    }
    // Runs f unless the run is stopping; a failure stops the run and is kept
    // for the caller.
    template <class F> void guarded(F f, bool evenIfStopping = false)
    {
        if (evenIfStopping ? failed.load() : stopping.load())
            return;
        try {
            f();
        } catch (...) {
            std::lock_guard lock(m);
            if (!failure)
                failure = std::current_exception();
            failed = true;
            stopping = true;
        }
    }
};
