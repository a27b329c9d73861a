/*
 * Tests the shared list base class through a small word list whose entries carry a word and a
 * frequency. They cover alphabetical and multi-level sorting with exact and case-blind lookup,
 * joining entries under a head with zap, undo and unjoin, range marking, and searches anchored at
 * a word's start or end with '#' for digits. They also cover saving a list block and rewriting it
 * in place, reading back private entry data, and the owner, flag and private object sharing one
 * word. Finally they check that every entry is freed exactly once and how the holder owns lists
 * and clamps an export range.
 */
#include "kv_base_classes.h"
#include "kv_string_forms.h"
#include "kv_test_support.h"

#include <gtest/gtest.h>

#include "kv_test_word_entry.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using kv::test::WordEntry;

// The factory lambda is how the base list makes each entry, so every entry of this list is a
// WordEntry.
class WordList : public TKVBaseDataClass {
public:
    explicit WordList(TKVBaseHolder* holder)
        : TKVBaseDataClass(
            holder, [](TKVBaseDataClass* l) { return std::make_unique<WordEntry>(l); }, 1, 0, 7)
    {
    }
    int32_t add(const QString& w, int32_t f)
    {
        // AddABlankEntryWithMainWord returns the new row, which is used at once to set the
        // frequency; the tests pass the word's length or a small constant.
        const int32_t i = AddABlankEntryWithMainWord(w);
        entry(i)->freq = f;
        return i;
    }
    // The static_cast is sound only because the factory above makes nothing but WordEntry.
    WordEntry* entry(int32_t i) const { return static_cast<WordEntry*>(Items(i)); }
    QStringList words() const
    {
        QStringList out;
        for (int32_t i = 0; i < Count(); ++i)
            out << entry(i)->word;
        return out;
    }
};

TEST(BaseClasses, SortsByLevelsAndFindsWordsAfterTheAlphabeticalSort)
{
    TKVBaseHolder holder(1033);
    WordList list(&holder);
    for (const char* w : { "pear", "Apple", "apple", "zebra", "Bear", "apples", "bear" })
        list.add(QString::fromUtf8(w), int32_t(std::strlen(w)));

    // Case-blind order with the lower-case form first on ties: "apple" precedes "Apple", and
    // "apple" precedes "apples".
    list.DoAlphabeticalAscendingSort();
    EXPECT_EQ(list.words(), QStringList({ "apple", "Apple", "apples", "bear", "Bear", "pear", "zebra" }));
    EXPECT_TRUE(list.InWordOrder());

    struct Case {
        const char* word;
        int rule;
        int32_t found;
    };
    const Case cases[] = {
        { "Apple", kCaseMustMatch, 1 },
        { "APPLE", kCaseMustMatch, -1 },
        { "APPLE", kCaseIgnored, 0 },
        { "bear", kCaseMustMatch, 3 },
        { "Bear", kCaseMustMatch, 4 },
        { "zebras", kCaseIgnored, -1 },
        { "aardvark", kCaseIgnored, -1 },
        { "zz", kCaseMustMatch, -1 },
    };
    for (const Case& c : cases) {
        // With case ignored, "APPLE" finds row 0, the lower-case "apple", not row 1; with case
        // required it finds nothing (-1).
        EXPECT_EQ(list.Find_WordStr(QString::fromUtf8(c.word), c.rule), c.found)
            << c.word << " rule " << c.rule;
        // The linear search agrees with the binary one.
        EXPECT_EQ(list.Find_Word(QString::fromUtf8(c.word), c.rule, 0, list.Count() - 1), c.found) << c.word;
    }

    // Frequency (here the word's length) descending, then the word ascending.
    list.Set1Sort(0, 1);
    list.ToggleMainSortAscends();
    list.Set1Sort(1, 0);
    // Two levels over all rows: lengths 6, 5, 5, 5, 4, 4, 4 give "apples", then "apple", "Apple",
    // "zebra", then "bear", "Bear", "pear", each length group in word order.
    list.DoASort(2, 0, list.Count() - 1);
    EXPECT_EQ(list.words(), QStringList({ "apples", "apple", "Apple", "zebra", "bear", "Bear", "pear" }));
    EXPECT_FALSE(list.InWordOrder());
    // The list is out of word order here, yet the lookup still returns "pear" at its new row 6.
    EXPECT_EQ(list.Find_WordStr(QStringLiteral("pear"), kCaseMustMatch), 6);
}

TEST(BaseClasses, JoinKeepsACopyUnderTheHeadAndZapUndoAndUnjoinRestore)
{
    TKVBaseHolder holder;
    WordList list(&holder);
    list.add("go", 10);
    list.add("went", 4);
    list.add("gone", 3);
    list.add("going", 2);

    // Joining "going" under "gone" before "gone" goes under "go" shows that a join carries its own
    // joined entries along.
    ASSERT_TRUE(list.Join(2, 3, false)); // going under gone first
    ASSERT_TRUE(list.Join(0, 1, false));
    ASSERT_TRUE(list.Join(0, 2, true));
    // Joining a row to itself, or to a row past the end, is refused and not counted in JoinsMade.
    EXPECT_FALSE(list.Join(0, 0, false));
    EXPECT_FALSE(list.Join(0, 9, false));
    EXPECT_EQ(list.JoinsMade(), 3);

    const auto& joined = list.Items(0)->GetJoinListAndDetails();
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(static_cast<WordEntry*>(joined[0].get())->word, QStringLiteral("went"));
    EXPECT_EQ(static_cast<WordEntry*>(joined[1].get())->word, QStringLiteral("gone"));
    // What was under "gone" came along with it.
    ASSERT_EQ(joined[1]->GetJoinListAndDetails().size(), 1u);
    // 7 equals the frequencies of "went" (4) and "gone" (3); "going" (2), which sits one level
    // lower, is not part of that sum.
    EXPECT_EQ(list.Items(0)->JoinedWordDatum(), 7);
    EXPECT_TRUE(list.Items(1)->GetDeleted() && list.Items(1)->GetJoinedElsewhere());

    // Zap(true) removes the three rows marked deleted by the joins and returns that count;
    // UndoLast then restores them in their old order.
    EXPECT_EQ(list.Zap(true), 3);
    EXPECT_EQ(list.words(), QStringList({ "go" }));
    ASSERT_TRUE(list.UndoLast());
    EXPECT_EQ(list.words(), QStringList({ "go", "went", "gone", "going" }));

    // Unjoining row 0 clears its joined state and undeletes the rows that had been joined under
    // it.
    list.TellLemmasNoLongerJoined(0);
    EXPECT_FALSE(list.Items(0)->GetHasJoined());
    EXPECT_FALSE(list.Items(1)->GetDeleted());
    EXPECT_FALSE(list.Items(2)->GetDeleted());
}

TEST(BaseClasses, RangesAreMarkedOnlyInsideTheListAndUndoFlipsThemBack)
{
    TKVBaseHolder holder;
    WordList list(&holder);
    for (const char* w : { "a", "b", "c", "d" })
        list.add(w, 1);
    // Rows 7 and -1 lie outside the four rows and are skipped without error, so only rows 1 and 3
    // are matched.
    list.MatchARange({ 1, 3, 7, -1 }, true, true);
    list.DeleteARange({ 0, 1 }, true, true);
    EXPECT_TRUE(list.Items(1)->GetMatched() && list.Items(3)->GetMatched() && !list.Items(2)->GetMatched());
    // Undo reverts only the last action, the deletion, so row 1 stays matched.
    ASSERT_TRUE(list.UndoLast());
    EXPECT_FALSE(list.Items(0)->GetDeleted() || list.Items(1)->GetDeleted());
    EXPECT_TRUE(list.Items(1)->GetMatched());
    list.UnmatchAll();
    for (int32_t i = 0; i < list.Count(); ++i)
        EXPECT_FALSE(list.Items(i)->GetMatched());
}

TEST(BaseClasses, PositionalSearchHonoursStartEndAndNumbers)
{
    TKVBaseHolder holder;
    WordList list(&holder);
    for (const char* w : { "rebuild", "building", "build", "12th", "1990s", "Builder" })
        list.add(w, 1);
    struct Case {
        const char* word;
        int rule;
        bool atStart, atEnd, isNumber;
        std::vector<int32_t> hits;
    };
    const std::vector<Case> cases = {
        { "build", kCaseIgnored, true, false, false, { 1, 2, 5 } },
        { "build", kCaseMustMatch, true, false, false, { 1, 2 } },
        { "build", kCaseIgnored, false, true, false, { 0, 2 } },
        { "build", kCaseIgnored, false, false, false, { 0, 1, 2, 5 } },
        { "build", kCaseIgnored, true, true, false, { 2 } },
        { "#th", kCaseIgnored, true, true, true, { 3 } },
        { "#", kCaseIgnored, true, false, true, { 3, 4 } },
        { "#s", kCaseIgnored, true, true, true, { 4 } },
    };
    for (const Case& c : cases) {
        std::vector<int32_t> hits;
        // Each search resumes one row after the previous hit and stops at the first negative
        // result, so hits lists every matching row in order.
        for (int32_t at = list.Find_PosWordStr(c.word, c.rule, c.atStart, c.atEnd, c.isNumber, 0); at >= 0;
             at = list.Find_PosWordStr(c.word, c.rule, c.atStart, c.atEnd, c.isNumber, at + 1))
            hits.push_back(at);
        EXPECT_EQ(hits, c.hits) << c.word << " start " << c.atStart << " end " << c.atEnd;
    }
}

// Expected hits: at start, "build" matches building, build and Builder (the last only when case is
// ignored); at end it matches rebuild and build; with both set only the whole word matches. With
// the number flag, '#' stands for digits: "#th" matches 12th, "#s" matches 1990s.
TEST(BaseClasses, ListBlockIsRewrittenInPlaceAndLyingBlocksAreRefused)
{
    TKVBaseHolder holder;
    WordList list(&holder);
    list.add("a", 1);
    list.add("b", 2);
    list.version = 30;
    QByteArray bytes("prefix");
    {
        kv::StreamWriter w(bytes);
        ASSERT_TRUE(list.SaveToStream(w));
        // The "prefix" bytes put the list block at offset 6, which RecordPosition reports so that
        // ResaveEntries can rewrite that block later.
        EXPECT_EQ(list.info.RecordPosition(), 6);
        list.info.rec.entryCount = 1;
        ASSERT_TRUE(list.info.ResaveEntries(w));
        w.writeInt32(-5);
    }
    // The list block takes 32 bytes; the total of 42 shows the in-place rewrite did not grow it,
    // and the -5 comes after it.
    ASSERT_EQ(bytes.size(), 6 + 32 + 4);
    kv::StreamReader r(bytes);
    r.skip(6);
    WordList back(&holder);
    ASSERT_TRUE(back.ReadFromStream(r));
    EXPECT_EQ(back.info.rec.entryCount, 1);
    EXPECT_EQ(back.version, 30);
    EXPECT_EQ(back.info.rec.signature, 7);

    // A list read as version 30 saves as 30, not lower.
    QByteArray again;
    kv::StreamWriter w2(again);
    ASSERT_TRUE(back.SaveToStream(w2));
    EXPECT_EQ(back.info.rec.version, 30);

    struct Lie {
        int offset;
        int32_t value;
    };
    // Each case overwrites one 4-byte field of a copy of the 32-byte block; reading must fail for
    // each of them.
    for (const Lie lie : { Lie { 0, -1 }, Lie { 4, -1 }, Lie { 12, -3 }, Lie { 4, 5 } }) {
        QByteArray bad = bytes.mid(6, 32);
        std::memcpy(bad.data() + lie.offset, &lie.value, 4);
        kv::StreamReader br(bad);
        WordList l(&holder);
        EXPECT_FALSE(l.ReadFromStream(br)) << lie.offset << " " << lie.value;
    }
    // Blocks cut to 0, 7, 14, 21 and 28 bytes must all fail to read.
    for (int cut = 0; cut < 32; cut += 7) {
        kv::StreamReader br(bytes.mid(6, cut));
        WordList l(&holder);
        EXPECT_FALSE(l.ReadFromStream(br)) << cut;
    }
}

TEST(BaseClasses, PrivateDataKeepsMarksAndSetTextAndRefusesShortData)
{
    TKVBaseHolder holder;
    WordList list(&holder);
    list.add("x", 1);
    TKVBaseListObject& e = *list.Items(0);
    e.SetDeleted(true);
    e.SetMatched(true);
    e.SetSetText(QStringLiteral("noun"));
    QByteArray bytes;
    {
        kv::StreamWriter w(bytes);
        ASSERT_TRUE(e.SavePrivateToStream(&list, w, list.info.rec));
    }
    WordEntry back(&list);
    kv::StreamReader r(bytes);
    ASSERT_TRUE(back.ReadPrivateFromStream(&list, r, list.info.rec));
    EXPECT_TRUE(back.GetDeleted() && back.GetMatched() && !back.GetJoinedElsewhere());
    EXPECT_EQ(back.GetSetText(), QStringLiteral("noun"));
    // Every prefix shorter than the saved private data must be refused.
    for (int cut = 0; cut < bytes.size(); ++cut) {
        WordEntry part(&list);
        kv::StreamReader pr(bytes.left(cut));
        EXPECT_FALSE(part.ReadPrivateFromStream(&list, pr, list.info.rec)) << cut;
    }
}

// The owner, the not-for-saving flag and the private object share one word of
// the entry: each keeps its value whatever the others do, in every order.
TEST(BaseClasses, OwnerFlagAndPrivateObjectKeepTheirValuesThroughEachOther)
{
    TKVBaseHolder holder;
    WordList first(&holder), second(&holder);
    WordEntry e(&first);
    // The step name is attached to each failed check so the log shows which step broke one of the
    // three shared values.
    const auto expect = [&](TKVBaseDataClass* owner, bool notForSaving, bool hasPrivate, const char* step) {
        EXPECT_EQ(e.Owner(), owner) << step;
        EXPECT_EQ(e.GetNotForSaving(), notForSaving) << step;
        EXPECT_EQ(e.PrivateObjExists(), hasPrivate) << step;
    };
    expect(&first, false, false, "made");
    e.SetNotForSaving(true);
    expect(&first, true, false, "flag set");
    e.SetDeleted(true);
    e.SetSetText(QStringLiteral("verb"));
    expect(&first, true, true, "marked");
    e.SetOwner(&second);
    expect(&second, true, true, "moved with a private object");
    e.SetNotForSaving(false);
    expect(&second, false, true, "flag cleared");
    EXPECT_TRUE(e.GetDeleted());
    EXPECT_EQ(e.GetSetText(), QStringLiteral("verb"));
    // Adding a join instance to the private object makes the entry report that it has joined.
    e.AddPrivateJoinInstance(std::make_unique<WordEntry>(nullptr));
    EXPECT_TRUE(e.GetHasJoined());
    e.SetNotForSaving(true);
    // Freeing the private object drops its deleted and joined marks and its set text (left null)
    // but not the flag or the owner.
    e.FreePrivateObj();
    expect(&second, true, false, "private object freed");
    EXPECT_FALSE(e.GetDeleted() || e.GetHasJoined());
    EXPECT_TRUE(e.GetSetText().isNull());
    e.SetOwner(nullptr);
    expect(nullptr, true, false, "no owner");
    // Marking an entry that has no owner still creates a private object.
    e.SetMatched(true);
    expect(nullptr, true, true, "marked without an owner");
    e.SetOwner(&first);
    e.FreePrivateObj();
    expect(&first, true, false, "owner back, private object freed");
}

// Long lists free their entries in address order rather than row by row (the
// longest in pieces on several threads): each entry goes exactly once, by
// Clear and by the list's destructor, and entries taken out of the list are
// not freed with it.
TEST(BaseClasses, ClearAndDestroyFreeEveryEntryOnceLongListsInAddressOrder)
{
    // Statics because the local struct's destructor cannot capture: live counts entries alive,
    // freed records the addresses in the order they were destroyed.
    static int live = 0;
    static std::vector<const void*> freed;
    struct Counted : WordEntry {
        explicit Counted(TKVBaseDataClass* l)
            : WordEntry(l)
        {
            ++live;
        }
        ~Counted() override
        {
            --live;
            freed.push_back(this);
        }
    };
    TKVBaseHolder holder(1033);
    for (const int32_t n : { 10, 40000, 600000 }) {
        std::unique_ptr<TKVBaseListObject> kept;
        {
            TKVBaseDataClass list(
                &holder, [](TKVBaseDataClass* l) { return std::make_unique<Counted>(l); }, 1, 0, 7);
            // Rows in the reverse of the order the entries were made in.
            std::vector<std::unique_ptr<TKVBaseListObject>> made;
            for (int32_t i = 0; i < n; ++i)
                made.push_back(list.NewEntry());
            // Adding from the back makes row order the reverse of creation order, so freeing row
            // by row would not in general give rising addresses.
            while (!made.empty()) {
                list.Add(std::move(made.back()));
                made.pop_back();
            }
            EXPECT_EQ(live, n);
            freed.clear();
            list.Clear();
            EXPECT_EQ(live, 0) << n;
            EXPECT_EQ(list.Count(), 0);
            // Only the 40000 and 600000 runs check address order; 10 rows only check the count.
            if (n > 10) {
                EXPECT_TRUE(std::is_sorted(freed.begin(), freed.end(), std::less<const void*>())) << n;
            }
            for (int32_t i = 0; i < n; ++i)
                list.Add(list.NewEntry());
            // Extract hands one entry out of the list, so after the list's destructor exactly that
            // one stays alive until kept is reset.
            kept = list.Extract(n / 2);
        }
        EXPECT_EQ(live, 1) << n;
        kept.reset();
        EXPECT_EQ(live, 0);
    }
}

TEST(BaseClasses, HolderOwnsItsListsAndChecksTheExportRange)
{
    TKVBaseHolder holder(1031, false);
    // RegisterList keeps ownership in the holder and returns a plain pointer; the list takes the
    // holder's locale id, 1031.
    auto* list = holder.RegisterList(std::make_unique<WordList>(&holder));
    ASSERT_EQ(holder.Lists().size(), 1u);
    EXPECT_EQ(list->LCID(), 1031u);
    // UnregisterList gives ownership back to the caller as the same object.
    auto back = holder.UnregisterList(list);
    EXPECT_EQ(back.get(), list);
    EXPECT_TRUE(holder.Lists().empty());

    holder.exportSelection.allRows = false;
    holder.exportSelection.firstRow = 2;
    holder.exportSelection.lastRow = 4;
    EXPECT_TRUE(holder.CheckExportSettings(10));
    EXPECT_FALSE(holder.exportSelection.allRows);
    // With 4 rows, last row 4 is out of range, so it is cut to 3 and allRows is set; with 0 rows
    // the check fails.
    EXPECT_TRUE(holder.CheckExportSettings(4));
    EXPECT_TRUE(holder.exportSelection.allRows);
    EXPECT_EQ(holder.exportSelection.lastRow, 3);
    EXPECT_FALSE(holder.CheckExportSettings(0));
}

} // namespace
