// Rows made many to a block: each row keeps its place whatever thread made it,
// and a block goes once its last row does, given back on any thread; pieces
// of any size the same.
#include "zudoverance_row_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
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

namespace {
struct TPieceTag;
using TTestPieces = kv::TBlockPieces<TPieceTag>;
} // namespace

TEST(RowBlocks, PiecesOfAnySizeKeepTheirBytesAndGoWithTheirRegion)
{
    const size_t blocksBefore = TTestPieces::Blocks(), regionsBefore = TTestPieces::Regions();
    // Small pieces, pieces near the largest taken from blocks, and pieces
    // larger than a block, mixed, over more than one region.
    const size_t sizes[] = { 8, 30, 288, 614, TTestPieces::kMaxPiece, TTestPieces::kMaxPiece + 1,
        TTestPieces::kBlockBytes + 4096, 3000, 1 };
    struct TPiece {
        unsigned char* at;
        size_t bytes;
    };
    std::vector<TPiece> pieces;
    std::thread([&] {
        size_t blockBytes = 0;
        for (size_t i = 0; blockBytes < TTestPieces::kBlockBytes * (TTestPieces::kRegionBlocks + 2); ++i) {
            const size_t bytes = sizes[i % std::size(sizes)];
            auto* at = static_cast<unsigned char*>(TTestPieces::Allocate(bytes));
            ASSERT_EQ(reinterpret_cast<uintptr_t>(at) % alignof(void*), 0u);
            std::memset(at, int(i % 251), bytes);
            pieces.push_back({ at, bytes });
            if (bytes <= TTestPieces::kMaxPiece)
                blockBytes += TTestPieces::PieceBytes(bytes);
        }
        EXPECT_GE(TTestPieces::Regions() - regionsBefore, 2u);
    }).join();
    // Each piece holds what was written into it: none overlaps another.
    for (size_t i = 0; i < pieces.size(); ++i) {
        const unsigned char* at = pieces[i].at;
        ASSERT_TRUE(std::all_of(at, at + pieces[i].bytes, [i](unsigned char c) { return c == i % 251; }))
            << "piece " << i << " of " << pieces[i].bytes << " bytes";
    }
    // The thread is gone; its blocks and regions go with their last pieces.
    for (size_t i = 1; i < pieces.size(); ++i)
        TTestPieces::Free(pieces[i].at, pieces[i].bytes);
    EXPECT_EQ(TTestPieces::Blocks() - blocksBefore, 1u);
    EXPECT_EQ(TTestPieces::Regions() - regionsBefore, 1u);
    TTestPieces::Free(pieces[0].at, pieces[0].bytes);
    EXPECT_EQ(TTestPieces::Blocks(), blocksBefore);
    EXPECT_EQ(TTestPieces::Regions(), regionsBefore);
}
