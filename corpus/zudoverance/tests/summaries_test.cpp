// Patterns, the dispersion plot and the timeline of engine-made zudoverances:
// the values, worked out by hand from the tiny texts, and the stored form.
#include "zudoverance_test_support.h"

#include "resource_strings.h"
#include "corpus_statistics.h"
#include "current_tool.h"
#include "kv_dates.h"
#include "kvhub7.h"

#include <QDate>
#include <QRegularExpression>

#include <cmath>

namespace {

using zt::patterns;

QString hitsOf(const TGeneralPlotDataList* l)
{
    QStringList out;
    if (l)
        for (const int32_t p : l->positions)
            out << QString::number(p);
    return out.join(QLatin1Char(','));
}

// Each row of a plot list as "name word|text|search word|words|hits|positions".
QStringList plotRows(const TConcPlotList& l)
{
    QStringList rows;
    for (int32_t r = l.OverallCount(); r < l.TotalRowCount(); ++r) {
        const TVersion21PlotEntryRec d = l.CPlotDatum(r);
        rows << QStringLiteral("%1|%2|%3|%4|%5|%6")
                    .arg(l.FilenameWithSW(d))
                    .arg(d.plot_file_number)
                    .arg(d.plot_search_word_number)
                    .arg(d.words_in_file)
                    .arg(d.hits)
                    .arg(hitsOf(d.general_PlotEntryList.get()));
    }
    return rows;
}

// One grid cell as a test expects it: its text and its own colour (-1: none).
struct CellCase {
    int row;
    int column;
    const char* text;
    int32_t colour;
};

void expectCells(const TKVBaseDataClass& list, std::initializer_list<CellCase> cases)
{
    for (const CellCase& c : cases) {
        const TGrid_data_rec cell = list.DrawgridDataRec(c.column, c.row, 0);
        EXPECT_EQ(GridCellAsText(cell), QString::fromLatin1(c.text)) << c.row << "/" << c.column;
        EXPECT_EQ(cell.colour, c.colour) << c.row << "/" << c.column;
    }
}

std::unique_ptr<T_WholeLinewiseHolder> readBack(T_WholeLinewiseHolder& h, const QString& name)
{
    EXPECT_TRUE(h.SaveToFile(name, 0, 0, 96));
    auto back = zt::newHolder();
    EXPECT_TRUE(back->ReadWholeFromFile(name, int(current_tool_var)).b1) << back->ReadProblem.toStdString();
    return back;
}

TChosenFileDetailsFullRec dated(const QString& folder, const QString& name, QDate date)
{
    TChosenFileDetailsFullRec d = zt::chosen(folder, name);
    if (date.isValid())
        d.base.timeStamp = kv::QDateTimeToDateTime(QDateTime(date, QTime(12, 0)));
    else
        d.base.timeStamp = 0;
    return d;
}

} // namespace

TEST(Patterns, RankedPerPositionWithTheMinimumsAndStored)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(
        zt::writeTexts(dir, { "so the cat sat", "and the cat sat", "a cat ran", "the cat" }), "cat"));
    EXPECT_TRUE(ComputePatterns(*h));
    // Position 49 has the busiest column (the 3, a 1); the others leave their lower rows empty.
    EXPECT_EQ(patterns(*h->fPatternsList),
        QStringList({ "AND 1|THE 3|CAT 4|SAT 2|-", "SO 1|A 1|-|RAN 1|-" }));
    // The list's range of frequencies is that of every word it ranks.
    EXPECT_EQ(h->fPatternsList->fLowestFreq, 1);
    EXPECT_EQ(h->fPatternsList->fHighestFreq, 4);

    // A word must be longer than the minimum length and reach the minimum frequency.
    h->fSettings.minPatternLength = 1;
    h->fSettings.minPatternFrequency = 2;
    EXPECT_TRUE(ComputePatterns(*h));
    EXPECT_EQ(patterns(*h->fPatternsList), QStringList({ "-|THE 3|CAT 4|SAT 2|-" }));

    // A parsed value beyond the positions is coloured as a percentage while the hub colours them.
    h->fPatternsList->Entry(0)->SetSetText(QStringLiteral("42"));
    for (const bool colouring : { true, false }) {
        SetShouldColourPercentages(colouring);
        const TGrid_data_rec parsed = h->fPatternsList->DrawgridDataRec(kPatternPositions + 1, 0, 0);
        EXPECT_EQ(parsed.value, 42);
        EXPECT_EQ(parsed.colour, colouring ? GetAPercentageColour(42) : -1);
        EXPECT_EQ(h->fPatternsList->DrawgridDataRec(0, 0, 0).colour, -1); // the row number is not a share
    }

    auto back = readBack(*h, dir.file("p.cnc"));
    EXPECT_TRUE(back->work_done.Patterns_computed);
    EXPECT_EQ(patterns(*back->fPatternsList), patterns(*h->fPatternsList));

    h->fZudoveranceList->Clear();
    EXPECT_FALSE(ComputePatterns(*h));
    EXPECT_EQ(h->fPatternsList->Count(), 0);
}

// Words of equal frequency stand in the code-unit order of their text, also
// where texts share their first units (four or eight of them) or one begins
// another, and beyond the basic plane; a word that stands in several rows is the same text in each.
TEST(Patterns, EqualFrequenciesInCodeUnitOrder)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    h->fSettings.minPatternLength = 0;
    h->fSettings.minPatternFrequency = 1;
    std::vector<QByteArray> texts;
    for (const char* word : { "\xEF\xBC\xBA", "ABD", "ABCDZ", "ZQ", "\xF0\x9D\x90\x80", "ABCD", "\xC3\x89",
             "ABCDA", "ABC", "ABCDEFGHZ", "ABCDEFGH", "ABCDEFGZ", "ABCDEFGHA" })
        texts.push_back(QByteArray(word) + " cat ABC");
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, texts), "cat"));
    ASSERT_TRUE(ComputePatterns(*h));
    // U+00C9, then U+1D400 (units D835 DC00) before U+FF3A.
    EXPECT_EQ(patterns(*h->fPatternsList),
        QStringList({ "-|ABC 1|CAT 13|ABC 13|-", "-|ABCD 1|-|-|-", "-|ABCDA 1|-|-|-", "-|ABCDEFGH 1|-|-|-",
            "-|ABCDEFGHA 1|-|-|-", "-|ABCDEFGHZ 1|-|-|-", "-|ABCDEFGZ 1|-|-|-", "-|ABCDZ 1|-|-|-",
            "-|ABD 1|-|-|-", "-|ZQ 1|-|-|-", QString::fromUtf8("-|\xC3\x89 1|-|-|-"),
            QString::fromUtf8("-|\xF0\x9D\x90\x80 1|-|-|-"), QString::fromUtf8("-|\xEF\xBC\xBA 1|-|-|-") }));
    const TPatternEntryRec first = h->fPatternsList->PatternData(0);
    EXPECT_EQ(first.ws[size_t(49 - kv::kFixedSpanFirst)], first.ws[size_t(51 - kv::kFixedSpanFirst)]);
}

TEST(Plot, RowsPerTextAndSearchWordAndTheOverallRowOnOneScale)
{
    kv::test::ScratchDir dir;
    TGeneralPlotSettings ruler {};
    ruler.SetAllDefaults();
    ruler.rulerDivisions = 1; // fewer than 2: plots use 2
    SetRulerPlotWordCloudFeatures(ruler);
    auto h = zt::newHolder();
    // t0: 4 words, "cat" at word 1; t1: 8 words, "cat" at word 8 and "dog" at word 2.
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { "cat a b c", "a dog b c d e f cat" }), "cat/dog"));
    ASSERT_EQ(h->fTextFilesWithSearchWord->Count(), 2);
    ASSERT_TRUE(ComputePlot(*h));
    const TConcPlotList& l = *h->fConcPlotList;
    ASSERT_EQ(l.Count(), 3);
    ASSERT_TRUE(l.overall_row_wanted);
    EXPECT_EQ(l.TotalRowCount(), 4);
    const TVersion21PlotEntryRec o = l.CPlotDatum(0);
    EXPECT_TRUE(o.IsOverallEntry);
    EXPECT_EQ(o.plot_filename, _KVOverall);
    EXPECT_EQ(o.divisions, 2);
    EXPECT_EQ(o.words_in_file, 12);
    EXPECT_EQ(o.general_PlotEntryList->words_in_file, 8);
    // On the scale of the 8-word text: word 1 of 4 -> 2; words 2 and 8 of 8 stay.
    EXPECT_EQ(hitsOf(o.general_PlotEntryList.get()), QStringLiteral("2,2,8"));
    // Halves of 8 words: 2, 2 in the first and 8 in the second.
    const double sd = std::sqrt(0.25), mean = 1.5; // population deviation of {2, 1}
    EXPECT_NEAR(o.dispersion_value, 1.0 - (sd / mean) / std::sqrt(1.0), 1e-5);
    EXPECT_EQ(plotRows(l), QStringList({ "cat t0|1|0|4|1|1", "cat t1|2|0|8|1|8", "dog t1|2|1|8|1|2" }));
    // A single hit per row: all in one half of the ruler.
    EXPECT_NEAR(l.CPlotDatum(1).dispersion_value, 0.0, 1e-6);
    // Hits per million words, at least the per-million display (column 4).
    EXPECT_NEAR(l.NumericalData(4, 2), 1e6 / 4, 1e-3);

    auto back = readBack(*h, dir.file("pl.cnc"));
    ASSERT_TRUE(back->work_done.Plot_computed);
    const TConcPlotList& b = *back->fConcPlotList;
    ASSERT_EQ(b.Count(), 3);
    EXPECT_TRUE(b.overall_row_wanted);
    EXPECT_EQ(hitsOf(b.CPlotDatum(0).general_PlotEntryList.get()), QStringLiteral("2,2,8"));
    EXPECT_EQ(b.FilenameWithSW(b.CPlotDatum(3)), QStringLiteral("dog t1"));

    // One text and one search word: one row, no overall row; its name carries the word.
    auto one = zt::newHolder();
    ASSERT_TRUE(one->MakeZudoverance(zt::writeTexts(dir, { "a cat" }), "cat"));
    ASSERT_TRUE(ComputePlot(*one));
    EXPECT_EQ(one->fConcPlotList->Count(), 1);
    EXPECT_FALSE(one->fConcPlotList->overall_row_wanted);
    EXPECT_EQ(one->fConcPlotList->OverallPlotEntry->data.plot_filename, QStringLiteral("cat (%1)").arg(_KVOverall));

    QString error;
    one->fSWs = kv::TSearchWordItems(one->LCID());
    EXPECT_FALSE(ComputePlot(*one, &error));
    EXPECT_EQ(error, QStringLiteral("ComputePlot error: no search-words"));
}

TEST(Plot, GroupsOfTextsAndSearchWordsAndThePlotOrder)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    // t0: 4 words, cat at 1; t1: 8 words, dog at 2, cat at 8; t2: 2 words, dog at 1, cat at 2.
    ASSERT_TRUE(h->MakeZudoverance(
        zt::writeTexts(dir, { "cat a b c", "a dog b c d e f cat", "dog cat" }), "cat/dog"));
    ASSERT_EQ(h->fTextFilesWithSearchWord->Count(), 3);
    struct Case {
        const char* what;
        std::vector<std::vector<int32_t>> texts;
        std::vector<std::vector<int32_t>> words;
        uint8_t option;
        QStringList rows;
    };
    const Case cases[] = {
        { "per text and word, a word's plots together", {}, {}, 0,
            { "cat t0|1|0|4|1|1", "cat t1|2|0|8|1|8", "cat t2|3|0|2|1|2", "dog t1|2|1|8|1|2",
                "dog t2|3|1|2|1|1" } },
        { "a text's plots together, names first", {}, {}, kPlotTextsTogether | kPlotNamesFirst,
            { "t0 cat|1|0|4|1|1", "t1 cat|2|0|8|1|8", "t1 dog|2|1|8|1|2", "t2 cat|3|0|2|1|2",
                "t2 dog|3|1|2|1|1" } },
        // Texts 1 and 2 in one group: positions on the scale of its largest text (8 words);
        // the names in the order of the lines (by byte position, descending).
        { "text groups", { { 1, 2 }, { 3 } }, {}, 0,
            { "cat t1 ,t0|-2|-2|8|2|2,8", "cat t2|-2|-2|2|1|2", "dog t1|-2|-2|8|1|2",
                "dog t2|-2|-2|2|1|1" } },
        { "text groups, a text's plots together", { { 1, 2 }, { 3 } }, {}, kPlotTextsTogether,
            { "cat t1 ,t0|-2|-2|8|2|2,8", "dog t1|-2|-2|8|1|2", "cat t2|-2|-2|2|1|2",
                "dog t2|-2|-2|2|1|1" } },
        // Both words in one group, t2 in none: its hits go only to the overall row.
        { "word groups, a text left out", { { 1 }, { 2 } }, { { 0, 1 } }, 0,
            { "cat t0|-2|-2|4|1|1", "cat ,dog t1|-2|-2|8|2|2,8" } },
        // A group beyond the number of texts plots nothing.
        { "more groups than texts", { { 3 }, { 1 }, { 2 }, { 2 } }, { { 1 } }, 0,
            { "dog t2|-2|-2|2|1|1", "dog t1|-2|-2|8|1|2" } },
    };
    for (const Case& c : cases) {
        h->plot_options.text_groups = c.texts;
        h->plot_options.search_word_groups = c.words;
        h->fSettings.plotOption = c.option;
        ASSERT_TRUE(ComputePlot(*h, nullptr, true)) << c.what;
        EXPECT_EQ(plotRows(*h->fConcPlotList), c.rows) << c.what;
        // The overall row holds every hit on the scale of the largest text.
        EXPECT_EQ(
            hitsOf(h->fConcPlotList->CPlotDatum(0).general_PlotEntryList.get()), QStringLiteral("2,2,4,8,8"))
            << c.what;
    }
    // Groups count only when just chosen.
    ASSERT_TRUE(ComputePlot(*h));
    EXPECT_EQ(h->fConcPlotList->Count(), 5);

    // Group rows, their names and the plot option byte are stored and read back.
    h->plot_options.text_groups = { { 1, 2 }, { 3 } };
    h->plot_options.search_word_groups = {};
    h->fSettings.plotOption = kPlotTextsTogether | kPlotNamesFirst;
    ASSERT_TRUE(ComputePlot(*h, nullptr, true));
    auto back = readBack(*h, dir.file("groups.cnc"));
    EXPECT_EQ(back->fSettings.plotOption, kPlotTextsTogether | kPlotNamesFirst);
    EXPECT_EQ(plotRows(*back->fConcPlotList),
        QStringList({ "t1 ,t0 cat|-2|-2|8|2|2,8", "t1 dog|-2|-2|8|1|2", "t2 cat|-2|-2|2|1|2",
            "t2 dog|-2|-2|2|1|1" }));
    EXPECT_EQ(plotRows(*back->fConcPlotList), plotRows(*h->fConcPlotList));

    // A list of names that reaches 20 characters gives way to the group's numbers.
    auto longer = zt::newHolder();
    ASSERT_TRUE(longer->MakeZudoverance(
        zt::writeTexts(dir, { "elephants crocodiles", "crocodiles" }), "elephants/crocodiles"));
    longer->plot_options.search_word_groups = { { 0, 1 } };
    ASSERT_TRUE(ComputePlot(*longer, nullptr, true));
    EXPECT_EQ(plotRows(*longer->fConcPlotList),
        QStringList({ "search words 1,2 t0|-2|-2|2|2|1,2", "crocodiles t1|-2|-2|1|1|1" }));

    EXPECT_EQ(HumanAbbreviatedNumberListString({ 10, 5, 1, 2, 3, 9, 3 }), QStringLiteral("1-3,5,9,10"));
    EXPECT_EQ(HumanAbbreviatedNumberListString({}), QString());
}

TEST(Plot, GridCells)
{
    // Two texts of 4 and 8 words, one search word: rows "cat t0" (1 hit) and "cat t1" (2 hits).
    TConcPlotList l(nullptr, 0);
    const auto add = [&](const char* name, int32_t text, int32_t words, std::vector<int32_t> at) {
        TVersion21PlotEntryRec d;
        d.plot_filename = QString::fromLatin1(name);
        d.plot_sw_string = QStringLiteral("cat");
        d.plot_file_number = text;
        d.words_in_file = words;
        d.hits = int32_t(at.size());
        d.divisions = 4;
        d.dispersion_value = 0.125f;
        d.general_PlotEntryList = std::make_shared<TGeneralPlotDataList>(words, 4);
        for (const int32_t p : at)
            d.general_PlotEntryList->Add(p, QString());
        l.Add(std::make_unique<TZudoverancePlotEntry>(&l, d, false));
    };
    add("t0", 1, 4, { 1 });
    add("t1", 2, 8, { 3, 8 });
    l.Entry(1)->SetSetText(QStringLiteral("big"));
    l.RebuildOverallPlotEntry();
    ASSERT_EQ(l.TotalRowCount(), 3);
    SetShouldColourPercentages(true);
    // Colours of 25 % and 100 % on the blue-to-red scale, worked out by hand.
    constexpr int32_t kColour25 = 0x473F78, kColour100 = 0xC01010;
    expectCells(l,
        {
            { 0, 0, "1", -1 }, { 0, 1, "Overall", -1 }, { 0, 2, "12", -1 }, // all relevant texts
            { 0, 3, "3", -1 }, { 1, 1, "cat t0", -1 },
            { 1, 4, "250000.00", kColour25 }, // 1 hit in 4 words, per million at least
            { 2, 4, "250000.00", kColour25 }, { 1, 5, "0.125", -1 }, { 2, 7, "big", -1 },
            { 0, 7, "", -1 }, // the overall row has no category
        });
    EXPECT_EQ(l.DrawgridDataRec(4, 1, 0).shareDisplay, nd_per_million);
    // A row's value is the list's: 1 hit in 4 words is 250,000 per million.
    EXPECT_EQ(l.Entry(0)->GetAValueAsSingle(4), 250000.0f);
    EXPECT_EQ(double(l.Entry(0)->GetAValueAsSingle(4)), l.NumericalData(4, 2));
    // A text with 4 hits in 4 words is red; without words the share is empty.
    l.Entry(0)->data.hits = 4;
    EXPECT_EQ(l.DrawgridDataRec(4, 1, 0).colour, kColour100);
    l.Entry(0)->data.words_in_file = 0;
    EXPECT_EQ(GridCellAsText(l.DrawgridDataRec(4, 1, 0)), QString());
    l.Entry(0)->data.words_in_file = 4;
    SetShouldColourPercentages(false);
    EXPECT_EQ(l.DrawgridDataRec(4, 1, 0).colour, -1);

    // The plot cells: the hits and the three word counts.
    struct PlotCase {
        int row;
        std::vector<int32_t> hits;
        int32_t words;
    } plots[] = { { 0, { 2, 3, 8 }, 8 }, { 1, { 1 }, 4 }, { 2, { 3, 8 }, 8 } };
    for (const PlotCase& p : plots) {
        const TGrid_data_rec cell = l.DrawgridDataRec(6, p.row, 0);
        EXPECT_EQ(cell.dataKind, gdk_positions);
        EXPECT_EQ(cell.series, p.hits) << p.row;
        EXPECT_EQ(cell.plotWords, p.words) << p.row;
        EXPECT_EQ(cell.plotLargestWords, 8);
        EXPECT_EQ(cell.plotAllWords, 12);
    }
    EXPECT_EQ(l.DrawgridDataRec(6, 2, 0).text, QStringLiteral("cat t1"));
    TGrid_data_rec heading;
    heading.text = l.GridHeadings[4].title;
    l.CheckedPPMFormatHeading(4, heading);
    EXPECT_EQ(heading.text, QStringLiteral("Hits Per 1,000,000"));
}

// Each hit's context goes with its position into the plot cells, as wide as
// the zudoverance's settings say, and only while it has no more lines than its
// limit; a record without these settings keeps 60 characters up to 10000 lines.
TEST(Plot, HitContextsByTheZudoverancesSettings)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    // "one two cat three four": the hit at character 8 ("wo cat" around it);
    // "five cat six": at 5 ("ve cat").
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir, { "one two cat three four", "five cat six" }), "cat"));
    ASSERT_EQ(h->fZudoveranceList->Count(), 2);
    const auto contexts = [&] {
        EXPECT_TRUE(ComputePlot(*h));
        QStringList all;
        const TConcPlotList& l = *h->fConcPlotList;
        for (int32_t row = 1; row <= l.Count(); ++row) {
            const TGrid_data_rec cell = l.DrawgridDataRec(6, row, 0);
            EXPECT_EQ(cell.series.size(), 1u) << row;
            if (!cell.seriesContexts.empty()) {
                EXPECT_EQ(cell.seriesContexts.size(), cell.series.size()) << row;
                all.append(QStringList(cell.seriesContexts.begin(), cell.seriesContexts.end()));
            }
        }
        all.sort();
        return all;
    };
    h->fSettings.plotContextCharacters = 6; // three before the hit's start, three from it
    h->fSettings.plotContextLineLimit = 2;
    EXPECT_EQ(contexts(), QStringList({ "ve cat", "wo cat" }));
    h->fSettings.plotContextLineLimit = 1;
    EXPECT_EQ(contexts(), QStringList());
    h->fSettings.plotContextLineLimit = 0;
    h->fSettings.plotContextsOff = 1;
    EXPECT_EQ(contexts(), QStringList());
    h->fSettings.plotContextsOff = 0;
    h->fSettings.plotContextCharacters = 0;
    // 60 characters: more than either line holds, so each whole line.
    const TZudoveranceList& lines = *h->fZudoveranceList;
    QStringList wholeLines { lines.Entry(0)->fData.conc_line, lines.Entry(1)->fData.conc_line };
    wholeLines.sort();
    ASSERT_TRUE(wholeLines[0].startsWith("five cat six") && wholeLines[0].size() < 30);
    EXPECT_EQ(contexts(), wholeLines);
    TConcSettingsRec32 defaults {};
    defaults.SetAllDefaults();
    EXPECT_EQ(PlotContextCharacters(defaults, 10000), 60);
    EXPECT_EQ(PlotContextCharacters(defaults, 10001), 0);
}

// Every row's hits, with their contexts, stand as a stable sort by position of
// the hits taken in the order of the lines: hits at one position keep the
// lines' order, also when the lines are in no order of position, and a
// deleted line plots nowhere.
TEST(Plot, HitsInPositionOrderAndEqualPositionsInTheLinesOrder)
{
    kv::test::ScratchDir dir;
    auto h = zt::newHolder();
    // On the scale of the 8-word texts, t0's words 1 and 3 of 4 fall on 2 and 6,
    // beside the other texts' hits at 2 and 6; the contexts tell the hits at 2 apart.
    ASSERT_TRUE(h->MakeZudoverance(zt::writeTexts(dir,
                                       { "cat one cat two", "a cat b c d cat e cat", "f cat g h i cat j k",
                                           "x cat m n o p q r" }),
        "cat"));
    h->fSettings.plotContextCharacters = 8;
    h->fSettings.plotContextLineLimit = 100;
    TZudoveranceList& lines = *h->fZudoveranceList;
    ASSERT_EQ(lines.Count(), 8);
    lines.Entry(5)->SetDeleted(true);
    const TLinewiseFilenamelist& texts = *h->fTextFilesWithSearchWord;
    // The hits of the lines' texts as each line gives them, in the lines' order.
    const auto expected = [&](int32_t text) {
        std::vector<std::pair<int32_t, QString>> hits;
        int32_t largest = 0;
        for (int32_t t = 0; t < texts.Count(); ++t)
            largest = std::max(largest, texts.Entry(t)->data.words_in_source_file);
        for (int32_t i = 0; i < lines.Count(); ++i) {
            const TZudoveranceEntry& line = *lines.Entry(i);
            const int32_t t = texts.PositionOfOriginal(line.fData.base.filename_num_original - 1);
            if (line.GetDeleted() || (text >= 0 && t != text))
                continue;
            const int32_t words = texts.Entry(t)->data.words_in_source_file;
            const int32_t at = text >= 0
                ? line.fData.base.word_num
                : int32_t(std::llround(double(line.fData.base.word_num) * largest / words));
            hits.emplace_back(at, line.ZudoveranceCharactersAroundMidpoint(8));
        }
        std::stable_sort(
            hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QStringList out;
        for (const auto& [at, ctx] : hits)
            out << QStringLiteral("%1 %2").arg(at).arg(ctx);
        return out;
    };
    const auto plotted = [](const TGeneralPlotDataList& l) {
        QStringList out;
        for (size_t i = 0; i < l.positions.size(); ++i)
            out << QStringLiteral("%1 %2").arg(l.Position(i)).arg(l.Context(i));
        return out;
    };
    // The lines in the order they were made, then in the reverse order.
    for (const bool reversed : { false, true }) {
        if (reversed) {
            std::vector<std::unique_ptr<TKVBaseListObject>> taken;
            for (int32_t i = 0; i < lines.Count(); ++i)
                taken.push_back(lines.Extract(i));
            for (int32_t i = 0; i < lines.Count(); ++i)
                ASSERT_TRUE(lines.Put(i, std::move(taken[taken.size() - 1 - size_t(i)])));
        }
        ASSERT_TRUE(ComputePlot(*h));
        const TConcPlotList& l = *h->fConcPlotList;
        const QStringList overall = plotted(*l.OverallPlotEntry->data.general_PlotEntryList);
        EXPECT_EQ(overall, expected(-1)) << reversed;
        EXPECT_EQ(overall.size(), 7);
        // Hits of three texts or more at 2, each with its own context.
        QStringList atTwo = overall.filter(QRegularExpression("^2 "));
        EXPECT_GE(atTwo.size(), 3);
        EXPECT_EQ(atTwo.removeDuplicates(), 0);
        ASSERT_EQ(l.Count(), 4);
        for (int32_t row = 0; row < l.Count(); ++row) {
            const TVersion21PlotEntryRec& d = l.Entry(row)->data;
            const int32_t t = texts.PositionOfOriginal(d.plot_file_number - 1);
            EXPECT_EQ(plotted(*d.general_PlotEntryList), expected(t)) << reversed << " " << row;
            EXPECT_EQ(d.hits, d.general_PlotEntryList->Count());
        }
    }
}

TEST(Plot, OverallRebuiltFromRowsAndSteppingBetweenHits)
{
    TConcPlotList l(nullptr, 0);
    const auto row = [&](int32_t text, int32_t words, std::vector<int32_t> hits) {
        TVersion21PlotEntryRec d;
        d.plot_file_number = text;
        d.words_in_file = words;
        d.divisions = 4;
        d.hits = int32_t(hits.size());
        d.general_PlotEntryList = std::make_shared<TGeneralPlotDataList>(words, 4);
        for (int32_t p : hits)
            d.general_PlotEntryList->Add(p, QStringLiteral("at %1").arg(p));
        l.Add(std::make_unique<TZudoverancePlotEntry>(&l, d, false));
    };
    row(1, 1000, { 500 });
    row(2, 4000, { 10, 3990 });
    l.RebuildOverallPlotEntry();
    EXPECT_TRUE(l.overall_row_wanted);
    EXPECT_EQ(l.words_in_largest_file, 4000);
    EXPECT_EQ(l.words_in_all_relevant_files, 5000);
    EXPECT_EQ(hitsOf(l.PlotDataListOfRow(0)), QStringLiteral("10,2000,3990"));

    // Within one per cent of the words (10 of 1000): the nearest hit; none beyond.
    const TGeneralPlotDataList& first = *l.PlotDataListOfRow(1);
    EXPECT_EQ(l.NearestContextWord(first, 1000, 507, 2).ctx, QStringLiteral("at 500"));
    EXPECT_EQ(l.NearestContextWord(first, 1000, 511, 2).ctx, QString());
    EXPECT_EQ(l.NearestContextWord(first, 99, 501, 2).hitnum, 0); // tolerance 0: only an exact hit
    EXPECT_TRUE(l.NearestContextWord(first, 99, 501, 2).ctx.isEmpty());
    ASSERT_EQ(l.NearestContextWord(first, 1000, 500, 2).grid_row_number, 2);
    // From the only hit of grid row 2, one on is the first hit of row 3, one back the last of row 1.
    int32_t gridrow = -1;
    EXPECT_EQ(l.NextGeneralPlotList(1, gridrow), l.PlotDataListOfRow(2));
    EXPECT_EQ(l.LastGoodContextHitnumAndWordNumRec.hitnum, 0);
    EXPECT_EQ(l.NextGeneralPlotList(1, gridrow), l.PlotDataListOfRow(2));
    EXPECT_EQ(l.LastGoodContextHitnumAndWordNumRec.hitnum, 1);
    EXPECT_EQ(l.NextGeneralPlotList(1, gridrow), nullptr); // past the last hit of the last row
    l.LastGoodContextHitnumAndWordNumRec = { {}, 2, 0, 500 };
    EXPECT_EQ(l.NextGeneralPlotList(-1, gridrow), l.PlotDataListOfRow(0));
    EXPECT_EQ(l.LastGoodContextHitnumAndWordNumRec.hitnum, 2);

    EXPECT_EQ(TKVPlottingList::WordNumFromPlotPixelPosition(first, false, 1000, 50, 200), 250);
    EXPECT_EQ(TKVPlottingList::WordNumFromPlotPixelPosition(first, false, 1000, 50, -200), 250);
    EXPECT_EQ(TKVPlottingList::WordNumFromPlotPixelPosition(*l.PlotDataListOfRow(0), true, 0, 50, 200), 1000);
    EXPECT_EQ(TKVPlottingList::WordNumFromPlotPixelPosition(first, false, 1000, 50, 0), 0);
}

TEST(Plot, OlderRowLayouts)
{
    // Before version 15: dispersion, hits, words (negative: text and search word follow), the name.
    QByteArray bytes;
    {
        kv::StreamWriter w(bytes);
        w.writeSingle(0.5f);
        w.writeInt32(3);
        w.writeInt32(-700);
        w.writeInt32(4);
        w.writeInt32(1);
        kv::WriteAString(w, QStringLiteral("t4"));
        TGeneralPlotDataList(700, 8).SaveToStream(w);
        w.writeSingle(0.25f);
        w.writeInt32(2);
        w.writeInt32(900);
        kv::WriteAString(w, _KVOverall);
        TGeneralPlotDataList(900, 8).SaveToStream(w);
    }
    kv::StreamReader r(bytes);
    TZudoverancePlotEntry a, b;
    ASSERT_TRUE(a.ReadVersion(r, 14));
    EXPECT_EQ(a.data.words_in_file, 700);
    EXPECT_EQ(a.data.plot_file_number, 4);
    EXPECT_EQ(a.data.plot_search_word_number, 1);
    EXPECT_EQ(a.data.divisions, 8);
    ASSERT_TRUE(b.ReadVersion(r, 14));
    EXPECT_EQ(b.data.plot_file_number, -1);
    EXPECT_TRUE(b.data.IsOverallEntry);
    EXPECT_TRUE(r.atEnd());
    // A count of hits beyond the bytes left is refused.
    QByteArray cut;
    kv::StreamWriter w(cut);
    w.writeInt32(10);
    w.writeInt32(8);
    w.writeInt32(1000000);
    kv::StreamReader rc(cut);
    TGeneralPlotDataList l;
    EXPECT_FALSE(l.ReadFromStream(rc));
}

TEST(Timeline, HitsAndWordsPerPeriodOfTheTextsDates)
{
    kv::test::ScratchDir dir;
    ASSERT_TRUE(SetCarryoutProcedureTagBoolean(58, true));
    SetTimeLinePlotBase(tlMonths);
    const std::vector<QByteArray> texts { "cat a cat b", "x cat", "cat y z", "dog" };
    zt::writeTexts(dir, texts);
    const std::vector<TChosenFileDetailsFullRec> chosen { dated(dir.path(), "t0.txt", QDate(2020, 1, 15)),
        dated(dir.path(), "t1.txt", QDate(2020, 3, 2)), dated(dir.path(), "t2.txt", {}),
        dated(dir.path(), "t3.txt", QDate(2020, 2, 10)) };
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(chosen, "cat"));
    ASSERT_EQ(h->fTextFilesWithoutSearchWord.Count(), 1);
    // A text without a date of its own (the maker falls back on the file's time).
    for (int32_t i = 0; i < h->fZudoveranceList->Count(); ++i)
        if (h->LineFilename(*h->fZudoveranceList->Entry(i)).endsWith(QStringLiteral("t2.txt")))
            h->fZudoveranceList->Entry(i)->fData.base.textfile_date = 0;
    // The hit-less text's date and words come from its chosen record.
    h->fTextFilesWithoutSearchWord.items[0].old.Juliandate = double(QDate(2020, 2, 10).toJulianDay());
    h->fTextFilesWithoutSearchWord.items[0].old.wordcount = 1;
    ASSERT_TRUE(ComputeTimeline(*h));
    const TTimelineList& l = *h->fTimeLineList;
    ASSERT_EQ(l.Count(), 1);
    EXPECT_EQ(l.OverallCount(), 0); // one search word: its row is its own overall row
    const TTimeLineDataRec d = l.TimeLineData(0);
    EXPECT_TRUE(d.is_overall);
    EXPECT_EQ(d.text, QStringLiteral("cat"));
    EXPECT_EQ(d.periods, 3); // January to March 2020
    EXPECT_EQ(d.first_date, double(QDate(2020, 1, 1).toJulianDay()) - 0.5);
    EXPECT_EQ(l.TimeLineDataDateHeaders(d), QStringList({ "2020-01", "2020-02", "2020-03" }));
    QStringList periods;
    for (const THitsAndWords& p : d.per_period)
        periods << QStringLiteral("%1/%2").arg(p.hits).arg(p.words);
    // The undated text counts in no period: 3 hits of 6 dated words.
    EXPECT_EQ(periods, QStringList({ "2/4", "0/0", "1/2" }));
    EXPECT_EQ(d.hits, 3u);
    EXPECT_EQ(d.words, 6u);
    EXPECT_FLOAT_EQ(d.hits_per_1000, 500.0f);
    EXPECT_EQ(d.most_hits_in_a_period, 2u);
    // Overall: every text's words (4 + 2 + 3 + 1), the hit-less one in February.
    const TTimeLineDataRec& o = l.OverallTimeLineEntry->data;
    EXPECT_EQ(o.words, 10u);
    EXPECT_EQ(o.per_period[1].words, 1u);
    EXPECT_FLOAT_EQ(o.hits_per_1000, 300.0f);
    // Hits 2, 0, 1: mean 1, population deviation sqrt(2/3), over sqrt(2).
    EXPECT_NEAR(d.dispersion, 1.0 - std::sqrt(2.0 / 3.0) / std::sqrt(2.0), 1e-5);

    auto back = readBack(*h, dir.file("tl.cnc"));
    ASSERT_TRUE(back->work_done.Timeline_computed);
    EXPECT_EQ(back->fTimeLineList->TimeLineDataStringForLemmaShower(6, 0),
        QStringLiteral("cat\t2020-01: 2 hits, 4 words\t2020-02: 0 hits, 0 words\t2020-03: 1 hits, 2 words"));
    EXPECT_EQ(back->fTimeLineList->OverallTimeLineEntry->data.words, 10u);

    // Years and days.
    SetTimeLinePlotBase(tlYears);
    ASSERT_TRUE(ComputeTimeline(*h));
    EXPECT_EQ(h->fTimeLineList->TimeLineData(0).periods, 1);
    SetTimeLinePlotBase(tlDays);
    ASSERT_TRUE(ComputeTimeline(*h));
    EXPECT_EQ(h->fTimeLineList->TimeLineData(0).periods, 31 - 15 + 1 + 29 + 2); // 15 Jan .. 2 Mar 2020

    ASSERT_TRUE(SetCarryoutProcedureTagBoolean(58, false));
    EXPECT_FALSE(ComputeTimeline(*h));
}

TEST(Timeline, TextsDatedInTheChosenListKeepThoseDates)
{
    // The files themselves were all written today; only the list knows their years.
    kv::test::ScratchDir dir;
    ASSERT_TRUE(SetCarryoutProcedureTagBoolean(58, true));
    SetTimeLinePlotBase(tlYears);
    std::vector<TChosenFileDetailsFullRec> chosen = zt::writeTexts(dir, { "cat a cat", "dog b", "c cat" });
    const int years[] = { 2001, 2005, 2010 };
    for (size_t i = 0; i < chosen.size(); ++i)
        chosen[i].base.julianDate = double(QDate(years[i], 6, 1).toJulianDay());
    auto h = zt::newHolder();
    ASSERT_TRUE(h->MakeZudoverance(chosen, "cat"));
    ASSERT_TRUE(ComputeTimeline(*h));
    const TTimeLineDataRec d = h->fTimeLineList->TimeLineData(0);
    EXPECT_EQ(d.periods, 10); // 2001 to 2010
    EXPECT_EQ(d.first_date, double(QDate(2001, 1, 1).toJulianDay()) - 0.5);
    QStringList periods;
    for (const THitsAndWords& p : d.per_period)
        periods << QStringLiteral("%1/%2").arg(p.hits).arg(p.words);
    EXPECT_EQ(periods,
        QStringList({ "2/3", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "1/2" }));
    // The text without hits adds its words to its own year overall.
    const TTimeLineDataRec& o = h->fTimeLineList->OverallTimeLineEntry->data;
    ASSERT_EQ(o.per_period.size(), 10u);
    EXPECT_EQ(o.per_period[4].words, 2u);
    EXPECT_EQ(o.words, 7u);
    // The lines themselves carry the list's dates.
    for (int32_t i = 0; i < h->fZudoveranceList->Count(); ++i) {
        const TZudoveranceEntry& line = *h->fZudoveranceList->Entry(i);
        const int year = h->LineFilename(line).endsWith(QStringLiteral("t0.txt")) ? 2001 : 2010;
        EXPECT_EQ(kv::DateTimeToQDateTime(line.fData.base.textfile_date).date().year(), year);
    }
    ASSERT_TRUE(SetCarryoutProcedureTagBoolean(58, false));
}

TEST(Timeline, GridCellsAndHeadings)
{
    TTimelineList l(nullptr, 0);
    const double jan1 = double(QDate(2020, 1, 1).toJulianDay()) - 0.5;
    const double mar31 = double(QDate(2020, 4, 1).toJulianDay()) - 0.5 - 1.0 / 86400000.0;
    const auto record = [&](const char* text, uint32_t words, std::vector<THitsAndWords> periods) {
        TTimeLineDataRec d;
        d.basis = tlMonths;
        d.first_date = jan1;
        d.last_date = mar31;
        d.text = QString::fromLatin1(text);
        d.periods = int32_t(periods.size());
        d.words = words;
        for (const THitsAndWords& p : periods)
            d.hits += p.hits;
        d.hits_per_1000 = words > 0 ? float(d.hits) * 1000.0f / float(words) : -1.0f;
        d.dispersion = 0.25f;
        d.per_period = std::move(periods);
        return d;
    };
    l.Add(std::make_unique<TTimeLineEntry>(&l, record("cat", 6, { { 2, 4 }, { 0, 0 }, { 1, 2 } })));
    l.Add(std::make_unique<TTimeLineEntry>(&l, record("dog", 0, { { 0, 0 }, { 0, 0 }, { 0, 0 } })));
    l.OverallTimeLineEntry->data = record("Overall", 10, { { 2, 4 }, { 0, 4 }, { 1, 2 } });
    l.Entry(0)->SetSetText(QStringLiteral("pets"));
    SetShouldColourPercentages(true);
    constexpr int32_t kColour50 = 0x6F2F55, kColour30 = 0x4F3C71; // 500 and 300 per 1000
    expectCells(l,
        {
            { 0, 0, "1", -1 }, { 0, 1, "Overall", -1 }, { 0, 2, "10", -1 }, { 0, 3, "3", -1 },
            { 0, 4, "300.00", kColour30 }, { 1, 4, "500.00", kColour50 },
            { 2, 4, "", -1 }, // no words: nothing per 1000
            { 1, 5, "0.250", -1 }, { 1, 7, "pets", -1 }, { 0, 7, "", -1 },
            { 3, 1, "", -1 }, // beyond the rows
        });
    SetShouldColourPercentages(false);
    const TGrid_data_rec tl = l.DrawgridDataRec(6, 1, 0);
    EXPECT_EQ(tl.dataKind, gdk_timeline);
    EXPECT_EQ(tl.text, QStringLiteral("cat"));
    EXPECT_EQ(tl.series, std::vector<int32_t>({ 2, 0, 1 }));
    EXPECT_EQ(l.DrawgridDataRec(4, 1, 0).shareDisplay, nd_per_thousand);
    // With shares shown per million words, column 4 is per million.
    const int32_t mode = GetDisplayWordsPerMillion();
    SetDisplayWordsPerMillion(1);
    const TTimeLineDataRec row1 = l.TimeLineData(1);
    ASSERT_GT(row1.words, 0u);
    const TGrid_data_rec ppm = l.DrawgridDataRec(4, 1, 0);
    EXPECT_EQ(ppm.shareDisplay, nd_per_million);
    EXPECT_NEAR(ppm.value, 1e6 * row1.hits / row1.words, 1e-6);
    SetDisplayWordsPerMillion(mode);

    // The exports' date headings and words come from the overall row.
    QStringList dates;
    static_cast<const TKVBaseLemmaMatchCapableList&>(l).TimeLineDataDateHeaders(dates);
    EXPECT_EQ(dates, QStringList({ "2020-01", "2020-02", "2020-03" }));
    EXPECT_EQ(l.TimeLineDateWordCounts(), std::vector<int32_t>({ 4, 4, 2 }));

    // Within a year the timeline heading names the year; over a year it does not.
    TGrid_data_rec heading;
    heading.text = QStringLiteral("Timeline");
    l.TopRowDataRec(6, heading);
    EXPECT_EQ(heading.text, QStringLiteral("Timeline (2020) (months)"));
    l.OverallTimeLineEntry->data.last_date = jan1 + 400;
    heading.text = QStringLiteral("Timeline");
    l.TopRowDataRec(6, heading);
    EXPECT_EQ(heading.text, QStringLiteral("Timeline (months)"));

    // Another time basis reaches every row and the overall row: the headings follow it.
    l.SetTimeBasis(tlYears);
    dates.clear();
    static_cast<const TKVBaseLemmaMatchCapableList&>(l).TimeLineDataDateHeaders(dates);
    EXPECT_EQ(dates, QStringList({ "2020", "2021", "2022" }));
    for (int32_t row = 1; row <= 2; ++row)
        EXPECT_EQ(l.TimeLineDataDateHeaders(l.TimeLineData(row)), QStringList({ "2020", "2021", "2022" })) << row;
    heading.text = QStringLiteral("Timeline");
    l.TopRowDataRec(6, heading);
    EXPECT_EQ(heading.text, QStringLiteral("Timeline (years)"));
}
