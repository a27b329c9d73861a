#pragma once
// Settings of the process's memory allocator for work that allocates much at
// once on many threads.

#include <cstddef>
#include <cstdint>

#include <QString>

namespace kv {

// While one of these lives, the allocator's heaps grow in large steps. Each
// thread allocates from a heap of its own, which otherwise grows by a system
// call for every page it needs; on a virtual machine each such call also makes
// the first touches of the memory after it slower, so a thread making lines of
// a few kilobytes each spent as much time growing its heap as making them.
// Memory reserved but never touched costs nothing; when the last scope ends,
// freed memory is given back to the system as before. Opening a scope also
// asks for large pages in the heaps that exist (see TLargePageAdvisor), and
// on the main thread readies the main heap (AdviseMainHeap) for the work. Scopes may nest and may
// be opened on any thread. The first scope also fixes the size from which
// blocks are mapped on their own at 16 MB (see the source).
class TBulkAllocationScope {
public:
    TBulkAllocationScope();
    ~TBulkAllocationScope();
    TBulkAllocationScope(const TBulkAllocationScope&) = delete;
    TBulkAllocationScope& operator=(const TBulkAllocationScope&) = delete;

    // The step heaps grow by while a scope lives (bytes).
    static constexpr int kGrowthStep = 64 << 20;
    // Whether a scope lives now.
    static bool Active();
};

// Asks for large pages in the memory a thread allocates from, as it comes to
// new mappings of it: with a scope above, a thread's heap is reserved 64 MB at
// a time, and touching new memory in pages of 2 MB costs a fraction of what it
// costs in pages of 4 KB. A heap that grows in place (the main thread's) grows
// by new mappings beside the advised one: those are advised as the
// allocations reach them. One per thread; Note is cheap while the allocations
// stay in the mappings last seen, and the mappings are looked up at most once
// per kLookStep of addresses. Memory that is not anonymous and writable is
// left as it is.
class TLargePageAdvisor {
public:
    // An address just allocated on this thread.
    void Note(const void* p)
    {
        const auto at = reinterpret_cast<uintptr_t>(p);
        for (const Seen& s : seen_)
            if (at - s.from < s.to - s.from)
                return;
        if ((at > looked_ ? at - looked_ : looked_ - at) >= kLookStep)
            noteNewMapping(p);
    }
    // Mappings advised so far.
    int Advised() const { return advised_; }
    static constexpr uintptr_t kLookStep = 2 << 20;

private:
    struct Seen {
        uintptr_t from = 0, to = 0;
    };
    void noteNewMapping(const void* p);
    Seen seen_[4]; // mappings looked up last (a thread's arena may have a few)
    size_t next_ = 0; // the one replaced next
    uintptr_t looked_ = ~uintptr_t(0) / 2; // where the mappings were last looked up
    int advised_ = 0;
};

// Notes, on this thread's own advisor, an address just allocated among many
// others of one bulk of work (lines, list entries); and advises what the main
// heap grew by (AdviseMainHeap), which the thread that reads and joins the
// work allocates from.
void NoteBulkAllocation(const void* p);

// Asks for large pages in the main heap (the one that grows in place, at the
// process's break) up to where it ends now: the first time all of it, then
// what it grew by since. Each growth is a new mapping, and what the main
// thread allocates there (chunks of text, the lists' arrays) would otherwise
// be touched 4 KB at a time. Cheap when the heap has not grown: call it often
// while the heap grows (every scope does on opening, and every note above).
void AdviseMainHeap();

// Asks for large pages in the whole 2 MB pages of [p, p + bytes): memory not
// touched yet then costs a fault per 2 MB, not per 4 KB, when it is filled.
void AdviseLargePages(const void* p, size_t bytes);

// Makes the vector n things long (the new ones value-initialised); when its
// buffer has to grow, the new buffer is asked for in large pages before it is
// filled, so that a large array costs a few faults rather than one per 4 KB.
template <class Vector> void ResizeInLargePages(Vector& v, size_t n)
{
    if (n > v.capacity()) {
        v.reserve(n);
        AdviseLargePages(v.data(), n * sizeof(typename Vector::value_type));
    }
    v.resize(n);
}

// Strings made one after another, many of them kept for long (the words of a
// list's entries), end to end in blocks of memory that each string shares
// with the others of its block, as copies of one string share theirs: one
// allocation for hundreds of short strings instead of one each, and none
// rounded up. A string is read as any other; one that is changed is first
// copied out of its block, as a shared string always is, and a block goes
// when the last string in it does. (Whatever keeps one string of a block,
// a copy of it too, keeps the block's memory.) One object per thread; the
// strings it made may go to any thread.
class TStringBlocks {
public:
    TStringBlocks() = default;
    ~TStringBlocks();
    TStringBlocks(const TStringBlocks&) = delete;
    TStringBlocks& operator=(const TStringBlocks&) = delete;
    // A string of the n units at s.
    QString Make(const char16_t* s, size_t n);
    // Units per block; a string of more than a quarter of that is made alone.
    static constexpr size_t kBlockUnits = 2048;

private:
    void finishBlock();
    QString block_; // the block strings are added to (holds a share of it)
    char16_t* at_ = nullptr; // its free units
    size_t left_ = 0;
    // Shares of the block taken for strings not made yet: one count for as
    // many strings as the block can hold, where a count per string would
    // cost an atomic operation each.
    int shares_ = 0;
};

} // namespace kv
