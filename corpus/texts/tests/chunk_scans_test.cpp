// The fast chunk scans against the plain loops they replace, on generated
// chunks: lengths around the 8- and 64-unit blocks, and the kinds the tag
// handler leaves behind (marked, kept tags, markers, blanked).
#include "chunk_scans.h"

#include "tag_handler.h"
#include "char_types.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace {

using Units = std::vector<char16_t>;
using Kinds = std::vector<uint16_t>;

constexpr qsizetype kLengths[] = { 0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 63, 64, 65, 66, 127, 128, 129, 200, 700 };

// The kind pass as one plain loop.
void plainKinds(Units& t, Kinds& k, bool joiners)
{
    const qsizetype n = qsizetype(t.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (t[size_t(i)] == 0)
            t[size_t(i)] = u' ';
        const char16_t c = t[size_t(i)];
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(t[size_t(i + 1)])) {
            k[size_t(i)] = k[size_t(i + 1)] = kv::codePointType(QChar::surrogateToUcs4(c, t[size_t(i + 1)]));
            ++i;
        } else if (joiners && c == 0x200D)
            k[size_t(i)] = kv::C1_DEFINED;
        else if (joiners && c == 0x200C)
            k[size_t(i)] = kv::C1_DEFINED | kv::C1_ALPHA;
        else
            k[size_t(i)] = kv::charType(c);
    }
}

// Allowed characters and mid-word punctuation as one interleaved plain loop.
void plainAllowables(Units& t, Kinds& k, const uint64_t* allowed, bool middle, bool punctuation)
{
    const qsizetype n = qsizetype(t.size());
    const auto allow = [&](qsizetype i) {
        const auto K = [&](qsizetype j) { return k[size_t(j)]; };
        if (K(i) & kKindMarked)
            return;
        if (middle && (t[size_t(i)] == u'.' || t[size_t(i)] == u',') && (K(i - 1) & kv::C1_DIGIT)
            && (K(i + 1) & kv::C1_DIGIT) && !(K(i - 1) & kKindMarked))
            k[size_t(i)] = kv::C1_DIGIT | kv::C1_DEFINED;
        else if (K(i) & kv::C1_ALPHA)
            return;
        else if (allowed && (K(i - 1) & kv::C1_ALPHA) && (K(i + 1) & kv::C1_ALPHA)
            && !(K(i - 1) & kKindMarked) && !(K(i + 1) & kKindMarked)
            && (allowed[t[size_t(i)] >> 6] >> (t[size_t(i)] & 63) & 1))
            k[size_t(i)] = kv::scan::kKindMwu;
    };
    if (n > 2 && (middle || allowed))
        allow(1);
    for (qsizetype i = 1; i + 1 < n; ++i) {
        if (i + 2 < n && (middle || allowed))
            allow(i + 1);
        const uint16_t c = k[size_t(i)];
        if (punctuation && (c & kv::C1_PUNCT) && !(c & kKindMarked)
            && (k[size_t(i - 1)] & (kv::C1_ALPHA | kv::C1_DIGIT))
            && (k[size_t(i + 1)] & (kv::C1_ALPHA | kv::C1_DIGIT)))
            t[size_t(i)] = u' ';
    }
}

} // namespace

TEST(ChunkScans, FindUnitAsAPlainSearch)
{
    std::mt19937 rng(7);
    for (const qsizetype n : kLengths)
        for (int round = 0; round < 20; ++round) {
            Units t(static_cast<size_t>(n));
            for (auto& c : t)
                c = u"ab<>\u3C00\u003C"[rng() % 6]; // U+3C00 shares a byte with "<"
            const qsizetype from = n ? qsizetype(rng() % size_t(n + 1)) : 0;
            qsizetype want = -1;
            for (qsizetype i = from; i < n && want < 0; ++i)
                if (t[size_t(i)] == u'<')
                    want = i;
            ASSERT_EQ(kv::scan::findUnit(t.data(), from, n, u'<'), want) << n << " from " << from;
        }
}

TEST(ChunkScans, KindRunAsAPlainLoop)
{
    // Kinds that match the mask's bits, and kinds off by one bit inside or
    // outside the mask, at every length and start.
    const uint16_t mask = 0xFB04, want = 0x0300;
    const uint16_t pool[] = { 0x0300, 0x0302, 0x0301, 0x0304, 0x0200, 0x0100, 0x0B00, 0x8300, 0x0700, 0 };
    std::mt19937 rng(9);
    for (const qsizetype n : kLengths)
        for (int round = 0; round < 30; ++round) {
            std::vector<uint16_t> k(static_cast<size_t>(n));
            for (auto& c : k)
                c = rng() % 6 ? pool[rng() % 3] : pool[rng() % std::size(pool)];
            const qsizetype from = n ? qsizetype(rng() % size_t(n + 1)) : 0;
            qsizetype end = from;
            while (end < n && (k[size_t(end)] & mask) == want)
                ++end;
            ASSERT_EQ(kv::scan::kindRun(k.data(), from, n, mask, want), end - from) << n << " from " << from;
        }
}

TEST(ChunkScans, FindStopOrTagAsAPlainSearch)
{
    // The four ASCII marks, units just below and from U+0589, and units that
    // share a byte with a mark.
    const char16_t pool[] = { u'a', u' ', u'.', u'!', u'?', u'<', u'>', 0x0588, 0x0589, 0x3002, 0x2E00, 0x3F00,
        0xFFFF, 0x8000 };
    std::mt19937 rng(5);
    for (const qsizetype n : kLengths)
        for (int round = 0; round < 30; ++round) {
            Units t(static_cast<size_t>(n));
            for (auto& c : t)
                c = rng() % 4 ? u'a' : pool[rng() % std::size(pool)];
            const qsizetype from = n ? qsizetype(rng() % size_t(n + 1)) : 0;
            qsizetype want = n;
            for (qsizetype i = from; i < n && want == n; ++i) {
                const char16_t c = t[size_t(i)];
                if (c == u'.' || c == u'!' || c == u'?' || c == u'<' || c >= 0x0589)
                    want = i;
            }
            ASSERT_EQ(kv::scan::findStopOrTag(t.data(), from, n), want) << n << " from " << from;
        }
}

TEST(ChunkScans, KindsAsThePlainLoop)
{
    // NUL, joiners, pairs and lone halves wherever the 8-unit blocks cut.
    const char16_t pool[] = { u'a', u'Z', u'1', u' ', u'.', 0, 0xE9, 0x4E00, 0x3002, 0x200B, 0x200C, 0x200D,
        0xD835, 0xDC9C, 0xFFFF, 0x0301 };
    std::mt19937 rng(11);
    for (const bool joiners : { false, true })
        for (const qsizetype n : kLengths)
            for (int round = 0; round < 30; ++round) {
                Units t(static_cast<size_t>(n));
                for (qsizetype i = 0; i < n; ++i)
                    t[size_t(i)] = pool[rng() % (round < 10 ? 5 : std::size(pool))];
                for (qsizetype i = 0; i + 1 < n && round % 3 == 0; i += 5) {
                    t[size_t(i)] = 0xD835; // a letter of a supplementary plane
                    t[size_t(i + 1)] = 0xDC9C;
                }
                Units want = t;
                Kinds wantKinds(static_cast<size_t>(n)), got(static_cast<size_t>(n));
                plainKinds(want, wantKinds, joiners);
                kv::scan::fillChunkKinds(t.data(), got.data(), n, joiners);
                ASSERT_EQ(t, want) << n;
                ASSERT_EQ(got, wantKinds) << n << " round " << round;
            }
}

#if defined(__SSE2__)
TEST(ChunkScans, AsciiKindsByRangesAsTheTable)
{
    // Every byte 1..127 in every lane: the fast path of the decoders is taken
    // only when this holds, and then must give the table's kinds.
    ASSERT_TRUE(kv::scan::asciiKindsByRanges());
    const uint16_t* table = kv::charTypeTable();
    for (int first = 1; first < 128; ++first) {
        alignas(16) char bytes[16];
        uint16_t kinds[16];
        for (int j = 0; j < 16; ++j)
            bytes[j] = char((first + 7 * j - 1) % 127 + 1);
        kv::scan::asciiKinds16(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes)), kinds);
        for (int j = 0; j < 16; ++j)
            ASSERT_EQ(kinds[j], table[uint8_t(bytes[j])]) << int(bytes[j]);
    }
}
#endif

TEST(ChunkScans, AllowablesAsOneInterleavedPlainLoop)
{
    // Letters, digits, allowed and other punctuation, with some kinds replaced by
    // those the tag handler and markers leave, so every branch is reached.
    const char16_t pool[] = { u'a', u'b', u'Q', u'3', u'7', u'.', u',', u'-', u'\'', u' ', u'!', 0xE9, u'_' };
    const uint16_t tagKinds[] = { kKindMarked, kKindKeptTag + 3, kKindMarker, kKindSentenceEnd, kKindBlanked,
        kv::scan::kKindMwu, kv::C1_DIGIT | kv::C1_DEFINED };
    // A few allowed characters, and more than are looked for one by one.
    std::array<uint64_t, 1024> allowed {}, many {};
    for (const char16_t c : { u'-', u'\'', u'.', u'3' })
        allowed[c >> 6] |= uint64_t(1) << (c & 63);
    for (const char16_t c : { u'-', u'\'', u'.', u'3', u'!', u'_', u'x', u'y', u'z', char16_t(0x2019) })
        many[c >> 6] |= uint64_t(1) << (c & 63);
    std::mt19937 rng(5);
    int changedByAllow = 0, blankedPunctuation = 0;
    for (const qsizetype n : kLengths)
        for (int round = 0; round < 40; ++round) {
            Units t(static_cast<size_t>(n));
            Kinds k(static_cast<size_t>(n) + 2, 0);
            for (auto& c : t)
                c = pool[rng() % std::size(pool)];
            for (qsizetype i = 0; i < n; ++i)
                k[size_t(i)] = kv::charType(t[size_t(i)]);
            for (qsizetype i = 0; i < n; ++i)
                if (rng() % 9 == 0)
                    k[size_t(i)] = tagKinds[rng() % std::size(tagKinds)];
            for (const bool middle : { false, true })
                for (const uint64_t* a : std::initializer_list<const uint64_t*> { nullptr, allowed.data(), many.data() })
                    for (const bool punctuation : { false, true }) {
                        Units wantText = t, gotText = t;
                        Kinds wantKinds = k, gotKinds = k;
                        wantKinds.resize(size_t(n));
                        plainAllowables(wantText, wantKinds, a, middle, punctuation);
                        kv::scan::settleAllowables(
                            gotText.data(), gotKinds.data(), n, a, middle, punctuation);
                        gotKinds.resize(size_t(n));
                        ASSERT_EQ(gotText, wantText) << n << " round " << round;
                        ASSERT_EQ(gotKinds, wantKinds) << n << " round " << round;
                        changedByAllow += wantKinds != Kinds(k.begin(), k.begin() + n);
                        blankedPunctuation += wantText != t;
                    }
        }
    // The generated chunks reach both steps often.
    EXPECT_GT(changedByAllow, 500);
    EXPECT_GT(blankedPunctuation, 500);
}
