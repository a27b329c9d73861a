// Making a zudoverance's lines on every core: the texts are read on the
// calling thread, their chunks settled (the reader's last step), searched and
// their lines made by a pool of threads, and the lines joined in text order
// (T_WholeLinewiseHolder::makeLinesInParallel, when lineMakingThreads allows
// threads).
#include "kv_memory.h"
#include "progress_reporter.h"
#include "yield_process.h"
#include "zudoverance_holder.h"
#include "zudoverance_maker.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// ---------------------------------------------------------------------------
// Making lines on every core

namespace {

// One chunk of a text, copied for a line-making thread, and the lines made of
// it; or the end of a text, with what reading it found out.
struct TChunkJob {
    int32_t text = 0;
    bool textEnd = false;
    TTextReadOutcome outcome; // at a text's end
    TChunkCopy chunk;
    // The reader leaves the chunk's allowables (TChunkAllowables) to the
    // threads: they are settled once, by the first thread that needs them,
    // before the chunk or one beside it is searched. Only then are the
    // margins copied in from the chunks beside it (previous, whose end goes
    // before it, and next, whose start goes after it), on the thread that
    // searches it; a chunk whose end is still to be copied is pinned, and
    // is not reused until then.
    std::shared_ptr<const TChunkAllowables> allowables;
    char16_t* settleText = nullptr;
    uint16_t* settleKinds = nullptr;
    qsizetype settleN = 0;
    int settle = 0; // kSettled, kToSettle or kSettling
    TChunkJob* previous = nullptr;
    TChunkJob* next = nullptr;
    int pins = 0;
    // The chunk is searched once, on one thread, for the hits of every search
    // word (in the order of the words, each word's in text order); a hit past
    // the 4 GB that byte positions reach ends them.
    struct Hit {
        int sw = 0;
        bool past4GB = false;
        int64_t bytePos = 0;
        kv::TSearchFoundRec found;
    };
    std::vector<Hit> hits;
    // Then its hits are shared out in parts, each a stretch of them made into
    // lines by one thread. A part holds, per search word in order, its lines
    // in text order; a line left empty stands for a hit past 4 GB. The lines
    // are made whole on the thread that makes them, so that no copy of them
    // waits to be joined.
    struct Part {
        std::vector<std::pair<int, std::unique_ptr<TZudoveranceEntry>>> lines;
    };
    std::vector<Part> parts;
    int partsLeft = 0;
    TChunkUnits units;
    bool done = false;
};

} // namespace

// Texts are read one after another on the calling thread; each chunk read is
// handed to a pool of threads that search it and make its lines, and the
// lines join the list in text order on the calling thread, with word numbers,
// text units, quotas and the list of texts exactly as when every chunk is
// searched as it is read.
class TParallelLineMaking : public TChunkSink {
public:
    TParallelLineMaking(T_WholeLinewiseHolder& h, const std::vector<TChosenFileDetailsFullRec>& texts, int threads)
        : h_(h)
        , texts_(texts)
        , first_(h.MakeOptions.oneAtATime >= 0 ? h.MakeOptions.oneAtATime : 0)
        , last_(h.MakeOptions.oneAtATime >= 0 ? h.MakeOptions.oneAtATime : h.fSWs.Count() - 1)
        , threads_(threads)
        , margin_(TChunkCopy::MarginFor(h.fSettings.lineWidth))
    {
        for (int t = 0; t <= threads; ++t)
            workers_.push_back(std::make_unique<Worker>(h));
        // The last worker is the reading thread's own, for the work it takes
        // on while it waits.
        for (size_t t = 0; t + 1 < workers_.size(); ++t)
            workers_[t]->thread = std::thread([this, worker = workers_[t].get()] { work(*worker); });
    }
    ~TParallelLineMaking() override
    {
        {
            std::lock_guard lock(m_);
            quit_ = true;
            queue_.clear();
        }
        ready_.notify_all();
        for (auto& w : workers_)
            if (w->thread.joinable())
                w->thread.join();
    }

    // The text whose chunks come next.
    void StartText(int32_t text, const QString& fullFilename)
    {
        reading_ = text;
        names_[text] = fullFilename;
        allowables_.reset();
    }
    bool TakeChunk(TLinewiseBufferProcessor& p) override
    {
        // The text's settings are known once its first chunk has been read.
        if (!allowables_)
            allowables_ = std::make_shared<const TChunkAllowables>(
                p.wide_allowables, p.fMiddleCharsInNumbers, p.Removing_Punctuation);
        TChunkJob* job = freeJob();
        job->text = reading_;
        job->textEnd = false;
        job->done = false;
        job->chunk.Take(p, held_ ? &held_->chunk : nullptr, margin_, true);
        job->chunk.view.sections = nullptr;
        job->allowables = allowables_;
        job->settleText = job->chunk.chars.data() + job->chunk.start;
        job->settleKinds = job->chunk.kinds.data() + job->chunk.start;
        job->settleN = job->chunk.view.n;
        job->previous = job->chunk.view.before > 0 ? held_ : nullptr;
        job->next = nullptr;
        {
            std::lock_guard lock(m_);
            job->settle = kToSettle;
            if (job->previous)
                ++job->previous->pins;
            queue_.emplace_front(job, kSettle);
        }
        ready_.notify_one();
        // A chunk waits for the next one, whose start ends the lines near its end.
        if (held_) {
            held_->chunk.Extend(job->chunk, margin_, true);
            held_->next = held_->chunk.view.after > 0 ? job : nullptr;
            release(held_);
        }
        held_ = job;
        return global_panic_state < 2;
    }
    // The text has been read.
    void EndText(TTextReadOutcome outcome)
    {
        if (held_)
            release(held_);
        held_ = nullptr;
        TChunkJob* job = freeJob();
        job->text = reading_;
        job->previous = job->next = nullptr;
        job->textEnd = true;
        job->outcome = std::move(outcome);
        job->done = true;
        std::lock_guard lock(m_);
        order_.push_back(job);
    }
    // Joins the lines of the chunks made so far, in order; with wait, at
    // least the next one, waiting for it. A failure on a thread is rethrown.
    // While it waits, this thread searches chunks and makes lines as the
    // pool's threads do, when more work waits than the pool's threads take
    // next: reading the next chunk is late by what it takes on, and the pool
    // must not run out of work meanwhile. A chunk to settle, a short task, it
    // takes on whenever one waits.
    void JoinDone(bool wait)
    {
        const auto settleTask = [this] {
            return std::find_if(queue_.begin(), queue_.end(), [](const auto& t) { return t.second == kSettle; });
        };
        for (;;) {
            TChunkJob* job = nullptr;
            {
                std::unique_lock lock(m_);
                while (wait) {
                    done_.wait(lock, [&] {
                        return order_.empty() || order_.front()->done || failure_ || queue_.size() > size_t(threads_)
                            || settleTask() != queue_.end();
                    });
                    if (order_.empty() || order_.front()->done || failure_)
                        break;
                    const auto task = queue_.size() > size_t(threads_) ? queue_.begin() : settleTask();
                    const std::pair<TChunkJob*, int> item = *task;
                    queue_.erase(task);
                    lock.unlock();
                    run(*workers_.back(), item);
                    lock.lock();
                }
                if (failure_)
                    std::rethrow_exception(failure_);
                if (order_.empty() || !order_.front()->done)
                    return;
                job = order_.front();
                order_.pop_front();
            }
            wait = false;
            join(*job);
            for (auto& part : job->parts)
                part.lines.clear();
            job->hits.clear();
            std::lock_guard lock(m_);
            (job->pins > 0 ? pinned_ : free_).push_back(job);
        }
    }
    size_t chunksWaiting() const
    {
        return size_t(std::count_if(order_.begin(), order_.end(), [](const TChunkJob* j) { return !j->textEnd; }));
    }
    void JoinAll()
    {
        while (!order_.empty())
            JoinDone(true);
    }
    // No more texts are wanted: the list is full.
    bool Stopped() const { return stopped_; }

private:
    struct Worker {
        explicit Worker(T_WholeLinewiseHolder& h)
            : engines(h.makeSearchEngines())
            , sws(h.fSWs)
            , context(h.fContextItems)
            , exclusion(h.fExclusionItems)
            , tagContext(h.fTagContextWordItems)
            , maker(h, *engines, context, exclusion, tagContext)
        {
        }
        std::unique_ptr<TZudoveranceEngines> engines;
        kv::TSearchWordItems sws, context, exclusion, tagContext;
        TLineMaker maker;
        std::thread thread;
    };

    // Hands the chunk to the threads to be searched (its lines are then made
    // in parts); waits while too many chunks are in hand.
    void release(TChunkJob* job)
    {
        {
            std::lock_guard lock(m_);
            job->partsLeft = 0;
            order_.push_back(job);
            // Searching goes first: a chunk searched is shared out to every
            // thread, while one thread searches.
            queue_.emplace_front(job, kSearch);
        }
        ready_.notify_one();
        // Only this thread adds to or takes from order_.
        JoinDone(false);
        while (chunksWaiting() >= chunksAhead_)
            JoinDone(true);
    }
    TChunkJob* freeJob()
    {
        std::lock_guard lock(m_);
        for (size_t i = 0; i < pinned_.size();)
            if (pinned_[i]->pins == 0) {
                free_.push_back(pinned_[i]);
                pinned_.erase(pinned_.begin() + std::ptrdiff_t(i));
            } else {
                ++i;
            }
        if (free_.empty()) {
            jobs_.push_back(std::make_unique<TChunkJob>());
            return jobs_.back().get();
        }
        TChunkJob* job = free_.back();
        free_.pop_back();
        return job;
    }
    void work(Worker& w)
    {
        for (;;) {
            std::pair<TChunkJob*, int> item;
            {
                std::unique_lock lock(m_);
                ready_.wait(lock, [&] { return quit_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                item = queue_.front();
                queue_.pop_front();
            }
            run(w, item);
        }
    }
    // Searches a chunk and shares its hits out in parts, or makes the lines
    // of one part.
    void run(Worker& w, std::pair<TChunkJob*, int> item)
    {
        TChunkJob& job = *item.first;
        if (item.second == kSettle) {
            settle(job, false);
            return;
        }
        if (item.second == kSearch) {
            int parts = 0;
            try {
                withMargins(job);
                search(w, job);
                // Every thread (the reading one too) takes a part of a chunk
                // with many hits: few chunks wait in memory, however many
                // threads there are.
                parts = int(std::clamp<size_t>(job.hits.size() / kPartHits, 1, workers_.size()));
                job.parts.resize(size_t(parts));
            } catch (...) {
                std::lock_guard lock(m_);
                if (!failure_)
                    failure_ = std::current_exception();
            }
            {
                std::lock_guard lock(m_);
                job.partsLeft = parts;
                for (int i = 0; i < parts; ++i)
                    queue_.emplace_back(&job, i);
            }
            if (parts > 1)
                ready_.notify_all();
            else if (parts == 1)
                ready_.notify_one();
            // The reading thread may be waiting: for the chunk, or for
            // work to take on.
            done_.notify_all();
            return;
        }
        try {
            make(w, job, item.second);
        } catch (...) {
            std::lock_guard lock(m_);
            if (!failure_)
                failure_ = std::current_exception();
        }
        bool done = false;
        {
            std::lock_guard lock(m_);
            done = item.first->done = --item.first->partsLeft == 0;
        }
        if (done)
            done_.notify_all();
    }
    // Settles the chunk's allowables, unless that has been done: as its task
    // from the queue, or (needed) ahead of that task, which then leaves the
    // queue, waiting for another thread that is at it to finish.
    void settle(TChunkJob& job, bool needed)
    {
        std::unique_lock lock(m_);
        if (job.settle == kSettling && needed)
            done_.wait(lock, [&] { return job.settle != kSettling; });
        if (job.settle != kToSettle)
            return;
        job.settle = kSettling;
        // The queue holds only work still to do: the reading thread counts it.
        // (A thread may have taken the task out already.)
        if (needed) {
            const auto task = std::find(queue_.begin(), queue_.end(), std::pair<TChunkJob*, int>(&job, kSettle));
            if (task != queue_.end())
                queue_.erase(task);
        }
        lock.unlock();
        job.allowables->Settle(job.settleText, job.settleKinds, job.settleN);
        lock.lock();
        job.settle = kSettled;
        lock.unlock();
        done_.notify_all();
    }
    // The chunk and those beside it settled, the margins of the chunk are
    // copied in from them; the chunk before is then free to go.
    void withMargins(TChunkJob& job)
    {
        for (TChunkJob* j : { job.previous, &job, job.next })
            if (j)
                settle(*j, true);
        job.chunk.FillMargins(job.previous ? &job.previous->chunk : nullptr, job.next ? &job.next->chunk : nullptr);
        if (job.previous) {
            std::lock_guard lock(m_);
            --job.previous->pins;
            job.previous = nullptr;
        }
    }
    // The hits of every search word that start in the chunk (word numbers
    // and text units counted from its start), and the chunk's units.
    void search(Worker& w, TChunkJob& job)
    {
        const TChunkView& v = job.chunk.view;
        auto& hits = job.hits;
        hits.clear();
        bool past4GB = false;
        for (int sw = first_; sw <= last_ && sw < w.sws.Count() && !past4GB; ++sw) {
            // The text after the chunk is searched too, for hits that start in it.
            w.engines->engine.PrepareFirst(v.text, v.n + v.after, [&](const kv::TSearchFoundRec& hit) {
                if (hit.position >= v.n)
                    return false; // hits come in text order
                const int64_t bytePos = job.chunk.BytePos(hit.position);
                past4GB = bytePos > int64_t(UINT32_MAX);
                hits.push_back({ sw, past4GB, bytePos, hit });
                return !past4GB;
            });
            w.engines->engine.SetKinds(v.kinds);
            w.engines->engine.SearchAndDo(w.sws[sw], sw);
        }
        job.units = CountChunkUnits(v.kinds, v.n);
    }
    // The lines of the part's stretch of the chunk's hits.
    void make(Worker& w, TChunkJob& job, int part)
    {
        const TChunkView& v = job.chunk.view;
        const size_t parts = job.parts.size();
        const size_t from = job.hits.size() * size_t(part) / parts;
        const size_t to = job.hits.size() * size_t(part + 1) / parts;
        auto& lines = job.parts[size_t(part)].lines;
        lines.clear();
        // Each line is made in its object; one a check turned down is
        // cleared for the next hit.
        std::unique_ptr<TZudoveranceEntry> line;
        for (size_t i = from; i < to; ++i) {
            const TChunkJob::Hit& hit = job.hits[i];
            if (hit.past4GB) {
                lines.emplace_back(hit.sw, nullptr);
                break;
            }
            if (!line) {
                line = std::make_unique<TZudoveranceEntry>(h_.fZudoveranceList);
                kv::NoteBulkAllocation(line.get());
            } else {
                line->fData = TLinewiseEntryRec {};
            }
            if (w.maker.Make(hit.found, hit.sw, hit.bytePos, v, line->fData))
                lines.emplace_back(hit.sw, std::move(line));
        }
    }
    // The job's lines join the list as if its chunk had been searched as it
    // was read.
    void join(TChunkJob& job)
    {
        if (job.text != joining_) {
            joining_ = job.text;
            lines_.reset();
            // Once the list is full no further text is read.
            if (global_panic_state != 0 || h_.CapReached())
                stopped_ = true;
            if (stopped_)
                return;
            entry_ = h_.beginText(texts_[size_t(job.text)], position_);
            lines_ = std::make_unique<TTextLines>(h_, false);
        }
        if (!lines_)
            return;
        TTextLines& L = *lines_;
        if (job.textEnd) {
            if (job.outcome.ok)
                L.Finish();
            uint8_t status = 0, kind = 0;
            int32_t words = 0;
            h_.endText(entry_, position_, job.outcome, L, status, kind, words);
            if (!job.outcome.ok)
                h_.textNotRead(texts_[size_t(job.text)]);
            lines_.reset();
            return;
        }
        TZudoveranceList& list = *h_.fZudoveranceList;
        L.fCurrent_filenum = h_.fTextFilesWithSearchWord->Count();
        std::vector<size_t> at(job.parts.size(), 0); // per part: its first line not yet taken
        for (int sw = first_; sw <= last_ && sw < h_.fSWs.Count(); ++sw) {
            MyYieldProcess();
            if (L.enough || h_.CapReached())
                break;
            // This word's lines: part after part, each in text order.
            std::vector<size_t> end(at);
            for (size_t p = 0; p < job.parts.size(); ++p)
                while (end[p] < job.parts[p].lines.size() && job.parts[p].lines[end[p]].first == sw)
                    ++end[p];
            const bool full = list.sws_found_counter.size() > size_t(sw)
                && list.sws_found_counter[size_t(sw)] >= h_.fSettings.hitsWantedPerSw;
            for (size_t p = 0; p < job.parts.size() && !full && !L.enough; ++p)
                for (size_t k = at[p]; k < end[p]; ++k) {
                    // The lines were made on other threads, each far in
                    // memory from the one before: the parts of a line read
                    // here are asked for a few lines ahead.
                    if (k + kJoinAhead < end[p])
                        if (const TZudoveranceEntry* ahead = job.parts[p].lines[k + kJoinAhead].second.get())
                            prefetchLine(*ahead);
                    if (h_.CapReached()) {
                        L.enough = true;
                        break;
                    }
                    std::unique_ptr<TZudoveranceEntry>& line = job.parts[p].lines[k].second;
                    if (!line) {
                        h_.dud_compute_files.Add(names_[job.text]);
                        L.enough = true;
                        break;
                    }
                    L.CarryOver(*line);
                    L.Add(std::move(line), sw);
                }
            at = std::move(end);
        }
        L.EndChunk(job.units);
    }

    // What joining reads and writes of a line: its object's start, its word
    // number and its search statistics, and whether it has tag positions.
    static void prefetchLine(const TZudoveranceEntry& line)
    {
        __builtin_prefetch(&line, 1);
        __builtin_prefetch(&line.fData.base.word_num, 1);
        __builtin_prefetch(&line.fData.base.extras, 1);
        __builtin_prefetch(reinterpret_cast<const char*>(&line.fData.base.extras) + 48, 1);
        __builtin_prefetch(&line.fData.other_collocs, 0); // and the rarities beside it
    }
    static constexpr size_t kJoinAhead = 8;

    T_WholeLinewiseHolder& h_;
    const std::vector<TChosenFileDetailsFullRec>& texts_;
    const int first_, last_;
    const int threads_;
    const qsizetype margin_;
    // Chunks read and not yet joined, at most: one for each thread (a chunk
    // is searched on one thread), and never fewer than three; a part has at
    // least this many hits; the task that searches a chunk.
    static constexpr size_t kChunksAhead = 3;
    const size_t chunksAhead_ = std::max(kChunksAhead, size_t(threads_));
    static constexpr size_t kPartHits = 256;
    static constexpr int kSearch = -1, kSettle = -2;
    static constexpr int kSettled = 0, kToSettle = 1, kSettling = 2;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::unique_ptr<TChunkJob>> jobs_;
    std::mutex m_;
    std::condition_variable ready_, done_;
    std::deque<std::pair<TChunkJob*, int>> queue_; // parts to make
    std::deque<TChunkJob*> order_; // to join, in text order
    std::vector<TChunkJob*> free_;
    std::vector<TChunkJob*> pinned_; // joined, their end still to be copied
    std::exception_ptr failure_;
    bool quit_ = false;
    // Reading.
    int32_t reading_ = 0;
    TChunkJob* held_ = nullptr; // the last chunk read, until the next one comes
    std::shared_ptr<const TChunkAllowables> allowables_; // the text's
    std::map<int32_t, QString> names_;
    // Joining.
    int32_t joining_ = -1;
    bool stopped_ = false;
    std::unique_ptr<TTextLines> lines_;
    TLinewiseFilenameEntry* entry_ = nullptr;
    int32_t position_ = 0;
};

void T_WholeLinewiseHolder::makeLinesInParallel(
    const std::vector<TChosenFileDetailsFullRec>& texts, TZudoveranceEngines& engines, int threads)
{
    TParallelLineMaking run(*this, texts, threads);
    const int32_t n = int32_t(texts.size());
    for (int32_t c = 0; c < n; ++c) {
        run.JoinDone(false);
        if (global_panic_state != 0 || run.Stopped())
            break;
        if (GlobalProgress)
            GlobalProgress->OverallPercent(int32_t(int64_t(c) * 100 / n));
        TLinewiseBufferProcessor p(this, texts[size_t(c)], c == 0, engines, &run);
        p.Settling_Allowables = false; // the threads settle each chunk
        run.StartText(c, p.fFullFilename);
        p.SwapChunkBuffers(engines.readBuffers);
        const bool ok = p.SetupTheBuffer() && p.ReadAndProcess(c);
        p.SwapChunkBuffers(engines.readBuffers);
        run.EndText(TTextReadOutcome::Of(p, ok));
    }
    run.JoinAll();
}
