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

// The first index in [from, n) whose unit may end a sentence or open a tag:
// ".", "!", "?", "<" or any unit from U+0589 on; n when there is none.
inline qsizetype findStopOrTag(const char16_t* text, qsizetype from, qsizetype n)
{
    qsizetype i = from < 0 ? 0 : from;
#if defined(__SSE2__)
    const __m128i dot = _mm_set1_epi16(short(u'.')), bang = _mm_set1_epi16(short(u'!'));
    const __m128i ask = _mm_set1_epi16(short(u'?')), open = _mm_set1_epi16(short(u'<'));
    const __m128i below = _mm_set1_epi16(short(0x0588));
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, dot), _mm_cmpeq_epi16(v, bang)),
                _mm_or_si128(_mm_cmpeq_epi16(v, ask), _mm_cmpeq_epi16(v, open))),
            // v > U+0588: what is left after subtracting U+0588 (unsigned, at least 0) is not 0
            _mm_andnot_si128(
                _mm_cmpeq_epi16(_mm_subs_epu16(v, below), _mm_setzero_si128()), _mm_set1_epi16(-1)));
        const int m = _mm_movemask_epi8(hit);
        if (m != 0)
            return i + (__builtin_ctz(unsigned(m)) >> 1);
    }
#endif
    for (; i < n; ++i) {
        const char16_t c = text[i];
        if (c == u'.' || c == u'!' || c == u'?' || c == u'<' || c >= 0x0589)
            return i;
    }
    return n;
}

// The length of the run of kinds from `from` on (within [from, n)) whose bits
// under mask are want.
inline qsizetype kindRun(const uint16_t* kinds, qsizetype from, qsizetype n, uint16_t mask, uint16_t want)
{
    qsizetype i = from < 0 ? 0 : from;
#if defined(__SSE2__)
    const __m128i m = _mm_set1_epi16(short(mask)), w = _mm_set1_epi16(short(want));
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kinds + i));
        const unsigned other = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, m), w))) & 0xFFFFu;
        if (other != 0)
            return i + (__builtin_ctz(other) >> 1) - from;
    }
#endif
    while (i < n && (kinds[i] & mask) == want)
        ++i;
    return i - from;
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

#if defined(__SSE2__)
// The kinds of 16 ASCII bytes (each 1..127) worked out from their ranges, into
// k[0, 16): the kinds charTypeTable() gives them whenever asciiKindsByRanges()
// answers true (callers use the table otherwise).
inline void asciiKinds16(__m128i v, uint16_t* k)
{
    const auto in = [v](char lo, char hi) {
        return _mm_and_si128(
            _mm_cmpgt_epi8(v, _mm_set1_epi8(char(lo - 1))), _mm_cmplt_epi8(v, _mm_set1_epi8(char(hi + 1))));
    };
    const auto is = [v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    const auto flag = [](__m128i m, int f) { return _mm_and_si128(m, _mm_set1_epi8(char(f))); };
    const __m128i upper = in('A', 'Z'), lower = in('a', 'z'), digit = in('0', '9');
    const __m128i alnum = _mm_or_si128(_mm_or_si128(upper, lower), digit);
    const __m128i xdigit = _mm_or_si128(digit, _mm_or_si128(in('A', 'F'), in('a', 'f')));
    const __m128i blank = _mm_or_si128(is('\t'), is(' '));
    const __m128i space = _mm_or_si128(in('\t', '\r'), is(' '));
    const __m128i cntrl = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(' ')), is(127));
    const __m128i punct = _mm_andnot_si128(alnum, in('!', '~'));
    const __m128i lo = _mm_or_si128(_mm_or_si128(_mm_or_si128(flag(upper, C1_UPPER), flag(lower, C1_LOWER)),
                                        _mm_or_si128(flag(digit, C1_DIGIT), flag(space, C1_SPACE))),
        _mm_or_si128(_mm_or_si128(flag(punct, C1_PUNCT), flag(cntrl, C1_CNTRL)),
            _mm_or_si128(flag(blank, C1_BLANK), flag(xdigit, C1_XDIGIT))));
    const __m128i hi
        = _mm_or_si128(flag(_mm_or_si128(upper, lower), C1_ALPHA >> 8), _mm_set1_epi8(char(C1_DEFINED >> 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(k), _mm_unpacklo_epi8(lo, hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(k + 8), _mm_unpackhi_epi8(lo, hi));
}

// Whether asciiKinds16 gives the table's kind for every byte 1..127 (checked once).
bool asciiKindsByRanges();
#endif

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
