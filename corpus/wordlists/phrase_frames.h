#pragma once
// Phrase frames: patterns of three or more words in which one word (never the
// first) stands for any word, shared by at least two different clusters.
//
//   TPhraseFramesList frames;
//   frames.min_freq = 3;
//   frames.AddANeighbourRec(row, cluster);          // every cluster of the list
//   frames.PhraseFrames([&](const TPhraseFrame_Rec& f) { ... });
//
// A cluster counts once in a frame even when its pattern makes the same frame
// at two places ("a a a a" gives "a * a" twice), so a frame reported is always
// shared by two clusters or more.
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

// The type number standing for any word in a pattern.
inline constexpr uint32_t kPhraseFrameWildcard = 0x0FFFFFFF;

// The order of clusters and frames: a shorter pattern first; patterns of equal
// length element by element as unsigned numbers.
struct TPatternLess {
    bool operator()(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) const
    {
        if (a.size() != b.size())
            return a.size() < b.size();
        return a < b;
    }
};

// The gapped combinations of a pattern of length L (nothing when L <= 2): for
// each window length a from L down to 3, each gap position g from 1 to a - 1,
// each start i from 0 to L - a, the window at i with its element g the wildcard.
struct TGappedComb {
    std::vector<std::vector<uint32_t>> combis;
    void Generate(const std::vector<uint32_t>& pattern);
};

struct TPhraseFrame_Rec {
    std::vector<int32_t> linked_WL_entries; // rows of the clusters sharing the frame
    int32_t frequency = 0; // sum of their frequencies
    std::vector<uint32_t> neighbour_pattern;
};

class TPhraseFramesList {
public:
    int32_t min_freq = 0;
    int32_t longest_inserted = 0;
    int32_t shortest_inserted = INT32_MAX;
    uint32_t lowest_inserted = UINT32_MAX;
    uint32_t highest_inserted = 0;

    // Stores a cluster: the row of its word-list entry, its frequency and pattern.
    void AddANeighbourRec(int32_t entryRow, int32_t freq, const std::vector<uint32_t>& pattern);
    // Every frame shared by more than one cluster with a frequency of at least
    // min_freq, in pattern order.
    void PhraseFrames(const std::function<void(const TPhraseFrame_Rec&)>& report) const;
    void Clear();
    int32_t Count() const { return int32_t(clusters_.size()); }

private:
    std::vector<TPhraseFrame_Rec> clusters_;
};
