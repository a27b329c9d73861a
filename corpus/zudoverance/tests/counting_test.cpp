// Collocates, patterns and clusters counted by word number over several
// threads: the same as a plain count of the lines by their texts, whatever
// the threads; patterns and clusters through the lemma list; one numbering
// shared by the threads that count beside one another.
#include "zudoverance_test_support.h"

#include "current_tool.h"
#include "kv_lemmatiser.h"
#include "text_case.h"
#include "zudoverance_clusters.h"
#include "zudoverance_collocates.h"
#include "zudoverance_counting.h"
#include "zudoverance_list.h"
#include "zudoverance_patterns.h"
#include "zudoverance_plot.h"

#include <map>
#include <numeric>
#include <random>
#include <set>
#include <thread>

namespace {

// Texts of varied words: the same word in three cases, words with digits, a
// "#" of its own, sentence and clause ends, two search words.
QByteArray variedText(uint32_t seed, int words)
{
    static const char* const vocabulary[] = { "the", "The", "THE", "a", "of", "and", "fox", "Fox", "dog", "DOG",
        "ran", "sat", "on", "mat", "Mat", "1999", "b2b", "#", "in", "it", "quick", "brown", "lazy", "over",
        "élan", "Élan", "x", "yy", "zzz", "run", "runs", "go", "went" };
    QByteArray out;
    uint32_t r = seed;
    for (int i = 0; i < words; ++i) {
        r = r * 1664525u + 1013904223u;
        // Skewed towards the first words, as word frequencies are.
        const size_t pick = size_t((uint64_t(r >> 8) * (r >> 20)) % (std::size(vocabulary) * 4096)) / 4096;
        out += vocabulary[pick];
        const uint32_t end = (r >> 3) % 23;
        out += end == 0 ? ". " : end == 1 ? ", " : end == 2 ? "\n" : " ";
    }
    return out;
}

QString folded(const T_WholeLinewiseHolder& h, QStringView w)
{
    return ZudoveranceCountsInCapitals(h) ? kv::upperKeepLength(w.toString()) : w.toString();
}

QStringList collocateRows(const TCollocateList& l)
{
    QStringList rows;
    for (int32_t i = 0; i < l.Count(); ++i) {
        const TCollocateEntry& e = *l.Entry(i);
        QStringList counts;
        for (const int32_t n : e.counts)
            counts << QString::number(n);
        rows << QStringLiteral("%1|%2|%3|%4|%5")
                    .arg(e.word, e.search_word)
                    .arg(int32_t(e.rec.sw_number))
                    .arg(int32_t(e.rec.n_texts))
                    .arg(counts.join(QLatin1Char(',')));
    }
    return rows;
}

// A collocate as a plain count of the lines' texts gives it: its counts a
// position, its texts and its first place in the lines (line * 128 + position).
struct TPlainCollocate {
    uint64_t first = ~uint64_t(0);
    std::vector<int32_t> counts;
    std::set<int32_t> texts;
};
using TPlainCollocates = std::map<std::tuple<QString, QString, int32_t>, TPlainCollocate>;

TPlainCollocates plainCount(const T_WholeLinewiseHolder& h)
{
    const TCollocateList& l = *h.fCollocateList;
    const TZudoveranceList& lines = *h.fZudoveranceList;
    TPlainCollocates counted;
    for (int32_t i = 0; i < lines.Count(); ++i) {
        const TZudoveranceEntry& line = *lines.Entry(i);
        const int first = FarthestSpanPosition(true, l.first_position, h.fSettings.collocateStopAt, line);
        const int last = FarthestSpanPosition(false, l.last_position, h.fSettings.collocateStopAt, line);
        const QString sw = folded(h, line.WordViewAtSpan(kv::kSpanCentre));
        for (int p = first; p <= last; ++p) {
            QString w = line.WordViewAtSpan(p).toString();
            if (w.isEmpty())
                continue;
            if (std::any_of(w.begin(), w.end(), [](QChar c) { return c.isDigit(); }))
                w = QStringLiteral("#");
            TPlainCollocate& c = counted[{ folded(h, w), sw, line.fData.base.sw_number }];
            c.first = std::min(c.first, uint64_t(i) * 128 + uint64_t(p));
            c.counts.resize(size_t(l.last_position - l.first_position + 1));
            ++c.counts[size_t(p - l.first_position)];
            c.texts.insert(line.fData.base.filename_num_original);
        }
    }
    return counted;
}

// The collocates as a plain count of the lines' texts would give them, in no order.
QStringList plainCollocates(const T_WholeLinewiseHolder& h)
{
    QStringList rows;
    for (const auto& [key, c] : plainCount(h)) {
        QStringList counts;
        for (const int32_t n : c.counts)
            counts << QString::number(n);
        rows << QStringLiteral("%1|%2|%3|%4|%5")
                    .arg(std::get<0>(key), std::get<1>(key))
                    .arg(std::get<2>(key))
                    .arg(int32_t(c.texts.size()))
                    .arg(counts.join(QLatin1Char(',')));
    }
    return rows;
}

// The same in the order of their first places in the lines, then sorted as
// the collocates are (by total, highest first, then by word): rows that
// compare equal stay in the order met.
QStringList plainCollocatesSorted(T_WholeLinewiseHolder& h)
{
    std::vector<std::pair<uint64_t, std::unique_ptr<TCollocateEntry>>> met;
    TCollocateList sorted(&h, 0);
    for (const auto& [key, c] : plainCount(h)) {
        auto e = std::make_unique<TCollocateEntry>(&sorted);
        e->word = std::get<0>(key);
        e->search_word = std::get<1>(key);
        e->rec.sw_number = std::get<2>(key);
        e->rec.n_texts = int32_t(c.texts.size());
        e->rec.total = std::accumulate(c.counts.begin(), c.counts.end(), 0);
        e->counts = c.counts;
        met.emplace_back(c.first, std::move(e));
    }
    std::sort(met.begin(), met.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [first, e] : met)
        sorted.Add(std::move(e));
    sorted.SetSortSettingsToDefault(false);
    sorted.Set1Sort(0, csk_total);
    sorted.sortState.ascending[0] = 0;
    sorted.SetSecondSortAsWordSort();
    sorted.CompleteResort(16);
    return collocateRows(sorted);
}

// Every position's words ranked by frequency, equal ones in code-unit order,
// as "w n" cells of the eleven positions joined by "|".
QStringList plainPatterns(const T_WholeLinewiseHolder& h)
{
    const TZudoveranceList& lines = *h.fZudoveranceList;
    std::vector<std::vector<std::pair<QString, int32_t>>> ranked(11);
    size_t rows = 0;
    for (int p = 45; p <= 55; ++p) {
        std::map<QString, int32_t> counts;
        for (int32_t i = 0; i < lines.Count(); ++i) {
            const QStringView w = lines.Entry(i)->WordViewAtSpan(p);
            if (!w.isEmpty())
                ++counts[folded(h, w)];
        }
        auto& r = ranked[size_t(p - 45)];
        for (const auto& [w, n] : counts)
            if (w.size() > h.fSettings.minPatternLength && n >= uint16_t(h.fSettings.minPatternFrequency))
                r.emplace_back(w, n);
        std::stable_sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        rows = std::max(rows, r.size());
    }
    QStringList out;
    for (size_t row = 0; row < rows; ++row) {
        QStringList cells;
        for (const auto& r : ranked)
            cells << (row < r.size() ? QStringLiteral("%1 %2").arg(r[row].first).arg(r[row].second) : QString());
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

QStringList patternRows(const TPatternsList& l)
{
    QStringList out;
    for (int32_t row = 0; row < l.Count(); ++row) {
        const TPatternEntryRec d = l.PatternData(row);
        QStringList cells;
        for (size_t p = 0; p < 11; ++p)
            cells << (d.ws[p].isEmpty() ? QString() : QStringLiteral("%1 %2").arg(d.ws[p]).arg(d.freqs[p]));
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

class CountingThreads {
public:
    explicit CountingThreads(int n) { kv::gZudoveranceCountingThreads = n; }
    ~CountingThreads() { kv::gZudoveranceCountingThreads = 0; }
};

} // namespace

TEST(CountedWords, TheSameOnEveryThreadAsAPlainCountOfTheLines)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(
        zt::writeTexts(dir, { variedText(1, 6000), variedText(2, 5000), variedText(3, 4000) }), "fox/dog"));
    // Lines enough for several threads' share.
    ASSERT_GT(h->fZudoveranceList->Count(), 1500);
    TCollocateFilters everyOne;
    everyOne.minimumLength = 0;
    TClusterOptions o = ClusterOptionsOf(h->fSettings);
    o.smallest = 1;
    o.largest = 4;
    o.minimumFrequency = 2;
    QStringList collocates[2], patterns[2], clusters[2];
    for (const int threads : { 1, 3, 4 }) {
        SCOPED_TRACE(threads);
        const CountingThreads using_(threads);
        const int k = threads == 1 ? 0 : 1;
        ASSERT_TRUE(ComputeCollocates(*h, everyOne));
        collocates[k] = collocateRows(*h->fCollocateList);
        QStringList unordered = collocates[k];
        unordered.sort();
        QStringList plain = plainCollocates(*h);
        plain.sort();
        EXPECT_EQ(unordered, plain);
        // Rows that compare equal (a word beside both search words, as often)
        // in the order of their first places.
        EXPECT_EQ(collocates[k], plainCollocatesSorted(*h));
        ASSERT_TRUE(ComputePatterns(*h));
        patterns[k] = patternRows(*h->fPatternsList);
        EXPECT_EQ(patterns[k], plainPatterns(*h));
        ASSERT_TRUE(ComputeClusters(*h, o));
        clusters[k] = zt::clusters(*h->fClusterList);
    }
    // In the same order too.
    EXPECT_EQ(collocates[0], collocates[1]);
    EXPECT_EQ(clusters[0], clusters[1]);
    EXPECT_GT(clusters[0].size(), 50);
}

// Word numbers are counted in ranges of a few thousand and lines in blocks of
// a few thousand: words and lines enough for several of each, the words of
// each position many, most of them twice, and two of one position 300 and 50
// times (frequencies that differ above their lowest eight bits).
TEST(CountedWords, PatternsOfManyWordsOverManyLinesAsAPlainCountOfTheLines)
{
    const auto letters = [](const char* first, int n) {
        QByteArray w(first);
        for (; n > 0; n /= 26)
            w += char('a' + n % 26);
        return w;
    };
    QByteArray text;
    constexpr int kLines = 10000;
    for (int i = 0; i < kLines; ++i)
        text += letters("l", i % 6000) + ' '
            + letters("m",
                i % 100 < 3        ? 0
                    : i % 200 == 3 ? 1
                                   : i % 7000)
            + " hit " + letters("r", i * 7 % 9000) + ' ' + letters("s", i % 5000) + ". ";
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { text }), "hit"));
    ASSERT_EQ(h->fZudoveranceList->Count(), kLines);
    for (const int threads : { 1, 4 }) {
        SCOPED_TRACE(threads);
        const CountingThreads using_(threads);
        ASSERT_TRUE(ComputePatterns(*h));
        EXPECT_EQ(patternRows(*h->fPatternsList), plainPatterns(*h));
    }
}

TEST(CountedWords, CollocatesInTheOrderOfTheirFirstPlacesWhateverTheOrderOfTheTexts)
{
    // Lines sorted so that each word's collocate beside "fox" is first met in
    // the second text and its one beside "dog" (as often) in the first: the
    // two tie (total 2 each), and ties stay in the order of the lines.
    const auto letters = [](int k) {
        QByteArray w;
        for (int d = 0; d < 3; ++d, k /= 26)
            w.prepend(char('a' + k % 26));
        return w;
    };
    QByteArray first, second;
    constexpr int kWords = 1100; // rows enough for the sort that places words first
    for (int k = 0; k < kWords; ++k) {
        const QByteArray w = "q" + letters(k), r = "r" + letters(k);
        second += w + " fox " + r + "a. " + w + " dog " + r + "d.\n";
        first += w + " dog " + r + "b. " + w + " fox " + r + "c.\n";
    }
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    h->fSettings.collocateSpan.left = 1;
    h->fSettings.collocateSpan.right = 1;
    h->fSettings.collocateStopAt = 0;
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { first, second }), "fox/dog"));
    TZudoveranceList& lines = *h->fZudoveranceList;
    ASSERT_EQ(lines.Count(), 4 * kWords);
    lines.Set1Sort(0, 6); // by the word after the hit: ...a, ...b, ...c, ...d
    lines.CompleteResort(1);
    ASSERT_EQ(lines.Entry(0)->WordViewAtSpan(kv::kSpanCentre + 1).toString(), QStringLiteral("raaaa"));
    ASSERT_EQ(lines.Entry(1)->WordViewAtSpan(kv::kSpanCentre + 1).toString(), QStringLiteral("raaab"));
    TCollocateFilters everyOne;
    everyOne.minimumLength = 0;
    const QStringList expected = plainCollocatesSorted(*h);
    ASSERT_GT(expected.size(), 4096);
    for (const int threads : { 1, 3, 4 }) {
        SCOPED_TRACE(threads);
        const CountingThreads using_(threads);
        ASSERT_TRUE(ComputeCollocates(*h, everyOne));
        EXPECT_EQ(collocateRows(*h->fCollocateList), expected);
    }
}

TEST(CountedWords, PatternsAndClustersCountALemmasFormsUnderItsHead)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { "go cat", "went cat", "goes cat" }), "cat"));
    ASSERT_GT(LoadedFromText(current_tool_var, QStringLiteral("GO -> WENT, GOES\n"), llLemma), 0);
    h->Using_Lemmalist = true;
    TClusterOptions o = ClusterOptionsOf(h->fSettings);
    o.smallest = 2;
    o.largest = 2;
    o.minimumFrequency = 1;
    const bool patterns = ComputePatterns(*h);
    const bool clusters = ComputeClusters(*h, o);
    UnloadOne(current_tool_var, llLemma);
    h->Using_Lemmalist = false;
    ASSERT_TRUE(patterns);
    ASSERT_TRUE(clusters);
    EXPECT_EQ(zt::patterns(*h->fPatternsList), QStringList({ "-|GO 3|CAT 3|-|-" }));
    EXPECT_EQ(zt::clusters(*h->fClusterList), QStringList({ "GO CAT|3|2|" }));
}

TEST(CountedWords, TheWordAtASpanPositionAndItsLemma)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { "went cat." }), "cat"));
    const TZudoveranceList& l = *h->fZudoveranceList;
    ASSERT_EQ(l.Count(), 1);
    const TZudoveranceEntry& line = *l.Entry(0);
    ASSERT_GT(LoadedFromText(current_tool_var, QStringLiteral("GO -> WENT, GOES\n"), llLemma), 0);
    struct Case {
        bool lemmas; // the holder uses the lemma list
        int span;
        char mode;
        const char* word;
        const char* lemma;
    };
    const Case cases[] = {
        { true, 49, '1', "went", "GO" },
        { true, 50, '1', "cat", "" }, // no lemma of its own
        { true, 49, '2', "went", "" }, // this mode asks for no lemma
        { false, 49, '1', "went", "" },
        { true, 48, '1', "", "" }, // nothing there
        { true, 51, '1', "", "" }, // the full stop is no word
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.span);
        h->Using_Lemmalist = c.lemmas;
        const TZudoveranceList::TSpanWord w = l.WordAtSpanPosition(line, c.span, c.mode);
        EXPECT_EQ(w.word.toString(), QString::fromLatin1(c.word));
        EXPECT_EQ(w.lemma, QString::fromLatin1(c.lemma));
    }
    UnloadOne(current_tool_var, llLemma);
    h->Using_Lemmalist = false;
}

namespace {
// Each place of the lines at 44..56 holds the number of its counted form (0
// none): one number a form, one form a number, the same on one thread and on
// four.
void expectEachPlaceHoldsItsFormsNumber(const TZudoveranceList& lines, size_t fewestForms)
{
    for (const bool fold : { true, false }) {
        SCOPED_TRACE(fold);
        std::vector<uint32_t> numbers[2];
        for (const int threads : { 1, 4 }) {
            const CountingThreads using_(threads);
            const TCountedWords words(lines, 44, 56, fold, false);
            std::map<QString, uint32_t> numberOf;
            std::set<uint32_t> given;
            for (int32_t i = 0; i < lines.Count(); ++i)
                for (int p = 44; p <= 56; ++p) {
                    const QString w = lines.Entry(i)->WordViewAtSpan(p).toString();
                    const uint32_t n = words.At(i, p);
                    numbers[threads == 1 ? 0 : 1].push_back(n);
                    if (w.isEmpty()) {
                        ASSERT_EQ(n, 0u);
                        continue;
                    }
                    const QString form = fold ? kv::upperKeepLength(w) : w;
                    ASSERT_EQ(words.Text(n).toString(), form);
                    // One number a form, one form a number.
                    const auto [at, isNew] = numberOf.emplace(form, n);
                    ASSERT_EQ(at->second, n) << form.toStdString();
                    ASSERT_TRUE(!isNew || given.insert(n).second) << form.toStdString();
                }
            EXPECT_EQ(words.Count(), numberOf.size());
            EXPECT_GT(numberOf.size(), fewestForms);
        }
        EXPECT_EQ(numbers[0], numbers[1]);
    }
}
} // namespace

TEST(CountedWords, EachPlaceHoldsTheNumberOfItsCountedFormWhateverTheThreads)
{
    // Many distinct words over lines enough for several blocks of lines.
    QByteArray text = variedText(4, 3000);
    for (uint32_t i = 0, r = 7; i < 3000; ++i) {
        r = r * 1664525u + 1013904223u;
        text += (i % 3 == 0 ? " fox " : " ") + QByteArray("w") + QByteArray::number((r >> 12) % 2500)
            + ((r >> 5) % 2 ? "a" : "A");
    }
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { text, variedText(5, 3000) }), "fox/dog"));
    const TZudoveranceList& lines = *h->fZudoveranceList;
    ASSERT_GT(lines.Count(), 1500);
    expectEachPlaceHoldsItsFormsNumber(lines, 1000);
}

// Lines enough for the blocks to be numbered in several rounds (the forms
// kept for one round reuse the memory of the round before), with forms first
// met in every round and met again in later ones.
TEST(CountedWords, EachPlaceHoldsItsFormsNumberOverManyRoundsOfBlocks)
{
    QByteArray text;
    constexpr int kLines = 40000;
    for (uint32_t i = 0, r = 11; i < kLines; ++i) {
        r = r * 1664525u + 1013904223u;
        text += "w" + QByteArray::number(i / 4) + ((r >> 7) % 2 ? "a" : "A") + " hit v"
            + QByteArray::number((r >> 12) % 30000) + ". ";
    }
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { text }), "hit"));
    const TZudoveranceList& lines = *h->fZudoveranceList;
    ASSERT_EQ(lines.Count(), kLines);
    expectEachPlaceHoldsItsFormsNumber(lines, 20000);
}

// One numbering for every thread that joins the sharing: made once, by the
// first to ask, and found by the others; a thread that has not joined makes
// its own. A thread waiting for an ask is woken by it.
TEST(CountedWords, ASharedNumberingServesEveryThreadThatJoinsIt)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { variedText(8, 3000) }), "fox/dog"));
    const TZudoveranceList& lines = *h->fZudoveranceList;
    ASSERT_GT(lines.Count(), 100);
    TSharedCountedWords sharing(lines);
    std::shared_ptr<TCountedWords> joinedGot, aloneGot;
    size_t asksSeen = 0;
    std::thread joined([&] {
        const TSharedCountedWords::TJoined joining(sharing);
        sharing.WaitUntil([](size_t asks) { return asks >= 1; });
        asksSeen = sharing.Asks();
        joinedGot = CountedWordsOf(lines, 47, 53, true, false);
    });
    std::thread alone([&] { aloneGot = CountedWordsOf(lines, 47, 53, true, false); });
    const std::shared_ptr<TCountedWords> first = CountedWordsOf(lines, 44, 56, true, false);
    joined.join();
    alone.join();
    EXPECT_EQ(asksSeen, 1u);
    EXPECT_EQ(joinedGot, first);
    EXPECT_NE(aloneGot, first);
    EXPECT_EQ(sharing.Asks(), 2u);
    // Another counted form: another numbering, for the joined threads too.
    std::shared_ptr<TCountedWords> caseKept;
    std::thread other([&] {
        const TSharedCountedWords::TJoined joining(sharing);
        caseKept = CountedWordsOf(lines, 47, 53, false, false);
    });
    other.join();
    EXPECT_NE(caseKept, first);
    EXPECT_EQ(CountedWordsOf(lines, 45, 55, false, false), caseKept);
}

// A count sharing the numberings settles them once it has interned its last
// form: a thread waiting for that is woken and finds the numbering with the
// form in it. Only asks that find no numbering are counted as made, the one
// that replaces the settled numbering (wider) among them: a count that started
// on the settled numbering learns from them that another count's ask has
// changed what it would have been given.
TEST(CountedWords, ASettledNumberingWakesItsWaitersAndNumberingsMadeAreCounted)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { variedText(9, 3000) }), "fox/dog"));
    const TZudoveranceList& lines = *h->fZudoveranceList;
    ASSERT_GT(lines.Count(), 100);
    TSharedCountedWords sharing(lines);
    std::shared_ptr<TCountedWords> joinedGot;
    uint32_t countSeen = 0;
    std::thread joined([&] {
        const TSharedCountedWords::TJoined joining(sharing);
        sharing.WaitUntil([&](size_t) { return sharing.Settled(); });
        joinedGot = CountedWordsOf(lines, kv::kFixedSpanFirst, kv::kFixedSpanLast, true, false);
        countSeen = joinedGot->Count();
    });
    const std::shared_ptr<TCountedWords> first = CountedWordsOf(lines, 44, 56, true, false);
    EXPECT_EQ(sharing.Makes(), 1u);
    const uint32_t interned = first->Intern(u"NOT-IN-THE-LINES");
    EXPECT_EQ(interned, first->Count());
    EXPECT_FALSE(sharing.Settled());
    SettleCountedWords(lines);
    joined.join();
    EXPECT_TRUE(sharing.Settled());
    EXPECT_EQ(joinedGot, first);
    EXPECT_EQ(countSeen, interned);
    EXPECT_EQ(sharing.Makes(), 1u);
    const std::shared_ptr<TCountedWords> wider = CountedWordsOf(lines, 30, 70, true, false);
    EXPECT_NE(wider, first);
    EXPECT_EQ(sharing.Makes(), 2u);
    EXPECT_EQ(CountedWordsOf(lines, kv::kFixedSpanFirst, kv::kFixedSpanLast, true, false), wider);
    EXPECT_EQ(sharing.Makes(), 2u);
}

// The derived results a zudoverance is made with, counted beside one another,
// are those counted one after another, row for row.
TEST(CountedWords, DerivedResultsCountedTogetherAsEachCountedAlone)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(
        zt::writeTexts(dir, { variedText(11, 6000), variedText(12, 5000), variedText(13, 4000) }), "fox/dog"));
    ASSERT_GT(h->fZudoveranceList->Count(), 1500);
    const auto rowsOf = [](const T_WholeLinewiseHolder& made) {
        QStringList rows = collocateRows(*made.fCollocateList);
        rows << zt::patterns(*made.fPatternsList) << zt::clusters(*made.fClusterList);
        const TConcPlotList& plot = *made.fConcPlotList;
        for (int32_t i = 0; i < plot.Count(); ++i)
            rows << QStringLiteral("%1 %2 %3")
                        .arg(plot.Entry(i)->data.plot_file_number)
                        .arg(plot.Entry(i)->data.plot_search_word_number)
                        .arg(plot.Entry(i)->data.hits);
        return rows;
    };
    const QStringList together = rowsOf(*h);
    EXPECT_TRUE(h->work_done.Collocates_computed && h->work_done.Clusters_computed
        && h->work_done.Patterns_computed && h->work_done.Plot_computed);
    ASSERT_TRUE(ComputeCollocates(*h));
    ASSERT_TRUE(ComputeClusters(*h));
    ASSERT_TRUE(ComputePatterns(*h));
    ASSERT_TRUE(ComputePlot(*h));
    EXPECT_EQ(together, rowsOf(*h));
    h->RecountDerivedResults();
    EXPECT_EQ(together, rowsOf(*h));
}

// Numbers sorted by a range of their bits alone stand as a stable sort by
// those bits leaves them: equal digits keep their order, bits outside the
// range are not looked at, and a digit every number shares is passed over.
TEST(SortStablyByBits, AsAStableSortByTheBitsAlone)
{
    struct TCase {
        const char* what;
        int from, to;
        uint64_t high; // the bits above the index: random below this
        uint64_t fixed; // and these set in every number
    };
    const TCase cases[] = {
        { "positions above the lines' order, the top digit shared", 32, 64, 1u << 20, 0x80000000ull << 32 },
        { "frequencies' complements alone, places below left as they come", 32, 44, 1u << 12, 0xFFFFF000ull << 32 },
        { "bits above the range left as they come", 32, 44, 1u << 20, 0 },
        { "the lowest bits, some of them shared by all", 0, 24, 0, 0 },
        { "few distinct values: long runs of equals", 32, 64, 3, 0 },
    };
    std::mt19937_64 rng(7);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint64_t> v(20000);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = c.from == 0 ? (rng() & 0xFF00FF) | (uint64_t(i) << 32)
                               : ((rng() % c.high) << 32 | c.fixed) | (rng() % v.size());
        const uint64_t mask = (c.to == 64 ? ~0ull : (1ull << c.to) - 1) & ~((1ull << c.from) - 1);
        std::vector<uint64_t> expected = v;
        std::stable_sort(expected.begin(), expected.end(),
            [&](uint64_t a, uint64_t b) { return (a & mask) < (b & mask); });
        kv::SortStablyByBits(v, c.from, c.to);
        EXPECT_EQ(v, expected);
    }
    std::vector<uint64_t> none;
    kv::SortStablyByBits(none, 0, 64);
    EXPECT_TRUE(none.empty());
}
