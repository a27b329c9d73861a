#include "kv_page_arena.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <new>

#include <sys/mman.h>

TLargePages::TLargePages(size_t bytes)
{
    if (bytes == 0)
        return;
    void* raw = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(raw, bytes, MADV_HUGEPAGE);
#endif
    p_ = raw;
    bytes_ = bytes;
}

TLargePages::~TLargePages()
{
    if (p_)
        munmap(p_, bytes_);
}

namespace {
constexpr size_t kOwnPagesFrom = 128 * 1024;
constexpr size_t kLargePage = 2 * 1024 * 1024;
}

void* AllocateOwnPages(size_t bytes)
{
    if (bytes < kOwnPagesFrom)
        return ::operator new(bytes);
    // An array of a large page or more starts on a large-page boundary, so
    // that all of it but the tail lies in whole large pages: the space taken
    // for that is given back at once.
    const size_t slack = bytes >= kLargePage ? kLargePage : 0;
    void* p = mmap(nullptr, bytes + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    if (slack > 0) {
        constexpr uintptr_t kPage = 4096;
        const auto at = reinterpret_cast<uintptr_t>(p);
        const uintptr_t aligned = (at + kLargePage - 1) / kLargePage * kLargePage;
        const uintptr_t end = (aligned + bytes + kPage - 1) / kPage * kPage;
        if (aligned > at)
            munmap(p, aligned - at);
        if (at + bytes + slack > end)
            munmap(reinterpret_cast<void*>(end), at + bytes + slack - end);
        p = reinterpret_cast<void*>(aligned);
    }
#ifdef MADV_HUGEPAGE
    // Arrays of a few megabytes are filled whole: in large pages that costs
    // a fault per 2 MB instead of one per 4 KB.
    if (bytes >= kLargePage)
        madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return p;
}

void FreeOwnPages(void* p, size_t bytes) noexcept
{
    if (bytes < kOwnPagesFrom)
        ::operator delete(p);
    else
        munmap(p, bytes);
}

namespace {
constexpr size_t kPageBytes = 4096;
size_t wholePages(size_t bytes)
{
    return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
}
} // namespace

TPageArena::~TPageArena()
{
    Reset();
}

void TPageArena::Reset() noexcept
{
    for (const auto& [p, bytes] : stretches_)
        munmap(p, bytes);
    stretches_.clear();
    free_.clear();
    at_ = end_ = nullptr;
}

void* TPageArena::Take(size_t bytes)
{
    bytes = wholePages(std::max<size_t>(bytes, 1));
    std::unique_lock lock(m_);
    // Memory given back first, the first stretch of it long enough: it may
    // hold what was written there before.
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->second < bytes)
            continue;
        char* const p = it->first;
        if (const size_t left = it->second - bytes; left > 0)
            free_.emplace_hint(std::next(it), p + bytes, left);
        free_.erase(it);
        lock.unlock();
        std::memset(p, 0, bytes);
        return p;
    }
    if (size_t(end_ - at_) < bytes) {
        // A new stretch, of address space only until its pages are written:
        // a large one where the system lends addresses without counting them
        // against its memory, else just what is asked for. Stretches start
        // on a large page.
        const size_t large = std::max(bytes, size_t(1) << 30);
        size_t mapped = large + kLargePage;
        void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (raw == MAP_FAILED) {
            mapped = bytes + kLargePage;
            raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        }
        if (raw == MAP_FAILED)
            throw std::bad_alloc();
        stretches_.emplace_back(raw, mapped);
        at_ = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kLargePage - 1) & ~uintptr_t(kLargePage - 1));
        end_ = static_cast<char*>(raw) + mapped;
#ifdef MADV_HUGEPAGE
        madvise(at_, size_t(end_ - at_), MADV_HUGEPAGE);
#endif
    }
    void* p = at_;
    at_ += bytes;
    return p;
}

void TPageArena::GiveBack(void* p, size_t bytes) noexcept
{
    if (!p)
        return;
    bytes = wholePages(bytes);
    char* from = static_cast<char*>(p);
    char* to = from + bytes;
    std::lock_guard lock(m_);
    try {
        // Joined to the free memory on either side.
        auto next = free_.lower_bound(from);
        if (next != free_.end() && next->first == to) {
            to += next->second;
            next = free_.erase(next);
        }
        if (next != free_.begin()) {
            const auto before = std::prev(next);
            if (before->first + before->second == from) {
                from = before->first;
                free_.erase(before);
            }
        }
        free_.emplace(from, size_t(to - from));
    } catch (...) {
        // (No room to note it: its pages go back and its addresses are lost.)
        madvise(p, bytes, MADV_DONTNEED);
        return;
    }
    // The large pages that are free now and were not before (those that
    // overlap what was given back) go back to the system.
    const auto down = [](const char* a) { return reinterpret_cast<uintptr_t>(a) & ~uintptr_t(kLargePage - 1); };
    const uintptr_t first = std::max(down(from + kLargePage - 1), down(static_cast<char*>(p)));
    const uintptr_t last = std::min(down(to), down(static_cast<char*>(p) + bytes + kLargePage - 1));
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void* GrowPages(void* p, size_t& bytes, size_t need)
{
    if (need <= bytes)
        return p;
    // At least double, in whole pages; the first time 64 kB.
    constexpr size_t kPage = 4096;
    size_t grown = std::max({ need, bytes * 2, size_t(64 * 1024) });
    grown = (grown + kPage - 1) / kPage * kPage;
    void* to = p ? mremap(p, bytes, grown, MREMAP_MAYMOVE)
                 : mmap(nullptr, grown, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (to == MAP_FAILED)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // An array that has grown to a large page goes on growing in large pages
    // (the pages it has keep their size; a move keeps the advice).
    if (grown >= kLargePage && bytes < kLargePage)
        madvise(to, grown, MADV_HUGEPAGE);
#endif
    bytes = grown;
    return to;
}

void ReadyPages(void* p, size_t bytes) noexcept
{
    // A write to each page faults it in (the whole large page where the
    // memory has them). Not the system's call that does this for a range:
    // it holds the process's map lock throughout, and every thread made
    // (its stack mapped) and every mapping changed or heap grown meanwhile
    // waits for it, while a fault takes the lock of its own mapping alone.
    // The write keeps the byte as it is, even should its owner be writing
    // the page at the same time: one atomic or of nothing, which is a write
    // alone. (A read first would map the shared zero page, and the write
    // after it then fault again, copy, and flush the old mapping from every
    // core the process runs on.)
    // (Only bytes of [p, p + bytes): the first one, then the first of
    // each page after it.)
    constexpr uintptr_t kPage = 4096;
    if (!p || bytes == 0)
        return;
    char* const from = static_cast<char*>(p);
    char* const to = from + bytes;
    const auto touch = [](char& at) { std::atomic_ref<char>(at).fetch_or(0, std::memory_order_relaxed); };
    touch(*from);
    for (char* at = from + (kPage - reinterpret_cast<uintptr_t>(from) % kPage); at < to; at += kPage)
        touch(*at);
}

void FreeGrowingPages(void* p, size_t bytes) noexcept
{
    if (p)
        munmap(p, bytes);
}
