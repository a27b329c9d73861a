#pragma once
// The words of a zudoverance's lines numbered once, for counting collocates,
// patterns and clusters by number rather than by text.

#include "key_table.h"

#include <QStringView>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

class TZudoveranceEntry;
class TZudoveranceList;

namespace kv {

struct TCountedForms;

// Threads the counts of a zudoverance's lines may use: 0 every usable core;
// n at most n (1: the calling thread alone). The counts are the same either way.
extern int gZudoveranceCountingThreads;

// Runs task(i) for i in [0, count) over the counting threads (or on the
// calling thread alone); the calling thread yields between its tasks.
void ForEachCountingTask(size_t count, const std::function<void(size_t)>& task, bool callingThreadOnly = false);
size_t CountingThreads(size_t items);

// Sorts numbers stably by their bits fromBit..toBit - 1 (0 the lowest),
// ascending: eight bits at a time from the lowest, a pass left out where
// every number has the same digit. Linear in the numbers.
void SortStablyByBits(std::vector<uint64_t>& v, int fromBit, int toBit);

// Asks for a line's record ahead of its reading (the lines of a zudoverance lie
// apart in memory): the fields the counts read, and where its text is held.
void AskAheadForRecord(const TZudoveranceEntry* line);

// Sorts the runs [first + starts[r], first + starts[r + 1]) by less, each on a
// counting thread, and then merges them a pair at a time: [first + starts[0],
// first + starts.back()) ends sorted. A run already in strictly increasing
// order is left as it is (its sort could only give it back), and two runs
// already in order are not merged: ranges sorted in large parts (lines read in
// their texts' order) cost a pass, not a sort. The merges are stable; a round
// of merges fewer than the threads (the last is one) is parted among the
// threads it would leave idle, each merging a stretch of the output beside
// the others. Not stable as a whole (each run's sort is not).
template <class It, class Less>
void SortRunsOnCountingThreads(It first, const std::vector<size_t>& starts, const Less& less)
{
    if (starts.size() < 2)
        return;
    const size_t runs = starts.size() - 1;
    const auto runStart = [&](size_t r) { return first + ptrdiff_t(starts[std::min(r, runs)]); };
    ForEachCountingTask(runs, [&](size_t r) {
        const It from = runStart(r), to = runStart(r + 1);
        if (std::adjacent_find(from, to, [&](const auto& a, const auto& b) { return !less(a, b); }) != to)
            std::sort(from, to, less);
    });
    using T = typename std::iterator_traits<It>::value_type;
    // A merge is parted no finer than this many elements a stretch.
    constexpr size_t kLeastStretch = 4096;
    const size_t threads = CountingThreads(starts.back() - starts.front());
    std::unique_ptr<T[]> merged; // (from starts[0]) the parted merges' output, made when first needed
    for (size_t span = 1; span < runs; span *= 2) {
        const size_t pairs = (runs + 2 * span - 1) / (2 * span);
        const size_t share = std::max<size_t>(1, threads / pairs);
        // (A stable merge of runs in order gives them back as they are.)
        const auto wanted = [&](size_t pair) {
            const size_t from = pair * 2 * span;
            const It mid = runStart(from + span);
            return from + span < runs && mid != runStart(from) && mid != runStart(from + 2 * span)
                && less(*mid, *(mid - 1));
        };
        if (share == 1) {
            ForEachCountingTask(pairs, [&](size_t pair) {
                const size_t from = pair * 2 * span;
                if (wanted(pair))
                    std::inplace_merge(runStart(from), runStart(from + span), runStart(from + 2 * span), less);
            });
            continue;
        }
        struct TStretch {
            size_t from, mid, to; // the merge's runs, as places in the elements
            size_t piece, pieces; // this stretch of its output
        };
        std::vector<TStretch> stretches;
        for (size_t pair = 0; pair < pairs; ++pair)
            if (wanted(pair)) {
                const size_t from = starts[pair * 2 * span], mid = starts[std::min(runs, pair * 2 * span + span)],
                             to = starts[std::min(runs, pair * 2 * span + 2 * span)];
                const size_t pieces = std::clamp<size_t>((to - from) / kLeastStretch, 1, share);
                for (size_t piece = 0; piece < pieces; ++piece)
                    stretches.push_back({ from, mid, to, piece, pieces });
            }
        if (stretches.empty())
            continue;
        if (!merged)
            merged = std::make_unique_for_overwrite<T[]>(starts.back() - starts.front());
        // Where the first k elements of the merge end in its left run: the
        // fewest of the left run's that leave the right run's taken before
        // them all smaller (the merge takes the left one of equals first).
        const auto leftTaken = [&](const TStretch& s, size_t k) {
            const It a = first + ptrdiff_t(s.from), b = first + ptrdiff_t(s.mid);
            const size_t rightCount = s.to - s.mid;
            size_t lo = k > rightCount ? k - rightCount : 0, hi = std::min(k, s.mid - s.from);
            while (lo < hi) {
                const size_t i = lo + (hi - lo) / 2;
                if (less(*(b + ptrdiff_t(k - i - 1)), *(a + ptrdiff_t(i))))
                    hi = i;
                else
                    lo = i + 1;
            }
            return lo;
        };
        const auto outputOf = [&](const TStretch& s) {
            const size_t n = s.to - s.from;
            return std::pair(n * s.piece / s.pieces, n * (s.piece + 1) / s.pieces);
        };
        ForEachCountingTask(stretches.size(), [&](size_t t) {
            const TStretch& s = stretches[t];
            const auto [k0, k1] = outputOf(s);
            const size_t i0 = leftTaken(s, k0), i1 = leftTaken(s, k1);
            const It a = first + ptrdiff_t(s.from), b = first + ptrdiff_t(s.mid);
            std::merge(std::make_move_iterator(a + ptrdiff_t(i0)), std::make_move_iterator(a + ptrdiff_t(i1)),
                std::make_move_iterator(b + ptrdiff_t(k0 - i0)), std::make_move_iterator(b + ptrdiff_t(k1 - i1)),
                merged.get() + (s.from - starts.front() + k0), less);
        });
        ForEachCountingTask(stretches.size(), [&](size_t t) {
            const TStretch& s = stretches[t];
            const auto [k0, k1] = outputOf(s);
            T* const out = merged.get() + (s.from - starts.front());
            std::move(out + k0, out + k1, first + ptrdiff_t(s.from + k0));
        });
    }
}

// Sorts [first, last) by less: in runs on the counting threads, the runs then
// merged a pair at a time (SortRunsOnCountingThreads). Not stable: for orders
// where elements that compare equal may end in any order.
template <class It, class Less> void SortOnCountingThreads(It first, It last, const Less& less)
{
    const size_t n = size_t(last - first);
    const size_t runs = CountingThreads(n);
    std::vector<size_t> starts(runs + 1);
    for (size_t r = 0; r <= runs; ++r)
        starts[r] = n * r / runs;
    SortRunsOnCountingThreads(first, starts, less);
}

} // namespace kv

// Every word at positions from..to of every counted line (neither deleted nor
// empty), by the number of its counted form: in capitals unless case matters,
// and the head of its lemma when heads are wanted and the lemma list has one.
// Numbers run from 1 (0: no word there) and do not depend on the threads used.
class TCountedWords {
public:
    TCountedWords(const TZudoveranceList& lines, int from, int to, bool fold, bool heads);
    ~TCountedWords();
    bool Folds() const { return fold_; }
    bool Heads() const { return heads_; }
    TCountedWords(const TCountedWords&) = delete;
    TCountedWords& operator=(const TCountedWords&) = delete;

    int32_t Lines() const { return int32_t(counted_.size()); }
    bool Counted(int32_t line) const { return counted_[size_t(line)] != 0; }
    int From() const { return from_; }
    int To() const { return to_; }
    // The number of the word at position p (from..to) of a line, 0 none.
    uint32_t At(int32_t line, int p) const { return ids_[size_t(line) * width_ + size_t(p - from_)]; }
    const uint32_t* Row(int32_t line) const { return ids_.data() + size_t(line) * width_; }
    // The highest number given.
    uint32_t Count() const { return uint32_t(keys_.size()); }
    QStringView Text(uint32_t number) const;
    // The number of a counted form, given a new one when the lines have none.
    uint32_t Intern(QStringView counted);

private:
    // The counted form of word w (empty: none).
    QStringView formOf(QStringView w, std::u16string& scratch) const;
    int from_;
    int to_;
    size_t width_;
    bool fold_;
    bool heads_;
    std::vector<uint8_t> counted_;
    TZeroedArray<uint32_t> ids_; // (zero until written: no pass to clear it)
    std::vector<int32_t> keys_; // number - 1 -> its table and its form there (as a TPartitionedKeys id)
    std::unique_ptr<kv::TCountedForms[]> parts_; // the forms by table (TPartitionedKeys::PartOf their hash)
};

// While one lives, the counts made on this thread from the same lines share
// their numberings of the words (the lines must not change meanwhile), and
// so do those made on other threads that join it. A numbering is made by one
// thread while the others that ask for one wait; one that a count changes
// (TCountedWords::Intern) must not be shared with a count running meanwhile.
class TSharedCountedWords {
public:
    explicit TSharedCountedWords(const TZudoveranceList& lines);
    ~TSharedCountedWords();
    TSharedCountedWords(const TSharedCountedWords&) = delete;
    TSharedCountedWords& operator=(const TSharedCountedWords&) = delete;

    // While one lives, the counts made on the thread that made it share the
    // numberings of `sharing` (which outlives it).
    class TJoined {
    public:
        explicit TJoined(TSharedCountedWords& sharing);
        ~TJoined();
        TJoined(const TJoined&) = delete;
        TJoined& operator=(const TJoined&) = delete;

    private:
        TSharedCountedWords* outer_;
    };

    // How many numberings have been asked for so far (made or found).
    size_t Asks() const;
    // Waits until ready(Asks()) holds: looked at again after each ask and
    // each Wake().
    void WaitUntil(const std::function<bool(size_t asks)>& ready);
    // Has the waiting threads look again (after what ready reads changed).
    void Wake();
    // How many numberings have been made so far (the asks that found none).
    // Asks that make none leave the numberings as they were: in whatever
    // order they come, each finds what it would find in any other.
    size_t Makes() const { return makes_; }
    // Whether a count has said that it changes the numberings no further
    // (SettleCountedWords): from then on they are only read.
    bool Settled() const { return settled_; }

private:
    friend std::shared_ptr<TCountedWords> CountedWordsOf(
        const TZudoveranceList& lines, int from, int to, bool fold, bool heads);
    friend void SettleCountedWords(const TZudoveranceList& lines);
    const TZudoveranceList* lines_;
    std::vector<std::shared_ptr<TCountedWords>> made_;
    TSharedCountedWords* outer_;
    mutable std::mutex mutex_; // over made_ and asks_, and taken to change makes_ and settled_
    std::condition_variable asked_;
    size_t asks_ = 0;
    // (Atomic: read in WaitUntil's ready too, with the mutex held.)
    std::atomic<size_t> makes_ { 0 };
    std::atomic<bool> settled_ { false };
};

// A numbering of the words of the lines at from..to (at least): the shared one
// when there is one that covers them, else a new one.
std::shared_ptr<TCountedWords> CountedWordsOf(const TZudoveranceList& lines, int from, int to, bool fold, bool heads);

// Said by a count that shares the numberings of these lines (on this thread)
// once it has interned its last form: the threads waiting for the sharing
// are woken and see it Settled(). Nothing when none is shared.
void SettleCountedWords(const TZudoveranceList& lines);
