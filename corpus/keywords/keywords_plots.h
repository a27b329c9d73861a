#pragma once
// Where the key words of a one-text study list occur in that text, and which
// key words occur near each other there.
//
// TKWPlotList (list kind 11): one dispersion-plot row per positive key word,
// each with the word numbers of its hits in the source text, plus an overall
// row (grid row 0) holding every hit. TKWLinkList (kind 18): one entry per key
// word taking part in links, with the key words it is linked to and how often.
// TKWClusterList (kind 24): the distinct pairs of linked key words with their
// distance ("a [..] b"), and how often each pair occurred.
//
// Linked key words are named by their plot row's number (wd_entry_number, the
// row's 1-based place in the plot list when the plots were made). That number
// travels with the row when the plot list is sorted, so links keep pointing at
// the right words whatever order the plot list is shown in.
//
// Stored forms (docs/formats.md, "Stored key words"):
//   plot list: the list stream (layout raised to at least 22; entries as
//     below), the overall row in the entry form, the 60-byte plot settings.
//     Older layouts: up to 15 nothing follows the list stream; up to 16 no plot
//     settings; up to 21 the rows' numbers are not reliable (links then read
//     with no linked words, rows numbered by their place).
//   plot entry: 60 bytes (layout 15 on; before it a 20-byte record), the word
//     as a pointer string, the hit list (plot_hit_positions.h).
//   link entry: Int32 -|hits|, the word, Int32 n, n x (Int32 plot row number,
//     Int32 times linked). Older (numbers not reliable): n Int32 and, when
//     hits was negative, n more Int32, read and dropped.
//   cluster entry: the cluster as an AString, Int32 frequency.
#include "plot_hit_positions.h"
#include "corpus_list_base.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

inline constexpr int32_t kKWPlotListVersion = 22; // written at least
inline constexpr int32_t kKWPlotLastWithoutOverall = 15; // nothing after the list stream
inline constexpr int32_t kKWPlotLastWithoutSettings = 16;
inline constexpr int32_t kKWPlotLastUnreliableNumbers = 21;
inline constexpr int32_t kKWPlotFirstLongRecord = 15; // 60-byte record from this layout on

#pragma pack(push, 1)
struct TKWPlot_entry_fixed {
    float plot_keyness = 0.0f; // 0: keyness (or BIC) of the key word
    float dispersion = 0.0f; // 4
    int32_t divisions = 0; // 8: divisions of the plot ruler
    int32_t link_tokens = 0; // 12: links this key word takes part in
    int32_t words_in_file = 0; // 16
    int32_t hits = 0; // 20
    uint8_t IsOverallEntry = 0; // 24
    uint8_t spareB2 = 0, spareB3 = 0, spareB4 = 0; // 25
    int32_t wd_entry_number = 0; // 28: 1-based number of the row
    uint8_t spare[28] = {}; // 32
};
// The record of layouts before 15.
struct TKWPlot_old_rec {
    float plot_keyness;
    float dispersion;
    int32_t link_tokens;
    int32_t words_in_file;
    int32_t hits;
};
struct TKWLinkEntryLinkedInfoRec {
    int32_t link_wordtype_nums_1based = 0; // plot row number of the linked key word
    int32_t freq = 0; // times linked
};
#pragma pack(pop)
static_assert(sizeof(TKWPlot_entry_fixed) == 60);
static_assert(offsetof(TKWPlot_entry_fixed, wd_entry_number) == 28);
static_assert(sizeof(TKWPlot_old_rec) == 20);
static_assert(sizeof(TKWLinkEntryLinkedInfoRec) == 8);

struct TKWPlot_entry_rec {
    TKWPlot_entry_fixed fixed;
    QString w = QStringLiteral("");
    std::unique_ptr<TGeneralPlotDataList> plot_positions;
};

class TKWPlotList;

class TKWPlotEntry : public TKVBaseListObject {
public:
    TKWPlotEntry(TKVBaseDataClass* owner, bool IsOverall = false);
    TKWPlot_entry_rec data;

    void ZeroTheDataRec() override;
    // Forgets the word and empties the hit list.
    void ClearData();
    QString MainWordOnly() const override { return data.w; }
    QString GetAWordAsString(int column) const override { return column == 1 ? data.w : QString(); }
    void SetAWordAsString(int column, const QString& word) override;
    int32_t FrequencyNum() const override { return data.fixed.hits; }
    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) const override;

private:
    TKWPlotList* plotList() const;
};

// Plot sort kinds.
enum TKWPlotSortKind : int {
    kpsk_word = 0,
    kpsk_dispersion = 1,
    kpsk_keyness = 2,
    kpsk_link_tokens = 3,
    kpsk_hits = 4,
    kpsk_first_hit = 5,
    kpsk_category = 6,
};

class TKWPlotList : public TKVBaseLemmaMatchCapableList {
public:
    explicit TKWPlotList(TKVBaseHolder* APatrao);
    ~TKWPlotList() override;

    std::unique_ptr<TKWPlotEntry> OverallPlotEntry;
    bool reliable_Kwlink_numbers = false;
    bool sw_limit_reached = false;
    int32_t words_in_file = 0;

    TKWPlotEntry* Entry(int32_t row) const;
    // Grid row 0 is the overall row, grid row r entry r - 1 (a zero record
    // past the end).
    const TKWPlot_entry_fixed& PlotData(int32_t ARow) const;
    int32_t OverallCount() const override { return 1; }
    // The hit list of a grid row; null outside the rows.
    TGeneralPlotDataList* PlotDataListOfRow(int32_t ARow) const;
    // The entry whose row number (wd_entry_number) is n, or null.
    TKWPlotEntry* EntryNumbered(int32_t n) const;
    int32_t Find_Word(const QString& w) const override;
    using TKVBaseLemmaMatchCapableList::Find_Word;
    // Makes the overall row afresh: no hits, -1 words, the hub's divisions.
    void ResetOverall();

    double NumericalData(int ATrueCol, int32_t ARow) const override;
    TGrid_data_rec DrawgridDataRec(int column, int32_t row, int gridAlternative) const override;
    int CompareWithBase(const TKVBaseListObject& entry, int level) const override;
    int HeaderColumnToSortNeeded(int level, int ATrueCol) const override;
    void SetSortSettingsToDefault(bool clearing) override;
    void EnsureAlphabeticalAscendingSort() override;
    // The grid column whose values the word cloud takes (2, dispersion, as
    // a whole number of hundredths).
    int cloudColumn = 2;
    // The next row's word with its value in the cloud column (x 100 for
    // column 2), to the nearest integer.
    TCloudDatum GetNextCloudDatum() override;
    bool CloudDataNeedsSorting() const override { return true; }

    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) override;

private:
    int32_t cloudCursor_ = 0;
};

struct TKWLink_entry_rec {
    int32_t hits = 0;
    QString w = QStringLiteral("");
    std::vector<TKWLinkEntryLinkedInfoRec> linked_words_info;
};

class TKWLinkList;

class TKWLinkEntry : public TKVBaseListObject {
public:
    explicit TKWLinkEntry(TKVBaseDataClass* owner);
    TKWLink_entry_rec data;

    void ZeroTheDataRec() override { data = TKWLink_entry_rec {}; }
    QString MainWordOnly() const override { return data.w; }
    QString GetAWordAsString(int column) const override { return column == 1 ? data.w : QString(); }
    void SetAWordAsString(int column, const QString& word) override;
    int32_t FrequencyNum() const override { return data.hits; }
    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) const override;

private:
    TKWLinkList* linkList() const;
};

enum TKWLinkSortKind : int { klsk_word = 0, klsk_hits = 1, klsk_linked = 2, klsk_first_linked = 3, klsk_category = 4 };

class TKWLinkList : public TKVBaseLemmaMatchCapableList {
public:
    TKWLinkList(TKVBaseHolder* APatrao, TKWPlotList* aPlots);
    ~TKWLinkList() override;

    TKWPlotList* fPlots; // not owned
    bool links_limit_reached = false;

    TKWLinkEntry* Entry(int32_t row) const;
    TKWLink_entry_rec LinkData(int32_t ARow) const;
    // The linked key words of a row, joined with ",".
    QString LinkedWordsText(int32_t ARow) const;

    double NumericalData(int ATrueCol, int32_t ARow) const override;
    TGrid_data_rec DrawgridDataRec(int column, int32_t row, int gridAlternative) const override;
    int CompareWithBase(const TKVBaseListObject& entry, int level) const override;
    int HeaderColumnToSortNeeded(int level, int ATrueCol) const override;
    void SetSortSettingsToDefault(bool clearing) override;

    bool ReadFromStream(kv::StreamReader& r) override;
};

struct TKWLinkClusterRec {
    QString cluster = QStringLiteral("");
    int32_t freq = 0;
};

class TKWLinkClusterEntry : public TKVBaseListObject {
public:
    using TKVBaseListObject::TKVBaseListObject;
    TKWLinkClusterRec data;

    void ZeroTheDataRec() override { data = TKWLinkClusterRec {}; }
    QString MainWordOnly() const override { return data.cluster; }
    QString GetAWordAsString(int column) const override { return column == 1 ? data.cluster : QString(); }
    void SetAWordAsString(int column, const QString& word) override;
    int32_t FrequencyNum() const override { return data.freq; }
    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) const override;
};

enum TKWClusterSortKind : int { kcsk_cluster = 0, kcsk_freq = 1, kcsk_category = 2 };

class TKWClusterList : public TKVBaseLemmaMatchCapableList {
public:
    explicit TKWClusterList(TKVBaseHolder* APatrao);

    TKWLinkClusterEntry* Entry(int32_t row) const;
    TKWLinkClusterRec ClusterData(int32_t ARow) const;
    // "a b" for a distance of 1, else "a [" + (distance - 1) full stops + "] b".
    static QString ClusterFormattedByDistance(const QString& chunk1, const QString& chunk2, int32_t distance);
    // The cluster as a search word: each full stop of the gap becomes "*".
    static QString ClusterAsZudoveranceSW(const QString& cluster);

    double NumericalData(int ATrueCol, int32_t ARow) const override;
    TGrid_data_rec DrawgridDataRec(int column, int32_t row, int gridAlternative) const override;
    int CompareWithBase(const TKVBaseListObject& entry, int level) const override;
    int HeaderColumnToSortNeeded(int level, int ATrueCol) const override;
    void SetSortSettingsToDefault(bool clearing) override;
};

// The settings of a link computation (bytes 1060-1083 of the key-words settings).
struct TKWLinkSettings {
    int32_t minClusterFrequency = 1;
    int32_t minLinkedWords = 1;
    int32_t maxHits = INT32_MAX; // rows with more hits take no part
    int32_t minLinkFrequency = 1;
    int32_t minSpan = 1;
    int32_t maxSpan = 5;
};

// Fills `links` and `clusters` from the hit positions of `plots` (both lists
// cleared first). Rows without a number are numbered by their place. Every pair
// of hits of two different key words whose distance in words lies within the
// span counts as one link of both words and one occurrence of their cluster
// (the word whose hit comes first in the text first).
void ComputeKeyWordLinks(TKWPlotList& plots, TKWLinkList& links, TKWClusterList& clusters, const TKWLinkSettings& s);
