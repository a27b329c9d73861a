#pragma once
// Unit: WordList_TreeU (the counting tree of a word list)
// Cutting texts into words and counting them: the counting structure behind
// making a word list.
//
// TWordlistTree takes one chunk of a text at a time (its UTF-16 characters and
// the reader's kind array, text_reader.h) through Processed_Buffer, cuts the
// words, counts running words, numbers, word lengths and the unit lengths of the
// mark-up markers for the current text, and counts every word in one record per
// distinct word. The user's word plug-in, when there is one, is asked once per
// new spelling; every occurrence of the spelling then counts in the record of
// its replacement (or nowhere, when the plug-in drops it). At the end
// MakeEntries() filters the records by frequency and texts and adds one
// TWordlistEntry per kept word to a TKVWordList.
//
//   TWordlistTree tree(settings);
//   tree.StartText(1);
//   tree.Processed_Buffer(chars, kinds, n, 0);   // every chunk of text 1
//   tree.EndText(bytes);                         // the text's statistics
//   tree.MakeEntries(list);                      // then sort the list
//
// Threads: after UseThreads(n) each chunk handed to Processed_Buffer is copied
// and cut on one of n threads, which adds the chunk's counts to the records of
// its words (sums, in any order of the chunks of a text); what depends on the
// text order (units, sections, a running-word sink) is then taken chunk by
// chunk in text order, so the list, its order and every statistic are those
// of the same text cut on one thread. EndText and the result calls wait
// for the chunks in hand. Without threads (the default) each chunk is cut and
// counted by the caller. The callbacks of the settings (stop list, tag display,
// plug-in) are always called on the caller's thread: with any of them set the
// list is made without threads.
//
// Words are counted by a hash on the exact key (word, tag text, tag number):
// the word lists compare words by their code units in the end (locale_order.h,
// compareWords), so two spellings are one entry exactly when they are the same
// string, and the records come out in one sort at the end. The tests hold a
// plain search tree fed the same words and check that both give the same list.
// The keys are spread over tables by their hash (TPartitionedKeys): a thread
// cutting a chunk finds each distinct word of the chunk in the one table that
// owns it, so every word is held once however many threads cut. Memory: a
// record costs its entry (24 bytes, which hold a key of up to 8 units; a
// longer key costs two bytes a unit more), about 25 bytes of look-up and
// counts, and 4 bytes per dispersion division; making the entries gives the
// records back table by table.
//
// Cutting rules, per position of the kind array:
// - a word starts at a character of a kept tag (0x800 + n, n > 0), a defined
//   digit or a defined alphabetic character; marker characters (bit 15) are
//   handled as markers; everything else is skipped;
// - it extends over kept-tag characters, defined digits, defined alphabetic
//   characters and characters that are only defined; anything else ends it,
//   a tag character without a number (0x800, a blanked tag) too, so the word
//   after a blanked tag is a word of its own;
// - a word shorter than the minimum length is dropped and not counted at all;
//   a word longer than the maximum is cut to maximum - 1 characters and "+"
//   (unless exact lengths are asked for);
// - a number becomes "#" unless numbers are included, and counts as removed;
// - a word "<tag>word" is split into its tag and the word; the tag treatment
//   then decides what is counted (TWordListTagTreatment).
// A supplementary letter has the kinds of its code point on both halves, so it
// starts and extends words like any letter.
#include "key_table.h"
#include "kv_page_arena.h"
#include "running_word_sink.h"
#include "text_statistics.h"
#include "wordlist.h"
#include "wordlist_make_settings.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

// One distinct word being counted, as MakeEntries reads it.
struct Wordlist_tree_rec {
    QString w;
    QString prefixo_or_tag;
    QString suffixo;
    uint16_t tag_number_1Based = 0;
    int32_t n_files = 0;
    int32_t f = 0;
};

// The counts of one distinct word.
struct TWordCounts {
    int32_t f = 0;
    int32_t n_files = 0;
    int32_t file_number = 0; // last text the word was seen in (from 1)
};

class TWordlistTree {
public:
    explicit TWordlistTree(TWordlistMakeSettings settings);
    ~TWordlistTree();
    TWordlistTree(const TWordlistTree&) = delete;
    TWordlistTree& operator=(const TWordlistTree&) = delete;

    // Cuts chunks on `threads` threads of their own (0: on the caller's
    // thread). Ignored once a chunk was handed over, and when the stop-word
    // or word-changing callback of the settings is set. With chunkCharacters (the most characters a chunk
    // will have) the threads start now and ready their memory while the
    // first chunk is read; else with the first chunk.
    void UseThreads(int threads, size_t chunkCharacters = 0);
    // The threads worth using on this machine beside the one that reads the
    // texts (at most 15; 0 on a single core). Without a running-word sink
    // one per core: the reader then waits for a free copy most of the time,
    // and a core would stand idle while texts of many types are cut. With a
    // sink (withSink) one fewer, as the sink's own threads take a core.
    static int ThreadsForThisMachine(bool withSink = false);
    // The threads that cut the words (0: the caller's alone).
    int ThreadsInUse() const { return threads_; }

    // ---- Per text ----
    // Zeroes the text's counters; file_number from 1.
    void StartText(int32_t file_number);
    // Cuts and counts the words of one chunk (with threads: copies it and
    // queues it, waiting while enough chunks are queued). start_of_buffer is
    // the corpus byte position of the chunk's first character and bytePos
    // (optional, rising with the character) gives each character's byte
    // offset within the text, for the dispersion divisions. False when
    // stopped. byteOffsets (optional) gives the same offsets in bulk for a
    // running-word sink (TChunkByteOffsets).
    bool Processed_Buffer(const char16_t* buf, const uint16_t* wchar_types, int64_t len_in_characters,
        int64_t start_of_buffer, const std::function<int64_t(int64_t)>& bytePos = {},
        const TChunkByteOffsets& byteOffsets = {});
    // Finishes the current text's statistics (text size in bytes) and adds the
    // text's figures to the overall ones.
    TOne_text_stats_rec EndText(int64_t textBytes);

    // ---- The result ----
    // Filters the records and adds an entry per kept word to list, in the
    // list's alphabetical order (word, then tag text, by compareWords in the
    // list's language); the caller need not sort again. The list's frequency
    // order is made too. Records joined by the plug-in add all their counts.
    // The records are handed over: after this only the statistics and
    // RecordCount() are left until Clear().
    void MakeEntries(TKVWordList& list);
    // Finished overall statistics of every text since creation or Clear().
    TOne_text_stats_rec OverallStats();
    // Empties the records and the overall statistics (batch lists).
    void Clear();

    // The number of distinct words counted so far (after EndText).
    int32_t RecordCount() const { return recordCount_; }
    bool HasTags() const { return ATextHasTags; }
    int64_t RunningWords() const { return totalRunningWords_; }
    // Every running word counted in a record goes to sink as well (null: none;
    // set before the first chunk). With threads the chunks are cut on them and
    // the sink is told the words chunk by chunk in text order, on one thread
    // at a time (not necessarily the caller's) until EndText returns.
    void SetRunningWordSink(TRunningWordSink* sink);
    // Waits until every chunk handed over is counted and told the sink (EndText
    // and the result calls wait as well); rethrows a cutting thread's failure.
    void WaitForChunks() { drain(); }
    // The word of a record (without its tag); the view holds until the next call.
    QStringView RecordWord(int32_t record) const;
    // The words of records ids[0..n) as RecordWord gives them, appended to
    // units: word i is the spans[i].second units from units[spans[i].first].
    // Each table is locked once for all its records, so that threads cutting
    // meanwhile (which add to the tables) are not met once per word.
    void RecordWords(const int32_t* ids, size_t n, std::vector<char16_t>& units,
        std::vector<std::pair<uint32_t, uint32_t>>& spans) const;
    // Running words counted for the texts since creation.
    int64_t CountedWords() const { return countedWords_; }
    // Checked between words (with threads: between chunks) on the caller's
    // thread; true stops the cutting.
    std::function<bool()> stopRequested;

    bool ATextHasTags = false;
    int64_t total_bytes = 0; // the whole corpus, for the divisions

private:
    struct UnitCounter { // words since the last mark of a unit kind
        int32_t words = 0;
        double sum = 0, sumsq = 0;
        int32_t n = 0;
    };
    struct CutState; // a cutting thread's scratch
    struct ChunkWork; // one chunk, cut
    struct Pool; // the cutting threads
    static constexpr int32_t kUnasked = -2; // a spelling the plug-in was not asked about yet

    // Cutting (any thread; reads only the settings, adds to spellings_).
    bool cutChunk(CutState& cs, ChunkWork& w, const std::function<bool()>& stop);
    void cutPlainWord(CutState& cs, ChunkWork& w, const char16_t* p, int64_t n, bool number, uint32_t hash,
        const TExactKeyIndex::Head& head, int division) const;
    void cutTaggedWord(
        CutState& cs, ChunkWork& w, QString full, int tagNumber, bool number, int division) const;
    bool cutRunningWord(ChunkWork& w, qsizetype len, bool number) const;
    void cutKey(CutState& cs, ChunkWork& w, const char16_t* key, size_t n, uint32_t hash,
        const TExactKeyIndex::Head& head, int division) const;
    void resolveChunk(CutState& cs, ChunkWork& w);
    // Adds the counts of the chunk's word at place to record (the caller holds
    // the lock of the record's table, or is the only one counting).
    void countPlace(ChunkWork& w, size_t place, int32_t count, int32_t record);
    // Counting what follows the text order (one chunk at a time, in text order).
    void applyChunk(ChunkWork& w);
    int32_t recordOfSpelling(int32_t spelling);
    TPartitionedKeys& records() { return s_.changeWord ? finals_ : spellings_; }
    const TPartitionedKeys& records() const { return s_.changeWord ? finals_ : spellings_; }
    TWordCounts& countsAt(uint32_t p, size_t number)
    {
        return *reinterpret_cast<TWordCounts*>(
            countBlocks_[p][number >> kCountBlockBits] + (number & (kCountBlock - 1)) * recordBytes_);
    }
    TWordCounts& countsOf(int32_t record)
    {
        return countsAt(TPartitionedKeys::PartOfId(record), TPartitionedKeys::NumberOfId(record));
    }
    // The occurrences per division of a record, after its counts: 16 bits
    // each while its frequency fits in them (no division can hold more), so
    // that a record of the usual 8 divisions takes 32 bytes, one line; past
    // kNarrowMost the first 4 bytes there hold where its 32-bit counts lie
    // in wideDivisions_ of its table.
    static constexpr int32_t kNarrowMost = UINT16_MAX;
    static uint16_t* narrowAfter(TWordCounts& c) { return reinterpret_cast<uint16_t*>(&c + 1); }
    int32_t* wideOf(uint32_t p, TWordCounts& c)
    {
        uint32_t at;
        std::memcpy(&at, narrowAfter(c), sizeof at);
        return wideDivisions_[p].data() + at;
    }
    // Moves a record's counts per division to wideDivisions_ (as its
    // frequency passes kNarrowMost); answers where they are now.
    int32_t* widen(uint32_t p, TWordCounts& c);
    // The record's occurrences per division, into `into`.
    void readDivisions(uint32_t p, TWordCounts& c, int32_t* into);
    // The records of table p with room for their counts.
    size_t countedRecords(uint32_t p) const { return countBlocks_[p].size() * kCountBlock; }
    void makeRoomFor(int32_t record);
    // Gives back the counts of table p.
    void releaseCounts(uint32_t p);
    static Wordlist_tree_rec recordOf(const char16_t* key, size_t n);
    std::vector<std::pair<int64_t, int>> divisionsOfChunk(
        int64_t n, int64_t start, const std::function<int64_t(int64_t)>& bytePos) const;
    int divisionOf(int64_t bytePosition) const;
    void closeUnit(UnitCounter& u);
    void foldSection();
    void handleMarker(int marker);
    static void finishUnit(const UnitCounter& u, kv::TUnitLengthStats& out);
    // Waits until every chunk handed over is counted; rethrows a thread's failure.
    void drain();
    void startPool(size_t chunkCharacters);

    TWordlistMakeSettings s_;
    TRunningWordSink* sink_ = nullptr;
    mutable std::u16string recordWord_; // RecordWord's answer
    // Every spelling met, once, whichever thread met it; with the plug-in
    // each spelling's value is the record it counts in (-1: dropped), and the
    // records are the replacements in finals_. Without it the spellings are
    // the records.
    TPartitionedKeys spellings_;
    TPartitionedKeys finals_;
    // Per record, by its table and number there, in recordBytes_: the
    // counts, then the occurrences per division (divisions of the settings a
    // record), so that counting a word reads and writes one place. Each
    // table's records in blocks of kCountBlock that never move, taken from
    // the arena of its group of tables: the counts, read at random, share
    // large pages, and a group's go back at once when its last table's do.
    static constexpr int kCountBlockBits = 10;
    static constexpr size_t kCountBlock = size_t(1) << kCountBlockBits;
    static constexpr uint32_t kCountGroups = 8;
    static uint32_t countGroupOf(uint32_t p) { return p / (TPartitionedKeys::kParts / kCountGroups); }
    TPageArena countArenas_[kCountGroups];
    std::atomic<int> tablesCounted_[kCountGroups] = {}; // per group, its tables with blocks
    std::vector<uint8_t*> countBlocks_[TPartitionedKeys::kParts];
    // Per table, the counts per division of its records that outgrew 16 bits.
    std::vector<int32_t> wideDivisions_[TPartitionedKeys::kParts];

    size_t recordBytes_ = sizeof(TWordCounts);
    int32_t recordCount_ = 0; // records counted in so far
    // Cutting on the caller's thread, and the threads when there are any.
    std::unique_ptr<CutState> inline_;
    std::unique_ptr<ChunkWork> inlineWork_;
    std::unique_ptr<Pool> pool_;
    int threads_ = 0;
    // applyChunk's scratch, per distinct word of the chunk.
    std::vector<int32_t> chunkRecords_, chunkPlaces_, placeRecords_;
    std::vector<int32_t> placeLast_;
    std::vector<uint32_t> recordPlace_; // per record: its place + 1 in the chunk being counted
    // The records met in the current section of sttr running words before the
    // chunk to be counted, with the running words at their last occurrence: a
    // word of the chunk is new to that section unless it is here.
    std::unordered_map<int32_t, int32_t> sectionLast_;
    // Per text.
    TOne_text_stats_rec text_ {};
    int32_t file_number_ = 0;
    int64_t textRunningWords_ = 0;
    int32_t sectionWords_ = 0, sectionTypes_ = 0;
    double sttrSum_ = 0, sttrSumSq_ = 0;
    int32_t sttrN_ = 0;
    UnitCounter sentence_, paragraph_, heading_, section_;
    bool inHeading_ = false;
    // Overall.
    TOne_text_stats_rec overall_ {};
    double oSttrSum_ = 0, oSttrSumSq_ = 0;
    int32_t oSttrN_ = 0;
    UnitCounter oSentence_, oParagraph_, oHeading_, oSection_;
    int64_t totalRunningWords_ = 0;
    int64_t countedWords_ = 0; // running words counted for the texts
};
