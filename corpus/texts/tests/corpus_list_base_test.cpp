/*
 * Tests the lemma-and-match-capable base list through a small list of word entries. They cover
 * saving and reading streams (order, joins, per-entry private data, the sort block and versions,
 * and cut or forged bytes), the lemma, match and stop passes, duplicate removal, merging, and
 * heading wording. Every list hangs on the fixture's shared holder. The fixture sets the current
 * tool and clears the panic state before each test, and unloads all loaded lists after it, so
 * lemma, match and stop lists loaded by one test never reach the next. Byte offsets into saved
 * streams rest on kSortBlockAt and kEntriesAt, so a change to the stream layout must move them
 * too.
 */
#include "corpus_list_base.h"

#include "list_kinds.h"
#include "yield_process.h"
#include "current_tool.h"
#include "kv_lemmatiser.h"
#include "progress_reporter.h"
#include "kv_string_forms.h"
#include "kv_test_support.h"
#include "kvhub7.h"

#include <gtest/gtest.h>

#include "kv_test_word_entry.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

using kv::test::WordEntry;

// Every item is made a WordEntry by the factory lambda, which is what lets entry() cast without a
// check.
class WordList : public TKVBaseLemmaMatchCapableList {
public:
    WordList(TKVBaseHolder* holder, uint8_t kind = kv::lkWordList)
        : TKVBaseLemmaMatchCapableList(
            holder, [](TKVBaseDataClass* l) { return std::make_unique<WordEntry>(l); }, 5, kind, 1)
    {
    }
    // Appends a blank entry whose word is decoded from UTF-8 and sets its frequency. It returns
    // the list so calls chain in one statement.
    WordList& add(const char* w, int32_t f = 1)
    {
        entry(AddABlankEntryWithMainWord(QString::fromUtf8(w)))->freq = f;
        return *this;
    }
    WordEntry* entry(int32_t i) const { return static_cast<WordEntry*>(Items(i)); }
    // Words in list order; with withDeleted false, entries marked deleted are left out, which is
    // how tests see what a pass kept.
    QStringList words(bool withDeleted = true) const
    {
        QStringList out;
        for (int32_t i = 0; i < Count(); ++i)
            if (withDeleted || !Items(i)->GetDeleted())
                out << entry(i)->word;
        return out;
    }
    // Takes a pointer to a flag getter so one helper serves GetMatched, GetDeleted and
    // GetJoinedElsewhere.
    QStringList marked(bool (TKVBaseListObject::*mark)() const) const
    {
        QStringList out;
        for (int32_t i = 0; i < Count(); ++i)
            if ((Items(i)->*mark)())
                out << entry(i)->word;
        return out;
    }
};

// Words of the entries joined under e, in join-list order.
QStringList joinedWords(const TKVBaseListObject& e)
{
    QStringList out;
    for (const auto& j : e.GetJoinListAndDetails())
        out << static_cast<const WordEntry&>(*j).word;
    return out;
}

// A false answer from SaveToStream is recorded as a test failure but still returns the bytes, so
// later checks run on whatever was written.
QByteArray saved(WordList& list)
{
    QByteArray bytes;
    kv::StreamWriter w(bytes);
    EXPECT_TRUE(list.SaveToStream(w));
    return bytes;
}

// Writes v in host byte order with no bounds check, so at + 4 must lie within bytes.
void patchInt32(QByteArray& bytes, int at, int32_t v)
{
    std::memcpy(bytes.data() + at, &v, 4);
}

// The sort block starts at byte 32. Tests read its version as the Int32 at +12, clear the byte at
// +17 to make a stream read as unsorted, and find the UTF-16 word flag at +104.
constexpr int kSortBlockAt = 32;
// Entries begin after the 104-byte sort block and two more bytes, at 138. The Int32 there is the
// length of the first entry's word.
constexpr int kEntriesAt = 32 + 104 + 2;

class WorkBaseTest : public ::testing::Test {
protected:
    // The list passes look up their lists through tool 2. A panic state of 2 makes reading fail,
    // so it is reset before each test.
    void SetUp() override
    {
        current_tool_var = 2;
        global_panic_state = 0;
    }
    // Unloading here keeps lists loaded by LoadedFromText out of the next test.
    void TearDown() override { UnloadAllLists(); }
    TKVBaseHolder holder { 1033, true };
};

TEST_F(WorkBaseTest, StreamKeepsOrderJoinsPrivateDataAndLeavesOutEntriesNotForSaving)
{
    WordList list(&holder);
    list.add("zebra", 3).add("apple", 1).add("temp", 9).add("pear", 2).add("a", 4).add("b", 5);
    ASSERT_TRUE(list.Join(0, 4, false));
    ASSERT_TRUE(list.Join(0, 5, false));
    list.Items(2)->SetNotForSaving(true);
    list.Items(3)->SetSetText(QStringLiteral("fruit"));
    list.Items(3)->SetMatched(true);
    list.fModified = true;
    const QByteArray bytes = saved(list);
    EXPECT_FALSE(list.fModified);

    // The count at byte 12 is 5, not 6, because "temp" is not saved.
    int32_t storedCount = 0;
    std::memcpy(&storedCount, bytes.constData() + 12, 4);
    EXPECT_EQ(storedCount, 5);
    EXPECT_EQ(bytes[kSortBlockAt + 17], 1);
    EXPECT_EQ(bytes[kSortBlockAt + 104], 1); // UTF-16 words
    EXPECT_EQ(bytes[kSortBlockAt + 105], 0);

    WordList back(&holder);
    kv::StreamReader r(bytes);
    ASSERT_TRUE(back.ReadFromStream(r));
    EXPECT_TRUE(r.atEnd());
    // With "temp" gone, later entries move down one: "pear", changed at index 3, is read back at
    // 2, and "a" is at 3.
    EXPECT_EQ(back.words(), QStringList({ "zebra", "apple", "pear", "a", "b" }));
    EXPECT_EQ(joinedWords(*back.Items(0)), QStringList({ "a", "b" }));
    // Joined entries come back in the list, but marked deleted and joined elsewhere.
    EXPECT_TRUE(back.Items(3)->GetDeleted() && back.Items(3)->GetJoinedElsewhere());
    EXPECT_EQ(back.Items(2)->GetSetText(), QStringLiteral("fruit"));
    EXPECT_TRUE(back.Items(2)->GetMatched());
    EXPECT_FALSE(back.Items(1)->PrivateObjExists());
    EXPECT_EQ(back.entry(0)->freq, 3);
}

// Clearing the byte at kSortBlockAt + 17 makes the stream read as unsorted. Word lists are then
// sorted on reading, while keywords database and statistics lists keep the stored order.
TEST_F(WorkBaseTest, UnsortedStreamsComeBackSortedExceptForDatabaseAndStatistics)
{
    struct Case {
        uint8_t kind;
        QStringList expected;
    };
    const Case cases[] = {
        { kv::lkWordList, { "apple", "pear", "zebra" } },
        { kv::lkKeyWordsDatabase, { "zebra", "apple", "pear" } },
        { kv::lkStatistics, { "zebra", "apple", "pear" } },
    };
    for (const Case& c : cases) {
        WordList list(&holder, c.kind);
        list.add("zebra").add("apple").add("pear");
        QByteArray bytes = saved(list);
        bytes[kSortBlockAt + 17] = 0;
        WordList back(&holder, c.kind);
        kv::StreamReader r(bytes);
        ASSERT_TRUE(back.ReadFromStream(r));
        EXPECT_EQ(back.words(), c.expected) << int(c.kind);
    }
}

TEST_F(WorkBaseTest, ReadingALongListMovesTheProgressByItsKindsThreshold)
{
    // Creates the global progress only if none exists, and frees it at the end only in that case,
    // leaving the prior state as it was.
    const bool hadProgress = GlobalProgress != nullptr;
    if (!hadProgress)
        kv::createGlobalProgress();
    GlobalProgress->Hidden = false;
    GlobalProgress->AtShellOrTool = so_shell;
    // 2,500 entries: past the threshold of zudoverance lines, short of a word list's.
    for (const uint8_t kind : { uint8_t(kv::lkZudoverance), uint8_t(kv::lkWordList) }) {
        WordList list(&holder, kind);
        for (int i = 0; i < 2500; ++i)
            list.AddABlankEntryWithMainWord(QString::number(i));
        const QByteArray bytes = saved(list);
        WordList back(&holder, kind);
        int centreAsked = 0;
        // The progress asks for the form's centre only when it is shown, so the count tells
        // whether reading showed progress.
        back.OnCentreOfMainForm = [&centreAsked] {
            ++centreAsked;
            return QPoint(10, 10);
        };
        kv::StreamReader r(bytes);
        ASSERT_TRUE(back.ReadFromStream(r));
        EXPECT_EQ(back.Count(), 2500);
        const bool expected = 2500 >= kv::progress_show_in_Shell_thresholds[kind];
        EXPECT_EQ(centreAsked, expected ? 1 : 0) << int(kind);
    }
    // These checks confirm that 2500 lies between the two thresholds, so the loop reached both the
    // shown and the not-shown branch.
    EXPECT_LT(kv::progress_show_in_Shell_thresholds[kv::lkZudoverance], 2500);
    EXPECT_GT(kv::progress_show_in_Shell_thresholds[kv::lkWordList], 2500);
    if (!hadProgress)
        kv::freeGlobalProgress();
}

// The list is saved sorted on kind 1, descending, with list version 40 and sort version 3. Reading
// keeps all four, and saving again writes 40 at byte 0 and 3 at the sort block's +12. A sort
// version of 0 makes the reader reset the sort to kind 0, ascending, with a version of at least 1.
TEST_F(WorkBaseTest, SortBlockVersionZeroResetsTheSortAndVersionsAreNeverLowered)
{
    WordList list(&holder);
    list.add("b", 1).add("a", 2);
    list.Set1Sort(0, 1);
    list.ToggleMainSortAscends();
    list.version = 40;
    list.sortState.version = 3;
    QByteArray bytes = saved(list);
    {
        WordList back(&holder);
        kv::StreamReader r(bytes);
        ASSERT_TRUE(back.ReadFromStream(r));
        EXPECT_EQ(back.version, 40);
        EXPECT_EQ(back.sortState.version, 3);
        EXPECT_EQ(back.sortState.kinds[0], 1);
        EXPECT_FALSE(back.MainSortAscends());
        // Saving what was read keeps the higher versions.
        const QByteArray again = saved(back);
        int32_t v = 0;
        std::memcpy(&v, again.constData(), 4);
        EXPECT_EQ(v, 40);
        std::memcpy(&v, again.constData() + kSortBlockAt + 12, 4);
        EXPECT_EQ(v, 3);
    }
    patchInt32(bytes, kSortBlockAt + 12, 0);
    WordList old(&holder);
    kv::StreamReader r(bytes);
    ASSERT_TRUE(old.ReadFromStream(r));
    EXPECT_EQ(old.sortState.kinds[0], 0);
    EXPECT_TRUE(old.MainSortAscends());
    EXPECT_GE(old.sortState.version, 1);
}

TEST_F(WorkBaseTest, TruncatedOrLyingStreamsAnswerFalse)
{
    WordList list(&holder);
    list.add("go", 3).add("went", 1);
    ASSERT_TRUE(list.Join(0, 1, false));
    list.Items(0)->SetSetText(QStringLiteral("verb"));
    const QByteArray bytes = saved(list);
    // Every proper prefix of a valid stream, including the empty one, must be refused.
    for (int cut = 0; cut < bytes.size(); ++cut) {
        WordList back(&holder);
        kv::StreamReader r(bytes.left(cut));
        EXPECT_FALSE(back.ReadFromStream(r)) << "cut at " << cut;
    }

    // First entry: AString "go" (4 + 4 bytes), Int32 frequency, private byte and
    // data (4 + 4 + 4 + 8), joined byte, then the joined count.
    const int joinedCountAt = kEntriesAt + 8 + 4 + 1 + 20 + 1;
    // Each lie is an offset and the Int32 forced there. Byte 12 is the entry count. joinedCountAt,
    // 138 + 8 + 4 + 1 + 20 + 1 = 172, is the first entry's joined count. kEntriesAt is the length
    // of its word.
    struct Lie {
        int at;
        int32_t value;
    };
    for (const Lie lie : { Lie { 12, 0x7FFFFFFF }, Lie { joinedCountAt, 0x7FFFFFFF },
             Lie { joinedCountAt, -1 }, Lie { kEntriesAt, 0x40000000 }, Lie { kEntriesAt, -7 } }) {
        QByteArray bad = bytes;
        patchInt32(bad, lie.at, lie.value);
        WordList back(&holder);
        kv::StreamReader r(bad);
        EXPECT_FALSE(back.ReadFromStream(r)) << lie.at << " " << lie.value;
    }

    // A stop asked for while reading ends it.
    global_panic_state = 2;
    // With the panic state at 2, reading stops and leaves the list with no entries.
    WordList stopped(&holder);
    kv::StreamReader r(bytes);
    EXPECT_FALSE(stopped.ReadFromStream(r));
    EXPECT_EQ(stopped.Count(), 0);
}

TEST_F(WorkBaseTest, LemmasJoinUnderHeadsAndMissingHeadsAreAddedOnce)
{
    ASSERT_EQ(LoadedFromText(current_tool_var,
                  QStringLiteral("GO -> WENT, GONE\nRUN -> RAN, RUNNING, RUNS\nBE -> IS\nWALK -> WALKED\n"),
                  llLemma),
        7);
    WordList list(&holder);
    list.add("went", 4).add("ran", 2).add("go", 10).add("gone", 3).add("running", 1).add("walk", 6);
    // "went" and "gone" join under "go", and "ran" and "running" join under "RUN", which is
    // missing and so is added once with the lemma list's spelling and recorded in
    // TempLemmaAddList. That gives four joins. "walk" stays unjoined because no form of WALK is in
    // the list.
    list.CheckLemmas(false);

    EXPECT_EQ(list.JoinsMade(), 4);
    // Joined entries stay in the list, and the added head "RUN" sorts between "ran" and "running".
    EXPECT_EQ(list.words(), QStringList({ "go", "gone", "ran", "RUN", "running", "walk", "went" }));
    EXPECT_EQ(joinedWords(*list.Items(0)), QStringList({ "went", "gone" }));
    EXPECT_EQ(joinedWords(*list.Items(3)), QStringList({ "ran", "running" }));
    EXPECT_FALSE(list.Items(5)->GetHasJoined());
    EXPECT_EQ(list.marked(&TKVBaseListObject::GetJoinedElsewhere),
        QStringList({ "gone", "ran", "running", "went" }));
    // 7 is 4 + 3, the frequencies of "went" and "gone".
    EXPECT_EQ(list.Items(0)->JoinedWordDatum(), 7);
    EXPECT_TRUE(list.TempLemmaAddList.Count() == 1 && list.TempLemmaAddList.items[0].first == "RUN");

    // No lemma list loaded: nothing changes.
    UnloadAllLists();
    WordList plain(&holder);
    plain.add("went").add("go");
    plain.CheckLemmas(false);
    EXPECT_EQ(plain.Count(), 2);
    EXPECT_EQ(plain.JoinsMade(), 0);
}

TEST_F(WorkBaseTest, MatchPassActsOnMatchListWordsByAction)
{
    // The expected sets show "*dog" taking "dog" and "bulldog", and "#" taking "42" but not "7up".
    // "missing" matches nothing.
    ASSERT_EQ(LoadedFromText(current_tool_var, QStringLiteral("cat\n*dog\n#\nmissing\n"), llMatch), 4);
    TMatchListSettings settings {};
    settings.SetAllDefaults();
    settings.source = 0;
    ASSERT_TRUE(SetMatchListSettings(current_tool_var, settings));

    const QStringList matching { "42", "bulldog", "cat", "dog" };
    const QStringList others { "7up", "bird", "catalog" };
    auto makeList = [&](WordList& list) {
        for (const char* w : { "cat", "catalog", "dog", "bulldog", "42", "7up", "bird" })
            list.add(w);
    };
    struct Case {
        int tag;
        int32_t answer;
        QStringList matched, deleted;
    };
    // Action 0 marks the matching words, 1 deletes them, and 2 deletes all others. Each answers 4,
    // the number of matching words.
    const Case cases[] = {
        { 0, 4, matching, {} },
        { 1, 4, {}, matching },
        { 2, 4, {}, others },
    };
    for (const Case& c : cases) {
        WordList list(&holder);
        makeList(list);
        EXPECT_EQ(list.CheckMatches(c.tag), c.answer) << c.tag;
        EXPECT_EQ(list.marked(&TKVBaseListObject::GetMatched), c.matched) << c.tag;
        EXPECT_EQ(list.marked(&TKVBaseListObject::GetDeleted), c.deleted) << c.tag;
        EXPECT_EQ(list.items_matched.size(), 4u);
        EXPECT_EQ(list.fmatch_settings.action, c.tag);
    }

    WordList cleared(&holder);
    makeList(cleared);
    cleared.CheckMatches(0);
    // Action 3 clears the marks left by the earlier pass and answers 0.
    EXPECT_EQ(cleared.CheckMatches(3), 0);
    EXPECT_TRUE(cleared.marked(&TKVBaseListObject::GetMatched).isEmpty());

    // Words typed into the settings instead of the loaded list.
    settings.source = 1;
    // Words typed into the settings are separated by "/". "BIRD" matches "bird" and "cat*" matches
    // "cat" and "catalog", giving 3.
    const std::u16string typed = u"cat*/BIRD";
    std::copy(typed.begin(), typed.end(), settings.words);
    settings.words[typed.size()] = 0;
    ASSERT_TRUE(SetMatchListSettings(current_tool_var, settings));
    WordList typedList(&holder);
    makeList(typedList);
    EXPECT_EQ(typedList.CheckMatches(0), 3);
    EXPECT_EQ(typedList.marked(&TKVBaseListObject::GetMatched), QStringList({ "bird", "cat", "catalog" }));
    WordList keep(&holder);
    makeList(keep);
    EXPECT_EQ(keep.CheckMatches(2), 3);
    EXPECT_EQ(keep.words(false), QStringList({ "bird", "cat", "catalog" }));
}

TEST_F(WorkBaseTest, StopListWordsAreRemovedAndCounted)
{
    // Matching ignores case, so "THE" removes "the". Types are 2, and tokens are 10 + 5 = 15.
    ASSERT_EQ(LoadedFromText(current_tool_var, QStringLiteral("THE\nof\nmissing\n"), llStop), 3);
    WordList list(&holder);
    list.add("the", 10).add("cat", 2).add("of", 5);
    list.CheckStops();
    EXPECT_EQ(list.words(), QStringList({ "cat" }));
    EXPECT_EQ(list.stoplist_types, 2);
    EXPECT_EQ(list.stoplist_tokens, 15);
    // Word-length counts add tokens, not types: 10 at length 3 for "the" and 5 at length 2 for
    // "of".
    EXPECT_EQ(list.stoplist_wordlengths.counts[3], 10);
    EXPECT_EQ(list.stoplist_wordlengths.counts[2], 5);
    EXPECT_TRUE(list.AnyWordInStopList(QStringLiteral("a cat of mine")));
    EXPECT_FALSE(list.AnyWordInStopList(QStringLiteral("a cat")));
    // The removal can be undone.
    ASSERT_TRUE(list.UndoLast());
    EXPECT_EQ(list.Count(), 3);
}

TEST_F(WorkBaseTest, RemoveDuplicatesMarksAllButOneOfEachWord)
{
    WordList list(&holder);
    list.add("b").add("a").add("b").add("b").add("c").add("a");
    int progressCalls = 0;
    // Of b, a, b, b, c, a, two extra "b"s and one extra "a" are marked deleted, so the total is 3.
    const TNumberAndTotalRec r = list.RemoveDuplicates([&](int32_t) {
        ++progressCalls;
        return true;
    });
    EXPECT_EQ(r.number, 0);
    EXPECT_EQ(r.total, 3);
    EXPECT_EQ(list.words(false), QStringList({ "a", "b", "c" }));
    // The callback is not called here, as the list has fewer than 100 entries.
    EXPECT_EQ(progressCalls, 0); // fewer than 100 entries
    EXPECT_FALSE(list.ListBusy());

    WordList unique(&holder);
    unique.add("x").add("y");
    const TNumberAndTotalRec none = unique.RemoveDuplicates();
    // With no duplicates, number is -1 and total 0.
    EXPECT_EQ(none.number, -1);
    EXPECT_EQ(none.total, 0);
}

TEST_F(WorkBaseTest, MergeMovesEntriesOnlyBetweenListsOfOneKind)
{
    WordList a(&holder);
    WordList b(&holder);
    a.add("x").add("y");
    b.add("z").add("x");
    // Entries move to the end of a, duplicates included, and take a as their owner, leaving b
    // empty.
    ASSERT_TRUE(a.MergeWith(&b));
    EXPECT_EQ(a.words(), QStringList({ "x", "y", "z", "x" }));
    EXPECT_EQ(b.Count(), 0);
    EXPECT_EQ(a.Items(2)->Owner(), &a);

    WordList stats(&holder, kv::lkStatistics);
    stats.add("s");
    // A list of another kind, or the list itself, is refused, and nothing moves.
    EXPECT_FALSE(a.MergeWith(&stats));
    EXPECT_FALSE(a.MergeWith(&a));
    EXPECT_EQ(stats.Count(), 1);
    EXPECT_EQ(a.Count(), 4);
}

TEST_F(WorkBaseTest, HeadingsTakeTheNumberDisplayWording)
{
    struct Case {
        const char* heading;
        TNumberDisplay display;
        const char* expected;
    };
    // A percent or per-thousand phrase in the heading is replaced by the display's wording and the
    // result capitalised. A heading without one is only capitalised.
    const Case cases[] = {
        { "freq. %", nd_per_million, "Freq. Per 1,000,000" },
        { "texts per 1,000", nd_percent, "Texts %" },
        { "hits % per text", nd_per_thousand, "Hits Per 1,000" },
        { "dispersion", nd_percent, "Dispersion" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TKVBaseLemmaMatchCapableList::HeadingForNumberType(c.heading, c.display), c.expected);
}

} // namespace
