#pragma once
// Exact keys: runs of UTF-16 code units (a word, or a word with its tag) to an
// int32 value, for counting words where two spellings are one entry exactly
// when they are the same string. TExactKeyIndex is one table; TPartitionedKeys
// spreads the keys over tables by their hash, each with its own lock, so that
// several threads add keys at once and every key is held once.
//
//   const TExactKeyIndex::Head head = TExactKeyIndex::HeadOf(k, n);
//   const uint32_t hash = TExactKeyIndex::Hash(head, k, n);
//   bool isNew = false;
//   TExactKeyIndex::Entry& e = table.FindOrAdd(k, n, hash, value, isNew);
//   const char16_t* key = table.Key(e);      // e.length units
//
// Hashing and comparing a key are inline here: they run once per word cut.
#include "kv_page_arena.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>

// Exact keys (runs of UTF-16 code units) to an int32 value, by open addressing
// over small cells (a hash and an entry number): the entries (the key's
// length and the value) in one array, numbered in the order they were added;
// a key of at most kHead units lies in its entry, a longer one in one arena
// (keys end to end), its entry telling where. At most 70% of the cells are
// used. The cells can be given back (ReleaseLookup) while the keys are still
// read; the next FindOrAdd makes them again.
class TExactKeyIndex {
public:
    // The first kHead units of a key, zeros after a shorter one.
    static constexpr size_t kHead = 8;
    struct Head {
        uint64_t w[2];
        bool operator==(const Head& o) const { return w[0] == o.w[0] && w[1] == o.w[1]; }
    };
    static_assert(kHead * sizeof(char16_t) == sizeof(Head));
    // A key of at most kHead units is held here (zeros after it), so that
    // finding it reads its entry alone; a longer key's units lie in the
    // arena, from the place held in the first two units' room (StartOf).
    struct Entry {
        alignas(8) char16_t units[kHead] = {};
        uint32_t length = 0; // the key's units
        int32_t value = 0;
    };
    static_assert(sizeof(Entry) == 24);
    using Slot = Entry;
    // Units k[0..m) (m <= 4) in the low bits of a word, zeros above, read
    // without touching the units after them. (Made in registers: a word
    // copied into memory unit by unit and read back whole waits for the
    // copies.)
    static uint64_t UnitsOf(const char16_t* k, size_t m)
    {
        if (m >= 4)
            return load<uint64_t>(k);
        if (m >= 2)
            return load<uint32_t>(k) | (uint64_t(load<uint32_t>(k + m - 2)) >> (16 * (4 - m))) << 32;
        return m == 1 ? k[0] : 0;
    }
    static Head HeadOf(const char16_t* k, size_t n)
    {
        if (n >= kHead)
            return { { load<uint64_t>(k), load<uint64_t>(k + 4) } };
        if (n > 4) // units 4..n-1, read as the last four units
            return { { load<uint64_t>(k), load<uint64_t>(k + n - 4) >> (16 * (8 - n)) } };
        return { { UnitsOf(k, n), 0 } };
    }
    // The hash of key k[0..n) whose head is head: the head's two words, then
    // the units after it four at a time, each multiplied and folded in; the
    // length is mixed in so that keys differing only by trailing zero units
    // differ.
    static uint32_t Hash(const Head& head, const char16_t* k, size_t n)
    {
        constexpr uint64_t kMul = 0xBF58476D1CE4E5B9ull;
        uint64_t h = 0x9E3779B97F4A7C15ull ^ (uint64_t(n) * 0xFF51AFD7ED558CCDull);
        h = (h ^ head.w[0]) * kMul;
        h ^= h >> 29;
        h = (h ^ head.w[1]) * kMul;
        h ^= h >> 29;
        size_t i = kHead;
        for (; i + 4 <= n; i += 4) {
            h = (h ^ load<uint64_t>(k + i)) * kMul;
            h ^= h >> 29;
        }
        if (i < n) {
            h = (h ^ UnitsOf(k + i, n - i)) * kMul;
            h ^= h >> 29;
        }
        h *= 0x94D049BB133111EBull;
        h ^= h >> 32;
        return uint32_t(h);
    }
    static uint32_t Hash(const char16_t* k, size_t n) { return Hash(HeadOf(k, n), k, n); }
    // Whether a[0..n) and b[0..n) hold the same units: inline, as most keys
    // are a few units long and a library call would cost more than the test.
    static bool SameUnits(const char16_t* a, const char16_t* b, size_t n)
    {
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            uint64_t x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x != y)
                return false;
        }
        for (; i < n; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
    // The entry of key k[0..n) (hash: Hash(k, n)), added with `value` when new
    // (isNew true). The reference holds until the next add.
    Entry& FindOrAdd(const char16_t* k, size_t n, uint32_t hash, int32_t value, bool& isNew);
    // Makes room in the look-up for n keys at once, so that adding up to n
    // does not grow it on the way.
    void Reserve(size_t n)
    {
        while ((n + 1) * 10 > size_ * 7)
            grow();
    }
    // The number of an entry FindOrAdd answered (from 0, in the order added).
    uint32_t Number(const Entry& e) const { return uint32_t(&e - entries_.data()); }
    Entry& At(uint32_t number) { return entries_[number]; }
    const Entry& At(uint32_t number) const { return entries_[number]; }
    // The key's units (in the entry for a short key: the pointer, as the
    // reference, holds until the next add).
    const char16_t* Key(const Entry& e) const { return e.length <= kHead ? e.units : units_.data() + StartOf(e); }
    // Where a key longer than kHead units starts in the arena.
    static uint32_t StartOf(const Entry& e)
    {
        uint32_t start;
        std::memcpy(&start, e.units, sizeof start);
        return start;
    }
    // Whether entry number's key is the key of n units whose head is head;
    // k: the key's units, read only past the head (null when n <= kHead).
    bool Holds(uint32_t number, const Head& head, size_t n, const char16_t* k) const
    {
        const Entry& e = At(number);
        if (e.length != n)
            return false;
        if (n <= kHead) {
            Head held;
            std::memcpy(&held, e.units, sizeof held);
            return held == head;
        }
        const char16_t* units = units_.data() + StartOf(e);
        return HeadOf(units, n) == head && SameUnits(units + kHead, k + kHead, n - kHead);
    }
    // Asks the processor to bring in the cell a key of this hash starts at.
    void Prefetch(uint32_t hash) const
    {
        if (size_ > 0)
            __builtin_prefetch(cells_ + (hash & (size_ - 1)));
    }
    // Once the cell is in: asks for the entry a key of this hash would be
    // compared with first; once that is in too, for its key's units. (A few
    // keys apart, these bring a key's look-up in while earlier ones are done.)
    void PrefetchEntry(uint32_t hash) const
    {
        if (const Entry* e = firstWithHash(hash))
            __builtin_prefetch(e);
    }
    void PrefetchKey(uint32_t hash) const
    {
        if (const Entry* e = firstWithHash(hash))
            PrefetchUnits(*e);
    }
    // Once the entry is in: asks for its key's units when they lie in the
    // arena.
    void PrefetchUnits(const Entry& e) const
    {
        if (e.length > kHead)
            __builtin_prefetch(units_.data() + StartOf(e));
    }
    // The number of the entry a key of this hash would be compared with first
    // (-1: none among the first cells probed), for bringing in what goes with it.
    int64_t ProbableNumber(uint32_t hash) const
    {
        const Entry* e = firstWithHash(hash);
        return e ? int64_t(e - entries_.data()) : -1;
    }
    int32_t Count() const { return int32_t(entries_.size()); }
    // Gives back the cells; the entries and keys stay, and the next add makes
    // the cells again from the keys (with Hash()).
    void ReleaseLookup();
    // Takes the cells from arena from now on (null: memory of their own);
    // set while there are no cells.
    void UseArena(TPageArena* arena) { arena_ = arena; }
    void Clear();
    // Bytes held.
    size_t Bytes() const
    {
        return size_ * sizeof(Cell) + entries_.bytes() + units_.bytes();
    }

private:
    template <class T> static T load(const char16_t* at)
    {
        T v;
        std::memcpy(&v, at, sizeof(T));
        return v;
    }
    struct Cell {
        uint32_t hash;
        uint32_t entry; // entry number + 1; 0: an empty cell
    };
    void grow();
    // The entry in the first cell of this hash among the first kProbes
    // cells probed (null: none there). Near the most cells used, one key in
    // ten lies four cells or more past its first; a key not found here is
    // looked up again (FindOrAdd) without its entry and units asked for
    // ahead, so the cells of about two lines are looked at.
    static constexpr size_t kProbes = 16;
    const Entry* firstWithHash(uint32_t hash) const
    {
        if (size_ == 0)
            return nullptr;
        const Cell* cells = cells_;
        for (size_t at = hash & (size_ - 1), probes = 0; probes < kProbes; at = (at + 1) & (size_ - 1), ++probes) {
            if (cells[at].entry == 0)
                return nullptr;
            if (cells[at].hash == hash)
                return entries_.data() + (cells[at].entry - 1);
        }
        return nullptr;
    }
    // size_ cells, from arena_ or in ownCells_.
    Cell* cells_ = nullptr;
    size_t size_ = 0;
    TLargePages ownCells_;
    TPageArena* arena_ = nullptr;
    TGrowingArray<Entry> entries_;
    TGrowingArray<char16_t> units_;
};

// Exact keys spread over kParts tables by their hash, each table with a lock
// of its own, so that several threads add keys at once and every key is held
// once. A key's id is its entry number in its table times kParts plus the
// table's number.
class TPartitionedKeys {
public:
    static constexpr int kBits = 6;
    static constexpr uint32_t kParts = 1u << kBits;
    static uint32_t PartOf(uint32_t hash) { return hash >> (32 - kBits); }
    static uint32_t PartOfId(int32_t id) { return uint32_t(id) & (kParts - 1); }
    static uint32_t NumberOfId(int32_t id) { return uint32_t(id) >> kBits; }
    static int32_t Id(uint32_t part, uint32_t number)
    {
        if (number >= (1u << (31 - kBits)))
            throw std::length_error("too many distinct words");
        return int32_t(number << kBits | part);
    }

    // The tables' cells share large pages (TPageArena).
    TPartitionedKeys()
    {
        for (TExactKeyIndex& t : parts_)
            t.UseArena(&cellArena_);
    }
    TPartitionedKeys(const TPartitionedKeys&) = delete;
    TPartitionedKeys& operator=(const TPartitionedKeys&) = delete;

    TExactKeyIndex& Part(uint32_t p) { return parts_[p]; }
    const TExactKeyIndex& Part(uint32_t p) const { return parts_[p]; }
    std::mutex& Lock(uint32_t p) const { return locks_[p]; }
    // Adds or finds a key (no other thread may add to its table meanwhile).
    int32_t IdOf(const char16_t* k, size_t n, uint32_t hash, int32_t value, bool& isNew)
    {
        const uint32_t p = PartOf(hash);
        return Id(p, parts_[p].Number(parts_[p].FindOrAdd(k, n, hash, value, isNew)));
    }
    TExactKeyIndex::Entry& EntryOf(int32_t id) { return parts_[PartOfId(id)].At(NumberOfId(id)); }
    const TExactKeyIndex::Entry& EntryOf(int32_t id) const { return parts_[PartOfId(id)].At(NumberOfId(id)); }
    const char16_t* KeyOf(int32_t id) const
    {
        const TExactKeyIndex& t = parts_[PartOfId(id)];
        return t.Key(t.At(NumberOfId(id)));
    }
    void Clear()
    {
        for (TExactKeyIndex& t : parts_)
            t.Clear();
        cellArena_.Reset();
    }

private:
    TPageArena cellArena_; // (made before the tables, gone after them)
    TExactKeyIndex parts_[kParts];
    mutable std::mutex locks_[kParts];
};
