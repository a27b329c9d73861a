/*
 * Tests TKVWordList and its entries. Each test builds a list on a fresh TKVBaseHolder and fills it
 * through the helpers or through Add. It then checks the list's orders, streams, affixes, imports,
 * merges and equal-word handling. The frequency order fFreqNums is checked against
 * rowsByFrequency, a plain descending sort of (frequency, row) pairs built alongside the rows.
 * Stream tests write with saved, read back through kv::StreamReader, and compare fields, flags and
 * sometimes the bytes themselves. One test changes the process-wide index settings through
 * SetWordlistIndexSettings and sets its flag back before returning.
 */
#include "wordlist.h"
#include "wordlist_test_support.h"

#include "list_kinds.h"
#include "kv_string_forms.h"
#include "kv_test_support.h"
#include "kvhub7.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <utility>

namespace {

using namespace wordlist_test;

// The rows of (frequency, row) pairs in the order of a plain sort by both,
// descending: the frequency order a list must have.
template <class Frequency>
std::vector<int32_t> rowsByFrequency(std::vector<std::pair<Frequency, int32_t>> expected)
{
    // std::greater on pairs compares the frequency first and the row second, so equal frequencies
    // put the higher row first. For example, (5,0), (5,1), (9,2) sorts to (9,2), (5,1), (5,0),
    // giving rows 2, 1, 0.
    std::sort(expected.begin(), expected.end(), std::greater<>());
    std::vector<int32_t> rows;
    // Only the rows are kept, because fFreqNums holds row numbers and not frequencies.
    for (const auto& [frequency, row] : expected)
        rows.push_back(row);
    return rows;
}

TEST(WordList, FrequencyOrderPutsTheLaterRowFirstAmongEqualFrequencies)
{
    TKVBaseHolder holder;
    TKVWordList list(&holder, 0x0037564B, 0);
    addWords(list, { { "the", 5 }, { "cat", 5 }, { "and", 9 } });
    // words lists the entries in the order shown although they were added as the, cat, and.
    EXPECT_EQ(words(list), QStringList({ "and", "cat", "the" }));
    list.DoAnyFreqSorting();
    // The word and (9) leads; the and cat tie at 5, and the, at row 2, comes before cat at row 1
    // by the tie rule of rowsByFrequency.
    EXPECT_EQ(byFrequency(list), QStringList({ "and", "the", "cat" }));
    list.ComputeRankOrders();
    // The expected ranks 0, 2, 1 are checked against rows and, cat, the, whose frequency order is
    // and, the, cat.
    EXPECT_EQ(list.fRankOrders, std::vector<int32_t>({ 0, 2, 1 }));

    // Removing a row keeps the frequency order pointing at the rows left.
    ASSERT_TRUE(list.Remove(0));
    EXPECT_EQ(byFrequency(list), QStringList({ "the", "cat" }));
}

// Long lists are ordered in parts on several threads, a byte of the frequency
// at a time: the order must be that of a plain sort by (frequency, row), both
// descending, whatever bytes the frequencies differ in, negative ones too.
TEST(WordList, FrequencyOrderOfLongListsForAnyRangeOfFrequencies)
{
    struct Range {
        const char* name;
        int64_t low, high;
    };
    // Each range makes the frequencies differ in different bytes: none, the lowest only, up to
    // three, all four, and across the sign.
    const Range ranges[] = { { "all equal", 7, 7 }, { "one byte", 1, 200 }, { "three bytes", 0, 5000000 },
        { "the whole 32 bits", INT32_MIN, INT32_MAX }, { "around zero", -300, 300 } };
    // A fixed seed draws the same frequencies on every run, so a failure repeats.
    std::mt19937 rng(3);
    for (const Range& range : ranges) {
        SCOPED_TRACE(range.name);
        TKVBaseHolder holder;
        TKVWordList list(&holder, 0x0037564B, 0);
        // The bounds are int64_t so the whole int32_t range can be drawn; the cast at the
        // assignment below keeps every drawn value exact.
        std::uniform_int_distribution<int64_t> draw(range.low, range.high);
        std::vector<std::pair<int64_t, int32_t>> expected; // (frequency, row)
        for (int32_t row = 0; row < 20000; ++row) {
            auto e = std::make_unique<TWordlistEntry>(&list);
            e->data.w = QString::number(row);
            e->data.freq = int32_t(draw(rng));
            // The loop counter is recorded as the row, so the expectation relies on Add placing
            // each entry at the next row.
            expected.emplace_back(e->data.freq, row);
            list.Add(std::move(e));
        }
        list.DoAnyFreqSorting();
        EXPECT_EQ(list.fFreqNums, rowsByFrequency(expected));
    }
}

// An entry's frequency in the order is its own and its joined entries' added,
// which may pass 32 bits: such sums order above all others and among
// themselves, in a list whose other frequencies are small enough to count.
TEST(WordList, FrequencyOrderOfSumsBeyond32Bits)
{
    TKVBaseHolder holder;
    TKVWordList list(&holder, 0x0037564B, 0);
    // (frequency, that of an entry joined under it; 0: none)
    std::vector<std::pair<int32_t, int32_t>> rows
        = { { INT32_MAX, INT32_MAX }, { INT32_MAX, 1 }, { INT32_MAX - 1, 2 } };
    for (int32_t i = 0; i < 60; ++i)
        rows.insert(rows.begin() + i * 7 % int32_t(rows.size() + 1), { 1 + i % 9, 0 });
    std::vector<std::pair<int64_t, int32_t>> expected; // (sum, row)
    for (size_t row = 0; row < rows.size(); ++row) {
        auto e = std::make_unique<TWordlistEntry>(&list);
        e->data.w = QString::number(row);
        e->data.freq = rows[row].first;
        if (rows[row].second > 0) {
            // The joined entry is made without a list, and AddPrivateJoinInstance takes it over
            // through the moved unique_ptr.
            auto j = std::make_unique<TWordlistEntry>();
            j->data.w = QStringLiteral("j") + QString::number(row);
            j->data.freq = rows[row].second;
            e->AddPrivateJoinInstance(std::move(j));
        }
        list.Add(std::move(e));
        // The sums are taken in int64_t. INT32_MAX + INT32_MAX gives 4294967294, and both
        // INT32_MAX + 1 and (INT32_MAX - 1) + 2 give 2147483648, so those two rows tie above 32
        // bits.
        expected.emplace_back(int64_t(rows[row].first) + rows[row].second, int32_t(row));
    }
    list.DoAnyFreqSorting();
    EXPECT_EQ(list.fFreqNums, rowsByFrequency(expected));
}

// Frequencies handed over with the rows are mostly counted, the rest sorted
// apart (those too many, all are sorted): the order is that of a plain sort
// by (frequency, row), both descending, in every case.
TEST(WordList, FrequencyOrderFromFrequenciesAtHand)
{
    struct Range {
        const char* name;
        int32_t low, high;
    };
    const Range ranges[] = { { "all equal", 7, 7 }, { "small", 1, 300 },
        { "small, some large and some negative", -40, 4500 }, { "mostly large", 1, 100000 },
        { "around zero", -300, 300 } };
    std::mt19937 rng(5);
    for (const Range& range : ranges) {
        // Row counts of 1, 3000 and 50000 run every range from a single row up to a long list.
        for (const int32_t n : { 1, 3000, 50000 }) {
            SCOPED_TRACE(std::string(range.name) + ", rows: " + std::to_string(n));
            TKVBaseHolder holder;
            TKVWordList list(&holder, 0x0037564B, 0);
            std::uniform_int_distribution<int32_t> draw(range.low, range.high);
            std::vector<int32_t> frequencies;
            std::vector<std::pair<int32_t, int32_t>> expected; // (frequency, row)
            for (int32_t row = 0; row < n; ++row) {
                auto e = std::make_unique<TWordlistEntry>(&list);
                e->data.w = QString::number(row);
                // The entries' own freq is left unset; the order comes only from the vector given
                // to SetFrequencyOrder, whose element i is row i's frequency.
                list.Add(std::move(e));
                frequencies.push_back(draw(rng));
                expected.emplace_back(frequencies.back(), row);
            }
            list.SetFrequencyOrder(frequencies);
            EXPECT_EQ(list.fFreqNums, rowsByFrequency(expected));
        }
    }
}

TEST(WordList, SettingsNotesNameTheListKind)
{
    TKVBaseHolder holder;
    TKVWordList list(&holder, 0x0037564B, 0);
    const QStringList lines = list.DetailsOfCurrentSettings();
    ASSERT_FALSE(lines.isEmpty());
    // The first line of DetailsOfCurrentSettings is a heading naming the list kind.
    EXPECT_EQ(lines.first(), "Current Word list settings");
}

TEST(WordList, StreamRoundTripKeepsEntriesAffixesJoinsAndFrequencyOrder)
{
    for (const bool unicode : { true, false }) {
        SCOPED_TRACE(unicode ? "UTF-16" : "ANSI");
        // Each pass writes under one encoding flag and reads into a holder set to the other.
        TKVBaseHolder holder(1033, unicode);
        TKVWordList list(&holder, 0x0037564B, 0);
        addWords(list,
            { { "zebra", 3, 2, 0.5f }, { "apple", 7, 3, 0.25f }, { "caf\xC3\xA9", 7, 1, 0.0f, "<b>", "" },
                { "mango", 1, 1, 0.75f, "", "'s" } });
        // Mango is joined under apple, and the check after reading finds it first in apple's join
        // list.
        list.Join(list.Find_Word("apple"), list.Find_Word("mango"), false);
        list.DoAnyFreqSorting();

        QByteArray bytes = saved(list);
        // Saving raises list.version to at least kWordlistStreamVersion.
        EXPECT_GE(list.version, kWordlistStreamVersion);

        TKVBaseHolder holder2(1033, !unicode);
        TKVWordList back(&holder2, 0x0037564B, 0);
        kv::StreamReader r(bytes);
        ASSERT_TRUE(back.ReadFromStream(r));
        // atEnd shows the reader used every byte that was written, no more and no fewer.
        EXPECT_TRUE(r.atEnd());
        // The holder's encoding flag comes back from the stream and not from the holder's
        // construction.
        EXPECT_EQ(holder2.GetUnicode(), unicode);
        ASSERT_EQ(back.Count(), list.Count());
        for (int32_t i = 0; i < list.Count(); ++i) {
            const TWordlist_entry_rec& a = list.Entry(i)->data;
            const TWordlist_entry_rec& b = back.Entry(i)->data;
            EXPECT_EQ(b.w, a.w);
            EXPECT_EQ(b.prefix(), a.prefix());
            EXPECT_EQ(b.suffix(), a.suffix());
            EXPECT_EQ(b.freq, a.freq);
            EXPECT_EQ(b.n_files, a.n_files);
            EXPECT_EQ(b.dispersion, a.dispersion);
            EXPECT_EQ(back.Entry(i)->GetDeleted(), list.Entry(i)->GetDeleted());
        }
        EXPECT_EQ(back.fFreqNums, list.fFreqNums);
        const TWordlistEntry* apple = back.Entry(back.Find_Word("apple"));
        ASSERT_TRUE(apple && apple->GetHasJoined());
        EXPECT_EQ(apple->GetJoinListAndDetails().front()->MainWordOnly(), "mango");
        // The lowest and highest frequencies match the smallest and largest freq among the four
        // entries added, 1 and 7.
        EXPECT_EQ(back.fLowestFreq, 1);
        EXPECT_EQ(back.fHighestFreq, 7);
        EXPECT_TRUE(back.has_dispersion_data);
        EXPECT_FALSE(back.storedFlags.SomeDataFieldsMissing);
        EXPECT_TRUE(back.storedFlags.HasAffixes);
        // Written again, the bytes are the same.
        EXPECT_EQ(saved(back), bytes);
    }
}

// An entry's prefix and suffix share one lazily made store: each keeps its own
// value whatever happens to the other, and copies are independent of their source.
TEST(WordList, EntryPrefixAndSuffixKeepTheirValuesWhateverTheOtherDoes)
{
    const auto affixes = [](const TWordlistEntry& e) {
        // Neither affix may be a null QString, even when empty.
        EXPECT_FALSE(e.MainWordPrefix().isNull());
        EXPECT_FALSE(e.MainWordSuffix().isNull());
        return std::pair(e.MainWordPrefix(), e.MainWordSuffix());
    };
    using P = std::pair<QString, QString>;
    TWordlistEntry e;
    EXPECT_EQ(affixes(e), P("", ""));
    e.SetAPrefixAsString(1, "<a>");
    EXPECT_EQ(affixes(e), P("<a>", ""));
    e.SetASuffixAsString(1, "'s");
    // A null QString clears the prefix, which then reads as an empty string.
    e.SetAPrefixAsString(1, QString());
    EXPECT_EQ(affixes(e), P("", "'s"));
    e.SetASuffixAsString(1, "");
    EXPECT_EQ(affixes(e), P("", ""));
    e.SetASuffixAsString(1, "'d");
    // Column 2 takes no affixes, so "<x>" must not show up in column 1's prefix.
    e.SetAPrefixAsString(2, "<x>"); // only column 1 has affixes
    EXPECT_EQ(affixes(e), P("", "'d"));
    e.SetAPrefixAsString(1, "<b>");

    // Copies, made and assigned, own their affixes.
    TWordlist_entry_rec copy = e.data;
    TWordlist_entry_rec assigned;
    // The target already holds a suffix of its own, so the assignment must replace an existing
    // store and not only fill an empty one.
    assigned.setSuffix("old");
    assigned = e.data;
    // Changing e after the copy and the assignment shows that neither shares e's store.
    e.data.setPrefix("");
    e.data.setSuffix("'ll");
    EXPECT_EQ(affixes(e), P("", "'ll"));
    for (const TWordlist_entry_rec* c : { &copy, &assigned })
        EXPECT_EQ(P(c->prefix(), c->suffix()), P("<b>", "'d"));
    // Assigning a default record empties both affixes, while copy keeps its own.
    assigned = TWordlist_entry_rec {};
    EXPECT_EQ(P(assigned.prefix(), assigned.suffix()), P("", ""));
    EXPECT_EQ(P(copy.prefix(), copy.suffix()), P("<b>", "'d"));
    const TWordlist_entry_rec moved = std::move(copy);
    EXPECT_EQ(P(moved.prefix(), moved.suffix()), P("<b>", "'d"));

    // ZeroTheDataRec resets the affixes as well as the other fields.
    e.ZeroTheDataRec();
    EXPECT_EQ(affixes(e), P("", ""));
}

TEST(WordList, OlderLayoutsReadWithoutDispersionOrAffixes)
{
    struct Case {
        int32_t layout;
        bool affixes;
    };
    // Layout 21 carries affixes and layout 10 does not, as the expectations below show.
    for (const Case c : { Case { 21, true }, Case { 10, false } }) {
        SCOPED_TRACE(c.layout);
        const QByteArray bytes
            = oldLayoutStream(c.layout, { { "beta", 4, 2, 0.5f, "", "s" }, { "alpha", 9, 3, 0.5f } });
        TKVBaseHolder holder;
        TKVWordList list(&holder, 0x0037564B, 0);
        kv::StreamReader r(bytes);
        ASSERT_TRUE(list.ReadFromStream(r));
        EXPECT_TRUE(r.atEnd());
        // Under layout 10 beta loses its suffix "s" and reads back as plain beta.
        ASSERT_EQ(words(list), QStringList({ "alpha", c.affixes ? "betas" : "beta" }));
        // Row 1 is beta, as its freq 4 and n_files 2 show, though it was written first.
        EXPECT_EQ(list.Entry(1)->data.freq, 4);
        EXPECT_EQ(list.Entry(1)->data.n_files, 2);
        // Neither layout stores dispersion, so it reads as 0 and has_dispersion_data stays false.
        EXPECT_EQ(list.Entry(1)->data.dispersion, 0.0f);
        EXPECT_FALSE(list.has_dispersion_data);
        EXPECT_TRUE(list.storedFlags.SomeDataFieldsMissing);
        EXPECT_EQ(list.storedFlags.HasAffixes, c.affixes);
        // With no dispersion data held, NumericalData(6, 0) answers kNotApplicable.
        EXPECT_EQ(list.NumericalData(6, 0), kNotApplicable);
        // Saving raises the layout again.
        saved(list);
        // Saving writes the current layout, raising version to kWordlistStreamVersion.
        EXPECT_EQ(list.version, kWordlistStreamVersion);
    }
}

TEST(WordList, AFrequencyOrderThatDoesNotFitIsRebuilt)
{
    TKVBaseHolder holder;
    TKVWordList list(&holder, 0x0037564B, 0);
    addWords(list, { { "b", 1 }, { "a", 2 }, { "c", 3 } });
    list.DoAnyFreqSorting();
    const QByteArray good = saved(list);
    // fFreqNums follow the byte and the count at offset 1.
    struct Damage {
        const char* what;
        int32_t count;
        std::vector<int32_t> rows;
    };
    for (const Damage& d : { Damage { "short order", 2, { 2, 1 } },
             Damage { "row out of range", 3, { 2, 99, 0 } }, Damage { "repeated row", 3, { 2, 2, 0 } } }) {
        SCOPED_TRACE(d.what);
        QByteArray bytes;
        kv::StreamWriter w(bytes);
        w.writeUInt8(0);
        w.writeInt32(d.count);
        for (int32_t row : d.rows)
            w.writeInt32(row);
        // Skipping 5 + 3 * 4 = 17 bytes drops the good stream's leading byte, its count and its
        // three rows; the damaged order is then put in front of the rest.
        bytes += good.mid(5 + 3 * 4);
        TKVWordList back(&holder, 0x0037564B, 0);
        kv::StreamReader r(bytes);
        // Reading still succeeds, with the bad order discarded.
        ASSERT_TRUE(back.ReadFromStream(r));
        EXPECT_EQ(words(back), QStringList({ "a", "b", "c" }));
        // The order is rebuilt from the freqs c 3, a 2, b 1.
        EXPECT_EQ(byFrequency(back), QStringList({ "c", "a", "b" }));
    }
}

TEST(WordList, DamagedStreamsAnswerFalse)
{
    TKVBaseHolder holder;
    TKVWordList list(&holder, 0x0037564B, 0);
    addWords(list, { { "one", 1, 1, 0.5f, "x", "y" }, { "two", 2 } });
    const QByteArray bytes = saved(list);
    // Every cut of the stream fails.
    for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
        TKVWordList back(&holder, 0x0037564B, 0);
        kv::StreamReader r(bytes.left(cut));
        EXPECT_FALSE(back.ReadFromStream(r)) << "cut at " << cut;
    }
    // A count that claims more than the bytes hold fails before anything is made.
    QByteArray lying = bytes;
    const int32_t huge = 0x7FFFFFF0;
    // The count at offset 1 is overwritten in the machine's byte order with a value far beyond
    // what the bytes can hold.
    std::memcpy(lying.data() + 1, &huge, 4);
    TKVWordList back(&holder, 0x0037564B, 0);
    kv::StreamReader r(lying);
    EXPECT_FALSE(back.ReadFromStream(r));
    // A capacity of 0 shows nothing was reserved for the claimed count.
    EXPECT_EQ(back.fFreqNums.capacity(), 0u);
    // So does a negative one.
    const int32_t negative = -5;
    std::memcpy(lying.data() + 1, &negative, 4);
    kv::StreamReader r2(lying);
    // The same list, already failed once, is reused for the negative count.
    EXPECT_FALSE(back.ReadFromStream(r2));
}

TEST(WordList, TaggedWordsAreDeletedOrKept)
{
    TKVBaseHolder holder;
    for (const bool deleting : { true, false }) {
        TKVWordList list(&holder, 0x0037564B, 0);
        addWords(list, { { "cat", 1 }, { "dog", 1, 1, 0.0f, "<b>" }, { "<i>", 1 } });
        // The argument picks which side survives. With true, the tag word "<i>" and "dog" with its
        // "<b>" prefix are deleted; with false they stay and cat is deleted.
        list.DeleteAllTaggedWords(deleting);
        QStringList kept;
        for (int32_t i = 0; i < list.Count(); ++i)
            if (!list.Entry(i)->GetDeleted())
                kept << list.Entry(i)->GetAWordPlusAffixesAsString(1);
        EXPECT_EQ(kept, deleting ? QStringList({ "cat" }) : QStringList({ "<i>", "<b>dog" }));
    }
}

TEST(WordList, ImportCutsLongWordsAndSumsFrequencies)
{
    TKVBaseHolder holder;
    TKVWordList list(&holder, 0x0037564B, 0);
    list.WordlistSettings.minWordLength = 2;
    list.WordlistSettings.maxWordLength = 10;
    const int64_t total
        = list.ImportDataFromStringList({ { "extraordinarily", 4 }, { "a", 8 }, { "ox", 3 } }, 0);
    EXPECT_EQ(total, 7);
    EXPECT_EQ(words(list), QStringList({ "extraordi+", "ox" }));
    // Given 1000 as the second argument, the call answers 1000 and not the sum 3.
    EXPECT_EQ(list.ImportDataFromStringList({ { "ox", 3 } }, 1000), 1000);
}

TEST(WordList, MergeAddsCountsOfTheSameWordAndMovesNewOnes)
{
    TKVBaseHolder holder;
    TKVWordList a(&holder, 0x0037564B, 0);
    TKVWordList b(&holder, 0x0037564B, 0);
    addWords(a, { { "cat", 2, 1 }, { "dog", 1, 1 } });
    addWords(b, { { "dog", 4, 2 }, { "emu", 5, 1 } });
    // The dogs add up: freq 1 + 4 = 5 and n_files 1 + 2 = 3. Emu moves from b to a, leaving b with
    // its dog alone.
    ASSERT_TRUE(a.MergeWith(&b));
    EXPECT_EQ(words(a), QStringList({ "cat", "dog", "emu" }));
    EXPECT_EQ(a.Entry(1)->data.freq, 5);
    EXPECT_EQ(a.Entry(1)->data.n_files, 3);
    // Emu and dog tie at 5, and emu, at row 2, comes before dog at row 1.
    EXPECT_EQ(byFrequency(a), QStringList({ "emu", "dog", "cat" }));
    EXPECT_EQ(b.Count(), 1);
}

TEST(WordList, EqualWordsAreFoundMergedOrToldApart)
{
    TKVBaseHolder holder;
    TKVWordList list(&holder, 0x0037564B, 0);
    addWords(list, { { "cat", 7 }, { "cat", 2 }, { "dog", 1 }, { "dog", 1, 1, 0.0f, "", "s" } });
    const auto pairs = list.CheckForEqualStrings();
    // The two cats pair up; the two dogs differ by the suffix "s" and do not.
    ASSERT_EQ(pairs.size(), 1u);
    // row1 holds the cat with freq 2 and row2 the one with 7.
    EXPECT_EQ(list.Entry(pairs[0].row1)->data.freq, 2);
    EXPECT_EQ(list.Entry(pairs[0].row2)->data.freq, 7);

    TKVWordList copy(&holder, 0x0037564B, 0);
    addWords(copy, { { "cat", 7 }, { "cat", 2 } });
    // The added space makes the second cat differ, so no pair is found.
    copy.AddASpaceToWordNumber(1);
    EXPECT_TRUE(copy.CheckForEqualStrings().empty());

    ASSERT_TRUE(list.MergeEqualWords(pairs[0]));
    EXPECT_EQ(words(list), QStringList({ "cat", "dog", "dogs" }));
    // The merged cat carries 7 + 2 = 9.
    EXPECT_EQ(list.Entry(0)->data.freq, 9);
    // Find_Word matches the prefix and suffix too. "dog" with suffix "s" is row 2, plain dog is
    // row 1, and no dog has the prefix "<b>".
    EXPECT_EQ(list.Find_Word("dog", "", "s"), 2);
    EXPECT_EQ(list.Find_Word("dog", "", ""), 1);
    EXPECT_EQ(list.Find_Word("dog", "<b>", ""), -1);
}

TEST(WordList, ClustersMarkedByTheIndexSettingsAreNotSaved)
{
    TWordlist_index_settings_rec idx {};
    // The current settings are read first, so only the two cluster flags change.
    GetWordlistIndexSettings(idx);
    idx.clusterSettings.dropClustersWithoutStar = 1;
    idx.clusterSettings.dropClustersWithStar = 0;
    SetWordlistIndexSettings(idx);
    TKVBaseHolder holder;
    TKVWordList list(&holder, 0x0037564B, 0);
    addWords(list, { { "in the", 3 }, { "in *", 2 }, { "the", 9 } });
    const QByteArray bytes = saved(list);
    TKVWordList back(&holder, 0x0037564B, 0);
    kv::StreamReader r(bytes);
    ASSERT_TRUE(back.ReadFromStream(r));
    // "in the", a cluster with no "*", is left out of the saved stream, while "in *" and "the"
    // remain.
    EXPECT_EQ(words(back), QStringList({ "in *", "the" }));
    EXPECT_EQ(byFrequency(back), QStringList({ "the", "in *" }));
    idx.clusterSettings.dropClustersWithoutStar = 0;
    // Puts the shared flag back so lists made later in the run keep such clusters when saved.
    SetWordlistIndexSettings(idx);
}

} // namespace
