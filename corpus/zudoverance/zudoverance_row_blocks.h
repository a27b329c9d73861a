#pragma once
// Rows of one list-entry class made many to a block of memory: a list of
// hundreds of thousands of rows takes a block per few thousand of them rather
// than an allocation each, and gives a row back by counting it off its block
// rather than by a free each. A class takes its rows from here by deriving
// from TMadeInBlocks, which gives it its operator new and delete:
//
//   class TRow : public TKVBaseListObject, public kv::TMadeInBlocks<TRow> { ... };
//
// Each thread fills a block of its own; a row may be given back on any
// thread. A block goes back to the heap when its last row does and no thread
// fills it any more; a row given back early leaves its place unused until
// then.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace kv {

// Rows of kRowBytes bytes of class TClass (only named: each class fills
// blocks of its own).
template <size_t kRowBytes, class TClass> class TRowBlocks {
public:
    static constexpr size_t kBlockBytes = 256 * 1024;
    // A row of bytes (the class's size) from this thread's block.
    static void* Allocate(size_t bytes)
    {
        if (bytes != kRowBytes)
            return ::operator new(bytes);
        TFilling& f = filling;
        if (f.next == f.end)
            f.Start();
        void* row = f.next;
        f.next += kRowBytes;
        ++f.made;
        return row;
    }
    // Gives back a row of bytes that Allocate gave.
    static void Free(void* row, size_t bytes) noexcept
    {
        if (bytes != kRowBytes)
            ::operator delete(row);
        else if (row)
            giveBack(blockOf(row), 1);
    }
    static constexpr size_t RowsPerBlock() { return (kBlockBytes - kFirstRow) / kRowBytes; }
    // The blocks not given back yet (those the threads fill among them).
    static size_t Blocks() { return blocks.load(std::memory_order_relaxed); }

private:
    // Rows of classes aligned as pointers are (at most).
    static_assert(kRowBytes % alignof(void*) == 0);
    // A block's header: the rows not given back, plus kHeld while a thread
    // fills the block (the filling thread counts its rows on its own meanwhile).
    struct THeader {
        std::atomic<uint32_t> live;
    };
    static constexpr uint32_t kHeld = 1u << 30;
    static constexpr size_t kFirstRow = 64;
    static_assert(RowsPerBlock() > 0 && RowsPerBlock() < kHeld);

    static THeader* blockOf(void* row)
    {
        return reinterpret_cast<THeader*>(reinterpret_cast<uintptr_t>(row) & ~uintptr_t(kBlockBytes - 1));
    }
    static void giveBack(THeader* block, uint32_t n) noexcept
    {
        if (block->live.fetch_sub(n, std::memory_order_acq_rel) == n) {
            block->~THeader();
            std::free(block);
            blocks.fetch_sub(1, std::memory_order_relaxed);
        }
    }
    // The block this thread fills.
    struct TFilling {
        THeader* block = nullptr;
        char* next = nullptr;
        char* end = nullptr;
        uint32_t made = 0;
        void Start()
        {
            Stop();
            void* memory = std::aligned_alloc(kBlockBytes, kBlockBytes);
            if (!memory)
                throw std::bad_alloc();
            blocks.fetch_add(1, std::memory_order_relaxed);
            block = new (memory) THeader { kHeld };
            next = static_cast<char*>(memory) + kFirstRow;
            end = next + RowsPerBlock() * kRowBytes;
            made = 0;
        }
        // Lets the block go: from now on its rows alone keep it.
        void Stop() noexcept
        {
            if (block)
                giveBack(block, kHeld - made);
            block = nullptr;
            next = end = nullptr;
        }
        ~TFilling() { Stop(); }
    };
    static inline thread_local TFilling filling;
    static inline std::atomic<size_t> blocks { 0 };
};

// Rows of class TRow (which derives from this) made many to a block.
template <class TRow> struct TMadeInBlocks {
    static void* operator new(size_t bytes) { return TRowBlocks<sizeof(TRow), TRow>::Allocate(bytes); }
    static void operator delete(void* row, size_t bytes) noexcept
    {
        TRowBlocks<sizeof(TRow), TRow>::Free(row, bytes);
    }
};

} // namespace kv
