// Clusters counted from engine-made lines: lengths, horizons, the stop-at
// boundary, related clusters and the stored form.
#include "zudoverance_clusters.h"
#include "zudoverance_counting.h"
#include "zudoverance_test_support.h"

#include "corpus_statistics.h"
#include "current_tool.h"
#include "kv_lemmatiser.h"

#include <algorithm>
#include <map>
#include <random>

namespace {

using zt::clusters;

// Sentences of 4 to 3 + lengths words, one of them "cat", the others drawn
// from "w0" .. "w<words - 1>".
QByteArray sentencesWithCat(uint32_t seed, int sentences, int lengths, int words)
{
    std::mt19937 rng(seed);
    QByteArray text;
    for (int s = 0; s < sentences; ++s) {
        const int n = 4 + int(rng() % uint32_t(lengths)), at = int(rng() % uint32_t(n));
        for (int w = 0; w < n; ++w) {
            text += w == at ? QByteArray("cat") : "w" + QByteArray::number(int(rng() % uint32_t(words)));
            text += w + 1 < n ? " " : ". ";
        }
    }
    return text;
}

} // namespace

TEST(Clusters, CountedWithRelatedClusters)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { "the cat sat on", "the cat sat up", "a cat sat" }), "cat"));
    TClusterOptions o;
    o.left = 1;
    o.right = 2;
    EXPECT_TRUE(ComputeClusters(*h, o));
    EXPECT_EQ(clusters(*h->fClusterList), QStringList({ "CAT SAT|3|2|THE CAT SAT (2)", "THE CAT|2|2|THE CAT SAT (2)",
                                              "THE CAT SAT|2|3|CAT SAT (3),THE CAT (2)" }));
    EXPECT_EQ(h->max_clusters_found, 3);
    // The grid: numbers in columns 0, 2 and 4, text in 1, 3 and 5.
    const TZudoveranceClusterList& l = *h->fClusterList;
    EXPECT_EQ(l.fLowestFreq, 2);
    EXPECT_EQ(l.fHighestFreq, 3);
    l.Entry(2)->SetSetText(QStringLiteral("noun"));
    const TGrid_data_rec n = l.DrawgridDataRec(0, 2, 0), f = l.DrawgridDataRec(2, 2, 0), len = l.DrawgridDataRec(4, 2, 0);
    EXPECT_TRUE(n.isNumber && f.isNumber && len.isNumber);
    EXPECT_EQ(std::make_tuple(n.value, f.value, len.value), std::make_tuple(3.0, 2.0, 3.0));
    EXPECT_EQ(f.numberDisplay, 0);
    EXPECT_EQ(l.DrawgridDataRec(1, 2, 0).text, QStringLiteral("THE CAT SAT"));
    EXPECT_EQ(l.DrawgridDataRec(3, 2, 0).text, QStringLiteral("noun"));
    EXPECT_EQ(l.DrawgridDataRec(5, 2, 0).text, QStringLiteral("CAT SAT (3),THE CAT (2)"));
    EXPECT_FALSE(l.DrawgridDataRec(1, 2, 0).isNumber);
    EXPECT_EQ(l.DrawgridDataRec(2, 3, 0).value, kNotApplicable); // no such row
    // Nothing reaches the minimum: the largest frequency is still known.
    o.minimumFrequency = 4;
    EXPECT_FALSE(ComputeClusters(*h, o));
    EXPECT_EQ(h->max_clusters_found, 3);
    o.minimumFrequency = 2;
    // One length: no related clusters; frequency 1 kept when asked.
    o.smallest = o.largest = 2;
    o.minimumFrequency = 1;
    EXPECT_TRUE(ComputeClusters(*h, o));
    EXPECT_EQ(clusters(*h->fClusterList),
        QStringList({ "CAT SAT|3|2|", "THE CAT|2|2|", "A CAT|1|2|", "SAT ON|1|2|", "SAT UP|1|2|" }));

    const QString name = dir.file("k.cnc");
    ASSERT_TRUE(h->SaveToFile(name, 0, 0, 96));
    auto back = zt::newHolder();
    back->fZudoveranceList->Clear();
    ASSERT_TRUE(back->ReadWholeFromFile(name, int(current_tool_var)).b1) << back->ReadProblem.toStdString();
    EXPECT_EQ(clusters(*back->fClusterList), clusters(*h->fClusterList));
}

// A row's related clusters are its own whatever becomes of the other rows:
// sorted, some removed, stored and read back, read on a copy of the row after
// the list is counted again.
TEST(Clusters, RelatedClustersStayTheRowsOwn)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(
        zt::writeTexts(dir, { "the cat sat on", "the cat sat up", "a cat sat", "the cat sat" }), "cat"));
    TClusterOptions o;
    o.left = 1;
    o.right = 2;
    o.minimumFrequency = 1;
    ASSERT_TRUE(ComputeClusters(*h, o));
    TZudoveranceClusterList& l = *h->fClusterList;
    const QStringList counted = clusters(l);
    ASSERT_EQ(counted.size(), 9);
    ASSERT_EQ(counted[0], "CAT SAT|4|2|THE CAT SAT (3),A CAT SAT (1),CAT SAT ON (1),CAT SAT UP (1)");
    const auto sorted = [](QStringList rows) {
        rows.sort();
        return rows;
    };
    // By frequency, lowest first; then by the related clusters themselves.
    for (const int kind : { 2, 4 }) {
        l.Set1Sort(0, kind);
        l.DoASort(1, 0, l.Count() - 1);
        EXPECT_EQ(sorted(clusters(l)), sorted(counted));
    }
    for (int32_t i = 1; i < l.Count(); ++i)
        EXPECT_LE(l.Entry(i - 1)->related.Text(), l.Entry(i)->related.Text()) << i;
    // Removed rows still read in the others' related clusters.
    QStringList left = clusters(l);
    while (l.Count() > 3) {
        l.Remove(0);
        left.removeFirst();
    }
    EXPECT_EQ(clusters(l), left);
    const QString name = dir.file("k.cnc");
    ASSERT_TRUE(h->SaveToFile(name, 0, 0, 96));
    auto back = zt::newHolder();
    back->fZudoveranceList->Clear();
    ASSERT_TRUE(back->ReadWholeFromFile(name, int(current_tool_var)).b1) << back->ReadProblem.toStdString();
    EXPECT_EQ(clusters(*back->fClusterList), left);
    // A copy keeps what it read from after its list is counted again.
    TRelatedClusters copy = l.Entry(0)->related;
    TRelatedClusters moved = std::move(l.Entry(1)->related);
    o.smallest = o.largest = 2;
    ASSERT_TRUE(ComputeClusters(*h, o));
    EXPECT_EQ(QStringList({ copy.Text(), moved.Text() }), QStringList({ left[0].section(u'|', 3), left[1].section(u'|', 3) }));
    EXPECT_EQ(clusters(*h->fClusterList).filter(QStringLiteral("(")), QStringList());
}

// A sort by the related clusters orders rows by their texts' units, rows
// spelt from the counted blocks and rows holding texts of their own alike:
// texts that differ first at any unit (past the eighth too), one the start of
// another, units above 0x7FFF, empty ones; either way, under a frequency
// level, and over part of the list.
TEST(Clusters, SortedByRelatedClustersSpeltOrOwn)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { sentencesWithCat(5, 600, 4, 40) }), "cat"));
    ASSERT_TRUE(ComputeClusters(*h, { 1, 3, 5, 5, 1 }));
    TZudoveranceClusterList& l = *h->fClusterList;
    const QString own[] = { QString(), QStringLiteral("W1"), QStringLiteral("W1 CAT (2)"), QStringLiteral("W1 CAT (3)"),
        QStringLiteral("W1 CAT W2 (1)"), QStringLiteral("W1 CAT W2 (2)"), QStringLiteral("W1 CAT W"),
        QStringLiteral("W10 (4)"), QStringLiteral("W10 CAT (1)"), QStringLiteral("CAT W1 (1)"), QString::fromUtf16(u"\u00c9T\u00c9 (1)"),
        QString::fromUtf16(u"W1 CAT\uff01 (1)"), QString::fromUtf16(u"W1 CAT \uff01(1)"), QString::fromUtf16(u"\U0001F600 (1)"), QString::fromUtf16(u"\uffff"), QStringLiteral("~") };
    int spelt = 0;
    for (int32_t i = 0; i < l.Count(); ++i) {
        if (i % 3 == 0)
            l.Entry(i)->related.Set(own[size_t(i / 3) % std::size(own)]);
        spelt += i % 3 != 0 && !l.Entry(i)->related.Text().isEmpty();
    }
    ASSERT_GT(l.Count(), 3 * int(std::size(own)));
    ASSERT_GT(spelt, 100);
    using TRow = std::pair<int32_t, QString>;
    // Each row's related clusters, with its frequency when that is sorted by
    // too (rows of the same text may come in any order otherwise).
    const auto rows = [&l](bool withFrequency) {
        std::vector<TRow> out;
        for (int32_t i = 0; i < l.Count(); ++i)
            out.emplace_back(withFrequency ? l.Entry(i)->data.frequency : 0, l.Entry(i)->related.Text());
        return out;
    };
    const struct {
        bool byFrequency, ascending, part;
    } cases[] = { { false, true, false }, { false, false, false }, { true, true, false }, { true, false, true },
        { false, true, true } };
    for (const auto& c : cases) {
        l.SortAlphabeticallyAscending();
        const int32_t from = c.part ? 5 : 0, to = c.part ? l.Count() - 5 : l.Count();
        const std::vector<TRow> before = rows(c.byFrequency);
        std::vector<TRow> expected(before.begin() + from, before.begin() + to);
        std::sort(expected.begin(), expected.end(), [&](const TRow& a, const TRow& b) {
            if (c.byFrequency && a.first != b.first)
                return a.first > b.first;
            return c.ascending ? a.second < b.second : b.second < a.second;
        });
        l.Set1Sort(0, c.byFrequency ? 2 : 4);
        l.Set1Sort(1, 4);
        l.sortState.levels = c.byFrequency ? 2 : 1;
        l.sortState.ascending[0] = c.byFrequency ? 0 : c.ascending;
        l.sortState.ascending[1] = c.ascending;
        l.DoASort(5, from, to - 1);
        const std::vector<TRow> after = rows(c.byFrequency);
        const std::string name = (c.byFrequency ? "by frequency, " : "") + std::string(c.ascending ? "ascending" : "descending")
            + (c.part ? ", part" : "");
        EXPECT_TRUE(std::equal(after.begin() + from, after.begin() + to, expected.begin(), expected.end())) << name;
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + from, before.begin())) << name;
        EXPECT_TRUE(std::equal(after.begin() + to, after.end(), before.begin() + to)) << name;
    }
}

// The length of a cluster is the number of its words: the search word
// "black cat" stands at one position and counts as two words, once.
TEST(Clusters, LengthWithABlankInTheSearchWord)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { "a black cat sat", "the black cat sat" }), "black cat"));
    TClusterOptions o;
    o.left = 0;
    o.right = 1;
    EXPECT_TRUE(ComputeClusters(*h, o));
    EXPECT_EQ(clusters(*h->fClusterList), QStringList({ "BLACK CAT SAT|2|3|" }));
}

TEST(Clusters, ABoundaryEndsAClusterButMayFollowItsLastWord)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    h->fSettings.collocateStopAt = 1;
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { "the cat. sat", "the cat. sat" }), "cat"));
    TClusterOptions o;
    o.left = 1;
    o.right = 1;
    EXPECT_TRUE(ComputeClusters(*h, o));
    EXPECT_EQ(clusters(*h->fClusterList), QStringList({ "THE CAT|2|2|" }));
    h->fZudoveranceList->Clear();
    EXPECT_FALSE(ComputeClusters(*h, o));
    EXPECT_FALSE(h->work_done.Clusters_computed);
}

namespace {

// The clusters of the holder's lines worked out the plain way: every
// candidate's text counted in a map, kept ones ordered by frequency and text,
// related clusters found by comparing every pair as whole words.
QStringList plainClusters(const T_WholeLinewiseHolder& h, const TClusterOptions& o, int32_t& highest)
{
    const int lo = 50 - o.left, hi = 50 + o.right;
    std::map<QString, int32_t> counts;
    const TZudoveranceList& lines = *h.fZudoveranceList;
    for (int32_t i = 0; i < lines.Count(); ++i) {
        const TZudoveranceEntry& line = *lines.Entry(i);
        for (int start = lo; start <= hi; ++start)
            for (int length = o.smallest; length <= o.largest && start + length - 1 <= hi; ++length) {
                QStringList words;
                bool ok = true;
                for (int p = start; p < start + length && ok; ++p) {
                    words << line.WordViewAtSpan(p).toString().toUpper(); // counted in capitals
                    const int barrier = line.SortInfoAtSpan(p).barrier;
                    ok = !words.back().isEmpty()
                        && (p == start + length - 1 || barrier == 0 || barrier < h.fSettings.collocateStopAt);
                }
                if (ok)
                    ++counts[words.join(u' ')];
            }
    }
    struct Kept {
        QString text;
        int32_t freq;
        QStringList related;
    };
    std::vector<Kept> kept;
    highest = 0;
    for (const auto& [text, n] : counts) {
        highest = std::max(highest, n);
        if (n >= o.minimumFrequency)
            kept.push_back({ text, n, {} });
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.freq > b.freq; });
    const auto inside = [](const QString& shorter, const QString& longer) {
        return shorter.count(u' ') < longer.count(u' ')
            && (u' ' + longer + u' ').contains(u' ' + shorter + u' ');
    };
    if (o.smallest != o.largest)
        for (size_t i = 0; i < kept.size(); ++i)
            for (size_t j = i + 1; j < kept.size(); ++j)
                if (inside(kept[i].text, kept[j].text) || inside(kept[j].text, kept[i].text)) {
                    kept[i].related << QStringLiteral("%1 (%2)").arg(kept[j].text).arg(kept[j].freq);
                    kept[j].related << QStringLiteral("%1 (%2)").arg(kept[i].text).arg(kept[i].freq);
                }
    QStringList out;
    for (const Kept& k : kept)
        out << QStringLiteral("%1|%2|%3|%4")
                   .arg(k.text)
                   .arg(k.freq)
                   .arg(k.text.split(u' ').size()) // its words, a phrase's counted once each
                   .arg(k.related.join(u','));
    return out;
}

using TTenWords = const char* const[10];
const TTenWords plainWords = { "a", "the", "big", "sat", "on", "mat", "dog", "ran", "up", "cat" };
// Words that begin others, and words beyond ASCII whose code units order
// otherwise than their code points (U+FF76 after the surrogates of U+1D49C).
const TTenWords prefixWords
    = { "a", "an", "ant", "then", "the", "\xEF\xBD\xB6", "\xF0\x9D\x92\x9C", "\xC3\xA9" "a", "ea", "up" };
// Words alike in their first four code units, told apart by those after.
const TTenWords sameStartWords
    = { "shorter", "shortest", "shorten", "short", "shorts", "shortly", "shortcut", "shore", "shorting", "shorted" };

// Sentences of a few words around the search word, the same on every machine.
QByteArray sentences(const char* searchWord, int count, const TTenWords& words = plainWords)
{
    std::mt19937 rng(5);
    QByteArray text;
    for (int s = 0; s < count; ++s) {
        const int n = 3 + int(rng() % 6), at = int(rng() % uint32_t(n));
        for (int w = 0; w < n; ++w) {
            text += w == at ? searchWord : words[rng() % 10];
            text += w + 1 < n ? " " : (rng() % 3 == 0 ? ", " : ". ");
        }
    }
    return text;
}

} // namespace

TEST(Clusters, TheSameAsAPlainCountOfTheLines)
{
    struct Case {
        const char* searchWord;
        TClusterOptions o;
        int stopAt;
        const TTenWords& words = plainWords;
        int sentences = 150;
    };
    const Case cases[] = {
        { "cat", { 2, 3, 5, 5, 2 }, 0 },
        { "cat", { 1, 4, 3, 4, 1 }, 1 },
        { "cat", { 3, 3, 2, 5, 1 }, 1 },
        { "cat", { 2, 5, 5, 5, 2 }, 2 },
        // A search word with a blank: two runs may read alike.
        { "black cat", { 1, 3, 4, 4, 2 }, 1 },
        // Equal frequencies ordered by text where one word begins another.
        { "cat", { 1, 3, 5, 5, 1 }, 1, prefixWords },
        // Lines enough to part the counting over threads.
        { "cat", { 1, 3, 5, 5, 2 }, 1, prefixWords, 3000 },
        // Equal frequencies ordered by what follows the words' first units.
        { "cat", { 1, 3, 5, 5, 1 }, 1, sameStartWords },
        // Lines enough for the places of a part to be gathered in several blocks.
        { "cat", { 1, 3, 5, 5, 2 }, 1, plainWords, 9000 },
        // Clusters too long for their word numbers to pack into one key.
        { "cat", { 2, 17, 10, 10, 2 }, 9 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2-%3, %4 sentences")
                         .arg(c.searchWord)
                         .arg(c.o.smallest)
                         .arg(c.o.largest)
                         .arg(c.sentences)
                         .toStdString());
        kv::test::ScratchDir dir;
        auto h = zt::newHolder();
        h->fSettings.collocateStopAt = uint8_t(c.stopAt);
        ASSERT_TRUE(h->MakeZudoverance(
            zt::writeTexts(dir, { sentences(c.searchWord, c.sentences, c.words) }), c.searchWord));
        ASSERT_GT(h->fZudoveranceList->Count(), 100);
        ASSERT_EQ(h->fZudoveranceList->Entry(0)->WordViewAtSpan(50).contains(u' '), QByteArray(c.searchWord).contains(' '));
        int32_t highest = 0;
        const QStringList expected = plainClusters(*h, c.o, highest);
        EXPECT_EQ(ComputeClusters(*h, c.o), !expected.isEmpty());
        EXPECT_EQ(clusters(*h->fClusterList), expected);
        EXPECT_EQ(h->max_clusters_found, highest);
    }
}

// Clusters enough for their related clusters to be gathered in parts on
// several threads: the same rows as on the calling thread alone.
TEST(Clusters, ManyRelatedTheSameOnEveryThread)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { sentencesWithCat(11, 4000, 5, 300) }), "cat"));
    const TClusterOptions o { 1, 3, 5, 5, 1 };
    QStringList rows[2];
    for (const int threads : { 1, 0 }) {
        kv::gZudoveranceCountingThreads = threads;
        const bool kept = ComputeClusters(*h, o);
        kv::gZudoveranceCountingThreads = 0;
        ASSERT_TRUE(kept);
        rows[threads == 1 ? 0 : 1] = clusters(*h->fClusterList);
    }
    ASSERT_GT(rows[0].size(), 3 * 4096);
    ASSERT_EQ(rows[1].size(), rows[0].size());
    // The first row that differs, if any (the rows are long).
    const auto [one, every] = std::mismatch(rows[0].begin(), rows[0].end(), rows[1].begin());
    EXPECT_TRUE(one == rows[0].end()) << "row " << (one - rows[0].begin());
}

// A lemma's head holding a unit below the blank ("A\x01" for "sat"): texts
// order otherwise than their words do ("CAT A\x01" before "CAT A B", though
// "A" comes before "A\x01"), so the clusters are ordered by their texts.
TEST(Clusters, AWordWithAUnitBelowTheBlankOrderedByText)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { "cat a b", "cat sat" }), "cat"));
    ASSERT_GT(LoadedFromText(current_tool_var, QStringLiteral("A\x01 -> SAT\n"), llLemma), 0);
    h->Using_Lemmalist = true;
    const bool kept = ComputeClusters(*h, { 2, 3, 5, 5, 1 });
    UnloadOne(current_tool_var, llLemma);
    EXPECT_TRUE(kept);
    EXPECT_EQ(clusters(*h->fClusterList),
        QStringList({ "A B|1|2|CAT A B (1)", "CAT A|1|2|CAT A B (1)", QStringLiteral("CAT A\x01|1|2|"),
            "CAT A B|1|3|A B (1),CAT A (1)" }));
}
