// Merging one word list into another (TKVWordList::MergeWith): both lists'
// entries keyed in word order, matched under the list's case rule, and the
// frequencies and joins of equal entries combined.
#include "wordlist.h"
#include "wordlist_radix_sort.h"
#include "kv_page_arena.h"

#include "kv_memory.h"
#include "kv_task_runner.h"

#include "locale_order.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <mutex>
#include <span>
#include <string_view>

namespace {

using kv::TaskRunner;

// What a merge knows of one entry: its place in the list's word order (the
// word sort key of the word, then of the affixes in their sort order; an empty
// string sorts first) and its identity under the list's case rule (the
// collation keys of word, prefix and suffix). One key is made per part: the
// identity is the start of its order part (the collator's key, or without case
// the start of that up to the case level). The order part is the collator's
// key alone: the code units that follow it in a word sort key only decide
// between parts whose collator keys are equal, and are read from the entry
// then (MergeKeys::less), so the keys take half the memory.
//
// A key is 16 bytes, as there is one per entry of both lists: most entries
// are a word alone, whose two lengths are kept here, 16 bits wide. A key with
// a prefix or a suffix, or with a part of 65535 bytes or more, has kInFront as
// its order length, and its lengths, 32 bits wide, lie in front of its parts
// (LongLengths). The hash is kept in 32 bits and spread to 64 (hashOf) where
// a table asks for it.
struct MergeKey {
    static constexpr uint16_t kEmptyPart = UINT16_MAX; // a part whose match key is that of ""
    static constexpr uint16_t kInFront = UINT16_MAX; // order of a key with its lengths in front
    const char* bytes = nullptr; // the order parts; none: not keyed (not a word-list entry)
    uint32_t hash = 0; // of the match parts
    uint16_t order = 0; // of the word part (its other parts empty), or kInFront
    uint16_t match = 0; // kEmptyPart, or the length of the start of the word's order part
    bool valid() const { return bytes != nullptr; }
};
static_assert(sizeof(MergeKey) == 16);

// The lengths of a key with a prefix or a suffix, or with a part of 65535
// bytes or more, in front of its parts.
struct LongLengths {
    static constexpr uint32_t kEmptyPart = UINT32_MAX;
    uint32_t order[3];
    uint32_t match[3];
};

class MergeKeys {
public:
    // Keys of a list's entries by the order collator (case-sensitive), their
    // identity under the list's case rule; typedSearch puts the suffix before
    // the prefix in the order.
    MergeKeys(uint32_t lcid, bool caseSensitive, bool typedSearch)
        : lcid_(lcid)
        , caseSensitive_(caseSensitive)
        , typedSearch_(typedSearch)
        , emptyMatch_(kv::Collator::forLcid(lcid, caseSensitive).sortKey(QString()))
    {
    }

    // Fills keys[i] for the word-list entries items[i] that wanted(i, entry)
    // asks for, on several threads for long lists (wanted is called on them).
    template <class Wanted>
    void build(const std::vector<std::unique_ptr<TKVBaseListObject>>& items, TZeroedArray<MergeKey>& keys,
        const Wanted& wanted)
    {
        keys = TZeroedArray<MergeKey>(items.size());
        constexpr size_t kBlock = 2048;
        const size_t blocks = (items.size() + kBlock - 1) / kBlock;
        // Room for about the usual keys of all the items in each piece of
        // memory the blocks' keys are moved to (in large pages for long lists).
        const size_t piece = std::clamp<size_t>(items.size() * 32, 64 << 10, 16 << 20);
        TaskRunner(items.size()).run(blocks, [&](size_t b) {
            const auto& order = kv::Collator::forLcid(lcid_, true);
            // A block's keys are made here, in memory the thread had for its
            // last block, then moved to where they stay.
            QByteArray arena;
            const size_t end = std::min(items.size(), (b + 1) * kBlock);
            // Room for the usual keys, and for the collator's first guess.
            arena.reserve(qsizetype(end - b * kBlock) * 48 + 512);
            std::array<uint32_t, kBlock> offsets;
            std::array<bool, kBlock> keyed;
            for (size_t i = b * kBlock; i < end; ++i) {
                offsets[i - b * kBlock] = uint32_t(arena.size());
                const auto* e = dynamic_cast<const TWordlistEntry*>(items[i].get());
                keyed[i - b * kBlock] = e && wanted(i, *e);
                if (keyed[i - b * kBlock])
                    add(*e, order, arena, keys[i]);
            }
            char* const home = place(size_t(arena.size()), piece);
            std::memcpy(home, arena.constData(), size_t(arena.size()));
            for (size_t i = b * kBlock; i < end; ++i)
                if (keyed[i - b * kBlock]) {
                    MergeKey& k = keys[i];
                    k.bytes = home + offsets[i - b * kBlock];
                    k.hash = matchHashOf(k);
                }
        });
    }

    std::string_view orderPart(const MergeKey& k, int part) const
    {
        if (k.order == MergeKey::kInFront)
            return longOrderPart(k, part);
        if (part > 0)
            return { k.bytes + k.order, 0 };
        return { k.bytes, k.order };
    }

    std::string_view matchPart(const MergeKey& k, int part) const
    {
        size_t length = part == 0 ? k.match : MergeKey::kEmptyPart;
        bool empty = length == MergeKey::kEmptyPart;
        if (k.order == MergeKey::kInFront) {
            const LongLengths l = longLengths(k);
            length = l.match[part];
            empty = l.match[part] == LongLengths::kEmptyPart;
        }
        if (empty)
            return { emptyMatch_.constData(), size_t(emptyMatch_.size()) };
        return { orderPart(k, part).data(), length };
    }

    // The key's hash as the tables take it: the 32 bits kept, spread over 64
    // (the tables take a slot from the low bits and compare the high ones).
    static uint64_t hashOf(const MergeKey& k)
    {
        uint64_t h = (uint64_t(k.hash) + 1) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
        h *= 0x94D049BB133111EBull;
        return h ^ (h >> 29);
    }

    // The word order: true when a, the key of entry ea, sorts before b, the
    // key of eb (the order of their word sort keys, part by part).
    bool less(
        const MergeKey& a, const TKVBaseListObject* ea, const MergeKey& b, const TKVBaseListObject* eb) const
    {
        for (int p = 0; p < 3; ++p) {
            int r = orderPart(a, p).compare(orderPart(b, p));
            if (r == 0)
                r = unitsOf(a, ea, p).compare(unitsOf(b, eb, p));
            if (r != 0)
                return r < 0;
        }
        return false;
    }

    // The same entry under the case rule.
    bool same(const MergeKey& a, const MergeKey& b) const
    {
        for (int p = 0; p < 3; ++p)
            if (matchPart(a, p) != matchPart(b, p))
                return false;
        return true;
    }

private:
    // The parts of an entry in their sort order.
    std::array<const QString*, 3> partsOf(const TWordlist_entry_rec& d) const
    {
        return { &d.w, typedSearch_ ? &d.suffix() : &d.prefix(), typedSearch_ ? &d.prefix() : &d.suffix() };
    }

    // The code units of part `part` of the entry whose key is k (none for an
    // entry not keyed).
    QStringView unitsOf(const MergeKey& k, const TKVBaseListObject* e, int part) const
    {
        if (!k.valid())
            return {};
        return *partsOf(static_cast<const TWordlistEntry*>(e)->data)[size_t(part)];
    }

    // Room for n bytes of keys that never moves, in pieces of at least
    // `piece` bytes (safe on several threads).
    char* place(size_t n, size_t piece)
    {
        const std::lock_guard lock(piecesMutex_);
        if (pieces_.empty() || pieceUsed_ + n > pieces_.back().bytes()) {
            pieces_.emplace_back(std::max({ piece, n, size_t(1) }));
            pieceUsed_ = 0;
        }
        char* const at = pieces_.back().as<char>() + pieceUsed_;
        pieceUsed_ += n;
        return at;
    }

    static LongLengths longLengths(const MergeKey& k)
    {
        LongLengths l;
        std::memcpy(&l, k.bytes, sizeof l);
        return l;
    }

    static std::string_view longOrderPart(const MergeKey& k, int part)
    {
        const LongLengths l = longLengths(k);
        size_t at = sizeof l;
        for (int p = 0; p < part; ++p)
            at += l.order[p];
        return { k.bytes + at, l.order[part] };
    }

    // Appends the entry's parts to the arena and gives k their lengths (k's
    // bytes are set once the arena no longer moves).
    void add(const TWordlistEntry& e, const kv::Collator& order, QByteArray& arena, MergeKey& k) const
    {
        const std::array<const QString*, 3> parts = partsOf(e.data);
        const qsizetype first = arena.size();
        LongLengths l {};
        bool inFront = !parts[1]->isEmpty() || !parts[2]->isEmpty();
        for (int p = 0; p < 3; ++p) {
            if (parts[p]->isEmpty()) {
                l.match[p] = LongLengths::kEmptyPart;
                continue;
            }
            const qsizetype start = arena.size();
            const size_t collatorPart = order.appendSortKey(*parts[p], arena);
            l.match[p] = uint32_t(caseSensitive_
                    ? collatorPart
                    : order.caseInsensitiveLength(arena.constData() + start, collatorPart));
            l.order[p] = uint32_t(arena.size() - start);
            inFront = inFront || l.order[p] >= MergeKey::kInFront;
        }
        if (inFront) {
            arena.insert(first, reinterpret_cast<const char*>(&l), qsizetype(sizeof l));
            k.order = MergeKey::kInFront;
            return;
        }
        k.order = uint16_t(l.order[0]);
        k.match = l.match[0] == LongLengths::kEmptyPart ? MergeKey::kEmptyPart : uint16_t(l.match[0]);
    }

    uint32_t matchHashOf(const MergeKey& k) const
    {
        uint64_t h = 0;
        for (int p = 0; p < 3; ++p)
            h = (h ^ std::hash<std::string_view> {}(matchPart(k, p))) * 0x9E3779B97F4A7C15ull;
        return uint32_t(h >> 32);
    }

    uint32_t lcid_;
    bool caseSensitive_;
    bool typedSearch_;
    QByteArray emptyMatch_;
    // The keys' bytes, in pieces of large pages that never move.
    std::mutex piecesMutex_;
    std::vector<TLargePages> pieces_;
    size_t pieceUsed_ = 0; // bytes of the last piece given out
};

// The first eight bytes of an entry's word key, big-endian and padded with
// zeros: a shorter key that starts another sorts first either way, so a lead
// below another's means the entry sorts first, and only equal leads need the
// whole keys.
uint64_t leadOf(std::string_view part)
{
    if (part.size() >= 8)
        return qFromBigEndian<quint64>(part.data());
    uint64_t lead = 0;
    for (size_t i = 0; i < 8; ++i)
        lead = lead << 8 | (i < part.size() ? uint8_t(part[i]) : 0u);
    return lead;
}

// A row of a list with the lead of its word key, 12 bytes (the arrays of
// them are made and sorted once per merge, in fresh memory).
struct [[gnu::packed]] Ranked {
    uint64_t lead;
    uint32_t row;
};
static_assert(sizeof(Ranked) == 12);

// The rows (ascending; none given: every row of keys) in word order, rows of
// the same key in row order, each with its lead. The rows are parted by the
// highest eight bits in which their leads differ, in order, and each part is
// sorted on its own on the threads, comparing the whole keys only where leads
// are equal. Rows already in order are left so. The leads are worked out
// again in each pass over the rows (they are cheap beside a second array of
// rows in fresh memory): once to see whether the rows are in order and which
// bits differ, once to count the rows of each part, and once to put each row
// in its part.
TZeroedArray<Ranked> inWordOrder(std::span<const uint32_t> rows, const TZeroedArray<MergeKey>& keys,
    const std::vector<std::unique_ptr<TKVBaseListObject>>& items, const MergeKeys& by)
{
    const bool every = rows.empty();
    const size_t n = every ? keys.size() : rows.size();
    const auto rankedAt = [&](size_t i) {
        const uint32_t row = every ? uint32_t(i) : rows[i];
        return Ranked { leadOf(by.orderPart(keys[row], 0)), row };
    };
    const auto less = [&](const Ranked& x, const Ranked& y) {
        if (x.lead != y.lead)
            return x.lead < y.lead;
        const TKVBaseListObject* ex = items[x.row].get();
        const TKVBaseListObject* ey = items[y.row].get();
        if (by.less(keys[x.row], ex, keys[y.row], ey))
            return true;
        return !by.less(keys[y.row], ey, keys[x.row], ex) && x.row < y.row;
    };
    constexpr size_t kBlock = 16384;
    const size_t blocks = (n + kBlock - 1) / kBlock;
    const auto inBlock = [&](size_t b, const auto& f) {
        for (size_t i = b * kBlock; i < std::min(n, (b + 1) * kBlock); ++i)
            f(i, rankedAt(i));
    };
    const TaskRunner runner(n);
    TZeroedArray<Ranked> ranked(n);
    std::vector<uint64_t> inAll(blocks, ~uint64_t(0)), inAny(blocks, 0);
    std::atomic<bool> inOrder { true };
    runner.run(blocks, [&](size_t b) {
        Ranked last = b > 0 ? rankedAt(b * kBlock - 1) : Ranked {};
        bool ordered = true;
        inBlock(b, [&](size_t i, const Ranked& r) {
            inAll[b] &= r.lead;
            inAny[b] |= r.lead;
            ordered = ordered && (i == 0 || !less(r, last));
            last = r;
        });
        if (!ordered)
            inOrder = false;
    });
    if (inOrder) {
        runner.run(blocks, [&](size_t b) { inBlock(b, [&](size_t i, const Ranked& r) { ranked[i] = r; }); });
        return ranked;
    }
    uint64_t differing = 0;
    {
        uint64_t all = ~uint64_t(0), any = 0;
        for (size_t b = 0; b < blocks; ++b) {
            all &= inAll[b];
            any |= inAny[b];
        }
        differing = all ^ any;
    }
    const int shift = differing ? std::max(0, 63 - std::countl_zero(differing) - 7) : 0;
    const auto partOf = [&](const Ranked& r) { return size_t(r.lead >> shift & 0xFF); };
    // Per block, its rows of each part; then where they go: the parts in
    // order, and within a part the blocks in order (rows in row order).
    std::vector<std::array<size_t, 256>> placed(blocks);
    runner.run(blocks, [&](size_t b) {
        placed[b].fill(0);
        inBlock(b, [&](size_t, const Ranked& r) { ++placed[b][partOf(r)]; });
    });
    for (size_t part = 0, next = 0; part < 256; ++part)
        for (size_t b = 0; b < blocks; ++b)
            next += std::exchange(placed[b][part], next);
    runner.run(blocks,
        [&](size_t b) { inBlock(b, [&](size_t, const Ranked& r) { ranked[placed[b][partOf(r)]++] = r; }); });
    std::vector<std::pair<size_t, size_t>> parts;
    for (size_t first = 0, end; first < ranked.size(); first = end) {
        const uint64_t part = ranked[first].lead >> shift & 0xFF;
        for (end = first + 1; end < ranked.size() && (ranked[end].lead >> shift & 0xFF) == part;)
            ++end;
        parts.emplace_back(first, end);
    }
    // Parts of up to a thread's share are sorted side by side: by their leads
    // with a radix sort (stable, so rows of equal leads stay in row order),
    // then runs of equal leads by their whole keys. A larger part (leads much
    // alike) is sorted in pieces on the threads and merged.
    const size_t share = std::max<size_t>(TaskRunner::kItemsPerThread, ranked.size() / runner.threads());
    const auto at = [&](size_t i) { return ranked.begin() + ptrdiff_t(i); };
    std::vector<std::vector<Ranked>> scratch(runner.threads());
    runner.run(parts.size(), [&](size_t p, size_t worker) {
        const size_t first = parts[p].first, end = parts[p].second;
        if (end - first > share)
            return;
        std::vector<Ranked>& room = scratch[worker];
        room.resize(std::max(room.size(), end - first));
        radixSortOnOneThread(std::span<Ranked>(at(first), at(end)), std::span<Ranked>(room.data(), end - first),
            [](const Ranked& r) { return r.lead; });
        for (size_t run = first, runEnd; run < end; run = runEnd) {
            for (runEnd = run + 1; runEnd < end && ranked[runEnd].lead == ranked[run].lead;)
                ++runEnd;
            if (runEnd - run > 1)
                std::sort(at(run), at(runEnd), less);
        }
    });
    for (const auto& part : parts) {
        const size_t first = part.first, end = part.second;
        if (end - first <= share)
            continue;
        const size_t pieces = runner.threads();
        const size_t size = (end - first + pieces - 1) / pieces;
        const auto piece = [&](size_t k) { return at(std::min(end, first + k * size)); };
        runner.run(pieces, [&](size_t k) { std::sort(piece(k), piece(k + 1), less); });
        for (size_t width = 1; width < pieces; width *= 2)
            runner.run((pieces + 2 * width - 1) / (2 * width), [&](size_t m) {
                const size_t k = m * 2 * width;
                if (k + width < pieces)
                    std::inplace_merge(
                        piece(k), piece(k + width), piece(std::min(pieces, k + 2 * width)), less);
            });
    }
    return ranked;
}

// An open-addressed table of 32-bit values (value + 1 in a slot; 0 is free)
// under 64-bit hashes, filled on several threads at once: a slot is claimed by
// compare-and-swap, and two inserts of the same thing meet in the first free
// slot of their probe sequence, so each thing has one slot whatever the order
// of the threads. Read once filled. At most two slots in three are used: the
// number of slots is not rounded up to a power of 2, a hash's first slot is
// the low half of the hash scaled to them, and the high half is kept to tell
// hashes apart.
class ConcurrentTable {
public:
    explicit ConcurrentTable(size_t entries)
        : size_(std::max<size_t>(16, entries + entries / 2 + 1))
        , slots_(size_)
    {
    }

    // Records value under hash unless sameAs(recorded) finds it recorded; then
    // keep(recorded) says whether the recorded value stays (else value takes
    // its place). Answers the slot, which holds the thing from now on.
    template <class SameAs, class Keep>
    size_t insert(uint64_t hash, uint32_t value, const SameAs& sameAs, const Keep& keep)
    {
        const uint64_t mine = uint64_t(uint32_t(hash >> 32)) << 32 | (uint64_t(value) + 1);
        for (size_t s = first(hash);; s = next(s)) {
            std::atomic_ref<uint64_t> slot(slots_[s]);
            uint64_t seen = slot.load(std::memory_order_acquire);
            for (;;) {
                if (seen == 0) {
                    if (slot.compare_exchange_weak(seen, mine, std::memory_order_acq_rel))
                        return s;
                    continue; // seen now holds what another thread put there
                }
                if (seen >> 32 != mine >> 32 || !sameAs(uint32_t(seen) - 1))
                    break; // another thing: probe on
                if (keep(uint32_t(seen) - 1)
                    || slot.compare_exchange_weak(seen, mine, std::memory_order_acq_rel))
                    return s;
            }
        }
    }

    // The value recorded under hash that sameAs accepts, or -1.
    template <class SameAs> int64_t find(uint64_t hash, const SameAs& sameAs) const
    {
        for (size_t s = first(hash);; s = next(s)) {
            const uint64_t seen = loaded(s);
            if (seen == 0)
                return -1;
            if (seen >> 32 == uint32_t(hash >> 32) && sameAs(uint32_t(seen) - 1))
                return int64_t(uint32_t(seen)) - 1;
        }
    }

    void prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[first(hash)]); }
    void prefetchSlot(size_t slot) const { __builtin_prefetch(&slots_[slot]); }

    // The value in a slot that insert answered.
    uint32_t at(size_t slot) const
    {
        return uint32_t(loaded(slot)) - 1;
    }

private:
    size_t first(uint64_t hash) const { return size_t((hash & UINT32_MAX) * size_ >> 32); }
    size_t next(size_t s) const { return s + 1 == size_ ? 0 : s + 1; }
    // A slot read as an atomic (the table is read once filled).
    uint64_t loaded(size_t s) const
    {
        return std::atomic_ref<uint64_t>(const_cast<uint64_t&>(slots_[s])).load(std::memory_order_relaxed);
    }

    size_t size_;
    TZeroedArray<uint64_t> slots_; // read and written as atomics
};

// The hash of an entry's texts (word, prefix and suffix, code unit for code unit).
uint64_t textsHashOf(const TWordlist_entry_rec& d)
{
    uint64_t h = 0;
    for (const QString* part : { &d.w, &d.prefix(), &d.suffix() })
        h = (h ^ qHash(QStringView(*part))) * 0x9E3779B97F4A7C15ull;
    return h;
}

bool sameTexts(const TWordlist_entry_rec& a, const TWordlist_entry_rec& b)
{
    return a.w == b.w && a.prefix() == b.prefix() && a.suffix() == b.suffix();
}

} // namespace

bool TKVWordList::MergeWith(TKVBaseLemmaMatchCapableList* Another)
{
    auto* other = dynamic_cast<TKVWordList*>(Another);
    if (!other || !DonePreMergeChecks(*other))
        return false;
    // Entries are placed by sort keys whose byte order is the list's word order
    // (compareEntries with wsk_word), and matched by collation keys of the
    // list's case rule: O(n log n) in all, with the keys made once per entry on
    // several threads. Another's entries whose texts are those of an entry here
    // are found by the texts and need no key.
    MergeKeys by(LCID(), caseSensitive(), typed_search);
    TZeroedArray<MergeKey> myKeys, otherKeys;
    // The texts' hashes and the frequencies are taken while the entries are
    // at hand: the frequency order is made from them at the end.
    // (The large arrays of the merge are TZeroedArrays: made at no cost and
    // filled on the threads, where most of what they cost is faulting their
    // memory in.)
    TZeroedArray<uint64_t> myTexts(items_.size());
    // They are kept in 32 bits: should one not fit (wideTaken), every
    // frequency is read from the entries again at the end. This list's are
    // kept with the sign bit flipped (keptHere), so that 0, what the array
    // starts as, stands for none taken: the entry is read then (which gives
    // the one frequency kept as 0, INT32_MIN, too).
    TZeroedArray<uint32_t> myFrequencies(items_.size());
    TZeroedArray<int32_t> otherFrequencies(other->items_.size());
    std::atomic<bool> wideTaken { false };
    const auto taken = [&](int64_t f) {
        if (f < INT32_MIN || f > INT32_MAX)
            wideTaken = true;
        return int32_t(f);
    };
    constexpr uint32_t kSignBit = 0x80000000u;
    const auto keptHere = [&](int64_t f) { return uint32_t(taken(f)) ^ kSignBit; };
    by.build(items_, myKeys, [&](size_t i, const TWordlistEntry& e) {
        myTexts[i] = textsHashOf(e.data);
        myFrequencies[i] = keptHere(frequencyOfEntry(&e));
        return true;
    });
    const auto entryHere = [&](size_t row) { return static_cast<const TWordlistEntry*>(items_[row].get()); };
    constexpr size_t kBlock = 4096;
    const auto inBlocks = [&](size_t count, const auto& task) {
        TaskRunner(count).run((count + kBlock - 1) / kBlock, [&](size_t b) {
            for (size_t i = b * kBlock; i < std::min(count, (b + 1) * kBlock); ++i)
                task(i);
        });
    };

    // This list in alphabetical order; the first place in it of each
    // spelling, and the places by their rows' texts. The tables are filled
    // place by place, in any order: a spelling keeps its first place
    // whichever thread comes first, and of places with the same texts any one
    // will do. (The places are taken in order, so the rows' keys and texts
    // are read at random, but nothing is written at random.)
    const TZeroedArray<Ranked> mine = inWordOrder({}, myKeys, items_, by);
    TZeroedArray<uint32_t> slotAt(mine.size());
    // (Met at random: what a few places ahead need is asked for at once.)
    constexpr size_t kAhead = 8; // look-ups in flight
    ConcurrentTable spellings(mine.size()), texts(mine.size());
    inBlocks(mine.size(), [&](size_t at) {
        if (at + 2 * kAhead < mine.size()) {
            __builtin_prefetch(&myKeys[mine[at + 2 * kAhead].row]);
            __builtin_prefetch(&myTexts[mine[at + 2 * kAhead].row]);
        }
        if (at + kAhead < mine.size()) {
            const uint32_t ahead = mine[at + kAhead].row;
            spellings.prefetch(MergeKeys::hashOf(myKeys[ahead]));
            texts.prefetch(myTexts[ahead]);
        }
        const uint32_t row = mine[at].row;
        const MergeKey& k = myKeys[row];
        if (!k.valid())
            return;
        slotAt[at] = uint32_t(spellings.insert(
            MergeKeys::hashOf(k), uint32_t(at), [&](uint32_t p) { return by.same(myKeys[mine[p].row], k); },
            [&](uint32_t p) { return p < at; }));
        texts.insert(
            myTexts[row], uint32_t(at),
            [&](uint32_t p) { return sameTexts(entryHere(mine[p].row)->data, entryHere(row)->data); },
            [](uint32_t) { return true; });
    });
    // Each place's first row of its spelling, in the place of its slot.
    TZeroedArray<uint32_t>& firstOfSpelling = slotAt;
    const auto keyedAt = [&](size_t at) { return myKeys[mine[at].row].valid(); };
    inBlocks(mine.size(), [&](size_t at) {
        if (at + 2 * kAhead < mine.size() && keyedAt(at + 2 * kAhead))
            spellings.prefetchSlot(slotAt[at + 2 * kAhead]);
        if (at + kAhead < mine.size() && keyedAt(at + kAhead))
            __builtin_prefetch(&mine[spellings.at(slotAt[at + kAhead])]);
        if (keyedAt(at))
            firstOfSpelling[at] = mine[spellings.at(slotAt[at])].row;
    });

    // Another's entries: the row here of the same spelling + 1 (0: none),
    // found on several threads by the texts or else by the keys.
    TZeroedArray<uint32_t> found(other->items_.size());
    TZeroedArray<uint64_t> otherTexts(other->items_.size());
    inBlocks(otherTexts.size(), [&](size_t k) {
        if (const auto* e = dynamic_cast<const TWordlistEntry*>(other->items_[k].get()))
            otherTexts[k] = textsHashOf(e->data);
    });
    by.build(other->items_, otherKeys, [&](size_t k, const TWordlistEntry& e) {
        if (k + kAhead < otherTexts.size())
            texts.prefetch(otherTexts[k + kAhead]);
        const int64_t at = texts.find(
            otherTexts[k], [&](uint32_t p) { return sameTexts(entryHere(mine[p].row)->data, e.data); });
        if (at < 0) {
            otherFrequencies[k] = taken(frequencyOfEntry(&e));
            return true;
        }
        found[k] = firstOfSpelling[size_t(at)] + 1;
        return false;
    });
    // Entries found nowhere here are moved here: they are given this list as
    // their owner now, in another's row order (the order they lie in memory
    // more or less), and the range of their frequencies is noted.
    std::mutex frequencyMutex;
    TaskRunner(found.size()).run((found.size() + kBlock - 1) / kBlock, [&](size_t b) {
        int32_t lowest = INT32_MAX, highest = INT32_MIN;
        for (size_t k = b * kBlock; k < std::min(found.size(), (b + 1) * kBlock); ++k) {
            if (k + kAhead < found.size() && otherKeys[k + kAhead].valid())
                spellings.prefetch(MergeKeys::hashOf(otherKeys[k + kAhead]));
            if (!otherKeys[k].valid())
                continue;
            const int64_t at = spellings.find(MergeKeys::hashOf(otherKeys[k]),
                [&](uint32_t p) { return by.same(myKeys[mine[p].row], otherKeys[k]); });
            found[k] = at < 0 ? 0 : mine[size_t(at)].row + 1;
            if (at < 0) {
                TKVBaseListObject& item = *other->items_[k];
                item.SetOwner(this);
                const int32_t freq = item.MainWordFrequency();
                lowest = std::min(lowest, freq);
                highest = std::max(highest, freq);
            }
        }
        if (lowest <= highest) {
            const std::lock_guard lock(frequencyMutex);
            NoteFrequency(lowest);
            NoteFrequency(highest);
        }
    });

    // Entries joined under x go into target's join list: one equal to a joined
    // entry already there adds its counts, any other is moved (compared by a
    // collator of the thread's own).
    auto mergeJoined = [&](TWordlistEntry& target, TWordlistEntry& x) {
        const auto& match = kv::Collator::forLcid(LCID(), caseSensitive());
        auto same = [&](const TWordlistEntry& a, const TWordlistEntry& b) {
            return match.compare(a.data.w, b.data.w) == 0 && match.compare(a.data.prefix(), b.data.prefix()) == 0
                && match.compare(a.data.suffix(), b.data.suffix()) == 0;
        };
        for (auto& j : x.TakeJoined()) {
            auto* jw = dynamic_cast<TWordlistEntry*>(j.get());
            bool added = false;
            for (const auto& t : target.GetJoinListAndDetails()) {
                auto* tw = dynamic_cast<TWordlistEntry*>(t.get());
                if (tw && jw && same(*tw, *jw)) {
                    tw->data.freq += jw->data.freq;
                    tw->data.n_files += jw->data.n_files;
                    added = true;
                    break;
                }
            }
            if (!added)
                target.AddPrivateJoinInstance(std::move(j));
        }
    };

    // Another's entries are added to the entry of the same spelling that was
    // here before the merge, on several threads: each takes the rows here of
    // one range, and adds to them in another's row order, as one thread
    // would (two of another's entries may meet the same row here). Each scans
    // all of another's rows for those that meet its range, and adds to them in
    // batches: the entries here are met at random, so the one a few places
    // ahead in the batch is asked for while this one is added to.
    {
        const TaskRunner runner(found.size());
        const size_t ranges = runner.threads();
        runner.run(ranges, [&](size_t range) {
            const uint32_t from = uint32_t(items_.size() * range / ranges) + 1;
            const uint32_t to = uint32_t(items_.size() * (range + 1) / ranges) + 1;
            int32_t lowest = INT32_MAX, highest = INT32_MIN;
            constexpr size_t kBatch = 256;
            std::array<uint32_t, kBatch> batch;
            size_t inBatch = 0;
            const auto addBatch = [&] {
                if (runner.onCallingThread())
                    MyYieldProcess();
                for (size_t j = 0; j < inBatch; ++j) {
                    if (j + kAhead < inBatch)
                        __builtin_prefetch(items_[found[batch[j + kAhead]] - 1].get());
                    const uint32_t k = batch[j];
                    auto* x = static_cast<TWordlistEntry*>(other->items_[k].get());
                    const size_t here = found[k] - 1;
                    auto* t = static_cast<TWordlistEntry*>(items_[here].get());
                    t->data.freq += x->data.freq;
                    t->data.n_files += x->data.n_files;
                    lowest = std::min(lowest, t->data.freq);
                    highest = std::max(highest, t->data.freq);
                    if (x->GetHasJoined())
                        mergeJoined(*t, *x);
                    myFrequencies[here] = keptHere(frequencyOfEntry(t));
                }
                inBatch = 0;
            };
            for (size_t k = 0; k < found.size(); ++k) {
                if (found[k] < from || found[k] >= to)
                    continue;
                __builtin_prefetch(&items_[found[k] - 1]);
                batch[inBatch++] = uint32_t(k);
                if (inBatch == kBatch)
                    addBatch();
            }
            addBatch();
            if (lowest <= highest) {
                const std::lock_guard lock(frequencyMutex);
                NoteFrequency(lowest);
                NoteFrequency(highest);
            }
        });
    }
    // Those found nowhere here are moved here.
    std::vector<uint32_t> movedRows;
    for (size_t k = 0; k < found.size(); ++k)
        if (found[k] == 0 && otherKeys[k].valid())
            movedRows.push_back(uint32_t(k));

    // The moved entries take their places among this list's rows: a moved
    // entry goes before the rows here that sort after it (the leads decide but
    // for equal ones). The places are worked out first, then the entries put
    // there on several threads.
    const TZeroedArray<Ranked> moved = inWordOrder(movedRows, otherKeys, other->items_, by);
    // (moved[b] goes before mine[a].)
    const auto goesBefore = [&](size_t b, size_t a) {
        const Ranked& x = moved[b];
        const Ranked& m = mine[a];
        return x.lead != m.lead
            ? x.lead < m.lead
            : by.less(otherKeys[x.row], other->items_[x.row].get(), myKeys[m.row], items_[m.row].get());
    };
    // The moved entries are placed in pieces side by side: a piece's rows
    // here start at the first row its first moved entry goes before (the
    // rows go before a moved entry up to a row, and after it from there).
    constexpr uint32_t kMoved = 0x80000000u; // a place taken by moved[i], else mine[i]
    TZeroedArray<uint32_t> sources(mine.size() + moved.size());
    {
        constexpr size_t kPieces = 64;
        const size_t pieces = std::clamp<size_t>(moved.size(), 1, kPieces);
        const auto movedFrom = [&](size_t piece) { return moved.size() * piece / pieces; };
        std::vector<size_t> mineFrom(pieces + 1, mine.size());
        mineFrom[0] = 0;
        for (size_t piece = 1; piece < pieces; ++piece) {
            size_t lo = mineFrom[piece - 1], hi = mine.size();
            const size_t b = movedFrom(piece);
            while (lo < hi) {
                const size_t mid = lo + (hi - lo) / 2;
                if (goesBefore(b, mid))
                    hi = mid;
                else
                    lo = mid + 1;
            }
            mineFrom[piece] = lo;
        }
        TaskRunner(sources.size()).run(pieces, [&](size_t piece) {
            size_t a = mineFrom[piece], b = movedFrom(piece);
            const size_t aEnd = mineFrom[piece + 1], bEnd = movedFrom(piece + 1);
            while (a < aEnd || b < bEnd) {
                if (b == bEnd || (a < aEnd && !goesBefore(b, a))) {
                    sources[a + b] = uint32_t(a);
                    ++a;
                } else {
                    sources[a + b] = uint32_t(b) | kMoved;
                    ++b;
                }
            }
        });
    }
    std::vector<std::unique_ptr<TKVBaseListObject>> merged;
    kv::ResizeInLargePages(merged, sources.size());
    // The frequency of the entry at place i, which is e.
    const auto frequencyAt = [&](size_t i, const TKVBaseListObject* e) -> int64_t {
        if (wideTaken)
            return frequencyOfEntry(e);
        if (!(sources[i] & kMoved)) {
            const uint32_t row = mine[sources[i]].row;
            const uint32_t kept = myFrequencies[row];
            return kept ? int32_t(kept ^ kSignBit) : frequencyOfEntry(e);
        }
        return otherFrequencies[moved[sources[i] & ~kMoved].row];
    };
    // The places' frequencies in 32 bits, where they fit (else `wide`): the
    // frequency order is then counted rather than sorted.
    TZeroedArray<int32_t> frequencies(sources.size());
    std::atomic<bool> wide { false };
    // (The entries' pointers and frequencies are met at random: those of the
    // place a few ahead are asked for while this one is filled.)
    const auto prefetchPlace = [&](size_t i) {
        if (!(sources[i] & kMoved)) {
            const uint32_t row = mine[sources[i]].row;
            __builtin_prefetch(&items_[row]);
            __builtin_prefetch(&myFrequencies[row]);
        } else {
            const uint32_t row = moved[sources[i] & ~kMoved].row;
            __builtin_prefetch(&other->items_[row]);
            __builtin_prefetch(&otherFrequencies[row]);
        }
    };
    // The entries are taken over here and let go of by their old places
    // after, in row order: written to at random from several threads, the
    // old places would pass their cache lines from thread to thread.
    TaskRunner(merged.size()).run((merged.size() + kBlock - 1) / kBlock, [&](size_t b) {
        for (size_t i = b * kBlock; i < std::min(merged.size(), (b + 1) * kBlock); ++i) {
            if (i + 2 * kAhead < merged.size())
                prefetchPlace(i + 2 * kAhead);
            if (!(sources[i] & kMoved))
                merged[i].reset(items_[mine[sources[i]].row].get());
            else
                merged[i].reset(other->items_[moved[sources[i] & ~kMoved].row].get());
            const int64_t f = frequencyAt(i, merged[i].get());
            frequencies[i] = int32_t(f);
            if (f < INT32_MIN || f > INT32_MAX)
                wide = true;
        }
    });
    // (Every entry here went, and of another's those moved.)
    inBlocks(items_.size(), [&](size_t row) { (void)items_[row].release(); });
    inBlocks(movedRows.size(), [&](size_t k) { (void)other->items_[movedRows[k]].release(); });
    items_ = std::move(merged);
    other->Pack();
    other->DoAnyFreqSorting();
    entriesChanged();
    // The rows are in word order (the order of compareWords on the word, which
    // the keys follow): the sort is only recorded, and the frequency order rebuilt.
    EnsureAlphabeticalAscendingSort();
    const bool allKeyed
        = std::all_of(myKeys.begin(), myKeys.end(), [](const MergeKey& k) { return k.valid(); });
    recordSort(MainWordColumn(), allKeyed);
    TKVBaseLemmaMatchCapableList::DoAnyFreqSorting();
    if (wide || !frequencyOrderByCounting({ frequencies.data(), frequencies.size() }))
        setFrequencyOrder([&](int32_t row) { return frequencyAt(size_t(row), items_[size_t(row)].get()); });
    return true;
}
