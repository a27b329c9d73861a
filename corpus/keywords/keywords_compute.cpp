#include "keywords_compute.h"

#include "My_kpsmall.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <exception>

TKeywordsLookup::TKeywordsLookup(const TKVBaseLemmaMatchCapableList& list)
{
    rows_.reserve(list.Count());
    next_.assign(size_t(list.Count()), -1);
    // From the end, so that each word's first row is the one kept and each row
    // points at the next one of its word.
    for (int32_t i = list.Count() - 1; i >= 0; --i) {
        const TKVBaseListObject* e = list.Items(i);
        if (!e)
            continue;
        auto it = rows_.find(e->MainWordOnly());
        if (it == rows_.end()) {
            rows_.insert(e->MainWordOnly(), i);
        } else {
            next_[size_t(i)] = it.value();
            it.value() = i;
        }
        if (!hasAffixes_ && (!e->MainWordPrefix().isEmpty() || !e->MainWordSuffix().isEmpty()))
            hasAffixes_ = true;
    }
}

int32_t TKeywordsLookup::Find(const QString& word) const
{
    return rows_.value(word, -1);
}

bool ListHasAffixes(const TKVBaseLemmaMatchCapableList& list)
{
    for (int32_t i = 0; i < list.Count(); ++i)
        if (const TKVBaseListObject* e = list.Items(i); e && (!e->MainWordPrefix().isEmpty() || !e->MainWordSuffix().isEmpty()))
            return true;
    return false;
}

namespace {

QString AffixedKey(const TKVBaseListObject& e)
{
    return e.MainWordPrefix() + QChar(0x1F) + e.MainWordOnly() + QChar(0x1F) + e.MainWordSuffix();
}

int32_t Frequency(const TKVBaseListObject& e, bool fullLemma)
{
    return fullLemma ? e.MainWordFrequency() + e.JoinedWordDatum() : e.MainWordFrequency();
}

// The row of the other list with the most frequent form of the word (the first
// of equals; `row` when none is above 0).
int32_t MostFrequentAffixVariant(
    const TKVBaseLemmaMatchCapableList& list, const TKeywordsLookup& lookup, int32_t row, bool fullLemma)
{
    int32_t best = row, bestFreq = 0;
    for (int32_t r = row; r >= 0; r = lookup.NextVariant(r)) {
        const int32_t f = Frequency(*list.Items(r), fullLemma);
        if (f > bestFreq) {
            best = r;
            bestFreq = f;
        }
    }
    return best;
}

// The row of the other list with the walked word's own prefix and suffix, or `row`.
int32_t ExactAffixVariant(const TKVBaseLemmaMatchCapableList& list, const TKeywordsLookup& lookup, int32_t row,
    const TKVBaseListObject& walked)
{
    for (int32_t r = row; r >= 0; r = lookup.NextVariant(r)) {
        const TKVBaseListObject* e = list.Items(r);
        if (e->MainWordPrefix() == walked.MainWordPrefix() && e->MainWordSuffix() == walked.MainWordSuffix())
            return r;
    }
    return row;
}

struct PassState {
    TKVBaseLemmaMatchCapableList& walked;
    TKVBaseLemmaMatchCapableList& other;
    const TKeywordsLookup& otherLookup;
    bool walkedHasAffixes;
    int pass;
};

class TwoPasses {
public:
    TwoPasses(TKeyWordList& kw, const TKeywordsRunOptions& o)
        : kw_(kw)
        , o_(o)
        , s_(kw.KWSettings)
    {
        const double minTexts = std::trunc(double(s_.studyTexts) * double(s_.minPercentOfTexts) / 100.0);
        minTexts_ = std::isfinite(minTexts) ? int64_t(minTexts) : 0;
    }

    TKeywordsPassCounts Run(const PassState& p, int32_t& removedBelowBIC)
    {
        TKeywordsPassCounts c;
        const bool byTexts = s_.keynessByTexts != 0;
        const int32_t rows = p.walked.Count();
        const bool otherHasAffixes = p.otherLookup.HasAffixes();
        for (int32_t row = 0; row < rows; ++row) {
            if ((row & 0x3FF) == 0) {
                kw_.ShowPercent(int32_t(int64_t(row) * 100 / std::max(1, rows)));
                if (global_panic_state > 0)
                    break;
            }
            const TKVBaseListObject* e = p.walked.Items(row);
            if (!e || e->GetDeleted())
                continue;
            if (e->GetJoinedElsewhere() && !o_.fullLemmaProcessing) {
                s_.joinedWordSkipped = 1;
                continue;
            }
            ++c.tested;
            const int32_t walkedTexts = e->MainNTexts();
            if (walkedTexts < minTexts_) {
                ++c.tooRareInTexts;
                continue;
            }
            const int32_t walkedFreq = Frequency(*e, o_.fullLemmaProcessing);
            if ((byTexts ? walkedTexts : walkedFreq) < s_.minFrequency)
                continue;
            int32_t otherRow = p.otherLookup.Find(e->MainWordOnly());
            if (otherRow >= 0) {
                if (o_.affixPreference)
                    otherRow = ExactAffixVariant(p.other, p.otherLookup, otherRow, *e);
                else if (!p.walkedHasAffixes && otherHasAffixes)
                    otherRow = MostFrequentAffixVariant(p.other, p.otherLookup, otherRow, o_.fullLemmaProcessing);
            }
            int32_t otherFreq = 0, otherTexts = 0;
            if (const TKVBaseListObject* oe = otherRow >= 0 ? p.other.Items(otherRow) : nullptr) {
                ++c.found;
                otherFreq = Frequency(*oe, o_.fullLemmaProcessing);
                otherTexts = oe->MainNTexts();
            } else {
                ++c.notFound;
            }
            // Study side first, whichever list is walked; totals likewise.
            const bool studyWalked = p.pass == 0;
            const int32_t studyFreq = studyWalked ? walkedFreq : otherFreq;
            const int32_t refFreq = studyWalked ? otherFreq : walkedFreq;
            const int32_t studyTexts = studyWalked ? walkedTexts : otherTexts;
            const int32_t refTexts = studyWalked ? otherTexts : walkedTexts;
            const kv::TKeynessScores k = byTexts
                ? kv::KWStatsCalculated({ studyTexts, refTexts }, { s_.studyTexts, s_.referenceTexts }, o_.procedure)
                : kv::KWStatsCalculated({ studyFreq, refFreq }, { s_.studyTokens, s_.referenceTokens }, o_.procedure);
            if (!k.computable || std::fabs(k.p) > double(s_.maxP))
                continue;
            if (!k.negative) {
                if (k.logRatio < double(s_.minLogRatio))
                    continue;
                if (k.BIC < double(s_.minBIC)) {
                    ++removedBelowBIC;
                    continue;
                }
            }
            if (k.negative && s_.positiveOnly)
                continue;
            if (p.pass == 1 && firstPass_.contains(AffixedKey(*e)))
                continue;
            auto entry = std::make_unique<TKeyWordEntry>(&kw_);
            TKeyword_entry_fixed& f = entry->data.fixed;
            f.freq = studyFreq;
            f.ref_freq = refFreq;
            f.keyness = float(k.keyness);
            f.BIC = float(k.BIC);
            f.log_ratio = float(k.logRatio);
            f.negative = k.negative ? 1 : 0;
            f.n_texts = studyTexts;
            f.ref_n_texts = refTexts;
            entry->data.w = e->MainWordOnly();
            entry->data.prefixo = e->MainWordPrefix();
            entry->data.suffixo = e->MainWordSuffix();
            if (p.pass == 0 && o_.secondPass)
                firstPass_.insert(AffixedKey(*e));
            kw_.NoteFrequency(f.freq);
            kw_.Add(std::move(entry));
        }
        return c;
    }

private:
    TKeyWordList& kw_;
    const TKeywordsRunOptions& o_;
    KV_keywords_settings_type32& s_;
    int64_t minTexts_ = 0;
    QSet<QString> firstPass_;
};

} // namespace

TKeywordsOutcome KeyWordsTwoPasses(TKVBaseLemmaMatchCapableList& study, TKVBaseLemmaMatchCapableList& reference,
    TKeyWordList& kwList, const TKeywordsRunOptions& options, const TKeywordsLookup* studyLookup,
    const TKeywordsLookup* referenceLookup)
{
    TKeywordsOutcome out;
    try {
        kwList.Clear();
        kwList.fLowestFreq = INT32_MAX;
        kwList.fHighestFreq = 0;
        kwList.keyness_procedure = uint8_t(options.procedure);
        KV_keywords_settings_type32& s = kwList.KWSettings;
        s.joinedWordSkipped = 0;
        std::unique_ptr<TKeywordsLookup> ownStudy, ownReference;
        if (!referenceLookup) {
            ownReference = std::make_unique<TKeywordsLookup>(reference);
            referenceLookup = ownReference.get();
        }
        // The study list is looked up only by the second pass.
        if (!studyLookup && options.secondPass) {
            ownStudy = std::make_unique<TKeywordsLookup>(study);
            studyLookup = ownStudy.get();
        }
        const bool studyHasAffixes = studyLookup ? studyLookup->HasAffixes() : ListHasAffixes(study);
        TwoPasses passes(kwList, options);
        out.pass[0] = passes.Run({ study, reference, *referenceLookup, studyHasAffixes, 0 }, out.removedBelowBIC);
        const TKeywordsPassCounts& first = out.pass[0];
        const int32_t firstConsidered = first.found + first.notFound;
        s.percentFoundInReference
            = int32_t(std::lround(double(first.found) * 100.0 / double(std::max(1, firstConsidered))));
        const TKeywordsPassCounts* last = &first;
        if (options.secondPass) {
            out.pass[1] = passes.Run({ reference, study, *studyLookup, referenceLookup->HasAffixes(), 1 }, out.removedBelowBIC);
            last = &out.pass[1];
            kwList.wds_considered_for_Dice[0] = firstConsidered;
            kwList.wds_considered_for_Dice[1] = out.pass[1].found + out.pass[1].notFound;
            // The words found on both sides over the words considered on each
            // side (the smaller of the two found counts, which either side's
            // frequency minimum may have reduced).
            const double dice = kv::Dice_Coefficient(std::min(first.found, out.pass[1].found),
                kwList.wds_considered_for_Dice[0], kwList.wds_considered_for_Dice[1]);
            kwList.DiceCoefficient = float(dice);
        } else {
            kwList.wds_considered_for_Dice[0] = kwList.wds_considered_for_Dice[1] = firstConsidered;
            kwList.DiceCoefficient = float(kv::Dice_Coefficient(first.found, firstConsidered, firstConsidered));
        }
        out.foundNothing = last->found == 0;
        kwList.n_actually_obtained = kwList.Count();
        kwList.n_removed_below_BIC = out.removedBelowBIC;
        const int32_t wanted = s.maxWanted;
        if (wanted >= 0 && kwList.Count() > wanted) {
            kwList.SortBy(options.trimByKeyness ? ksk_keyness : ksk_BIC, false);
            for (int32_t i = kwList.Count() - 1; i >= wanted; --i)
                kwList.Remove(i);
            kwList.Pack();
        }
        if (kwList.Count() > 1)
            kwList.SortBy(ksk_keyness, false);
        bool anyBIC = false, anyLogRatio = false;
        for (int32_t i = 0; i < kwList.Count(); ++i) {
            const TKeyword_entry_fixed& f = kwList.Entry(i)->data.fixed;
            anyBIC = anyBIC || f.BIC != 0.0f;
            anyLogRatio = anyLogRatio || f.log_ratio != 0.0f;
        }
        kwList.has_BIC_Scores = anyBIC || kwList.Count() == 0;
        kwList.has_LOGR_scores = anyLogRatio || kwList.Count() == 0;
        kwList.fModified = true;
        out.added = kwList.Count();
    } catch (const std::exception&) {
        kwList.Clear();
        out.added = -1;
    }
    return out;
}
