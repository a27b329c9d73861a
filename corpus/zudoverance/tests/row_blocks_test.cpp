// Rows made many to a block: each row keeps its place whatever thread made it,
// and a block goes once its last row does, given back on any thread.
#include "zudoverance_row_blocks.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

struct TTestRow : kv::TMadeInBlocks<TTestRow> {
    explicit TTestRow(uint64_t v)
        : value(v)
    {
    }
    uint64_t value;
    uint64_t spare[4] = {};
};
static_assert(sizeof(TTestRow) == 40);
using TTestBlocks = kv::TRowBlocks<sizeof(TTestRow), TTestRow>;

} // namespace

TEST(RowBlocks, ABlockGoesWithItsLastRowOnAnyThread)
{
    const size_t before = TTestBlocks::Blocks();
    // Each thread fills two blocks and part of a third, and ends.
    const size_t perThread = TTestBlocks::RowsPerBlock() * 2 + 7;
    constexpr size_t kThreads = 3;
    std::vector<std::vector<std::unique_ptr<TTestRow>>> made(kThreads);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < perThread; ++i)
                made[t].push_back(std::make_unique<TTestRow>(t * 1000000 + i));
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(TTestBlocks::Blocks() - before, kThreads * 3);
    std::set<const void*> places;
    for (size_t t = 0; t < kThreads; ++t)
        for (size_t i = 0; i < perThread; ++i) {
            ASSERT_EQ(made[t][i]->value, t * 1000000 + i);
            places.insert(made[t][i].get());
        }
    EXPECT_EQ(places.size(), kThreads * perThread);
    // Every row given back here but the first thread's first: its block alone stays.
    for (size_t t = 0; t < kThreads; ++t)
        for (size_t i = t == 0 ? 1 : 0; i < perThread; ++i)
            made[t][i].reset();
    EXPECT_EQ(TTestBlocks::Blocks() - before, 1u);
    EXPECT_EQ(made[0][0]->value, 0u);
    made[0][0].reset();
    EXPECT_EQ(TTestBlocks::Blocks(), before);
}

TEST(RowBlocks, TheFillingThreadKeepsItsBlockUntilItIsFull)
{
    const size_t before = TTestBlocks::Blocks();
    // On a thread of its own, which fills no block yet.
    std::thread([before] {
        // Rows made and given back on this thread: the block it fills stays, and
        // the next rows go on filling it.
        auto first = std::make_unique<TTestRow>(1);
        first.reset();
        EXPECT_EQ(TTestBlocks::Blocks() - before, 1u);
        std::vector<std::unique_ptr<TTestRow>> rows;
        for (size_t i = 0; i + 1 < TTestBlocks::RowsPerBlock(); ++i)
            rows.push_back(std::make_unique<TTestRow>(i));
        EXPECT_EQ(TTestBlocks::Blocks() - before, 1u);
        // Full: the next row takes a new block, and the full one goes with its rows.
        rows.push_back(std::make_unique<TTestRow>(0));
        EXPECT_EQ(TTestBlocks::Blocks() - before, 2u);
        rows.pop_back();
        rows.clear();
        EXPECT_EQ(TTestBlocks::Blocks() - before, 1u);
    }).join();
    // The thread's end lets its block go.
    EXPECT_EQ(TTestBlocks::Blocks(), before);
}
