#pragma once
// The key-words database: many stored key-word results (one per text) gathered
// into one list. Every word that is a positive key word in at least a minimum
// number of texts is an entry recording the texts it is key in and its
// frequency in each; entries key in some of the same texts are associates,
// scored with the chosen association measure, the strongest kept per entry.
//
// Text numbers are 1-based and name rows of the database's statistics list
// (text n is row n - 1), in the order the results were taken in; every result
// taken in gets a number and a row, also when it adds no new word, so entry
// text numbers, associate text numbers and statistics rows stay in step.
//
// Stored form (block 6 of a kind-2 .kws, docs/formats.md): one reserved byte 0;
// the 68-byte settings; the list stream of the entries (each: 3 Int32 word
// number, texts, total frequency; the text numbers; the related clusters as a
// string list; the frequencies; the associates as a list stream of records
// Int32 word number, Int32 common texts, Single strength, Int32 k, k text
// numbers); the statistics list stream; the words as a string list.
#include "text_statistics.h"
#include "corpus_list_base.h"

#include "kv_string_forms.h"
#include "kvhub7_records.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class TKeyWordList;
class TKWDBList;


struct TKWDBAssociate_rec {
    int32_t parent_base_word_entry_number = -1;
    int32_t n_text_files = 0;
    float association_strength = 0.0f;
    std::vector<int32_t> linked_file_numbers; // 1-based, ascending
};

class TKWDBAssociateEntry : public TKVBaseListObject {
public:
    using TKVBaseListObject::TKVBaseListObject;
    TKWDBAssociate_rec data;
    void ZeroTheDataRec() override { data = {}; }
    // Column 1 the word, upper-cased; 5 the category.
    QString GetAWordAsString(int column) const override;
    void SetAWordAsString(int column, const QString& word) override;
    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) const override;
};

// Sort kinds of the associates list.
enum : uint8_t {
    kAssocSortWord = 0, // case-insensitive
    kAssocSortStrength = 1,
    kAssocSortTexts = 2,
    kAssocSortTextsShare = 3, // the same key as 2
    kAssocSortCategory = 4,
    kAssocSortWordReversed = 5,
};

struct TKWDB_entry_rec {
    int32_t base_word_entry_number = -1;
    int32_t n_files = 0;
    int32_t overall_tokenfreq = 0;
    kv::TMyStreamableStringlist related_clusters;
    std::vector<int32_t> KWDB_file_numbers_1Based; // ascending
    std::vector<int32_t> KW_freqs_0Based; // parallel
};

// The associates of one database word (grid kind 13, list kind 15).
class TKWDBAssociateList : public TKVBaseLemmaMatchCapableList {
public:
    TKWDBAssociateList(TKVBaseHolder* APatrao, TKWDBList* patraoList);
    TKWDBList* fpatraoList = nullptr;
    int32_t order_in_ParentList = -1;
    // A copy of the shown word's record: the shown list follows its word, not
    // a row of the database, which may be sorted meanwhile. Word number -1
    // until the list is first filled.
    TKWDB_entry_rec Base_KWDB_entry_rec;
    // Strength descending.
    void SetSortSettingsToDefault(bool clearing) override;
    // Column 1 the word (reversed when the word column sorts from the end),
    // 2 strength, 3 and 4 common texts, 5 (the set column) category.
    int HeaderColumnToSortNeeded(int level, int ATrueCol) const override;
    int CompareWithBase(const TKVBaseListObject& entry, int level) const override;
    int CompareWordsReverse(const TKVBaseListObject& a, const TKVBaseListObject& b) const override;
    TKWDBAssociateEntry* Entry(int32_t row) const;
    // The strength of the first row with the word number, or -1.0; its row, or -1.
    float StrengthOfAssociate(int32_t wordNumber) const;
    int32_t RowOfAssociate(int32_t wordNumber) const;
    double NumericalData(int ATrueCol, int32_t ARow) const override;
    // Column 1 the word, 5 the category, numbers as NumericalData gives them
    // (column 4 a share of the shown word's texts, coloured when the hub says).
    TGrid_data_rec DrawgridDataRec(int column, int32_t row, int gridAlternative) const override;
    void CheckedPPMFormatHeading(int column, TGrid_data_rec& cell) const override;
    int PredefinedSetColumnNumber() const override { return 5; }
    // Successive (word, common texts, row + 1); past the last row an empty datum.
    TCloudDatum GetNextCloudDatum() override;
    void RestartCloudData() { cloudRow_ = 0; }
    // "k (t) name" for each text t of the row (every row when it is negative),
    // k its place among the row's texts; each line once.
    QStringList SelectedStatsFilenames(int32_t OfADataRow) const override;
    // The shown word's text.
    QString GetParentPromptWD() const;

private:
    QString WordOfEntry(const TKWDBAssociateEntry& e) const;
    int32_t cloudRow_ = 0;
};

// Sort kinds of the database.
enum : uint8_t {
    kKWDBSortWord = 0, // case-insensitive
    kKWDBSortTexts = 1,
    kKWDBSortFrequency = 3,
    kKWDBSortAssociates = 4,
    kKWDBSortRelated = 5, // related clusters when the database has some, else associates
    kKWDBSortCategory = 6,
    kKWDBSortWordReversed = 7,
};

class TKWDBEntry : public TKVBaseListObject {
public:
    explicit TKWDBEntry(TKVBaseDataClass* owner = nullptr);
    TKWDB_entry_rec data;
    std::unique_ptr<TKWDBAssociateList> associates;
    // Found by the last computation of associates, before the strongest were
    // kept (not stored): other entries sharing a text, and the texts shared.
    int32_t associates_found = 0;
    int64_t common_texts_found = 0;
    void ZeroTheDataRec() override { data = {}; }
    // Column 1 the word, 7 the category.
    QString GetAWordAsString(int column) const override;
    void SetAWordAsString(int column, const QString& word) override;
    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) const override;
    int32_t FrequencyNum() const override { return data.overall_tokenfreq; }
    int32_t MainNTexts() const override { return data.n_files; }

private:
    TKWDBList* db() const;
};

// One line of the follow-up words: strength x 1000, word number, its total
// frequency (-999999 when it is no entry), its texts, its row (-1 when none).
struct TWordStringNums {
    int32_t v[5] = {};
};

struct TKWDBClumpRec {
    int32_t text_number = 0; // 1-based
    int32_t word_count = -999; // rows of the clump key in the text (-999: none)
    int32_t token_count = 0;
    float share = 0.0f; // tokens as a percentage of the text's running words
};

struct TTextFileCentralityRec {
    float mean = 0.0f;
    float sd = 0.0f;
    int32_t file_number_0based = 0;
    std::vector<int32_t> KW_Numbers;
    std::vector<float> KWDB_importance;
};

// The key-words database (grid kind 12, list kind 2).
class TKWDBList : public TKVBaseLemmaMatchCapableList {
public:
    // The database keeps its texts in AStatsList (the key-words holder passes
    // its key-word list's, so that both show the same texts), or in a list of
    // its own when none is given.
    explicit TKWDBList(TKVBaseHolder* APatrao, std::shared_ptr<TKVStatsList> AStatsList = nullptr);
    ~TKWDBList() override;

    TKeyWord_Database_settings fSettings {}; // the hub's settings when made
    std::shared_ptr<TKVStatsList> fStatsFileList; // one row per text taken in
    TKWDBAssociateList fShowingAssociatesList;
    QStringList fComputeKWDBFiles; // inputs set aside
    int32_t database_total_text_files = 0;
    QStringList BaseWords;
    uint32_t LCID = 0; // the language of the words (merging refuses another)

    TKWDBEntry* Entry(int32_t row) const;

    // The hub's database settings; the values the database keeps for itself
    // (its texts, whether it has related clusters and how many) stay.
    void GetSettingsFromTEXTBUF();

    // ---- Building ----
    // Long loops report progress, yield on every item and stop when Stop
    // raises the panic state to 2 (associates, export) or at all (follow-up
    // words, clump profile), keeping what was done.
    bool BeganTheDatabase();
    // Takes one result in as the next text; false (and the name set aside)
    // when it has no statistics, too few key words or no positive key word.
    bool AddToDatabase(const TKeyWordList& aList, const QString& aFullFilename);
    bool FinishedTheDatabase(int32_t total_texts);
    void ComputeAllAssociates(int32_t total_texts);
    void ComputeRelatedClusters();
    // The strength of a pair by the settings' measure: a and b the texts of the
    // two entries (in list order), c the common texts, N the texts in all.
    double AssociationStrength(int32_t a, int32_t b, int32_t c, int32_t N) const;

    // ---- Lookups and analyses ----
    int32_t RowOfWordNumber(int32_t number) const;
    QString WordOf(int32_t number) const;
    // Replaces word number's text (an empty text or unknown number changes nothing).
    void SetWordOf(int32_t number, const QString& word);
    int32_t FillAListOfAssociatesOf_KKWDnumber(TKWDBAssociateList& aList, int32_t n) const;
    int32_t FillAListOfAssociatesOf_KKWDnumber(int32_t n)
    {
        return FillAListOfAssociatesOf_KKWDnumber(fShowingAssociatesList, n);
    }
    bool WorthyOfDisplay(const TKWDBAssociate_rec& a) const;
    QString GenerateAssocFollowupWords(std::vector<TWordStringNums>& wd_string_nums) const;
    static QStringList CopiedToStringlist(
        const QString& PromptWd, const std::vector<TWordStringNums>& nums, const QStringList& BaseWords);
    void ComputeFilenumbersOfAssocClump(
        const std::vector<TWordStringNums>& wd_string_nums, std::vector<TKWDBClumpRec>& file_info_1Based) const;
    void GenerateTextCentralityScores(std::vector<TTextFileCentralityRec>& result);
    // Texts with a mean above 10: file name, mean, SD and the words, by mean descending.
    QStringList TextCentralityScoresAsStringlist(const std::vector<TTextFileCentralityRec>& centrality) const;
    // The database as UTF-16 text with a byte-order mark, written atomically.
    bool ExportAsText(const QString& fname, QString* error = nullptr);
    QStringList ExportLines();

    // ---- Grid, sorts, settings text, merging ----
    // Columns: 0 row + 1, 1 word, 2 texts, 3 texts as a share of all texts
    // (percent or per million as the hub says), 4 total frequency, 5
    // associates, 6 related clusters or the first worthy associates joined
    // by "·" (the last first), 7 category.
    double NumericalData(int ATrueCol, int32_t ARow) const override;
    TGrid_data_rec DrawgridDataRec(int column, int32_t row, int gridAlternative) const override;
    void CheckedPPMFormatHeading(int column, TGrid_data_rec& cell) const override;
    int PredefinedSetColumnNumber() const override { return 7; }
    QString RelatedText(int32_t row) const;
    // Successive (word, total frequency, row + 1); past the last row an empty datum.
    TCloudDatum GetNextCloudDatum() override;
    void RestartCloudData() { cloudRow_ = 0; }
    // The file names of the row's texts (every row's when it is negative), each once.
    QStringList SelectedStatsFilenames(int32_t OfADataRow) const override;
    QStringList DetailsOfCurrentSettings() const override;
    // Sorts by the kind (ties by word) through the list's sort levels.
    void SortBy(int kind, bool ascending);
    // Column 1 the word (reversed when the word column sorts from the end),
    // 2 and 3 texts, 4 frequency, 5 associates, 6 related clusters, 7 (the set
    // column) category.
    int HeaderColumnToSortNeeded(int level, int ATrueCol) const override;
    int CompareWithBase(const TKVBaseListObject& entry, int level) const override;
    // Two entries by a sort kind, ascending.
    int CompareByKind(const TKWDBEntry& a, const TKWDBEntry& b, int kind) const;
    int CompareWordsReverse(const TKVBaseListObject& a, const TKVBaseListObject& b) const override;
    // Texts descending.
    void SetSortSettingsToDefault(bool clearing) override;
    // Level 0 the word, ascending (the rows are not sorted here).
    void EnsureAlphabeticalAscendingSort() override;
    int32_t Find_Word(const QString& w) const override;
    using TKVBaseLemmaMatchCapableList::Find_Word;
    // Adds Another's texts (renumbered after this database's) and entries;
    // false for another language. Another is emptied.
    bool MergeWith(TKWDBList* Another, QString* why = nullptr);
    using TKVBaseLemmaMatchCapableList::MergeWith;

    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) override;

private:
    struct Gathered {
        int32_t n_text_files = 0;
        int32_t overall_freq = 0;
        std::vector<int32_t> freqs;
        std::vector<int32_t> texts;
    };
    std::vector<std::pair<QString, Gathered>> gathered_; // while building, by word
    std::unordered_map<QString, int32_t> gatheredIndex_;
    int32_t cloudRow_ = 0;
};
