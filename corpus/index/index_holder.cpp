// The word-list holder's side of an index: opening one for analysis with its
// types as the holder's index word list (kind 23), handing that list's lemma
// joins to the index, and saving it.
#include "index_handler.h"

#include "resource_strings.h"
#include "yield_process.h"
#include "kv_format.h"
#include "wordlist.h"

namespace {

// Replaces the rows and overall figures of to with those of from.
bool copyStats(TKVStatsList& from, TKVStatsList& to)
{
    QByteArray bytes;
    kv::StreamWriter w(bytes);
    if (!from.SaveToStream(w))
        return false;
    kv::StreamReader r(bytes);
    return to.ReadFromStream(r);
}

} // namespace

bool TIndexHandler::LoadedIndexData(TKVWordList& list)
{
    if (!fTypeFileStream || fIndexMode != 2)
        return fail(Format(_KVFailedToReadX, { TypeOrderFilename }));
    list.Clear();
    list.fClusterSettings = IndexSettings.clusterSettings;
    const bool stopping = holder_ && holder_->Using_Stoplist;
    const bool joining = holder_ && holder_->Using_Lemmalist;
    for (size_t i = 0; i < types_.size(); ++i) {
        const TIndexTypeRec& t = types_[i];
        // Types below the minimum load frequency are not loaded.
        if (t.w.isEmpty() || t.r.freq <= 0)
            continue;
        auto e = std::make_unique<TWordlistEntry>(&list);
        e->data.w = t.w;
        e->data.freq = t.r.freq;
        e->data.n_files = t.r.n_texts;
        list.Add(std::move(e));
        if ((i & 1023) == 0)
            MyYieldProcess();
    }
    if (holder_)
        holder_->SetKVBaseListsLCIDToTextSettingsLCID();
    list.EnsureAlphabeticalAscendingSort();
    list.DoAlphabeticalAscendingSort();
    // Stop words go first, so none of them is joined under a head; the index
    // files keep no joins, so the holder's lemma list joins the types afresh.
    if (stopping)
        list.CheckStops();
    if (joining)
        list.CheckLemmas(false);
    list.DoAnyFreqSorting();
    return true;
}

bool TIndexHandler::SaveIndexOfWordList(
    const TKVWordList& words, const kv::TMyStreamableStringlist& notes, const std::vector<TGridHeadingRec>& headings)
{
    if (fIndexMode != 2 || building_)
        return fail(Format(_KVFailedToSaveX, { _KVIndex }));
    SetupSortedWords();
    LemmaExtras.clear();
    CopyLemmasToIndex(words, *this);
    return Save(notes, headings);
}

T2_BooleanRec OpenAnIndexAndLoadWords(T_WholeWordlistHolder& holder, const QString& fileName)
{
    T2_BooleanRec result;
    auto index = std::make_unique<TIndexHandler>(&holder, 2, fileName);
    TKVWordList& list = *holder.fIndexWords;
    if (!index->LoadedTheFiles() || !index->LoadedIndexData(list) || !copyStats(*index->fStats, *holder.fStats)) {
        holder.error_message = index->LastError();
        if (holder.error_message.isEmpty())
            holder.error_message = Format(_KVFailedToReadX, { fileName });
        return result;
    }
    holder.SetListType(kv::lkIndex);
    holder.SetKVBaseListsLCIDToTextSettingsLCID();
    holder.OpenedFilename = fileName;
    holder.fNotes = index->Notes;
    list.GridHeadings = index->GridHeadings;
    list.EnsureAlphabeticalAscendingSort();
    list.fModified = false;
    holder.SetIndexHandler(std::move(index));
    result.b1 = true;
    result.b2 = true;
    return result;
}

int32_t CopyLemmasToIndex(const TKVWordList& list, TIndexHandler& index)
{
    int32_t missing = 0;
    for (int32_t row = 0; row < list.Count(); ++row) {
        const TWordlistEntry* e = list.Entry(row);
        if (!e || !e->GetHasJoined())
            continue;
        const int32_t head = index.AddHeadWordToExtras(e->data.w);
        missing += head < 0 ? 1 : 0;
        for (const auto& joined : e->GetJoinListAndDetails())
            missing += index.AddVariantToExtras(joined->MainWordOnly(), head) < 0 ? 1 : 0;
        MyYieldProcess();
    }
    return missing;
}
