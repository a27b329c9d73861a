#pragma once
// Memory pages for large arrays: anonymous memory of their own, on large pages
// where the system has them, so that filling a fresh array costs few page
// faults and reading one at random few TLB misses. An array is made whole and
// zero (TLargePages, TZeroedArray), grows in place (TGrowingArray), shares
// large pages with other small arrays (TPageArena), or backs a vector
// (TOwnPagesVector); ReadyPages takes the page faults of fresh memory on the
// calling thread, ahead of the thread that fills it.
//
//   TZeroedArray<int32_t> counts(n);        // zero, no pass over it
//   TGrowingArray<char16_t> units;          // grows by remapping its pages
//   units.append(from, to);
//   TPageArena arena;                       // many look-up arrays, shared pages
//   void* cells = arena.Take(bytes);        // zeroed, page-aligned
//   ReadyPages(cells, bytes);               // the faults taken here, now
//   arena.GiveBack(cells, bytes);
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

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

// Empties a vector and gives its memory back (assigning {} keeps the capacity).
template <class V> void giveBack(V& v)
{
    V().swap(v);
}
