#include "zudoverance_clusters.h"

#include "zudoverance_holder.h"

#include "resource_strings.h"
#include "yield_process.h"
#include "key_table.h"
#include "kv_format.h"
#include "kv_memory.h"
#include "progress_reporter.h"
#include "kvhub7.h"
#include "kvhub7_conc_statistics.h"
#include "text_case.h"
#include "zudoverance_collocates.h"
#include "zudoverance_counting.h"
#include "wordlist_radix_sort.h"
#include "kv_lemmatiser.h"
#include "current_tool.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <iterator>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Word runs by number, each with a count. A run of one word is numbered by
// its word (1 .. 2^31 - 1); a longer run is numbered kRun + n, n counting the
// longer runs in the order they were first met, and is found from the run
// one word shorter and its last word. The pairs are looked up by open
// addressing (linear probing, at most half the cells used); a run's count
// lies in its cell, so counting a run touches one cell.
class TWordRuns {
public:
    static constexpr uint32_t kRun = 0x80000000u;

    // The number of the run `shorter` followed by `word` (word >= 1),
    // numbered when new; its count grows by add.
    uint32_t Extend(uint32_t shorter, uint32_t word, int32_t add)
    {
        if ((parent_.size() + 1) * 2 > cells_.size())
            grow();
        const uint64_t key = (uint64_t(shorter) << 32) | word;
        for (size_t at = slot(key);; at = (at + 1) & mask_) {
            Cell& c = cells_[at];
            if (c.key == key) {
                c.count += add;
                return c.run;
            }
            if (c.key == 0) {
                c = { key, kRun | uint32_t(parent_.size()), add };
                parent_.push_back(shorter);
                last_.push_back(word);
                return c.run;
            }
        }
    }
    // Asks the processor to bring in the cell where that run's look-up starts.
    void Prefetch(uint32_t shorter, uint32_t word) const
    {
        if (!cells_.empty())
            __builtin_prefetch(cells_.data() + slot((uint64_t(shorter) << 32) | word));
    }
    // The number of that run when it has one, else 0.
    uint32_t Find(uint32_t shorter, uint32_t word) const
    {
        if (cells_.empty())
            return 0;
        const uint64_t key = (uint64_t(shorter) << 32) | word;
        for (size_t at = slot(key);; at = (at + 1) & mask_) {
            const Cell& c = cells_[at];
            if (c.key == key)
                return c.run;
            if (c.key == 0)
                return 0;
        }
    }
    size_t Count() const { return parent_.size(); }
    // take(run, count) for every run counted (count above 0).
    template <class Take> void EachCounted(Take&& take) const
    {
        for (const Cell& c : cells_)
            if (c.count > 0)
                take(c.run, c.count);
    }
    // The word numbers of run r, first to last.
    void Words(uint32_t r, std::vector<uint32_t>& out) const
    {
        out.clear();
        while (r & kRun) {
            out.push_back(last_[r & ~kRun]);
            r = parent_[r & ~kRun];
        }
        out.push_back(r);
        std::reverse(out.begin(), out.end());
    }

private:
    struct Cell {
        uint64_t key = 0; // 0: empty (a word number is never 0)
        uint32_t run = 0;
        int32_t count = 0;
    };
    size_t slot(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> shift_); }
    void grow()
    {
        std::vector<Cell> old(std::max<size_t>(1024, cells_.size() * 2));
        old.swap(cells_);
        mask_ = cells_.size() - 1;
        shift_ = 64 - std::countr_zero(cells_.size());
        for (const Cell& c : old)
            if (c.key != 0) {
                size_t at = slot(c.key);
                while (cells_[at].key != 0)
                    at = (at + 1) & mask_;
                cells_[at] = c;
            }
    }
    std::vector<Cell> cells_;
    size_t mask_ = 0;
    int shift_ = 64;
    std::vector<uint32_t> parent_; // per longer run: the run one word shorter
    std::vector<uint32_t> last_; // and its last word
};

// A cluster kept: its frequency, length, run (while its part's clusters are
// gathered), head, text and words; head holds the text's first four code
// units, so that most comparisons of two texts need not read them. Its words
// (word numbers, or the numbers of the blank-separated parts of its text) are
// words[part][at .. at + length) of the word sequences held beside the kept.
struct TKept {
    int32_t frequency = 0;
    int32_t length = 0;
    uint32_t run = 0;
    uint64_t head = 0;
    QString text;
    uint32_t part = 0;
    uint32_t at = 0;
};

using TWordSequences = std::vector<std::vector<uint32_t>>;

uint64_t headOf(QStringView text)
{
    uint64_t head = 0;
    for (qsizetype i = 0; i < 4; ++i)
        head = (head << 16) | (i < text.size() ? text[i].unicode() : 0u);
    return head;
}

// Most frequent first; equal frequencies in the code-unit order of their text.
bool keptBefore(const TKept& a, const TKept& b)
{
    if (a.frequency != b.frequency)
        return a.frequency > b.frequency;
    if (a.head != b.head)
        return a.head < b.head;
    return a.text < b.text;
}

// Places 0 .. n - 1 found by a hash of what each holds: open addressing,
// linear probing, at most half the cells used.
class TPlaceCells {
public:
    // hashOf(i): a 64-bit hash of what place i holds, mixed into its high bits.
    template <class HashOf> TPlaceCells(size_t n, const HashOf& hashOf)
    {
        size_t cells = 1024;
        while (cells < n * 2)
            cells *= 2;
        cells_.assign(cells, -1);
        mask_ = cells - 1;
        shift_ = 64 - std::countr_zero(cells);
        // Placed on every counting thread, each place taking the first free
        // cell it wins (which place lies where does not change what is found).
        constexpr size_t kPlacesPerTask = 16384;
        kv::ForEachCountingTask((n + kPlacesPerTask - 1) / kPlacesPerTask, [&](size_t b) {
            for (size_t i = b * kPlacesPerTask; i < std::min(n, (b + 1) * kPlacesPerTask); ++i)
                for (size_t at = size_t(hashOf(i) >> shift_);; at = (at + 1) & mask_) {
                    int32_t free = -1;
                    if (std::atomic_ref<int32_t>(cells_[at]).compare_exchange_strong(
                            free, int32_t(i), std::memory_order_relaxed))
                        break;
                }
        });
    }
    // Asks the processor to bring in the cell where a look-up of that hash starts.
    void PrefetchCell(uint64_t hash) const { __builtin_prefetch(cells_.data() + (hash >> shift_)); }
    // The place in that cell (the cell brought in first), -1 none.
    int32_t First(uint64_t hash) const { return cells_[size_t(hash >> shift_)]; }
    // The place of that hash for which holds(i), -1 none.
    template <class Holds> int32_t Find(uint64_t hash, const Holds& holds) const
    {
        for (size_t at = size_t(hash >> shift_);; at = (at + 1) & mask_) {
            const int32_t i = cells_[at];
            if (i < 0 || holds(size_t(i)))
                return i;
        }
    }

private:
    std::vector<int32_t> cells_;
    size_t mask_ = 0;
    int shift_ = 64;
};

// The kept clusters found by their word sequences (each sequence belongs to
// one cluster at most).
class TKeptBySequence {
public:
    TKeptBySequence(const std::vector<TKept>& kept, const TWordSequences& words)
        : kept_(kept)
        , words_(words)
        , cells_(kept.size(), [&](size_t i) { return hashOf(WordsOf(kept[i]), size_t(kept[i].length)); })
    {
    }
    const uint32_t* WordsOf(const TKept& k) const { return words_[k.part].data() + k.at; }
    // The index of the cluster of words w[0 .. n), -1 none.
    int32_t Find(const uint32_t* w, size_t n) const
    {
        return cells_.Find(hashOf(w, n), [&](size_t i) {
            const TKept& k = kept_[i];
            return size_t(k.length) == n && std::equal(w, w + n, WordsOf(k));
        });
    }

private:
    static uint64_t hashOf(const uint32_t* w, size_t n)
    {
        uint64_t h = n;
        for (size_t i = 0; i < n; ++i)
            h = (h ^ w[i]) * 0x9E3779B97F4A7C15ull;
        return (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
    }
    const std::vector<TKept>& kept_;
    const TWordSequences& words_;
    TPlaceCells cells_;
};

// Per block of kRelateBlock clusters: (cluster, a cluster made of a run of
// its words).
constexpr size_t kRelateBlock = 4096;
using TRelatedPairs = std::vector<std::vector<std::pair<int32_t, int32_t>>>;

// The clusters counted together, in the rows' order: what spelling their
// related clusters reads, kept as long as a row reads it.
class TCountedClusters {
public:
    virtual ~TCountedClusters() = default;
    virtual int32_t Frequency(uint32_t j) const = 0;
    // Appends cluster j's text.
    virtual void Append(uint32_t j, QString& to) const = 0;
};

// Their texts as strings (each shared with its row, not copied).
class TClustersByText final : public TCountedClusters {
public:
    std::vector<QString> texts;
    std::vector<int32_t> frequencies;
    int32_t Frequency(uint32_t j) const override { return frequencies[j]; }
    void Append(uint32_t j, QString& to) const override { to += texts[j]; }
};

// The related clusters of a block of kRelateBlock rows, those counted from
// `begin` on: each one's partners in the order of the rows, spelt as
// "text (frequency)" items joined by "," when read.
class TBlockRelated final : public TRelatedClustersSource {
public:
    TBlockRelated(std::shared_ptr<const TCountedClusters> clusters, size_t begin)
        : clusters_(std::move(clusters))
        , begin_(begin)
    {
    }
    // Cluster i's partners at partners[first[i - begin] .. first[i - begin + 1]).
    std::vector<uint32_t> first;
    std::vector<int32_t> partners;
    // Has the row counted at i spell its related clusters from here (when it
    // has any).
    void Relate(TRelatedClusters& related, size_t i) const
    {
        if (first[i - begin_] != first[i - begin_ + 1])
            related.SpellFrom(*this, uint32_t(i));
    }
    QString Spell(uint32_t i) const override
    {
        QString out;
        for (uint32_t k = first[i - begin_]; k < first[i - begin_ + 1]; ++k) {
            const uint32_t j = uint32_t(partners[k]);
            if (k != first[i - begin_])
                out += u',';
            clusters_->Append(j, out);
            out += u" (";
            out += QString::number(clusters_->Frequency(j));
            out += u')';
        }
        return out;
    }

private:
    std::shared_ptr<const TCountedClusters> clusters_;
    size_t begin_;
};

// The related clusters of every block of rows, each held here until the
// rows hold theirs.
class TRelatedBlocks {
public:
    TRelatedBlocks() = default;
    TRelatedBlocks(TRelatedBlocks&& other) noexcept
        : blocks_(std::exchange(other.blocks_, {}))
    {
    }
    TRelatedBlocks& operator=(TRelatedBlocks&& other) noexcept
    {
        if (this != &other) {
            release();
            blocks_ = std::exchange(other.blocks_, {});
        }
        return *this;
    }
    ~TRelatedBlocks() { release(); }
    void Resize(size_t n) { blocks_.assign(n, nullptr); }
    // Block b, held from now on.
    void Put(size_t b, std::unique_ptr<TBlockRelated> block)
    {
        block->Hold();
        blocks_[b] = block.release();
    }
    // Has the row counted at i spell its related clusters from its block.
    void Relate(TRelatedClusters& related, size_t i) const
    {
        if (i / kRelateBlock < blocks_.size())
            blocks_[i / kRelateBlock]->Relate(related, i);
    }

private:
    void release() noexcept
    {
        for (const TBlockRelated* b : blocks_)
            if (b)
                b->Release();
        blocks_.clear();
    }
    std::vector<const TBlockRelated*> blocks_;
};

// Each cluster's related clusters (the pairs, taken both ways), each
// cluster's partners once each in the clusters' order, gathered on every
// counting thread by block of rows; spelt from `clusters` when read.
// pairsIn[b] holds the pairs (i, j) whose cluster i lies in block b.
TRelatedBlocks relatedBlocks(size_t count, TRelatedPairs& pairsIn, std::shared_ptr<const TCountedClusters> clusters)
{
    // Every pair the other way, (j, i), parted by the block of clusters j
    // belongs to: each list of pairs places its own by block, and each block
    // then gathers its own from every list, beside the pairs it holds the
    // first way, so that each pair is read twice in all, whatever the
    // threads.
    const size_t blocks = (count + kRelateBlock - 1) / kRelateBlock;
    std::vector<std::vector<std::pair<int32_t, int32_t>>> byBlock(pairsIn.size());
    std::vector<std::vector<uint32_t>> blockFrom(pairsIn.size());
    kv::ForEachCountingTask(pairsIn.size(), [&](size_t l) {
        std::vector<uint32_t>& from = blockFrom[l];
        from.assign(blocks + 1, 0);
        for (const auto& [i, j] : pairsIn[l])
            ++from[size_t(j) / kRelateBlock + 1];
        for (size_t t = 0; t < blocks; ++t)
            from[t + 1] += from[t];
        byBlock[l].resize(from[blocks]);
        std::vector<uint32_t> next(from.begin(), from.end() - 1);
        for (const auto& [i, j] : pairsIn[l])
            byBlock[l][next[size_t(j) / kRelateBlock]++] = { j, i };
    });
    TRelatedBlocks out;
    out.Resize(blocks);
    kv::ForEachCountingTask(blocks, [&](size_t b) {
        const size_t begin = b * kRelateBlock, end = std::min(count, (b + 1) * kRelateBlock);
        auto block = std::make_unique<TBlockRelated>(clusters, begin);
        // Each pair of the block, its own cluster first: those it holds,
        // then those the other lists placed in it.
        const auto eachPair = [&](const auto& take) {
            for (const auto& pair : pairsIn[b])
                take(pair);
            for (size_t l = 0; l < byBlock.size(); ++l)
                for (uint32_t k = blockFrom[l][b]; k < blockFrom[l][b + 1]; ++k)
                    take(byBlock[l][k]);
        };
        // The block's clusters' partners, cluster i's at first[i - begin] on.
        std::vector<uint32_t>& first = block->first;
        first.assign(end - begin + 1, 0);
        eachPair([&](const std::pair<int32_t, int32_t>& p) { ++first[size_t(p.first) - begin + 1]; });
        for (size_t c = 0; c + 1 < first.size(); ++c)
            first[c + 1] += first[c];
        std::vector<int32_t>& partners = block->partners;
        partners.resize(first.back());
        {
            std::vector<uint32_t> next(first.begin(), first.end() - 1);
            eachPair([&](const std::pair<int32_t, int32_t>& p) { partners[next[size_t(p.first) - begin]++] = p.second; });
        }
        std::vector<std::pair<int32_t, int32_t>>().swap(pairsIn[b]);
        // Each cluster's partners in order, once each, moved up to where the
        // cluster before's end.
        uint32_t kept = 0;
        for (size_t c = 0; c + 1 < first.size(); ++c) {
            const auto from = partners.begin() + ptrdiff_t(first[c]);
            const auto to = partners.begin() + ptrdiff_t(first[c + 1]);
            std::sort(from, to);
            const auto last = std::unique(from, to);
            first[c] = kept;
            kept = uint32_t(std::move(from, last, partners.begin() + ptrdiff_t(kept)) - partners.begin());
        }
        first.back() = kept;
        partners.resize(kept);
        out.Put(b, std::move(block));
    });
    return out;
}

// Relates each cluster to every cluster whose words are a run of its words
// (both ways), each related item as "text (frequency)", in the clusters'
// order, spelt from their texts and frequencies when read. The look-ups run
// on every counting thread.
TRelatedBlocks relateClusters(const std::vector<TKept>& kept, const TWordSequences& words)
{
    const TKeptBySequence byWords(kept, words);
    const size_t blocks = (kept.size() + kRelateBlock - 1) / kRelateBlock;
    TRelatedPairs pairsIn(blocks);
    auto clusters = std::make_shared<TClustersByText>();
    clusters->texts.resize(kept.size());
    clusters->frequencies.resize(kept.size());
    kv::ForEachCountingTask(blocks, [&](size_t b) {
        const size_t end = std::min(kept.size(), (b + 1) * kRelateBlock);
        for (size_t i = b * kRelateBlock; i < end && global_panic_state < 2; ++i) {
            clusters->texts[i] = kept[i].text;
            clusters->frequencies[i] = kept[i].frequency;
            const uint32_t* w = byWords.WordsOf(kept[i]);
            const size_t n = size_t(kept[i].length);
            for (size_t from = 0; from < n; ++from)
                for (size_t to = from + 1; to <= n && to - from < n; ++to)
                    if (const int32_t j = byWords.Find(w + from, to - from); j >= 0)
                        pairsIn[b].emplace_back(int32_t(i), j);
        }
    });
    return relatedBlocks(kept.size(), pairsIn, std::move(clusters));
}

// Clusters of at most `words` words whose word numbers fit in `bits` bits
// each, packed into one 64-bit key: the first word in the highest bits and a
// shorter cluster with zeros after its words (a word number is never 0), so
// that a cluster's key is found from its words alone.
struct TPacking {
    TPacking(int bits, int words)
        : bits(bits)
        , words(words)
    {
        // The words of a key by its trailing zero bits, found once rather
        // than by a division per key.
        for (int zeros = 0; zeros <= 64 && bits > 0; ++zeros)
            lengthBy[size_t(zeros)] = uint8_t(std::max(0, words - zeros / bits));
    }
    int bits = 0;
    int words = 0;
    std::array<uint8_t, 65> lengthBy {};
    int shiftOf(int k) const { return bits * (words - 1 - k); }
    uint64_t Put(uint32_t w, int k) const { return uint64_t(w) << shiftOf(k); }
    uint32_t At(uint64_t key, int k) const { return uint32_t(key >> shiftOf(k) & ((uint64_t(1) << bits) - 1)); }
    int Length(uint64_t key) const { return lengthBy[size_t(std::countr_zero(key))]; }
    // The key of the first `length` words of a key.
    uint64_t First(uint64_t key, int length) const { return key & ~uint64_t(0) << shiftOf(length - 1); }
    // The key of words from .. to - 1 of a key (fewer words than it holds).
    uint64_t Run(uint64_t key, int from, int to) const
    {
        return (key >> shiftOf(to - 1) & ((uint64_t(1) << (bits * (to - from))) - 1)) << shiftOf(to - from - 1);
    }
};

struct TPackedCount {
    uint64_t key;
    int32_t frequency;
};

// The clusters counted, as packed keys, parted by their first two words: each
// part's clusters that reach the minimum frequency (all of them when a word
// holds a blank), in no particular order, and the highest frequency of any.
struct TPackedCounts {
    std::vector<std::vector<TPackedCount>> keptIn;
    int32_t highest = 0;
    bool wordWithBlank = false;
};

// Packed keys counted in an open look-up table (linear probing) sized for at
// most `keys` keys, never more than half full: small enough, for a part of a
// few thousand keys, to stay in the processor's caches. It notes the highest
// count and how many keys reach `minimum` as it counts. One table serves one
// part after another on a thread: its cells are emptied after each part by
// the list of those it used, rather than made and cleared whole per part.
class TPackedTally {
public:
    // Starts counting a part (emptying what a part left that was not taken).
    void Start(size_t keys, int32_t minimum)
    {
        for (const uint32_t at : used_)
            cells_[at] = {};
        used_.clear();
        size_t cells = 16;
        while (cells < keys * 2)
            cells *= 2;
        if (cells_.size() < cells)
            cells_.resize(cells);
        mask_ = cells - 1;
        shift_ = 64 - std::countr_zero(cells);
        minimum_ = minimum;
        highest_ = 0;
        reaching_ = 0;
    }
    void Add(uint64_t key) // key != 0
    {
        for (size_t at = size_t(((key ^ (key >> 29)) * 0x9E3779B97F4A7C15ull) >> shift_);; at = (at + 1) & mask_) {
            Cell& c = cells_[at];
            if (c.key == key) {
                ++c.count;
                highest_ = std::max(highest_, c.count);
                reaching_ += c.count == minimum_;
                return;
            }
            if (c.key == 0) {
                c = { key, 1 };
                used_.push_back(uint32_t(at));
                highest_ = std::max(highest_, 1);
                reaching_ += minimum_ <= 1;
                return;
            }
        }
    }
    int32_t Highest() const { return highest_; }
    // Gives the keys that reach the minimum, with their counts, and empties
    // the table.
    void TakeKept(std::vector<TPackedCount>& kept)
    {
        kept.reserve(reaching_);
        for (const uint32_t at : used_) {
            Cell& c = cells_[at];
            if (c.count >= minimum_)
                kept.push_back({ c.key, c.count });
            c = {};
        }
        used_.clear();
    }

private:
    struct Cell {
        uint64_t key = 0; // 0: empty (a word number is never 0)
        int32_t count = 0;
    };
    std::vector<Cell> cells_;
    std::vector<uint32_t> used_; // the cells holding a key
    size_t mask_ = 0;
    int shift_ = 64;
    int32_t minimum_ = 0;
    int32_t highest_ = 0;
    size_t reaching_ = 0;
};

TPackedCounts countPacked(const TZudoveranceList& lines, const TCountedWords& numbering,
    const std::vector<uint8_t>& hasBlank, const TPacking& packing, int lo, int hi, int smallest, int stopAt,
    int32_t minimum)
{
    const int32_t n = lines.Count();
    const size_t width = size_t(hi - lo + 1);
    // The fewest words of a cluster counted from a run of two words or more.
    const int shortest = std::max(2, smallest);
    // Parts of a few thousand keys each, so that each part's table stays in
    // the processor's caches. A cluster's part is that of its first two
    // words (of its one word alone), so that the many clusters that begin
    // with the search word are spread over the parts.
    constexpr size_t kKeysPerPart = 2048;
    constexpr size_t kMaxParts = 4096;
    const size_t keysPerPlace = size_t(std::max(1, packing.words - smallest + 1));
    const size_t parts = std::clamp<size_t>(size_t(n) * width * keysPerPlace / kKeysPerPart, 1, kMaxParts);
    const auto partOf = [&](uint32_t first, uint32_t second) {
        const uint64_t h = (uint64_t(first) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(second) * 0xBF58476D1CE4E5B9ull);
        return uint16_t(((h >> 32) * parts) >> 32);
    };
    // Per block of lines and part: the longest run (of packing.words words
    // at most, and of `shortest` at least) from each place in the block where
    // clusters of the part begin, as the key of its words, whose shorter
    // clusters are the keys of its first words; and the words alone of the
    // part (when clusters of one word are counted). Each line's words are
    // read once, in order, by the thread that takes its block.
    // Blocks of a few thousand lines, and no more than a few hundred blocks,
    // so that the blocks' starts of every part stay few beside the runs.
    const int32_t blockLines = std::max<int32_t>(4096, (n + 255) / 256);
    constexpr int32_t kAhead = 16;
    struct TBlockRuns {
        std::vector<uint64_t> longer; // by part
        std::vector<uint32_t> longerFrom; // parts + 1
        std::vector<uint32_t> alone;
        std::vector<uint32_t> aloneFrom;
    };
    const size_t blocks = size_t((n + blockLines - 1) / blockLines);
    std::vector<TBlockRuns> runsIn(blocks);
    std::vector<uint8_t> blankIn(blocks, 0);
    kv::ForEachCountingTask(blocks, [&](size_t b) {
        const int32_t first = int32_t(b) * blockLines;
        const int32_t last = std::min<int32_t>(n, first + blockLines);
        // The block's runs and words alone in the order met (their parts
        // found again from their first words), then each part's together.
        std::vector<uint64_t> longerMet;
        std::vector<uint32_t> aloneMet;
        longerMet.reserve(size_t(last - first) * width);
        if (smallest == 1)
            aloneMet.reserve(size_t(last - first) * width);
        std::vector<uint32_t> longerCount(parts + 1, 0), aloneCount(parts + 1, 0);
        uint8_t end[kv::kSpanPositions];
        // Noted here and kept at the end: the threads' flags share memory.
        bool blank = false;
        for (int32_t i = first; i < last; ++i) {
            // The lines lie apart in memory: the next ones are asked for early.
            if (i + kAhead < last) {
                const auto& ahead = lines.Entry(i + kAhead)->fData.base;
                __builtin_prefetch(&ahead.At(std::clamp(lo, kv::kFixedSpanFirst, kv::kFixedSpanLast)));
                __builtin_prefetch(&ahead.At(std::clamp(hi, kv::kFixedSpanFirst, kv::kFixedSpanLast)));
            }
            if (!numbering.Counted(i))
                continue;
            // Position p at [p - lo] of the line's boundaries and words.
            const uint32_t* ids = numbering.Row(i) + (lo - numbering.From());
            const TZudoveranceEntry& line = *lines.Entry(i);
            for (int p = lo; p <= hi; ++p) {
                blank |= hasBlank[ids[p - lo]] != 0;
                const int barrier = line.SortInfoAtSpan(p).barrier;
                end[p - lo] = barrier != 0 && barrier >= stopAt;
            }
            for (size_t k = 0; k < width; ++k) {
                if (ids[k] == 0)
                    continue;
                if (smallest == 1) {
                    const uint16_t part = partOf(ids[k], 0);
                    ++aloneCount[part + 1];
                    aloneMet.push_back(ids[k]);
                }
                // The boundary after a word inside the cluster ends it.
                uint64_t key = packing.Put(ids[k], 0);
                int length = 1;
                while (length < packing.words && k + size_t(length) < width && ids[k + size_t(length)] != 0
                    && !end[k + size_t(length) - 1]) {
                    key |= packing.Put(ids[k + size_t(length)], length);
                    ++length;
                }
                if (length >= shortest) {
                    const uint16_t part = partOf(ids[k], ids[k + 1]);
                    ++longerCount[part + 1];
                    longerMet.push_back(key);
                }
            }
        }
        blankIn[b] = blank;
        TBlockRuns& runs = runsIn[b];
        const auto gather = [&](const auto& met, std::vector<uint32_t>& count, auto& placed,
                                std::vector<uint32_t>& from, const auto& partOfThing) {
            for (size_t part = 0; part < parts; ++part)
                count[part + 1] += count[part];
            from = count;
            placed.resize(met.size());
            for (const auto thing : met)
                placed[count[partOfThing(thing)]++] = thing;
        };
        gather(longerMet, longerCount, runs.longer, runs.longerFrom,
            [&](uint64_t key) { return partOf(packing.At(key, 0), packing.At(key, 1)); });
        if (smallest == 1)
            gather(
                aloneMet, aloneCount, runs.alone, runs.aloneFrom, [&](uint32_t w) { return partOf(w, 0); });
    });
    TPackedCounts out;
    out.wordWithBlank = std::find(blankIn.begin(), blankIn.end(), 1) != blankIn.end();
    if (out.wordWithBlank)
        minimum = std::numeric_limits<int32_t>::min();
    out.keptIn.resize(parts);
    std::vector<int32_t> highestIn(parts, 0);
    // Each part counts its clusters in a table of its own, going through its
    // runs and words block by block.
    kv::ForEachCountingTask(parts, [&](size_t part) {
        size_t keys = 0;
        for (const TBlockRuns& runs : runsIn) {
            keys += (runs.longerFrom[part + 1] - runs.longerFrom[part]) * size_t(packing.words - shortest + 1);
            if (smallest == 1)
                keys += runs.aloneFrom[part + 1] - runs.aloneFrom[part];
        }
        if (keys == 0)
            return;
        // Kept by the thread for its next part (and its next count: a few
        // hundred kilobytes).
        thread_local TPackedTally tally;
        tally.Start(keys, minimum);
        for (size_t b = 0; b < blocks && global_panic_state < 2; ++b) {
            const TBlockRuns& runs = runsIn[b];
            if (smallest == 1)
                for (uint32_t s = runs.aloneFrom[part]; s < runs.aloneFrom[part + 1]; ++s)
                    tally.Add(packing.Put(runs.alone[s], 0));
            for (uint32_t s = runs.longerFrom[part]; s < runs.longerFrom[part + 1]; ++s) {
                const uint64_t key = runs.longer[s];
                for (int length = shortest, longest = packing.Length(key); length <= longest; ++length)
                    tally.Add(packing.First(key, length));
            }
        }
        tally.TakeKept(out.keptIn[part]);
        highestIn[part] = tally.Highest();
    });
    out.highest = *std::max_element(highestIn.begin(), highestIn.end());
    return out;
}

// Copies n units (a word's): piece by piece of fixed sizes, which cost less
// for short words than a call of memcpy.
char16_t* copyUnits(const char16_t* from, size_t n, char16_t* to)
{
    for (; n >= 8; n -= 8, from += 8, to += 8)
        std::memcpy(to, from, 16);
    if (n & 4) {
        std::memcpy(to, from, 8);
        from += 4;
        to += 4;
    }
    if (n & 2) {
        std::memcpy(to, from, 4);
        from += 2;
        to += 2;
    }
    if (n & 1)
        *to++ = *from;
    return to;
}

// A packed cluster's words joined by blanks, written at `at`; answers where
// they end.
template <class TextOf>
char16_t* spellPackedAt(uint64_t key, const TPacking& packing, const TextOf& textOf, char16_t* at)
{
    for (int k = 0, length = packing.Length(key); k < length; ++k) {
        if (k > 0)
            *at++ = u' ';
        const QStringView w = textOf(packing.At(key, k));
        at = copyUnits(reinterpret_cast<const char16_t*>(w.utf16()), size_t(w.size()), at);
    }
    return at;
}

// A packed cluster's words joined by blanks, in units.
template <class TextOf>
void spellPacked(uint64_t key, const TPacking& packing, const TextOf& textOf, std::u16string& units)
{
    const int length = packing.Length(key);
    size_t size = size_t(length - 1);
    for (int k = 0; k < length; ++k)
        size += size_t(textOf(packing.At(key, k)).size());
    units.resize(size);
    spellPackedAt(key, packing, textOf, units.data());
}

template <class TextOf> QString spellPacked(uint64_t key, const TPacking& packing, const TextOf& textOf)
{
    std::u16string units;
    spellPacked(key, packing, textOf, units);
    return QString(reinterpret_cast<const QChar*>(units.data()), qsizetype(units.size()));
}

// Packed keys to their places.
class TPackedIndex {
public:
    explicit TPackedIndex(const std::vector<uint64_t>& keys)
        : keys_(keys)
        , cells_(keys.size(), [&](size_t i) { return hashOf(keys[i]); })
    {
    }
    // The place of key, -1 none.
    int32_t Find(uint64_t key) const
    {
        return cells_.Find(hashOf(key), [&](size_t i) { return keys_[i] == key; });
    }
    // Asks the processor to bring in what a look-up of key reads: its cell,
    // then (once the cell is in) the key the cell holds.
    void PrefetchCell(uint64_t key) const { cells_.PrefetchCell(hashOf(key)); }
    void PrefetchKey(uint64_t key) const
    {
        if (const int32_t i = cells_.First(hashOf(key)); i >= 0)
            __builtin_prefetch(keys_.data() + i);
    }

private:
    static uint64_t hashOf(uint64_t key) { return (key ^ (key >> 31)) * 0x9E3779B97F4A7C15ull; }
    const std::vector<uint64_t>& keys_;
    TPlaceCells cells_;
};

// A list's rows made on the counting threads, each thread making (and first
// touching) those of its own blocks, in the array the list then takes as it
// is: the rows in their order.
class TMadeRows {
public:
    explicit TMadeRows(size_t n) { kv::ResizeInLargePages(rows_, n); }
    size_t size() const { return rows_.size(); }
    TZudoveranceClusterEntry& operator[](size_t i) const
    {
        return static_cast<TZudoveranceClusterEntry&>(*rows_[i]);
    }
    void Make(size_t i, TKVBaseDataClass* owner)
    {
        rows_[i] = std::make_unique<TZudoveranceClusterEntry>(owner);
        kv::NoteBulkAllocation(rows_[i].get());
    }
    // Hands every row to the list, in their order, at once (they were made
    // for it): lowest and highest, the range of their frequencies.
    void AddTo(TZudoveranceClusterList& list, int32_t lowest, int32_t highest)
    {
        list.AddMadeEntries(std::move(rows_), lowest, highest);
    }

private:
    std::vector<std::unique_ptr<TKVBaseListObject>> rows_;
};

// Packed clusters in the rows' order, their words' texts by the numbers the
// keys hold.
class TPackedClusters final : public TCountedClusters {
public:
    explicit TPackedClusters(const TPacking& packing)
        : packing(packing)
    {
    }
    TPacking packing;
    std::vector<uint64_t> keys;
    std::vector<int32_t> frequencies;
    // Word w's units at wordUnits[wordAt[w] .. wordAt[w + 1]).
    std::vector<char16_t> wordUnits;
    std::vector<uint32_t> wordAt;
    QStringView Word(uint32_t w) const
    {
        return QStringView(wordUnits.data() + wordAt[w], qsizetype(wordAt[w + 1] - wordAt[w]));
    }
    int32_t Frequency(uint32_t j) const override { return frequencies[j]; }
    void Append(uint32_t j, QString& to) const override
    {
        for (int k = 0, length = packing.Length(keys[j]); k < length; ++k) {
            if (k > 0)
                to += u' ';
            to += Word(packing.At(keys[j], k));
        }
    }
};

// Adds the rows of the clusters kept to the list: most frequent first, equal
// frequencies in the code-unit order of their text, each with its related
// clusters when asked.
void keepPacked(TPackedCounts& counts, const TPacking& packing, const TCountedWords& numbering,
    const std::vector<uint8_t>& controlIn, int smallest, int largest, TZudoveranceClusterList& list)
{
    // The kept clusters stay in their parts: those of part p are numbered
    // from startOf[p] on.
    const std::vector<std::vector<TPackedCount>>& keptIn = counts.keptIn;
    std::vector<size_t> startOf(keptIn.size() + 1, 0);
    for (size_t p = 0; p < keptIn.size(); ++p)
        startOf[p + 1] = startOf[p] + keptIn[p].size();
    const size_t total = startOf.back();
    // The words of the kept clusters, in code-unit order. When no word holds a
    // unit below the blank, two clusters' texts compare as their words do,
    // one by one (the blank after a word comes before any unit of a longer
    // word it begins), so the clusters are ordered by their words' ranks.
    // The words are marked on every counting thread (each mark written whole,
    // the same by any thread), then gathered a range at a time.
    std::vector<uint32_t> rank(size_t(numbering.Count()) + 1, 0);
    kv::ForEachCountingTask(keptIn.size(), [&](size_t p) {
        for (const TPackedCount& c : keptIn[p])
            for (int k = 0, n = packing.Length(c.key); k < n; ++k)
                std::atomic_ref<uint32_t>(rank[packing.At(c.key, k)]).store(1, std::memory_order_relaxed);
    });
    constexpr size_t kWordRange = 16384;
    const size_t ranges = (rank.size() + kWordRange - 1) / kWordRange;
    struct THeadedWord {
        uint64_t head;
        uint32_t word;
    };
    std::vector<std::vector<THeadedWord>> usedIn(ranges);
    std::vector<uint8_t> controlInRange(ranges, 0);
    kv::ForEachCountingTask(ranges, [&](size_t r) {
        bool control = false;
        for (size_t w = std::max<size_t>(1, r * kWordRange); w < std::min(rank.size(), (r + 1) * kWordRange); ++w)
            if (rank[w] != 0) {
                usedIn[r].push_back({ headOf(numbering.Text(uint32_t(w))), uint32_t(w) });
                control = control || controlIn[w];
            }
        controlInRange[r] = control;
    });
    std::vector<size_t> usedFrom(ranges + 1, 0);
    for (size_t r = 0; r < ranges; ++r)
        usedFrom[r + 1] = usedFrom[r] + usedIn[r].size();
    TZeroedArray<THeadedWord> used(usedFrom.back());
    kv::ForEachCountingTask(ranges, [&](size_t r) {
        std::copy(usedIn[r].begin(), usedIn[r].end(), used.begin() + usedFrom[r]);
        std::vector<THeadedWord>().swap(usedIn[r]);
    });
    const bool byWords = std::find(controlInRange.begin(), controlInRange.end(), 1) == controlInRange.end();
    // When the clusters are ordered by their words' ranks, their keys hold
    // the ranks, and the used words' texts lie one after another in the order
    // of their ranks: few enough to stay in the processor's caches as the
    // rows and their related clusters are spelt out (the words' own texts lie
    // apart among those of every word). Otherwise the keys hold the words.
    // The kept clusters in the rows' order: their keys and frequencies (the
    // texts too when spelt out to be ordered), kept for spelling out the
    // related clusters when they are read.
    const auto packed = std::make_shared<TPackedClusters>(packing);
    std::vector<char16_t>& rankedTexts = packed->wordUnits;
    std::vector<uint32_t>& rankedTextAt = packed->wordAt;
    const auto wordText = [&](uint32_t w) { return byWords ? packed->Word(w) : numbering.Text(w); };
    std::vector<uint64_t>& keys = packed->keys;
    std::vector<int32_t>& frequencies = packed->frequencies;
    keys.resize(total);
    frequencies.resize(total);
    std::vector<QString> texts;
    const size_t blocks = (total + kRelateBlock - 1) / kRelateBlock;
    const auto eachInBlock = [&](const auto& take) {
        kv::ForEachCountingTask(blocks, [&](size_t b) {
            for (size_t i = b * kRelateBlock; i < std::min(total, (b + 1) * kRelateBlock); ++i)
                take(i);
        });
    };
    if (byWords) {
        // By their heads, eleven bits a pass; then the words of one head by
        // their texts, each run of them sorted by the block of words it
        // begins in. Distinct words: no two compare equal, so any sort gives
        // this order.
        radixSort<11>(used, [](const THeadedWord& u) { return u.head; }, 0, 64, false,
            kv::TaskRunner(kv::CountingThreads(used.size()), true, 1));
        kv::ForEachCountingTask((used.size() + kWordRange - 1) / kWordRange, [&](size_t b) {
            const size_t end = std::min(used.size(), (b + 1) * kWordRange);
            size_t from = b * kWordRange;
            while (from > 0 && from < end && used[from].head == used[from - 1].head)
                ++from;
            while (from < end) {
                size_t to = from + 1;
                while (to < used.size() && used[to].head == used[from].head)
                    ++to;
                const auto byText = [&](const THeadedWord& a, const THeadedWord& c) {
                    return numbering.Text(a.word).compare(numbering.Text(c.word)) < 0;
                };
                if (to - from > 1)
                    std::sort(used.begin() + from, used.begin() + to, byText);
                from = to;
            }
        });
        rankedTextAt.assign(used.size() + 2, 0);
        for (uint32_t r = 0; r < used.size(); ++r) {
            rank[used[r].word] = r + 1;
            rankedTextAt[r + 1] = uint32_t(rankedTexts.size());
            const QStringView t = numbering.Text(used[r].word);
            rankedTexts.insert(rankedTexts.end(), t.utf16(), t.utf16() + t.size());
        }
        rankedTextAt[used.size() + 1] = uint32_t(rankedTexts.size());
        // The ranks packed as the words are, in as few bits a word as the
        // ranks need (fewer passes of the sort below).
        const TPacking byRanks { int(std::bit_width(used.size())), packing.words };
        struct TRanked {
            uint64_t ranks;
            int32_t frequency;
        };
        TZeroedArray<TRanked> byRank(total);
        kv::ForEachCountingTask(keptIn.size(), [&](size_t p) {
            for (size_t k = 0; k < keptIn[p].size(); ++k) {
                const TPackedCount& c = keptIn[p][k];
                uint64_t r = 0;
                for (int w = 0, n = packing.Length(c.key); w < n; ++w)
                    r |= byRanks.Put(rank[packing.At(c.key, w)], w);
                byRank[startOf[p] + k] = { r, c.frequency };
            }
        });
        // By the ranks, eleven bits a pass, then (the sort keeps the order of
        // equals) by frequency, highest first: in one pass of sixteen bits
        // when the frequencies fit (most clusters share a few low ones, so
        // the pass writes to few places at a time), else eleven a pass.
        const kv::TaskRunner runner(kv::CountingThreads(byRank.size()), true, 1);
        radixSort<11>(
            byRank, [](const TRanked& r) { return r.ranks; }, 0, byRanks.bits * byRanks.words, false, runner);
        const auto frequencyOf = [](const TRanked& r) { return uint64_t(uint32_t(r.frequency)); };
        const int frequencyBits = int(std::bit_width(uint32_t(counts.highest)));
        if (frequencyBits <= 16)
            radixSort<16>(byRank, frequencyOf, 0, frequencyBits, true, runner);
        else
            radixSort<11>(byRank, frequencyOf, 0, frequencyBits, true, runner);
        // The keys again of the words' ranks, packed as the words are.
        eachInBlock([&](size_t i) {
            const uint64_t ranks = byRank[i].ranks;
            uint64_t key = 0;
            for (int w = 0, n = byRanks.Length(ranks); w < n; ++w)
                key |= packing.Put(byRanks.At(ranks, w), w);
            keys[i] = key;
            frequencies[i] = byRank[i].frequency;
        });
    } else {
        std::vector<TPackedCount> kept;
        kept.reserve(total);
        for (const auto& in : keptIn)
            kept.insert(kept.end(), in.begin(), in.end());
        std::vector<QString> spelt(total);
        eachInBlock([&](size_t i) { spelt[i] = spellPacked(kept[i].key, packing, wordText); });
        std::vector<uint64_t> heads(total);
        for (size_t i = 0; i < total; ++i)
            heads[i] = headOf(spelt[i]);
        std::vector<uint32_t> order(total);
        for (uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            if (kept[a].frequency != kept[b].frequency)
                return kept[a].frequency > kept[b].frequency;
            if (heads[a] != heads[b])
                return heads[a] < heads[b];
            return spelt[a] < spelt[b];
        });
        texts.resize(total);
        for (size_t i = 0; i < total; ++i) {
            keys[i] = kept[order[i]].key;
            frequencies[i] = kept[order[i]].frequency;
            texts[i] = std::move(spelt[order[i]]);
        }
    }
    for (auto& in : counts.keptIn)
        std::vector<TPackedCount>().swap(in);
    // Most frequent first.
    const int32_t lowest = total > 0 ? frequencies.back() : 0, highest = total > 0 ? frequencies.front() : 0;
    // Each cluster's related clusters, when more than one length is counted:
    // found before the rows are made, so that each row takes its own as it
    // is made, and spelt when read from the keys and the ranked words' texts
    // when the clusters were ordered by them, else from the rows' texts.
    TRelatedBlocks related;
    if (smallest != largest) {
        if (GlobalProgress)
            GlobalProgress->ProgressLongMessage(
                Format(_KVProcessingNRelatedClusters, { double(total), double(smallest), double(largest) }));
        const TPackedIndex byKey(keys);
        TRelatedPairs pairsIn(blocks);
        kv::ForEachCountingTask(blocks, [&](size_t b) {
            // The block's look-ups, (cluster, key of a run of its words), made
            // in a row with what each reads asked for a few look-ups ahead:
            // their places lie apart in memory. Runs shorter than the smallest
            // cluster are none.
            std::vector<std::pair<int32_t, uint64_t>> runs;
            const size_t end = std::min(total, (b + 1) * kRelateBlock);
            for (size_t i = b * kRelateBlock; i < end; ++i) {
                const int n = packing.Length(keys[i]);
                for (int from = 0; from < n; ++from)
                    for (int to = from + smallest; to <= n && to - from < n; ++to)
                        runs.emplace_back(int32_t(i), packing.Run(keys[i], from, to));
            }
            constexpr size_t kCellsAhead = 16, kKeysAhead = 8;
            for (size_t r = 0; r < runs.size() && global_panic_state < 2; ++r) {
                if (r + kCellsAhead < runs.size())
                    byKey.PrefetchCell(runs[r + kCellsAhead].second);
                if (r + kKeysAhead < runs.size())
                    byKey.PrefetchKey(runs[r + kKeysAhead].second);
                if (const int32_t j = byKey.Find(runs[r].second); j >= 0)
                    pairsIn[b].emplace_back(runs[r].first, j);
            }
        });
        std::shared_ptr<const TCountedClusters> clusters = packed;
        if (!byWords) {
            // (The strings shared with the rows', not copied.)
            auto byText = std::make_shared<TClustersByText>();
            byText->texts = texts;
            byText->frequencies = frequencies;
            clusters = std::move(byText);
        }
        related = relatedBlocks(total, pairsIn, std::move(clusters));
    }
    // The rows in that order, each with its text and related clusters.
    TMadeRows out(total);
    kv::ForEachCountingTask(blocks, [&](size_t b) {
        // The block's texts share blocks of memory rather than each taking its own.
        kv::TStringBlocks strings;
        std::u16string units;
        for (size_t i = b * kRelateBlock; i < std::min(total, (b + 1) * kRelateBlock); ++i) {
            out.Make(i, &list);
            TZudoveranceClusterEntry& row = out[i];
            row.data.frequency = frequencies[i];
            row.data.cluster_length = packing.Length(keys[i]);
            if (texts.empty()) {
                spellPacked(keys[i], packing, wordText, units);
                row.data.line = strings.Make(units.data(), units.size());
            } else
                row.data.line = texts[i];
            related.Relate(row.related, i);
        }
    });
    out.AddTo(list, lowest, highest);
}

} // namespace

TClusterOptions ClusterOptionsOf(const TConcSettingsRec32& settings)
{
    TClusterOptions o;
    const TConcStatisticsSettings s = ConcStatisticsSettings(settings);
    if (s.clusterSmallest == 0)
        return o;
    o.smallest = s.clusterSmallest;
    o.largest = std::max(s.clusterSmallest, s.clusterLargest);
    o.left = s.clusterLeft;
    o.right = s.clusterRight;
    o.minimumFrequency = s.clusterMinFrequency;
    return o;
}

void StoreClusterOptions(TConcSettingsRec32& settings, const TClusterOptions& o)
{
    const auto byte = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
    TConcStatisticsSettings s = ConcStatisticsSettings(settings);
    s.clusterSmallest = byte(std::max(1, o.smallest));
    s.clusterLargest = byte(std::max(o.smallest, o.largest));
    s.clusterLeft = byte(o.left);
    s.clusterRight = byte(o.right);
    s.clusterMinFrequency = int16_t(std::clamp(o.minimumFrequency, -32768, 32767));
    SetConcStatisticsSettings(settings, s);
}

bool ComputeClusters(T_WholeLinewiseHolder& h)
{
    TConcSettingsRec32 hubRec {};
    GetConcSaveRec(hubRec);
    const TConcStatisticsSettings hub = ConcStatisticsSettings(hubRec);
    if (hub.clusterSmallest != 0) {
        TConcStatisticsSettings own = ConcStatisticsSettings(h.fSettings);
        own.clusterSmallest = hub.clusterSmallest;
        own.clusterLargest = std::max(hub.clusterSmallest, hub.clusterLargest);
        SetConcStatisticsSettings(h.fSettings, own);
    }
    return ComputeClusters(h, ClusterOptionsOf(h.fSettings));
}

bool ComputeClusters(T_WholeLinewiseHolder& h, const TClusterOptions& o)
{
    // The rows and their texts are many small allocations: heaps grow in
    // large steps meanwhile.
    const kv::TBulkAllocationScope bulk;
    StoreClusterOptions(h.fSettings, o);
    TZudoveranceClusterList& list = *h.fClusterList;
    list.Clear();
    h.work_done.Clusters_computed = false;
    h.max_clusters_found = 0;
    const TZudoveranceList& lines = *h.fZudoveranceList;
    const int smallest = std::max(1, o.smallest);
    const int largest = std::max(smallest, o.largest);
    const int lo = std::max(0, kv::kSpanCentre - std::max(0, o.left));
    const int hi = std::min(101, kv::kSpanCentre + std::max(0, o.right));
    const int stopAt = h.fSettings.collocateStopAt;
    // A candidate is counted under the number of its run of word numbers (the
    // words' counted forms: in capitals unless case matters, a lemma's head
    // when the lemma list is used); texts are spelt out only for the clusters
    // kept.
    const bool fold = ZudoveranceCountsInCapitals(h);
    const std::shared_ptr<TCountedWords> numbering = lines.Count() > 0
        ? CountedWordsOf(lines, lo, hi, fold, h.Using_Lemmalist && ListLoaded(current_tool_var, llLemma))
        : nullptr;
    std::vector<int32_t> wordCounts(numbering ? numbering->Count() + 1 : 1, 0); // clusters of one word, by word number
    // Per word number: whether it holds a blank, and a unit below the blank.
    std::vector<uint8_t> hasBlank(wordCounts.size(), 0), controlIn(wordCounts.size(), 0);
    constexpr size_t kWordsPerTask = 16384;
    kv::ForEachCountingTask((hasBlank.size() + kWordsPerTask - 1) / kWordsPerTask, [&](size_t b) {
        for (size_t w = std::max<size_t>(1, b * kWordsPerTask); w < std::min(hasBlank.size(), (b + 1) * kWordsPerTask);
             ++w) {
            for (const QChar c : numbering->Text(uint32_t(w))) {
                hasBlank[w] |= c == u' ';
                controlIn[w] |= c < u' ';
            }
        }
    });
    if (lines.Count() > 0)
        list.ShowShortMessage(_KVClusters);
    // Clusters whose words pack into one number each are counted by sorting
    // those numbers; longer ones by their runs of word numbers.
    const TPacking packing { numbering ? int(std::bit_width(numbering->Count())) : 0, largest };
    const bool packed = packing.bits > 0 && packing.bits * largest <= 64;
    TPackedCounts packedCounts;
    if (packed) {
        packedCounts
            = countPacked(lines, *numbering, hasBlank, packing, lo, hi, smallest, stopAt, o.minimumFrequency);
        if (!packedCounts.wordWithBlank) {
            h.max_clusters_found = packedCounts.highest;
            keepPacked(packedCounts, packing, *numbering, controlIn, smallest, largest, list);
            list.ShowShortMessage({});
            h.work_done.Clusters_computed = list.Count() > 0;
            return h.work_done.Clusters_computed;
        }
    }
    // The boundaries after the words that a cluster may not cross, per line.
    const size_t width = size_t(hi - lo + 1);
    std::vector<uint8_t> ends(packed ? 0 : size_t(lines.Count()) * width, 0);
    constexpr int32_t kEndLines = 4096;
    kv::ForEachCountingTask(packed ? 0 : size_t((lines.Count() + kEndLines - 1) / kEndLines), [&](size_t b) {
        const int32_t last = std::min<int32_t>(lines.Count(), int32_t(b + 1) * kEndLines);
        for (int32_t i = int32_t(b) * kEndLines; i < last; ++i) {
            if (!numbering->Counted(i))
                continue;
            const TZudoveranceEntry& line = *lines.Entry(i);
            for (int p = lo; p <= hi; ++p) {
                const int barrier = line.SortInfoAtSpan(p).barrier;
                ends[size_t(i) * width + size_t(p - lo)] = barrier != 0 && barrier >= stopAt;
            }
        }
    });
    // The runs are parted by their first word, each part counted on a thread
    // of its own.
    const size_t partsCounted = numbering && !packed ? kv::CountingThreads(size_t(lines.Count()) * width) : 1;
    std::vector<TWordRuns> runsOf(partsCounted);
    std::vector<uint8_t> blankIn(partsCounted, 0);
    const uint32_t numbers = uint32_t(wordCounts.size());
    kv::ForEachCountingTask(numbering && !packed ? partsCounted : 0, [&](size_t part) {
        const uint32_t low = std::max<uint32_t>(1, uint32_t(uint64_t(numbers) * part / partsCounted));
        const uint32_t high = uint32_t(uint64_t(numbers) * (part + 1) / partsCounted);
        TWordRuns& runs = runsOf[part];
        uint32_t ids[kv::kSpanPositions] = {};
        for (int32_t i = 0; i < lines.Count() && global_panic_state < 2; ++i) {
            if (!numbering->Counted(i))
                continue;
            const uint8_t* endOf = ends.data() + size_t(i) * width - lo;
            for (int p = lo; p <= hi; ++p)
                ids[p] = numbering->At(i, p);
            // The runs of each length from every start in this part, one
            // length at a time, so that the look-ups of one length are asked
            // for together.
            uint32_t runFrom[kv::kSpanPositions];
            for (int start = lo; start <= hi; ++start) {
                const bool mine = ids[start] >= low && ids[start] < high;
                runFrom[start] = mine ? ids[start] : 0;
                if (mine) {
                    blankIn[part] |= hasBlank[ids[start]];
                    if (smallest == 1)
                        ++wordCounts[ids[start]];
                }
            }
            for (int length = 2; length <= largest && hi - length + 1 >= lo; ++length) {
                const int lastStart = hi - length + 1;
                const int32_t add = length >= smallest ? 1 : 0;
                bool any = false;
                for (int start = lo; start <= lastStart; ++start) {
                    const int p = start + length - 1;
                    // The boundary after a word inside the cluster ends it.
                    if (runFrom[start] == 0 || ids[p] == 0 || endOf[p - 1])
                        runFrom[start] = 0;
                    else {
                        runs.Prefetch(runFrom[start], ids[p]);
                        any = true;
                    }
                }
                if (!any)
                    break;
                for (int start = lo; start <= lastStart; ++start)
                    if (runFrom[start] != 0)
                        runFrom[start] = runs.Extend(runFrom[start], ids[start + length - 1], add);
            }
        }
    });
    const bool wordWithBlank
        = packed || std::find(blankIn.begin(), blankIn.end(), 1) != blankIn.end();
    size_t partNow = 0; // the part whose runs eachCounted is handing out
    std::vector<uint32_t> ofRun;
    // A run's words joined by blanks.
    const auto spelt = [&](const std::vector<uint32_t>& words) {
        QString text;
        for (size_t j = 0; j < words.size(); ++j) {
            if (j > 0)
                text += QLatin1Char(' ');
            text += numbering->Text(words[j]);
        }
        return text;
    };
    const auto textOf = [&](uint32_t run) {
        runsOf[partNow].Words(run, ofRun);
        return spelt(ofRun);
    };
    // Every counted cluster, as (run, count): words alone only when they are clusters.
    const auto eachCounted = [&](auto&& take) {
        if (smallest == 1)
            for (size_t w = 1; w < wordCounts.size(); ++w)
                if (wordCounts[w] > 0)
                    take(uint32_t(w), wordCounts[w]);
        for (partNow = 0; partNow < runsOf.size(); ++partNow)
            runsOf[partNow].EachCounted(take);
        partNow = 0;
    };
    std::vector<TKept> kept;
    int32_t highest = 0;
    // The kept clusters' words: one sequence list per part, and one for the
    // words counted alone.
    TWordSequences sequences(wordWithBlank ? 1 : runsOf.size() + 1);
    if (wordWithBlank) {
        // A word holding a blank (a phrase) can make two runs read alike:
        // count by text, and relate the texts by their blank-separated parts.
        TExactKeyIndex parts;
        QHash<QString, int32_t> byText;
        if (packed)
            for (const auto& in : packedCounts.keptIn)
                for (const TPackedCount& c : in)
                    byText[spellPacked(c.key, packing, [&](uint32_t w) { return numbering->Text(w); })]
                        += c.frequency;
        else
            eachCounted([&](uint32_t run, int32_t n) { byText[textOf(run)] += n; });
        std::vector<uint32_t>& partWords = sequences.front();
        for (auto it = byText.cbegin(); it != byText.cend(); ++it) {
            highest = std::max(highest, it.value());
            if (it.value() < o.minimumFrequency)
                continue;
            const uint32_t at = uint32_t(partWords.size());
            for (const QStringView part : QStringView(it.key()).split(u' ')) {
                const auto* k = reinterpret_cast<const char16_t*>(part.utf16());
                bool added = false;
                partWords.push_back(parts.Number(parts.FindOrAdd(
                                        k, size_t(part.size()), TExactKeyIndex::Hash(k, size_t(part.size())), 0, added))
                    + 1);
            }
            // A cluster's length is the number of its words: a phrase at one
            // position counts each of its words once.
            kept.push_back({ it.value(), int32_t(partWords.size() - at), 0, 0, it.key(), 0, at });
        }
    } else {
        std::vector<uint32_t>& alone = sequences.back();
        if (smallest == 1)
            for (size_t w = 1; w < wordCounts.size(); ++w) {
                const int32_t n = wordCounts[w];
                highest = std::max(highest, n);
                if (n > 0 && n >= o.minimumFrequency) {
                    kept.push_back({ n, 1, uint32_t(w), 0, numbering->Text(uint32_t(w)).toString(),
                        uint32_t(sequences.size() - 1), uint32_t(alone.size()) });
                    alone.push_back(uint32_t(w));
                }
            }
        // Each part's clusters spelt out on a thread of its own.
        std::vector<std::vector<TKept>> keptIn(runsOf.size());
        std::vector<int32_t> highestIn(runsOf.size(), 0);
        kv::ForEachCountingTask(runsOf.size(), [&](size_t part) {
            std::vector<uint32_t> words;
            std::vector<uint32_t>& sequence = sequences[part];
            runsOf[part].EachCounted([&](uint32_t run, int32_t n) {
                highestIn[part] = std::max(highestIn[part], n);
                if (n < o.minimumFrequency)
                    return;
                runsOf[part].Words(run, words);
                keptIn[part].push_back({ n, int32_t(words.size()), run, 0, spelt(words), uint32_t(part),
                    uint32_t(sequence.size()) });
                sequence.insert(sequence.end(), words.begin(), words.end());
            });
        });
        size_t total = kept.size();
        for (const auto& in : keptIn)
            total += in.size();
        kept.reserve(total);
        for (size_t part = 0; part < keptIn.size(); ++part) {
            highest = std::max(highest, highestIn[part]);
            std::move(keptIn[part].begin(), keptIn[part].end(), std::back_inserter(kept));
            std::vector<TKept>().swap(keptIn[part]);
        }
    }
    h.max_clusters_found = highest;
    for (TKept& k : kept)
        k.head = headOf(k.text);
    std::sort(kept.begin(), kept.end(), keptBefore);
    TRelatedBlocks related;
    if (smallest != largest) {
        if (GlobalProgress)
            GlobalProgress->ProgressLongMessage(Format(_KVProcessingNRelatedClusters,
                { double(kept.size()), double(smallest), double(largest) }));
        related = relateClusters(kept, sequences);
    }
    for (size_t i = 0; i < kept.size(); ++i) {
        TKept& k = kept[i];
        auto e = std::make_unique<TZudoveranceClusterEntry>(&list);
        e->data = { k.frequency, k.length, std::move(k.text) };
        related.Relate(e->related, i);
        list.NoteFrequency(k.frequency);
        list.Add(std::move(e));
    }
    list.ShowShortMessage({});
    h.work_done.Clusters_computed = list.Count() > 0;
    return h.work_done.Clusters_computed;
}
