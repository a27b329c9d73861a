#pragma once
// Fast scans over a chunk's text and kind array, shared by the text reader and
// the tag handler. Each one gives exactly the result of the plain loop its
// comment describes (the tests compare them with such loops); they use SSE2
// where the compiler targets it (every x86-64) and plain loops elsewhere.
#include "char_types.h"

#include <QtGlobal>

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kv::scan {

// The kind of a character taken into a word: a defined lower-case letter.
constexpr uint16_t kKindMwu = 770;

// The first index in [from, n) whose unit is c, or -1.
inline qsizetype findUnit(const char16_t* text, qsizetype from, qsizetype n, char16_t c)
{
    qsizetype i = from < 0 ? 0 : from;
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi16(short(c));
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const int m = _mm_movemask_epi8(_mm_cmpeq_epi16(v, want));
        if (m != 0)
            return i + (__builtin_ctz(unsigned(m)) >> 1);
    }
#endif
    for (; i < n; ++i)
        if (text[i] == c)
            return i;
    return -1;
}

// Whether text[from, len) equals want[from, len): for short strings whose first
// units are already known to match (cheaper than a library call).
inline bool sameFrom(const char16_t* text, const char16_t* want, qsizetype from, qsizetype len)
{
    for (; from < len; ++from)
        if (text[from] != want[from])
            return false;
    return true;
}

// The kind of a unit that is neither a surrogate half nor NUL (table is
// charTypeTable()); joinersInWords as for fillChunkKinds below.
inline uint16_t unitKind(const uint16_t* table, char16_t c, bool joinersInWords)
{
    if (joinersInWords && (c == 0x200D || c == 0x200C))
        return c == 0x200D ? C1_DEFINED : C1_DEFINED | C1_ALPHA;
    return table[c];
}

// The kind array of text[0, n): each unit's character type (both units of a
// well-formed surrogate pair that of the pair's code point). A NUL unit becomes
// a space first. With joinersInWords, U+200D is C1_DEFINED and U+200C a
// defined letter, so that joined characters stay inside words.
void fillChunkKinds(char16_t* text, uint16_t* kinds, qsizetype n, bool joinersInWords);

// Settles the characters allowed inside words and numbers, then (when
// `punctuation`) blanks mid-word punctuation, over text[0, n) and its kinds
// (kinds[n] must be readable). `allowed` is a bit per BMP character (1024 words)
// or null for none. In the order of positions 1 .. n-2:
//  - an unmarked "." or "," between digits (the digit before unmarked) becomes
//    part of the number (C1_DIGIT | C1_DEFINED) when middleInNumbers;
//  - else an unmarked non-letter that is allowed, between unmarked letters,
//    becomes a lower-case letter (kKindMwu);
// and then every unmarked punctuation character between letters or digits
// becomes a space (its kind stays).
void settleAllowables(char16_t* text, uint16_t* kinds, qsizetype n, const uint64_t* allowed,
    bool middleInNumbers, bool punctuation);

} // namespace kv::scan
