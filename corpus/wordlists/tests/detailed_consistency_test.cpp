/*
 * Exercises the detailed consistency comparison, which reads several stored word lists and builds
 * one row per word with its frequency in each list, plus a relations list holding, for each pair
 * of lists, the shared word types and their Dice score. Most tests save small word lists to a
 * scratch directory with storeList, call MakeDetailedConsistencyList on a fresh holder, and
 * flatten the result through rows and relations for comparison. Other tests build a
 * TDetailedConsistencyList in memory with addRows and fillList to check stream layouts, damaged
 * input, cell values, sort levels and pair indexing. The global consistency settings are reset to
 * defaults before every test.
 */
#include "detailed_consistency.h"
#include "wordlist.h"
#include "wordlist_test_support.h"

#include "list_kinds.h"
#include "kv_test_support.h"
#include "kvhub7.h"
#include "text_statistics.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <QFile>

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

namespace {

using namespace wordlist_test;

// Each call gives a new holder with the three callbacks left empty and both trailing flags false;
// passing kv::lkDetailedConsistency instead of the default makes a holder ready to read a stored
// consistency list back.
std::unique_ptr<T_WholeWordlistHolder> newHolder(uint8_t kind = kv::lkWordList)
{
    return std::make_unique<T_WholeWordlistHolder>(
        TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {}, kind, false, false);
}

// Saves a stored word list of the words, made from the named texts, in a language.
QString storeList(const kv::test::ScratchDir& dir, const char* name, std::initializer_list<Word> ws,
    std::initializer_list<const char*> texts, int32_t lcid = 1033, int32_t runningWords = 100)
{
    // A fresh holder per stored list keeps the words and statistics of one list out of the next.
    auto h = newHolder();
    addWords(*h->fWLWords, ws);
    for (const char* t : texts) {
        TOne_text_stats_rec text;
        text.filename = QString::fromUtf8(t);
        // Running words are split across the texts by integer division, e.g. 40 over two texts
        // gives 20 each; the overall figure is set separately below, so it stays exact when the
        // split leaves a remainder.
        text.running_words = runningWords / int32_t(texts.size());
        h->fStats->Add(std::make_unique<TStatsEntry>(text, h->fStats.get(), false));
    }
    h->fStats->Overall_stats.running_words = runningWords;
    // The language code is stored with the list; the mixed-language test relies on it to set a
    // list aside.
    h->ftextsettings.lang.lcid = lcid;
    const QString file = dir.file(QString::fromUtf8(name));
    // A non-fatal check: the path is returned even if saving failed, and the later read then
    // reports that file.
    EXPECT_TRUE(h->SaveToFile(file, 0, 0, 96));
    return file;
}

struct Row {
    std::vector<int32_t> freqs;
    int32_t total, mostFrequent;
};

// Keys rows by word so tests can look any word up whatever the list's sort order; a repeated word
// would keep only its last row.
std::map<QString, Row> rows(const TDetailedConsistencyList& list)
{
    std::map<QString, Row> out;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TDetailedConsistency_rec& d = list.Entry(i)->data;
        out[d.w] = { d.freqs, d.fixed.row_total, d.fixed.most_frequent_column };
    }
    return out;
}

struct Relation {
    QString a, b;
    int32_t shared;
    float dice;
};

// Keeps relations in the list's own order, so tests can compare them position by position, e.g.
// pairs (0,1), (0,2), (1,2) for three lists.
std::vector<Relation> relations(const TDetailedConsistencyList& list)
{
    std::vector<Relation> out;
    const TDetailedConsistencyRelationsList& r = *list.fDetailedConsistencyRelationsList;
    for (int32_t i = 0; i < r.Count(); ++i) {
        const TInterFileRelation& d = r.Entry(i)->data;
        out.push_back({ d.file1_name, d.file2_name, d.fixed.word_type_matches, d.fixed.relation });
    }
    return out;
}

class DetailedConsistencyTest : public ::testing::Test {
protected:
    // The consistency settings are global and some tests change them; resetting to defaults here
    // keeps one test's minimum lists or total frequency out of the next.
    void SetUp() override
    {
        TDetailedConsistencySettings32 s {};
        s.SetAllDefaults();
        SetDetailedConsistencySettings(s);
    }
    kv::test::ScratchDir dir;
};

TEST_F(DetailedConsistencyTest, ThreeListsGiveEveryPairWithItsDiceAndStoreAndReadBack)
{
    const QString a
        = storeList(dir, "alpha.lst", { { "the", 5 }, { "cat", 2 }, { "dog", 1 } }, { "/c/a.txt" });
    const QString b
        = storeList(dir, "beta.lst", { { "the", 3 }, { "cat", 1 }, { "fish", 7 } }, { "/c/b.txt" });
    const QString c = storeList(
        dir, "gamma.lst", { { "the", 1 }, { "bird", 2 } }, { "/c/g1.txt", "/c/g2.txt" }, 1033, 40);
    auto h = newHolder();
    ASSERT_TRUE(h->MakeDetailedConsistencyList({ a, b, c })) << h->error_message.toStdString();
    const TDetailedConsistencyList& list = *h->fDetailedConsistencyList;
    EXPECT_EQ(h->ListType(), kv::lkDetailedConsistency);
    ASSERT_EQ(list.NumberOfLists(), 3);

    auto r = rows(list);
    ASSERT_EQ(r.size(), 5u); // case-insensitive lists: words capitalised
    // Columns follow the order of the input files, alpha, beta, gamma; the row total 9 is 5 + 3 +
    // 1.
    EXPECT_EQ(r[QStringLiteral("THE")].freqs, (std::vector<int32_t> { 5, 3, 1 }));
    EXPECT_EQ(r[QStringLiteral("THE")].total, 9);
    // A word only in the second list.
    EXPECT_EQ(r[QStringLiteral("FISH")].freqs, (std::vector<int32_t> { 0, 7, 0 }));
    EXPECT_EQ(r[QStringLiteral("FISH")].total, 7);
    // most_frequent_column is a zero-based list index: FISH occurs only in beta, index 1, and BIRD
    // only in gamma, index 2.
    EXPECT_EQ(r[QStringLiteral("FISH")].mostFrequent, 1);
    EXPECT_EQ(r[QStringLiteral("BIRD")].mostFrequent, 2);
    // gamma was stored with 40 running words, the others with the default 100.
    EXPECT_EQ(list.list_running_words, (std::vector<int32_t> { 100, 100, 40 }));
    // Headings are the stored file names without their extension.
    EXPECT_EQ(list.list_headings, (std::vector<QString> { "alpha", "beta", "gamma" }));
    EXPECT_TRUE(list.NTextsChecked);
    // THE is in one text of the first two lists and in both texts of the third.
    EXPECT_EQ(list.Entry(list.Find_Word(QStringLiteral("THE")))->data.fixed.n_files, 3);

    // Dice is 2 × shared types / (types of one list + types of the other). alpha and beta have 3
    // types each and share THE and CAT: 2 × 2 / 6 ≈ 0.667; gamma has 2 types and shares only THE
    // with either: 2 × 1 / 5 = 0.4. Relation names keep the .lst extension.
    const std::vector<Relation> expected = {
        { "alpha.lst", "beta.lst", 2, 2.0f * 2 / 6 },
        { "alpha.lst", "gamma.lst", 1, 2.0f * 1 / 5 },
        { "beta.lst", "gamma.lst", 1, 2.0f * 1 / 5 },
    };
    auto got = relations(list);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].a, expected[i].a);
        EXPECT_EQ(got[i].b, expected[i].b);
        EXPECT_EQ(got[i].shared, expected[i].shared);
        EXPECT_NEAR(got[i].dice, expected[i].dice, 1e-6);
    }

    const QString stored = dir.file(QStringLiteral("dc.lst"));
    // Round trip: the consistency list is written as a whole holder file and read into a holder
    // made for that list kind.
    ASSERT_TRUE(h->SaveToFile(stored, 0, 0, 96));
    auto back = newHolder(kv::lkDetailedConsistency);
    ASSERT_TRUE(back->ReadWholeFromFile(stored, kWordlistOwnerTool).b1);
    EXPECT_EQ(back->ListType(), kv::lkDetailedConsistency);
    const TDetailedConsistencyList& again = *back->fDetailedConsistencyList;
    EXPECT_EQ(again.NumberOfLists(), 3);
    auto r2 = rows(again);
    ASSERT_EQ(r2.size(), r.size());
    for (const auto& [w, row] : r) {
        EXPECT_EQ(r2[w].freqs, row.freqs) << w.toStdString();
        EXPECT_EQ(r2[w].total, row.total);
        EXPECT_EQ(r2[w].mostFrequent, row.mostFrequent);
    }
    EXPECT_EQ(again.list_running_words, list.list_running_words);
    EXPECT_EQ(again.list_headings, list.list_headings);
    EXPECT_EQ(relations(again).size(), 3u);
    // The statistics of all four source texts travel with the file: one each from alpha and beta,
    // two from gamma.
    EXPECT_EQ(back->fStats->Count(), 4);
    // The holder's main-list count is the number of consistency rows, 5.
    EXPECT_EQ(back->KelvaneHolderMainListCount(), 5);
}

TEST_F(DetailedConsistencyTest, CaseVariantsCountOnceForTypesAndTexts)
{
    // Case-sensitive lists compared without case: LORD and Lord are one type of
    // each list, so identical lists have Dice 1, and a word's texts come once
    // per list (the variants may be in the same texts).
    const std::initializer_list<Word> words = { { "LORD", 3 }, { "Lord", 2 }, { "lord", 1 }, { "the", 4 } };
    const QString a = storeList(dir, "a.lst", words, { "/c/a.txt" });
    const QString b = storeList(dir, "b.lst", words, { "/c/b.txt" });
    const QString c = storeList(dir, "c.lst", words, { "/c/c.txt" });
    auto h = newHolder();
    // The holder compares without case, so the four stored spellings fold into the two rows LORD
    // and THE.
    ASSERT_EQ(h->WordlistSettings.caseSensitive, 0);
    ASSERT_TRUE(h->MakeDetailedConsistencyList({ a, b, c })) << h->error_message.toStdString();
    const TDetailedConsistencyList& list = *h->fDetailedConsistencyList;
    // After folding each list has 2 types and shares both with the others, so Dice = 2 × 2 / (2 +
    // 2) = 1 for every pair.
    for (const Relation& r : relations(list)) {
        EXPECT_EQ(r.shared, 2) << r.a.toStdString() << r.b.toStdString();
        EXPECT_FLOAT_EQ(r.dice, 1.0f) << r.a.toStdString() << r.b.toStdString();
    }
    std::map<QString, int32_t> texts;
    for (int32_t i = 0; i < list.Count(); ++i)
        texts[list.Entry(i)->data.w] = list.Entry(i)->data.fixed.n_files;
    // The text count of LORD is 3, one per list, not one per spelling, which would give 9.
    EXPECT_EQ(texts, (std::map<QString, int32_t> { { "LORD", 3 }, { "THE", 3 } }));
    // The spellings' frequencies do add: 3 + 2 + 1 = 6 per list, times three lists gives 18.
    EXPECT_EQ(rows(list).at("LORD").total, 18);
}

TEST_F(DetailedConsistencyTest, MinimumListsAndTotalFilterRowsButNotSharedTypes)
{
    TDetailedConsistencySettings32 s {};
    s.SetAllDefaults();
    // minLists 2 drops any word found in only one list.
    s.minLists = 2;
    SetDetailedConsistencySettings(s);
    const QString a = storeList(dir, "a.lst", { { "the", 5 }, { "cat", 2 } }, { "/c/a.txt" });
    const QString b = storeList(dir, "b.lst", { { "the", 3 }, { "cat", 1 }, { "fish", 7 } }, { "/c/b.txt" });
    auto h = newHolder();
    ASSERT_TRUE(h->MakeDetailedConsistencyList({ a, b }));
    auto r = rows(*h->fDetailedConsistencyList);
    // FISH is only in b, so its row goes; THE and CAT remain.
    EXPECT_EQ(r.count(QStringLiteral("FISH")), 0u);
    EXPECT_EQ(r.size(), 2u);
    // The pair's shared-type count is still 2, THE and CAT.
    EXPECT_EQ(relations(*h->fDetailedConsistencyList)[0].shared, 2);

    // Rerunning on the same holder replaces its consistency list, now filtered by total frequency:
    // THE 5 + 3 = 8, CAT 2 + 1 = 3, FISH 7.
    s.minLists = 1;
    s.minTotalFrequency = 4;
    SetDetailedConsistencySettings(s);
    ASSERT_TRUE(h->MakeDetailedConsistencyList({ a, b }));
    r = rows(*h->fDetailedConsistencyList);
    EXPECT_EQ(r.size(), 2u); // THE 8 and FISH 7; CAT 3 is below the minimum total
    EXPECT_EQ(r.count(QStringLiteral("CAT")), 0u);
}

// Builds a zip archive of the given members with libzip, truncating any file already at that name.
void writeZip(const QString& name, const std::vector<std::pair<const char*, QByteArray>>& members)
{
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(name).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const auto& [n, data] : members) {
        // With a zero free flag libzip neither copies nor frees the buffer and reads it only when
        // the archive is closed, so each QByteArray in members must stay alive until zip_close
        // below.
        zip_source_t* s = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        // ZIP_FL_OVERWRITE replaces a member of the same name instead of failing.
        ASSERT_GE(zip_file_add(z, n, s, ZIP_FL_OVERWRITE), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

TEST_F(DetailedConsistencyTest, ZipMembersMismatchedLanguageAndUnreadableFiles)
{
    // one and two are both made from /c/same.txt; that shared text decides the last checks of the
    // test.
    const QString one = storeList(dir, "one.lst", { { "the", 5 }, { "cat", 2 } }, { "/c/same.txt" });
    const QString two = storeList(dir, "two.lst", { { "the", 1 }, { "dog", 2 } }, { "/c/same.txt" });
    // Two lists with language codes other than the default 1033: the test expects the 1031 list to
    // be set aside and the 2057 list to be compared.
    const QString german = storeList(dir, "de.lst", { { "der", 5 } }, { "/c/de.txt" }, 1031);
    const QString british = storeList(dir, "gb.lst", { { "colour", 3 } }, { "/c/gb.txt" }, 2057);
    const QString junk = dir.file(QStringLiteral("junk.lst"));
    // junk exists on disk but holds no word list.
    ASSERT_TRUE(kv::test::writeAll(junk, QByteArray("not a word list at all")));
    const QString zipped = dir.file(QStringLiteral("lists.zip"));
    // Members are taken in the order of their sorted names.
    writeZip(zipped,
        { { "z_two.lst", kv::test::readAll(two) }, { "a_one.lst", kv::test::readAll(one) },
            { "bad.lst", QByteArray(100, 'x') } });

    auto h = newHolder();
    QStringList reported;
    // fOnDudFile is called for each unreadable list; collecting the names lets the test compare
    // them with unreadable_lists.
    h->fOnDudFile = [&](const QString& name) { reported << name; };
    ASSERT_TRUE(h->MakeDetailedConsistencyList(
        { zipped, german, british, junk, dir.file(QStringLiteral("missing.lst")) }));
    const TDetailedConsistencyList& list = *h->fDetailedConsistencyList;
    // Three lists remain: the two good zip members and gb; bad.lst, de.lst, junk and missing.lst
    // add no column.
    EXPECT_EQ(list.NumberOfLists(), 3);
    // Zip members are headed by their member names without extension, in sorted name order, ahead
    // of the lists after the zip.
    EXPECT_EQ(list.list_headings, (std::vector<QString> { "a_one", "z_two", "gb" }));
    EXPECT_EQ(rows(list)[QStringLiteral("THE")].freqs, (std::vector<int32_t> { 5, 1, 0 }));
    // The language mismatch is kept apart: de.lst is readable but unused, so it is not among
    // unreadable_lists.
    EXPECT_EQ(h->dud_compute_files.Names(), QStringList { german });
    // An unreadable zip member is named as the zip path, a slash and the member name.
    EXPECT_EQ(h->unreadable_lists,
        (QStringList { dir.file(QStringLiteral("missing.lst")), zipped + "/bad.lst", junk }));
    EXPECT_EQ(reported, h->unreadable_lists);
    // Both lists were made from the same text: their texts cannot be added up.
    EXPECT_FALSE(list.NTextsChecked);
    // Without checked text counts, grid column 3 of a row gives kNotApplicable instead of a summed
    // number.
    EXPECT_EQ(list.NumericalData(3, list.Find_Word(QStringLiteral("THE"))), kNotApplicable);
}

TEST_F(DetailedConsistencyTest, NothingReadLeavesTheListAsItWas)
{
    const QString a = storeList(dir, "a.lst", { { "the", 5 } }, { "/c/a.txt" });
    auto h = newHolder();
    // A first successful run leaves a one-row list.
    ASSERT_TRUE(h->MakeDetailedConsistencyList({ a }));
    ASSERT_EQ(h->fDetailedConsistencyList->Count(), 1);
    // A run in which no file can be read returns false with an error message and keeps the earlier
    // list and its row.
    EXPECT_FALSE(h->MakeDetailedConsistencyList({ dir.file(QStringLiteral("none.lst")) }));
    EXPECT_FALSE(h->error_message.isEmpty());
    EXPECT_EQ(h->fDetailedConsistencyList->Count(), 1);
}

// A list of two words over two lists, in memory.
// Rows of two lists: (word, frequency in list 1, in list 2).
void addRows(
    TDetailedConsistencyList& list, std::initializer_list<std::tuple<const char*, int32_t, int32_t>> rows)
{
    // The number of lists is set before any row is added; each row carries one frequency per list.
    list.SetNumberOfLists(2);
    for (const auto& [w, f1, f2] : rows) {
        auto e = std::make_unique<TDetailedConsistencyEntry>(&list);
        e->data.w = QString::fromUtf8(w);
        e->data.freqs = { f1, f2 };
        list.Add(std::move(e));
    }
}

void fillList(TDetailedConsistencyList& list)
{
    addRows(list, { { "cat", 3, 9 }, { "dog", 4, 100 } });
    // Running words of the two lists, used by the share columns; the large second total makes its
    // shares tiny.
    list.list_running_words = { 1000, 2000000 };
    // MakePairs(2) makes the single slot for the pair (0, 1), which Pair then returns so it can be
    // named.
    list.fDetailedConsistencyRelationsList->MakePairs(2);
    auto* p = list.fDetailedConsistencyRelationsList->Pair(0, 1);
    p->data.file1_name = QStringLiteral("x.lst");
    p->data.file2_name = QStringLiteral("y.lst");
    p->data.fixed.word_type_matches = 1;
    // FinalUpdate derives each row's total and most frequent column from the raw frequencies, e.g.
    // cat 3 + 9 = 12 in column 1.
    list.FinalUpdate(2);
}

// The stream of a list in an older layout, written as an older writer did.
QByteArray olderStream(int32_t layout)
{
    TKVBaseHolder holder;
    // The second constructor argument is the list's signature, the same value in every in-memory
    // test here.
    TDetailedConsistencyList list(&holder, 0x0037564B);
    fillList(list);
    QByteArray bytes;
    kv::StreamWriter w(bytes);
    // The number of lists comes first; the damage test overwrites exactly these four bytes.
    w.writeInt32(2);
    list.version = layout;
    // Calling the base-class SaveToStream writes only the common list part, so the blocks later
    // layouts add are appended here by hand, each behind the version constant that introduced it.
    EXPECT_TRUE(list.TKVBaseLemmaMatchCapableList::SaveToStream(w));
    if (layout >= kDetConsistSettingsVersion)
        w.writeRecord(list.DetConsistSettings);
    if (layout >= kDetConsistStreamVersion) {
        // Per-list running words are plain Int32 values in list order.
        EXPECT_TRUE(w.writeInt32(1000) && w.writeInt32(2000000));
    }
    if (layout >= kDetConsistRelationsVersion) {
        EXPECT_TRUE(list.fDetailedConsistencyRelationsList->SaveToStream(w));
    }
    return bytes;
}

TEST_F(DetailedConsistencyTest, OlderLayoutsReadByTheirVersion)
{
    struct Case {
        int32_t layout;
        int relations;
        std::vector<int32_t> totals;
        std::vector<QString> headings;
    };
    // Layout 9 has no relations, so headings fall back to list numbers; 10 adds relations, whose
    // file names give the headings; 22 also carries each list's running words.
    for (const Case& c : { Case { 9, 0, { 0, 0 }, { "1", "2" } }, Case { 10, 1, { 0, 0 }, { "x", "y" } },
             Case { 22, 1, { 1000, 2000000 }, { "x", "y" } } }) {
        SCOPED_TRACE(c.layout);
        const QByteArray bytes = olderStream(c.layout);
        TKVBaseHolder holder;
        TDetailedConsistencyList list(&holder, 0x0037564B);
        kv::StreamReader r(bytes);
        ASSERT_TRUE(list.ReadFromStream(r));
        // atEnd shows the reader consumed exactly what this layout wrote, no block more or less.
        EXPECT_TRUE(r.atEnd());
        EXPECT_EQ(list.Count(), 2);
        EXPECT_EQ(list.Entry(0)->data.freqs, (std::vector<int32_t> { 3, 9 }));
        EXPECT_EQ(list.fDetailedConsistencyRelationsList->Count(), c.relations);
        EXPECT_EQ(list.list_running_words, c.totals);
        EXPECT_EQ(list.list_headings, c.headings);
    }
}

TEST_F(DetailedConsistencyTest, DamagedCountsAreRefused)
{
    QByteArray bytes = olderStream(22);
    // Overwrites the leading list count with a negative value, one past the maximum, and a large
    // value; each must make the read fail.
    for (int32_t n : { -1, kMaxDetailedConsistencyLists + 1, 1000 }) {
        SCOPED_TRACE(n);
        QByteArray damaged = bytes;
        std::memcpy(damaged.data(), &n, 4);
        TKVBaseHolder holder;
        TDetailedConsistencyList list(&holder, 0x0037564B);
        kv::StreamReader r(damaged);
        EXPECT_FALSE(list.ReadFromStream(r));
    }
    // Cuts the valid layout-22 stream inside the count, in the middle, and one byte short of the
    // end; each must fail.
    for (qsizetype cut : { qsizetype(3), bytes.size() / 2, bytes.size() - 1 }) {
        TKVBaseHolder holder;
        TDetailedConsistencyList list(&holder, 0x0037564B);
        kv::StreamReader r(bytes.left(cut));
        EXPECT_FALSE(list.ReadFromStream(r)) << cut;
    }
}

TEST_F(DetailedConsistencyTest, MostFrequentListAndSharesUseColumnTotalsIn64Bits)
{
    TKVBaseHolder holder;
    TDetailedConsistencyList list(&holder, 0x0037564B);
    fillList(list);
    const int32_t cat = list.Find_Word(QStringLiteral("cat"));
    // By raw frequency the second list has more cats ...
    EXPECT_EQ(list.Entry(cat)->data.fixed.most_frequent_column, 1);
    EXPECT_EQ(list.Entry(cat)->data.fixed.row_total, 12);
    // ... relative to the column totals (7 and 109) the first list has more.
    list.ComputeColumnTotals(6);
    EXPECT_EQ(list.Column_totals, (std::vector<int32_t> { 7, 109 }));
    EXPECT_EQ(list.Entry(cat)->data.fixed.most_frequent_column, 0);
    // Grid column 6 now shows cat's percentage of its column total, 3 × 100 / 7.
    EXPECT_NEAR(list.NumericalData(6, cat), 300.0 / 7, 1e-9);

    // Without column totals and with percentages on, a cell is a share of that list's running
    // words: 9 × 100 / 2,000,000.
    list.has_col_totals = false;
    list.showing_percentages = true;
    EXPECT_NEAR(list.NumericalData(7, cat), 9 * 100.0 / 2000000, 1e-12);
    // Frequencies near the Int32 limit do not overflow the relative comparison.
    list.Entry(cat)->data.freqs = { INT32_MAX, INT32_MAX - 1 };
    // Comparing INT32_MAX / INT32_MAX with (INT32_MAX - 1) / INT32_MAX by cross-multiplying needs
    // products near 4.6 × 10^18, which fit in 64 bits but not 32; column 0 must win.
    list.Column_totals = { INT32_MAX, INT32_MAX };
    list.FinalUpdate(2);
    EXPECT_EQ(list.Entry(cat)->data.fixed.most_frequent_column, 0);
    // The true sum, 2 × INT32_MAX - 1, does not fit in Int32; the expected row total is the Int32
    // maximum.
    EXPECT_EQ(list.Entry(cat)->data.fixed.row_total, INT32_MAX);
}

// With column totals of a real size most words hold well under 1 % of their
// column; the most frequent list is still the one where the word's share is
// highest, the first list winning only an exact tie, and its cell is marked.
TEST_F(DetailedConsistencyTest, MostFrequentListBySharesUnderOnePercent)
{
    struct Case {
        std::tuple<const char*, int32_t, int32_t> first, second;
        std::vector<int32_t> totals;
        const char* word;
        int32_t mostFrequent;
    };
    const Case cases[] = {
        // filler 995/995 = 100 % beats 990/997 = 99.3 %; rare 0 % against 7/997 = 0.7 %.
        { { "filler", 995, 990 }, { "rare", 0, 7 }, { 995, 997 }, "filler", 0 },
        { { "filler", 995, 990 }, { "rare", 0, 7 }, { 995, 997 }, "rare", 1 },
        // 1.2 % against 1.3 % of two columns of 1,000.
        { { "few", 12, 13 }, { "many", 988, 987 }, { 1000, 1000 }, "few", 1 },
        { { "few", 12, 13 }, { "many", 988, 987 }, { 1000, 1000 }, "many", 0 },
        // 10/1,000 and 11/1,100 are both exactly 1 %: the first list.
        { { "even", 10, 11 }, { "rest", 990, 1089 }, { 1000, 1100 }, "even", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        TKVBaseHolder holder;
        TDetailedConsistencyList list(&holder, 0x0037564B);
        addRows(list, { c.first, c.second });
        // Grid headings are set up before columns are totalled or cells drawn.
        list.SetUpGridHeadings();
        list.ComputeColumnTotals(6);
        EXPECT_EQ(list.Column_totals, c.totals);
        const int32_t row = list.Find_Word(QString::fromUtf8(c.word));
        ASSERT_GE(row, 0);
        EXPECT_EQ(list.Entry(row)->data.fixed.most_frequent_column, c.mostFrequent);
        // The star marks the most frequent list's cell; with two lists 6 + m is that cell and 7 -
        // m the other, e.g. m = 1 marks column 7 and leaves 6 plain.
        EXPECT_EQ(list.DrawgridDataRec(6 + c.mostFrequent, row, 0).suffix, QStringLiteral("*"));
        EXPECT_EQ(list.DrawgridDataRec(7 - c.mostFrequent, row, 0).suffix, QString());
    }
}

// The cells of the list columns: counts, shares of each list's running words
// (per 100 or per million, of the row total when a list's running words are
// unknown) and percentages of the column totals, the most frequent list marked.
TEST_F(DetailedConsistencyTest, ListCellsShowCountsSharesAndColumnTotals)
{
    enum Mode { counts, percent, perMillion, unknownRunningWords, columnTotals };
    struct Case {
        Mode mode;
        const char* word;
        int column;
        double value;
        uint8_t shareDisplay;
        bool marked;
    };
    // cat: 3 and 9, dog: 4 and 100; running words 1,000 and 2,000,000; column
    // totals 7 and 109.
    const Case cases[] = {
        { counts, "cat", 6, 3, nd_raw, false },
        { counts, "cat", 7, 9, nd_raw, true },
        { percent, "cat", 6, 0.3, nd_percent, false },
        { percent, "dog", 7, 0.005, nd_percent, true },
        { perMillion, "cat", 6, 3000, nd_per_million, false },
        { perMillion, "dog", 7, 50, nd_per_million, true },
        { unknownRunningWords, "cat", 6, 25, nd_percent, false },
        { unknownRunningWords, "cat", 7, 0.00045, nd_percent, true },
        { columnTotals, "cat", 6, 300.0 / 7, nd_percent, true },
        { columnTotals, "cat", 7, 900.0 / 109, nd_percent, false },
        { columnTotals, "dog", 7, 10000.0 / 109, nd_percent, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << ' ' << c.word << ' ' << c.column);
        TKVBaseHolder holder;
        TDetailedConsistencyList list(&holder, 0x0037564B);
        fillList(list);
        // Shares of running words show only in the percent, per-million and unknown modes; the
        // count and column-total cases leave percentages off.
        list.showing_percentages = c.mode != counts && c.mode != columnTotals;
        // Words per million is a global display setting, set for each case and reset to 0 after
        // the loop.
        SetDisplayWordsPerMillion(c.mode == perMillion ? 1 : 0);
        if (c.mode == unknownRunningWords)
            list.list_running_words = { 0, 2000000 };
        list.SetUpGridHeadings();
        if (c.mode == columnTotals)
            list.ComputeColumnTotals(6);
        const int32_t row = list.Find_Word(QString::fromUtf8(c.word));
        ASSERT_GE(row, 0);
        const TGrid_data_rec cell = list.DrawgridDataRec(c.column, row, 0);
        EXPECT_NEAR(cell.value, c.value, 1e-9);
        // The numeric value must equal the drawn one exactly, not just within the tolerance above.
        EXPECT_EQ(list.NumericalData(c.column, row), cell.value);
        EXPECT_EQ(cell.shareDisplay, c.shareDisplay);
        // Raw counts have no decimals, every share two.
        EXPECT_EQ(cell.numberDisplay, c.shareDisplay == nd_raw ? 0 : 2);
        ASSERT_LT(size_t(c.column), list.GridHeadings.size());
        EXPECT_EQ(list.GridHeadings[size_t(c.column)].decimals, cell.numberDisplay); // exports format alike
        // Without column totals the mark follows the raw count, so cat's 9 in column 7 is marked
        // even where its 0.00045 % is far below column 6's 0.3 %; with totals, cat's 300/7 in
        // column 6 wins.
        EXPECT_EQ(cell.suffix, c.marked ? QStringLiteral("*") : QString());
    }
    SetDisplayWordsPerMillion(0);
}

// Three sort levels set at once from grid columns: a list's frequencies, the
// total, then the words from their ends.
TEST_F(DetailedConsistencyTest, ThreeSortLevelsAtOnce)
{
    TKVBaseHolder holder;
    TDetailedConsistencyList list(&holder, 0x0037564B);
    addRows(list, { { "zz", 0, 9 }, { "ba", 2, 5 }, { "ab", 1, 5 }, { "ca", 1, 5 } });
    list.FinalUpdate(2);
    // The first argument becomes the last sort level; grid column 7 becomes a frequency sort on
    // list index 1 and grid column 2 the row total.
    list.SetThreeSorts(dc_reverse_alphabetical, 7, 2, 1);
    EXPECT_EQ(list.sortState.kinds[0], dc_freq);
    EXPECT_EQ(list.sortState.kinds[1], dc_total);
    EXPECT_EQ(list.sortState.kinds[2], dc_reverse_alphabetical);
    EXPECT_EQ(list.current_dc_freqnum[0], 1);
    // Sorting by grid column 7 over the whole range applies all three levels.
    list.DoASort(7, 0, list.Count() - 1);
    QStringList order;
    for (int32_t i = 0; i < list.Count(); ++i)
        order << list.Entry(i)->data.w;
    // 5, 5, 5, 9 in list 2; totals 6, 6, 7; "ca" read from its end comes before "ab".
    EXPECT_EQ(order, (QStringList { "ca", "ab", "ba", "zz" }));
}

TEST_F(DetailedConsistencyTest, PairPositionsCoverEveryUnorderedPairOnce)
{
    for (int32_t n : { 2, 3, 7 }) {
        // The pair array for n lists is sized with n - 1; since each slot is hit exactly once
        // below, its length is n(n - 1)/2: 1, 3 and 21.
        std::vector<int> seen(size_t(kv::SingleArrayLengthForXInterRelationships(n - 1)), 0);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = i + 1; j < n; ++j) {
                const int32_t p = kv::SingleArrayPosForXYValue(i, j, n);
                ASSERT_GE(p, 0);
                ASSERT_LT(p, int32_t(seen.size()));
                // The position does not depend on argument order, so (i, j) and (j, i) name one
                // slot.
                EXPECT_EQ(p, kv::SingleArrayPosForXYValue(j, i, n));
                ++seen[size_t(p)];
            }
        // Every slot counted exactly once: the mapping from unordered pairs to slots is one-to-one
        // and leaves no slot unused.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), int(seen.size())) << n;
    }
}

} // namespace
