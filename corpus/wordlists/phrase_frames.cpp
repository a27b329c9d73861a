/*
 * Finds phrase frames: runs of word ids in which one slot is a wildcard, shared by more than one
 * cluster. AddANeighbourRec records each cluster with its entry row, frequency and pattern, and
 * tracks the range of pattern lengths and first ids. PhraseFrames turns each cluster into its
 * distinct gapped sub-patterns through TGappedComb and merges equal patterns in a map. Each frame
 * sums the frequencies of its clusters and collects their entry rows, and a frame is reported when
 * it has more than one linked entry and at least min_freq.
 */
#include "phrase_frames.h"

#include <algorithm>

void TGappedComb::Generate(const std::vector<uint32_t>& pattern)
{
    combis.clear();
    const size_t L = pattern.size();
    // Patterns of two ids or fewer give no frames.
    if (L <= 2)
        return;
    // Every window of length 3 up to L gets a gap at each place except its first, so [5,6,7] gives
    // [5,*,7] and [5,6,*].
    for (size_t a = L; a >= 3; --a)
        for (size_t g = 1; g < a; ++g)
            for (size_t i = 0; i + a <= L; ++i) {
                std::vector<uint32_t> c(pattern.begin() + std::ptrdiff_t(i), pattern.begin() + std::ptrdiff_t(i + a));
                c[g] = kPhraseFrameWildcard;
                combis.push_back(std::move(c));
            }
}

void TPhraseFramesList::AddANeighbourRec(int32_t entryRow, int32_t freq, const std::vector<uint32_t>& pattern)
{
    clusters_.push_back({ { entryRow }, freq, pattern });
    // Clear resets these values to their opposite extremes, so the first cluster added sets them.
    longest_inserted = std::max(longest_inserted, int32_t(pattern.size()));
    shortest_inserted = std::min(shortest_inserted, int32_t(pattern.size()));
    if (!pattern.empty()) {
        lowest_inserted = std::min(lowest_inserted, pattern.front());
        highest_inserted = std::max(highest_inserted, pattern.front());
    }
}

void TPhraseFramesList::Clear()
{
    clusters_.clear();
    longest_inserted = 0;
    shortest_inserted = INT32_MAX;
    lowest_inserted = UINT32_MAX;
    highest_inserted = 0;
}

void TPhraseFramesList::PhraseFrames(const std::function<void(const TPhraseFrame_Rec&)>& report) const
{
    std::map<std::vector<uint32_t>, TPhraseFrame_Rec, TPatternLess> frames;
    TGappedComb comb;
    for (const TPhraseFrame_Rec& cluster : clusters_) {
        comb.Generate(cluster.neighbour_pattern);
        // One cluster makes a frame once, wherever in it the frame lies.
        std::sort(comb.combis.begin(), comb.combis.end(), TPatternLess {});
        // A cluster such as [1,1,1,1] yields [1,*,1] from two windows; removing duplicates makes
        // it count once.
        comb.combis.erase(std::unique(comb.combis.begin(), comb.combis.end()), comb.combis.end());
        for (std::vector<uint32_t>& c : comb.combis) {
            // The pattern is moved into the map only when the frame is new, and c is not used
            // after that.
            auto [it, isNew] = frames.try_emplace(std::move(c));
            TPhraseFrame_Rec& f = it->second;
            if (isNew)
                f.neighbour_pattern = it->first;
            f.linked_WL_entries.insert(
                f.linked_WL_entries.end(), cluster.linked_WL_entries.begin(), cluster.linked_WL_entries.end());
            f.frequency += cluster.frequency;
        }
    }
    for (const auto& [pattern, f] : frames)
        if (f.linked_WL_entries.size() > 1 && f.frequency >= min_freq)
            report(f);
}
