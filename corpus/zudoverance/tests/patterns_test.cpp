// Patterns of engine-made zudoverances: the stop list the hub asks for (and
// the errors when it cannot be loaded), and the grid cells of the list.
#include "zudoverance_test_support.h"

#include "dialog_routines.h"
#include "current_tool.h"
#include "kv_lemmatiser.h"
#include "kvhub7.h"
#include "zudoverance_counting.h"

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <tuple>
#include <vector>

namespace {

using zt::patterns;

// The hub's stop-list wish and file for the running tool, put back afterwards.
class StopListWanted {
public:
    StopListWanted(bool wanted, const QString& file)
    {
        UnloadOne(tool(), llStop);
        SetLemmaMatchStopWanted(tool(), llStop, wanted);
        SetLemmaMatchStopFilename(tool(), llStop, file);
    }
    ~StopListWanted()
    {
        UnloadOne(tool(), llStop);
        SetLemmaMatchStopWanted(tool(), llStop, false);
        SetLemmaMatchStopFilename(tool(), llStop, QString());
        kv::Global_stopLemmaMatchLoaded[size_t(llStop)] = false;
    }
    static int tool() { return int(current_tool_var); }
};

const std::vector<QByteArray> kTexts { "so the cat sat", "and the cat sat", "a cat ran", "the cat" };
const QStringList kUnfiltered { "AND 1|THE 3|CAT 4|SAT 2|-", "SO 1|A 1|-|RAN 1|-" };

} // namespace

TEST(Patterns, StopListWordsLeftOutWhenTheHubWantsTheList)
{
    kv::test::ScratchDir dir;
    const QString stops = dir.file("stops.txt");
    ASSERT_TRUE(kv::test::writeAll(stops, "THE\nsat\n"));
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, kTexts), "cat"));
    {
        const StopListWanted wanted(true, stops);
        kv::ScriptedDialogs dialogs;
        EXPECT_TRUE(ComputePatterns(*h));
        // "the" (any case) and "sat" go; "a" and "ran" move up.
        EXPECT_EQ(patterns(*h->fPatternsList), QStringList({ "AND 1|A 1|CAT 4|RAN 1|-", "SO 1|-|-|-|-" }));
        EXPECT_EQ(int(h->fSettings.stopListWanted), 1);
        EXPECT_TRUE(h->Using_Stoplist);
        EXPECT_TRUE(h->StopListProblem.isEmpty());
        // Collocates leave them out as well.
        EXPECT_TRUE(ComputeCollocates(*h, {}));
        for (int32_t i = 0; i < h->fCollocateList->Count(); ++i)
            EXPECT_TRUE(h->fCollocateList->Entry(i)->word != QLatin1String("THE")
                && h->fCollocateList->Entry(i)->word != QLatin1String("SAT"));
        EXPECT_EQ(h->fCollocateList->Count(), 5); // so, and, a, cat, ran
        EXPECT_TRUE(dialogs.shown().empty());
    }
    // Not wanted: nothing is left out, and the settings say so.
    const StopListWanted notWanted(false, stops);
    EXPECT_TRUE(ComputePatterns(*h));
    EXPECT_EQ(patterns(*h->fPatternsList), kUnfiltered);
    EXPECT_EQ(int(h->fSettings.stopListWanted), 0);
}

TEST(Patterns, AStopListThatCannotBeLoadedIsReportedOnceAndNothingIsLeftOut)
{
    kv::test::ScratchDir dir;
    const QString empty = dir.file("empty.txt"), missing = dir.file("missing.txt");
    ASSERT_TRUE(kv::test::writeAll(empty, ""));
    struct Case {
        QString file;
        QString problem;
    };
    const Case cases[] = {
        { QString(), QStringLiteral("Could not find stop list") },
        { missing, QStringLiteral("Could not find ") + missing },
        { empty, QStringLiteral("Failed to read ") + empty },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem.toStdString());
        auto h = zt::newHolder();
        ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, kTexts), "cat"));
        const StopListWanted wanted(true, c.file);
        kv::ScriptedDialogs dialogs;
        EXPECT_TRUE(ComputePatterns(*h));
        EXPECT_EQ(patterns(*h->fPatternsList), kUnfiltered);
        EXPECT_EQ(int(h->fSettings.stopListWanted), 0);
        EXPECT_FALSE(h->Using_Stoplist);
        EXPECT_EQ(h->StopListProblem, c.problem);
        // Shown once per zudoverance, however often it is asked for.
        EXPECT_TRUE(ComputeCollocates(*h, {}));
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_EQ(dialogs.shown()[0].request.kind, kv::DialogKind::Error);
        EXPECT_EQ(dialogs.shown()[0].request.text, c.problem);
    }
}

TEST(Patterns, GridCellsFollowTheColumnsPositions)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    // "cat a b c d e": positions 51..55 hold a..e.
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { "so the cat sat", "the cat a b c d e" }), "cat"));
    ASSERT_TRUE(ComputePatterns(*h));
    const TPatternsList& l = *h->fPatternsList;
    const TGrid_data_rec number = l.DrawgridDataRec(0, 1, 0);
    EXPECT_TRUE(number.isNumber);
    EXPECT_EQ(number.value, 2.0);
    // Column c shows position 44 + c: the word as text with its frequency as the value.
    const TGrid_data_rec the = l.DrawgridDataRec(5, 0, 0);
    EXPECT_FALSE(the.isNumber);
    EXPECT_EQ(std::make_pair(the.text, the.value), std::make_pair(QStringLiteral("THE"), 2.0));
    EXPECT_EQ(std::make_pair(l.DrawgridDataRec(5, 1, 0).text, l.DrawgridDataRec(5, 1, 0).value),
        std::make_pair(QString(), 0.0));
    EXPECT_EQ(l.DrawgridDataRec(11, 0, 0).text, QStringLiteral("E"));
    EXPECT_EQ(l.NumericalData(11, 1), 1.0); // position 55, the last word column
    EXPECT_EQ(l.NumericalData(1, 1), 0.0);
    // Right to left: column 1 shows position 55 and column 11 position 45.
    h->SetLCID(1025);
    EXPECT_EQ(l.DrawgridDataRec(1, 0, 0).text, QStringLiteral("E"));
    EXPECT_EQ(l.DrawgridDataRec(1, 0, 0).value, 1.0);
    EXPECT_EQ(l.DrawgridDataRec(7, 0, 0).text, QStringLiteral("THE"));
    EXPECT_EQ(l.NumericalData(1, 1), 1.0);
    EXPECT_EQ(l.NumericalData(11, 1), 0.0);
}

// The rows of a count read their words from one set: a word changed in one
// row is that row's alone, the rows that show the same word keep it.
TEST(Patterns, AWordChangedInOneRowLeavesTheOthersAsTheyWere)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    // "THE" stands in row 0 at position 51 and in row 1 at position 49.
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { "x cat the", "x cat the", "the cat a" }), "cat"));
    ASSERT_TRUE(ComputePatterns(*h));
    TPatternsList& l = *h->fPatternsList;
    ASSERT_EQ(patterns(l), QStringList({ "-|X 2|CAT 3|THE 2|-", "-|THE 1|-|A 1|-" }));
    l.Entry(0)->SetAWordAsString(7, QStringLiteral("DOG"));
    l.Entry(1)->SetAWordAsString(7, QStringLiteral("AN"));
    EXPECT_EQ(patterns(l), QStringList({ "-|X 2|CAT 3|DOG 2|-", "-|THE 1|-|AN 1|-" }));
    EXPECT_EQ(l.Entry(1)->GetAWordAsString(5), QStringLiteral("THE"));
}

TEST(Patterns, CloudWalkNumbersItsRowsAndStartsAgain)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    // Position 49: "the" twice, "so" once.
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { "so cat", "the cat", "the cat" }), "cat"));
    ASSERT_TRUE(ComputePatterns(*h));
    TPatternsList& l = *h->fPatternsList;
    l.cloudColumn = 5;
    ASSERT_EQ(l.Count(), 2);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const TCloudDatum a = l.GetNextCloudDatum(), b = l.GetNextCloudDatum(), end = l.GetNextCloudDatum();
        EXPECT_EQ(std::make_tuple(a.word, a.value, a.row), std::make_tuple(QStringLiteral("THE"), 2.0, 1));
        EXPECT_EQ(std::make_tuple(b.word, b.value, b.row), std::make_tuple(QStringLiteral("SO"), 1.0, 2));
        EXPECT_EQ(std::make_tuple(end.word, end.value, end.row), std::make_tuple(QString(), 0.0, 0));
    }
}

// Lines enough for their places to be gathered in several blocks (of 8192
// lines): every position's words and frequencies the same as a plain count
// of the lines gives, on one thread and on all; with few words, and with
// words enough to be counted in several ranges of numbers (of 4096), one
// after another in the same table on a thread.
TEST(Patterns, TheSameAsAPlainCountOverSeveralBlocksOfLines)
{
    for (const uint32_t vocabulary : { 400u, 30000u }) {
        SCOPED_TRACE(vocabulary);
        kv::test::ScratchDir dir;
        std::mt19937 rng(3);
        QByteArray text;
        for (int s = 0; s < 20000; ++s) {
            const int n = 2 + int(rng() % 9), at = int(rng() % uint32_t(n));
            for (int w = 0; w < n; ++w) {
                // Word k drawn about 1 / (k + 1) of the time: frequencies far apart.
                const uint32_t k = rng() % vocabulary / (1 + rng() % 40);
                text += w == at ? QByteArray("cat") : "w" + QByteArray::number(k);
                text += w + 1 < n ? " " : ". ";
            }
        }
        auto h = zt::newHolder();
        ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { text }), "cat"));
        const TZudoveranceList& lines = *h->fZudoveranceList;
        ASSERT_GT(lines.Count(), 2 * 8192 + 1000);
        h->fSettings.minPatternLength = 1;
        h->fSettings.minPatternFrequency = 3;
        // Per position, the words longer than one unit counted at least three
        // times, most frequent first, equal ones in code-unit order.
        QStringList expected;
        std::array<std::vector<std::pair<int32_t, QString>>, kPatternPositions> ranked;
        for (size_t p = 0; p < kPatternPositions; ++p) {
            std::map<QString, int32_t> counts;
            for (int32_t i = 0; i < lines.Count(); ++i)
                if (const QString w = lines.Entry(i)->WordViewAtSpan(kv::kFixedSpanFirst + int(p)).toString().toUpper();
                    !w.isEmpty())
                    ++counts[w];
            for (const auto& [w, n] : counts)
                if (w.size() > 1 && n >= 3)
                    ranked[p].emplace_back(-n, w);
            std::sort(ranked[p].begin(), ranked[p].end());
        }
        for (size_t row = 0;; ++row) {
            QStringList cells;
            bool any = false;
            for (const auto& at : ranked) {
                any = any || row < at.size();
                cells << (row < at.size() ? QStringLiteral("%1 %2").arg(at[row].second).arg(-at[row].first) : "-");
            }
            if (!any)
                break;
            expected << cells.join(u'|');
        }
        ASSERT_GT(expected.size(), 100);
        for (const int threads : { 1, 0 }) {
            kv::gZudoveranceCountingThreads = threads;
            const bool kept = ComputePatterns(*h);
            kv::gZudoveranceCountingThreads = 0;
            SCOPED_TRACE(threads);
            ASSERT_TRUE(kept);
            QStringList rows;
            const TPatternsList& l = *h->fPatternsList;
            for (int32_t r = 0; r < l.Count(); ++r) {
                const TPatternEntryRec d = l.PatternData(r);
                QStringList cells;
                for (size_t p = 0; p < kPatternPositions; ++p)
                    cells << (d.ws[p].isEmpty() ? QStringLiteral("-") : QStringLiteral("%1 %2").arg(d.ws[p]).arg(d.freqs[p]));
                rows << cells.join(u'|');
            }
            EXPECT_EQ(rows, expected);
        }
    }
}

// Counts of 65535 and more at a position (beyond 16 bits) keep their full
// values and their ranks.
TEST(Patterns, CountsBeyondSixteenBitsKeepTheirValuesAndRanks)
{
    kv::test::ScratchDir dir;
    QByteArray text;
    for (int i = 0; i < 65535; ++i)
        text += "aa cat cc. ";
    text += "aa cat. aa cat. bb cat. bb cat. bb cat.";
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { text }), "cat"));
    ASSERT_EQ(h->fZudoveranceList->Count(), 65540);
    ASSERT_TRUE(ComputePatterns(*h));
    const TPatternsList& l = *h->fPatternsList;
    ASSERT_GE(l.Count(), 2);
    const auto cell = [&](int32_t row, int position) {
        const TPatternEntryRec d = l.PatternData(row);
        const size_t p = size_t(position - kv::kFixedSpanFirst);
        return QStringLiteral("%1 %2").arg(d.ws[p]).arg(d.freqs[p]);
    };
    EXPECT_EQ(cell(0, 49), QStringLiteral("AA 65537"));
    EXPECT_EQ(cell(1, 49), QStringLiteral("BB 3"));
    EXPECT_EQ(cell(0, 50), QStringLiteral("CAT 65540"));
    EXPECT_EQ(cell(0, 51), QStringLiteral("CC 65535"));
}
