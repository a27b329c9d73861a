#include "wordlist.h"
#include "wordlist_radix_sort.h"
#include "wordlist_test_support.h"

#include "locale_order.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <random>
#include <string>

namespace {

using namespace wordlist_test;

// The merge as first written: a scan of the rows that were here for every
// entry of the other list (or, for long lists, a look-up in an ordered map by
// the same comparison), then a full sort. Kept as the reference.
void literalMerge(TKVWordList& self, TKVWordList& other, bool scan = true)
{
    self.SortAlphabeticallyAscending();
    const int32_t before = self.Count();
    const auto& coll = kv::Collator::forLcid(self.LCID(), self.WordlistSettings.caseSensitive != 0);
    auto same = [&](const TWordlistEntry& a, const TWordlistEntry& b) {
        return coll.compare(a.data.w, b.data.w) == 0 && coll.compare(a.data.prefix(), b.data.prefix()) == 0
            && coll.compare(a.data.suffix(), b.data.suffix()) == 0;
    };
    auto less = [&](const TWordlistEntry* a, const TWordlistEntry* b) {
        const auto parts = [](const TWordlist_entry_rec& d) {
            return std::array<const QString*, 3> { &d.w, &d.prefix(), &d.suffix() };
        };
        const auto pa = parts(a->data), pb = parts(b->data);
        for (size_t i = 0; i < pa.size(); ++i)
            if (const int r = coll.compare(*pa[i], *pb[i]))
                return r < 0;
        return false;
    };
    std::map<const TWordlistEntry*, int32_t, decltype(less)> firstRows(less);
    if (!scan)
        for (int32_t i = 0; i < before; ++i)
            firstRows.emplace(self.Entry(i), i); // keeps the first row of a spelling
    for (int32_t k = 0; k < other.Count(); ++k) {
        TWordlistEntry* x = other.Entry(k);
        int32_t found = -1;
        if (scan) {
            for (int32_t i = 0; i < before && found < 0; ++i)
                if (same(*self.Entry(i), *x))
                    found = i;
        } else if (const auto it = firstRows.find(x); it != firstRows.end()) {
            found = it->second;
        }
        if (found < 0) {
            self.Add(other.Extract(k));
            continue;
        }
        TWordlistEntry* t = self.Entry(found);
        t->data.freq += x->data.freq;
        t->data.n_files += x->data.n_files;
        for (auto& j : x->TakeJoined()) {
            auto* jw = static_cast<TWordlistEntry*>(j.get());
            bool added = false;
            for (const auto& tj : t->GetJoinListAndDetails()) {
                auto* tw = static_cast<TWordlistEntry*>(tj.get());
                if (same(*tw, *jw)) {
                    tw->data.freq += jw->data.freq;
                    tw->data.n_files += jw->data.n_files;
                    added = true;
                    break;
                }
            }
            if (!added)
                t->AddPrivateJoinInstance(std::move(j));
        }
    }
    other.Pack();
    other.DoAnyFreqSorting();
    self.SortAlphabeticallyAscending();
}

QStringList described(const TKVWordList& list)
{
    QStringList out;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TWordlistEntry* e = list.Entry(i);
        QString line = QStringLiteral("%1|%2|%3 %4/%5")
                           .arg(e->data.prefix(), e->data.w, e->data.suffix())
                           .arg(e->data.freq)
                           .arg(e->data.n_files);
        for (const auto& j : e->GetJoinListAndDetails())
            line += u' ' + j->MainWordOnly() + u':' + QString::number(j->MainWordFrequency());
        if (e->Owner() != &list)
            line += QStringLiteral(" (owned by another list)");
        out << line;
    }
    return out + byFrequency(list);
}

// Adds the words (with their prefixes) in the order given, the list unsorted.
void appendUnsorted(TKVWordList& list, std::initializer_list<Word> words)
{
    for (const Word& x : words) {
        auto e = std::make_unique<TWordlistEntry>(&list);
        e->data.w = QString::fromUtf8(x.w);
        e->data.setPrefix(QString::fromUtf8(x.prefix));
        e->data.freq = x.freq;
        e->data.n_files = x.texts;
        list.Add(std::move(e));
    }
}

// Adds (prefix, word, suffix) unless the list has it already, with counts drawn
// from rng (frequency up to maxFreq, texts up to maxTexts) and, one time in
// joinOneIn, a joined entry.
void addDrawn(TKVWordList& list, QSet<QString>& seen, const QString& w, const QString& p, const QString& s,
    std::mt19937& rng, uint32_t maxFreq, uint32_t maxTexts, uint32_t joinOneIn)
{
    if (seen.contains(p + u'|' + w + u'|' + s))
        return;
    seen.insert(p + u'|' + w + u'|' + s);
    auto e = std::make_unique<TWordlistEntry>(&list);
    e->data.w = w;
    e->data.setPrefix(p);
    e->data.setSuffix(s);
    e->data.freq = int32_t(rng() % maxFreq) + 1;
    e->data.n_files = int32_t(rng() % maxTexts) + 1;
    if (rng() % joinOneIn == 0) {
        auto j = std::make_unique<TWordlistEntry>();
        j->data.w = w + QStringLiteral("s");
        j->data.freq = int32_t(rng() % 9) + 1;
        e->AddPrivateJoinInstance(std::move(j));
    }
    list.Add(std::move(e));
}

// Adds word w with frequency freq and, when joined > 0, an entry of that
// frequency joined under it.
void addDrawnEntry(TKVWordList& list, const QString& w, int32_t freq, int32_t joined)
{
    auto e = std::make_unique<TWordlistEntry>(&list);
    e->data.w = w;
    e->data.freq = freq;
    e->data.n_files = 1;
    if (joined > 0) {
        auto j = std::make_unique<TWordlistEntry>();
        j->data.w = w + QStringLiteral("s");
        j->data.freq = joined;
        e->AddPrivateJoinInstance(std::move(j));
    }
    list.Add(std::move(e));
}

// A list of distinct (word, prefix, suffix) drawn from a small vocabulary with
// case and accent variants, some with a joined entry, in no particular order.
void fillRandom(TKVWordList& list, std::mt19937& rng)
{
    static const char* const kWords[] = { "the", "The", "THE", "cat", "Cat", "resume", "r\xC3\xA9sum\xC3\xA9",
        "R\xC3\xA9sum\xC3\xA9", "emu", "zebra", "Zebra", "apple", "apples",
        "stra\xC3\x9F"
        "e",
        "strasse", "dog", "#", "a", "A", "\xCF\x80" };
    static const char* const kAffixes[] = { "", "", "", "<b>", "<i>" };
    QSet<QString> seen;
    for (int i = 0; i < 30; ++i) {
        const QString w = QString::fromUtf8(kWords[rng() % std::size(kWords)]);
        const QString p = QString::fromUtf8(kAffixes[rng() % std::size(kAffixes)]);
        addDrawn(list, seen, w, p, QString(), rng, 50, 3, 4);
    }
}

TEST(WordListMerge, SameResultAsTheLiteralMergeForBothCaseRules)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        const uint8_t caseSensitive = round % 2;
        SCOPED_TRACE(round);
        TKVBaseHolder holder;
        TKVWordList a1(&holder, 0x0037564B, 0), b1(&holder, 0x0037564B, 0);
        TKVWordList a2(&holder, 0x0037564B, 0), b2(&holder, 0x0037564B, 0);
        for (TKVWordList* l : { &a1, &b1, &a2, &b2 })
            l->WordlistSettings.caseSensitive = caseSensitive;
        const auto seedA = rng(), seedB = rng();
        std::mt19937 ra(seedA), rb(seedB);
        fillRandom(a1, ra);
        fillRandom(b1, rb);
        ra.seed(seedA);
        rb.seed(seedB);
        fillRandom(a2, ra);
        fillRandom(b2, rb);

        ASSERT_TRUE(a1.MergeWith(&b1));
        literalMerge(a2, b2);
        a2.DoAnyFreqSorting();
        EXPECT_EQ(described(a1), described(a2));
        EXPECT_EQ(described(b1), described(b2));
        EXPECT_TRUE(a1.InWordOrder());
        // Every frequency, moved entries' too, lies in the range the list noted.
        for (int32_t i = 0; i < a1.Count(); ++i) {
            EXPECT_GE(a1.Entry(i)->data.freq, a1.fLowestFreq);
            EXPECT_LE(a1.Entry(i)->data.freq, a1.fHighestFreq);
        }
    }
}

// A list may hold the same entry twice: the first of them in word order (then
// in row order) takes the other's counts. (The reference's sort does not keep
// rows of equal keys in order, so the results were worked out by hand; the
// rows are added in the order given, unsorted.)
TEST(WordListMerge, RepeatedEntriesHereTheFirstInWordOrderTakesTheCounts)
{
    const struct {
        uint8_t caseSensitive;
        QStringList merged, left;
    } cases[] = {
        { 1,
            { "|cat| 11/2", "|cat| 2/1", "<b>|cat| 1/1", "|Cat| 1/1", "|CAT| 3/1", "|dog| 3/1", "|emu| 5/1",
                "cat", "emu", "dog", "CAT", "cat", "Cat", "cat" },
            { "|cat| 4/1", "cat" } },
        { 0,
            { "|cat| 14/3", "|cat| 2/1", "<b>|cat| 1/1", "|Cat| 1/1", "|dog| 3/1", "|emu| 5/1", "cat", "emu",
                "dog", "cat", "Cat", "cat" },
            { "|CAT| 3/1", "|cat| 4/1", "cat", "CAT" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.caseSensitive));
        TKVBaseHolder holder;
        TKVWordList a(&holder, 0x0037564B, 0), b(&holder, 0x0037564B, 0);
        a.WordlistSettings.caseSensitive = b.WordlistSettings.caseSensitive = c.caseSensitive;
        appendUnsorted(a, { { "cat", 7 }, { "Cat", 1 }, { "cat", 2 }, { "dog", 3 } });
        appendUnsorted(b, { { "CAT", 3 }, { "cat", 4 }, { "emu", 5 }, { "cat", 1, 1, 0.0f, "<b>" } });
        ASSERT_TRUE(a.MergeWith(&b));
        EXPECT_EQ(described(a), c.merged);
        EXPECT_EQ(described(b), c.left);
    }
}

// Merges two lists filled by fillHere and fillThere with MergeWith and with the
// reference, and compares both lists after it; answers the merged count.
int32_t expectTheReferenceResult(uint8_t caseSensitive, const std::function<void(TKVWordList&)>& fillHere,
    const std::function<void(TKVWordList&)>& fillThere)
{
    TKVBaseHolder holder;
    TKVWordList a1(&holder, 0x0037564B, 0), b1(&holder, 0x0037564B, 0);
    TKVWordList a2(&holder, 0x0037564B, 0), b2(&holder, 0x0037564B, 0);
    for (TKVWordList* l : { &a1, &b1, &a2, &b2 })
        l->WordlistSettings.caseSensitive = caseSensitive;
    fillHere(a1);
    fillHere(a2);
    fillThere(b1);
    fillThere(b2);
    EXPECT_TRUE(a1.MergeWith(&b1));
    literalMerge(a2, b2, false);
    a2.DoAnyFreqSorting();
    EXPECT_EQ(described(a1), described(a2));
    EXPECT_EQ(described(b1), described(b2));
    EXPECT_TRUE(a1.InWordOrder());
    return a1.Count();
}

TEST(WordListMerge, AnEmptyListOnEitherSideGivesTheReferenceResult)
{
    const auto some = [](TKVWordList& l) {
        addWords(l, { { "emu", 5 }, { "cat", 1, 1, 0.0f, "<b>" }, { "Cat", 2 } });
    };
    const auto none = [](TKVWordList&) {};
    EXPECT_EQ(expectTheReferenceResult(1, none, some), 3);
    EXPECT_EQ(expectTheReferenceResult(1, some, none), 3);
}

// The merged list's frequency order takes each entry's frequency with its
// joined entries' added, beyond 32 bits too, among rows of small frequencies.
TEST(WordListMerge, FrequenciesWithJoinedEntriesBeyond32BitsKeepTheReferenceOrder)
{
    const auto fill = [](int32_t first, bool large) {
        return [first, large](TKVWordList& l) {
            for (int32_t i = 0; i < 40; ++i)
                addDrawnEntry(l, QStringLiteral("w%1").arg(first + i), 1 + i % 9, 0);
            if (large) {
                addDrawnEntry(l, QStringLiteral("big"), INT32_MAX, INT32_MAX);
                addDrawnEntry(l, QStringLiteral("bigger"), INT32_MAX, 5);
            }
            l.SortAlphabeticallyAscending();
        };
    };
    EXPECT_EQ(expectTheReferenceResult(1, fill(0, true), fill(20, false)), 62);
    EXPECT_EQ(expectTheReferenceResult(1, fill(0, false), fill(20, true)), 62);
}

// Parts whose keys are 65535 bytes long or longer (long words, a long prefix)
// have their lengths kept apart from the usual short ones: beside short words,
// in both lists, in one, and with another case.
TEST(WordListMerge, PartsWithVeryLongKeysGiveTheReferenceResult)
{
    // (Words that differ only past the first 65535 bytes of their keys.)
    const std::string x(70000, 'x'), y = std::string(69999, 'x') + 'y', capital = 'X' + std::string(69999, 'x');
    const auto here = [&](TKVWordList& l) {
        addWords(l, { { "emu", 5 }, { x.c_str(), 3 }, { y.c_str(), 2 }, { "cat", 1, 1, 0.0f, x.c_str() } });
    };
    const auto there = [&](TKVWordList& l) {
        addWords(l,
            { { x.c_str(), 4 }, { capital.c_str(), 1 }, { "emu", 2 }, { "cat", 6, 1, 0.0f, x.c_str() },
                { "dog", 1, 1, 0.0f, y.c_str() } });
    };
    EXPECT_EQ(expectTheReferenceResult(1, here, there), 6);
    EXPECT_EQ(expectTheReferenceResult(0, here, there), 5);
}

// Spellings the collator finds equal but whose code units differ (composed and
// decomposed accents, the angstrom sign) are ordered by their code units: as
// words, as prefixes, and where one list holds both forms of a word. The rows
// are added unsorted, with the forms in the order opposite to their units'.
TEST(WordListMerge, WordsTheCollatorFindsEqualAreOrderedByTheirCodeUnits)
{
    const char* const composed = "r\xC3\xA9sum\xC3\xA9"; // U+00E9
    const char* const decomposed = "re\xCC\x81sume\xCC\x81"; // e + U+0301
    const char* const ring = "\xC3\x85ngstr\xC3\xB6m"; // U+00C5
    const char* const sign = "\xE2\x84\xABngstr\xC3\xB6m"; // U+212B
    const auto& coll = kv::Collator::forLcid(0x0037564B, true);
    ASSERT_EQ(coll.compare(QString::fromUtf8(composed), QString::fromUtf8(decomposed)), 0);
    ASSERT_EQ(coll.compare(QString::fromUtf8(ring), QString::fromUtf8(sign)), 0);
    const auto here = [&](TKVWordList& l) {
        appendUnsorted(l,
            { { composed, 3 }, { "emu", 5 }, { sign, 2 }, { decomposed, 4 }, { ring, 1 },
                { "cat", 1, 1, 0.0f, composed }, { "cat", 6, 1, 0.0f, decomposed } });
    };
    const auto there = [&](TKVWordList& l) {
        appendUnsorted(l, { { "dog", 2 }, { decomposed, 7 }, { ring, 3 }, { "cat", 2, 1, 0.0f, composed } });
    };
    for (const uint8_t caseSensitive : { 0, 1 }) {
        SCOPED_TRACE(int(caseSensitive));
        EXPECT_EQ(expectTheReferenceResult(caseSensitive, here, there), 8);
    }
}

// Words that all begin alike have keys whose first bytes are all equal: the
// rows are then sorted by whole keys in pieces on several threads and merged.
TEST(WordListMerge, LongListsOfWordsThatBeginAlikeGiveTheReferenceResult)
{
    static const char* const kSyllables[] = { "ka", "Ka", "r\xC3\xA9", "re", "st", "\xC3\x9F", "o", "zu" };
    auto fill = [](uint32_t seed) {
        return [seed](TKVWordList& list) {
            std::mt19937 rng(seed);
            QSet<QString> seen;
            while (list.Count() < 9000) {
                QString w = QStringLiteral("Unbelievably");
                for (int n = 3 + int(rng() % 3); n > 0; --n)
                    w += QString::fromUtf8(kSyllables[rng() % std::size(kSyllables)]);
                addDrawn(list, seen, w, QString(), QString(), rng, 100, 3, 16);
            }
        };
    };
    for (const uint8_t caseSensitive : { 0, 1 }) {
        SCOPED_TRACE(int(caseSensitive));
        // Fewer than the two lists' entries: they share some.
        EXPECT_LT(expectTheReferenceResult(caseSensitive, fill(5), fill(6)), 18000);
    }
}

// Long lists are keyed, sorted and looked up on several threads: the result
// is still that of the reference, for both case rules and both affix orders,
// with affixes on both sides and joined entries.
TEST(WordListMerge, LongListsGiveTheReferenceResult)
{
    static const char* const kSyllables[]
        = { "ka", "Ka", "KA", "r\xC3\xA9", "re", "Re", "st", "\xC3\x9F", "ss", "o", "\xC3\xB6", "zu" };
    static const char* const kPrefixes[] = { "", "", "", "<b>", "<B>" };
    static const char* const kSuffixes[] = { "", "", "", "</b>", "'s" };
    auto fill = [](TKVWordList& list, uint32_t seed) {
        std::mt19937 rng(seed);
        QSet<QString> seen;
        while (list.Count() < 12000) {
            QString w;
            for (int n = 1 + int(rng() % 4); n > 0; --n)
                w += QString::fromUtf8(kSyllables[rng() % std::size(kSyllables)]);
            const QString p = QString::fromUtf8(kPrefixes[rng() % std::size(kPrefixes)]);
            const QString s = QString::fromUtf8(kSuffixes[rng() % std::size(kSuffixes)]);
            addDrawn(list, seen, w, p, s, rng, 1000, 5, 16);
        }
    };
    // Case rule, and whether the suffix sorts before the prefix (a typed search).
    for (const auto& [caseSensitive, typedSearch] : { std::pair { 0, false }, { 1, false }, { 1, true } }) {
        SCOPED_TRACE(testing::Message() << caseSensitive << ' ' << typedSearch);
        TKVBaseHolder holder;
        TKVWordList a1(&holder, 0x0037564B, 0), b1(&holder, 0x0037564B, 0);
        TKVWordList a2(&holder, 0x0037564B, 0), b2(&holder, 0x0037564B, 0);
        for (TKVWordList* l : { &a1, &b1, &a2, &b2 }) {
            l->WordlistSettings.caseSensitive = uint8_t(caseSensitive);
            l->typed_search = typedSearch;
        }
        fill(a1, 1);
        fill(a2, 1);
        fill(b1, 2);
        fill(b2, 2);

        ASSERT_TRUE(a1.MergeWith(&b1));
        literalMerge(a2, b2, false);
        a2.DoAnyFreqSorting();
        ASSERT_GT(b1.Count(), 0); // the lists share entries
        EXPECT_GT(a1.Count(), 12000);
        EXPECT_EQ(described(a1), described(a2));
        EXPECT_EQ(described(b1), described(b2));
        EXPECT_TRUE(a1.InWordOrder());
        // The frequency order, checked apart from the routine both lists made it with:
        // every row once, the most frequent first, the later row first among equals.
        const std::vector<int32_t>& order = a1.fFreqNums;
        ASSERT_EQ(order.size(), size_t(a1.Count()));
        std::vector<bool> seen(order.size(), false);
        for (size_t i = 0; i < order.size(); ++i) {
            ASSERT_TRUE(order[i] >= 0 && order[i] < a1.Count() && !seen[size_t(order[i])]) << i;
            seen[size_t(order[i])] = true;
            if (i > 0) {
                const int32_t before = a1.CorrectFreq(order[i - 1], true),
                              now = a1.CorrectFreq(order[i], true);
                ASSERT_TRUE(before > now || (before == now && order[i - 1] > order[i])) << i;
            }
        }
    }
}

// The one-thread radix sort that orders each part of the rows by their leads
// gives std::stable_sort's order (equal keys in their first order) whichever
// bytes the keys differ in: the lowest, a middle one, the highest alone, all of
// them, none.
TEST(RadixSortOnOneThread, OrdersLikeAStableSortWhicheverBytesDiffer)
{
    struct Thing {
        uint64_t key;
        uint32_t at; // its place before the sort
    };
    const std::vector<std::pair<const char*, uint64_t>> masks { { "lowest byte", 0xFFull },
        { "a middle byte and one bit above", 0x0001'0000'FF00'0000ull }, { "highest byte", 0xFF00'0000'0000'0000ull },
        { "every byte", ~uint64_t(0) }, { "no byte", 0 } };
    std::mt19937_64 rng(7);
    for (const auto& [what, mask] : masks) {
        std::vector<Thing> things(3000), scratch(things.size());
        for (size_t i = 0; i < things.size(); ++i)
            // Few distinct keys under some masks: many equal keys to keep in order.
            things[i] = { 0x1234'5678'9ABC'DEF0ull ^ (rng() & mask & (i % 3 ? ~uint64_t(0) : 0x0101'0101'0101'0101ull)),
                uint32_t(i) };
        std::vector<Thing> expected = things;
        std::stable_sort(expected.begin(), expected.end(), [](const Thing& x, const Thing& y) { return x.key < y.key; });
        radixSortOnOneThread(std::span<Thing>(things), std::span<Thing>(scratch), [](const Thing& t) { return t.key; });
        for (size_t i = 0; i < things.size(); ++i)
            ASSERT_TRUE(things[i].key == expected[i].key && things[i].at == expected[i].at) << what << " at " << i;
    }
}

} // namespace
