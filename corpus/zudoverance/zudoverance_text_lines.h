#pragma once
// The lines of one text as they join the holder's zudoverance list (TTextLines):
// made by the processor that reads the text, or by the joining of lines made
// on other threads; CarryOver and Add for each line in text order, EndChunk
// after each chunk, Finish at the text's end.
#include "zudoverance_line_making.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class T_WholeLinewiseHolder;
class TZudoveranceEntry;

// The lines of one text as they join the holder's list, in text order: word
// numbers and text units carried on from chunk to chunk, the quotas, the
// distance rule and the text's own counts.
class TTextLines {
public:
    TTextLines(T_WholeLinewiseHolder& holder, bool jumpMode);
    // What came before the line's chunk, added to its word number and units.
    void CarryOver(TZudoveranceEntry& line) const;
    // Adds the line to the list, unless the search word's quota is full.
    void Add(std::unique_ptr<TZudoveranceEntry> line, int sw);
    // The chunk's words and units, once its lines are in.
    void EndChunk(const TChunkUnits& units);
    // Word counts of the text units and shares of the text, written into this
    // text's lines (on several threads for many lines, unless the holder's
    // options keep its work to one).
    void Finish();
    static constexpr size_t kLinesPerThread = 1 << 16;
    // Takes out the lines from firstLineOfWord on that lie within the allowed
    // gap after a line of an earlier search word (word numbers given).
    void RemoveHitsWithinGap(int32_t firstLineOfWord, const std::vector<int32_t>& earlierWords, int32_t gap);

    int32_t fCurrent_filenum = 0;
    int32_t lines_added = 0;
    int64_t words_in_text = 0;
    int32_t firstLineOfText = 0;
    bool enough = false; // no more lines from this text
    std::vector<int32_t> lastKeptWordOfSw;

private:
    T_WholeLinewiseHolder& H;
    bool jumpMode_;
    int64_t wordsBeforeChunk_ = 0;
    int32_t unitsEnded_[5] = {};
    int32_t wordsInOpenUnit_[5] = {}; // words of each open unit before this chunk
    std::vector<int32_t> unitWords_[5]; // [unit number - 1] -> words, per unit kind
};
