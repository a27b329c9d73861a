/*
 * Tests how a word list holder applies the loaded stop list and lemma list when it imports words
 * and when it makes a list from a text file, and how a saved list with tag affixes sets tag
 * treatment when read back. The fixture loads a one-word stop list and a one-pair lemma list
 * before each test and unloads them after, so they never reach other tests.
 */
#include "wordlist.h"
#include "wordlist_test_support.h"

#include "resource_strings.h"
#include "list_kinds.h"
#include "current_tool.h"
#include "kv_format.h"
#include "kv_lemmatiser.h"
#include "kv_test_support.h"
#include "kvhub7.h"
#include "locale_order.h"
#include "text_statistics.h"

#include <gtest/gtest.h>

namespace {

using namespace wordlist_test;

// The two flags choose whether the holder uses the stop list and the lemma list; every callback is
// left empty.
std::unique_ptr<T_WholeWordlistHolder> newHolder(bool stops, bool lemmas)
{
    return std::make_unique<T_WholeWordlistHolder>(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
        TOnFileInformation {}, uint8_t(kv::lkWordList), stops, lemmas);
}

class WordListPasses : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(LoadedFromText(current_tool_var, QStringLiteral("THE\n"), llStop), 1);
        ASSERT_EQ(LoadedFromText(current_tool_var, QStringLiteral("GO -> WENT\n"), llLemma), 1);
    }
    void TearDown() override
    {
        // Unloading and zeroing the settings here keeps the lists and the subtract bit a test sets
        // from reaching later tests.
        UnloadAllLists();
        SetStopListSettings(0, 0);
    }
};

TEST_F(WordListPasses, ImportRemovesStopWordsJoinsLemmasAndFillsStatisticsAndNotes)
{
    // The third byte of the stop-list settings: removed stop words leave the totals.
    for (const bool subtract : { false, true }) {
        SCOPED_TRACE(subtract);
        SetStopListSettings(0, subtract ? 0x00010000u : 0u);
        auto h = newHolder(true, true);
        TKVWordList& list = *h->fWLWords;
        EXPECT_EQ(list.subtract_stoplist_wordlengths, subtract);
        list.WordlistSettings.minWordLength = 2;
        list.WordlistSettings.maxWordLength = 10;
        // "a" (50) is shorter than the minimum of 2 and is dropped, so the total is 10 + 4 + 6 + 2
        // = 22; "extraordinarily" is cut to nine letters and "+", and "the" goes as a stop word.
        const int64_t total = list.ImportDataFromStringList(
            { { "the", 10 }, { "went", 4 }, { "go", 6 }, { "extraordinarily", 2 }, { "a", 50 } }, 0);
        EXPECT_EQ(total, 22);
        EXPECT_EQ(words(list), QStringList({ "extraordi+", "go", "went" }));
        const int32_t go = list.Find_Word(QStringLiteral("go"));
        ASSERT_GE(go, 0);
        // The lemma list joins WENT under GO, so GO carries WENT's 4 as its joined datum.
        EXPECT_EQ(list.Entry(go)->JoinedWordDatum(), 4);
        EXPECT_EQ(byFrequency(list).size(), 3);

        const TOne_text_stats_rec& o = h->fStats->Overall_stats;
        EXPECT_EQ(o.filename, _KVimported);
        EXPECT_EQ(o.stoplist_types_removed, 1);
        EXPECT_EQ(o.stoplist_tokens_removed, 10);
        // With the bit set, the 10 tokens of "the" leave the running words (22 - 10 = 12) and its
        // type leaves the types (4 - 1 = 3).
        EXPECT_EQ(o.running_words, subtract ? 12 : 22);
        EXPECT_EQ(o.types, subtract ? 3 : 4);
        EXPECT_EQ(o.word_lengths[3], subtract ? 0 : 10);
        EXPECT_EQ(o.word_lengths[4], 4);
        // The cut word counts at its cut length of 10, not its full 15.
        EXPECT_EQ(o.word_lengths[10], 2);
        EXPECT_FLOAT_EQ(o.word_length.mean, float(3 * 10 + 4 * 4 + 2 * 6 + 10 * 2) / 22);

        ASSERT_EQ(h->MainNotes().size(), 2);
        EXPECT_TRUE(h->MainNotes()[0].startsWith(
            Format(_KVImportedByUser, { _KVWordList, Registry_Current_User() })));
        EXPECT_EQ(h->MainNotes()[1], Format(_KVLanguageUsed, { kv::lcidDisplayName(h->LCID()) }));
    }
}

TEST_F(WordListPasses, MakingAListRemovesStopWordsAfterSorting)
{
    kv::test::ScratchDir dir;
    ASSERT_TRUE(kv::test::writeAll(dir.file("one.txt"), "the cat went and the dog"));
    auto h = newHolder(true, false);
    h->MakeSettings.wl.minFrequency = 1;
    TChosenFileDetailsFullRec d;
    d.folderName = dir.path();
    d.base.name = QStringLiteral("one.txt");
    int converted = 0;
    ASSERT_TRUE(h->MakeWordlist({ d }, 0, 0, converted)) << h->error_message.toStdString();
    // The list is not case-sensitive by default: its words are upper case.
    EXPECT_EQ(words(*h->fWLWords).join(u' ').toLower(), QStringLiteral("and cat dog went"));
    // Both "the" tokens are removed, as one type.
    EXPECT_EQ(h->fStats->Overall_stats.stoplist_tokens_removed, 2);
    EXPECT_EQ(h->fStats->Overall_stats.stoplist_types_removed, 1);
    // The frequency order must keep one row per entry left after the stop words go.
    EXPECT_EQ(int32_t(h->fWLWords->fFreqNums.size()), h->fWLWords->Count());
}

TEST(WordListTagTreatment, ListWithAffixesSwitchesTreatmentOnReadingAndNotesIt)
{
    kv::test::ScratchDir dir;
    for (const bool tagged : { false, true }) {
        SCOPED_TRACE(tagged);
        auto h = newHolder(false, false);
        addWords(*h->fWLWords, { { "cat", 3, 1, 0.0f, tagged ? "<N>" : "" }, { "sat", 1 } });
        h->SetTextSettings_TagTreatment(0);
        const QString file = dir.file(tagged ? QStringLiteral("tagged.lst") : QStringLiteral("plain.lst"));
        ASSERT_TRUE(h->SaveToFile(file, 0, 0, 96));

        auto back = newHolder(false, false);
        ASSERT_TRUE(back->ReadWholeFromFile(file, kWordlistOwnerTool).b1);
        // A list whose entries carry a tag affix switches tag treatment to 1 when read, although
        // it was saved with 0; a plain list stays at 0.
        EXPECT_EQ(back->TextSettings_TagTreatment(), tagged ? 1 : 0);
        EXPECT_EQ(back->MadeFromTaggedTexts, tagged);
        // The notes read from the file are cleared, so only those AddSettingsNotes writes are
        // checked.
        back->MainNotes().clear();
        back->AddSettingsNotes();
        const QString note = u'\t' + Format(_KVTagTreatmentIs, { QStringLiteral("tag as prefix") });
        EXPECT_EQ(back->MainNotes().contains(note), tagged);
    }
}

} // namespace
