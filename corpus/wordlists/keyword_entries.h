#pragma once
// Unit: keywords_base (the key-word list and its entries)
// The key-word list: one entry per key word with its frequencies in the study
// and the reference list, its keyness and further scores, and the statistics of
// the study texts. Stored word lists (.lst) carry one beside the word list.
//
// Stored form (the list's own stream):
//   1. one reserved byte, 0;
//   2. the corpus list stream (corpus_list_base.h), each entry through
//      TKeyWordEntry::SaveToStream: the 44-byte fixed record, the joined forms
//      as a string list, then the prefix, the suffix and the word as pointer
//      strings in the list's text width;
//   3. the statistics list of the study texts (its own stream).
// The layout version is raised to at least 23 before writing. Readers accept
// older layouts: up to 10 a 12-byte fixed part and no affixes, 11 to 22 a
// 48-byte fixed part and no joined forms (the negative flag then comes from the
// sign of the keyness when below 22).
#include "corpus_list_base.h"

#include "kv_string_forms.h"
#include "kvhub7_records.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

// The tool whose signature key-word lists and key-words files carry.
inline constexpr int kKeyWordsOwnerTool = 2;

// Layout versions of the key-word list stream.
inline constexpr int32_t kKeywordListStreamVersion = 23; // written at least; joined forms stored
inline constexpr int32_t kKeywordListLongRecordVersion = 11; // 48-byte fixed part and affixes
inline constexpr int32_t kKeywordListNegativeFlagVersion = 22; // negative flag stored, not derived
inline constexpr int kKeywordFixedShortSize = 12;
inline constexpr int kKeywordFixedLongSize = 48;

// The stored part of a key-word entry (44 bytes, as it lies).
#pragma pack(push, 1)
struct TKeyword_entry_fixed {
    int32_t freq = 0; // 0: frequency in the study list
    int32_t ref_freq = 0; // 4: frequency in the reference list
    float keyness = 0.0f; // 8: signed; negative for a negative key word
    int32_t n_texts = 0; // 12: texts the word occurs in (study side)
    float BIC = 0.0f; // 16: BIC score
    uint8_t stat_extra1[4] = {}; // 20: further value of the statistics routine
    float log_ratio = 0.0f; // 24
    uint8_t negative = 0; // 28: a negative key word
    uint8_t padding[3] = {}; // 29
    int32_t ref_n_texts = 0; // 32: texts in the reference list
    uint8_t stat_extra2[8] = {}; // 36: further values of the statistics routine
};
#pragma pack(pop)
static_assert(sizeof(TKeyword_entry_fixed) == 44);
static_assert(offsetof(TKeyword_entry_fixed, ref_n_texts) == 32);
static_assert(offsetof(TKeyword_entry_fixed, negative) == 28);

// A key-word entry's data: the stored 44 bytes, then what is kept in memory only.
struct TKeyword_entry_rec {
    TKeyword_entry_fixed fixed;
    kv::TMyStreamableStringlist joined_forms; // forms joined to this word
    QString w = QStringLiteral(""); // the word
    QString prefixo = QStringLiteral("");
    QString suffixo = QStringLiteral("");
};

class TKeyWordList;
class TKVStatsList;

class TKeyWordEntry : public TKVAffixedWordEntry {
public:
    explicit TKeyWordEntry(TKVBaseDataClass* owner = nullptr);

    TKeyword_entry_rec data;

    void ZeroTheDataRec() override;
    bool IsDuplicateOf(const TKVBaseListObject& other) const override;
    int32_t FrequencyNum() const override { return data.fixed.freq; }
    QString MainWordOnly() const override { return data.w; }
    QString GetAWordAsString(int column) const override;
    QString GetAWordPlusAffixesAsString(int column) const override;
    void SetAWordAsString(int column, const QString& word) override;
    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) const override;
    QString MainWordAsPointer() const override { return data.w; }
    int32_t MainNTexts() const override { return data.fixed.n_texts; }
    int32_t MainWordFrequency() const override { return data.fixed.freq; }

protected:
    const QString& Affix(bool suffix) const override { return suffix ? data.suffixo : data.prefixo; }
    void SetAffix(bool suffix, const QString& s) override { (suffix ? data.suffixo : data.prefixo) = s; }

private:
    TKeyWordList* keyWordList() const;
};

// Sort keys of a key-word list (Set1Sort kinds); 10 and 11 compare nothing.
enum TKeywordSortKind : int {
    ksk_word = 0, // word, then prefix, then suffix (suffix first for a typed search)
    ksk_capital = 1,
    ksk_reversed = 2,
    ksk_length = 3,
    ksk_freq = 4, // frequency in the study list
    ksk_ref_freq = 5, // frequency in the reference list
    ksk_keyness = 6,
    ksk_abs_keyness = 7,
    ksk_BIC = 8, // negated for a negative key word
    ksk_log_ratio = 9,
    ksk_texts = 12,
    ksk_set = 13,
    ksk_lemmas = 14,
    ksk_relative_entropy = 15,
};

// Grid columns: 0 N, 1 word, 2 frequency, 3 its share of the study list, 4 texts,
// 5 reference frequency, 6 its share of the reference list, 7 BIC, 8 keyness,
// 9 log ratio, 10 p, 11 lemmas.
inline constexpr int kKeywordColumnCount = 12;

// What reading a key-word list found out about its stored data.
struct TKeywordStoredFlags {
    bool SomeDataFieldsMissing = false; // every entry has 0 texts
    bool HasAffixes = false; // some entry has a prefix or suffix
};

class TKeyWordList : public TKVBaseLemmaMatchCapableList {
public:
    // A key-word list of list kind AListType (1) carrying the given tool
    // signature (key words: tool 2's). The statistics list of the study texts is
    // made with it and carries the same signature.
    // Always list kind 1, whatever AListType says.
    TKeyWordList(TKVBaseHolder* APatrao, int32_t signature, uint8_t AListType = 1);
    ~TKeyWordList() override;

    // ---- Fields ----
    bool has_BIC_Scores = true;
    bool has_LOGR_scores = true;
    TKeyword_entry_rec ftemp_KW_Rec;
    // Statistics of the study texts; a key-words database built or read by the
    // same holder shares it.
    std::shared_ptr<TKVStatsList> fKWStats;
    int32_t n_actually_obtained = 0;
    int32_t wds_considered_for_Dice[2] = {};
    float DiceCoefficient = 0.0f;
    KV_keywords_settings_type32 KWSettings {};
    TKeywordStoredFlags storedFlags;

    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) override;

    TKeyWordEntry* Entry(int32_t row) const;

    // ---- Columns, sorts and settings text ----
    // The number of a grid column for a row (kNotApplicable where none applies:
    // a share whose total is not positive, BIC and log ratio while no entry has a
    // BIC score, text columns).
    double NumericalData(int ATrueCol, int32_t ARow) const override;
    // The same, and whether the row is a negative key word.
    std::pair<double, bool> NumericalDataAndNegative(int ATrueCol, int32_t ARow) const;
    TGrid_data_rec DrawgridDataRec(int column, int32_t row, int gridAlternative) const override;
    // Gives the list its grid headings (columns 0..11) when it has none.
    void SetUpGridHeadings();
    int CompareWithBase(const TKVBaseListObject& entry, int level) const override;
    int HeaderColumnToSortNeeded(int level, int ATrueCol) const override;
    // Keyness, descending, at the first level; the word at the second.
    void SetSortSettingsToDefault(bool clearing) override;
    void SetSecondSortAsWordSort() override;
    void EnsureAlphabeticalAscendingSort() override;
    // Sorts every row by one key, in the direction asked.
    void SortBy(int kind, bool ascending);
    // The lines describing the settings the list was computed with.
    QStringList DetailsOfCurrentSettings() const override;
    bool BasedOnOneTextFile() const override;
    int32_t Find_Word(const QString& w) const override;
    using TKVBaseLemmaMatchCapableList::Find_Word;
    void AddJoinedWordDataToStringlist(int32_t ARow, QStringList& aList) const override;
    // One line per head word with joined forms: "HEAD -> FORM1,FORM2".
    QStringList LemmaListFromThisList() const override;
    // Every head word's joined forms as its record keeps (and stores) them,
    // from the forms joined to it in this list.
    void KeepJoinedForms();
    TCloudDatum GetNextCloudDatum() override;
    // The list holds at least the number of key words wanted.
    bool LimitReached() const;
    QStringList GetKWSAsStringList() const;
    // A copy of a row's record (zero for a row that does not exist).
    TKeyword_entry_rec KeywordData(int32_t ARow) const;
    // Stores the texts and running words of the study (order 0) or reference
    // (order 1) list in the settings; counts beyond Int32 are capped.
    void GetRunningWordsIntoSettings(int32_t texts, int64_t runningWords, int order);
    bool SavedToFileByWordList(const QString&) const { return true; }

    // Key words found before trimming beyond the number wanted, and those
    // removed by the BIC minimum (for the settings text).
    int32_t n_removed_below_BIC = 0;
    // The keyness statistic the list was computed with (kv::TKeynessProcedure:
    // 0 log-likelihood, 1 chi-square), kept in byte 1583 of the settings (a
    // byte the record leaves free), so it is stored and read with them.
    uint8_t KeynessProcedure() const { return KWSettings.reserved1583[0]; }
    void SetKeynessProcedure(uint8_t procedure) { KWSettings.reserved1583[0] = procedure; }
    // The layout entries are read in: the stored version while a stream is
    // read, the current layout otherwise (copies made by joining).
    int32_t EntryLayout() const { return reading_ ? version : kKeywordListStreamVersion; }

private:
    bool reading_ = false;
    int32_t cloudCursor_ = 0;
};
