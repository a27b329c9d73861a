// The key-word list's columns, sort keys, settings text and small queries.
#include "keyword_entries.h"

#include "resource_strings.h"
#include "corpus_statistics.h"
#include "kv_format.h"
#include "kvhub7.h"
#include "locale_order.h"
#include "text_statistics.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

int sign(double v)
{
    // Maps a difference to -1, 0 or 1 for the comparators; NaN gives 0.
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

QString reversed(const QString& s)
{
    // Reverses the UTF-16 units, so "walk" becomes "klaw" and words sort by their endings.
    QString r(s);
    std::reverse(r.begin(), r.end());
    return r;
}

// The BIC sort value: negated for a negative key word.
double bicForSort(const TKeyword_entry_fixed& f)
{
    // The magnitude is taken first, so BIC 5 on a negative key word sorts as -5, below every
    // positive key word with a nonnegative score.
    return f.negative ? -std::fabs(double(f.BIC)) : double(f.BIC);
}

} // namespace

TKeyWordEntry* TKeyWordList::Entry(int32_t row) const
{
    return dynamic_cast<TKeyWordEntry*>(Items(row));
}

double TKeyWordList::NumericalData(int ATrueCol, int32_t ARow) const
{
    return NumericalDataAndNegative(ATrueCol, ARow).first;
}

std::pair<double, bool> TKeyWordList::NumericalDataAndNegative(int ATrueCol, int32_t ARow) const
{
    const TKeyWordEntry* e = Entry(ARow);
    if (!e)
        return { kNotApplicable, false };
    const TKeyword_entry_fixed& f = e->data.fixed;
    // Decides whether the share columns 3 and 6 are taken of texts or of tokens.
    const bool byTexts = KWSettings.keynessByTexts != 0;
    auto share = [](double part, double total) {
        return total > 0 ? AsPercentOrPPMOfTotal(part, total, GetDisplayWordsPerMillion()) : kNotApplicable;
    };
    double v = kNotApplicable;
    switch (ATrueCol) {
    case 0:
        v = ARow + 1;
        break;
    case 2:
        v = f.freq;
        break;
    case 3:
        v = byTexts ? share(f.n_texts, KWSettings.studyTexts) : share(f.freq, KWSettings.studyTokens);
        break;
    case 4:
        // With a single text file the count is capped at 1.
        v = BasedOnOneTextFile() ? std::min(f.n_texts, 1) : f.n_texts;
        break;
    case 5:
        v = f.ref_freq;
        break;
    case 6:
        v = byTexts ? share(f.ref_n_texts, KWSettings.referenceTexts) : share(f.ref_freq, KWSettings.referenceTokens);
        break;
    case 7:
        v = has_BIC_Scores ? double(f.BIC) : kNotApplicable;
        break;
    case 8:
        v = f.keyness;
        break;
    case 9:
        // As the header says, log ratio is also hidden while no entry has a BIC score.
        v = has_BIC_Scores ? double(f.log_ratio) : kNotApplicable;
        break;
    case 10:
        // p is worked out from the keyness on every call, not stored.
        v = kv::KeynessPValue(f.keyness);
        break;
    case 11:
        // With freq 10 and joined datum 4 this gives 14, or just 4 when only head-word frequencies
        // are shown.
        v = GetLemmaHeadWordFreqOnly() ? e->JoinedWordDatum() : double(f.freq) + e->JoinedWordDatum();
        break;
    default:
        break;
    }
    // NaN or infinite results, for example from the p function, are shown as not applicable.
    if (!std::isfinite(v))
        v = kNotApplicable;
    return { v, f.negative != 0 };
}

TGrid_data_rec TKeyWordList::DrawgridDataRec(int column, int32_t row, int) const
{
    TGrid_data_rec cell;
    // The word column is text only, with its affixes, and stays empty for a missing row.
    if (column == 1) {
        if (const TKeyWordEntry* e = Entry(row))
            cell.text = e->GetAWordPlusAffixesAsString(1);
        return cell;
    }
    cell.value = NumericalData(column, row);
    cell.isNumber = true;
    cell.dataKind = gdk_number;
    // Two decimals for shares, BIC, keyness and log ratio, four for p and none otherwise; this
    // must match the decimals in SetUpGridHeadings.
    cell.numberDisplay = (column == 3 || column == 6 || (column >= 7 && column <= 9)) ? 2 : 0;
    if (column == 10)
        cell.numberDisplay = 4;
    if (column == 0)
        cell.text = QString::number(row + 1);
    return cell;
}

void TKeyWordList::SetUpGridHeadings()
{
    // Headings that are already present are kept, even when keynessByTexts has changed since.
    if (!GridHeadings.empty())
        return;
    const bool byTexts = KWSettings.keynessByTexts != 0;
    const QString basis = byTexts ? _KVTextFiles : _KVTokens;
    const QString titles[kKeywordColumnCount] = { QStringLiteral("N"), QStringLiteral("Key word"),
        QStringLiteral("Freq."), QStringLiteral("%") + u' ' + basis, QStringLiteral("Texts"),
        QStringLiteral("RC. Freq."), QStringLiteral("RC. %"), _KVBIC_Score, QStringLiteral("Keyness"),
        _KVLogRatio, QStringLiteral("P"), QStringLiteral("Lemmas") };
    for (int c = 0; c < kKeywordColumnCount; ++c) {
        TGridHeadingRec h;
        h.title = titles[c];
        // Column 1 is the only non-numeric heading.
        h.kind = c == 1 ? 0 : 1;
        h.numeric = c != 1;
        h.decimals = (c == 3 || c == 6 || (c >= 7 && c <= 9)) ? 2 : (c == 10 ? 4 : 0);
        GridHeadings.push_back(h);
    }
}

int TKeyWordList::CompareWithBase(const TKVBaseListObject& entry, int level) const
{
    const auto [a, b] = EntryAndBase<TKeyWordEntry>(entry, level);
    // Entries that are not key words are left to the base list's comparison.
    if (!a)
        return TKVBaseLemmaMatchCapableList::CompareWithBase(entry, level);
    const auto& coll = kv::Collator::forLcid(LCID(), true);
    const TKeyword_entry_rec& x = a->data;
    const TKeyword_entry_rec& y = b->data;
    switch (sortState.kinds[level]) {
    case ksk_word:
        return CompareAffixedWords(x.w, x.prefixo, x.suffixo, y.w, y.prefixo, y.suffixo);
    case ksk_capital:
        // In ascending order, words starting in lower case come before capitalised ones; an empty
        // word counts as lower case.
        return int(!x.w.isEmpty() && x.w[0].isUpper()) - int(!y.w.isEmpty() && y.w[0].isUpper());
    case ksk_reversed:
        return kv::compareWords(coll, reversed(x.w), reversed(y.w));
    case ksk_length:
        // The difference is taken in double, so large int32 values cannot overflow before sign
        // sees them.
        return sign(double(a->MainWordLength()) - b->MainWordLength());
    case ksk_freq:
        return sign(double(x.fixed.freq) - y.fixed.freq);
    case ksk_ref_freq:
        return sign(double(x.fixed.ref_freq) - y.fixed.ref_freq);
    case ksk_keyness:
        return sign(double(x.fixed.keyness) - y.fixed.keyness);
    case ksk_abs_keyness:
        // Size alone counts, so keyness -12 ranks above 8.
        return sign(std::fabs(double(x.fixed.keyness)) - std::fabs(double(y.fixed.keyness)));
    case ksk_BIC:
        return sign(bicForSort(x.fixed) - bicForSort(y.fixed));
    case ksk_log_ratio:
        return sign(double(x.fixed.log_ratio) - y.fixed.log_ratio);
    case ksk_texts:
        return sign(double(x.fixed.n_texts) - y.fixed.n_texts);
    case ksk_set:
        return kv::compareWords(coll, a->GetSetText(), b->GetSetText());
    case ksk_lemmas:
        return sign(double(a->JoinedWordDatum()) - b->JoinedWordDatum());
    default:
        return 0; // 10, 11 and relative entropy (not kept by key words)
    }
}

int TKeyWordList::HeaderColumnToSortNeeded(int, int ATrueCol) const
{
    // Share columns sort by their counts, the p column by keyness, and N, word and any unknown
    // column by the word.
    switch (ATrueCol) {
    case 2:
    case 3:
        return ksk_freq;
    case 4:
        return ksk_texts;
    case 5:
    case 6:
        return ksk_ref_freq;
    case 7:
        return ksk_BIC;
    case 8:
    case 10:
        return ksk_keyness;
    case 9:
        return ksk_log_ratio;
    case 11:
        return ksk_lemmas;
    default:
        return ksk_word;
    }
}

void TKeyWordList::SetSortSettingsToDefault(bool clearing)
{
    TKVBaseLemmaMatchCapableList::SetSortSettingsToDefault(clearing);
    sortState.kinds[0] = ksk_keyness;
    // 0 means descending.
    sortState.ascending[0] = 0;
    SetSecondSortAsWordSort();
}

void TKeyWordList::SetSecondSortAsWordSort()
{
    Set1Sort(1, ksk_word);
    sortState.ascending[1] = 1;
}

void TKeyWordList::EnsureAlphabeticalAscendingSort()
{
    TKVBaseLemmaMatchCapableList::EnsureAlphabeticalAscendingSort();
}

void TKeyWordList::SortBy(int kind, bool ascending)
{
    sortState.kinds[0] = uint8_t(kind);
    sortState.ascending[0] = ascending ? 1 : 0;
    // Ties in the order of the word, so that equal scores come out the same way every time.
    sortState.kinds[1] = ksk_word;
    sortState.ascending[1] = 1;
    sortState.levels = kind == ksk_word ? 1 : 2;
    DoASort(kind == ksk_word ? 1 : 8, 0, Count() - 1);
}

QStringList TKeyWordList::DetailsOfCurrentSettings() const
{
    QStringList lines;
    const KV_keywords_settings_type32& s = KWSettings;
    lines.append(Format(_KVSourceFilename, { kv::Utf16FieldToString(s.studySource, 261) }));
    lines.append(_KVStudyWordlist + u'=' + kv::Utf16FieldToString(s.studyNames, 223));
    lines.append(_KVReferenceCorpus + u'=' + kv::Utf16FieldToString(s.referenceFilename, 261));
    // The procedure comes from the settings byte that KeynessProcedure reads.
    lines.append(Format(_KVProcedureEquals, { kv::KeynessProcedureAsString(kv::TKeynessProcedure(KeynessProcedure())) }));
    if (has_BIC_Scores)
        lines.append(Format(_KVProcedureEquals, { _KVBIC_Score }));
    if (has_LOGR_scores)
        lines.append(Format(_KVProcedureEquals, { _KVLogRatio }));
    lines.append(Format(_KVMinimumFloatIs, { _KVLogRatio, double(s.minLogRatio) }));
    lines.append(Format(_KVMinimumFloatIs, { _KVBIC_Score, double(s.minBIC) }));
    lines.append(Format(_KVPValueIs, { QString::number(double(s.maxP), 'g', 6) }));
    // The minimum is shown as a count of texts only when a minimum share of texts was set and the
    // study came from many texts.
    if (s.minPercentOfTexts > 0 && s.studyFromManyTexts) {
        lines.append(Format(_KVProcedureEquals, { _KVTextDispersion }));
        lines.append(Format(_KVMinimumXIs, { _KVTexts, double(s.minFrequency) }));
    } else {
        lines.append(Format(_KVMinimumXIs, { _KVFrequency, double(s.minFrequency) }));
    }
    lines.append(Format(_KVMaxWantedIs, { double(s.maxWanted) }));
    lines.append(Format(_KVNegativeKWsExcludedIs, { QString::fromLatin1(s.positiveOnly ? "True" : "False") }));
    // Shown whatever byte 2 of the language details says: every stored text
    // setting has it set, so a poor reference would never be pointed out.
    const QString found = Format(_KVPercentWordsFoundInRefCorpus, { double(s.percentFoundInReference) });
    // A share below 50, for example 42, is prefixed with "***!" as a warning.
    lines.append(s.percentFoundInReference < 50 ? QStringLiteral("***!") + found : found);
    // A plain count is shown only when nothing was trimmed or removed by the BIC minimum;
    // otherwise the parts are joined with commas.
    if (n_actually_obtained <= Count() && n_removed_below_BIC == 0) {
        lines.append(Format(_KVFunctionNFound, { _KVKeywords, double(Count()) }));
    } else {
        QStringList parts;
        if (n_actually_obtained > Count())
            parts.append(Format(_KVXReachedYourPresetLimitsY, { _KVKeywords, QString::number(s.maxWanted) }));
        parts.append(Format(_KVNmanyEntriesFound, { double(n_actually_obtained) }));
        if (n_removed_below_BIC > 0)
            parts.append(_KVNmanyRemovedBelowBIC);
        lines.append(parts.join(QStringLiteral(", ")));
    }
    return lines;
}

bool TKeyWordList::BasedOnOneTextFile() const
{
    // False when there is no statistics list.
    return fKWStats && fKWStats->Count() == 1;
}

int32_t TKeyWordList::Find_Word(const QString& w) const
{
    return TKVBaseLemmaMatchCapableList::Find_Word(w, kCaseMustMatch, 0);
}

void TKeyWordList::AddJoinedWordDataToStringlist(int32_t ARow, QStringList& aList) const
{
    // Appends the stored joined forms in their stored order; a missing row adds nothing.
    if (const TKeyWordEntry* e = Entry(ARow))
        for (const QString& form : e->data.joined_forms)
            aList.append(form);
}

QStringList TKeyWordList::LemmaListFromThisList() const
{
    // The base list's lines come first, then one line for each entry that has joined forms, for
    // example "GO -> GOES,WENT".
    QStringList lines = TKVBaseLemmaMatchCapableList::LemmaListFromThisList();
    for (int32_t i = 0; i < Count(); ++i) {
        const TKeyWordEntry* e = Entry(i);
        QStringList forms;
        AddJoinedWordDataToStringlist(i, forms);
        if (e && !forms.isEmpty())
            lines << e->GetAWordPlusAffixesAsString(1) + QStringLiteral(" -> ") + forms.join(u',');
    }
    return lines;
}

void TKeyWordList::KeepJoinedForms()
{
    for (int32_t i = 0; i < Count(); ++i) {
        TKeyWordEntry* e = Entry(i);
        if (!e || !e->GetHasJoined())
            continue;
        for (const auto& j : e->GetJoinListAndDetails()) {
            const QString form = j->GetAWordPlusAffixesAsString(1);
            // The contains check keeps repeated calls from adding the same form twice.
            if (!e->data.joined_forms.contains(form))
                e->data.joined_forms.append(form);
        }
    }
}

TCloudDatum TKeyWordList::GetNextCloudDatum()
{
    // The cursor wraps round, so repeated calls cycle through the rows again from the first.
    if (cloudCursor_ >= Count())
        cloudCursor_ = 0;
    TCloudDatum d;
    if (const TKeyWordEntry* e = Entry(cloudCursor_)) {
        d.word = e->data.w;
        // Keyness is rounded to the nearest whole number, so 12.6 gives 13.
        d.value = std::round(double(e->data.fixed.keyness));
    }
    ++cloudCursor_;
    return d;
}

bool TKeyWordList::LimitReached() const
{
    // Also true when maxWanted is 0 or negative.
    return Count() >= KWSettings.maxWanted;
}

QStringList TKeyWordList::GetKWSAsStringList() const
{
    QStringList words;
    for (int32_t i = 0; i < Count(); ++i)
        if (const TKeyWordEntry* e = Entry(i))
            words.append(e->data.w);
    return words;
}

TKeyword_entry_rec TKeyWordList::KeywordData(int32_t ARow) const
{
    const TKeyWordEntry* e = Entry(ARow);
    return e ? e->data : TKeyword_entry_rec {};
}

void TKeyWordList::GetRunningWordsIntoSettings(int32_t texts, int64_t runningWords, int order)
{
    // Word counts are clamped to 0..INT32_MAX, so 3,000,000,000 is stored as 2,147,483,647; texts
    // are stored as given.
    const int32_t words = int32_t(std::clamp<int64_t>(runningWords, 0, INT32_MAX));
    if (order == 0) {
        KWSettings.studyTexts = texts;
        KWSettings.studyTokens = words;
    } else {
        KWSettings.referenceTexts = texts;
        KWSettings.referenceTokens = words;
    }
}
