#pragma once
// Unit: wordlist_base (the word list, its entries and the word-list holder)
// Word lists: one entry per distinct word (type) of a set of texts with its
// frequency, the number of texts it occurs in and its dispersion. The list keeps
// its rows in alphabetical order and, beside them, the frequency order
// (fFreqNums), so that switching between the two views never moves entries.
//
// Stored form of a word list (after the list kinds' own blocks of the holder):
//   1. one reserved byte, 0;
//   2. Int32 n, the number of entries at saving;
//   3. n Int32: fFreqNums (row of the i-th most frequent entry);
//   4. the corpus list stream (corpus_list_base.h), each entry through
//      TWordlistEntry::SaveToStream: Int32 n_files, Int32 freq, Single
//      dispersion (12 bytes), then the word, the prefix and the suffix as
//      pointer strings in the list's text width.
// The list's layout version is raised to at least 24 before writing. Readers
// accept older layouts: up to version 21 the fixed part is 8 bytes (no
// dispersion), up to version 10 only the word follows it.
#include "chosen_file_records.h"
#include "detailed_consistency.h"
#include "keyword_entries.h" // kKeyWordsOwnerTool
#include "corpus_list_base.h"
#include "result_holder.h"
#include "wordlist_make_settings.h"
#include "phrase_frames.h"
#include "relationships_list.h"

#include "kv_string_forms.h"
#include "kvhub7_records.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

class TKVStatsList;
class TKeyWordList;
class TWordlistIndexHook;
class TIndexAnalysesHook;
struct TNeighbourRec;
struct TKVComputeResultRec;

// Layout versions of the word-list stream.
inline constexpr int32_t kWordlistStreamVersion = 24; // written at least
inline constexpr int32_t kWordlistDispersionVersion = 22; // first with a 12-byte fixed part
inline constexpr int32_t kWordlistAffixesVersion = 11; // first with prefix and suffix

// Grid kinds of the two views of a word list.
inline constexpr int kWordlistAlphabeticalView = 6;
inline constexpr int kWordlistFrequencyView = 7;

// Sort keys of a word list (Set1Sort kinds).
enum TWordlistSortKind : int {
    wsk_word = 0, // word, then prefix, then suffix
    wsk_capital = 1, // whether the word begins with a capital
    wsk_reversed = 2, // word read from its end
    wsk_length = 3,
    wsk_prefix = 4,
    wsk_suffix = 5,
    wsk_texts = 6,
    wsk_dispersion = 7,
    wsk_set = 8,
    wsk_lemmas = 9,
    wsk_parsed = 10,
    wsk_relative_entropy = 11,
    wsk_words_in_entry = 12,
};

// The fixed part of an entry as stored (12 bytes).
#pragma pack(push, 1)
struct TWordlistEntryFixed {
    int32_t n_files = 0; // 0
    int32_t freq = 0; // 4
    float dispersion = 0.0f; // 8
};
#pragma pack(pop)
static_assert(sizeof(TWordlistEntryFixed) == 12);
inline constexpr int kWordlistEntryFixedOldSize = 8; // layouts before dispersion

// An entry's prefix (or the tag, by tag treatment) and suffix. Nearly every entry
// has neither, so both live behind one pointer that stays null while both are
// empty: a list of millions of entries then carries one word per entry for them
// instead of two strings. Neither is ever null: an absent one reads as "".
class TWordAffixes {
public:
    TWordAffixes() = default;
    TWordAffixes(const TWordAffixes& o) : p_(o.p_ ? std::make_unique<Pair>(*o.p_) : nullptr) { }
    TWordAffixes(TWordAffixes&&) noexcept = default;
    TWordAffixes& operator=(const TWordAffixes& o)
    {
        if (this != &o)
            p_ = o.p_ ? std::make_unique<Pair>(*o.p_) : nullptr;
        return *this;
    }
    TWordAffixes& operator=(TWordAffixes&&) noexcept = default;

    // The prefix (false) or suffix (true).
    const QString& get(bool suffix) const
    {
        static const QString none = QStringLiteral("");
        return p_ ? (suffix ? p_->suffix : p_->prefix) : none;
    }
    // Sets the prefix (false) or suffix (true); a null string is stored as "".
    void set(bool suffix, QString s)
    {
        if (s.isEmpty()) {
            if (!p_)
                return;
            (suffix ? p_->suffix : p_->prefix) = QStringLiteral("");
            if (p_->prefix.isEmpty() && p_->suffix.isEmpty())
                p_.reset();
            return;
        }
        if (!p_)
            p_ = std::make_unique<Pair>();
        (suffix ? p_->suffix : p_->prefix) = std::move(s);
    }
    bool any() const { return p_ != nullptr; }

private:
    struct Pair {
        QString prefix = QStringLiteral("");
        QString suffix = QStringLiteral("");
    };
    std::unique_ptr<Pair> p_;
};

// One entry's data: the counts, the word and its affixes. The strings are never
// null: an absent prefix or suffix is an empty string. (On disk the counts are the
// 12-byte fixed part and the strings follow it as pointer strings.)
struct TWordlist_entry_rec {
    int32_t n_files = 0; // number of texts the word occurs in
    int32_t freq = 0; // frequency (running-word count)
    float dispersion = 0.0f; // dispersion over the corpus divisions; 0 when none
    QString w = QStringLiteral(""); // the word
    TWordAffixes affixes;

    const QString& prefix() const { return affixes.get(false); } // (or the tag, by tag treatment)
    const QString& suffix() const { return affixes.get(true); }
    void setPrefix(QString s) { affixes.set(false, std::move(s)); }
    void setSuffix(QString s) { affixes.set(true, std::move(s)); }
};

class TKVWordList;

class TWordlistEntry : public TKVAffixedWordEntry {
public:
    explicit TWordlistEntry(TKVBaseDataClass* owner = nullptr);

    TWordlist_entry_rec data;

    // Columns: 1 the word (and its prefix and suffix), 2 the frequency, 4 the
    // number of texts, 8 the set (category) text.
    void ZeroTheDataRec() override;
    bool IsDuplicateOf(const TKVBaseListObject& other) const override;
    int32_t FrequencyNum() const override { return data.freq; }
    float GetAValueAsSingle(int column) const override;
    float GetDispersion() const override { return data.dispersion; }
    QString MainWordOnly() const override { return data.w; }
    QString GetAWordAsString(int column) const override;
    QString GetAWordPlusAffixesAsString(int column) const override;
    // Column 1 replaces the word (and marks the list modified); columns 2 and 4
    // take an integer when the text is one; column 8 sets the set text.
    void SetAWordAsString(int column, const QString& word) override;
    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) const override;
    QString MainWordAsPointer() const override { return data.w; }
    int32_t MainNTexts() const override { return data.n_files; }
    int32_t MainWordFrequency() const override { return data.freq; }
    // The length of prefix + word + suffix.
    int32_t MainWordLength() const override;

protected:
    const QString& Affix(bool suffix) const override { return data.affixes.get(suffix); }
    void SetAffix(bool suffix, const QString& s) override { data.affixes.set(suffix, s); }

private:
    TKVWordList* wordList() const;
};
// A list holds one entry per word, millions of them: the heap rounds an entry
// of 72 bytes or less up to 80 bytes with its own word, one of 88 to 96.
static_assert(sizeof(TWordlistEntry) <= 64 || sizeof(void*) != 8);

// What reading a list found out about its stored data (kept with the list, not
// stored: readers derive them again from the entries).
struct TWordlistStoredFlags {
    bool SomeDataFieldsMissing = false; // no entry had a dispersion value
    bool HasAffixes = false; // some entry has a prefix or suffix
    bool HasWords = false; // some entry has a word
    bool BasedOnClusters = false; // some entry holds more than one word
    bool NTextsChecked = false; // the texts count was verified
};

// Two rows whose words (with affixes) are the same, the less frequent row first.
struct TEqualWordsPair {
    QString word1, word2;
    int32_t row1 = -1, row2 = -1;
};

class TKVWordList : public TKVBaseLemmaMatchCapableList {
public:
    // A list of kind ListType (0 the main word list, 23 an index word list); it
    // has dispersion data exactly when ListType is 0. signature is the tool
    // signature the list carries (word lists: tool 0's).
    TKVWordList(TKVBaseHolder* APatrao, TEntryFactory TheEntriesClass, int32_t signature, uint8_t ListType);
    // The same with TWordlistEntry as the entry class.
    TKVWordList(TKVBaseHolder* APatrao, int32_t signature, uint8_t ListType);
    ~TKVWordList() override;

    // ---- Fields ----
    std::vector<int32_t> fFreqNums; // row of the i-th most frequent entry
    std::vector<int32_t> fRankOrders; // rank of each row in the frequency order (on request)
    TWordClusterSettingsRec fClusterSettings {}; // cluster settings of a loaded index list
    bool subtract_stoplist_wordlengths = false;
    TWordlistStoredFlags storedFlags;
    bool has_dispersion_data = false;
    // The word-list settings the list was made with (case sensitivity, word
    // lengths, frequency and text limits) and the text settings' maximum number
    // of texts a word may occur in; taken from the hub at creation, replaced by
    // the holder's.
    TWordlist_settings_rec WordlistSettings {};
    int32_t MaxTextsPerWord = 0;
    // The view the list is shown in: kWordlistAlphabeticalView or kWordlistFrequencyView.
    int current_view = 6;
    // The statistics list of the list's holder, when it has one.
    std::function<TKVStatsList*()> StatsList;
    // Told when an import has made entries, before the list is sorted: the
    // holder removes stop words, joins lemmas and writes the notes.
    std::function<void(TKVWordList&)> OnImported;
    // Asked for the holder's tag treatment and told to change it (reading).
    std::function<int()> GetTagTreatment;
    std::function<void(int)> SetTagTreatment;

    // ---- Overridden operations ----
    int32_t Add(std::unique_ptr<TKVBaseListObject> entry) override;
    void AdjustEntryCount() override;
    void AdjustStopListWordLengths(const TKVBaseListObject& entry, TStatsWordLengths& lengths) override;
    void DoAnyFreqSorting() override;
    bool DoASort(int ATrueCol, int32_t start, int32_t finish) override;
    void EnsureAlphabeticalAscendingSort() override;
    // Makes the frequency order, as DoAnyFreqSorting does, from the frequency
    // of every row as that order counts it (with the frequencies of the entries
    // joined under it), which the caller has at hand: the entries are not read.
    void SetFrequencyOrder(std::span<const int32_t> frequencies);
    // Records the alphabetical ascending sort of entries that were added in
    // word order (as TWordlistTree::MakeEntries adds them): the rows stay and
    // their order is not checked again.
    void EntriesAddedInWordOrder();
    void SetSortSettingsToDefault(bool clearing) override;
    void SetSecondSortAsWordSort() override;
    int HeaderColumnToSortNeeded(int index, int ATrueCol) const override;
    int CompareWithBase(const TKVBaseListObject& entry, int level) const override;
    int32_t ConvertedForFrequency(int32_t row, int window_type) const override;
    int32_t Cumulative_distinguisher() const override;
    bool DataHasAssociatedIndexData() const override;
    bool BasedOnOneTextFile() const override;
    // The dispersion column is empty unless a word list (kind 0) has dispersion values.
    bool IsEmptyDataColumn(int column) const override;
    double NumericalData(int ATrueCol, int32_t ARow) const override;
    // Column 0 the row number, 1 the word with its affixes, 8 the set text, the
    // others the numbers of NumericalData (empty where not applicable); rows of
    // the frequency view are mapped through the frequency order.
    TGrid_data_rec DrawgridDataRec(int column, int32_t row, int gridAlternative) const override;
    // Gives the list its grid headings (columns 0..8) when it has none.
    void SetUpGridHeadings();
    int PredefinedSetColumnNumber() const override { return 8; }
    int LemmaWordColumn() const override { return 7; }
    void RecomputeTokens() override;
    bool Remove(int32_t index) override;
    void AddJoinedWordDataToStringlist(int32_t ARow, QStringList& aList) const override;
    TCloudDatum GetNextCloudDatum() override;
    // One entry per line, the line's number (after a TAB) or 0 as its frequency.
    int32_t ImportDataFromStringList(const QStringList& lines) override;
    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) override;
    void CheckLemmas(bool adjusting_frequencies_and_zapping) override;
    QStringList DetailsOfCurrentSettings() const override;
    QStringList LemmaListFromThisList() const override;
    bool MergeWith(TKVBaseLemmaMatchCapableList* Another) override;

    // ---- Own operations ----
    // Search of the sorted list: the word alone, or word, prefix and suffix.
    int32_t Find_Word(const QString& w) const override;
    int32_t Find_Word(const QString& w, const QString& prefix, const QString& suffix) const;
    using TKVBaseLemmaMatchCapableList::Find_Word;
    TWordlistEntry* Entry(int32_t row) const;
    // The entry's frequency, plus the total joined frequency with full lemma processing.
    int32_t CorrectFreq(int32_t ARow, bool Afull_lemma_processing) const;
    // A copy of the entry record of a row, in the frequency view when asked.
    TWordlist_entry_rec WordlistData(bool ByFrequency, int32_t ARow) const;
    void DeleteAllTaggedWords(bool deleting_marked_words);
    void AddASpaceToWordNumber(int32_t n);
    std::vector<TEqualWordsPair> CheckForEqualStrings() const;
    bool MergeEqualWords(const TEqualWordsPair& pair);
    // Imports words with frequencies (words shorter than the minimum length are
    // skipped, longer ones cut with "+"); the overall statistics take the word
    // lengths, types, running words and mean word length; OnImported is told.
    // Answers the total of the frequencies, or aTotal when it is not 0.
    int64_t ImportDataFromStringList(const std::vector<std::pair<QString, int32_t>>& AWSList, int64_t aTotal);
    void JoinClusters(bool small_to_large);
    // Fills fRankOrders from the frequency order.
    void ComputeRankOrders();
    // The layout entries are read in: the stored version while a stream is
    // read, the current layout otherwise (copies made by joining).
    int32_t EntryLayout() const { return reading_ ? version : kWordlistStreamVersion; }

private:
    bool reading_ = false;
    TKVStatsList* holderStats() const;
    int compareEntries(const TWordlistEntry& a, const TWordlistEntry& b, int kind) const;
    bool freqNumsValid() const;
    // What the frequency order sorts an entry by: its frequency and that of
    // the entries joined under it.
    static int64_t frequencyOfEntry(const TKVBaseListObject* e);
    // Builds the frequency order from the frequency of each row.
    void setFrequencyOrder(const std::function<int64_t(int32_t row)>& frequencyOf);
    // The same order from the rows' frequencies at hand, by counting while
    // most are small; false (and nothing done) when too many are not.
    bool frequencyOrderByCounting(std::span<const int32_t> frequencies);
    void markClustersNotForSaving();
    int32_t findExact(const QString& w, const QString& prefix, const QString& suffix) const;
    bool caseSensitive() const { return WordlistSettings.caseSensitive != 0; }

    int32_t cloudCursor_ = 0;
};

// ---------------------------------------------------------------------------
// The whole word-list result: the main word list, the statistics of its texts,
// the key-word list kept with it, and the other lists a word-list result may
// hold. It stores and reads the stored word list (.lst).
//
// Stored word list, after the holder's header, extra-stuff record and parent
// name (result_holder.h), by the list kind the header names:
//   0  TWordlist_settings_rec (24 bytes); notes; text settings (3028 bytes);
//      main word list; statistics list; key-word list; key-words settings
//      (2664 bytes); colours (192 bytes). Files whose main list has layout
//      version 0 end after the statistics list.
//   4  TWordlist_settings_rec; notes; text settings; detailed-consistency list;
//      statistics list.
//   28 TWordlist_settings_rec; notes; text settings; the relationships list
//      (relationships_list.h).
// main_list_count holds the entry count of the kind's main list. Stored word
// lists carry the word-list tool's signature (tool 0) whichever tool writes
// them; the key-word list carries the key-words tool's (tool 2).
//
// Corpus indexes are built by the index library, which hands the holder its
// index handler (SetIndexHandler) before a list of kind 23 is made.
// Relationships, clusters and the moving window are computed by an index
// opened for analysis (StartAnIndexHandler with mode 2), which the holder
// reaches through TIndexAnalysesHook.

// The tool whose signature stored word lists carry, and that of key words.
inline constexpr int kWordlistOwnerTool = 0;

#pragma pack(push, 1)
// Running-word counts of a computation (12 bytes).
struct TWordlist_counts_rec {
    int32_t running_words = 0; // running words so far
    int32_t merged_running_words = 0; // running words of merged results
    int32_t merged_entries = 0; // entries of the main list after a merge
};
#pragma pack(pop)
static_assert(sizeof(TWordlist_counts_rec) == 12);

class TKVFileDetails;

class T_WholeWordlistHolder : public TKelvaneholder {
public:
    T_WholeWordlistHolder(TOnGetCentreOfMainForm AOnCentreOfMainForm,
        TOnMainListEntriesKnown AOnMainEntriesKnown, TOnFileInformation AOnDudFile, uint8_t aListType,
        bool AUsingStoplist, bool AUsingLemmaList, TTextTagHandler* ATextTagHandler = nullptr,
        TTextTagHandler* TagsToTranslateList = nullptr);
    ~T_WholeWordlistHolder() override;

    // ---- Fields ----
    std::unique_ptr<TKVStatsList> fStats;
    std::unique_ptr<TDetailedConsistencyList> fDetailedConsistencyList;
    std::unique_ptr<TKeyWordList> fKeywordsList;
    std::unique_ptr<TKVWordList> fWLWords;
    std::unique_ptr<TKVWordList> fIndexWords;
    std::vector<std::unique_ptr<TKVWordList>> temp_cluster_wordlists;
    bool adding_cluster_wordlist_notes = false;
    // The index whose cluster settings the notes describe when
    // adding_cluster_wordlist_notes is set: the holder's own open index, or
    // this one (the holder that found the clusters saves them through another).
    TIndexAnalysesHook* clusterNotesIndex = nullptr;
    int64_t overall_file_bytes_done = 0;
    TWordlist_counts_rec WordlistCounts;
    TWordlist_settings_rec WordlistSettings {};

    // fIndexWords for kind 23, fWLWords for every other kind.
    TKVWordList* WordlistOfListType(int aListType) const;
    // Whether a corpus index is open for analysis.
    bool IndexOpen() const { return Analyses() != nullptr; }
    TIndexAnalysesHook* Analyses() const;
    // The index a list of kind 23 is made into; the holder owns it.
    void SetIndexHandler(std::unique_ptr<TWordlistIndexHook> handler);
    TWordlistIndexHook* IndexHandler() const { return fIndexHandler.get(); }

    // ---- Overridden operations ----
    void AddSettingsNotes() override;
    TKelvaneList_set CollectModifiedFlags() const override;
    void SetupListsGridHeadings() override;
    void RegisterBaseLists() override;
    void ChangeAllToUnicode() override;
    bool MergeWith(TKelvaneholder* Another, const QString& AnothersFilename) override;
    bool ReadWholeFromStream(kv::StreamReader& Stream) override;
    bool SaveToStream(kv::StreamWriter& Stream) override;
    T2_BooleanRec ReadWholeFromFile(const QString& fname, int as_tool) override;
    bool SaveToFile(const QString& fname, int32_t cheight, int32_t cwidth, int32_t pixels) override;
    using TKelvaneholder::UpdateSettingsFromTextbuf;
    void UpdateSettingsFromTextbuf(int aTag, TKVBaseLemmaMatchCapableList* aList, int aListType) override;
    void WriteSettingsToLog(bool AResult, const QString& aProcedure) override;

    // ---- Own operations ----
    // Compares two stored word lists: the key words of the first against the
    // second (computed by the registered comparer, wordlist_keywords_hook.h;
    // without one the answer is a failure) become this holder's key-word list, with a
    // note of the Dice coefficient and column headings naming the two files.
    // Nothing changes when the computation fails.
    TKVComputeResultRec ComparedWordlists(
        const QString& Wordlist1Filename, const QString& WordList2Filename, uint8_t Ahandle_amount);
    void DeleteAllTaggedWords(bool deleting_marked_words);
    // Fills the main list's fRankOrders from its frequency order.
    void ComputedRankOrdersOfWords();
    bool ComputedDispersion() { return false; }

    // ---- Making a word list (wordlist_maker.cpp) ----
    // Reads every text of DataToProcess, counts its words and makes the main
    // list (type_of_list 0, or 4 for the per-text lists a detailed-consistency
    // list compares) with one statistics row per text read. ABatchMode 0 makes
    // one list of all the texts; 1 saves one list per text into the batch
    // folder (BatchProcedures) and zips them at the end when Zip_Too is set; 2
    // does the same but zips folder by folder; 3 saves one list per folder of
    // texts (zipped as each folder ends when Zip_Too is set). Kind 23 sends
    // every running word to the index handler (SetIndexHandler), which saves
    // the index at the end; it makes no list and has no batch modes. Texts that cannot be read
    // are reported through OnDudFile and kept in dud_compute_files; the list
    // goes on. After each text read, WM_USER+614 goes to global_own_HWnd (the
    // text's number from 1, the distinct words so far). A run stopped through
    // the panic state keeps the list of the texts read so far (answer true,
    // MakeStopped set, the notes and the suggested name saying it is not
    // complete); a stop above level 2, or one in a batch mode, answers false and
    // leaves the lists empty. Progress goes to GlobalProgress; a failure is
    // shown as _KVProblemMakingX with the failing text, success as _KVDone.
    // The tag lists and markers are taken from the hub first (a holder without
    // a tag handler uses its own for the run). A UTF-8 text the user agrees to
    // have saved as UTF-16 is converted and read. Texts are decoded in memory;
    // only batch lists and agreed conversions are written.
    bool MakeWordlist(const std::vector<TChosenFileDetailsFullRec>& DataToProcess, int ABatchMode,
        int type_of_list, int& convertedtoUnicode);
    // The same over a chosen-texts list, which then records for each text tried
    // its word count, whether it was found, and its content kind.
    bool MakeWordlist(
        TKVFileDetails& DataToProcess, int ABatchMode, int type_of_list, int& convertedtoUnicode);
    // What happened to each text of the last MakeWordlist.
    struct TTextOutcome {
        bool tried = false;
        bool read = false;
        int32_t words = 0;
        uint8_t contentKind = 0;
    };
    std::vector<TTextOutcome> TextOutcomes;
    // The process-time slot of the sort that ends a word list.
    static constexpr int kSortTimeSlot = 42;
    // Set by the caller before MakeWordlist: tag treatment, stop list, tag
    // display and plug-in; the rest is filled from the holder's settings.
    TWordlistMakeSettings MakeSettings;
    bool MakeStopped = false;
    // The main list was made from (or read with) tagged words: the notes say
    // the tag treatment.
    bool MadeFromTaggedTexts = false;
    QString error_message;
    bool ComputedDetConsistRelations() { return true; }

    // ---- Comparing stored word lists (detailed_consistency.cpp) ----
    // Makes the detailed-consistency list (kind 4) from stored word-list files
    // and zips of them (every member, in the order of the sorted member names).
    // Only lists carrying the word-list tool's signature and holding a word list
    // are compared; files and members that cannot be read as such are reported
    // through OnDudFile and kept in unreadable_lists, lists in another primary
    // language than the first list read go to dud_compute_files. False, with
    // error_message and the lists as they were, when no list was read.
    bool MakeDetailedConsistencyList(const QStringList& files);
    QStringList unreadable_lists;

    // Joins lemmas when the holder uses a lemma list (adjusting frequencies as
    // asked) and removes stop-list words when it uses a stop list, recording the
    // stop-list counts in the statistics list. The list's frequency order is
    // made again afterwards, unless frequencyOrderMade says it follows the rows
    // and neither list is used.
    void ApplyStopAndLemmaLists(
        TKVBaseLemmaMatchCapableList& list, bool adjusting, bool frequencyOrderMade = false);

    // ---- Analyses of an open index (wordlist_index_analyses.cpp) ----
    // The relationships list a result of kind 28 stores.
    std::unique_ptr<TRelationshipsList> fRelationships;
    TPhraseFramesList fClusterPhraseFramesList;
    // Clusters the index found that could not be entered (each counted once).
    int32_t clusters_not_added = 0;
    // Computes the relationships of the open index into fRelationships; the
    // holder becomes a result of kind 28. False when no index is open or it
    // could not be read.
    bool ComputeRelationships();
    // Makes the cluster word lists of the open index (one, or one per text
    // when the index settings count clusters per text), with phrase frames in
    // the first. With per-text lists, more than one text and saveBatch given,
    // saveBatch is called (it saves them, SavedTempClusterWordlists) and the
    // result is its answer: false, with error_message, when a list was not
    // saved. Otherwise the first list becomes the main list, and the result is
    // true when the index has texts and the main list has entries.
    bool ComputeClusters(const std::function<bool()>& saveBatch);
    void SetupTempWordlists();
    // Enters one cluster the index found into temporary list `table` (0 when
    // there is one table); false when it was refused.
    bool ClusterAddToWordlist(const TNeighbourRec& cluster, int32_t table, int32_t tables);
    void ClustersDoneFindPhrases();
    void PhraseFramesAddToWordList(const TPhraseFrame_Rec& frame);
    // Saves every non-empty temporary list as its own stored word list
    // "<text>_clusters.lst" in the batch folder (zipped when the batch asks).
    // Answers the number saved; every list not saved is named in error_message.
    int32_t SaveTempClusterWordlists(const QString& folder);
    // The same, true only when every non-empty list was saved.
    bool SavedTempClusterWordlists(const QString& folder);
    TKVWordList* TempClusterWordlist(int32_t i) const;
    struct TMovingWindowFNamesRec {
        QString TXTFName, PlotFName;
    };
    // Runs the moving window over the open index with the first N words of
    // the main list (N from the hub's moving-window settings) as grammar
    // words, and saves its two files beside OpenedFilename; empty names when
    // there is no index or at most one run.
    TMovingWindowFNamesRec MakeAndSaveMovingWindow(int32_t AWindowSize, int32_t APlannedRuns);

private:
    std::unique_ptr<TWordlistIndexHook> fIndexHandler;
    // Hands the holder's word-list settings and statistics to a word list.
    void connectWordList(TKVWordList& list);
};
