#pragma once
// Stable radix sort of a zeroed array by a 64-bit key, used where a word list
// orders its rows by frequency. Call radixSort(v, key, fromBit, toBit,
// descending, runner): the bits fromBit..toBit - 1 of key(x) are sorted on,
// eight at a time (or as many as the first template argument says), on the
// runner's threads. radixSortOnOneThread sorts a span ascending on the calling
// thread, through a scratch span of the same length (where two lists are
// merged, each part of the rows in word order).
#include "word_counting.h" // TZeroedArray
#include "kv_task_runner.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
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

// Sorts v stably and ascending by the 64-bit key(x), eight bits at a time
// from the lowest, through scratch (as long as v). Only the bytes in which
// keys differ take a pass: keys that differ in few bytes (or share their high
// ones) cost few passes. The sorted things end in v.
template <class T, class Key> void radixSortOnOneThread(std::span<T> v, std::span<T> scratch, const Key& key)
{
    const size_t n = v.size();
    if (n < 2)
        return;
    uint64_t all = ~uint64_t(0), any = 0;
    for (const T& x : v) {
        all &= key(x);
        any |= key(x);
    }
    const uint64_t differing = all ^ any;
    T* from = v.data();
    T* to = scratch.data();
    for (int shift = 0; shift < 64 && differing >> shift; shift += 8) {
        if (!(differing >> shift & 0xFF))
            continue;
        std::array<size_t, 256> at {};
        for (size_t i = 0; i < n; ++i)
            ++at[size_t(key(from[i]) >> shift & 0xFF)];
        for (size_t d = 0, next = 0; d < 256; ++d)
            next += std::exchange(at[d], next);
        for (size_t i = 0; i < n; ++i)
            to[at[size_t(key(from[i]) >> shift & 0xFF)]++] = from[i];
        std::swap(from, to);
    }
    if (from != v.data())
        std::copy(from, from + n, v.data());
}
