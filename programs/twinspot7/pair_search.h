#pragma once
// Unit: twinspot_work (the pair search engine)
// The pair search of Twinspot7: for one word of a word list, the other words of the
// list that differ from it by one inserted or deleted letter, two letters in another
// order, one changed letter or (optionally) only the order of their letters.
//
// The window fills one list of words per length (1..100), sorts each list, copies its
// settings into the engine, calls PrepareSearch() once and then FindPairsOfWord() for
// every word; each call leaves the word's result line in PairLine.
//
// Candidates are found through hash indexes over the part of each word that is
// compared (from StartMatch on): exact text, text with one letter deleted, text with
// one letter replaced by a wildcard, and the sorted letters. Every candidate is then
// classified and reported exactly as the pairwise rules say, in list order, so the
// result lines are the same as comparing the word with every word of the three lengths.

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

struct word_and_freq {
    QString w;
    int32_t f = 0;
};

// Rule numbers and their labels.
enum TwinspotRule : uint8_t {
    rule_insert = 0,
    rule_swap = 1,
    rule_one_letter = 2,
    rule_anagram = 3,
    rule_none = 4,
};

extern const std::array<QString, 5> RuleLabels;

constexpr int kTwinspotMaxWordLength = 100;

class TTwinspotWork {
public:
    TTwinspotWork();

    // Settings, written by the window before every run.
    int32_t StartMatch = 1; // first compared letter position (1-based, at least 1)
    QString EndLetters; // end letters to ignore
    QChar PairSeparator = u',';
    bool ShowFrequencies = true;
    bool ShowRules = true;
    bool AllowInsertions = true;
    bool AllowSwaps = true;
    bool AllowOneLetter = true;
    bool AllowAnagrams = false;
    bool StopPairSearch = false;

    // Working state.
    QString PairLine;
    int32_t FirstMismatch = 1000;
    uint8_t CurrentRule = rule_none;

    // Shows the word being compared (the window's last status panel); may be empty.
    std::function<void(const QString&)> WordStatusPanel;
    // Yields to the message loop; may be empty.
    std::function<void()> Yield;

    // One list per word length; index 0 is unused. Filled and sorted by the window.
    std::array<std::vector<word_and_freq>, kTwinspotMaxWordLength + 1> WordsByLength;

    // Builds the candidate indexes for the current lists and StartMatch. Must be called
    // after the lists are filled and sorted; FindPairsOfWord calls it when the lists or
    // StartMatch changed size or value since the last build.
    void PrepareSearch();
    void ClearWordLists();

    bool FindPairsOfWord(int32_t minimumLength, const word_and_freq& W);
    uint8_t ClassifyPair(bool sameLength, const word_and_freq& W, const word_and_freq& C);

    void ReportInsertion(const word_and_freq& W, const word_and_freq& C);
    void ReportSwap(const word_and_freq& W, const word_and_freq& C);
    void ReportOneLetter(const word_and_freq& W, const word_and_freq& C);
    void ReportAnagram(const word_and_freq& W, const word_and_freq& C);
    void AddPairToLine(const word_and_freq& W, const word_and_freq& C);

    QString CurrentWordFreqText(const word_and_freq& W) const;
    QString PairSuffixText(const word_and_freq& C) const;
    bool TailsDiffer(const QString& S, const QString& G) const;
    bool EndLetterIgnored(const QString& S, const QString& G) const;
    int32_t CountMismatches(const QString& W, const QString& C, int32_t length, int32_t limit) const;

private:
    using Key = std::pair<uint64_t, uint32_t>; // hash, index in its length's list
    struct LengthIndex {
        std::vector<Key> exact; // compared part as it is
        std::vector<Key> deleted; // compared part with one letter deleted
        std::vector<Key> wildcard; // compared part with one letter replaced
        std::vector<Key> letters; // compared part's letters in code order
        size_t listSize = 0;
    };

    void CountLettersOfUnequalLengths(const QString& S, const QString& G, int32_t& r);
    uint8_t ClassifySameLength(const QString& W, const QString& C);
    int32_t DifferingCodes(int32_t stopAbove);
    void CountLetter(std::vector<int32_t>& table, char16_t code);
    void ResetCounts();

    bool IndexIsCurrent() const;
    void CollectCandidates(const QString& w, int32_t candidateLength, std::vector<uint32_t>& out);
    static void Lookup(const std::vector<Key>& keys, uint64_t hash, std::vector<uint32_t>& out);

    std::vector<int32_t> countsW_;
    std::vector<int32_t> countsC_;
    std::vector<char16_t> touched_;

    std::array<LengthIndex, kTwinspotMaxWordLength + 2> index_;
    int32_t indexStartMatch_ = -1;
    std::vector<uint32_t> candidates_;
};
