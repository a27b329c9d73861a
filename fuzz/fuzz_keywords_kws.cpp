// A stored key-words result (.kws) of either kind: check header, holder blocks,
// settings, notes, the key-word list with its statistics, the key-words
// database with its entries, associates and statistics, the link clusters,
// the dispersion plots with their hit lists and the links.
#include "kv_fuzz_support.h"
#include "tool_tables.h"
#include "keywords_holder.h"
#include "kvhub7.h"
#include "text_statistics.h"

#include <tuple>

namespace {
std::unique_ptr<T_WholeKeywordsHolder> newHolder(uint8_t kind)
{
    return std::make_unique<T_WholeKeywordsHolder>(
        TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {}, kind, false, false);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetCurrentTool(ttTwinspot);
    const QString name = kv::fuzz::writeInput(data, size, ".kws");
    auto h = newHolder(kv::lkKeyWords);
    (void)h->ReadWholeFromFile(name, kKeyWordsOwnerTool);
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    SetCurrentTool(ttTwinspot);
    auto h = newHolder(kv::lkKeyWords);
    TKeyWordList& kw = *h->fKWList;
    for (const auto& [w, f, k] : { std::tuple { "whale", 20, 55.5f }, { "caf\xC3\xA9", 3, 9.0f }, { "land", 0, -20.0f } }) {
        auto e = std::make_unique<TKeyWordEntry>(&kw);
        e->data.w = QString::fromUtf8(w);
        e->data.prefixo = QStringLiteral("<n>");
        e->data.fixed.freq = f;
        e->data.fixed.keyness = k;
        e->data.fixed.negative = k < 0;
        e->data.fixed.n_texts = 1;
        e->data.joined_forms << QStringLiteral("form");
        kw.Add(std::move(e));
    }
    TOne_text_stats_rec text;
    text.filename = QStringLiteral("/corpus/one.txt");
    text.running_words = 105;
    kw.fKWStats->Add(std::make_unique<TStatsEntry>(text, kw.fKWStats.get(), false));
    h->MainNotes() << QStringLiteral("a seed");
    h->SaveToFile(dir + QStringLiteral("/three.kws"), 300, 400, 96);
    // The same with plots of the two positive key words, their links and clusters.
    h->ComputePlotsFromHits({ { 3, 9, 40 }, { 5, 12 } }, 105);
    TKWLinkSettings links;
    links.maxSpan = 5;
    ComputeKeyWordLinks(*h->fPlots, *h->fKWLinks, *h->fClusterList, links);
    h->SaveToFile(dir + QStringLiteral("/plots.kws"), 300, 400, 96);

    // A database of the same result taken in twice (two texts): every word with
    // two texts, and the words associates of each other.
    auto db = newHolder(kv::lkKeyWordsDatabase);
    TKeyWord_Database_settings settings {};
    GetKeywordsDatabaseSettings(settings);
    settings.minTextsKeyIn = 1;
    settings.minKeyWords = 1;
    settings.associationMeasure = 1; // MI: strengths that are not all alike
    SetKeywordsDatabaseSettings(settings);
    TKWDBList& list = *db->fKWDBList;
    list.BeganTheDatabase();
    list.AddToDatabase(kw, QStringLiteral("/corpus/one.kws"));
    list.AddToDatabase(kw, QStringLiteral("/corpus/two.kws"));
    list.FinishedTheDatabase(list.database_total_text_files);
    db->SaveToFile(dir + QStringLiteral("/database.kws"), 300, 400, 96);
}
