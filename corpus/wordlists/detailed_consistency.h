#pragma once
// Unit: detailed_consist_U (the detailed consistency list)
// The detailed-consistency list: several stored word lists compared word by
// word. One row per word holds its frequency in each list, the number of lists
// it occurs in (through the frequencies) and its total; beside it the relations
// list holds, for every unordered pair of lists, the word types they share and
// their Dice coefficient. T_WholeWordlistHolder::MakeDetailedConsistencyList
// makes both from stored word-list files (or zips of them); the holder stores
// them as a stored word list of kind 4.
//
// Stored form (TDetailedConsistencyList::SaveToStream), little-endian:
//   1. Int32 n, the number of word lists compared (0..kMaxDetailedConsistencyLists);
//   2. the corpus list stream (corpus_list_base.h); each entry: most_frequent_column,
//      lemma_count, n_files, row_total (Int32 each, 16 bytes), n Int32
//      frequencies, then the word as a pointer string in the list's text width;
//   3. 56 bytes of TDetConsistSettings: Int32 n again, then the hub's 52-byte
//      detailed-consistency settings (minimum total at byte 12, minimum number
//      of lists at byte 16 of the 56);
//   4. n Int32: the running words of each list;
//   5. the relations list: the corpus list stream (layout version at least 10),
//      each entry: Single relation (the Dice coefficient), Int32
//      word_type_matches, file1_Total, file2_total, then the two file names as
//      AStrings (kv::WriteAString).
// The layout version is raised to at least 22 before writing. Readers take the
// older layouts by the stored version: block 3 only from 11, block 4 only from
// 22, block 5 only from 10. Every count read is bounded by the bytes left, and
// the frequency arrays are sized from the n read, never from a global.
#include "corpus_list_base.h"

#include "kv_string_forms.h"
#include "kvhub7_records.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class T_WholeWordlistHolder;

// Layout versions of the detailed-consistency stream.
inline constexpr int32_t kDetConsistStreamVersion = 22; // written at least; running-word totals stored
inline constexpr int32_t kDetConsistSettingsVersion = 11; // first with the 56-byte settings block
inline constexpr int32_t kDetConsistRelationsVersion = 10; // first with the relations list
// The most word lists one detailed-consistency list compares (a stored count
// above it is refused as damaged).
inline constexpr int32_t kMaxDetailedConsistencyLists = 65535;
// n_files of a word whose number of texts cannot be known (lists made from the
// same texts, or joined entries of a list made from several texts).
inline constexpr int32_t kDetConsistUnknownTexts = INT32_MIN + 1;

// Small routines of the comparison.
namespace kv {
// A word's number of texts as a list gives it: at most 1 when the list was
// made from one text.
int32_t NFilesCorrected(int32_t n_files, bool basedOnOneText);
// Position of the unordered pair (i, j), i != j, of n items in an array of
// n(n-1)/2: the pairs (0,1), (0,2) .. (0,n-1), (1,2) .. in this order.
int32_t SingleArrayPosForXYValue(int32_t i, int32_t j, int32_t n);
// The number of unordered pairs of x + 1 items: x(x+1)/2.
int32_t SingleArrayLengthForXInterRelationships(int32_t x);
} // namespace kv

#pragma pack(push, 1)
// The fixed part of a row as stored (16 bytes).
struct TDetailedConsistencyFixed {
    int32_t most_frequent_column = 0; // 0: the list (from 0) where the word is relatively most frequent
    int32_t lemma_count = 0; // 4: total frequency of the entries joined to the word
    int32_t n_files = 0; // 8: texts behind the word over all lists; -999999 when unknown
    int32_t row_total = 0; // 12: the word's frequencies summed over the lists
};
// The fixed part of a relation as stored (16 bytes).
struct TInterFileRelationFixed {
    float relation = 0.0f; // 0: Dice coefficient
    int32_t word_type_matches = 0; // 4: word types in both lists
    int32_t file1_Total = 0; // 8: entries of the first list
    int32_t file2_total = 0; // 12: entries of the second list
};
// The settings as stored (56 bytes; the running-word totals follow apart).
struct TDetConsistSettings {
    int32_t n_lists = 0; // 0
    TDetailedConsistencySettings32 hub {}; // 4: minimum total at 12, minimum lists at 16
};
#pragma pack(pop)
static_assert(sizeof(TDetailedConsistencyFixed) == 16);
static_assert(sizeof(TInterFileRelationFixed) == 16);
static_assert(sizeof(TDetConsistSettings) == 56);

// One row: the fixed part, the frequencies (one per list) and the word.
struct TDetailedConsistency_rec {
    TDetailedConsistencyFixed fixed;
    std::vector<int32_t> freqs;
    QString w = QStringLiteral("");
};

// One pair of lists.
struct TInterFileRelation {
    TInterFileRelationFixed fixed;
    QString file1_name; // file names without folder
    QString file2_name;
};

class TDetailedConsistencyList;

class TDetailedConsistencyEntry : public TKVBaseListObject {
public:
    explicit TDetailedConsistencyEntry(TKVBaseDataClass* owner = nullptr);
    TDetailedConsistency_rec data;

    void ZeroTheDataRec() override { data = TDetailedConsistency_rec {}; }
    int32_t FrequencyNum() const override { return data.fixed.row_total; }
    QString MainWordOnly() const override { return data.w; }
    // Column 1 the word, 2 the total, 3 the texts, 4 the lemmas, 8 and up the
    // frequency in list column - 6 (grid columns 6.. hold the lists).
    QString GetAWordAsString(int column) const override;
    void SetAWordAsString(int column, const QString& word) override;
    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) const override;
    int32_t MainNTexts() const override { return data.fixed.n_files; }
    int32_t MainWordFrequency() const override { return data.fixed.row_total; }

private:
    TDetailedConsistencyList* dcList() const;
};

class TDetailedConsistencyRelationsEntry : public TKVBaseListObject {
public:
    explicit TDetailedConsistencyRelationsEntry(TKVBaseDataClass* owner = nullptr);
    TInterFileRelation data;

    void ZeroTheDataRec() override { data = TInterFileRelation {}; }
    int32_t FrequencyNum() const override { return data.fixed.word_type_matches; }
    QString MainWordOnly() const override { return data.file1_name; }
    QString GetAWordAsString(int column) const override;
    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) const override;
};

// Sort kinds of the detailed-consistency list.
enum detailed_consistency_sort_system : int {
    dc_alphabetical = 0,
    dc_case_sensitive = 1,
    dc_reverse_alphabetical = 2,
    dc_word_length = 3,
    dc_n_files = 4,
    dc_total = 5,
    dc_freq = 6,
    dc_category = 7,
    dc_lemmas = 8,
};
// The sort a grid column asks for: 2 total, 3 texts, 4 lemmas, 5 set, 6 and up
// a list's frequency, anything else alphabetical.
int IntegerToDCSort(int column);

// Sort kinds of the relations list.
enum TRelationsSortKind : int {
    rs_file1 = 0,
    rs_file1_total = 1,
    rs_file2 = 2,
    rs_file2_total = 3,
    rs_matches = 4,
    rs_relation = 5,
    rs_set = 6,
};

class TDetailedConsistencyRelationsList : public TKVBaseLemmaMatchCapableList {
public:
    TDetailedConsistencyRelationsList(TKVBaseHolder* APatrao, int32_t signature);

    int32_t square_n = 0; // the number of lists paired

    TDetailedConsistencyRelationsEntry* Entry(int32_t row) const;
    // Empties the list and makes one empty entry per unordered pair of n lists.
    void MakePairs(int32_t n);
    // The entry of the pair (i, j), nullptr when there is none.
    TDetailedConsistencyRelationsEntry* Pair(int32_t i, int32_t j) const;

    // Columns: 0 row number, 1 first list's name, 2 its entries, 3 second list's
    // name, 4 its entries, 5 shared word types, 6 Dice coefficient, 7 set.
    TGrid_data_rec DrawgridDataRec(int column, int32_t row, int gridAlternative) const override;
    int HeaderColumnToSortNeeded(int level, int column) const override;
    int PredefinedSetColumnNumber() const override { return 7; }
    int CompareWithBase(const TKVBaseListObject& entry, int level) const override;
    double NumericalData(int column, int32_t row) const override;
    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) override;
    void Set1Sort(int level, int kind) override;
    void SetSortSettingsToDefault(bool clearing) override;
    void SetUpGridHeadings();
};

class TDetailedConsistencyList : public TKVBaseLemmaMatchCapableList {
public:
    TDetailedConsistencyList(TKVBaseHolder* APatrao, int32_t signature);
    ~TDetailedConsistencyList() override;

    // ---- Fields ----
    bool has_col_totals = false;
    std::unique_ptr<TDetailedConsistencyRelationsList> fDetailedConsistencyRelationsList;
    int32_t current_dc_freqnum[3] = {}; // the list each sort level sorts by (dc_freq)
    TDetConsistSettings DetConsistSettings {};
    std::vector<int32_t> list_running_words; // running words of each list
    std::vector<int32_t> Column_totals; // column totals of each list's column
    std::vector<QString> list_headings; // column heading of each list (its file name without extension)
    bool showing_percentages = false; // list cells show shares instead of frequencies
    bool NTextsChecked = false; // no two lists were made from the same text

    // The number of lists compared: the length of every row's frequencies.
    int32_t NumberOfLists() const { return DetConsistSettings.n_lists; }
    void SetNumberOfLists(int32_t n);

    TDetailedConsistencyEntry* Entry(int32_t row) const;

    // ---- Overridden operations ----
    bool DoASort(int ATrueCol, int32_t start, int32_t finish) override;
    int32_t Find_Word(const QString& w) const override;
    using TKVBaseLemmaMatchCapableList::Find_Word;
    TCloudDatum GetNextCloudDatum() override;
    int HeaderColumnToSortNeeded(int level, int ATrueCol) const override;
    double NumericalData(int ATrueCol, int32_t ARow) const override;
    int PredefinedSetColumnNumber() const override { return 5; }
    bool ReadFromStream(kv::StreamReader& r) override;
    bool Remove(int32_t index) override;
    void Set1Sort(int level, int kind) override;
    bool SaveToStream(kv::StreamWriter& w) override;
    int CompareWithBase(const TKVBaseListObject& entry, int level) const override;
    void SetSortSettingsToDefault(bool clearing) override;
    void ComputeColumnTotals(int column) override;
    // Columns: 0 row number, 1 word, 2 total, 3 texts, 4 lemmas, 5 set, 6.. the
    // cell of each list (ListCell; a share is marked as one, of tokens), the
    // list where the word is relatively most frequent marked "*".
    TGrid_data_rec DrawgridDataRec(int column, int32_t row, int gridAlternative) const override;
    void EnsureAlphabeticalAscendingSort() override;

    // ---- Own operations ----
    // Per row: the total of its frequencies and the list where it is relatively
    // most frequent (relative to that list's column total when above 0; the
    // first list wins a tie). Computed in 64 bits.
    void FinalUpdate(int32_t files);
    // A copy of a row's record (empty for a row outside the list).
    TDetailedConsistency_rec DetailedConsistencyData(int32_t ARow) const;
    // Sorts every row again, after a change of language (newLCID, 0 to keep it)
    // by the sort a grid column asks for.
    void CompleteResort(uint32_t newLCID, int ATrueCol);
    // The grid headings: the base columns, then one per list.
    void SetUpGridHeadings();
    // The list columns' headings show two decimals while their cells show
    // shares (showing_percentages or column totals), else none; call after
    // changing showing_percentages.
    void SetListColumnDecimals();
    // The three sort levels at once, each by the sort its grid column asks for
    // (IntegerToDCSort): a list's column sorts that level by the list's
    // frequencies, and the word column by alph_type (dc_alphabetical,
    // dc_case_sensitive or dc_reverse_alphabetical; any other value gives
    // dc_alphabetical).
    void SetThreeSorts(int alph_type, int main, int second, int third);

    // What the cell of list k (from 0) shows for a row: the frequency; when the
    // list has column totals and that column's is above 0, the frequency as a
    // percentage of it; else, when showing_percentages, a share of the list's
    // running words (or of the row total when those are unknown), per 100 or
    // per million as the hub's GetDisplayWordsPerMillion says; not applicable
    // where there is no list k or nothing to share.
    struct TListCell {
        double value = kNotApplicable;
        bool share = false; // a share, not a count
        int32_t perMillion = 0; // the share is per million (GetDisplayWordsPerMillion's kind)
    };
    TListCell ListCell(const TDetailedConsistencyEntry& e, int k) const;

private:
    int compareEntries(
        const TDetailedConsistencyEntry& a, const TDetailedConsistencyEntry& b, int level) const;
    int32_t cloudCursor_ = 0;
};
