#pragma once
// Collocates of a zudoverance (list kind 5): the words within the collocate
// horizons around the hit, counted per span position, per search word or with
// the search words merged, kept when they pass the minimum frequency, number
// of texts and length; then scored against a reference word list with the
// eleven association measures of the statistics unit.
//
//   ComputeCollocates(holder);                          // with its own settings
//   holder.REComputeCollocateAssociation("ref.lst", details, result);
//
// Stored form in docs/formats.md ("Zudoverance collocates").
#include "corpus_statistics.h"
#include "result_holder.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <functional>
#include <memory>
#include <vector>

class T_WholeLinewiseHolder;

#pragma pack(push, 1)
// The stored numeric part of one collocate (272 bytes): its figures, then
// bytes that are zero unless a file held something there. The string and
// count slots at 28..47 and 68..71 are written as zero.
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
static_assert(offsetof(TCollocateEntryRec32, spare) == 124);

// The figures every collocate has, as an entry keeps them (those of its
// stored record at bytes 4-27 and 72). The rest of the record is kept apart:
// the scores (TCollocateScores), and what few entries have (TCollocateExtras).
struct TCollocateFigures {
    int32_t highest;
    int32_t total;
    int32_t left_total; // positions below the hit
    int32_t right_total;
    int32_t n_texts;
    int32_t sw_number; // -2 merged, -99 a lemmatised centre word
    uint8_t is_lemmatised;
};
static_assert(sizeof(TCollocateFigures) == 28);

// The figures of a head word and the entries joined under it (stored bytes
// 48-67), once lemmas are joined.
struct TCollocateLemmaFigures {
    int32_t total;
    int32_t left_total;
    int32_t right_total;
    int32_t n_texts;
    int32_t highest;
};

// The association scores of a collocate, one a measure, in the order of the
// measures (stored bytes 80-123): not applicable until set. Made when one is
// set, as a list is scored only when asked to be.
class TCollocateScores {
public:
    static constexpr size_t kCount = 11;
    float operator[](size_t k) const { return held_ ? (*held_)[k] : kNone; }
    void Set(size_t k, float score);
    void Clear() { held_.reset(); }

private:
    static constexpr float kNone = float(kNotApplicable);
    std::unique_ptr<std::array<float, kCount>> held_;
};

// The counts of a collocate, one a span position: those of the default span
// (11 positions) held in the entry itself, more in memory of their own. A list
// holds hundreds of thousands of entries, each with its counts: one
// allocation fewer each.
class TCollocateCounts {
public:
    using value_type = int32_t;
    using iterator = int32_t*;
    using const_iterator = const int32_t*;
    static constexpr size_t kHeld = 11;

    TCollocateCounts() = default;
    TCollocateCounts(std::initializer_list<int32_t> v) { assign(v.begin(), v.end()); }
    TCollocateCounts(const std::vector<int32_t>& v) { assign(v.data(), v.data() + v.size()); }
    TCollocateCounts(const TCollocateCounts& o) { assign(o.begin(), o.end()); }
    TCollocateCounts& operator=(const TCollocateCounts& o)
    {
        if (this != &o)
            assign(o.begin(), o.end());
        return *this;
    }
    ~TCollocateCounts() { release(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    int32_t* data() { return size_ > kHeld ? far() : held_; }
    const int32_t* data() const { return size_ > kHeld ? far() : held_; }
    int32_t* begin() { return data(); }
    int32_t* end() { return data() + size_; }
    const int32_t* begin() const { return data(); }
    const int32_t* end() const { return data() + size_; }
    int32_t& operator[](size_t i) { return data()[i]; }
    int32_t operator[](size_t i) const { return data()[i]; }
    void clear() { assign(nullptr, nullptr); }
    // The counts [from, to).
    void assign(const int32_t* from, const int32_t* to);
    // n counts: those held, then zeros.
    void resize(size_t n);
    std::vector<int32_t> ToVector() const { return { begin(), end() }; }
    friend bool operator==(const TCollocateCounts& a, const TCollocateCounts& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const TCollocateCounts& a, const std::vector<int32_t>& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    int32_t* far() const
    {
        int32_t* p;
        std::memcpy(&p, held_, sizeof p);
        return p;
    }
    void release();
    // Counts up to kHeld, else (in its first bytes) where they are.
    alignas(8) int32_t held_[kHeld] {};
    uint32_t size_ = 0;
};
static_assert(sizeof(TCollocateCounts) == 48);

// What few entries have: an affix or tag, a set column's category, lemma
// figures and counts, and what only a list read from a file may hold (an old
// list's score, stored bytes 73-79 and 124-271). Kept apart, made when one of
// them is set.
struct TCollocateExtras {
    QString prefix_or_tag;
    QString suffix;
    std::vector<int32_t> lemma_counts;
    int32_t category_colour = -1;
    int32_t category_number = 0;
    TCollocateLemmaFigures lemma {};
    float old_association = 0.0f; // stored byte 0
    uint8_t pad73[7] {};
    // Bytes 124-271, when read with something other than zeros there.
    std::unique_ptr<std::array<uint8_t, sizeof(TCollocateEntryRec32::spare)>> spare;
};

// The version written; versions from 13 on are read (fields of 13 included).
inline constexpr int32_t kCollocateListVersion = 23;

class TCollocateEntry : public TKVBaseListObject {
public:
    explicit TCollocateEntry(TKVBaseDataClass* owner = nullptr);
    // (The word, whether there are extras and the figures a sort reads most
    // lie in the entry's first 64 bytes: a sort of many rows reads them in one
    // look-up of memory a row.)
    QString word;

private:
    std::unique_ptr<TCollocateExtras> extras_;

public:
    TCollocateFigures rec {};
    int16_t first_position = 45; // span position of counts[0]

private:
    // Without extras: which of the prefix and suffix is empty rather than none.
    static constexpr uint8_t kEmptyPrefix = 1, kEmptySuffix = 2;
    uint8_t emptyAffixes_ = 0;

public:
    TCollocateScores scores;
    QString search_word;
    TCollocateCounts counts;

    // The text before the word or its tag (part of the collocate), the text
    // after it: a null string when none was set.
    const QString& PrefixOrTag() const { return extras_ ? extras_->prefix_or_tag : emptyText(kEmptyPrefix); }
    void SetPrefixOrTag(const QString& p);
    const QString& Suffix() const { return extras_ ? extras_->suffix : emptyText(kEmptySuffix); }
    void SetSuffix(const QString& s);
    // With joined lemmas: per position, summed.
    const std::vector<int32_t>& LemmaCounts() const;
    void SetLemmaCounts(std::vector<int32_t> counts);
    // The set column's category from the collocate's tag: its colour
    // (0x00BBGGRR, -1 none) and the tag's number (0 none).
    int32_t CategoryColour() const { return extras_ ? extras_->category_colour : -1; }
    int32_t CategoryNumber() const { return extras_ ? extras_->category_number : 0; }
    void SetCategory(int32_t colour, int32_t number);

    // The count at span position p (0 outside the counted span).
    int32_t CountAt(int p) const;
    // The lemma count at span position p.
    int32_t LemmaCountAt(int p) const;
    QString GetAWordAsString(int column) const override;
    void SetAWordAsString(int column, const QString& w) override;
    QString GetAPrefixAsString(int column) const override { return column == 1 ? PrefixOrTag() : QString(); }
    void SetAPrefixAsString(int column, const QString& p) override;
    QString GetASuffixAsString(int column) const override { return column == 1 ? Suffix() : QString(); }
    void SetASuffixAsString(int column, const QString& s) override;
    QString MainWordAsPointer() const override { return word; }
    QString MainWordOnly() const override { return word; }
    QString MainWordPrefix() const override { return PrefixOrTag(); }
    QString MainWordSuffix() const override { return Suffix(); }
    int32_t MainNTexts() const override { return rec.n_texts; }
    int32_t FrequencyNum() const override { return rec.total; }
    int32_t MainWordFrequency() const override { return rec.total; }
    int32_t MainWordLength() const override { return int32_t(PrefixOrTag().size() + word.size() + Suffix().size()); }
    float GetAValueAsSingle(int column) const override;
    void ZeroTheDataRec() override;
    // Zeroes the lemma figures (bytes 48-67) and the lemma counts.
    void ClearLemmaData();
    // The lemma figures (zero unless lemmas were joined).
    const TCollocateLemmaFigures& LemmaFigures() const { return extras_ ? extras_->lemma : kNoLemmaFigures; }
    void SetLemmaFigures(const TCollocateLemmaFigures& figures);
    // An old list's single score (stored byte 0), 0 when none.
    float OldAssociation() const { return extras_ ? extras_->old_association : 0.0f; }
    void SetOldAssociation(float score);
    // The whole stored record: the figures and the spare bytes.
    TCollocateEntryRec32 Record() const;
    // Takes the figures and spare bytes of a record (its string and count
    // slots, bytes 28-47 and 68-71, are not kept).
    void SetRecord(const TCollocateEntryRec32& record);
    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) const override;

private:
    static constexpr TCollocateLemmaFigures kNoLemmaFigures {};
    static inline const QString kNoText {};
    static inline const QString kEmptyText = QStringLiteral("");
    const QString& emptyText(uint8_t affix) const { return (emptyAffixes_ & affix) != 0 ? kEmptyText : kNoText; }
    TCollocateExtras& extras();
    void setAffix(uint8_t affix, const QString& text);
    // Lists of version 10 and older: bytes 0-19, the word, the counts, then
    // the search-word number and the texts as the stored settings say.
    bool readOldLayout(kv::StreamReader& r, const class TCollocateList* l, TCollocateEntryRec32& record);
};
// (A list holds hundreds of thousands: each made in fresh memory.)
static_assert(sizeof(TCollocateEntry) <= 160);

// Sort kinds of the collocate list (Set1Sort, low 7 bits).
enum TCollocateSortKind : int {
    csk_word = 0,
    csk_capital = 1, // whether the word begins with a capital
    csk_search_word = 2,
    csk_score0 = 3, // 3-13: association score 0-10
    csk_category = 14,
    csk_texts = 15,
    csk_total = 16,
    csk_left = 17,
    csk_right = 18,
    csk_position = 19, // the count at Current_CollocFreqnum
    csk_reversed = 20, // the word read from its end
    csk_length = 21,
};

// Grid columns: 0 row, 1 word, 2 search word, 3-13 scores, 14 the set
// column, 15 texts, 16 total, 17 left, 18 right, then the span positions.
inline constexpr int kCollocateSetColumn = 14;
inline constexpr int kCollocateFirstCountColumn = 19;
// A position that is no count column (ColToSpan).
inline constexpr int kNoSpanPosition = 102;

class TCollocateList : public TKVBaseLemmaMatchCapableList {
public:
    TCollocateList(TKVBaseHolder* holder, int32_t signature);
    TCollocateEntry* Entry(int32_t i) const;
    // The horizons counted: first and last span position
    // (ComputeLeftAndRightSpan takes them from the holder's settings).
    int first_position = 45;
    int last_position = 55;
    bool saved_relationships_computed = false;
    // Read from a list saved before April 2016, whose one score lay at byte 0.
    bool saved_relations_computed_before21_04_16 = false;
    // The score slot an old list's value moves into: the hub's chosen
    // association measure (key-words database settings), taken when reading.
    int old_association_slot = 0;
    // The count column being sorted (an index into the span; sort kind 19).
    mutable int Current_CollocFreqnum = 0;
    bool current_has_set_column = true;
    // Set once lemmas were joined and an entry carries lemma figures.
    bool lemma_frequencies_in_use = false;
    // What word clouds measure (GetNextCloudDatum): 16 the total.
    int cloud_kind = csk_total;
    // Search words that gave collocates, in the order met.
    QStringList sws_found;

    // The horizons from the holder's collocate span.
    void ComputeLeftAndRightSpan();
    // A copy of the row's record.
    TCollocateEntryRec32 CollocateData(int32_t row) const;
    // The span position of a count column of the row, kNoSpanPosition when
    // the column is none (main: the entry's own counts, else its lemma counts).
    int ColToSpan(int column, int32_t row, bool main) const;
    // The lemma figure of a column (15-18 and the counts), 0 when none.
    int32_t LemmaFrequencies(int column, int32_t row) const;
    // Sorts every row by the current sort state (the grid column recorded).
    void CompleteResort(int column);
    // The standard headings; columns 3-13 shown only once scores exist and
    // column 2 only with more than one search word.
    void SetUpGridHeadings();
    void ShowAssociationColumns(bool shown);

    // A sort by word (and figures) first places the words, prefixes and
    // suffixes in the collator's order once, on every counting thread, and then
    // sorts the places and figures alone.
    bool DoASort(int ATrueCol, int32_t start, int32_t finish) override;
    int CompareWithBase(const TKVBaseListObject& entry, int level) const override;
    int HeaderColumnToSortNeeded(int level, int column) const override;
    void SetSortSettingsToDefault(bool clearing) override;
    void SetSecondSortAsWordSort() override { Set1Sort(1, csk_word); }
    int PredefinedSetColumnNumber() const override { return kCollocateSetColumn; }
    int32_t Cumulative_distinguisher() const override { return -1; }
    bool CloudDataNeedsSorting() const override { return cloud_kind != csk_total; }
    TCloudDatum GetOneCloudDatum(int32_t index) const override;
    TCloudDatum GetNextCloudDatum() override;
    // Every head word's lemma figures from itself and the entries joined
    // under it; lemma_frequencies_in_use when any has some.
    void DoPostJoinOrUnjoiningOperation() override;
    // Joins, under each entry whose word is a head of the loaded lemma list
    // (case ignored), the entries of its forms with the same search word.
    void CheckLemmas(bool adjusting_frequencies_and_zapping) override;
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
    // Versions 23 and later as written; 11-22 and the old layout of 10 and
    // older read too (an old list's single score moved into its slot).
    bool ReadFromStream(kv::StreamReader& r) override;

private:
    mutable int32_t cloudCounter_ = 0;
};

struct TConcSettingsRec32;

struct TCollocateFilters {
    int32_t minimumFrequency = 1; // total over the span, >=
    int32_t minimumTexts = 1; // texts the collocate occurs in, >=
    int32_t minimumLength = 1; // characters of the word, >=
    bool mergeSearchWords = false;
    bool keepNumbers = false; // else a word with a digit counts as "#"
};

// Whether collocates, clusters and patterns count a zudoverance's words in
// capitals: unless its own settings count its lines as they stand (byte 1778,
// kept in its .cnc, so that a stored zudoverance recounts alike whatever the
// hub's word-list settings are now).
bool ZudoveranceCountsInCapitals(const T_WholeLinewiseHolder& h);

// The filters a zudoverance's settings hold (kvhub7_conc_statistics.h;
// numbers kept as the text settings say).
TCollocateFilters CollocateFiltersOf(const T_WholeLinewiseHolder& holder);
void StoreCollocateFilters(TConcSettingsRec32& settings, const TCollocateFilters& filters);

// Counts the collocates of the holder's lines (deleted lines left out) into
// its collocate list, sorted by total, highest first (then by word); the
// filters are kept in the holder's settings. A collocate is a word with its
// prefix or tag; its tag's saved-tag category fills the set column. With a
// lemma list in use, search words are merged and lemmas joined, and a
// lemmatised search word's own position is always entered (search-word number
// -99). Stop-list words are left out when the hub wants the stop list
// (LoadStopListIfWanted). Words are counted in capitals unless the hub's word
// lists are case-sensitive (so they match a reference word list). Answers
// whether any collocate was kept; sets work_done.Collocates_computed.
bool ComputeCollocates(T_WholeLinewiseHolder& holder, const TCollocateFilters& filters);
// The same with the holder's own settings.
bool ComputeCollocates(T_WholeLinewiseHolder& holder);

// What a scoring run answers: 0, or 4700 when the only search word is not in
// the reference list; scored = collocates given scores.
// What the holder's REComputeCollocateAssociation answers.
struct TCollocateAssociationResult {
    int32_t error = 0; // 4700: the only search word is not in the reference list
    bool computed = false; // scores were computed
    QString problem; // why not, or why the details file was not written
};

struct TCollocateScoringResult {
    int32_t error = 0;
    int32_t scored = 0;
    QString detailsFile; // the name written, "" when none
    QString detailsBackup; // where the file it replaced was kept, "" when none
    QString problem; // why the details file was not written
};

// Reference frequency of a word (or phrase); 0 or less: not in the list.
using TReferenceFrequency = std::function<int64_t(const QString& word)>;

struct TCollocateScoringOptions {
    int left = 5; // horizons, for the scores that use them and the details heading
    int right = 5;
    QString detailsName; // "" none
    bool overwrite = false;
    // The grid column whose value is the joint frequency: 16 the total, 15
    // the texts, 17 and 18 the left and right totals, 19 on a position.
    int jointColumn = 16;
    // The frequency of a search word holding a blank that the reference does
    // not know (0 or less: not found); may be empty.
    TReferenceFrequency phraseFrequency;
};

// Scores every collocate against a reference corpus of corpusSize tokens
// (spans: left and right horizons). A collocate or search word missing from
// the reference keeps its scores at the not-applicable value. With a details
// name, its extension becomes ".details.txt" and every scored pair is written
// there (UTF-16, TAB-separated) atomically; an existing file is replaced only
// when overwrite is true, and is then kept as a backup (OKToOverwriteWithBackup).
TCollocateScoringResult ComputeCollocateAssociationScores(TCollocateList& list, const TReferenceFrequency& reference,
    int64_t corpusSize, int left, int right, const QString& detailsName = {}, bool overwrite = false);
// The same with every option. The search word of a merged collocate
// ("(a/b)") counts the reference frequencies of its search words together.
// Error 4700 only when the zudoverance has one search word.
TCollocateScoringResult ComputeCollocateAssociationScores(TCollocateList& list, const TReferenceFrequency& reference,
    int64_t corpusSize, const TCollocateScoringOptions& options);

// Whether a collocate's scores pass the thresholds (a threshold of 0 or one
// that is not a number sets no requirement; every other one must be reached).
bool PassesRelationshipThresholdTests(const float scores[11], const float thresholds[11]);
// The requirements as text ("MI >= 3.000, ..."), "" when there are none.
QString RelationshipRequirements(const float thresholds[11]);

// A file name made from a word: no path separator, no control character, no
// "..", never empty.
QString FileNameFromWord(const QString& word);

// One word of a word list for the batch: its text, frequency and texts.
struct TBatchWord {
    QString word;
    int64_t frequency = 0;
    int64_t texts = 0;
};

// The batch's bounds: which words are processed (length, frequency, texts),
// how many collocates a zudoverance must have (the hub's script settings) and
// which totals a collocate may have; thresholds of the scores (the hub's
// concgram checks). Maximum values below 1 set no bound.
struct TCollocateBatchSettings {
    int32_t minLength = 1, maxLength = 0;
    int64_t minFrequency = 1, maxFrequency = 0;
    int64_t minTexts = 1, maxTexts = 0;
    int32_t minCollocates = 1, maxCollocates = 0;
    int32_t minTotal = 1, maxTotal = 0;
    float thresholds[11] = {};
    // The hub's collocate script settings and concgram checks.
    static TCollocateBatchSettings FromHub();
};

// For each word within the bounds, makes its zudoverance through makeFor
// (which fills a holder for that one search word), counts and scores its
// collocates against the reference (joint = total) when their count is within
// bounds, and writes "<folder>/<word>.txt" (UTF-16): a heading row with the
// word and the requirements, the column heads, then one row per collocate by
// log-likelihood (then word): the word, the grid texts of columns 3 on and
// the eleven scores with three decimals. The word itself, totals out of
// bounds, unscored rows and rows failing the thresholds are left out; a file
// with no row is not written. The folder is made when missing. progress gets
// (files written, words, message). Answers the files written; an existing
// file is not replaced unless overwrite is true.
QStringList ComputeCollocatesForWordList(const std::vector<TBatchWord>& words,
    const std::function<bool(const QString& word, T_WholeLinewiseHolder*& holder)>& makeFor,
    const TCollocateFilters& filters, const TCollocateBatchSettings& bounds, const TReferenceFrequency& reference,
    int64_t corpusSize, const QString& folder, bool overwrite, QStringList* refused = nullptr,
    const std::function<void(int32_t done, int32_t total, const QString& message)>& progress = {});
