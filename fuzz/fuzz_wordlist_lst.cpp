// A stored word list (.lst): check header, holder blocks, word list, statistics
// and key words; or a detailed-consistency list with its relations.
#include "kv_fuzz_support.h"
#include "tool_tables.h"
#include "text_statistics.h"
#include "wordlist.h"

#include <tuple>

namespace {
// The fuzz run and the first seed both build their holder here, so the seed is read by a holder
// made the same way as the one that wrote it.
std::unique_ptr<T_WholeWordlistHolder> newHolder()
{
    return std::make_unique<T_WholeWordlistHolder>(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
        TOnFileInformation {}, uint8_t(kv::lkWordList), false, false);
}
// Passed to ReadWholeFromFile as its tool argument.
constexpr int kWordlistTool = 0;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The seeds set the same tool, so the tool in force at reading matches the one at saving.
    SetCurrentTool(ttTwinspot);
    const QString name = kv::fuzz::writeInput(data, size, ".lst");
    auto h = newHolder();
    (void)h->ReadWholeFromFile(name, kWordlistTool);
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    SetCurrentTool(ttTwinspot);
    auto h = newHolder();
    // Three words with falling frequencies, one holding a two-byte UTF-8 character, each found in
    // one file.
    for (const auto& [w, f] : { std::pair { "the", 90 }, { "cat", 12 }, { "caf\xC3\xA9", 3 } }) {
        // NewEntry returns a base-class pointer, and the cast takes it that the word list makes
        // TWordlistEntry objects.
        auto made = h->fWLWords->NewEntry();
        auto* e = static_cast<TWordlistEntry*>(made.get());
        e->data.w = QString::fromUtf8(w);
        e->data.freq = f;
        e->data.n_files = 1;
        h->fWLWords->Add(std::move(made));
    }
    // Both sorts run before saving, so the file holds the list in its sorted state.
    h->fWLWords->SortAlphabeticallyAscending();
    h->fWLWords->DoAnyFreqSorting();
    // One text's statistics, so the holder's statistics block is not empty: 105 running words on a
    // basis of 1000.
    TOne_text_stats_rec text;
    text.filename = QStringLiteral("/corpus/one.txt");
    text.running_words = 105;
    text.sttr_basis = 1000;
    h->fStats->Add(std::make_unique<TStatsEntry>(text, h->fStats.get(), false));
    // A note, so the notes block has content too.
    h->MainNotes() << QStringLiteral("a seed");
    h->SaveToFile(dir + QStringLiteral("/three.lst"), 300, 400, 96);

    // A detailed-consistency list of two lists.
    auto dc = std::make_unique<T_WholeWordlistHolder>(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
        TOnFileInformation {}, uint8_t(kv::lkDetailedConsistency), false, false);
    TDetailedConsistencyList& list = *dc->fDetailedConsistencyList;
    // The list count is set before the entries are added, so each entry's two freqs and
    // list_running_words line up with it.
    list.SetNumberOfLists(2);
    list.list_running_words = { 100, 200 };
    // "cat" has 0 in the first list, so one word appears in only one of the two lists.
    for (const auto& [w, f1, f2] : { std::tuple { "the", 9, 4 }, { "cat", 0, 2 } }) {
        auto e = std::make_unique<TDetailedConsistencyEntry>(&list);
        e->data.w = QString::fromUtf8(w);
        e->data.freqs = { f1, f2 };
        list.Add(std::move(e));
    }
    // FinalUpdate and MakePairs(2) must come before Pair(0, 1), which is the only pair that two
    // lists can form.
    list.FinalUpdate(2);
    list.fDetailedConsistencyRelationsList->MakePairs(2);
    auto* pair = list.fDetailedConsistencyRelationsList->Pair(0, 1);
    // The names and one match give the relations block content to read back.
    pair->data.file1_name = QStringLiteral("a.lst");
    pair->data.file2_name = QStringLiteral("b.lst");
    pair->data.fixed.word_type_matches = 1;
    dc->SaveToFile(dir + QStringLiteral("/consistency.lst"), 300, 400, 96);
}
