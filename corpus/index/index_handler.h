#pragma once
// The corpus index handler: builds an index from the running words of texts,
// adds texts to one, opens one for analysis and looks words up in it.
//
// Building (modes 0 and 1) goes through the word-list maker:
//
//   T_WholeWordlistHolder holder(..., kv::lkIndex, ...);
//   StartAnIndexHandler(holder, "/corpora/novels.tokens", 0);   // or 1 to add texts
//   holder.MakeWordlist(texts, 0, kv::lkIndex, converted);      // builds and saves
//
// and analysis through mode 2:
//
//   TIndexHandler index(&holder, 2, "/corpora/novels");
//   if (index.LoadedTheFiles()) {
//       int32_t n = index.WordNumberFromWord("LOVE");
//       TLinewiseJumpToList places;
//       index.AllContextsOf("IN THE BEGINNING", places);
//   }
//
// What it guarantees:
// - An index being built or extended is written under temporary names beside
//   the old files ("<file>.partial-<process>-XXXXXX", kv::createTemporaryFor,
//   never through a link). A stop or a failure leaves the old index as it was
//   (Abandon, or the destructor of a handler that did not save, removes the
//   temporary files); what a killed build left is removed by the next open
//   or build of that index.
// - The new files replace the old ones as one set. Once all are complete and
//   on the disk, a commit record ("<index>.kvcommit") naming each temporary
//   and the file it replaces is put in place (atomically); then the files
//   are renamed one by one and the record removed. Whatever point a save is
//   killed at, the next open of the index finds either no record (the old
//   set whole, the new files mere leftovers) or the record, and then finishes
//   the renames it names: the new set whole. Mode 2's save of headings,
//   notes, statistics and section starts goes the same way. A record is
//   followed only when it is a regular file that names this index's own
//   temporaries and files; anything else at its name is left alone, and a
//   save then refuses to replace it.
// - The four files of one build carry the same build stamp; opening or
//   extending refuses a set whose files come from different builds (files
//   copied together by hand, say), with the reason, and a new build replaces
//   it.
// - Opening reads the settings block into IndexSettings only; nothing of it
//   goes to the hub, and no path or plug-in name is taken from a file.
// - The limits of the 32-bit layout are checked: more than 2^31 - 1 tokens,
//   2^28 - 1 types, a text over 2 GB or a type file over 2 GB is refused with a
//   clear message (LastError) before it is written.
// - Damaged files give false and a message, never a crash: counts, positions
//   and lengths are checked against the files' sizes, and a broken chain is
//   reported by the look-ups ("Index Seek problem").
//
// Types are found by their exact word through the word-list maker's counting
// structure, each type's last token place is kept in memory, and the chains
// are patched in the token file's write buffer; the bytes written are those
// of the one-record-at-a-time algorithm (the tests hold one and compare).
// The word-list maker hands the words over a chunk at a time, gathered on
// the thread that cut the chunk: the index's own work in text order is per
// distinct word of a chunk, and its writing thread makes the records.
// A finished index is read through read-only memory maps.
#include "index_files.h"
#include "ordered_jobs.h"
#include "jump_to_list.h"
#include "text_statistics.h"
#include "wordlist_index_hook.h"

#include "word_counting.h"
#include "kv_memory.h"
#include "relationships_list.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class T_WholeWordlistHolder;

// One occurrence: the token's index in ".tokens" and its record.
struct TTokenAndPlaceRec {
    int32_t index_place = 0;
    TTokensFileRec data {};
};
using TTokenRecAndPlaceList = std::vector<TTokenAndPlaceRec>;

class TIndexHandler : public TWordlistIndexHook, public TIndexAnalysesHook {
public:
    // mode: 0 build a new index (replacing one of that name when saved), 1 add
    // texts (a new index when there is none), 2 open for analysis.
    TIndexHandler(T_WholeWordlistHolder* holder, int mode, const QString& indexName);
    ~TIndexHandler() override;
    TIndexHandler(const TIndexHandler&) = delete;
    TIndexHandler& operator=(const TIndexHandler&) = delete;

    // ---- Fields ----
    int fIndexMode;
    QString fFilename, TokenOrderFilename, TypeOrderFilename, StatsFilename, MarkupSectionsFilename;
    bool fFilename_changed = true;
    std::atomic<bool> fOk { false };
    TWordlist_index_settings_rec IndexSettings {};
    int32_t overall_index_types = 0;
    int32_t this_files_index_entries = 0;
    int64_t TotalTokensInIndex = 0;
    // The 19 seed words of the word trees that no text held (a word equal to
    // one is an ordinary type).
    int32_t DudSeeds = 0;
    int32_t least_frequent_entry_showing = INT32_MAX;
    int64_t stats_total_running_words = INT32_MAX;
    std::unique_ptr<TKVStatsList> fStats;
    TSectionStartsList fMarkupSectionStarts;
    // Notes and headings of the type file (read with it; saved with it).
    kv::TMyStreamableStringlist Notes;
    std::vector<TGridHeadingRec> GridHeadings;
    // Words (upper-cased) an analysis is restricted to.
    QStringList ItemsToProcess;
    bool process_selection = false;

    // ---- Opening and building ----
    void SetFileNameOfIndex(const QString& name);
    // Opens (mode 2) or prepares (modes 0 and 1) the index; false with
    // LastError when the files are faulty, half there, or (mode 2) missing.
    bool LoadedTheFiles();
    bool ReadyToStartComputing() override;
    // The corpus's running words (base included) at which the next text starts.
    void SetRunningWordsAtFileStart(int64_t n);
    // Indexes one running word of text textNumber (from 1): marks in bits 0-2,
    // corpusRunningWords its place among the corpus's running words (base
    // included). False when the index is not usable or refuses the word.
    bool HandleAWord(QStringView word, uint32_t marks, int64_t corpusRunningWords, int64_t bytePosition,
        int32_t textNumber);
    // Marks the last token as the end of its text; nothing without tokens.
    bool MakeLastEntryEOT();
    bool UpdatedMarkupSections(TSectionStartsList& sections);
    // Modes 0 and 1: writes the index and replaces the old files; mode 2:
    // saves the statistics, section starts, headings and notes.
    bool Save(const kv::TMyStreamableStringlist& notes, const std::vector<TGridHeadingRec>& headings);
    bool LoadStatsAndMarkup();
    bool SaveStatsAndMarkup();
    // Words are held as UTF-16: this only records it in the settings.
    void ConvertTokenTreeToUnicode();
    void SetIndexHandlerUnicode(bool value);
    // Takes the user's current analysis settings from the hub: the minimum
    // frequency of a type loaded (the types are read again before the next
    // analysis when it changed), the relationship and the cluster settings,
    // and the zudoverance settings' collocate horizons at offset 3212.
    void ResetTheSettingsFromTextbuf() override;
    // Restricts the next analysis to the given words (kept upper-cased).
    void AddToItemsToProcess(const QString& word);
    void SetTotalTokensInIndex(int64_t n) { TotalTokensInIndex = n; }
    bool SetGetAllTypes();
    int32_t GetTypes() const { return overall_index_types; }
    int64_t CurrentTokenIndexSize() const;
    void IndexTokenRecFromN(int64_t i, TTokensFileRec& rec);
    QString LastError() const override { return error_; }

    // ---- The word-list maker's side ----
    bool StartOfText(const TWordlistTree& tree, int64_t runningWords, int64_t textBytes) override;
    // The word-list maker's chunks: their types are looked up, the types'
    // records and the links between chunks are made here (in text order, per
    // distinct word), and the chunk's records go to the writing thread.
    bool TakesChunks() const override { return true; }
    void RunningWords(TRunningWordChunk& chunk, const std::vector<int32_t>& records, int64_t runningBefore) override;
    // A token vector the writing thread is done with, with room for a chunk
    // like the last one handed over.
    void SpareRoom(TRunningWordChunk& chunk) override;
    bool EndOfText(TSectionStartsList& sections) override;
    bool ProcessAfterWordHandling(const QStringList& notes, const TKVStatsList& newTexts) override;
    void Abandon() override;
    // Saving the word list of an index opened for analysis: its lemma joins go
    // to LemmaExtras, then the statistics, section starts, headings and notes
    // are saved (Save).
    bool SaveIndexOfWordList(const TKVWordList& words, const kv::TMyStreamableStringlist& notes,
        const std::vector<TGridHeadingRec>& headings) override;
    // Fills an index word list from the types loaded (mode 2): one entry per
    // type with its word, frequency and number of texts, in word order. Words
    // of the holder's stop list are left out when the holder uses one; with
    // its lemma list the remaining words are then joined under their heads.
    bool LoadedIndexData(TKVWordList& list);

    // ---- Look-ups (an index opened in mode 2) ----
    // Type numbers in the order of their words.
    const std::vector<int32_t>& SortedWords();
    void SetupSortedWords();
    // Place of word in SortedWords, -1 when absent.
    int32_t Find(QStringView word);
    // Type number of word, -1 when absent.
    int32_t WordNumberFromWord(QStringView word);
    // The word of type n; a null string when absent.
    QString WordFromWordType(int32_t n) const;
    const TIndexTypeRec* PointerFromWordType(int32_t n) const;
    // Every occurrence of word in corpus order (empty when absent). False, with
    // LastError, when the chain is broken.
    bool ListOfAllContextsToAWord(QStringView word, TTokenRecAndPlaceList& list);
    bool AddListOfAllContextsTo(QStringView word, TLinewiseJumpToList& list);
    // Places of a phrase (words separated by spaces, at most kMaxPhraseWords).
    bool AllContextsOf(const QString& phrase, TLinewiseJumpToList& list);
    // The words of the numbers joined by spaces, "*" for kWildcardType; false
    // at the first number without a word (the text stops there).
    bool TypeRecArrayToString(const std::vector<uint32_t>& numbers, QString& result) const override;
    // A lemma handed over from an index word list: the type number of its head
    // word (-1 when the index lacks it) and the types of its variants.
    struct TLemmaExtra {
        int32_t head = -1;
        std::vector<int32_t> variants;
    };
    std::vector<TLemmaExtra> LemmaExtras;
    // Starts a lemma under headWord; its type number, or -1 when the index lacks it.
    int32_t AddHeadWordToExtras(QStringView headWord);
    // A variant of the lemma whose head is type headNumber (recorded when both
    // are in the index); its place in SortedWords, or -1 when absent.
    int32_t AddVariantToExtras(QStringView variant, int32_t headNumber = -1);
    QStringList DetailsOfCurrentSettings(bool clustering) const override;
    bool AnalysisStopped() const override { return analysisStopped_; }
    QString SelectionDescription(int selectionKind) const;
    // A text report of the index (texts, their lengths in words, the byte
    // positions of word when given, sentence lengths in mode 1).
    bool ExportData(const QString& fileName, int mode, const QString& word);

    // ---- Analyses (index_analyses.cpp, moving_window.cpp; an index opened in mode 2) ----
    // Finds the pairs of words within the span of the relationship settings
    // (IndexSettings.relationSettings), scores them and fills list with those
    // that reach the thresholds, sorted by word 1, then MI, then texts. False
    // when the index cannot be read (LastError); a stop keeps the pairs
    // entered so far (AnalysisStopped).
    bool ComputeMIAssociation(TRelationshipsList& list) override;
    // Told of every pair whose joint frequency reaches the minimum, before the
    // pair's filters and scores: word 1, word 2, joint frequency, texts.
    std::function<void(int32_t, int32_t, int32_t, int32_t)> OnIndexCollocatesIdentified;
    bool RelationshipsComputed = false;
    bool ClustersComputed = false;
    // The type of words holding "#" when numbers are left out, else -1.
    int32_t HashNumber = -1;
    int32_t fMost_frequent_cluster = 0;
    // Clusters that could not be handed over (an exception in the receiver).
    int32_t clusters_not_added = 0;
    bool ComputeClusters(const TOnClusterAddToWordlist& add, const std::function<void()>& done) override;
    // An occurrence lying outside the corpus's bytes, or a result that cannot
    // be a dispersion, is not counted, logged and added to dispersion_problems
    // (cleared when clusters are computed).
    float ClusterDispersion(const TNeighbourRec& cluster) override;
    int32_t dispersion_problems = 0;
    int32_t DispersionProblems() const override { return dispersion_problems; }
    const TWordlist_index_settings_rec& AnalysisSettings() const override { return IndexSettings; }
    const TKVStatsList* IndexStats() const override { return fStats.get(); }
    bool IndexIsUnicode() const override { return IndexSettings.isUnicode != 0; }
    // A stop keeps the windows completed so far (AnalysisStopped).
    std::unique_ptr<TMovingWindowResult> ComputeMovingWindow(
        int32_t windowSize, int32_t plannedRuns, const QStringList& grammarWords) override;

    // Records the write buffer holds, and running words told by HandleAWord
    // that are handed to the index's writing thread at a time (tests make
    // both small).
    size_t write_buffer_records = size_t(1) << 20;
    size_t event_batch_records = size_t(1) << 16;
    // Off: the token file's buffers go through the system's cache rather
    // than straight to the disk (which is faster depends on the disk; the
    // bytes are the same).
    bool write_direct = true;
    // Called at each step of putting a saved set in place: 0 when the new
    // files are on the disk, 1 when the commit record is, 2 .. n + 1 after
    // each rename and n + 2 when the record is gone (a test stops the process
    // there).
    std::function<void(int)> onCommitStep;

private:
    // The token records of an open index: the memory map, or a copy read when
    // the file could not be mapped.
    struct TokenView {
        const TTokensFileRec* p = nullptr;
        int64_t n = 0;
        std::vector<TTokensFileRec> copy;
    };
    bool tokenView(TokenView& v);
    // Type numbers in word order that pass the filters shared by relationships
    // and clusters (stop-list words left out when asked and a stop list is loaded).
    std::vector<int32_t> firstFilter(bool leaveOutStopWords);
    // Per type, whether its word is in the loaded stop list; empty when none is loaded.
    std::vector<bool> stopListTypes() const;
    // What the writing thread is handed, in corpus order: a chunk's token
    // records (with its places' type numbers, to be joined to them), the
    // links from earlier records to its first ones, marks that follow the
    // record before it, and whether its text ends after it.
    struct Job {
        TRunningWordChunk::Tokens tokens;
        std::vector<int32_t> placeType;
        std::vector<std::pair<int64_t, int32_t>> links;
        int64_t base = 0; // number of the first record
        int64_t byteBase = 0;
        int32_t textNumber = 0;
        uint32_t previousMarks = 0;
        bool textEnd = false;
    };
    // The token file is written on a thread of its own, fed in jobs, so that
    // cutting the texts does not wait for it. Only that thread touches the
    // token stream between StartWorker and StopWorker; a job's tokens vector
    // comes back as a spare for the next chunk.
    struct Worker {
        // Vectors of jobs written, for the next jobs to take (at most
        // kSpareTokenVectors of each: enough for every chunk in flight), so
        // that new memory is not written for each chunk. Guarded by the
        // jobs' lock, as is error.
        std::vector<TRunningWordChunk::Tokens> spares;
        std::vector<std::vector<int32_t>> spareTypes;
        std::vector<std::vector<std::pair<int64_t, int32_t>>> spareLinks;
        std::atomic<bool> failed { false };
        QString error;
        TOrderedJobs<Job> jobs; // (last: its thread ends first)
    };
    static constexpr size_t kSpareTokenVectors = 8;
    // The chunks RunningWords hands over are joined, in corpus order, on a
    // thread of their own, so that the word-list maker's step in text order
    // only passes them on. A job takes the chunk's vectors and gives the
    // chunk those of a job joined before (kept as spares).
    struct JoinJob {
        TRunningWordChunk chunk;
        std::vector<int32_t> records;
        // Null: no chunk, but room made for readyTypes more types (readyTypes).
        const TWordlistTree* tree = nullptr;
        size_t readyTypes = 0;
        int64_t runningOffset = 0;
        int32_t textNumber = 0;
    };
    struct Joiner {
        std::vector<JoinJob> spares; // guarded by the jobs' lock
        TOrderedJobs<JoinJob> jobs;
    };
    static constexpr size_t kWaitingChunks = 4;
    // Every job that comes back is kept: one freed would be made anew, in
    // fresh memory, for a later chunk.
    static constexpr size_t kSpareChunks = kWaitingChunks + 1;
    // Gives a chunk's vector room for the next chunk's words, n being the
    // last one's: growing a vector of this size, or making it again a little
    // larger, copies it into fresh pages (costly where they are first
    // touched), so one with less room than n and an eighth gets a quarter
    // more; room never written is never touched.
    template <class V> static void makeRoom(V& v, size_t n)
    {
        if (v.capacity() < n + n / 8)
            v.reserve(TRunningWordChunk::RoomFor(n));
    }
    // Gives v room for n things, a new buffer being asked for in large pages
    // before its things are moved in (an array of megabytes then costs a
    // fault per 2 MB, not per 4 KB, where its pages are first written).
    template <class V> static void reserveInLargePages(V& v, size_t n)
    {
        if (v.capacity() >= n)
            return;
        V grown;
        grown.reserve(n);
        kv::AdviseLargePages(grown.data(), grown.capacity() * sizeof(typename V::value_type));
        grown.insert(grown.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
        v.swap(grown);
    }
    // Makes v n things long, new ones `value`, a buffer that grows in large pages.
    template <class V> static void resizeInLargePages(V& v, size_t n, const typename V::value_type& value)
    {
        reserveInLargePages(v, n);
        v.resize(n, value);
    }
    // Gives v room for n things with its pages written (its things stay).
    template <class V> static void readyRoom(V& v, size_t n)
    {
        if (v.capacity() >= n)
            return;
        const size_t had = v.size();
        reserveInLargePages(v, n);
        v.resize(n);
        v.resize(had);
    }
    // The units readied per word to come (most words are shorter).
    static constexpr size_t kReadyUnitsPerWord = 8;
    void startJoiner();
    void stopJoiner();
    // Waits until every chunk handed over is joined; false when the index failed.
    bool drainJoiner();
    // The types of the job's records, then its chunk joined.
    bool joinHanded(JoinJob& job);
    // Makes room for n more types (and their words and records), its pages
    // written. The first chunk's words are mostly new types, and every
    // chunk after it waits for its join: the joining thread makes their
    // room while that chunk is cut, not as it meets them (a first write to
    // a fresh page costs a fault).
    void readyTypes(size_t n);
    // The types readied before the first chunk: as many as a text of this
    // many bytes (a word and a separator take two at least) or a chunk of
    // most texts may bring.
    static size_t typesToReady(int64_t textBytes) { return size_t(std::clamp<int64_t>(textBytes / 16, 0, 65536)); }
    // A spare vector of the writing thread's (empty), or an empty one.
    template <class V> V spare(std::vector<V> Worker::*pool);
    void startWorker();
    // Waits until every job handed over is written.
    bool drainWorker();
    void stopWorker();
    // Hands a job over; waits while a few are waiting already.
    bool submit(Job&& job);
    bool writeJob(Job& job);
    // fail() with the writing thread's error.
    bool workerFailure();
    bool fail(const QString& message);
    bool openForAnalysis();
    bool prepareBuilding();
    bool readSettingsBlock(TTokenFileStream& tokens);
    void applyTextSettingsFromBlock();
    int32_t typeOf(QStringView word, bool& isNew);
    // The types' records and the chains for one chunk, in corpus order:
    // placeType holds each place's type (-1: its tokens are not indexed);
    // runningOffset turns the chunk's running words into the corpus's.
    bool joinChunk(
        TRunningWordChunk& chunk, std::vector<int32_t>& placeType, int64_t runningOffset, int32_t textNumber);
    // Makes each place of the chunk one type (places sharing a type joined,
    // places without one dropped).
    void regroupByType(TRunningWordChunk& chunk, std::vector<int32_t>& placeType);
    // Joins the words told by HandleAWord so far.
    bool flushTold();
    bool chainBroken(const char* what);
    // Follows the chain of type from its first record, handing take(index,
    // record) each occurrence in corpus order: null when the chain is whole,
    // else what is wrong with it (the occurrences before the fault were
    // handed over). Records away from the others are read through blocks
    // (the look-up's reader of token records, which the caller may read
    // through too).
    template <class Blocks, class Take> const char* walkChain(int32_t type, Blocks& blocks, Take&& take);
    static constexpr const char* kChainPastTokens = "a chain leads past the tokens";
    void removeTemporaryFiles();
    // Removes the temporary files made (a build's writer stays).
    void dropTemporaries();
    // Makes a new temporary file for finalName beside it: its descriptor (-1
    // when it cannot be made), its name in name.
    int makeTemporary(const QString& finalName, QString& name);
    // Removes the temporary files a build of this index that is gone left.
    void clearLeftTemporaries() const;
    // Puts the new files (temporary, final name) in place as one set through
    // the commit record; false with the reason when it could not.
    bool commitFiles(const std::vector<std::pair<QString, QString>>& renames);
    // Finishes the renames of a commit record a killed save left; false with
    // the reason when a rename it names fails.
    bool finishLeftCommit();
    QString commitRecordName() const;
    // The statistics and the section starts as their files hold them, and
    // the new temporary files for them (descriptors -1 where none could be
    // made). Written() puts them in the files and on the disk and closes them.
    struct StatsAndMarkup {
        QByteArray stats, markup;
        int statsFd = -1, markupFd = -1;
        bool Written();
    };
    // Makes them (the files' names in stats and markup); false when the
    // statistics or section starts cannot be put in bytes.
    bool statsAndMarkupFiles(QString& stats, QString& markup, StatsAndMarkup& files);
    // Writes the statistics and the section starts into new temporary files
    // (their names in stats and markup).
    bool writeStatsAndMarkup(QString& stats, QString& markup);
    // Whether the four files carry one build stamp (or none, as an index
    // made before stamps): false with the reason otherwise.
    bool stampsAgree(uint64_t tokens, uint64_t types);
    // Reads the types again when the minimum load frequency changed.
    bool typesUpToDate();
    int collatorLcid() const;
    bool caseSensitive() const;

    T_WholeWordlistHolder* holder_;
    QString error_;
    std::unique_ptr<TTokenFileStream> fTokenFileStream;
    std::unique_ptr<TTypeFileStream> fTypeFileStream;
    // Types by number (mode 2: those below the minimum load frequency empty).
    std::vector<TIndexTypeRec> types_;
    std::vector<int32_t> sortedWords_;
    bool sortedWordsReady_ = false;
    // Building: exact word -> type, tree record -> type, the run's state.
    TExactKeyIndex words_;
    std::vector<int32_t> recordType_;
    // joinHanded's scratch: the places whose records have no type yet, and
    // their words (TWordlistTree::RecordWords).
    std::vector<uint32_t> unknownPlaces_;
    std::vector<int32_t> unknownRecords_;
    std::vector<char16_t> wordUnits_;
    std::vector<std::pair<uint32_t, uint32_t>> wordSpans_;
    const TWordlistTree* tree_ = nullptr;
    int64_t tokens_ = 0; // token records written (the writing thread's)
    int64_t joinedTokens_ = 0; // token records joined so far
    std::atomic<size_t> lastChunkTokens_ { 0 }; // of the last chunk RunningWords took
    bool tokenInText_ = false; // the current text has a record joined
    int32_t firstNewType_ = 0; // types of the index before this run
    // The words of the types met first in this run, end to end (a string
    // each would cost an allocation per new type while the first chunks are
    // joined), and where each starts.
    std::vector<char16_t> newUnits_;
    std::vector<uint32_t> newStarts_;
    // Per type: the chunk that last met it (finding places that share a type).
    std::vector<uint32_t> typeStamp_;
    uint32_t stamp_ = 0;
    // The words told by HandleAWord and not yet joined: a chunk of their own,
    // with each place's type and, per type, its place + 1 in it.
    TRunningWordChunk told_;
    std::vector<int32_t> toldTypes_;
    std::vector<int32_t> toldPlace_;
    int32_t toldText_ = 0;
    std::unique_ptr<Worker> worker_;
    std::unique_ptr<Joiner> joiner_;
    int64_t runningBase_ = 0; // running words the index held before this run
    int64_t textStart_ = 0; // running words (base included) at the current text's start
    int32_t oldTexts_ = 0; // texts of the index before this run
    int32_t textsStarted_ = 0;
    bool building_ = false;
    bool saved_ = false;
    std::vector<QString> temporaries_;
    QString tmpTokens_;
    // The token file of the last build read back into the system's cache
    // (it was written past it): stopped before the files change again; it
    // goes on past the handler's end.
    std::unique_ptr<TFileReadBack> readBack_;
    // The build stamp of the files (0: an index made before stamps), and what
    // LoadStatsAndMarkup found.
    uint64_t generation_ = 0;
    uint64_t statsStamp_ = 0, markupStamp_ = 0;
    bool statsThere_ = false, markupThere_ = false;
    // The minimum load frequency the types were read with.
    int32_t typesReadWith_ = 0;
    bool analysisStopped_ = false;
};

// Opens the index fileName for analysis and loads its types into the holder's
// index word list: the holder's list kind becomes 23, its notes and statistics
// those of the index, and the holder owns the index handler. b1 is whether it
// succeeded (holder.error_message says why not).
T2_BooleanRec OpenAnIndexAndLoadWords(T_WholeWordlistHolder& holder, const QString& fileName);

// Hands every lemma of an index word list (an entry with joined entries) to the
// index: the head word, then each joined word as a variant of it. Answers the
// number of words the index does not hold.
int32_t CopyLemmasToIndex(const TKVWordList& list, TIndexHandler& index);

// The statistics file of an index: the statistics list as a stored result of
// the word-list tool, followed by the build stamp when there is one.
QByteArray IndexStatsBytes(TKVStatsList& stats, uint64_t generation);
// Reads it; a file of any tool of the suite counts. generation: its stamp, 0
// when it has none.
bool ReadIndexStats(const QByteArray& bytes, TKVStatsList& stats, uint64_t& generation);

// Makes the index handler of the holder for the index name and mode, opens or
// prepares its files (LoadedTheFiles) and gives it to the holder. False, with
// the reason in message, when the files cannot be used.
bool StartAnIndexHandler(T_WholeWordlistHolder& holder, const QString& indexName, int mode, QString* message = nullptr);
