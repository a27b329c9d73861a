#pragma once
// Unit: stats_unit (the statistics list)
// Statistics of the texts of a computation: one record per text and one for all
// of them (running words, types, type/token ratios, unit lengths, removed words,
// word-length counts), the stored forms of those records and the figures shown
// in their columns.
#include "list_kinds.h"
#include "chosen_file_records.h"
#include "kv_stream.h"
#include "corpus_list_base.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kv {

// Written into every statistics record just before it is stored ('K' 'V' 'S' 'T').
inline constexpr int32_t sentinel_const = 0x5453564B;

using ::kNotApplicable;

// Longest word length counted one by one; longer words are counted together.
inline constexpr int kMaxCountedWordLength = 50;

// The list version from which rows hold the full 360-byte record (older lists
// hold the 328-byte one), and the version from which names are length-prefixed
// strings (older lists hold short strings).
inline constexpr int32_t kStatsFullRecordVersion = 22;
inline constexpr int32_t kStatsAStringVersion = 11;

#pragma pack(push, 1)
// Lengths of one kind of unit (sentences, paragraphs ...) in words: how many
// units were measured, their mean length and its sample standard deviation.
struct TUnitLengthStats {
    int32_t count = 0;
    float mean = 0.0f;
    float sd = 0.0f;
};

// The stored part of a text's statistics (360 bytes).
struct TOne_text_stats_fixed {
    int32_t running_words = 0; // 0: words read
    int32_t tokens_used = 0; // 4: running words that reached the list
    int32_t words_in_list = 0; // 8: running words of the words the list kept
    int32_t types = 0; // 12: distinct words (the overall row: the list's entries)
    int32_t numbers_removed = 0; // 16
    int32_t stoplist_tokens_removed = 0; // 20
    int32_t stoplist_types_removed = 0; // 24
    TUnitLengthStats sttr; // 28: distinct words per section of sttr_basis running words
    TUnitLengthStats sentences; // 40
    TUnitLengthStats paragraphs; // 52
    TUnitLengthStats headings; // 64
    int32_t spare76 = 0; // 76
    uint16_t sttr_basis = 0; // 80: running words per standardisation section
    uint16_t spare82 = 0; // 82
    int32_t spare84 = 0; // 84
    double textual_date = 0.0; // 88: Julian date of the text
    int32_t spare96 = 0; // 96
    uint32_t text_size = 0; // 100: bytes
    TUnitLengthStats sections; // 104
    int32_t spare116 = 0; // 116
    int32_t word_lengths[kMaxCountedWordLength + 1] = {}; // 120: [n] words of n letters, [0] longer ones
    int32_t folder_index = 0; // 324: index into the list's folders
    float centrality_mean = 0.0f; // 328
    float centrality_sd = 0.0f; // 332
    int32_t sentinel = 0; // 336: sentinel_const when stored
    TUnitLengthStats word_length; // 340: word lengths in letters
    uint8_t reserved352[8] = {}; // 352
};

// The record as lists before version 22 stored it (328 bytes): the same fields
// up to the folder index, nothing after it.
struct Tone_text_stats_rec_old {
    uint8_t bytes[328] = {};
};
#pragma pack(pop)

static_assert(sizeof(TUnitLengthStats) == 12);
static_assert(sizeof(TOne_text_stats_fixed) == 360);
static_assert(std::is_trivially_copyable_v<TOne_text_stats_fixed>);
static_assert(offsetof(TOne_text_stats_fixed, sttr) == 28);
static_assert(offsetof(TOne_text_stats_fixed, headings) == 64);
static_assert(offsetof(TOne_text_stats_fixed, sttr_basis) == 80);
static_assert(offsetof(TOne_text_stats_fixed, textual_date) == 88);
static_assert(offsetof(TOne_text_stats_fixed, text_size) == 100);
static_assert(offsetof(TOne_text_stats_fixed, sections) == 104);
static_assert(offsetof(TOne_text_stats_fixed, word_lengths) == 120);
static_assert(offsetof(TOne_text_stats_fixed, folder_index) == 324);
static_assert(offsetof(TOne_text_stats_fixed, centrality_mean) == 328);
static_assert(offsetof(TOne_text_stats_fixed, sentinel) == 336);
static_assert(offsetof(TOne_text_stats_fixed, word_length) == 340);
static_assert(sizeof(Tone_text_stats_rec_old) == 328);

} // namespace kv

// The statistics of one text (or of all texts): the stored record and the file
// name, which rows keep without folder.
struct TOne_text_stats_rec : kv::TOne_text_stats_fixed {
    QString filename;
};

namespace kv {

// The older record in the current layout: its 328 bytes, the rest zero.
TOne_text_stats_fixed ConvertedOldStatsRec(const Tone_text_stats_rec_old& old);

// Two sets of unit lengths taken together: counts added, the pooled mean and the
// pooled sample standard deviation (0 for fewer than two units).
TUnitLengthStats MergedTextStats(const TUnitLengthStats& a, const TUnitLengthStats& b);

// Mean and sample standard deviation of the word lengths 1..50 of a record:
// mean = sum(n * c(n)) / N; sd = sqrt(sum(c(n) * (mean - n)^2) / (N - 1)) when
// N > 1 and the sum is above 0, else 0. N = 0 gives mean 0.
void MeanAndSDWordLength(const TOne_text_stats_fixed& rec, double& mean, double& sd);

// Writes the record's 360 bytes (with the sentinel set); the record itself is
// not changed.
bool WriteStatsRecord(StreamWriter& w, const TOne_text_stats_fixed& rec);
// Reads a record as a list of the given version stored it: 360 bytes (whose
// sentinel must be sentinel_const) from version 22 on, the older 328-byte record
// before. A zero sttr_basis is taken from the word-list settings.
bool ReadStatsRecord(StreamReader& r, int32_t version, TOne_text_stats_fixed& rec);

// A name as the statistics list stores it: a length-prefixed string from version
// 11 on, before that a short string in the code page.
bool WriteStatsName(StreamWriter& w, const QString& name);
bool ReadStatsName(StreamReader& r, int32_t version, int codePage, QString& name);

// The program's folder in a stored file name: direction 1 replaces a leading
// program folder with its placeholder, direction 0 puts the folder back.
QString ConvertedAppFolderInFilename(const QString& name, int direction);
inline constexpr char16_t kAppFolderPlaceholder[] = u"%KVAPPFOLDER%";

// The check header of the statistics file: the running tool's signature and the
// name of list kind 19 (57 bytes).
QByteArray StatsFileHeader(int tool);
// True when header is such a header of the tool.
bool StatsFileHeaderOK(const QByteArray& header, int tool);

} // namespace kv

// Sort keys of the statistics list; key k sorts on grid column k + 1.
enum stats_sort_system : uint8_t {
    stats_filename = 0,
    stats_textsize,
    stats_tokens,
    stats_tokens_used,
    stats_sum_of_running_words_used_in_list,
    stats_types,
    stats_type_token_ratio,
    stats_standardised_ttr,
    stats_standardised_ttr_sd,
    stats_standardised_ttr_basis,
    stats_word_length_mean,
    stats_word_length_sd,
    stats_sentences,
    stats_sentence_mean,
    stats_sentence_sd,
    stats_paragraphs,
    stats_paragraph_mean,
    stats_paragraph_sd,
    stats_headings,
    stats_heading_mean,
    stats_heading_sd,
    stats_sections,
    stats_section_mean,
    stats_section_sd,
    stats_numbers_removed,
    stats_stoplist_tokens_removed,
    stats_stoplist_types_removed,
    stats_01_letter,
    stats_50_letter = stats_01_letter + 49,
};

// Grid columns: 0 the row number, 1 the file name, 2..77 the figures of sort
// keys 1..76.
inline constexpr int kStatsColumnCount = 78;
// The grid kind of statistics lists, and that of the file grid.
inline constexpr int32_t kStatsGridKind = 8;
inline constexpr int32_t kStatsFileGridKind = 9;

class TKVStatsList;
class TKVFileDetails;

// One row of a statistics list: one text's statistics.
class TStatsEntry : public TKVBaseListObject {
public:
    // An empty row of the list (the stream reader fills it).
    explicit TStatsEntry(TKVBaseDataClass* owner = nullptr);
    // A row holding d: the list's folders are emptied first when clear_folderlist
    // is set; the folder of d's file name joins the list's folders and only the
    // bare name stays in the row; a zero textual date becomes now.
    TStatsEntry(const TOne_text_stats_rec& d, TKVStatsList* owned, bool clear_folderlist);

    TOne_text_stats_rec fdata;
    int32_t file_status = kFileStatusUnknown;

    void ZeroTheDataRec() override;
    float GetAValueAsSingle(int column) const override;
    QString GetAWordAsString(int column) const override;
    // The record, then the bare name; the list's version decides the older forms.
    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) const override;
    int ThisListsMainWordColumn() const override { return 1; }

    // The record with the folder put back before the name (the bare name when
    // the folder index is out of range or the folder is empty).
    TOne_text_stats_rec DataFormatted() const;
    // The row as a chosen text: name and folder, size, textual date, wanted, no
    // jump positions, folder index -1 (stats_chosen.cpp).
    TChosenFileDetailsFullRec DataAsChosenFileRec() const;

private:
    const TKVStatsList* statsList() const;
};

class TKVStatsList : public TKVBaseLemmaMatchCapableList {
public:
    TKVStatsList(TKVBaseHolder* APatrao, int32_t signature, TEntryFactory TheEntriesClass = {});
    ~TKVStatsList() override;

    uint8_t sort_system = stats_filename;
    QStringList folderlist; // folders of the rows, not sorted
    TOne_text_stats_rec Overall_stats; // the overall row
    QString overall_caption; // the overall row's caption

    // ---- Overridden operations ----
    int32_t OverallCount() const override { return 1; }
    void ComputeColumnTotals(int) override { }
    TGrid_data_rec DrawgridDataRec(int column, int32_t row, int gridAlternative) const override;
    int32_t DoAFilenameSearchAndReplace(
        const QString& search, const QString& replace, bool within_path_only) override;
    // Rows whose full file name holds word (at its start / end as asked).
    int32_t Find_PosWord(const QString& word, int caseRule, bool atStart, bool atEnd, bool isNumber,
        int32_t fromRow) const override;
    using TKVBaseLemmaMatchCapableList::Find_Word;
    // The row whose full file name is word, case ignored; -1 when none.
    int32_t Find_Word(const QString& word) const override;
    // 1 (a sort is needed) for every column but the file name's.
    int HeaderColumnToSortNeeded(int level, int column) const override;
    bool IsEmptyDataColumn(int column) const override;
    double NumericalData(int ATrueCol, int32_t ARow) const override;
    bool ReadFromStream(kv::StreamReader& r) override;
    bool Remove(int32_t index) override;
    bool SaveToStream(kv::StreamWriter& w) override;
    int32_t FilesStillExisting(bool checkUNC_files) override;
    int32_t GetAFileStatus(int32_t index) const override;
    void SetAFileStatus(int32_t index, int32_t status) override;
    int CompareWithBase(const TKVBaseListObject& entry, int level) const override;
    // A stable sort: rows that compare equal (the same text, equal figures) keep
    // their order, so sorting again never reorders them.
    bool DoASort(int ATrueCol, int32_t start, int32_t finish) override;
    int MainWordColumn() const override { return 1; }

    // ---- Own operations ----
    // The statistics columns' own headings (kStatsColumnCount of them): the
    // file name as text, every other column a number, means, deviations and
    // ratios with two decimals. A column's decimals are what its cells show.
    void SetUpGridHeadings();
    // The entry of grid row ARow (row 0 is the overall row): ARow - 1.
    int32_t ConvertedForOverallCount(int32_t ARow) const { return ARow - OverallCount(); }
    TStatsEntry* Row(int32_t index) const;
    // The figure of a grid column (2..77) for a record; -999999 where none applies.
    double Figure(const kv::TOne_text_stats_fixed& rec, int column) const;
    // The full file name of a row (empty when out of range).
    QString FullFilename(const TStatsEntry& e) const;
    // Finds the folder or appends it; answers its index.
    int32_t FolderIndex(const QString& folder);

    // The statistics file: check header for the running tool and list kind 19,
    // then the list stream. False when the header does not fit or the stream is
    // short or damaged; a failed save keeps the old file.
    bool ReadFromFile(const QString& filename);
    bool SaveToFile(const QString& filename);

    void SetSort(uint8_t to_);
    void SetSortToFNameSort() { SetSort(stats_filename); }
    // Sorts every row by the current sort key.
    void SortNow();
    void SetOverallEntries(int32_t n) { Overall_stats.types = n; }
    void SetStopListInfo(int32_t types, int32_t tokens, const TStatsWordLengths& lengths);
    // The overall running words := the sum over the rows.
    void ComputeTotalWordStats();
    static void MeanAndSDWordLength(const kv::TOne_text_stats_fixed& rec, double& mean, double& sd)
    {
        kv::MeanAndSDWordLength(rec, mean, sd);
    }
    // Copies in the rows of Another whose full names this list lacks and combines
    // the overall rows. Always true.
    bool MergeWith(
        TKVStatsList* Another, int32_t EntriesCount, int32_t tokenlimit, int32_t another_tokenlimit);
    using TKVBaseLemmaMatchCapableList::MergeWith;
    void ClearFolders() { folderlist.clear(); }
    // Adds every row to the list (AddIfNotInAlready); false for no list or at the
    // first row that could not be added (later rows are not added).
    bool BuildKVFileDetails(TKVFileDetails* list) const;
    void ClearCentralityScores();
    bool GetCentrality(int32_t index, float& mean, float& sd) const;
    bool SetCentrality(int32_t index, float mean, float sd);
    QString GetFilename(int32_t index) const;
    int32_t GetRunningWords(int32_t index) const;

private:
    int codePage() const;
};

// Heading of a statistics grid column (0..77); empty out of range.
QString StatsColumnHeading(int column);
