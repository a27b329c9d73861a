#pragma once
// The relationships list: the word pairs an index's relationship computation
// accepts, one entry per pair with its counts and its eleven association scores
// (kv_runtime_stats, in the measures' fixed order). It is created as list kind
// 21 and stored by the word-list holder in a result of kind 28.
//
// Stored form of the list:
//   Int32 0xABCDFEDC; the source index name as a length-prefixed UTF-16 string;
//   the corpus list stream (corpus_list_base.h, version at least 16), each entry:
//   the pair record's first 84 bytes, word 1 and word 2 as pointer strings in
//   the list's width, Int32 type number of word 1, Int32 of word 2.
// Readers also take two older starts (no marker): a single-byte length-prefixed
// name (a path: bytes 2 and 3 are ":\" or "\\"), or a length-prefixed UTF-16
// name at byte 0 (bytes 2 and 3 zero). Lists below version 16 kept a 56-byte
// record (12 bytes below version 4); its leading counts are read into the
// record and the scores it cannot hold are not applicable. Type numbers are
// stored from version 14.
#include "corpus_list_base.h"

#include "kvhub7_records.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

inline constexpr int32_t kRelationshipsListMarker = int32_t(0xABCDFEDCu);
// Written at least: lists from 17 on store their sort kinds as numbered
// below; older ones had word 2 and frequency 1 the other way round.
inline constexpr int32_t kRelationshipsListVersion = 17;
// The current 84-byte pair record.
inline constexpr int32_t kRelationshipsFullRecordVersion = 16;
inline constexpr int32_t kRelationshipsTypeNumbersVersion = 14;
inline constexpr int32_t kRelationshipsOldRecordVersion = 4;
// Grid kind the list is shown with.
inline constexpr int kRelationshipsGridKind = 21;

// The pair record's stored part (84 bytes, as it lies).
#pragma pack(push, 1)
struct TMutualInfoFixed {
    int32_t n_files = 0; // 0: texts in which the pair occurs
    int32_t freq1 = 0; // 4: frequency of word 1
    int32_t freq2 = 0; // 8: frequency of word 2
    int32_t joint = 0; // 12: occurrences of word 2 within the span of word 1
    int32_t gap = 0; // 16: the distance at which the pair occurs most often
    float scores[11] = {}; // 20: the association scores in their fixed order
    int32_t spare[5] = {}; // 64: zero
};
#pragma pack(pop)
static_assert(sizeof(TMutualInfoFixed) == 84);
static_assert(offsetof(TMutualInfoFixed, scores) == 20);

// One pair: the stored part, the two type numbers and the two words.
struct TMutualInfo_recFeb2016 {
    TMutualInfoFixed fixed;
    int32_t type1 = -1;
    int32_t type2 = -1;
    QString word1 = QStringLiteral("");
    QString word2 = QStringLiteral("");
};

// Sort kinds of the list (Set1Sort).
enum TRelationshipSort_system : int {
    RelatSort_by_word1 = 0,
    RelatSort_by_freq1 = 1,
    RelatSort_by_word2 = 2,
    RelatSort_by_freq2 = 3,
    RelatSort_by_n_files = 4,
    RelatSort_by_gap = 5,
    RelatSort_by_joint = 6,
    RelatSort_by_MI_score = 7,
    RelatSort_by_Z_score = 8,
    RelatSort_by_MI3_score = 9,
    RelatSort_by_LogL_score = 10,
    RelatSort_by_T_score = 11,
    RelatSort_by_Dice = 12,
    RelatSort_by_LogRatio = 13,
    RelatSort_by_CondProbA = 14,
    RelatSort_by_CondProbB = 15,
    RelatSort_by_DeltaPA = 16,
    RelatSort_by_DEltaPB = 17,
    RelatSort_by_category = 18,
};

class TRelationshipsList;

class TRelationshipEntry : public TKVBaseListObject {
public:
    explicit TRelationshipEntry(TKVBaseDataClass* owner = nullptr);

    TMutualInfo_recFeb2016 data;

    void ZeroTheDataRec() override { data = TMutualInfo_recFeb2016 {}; }
    // The value of a grid column (2 .. 18), as NumericalData gives it.
    float GetAValueAsSingle(int column) const override;
    QString MainWordOnly() const override { return data.word1; }
    // Column 1 word 1, 3 word 2, 19 the category.
    QString GetAWordAsString(int column) const override;
    void SetAWordAsString(int column, const QString& word) override;
    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) const override;
    QString MainWordAsPointer() const override { return data.word1; }
    int32_t FrequencyNum() const override { return data.fixed.freq1; }

private:
    const TRelationshipsList* list() const;
};

class TRelationshipsList : public TKVBaseLemmaMatchCapableList {
public:
    TRelationshipsList(TKVBaseHolder* APatrao, int32_t signature);

    QString fSourceIndexFilename;
    TRelation_settings32 fSettings {};
    // Pairs left out because a word was in the stop list (the settings text says it).
    int32_t stoplist_MI_words_found = 0;
    // The state word of the list: kRelationshipsComputed once a computation
    // entered pairs; stoppedEarly when a stop cut it short (what it had
    // entered is kept, and the settings text says it is incomplete).
    static constexpr uint32_t kRelationshipsComputed = 8;
    uint32_t flags = 0;
    bool stoppedEarly = false;

    TRelationshipEntry* Entry(int32_t row) const;
    // A copy of the pair record of a row (a zeroed one outside the list).
    TMutualInfo_recFeb2016 MIData(int32_t row) const;

    TGrid_data_rec DrawgridDataRec(int column, int32_t row, int gridAlternative) const override;
    int CompareWithBase(const TKVBaseListObject& entry, int level) const override;
    QString GetStatusbarDataAsString(int column, int32_t row) const override;
    int HeaderColumnToSortNeeded(int level, int column) const override;
    double NumericalData(int column, int32_t row) const override;
    int PredefinedSetColumnNumber() const override { return 19; }
    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) override;
    void SetSortSettingsToDefault(bool clearing) override;
    QStringList DetailsOfCurrentSettings() const override;

    // Sorts all rows on a grid column, in the given language's order.
    void CompleteResort(uint32_t lcid, int column);
    // Word 1, then MI (descending), then texts (descending).
    void SortByWordThenMI();
    // The layout entries are read in: the stored version while a stream is read.
    int32_t EntryLayout() const { return reading_ ? version : kRelationshipsListVersion; }
    // The grid columns' headings (0 .. 19).
    static QStringList ColumnHeadings();

private:
    bool reading_ = false;
    uint32_t sortLcid_ = 0;
};
