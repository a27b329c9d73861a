#pragma once
// The key-word list: one entry per key word with its frequencies in the study
// and the reference list, its keyness and further scores, and the statistics of
// the study texts. Stored word lists (.lst) carry one beside the word list.
//
// Stored form (the list's own stream):
//   1. one reserved byte, 0;
//   2. the corpus list stream (work_base.h), each entry through
//      TKeyWordEntry::SaveToStream: the 44-byte fixed record, the joined forms
//      as a string list, then the prefix, the suffix and the word as pointer
//      strings in the list's text width;
//   3. the statistics list of the study texts (its own stream).
// The layout version is raised to at least 23 before writing. Readers accept
// older layouts: up to 10 a 12-byte fixed part and no affixes, 11 to 22 a
// 48-byte fixed part and no joined forms (the negative flag then comes from the
// sign of the keyness when below 22).
#include "work_base.h"

#include "kv_string_forms.h"
#include "kvhub7_records.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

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
    QString& AffixField(bool suffix) override { return suffix ? data.suffixo : data.prefixo; }

private:
    TKeyWordList* keyWordList() const;
};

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
    TKeyWordList(TKVBaseHolder* APatrao, int32_t signature, uint8_t AListType = 1);
    ~TKeyWordList() override;

    // ---- Fields ----
    bool has_BIC_Scores = true;
    bool has_LOGR_scores = true;
    TKeyword_entry_rec ftemp_KW_Rec;
    std::unique_ptr<TKVStatsList> fKWStats; // statistics of the study texts (owned)
    int32_t n_actually_obtained = 0;
    int32_t wds_considered_for_Dice[2] = {};
    float DiceCoefficient = 0.0f;
    KV_keywords_settings_type32 KWSettings {};
    TKeywordStoredFlags storedFlags;

    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) override;

    TKeyWordEntry* Entry(int32_t row) const;
    // The layout entries are read in: the stored version while a stream is
    // read, the current layout otherwise (copies made by joining).
    int32_t EntryLayout() const { return reading_ ? version : kKeywordListStreamVersion; }

private:
    bool reading_ = false;
};
