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
// then. What rows keep beside them (small arrays of any size) can take pieces
// of the same blocks (TBlockPieces), next to the rows made just before.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace kv {

// Pieces of memory of any size, for the rows of class TClass and
// what they keep beside them (only named: each class fills blocks of its own).
// A piece is given back with its block's count, whatever its size.
template <class TClass> class TBlockPieces {
public:
    static constexpr size_t kBlockBytes = 256 * 1024;
    // Where a block's first piece lies (after its header).
    static constexpr size_t kFirstPiece = 64;
    // Larger pieces are allocations of their own.
    static constexpr size_t kMaxPiece = 4096;
    // Pieces are aligned as pointers are, and take whole multiples of that.
    static constexpr size_t PieceBytes(size_t bytes) { return (bytes + kAlign - 1) & ~(kAlign - 1); }
    // A piece of bytes, from this thread's block when it is small.
    static void* Allocate(size_t bytes)
    {
        bytes = PieceBytes(bytes);
        if (bytes > kMaxPiece) {
            if (void* own = std::malloc(bytes))
                return own;
            throw std::bad_alloc();
        }
        TFilling& f = filling;
        if (size_t(f.end - f.next) < bytes)
            f.Start();
        void* piece = f.next;
        f.next += bytes;
        ++f.made;
        return piece;
    }
    // Gives back a piece of bytes that Allocate gave (null: nothing).
    static void Free(void* piece, size_t bytes) noexcept
    {
        if (PieceBytes(bytes) > kMaxPiece)
            std::free(piece);
        else if (piece)
            giveBack(blockOf(piece), 1);
    }
    // Blocks are aligned to their size (a piece finds its block's header so)
    // and taken from regions of kRegionBlocks of them, each one allocation
    // that a thread hands out to itself: a block allocated aligned on its
    // own left up to as many bytes unused beside it, which a heap in large
    // pages kept in memory too. A region goes once its last block does.
    static constexpr uint32_t kRegionBlocks = 8;
    // A region is kRegionSlack bytes short of its blocks (its last block is
    // that much shorter): the heap keeps its record of an allocation in the
    // 16 bytes before it, so a region taken from the end of a thread's heap
    // right after the one before it then begins on a block's boundary too.
    // Regions of whole blocks left almost a block unused before each one
    // (~12 % more memory for the rows, in pages the heap holds in memory).
    static constexpr size_t kRegionSlack = 16;
    static constexpr size_t kRegionBytes = size_t(kRegionBlocks) * kBlockBytes - kRegionSlack;
    // The blocks not given back yet (those the threads fill among them).
    static size_t Blocks() { return blocks.load(std::memory_order_relaxed); }
    // The regions not given back yet.
    static size_t Regions() { return regions.load(std::memory_order_relaxed); }

private:
    static constexpr size_t kAlign = alignof(void*);
    struct TRegion {
        void* memory;
        std::atomic<uint32_t> blocks; // not given back (counting those not handed out yet)
    };
    // A block's header: the pieces not given back, plus kHeld while a thread
    // fills the block (the filling thread counts its pieces on its own
    // meanwhile), and the block's region. The first block of a region keeps
    // the region's record after its header.
    struct THeader {
        std::atomic<uint32_t> live;
        TRegion* region;
    };
    static constexpr uint32_t kHeld = 1u << 30;
    static_assert(kMaxPiece <= kBlockBytes - kFirstPiece - kRegionSlack && kBlockBytes / kAlign < kHeld);
    static_assert(sizeof(THeader) + sizeof(TRegion) <= kFirstPiece && alignof(TRegion) <= alignof(THeader));

    static THeader* blockOf(void* piece)
    {
        return reinterpret_cast<THeader*>(reinterpret_cast<uintptr_t>(piece) & ~uintptr_t(kBlockBytes - 1));
    }
    static void giveBack(THeader* block, uint32_t n) noexcept
    {
        if (block->live.fetch_sub(n, std::memory_order_acq_rel) == n) {
            TRegion* region = block->region;
            block->~THeader();
            blocks.fetch_sub(1, std::memory_order_relaxed);
            releaseBlocks(region, 1);
        }
    }
    static void releaseBlocks(TRegion* region, uint32_t n) noexcept
    {
        if (region->blocks.fetch_sub(n, std::memory_order_acq_rel) == n) {
            void* memory = region->memory;
            region->~TRegion();
            std::free(memory);
            regions.fetch_sub(1, std::memory_order_relaxed);
        }
    }
    // The block this thread fills, and the region it takes its blocks from
    // (a region of its own: no other thread waits while it touches a new
    // block's memory for the first time).
    struct TFilling {
        THeader* block = nullptr;
        char* next = nullptr;
        char* end = nullptr;
        uint32_t made = 0;
        TRegion* region = nullptr;
        char* regionNext = nullptr;
        char* regionEnd = nullptr;
        void Start()
        {
            Stop();
            if (regionNext >= regionEnd)
                newRegion();
            block = new (regionNext) THeader { kHeld, region };
            regionNext += kBlockBytes;
            blocks.fetch_add(1, std::memory_order_relaxed);
            next = reinterpret_cast<char*>(block) + kFirstPiece;
            end = std::min(reinterpret_cast<char*>(block) + kBlockBytes, regionEnd);
            made = 0;
        }
        void newRegion()
        {
            void* memory = nullptr;
            if (posix_memalign(&memory, kBlockBytes, kRegionBytes) != 0)
                throw std::bad_alloc();
            regionNext = static_cast<char*>(memory);
            regionEnd = regionNext + kRegionBytes;
            region = new (regionNext + sizeof(THeader)) TRegion { memory, kRegionBlocks };
            regions.fetch_add(1, std::memory_order_relaxed);
        }
        // Lets the block go: from now on its pieces alone keep it.
        void Stop() noexcept
        {
            if (block)
                giveBack(block, kHeld - made);
            block = nullptr;
            next = end = nullptr;
        }
        ~TFilling()
        {
            Stop();
            // (The blocks never handed out, the short last one among them, go
            // with the region's last handed-out one.)
            if (region && regionNext < regionEnd)
                releaseBlocks(region, uint32_t((regionEnd - regionNext + kBlockBytes - 1) / kBlockBytes));
        }
    };
    static inline thread_local TFilling filling;
    static inline std::atomic<size_t> blocks { 0 };
    static inline std::atomic<size_t> regions { 0 };
};

// Rows of kRowBytes bytes of class TClass, as pieces of its blocks.
template <size_t kRowBytes, class TClass> class TRowBlocks {
    using TPieces = TBlockPieces<TClass>;

public:
    static constexpr size_t kBlockBytes = TPieces::kBlockBytes;
    // A row of bytes (the class's size) from this thread's block.
    static void* Allocate(size_t bytes)
    {
        if (bytes != kRowBytes)
            return ::operator new(bytes);
        return TPieces::Allocate(kRowBytes);
    }
    // Gives back a row of bytes that Allocate gave.
    static void Free(void* row, size_t bytes) noexcept
    {
        if (bytes != kRowBytes)
            ::operator delete(row);
        else
            TPieces::Free(row, kRowBytes);
    }
    static constexpr size_t RowsPerBlock() { return (kBlockBytes - TPieces::kFirstPiece) / kRowBytes; }
    static size_t Blocks() { return TPieces::Blocks(); }

private:
    // Rows of classes aligned as pointers are (at most), that fit a block.
    static_assert(kRowBytes % alignof(void*) == 0 && kRowBytes <= TPieces::kMaxPiece);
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
