#pragma once
// Stable radix sort of a zeroed array by a 64-bit key, used where a word list
// orders its rows by frequency and where two lists are merged in word order.
// Call radixSort(v, key, fromBit, toBit, descending, runner): the bits
// fromBit..toBit - 1 of key(x) are sorted on, eight at a time, on the
// runner's threads.
#include "word_counting.h" // TZeroedArray
#include "kv_task_runner.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

// Sorts v stably by the bits fromBit..toBit - 1 (0 the lowest) of the 64-bit
// key(x), ascending or descending. Eight bits at a time from the lowest, each
// pass counted and scattered in blocks on the runner's threads, and a pass
// skipped where every element has the same eight bits: linear in the elements.
// The array scattered into is in large pages, faulted in by the threads that
// fill it.
template <class T, class Key>
void radixSort(
    TZeroedArray<T>& v, const Key& key, int fromBit, int toBit, bool descending, const kv::TaskRunner& runner)
{
    const size_t n = v.size();
    const size_t blocks = runner.threads();
    const size_t size = (n + blocks - 1) / blocks;
    TZeroedArray<T> out;
    std::vector<std::array<size_t, 256>> at(blocks);
    for (int shift = fromBit; shift < toBit; shift += 8) {
        runner.run(blocks, [&](size_t b) {
            at[b].fill(0);
            for (size_t i = b * size; i < std::min(n, (b + 1) * size); ++i)
                ++at[b][size_t(key(v[i]) >> shift & 0xFF)];
        });
        // Where each block's elements of each byte go: the bytes in the
        // order asked for, and within a byte the blocks in their order.
        size_t next = 0;
        bool oneByte = false;
        for (size_t i = 0; i < 256 && !oneByte; ++i) {
            const size_t byte = descending ? 255 - i : i;
            size_t all = 0;
            for (size_t b = 0; b < blocks; ++b) {
                const size_t count = at[b][byte];
                at[b][byte] = next;
                next += count;
                all += count;
            }
            oneByte = all == n;
        }
        if (oneByte)
            continue;
        if (out.size() != n)
            out = TZeroedArray<T>(n);
        runner.run(blocks, [&](size_t b) {
            for (size_t i = b * size; i < std::min(n, (b + 1) * size); ++i)
                out[at[b][size_t(key(v[i]) >> shift & 0xFF)]++] = v[i];
        });
        std::swap(v, out);
    }
}
