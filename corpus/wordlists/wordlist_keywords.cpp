/*
 * Lets the keywords computation read stored word lists, from a file or from bytes, and lets the
 * word-list holder compare two stored lists as keywords. Each reader loads a whole word-list
 * holder, refuses anything that is not a plain word list, and wraps the holder in an adapter
 * exposing its list, statistics, text settings and running words. ComparedWordlists installs these
 * readers on a keywords holder and runs it in fast minimal mode. It then takes over the keyword
 * list, adding a Dice note and headings that name both files.
 */
#include "wordlist_keywords.h"

#include "keywords_holder.h"
#include "wordlist_base.h"

#include "Kvane_strings.h"
#include "Kvdef.h"
#include "My_types.h"
#include "kv_dates.h"
#include "kv_format.h"
#include "kvhub7.h"
#include "stats_unit.h"

#include <QFileInfo>

namespace {

class TStoredWordlistForKeywords final : public TKeywordsWordlist {
public:
    explicit TStoredWordlistForKeywords(std::unique_ptr<T_WholeWordlistHolder> holder)
        : holder_(std::move(holder))
    {
    }
    // The adapter owns the holder, so the list stays valid while the adapter lives; after
    // TakeStats the holder has no statistics and Texts gives 0.
    TKVBaseLemmaMatchCapableList& List() override { return *holder_->fWLWords; }
    TKVStatsList* Stats() override { return holder_->fStats.get(); }
    std::unique_ptr<TKVStatsList> TakeStats() override { return std::move(holder_->fStats); }
    const TTextsett_rec32& TextSettings() const override { return holder_->TextSettings(); }
    int32_t Texts() const override { return holder_->fStats ? holder_->fStats->Count() : 0; }
    int64_t RunningWords() const override
    {
        // The statistics' running words, or the sum of the frequencies when the
        // word-list index settings ask for it (or there are no statistics).
        TWordlist_index_settings_rec index {};
        GetWordlistIndexSettings(index);
        const bool fromFrequencies = reinterpret_cast<const uint8_t*>(&index)[3037] != 0;
        // Statistics with 0 running words fall through to the sum too; entries of frequency 5 and
        // 3 give 8.
        if (!fromFrequencies && holder_->fStats && holder_->fStats->Overall_stats.running_words > 0)
            return holder_->fStats->Overall_stats.running_words;
        int64_t total = 0;
        const TKVWordList& list = *holder_->fWLWords;
        for (int32_t i = 0; i < list.Count(); ++i)
            if (const TKVBaseListObject* e = list.Items(i))
                total += e->MainWordFrequency();
        return total;
    }
    bool IsUnicode() const override { return holder_->GetUnicode(); }

private:
    std::unique_ptr<T_WholeWordlistHolder> holder_;
};

std::unique_ptr<T_WholeWordlistHolder> NewHolder(bool usingStoplist, bool usingLemmaList)
{
    return std::make_unique<T_WholeWordlistHolder>(
        nullptr, nullptr, nullptr, uint8_t(kv::lkWordList), usingStoplist, usingLemmaList);
}

} // namespace

TKeywordsWordlistReader StoredWordlistReader(bool usingStoplist, bool usingLemmaList)
{
    // The stop and lemma flags are captured by value when the reader is made.
    return [=](const QString& fname, QString& why) -> std::unique_ptr<TKeywordsWordlist> {
        auto holder = NewHolder(usingStoplist, usingLemmaList);
        const T2_BooleanRec read = holder->ReadWholeFromFile(fname, kWordlistOwnerTool);
        // A file that reads but holds another list kind is refused with the same message.
        if (!read.b1 || holder->ListType() != kv::lkWordList) {
            why = Format(_KVFailedToReadX, { fname });
            return nullptr;
        }
        return std::make_unique<TStoredWordlistForKeywords>(std::move(holder));
    };
}

TKeywordsWordlistBytesReader StoredWordlistBytesReader(bool usingStoplist, bool usingLemmaList)
{
    return [=](const QByteArray& bytes, QString& why) -> std::unique_ptr<TKeywordsWordlist> {
        auto holder = NewHolder(usingStoplist, usingLemmaList);
        kv::StreamReader r(bytes);
        // The header must carry the word-list tool's current signature before the rest is read;
        // the chain stops at the first failure.
        const bool read = kv::readCheckHeader(r, holder->fCheck)
            && holder->fCheck.signature == CurrentSignature(kWordlistOwnerTool) && holder->ReadWholeFromStream(r)
            && holder->ListType() == kv::lkWordList;
        if (!read) {
            why = Format(_KVFailedToReadX, { _KVWordList });
            return nullptr;
        }
        return std::make_unique<TStoredWordlistForKeywords>(std::move(holder));
    };
}

void UseStoredWordlists(T_WholeKeywordsHolder& holder)
{
    holder.WordlistReader = StoredWordlistReader(holder.Using_Stoplist, holder.Using_Lemmalist);
    holder.WordlistBytesReader = StoredWordlistBytesReader(holder.Using_Stoplist, holder.Using_Lemmalist);
}

TKVComputeResultRec T_WholeWordlistHolder::ComparedWordlists(
    const QString& Wordlist1Filename, const QString& WordList2Filename, uint8_t Ahandle_amount)
{
    T_WholeKeywordsHolder kws(fOnGetCentreOfMainForm, fOnMainListEntriesKnown, fOnDudFile, kv::lkKeyWords,
        Using_Stoplist, Using_Lemmalist);
    UseStoredWordlists(kws);
    // Fast minimal processing is switched on only for the computation and restored afterwards,
    // whatever the result.
    const bool fastBefore = GetFastMinimalProcessing();
    SetFastMinimalProcessing(true);
    const TKVComputeResultRec result = kws.ComputeKWs(
        { Wordlist1Filename }, WordList2Filename, QString(), 0, Ahandle_amount, kv::lkKeyWords, false);
    SetFastMinimalProcessing(fastBefore);
    // Keywords are taken only from a finished, unsuspended run with at least one keyword;
    // otherwise this holder's keyword list stays as it was.
    if (result.OK && !result.suspended && kws.fKWList && kws.fKWList->Count() > 0) {
        std::unique_ptr<TKeyWordList> taken(kws.TakeKWs());
        // The list and its statistics are re-parented to this holder before the base lists are
        // registered again.
        taken->SetHolder(this);
        taken->fKWStats->SetHolder(this);
        fKeywordsList = std::move(taken);
        RegisterBaseLists();
        TKeyWordList& kw = *fKeywordsList;
        const QString when = kv::DateTimeToQDateTime(kv::Now()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        fNotes.append(when + u'\t'
            + Format(_KVDiceCoefficientIs,
                { double(kw.wds_considered_for_Dice[0]), double(kw.wds_considered_for_Dice[1]),
                    double(kw.KWSettings.minFrequency), double(kw.DiceCoefficient) }));
        kw.SetUpGridHeadings();
        // Columns 2 and 5 are renamed after each file's base name, and only when the headings
        // reach that far.
        if (kw.GridHeadings.size() > 5) {
            kw.GridHeadings[2].title = Format(_KVFreqInX, { QFileInfo(Wordlist1Filename).completeBaseName() });
            kw.GridHeadings[5].title = Format(_KVFreqInX, { QFileInfo(WordList2Filename).completeBaseName() });
        }
        kw.fModified = true;
    }
    // The busy flag is cleared on every return, including runs that took no keywords.
    kv::Global_Busy_Dont_Show_Data = false;
    return result;
}
