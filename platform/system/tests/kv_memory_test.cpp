#include "kv_memory.h"

#include <gtest/gtest.h>

#include <QTemporaryFile>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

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
