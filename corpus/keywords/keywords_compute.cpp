#include "keywords_compute.h"

#include "yield_process.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <unordered_set>
#include <vector>

TKeywordsRows TKeywordsRows::FromList(const TKVBaseLemmaMatchCapableList& list)
{
    TKeywordsRows rows;
    rows.Reserve(size_t(list.Count()), size_t(list.Count()) * 8);
    auto view = [](const QString& s) {
        return std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
    };
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TKVBaseListObject* e = list.Items(i);
        if (!e) {
            rows.Add({}, {}, {}, 0, 0, 0, true, false);
            continue;
        }
        const QString w = e->MainWordOnly(), p = e->MainWordPrefix(), x = e->MainWordSuffix();
        rows.Add(view(w), view(p), view(x), e->MainWordFrequency(), e->JoinedWordDatum(), e->MainNTexts(),
            e->GetDeleted(), e->GetJoinedElsewhere());
    }
    return rows;
}

void TKeywordsRows::Reserve(size_t rows, size_t units)
{
    rows_.reserve(rows);
    arena_.reserve(units);
}

uint32_t TKeywordsRows::put(const void* units, size_t count)
{
    const size_t at = arena_.size();
    if (count == 0)
        return uint32_t(at);
    if (at + count > UINT32_MAX)
        throw std::length_error("word list too large for its arena");
    arena_.resize(at + count);
    std::memcpy(arena_.data() + at, units, count * sizeof(char16_t));
    return uint32_t(at);
}

void TKeywordsRows::Add(std::u16string_view word, std::u16string_view prefix, std::u16string_view suffix,
    int32_t freq, int32_t joinedFreq, int32_t texts, bool deleted, bool joinedElsewhere)
{
    AddUnits(word.data(), word.size(), prefix.data(), prefix.size(), suffix.data(), suffix.size(), freq, joinedFreq,
        texts, deleted, joinedElsewhere);
}

void TKeywordsRows::AddUnits(const void* word, size_t wordLen, const void* prefix, size_t prefixLen,
    const void* suffix, size_t suffixLen, int32_t freq, int32_t joinedFreq, int32_t texts, bool deleted,
    bool joinedElsewhere)
{
    const uint32_t wordAt = put(word, wordLen), prefixAt = put(prefix, prefixLen), suffixAt = put(suffix, suffixLen);
    // Filled in place: a row put together aside and copied in whole is read
    // back before its parts are written, which stalls the processor.
    Row& r = rows_.emplace_back();
    r.word = wordAt;
    r.wordLen = uint32_t(wordLen);
    r.prefix = prefixAt;
    r.prefixLen = uint32_t(prefixLen);
    r.suffix = suffixAt;
    r.suffixLen = uint32_t(suffixLen);
    r.freq = freq;
    r.joinedFreq = joinedFreq;
    r.texts = texts;
    r.deleted = deleted;
    r.joinedElsewhere = joinedElsewhere;
    hasAffixes_ = hasAffixes_ || prefixLen != 0 || suffixLen != 0;
}

const TKeywordsRows& TKeywordsWordlist::Rows()
{
    if (!rows_) {
        if (!IsUnicode())
            ConvertToUnicode();
        rows_ = std::make_unique<TKeywordsRows>(TKeywordsRows::FromList(List()));
    }
    return *rows_;
}

uint64_t TKeywordsLookup::Hash(std::u16string_view w)
{
    // FNV-1a over the code units.
    uint64_t h = 1469598103934665603ull;
    for (const char16_t c : w) {
        h ^= uint16_t(c);
        h *= 1099511628211ull;
    }
    return h ^ (h >> 29);
}

TKeywordsLookup::TKeywordsLookup(const TKeywordsRows& rows)
    : rows_(rows)
{
    const size_t n = size_t(rows.Count());
    size_t cap = 16;
    while (cap < n * 2)
        cap <<= 1;
    slots_.assign(cap, 0);
    mask_ = cap - 1;
    next_.assign(n, -1);
    // From the end, so that each word's first row is the one kept and each row
    // points at the next one of its word.
    for (int32_t i = int32_t(n) - 1; i >= 0; --i) {
        const TKeywordsRows::Row& r = rows.At(i);
        if (r.deleted && r.wordLen == 0)
            continue;
        const std::u16string_view w = rows.Word(r);
        const uint64_t hash = Hash(w);
        const uint64_t mine = (hash >> 32) << 32 | (uint64_t(uint32_t(i)) + 1);
        for (size_t s = hash & mask_;; s = (s + 1) & mask_) {
            uint64_t& slot = slots_[s];
            if (slot == 0) {
                slot = mine;
                break;
            }
            if (slot >> 32 == hash >> 32) {
                const int32_t row = int32_t(uint32_t(slot)) - 1;
                if (rows.Word(rows.At(row)) == w) {
                    next_[size_t(i)] = row;
                    slot = mine;
                    break;
                }
            }
        }
    }
}

int32_t TKeywordsLookup::Find(std::u16string_view word, uint64_t hash) const
{
    for (size_t s = hash & mask_;; s = (s + 1) & mask_) {
        const uint64_t slot = slots_[s];
        if (slot == 0)
            return -1;
        if (slot >> 32 == hash >> 32) {
            const int32_t row = int32_t(uint32_t(slot)) - 1;
            if (rows_.Word(rows_.At(row)) == word)
                return row;
        }
    }
}

std::vector<int32_t> TKeywordsLookup::FindRows(const TKeywordsRows& rows, int32_t minCount) const
{
    std::vector<int32_t> found(size_t(rows.Count()), kNotLookedUp);
    std::vector<int32_t> wanted;
    for (int32_t i = 0; i < rows.Count(); ++i) {
        const TKeywordsRows::Row& r = rows.At(i);
        if (!r.deleted && !r.joinedElsewhere
            && std::max({ int64_t(r.freq), int64_t(r.freq) + r.joinedFreq, int64_t(r.texts) }) >= minCount)
            wanted.push_back(i);
    }
    // The slots of the words a few rows ahead are asked for while this
    // row's word is looked up.
    constexpr size_t kAhead = 16;
    uint64_t hashes[kAhead];
    const auto hashOf = [&](size_t k) { return Hash(rows.Word(rows.At(wanted[k]))); };
    for (size_t k = 0; k < std::min(wanted.size(), kAhead); ++k)
        PrefetchSlot(hashes[k] = hashOf(k));
    for (size_t k = 0; k < wanted.size(); ++k) {
        const uint64_t hash = hashes[k % kAhead];
        if (k + kAhead < wanted.size())
            PrefetchSlot(hashes[k % kAhead] = hashOf(k + kAhead));
        found[size_t(wanted[k])] = Find(rows.Word(rows.At(wanted[k])), hash);
    }
    return found;
}

bool ListHasAffixes(const TKVBaseLemmaMatchCapableList& list)
{
    for (int32_t i = 0; i < list.Count(); ++i)
        if (const TKVBaseListObject* e = list.Items(i); e && (!e->MainWordPrefix().isEmpty() || !e->MainWordSuffix().isEmpty()))
            return true;
    return false;
}

namespace {

QString ToQString(std::u16string_view s)
{
    return s.empty() ? QStringLiteral("") : QString(reinterpret_cast<const QChar*>(s.data()), qsizetype(s.size()));
}

std::u16string AffixedKey(const TKeywordsRows& rows, const TKeywordsRows::Row& r)
{
    std::u16string key;
    key.reserve(r.prefixLen + r.wordLen + r.suffixLen + 2);
    key.append(rows.Prefix(r)).append(1, u'\x1F').append(rows.Word(r)).append(1, u'\x1F').append(rows.Suffix(r));
    return key;
}

int32_t Frequency(const TKeywordsRows::Row& r, bool fullLemma)
{
    return fullLemma ? int32_t(std::clamp<int64_t>(int64_t(r.freq) + r.joinedFreq, INT32_MIN, INT32_MAX)) : r.freq;
}

// The row of the other list with the most frequent form of the word (the first
// of equals; `row` when none is above 0).
int32_t MostFrequentAffixVariant(const TKeywordsRows& list, const TKeywordsLookup& lookup, int32_t row, bool fullLemma)
{
    int32_t best = row, bestFreq = 0;
    for (int32_t r = row; r >= 0; r = lookup.NextVariant(r)) {
        const int32_t f = Frequency(list.At(r), fullLemma);
        if (f > bestFreq) {
            best = r;
            bestFreq = f;
        }
    }
    return best;
}

// The row of the other list with the walked word's own prefix and suffix, or `row`.
int32_t ExactAffixVariant(const TKeywordsRows& list, const TKeywordsLookup& lookup, int32_t row,
    const TKeywordsRows& walkedList, const TKeywordsRows::Row& walked)
{
    for (int32_t r = row; r >= 0; r = lookup.NextVariant(r)) {
        const TKeywordsRows::Row& e = list.At(r);
        if (list.Prefix(e) == walkedList.Prefix(walked) && list.Suffix(e) == walkedList.Suffix(walked))
            return r;
    }
    return row;
}

struct PassState {
    const TKeywordsRows& walked;
    const TKeywordsRows& other;
    const TKeywordsLookup& otherLookup;
    bool walkedHasAffixes;
    int pass;
    std::span<const int32_t> found = {}; // a row of `other` for each walked row (-1: none), or empty: look up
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
        // The rows are taken a block at a time: first the tests that need the
        // walked row alone, then the look-ups of the rows that pass them (a
        // few in a hundred of a long list), whose hashes are worked out a few
        // rows ahead and their slots and rows asked for, so that the look-ups
        // find them at hand.
        constexpr int32_t kBlock = 1024, kSlotAhead = 16, kRowAhead = 8;
        uint64_t hashes[kSlotAhead];
        for (int32_t from = 0; from < rows; from += kBlock) {
            kw_.ShowPercent(int32_t(int64_t(from) * 100 / std::max(1, rows)));
            if (global_panic_state > 0)
                break;
            candidates_.clear();
            for (int32_t row = from, to = std::min(rows, from + kBlock); row < to; ++row) {
                const TKeywordsRows::Row& e = p.walked.At(row);
                // A form joined under a head word is never tested on its own:
                // with full lemma processing its occurrences count in its
                // head's frequency, without it they count nowhere, and that
                // is remembered so that the user can be told.
                if (e.joinedElsewhere) {
                    if (!o_.fullLemmaProcessing)
                        s_.joinedWordSkipped = 1;
                    continue;
                }
                if (e.deleted)
                    continue;
                ++c.tested;
                if (e.texts < minTexts_) {
                    ++c.tooRareInTexts;
                    continue;
                }
                if ((byTexts ? e.texts : Frequency(e, o_.fullLemmaProcessing)) < s_.minFrequency)
                    continue;
                candidates_.push_back(row);
            }
            const int32_t n = int32_t(candidates_.size());
            if (!p.found.empty()) {
                // Looked up already: the rows found are asked for ahead.
                for (int32_t k = 0; k < n; ++k) {
                    if (k + kRowAhead < n)
                        if (const int32_t ahead = p.found[size_t(candidates_[size_t(k + kRowAhead)])]; ahead >= 0)
                            __builtin_prefetch(&p.other.At(ahead));
                    const int32_t row = candidates_[size_t(k)];
                    int32_t otherRow = p.found[size_t(row)];
                    if (otherRow == TKeywordsLookup::kNotLookedUp)
                        otherRow = p.otherLookup.Find(p.walked.Word(p.walked.At(row)));
                    test(p, row, otherRow, otherHasAffixes, c, removedBelowBIC);
                }
                continue;
            }
            for (int32_t k = 0; k < std::min(n, kSlotAhead); ++k) {
                hashes[k] = TKeywordsLookup::Hash(p.walked.Word(p.walked.At(candidates_[size_t(k)])));
                p.otherLookup.PrefetchSlot(hashes[k]);
            }
            for (int32_t k = 0; k < n; ++k) {
                const uint64_t hash = hashes[k % kSlotAhead];
                if (k + kSlotAhead < n) {
                    const int32_t ahead = k + kSlotAhead;
                    hashes[ahead % kSlotAhead]
                        = TKeywordsLookup::Hash(p.walked.Word(p.walked.At(candidates_[size_t(ahead)])));
                    p.otherLookup.PrefetchSlot(hashes[ahead % kSlotAhead]);
                }
                if (k + kRowAhead < n)
                    p.otherLookup.PrefetchRow(hashes[(k + kRowAhead) % kSlotAhead]);
                const int32_t row = candidates_[size_t(k)];
                test(p, row, p.otherLookup.Find(p.walked.Word(p.walked.At(row)), hash), otherHasAffixes, c,
                    removedBelowBIC);
            }
        }
        return c;
    }

private:
    // The keyness test of one row that passed the tests of the walked row
    // alone, otherRow its word's first row in the other list (-1: none); a
    // key word is added to the list.
    void test(const PassState& p, int32_t row, int32_t otherRow, bool otherHasAffixes, TKeywordsPassCounts& c,
        int32_t& removedBelowBIC)
    {
        const bool byTexts = s_.keynessByTexts != 0;
        const TKeywordsRows::Row& e = p.walked.At(row);
        const int32_t walkedTexts = e.texts;
        const int32_t walkedFreq = Frequency(e, o_.fullLemmaProcessing);
        if (otherRow >= 0) {
            if (o_.affixPreference)
                otherRow = ExactAffixVariant(p.other, p.otherLookup, otherRow, p.walked, e);
            else if (!p.walkedHasAffixes && otherHasAffixes)
                otherRow = MostFrequentAffixVariant(p.other, p.otherLookup, otherRow, o_.fullLemmaProcessing);
        }
        int32_t otherFreq = 0, otherTexts = 0;
        if (otherRow >= 0) {
            const TKeywordsRows::Row& oe = p.other.At(otherRow);
            ++c.found;
            otherFreq = Frequency(oe, o_.fullLemmaProcessing);
            otherTexts = oe.texts;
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
            return;
        if (!k.negative) {
            if (k.logRatio < double(s_.minLogRatio))
                return;
            if (k.BIC < double(s_.minBIC)) {
                ++removedBelowBIC;
                return;
            }
        }
        if (k.negative && s_.positiveOnly)
            return;
        if (p.pass == 1 && firstPass_.count(AffixedKey(p.walked, e)))
            return;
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
        entry->data.w = ToQString(p.walked.Word(e));
        entry->data.prefixo = ToQString(p.walked.Prefix(e));
        entry->data.suffixo = ToQString(p.walked.Suffix(e));
        if (p.pass == 0 && o_.secondPass)
            firstPass_.insert(AffixedKey(p.walked, e));
        kw_.NoteFrequency(f.freq);
        kw_.Add(std::move(entry));
    }

    TKeyWordList& kw_;
    const TKeywordsRunOptions& o_;
    KV_keywords_settings_type32& s_;
    int64_t minTexts_ = 0;
    std::unordered_set<std::u16string> firstPass_;
    std::vector<int32_t> candidates_; // rows of the block in hand that are looked up
};

} // namespace

TKeywordsOutcome KeyWordsTwoPasses(const TKVBaseLemmaMatchCapableList& study,
    const TKVBaseLemmaMatchCapableList& reference, TKeyWordList& kwList, const TKeywordsRunOptions& options)
{
    return KeyWordsTwoPasses(TKeywordsRows::FromList(study), TKeywordsRows::FromList(reference), kwList, options);
}

TKeywordsOutcome KeyWordsTwoPasses(const TKeywordsRows& study, const TKeywordsRows& reference, TKeyWordList& kwList,
    const TKeywordsRunOptions& options, const TKeywordsLookup* studyLookup, const TKeywordsLookup* referenceLookup,
    std::span<const int32_t> studyFound)
{
    TKeywordsOutcome out;
    try {
        kwList.Clear();
        kwList.fLowestFreq = INT32_MAX;
        kwList.fHighestFreq = 0;
        kwList.SetKeynessProcedure(uint8_t(options.procedure));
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
        const bool studyHasAffixes = study.HasAffixes();
        TwoPasses passes(kwList, options);
        if (studyFound.size() != size_t(study.Count()) || ownReference)
            studyFound = {};
        out.pass[0] = passes.Run(
            { study, reference, *referenceLookup, studyHasAffixes, 0, studyFound }, out.removedBelowBIC);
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
        // Lemmas and stop words first, so that the number wanted is made of
        // the words that stay.
        if (kwList.Count() > 0 && options.joinLemmas) {
            kwList.CheckLemmas(false);
            kwList.KeepJoinedForms();
        }
        if (kwList.Count() > 0 && options.removeStops) {
            const int32_t before = kwList.Count();
            kwList.CheckStops();
            out.stopTypesRemoved = before - kwList.Count();
        }
        const int32_t wanted = s.maxWanted;
        bool sortedByKeyness = false;
        // Forms joined under a head word are shown with it, not as rows of
        // their own: only the rows shown count towards the number wanted.
        const auto shown = [&kwList] {
            int32_t n = 0;
            for (int32_t i = 0; i < kwList.Count(); ++i)
                n += kwList.Entry(i)->GetJoinedElsewhere() ? 0 : 1;
            return n;
        };
        if (wanted >= 0 && shown() > wanted) {
            kwList.SortBy(options.trimByKeyness ? ksk_keyness : ksk_BIC, false);
            sortedByKeyness = options.trimByKeyness;
            int32_t kept = 0;
            // The rows of the forms joined under a head that goes, go with it.
            QSet<QString> formsOfHeadsCut;
            for (int32_t i = 0; i < kwList.Count(); ++i) {
                const TKeyWordEntry* e = kwList.Entry(i);
                if (e->GetJoinedElsewhere())
                    continue;
                if (kept < wanted) {
                    ++kept;
                    continue;
                }
                if (e->GetHasJoined())
                    for (const auto& j : e->GetJoinListAndDetails())
                        formsOfHeadsCut.insert(j->MainWordOnly());
                kwList.Extract(i); // freed here; Pack closes the gaps
            }
            if (!formsOfHeadsCut.isEmpty())
                for (int32_t i = 0; i < kwList.Count(); ++i) {
                    const TKeyWordEntry* e = kwList.Entry(i);
                    if (e && e->GetJoinedElsewhere() && formsOfHeadsCut.contains(e->MainWordOnly()))
                        kwList.Extract(i);
                }
            kwList.Pack();
        }
        // The result always lies in descending keyness: positive key words
        // first, negative ones last.
        if (!sortedByKeyness && kwList.Count() > 1)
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
