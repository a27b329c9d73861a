#include "chunk_scans.h"

#include "tag_handler.h"
#include "char_types.h"

#include <algorithm>

namespace kv::scan {

namespace {

constexpr uint16_t kKindNumberMiddle = C1_DIGIT | C1_DEFINED;

// The kind of the unit at i (of both units when a surrogate pair starts there), as
// the plain loop gives it; i moves past what was done.
inline void kindOfOne(
    char16_t* t, uint16_t* k, qsizetype& i, qsizetype n, bool joiners, const uint16_t* table)
{
    char16_t c = t[i];
    if (c < 0x200C) {
        if (c == 0)
            t[i] = c = u' ';
        k[i++] = table[c];
        return;
    }
    if ((c & 0xFC00) == 0xD800 && i + 1 < n && (t[i + 1] & 0xFC00) == 0xDC00) {
        const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(t[i + 1]) - 0xDC00);
        k[i] = k[i + 1] = codePointType(cp);
        i += 2;
    } else {
        k[i] = unitKind(table, c, joiners);
        ++i;
    }
}

// Flag bits of 64 kinds from `at` on; positions at or beyond n are clear.
struct Bits {
    uint64_t alpha = 0, digit = 0, marked = 0, punct = 0;
};

Bits bitsOf(const uint16_t* k, qsizetype at, qsizetype n)
{
    Bits b;
#if defined(__SSE2__)
    if (at + 64 <= n) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i fa = _mm_set1_epi16(short(C1_ALPHA)), fd = _mm_set1_epi16(short(C1_DIGIT)),
                      fm = _mm_set1_epi16(short(kKindMarked)), fp = _mm_set1_epi16(short(C1_PUNCT));
        const auto clear16 = [&](__m128i x, __m128i y, __m128i f) {
            // 16 bits, one per kind, set where the flag is clear.
            const __m128i cx = _mm_cmpeq_epi16(_mm_and_si128(x, f), zero);
            const __m128i cy = _mm_cmpeq_epi16(_mm_and_si128(y, f), zero);
            return uint64_t(uint32_t(_mm_movemask_epi8(_mm_packs_epi16(cx, cy))));
        };
        for (int g = 0; g < 4; ++g) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + at + 16 * g));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + at + 16 * g + 8));
            b.alpha |= clear16(x, y, fa) << (16 * g);
            b.digit |= clear16(x, y, fd) << (16 * g);
            b.marked |= clear16(x, y, fm) << (16 * g);
            b.punct |= clear16(x, y, fp) << (16 * g);
        }
        b.alpha = ~b.alpha;
        b.digit = ~b.digit;
        b.marked = ~b.marked;
        b.punct = ~b.punct;
        return b;
    }
#endif
    const qsizetype m = std::min<qsizetype>(64, n - at);
    for (qsizetype j = 0; j < m; ++j) {
        const uint16_t v = k[at + j];
        b.alpha |= uint64_t((v & C1_ALPHA) != 0) << j;
        b.digit |= uint64_t((v & C1_DIGIT) != 0) << j;
        b.marked |= uint64_t((v & kKindMarked) != 0) << j;
        b.punct |= uint64_t((v & C1_PUNCT) != 0) << j;
    }
    return b;
}

inline uint64_t flagAt(const uint16_t* k, qsizetype p, qsizetype n, uint16_t flag)
{
    return p >= 0 && p < n && (k[p] & flag) ? 1 : 0;
}

// Bits of the block at `at` for positions 1 .. n-2.
inline uint64_t innerRange(qsizetype at, qsizetype n)
{
    const qsizetype lo = std::max<qsizetype>(1 - at, 0);
    const qsizetype hi = std::min<qsizetype>(n - 1 - at, 64);
    if (hi <= lo)
        return 0;
    const uint64_t upTo = hi >= 64 ? ~uint64_t(0) : (uint64_t(1) << hi) - 1;
    return upTo & ~((uint64_t(1) << lo) - 1);
}

// At most this many units are looked for at once by unitsAmong.
constexpr int kMostUnitsAmong = 8;

// Bits of the block at `at` (within [0, n)) whose unit is one of wanted[0, count).
uint64_t unitsAmong(const char16_t* t, qsizetype at, qsizetype n, const char16_t* wanted, int count)
{
    uint64_t m = 0;
#if defined(__SSE2__)
    if (at + 64 <= n) {
        __m128i want[kMostUnitsAmong];
        for (int c = 0; c < count; ++c)
            want[c] = _mm_set1_epi16(short(wanted[c]));
        const auto eight = [&](qsizetype from) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + from));
            __m128i hit = _mm_setzero_si128();
            for (int c = 0; c < count; ++c)
                hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, want[c]));
            return hit;
        };
        for (int g = 0; g < 4; ++g) {
            const __m128i both = _mm_packs_epi16(eight(at + 16 * g), eight(at + 16 * g + 8));
            m |= uint64_t(uint32_t(_mm_movemask_epi8(both))) << (16 * g);
        }
        return m;
    }
#endif
    const qsizetype end = std::min<qsizetype>(n, at + 64);
    for (qsizetype i = at; i < end; ++i)
        for (int c = 0; c < count; ++c)
            if (t[i] == wanted[c]) {
                m |= uint64_t(1) << (i - at);
                break;
            }
    return m;
}

} // namespace

#if defined(__SSE2__)
bool asciiKindsByRanges()
{
    static const bool same = [] {
        const uint16_t* table = charTypeTable();
        for (int from = 1; from < 128; from += 16) {
            alignas(16) char bytes[16];
            uint16_t kinds[16];
            for (int j = 0; j < 16; ++j)
                bytes[j] = char(std::min(from + j, 127));
            asciiKinds16(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes)), kinds);
            for (int j = 0; j < 16; ++j)
                if (kinds[j] != table[uint8_t(bytes[j])])
                    return false;
        }
        return true;
    }();
    return same;
}
#endif

void fillChunkKinds(char16_t* t, uint16_t* k, qsizetype n, bool joinersInWords)
{
    const uint16_t* table = charTypeTable();
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight units at a time while none is NUL or at or above U+200C (surrogates,
    // joiners): their kinds come straight from the table.
    const __m128i one = _mm_set1_epi16(1), flip = _mm_set1_epi16(short(0x8000)),
                  limit = _mm_set1_epi16(short(0x200B ^ 0x8000));
    while (i + 8 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        const __m128i below = _mm_cmplt_epi16(_mm_xor_si128(_mm_sub_epi16(v, one), flip), limit);
        if (_mm_movemask_epi8(below) == 0xFFFF) {
            for (int j = 0; j < 8; ++j)
                k[i + j] = table[t[i + j]];
            i += 8;
            continue;
        }
        const qsizetype end = i + 8;
        while (i < end)
            kindOfOne(t, k, i, n, joinersInWords, table);
    }
#endif
    while (i < n)
        kindOfOne(t, k, i, n, joinersInWords, table);
}

void settleAllowables(
    char16_t* t, uint16_t* k, qsizetype n, const uint64_t* allowed, bool middleInNumbers, bool punctuation)
{
    if (n < 3)
        return;
    const bool allowing = middleInNumbers || allowed;
    // One position of the first step, exactly as a plain loop does it.
    const auto allow = [&](qsizetype i) {
        if (k[i] & kKindMarked)
            return;
        if (middleInNumbers && (t[i] == u'.' || t[i] == u',') && (k[i - 1] & C1_DIGIT)
            && (k[i + 1] & C1_DIGIT) && !(k[i - 1] & kKindMarked))
            k[i] = kKindNumberMiddle;
        else if (k[i] & C1_ALPHA)
            return;
        else if (allowed && (k[i - 1] & C1_ALPHA) && (k[i + 1] & C1_ALPHA) && !(k[i - 1] & kKindMarked)
            && !(k[i + 1] & kKindMarked) && (allowed[t[i] >> 6] >> (t[i] & 63) & 1))
            k[i] = kKindMwu;
    };
    // The first step over a block. A position can change only when it is
    // unmarked and followed by a digit (numbers) or is a non-letter followed by
    // a letter; the following kind is still unchanged when the position's turn
    // comes, so the block's flags pick every such position in advance. Answers
    // whether a kind changed.
    const auto allowBlock = [&](qsizetype at, const Bits& b) {
        const uint64_t nextAlpha = (b.alpha >> 1) | (flagAt(k, at + 64, n, C1_ALPHA) << 63);
        const uint64_t nextDigit = (b.digit >> 1) | (flagAt(k, at + 64, n, C1_DIGIT) << 63);
        const uint64_t numberSpots = middleInNumbers ? nextDigit : 0;
        uint64_t cand = ~b.marked & (numberSpots | (allowed ? ~b.alpha & nextAlpha : 0)) & innerRange(at, n);
        bool changed = false;
        for (; cand; cand &= cand - 1) {
            const int j = __builtin_ctzll(cand);
            const qsizetype i = at + j;
            if (!(numberSpots >> j & 1) && !(allowed[t[i] >> 6] >> (t[i] & 63) & 1))
                continue; // only an allowed character can become a letter here
            const uint16_t before = k[i];
            allow(i);
            changed |= k[i] != before;
        }
        return changed;
    };
    // The second step over a block whose kinds and the next one are settled.
    const auto punctuationBlock = [&](qsizetype at, const Bits& b) {
        const uint64_t either = b.alpha | b.digit;
        const uint64_t prev = (either << 1) | flagAt(k, at - 1, n, C1_ALPHA | C1_DIGIT);
        const uint64_t next = (either >> 1) | (flagAt(k, at + 64, n, C1_ALPHA | C1_DIGIT) << 63);
        for (uint64_t cand = b.punct & ~b.marked & prev & next & innerRange(at, n); cand; cand &= cand - 1)
            t[at + __builtin_ctzll(cand)] = u' ';
    };
    if (!punctuation) {
        if (!allowing)
            return;
        // Only a stop or comma (in numbers) or an allowed character can change
        // at all. When they are few, the places of those characters are found
        // 64 at a time and each is settled in turn as the plain loop does it:
        // the flags of the blocks are not needed.
        char16_t wanted[kMostUnitsAmong];
        int count = 0;
        if (middleInNumbers) {
            wanted[count++] = u'.';
            wanted[count++] = u',';
        }
        bool few = true;
        for (int w = 0; allowed && w < 1024 && few; ++w)
            for (uint64_t bits = allowed[w]; bits && few; bits &= bits - 1) {
                few = count < kMostUnitsAmong;
                if (few)
                    wanted[count++] = char16_t(w * 64 + __builtin_ctzll(bits));
            }
        if (few) {
            for (qsizetype at = 0; at < n; at += 64)
                for (uint64_t spots = unitsAmong(t, at, n, wanted, count) & innerRange(at, n); spots;
                     spots &= spots - 1)
                    allow(at + __builtin_ctzll(spots));
            return;
        }
    }
    // The second step reads kinds and changes only text; the first reads only
    // its own position's text. So blanking a block once the first step has
    // passed its next neighbour gives what one interleaved pass gives. A
    // block's flags serve both steps unless the first changed a kind.
    Bits previous;
    for (qsizetype at = 0; at < n; at += 64) {
        Bits b = bitsOf(k, at, n);
        if (allowing && allowBlock(at, b) && punctuation)
            b = bitsOf(k, at, n);
        if (punctuation && at >= 64)
            punctuationBlock(at - 64, previous);
        previous = b;
    }
    if (punctuation)
        punctuationBlock((n - 1) / 64 * 64, previous);
}

} // namespace kv::scan
