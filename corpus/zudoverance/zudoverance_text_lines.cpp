/*
 * Joins one text's lines to the holder's list and turns their chunk-relative counts into text-wide
 * ones. Lines arrive chunk by chunk. CarryOver shifts word and unit numbers using
 * wordsBeforeChunk_, unitsEnded_ and wordsInOpenUnit_, which EndChunk advances after each chunk,
 * and Add applies the per-search-word quota. Finish runs once at the text's end and writes unit
 * sizes and shares of the text into the lines from firstLineOfText on. RemoveHitsWithinGap drops
 * lines too close to an earlier search word's line.
 */
#include "zudoverance_text_lines.h"

#include "kv_task_runner.h"
#include "zudoverance_holder.h"

#include <algorithm>

// ---------------------------------------------------------------------------
// The lines of one text

TTextLines::TTextLines(T_WholeLinewiseHolder& holder, bool jumpMode)
    : H(holder)
    , jumpMode_(jumpMode)
{
    // Finish touches only lines from this index on, so lines of earlier texts keep their counts.
    firstLineOfText = H.fZudoveranceList->Count();
    // At least one slot exists even with no search words, and each starts at -1000 until Add
    // records a word number.
    lastKeptWordOfSw.assign(size_t(std::max(1, H.fSWs.Count())), -1000);
}

void TTextLines::CarryOver(TZudoveranceEntry& line) const
{
    auto& b = line.fData.base;
    for (int u = 1; u < 5; ++u) {
        // Only a line in the chunk's first unit of a kind can continue a unit that was open before
        // the chunk. For example, 30 earlier words plus word 5 in the chunk gives 35.
        if (b.extras.unit_number[u] == 1)
            b.extras.word_in_unit[u] += wordsInOpenUnit_[u]; // the unit began in an earlier chunk
        // If 3 units of this kind ended in earlier chunks, the chunk's unit 1 becomes the text's
        // unit 4.
        b.extras.unit_number[u] += unitsEnded_[u];
    }
    b.extras.word_in_unit[0] = int32_t(wordsBeforeChunk_ + b.extras.word_in_unit[0]);
    b.word_num = int32_t(wordsBeforeChunk_ + b.word_num);
    b.filename_num_original = fCurrent_filenum;
}

void TTextLines::Add(std::unique_ptr<TZudoveranceEntry> line, int sw)
{
    TZudoveranceList& list = *H.fZudoveranceList;
    auto& b = line->fData.base;
    // This is recorded before the quota check, so a line refused below still updates the slot.
    if (size_t(sw) < lastKeptWordOfSw.size())
        lastKeptWordOfSw[size_t(sw)] = b.word_num;
    if (list.sws_found_counter.size() <= size_t(sw))
        list.sws_found_counter.resize(size_t(sw) + 1, 0);
    // The counter is raised and then lowered back on refusal. With hitsWantedPerSw 100, the 101st
    // line leaves the count at 100, sets sw_limit_reached, and is freed with its unique_ptr.
    if (++list.sws_found_counter[size_t(sw)] > H.fSettings.hitsWantedPerSw) {
        --list.sws_found_counter[size_t(sw)];
        list.sw_limit_reached = true;
        return;
    }
    ++H.fSWs[sw].found;
    if (jumpMode_) {
        b.extras = {};
        b.word_num = 0;
    }
    if (line->fData.HasTagPositions())
        list.fHasTagFileData = true;
    if (H.fSWs.Count() > 1 || H.MakeOptions.oneAtATime >= 0)
        line->SetSetText(H.fSWs[sw].typed);
    list.Add(std::move(line));
    ++lines_added;
}

void TTextLines::EndChunk(const TChunkUnits& units)
{
    int64_t wordsAtUnitStart[5] = {};
    // Each end gives a unit kind and a word count from the chunk's start. For example, an open
    // unit holding 30 words that ends at chunk word 20 records 50, and the next unit of that kind
    // starts at 20.
    for (const auto& [u, words] : units.ends) {
        unitWords_[u].push_back(wordsInOpenUnit_[u] + int32_t(words - wordsAtUnitStart[u]));
        ++unitsEnded_[u];
        wordsInOpenUnit_[u] = 0;
        wordsAtUnitStart[u] = words;
    }
    // Continuing that example, in a 100-word chunk the unit left open after word 20 carries 80
    // words into the next chunk.
    for (int u = 1; u < 5; ++u)
        wordsInOpenUnit_[u] += int32_t(units.words - wordsAtUnitStart[u]);
    wordsBeforeChunk_ += units.words;
}

void TTextLines::Finish()
{
    words_in_text = wordsBeforeChunk_;
    TZudoveranceList& list = *H.fZudoveranceList;
    // A unit still open at the text's end is counted too, unless it has no words.
    for (int u = 1; u < 5; ++u)
        if (wordsInOpenUnit_[u] > 0)
            unitWords_[u].push_back(wordsInOpenUnit_[u]);
    // Jump mode cleared the extras and word numbers in Add, so there is nothing to write back.
    if (jumpMode_)
        return;
    const auto finish = [&](int32_t from, int32_t to) {
        for (int32_t i = from; i < to; ++i) {
            auto& b = list.Entry(i)->fData.base;
            for (int u = 1; u < 5; ++u) {
                const int32_t number = b.extras.unit_number[u];
                // Unit numbers are 1-based indexes into unitWords_; a number out of range leaves
                // unit_words as it was.
                if (number >= 1 && size_t(number) <= unitWords_[u].size())
                    b.extras.unit_words[u] = unitWords_[u][size_t(number - 1)];
            }
            // A text of zero words gets no percentage, which avoids dividing by zero.
            if (words_in_text > 0) {
                b.percent_of_file = float(double(b.word_num) * 100.0 / double(words_in_text));
                b.has_percent = 1;
            }
        }
    };
    // A text of many lines has them written on every core allowed: each line
    // is met once, far in memory from the one before.
    const int32_t first = firstLineOfText, lines = std::max(0, list.Count() - first);
    const kv::TaskRunner runner(size_t(lines), false, H.MakeOptions.threads < 0 ? size_t(INT32_MAX) : kLinesPerThread);
    // Boundaries use 64-bit products. For example, 10 lines in 4 parts split at 0, 2, 5, 7 and 10.
    const size_t parts = runner.threads() == 1 ? 1 : runner.threads() * 4;
    runner.run(parts, [&](size_t part) {
        finish(first + int32_t(int64_t(lines) * int64_t(part) / int64_t(parts)),
            first + int32_t(int64_t(lines) * int64_t(part + 1) / int64_t(parts)));
    });
}

void TTextLines::RemoveHitsWithinGap(int32_t firstLineOfWord, const std::vector<int32_t>& earlierWords, int32_t gap)
{
    if (earlierWords.empty())
        return;
    // A sorted copy allows a binary search per line without changing the caller's vector.
    std::vector<int32_t> sorted = earlierWords;
    std::sort(sorted.begin(), sorted.end());
    TZudoveranceList& list = *H.fZudoveranceList;
    bool removed = false;
    for (int32_t i = firstLineOfWord; i < list.Count(); ++i) {
        const int32_t w = list.Entry(i)->fData.base.word_num;
        // An earlier word's line at most the gap before this one (or at it).
        auto it = std::upper_bound(sorted.begin(), sorted.end(), w);
        if (it != sorted.begin() && w - *(it - 1) <= gap) {
            const int sw = list.Entry(i)->fData.base.sw_number;
            if (size_t(sw) < list.sws_found_counter.size())
                --list.sws_found_counter[size_t(sw)];
            --H.fSWs[sw].found;
            list.Extract(i);
            --lines_added;
            removed = true;
        }
    }
    // The list is packed once, after the loop, and only if a line was taken out.
    if (removed)
        list.Pack();
}
