#include "kv_memory.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kv {

namespace {

std::mutex scopesLock;

constexpr uintptr_t kLargePage = 2 << 20;
#if defined(MADV_COLLAPSE)
constexpr int kCollapse = MADV_COLLAPSE;
#else
constexpr int kCollapse = 25; // the system's number; refused where it is unknown
#endif
int scopes = 0;

// The allocator's own default (its manual's figure).
constexpr int kDefaultTopPad = 128 * 1024;
// Setting the step turns off the allocator's own raising of the size from
// which blocks are mapped on their own (it raises it to the largest such block
// freed). Left where it happens to stand, perhaps at its first 128 KB, the
// buffers of a few megabytes that reading makes anew for every text would be
// mapped and first touched every time, in every later work of the process; so
// it is set once, above those buffers (a chunk of text is 8 MB).
constexpr int kOwnMappingFrom = 16 << 20;

void setGrowthStep([[maybe_unused]] int bytes)
{
#if defined(__GLIBC__)
    static const bool thresholdSet = mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom) != 0;
    (void)thresholdSet;
    mallopt(M_TOP_PAD, bytes);
#endif
}

// Memory that was touched before it was advised (the allocator's own records
// at the start of a heap, or small blocks allocated and freed before) holds
// pages of 4 KB, and its large page is then filled 4 KB at a time: the large
// pages from the one around `at` on (up to kAhead) that hold some pages but not
// all are made whole large pages at once.
void collapseTouched([[maybe_unused]] uintptr_t at, [[maybe_unused]] uintptr_t from, [[maybe_unused]] uintptr_t to)
{
#if defined(__linux__)
    constexpr uintptr_t kAhead = 64 << 20;
    constexpr size_t kPagesPerLarge = kLargePage / 4096;
    const uintptr_t first = std::max(at & ~(kLargePage - 1), (from + kLargePage - 1) & ~(kLargePage - 1));
    const uintptr_t last = std::min(to & ~(kLargePage - 1), first + kAhead);
    if (last <= first)
        return;
    std::vector<unsigned char> resident((last - first) / 4096);
    if (mincore(reinterpret_cast<void*>(first), last - first, resident.data()) != 0)
        return;
    for (uintptr_t block = first; block < last; block += kLargePage) {
        const auto* r = resident.data() + (block - first) / 4096;
        const auto in = size_t(std::count_if(r, r + kPagesPerLarge, [](unsigned char c) { return c & 1; }));
        if (in > 0 && in < kPagesPerLarge)
            madvise(reinterpret_cast<void*>(block), kLargePage, kCollapse);
    }
#endif
}

// The reservation an allocator heap that grows in place lies in: heaps of
// threads other than the main one are reserved this large and this aligned,
// inaccessible past what they use so far.
constexpr uintptr_t kHeapReservation = 64 << 20;

// One row of the process's own list of mappings (/proc/self/maps).
struct TMapping {
    uintptr_t from = 0, to = 0;
    char perms[8] = {};
    bool mainHeap = false; // the heap at the process's break
    bool anonymous = false; // no file behind it (the main heap included)
    bool writable() const { return perms[0] == 'r' && perms[1] == 'w' && perms[3] == 'p'; }
    bool inaccessible() const { return std::strncmp(perms, "---p", 4) == 0; }
};

// The next row of the list; false at its end.
[[maybe_unused]] bool readMapping(FILE* maps, TMapping& m)
{
    char row[512];
    while (std::fgets(row, sizeof row, maps)) {
        m = {};
        unsigned long from = 0, to = 0, offset = 0, inode = 0;
        char device[16] = {};
        int pathAt = 0;
        if (std::sscanf(row, "%lx-%lx %7s %lx %15s %lu %n", &from, &to, m.perms, &offset, device, &inode, &pathAt) < 6)
            continue;
        const char* path = row + pathAt;
        m.from = from;
        m.to = to;
        m.mainHeap = std::strncmp(path, "[heap]", 6) == 0;
        m.anonymous = inode == 0 && (*path == '\n' || *path == '\0' || m.mainHeap);
        return true;
    }
    return false;
}

// Where the main heap was advised up to (0: not yet).
std::atomic<uintptr_t> mainHeapAdvisedTo { 0 };

// The start of the main heap (the process's break area), 0 when it has none.
uintptr_t mainHeapStart()
{
    uintptr_t start = 0;
#if defined(__linux__)
    if (FILE* maps = std::fopen("/proc/self/maps", "re")) {
        TMapping m;
        while (readMapping(maps, m))
            if (m.mainHeap) {
                start = m.from;
                break;
            }
        std::fclose(maps);
    }
#endif
    return start;
}

// Asks for large pages in every heap the allocator keeps for threads other
// than the main one, each with the rest of its reservation: threads that
// allocate without noting it (short-lived workers that take over the heap of
// one gone) then fill advised memory too. A heap starts at a multiple of its
// reservation's size, where its usable part begins.
void adviseThreadHeaps()
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return;
    uintptr_t heapEnd = 0, last = 0; // the reservation being advised, and where it has got to
    TMapping m;
    while (readMapping(maps, m)) {
        const bool anonymous = m.anonymous && !m.mainHeap && m.perms[3] == 'p';
        if (anonymous && m.from % kHeapReservation == 0 && m.writable())
            heapEnd = ((m.to - 1) | (kHeapReservation - 1)) + 1;
        else if (!anonymous || m.from != last || m.from >= heapEnd)
            heapEnd = 0;
        if (heapEnd > m.from)
            madvise(reinterpret_cast<void*>(m.from), std::min<uintptr_t>(m.to, heapEnd) - m.from, MADV_HUGEPAGE);
        last = m.to;
    }
    std::fclose(maps);
#endif
}

} // namespace

void AdviseMainHeap()
{
#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(__GLIBC__)
    // (Reading the break is a load of the C library's own note of it.)
    const auto top = reinterpret_cast<uintptr_t>(sbrk(0));
    uintptr_t from = mainHeapAdvisedTo.load(std::memory_order_relaxed);
    if (top == from || top == uintptr_t(-1))
        return;
    // A heap given back and grown again is new memory from where it ends now.
    if (!mainHeapAdvisedTo.compare_exchange_strong(from, top, std::memory_order_relaxed) || top < from)
        return;
    const bool grown = from != 0;
    if (!grown && (from = mainHeapStart()) == 0)
        return;
    from &= ~uintptr_t(4095);
    // What the heap grew by was handed out at once, in part: that part's large
    // page is made whole (not at the first advice, whose older memory is used
    // throughout).
    if (top > from && madvise(reinterpret_cast<void*>(from), top - from, MADV_HUGEPAGE) == 0 && grown)
        collapseTouched(from, from, top);
#endif
}

namespace {

// The allocator's own default for the number of blocks it maps on their own.
constexpr int kDefaultOwnMappings = 65536;

// On the main thread, the main heap is readied for a bulk of work: grown now
// by a whole step and advised, before any of the work allocates from it. (The
// first chunks of text and lists of a bulk are allocated before any other
// thread notes an allocation; in a heap grown for them they would be touched
// 4 KB at a time.) The step is allocated from the heap (not mapped on its own)
// and given back at once: the heap keeps it free at its top while a scope
// lives, and it costs nothing until it is used.
void readyMainHeap()
{
#if defined(__linux__) && defined(__GLIBC__)
    if (gettid() != getpid())
        return;
    mallopt(M_MMAP_MAX, 0);
    void* step = std::malloc(size_t(TBulkAllocationScope::kGrowthStep));
    mallopt(M_MMAP_MAX, kDefaultOwnMappings);
    AdviseMainHeap();
    std::free(step);
#endif
}

} // namespace

TBulkAllocationScope::TBulkAllocationScope()
{
    bool first = false;
    {
        std::lock_guard lock(scopesLock);
        first = scopes++ == 0;
        if (first)
            setGrowthStep(kGrowthStep);
    }
    if (first)
        readyMainHeap();
    else
        AdviseMainHeap();
    adviseThreadHeaps();
}

TBulkAllocationScope::~TBulkAllocationScope()
{
    std::lock_guard lock(scopesLock);
    if (--scopes == 0)
        setGrowthStep(kDefaultTopPad);
}

void TLargePageAdvisor::noteNewMapping([[maybe_unused]] const void* p)
{
    const auto at = reinterpret_cast<uintptr_t>(p);
    looked_ = at;
    // Until the mapping is found: the addresses around p are not looked up again.
    Seen& seen = seen_[next_];
    next_ = (next_ + 1) % std::size(seen_);
    seen = { at & ~(kLookStep - 1), (at & ~(kLookStep - 1)) + kLookStep };
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // The mapping that holds p, from the process's own list of mappings.
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return;
    TMapping m;
    while (readMapping(maps, m)) {
        if (at < m.from || at >= m.to)
            continue;
        seen = { m.from, m.to };
        if (m.anonymous && m.writable() && madvise(reinterpret_cast<void*>(m.from), m.to - m.from, MADV_HUGEPAGE) == 0) {
            ++advised_;
            collapseTouched(at, m.from, m.to);
            // A heap that grows in place within its reservation makes the
            // next part of the inaccessible rest beside it usable as it
            // grows: that rest is advised now, so that what it grows by is
            // one advised mapping with what it had.
            const uintptr_t reservationEnd = ((m.to - 1) | (kHeapReservation - 1)) + 1;
            TMapping rest;
            if (readMapping(maps, rest) && rest.from == m.to && rest.anonymous && !rest.mainHeap && rest.inaccessible()) {
                const uintptr_t restEnd = std::min<uintptr_t>(rest.to, reservationEnd);
                // (Allocations there need no look-up either.)
                if (rest.from < restEnd
                    && madvise(reinterpret_cast<void*>(rest.from), restEnd - rest.from, MADV_HUGEPAGE) == 0)
                    seen.to = restEnd;
            }
        }
        break;
    }
    std::fclose(maps);
#endif
}

void NoteBulkAllocation(const void* p)
{
    thread_local TLargePageAdvisor advisor;
    advisor.Note(p);
    AdviseMainHeap();
}

void AdviseLargePages([[maybe_unused]] const void* p, [[maybe_unused]] size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kLargePage - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
}

TStringBlocks::~TStringBlocks()
{
    finishBlock();
}

void TStringBlocks::finishBlock()
{
    // (The block's own share is still held: the count does not reach 0 here.)
    if (shares_ > 0)
        block_.data_ptr().d_ptr()->ref_.fetchAndSubRelaxed(shares_);
    shares_ = 0;
    block_ = QString();
    at_ = nullptr;
    left_ = 0;
}

QString TStringBlocks::Make(const char16_t* s, size_t n)
{
    const auto* units = reinterpret_cast<const QChar*>(s);
    if (n == 0 || n + 1 > kBlockUnits / 4)
        return QString(units, qsizetype(n));
    if (left_ < n + 1) {
        finishBlock();
        block_ = QString(qsizetype(kBlockUnits), Qt::Uninitialized);
        at_ = reinterpret_cast<char16_t*>(block_.data());
        left_ = kBlockUnits;
        // Every string takes 2 units at least.
        shares_ = int(kBlockUnits / 2);
        block_.data_ptr().d_ptr()->ref_.fetchAndAddRelaxed(shares_);
    }
    // The units, then a 0 as every string's data have after them.
    char16_t* const to = at_;
    std::copy_n(s, n, to);
    to[n] = u'\0';
    at_ += n + 1;
    left_ -= n + 1;
    // One of the shares taken, for the block's data from `to` on.
    --shares_;
    return QString(QString::DataPointer(block_.data_ptr().d_ptr(), to, qsizetype(n)));
}

bool TBulkAllocationScope::Active()
{
    std::lock_guard lock(scopesLock);
    return scopes > 0;
}

} // namespace kv
