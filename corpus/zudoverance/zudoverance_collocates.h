#pragma once
// Collocates of a zudoverance (list kind 5): the words within the collocate
// horizons around the hit, counted per span position, per search word or with
// the search words merged, kept when they pass the minimum frequency, number
// of texts and length; then scored against a reference word list with the
// eleven association measures of the statistics unit.
//
//   TCollocateFilters f; f.minimumFrequency = 2;
//   ComputeCollocates(holder, f);                       // fills holder's list
//   ComputeCollocateAssociationScores(list, lookup, size, spans, details);
//
// Stored form in docs/formats.md ("Zudoverance collocates").
#include "work_derived.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class T_WholeLinewiseHolder;

#pragma pack(push, 1)
// The stored numeric part of one collocate (272 bytes; the string and count
// slots at 28..47 and 68..71 are written as zero and kept apart).
struct TCollocateEntryRec32 {
    float old_association; // 0
    int32_t highest; // 4
    int32_t total; // 8
    int32_t left_total; // 12: positions below the hit
    int32_t right_total; // 16
    int32_t n_texts; // 20
    int32_t sw_number; // 24: -2 merged, -99 a lemmatised centre word
    uint8_t slots28[20]; // 28
    int32_t lemma_total; // 48
    int32_t lemma_left_total; // 52
    int32_t lemma_right_total; // 56
    int32_t lemma_n_texts; // 60
    int32_t lemma_highest; // 64
    uint8_t slot68[4]; // 68
    uint8_t is_lemmatised; // 72
    uint8_t pad73[7]; // 73
    float scores[11]; // 80: in the order of the association measures
    uint8_t spare[148]; // 124
};
#pragma pack(pop)
static_assert(sizeof(TCollocateEntryRec32) == 272);
static_assert(offsetof(TCollocateEntryRec32, lemma_total) == 48);
static_assert(offsetof(TCollocateEntryRec32, is_lemmatised) == 72);
static_assert(offsetof(TCollocateEntryRec32, scores) == 80);

// The version written; versions from 13 on are read (fields of 13 included).
inline constexpr int32_t kCollocateListVersion = 23;

class TCollocateEntry : public TKVBaseListObject {
public:
    explicit TCollocateEntry(TKVBaseDataClass* owner = nullptr);
    TCollocateEntryRec32 rec {};
    QString word;
    QString prefix_or_tag;
    QString suffix;
    QString search_word;
    int32_t first_position = 45; // span position of counts[0]
    std::vector<int32_t> counts;
    std::vector<int32_t> lemma_counts;

    // The count at span position p (0 outside the counted span).
    int32_t CountAt(int p) const;
    QString GetAWordAsString(int column) const override;
    void SetAWordAsString(int column, const QString& w) override;
    QString MainWordAsPointer() const override { return word; }
    QString MainWordOnly() const override { return word; }
    int32_t FrequencyNum() const override { return rec.total; }
    int32_t MainWordFrequency() const override { return rec.total; }
    float GetAValueAsSingle(int column) const override;
    void ZeroTheDataRec() override;
    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) const override;
};

class TCollocateList : public TKVBaseLemmaMatchCapableList {
public:
    TCollocateList(TKVBaseHolder* holder, int32_t signature);
    TCollocateEntry* Entry(int32_t i) const;
    // The horizons counted: first and last span position (the holder sets
    // them from its collocate span before reading).
    int first_position = 45;
    int last_position = 55;
    bool saved_relationships_computed = false;
    int CompareWithBase(const TKVBaseListObject& entry, int level) const override;
    void SetSortSettingsToDefault(bool clearing) override;
    double NumericalData(int column, int32_t row) const override;
    // Row row (from 0): 0 its number; 1 the word (with its prefix or tag and
    // suffix); 2 the search word; 3-13 the scores, shown once scores exist; 14
    // the category; 15 the texts as a percentage of the texts with a hit, 16
    // the total as a percentage of the lines, 17 and 18 the left and right
    // totals and from 19 on the count at each position of the span as
    // percentages of the total (a zero count empty, the highest emphasised).
    // An entry with joined lemmas shows its lemma figures in 15 on, as counts.
    TGrid_data_rec DrawgridDataRec(int column, int32_t row, int gridAlternative) const override;
    bool SaveToStream(kv::StreamWriter& w) override;
    bool ReadFromStream(kv::StreamReader& r) override;
};

struct TCollocateFilters {
    int32_t minimumFrequency = 1; // total over the span, >=
    int32_t minimumTexts = 1; // texts the collocate occurs in, >=
    int32_t minimumLength = 1; // characters of the word, >=
    bool mergeSearchWords = false;
    bool keepNumbers = false; // else a word with a digit counts as "#"
};

// Counts the collocates of the holder's lines (deleted lines left out) into
// its collocate list, sorted by total, highest first; stop-list words are left
// out when the hub wants the stop list (LoadStopListIfWanted). Answers whether any
// collocate was kept; sets work_done.Collocates_computed.
bool ComputeCollocates(T_WholeLinewiseHolder& holder, const TCollocateFilters& filters);

// What a scoring run answers: 0, or 4700 when the only search word is not in
// the reference list; scored = collocates given scores.
struct TCollocateScoringResult {
    int32_t error = 0;
    int32_t scored = 0;
    QString detailsFile; // the name written, "" when none
    QString problem; // why the details file was not written
};

// Reference frequency of a word (or phrase); 0 or less: not in the list.
using TReferenceFrequency = std::function<int64_t(const QString& word)>;

// Scores every collocate against a reference corpus of corpusSize tokens
// (spans: left and right horizons). A collocate or search word missing from
// the reference keeps its scores at the not-applicable value. With a details
// name, its extension becomes ".details.txt" and every scored pair is written
// there (UTF-16, TAB-separated) atomically; an existing file is replaced only
// when overwrite is true.
TCollocateScoringResult ComputeCollocateAssociationScores(TCollocateList& list, const TReferenceFrequency& reference,
    int64_t corpusSize, int left, int right, const QString& detailsName = {}, bool overwrite = false);

// A file name made from a word: no path separator, no control character, no
// "..", never empty.
QString FileNameFromWord(const QString& word);

// For each word, computes the scores of that word's collocates through
// makeFor (which fills the holder for one search word) and writes
// "<folder>/<word>.txt" with one scored collocate per line. Answers the files
// written; an existing file is not replaced unless overwrite is true.
QStringList ComputeCollocatesForWordList(const QStringList& words,
    const std::function<bool(const QString& word, T_WholeLinewiseHolder*& holder)>& makeFor,
    const TCollocateFilters& filters, const TReferenceFrequency& reference, int64_t corpusSize,
    const QString& folder, bool overwrite, QStringList* refused = nullptr);
