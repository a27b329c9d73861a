#pragma once
// Patterns of a zudoverance (TPatternsList, list kind 14): for each of the
// eleven positions 45..55 around the hit, the words found there ranked by how
// often they occur. Row n holds, for every position, its n-th most frequent
// word and that word's frequency (empty when the position has fewer words).
//
//   ComputePatterns(holder);               // fills holder.fPatternsList
//   holder.fPatternsList->PatternData(0);  // the most frequent word per position
//
// A word is kept when it is longer than the settings' minimum pattern length
// (byte 1738) and reaches the minimum pattern frequency (UInt16 at 1742), and,
// when the hub wants the stop list for the running tool (loaded through
// LoadStopListIfWanted, which sets byte 1731), is not a stop word.
// Stored form in docs/formats.md ("Zudoverance patterns").
#include "corpus_list_base.h"
#include "zudoverance_entry.h"
#include "zudoverance_row_blocks.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class T_WholeLinewiseHolder;

inline constexpr int kPatternPositions = kv::kFixedSpanLast - kv::kFixedSpanFirst + 1; // 11

// A row as a whole, its words spelt out.
struct TPatternEntryRec {
    std::array<int32_t, kPatternPositions> freqs {}; // positions 45..55
    std::array<QString, kPatternPositions> ws; // positions 45..55
    int32_t sw_number = 0;
};

// The words pattern rows read theirs from: word k (from 1) at
// units[ends[k - 1] .. ends[k]); word 0 is the null string (a position with
// no word). The words of a count are held once for all its rows, not once a
// row and position; a row read from a stored list, or changed, has a set of
// its own. Shared by the rows that read from it (counted references, taken
// and given back on any thread); it goes with the last of them.
class TPatternWords {
public:
    // ends[0] is 0; ends[k] where word k ends in units.
    TPatternWords(std::vector<char16_t> units, std::vector<uint32_t> ends);
    TPatternWords(const TPatternWords&) = delete;
    TPatternWords& operator=(const TPatternWords&) = delete;
    // Word k of this set (0: the null string; an empty one stays empty, not null).
    QString Word(uint32_t k) const;
    // Word k as a view of this set's units (kept while the set is).
    QString Viewed(uint32_t k) const;
    uint32_t Count() const { return uint32_t(ends_.size()); }
    void Hold(uint32_t n = 1) const noexcept { refs_.fetch_add(n, std::memory_order_relaxed); }
    void Release(uint32_t n = 1) const noexcept
    {
        if (refs_.fetch_sub(n, std::memory_order_acq_rel) == n)
            delete this;
    }

private:
    ~TPatternWords() = default;
    std::vector<char16_t> units_;
    std::vector<uint32_t> ends_;
    mutable std::atomic<uint32_t> refs_ { 0 };
};

// A list holds a row for every word at its most varied position: made many
// to a block.
class TPatternEntry : public TKVBaseListObject, public kv::TMadeInBlocks<TPatternEntry> {
public:
    explicit TPatternEntry(TKVBaseDataClass* owner = nullptr);
    TPatternEntry(const TPatternEntry&) = delete;
    TPatternEntry& operator=(const TPatternEntry&) = delete;
    ~TPatternEntry() override;
    // Position 45 + p's word (null when the position has none) and its frequency.
    QString Word(size_t p) const;
    int32_t Frequency(size_t p) const { return freqs_[p]; }
    int32_t SearchWordNumber() const { return sw_number_; }
    // The row as a whole.
    TPatternEntryRec Rec() const;
    // Reads its words from `words`, position 45 + p's as word numbers[p],
    // taking over a hold the caller took for it; the frequencies as given.
    void ReadFrom(const TPatternWords& words, const std::array<uint32_t, kPatternPositions>& numbers,
        const std::array<int32_t, kPatternPositions>& freqs);
    // Columns 1..11: positions 45..55 (55..45 for a right-to-left language).
    QString GetAWordAsString(int column) const override;
    // Columns 1..11 are always positions 45..55.
    void SetAWordAsString(int column, const QString& word) override;
    float GetAValueAsSingle(int column) const override;
    void ZeroTheDataRec() override;
    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) const override;

private:
    // Words of its own from now on: these.
    void Own(const std::array<QString, kPatternPositions>& ws);
    std::array<int32_t, kPatternPositions> freqs_ {};
    std::array<uint32_t, kPatternPositions> numbers_ {};
    int32_t sw_number_ = 0;
    const TPatternWords* words_ = nullptr;
};

// The version written; version 10 and lower carry no search-word number.
inline constexpr int32_t kPatternsListVersion = 11;

class TPatternsList : public TKVBaseLemmaMatchCapableList {
public:
    TPatternsList(TKVBaseHolder* holder, int32_t signature);
    TPatternEntry* Entry(int32_t i) const;
    TPatternEntryRec PatternData(int32_t row) const;
    // The span position grid column c (1..11) shows.
    int PositionOfColumn(int column) const;
    bool CloudDataNeedsSorting() const override { return true; }
    // Grid row row (from 1): column 0 the row, 1..11 the frequency at the
    // column's position, from 12 on the category's value.
    double NumericalData(int column, int32_t row) const override;
    // Row row (from 0): column 0 its number; 1..11 the word at the column's
    // position as text, carrying its frequency as the value when above 0.
    TGrid_data_rec DrawgridDataRec(int column, int32_t row, int gridAlternative) const override;
    // The cloud column (1..11) whose words GetOneCloudDatum and GetNextCloudDatum give.
    int cloudColumn = 6;
    TCloudDatum GetOneCloudDatum(int32_t index) const override;
    TCloudDatum GetNextCloudDatum() override;
    bool SaveToStream(kv::StreamWriter& w) override;
    bool ReadFromStream(kv::StreamReader& r) override;

private:
    int32_t cloudCursor_ = 0;
};

// Fills the holder's patterns list from its lines (deleted lines left out).
// Answers whether the list is not empty; sets work_done.Patterns_computed.
bool ComputePatterns(T_WholeLinewiseHolder& holder);
