#include "kv_memory.h"
#include "kv_page_arena.h"

#include <gtest/gtest.h>

#include <QTemporaryFile>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <string>
#include <thread>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// The VmFlags of the mapping that starts at `start`, from /proc/self/smaps.
std::string flagsOfMapping(const void* start)
{
    char head[32];
    std::snprintf(head, sizeof head, "%lx-", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(start)));
    std::ifstream smaps("/proc/self/smaps");
    std::string row;
    bool inside = false;
    while (std::getline(smaps, row)) {
        if (row.rfind(head, 0) == 0)
            inside = true;
        else if (inside && row.rfind("VmFlags:", 0) == 0)
            return row;
    }
    return {};
}

// The VmFlags of the mapping that holds p.
std::string flagsAt(const void* p)
{
    const auto at = reinterpret_cast<uintptr_t>(p);
    std::ifstream smaps("/proc/self/smaps");
    std::string row;
    bool inside = false;
    while (std::getline(smaps, row)) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(row.c_str(), "%lx-%lx ", &from, &to) == 2)
            inside = at >= from && at < to;
        else if (inside && row.rfind("VmFlags:", 0) == 0)
            return row;
    }
    return {};
}

// A thread's heap as the allocator lays it out: a reservation of 64 MB,
// aligned to its size, inaccessible but for its first part (usable), with
// inaccessible memory beyond it on either side.
struct TReservedHeap {
    static constexpr size_t kReservation = size_t(64) << 20, kPart = size_t(8) << 20;
    TReservedHeap()
    {
        reserved = mmap(nullptr, 3 * kReservation, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (reserved == MAP_FAILED)
            return;
        heap = reinterpret_cast<char*>(
            (reinterpret_cast<uintptr_t>(reserved) + kReservation - 1) & ~uintptr_t(kReservation - 1));
        if (mprotect(heap, kPart, PROT_READ | PROT_WRITE) != 0)
            heap = nullptr;
    }
    ~TReservedHeap()
    {
        if (reserved != MAP_FAILED)
            munmap(reserved, 3 * kReservation);
    }
    void* reserved = MAP_FAILED;
    char* heap = nullptr;
};

} // namespace

TEST(LargePageAdvisor, AdvisesTheAnonymousMappingOfANewStretchOnlyOnce)
{
    const size_t size = size_t(8) << 20;
    void* anon = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(anon, MAP_FAILED);
    EXPECT_EQ(flagsOfMapping(anon).find(" hg"), std::string::npos);

    kv::TLargePageAdvisor advisor;
    advisor.Note(static_cast<char*>(anon) + 4096);
    EXPECT_EQ(advisor.Advised(), 1);
    EXPECT_NE(flagsOfMapping(anon).find(" hg"), std::string::npos) << flagsOfMapping(anon);
    // The same stretch again: nothing more is looked up or advised.
    advisor.Note(static_cast<char*>(anon) + 8192);
    EXPECT_EQ(advisor.Advised(), 1);
    munmap(anon, size);
}

// A thread's heap lies in a reservation of 64 MB of its own, inaccessible
// past what it uses, and grows by making more of it usable: advised once,
// the whole reservation is, so that what the heap grows by is advised with
// no look-up, and the mappings beyond the reservation are left alone.
TEST(LargePageAdvisor, AdvisesTheRestOfAHeapsReservation)
{
    const TReservedHeap reserved;
    ASSERT_NE(reserved.heap, nullptr);
    char* const heap = reserved.heap;
    constexpr size_t kReservation = TReservedHeap::kReservation, kPart = TReservedHeap::kPart;

    kv::TLargePageAdvisor advisor;
    advisor.Note(heap + 4096);
    EXPECT_EQ(advisor.Advised(), 1);
    EXPECT_NE(flagsOfMapping(heap).find(" hg"), std::string::npos) << flagsOfMapping(heap);
    // The heap grows: what it grew by is advised with what it had.
    ASSERT_EQ(mprotect(heap + kPart, kPart, PROT_READ | PROT_WRITE), 0);
    EXPECT_NE(flagsOfMapping(heap).find(" hg"), std::string::npos) << flagsOfMapping(heap);
    EXPECT_EQ(flagsOfMapping(heap + kPart), "");
    advisor.Note(heap + kPart + 64);
    EXPECT_EQ(advisor.Advised(), 1);
    // Past the reservation, nothing.
    EXPECT_EQ(flagsOfMapping(heap + kReservation).find(" hg"), std::string::npos)
        << flagsOfMapping(heap + kReservation);
}

// Pages touched before the advice (a new heap's own records) would leave
// their large page to be filled 4 KB at a time: it is made whole at once,
// where the system can, and untouched large pages are left to be faulted in.
TEST(LargePageAdvisor, MakesTouchedLargePagesWhole)
{
    constexpr size_t kLarge = size_t(2) << 20, kSize = 4 * kLarge;
    void* reserved = mmap(nullptr, kSize + kLarge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(reserved, MAP_FAILED);
    const auto at = (reinterpret_cast<uintptr_t>(reserved) + kLarge - 1) & ~uintptr_t(kLarge - 1);
    char* heap = reinterpret_cast<char*>(at);
    const auto residentPages = [&](char* from) {
        std::vector<unsigned char> in(kLarge / 4096);
        EXPECT_EQ(mincore(from, kLarge, in.data()), 0);
        return std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; });
    };
    heap[kLarge] = 1; // the second large page: one page of 4 KB
    heap[3 * kLarge + 8192] = 1; // the fourth
    ASSERT_EQ(residentPages(heap + kLarge), 1);
    kv::TLargePageAdvisor advisor;
    advisor.Note(heap + kLarge + 64);
    EXPECT_EQ(advisor.Advised(), 1);
    if (residentPages(heap + kLarge) == 1) {
        munmap(reserved, kSize + kLarge);
        GTEST_SKIP() << "the system does not make large pages on request";
    }
    EXPECT_EQ(residentPages(heap + kLarge), int(kLarge / 4096));
    EXPECT_EQ(residentPages(heap + 3 * kLarge), int(kLarge / 4096));
    EXPECT_EQ(residentPages(heap + 2 * kLarge), 0);
    EXPECT_EQ(heap[kLarge], 1);
    EXPECT_EQ(heap[3 * kLarge + 8192], 1);
    munmap(reserved, kSize + kLarge);
}

TEST(LargePageAdvisor, LeavesMappingsOfFilesAndReadOnlyMemoryAlone)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.resize(1 << 20));
    void* mapped = mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE, int(file.handle()), 0);
    ASSERT_NE(mapped, MAP_FAILED);
    void* readOnly = mmap(nullptr, 1 << 20, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(readOnly, MAP_FAILED);

    kv::TLargePageAdvisor forFile, forReadOnly;
    forFile.Note(mapped);
    forReadOnly.Note(readOnly);
    EXPECT_EQ(forFile.Advised(), 0);
    EXPECT_EQ(forReadOnly.Advised(), 0);
    EXPECT_EQ(flagsOfMapping(mapped).find(" hg"), std::string::npos);
    EXPECT_EQ(flagsOfMapping(readOnly).find(" hg"), std::string::npos);
    munmap(mapped, 1 << 20);
    munmap(readOnly, 1 << 20);
}

// Heaps that no thread noted (those of short-lived workers, taken over from
// threads gone) are advised, with the rest of their reservations, when a
// scope opens; what lies beyond a reservation is left alone.
TEST(BulkAllocationScope, AdvisesTheThreadHeapsThatExist)
{
    const TReservedHeap reserved;
    ASSERT_NE(reserved.heap, nullptr);
    char* const heap = reserved.heap;
    constexpr size_t kReservation = TReservedHeap::kReservation;
    EXPECT_EQ(flagsAt(heap).find(" hg"), std::string::npos);
    {
        const kv::TBulkAllocationScope scope;
    }
    EXPECT_NE(flagsAt(heap).find(" hg"), std::string::npos) << flagsAt(heap);
    EXPECT_NE(flagsAt(heap + kReservation - 1).find(" hg"), std::string::npos) << flagsAt(heap + kReservation - 1);
    EXPECT_EQ(flagsAt(heap + kReservation).find(" hg"), std::string::npos) << flagsAt(heap + kReservation);
    EXPECT_EQ(flagsAt(heap - 1).find(" hg"), std::string::npos) << flagsAt(heap - 1);
}

TEST(BulkAllocationScope, LastsUntilTheLastNestedScopeEnds)
{
    EXPECT_FALSE(kv::TBulkAllocationScope::Active());
    {
        const kv::TBulkAllocationScope outer;
        {
            const kv::TBulkAllocationScope inner;
            EXPECT_TRUE(kv::TBulkAllocationScope::Active());
        }
        EXPECT_TRUE(kv::TBulkAllocationScope::Active());
    }
    EXPECT_FALSE(kv::TBulkAllocationScope::Active());
}

// Strings made in shared blocks read as the units they were made of (each with
// the 0 after it that the units of every string have), stay as they are when
// another string of their block is changed, appended to or goes, and outlive
// the maker and the thread that made them.
TEST(StringBlocks, StringsStayTheirOwnWhileSharingBlocks)
{
    std::vector<std::u16string> words;
    for (size_t n : { size_t(1), size_t(7), size_t(0), size_t(3), kv::TStringBlocks::kBlockUnits / 4 - 1,
             kv::TStringBlocks::kBlockUnits / 4, size_t(5000), size_t(12) })
        words.emplace_back(n, char16_t(u'a' + words.size()));
    for (int i = 0; i < 3000; ++i) // fills many blocks
        words.push_back(u"w" + std::u16string(size_t(i % 37), u'x') + char16_t(u'0' + i % 10));
    std::vector<QString> made;
    std::thread([&] {
        kv::TStringBlocks blocks;
        for (const std::u16string& w : words)
            made.push_back(blocks.Make(w.data(), w.size()));
    }).join();
    ASSERT_EQ(made.size(), words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        ASSERT_EQ(made[i].size(), qsizetype(words[i].size())) << i;
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(made[i].utf16()), words[i].size() + 1),
            words[i] + u'\0')
            << i;
    }
    // Changing strings in the middle of blocks, and letting others go.
    for (size_t i = 9; i < made.size(); i += 3) {
        made[i][0] = u'W';
        made[i + 1].append(u"-and-more");
        made[i + 2] = QString();
    }
    for (size_t i = 0; i < made.size(); ++i) {
        std::u16string want = i < 9 || (i - 9) % 3 == 0 ? words[i] : (i - 9) % 3 == 1 ? words[i] + u"-and-more" : u"";
        if (i >= 9 && (i - 9) % 3 == 0)
            want[0] = u'W';
        EXPECT_EQ(made[i], QString::fromStdU16String(want)) << i;
    }
    // The last strings of their blocks may grow and shrink in place.
    made.erase(made.begin() + 1, made.end());
    made[0].append(QString(100, u'z'));
    made[0].squeeze();
    EXPECT_EQ(made[0], QString::fromStdU16String(words[0]) + QString(100, u'z'));
}

// What the main heap grows by is a mapping of its own: advised when asked,
// and only what it grew by (the rest was advised before).
TEST(MainHeap, AdvisesWhatTheHeapGrewBy)
{
    kv::AdviseMainHeap();
    // A block of the main heap (tests run on the main thread), not mapped on
    // its own, larger than what the heap keeps free: the heap grows for it.
    auto* const before = static_cast<char*>(sbrk(0));
    mallopt(M_MMAP_MAX, 0);
    void* block = std::malloc(size_t(256) << 20);
    mallopt(M_MMAP_MAX, 65536);
    ASSERT_NE(block, nullptr);
    auto* const after = static_cast<char*>(sbrk(0));
    if (after < before + (8 << 20)) {
        std::free(block);
        GTEST_SKIP() << "the heap does not grow at the break here";
    }
    char* const grown = before + (4 << 20);
    EXPECT_EQ(flagsAt(grown).find(" hg"), std::string::npos) << flagsAt(grown);
    kv::AdviseMainHeap();
    EXPECT_NE(flagsAt(grown).find(" hg"), std::string::npos) << flagsAt(grown);
    EXPECT_NE(flagsAt(after - 1).find(" hg"), std::string::npos) << flagsAt(after - 1);
    std::free(block);
}

// An array that grows past a large page lies in memory advised for large
// pages, however it got there (grown in place or moved).
TEST(GrowingArray, GrowsInAdvisedMemoryPastALargePage)
{
    TGrowingArray<uint32_t> a;
    const uint32_t some[1024] = {};
    a.append(some, some + 1024);
    EXPECT_EQ(flagsAt(a.data()).find(" hg"), std::string::npos) << flagsAt(a.data());
    while (a.bytes() < (size_t(8) << 20))
        a.append(some, some + 1024);
    EXPECT_NE(flagsAt(a.data()).find(" hg"), std::string::npos) << flagsAt(a.data());
    EXPECT_NE(flagsAt(a.data() + a.size() - 1).find(" hg"), std::string::npos);
}

TEST(ReadyPages, FaultsFreshPagesInAsPlainWritesDo)
{
    // A read before the write would map the shared zero page and then fault
    // again to replace it (flushing every processor's translations): twice
    // the faults of writing each page.
    constexpr size_t kBytes = size_t(4) << 20;
    const auto fresh = [] {
        void* p = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED)
            madvise(p, kBytes, MADV_NOHUGEPAGE); // small pages: many faults to count
        return p;
    };
    const auto faults = [] {
        rusage u {};
        getrusage(RUSAGE_THREAD, &u);
        return u.ru_minflt;
    };
    void* written = fresh();
    void* readied = fresh();
    ASSERT_NE(written, MAP_FAILED);
    ASSERT_NE(readied, MAP_FAILED);
    long before = faults();
    for (size_t at = 0; at < kBytes; at += 4096)
        static_cast<volatile char*>(written)[at] = 1;
    const long byWrites = faults() - before;
    before = faults();
    ReadyPages(readied, kBytes);
    const long byReadying = faults() - before;
    EXPECT_GT(byWrites, 0);
    EXPECT_LE(byReadying, byWrites + byWrites / 8 + 8) << byWrites;
    munmap(written, kBytes);
    munmap(readied, kBytes);
}
