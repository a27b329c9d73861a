/*
 * Exercises the statistics list, which holds one row per text plus an overall row, through a
 * fixture that resets shared tool and display settings before each test. Rows are added as
 * TStatsEntry objects, which split each path into a bare name and an index into the list's shared
 * folderlist. Getters, grid cells, searches and sorts then rebuild or compare the full path. Later
 * tests cover file-existence checks, stop-list and merge arithmetic on the overall row, and the
 * statistics file. For that file they check saving, reading, byte-identical resaving, refusal of
 * truncated or inconsistent bytes, and reading an older stored layout. Several settings are
 * process-wide, so a test that changes one sets it back before ending.
 */
#include <gtest/gtest.h>

#include "tool_tables.h"
#include "current_tool.h"
#include "kv_string_forms.h"
#include "kvhub7.h"
#include "text_statistics.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using namespace kv;

// Builds a row with a fixed non-zero date and an STTR basis of 1000, so ratio columns have a basis
// to divide by and the entry constructor keeps the date as given.
TOne_text_stats_rec textStats(const QString& name, int32_t running, int32_t types)
{
    TOne_text_stats_rec d;
    d.filename = name;
    d.running_words = running;
    d.types = types;
    d.sttr_basis = 1000;
    d.textual_date = 2451545.0;
    return d;
}

class StatsList : public ::testing::Test {
protected:
    // Every test starts as the word-list tool, with percentages rather than per-million figures
    // and with no stop-list option bits; these settings are shared, so a test that changes one
    // restores it.
    void SetUp() override
    {
        SetCurrentTool(ttWordlist);
        SetDisplayWordsPerMillion(0);
        SetStopListSettings(ttWordlist, 0);
    }
    std::unique_ptr<TKVStatsList> newList()
    {
        // Each list gets the fixture's holder and the current signature, so a list made after
        // SetCurrentTool(ttKeywords) is one the round-trip test expects to refuse a word-list
        // file.
        return std::make_unique<TKVStatsList>(&holder, CurrentSignature(0));
    }
    static void add(TKVStatsList& list, const TOne_text_stats_rec& d)
    {
        // The false argument keeps the folder list as it is; passing true empties it before the
        // row's folder is registered, as the first test shows.
        list.Add(std::make_unique<TStatsEntry>(d, &list, false));
    }
    TKVBaseHolder holder { 1033, true };
};

TEST_F(StatsList, RowsKeepBareNamesAndShareFolders)
{
    auto list = newList();
    add(*list, textStats("/corpus/a/one.txt", 10, 5));
    add(*list, textStats("/corpus/b/two.txt", 20, 8));
    add(*list, textStats("/corpus/a/three.txt", 30, 9));
    add(*list, textStats("bare.txt", 5, 5));
    // Folders are stored once each in first-seen order: three.txt reuses "/corpus/a", and a name
    // without a folder registers the empty folder "" as index 2.
    ASSERT_EQ(list->folderlist, QStringList({ "/corpus/a", "/corpus/b", "" }));
    const auto* first = list->Row(0);
    // The row keeps only the bare name, and DataFormatted joins it back to its folder.
    EXPECT_EQ(first->fdata.filename, "one.txt");
    EXPECT_EQ(first->DataFormatted().filename, "/corpus/a/one.txt");
    EXPECT_EQ(list->Row(2)->fdata.folder_index, 0);
    EXPECT_EQ(list->GetFilename(3), "bare.txt"); // the empty folder adds no separator
    // An out-of-range row gives an empty name, and a negative row gives 0 running words rather
    // than failing.
    EXPECT_EQ(list->GetFilename(9), QString());
    EXPECT_EQ(list->GetRunningWords(1), 20);
    EXPECT_EQ(list->GetRunningWords(-1), 0);

    // A row of a date 0 is dated now; an out-of-range folder gives the bare name.
    TOne_text_stats_rec undated = textStats("/x/y.txt", 1, 1);
    undated.textual_date = 0;
    TStatsEntry e(undated, list.get(), false);
    EXPECT_GT(e.fdata.textual_date, 2451545.0);
    e.fdata.folder_index = 77;
    EXPECT_EQ(e.DataFormatted().filename, "y.txt");

    // Asked to, a new row empties the folders first.
    TStatsEntry fresh(textStats("/z/q.txt", 1, 1), list.get(), true);
    // The true flag cleared the three earlier folders, so "/z" becomes the only folder and the new
    // row's index is 0.
    EXPECT_EQ(list->folderlist, QStringList({ "/z" }));
    EXPECT_EQ(fresh.fdata.folder_index, 0);
}

TEST_F(StatsList, ColumnsOfOverallAndTextRows)
{
    auto list = newList();
    TOne_text_stats_rec d = textStats("/c/t.txt", 200, 50);
    d.sttr = { 4, 400.0f, 12.0f };
    d.sentences = { 10, 20.0f, 3.5f };
    // text_size is unsigned, so 4,000,000,000 must reach column 2 as a double without turning
    // negative.
    d.text_size = 4000000000u; // beyond Int32
    d.word_lengths[3] = 2;
    d.word_lengths[5] = 2;
    add(*list, d);
    list->Overall_stats = textStats(QString(), 0, 0);

    // Arguments are (column, row), with row 0 the overall row and row 1 the list's first text.
    EXPECT_DOUBLE_EQ(list->NumericalData(0, 1), 2); // row number + 1
    EXPECT_DOUBLE_EQ(list->NumericalData(2, 1), 4000000000.0);
    EXPECT_DOUBLE_EQ(list->NumericalData(3, 1), 200);
    // Worked: 50 types / 200 running words x 100 = 25.
    EXPECT_DOUBLE_EQ(list->NumericalData(7, 1), 25.0); // types per 100 running words
    // STTR mean 400 against a basis of 1000 gives 40 percent.
    EXPECT_DOUBLE_EQ(list->NumericalData(8, 1), 40.0); // 400 of 1000
    // Column 9 scales the STTR deviation the same way: 12 x 100 / 1000 = 1.2, and column 10 is the
    // basis itself.
    EXPECT_DOUBLE_EQ(list->NumericalData(9, 1), 1.2);
    EXPECT_DOUBLE_EQ(list->NumericalData(10, 1), 1000);
    // Word lengths 3, 3, 5, 5 give a mean of 4, and squared deviations that sum to 4; divided by n
    // - 1 = 3, the sample deviation is sqrt(4/3).
    EXPECT_DOUBLE_EQ(list->NumericalData(11, 1), 4.0);
    EXPECT_NEAR(list->NumericalData(12, 1), std::sqrt(4.0 / 3.0), 1e-12);
    // Column 14 is the sentence mean, 20.
    EXPECT_DOUBLE_EQ(list->NumericalData(14, 1), 20.0);
    // Letter counts start at column 28 for 1-letter words, so column 30 holds word_lengths[3] = 2
    // and column 77, for 50-letter words, is the last column.
    EXPECT_DOUBLE_EQ(list->NumericalData(30, 1), 2); // 3-letter words
    EXPECT_DOUBLE_EQ(list->NumericalData(77, 1), 0);
    EXPECT_DOUBLE_EQ(list->NumericalData(1, 1), kNotApplicable); // the name is text
    // Column 78 lies past the last column, and row 2 does not exist beside overall row 0 and text
    // row 1.
    EXPECT_DOUBLE_EQ(list->NumericalData(78, 1), kNotApplicable);
    EXPECT_DOUBLE_EQ(list->NumericalData(3, 2), kNotApplicable); // no such row
    // The overall row has no running words: no ratio.
    EXPECT_DOUBLE_EQ(list->NumericalData(7, 0), kNotApplicable);
    // With the basis at 0, the STTR percentage and its deviation have nothing to divide by.
    list->Overall_stats.sttr_basis = 0;
    EXPECT_DOUBLE_EQ(list->NumericalData(8, 0), kNotApplicable);
    EXPECT_DOUBLE_EQ(list->NumericalData(9, 0), kNotApplicable);

    SetDisplayWordsPerMillion(3);
    // Setting 3 switches ratios to per million: 50 / 200 x 1,000,000 = 250,000.
    EXPECT_DOUBLE_EQ(list->NumericalData(7, 1), 250000.0);
    SetDisplayWordsPerMillion(0);

    // Grid cells: the overall caption, empty not-applicable cells, decimals.
    EXPECT_EQ(list->DrawgridDataRec(1, 0, kStatsGridKind).text, "Overall");
    // Column 0 of the overall row is blank, while a text row shows its 1-based number.
    EXPECT_EQ(list->DrawgridDataRec(0, 0, kStatsGridKind).text, "");
    EXPECT_EQ(list->DrawgridDataRec(0, 1, kStatsGridKind).text, "1");
    // The grid shows the full path, not the stored bare name.
    EXPECT_EQ(list->DrawgridDataRec(1, 1, kStatsGridKind).text, "/c/t.txt");
    // A not-applicable ratio gives empty text rather than a number; 1.2 shows two decimals and the
    // count 200 shows none.
    EXPECT_EQ(list->DrawgridDataRec(7, 0, kStatsGridKind).text, "");
    EXPECT_EQ(list->DrawgridDataRec(9, 1, kStatsGridKind).text, "1.20");
    EXPECT_EQ(list->DrawgridDataRec(3, 1, kStatsGridKind).text, "200");

    // Empty columns: no row above 0; the file name column is never empty.
    EXPECT_FALSE(list->IsEmptyDataColumn(30));
    EXPECT_TRUE(list->IsEmptyDataColumn(31));
    EXPECT_EQ(list->HeaderColumnToSortNeeded(0, 1), 0);
    EXPECT_EQ(list->HeaderColumnToSortNeeded(0, 5), 1);
    // Headings 28 to 77 cover the 50 word lengths, one column each.
    EXPECT_EQ(StatsColumnHeading(28), "1-letter words");
    EXPECT_EQ(StatsColumnHeading(77), "50-letter words");
}

TEST_F(StatsList, SortsByFileNameAndByFigures)
{
    auto list = newList();
    add(*list, textStats("/c/Beta.txt", 30, 1));
    add(*list, textStats("/c/alpha.txt", 10, 3));
    add(*list, textStats("/c/gamma.txt", 20, 2));
    auto names = [&] {
        QStringList n;
        for (int32_t i = 0; i < list->Count(); ++i)
            n << list->Row(i)->fdata.filename;
        return n;
    };
    // File-name sort ignores case, so "Beta" falls between "alpha" and "gamma".
    list->SetSortToFNameSort();
    list->SortNow();
    EXPECT_EQ(names(), QStringList({ "alpha.txt", "Beta.txt", "gamma.txt" }));
    // Ascending running words 10, 20, 30.
    list->SetSort(stats_tokens);
    list->SortNow();
    EXPECT_EQ(names(), QStringList({ "alpha.txt", "gamma.txt", "Beta.txt" }));
    list->SetSort(stats_types);
    // One toggle gives descending types 3, 2, 1; a second restores ascending 1, 2, 3.
    list->ToggleMainSortAscends();
    list->SortNow();
    EXPECT_EQ(names(), QStringList({ "alpha.txt", "gamma.txt", "Beta.txt" }));
    list->ToggleMainSortAscends();
    list->SortNow();
    EXPECT_EQ(names(), QStringList({ "Beta.txt", "gamma.txt", "alpha.txt" }));

    // Find_Word compares against the full path and ignores case: in the current order Beta, gamma,
    // alpha, gamma is row 1, and its bare name alone is not found.
    EXPECT_EQ(list->Find_Word("/C/GAMMA.TXT"), 1);
    EXPECT_EQ(list->Find_Word("gamma.txt"), -1);
    // Find_PosWord answers rows of the current order, so "alpha" is found at row 2.
    EXPECT_EQ(list->Find_PosWord("alpha", kCaseMustMatch, false, false, false, 0), 2);
    EXPECT_EQ(list->Find_PosWord(".txt", kCaseMustMatch, false, true, false, 1), 1);
}

TEST_F(StatsList, FilesStillExistingAfterAMissingFile)
{
    // Only a.txt and c.txt are created; b.txt and the whole "gone" folder never exist.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    for (const char* name : { "a.txt", "c.txt" }) {
        QFile f(folder + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    auto list = newList();
    add(*list, textStats(folder + "/a.txt", 1, 1));
    add(*list, textStats(folder + "/b.txt", 1, 1)); // missing
    add(*list, textStats(folder + "/c.txt", 1, 1)); // exists, after the missing one
    add(*list, textStats(folder + "/gone/d.txt", 1, 1)); // its folder is missing
    add(*list, textStats(folder + "/gone/e.txt", 1, 1));
    // The result counts present files, 2 of 5. The missing b.txt does not stop c.txt from being
    // checked, and both files under the missing folder are absent.
    EXPECT_EQ(list->FilesStillExisting(false), 2);
    const int32_t expected[]
        = { kFileStatusPresent, kFileStatusAbsent, kFileStatusPresent, kFileStatusAbsent, kFileStatusAbsent };
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(list->GetAFileStatus(i), expected[i]) << i;
}

TEST_F(StatsList, FileGridShowsEachFilesStatusAsItIsNow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.path() + "/a.txt";
    auto list = newList();
    add(*list, textStats(name, 1, 1));
    // The file grid's value holds the file status, which is looked up again on each call rather
    // than taken from an earlier check.
    auto status = [&] { return list->DrawgridDataRec(1, 1, kStatsFileGridKind).value; };
    EXPECT_EQ(status(), kFileStatusAbsent);
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(status(), kFileStatusPresent); // no FilesStillExisting in between
    ASSERT_TRUE(QFile::remove(name));
    EXPECT_EQ(status(), kFileStatusAbsent);
    // The cell's text is the full path.
    EXPECT_EQ(list->DrawgridDataRec(1, 1, kStatsFileGridKind).text, name);

    // A network share is tested only when the hub says so.
    const bool checking = GetUNCNetworkFilesChecking();
    SetUNCNetworkFilesChecking(false);
    // With checking off, a "//server/share" path is not tested and reports unknown, unless the
    // second argument is true, which makes it tested and absent; an empty name is absent.
    EXPECT_EQ(GetFileStatusOfAFile("//server/share/a.txt", false), kFileStatusUnknown);
    EXPECT_EQ(GetFileStatusOfAFile("//server/share/a.txt", true), kFileStatusAbsent);
    EXPECT_EQ(GetFileStatusOfAFile("", false), kFileStatusAbsent);
    SetUNCNetworkFilesChecking(checking);
}

TEST_F(StatsList, RatioCellsCarryTheirDisplayKindAndFiguresTheirDecimals)
{
    auto list = newList();
    add(*list, textStats("/c/t.txt", 200, 50));
    list->Row(0)->fdata.sttr.mean = 400;
    // Setting 0 gives percent with scale 100, and setting 3 gives per million with scale
    // 1,000,000; both ratio columns must follow each.
    for (const int32_t perMillion : { 0, 3 }) {
        SetDisplayWordsPerMillion(perMillion);
        const double scale = perMillion ? 1000000.0 : 100.0;
        const uint8_t kind = perMillion ? nd_per_million : nd_percent;
        for (const int column : { 7, 8 }) {
            const TGrid_data_rec cell = list->DrawgridDataRec(column, 1, kStatsGridKind);
            // Column 7 is 50 / 200 = 0.25 and column 8 is 400 / 1000 = 0.4, each multiplied by the
            // scale.
            EXPECT_DOUBLE_EQ(cell.value, (column == 7 ? 50.0 / 200 : 400.0 / 1000) * scale) << column;
            EXPECT_EQ(cell.shareDisplay, kind) << column;
            // Both ratios name running words ("tokens") as their basis and keep two decimals.
            EXPECT_EQ(cell.shareBasis, "tokens") << column;
            EXPECT_EQ(cell.numberDisplay, 2) << column;
        }
    }
    SetDisplayWordsPerMillion(0);
    // Counts are whole numbers; means and deviations keep their decimals, so an
    // export does not round them.
    EXPECT_EQ(list->DrawgridDataRec(3, 1, kStatsGridKind).numberDisplay, 0);
    EXPECT_EQ(list->DrawgridDataRec(3, 1, kStatsGridKind).shareDisplay, nd_raw);
    for (const int column : { 9, 11, 12, 14, 24 })
        EXPECT_EQ(list->DrawgridDataRec(column, 1, kStatsGridKind).numberDisplay, 2) << column;
}

TEST_F(StatsList, FigureCellsShowTheDecimalsTheirHeadingAsks)
{
    auto list = newList();
    TOne_text_stats_rec d = textStats("/c/t.txt", 200, 50);
    d.sttr = { 4, 400.0f, 12.345f }; // column 9: 12.345 x 100 / 1000
    d.sentences = { 3, 66.6875f, 0.0f }; // column 14
    add(*list, d);
    // SetUpGridHeadings builds one heading per column with its title, numeric flag and decimals;
    // DrawgridDataRec takes a cell's decimals from there.
    list->SetUpGridHeadings();
    ASSERT_EQ(list->GridHeadings.size(), size_t(kStatsColumnCount));
    EXPECT_EQ(list->GridHeadings[1].title, StatsColumnHeading(1));
    EXPECT_FALSE(list->GridHeadings[1].numeric);
    EXPECT_TRUE(list->GridHeadings[3].numeric);
    EXPECT_EQ(list->GridHeadings[3].decimals, 0);
    EXPECT_EQ(list->GridHeadings[14].decimals, 2);

    // column, decimals asked by its heading (-1: as set up), text, display kind
    const struct {
        int column;
        int decimals;
        const char* text;
        int display;
    } rows[] = {
        { 9, -1, "1.23", 2 },
        { 9, 0, "1", 0 },
        { 9, 4, "1.2345", 4 },
        { 14, -1, "66.69", 2 },
        { 14, 1, "66.7", 1 },
        { 14, 0, "67", 0 },
        { 3, -1, "200", 0 }, // a whole count never shows decimals
        { 3, 3, "200", 3 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.column << " with " << row.decimals);
        // Headings are rebuilt for each row, so a decimals change made for one row does not carry
        // over to the next.
        list->SetUpGridHeadings();
        if (row.decimals >= 0)
            list->GridHeadings[size_t(row.column)].decimals = row.decimals;
        const TGrid_data_rec cell = list->DrawgridDataRec(row.column, 1, kStatsGridKind);
        EXPECT_EQ(cell.text, row.text);
        EXPECT_EQ(cell.numberDisplay, row.display);
    }
}

TEST_F(StatsList, TotalsAndStopListInfo)
{
    auto list = newList();
    add(*list, textStats("/c/a.txt", 100, 1));
    add(*list, textStats("/c/b.txt", 250, 1));
    // ComputeTotalWordStats sums the rows' running words: 100 + 250 = 350.
    list->ComputeTotalWordStats();
    EXPECT_EQ(list->Overall_stats.running_words, 350);
    // Overall types become 40, the figure the stop-list subtraction below starts from.
    list->SetOverallEntries(40);
    list->Overall_stats.word_lengths[2] = 30;

    TStatsWordLengths removed;
    removed.counts[2] = 12;
    // Without the stop-list settings' third byte only the removed counts are noted.
    list->SetStopListInfo(5, 20, removed);
    EXPECT_EQ(list->Overall_stats.types, 40);
    EXPECT_EQ(list->Overall_stats.running_words, 350);
    EXPECT_EQ(list->Overall_stats.stoplist_tokens_removed, 20);
    EXPECT_EQ(list->Overall_stats.stoplist_types_removed, 5);
    SetStopListSettings(ttWordlist, 0x00010000);
    list->SetStopListInfo(5, 20, removed);
    // With the option bit set, the removed figures are subtracted from the overall row: 40 - 5 =
    // 35 types, 350 - 20 = 330 running words and 30 - 12 = 18 two-letter words.
    EXPECT_EQ(list->Overall_stats.types, 35);
    EXPECT_EQ(list->Overall_stats.running_words, 330);
    EXPECT_EQ(list->Overall_stats.word_lengths[2], 18);
}

TEST_F(StatsList, MergeAddsNewTextsAndCombinesTheOverallRow)
{
    auto mine = newList();
    auto other = newList();
    add(*mine, textStats("/c/a.txt", 100, 10));
    add(*mine, textStats("/c/b.txt", 50, 10));
    add(*other, textStats("/c/b.txt", 50, 10)); // already here
    add(*other, textStats("/d/c.txt", 70, 10));
    mine->Overall_stats = textStats(QString(), 150, 20);
    mine->Overall_stats.sentences = { 2, 10.0f, 0.0f };
    mine->Overall_stats.sttr = { 1, 500.0f, 0.0f };
    mine->Overall_stats.word_lengths[4] = 3;
    other->Overall_stats = textStats(QString(), 120, 18);
    other->Overall_stats.sentences = { 2, 20.0f, 0.0f };
    other->Overall_stats.sttr = { 1, 600.0f, 0.0f };
    other->Overall_stats.word_lengths[4] = 4;

    // The 33 passed becomes the merged types count, not 20 + 18; the last two arguments are equal
    // here, so the STTR figures are combined.
    EXPECT_TRUE(mine->MergeWith(other.get(), 33, 1000, 1000));
    // Only c.txt is added: b.txt is already present under the same full path, and the new row goes
    // at the end.
    ASSERT_EQ(mine->Count(), 3);
    EXPECT_EQ(mine->GetFilename(2), "/d/c.txt");
    EXPECT_EQ(other->Count(), 2); // the other list keeps its rows
    const TOne_text_stats_rec& o = mine->Overall_stats;
    // Worked: 150 + 120 = 270 running words, and 3 + 4 = 7 four-letter words.
    EXPECT_EQ(o.running_words, 270);
    EXPECT_EQ(o.types, 33);
    EXPECT_EQ(o.word_lengths[4], 7);
    // Sentence figures pool as if all units were taken together: two at 10 and two at 20 give
    // count 4 and mean 15, with squared deviations 4 x 25 = 100 over n - 1 = 3.
    EXPECT_EQ(o.sentences.count, 4);
    EXPECT_FLOAT_EQ(o.sentences.mean, 15.0f);
    EXPECT_NEAR(o.sentences.sd, std::sqrt(100.0 / 3.0), 1e-5);
    // STTR means of 500 and 600, one section each, average to 550.
    EXPECT_FLOAT_EQ(o.sttr.mean, 550.0f);

    // Different standardisation sections: the standardised figure cannot be combined.
    auto third = newList();
    third->Overall_stats.sttr = { 1, 300.0f, 0.0f };
    // With unequal last arguments 1000 and 500, the merge still succeeds but resets the STTR count
    // and mean to zero.
    EXPECT_TRUE(mine->MergeWith(third.get(), 33, 1000, 500));
    EXPECT_EQ(mine->Overall_stats.sttr.count, 0);
    EXPECT_FLOAT_EQ(mine->Overall_stats.sttr.mean, 0.0f);
}

TEST_F(StatsList, RenamingWithinNamesOrFolders)
{
    auto list = newList();
    add(*list, textStats("/old/texts/a_old.txt", 1, 1));
    add(*list, textStats("/old/texts/b.txt", 1, 1));
    // With true, the replacement works on the folder list and ignores case. It changes the one
    // shared folder, so the count is 1 although two rows live there.
    EXPECT_EQ(list->DoAFilenameSearchAndReplace("OLD", "new", true), 1);
    EXPECT_EQ(list->folderlist.at(0), "/new/texts");
    // With false, it works on bare names, and only a_old.txt contains "old".
    EXPECT_EQ(list->DoAFilenameSearchAndReplace("old", "new", false), 1);
    EXPECT_EQ(list->GetFilename(0), "/new/texts/a_new.txt");
}

// A list of centrality scores and rows survives the statistics file, in stored order.
TEST_F(StatsList, StatisticsFileRoundTrip)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("corpus.stats");
    auto list = newList();
    add(*list, textStats("/c/z.txt", 30, 3));
    add(*list, textStats("bare.txt", 10, 1));
    add(*list, textStats("/c/a.txt", 20, 2));
    list->Row(2)->fdata.word_lengths[7] = 9;
    // Centrality is stored per row; here it goes on row 1, the bare name.
    ASSERT_TRUE(list->SetCentrality(1, 0.25f, 0.5f));
    list->Overall_stats = textStats(QString(), 60, 6);
    list->Overall_stats.sttr_basis = 0; // completed on reading
    list->overall_caption = "All texts";
    // A folder under the program folder is written with a placeholder instead of that path and
    // restored on reading, as the byte check and the equal folder lists below show.
    list->folderlist.append(QCoreApplication::applicationDirPath() + "/samples");
    ASSERT_TRUE(list->SaveToFile(file));

    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    // The file starts with the 57-byte header for the word-list tool.
    EXPECT_TRUE(StatsFileHeaderOK(bytes.left(57), ttWordlist));
    const QString app = QCoreApplication::applicationDirPath();
    // This is the program folder in the UTF-16 form stored strings use; it must not appear in the
    // bytes.
    const QByteArray appUtf16(reinterpret_cast<const char*>(app.utf16()), app.size() * 2);
    EXPECT_FALSE(bytes.contains(appUtf16)); // stored with the placeholder // stored with the placeholder

    TWordlist_settings_rec settings {};
    settings.SetAllDefaults();
    // The section length set here, 750, is what the overall row's basis of 0 is completed with on
    // reading.
    settings.sttrSection = 750;
    SetWordlistSettings(settings);

    auto back = newList();
    ASSERT_TRUE(back->ReadFromFile(file));
    ASSERT_EQ(back->Count(), 3);
    // Rows come back in stored order, not sorted.
    EXPECT_EQ(back->GetFilename(0), "/c/z.txt");
    EXPECT_EQ(back->GetFilename(1), "bare.txt");
    EXPECT_EQ(back->GetFilename(2), "/c/a.txt");
    EXPECT_EQ(back->Row(2)->fdata.word_lengths[7], 9);
    float mean = 0, sd = 0;
    EXPECT_TRUE(back->GetCentrality(1, mean, sd));
    EXPECT_FLOAT_EQ(mean, 0.25f);
    EXPECT_FLOAT_EQ(sd, 0.5f);
    EXPECT_EQ(back->Overall_stats.running_words, 60);
    EXPECT_EQ(back->Overall_stats.sttr_basis, 750);
    EXPECT_EQ(back->overall_caption, "All texts");
    EXPECT_EQ(back->folderlist, list->folderlist);
    // Reading sets version to the current format, 22.
    EXPECT_EQ(back->version, 22);

    // Another tool's file is not read.
    SetCurrentTool(ttKeywords);
    EXPECT_FALSE(newList()->ReadFromFile(file));
    SetCurrentTool(ttWordlist);
}

// Rows of the same text (equal names) keep their order through every sort, so
// a list read (and sorted by name, as a stored word list's is) and saved again
// is the same bytes.
TEST_F(StatsList, RowsWithEqualNamesKeepTheirOrderAndSavesRepeatExactly)
{
    QTemporaryDir dir;
    auto list = newList();
    add(*list, textStats("/c/same.txt", 1, 1));
    add(*list, textStats("/c/b.txt", 50, 5));
    add(*list, textStats("/c/same.txt", 2, 2));
    add(*list, textStats("/c/SAME.txt", 3, 3));
    add(*list, textStats("/c/a.txt", 60, 6));
    add(*list, textStats("/c/same.txt", 4, 4));
    auto order = [](const TKVStatsList& l) {
        QStringList rows;
        for (int32_t i = 0; i < l.Count(); ++i)
            rows << l.GetFilename(i) + u':' + QString::number(l.GetRunningWords(i));
        return rows;
    };
    // Name sort ignores case, so SAME.txt ties with same.txt, and the four tied rows keep their
    // insertion order 1, 2, 3, 4.
    const QStringList sorted = { "/c/a.txt:60", "/c/b.txt:50", "/c/same.txt:1", "/c/same.txt:2",
        "/c/SAME.txt:3", "/c/same.txt:4" };
    // Sorting an already sorted list again, three times, must not move tied rows.
    for (int round = 0; round < 3; ++round) {
        list->SetSortToFNameSort();
        list->SortNow();
        EXPECT_EQ(order(*list), sorted) << round;
    }
    // Each round reads the file the round before wrote, sorts it as a stored
    // word list's holder does, and saves it.
    QString file = dir.filePath("round0.stats");
    ASSERT_TRUE(list->SaveToFile(file));
    QByteArray previous;
    for (int round = 1; round <= 4; ++round) {
        auto back = newList();
        ASSERT_TRUE(back->ReadFromFile(file));
        back->SetSortToFNameSort();
        back->SortNow();
        EXPECT_EQ(order(*back), sorted) << round;
        file = dir.filePath(QStringLiteral("round%1.stats").arg(round));
        ASSERT_TRUE(back->SaveToFile(file));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Round 1's bytes serve only as the reference; from round 2 on, each save must equal the
        // one before.
        if (round > 1) {
            EXPECT_EQ(bytes, previous) << round;
        }
        previous = bytes;
    }

    // Equal figures keep their order too, ascending and descending.
    list->SetSort(stats_types);
    // After the name sort, rows 0 and 1 are a.txt and b.txt; both get 7 types, above the other
    // rows' 1 to 4.
    list->Row(0)->fdata.types = list->Row(1)->fdata.types = 7;
    list->SortNow();
    // Ascending, the tied pair comes last and is still in a, b order; descending, it comes first,
    // still in a, b order.
    EXPECT_EQ(order(*list).mid(4), QStringList({ "/c/a.txt:60", "/c/b.txt:50" }));
    list->ToggleMainSortAscends();
    list->SortNow();
    EXPECT_EQ(order(*list).mid(0, 2), QStringList({ "/c/a.txt:60", "/c/b.txt:50" }));
}

TEST_F(StatsList, TruncatedOrLyingFilesAnswerFalse)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("t.stats");
    auto list = newList();
    add(*list, textStats("/c/a.txt", 30, 3));
    add(*list, textStats("/d/b.txt", 10, 1));
    list->Overall_stats = textStats(QString(), 40, 4);
    ASSERT_TRUE(list->SaveToFile(file));
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    raw.close();

    auto write = [&](const QByteArray& b) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(b);
    };
    // Every proper prefix of a valid file, from empty up to one byte short, must be refused.
    for (qsizetype size = 0; size < bytes.size(); ++size) {
        write(bytes.left(size));
        EXPECT_FALSE(newList()->ReadFromFile(file)) << size;
    }

    // The folder count claims far more folders than the bytes can hold.
    // Behind it: two folders "/c" and "/d" and the caption "Overall" as length-prefixed strings.
    const qsizetype foldersAt = bytes.size() - (4 + 2 * 7) - 2 * (4 + 2 * 2) - 4;
    QByteArray lying = bytes;
    int32_t count = 0;
    std::memcpy(&count, lying.constData() + foldersAt, 4);
    ASSERT_EQ(count, 2);
    const int32_t huge = 0x7FFFFFFF;
    // The count is replaced with the largest int32.
    std::memcpy(lying.data() + foldersAt, &huge, 4);
    write(lying);
    EXPECT_FALSE(newList()->ReadFromFile(file));
    // The original bytes still read, so the refusal came from the count alone.
    write(bytes);
    EXPECT_TRUE(newList()->ReadFromFile(file));
}

// A version-10 list as an older program stored it: 328-byte records and short strings.
TEST_F(StatsList, ReadsVersion10Lists)
{
    QByteArray bytes;
    {
        StreamWriter w(bytes);
        TStoredListInfo info;
        // One entry of the old version-10 layout, with the sort state marked as written sorted.
        info.version = 10;
        info.listKind = 19;
        info.entryCount = 1;
        ASSERT_TRUE(w.writeRecord(info));
        TSortStateRec sort;
        sort.writtenSorted = 1;
        ASSERT_TRUE(w.writeRecord(sort));
        w.writeUInt8(0);
        w.writeUInt8(0);
        TOne_text_stats_fixed row;
        row.running_words = 77;
        row.folder_index = 0;
        row.sttr_basis = 100;
        w.writeBytes(&row, 328);
        // The name is a one-byte-length string; the byte after "caf" is read back as é.
        WriteShortString(w, QByteArray("caf\xe9.txt"));
        w.writeUInt8(0); // no private object
        w.writeUInt8(0); // nothing joined
        TOne_text_stats_fixed overall;
        overall.running_words = 77;
        overall.sttr_basis = 100;
        w.writeBytes(&overall, 328);
        // One folder, "/old", which the row's folder_index 0 points to, then the caption.
        w.writeInt32(1);
        WriteShortString(w, QByteArray("/old"));
        WriteShortString(w, QByteArray("Overall"));
    }
    auto list = newList();
    StreamReader r(bytes);
    ASSERT_TRUE(list->ReadFromStream(r));
    // Reading consumes every written byte.
    EXPECT_TRUE(r.atEnd());
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(list->GetFilename(0), QStringLiteral("/old/caf\u00e9.txt"));
    EXPECT_EQ(list->GetRunningWords(0), 77);
    EXPECT_EQ(list->Overall_stats.running_words, 77);
    EXPECT_EQ(list->overall_caption, "Overall");

    // Written again, the list is stored in the current layout and reads back the same.
    QByteArray again;
    {
        StreamWriter w(again);
        // SaveToStream writes the current layout; read back, it gives version 22, the same joined
        // name and the kept basis of 100.
        ASSERT_TRUE(list->SaveToStream(w));
    }
    auto back = newList();
    StreamReader r2(again);
    ASSERT_TRUE(back->ReadFromStream(r2));
    EXPECT_EQ(back->version, 22);
    EXPECT_EQ(back->GetFilename(0), QStringLiteral("/old/caf\u00e9.txt"));
    EXPECT_EQ(back->Overall_stats.sttr_basis, 100);
}

} // namespace
