#pragma once
// Stable radix sort of a zeroed array by a 64-bit key, used where a word list
// orders its rows by frequency and where two lists are merged in word order.
// Call radixSort(v, key, fromBit, toBit, descending, runner): the bits
// fromBit..toBit - 1 of key(x) are sorted on, eight at a time (or as many as
// the first template argument says), on the runner's threads.
#include "word_counting.h" // TZeroedArray
#include "kv_task_runner.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

// Sorts v stably by the bits fromBit..toBit - 1 (0 the lowest) of the 64-bit
// key(x), ascending or descending. kDigitBits bits at a time from the lowest
// (eight, or more for many elements: fewer passes, each scattering to more
// places), each pass counted and scattered in blocks on the runner's threads,
// and a pass skipped where every element has the same digit: linear in the
// elements. The array scattered into is in large pages, faulted in by the
// threads that fill it.
template <int kDigitBits = 8, class T, class Key>
void radixSort(
    TZeroedArray<T>& v, const Key& key, int fromBit, int toBit, bool descending, const kv::TaskRunner& runner)
{
    static_assert(kDigitBits >= 1 && kDigitBits <= 16);
    constexpr size_t kDigits = size_t(1) << kDigitBits;
    const size_t n = v.size();
    const size_t blocks = runner.threads();
    const size_t size = (n + blocks - 1) / blocks;
    TZeroedArray<T> out;
    std::vector<std::array<size_t, kDigits>> at(blocks);
    for (int shift = fromBit; shift < toBit; shift += kDigitBits) {
        runner.run(blocks, [&](size_t b) {
            at[b].fill(0);
            for (size_t i = b * size; i < std::min(n, (b + 1) * size); ++i)
                ++at[b][size_t(key(v[i]) >> shift & (kDigits - 1))];
        });
        // Where each block's elements of each digit go: the digits in the
        // order asked for, and within a digit the blocks in their order.
        size_t next = 0;
        bool oneDigit = false;
        for (size_t i = 0; i < kDigits && !oneDigit; ++i) {
            const size_t digit = descending ? kDigits - 1 - i : i;
            size_t all = 0;
            for (size_t b = 0; b < blocks; ++b) {
                const size_t count = at[b][digit];
                at[b][digit] = next;
                next += count;
                all += count;
            }
            oneDigit = all == n;
        }
        if (oneDigit)
            continue;
        if (out.size() != n)
            out = TZeroedArray<T>(n);
        runner.run(blocks, [&](size_t b) {
            for (size_t i = b * size; i < std::min(n, (b + 1) * size); ++i)
                out[at[b][size_t(key(v[i]) >> shift & (kDigits - 1))]++] = v[i];
        });
        std::swap(v, out);
    }
}
