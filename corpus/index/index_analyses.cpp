// Relationships between words and clusters from an open index. Both walk the
// occurrences of each word along its chain of token records in the memory
// map, and count what they find in tables keyed by type numbers.
#include "index_handler.h"

#include "resource_strings.h"
#include "log_file.h"
#include "corpus_statistics.h"
#include "yield_process.h"
#include "kv_format.h"
#include "kv_task_runner.h"
#include "kv_lemmatiser.h"
#include "kvhub7.h"
#include "tool_registration.h"
#include "progress_reporter.h"
#include "current_tool.h"
#include "phrase_frames.h"
#include "text_statistics.h"

#include <QElapsedTimer>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <numeric>

namespace {

// Whether a token's marks end the span or the cluster: the end of a text
// always; by the stop-at setting, any punctuation (1), a sentence end or more
// (2), a paragraph, heading or section end (3 to 5); nothing else for 0 and 6.
bool IsBarrier(uint32_t typeRec, int stopAt)
{
    if (TypeRecIsTextEnd(typeRec))
        return true;
    switch (stopAt) {
    case 1:
        return typeRec > 0x0FFFFFFFu;
    case 2:
        return typeRec > 0x1FFFFFFFu;
    case 3:
    case 4:
    case 5:
        return typeRec > 0x3FFFFFFFu;
    default:
        return false;
    }
}

// Words of an analysis worth a thread of their own, and the words a thread
// walks per batch before their results are taken in word order.
constexpr size_t kWordsPerThread = 64;
constexpr size_t kWordsPerBatchPerThread = 256;

// Walks the words of an analysis a batch at a time on the runner's threads
// and takes their results in word order on the calling thread. walk(word,
// slot, worker) works on words[word] into the batch's slot on one of the
// threads() workers (0 the calling thread); the most frequent words of a batch
// go first, so that no thread starts a long walk when the others are nearly
// done. take(word, slot) then follows for each word in order and answers
// false to end the walk. No batch is walked once a stop has been asked.
template <class Walk, class Take>
void WalkInBatches(const kv::TaskRunner& runner, const std::vector<int32_t>& words,
    const std::vector<TIndexTypeRec>& types, Walk&& walk, Take&& take)
{
    const size_t batch = runner.threads() * kWordsPerBatchPerThread;
    std::vector<uint32_t> longestFirst;
    for (size_t from = 0; from < words.size(); from += batch) {
        const size_t n = std::min(batch, words.size() - from);
        longestFirst.resize(n);
        std::iota(longestFirst.begin(), longestFirst.end(), 0u);
        std::stable_sort(longestFirst.begin(), longestFirst.end(), [&](uint32_t a, uint32_t b) {
            return types[size_t(words[from + a])].r.freq > types[size_t(words[from + b])].r.freq;
        });
        if (global_panic_state == 0)
            runner.run(n, [&](size_t task, size_t worker) {
                const size_t slot = longestFirst[task];
                walk(from + slot, slot, worker);
            });
        for (size_t slot = 0; slot < n; ++slot)
            if (!take(from + slot, slot))
                return;
    }
}

// The pair counts of one partner of the word being worked on.
struct PairCounts {
    int32_t partner = 0;
    int32_t n_files = 0;
    int32_t file_number = 0;
    int32_t joint = 0;
    size_t gaps = 0; // start of its span + 1 counts in the gap pool
};

// An open-addressing table from 64-bit keys (never ~0) to 32-bit values,
// emptied in the time of what it held.
class TU64Table {
public:
    // The value of key; a new slot (isNew) when it was not there.
    uint32_t& FindOrAdd(uint64_t key, bool& isNew)
    {
        if ((used_.size() + 1) * 2 > keys_.size())
            grow();
        size_t i = slotOf(key);
        while (keys_[i] != kEmpty) {
            if (keys_[i] == key) {
                isNew = false;
                return values_[i];
            }
            i = (i + 1) & mask_;
        }
        keys_[i] = key;
        used_.push_back(uint32_t(i));
        isNew = true;
        return values_[i];
    }
    void Clear()
    {
        for (const uint32_t i : used_)
            keys_[i] = kEmpty;
        used_.clear();
    }

private:
    static constexpr uint64_t kEmpty = ~uint64_t(0);
    size_t slotOf(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> shift_); }
    void grow()
    {
        const size_t size = std::max<size_t>(1024, keys_.size() * 2);
        std::vector<uint64_t> oldKeys(size, kEmpty);
        std::vector<uint32_t> oldValues(size, 0);
        oldKeys.swap(keys_);
        oldValues.swap(values_);
        mask_ = size - 1;
        shift_ = 64 - std::countr_zero(size);
        std::vector<uint32_t> oldUsed;
        oldUsed.swap(used_);
        for (const uint32_t j : oldUsed) {
            size_t i = slotOf(oldKeys[j]);
            while (keys_[i] != kEmpty)
                i = (i + 1) & mask_;
            keys_[i] = oldKeys[j];
            values_[i] = oldValues[j];
            used_.push_back(uint32_t(i));
        }
    }
    std::vector<uint64_t> keys_;
    std::vector<uint32_t> values_;
    std::vector<uint32_t> used_;
    size_t mask_ = 0;
    int shift_ = 64;
};

// The progress of a walk over the words of an analysis: the long message at
// the start, then, whenever the shown percentage changes, the word being
// worked on and the percentage. Every word yields to the message loop, so
// that a stop can arrive; a word met more than 300 times also yields every
// 4096 occurrences and shows how far through them the walk is.
class WordWalkProgress {
public:
    // what is the long message; place (the analysis) is noted for crash reports.
    WordWalkProgress(const QString& what, const QString& place, size_t words)
        : words_(std::max<size_t>(words, 1))
    {
        NoteBugPlace(place, place);
        if (GlobalProgress) {
            GlobalProgress->ClearBarsOnly();
            GlobalProgress->ProgressLongMessage(what);
        }
    }
    ~WordWalkProgress()
    {
        if (GlobalProgress)
            GlobalProgress->ClearBarsOnly();
    }
    void Word(size_t i, const QString& word)
    {
        MyYieldProcess();
        if (occurrenceShown_ > 0 && GlobalProgress)
            GlobalProgress->ThisPercent(0);
        occurrenceShown_ = -1;
        const auto percent = int32_t(i * 100 / words_);
        if (percent == shown_ || !GlobalProgress)
            return;
        shown_ = percent;
        GlobalProgress->ProgressShortMessage(word);
        GlobalProgress->OverallPercent(percent);
    }
    // Occurrence occ (from 0) of a word of frequency freq.
    void Occurrence(int32_t occ, int32_t freq)
    {
        if (freq <= 300 || occ % 4096 != 0)
            return;
        MyYieldProcess();
        const auto percent = int32_t(int64_t(occ) * 100 / freq);
        if (percent == occurrenceShown_ || !GlobalProgress)
            return;
        occurrenceShown_ = percent;
        GlobalProgress->ThisPercent(percent);
    }

private:
    size_t words_;
    int32_t shown_ = -1;
    int32_t occurrenceShown_ = -1;
};

} // namespace

bool TIndexHandler::tokenView(TokenView& v)
{
    if (!fTokenFileStream || !fTokenFileStream->IsOpen()) {
        error_ = QStringLiteral("The index is not open.");
        return false;
    }
    v.n = fTokenFileStream->fTokenEntries;
    const int64_t bytes = TTokenFileStream::RecordPosition(v.n);
    if (fTokenFileStream->Mapped() && fTokenFileStream->Size() >= bytes) {
        v.p = reinterpret_cast<const TTokensFileRec*>(fTokenFileStream->Mapped() + kIndexHeaderSize);
        return true;
    }
    v.copy.resize(size_t(v.n));
    if (!fTokenFileStream->ReadAt(kIndexHeaderSize, v.copy.data(), v.n * kTokenRecSize)) {
        error_ = Format(_KVFailedToReadX, { TokenOrderFilename });
        return false;
    }
    v.p = v.copy.data();
    return true;
}

std::vector<bool> TIndexHandler::stopListTypes() const
{
    std::vector<bool> in;
    if (!ListLoaded(current_tool_var, llStop))
        return in;
    in.assign(types_.size(), false);
    for (size_t t = 0; t < types_.size(); ++t)
        if (types_[t].r.freq > 0 && !types_[t].w.isEmpty())
            in[t] = FoundInTheList(current_tool_var, types_[t].w, kLemmaIgnoreCase, llStop);
    return in;
}

std::vector<int32_t> TIndexHandler::firstFilter(bool leaveOutStopWords)
{
    HashNumber = -1;
    const TRelation_settings32& rs = IndexSettings.relationSettings;
    const TWordClusterSettingsRec& cs = IndexSettings.clusterSettings;
    const double total = double(std::max<int64_t>(TotalTokensInIndex, 1));
    for (size_t t = 0; t < types_.size(); ++t)
        if (rs.numbersRemoved && types_[t].r.freq > 0 && types_[t].w.contains(QLatin1Char('#')))
            HashNumber = int32_t(t);
    const std::vector<bool> stop = leaveOutStopWords ? stopListTypes() : std::vector<bool> {};
    std::vector<int32_t> out;
    for (const int32_t t : SortedWords()) {
        const TIndexTypeRec& rec = types_[size_t(t)];
        if (t == HashNumber)
            continue;
        if (!stop.empty() && stop[size_t(t)])
            continue;
        if (process_selection && !ItemsToProcess.contains(rec.w.toUpper()))
            continue;
        if (rec.r.freq < cs.minFrequency)
            continue;
        if (double(rec.r.freq) * 100.0 / total > double(cs.maxWorkingPercent))
            continue;
        out.push_back(t);
    }
    return out;
}

bool TIndexHandler::ComputeMIAssociation(TRelationshipsList& list)
{
    RelationshipsComputed = false;
    analysisStopped_ = false;
    global_panic_state = 0;
    list.Clear();
    list.flags = 0;
    list.stoppedEarly = false;
    list.stoplist_MI_words_found = 0;
    if (GlobalProgress)
        GlobalProgress->ProgressLongMessage(_KVReadingIndex);
    if (!typesUpToDate())
        return false;
    list.fSettings = IndexSettings.relationSettings;
    list.fSourceIndexFilename = fFilename;
    TokenView tok;
    if (!tokenView(tok))
        return false;
    const TRelation_settings32& s = IndexSettings.relationSettings;
    // Each walk reads the word and its span into one buffer of 102 records.
    if (s.span < 1 || s.span > kMaxPhraseWords - 1) {
        error_ = QStringLiteral("The span of relationships must be 1 to %1 words (it is %2).")
                     .arg(kMaxPhraseWords - 1)
                     .arg(s.span);
        return false;
    }
    const int span = int(s.span);
    // Only to the right, the left horizon is 0: the expected count is not doubled.
    const uint32_t horizons = kv::RelationshipHorizons(uint16_t(s.leftAndRight ? span : 0), uint16_t(span));
    const double total = double(std::max<int64_t>(TotalTokensInIndex, 1));
    const std::vector<int32_t> words = firstFilter(false);
    // With a stop list loaded, a pair is left out when word 1 (mode 1), word 2
    // (mode 2) or either (mode 3) is in it.
    const int stopMode = s.stopListMode;
    const std::vector<bool> stop = stopMode >= 1 && stopMode <= 3 ? stopListTypes() : std::vector<bool> {};

    WordWalkProgress progress(
        Format(_KVComputingX,
            { _KVRelationships + QStringLiteral(" (") + SelectionDescription(process_selection ? 1 : 0)
                + QStringLiteral(")") }),
        Format(_KVComputingX, { _KVRelationships }), words.size());

    const auto scoresOf = [&](TMutualInfoFixed& f) {
        for (int i = 0; i < kv::kRelationshipMeasures; ++i)
            f.scores[i] = float(
                kv::RelationshipComputation(i, f.joint, f.freq1, f.freq2, TotalTokensInIndex, horizons));
    };
    const auto passes = [&](const TMutualInfoFixed& f) {
        bool any = false, all = true;
        for (int i = 0; i < kv::kRelationshipMeasures; ++i) {
            const bool reached = f.scores[i] != float(kNotApplicable) && f.scores[i] >= s.thresholds[i];
            any = any || reached;
            all = all && reached;
        }
        return s.anyScorePasses ? any : all;
    };
    const auto worked = [&](const TIndexTypeRec& t) {
        return double(t.r.freq) * 100.0 / total <= double(s.maxWorkingPercent);
    };

    // What one thread uses again from word to word. slot is addressed by
    // type number: slot[type] is the partner's place in `pairs`, -1 when the
    // word has not met it; reset partner by partner.
    struct Walker {
        std::vector<int32_t> slot;
        std::vector<PairCounts> pairs;
        std::vector<int32_t> gapPool;
        std::vector<uint32_t> frequent;
    };
    // A partner met often enough: its counts; the pair's entry (and the pair
    // the other way round) when it passed every filter; stopListed when the
    // stop list left it out.
    struct Partner {
        int32_t partner, joint, n_files;
        bool stopListed = false;
        std::unique_ptr<TRelationshipEntry> entry, back;
    };
    // A word's partners met often enough, in type-number order; broken when
    // its chain leads past the tokens.
    struct WordPartners {
        std::vector<Partner> partners;
        bool broken = false;
    };
    // Walks the occurrences of w1 and counts the partners within the span.
    // Only the calling thread shows how far through a frequent word it is.
    const auto walk = [&](int32_t w1, Walker& wk, WordPartners& out, bool calling) {
        const TIndexTypeRec& t1 = types_[size_t(w1)];
        out.partners.clear();
        out.broken = false;
        if (wk.slot.empty())
            wk.slot.assign(types_.size(), -1);
        std::vector<int32_t>& slot = wk.slot;
        std::vector<PairCounts>& pairs = wk.pairs;
        std::vector<int32_t>& gapPool = wk.gapPool;
        pairs.clear();
        gapPool.clear();
        const auto count = [&](const TTokensFileRec& partner, int d) {
            const int32_t p = int32_t(TypeRecWithoutTextMarker(partner.word_type_number));
            if (p >= int32_t(slot.size()))
                return;
            if ((s.omitSelfPairs && p == w1) || (s.numbersRemoved && p == HashNumber))
                return;
            int32_t& at = slot[size_t(p)];
            if (at < 0) {
                at = int32_t(pairs.size());
                pairs.push_back({ p, 1, partner.file_number, 0, gapPool.size() });
                gapPool.resize(gapPool.size() + size_t(span) + 1, 0);
            } else {
                PairCounts& c = pairs[size_t(at)];
                if (c.file_number != partner.file_number) {
                    ++c.n_files;
                    c.file_number = partner.file_number;
                }
            }
            PairCounts& c = pairs[size_t(at)];
            ++c.joint;
            ++gapPool[c.gaps + size_t(d)];
        };
        int64_t k = t1.r.first_token_place;
        for (int32_t occ = 0; occ < t1.r.freq && k >= 0; ++occ) {
            if (calling)
                progress.Occurrence(occ, t1.r.freq);
            if (k >= tok.n) {
                for (const PairCounts& c : pairs)
                    slot[size_t(c.partner)] = -1;
                out.broken = true;
                return;
            }
            const TTokensFileRec& self = tok.p[k];
            if (s.leftAndRight)
                for (int d = 1; d <= span && k - d >= 0; ++d) {
                    const TTokensFileRec& r = tok.p[k - d];
                    if (IsBarrier(r.word_type_number, s.stopAt))
                        break;
                    count(r, d);
                }
            // To the right: a boundary after word 1 or after a partner ends the
            // span; near the end of the index the tokens there are used.
            if (!IsBarrier(self.word_type_number, s.stopAt))
                for (int d = 1; d <= span && k + d < tok.n; ++d) {
                    const TTokensFileRec& r = tok.p[k + d];
                    count(r, d);
                    if (IsBarrier(r.word_type_number, s.stopAt))
                        break;
                }
            k = self.next_known_token;
        }
        // The partners met often enough, in type-number order.
        std::vector<uint32_t>& frequent = wk.frequent;
        frequent.clear();
        for (uint32_t i = 0; i < uint32_t(pairs.size()); ++i) {
            slot[size_t(pairs[i].partner)] = -1;
            if (pairs[i].joint >= s.minJointFrequency)
                frequent.push_back(i);
        }
        std::sort(frequent.begin(), frequent.end(),
            [&](uint32_t a, uint32_t b) { return pairs[a].partner < pairs[b].partner; });
        out.partners.reserve(frequent.size());
        for (const uint32_t i : frequent) {
            const PairCounts& c = pairs[i];
            int best = 1;
            for (int d = 2; d <= span; ++d)
                if (gapPool[c.gaps + size_t(d)] > gapPool[c.gaps + size_t(best)])
                    best = d;
            Partner& found = out.partners.emplace_back();
            found.partner = c.partner;
            found.joint = c.joint;
            found.n_files = c.n_files;
            const TIndexTypeRec& t2 = types_[size_t(c.partner)];
            if (t2.r.freq <= 0 || t2.w.isNull())
                continue;
            TMutualInfo_recFeb2016 rec;
            TMutualInfoFixed& f = rec.fixed;
            f.n_files = c.n_files;
            f.freq1 = t1.r.freq;
            f.freq2 = t2.r.freq;
            f.joint = c.joint;
            f.gap = best;
            if (f.n_files < s.minTexts || f.freq2 < s.minFrequencyWord2)
                continue;
            if (!stop.empty()
                && (((stopMode & 1) && stop[size_t(w1)]) || ((stopMode & 2) && stop[size_t(c.partner)]))) {
                found.stopListed = true;
                continue;
            }
            scoresOf(f);
            if (!passes(f))
                continue;
            rec.type1 = w1;
            rec.type2 = c.partner;
            rec.word1 = t1.w;
            rec.word2 = t2.w;
            found.entry = std::make_unique<TRelationshipEntry>(&list);
            found.entry->data = rec;
            if (s.bothWays) {
                // The pair the other way round has scores of its own: the
                // conditional probabilities, Delta P and log ratio are not symmetric.
                TMutualInfo_recFeb2016& back = rec;
                std::swap(back.fixed.freq1, back.fixed.freq2);
                std::swap(back.type1, back.type2);
                std::swap(back.word1, back.word2);
                scoresOf(back.fixed);
                found.back = std::make_unique<TRelationshipEntry>(&list);
                found.back->data = std::move(back);
            }
        }
    };

    // The words are walked on every core, each thread with a walker of its
    // own; the calling thread then takes each word's partners in word order,
    // so the list, the log and a stop are as if the words were walked one by
    // one.
    const kv::TaskRunner runner(words.size(), true, kWordsPerThread);
    std::vector<Walker> walkers(runner.threads());
    std::vector<WordPartners> batchPartners(
        std::min(runner.threads() * kWordsPerBatchPerThread, words.size()));
    bool failed = false;
    WalkInBatches(
        runner, words, types_,
        [&](size_t wi, size_t slot, size_t worker) {
            if (worked(types_[size_t(words[wi])]))
                walk(words[wi], walkers[worker], batchPartners[slot], worker == 0);
        },
        [&](size_t wi, size_t slot) {
            const int32_t w1 = words[wi];
            const TIndexTypeRec& t1 = types_[size_t(w1)];
            progress.Word(wi, t1.w);
            if (global_panic_state != 0) {
                analysisStopped_ = true;
                return false;
            }
            if (global_keeping_log)
                AddToLogFile(QStringLiteral("%1 %2").arg(t1.w).arg(t1.r.freq));
            if (!worked(t1))
                return true;
            WordPartners& found = batchPartners[slot];
            if (found.broken) {
                failed = !chainBroken("relationships");
                return false;
            }
            for (Partner& c : found.partners) {
                if (OnIndexCollocatesIdentified)
                    OnIndexCollocatesIdentified(w1, c.partner, c.joint, c.n_files);
                if (c.stopListed)
                    ++list.stoplist_MI_words_found;
                if (!c.entry)
                    continue;
                const TRelationshipEntry& e = *c.entry;
                list.Add(std::move(c.entry));
                if (global_keeping_log) {
                    AddToLogFile(QStringLiteral("WORD %1: ").arg(list.Count()));
                    AddToLogFile(QStringLiteral("%1 %2 freq = %3 freq = %4 joint = %5 total tokens = %6")
                                     .arg(e.data.word1, e.data.word2)
                                     .arg(e.data.fixed.freq1)
                                     .arg(e.data.fixed.freq2)
                                     .arg(e.data.fixed.joint)
                                     .arg(TotalTokensInIndex));
                }
                if (c.back)
                    list.Add(std::move(c.back));
            }
            return true;
        });
    if (failed)
        return false;
    // A stop keeps what was entered, marked as incomplete.
    list.stoppedEarly = analysisStopped_;
    if (list.Count() > 0) {
        if (GlobalProgress)
            GlobalProgress->ProgressShortMessage(_KVSort);
        list.SortByWordThenMI();
        RelationshipsComputed = true;
        list.flags |= TRelationshipsList::kRelationshipsComputed;
    }
    list.fModified = true;
    return true;
}

bool TIndexHandler::ComputeClusters(const TOnClusterAddToWordlist& add, const std::function<void()>& done)
{
    HashNumber = -1;
    ClustersComputed = false;
    analysisStopped_ = false;
    clusters_not_added = 0;
    dispersion_problems = 0;
    global_panic_state = 0;
    if (!typesUpToDate())
        return false;
    TokenView tok;
    if (!tokenView(tok))
        return false;
    const TWordClusterSettingsRec& cs = IndexSettings.clusterSettings;
    const int stopAt = IndexSettings.relationSettings.stopAt;
    if (cs.maxLength > kMaxPhraseWords) {
        error_ = QStringLiteral("Clusters can be at most %1 words long (the largest length asked is %2).")
                     .arg(kMaxPhraseWords)
                     .arg(cs.maxLength);
        return false;
    }
    const int maxLen = std::clamp(int(cs.maxLength), 1, kMaxPhraseWords);
    const int minLen = std::clamp(int(cs.minLength), 1, maxLen);
    const bool perText = IndexSettings.clustersPerText != 0;
    const int32_t tables = perText ? std::max<int32_t>(fStats->Count(), 1) : 1;
    const bool keepHits = cs.keepDispersion != 0;
    const std::vector<int32_t> words = firstFilter(cs.stopListUsed != 0);

    WordWalkProgress progress(
        Format(_KVComputingX, { _KVClusters }), Format(_KVComputingX, { _KVClusters }), words.size());

    // The clusters of one word as a tree of prefixes: a node is a run of type
    // numbers, found from its parent's id and its last type in one table keyed
    // by both packed into 64 bits. Ids below `tables` are the roots (one per
    // table), node i has the id tables + i.
    struct Node {
        uint32_t parent = 0;
        uint32_t type = 0;
        int32_t length = 0;
        int32_t freq = 0;
        int32_t n_files = 0;
        int32_t file_number = 0;
    };
    // What one thread uses again from word to word.
    struct Walker {
        std::vector<Node> nodes;
        std::vector<std::vector<std::pair<int32_t, int32_t>>> hits; // per node, with dispersion on
        TU64Table children;
        std::vector<uint32_t> kept;
    };
    // A word's clusters to hand over, each with its table, in table and
    // pattern order; the largest frequency among them; and why the walk
    // failed, if it did (a broken chain, or a text number out of range).
    struct WordClusters {
        std::vector<std::pair<TNeighbourRec, int32_t>> found;
        int32_t mostFrequent = 0;
        bool broken = false;
        QString failure;
    };
    // Walks the occurrences of w and gathers the clusters that start there.
    // Only the calling thread shows how far through a frequent word it is.
    const auto walk = [&](int32_t w, Walker& wk, WordClusters& out, bool calling) {
        const TIndexTypeRec& t = types_[size_t(w)];
        out.found.clear();
        out.mostFrequent = 0;
        out.broken = false;
        out.failure.clear();
        std::vector<Node>& nodes = wk.nodes;
        auto& hits = wk.hits;
        nodes.clear();
        hits.clear();
        wk.children.Clear();
        const auto child = [&](uint32_t parent, uint32_t type, int32_t length) {
            bool isNew = false;
            uint32_t& at = wk.children.FindOrAdd((uint64_t(parent) << 28) | type, isNew);
            if (isNew) {
                at = uint32_t(nodes.size());
                nodes.push_back({ parent, type, length, 0, 0, 0 });
                if (keepHits)
                    hits.emplace_back();
            }
            return at;
        };
        QElapsedTimer wordTime;
        wordTime.start();
        const auto visit = [&](int64_t start) {
            const int avail = int(std::min<int64_t>(maxLen, tok.n - start));
            const TTokensFileRec* r = tok.p + start;
            const int32_t text = r[0].file_number;
            uint32_t parent = 0;
            if (perText) {
                if (text < 1 || text > tables)
                    throw std::runtime_error("AddNGram cluster problem");
                parent = uint32_t(text - 1);
            }
            // A cluster may end at a boundary but not run over one, and lies
            // within one text.
            for (int j = 0; j < avail; ++j) {
                if (j > 0 && IsBarrier(r[j - 1].word_type_number, stopAt))
                    break;
                if (r[j].file_number != text)
                    break;
                const uint32_t i = child(parent, TypeRecWithoutTextMarker(r[j].word_type_number), j + 1);
                parent = uint32_t(tables) + i;
                if (j + 1 < minLen)
                    continue;
                Node& c = nodes[i];
                if (c.freq == 0) {
                    c.n_files = 1;
                    c.file_number = text;
                } else if (c.file_number != text) {
                    ++c.n_files;
                    c.file_number = text;
                }
                ++c.freq;
                if (keepHits)
                    hits[i].emplace_back(text, int32_t(r[0].file_byte_position));
            }
        };
        int64_t k = t.r.first_token_place;
        // With a selection, the clusters starting up to the largest length
        // before each occurrence; a start that two near occurrences share is
        // visited once, so each running word starts a cluster once.
        int64_t nextStart = 0;
        try {
            for (int32_t occ = 0; occ < t.r.freq && k >= 0; ++occ) {
                if (calling)
                    progress.Occurrence(occ, t.r.freq);
                if (k >= tok.n) {
                    out.broken = true;
                    return;
                }
                if (process_selection) {
                    for (int64_t s = std::max<int64_t>(nextStart, k - maxLen + 1); s <= k; ++s)
                        visit(s);
                    nextStart = k + 1;
                } else {
                    visit(k);
                }
                k = tok.p[k].next_known_token;
                if (cs.secondsPerWord > 0 && wordTime.elapsed() > int64_t(cs.secondsPerWord) * 1000)
                    break;
            }
        } catch (const std::runtime_error& e) {
            out.failure = QString::fromLatin1(e.what());
            return;
        }
        // The words of a cluster are spelt out only for those frequent enough.
        std::vector<uint32_t>& kept = wk.kept;
        kept.clear();
        for (uint32_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].length >= minLen && nodes[i].freq >= cs.minFrequency)
                kept.push_back(i);
        std::vector<std::vector<uint32_t>> patterns(kept.size());
        std::vector<uint32_t> tableOf(kept.size(), 0);
        for (size_t n = 0; n < kept.size(); ++n) {
            std::vector<uint32_t>& p = patterns[n];
            p.resize(size_t(nodes[kept[n]].length));
            uint32_t id = uint32_t(tables) + kept[n];
            for (size_t j = p.size(); j-- > 0;) {
                const Node& node = nodes[id - uint32_t(tables)];
                p[j] = node.type;
                id = node.parent;
            }
            tableOf[n] = id;
        }
        std::vector<uint32_t> order(kept.size());
        for (uint32_t n = 0; n < order.size(); ++n)
            order[n] = n;
        // Each table in pattern order.
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            if (tableOf[a] != tableOf[b])
                return tableOf[a] < tableOf[b];
            return TPatternLess {}(patterns[a], patterns[b]);
        });
        for (const uint32_t n : order) {
            const Node& c = nodes[kept[n]];
            out.mostFrequent = std::max(out.mostFrequent, c.freq);
            if (c.n_files < cs.minTexts)
                continue;
            auto& [rec, table] = out.found.emplace_back();
            rec.neighbour_n_files = c.n_files;
            rec.file_number = c.file_number;
            rec.freq = c.freq;
            rec.neighbours = std::move(patterns[n]);
            if (keepHits)
                rec.hits_info = std::move(hits[kept[n]]);
            table = int32_t(tableOf[n]);
        }
    };

    // As for relationships: the words are walked on every core and their
    // clusters handed over in word order on the calling thread.
    const kv::TaskRunner runner(words.size(), true, kWordsPerThread);
    std::vector<Walker> walkers(runner.threads());
    std::vector<WordClusters> batchClusters(
        std::min(runner.threads() * kWordsPerBatchPerThread, words.size()));
    bool failed = false;
    WalkInBatches(
        runner, words, types_,
        [&](size_t wi, size_t slot, size_t worker) {
            walk(words[wi], walkers[worker], batchClusters[slot], worker == 0);
        },
        [&](size_t wi, size_t slot) {
            const TIndexTypeRec& t = types_[size_t(words[wi])];
            progress.Word(wi, t.w);
            if (global_panic_state != 0) {
                analysisStopped_ = true;
                return false;
            }
            WordClusters& found = batchClusters[slot];
            if (found.broken) {
                failed = !chainBroken("clusters");
                return false;
            }
            if (!found.failure.isEmpty()) {
                error_ = found.failure;
                failed = true;
                return false;
            }
            fMost_frequent_cluster
                = std::max(fMost_frequent_cluster, decltype(fMost_frequent_cluster)(found.mostFrequent));
            for (auto& [rec, table] : found.found) {
                try {
                    add(rec, table, tables);
                } catch (const std::exception&) {
                    ++clusters_not_added;
                }
            }
            found.found.clear();
            return true;
        });
    if (failed)
        return false;
    // A stop ends the walk between words; the clusters found so far are kept.
    if (done)
        done();
    ClustersComputed = true;
    return true;
}

float TIndexHandler::ClusterDispersion(const TNeighbourRec& cluster)
{
    if (cluster.hits_info.empty() || !fStats)
        return 0.0f;
    // Where each text starts in the corpus's bytes.
    std::vector<int64_t> starts;
    int64_t total = 0;
    for (int32_t i = 0; i < fStats->Count(); ++i) {
        starts.push_back(total);
        const auto* e = dynamic_cast<const TStatsEntry*>(fStats->Items(i));
        total += e ? int64_t(e->fdata.text_size) : 0;
    }
    const int parts = std::max(2, int(GetWordListDispersionDivisions()));
    const std::vector<int64_t> bounds = kv::ComputedByteDivisions(total, parts);
    if (bounds.empty())
        return 0.0f;
    std::vector<double> counts(bounds.size(), 0.0);
    double counted = 0;
    for (const auto& [text, pos] : cluster.hits_info) {
        const int part = text < 1 || text > int32_t(starts.size())
            ? -1
            : kv::CorrectDivision(starts[size_t(text - 1)] + pos, bounds);
        if (part < 0) {
            ++dispersion_problems;
            if (global_keeping_log)
                AddToLogFile(QStringLiteral("ClusterDispersion: text %1 byte %2 lies outside the %3 bytes of the texts")
                                 .arg(text)
                                 .arg(pos)
                                 .arg(total));
            continue;
        }
        counts[size_t(part)] += 1.0;
        counted += 1.0;
    }
    const double d = kv::DispersionValue(counts);
    if (d == kNotApplicable && counted > 0) {
        // Counts over two or more parts always have a dispersion: a result
        // outside 0..1 is reported, not computed again (it would not change).
        ++dispersion_problems;
        if (global_keeping_log)
            AddToLogFile(QStringLiteral("ClusterDispersion: no value for %1 occurrences").arg(counted));
    }
    return d == kNotApplicable ? float(kNotApplicable) : float(d);
}
