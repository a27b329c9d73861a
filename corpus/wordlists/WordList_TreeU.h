#pragma once
// Cutting texts into words and counting them: the counting structure behind
// making a word list.
//
// TWordlistTree takes one chunk of a text at a time (its UTF-16 characters and
// the reader's kind array, FileBufHandler.h) through Processed_Buffer, cuts the
// words, counts running words, numbers, word lengths and the unit lengths of the
// mark-up markers for the current text, and counts every word in one record per
// distinct word. The user's word plug-in, when there is one, is asked once per
// new spelling; every occurrence of the spelling then counts in the record of
// its replacement (or nowhere, when the plug-in drops it). At the end
// MakeEntries() filters the records by frequency and texts and adds one
// TWordlistEntry per kept word to a TKVWordList.
//
//   TWordlistTree tree(settings);
//   tree.StartText(1);
//   tree.Processed_Buffer(chars, kinds, n, 0);   // every chunk of text 1
//   tree.EndText(bytes);                         // the text's statistics
//   tree.MakeEntries(list);                      // then sort the list
//
// Threads: after UseThreads(n) each chunk handed to Processed_Buffer is copied
// and cut on one of n threads, which adds the chunk's counts to the records of
// its words (sums, in any order of the chunks of a text); what depends on the
// text order (units, sections, a running-word sink) is then taken chunk by
// chunk in text order, so the list, its order and every statistic are those
// of the same text cut on one thread. EndText and the result calls wait
// for the chunks in hand. Without threads (the default) each chunk is cut and
// counted by the caller. The callbacks of the settings (stop list, tag display,
// plug-in) are always called on the caller's thread: with any of them set the
// list is made without threads.
//
// Words are counted by a hash on the exact key (word, tag text, tag number):
// the word lists compare words by their code units in the end (locale_order.h,
// compareWords), so two spellings are one entry exactly when they are the same
// string, and the records come out in one sort at the end. The tests hold a
// plain search tree fed the same words and check that both give the same list.
// The keys are spread over tables by their hash (TPartitionedKeys): a thread
// cutting a chunk finds each distinct word of the chunk in the one table that
// owns it, so every word is held once however many threads cut. Memory: a
// record costs its key (two bytes a unit) and about 40 bytes of look-up and
// counts, and 4 bytes per dispersion division; making the entries gives the
// records back table by table.
//
// Cutting rules, per position of the kind array:
// - a word starts at a character of a kept tag (0x800 + n, n > 0), a defined
//   digit or a defined alphabetic character; marker characters (bit 15) are
//   handled as markers; everything else is skipped;
// - it extends over kept-tag characters, defined digits, defined alphabetic
//   characters and characters that are only defined; anything else ends it,
//   a tag character without a number (0x800, a blanked tag) too, so the word
//   after a blanked tag is a word of its own;
// - a word shorter than the minimum length is dropped and not counted at all;
//   a word longer than the maximum is cut to maximum - 1 characters and "+"
//   (unless exact lengths are asked for);
// - a number becomes "#" unless numbers are included, and counts as removed;
// - a word "<tag>word" is split into its tag and the word; the tag treatment
//   then decides what is counted (TWordListTagTreatment).
// A supplementary letter has the kinds of its code point on both halves, so it
// starts and extends words like any letter.
#include "stats_unit.h"
#include "wordlist_base.h"
#include "wordlist_make_settings.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

// One distinct word being counted, as MakeEntries reads it.
struct Wordlist_tree_rec {
    QString w;
    QString prefixo_or_tag;
    QString suffixo;
    uint16_t tag_number_1Based = 0;
    int32_t n_files = 0;
    int32_t f = 0;
};

// The counts of one distinct word.
struct TWordCounts {
    int32_t f = 0;
    int32_t n_files = 0;
    int32_t file_number = 0; // last text the word was seen in (from 1)
};

// Anonymous memory of its own for large arrays: zero until written, and on
// large pages where the system has them, so that filling a fresh array costs
// few page faults and reading one at random few TLB misses.
class TLargePages {
public:
    TLargePages() = default;
    explicit TLargePages(size_t bytes); // throws std::bad_alloc
    ~TLargePages();
    TLargePages(TLargePages&& o) noexcept { swap(o); }
    TLargePages& operator=(TLargePages&& o) noexcept
    {
        swap(o);
        return *this;
    }
    void swap(TLargePages& o) noexcept
    {
        std::swap(p_, o.p_);
        std::swap(bytes_, o.bytes_);
    }
    template <class T> T* as() const { return static_cast<T*>(p_); }
    size_t bytes() const { return bytes_; }

private:
    void* p_ = nullptr;
    size_t bytes_ = 0;
};

// Memory for arrays that are written all over as soon as they are made (look-up
// cells), handed out end to end from large stretches on large pages: many
// small arrays then share large pages, so reading them at random costs few
// TLB misses, and none rounds up to a large page of its own. Memory given back
// is handed out again, joined to the free memory beside it (arrays that grow
// by doubling free two neighbours' worth for the next one): it keeps its pages
// until a whole large page of it is free, which then goes back to the system
// (giving back part of a large page would break it up and stop every thread
// to forget its mapping). The stretches go with the arena. Take and GiveBack
// may be called on any thread.
class TPageArena {
public:
    TPageArena() = default;
    ~TPageArena();
    TPageArena(const TPageArena&) = delete;
    TPageArena& operator=(const TPageArena&) = delete;
    // At least `bytes` of zeroed memory, page-aligned (throws std::bad_alloc).
    void* Take(size_t bytes);
    // Gives back what Take(bytes) answered.
    void GiveBack(void* p, size_t bytes) noexcept;
    // Unmaps every stretch, once nothing taken is used any more.
    void Reset() noexcept;

private:
    std::mutex m_;
    char* at_ = nullptr;
    char* end_ = nullptr;
    std::vector<std::pair<void*, size_t>> stretches_; // mapped, to unmap at the end
    std::map<char*, size_t> free_; // memory given back: its start, its length
};

// The pages of a TGrowingArray: at least `need` bytes, the old ones (bytes
// long, null: none) kept in front; bytes becomes the new length.
void* GrowPages(void* p, size_t& bytes, size_t need); // throws std::bad_alloc
void FreeGrowingPages(void* p, size_t bytes) noexcept;
// Readies the fresh pages [p, p + bytes) lies on for writing, ahead of their
// use, by writing to each page without changing it (no byte outside the
// range is touched): a thread with nothing else to do takes the faults
// instead of the one that fills them.
void ReadyPages(void* p, size_t bytes) noexcept;
// The same for [from, to): threads that will fill parts of one large array
// may ready their parts' pages side by side before it is made whole on one
// thread.
inline void ReadyPagesOf(const void* from, const void* to) noexcept
{
    if (to > from)
        ReadyPages(const_cast<void*>(from), size_t(static_cast<const char*>(to) - static_cast<const char*>(from)));
}
// Pages of a TGrowingArray readied at a time as it is filled: at most this
// much is readied and not (yet) used.
constexpr size_t kReadyAhead = 64 * 1024;

// An array of things whose all-zero bytes are their value-initialised value,
// that grows in place: its pages are anonymous memory of its own, and growing
// remaps them (the system moves them without copying) where a vector would
// copy them into fresh pages, faulting those in again. New things are zero.
template <class T> class TGrowingArray {
    static_assert(std::is_trivially_copyable_v<T>, "the things lie in raw pages");

public:
    TGrowingArray() = default;
    ~TGrowingArray() { FreeGrowingPages(p_, bytes_); }
    TGrowingArray(TGrowingArray&& o) noexcept { swap(o); }
    TGrowingArray& operator=(TGrowingArray&& o) noexcept
    {
        swap(o);
        return *this;
    }
    void swap(TGrowingArray& o) noexcept
    {
        std::swap(p_, o.p_);
        std::swap(n_, o.n_);
        std::swap(bytes_, o.bytes_);
        std::swap(ready_, o.ready_);
    }
    size_t size() const { return n_; }
    size_t bytes() const { return bytes_; } // held
    T* data() { return static_cast<T*>(p_); }
    const T* data() const { return static_cast<const T*>(p_); }
    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }
    // Makes the array n things long when it is shorter (throws std::bad_alloc).
    void growTo(size_t n)
    {
        if (n <= n_)
            return;
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        p_ = GrowPages(p_, bytes_, n * sizeof(T));
        n_ = n;
        // The pages the things lie on are readied a step ahead of their use.
        if (n * sizeof(T) > ready_) {
            const size_t to = std::min(bytes_, (n * sizeof(T) + kReadyAhead - 1) / kReadyAhead * kReadyAhead);
            ReadyPages(static_cast<char*>(p_) + ready_, to - ready_);
            ready_ = to;
        }
    }
    // Appends things [from, to).
    void append(const T* from, const T* to)
    {
        const size_t at = n_;
        growTo(n_ + size_t(to - from));
        std::copy(from, to, data() + at);
    }

private:
    void* p_ = nullptr;
    size_t n_ = 0, bytes_ = 0;
    size_t ready_ = 0; // bytes readied for writing (ReadyPages), page-aligned
};

// n things whose all-zero bytes are their value-initialised value, in
// TLargePages: zero until written, so making the array costs no pass over it,
// and the threads that write it fault its pages in side by side (few faults
// on large pages).
template <class T> class TZeroedArray {
    static_assert(std::is_trivially_copyable_v<T>, "the things lie in raw pages");

public:
    TZeroedArray() = default;
    explicit TZeroedArray(size_t n)
        : pages_(n * sizeof(T))
        , n_(n)
    {
    }
    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }
    size_t size() const { return n_; }
    T* data() { return pages_.as<T>(); }
    const T* data() const { return pages_.as<T>(); }
    T* begin() { return data(); }
    T* end() { return data() + n_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + n_; }

private:
    TLargePages pages_;
    size_t n_ = 0;
};

// Arrays of kOwnPagesFrom bytes or more in anonymous memory of their own, and
// smaller ones from the heap. A large array given back then goes back to the
// system at once: from the heap it would leave a hole in the allocating
// thread's arena that the small allocations of other threads do not reuse
// (the heap takes ever larger arrays once one was given back, so growing
// arrays end up there).
void* AllocateOwnPages(size_t bytes); // throws std::bad_alloc
void FreeOwnPages(void* p, size_t bytes) noexcept;
template <class T> struct TOwnPagesAllocator {
    using value_type = T;
    TOwnPagesAllocator() = default;
    template <class U> TOwnPagesAllocator(const TOwnPagesAllocator<U>&) noexcept { }
    T* allocate(size_t n) { return static_cast<T*>(AllocateOwnPages(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { FreeOwnPages(p, n * sizeof(T)); }
    template <class U> bool operator==(const TOwnPagesAllocator<U>&) const noexcept { return true; }
};
template <class T> using TOwnPagesVector = std::vector<T, TOwnPagesAllocator<T>>;

// Exact keys (runs of UTF-16 code units) to an int32 value, by open addressing
// over small cells (a hash and an entry number): the keys lie end to end in one
// arena and the entries (the key's place and the value) in one array, numbered
// in the order they were added. At most 70% of the cells are used. The cells
// can be given back (ReleaseLookup) while the keys are still read; the next
// FindOrAdd makes them again.
class TExactKeyIndex {
public:
    struct Entry {
        uint32_t start = 0; // of the key in the arena
        uint32_t length = 0; // the key's units
        int32_t value = 0;
    };
    using Slot = Entry;
    // The first kHead units of a key, zeros after a shorter one.
    static constexpr size_t kHead = 8;
    struct Head {
        uint64_t w[2];
        bool operator==(const Head& o) const { return w[0] == o.w[0] && w[1] == o.w[1]; }
    };
    static_assert(kHead * sizeof(char16_t) == sizeof(Head));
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
    const char16_t* Key(const Entry& e) const { return units_.data() + e.start; }
    // Whether entry number's key is the key of n units whose head is head;
    // k: the key's units, read only past the head (null when n <= kHead).
    bool Holds(uint32_t number, const Head& head, size_t n, const char16_t* k) const
    {
        const Entry& e = At(number);
        if (e.length != n || !(HeadOf(Key(e), n) == head))
            return false;
        return n <= kHead || SameUnits(Key(e) + kHead, k + kHead, n - kHead);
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
            __builtin_prefetch(units_.data() + e->start);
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

// The running words of one chunk of text that count in a record, gathered on
// the thread that cut the chunk, for a sink that takes a chunk at a time.
struct TRunningWordChunk {
    // A running word: its place among the chunk's distinct words (bits 0-27)
    // and its marks (bits 28-30), the chunk's next token of the same place
    // (-1: none in the chunk), and its byte position less byteBase.
    struct Token {
        uint32_t word;
        int32_t next;
        uint32_t byteOffset;
    };
    static constexpr uint32_t kPlaceMask = 0x0FFFFFFF;
    static constexpr int kMarksShift = 28;
    // A chunk's words take megabytes, filled whole at once: on large pages
    // (a fault per 2 MB rather than per 4 KB).
    using Tokens = TOwnPagesVector<Token>;
    Tokens tokens;
    // The room a vector of the chunk is given for about n things: a quarter
    // more, so that a chunk a little larger than the one before is not
    // copied into fresh pages as it grows.
    static size_t RoomFor(size_t n) { return n + n / 4 + 4096; }
    // Room for a chunk of about n words, and as many places at most, made
    // at once (a vector grown a word or a place at a time is copied into
    // fresh pages at every step; room never written is never touched).
    void ReserveFor(size_t n)
    {
        const size_t room = RoomFor(n);
        tokens.reserve(room);
        first.reserve(room);
        last.reserve(room);
        count.reserve(room);
        lastRunning.reserve(room);
    }
    int64_t byteBase = 0;
    // Per place, in the order of first occurrence: its first and last token,
    // its number of tokens, and the running words of the chunk up to and
    // including its last token.
    std::vector<int32_t> first, last, count;
    std::vector<int64_t> lastRunning;
    // Marks of end markers met before the chunk's first token: they follow
    // the token told before the chunk.
    uint32_t leadingMarks = 0;
    // The places met (Add, Append).
    uint32_t places = 0;
    // Append's record of the running words: from token k on (until the next
    // step) the running words up to token j are j + lead, per step (k, lead);
    // before the first step j + 1. runningLead is the last step's lead.
    std::vector<std::pair<int64_t, int64_t>> runningSteps;
    int64_t runningLead = 1;
    // Appends a running word of place (a new place when place is first.size())
    // with marks (bits 0-2), linked to the last one of its place; running: the
    // running words up to it.
    void Add(uint32_t place, uint32_t marks, uint32_t byteOffset, int64_t running)
    {
        const auto k = int32_t(tokens.size());
        if (place == first.size()) {
            first.push_back(k);
            last.push_back(k);
            count.push_back(0);
            lastRunning.push_back(0);
        } else
            tokens[size_t(last[place])].next = k;
        tokens.push_back({ place | (marks & 7u) << kMarksShift, -1, byteOffset });
        last[place] = k;
        ++count[place];
        lastRunning[place] = running;
        places = uint32_t(first.size());
    }
    // Appends as Add does (place at most the places appended so far), but
    // leaves the links, the places' first and last tokens, counts and
    // running words to Link, which makes them once every word is in: per
    // word only the token is written, and the running words where they stop
    // being the tokens so far (a running word without a token between).
    void Append(uint32_t place, uint32_t marks, uint32_t byteOffset, int64_t running)
    {
        places += place == places ? 1 : 0;
        const auto k = int64_t(tokens.size());
        if (running - k != runningLead) {
            runningLead = running - k;
            runningSteps.emplace_back(k, runningLead);
        }
        tokens.push_back({ place | (marks & 7u) << kMarksShift, -1, byteOffset });
    }
    // After Append: each token linked to the next of its place, and each
    // place's first and last token, count and running words, in one pass from
    // the back.
    void Link()
    {
        first.assign(places, -1);
        last.resize(places);
        count.assign(places, 0);
        lastRunning.resize(places);
        size_t step = runningSteps.size();
        for (auto k = int32_t(tokens.size()); k-- > 0;) {
            Token& t = tokens[size_t(k)];
            const uint32_t p = t.word & kPlaceMask;
            t.next = first[p];
            if (t.next < 0) {
                while (step > 0 && runningSteps[step - 1].first > k)
                    --step;
                last[p] = k;
                lastRunning[p] = k + (step > 0 ? runningSteps[step - 1].second : 1);
            }
            first[p] = k;
            ++count[p];
        }
    }
    void clear()
    {
        places = 0;
        runningLead = 1;
        runningSteps.clear();
        tokens.clear();
        first.clear();
        last.clear();
        count.clear();
        lastRunning.clear();
        byteBase = 0;
        leadingMarks = 0;
    }
};

// Gives the byte offsets of a chunk's n characters from its first one: either
// stride > 0 when they are i * stride, or stride 0 and the n offsets in out
// (out null: only the stride is asked for).
using TChunkByteOffsets = std::function<void(int64_t n, uint32_t* out, uint32_t& stride)>;

// Told of every running word that counts in a record, in text order, with what
// follows it; a corpus index is built this way beside the word list. Marks are
// bits 0-2: 1 followed by punctuation, 2 ends a sentence, 4 ends a paragraph,
// heading or section.
class TRunningWordSink {
public:
    virtual ~TRunningWordSink() = default;
    // record: the record the word counts in (TWordlistTree::RecordWord);
    // bytePosition: of its first character in the text; runningWords: the
    // running words counted since the tree was made, this one included.
    virtual void RunningWord(int32_t record, uint32_t marks, int64_t bytePosition, int64_t runningWords)
    {
        (void)record, (void)marks, (void)bytePosition, (void)runningWords;
    }
    // An end marker follows the last running word told.
    virtual void MarkLastWord(uint32_t marks) { (void)marks; }
    // True when the sink takes the words a chunk at a time (RunningWords)
    // instead of one call per word and end marker.
    virtual bool TakesChunks() const { return false; }
    // The running words of one chunk, after those told before it: records
    // holds each place's record (-1: its words count in no record and are not
    // the sink's), runningBefore the running words counted before the chunk.
    // The chunk's marks of a token are those of RunningWord and MarkLastWord
    // together. The sink may swap the chunk's vectors for empty ones.
    virtual void RunningWords(TRunningWordChunk& chunk, const std::vector<int32_t>& records, int64_t runningBefore)
    {
        (void)chunk, (void)records, (void)runningBefore;
    }
};

// Dispersion of counts over equal divisions: Juilland's D, 1 - V / sqrt(n - 1)
// where V is the coefficient of variation (population standard deviation /
// mean) of the counts; 0 for fewer than two divisions or no occurrence, and
// clipped to 0..1. Written down in docs/formats.md.
float DispersionValue(const std::vector<int32_t>& counts);

// Division of byte position pos (0-based) among the division starts; -1 outside.
int CorrectDivision(const std::vector<int64_t>& starts, int64_t totalBytes, int64_t pos);

class TWordlistTree {
public:
    explicit TWordlistTree(TWordlistMakeSettings settings);
    ~TWordlistTree();
    TWordlistTree(const TWordlistTree&) = delete;
    TWordlistTree& operator=(const TWordlistTree&) = delete;

    // Cuts chunks on `threads` threads of their own (0: on the caller's
    // thread). Ignored once a chunk was handed over, and when the stop-word
    // or word-changing callback of the settings is set. With chunkCharacters (the most characters a chunk
    // will have) the threads start now and ready their memory while the
    // first chunk is read; else with the first chunk.
    void UseThreads(int threads, size_t chunkCharacters = 0);
    // The threads worth using on this machine beside the one that reads the
    // texts (at most 15; 0 on a single core). Without a running-word sink
    // one per core: the reader then waits for a free copy most of the time,
    // and a core would stand idle while texts of many types are cut. With a
    // sink (withSink) one fewer, as the sink's own threads take a core.
    static int ThreadsForThisMachine(bool withSink = false);
    // The threads that cut the words (0: the caller's alone).
    int ThreadsInUse() const { return threads_; }

    // ---- Per text ----
    // Zeroes the text's counters; file_number from 1.
    void StartText(int32_t file_number);
    // Cuts and counts the words of one chunk (with threads: copies it and
    // queues it, waiting while enough chunks are queued). start_of_buffer is
    // the corpus byte position of the chunk's first character and bytePos
    // (optional, rising with the character) gives each character's byte
    // offset within the text, for the dispersion divisions. False when
    // stopped. byteOffsets (optional) gives the same offsets in bulk for a
    // running-word sink (TChunkByteOffsets).
    bool Processed_Buffer(const char16_t* buf, const uint16_t* wchar_types, int64_t len_in_characters,
        int64_t start_of_buffer, const std::function<int64_t(int64_t)>& bytePos = {},
        const TChunkByteOffsets& byteOffsets = {});
    // Finishes the current text's statistics (text size in bytes) and adds the
    // text's figures to the overall ones.
    TOne_text_stats_rec EndText(int64_t textBytes);

    // ---- The result ----
    // Filters the records and adds an entry per kept word to list, in the
    // list's alphabetical order (word, then tag text, by compareWords in the
    // list's language); the caller need not sort again. The list's frequency
    // order is made too. Records joined by the plug-in add all their counts.
    // The records are handed over: after this only the statistics and
    // RecordCount() are left until Clear().
    void MakeEntries(TKVWordList& list);
    // Finished overall statistics of every text since creation or Clear().
    TOne_text_stats_rec OverallStats();
    // Empties the records and the overall statistics (batch lists).
    void Clear();

    // The number of distinct words counted so far (after EndText).
    int32_t RecordCount() const { return recordCount_; }
    bool HasTags() const { return ATextHasTags; }
    int64_t RunningWords() const { return totalRunningWords_; }
    // Every running word counted in a record goes to sink as well (null: none;
    // set before the first chunk). With threads the chunks are cut on them and
    // the sink is told the words chunk by chunk in text order, on one thread
    // at a time (not necessarily the caller's) until EndText returns.
    void SetRunningWordSink(TRunningWordSink* sink);
    // Waits until every chunk handed over is counted and told the sink (EndText
    // and the result calls wait as well); rethrows a cutting thread's failure.
    void WaitForChunks() { drain(); }
    // The word of a record (without its tag); the view holds until the next call.
    QStringView RecordWord(int32_t record) const;
    // The words of records ids[0..n) as RecordWord gives them, appended to
    // units: word i is the spans[i].second units from units[spans[i].first].
    // Each table is locked once for all its records, so that threads cutting
    // meanwhile (which add to the tables) are not met once per word.
    void RecordWords(const int32_t* ids, size_t n, std::vector<char16_t>& units,
        std::vector<std::pair<uint32_t, uint32_t>>& spans) const;
    // Running words counted for the texts since creation.
    int64_t CountedWords() const { return countedWords_; }
    // Checked between words (with threads: between chunks) on the caller's
    // thread; true stops the cutting.
    std::function<bool()> stopRequested;

    bool ATextHasTags = false;
    int64_t total_bytes = 0; // the whole corpus, for the divisions

private:
    struct UnitCounter { // words since the last mark of a unit kind
        int32_t words = 0;
        double sum = 0, sumsq = 0;
        int32_t n = 0;
    };
    struct CutState; // a cutting thread's scratch
    struct ChunkWork; // one chunk, cut
    struct Pool; // the cutting threads
    static constexpr int32_t kUnasked = -2; // a spelling the plug-in was not asked about yet

    // Cutting (any thread; reads only the settings, adds to spellings_).
    bool cutChunk(CutState& cs, ChunkWork& w, const std::function<bool()>& stop);
    void cutPlainWord(CutState& cs, ChunkWork& w, const char16_t* p, int64_t n, bool number, uint32_t hash,
        const TExactKeyIndex::Head& head, int division) const;
    void cutTaggedWord(
        CutState& cs, ChunkWork& w, QString full, int tagNumber, bool number, int division) const;
    bool cutRunningWord(ChunkWork& w, qsizetype len, bool number) const;
    void cutKey(CutState& cs, ChunkWork& w, const char16_t* key, size_t n, uint32_t hash,
        const TExactKeyIndex::Head& head, int division) const;
    void resolveChunk(CutState& cs, ChunkWork& w);
    // Adds the counts of the chunk's word at place to record (the caller holds
    // the lock of the record's table, or is the only one counting).
    void countPlace(ChunkWork& w, size_t place, int32_t count, int32_t record);
    // Counting what follows the text order (one chunk at a time, in text order).
    void applyChunk(ChunkWork& w);
    int32_t recordOfSpelling(int32_t spelling);
    TPartitionedKeys& records() { return s_.changeWord ? finals_ : spellings_; }
    const TPartitionedKeys& records() const { return s_.changeWord ? finals_ : spellings_; }
    TWordCounts& countsAt(uint32_t p, size_t number)
    {
        return *reinterpret_cast<TWordCounts*>(
            countBlocks_[p][number >> kCountBlockBits] + (number & (kCountBlock - 1)) * recordBytes_);
    }
    TWordCounts& countsOf(int32_t record)
    {
        return countsAt(TPartitionedKeys::PartOfId(record), TPartitionedKeys::NumberOfId(record));
    }
    // The occurrences per division of a record, after its counts: 16 bits
    // each while its frequency fits in them (no division can hold more), so
    // that a record of the usual 8 divisions takes 32 bytes, one line; past
    // kNarrowMost the first 4 bytes there hold where its 32-bit counts lie
    // in wideDivisions_ of its table.
    static constexpr int32_t kNarrowMost = UINT16_MAX;
    static uint16_t* narrowAfter(TWordCounts& c) { return reinterpret_cast<uint16_t*>(&c + 1); }
    int32_t* wideOf(uint32_t p, TWordCounts& c)
    {
        uint32_t at;
        std::memcpy(&at, narrowAfter(c), sizeof at);
        return wideDivisions_[p].data() + at;
    }
    // Moves a record's counts per division to wideDivisions_ (as its
    // frequency passes kNarrowMost); answers where they are now.
    int32_t* widen(uint32_t p, TWordCounts& c);
    // The record's occurrences per division, into `into`.
    void readDivisions(uint32_t p, TWordCounts& c, int32_t* into);
    // The records of table p with room for their counts.
    size_t countedRecords(uint32_t p) const { return countBlocks_[p].size() * kCountBlock; }
    void makeRoomFor(int32_t record);
    // Gives back the counts of table p.
    void releaseCounts(uint32_t p);
    static Wordlist_tree_rec recordOf(const char16_t* key, size_t n);
    std::vector<std::pair<int64_t, int>> divisionsOfChunk(
        int64_t n, int64_t start, const std::function<int64_t(int64_t)>& bytePos) const;
    int divisionOf(int64_t bytePosition) const;
    void closeUnit(UnitCounter& u);
    void foldSection();
    void handleMarker(int marker);
    static void finishUnit(const UnitCounter& u, kv::TUnitLengthStats& out);
    // Waits until every chunk handed over is counted; rethrows a thread's failure.
    void drain();
    void startPool(size_t chunkCharacters);

    TWordlistMakeSettings s_;
    TRunningWordSink* sink_ = nullptr;
    mutable std::u16string recordWord_; // RecordWord's answer
    // Every spelling met, once, whichever thread met it; with the plug-in
    // each spelling's value is the record it counts in (-1: dropped), and the
    // records are the replacements in finals_. Without it the spellings are
    // the records.
    TPartitionedKeys spellings_;
    TPartitionedKeys finals_;
    // Per record, by its table and number there, in recordBytes_: the
    // counts, then the occurrences per division (divisions of the settings a
    // record), so that counting a word reads and writes one place. Each
    // table's records in blocks of kCountBlock that never move, taken from
    // the arena of its group of tables: the counts, read at random, share
    // large pages, and a group's go back at once when its last table's do.
    static constexpr int kCountBlockBits = 10;
    static constexpr size_t kCountBlock = size_t(1) << kCountBlockBits;
    static constexpr uint32_t kCountGroups = 8;
    static uint32_t countGroupOf(uint32_t p) { return p / (TPartitionedKeys::kParts / kCountGroups); }
    TPageArena countArenas_[kCountGroups];
    std::atomic<int> tablesCounted_[kCountGroups] = {}; // per group, its tables with blocks
    std::vector<uint8_t*> countBlocks_[TPartitionedKeys::kParts];
    // Per table, the counts per division of its records that outgrew 16 bits.
    std::vector<int32_t> wideDivisions_[TPartitionedKeys::kParts];

    size_t recordBytes_ = sizeof(TWordCounts);
    int32_t recordCount_ = 0; // records counted in so far
    // Cutting on the caller's thread, and the threads when there are any.
    std::unique_ptr<CutState> inline_;
    std::unique_ptr<ChunkWork> inlineWork_;
    std::unique_ptr<Pool> pool_;
    int threads_ = 0;
    // applyChunk's scratch, per distinct word of the chunk.
    std::vector<int32_t> chunkRecords_, chunkPlaces_, placeRecords_;
    std::vector<int32_t> placeLast_;
    std::vector<uint32_t> recordPlace_; // per record: its place + 1 in the chunk being counted
    // The records met in the current section of sttr running words before the
    // chunk to be counted, with the running words at their last occurrence: a
    // word of the chunk is new to that section unless it is here.
    std::unordered_map<int32_t, int32_t> sectionLast_;
    // Per text.
    TOne_text_stats_rec text_ {};
    int32_t file_number_ = 0;
    int64_t textRunningWords_ = 0;
    int32_t sectionWords_ = 0, sectionTypes_ = 0;
    double sttrSum_ = 0, sttrSumSq_ = 0;
    int32_t sttrN_ = 0;
    UnitCounter sentence_, paragraph_, heading_, section_;
    bool inHeading_ = false;
    // Overall.
    TOne_text_stats_rec overall_ {};
    double oSttrSum_ = 0, oSttrSumSq_ = 0;
    int32_t oSttrN_ = 0;
    UnitCounter oSentence_, oParagraph_, oHeading_, oSection_;
    int64_t totalRunningWords_ = 0;
    int64_t countedWords_ = 0; // running words counted for the texts
};
