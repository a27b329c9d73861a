// Relationships between words and clusters from an open index. Both walk the
// occurrences of each word along its chain of token records in the memory
// map, and count what they find in tables keyed by type numbers.
#include "index_handler.h"

#include "Kvane_strings.h"
#include "Maths_routines.h"
#include "My_kpsmall.h"
#include "kv_format.h"
#include "kvhub7.h"
#include "phrase_frames.h"
#include "stats_unit.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>
#include <unordered_map>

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

// The pair counts of one partner of the word being worked on.
struct PairCounts {
    int32_t partner = 0;
    int32_t n_files = 0;
    int32_t file_number = 0;
    int32_t joint = 0;
    size_t gaps = 0; // start of its span + 1 counts in the gap pool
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

std::vector<int32_t> TIndexHandler::firstFilter()
{
    HashNumber = -1;
    const TRelation_settings32& rs = IndexSettings.relationSettings;
    const TWordClusterSettingsRec& cs = IndexSettings.clusterSettings;
    const double total = double(std::max<int64_t>(TotalTokensInIndex, 1));
    for (size_t t = 0; t < types_.size(); ++t)
        if (rs.numbersRemoved && types_[t].r.freq > 0 && types_[t].w.contains(QLatin1Char('#')))
            HashNumber = int32_t(t);
    std::vector<int32_t> out;
    for (const int32_t t : SortedWords()) {
        const TIndexTypeRec& rec = types_[size_t(t)];
        if (t == HashNumber)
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
    global_panic_state = 0;
    list.Clear();
    list.stoplist_MI_words_found = 0;
    list.fSettings = IndexSettings.relationSettings;
    list.fSourceIndexFilename = fFilename;
    TokenView tok;
    if (!tokenView(tok))
        return false;
    const TRelation_settings32& s = IndexSettings.relationSettings;
    const int span = std::clamp(int(s.span), 1, kMaxPhraseWords - 1);
    // Only to the right, the left horizon is 0: the expected count is not doubled.
    const uint32_t horizons = kv::RelationshipHorizons(uint16_t(s.leftAndRight ? span : 0), uint16_t(span));
    const double total = double(std::max<int64_t>(TotalTokensInIndex, 1));
    const std::vector<int32_t> words = firstFilter();

    // A table addressed by type number: slot[type] is the partner's place in
    // `pairs`, -1 when the word has not met it; reset partner by partner.
    std::vector<int32_t> slot(types_.size(), -1);
    std::vector<PairCounts> pairs;
    std::vector<int32_t> gapPool;

    const auto scoresOf = [&](TMutualInfoFixed& f) {
        for (int i = 0; i < kv::kRelationshipMeasures; ++i)
            f.scores[i] = float(kv::RelationshipComputation(i, f.joint, f.freq1, f.freq2, TotalTokensInIndex, horizons));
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

    for (const int32_t w1 : words) {
        if (global_panic_state != 0)
            break;
        const TIndexTypeRec& t1 = types_[size_t(w1)];
        if (double(t1.r.freq) * 100.0 / total > double(s.maxWorkingPercent))
            continue;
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
            if (k >= tok.n) {
                for (const PairCounts& c : pairs)
                    slot[size_t(c.partner)] = -1;
                return chainBroken("relationships");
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
        std::sort(pairs.begin(), pairs.end(), [](const PairCounts& a, const PairCounts& b) { return a.partner < b.partner; });
        for (const PairCounts& c : pairs) {
            slot[size_t(c.partner)] = -1;
            if (c.joint < s.minJointFrequency)
                continue;
            if (OnIndexCollocatesIdentified)
                OnIndexCollocatesIdentified(w1, c.partner, c.joint, c.n_files);
            const TIndexTypeRec& t2 = types_[size_t(c.partner)];
            if (t2.r.freq <= 0 || t2.w.isNull())
                continue;
            TMutualInfo_recFeb2016 rec;
            TMutualInfoFixed& f = rec.fixed;
            int best = 1;
            for (int d = 2; d <= span; ++d)
                if (gapPool[c.gaps + size_t(d)] > gapPool[c.gaps + size_t(best)])
                    best = d;
            f.n_files = c.n_files;
            f.freq1 = t1.r.freq;
            f.freq2 = t2.r.freq;
            f.joint = c.joint;
            f.gap = best;
            if (f.n_files < s.minTexts || f.freq2 < s.minFrequencyWord2)
                continue;
            scoresOf(f);
            if (!passes(f))
                continue;
            rec.type1 = w1;
            rec.type2 = c.partner;
            rec.word1 = t1.w;
            rec.word2 = t2.w;
            auto e = std::make_unique<TRelationshipEntry>(&list);
            e->data = rec;
            list.Add(std::move(e));
            if (s.bothWays) {
                // The pair the other way round has scores of its own: the
                // conditional probabilities, Delta P and log ratio are not symmetric.
                TMutualInfo_recFeb2016 back = rec;
                std::swap(back.fixed.freq1, back.fixed.freq2);
                std::swap(back.type1, back.type2);
                std::swap(back.word1, back.word2);
                scoresOf(back.fixed);
                auto b = std::make_unique<TRelationshipEntry>(&list);
                b->data = back;
                list.Add(std::move(b));
            }
        }
    }
    if (global_panic_state != 0)
        return false;
    if (list.Count() > 0) {
        list.SortByWordThenMI();
        RelationshipsComputed = true;
    }
    list.fModified = true;
    return true;
}

bool TIndexHandler::ComputeClusters(const TOnClusterAddToWordlist& add, const std::function<void()>& done)
{
    HashNumber = -1;
    ClustersComputed = false;
    clusters_not_added = 0;
    global_panic_state = 0;
    TokenView tok;
    if (!tokenView(tok))
        return false;
    const TWordClusterSettingsRec& cs = IndexSettings.clusterSettings;
    const int stopAt = IndexSettings.relationSettings.stopAt;
    const int maxLen = std::clamp(int(cs.maxLength), 1, kMaxPhraseWords);
    const int minLen = std::clamp(int(cs.minLength), 1, maxLen);
    const bool perText = IndexSettings.clustersPerText != 0;
    const int32_t tables = perText ? std::max<int32_t>(fStats->Count(), 1) : 1;
    const bool keepHits = cs.keepDispersion != 0;
    const std::vector<int32_t> words = firstFilter();

    // The clusters of one word, keyed by their table and type numbers.
    struct Counted {
        TNeighbourRec rec;
        int32_t table = 0;
    };
    std::unordered_map<std::string, Counted> counted;
    std::string key;
    QElapsedTimer wordTime;

    for (const int32_t w : words) {
        if (global_panic_state != 0)
            break;
        const TIndexTypeRec& t = types_[size_t(w)];
        counted.clear();
        wordTime.start();
        const auto visit = [&](int64_t start) {
            const int avail = int(std::min<int64_t>(maxLen, tok.n - start));
            const TTokensFileRec* r = tok.p + start;
            // A cluster may end at a boundary but not run over one: no barrier
            // among its first n - 1 words.
            int barrier = avail;
            for (int j = 0; j < avail; ++j)
                if (IsBarrier(r[j].word_type_number, stopAt)) {
                    barrier = j;
                    break;
                }
            for (int n = minLen; n <= avail && n - 1 <= barrier; ++n) {
                if (r[0].file_number != r[n - 1].file_number)
                    break;
                int32_t table = 0;
                if (perText) {
                    table = r[0].file_number - 1;
                    if (table < 0 || table >= tables)
                        throw std::runtime_error("AddNGram cluster problem");
                }
                key.assign(reinterpret_cast<const char*>(&table), 4);
                for (int j = 0; j < n; ++j) {
                    const uint32_t t = TypeRecWithoutTextMarker(r[j].word_type_number);
                    key.append(reinterpret_cast<const char*>(&t), 4);
                }
                auto [it, isNew] = counted.try_emplace(key);
                TNeighbourRec& c = it->second.rec;
                if (isNew) {
                    // The words are taken from the key once the cluster is frequent enough.
                    it->second.table = table;
                    c.neighbour_n_files = 1;
                    c.file_number = r[0].file_number;
                } else if (c.file_number != r[0].file_number) {
                    ++c.neighbour_n_files;
                    c.file_number = r[0].file_number;
                }
                ++c.freq;
                if (keepHits)
                    c.hits_info.emplace_back(+r[0].file_number, +r[0].file_byte_position);
            }
        };
        int64_t k = t.r.first_token_place;
        try {
            for (int32_t occ = 0; occ < t.r.freq && k >= 0; ++occ) {
                if (k >= tok.n)
                    return chainBroken("clusters");
                if (process_selection) {
                    for (int64_t s = std::max<int64_t>(0, k - maxLen + 1); s <= k; ++s)
                        visit(s);
                } else {
                    visit(k);
                }
                k = tok.p[k].next_known_token;
                if (cs.secondsPerWord > 0 && wordTime.elapsed() > int64_t(cs.secondsPerWord) * 1000)
                    break;
            }
        } catch (const std::runtime_error& e) {
            error_ = QString::fromLatin1(e.what());
            return false;
        }
        // Each table in pattern order.
        std::vector<const Counted*> order;
        order.reserve(counted.size());
        for (auto& [k2, c] : counted)
            if (c.rec.freq >= cs.minFrequency) {
                c.rec.neighbours.resize((k2.size() - 4) / 4);
                std::memcpy(c.rec.neighbours.data(), k2.data() + 4, k2.size() - 4);
                order.push_back(&c);
            }
        std::sort(order.begin(), order.end(), [](const Counted* a, const Counted* b) {
            if (a->table != b->table)
                return a->table < b->table;
            return TPatternLess {}(a->rec.neighbours, b->rec.neighbours);
        });
        for (const Counted* c : order) {
            fMost_frequent_cluster = std::max(fMost_frequent_cluster, decltype(fMost_frequent_cluster)(c->rec.freq));
            if (c->rec.neighbour_n_files < cs.minTexts)
                continue;
            try {
                add(c->rec, c->table, tables);
            } catch (const std::exception&) {
                ++clusters_not_added;
            }
        }
    }
    if (global_panic_state != 0)
        return false;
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
    for (const auto& [text, pos] : cluster.hits_info) {
        if (text < 1 || text > int32_t(starts.size()))
            continue; // an occurrence outside the texts counts in no part
        const int part = kv::CorrectDivision(starts[size_t(text - 1)] + pos, bounds);
        if (part >= 0)
            counts[size_t(part)] += 1.0;
    }
    const double d = kv::DispersionValue(counts);
    // Not computable (one part, nothing counted): no value.
    return d == kNotApplicable ? float(kNotApplicable) : float(d);
}
